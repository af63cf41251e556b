#include "engine/remote/testing/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/codec/md5.h"

namespace korval::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);
constexpr size_t kHeader = 27;

uint64_t GetInt(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string Digest(const std::string& text) {
  uint8_t b[16];
  EncodeMD5Digest(MD5DigestString(text), b);
  return std::string(reinterpret_cast<char*>(b), 16);
}

// Blowfish in CBC from a zero vector over whole 8-byte blocks.
void Cipher(const std::string& password, uint8_t* data, size_t size, bool encrypt) {
  TBlowfishState state;
  const std::string key = Digest(password);
  BlowfishInit(state, reinterpret_cast<const uint8_t*>(key.data()), 16, nullptr);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    if (encrypt)
      BlowfishEncryptCBC(state, data + i);
    else
      BlowfishDecryptCBC(state, data + i);
  }
}

}  // namespace

std::string PeerInt(uint64_t value, int width) {
  std::string s(static_cast<size_t>(width), '\0');
  for (int i = 0; i < width; ++i, value >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(value);
  return s;
}

struct TLoopbackPeer::TConnection {
  int Fd = -1;
  bool Encrypted = false;
  bool Initializing = true;
};

TLoopbackPeer::TLoopbackPeer(TPeerOptions options) : FOptions(std::move(options)) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  const int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 4) != 0)
    throw std::runtime_error("loopback peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Run(); });
}

TLoopbackPeer::~TLoopbackPeer() {
  FStop = true;
  FThread.join();
  ::close(FListen);
}

void TLoopbackPeer::SetFault(uint16_t code, TPeerFault fault, int count, uint16_t errorCode) {
  std::lock_guard lock(FMutex);
  FFaults[code] = {fault, count, errorCode};
}

TPeerFault TLoopbackPeer::TakeFault(uint16_t code, uint16_t& errorCode) {
  std::lock_guard lock(FMutex);
  auto it = FFaults.find(code);
  if (it == FFaults.end() || it->second.Count == 0) return TPeerFault::None;
  --it->second.Count;
  errorCode = it->second.ErrorCode;
  return it->second.Fault;
}

std::vector<TPeerRequest> TLoopbackPeer::Log() const {
  std::lock_guard lock(FMutex);
  return FLog;
}

void TLoopbackPeer::Run() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    Serve(fd);
    ::close(fd);
  }
}

namespace {

// Reads exactly n bytes, or false when the client closed, the peer stops or
// the deadline passes.
bool ReadFull(int fd, uint8_t* dest, size_t n, const std::atomic<bool>& stop) {
  const auto deadline = Clock::now() + kDeadline;
  size_t got = 0;
  while (got < n) {
    if (stop || Clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t r = ::recv(fd, dest + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* data, size_t n, bool oneByte) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(fd, data + done, oneByte ? 1 : n - done, MSG_NOSIGNAL);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Waits until the client closes the connection or the peer stops.
void WaitForClose(int fd, const std::atomic<bool>& stop) {
  const auto deadline = Clock::now() + kDeadline;
  uint8_t b[256];
  while (!stop && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (::recv(fd, b, sizeof b, 0) <= 0) return;
  }
}

}  // namespace

bool TLoopbackPeer::ReadMessage(TConnection& c, TPeerRequest& request) {
  uint8_t head[20];
  if (!ReadFull(c.Fd, head, 20, FStop)) return false;
  const uint32_t total = static_cast<uint32_t>(GetInt(head + 16, 4));
  if (total < kHeader || total > (64u << 20)) return false;
  std::vector<uint8_t> m(total);
  std::memcpy(m.data(), head, 20);
  if (!ReadFull(c.Fd, m.data() + 20, total - 20, FStop)) return false;
  if (c.Encrypted && !c.Initializing)
    Cipher(FOptions.EncryptPassword, m.data() + 20, total - 20, false);
  request.Total = static_cast<int32_t>(total);
  request.Compression = m[20];
  request.Code = static_cast<uint16_t>(GetInt(m.data() + 21, 2));
  const uint32_t itemSize = static_cast<uint32_t>(GetInt(m.data() + 23, 4));
  if (itemSize > total - kHeader) return false;
  std::vector<uint8_t> area(m.begin() + kHeader, m.begin() + kHeader + itemSize);
  if (request.Compression % 10 != 0) {
    std::vector<uint8_t> out(64u << 20);
    uLongf outLen = out.size();
    if (::uncompress(out.data(), &outLen, area.data(), area.size()) != Z_OK) return false;
    out.resize(outLen);
    area.swap(out);
  }
  for (size_t pos = 0; pos + 4 <= area.size();) {
    const uint32_t len = static_cast<uint32_t>(GetInt(area.data() + pos, 4));
    pos += 4;
    if (len > area.size() - pos) return false;
    request.Items.emplace_back(reinterpret_cast<const char*>(area.data() + pos), len);
    pos += len;
  }
  std::lock_guard lock(FMutex);
  FLog.push_back(request);
  return true;
}

bool TLoopbackPeer::Reply(TConnection& c, uint16_t result, const std::vector<std::string>& items,
                          TPeerFault fault) {
  std::string area;
  for (const std::string& item : items) area += PeerInt(item.size(), 4) + item;
  uint8_t compression = 0;
  if (fault == TPeerFault::BadItemLength) area = PeerInt(1u << 20, 4) + "x";
  if (fault == TPeerFault::CorruptZlib) {
    area = std::string(16, '\xAB');
    compression = 1;
  } else if (FOptions.ReplyLevel > 0 && !area.empty()) {
    std::vector<uint8_t> out(compressBound(area.size()));
    uLongf outLen = out.size();
    ::compress2(out.data(), &outLen, reinterpret_cast<const Bytef*>(area.data()), area.size(),
                FOptions.ReplyLevel);
    area.assign(reinterpret_cast<const char*>(out.data()), outLen);
    compression = FOptions.ReplyLevel;
  }
  const size_t total = (kHeader + area.size() + 7) / 8 * 8;
  std::vector<uint8_t> m(total, 0);
  const std::string sig =
      Digest(fault == TPeerFault::WrongSignature ? "WRONG" : FOptions.Signature);
  std::memcpy(m.data(), sig.data(), 16);
  uint32_t totalField = static_cast<uint32_t>(total);
  if (fault == TPeerFault::BadTotal) totalField = 20;
  if (fault == TPeerFault::HugeTotal) totalField = 0x7FFFFFF0u;
  std::memcpy(m.data() + 16, PeerInt(totalField, 4).data(), 4);
  m[20] = compression;
  std::memcpy(m.data() + 21, PeerInt(result, 2).data(), 2);
  uint32_t itemSize = static_cast<uint32_t>(area.size());
  if (fault == TPeerFault::BadResultSize) itemSize += 100;
  std::memcpy(m.data() + 23, PeerInt(itemSize, 4).data(), 4);
  std::memcpy(m.data() + kHeader, area.data(), area.size());
  if (c.Encrypted && !c.Initializing)
    Cipher(FOptions.EncryptPassword, m.data() + 20, total - 20, true);
  if (fault == TPeerFault::StallHalfway) {
    WriteFull(c.Fd, m.data(), total / 2, false);
    WaitForClose(c.Fd, FStop);
    return false;
  }
  return WriteFull(c.Fd, m.data(), m.size(), fault == TPeerFault::OneBytePerWrite);
}

void TLoopbackPeer::Serve(int fd) {
  TConnection c;
  c.Fd = fd;
  int32_t& remoteID = FRemoteID;
  std::string& uniqueID = FUniqueID;
  for (;;) {
    TPeerRequest request;
    if (!ReadMessage(c, request)) return;
    uint16_t errorCode = 0;
    const TPeerFault fault = TakeFault(request.Code, errorCode);
    if (fault == TPeerFault::CloseAfterRequest) return;
    if (fault == TPeerFault::Stall) {
      WaitForClose(fd, FStop);
      return;
    }
    if (fault == TPeerFault::ErrorReply) {
      std::vector<std::string> items = {"user",  "db",      "table", "field",
                                        "index", "message", "proc",  "event"};
      if (FOptions.Version >= 40900) {
        items.push_back(PeerInt(3, 4));
        items.push_back(PeerInt(14, 4));
      }
      if (!Reply(c, errorCode, items)) return;
      continue;
    }
    const auto& it = request.Items;
    auto item = [&](size_t i) { return i < it.size() ? it[i] : std::string(); };
    std::vector<std::string> out;
    uint16_t result = 0;
    switch (request.Code) {
      case 0: {  // CONNECTPARAMS
        c.Encrypted = item(1) == std::string(1, '\1');
        if (FOptions.ConnectRefusal != 0)
          result = FOptions.ConnectRefusal;
        else if (FOptions.RequireEncryption && !c.Encrypted)
          result = 11277;
        else {
          remoteID = FNextRemoteID++;
          uniqueID = "{UNIQUE-" + std::to_string(remoteID) + "}";
          out.push_back(PeerInt(static_cast<uint32_t>(remoteID), 4));
          out.push_back(PeerInt(static_cast<uint64_t>(FOptions.Version), 8));
          if (FOptions.Version >= 42300)
            out.push_back(PeerInt(static_cast<uint32_t>(FOptions.Build), 4));
          out.push_back("marker");
          if (FOptions.Version >= 43800) out.push_back(uniqueID);
        }
        if (!Reply(c, result, out, fault)) return;
        c.Initializing = false;
        continue;
      }
      case 10: {  // RECONNECT
        c.Encrypted = item(2) == std::string(1, '\1');
        const bool same = GetInt(reinterpret_cast<const uint8_t*>(item(1).data()), 4) ==
                              static_cast<uint32_t>(remoteID) &&
                          (FOptions.Version < 43800 || item(5) == uniqueID);
        if (!Reply(c, same ? 0 : 11281, out, fault)) return;
        c.Initializing = false;
        continue;
      }
      case 20: {  // LOGIN: the block is always enciphered
        std::string block = item(1);
        Cipher(FOptions.EncryptPassword, reinterpret_cast<uint8_t*>(block.data()), block.size(),
               false);
        {
          std::lock_guard lock(FMutex);
          FLog.back().Items[1] = block;
        }
        const size_t u = block.empty() ? 0 : static_cast<uint8_t>(block[0]);
        const std::string user = block.substr(1, u);
        const size_t p = u + 1 < block.size() ? static_cast<uint8_t>(block[u + 1]) : 0;
        const std::string password = u + 2 <= block.size() ? block.substr(u + 2, p) : "";
        const auto found = FOptions.Users.find(user);
        result = found != FOptions.Users.end() && found->second == password ? 0 : 11287;
        break;
      }
      case 1:  // PING: never answered
        continue;
      case 30:  // LOGOUT: never answered; the client closes
        WaitForClose(fd, FStop);
        return;
      case 1251: {  // PROCEDURE with progress callbacks
        int served = 0;
        bool aborted = false;
        for (int i = 0; i < FOptions.ProcedureCallbacks && !aborted; ++i) {
          if (!Reply(c, 11284,
                     {PeerInt(7, 2), "step " + std::to_string(i),
                      PeerInt(static_cast<uint32_t>(50 * i), 2), PeerInt(0, 1)}))
            return;
          TPeerRequest answer;
          if (!ReadMessage(c, answer) || answer.Code != 780) return;
          ++served;
          aborted = !answer.Items.empty() && answer.Items[0] == std::string(1, '\1');
        }
        out = {PeerInt(static_cast<uint32_t>(served), 4), PeerInt(aborted ? 1 : 0, 1)};
        break;
      }
      default:
        if (request.Code == FOptions.PasswordTriggerCode) {
          if (!Reply(c, 11284, {PeerInt(0, 2)})) return;
          TPeerRequest answer;
          if (!ReadMessage(c, answer) || answer.Code != 780) return;
          if (TakeFault(780, errorCode) == TPeerFault::CloseAfterRequest) return;
          out = {answer.Items.empty() ? std::string() : answer.Items[0]};
          break;
        }
        out = it;  // echo
        break;
    }
    if (!Reply(c, result, out, fault)) return;
  }
}

}  // namespace korval::testing
