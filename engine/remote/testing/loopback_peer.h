#pragma once
// A database server for tests of the remote client, on 127.0.0.1 only.
//
// It has its own reader and writer of the message header and items, written
// from the byte tables and sharing nothing with the client's framing but the
// digest, the cipher and zlib, so a fault that both sides would share shows.
// One connection at a time; every wait has a deadline, and the peer stops by
// itself when it is destroyed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korval::testing {

// What the peer does with the next request of a code.
enum class TPeerFault {
  None,
  WrongSignature,     // reply signed with another digest
  CloseAfterRequest,  // close the connection without replying
  Stall,              // never reply (until the client goes)
  OneBytePerWrite,    // reply one byte per write
  BadTotal,           // a total below the header size
  HugeTotal,          // a total above any sane size
  BadResultSize,      // an item area larger than the message
  BadItemLength,      // an item length past the end
  CorruptZlib,        // a "compressed" area that is not zlib data
  ErrorReply,         // reply with ErrorCode and the error items
  StallHalfway,       // send half the reply, then stall
};

struct TPeerRequest {
  uint16_t Code = 0;
  uint8_t Compression = 0;
  int32_t Total = 0;
  std::vector<std::string> Items;
};

// A server callback the peer sends in place of a reply: its items (the type
// first, 2 bytes) and whether it waits for the client's answer (780).
struct TPeerCallback {
  std::vector<std::string> Items;
  bool Answered = false;
};

struct TPeerOptions {
  int64_t Version = 44200;
  int32_t Build = 2;
  std::string Signature = "IKSNEV_MOE";
  std::string EncryptPassword = "quorumbakes";
  bool RequireEncryption = false;
  uint16_t ConnectRefusal = 0;  // a code to refuse every connection with
  std::map<std::string, std::string> Users{{"admin", "secret"}};
  uint8_t ReplyLevel = 0;             // compress replies at this level
  int ProcedureCallbacks = 2;         // type-7 callbacks before PROCEDURE's reply
  uint16_t PasswordTriggerCode = 60;  // request that first asks a type-0 callback
  // Callbacks sent before the (echo) reply of a request code.
  std::map<uint16_t, std::vector<TPeerCallback>> Callbacks;
};

class TLoopbackPeer {
public:
  explicit TLoopbackPeer(TPeerOptions options = {});
  ~TLoopbackPeer();
  TLoopbackPeer(const TLoopbackPeer&) = delete;
  TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

  uint16_t Port() const noexcept { return FPort; }
  // The next `count` requests of `code` meet `fault`.
  void SetFault(uint16_t code, TPeerFault fault, int count = 1, uint16_t errorCode = 0);
  std::vector<TPeerRequest> Log() const;
  int Connections() const noexcept { return FConnections.load(); }

private:
  struct TConnection;
  void Run();
  void Serve(int fd);
  bool ReadMessage(TConnection& c, TPeerRequest& request);
  bool Reply(TConnection& c, uint16_t result, const std::vector<std::string>& items,
             TPeerFault fault = TPeerFault::None);
  void Handle(TConnection& c, const TPeerRequest& request);
  TPeerFault TakeFault(uint16_t code, uint16_t& errorCode);
  bool ReplyError(TConnection& c, uint16_t code, const std::string& name = {});
  // Administration over in-memory state; false when `request` is not one.
  bool HandleAdmin(TConnection& c, const TPeerRequest& request, bool& keep);

  TPeerOptions FOptions;
  // The server-side session a reconnection must name (peer thread only).
  int32_t FRemoteID = 0;
  std::string FUniqueID;
  int32_t FNextRemoteID = 7;
  std::string FUser;  // logged in on the current connection
  // Administration state: per family, key items joined by "\n" -> value items.
  std::map<int, std::map<std::string, std::vector<std::string>>> FAdmin;
  std::vector<std::string> FConfig;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FThread;
  mutable std::mutex FMutex;
  std::vector<TPeerRequest> FLog;
  struct TFaultEntry {
    TPeerFault Fault;
    int Count;
    uint16_t ErrorCode;
  };
  std::map<uint16_t, TFaultEntry> FFaults;
};

// Items of a reply, written little-endian by the peer's own hand.
std::string PeerInt(uint64_t value, int width);

}  // namespace korval::testing
