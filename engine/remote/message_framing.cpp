/*
 * Builds a request from items and splits a received reply back into items, each item being a
 * 4-byte length followed by its bytes. Packing leaves room for the header and appends to the send
 * buffer; EndPack then compresses, pads, writes the header and enciphers, in that order.
 * BeginUnpack undoes this in reverse in the receive buffer, after which each Unpack moves
 * FUnpackPos towards FReplyEnd.
 */
#include "engine/remote/message_framing.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

// Rounds a wanted size up to the buffer step.
size_t StepSize(int64_t size) {
  // Adding a step less one byte before the division makes it round up: 65536 stays 65536, 65537
  // becomes 131072.
  return static_cast<size_t>((size + MESSAGE_BUFFER_STEP - 1) / MESSAGE_BUFFER_STEP *
                             MESSAGE_BUFFER_STEP);
}

}  // namespace

TMessageFraming::TMessageFraming(TEngineHooks& hooks, std::string_view signature)
    : FHooks(hooks),
      FSignatureDigest(MD5DigestString(signature)),
      FDefaultSignatureDigest(MD5DigestString(DefaultSignature)) {}

TMessageFraming::~TMessageFraming() = default;

void TMessageFraming::SetEncryption(bool encrypted, std::string_view password) {
  FIsEncrypted = encrypted;
  const TMD5Digest key = MD5DigestString(password);
  uint8_t keyBytes[MD5DigestBytes];
  EncodeMD5Digest(key, keyBytes);
  // FCipher is empty until this has run, so it must come before Encipher and before an enciphered
  // exchange.
  FCipher = FHooks.CryptoInit(keyBytes, static_cast<int32_t>(sizeof keyBytes));
}

void TMessageFraming::Encipher(uint8_t* data, int32_t size) {
  FHooks.Encrypt(FCipher.get(), data, size);
}

// Keeps the bytes already packed, but growing can move the storage, so pointers and spans into it
// must be taken again.
void TMessageFraming::GrowSendBuffer(int64_t size) {
  if (static_cast<size_t>(size) > FSendBuffer.size()) FSendBuffer.resize(StepSize(size));
}

void TMessageFraming::GrowReceiveBuffer(int64_t size) {
  if (static_cast<size_t>(size) > FReceiveBuffer.size()) FReceiveBuffer.resize(StepSize(size));
}

void TMessageFraming::CutBackBuffers() {
  // The exchange is over: neither its request nor its reply may be read from
  // the smaller buffers (a reconnection saves "the request" before the next
  // one is packed).
  FRequestSize = 0;
  FReplyEnd = 0;
  FUnpackPos = 0;
  for (auto* buffer : {&FSendBuffer, &FReceiveBuffer}) {
    if (buffer->size() > static_cast<size_t>(MESSAGE_BUFFER_STEP)) {
      buffer->resize(MESSAGE_BUFFER_STEP);
      // resize alone keeps the capacity, so a large message's memory would stay held.
      buffer->shrink_to_fit();
    }
  }
}

void TMessageFraming::RaiseCorruptReply() const {
  RaiseError(KORVAL_UNCOMPRESS, TErrorNames().Remote(FRemoteName));
}

void TMessageFraming::BeginPack() {
  GrowSendBuffer(MESSAGE_HEADER_SIZE);
  FRequestSize = 0;
  // Items start after the header, which EndPack fills in once the sizes are known. The request
  // code is left alone, so it may be set before or after this call.
  FPackPos = MESSAGE_HEADER_SIZE;
  FRequestHeader.ItemSize = 0;
}

void TMessageFraming::Pack(std::span<const uint8_t> item) {
  const int64_t end = int64_t{FPackPos} + 4 + static_cast<int64_t>(item.size());
  // The 64-bit sum can't wrap past the limit, and a refused item leaves the request unchanged.
  // With "abc" as the first item, end is 27 + 4 + 3 = 34 and ItemSize becomes 7.
  if (end > FMaxMessageSize) RaiseError(KORVAL_COMPRESS, TErrorNames().Remote(FRemoteName));
  GrowSendBuffer(end);
  EncodeFixed32(FSendBuffer.data() + FPackPos, static_cast<uint32_t>(item.size()));
  // An empty item still takes its four length bytes, but its pointer may be null, which memcpy
  // must not be given.
  if (!item.empty()) std::memcpy(FSendBuffer.data() + FPackPos + 4, item.data(), item.size());
  FPackPos = static_cast<int32_t>(end);
  FRequestHeader.ItemSize = FPackPos - static_cast<int32_t>(MESSAGE_HEADER_SIZE);
}

void TMessageFraming::PackString(std::string_view text) {
  Pack(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void TMessageFraming::EndPack() {
  // The choice uses the size before compression. At session level 6 and peer 44200, 5 item bytes
  // give level 0 and byte 60, while 2000 give level 6 and byte 6.
  const TRequestCompression c =
      ChooseRequestCompression(FCompression, FRequestHeader.ItemSize, FPeerVersion);
  FRequestHeader.Compression = c.Byte;
  FRequestHeader.Signature = FSignatureDigest;
  if (c.Level > 0) {
    FScratch.clear();
    FHooks.Compress(FSendBuffer.data() + MESSAGE_HEADER_SIZE, FRequestHeader.ItemSize, c.Level,
                    FScratch);
    FRequestHeader.ItemSize = static_cast<int32_t>(FScratch.size());
  }
  // Rounds up to a multiple of 8: 5 item bytes make 27 + 5 = 32, 6 make 33 and so 40. A total that
  // doesn't fit comes back as -1.
  FRequestHeader.TotalSize = TotalMessageSize(FRequestHeader.ItemSize);
  if (FRequestHeader.TotalSize < 0) RaiseError(KORVAL_COMPRESS, TErrorNames().Remote(FRemoteName));
  GrowSendBuffer(FRequestHeader.TotalSize);
  if (c.Level > 0 && !FScratch.empty())
    std::memcpy(FSendBuffer.data() + MESSAGE_HEADER_SIZE, FScratch.data(), FScratch.size());
  // Padding is zeroed so that a message never carries stale bytes.
  const size_t itemEnd = MESSAGE_HEADER_SIZE + static_cast<size_t>(FRequestHeader.ItemSize);
  std::memset(FSendBuffer.data() + itemEnd, 0,
              static_cast<size_t>(FRequestHeader.TotalSize) - itemEnd);
  // Must follow the size changes and precede enciphering, because the cipher area starts at byte
  // 20, inside the header.
  EncodeMessageHeader(FRequestHeader, FSendBuffer.data());
  FLastRequestHeader = FRequestHeader;
  FRequestSize = FRequestHeader.TotalSize;
  if (FIsEncrypted && !FInitializingConnection) {
    // Signature and total lie before byte 20 and stay plain, so a receiver can check them before
    // deciphering.
    FHooks.Encrypt(FCipher.get(), FSendBuffer.data() + MESSAGE_CIPHER_START,
                   FRequestHeader.TotalSize - static_cast<int32_t>(MESSAGE_CIPHER_START));
  }
}

std::span<const uint8_t> TMessageFraming::RequestBytes() const noexcept {
  return {FSendBuffer.data(), static_cast<size_t>(FRequestSize)};
}

TMessageFraming::TSavedRequest TMessageFraming::SaveRequest() const {
  const auto bytes = RequestBytes();
  // The bytes are copied as EndPack left them, so restoring must not encipher them again.
  return {{bytes.begin(), bytes.end()}, FRequestHeader, FLastRequestHeader};
}

void TMessageFraming::RestoreRequest(const TSavedRequest& saved) {
  GrowSendBuffer(static_cast<int64_t>(saved.Bytes.size()));
  if (!saved.Bytes.empty()) std::memcpy(FSendBuffer.data(), saved.Bytes.data(), saved.Bytes.size());
  FRequestSize = static_cast<int32_t>(saved.Bytes.size());
  FRequestHeader = saved.Header;
  FLastRequestHeader = saved.LastHeader;
}

bool TMessageFraming::SignatureAccepted(const uint8_t* header) const noexcept {
  const TMD5Digest digest = DecodeMD5Digest(header + MESSAGE_HEADER_SIGNATURE);
  return digest == FSignatureDigest || digest == FDefaultSignatureDigest;
}

int32_t TMessageFraming::CheckReplyTotal(const uint8_t* header) const noexcept {
  const int32_t total = static_cast<int32_t>(DecodeFixed32(header + MESSAGE_HEADER_TOTAL_SIZE));
  // Read as signed, a total of 2^31 or more is negative and refused too. With a limit of 1024, 27
  // passes while 26 and 1025 give -1.
  if (total < static_cast<int32_t>(MESSAGE_HEADER_SIZE) || total > FMaxMessageSize) return -1;
  return total;
}

uint8_t* TMessageFraming::ReceiveArea(int32_t total) {
  GrowReceiveBuffer(total);
  // Closes the old reply before it is overwritten: until BeginUnpack succeeds, Unpack finds
  // nothing left and raises.
  FReplyEnd = 0;
  FUnpackPos = 0;
  return FReceiveBuffer.data();
}

void TMessageFraming::BeginUnpack(int32_t total) {
  FUnpackPos = 0;
  FReplyEnd = 0;
  if (total < static_cast<int32_t>(MESSAGE_HEADER_SIZE) ||
      static_cast<size_t>(total) > FReceiveBuffer.size())
    RaiseCorruptReply();
  uint8_t* buffer = FReceiveBuffer.data();
  // Comes before decoding, since the compression byte, code and item size are in the enciphered
  // part.
  if (FIsEncrypted && !FInitializingConnection) {
    FHooks.Decrypt(FCipher.get(), buffer + MESSAGE_CIPHER_START,
                   total - static_cast<int32_t>(MESSAGE_CIPHER_START));
  }
  FReplyHeader = DecodeMessageHeader(buffer);
  // The area the header claims must lie inside what arrived.
  if (FReplyHeader.ItemSize < 0 ||
      int64_t{FReplyHeader.ItemSize} > int64_t{total} - static_cast<int64_t>(MESSAGE_HEADER_SIZE))
    RaiseCorruptReply();
  if (IsCompressedMessage(FReplyHeader.Compression)) {
    FScratch.clear();
    FHooks.Decompress(buffer + MESSAGE_HEADER_SIZE, FReplyHeader.ItemSize, FScratch,
                      FMaxMessageSize - static_cast<int32_t>(MESSAGE_HEADER_SIZE));
    FReplyHeader.ItemSize = static_cast<int32_t>(FScratch.size());
    GrowReceiveBuffer(int64_t{MESSAGE_HEADER_SIZE} + FReplyHeader.ItemSize);
    // Growing may have moved the storage.
    buffer = FReceiveBuffer.data();
    if (!FScratch.empty())
      std::memcpy(buffer + MESSAGE_HEADER_SIZE, FScratch.data(), FScratch.size());
  }
  // Leaves the padding out, so reads end at the last item byte: a plain 40-byte message with 7
  // item bytes ends at 34.
  FReplyHeader.TotalSize = static_cast<int32_t>(MESSAGE_HEADER_SIZE) + FReplyHeader.ItemSize;
  EncodeMessageHeader(FReplyHeader, buffer);
  FReplyEnd = FReplyHeader.TotalSize;
  FUnpackPos = MESSAGE_HEADER_SIZE;
}

std::span<const uint8_t> TMessageFraming::Unpack() {
  if (FReplyEnd - FUnpackPos < 4) RaiseCorruptReply();
  const int32_t length = static_cast<int32_t>(DecodeFixed32(FReceiveBuffer.data() + FUnpackPos));
  // Subtracting from what is left avoids the overflow that adding a huge length could cause. From
  // position 27 with end 34, a length of 3 fits and 4 raises, before the position moves.
  if (length < 0 || length > FReplyEnd - FUnpackPos - 4) RaiseCorruptReply();
  const uint8_t* item = FReceiveBuffer.data() + FUnpackPos + 4;
  FUnpackPos += 4 + length;
  return {item, static_cast<size_t>(length)};
}

AnsiString TMessageFraming::UnpackString() {
  const auto item = Unpack();
  return AnsiString(reinterpret_cast<const char*>(item.data()), item.size());
}

int32_t TMessageFraming::SkipUnpack() { return static_cast<int32_t>(Unpack().size()); }

void TMessageFraming::UnpackExact(std::span<uint8_t> dest) {
  const int32_t start = FUnpackPos;
  const auto item = Unpack();
  if (item.size() != dest.size()) {
    // Unpack has already moved past the item, so the position is put back and the item stays
    // unread.
    FUnpackPos = start;
    RaiseCorruptReply();
  }
  if (!item.empty()) std::memcpy(dest.data(), item.data(), item.size());
}

std::span<const uint8_t> TMessageFraming::ReceiveBuffer() const noexcept {
  return {FReceiveBuffer.data(), static_cast<size_t>(FReplyEnd)};
}

void TMessageFraming::CheckForException() {
  if (FReplyHeader.Code != 0) UnpackException();
}

// Reads in wire order from the first item, so no item may have been taken since BeginUnpack. A
// reply cut short raises KORVAL_UNCOMPRESS in place of the server's error.
void TMessageFraming::UnpackException() {
  TErrorNames names;
  names.RemoteName = FRemoteName;
  names.UserName = UnpackString();
  names.DatabaseName = UnpackString();
  names.TableName = UnpackString();
  names.FieldName = UnpackString();
  names.IndexName = UnpackString();
  names.Message = UnpackString();
  names.ProcedureName = UnpackString();
  names.EventName = UnpackString();
  // Older peers send no position, and reading one would run past their items.
  if (FPeerVersion >= VERSION_ERROR_POSITION) {
    names.Line = UnpackValue<int32_t>();
    names.Column = UnpackValue<int32_t>();
  }
  RaiseError(FReplyHeader.Code, names);
}

}  // namespace korval
