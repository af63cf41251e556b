#pragma once
// Building requests and reading replies of a remote session: the send and
// receive buffers, item packing and unpacking, compression, encryption and
// error replies. The socket exchange is the session's (remote_session.h).
//
// A request: SetRequestCode, BeginPack, Pack... , EndPack; RequestBytes() is
// then what goes on the wire. A reply: the caller reads the 27-byte header
// (checking the signature with SignatureAccepted and the total with
// CheckReplyTotal), then the rest into ReceiveArea(total), then BeginUnpack
// and Unpack... in the reply's item order.
//
// Every read of a reply stays inside the bytes received: a length, a size or
// an inflated area that would pass them raises KORVAL_UNCOMPRESS (15002).
// Buffers grow in 64 KiB steps and are cut back after each exchange, so a
// run of small requests allocates nothing.

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/remote/message_format.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// PackValue and UnpackValue copy numbers as they lie in memory, which is the
// wire's little-endian order only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

// The step buffers grow by, and the size they are cut back to.
constexpr int32_t MESSAGE_BUFFER_STEP = 65536;
// The largest message accepted by default (a setting of the session).
constexpr int32_t DEFAULT_MAX_MESSAGE_SIZE = 256 * 1024 * 1024;

class TMessageFraming {
public:
  // `hooks` compress and encipher; `signature` is the engine signature
  // whose digest every request carries.
  TMessageFraming(TEngineHooks& hooks, std::string_view signature);
  ~TMessageFraming();
  TMessageFraming(const TMessageFraming&) = delete;
  TMessageFraming& operator=(const TMessageFraming&) = delete;

  // Session settings. Levels above 9 are clamped to 9 (the compression byte
  // holds the level and ten times the session level).
  void SetCompression(uint8_t level) noexcept { FCompression = level > 9 ? 9 : level; }
  uint8_t Compression() const noexcept { return FCompression; }
  // Keys the connection's cipher with MD5(password) (made whether or not
  // messages are enciphered: the login block always is) and says whether
  // requests and replies are enciphered.
  void SetEncryption(bool encrypted, std::string_view password);
  bool IsEncrypted() const noexcept { return FIsEncrypted; }
  // Enciphers whole 8-byte blocks in place with the connection's cipher.
  void Encipher(uint8_t* data, int32_t size);
  // True while connecting and reconnecting: nothing is enciphered then.
  void SetInitializingConnection(bool value) noexcept { FInitializingConnection = value; }
  bool InitializingConnection() const noexcept { return FInitializingConnection; }
  void SetPeerVersion(int64_t rawVersion) noexcept { FPeerVersion = rawVersion; }
  int64_t PeerVersion() const noexcept { return FPeerVersion; }
  void SetMaxMessageSize(int32_t bytes) noexcept { FMaxMessageSize = bytes; }
  int32_t MaxMessageSize() const noexcept { return FMaxMessageSize; }
  // The names error replies are raised with: the server's host or address.
  void SetRemoteName(AnsiString name) { FRemoteName = std::move(name); }

  // Requests.
  void SetRequestCode(uint16_t code) noexcept { FRequestHeader.Code = code; }
  uint16_t GetRequestCode() const noexcept { return FRequestHeader.Code; }
  void BeginPack();
  void Pack(std::span<const uint8_t> item);
  void PackString(std::string_view text);
  template <typename T>
  void PackValue(const T& value) {
    Pack(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof value));
  }
  // Compresses, signs, sizes, pads, keeps LastRequestHeader and enciphers.
  void EndPack();
  // The request as it goes on the wire (after EndPack, until the buffers are
  // cut back).
  std::span<const uint8_t> RequestBytes() const noexcept;
  // The header as it stood after the last EndPack, before enciphering.
  const TMessageHeader& LastRequestHeader() const noexcept { return FLastRequestHeader; }
  // A copy of the request as sent, for sending it again after the send
  // buffer served another exchange (a reconnection, a callback's answer).
  struct TSavedRequest {
    std::vector<uint8_t> Bytes;
    TMessageHeader Header;
    TMessageHeader LastHeader;
  };
  TSavedRequest SaveRequest() const;
  void RestoreRequest(const TSavedRequest& saved);

  // Replies.
  // The signature of a received header is the engine's or the default one.
  bool SignatureAccepted(const uint8_t* header) const noexcept;
  // The total a received header announces, when it can be a whole message of
  // at most MaxMessageSize bytes; -1 otherwise (the connection is lost).
  int32_t CheckReplyTotal(const uint8_t* header) const noexcept;
  // Room for a reply of `total` bytes (27 of them the header); the caller
  // fills it from the socket.
  uint8_t* ReceiveArea(int32_t total);
  // Deciphers, reads the header, inflates; from here reads stay inside the
  // items. `total` is what ReceiveArea was given.
  void BeginUnpack(int32_t total);
  // The next item in place (valid until the next reply), or 15002.
  std::span<const uint8_t> Unpack();
  AnsiString UnpackString();
  int32_t SkipUnpack();
  // A fixed-width item: exactly sizeof(T) bytes, else 15002.
  template <typename T>
  T UnpackValue() {
    T value;
    UnpackExact(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), sizeof value));
    return value;
  }
  void UnpackExact(std::span<uint8_t> dest);
  int32_t RemainingReplySize() const noexcept { return FReplyEnd - FUnpackPos; }
  const TMessageHeader& ReplyHeader() const noexcept { return FReplyHeader; }
  uint16_t GetResultCode() const noexcept { return FReplyHeader.Code; }
  // The reply as received and inflated, header included.
  std::span<const uint8_t> ReceiveBuffer() const noexcept;
  // Raises the engine error an error reply carries; nothing when the result
  // code is 0.
  void CheckForException();
  [[noreturn]] void UnpackException();

  // Raises KORVAL_UNCOMPRESS (15002) for a reply whose items do not make
  // sense, as a read past its end does.
  [[noreturn]] void RaiseCorruptReply() const;

  // Cuts both buffers back to one step (after every exchange).
  void CutBackBuffers();

private:
  void GrowSendBuffer(int64_t size);
  void GrowReceiveBuffer(int64_t size);

  TEngineHooks& FHooks;
  TMD5Digest FSignatureDigest;
  TMD5Digest FDefaultSignatureDigest;
  std::vector<uint8_t> FSendBuffer;
  std::vector<uint8_t> FReceiveBuffer;
  std::vector<uint8_t> FScratch;
  int32_t FPackPos = 0;
  // Bytes of the request RequestBytes offers: set by EndPack and
  // RestoreRequest, 0 while one is being packed and after CutBackBuffers.
  int32_t FRequestSize = 0;
  int32_t FUnpackPos = 0;
  int32_t FReplyEnd = 0;
  TMessageHeader FRequestHeader;
  TMessageHeader FLastRequestHeader;
  TMessageHeader FReplyHeader;
  uint8_t FCompression = 0;
  bool FIsEncrypted = false;
  bool FInitializingConnection = false;
  std::unique_ptr<TCipherState> FCipher;
  int64_t FPeerVersion = 0;
  int32_t FMaxMessageSize = DEFAULT_MAX_MESSAGE_SIZE;
  AnsiString FRemoteName;
};

}  // namespace korval
