/*
 * Plays a database server for one client at a time, over a loopback socket and on its own thread.
 * For each request the thread reads and logs a message, takes a fault planted for its code, then
 * answers from the administration state or the protocol switch, and goes on until a step fails or
 * the session ends. Session identity, login name and administration entries belong to the peer
 * object, so a later connection can take them up again. The log and the fault table are shared
 * with the test's thread under FMutex; the stop flag and connection count are atomics.
 */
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
// Counted from the start of each wait, so a client that sends nothing for ten seconds between two
// requests also loses its connection.
constexpr auto DEADLINE = std::chrono::seconds(10);
// Signature 16, total 4, compression 1, code 2 and item area size 4 make 27 bytes; the items
// follow.
constexpr size_t HEADER_SIZE = 27;

// Little-endian: starts at the highest byte and shifts down to the first, so 2C 01 with width 2
// gives 0x012C, 300. The caller must have `width` bytes at `p`.
uint64_t GetInt(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The 16 raw digest bytes, not hex text. They may contain zeros, hence the explicit length.
std::string Digest(const std::string& text) {
  uint8_t b[16];
  EncodeMD5Digest(MD5DigestString(text), b);
  return std::string(reinterpret_cast<char*>(b), 16);
}

// Blowfish in CBC from a zero vector over whole 8-byte blocks.
void Cipher(const std::string& password, uint8_t* data, size_t size, bool encrypt) {
  // A new state for each call restarts the chain, so a message deciphers without regard to those
  // before it.
  TBlowfishState state;
  const std::string key = Digest(password);
  BlowfishInit(state, reinterpret_cast<const uint8_t*>(key.data()), 16, nullptr);
  // A tail shorter than 8 bytes stays as it is: of 20 bytes, 16 go through the cipher and the last
  // 4 do not.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    if (encrypt)
      BlowfishEncryptCBC(state, data + i);
    else
      BlowfishDecryptCBC(state, data + i);
  }
}

}  // namespace

// Keeps only the low `width` bytes, lowest first: PeerInt(300, 2) gives 2C 01.
std::string PeerInt(uint64_t value, int width) {
  std::string s(static_cast<size_t>(width), '\0');
  for (int i = 0; i < width; ++i, value >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(value);
  return s;
}

// What the client asked for and whether the opening exchange is still running. Messages are
// enciphered only when Encrypted is set and Initializing is cleared, so the exchange that agrees
// on encryption itself travels in clear.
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
  // Port 0 lets the system pick a free one, so peers can run side by side; getsockname then tells
  // which it was.
  a.sin_port = 0;
  const int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Listening starts before the constructor returns, so a client may connect at once and wait in
  // the backlog until Run accepts it.
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 4) != 0)
    throw std::runtime_error("loopback peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  // Started in the body, not in an initialiser: FMutex, FLog and FFaults are declared after
  // FThread and must exist before Run uses them.
  FThread = std::thread([this] { Run(); });
}

TLoopbackPeer::~TLoopbackPeer() {
  // The order matters: without the flag the join would not return, and closing the socket before
  // the join would pull it from under the thread's poll.
  FStop = true;
  FThread.join();
  ::close(FListen);
}

void TLoopbackPeer::SetFault(uint16_t code, TPeerFault fault, int count, uint16_t errorCode) {
  std::lock_guard lock(FMutex);
  // Replaces an earlier entry for the code, along with what was left of its count.
  FFaults[code] = {fault, count, errorCode};
}

// Uses up one count of the code's fault. A spent entry stays in the map with count 0 and reads as
// None; `errorCode` is written only when a fault is taken.
TPeerFault TLoopbackPeer::TakeFault(uint16_t code, uint16_t& errorCode) {
  std::lock_guard lock(FMutex);
  auto it = FFaults.find(code);
  if (it == FFaults.end() || it->second.Count == 0) return TPeerFault::None;
  --it->second.Count;
  errorCode = it->second.ErrorCode;
  return it->second.Fault;
}

// Returns a copy, because the peer thread may append to the log while the caller reads.
std::vector<TPeerRequest> TLoopbackPeer::Log() const {
  std::lock_guard lock(FMutex);
  return FLog;
}

void TLoopbackPeer::Run() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    // The short timeout is what lets the loop notice FStop when no client comes.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    // Runs on this same thread, so a second client stays in the backlog until the first connection
    // is over.
    Serve(fd);
    ::close(fd);
  }
}

namespace {

// Reads exactly n bytes, or false when the client closed, the peer stops or
// the deadline passes.
bool ReadFull(int fd, uint8_t* dest, size_t n, const std::atomic<bool>& stop) {
  const auto deadline = Clock::now() + DEADLINE;
  size_t got = 0;
  while (got < n) {
    if (stop || Clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll only goes round again; the stop flag and the deadline end
    // the loop.
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t r = ::recv(fd, dest + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// With `oneByte` each byte gets its own send call, so the client has to cope with a message
// arriving in pieces. MSG_NOSIGNAL turns a write to a closed connection into an error return
// instead of a SIGPIPE that would end the test process.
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
  const auto deadline = Clock::now() + DEADLINE;
  uint8_t b[256];
  while (!stop && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // Arriving bytes are read and dropped; left in the socket, they would keep poll returning at
    // once and hide the close behind them.
    if (::recv(fd, b, sizeof b, 0) <= 0) return;
  }
}

}  // namespace

// Reads the 20 clear bytes that give the total, then the rest, and splits the item area into
// `request.Items`. False means the connection can't go on, and the message is then not logged.
bool TLoopbackPeer::ReadMessage(TConnection& c, TPeerRequest& request) {
  uint8_t head[20];
  if (!ReadFull(c.Fd, head, 20, FStop)) return false;
  const uint32_t total = static_cast<uint32_t>(GetInt(head + 16, 4));
  // The lower bound keeps `total - HEADER_SIZE` from wrapping below zero, the upper one limits the
  // buffer to 64 MB.
  if (total < HEADER_SIZE || total > (64u << 20)) return false;
  std::vector<uint8_t> m(total);
  std::memcpy(m.data(), head, 20);
  if (!ReadFull(c.Fd, m.data() + 20, total - 20, FStop)) return false;
  // Must come before the fields below are read, as compression, code and item size lie in the
  // enciphered part.
  if (c.Encrypted && !c.Initializing)
    Cipher(FOptions.EncryptPassword, m.data() + 20, total - 20, false);
  request.Total = static_cast<int32_t>(total);
  request.Compression = m[20];
  request.Code = static_cast<uint16_t>(GetInt(m.data() + 21, 2));
  const uint32_t itemSize = static_cast<uint32_t>(GetInt(m.data() + 23, 4));
  // A smaller size is normal, since padding may follow the items; a larger one would copy from
  // past the end of the message.
  if (itemSize > total - HEADER_SIZE) return false;
  std::vector<uint8_t> area(m.begin() + HEADER_SIZE, m.begin() + HEADER_SIZE + itemSize);
  // Only the last decimal digit counts here: 0 and 10 both mean a plain area.
  if (request.Compression % 10 != 0) {
    // Inflate in steps, so a small message never costs a large buffer.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    std::vector<uint8_t> out;
    z.next_in = area.data();
    z.avail_in = static_cast<uInt>(area.size());
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < (64u << 20)) {
      const size_t done = out.size();
      // Grows by 64 KB and is cut back to what inflate wrote: 70,000 bytes take one full step and
      // a second of 4,464.
      out.resize(done + 65536);
      z.next_out = out.data() + done;
      z.avail_out = 65536;
      rc = inflate(&z, Z_NO_FLUSH);
      out.resize(done + 65536 - z.avail_out);
    }
    inflateEnd(&z);
    // Truncated or corrupt data, or output that reaches the 64 MB limit before the stream ends,
    // stops the loop with another code.
    if (rc != Z_STREAM_END) return false;
    area.swap(out);
  }
  for (size_t pos = 0; pos + 4 <= area.size();) {
    const uint32_t len = static_cast<uint32_t>(GetInt(area.data() + pos, 4));
    pos += 4;
    // Compared with the bytes left rather than by adding `len` to `pos`, so a huge length can't
    // wrap round.
    if (len > area.size() - pos) return false;
    request.Items.emplace_back(reinterpret_cast<const char*>(area.data() + pos), len);
    pos += len;
  }
  // Logged before any reply goes out, so a test that has its reply will find the request in the
  // log.
  std::lock_guard lock(FMutex);
  FLog.push_back(request);
  return true;
}

// Builds the item area, compresses it if asked, puts the header in front and enciphers last. Each
// fault spoils one part of an otherwise regular message. False tells the caller to drop the
// connection.
bool TLoopbackPeer::Reply(TConnection& c, uint16_t result, const std::vector<std::string>& items,
                          TPeerFault fault) {
  std::string area;
  for (const std::string& item : items) area += PeerInt(item.size(), 4) + item;
  uint8_t compression = 0;
  // Announces 1,048,576 bytes and supplies one.
  if (fault == TPeerFault::BadItemLength) area = PeerInt(1u << 20, 4) + "x";
  if (fault == TPeerFault::CorruptZlib) {
    area = std::string(16, '\xAB');
    compression = 1;
  } else if (FOptions.ReplyLevel > 0 && !area.empty()) {
    // compressBound gives the worst case, so compress2 has room enough; `outLen` goes in as the
    // capacity and comes back as the size used.
    std::vector<uint8_t> out(compressBound(area.size()));
    uLongf outLen = out.size();
    ::compress2(out.data(), &outLen, reinterpret_cast<const Bytef*>(area.data()), area.size(),
                FOptions.ReplyLevel);
    area.assign(reinterpret_cast<const char*>(out.data()), outLen);
    compression = FOptions.ReplyLevel;
  }
  // Rounded up to a multiple of 8 with zero padding: 10 bytes of items give 27 + 10 = 37, sent as
  // 40.
  const size_t total = (HEADER_SIZE + area.size() + 7) / 8 * 8;
  std::vector<uint8_t> m(total, 0);
  const std::string sig =
      Digest(fault == TPeerFault::WrongSignature ? "WRONG" : FOptions.Signature);
  std::memcpy(m.data(), sig.data(), 16);
  // Only the field lies in the two faults below; the number of bytes sent stays `total`.
  uint32_t totalField = static_cast<uint32_t>(total);
  if (fault == TPeerFault::BadTotal) totalField = 20;
  if (fault == TPeerFault::HugeTotal) totalField = 0x7FFFFFF0u;
  std::memcpy(m.data() + 16, PeerInt(totalField, 4).data(), 4);
  m[20] = compression;
  std::memcpy(m.data() + 21, PeerInt(result, 2).data(), 2);
  uint32_t itemSize = static_cast<uint32_t>(area.size());
  // At most 7 bytes of padding follow the area, so 100 more always reach past the end of the
  // message.
  if (fault == TPeerFault::BadResultSize) itemSize += 100;
  std::memcpy(m.data() + 23, PeerInt(itemSize, 4).data(), 4);
  std::memcpy(m.data() + HEADER_SIZE, area.data(), area.size());
  // The first 20 bytes stay clear, because the receiver needs the total before it can decipher the
  // rest.
  if (c.Encrypted && !c.Initializing)
    Cipher(FOptions.EncryptPassword, m.data() + 20, total - 20, true);
  if (fault == TPeerFault::StallHalfway) {
    WriteFull(c.Fd, m.data(), total / 2, false);
    WaitForClose(c.Fd, FStop);
    return false;
  }
  return WriteFull(c.Fd, m.data(), m.size(), fault == TPeerFault::OneBytePerWrite);
}

// Sends a fixed set of items with only the second one variable, "db" when no name is given. From
// version 40900 two 4-byte numbers follow.
bool TLoopbackPeer::ReplyError(TConnection& c, uint16_t code, const std::string& name) {
  std::vector<std::string> items = {
      "user", name.empty() ? "db" : name, "table", "field", "index", "message", "proc", "event"};
  if (FOptions.Version >= 40900) {
    items.push_back(PeerInt(3, 4));
    items.push_back(PeerInt(14, 4));
  }
  return Reply(c, code, items);
}

namespace {

// The administration families: names, add, modify, delete and get codes, how
// many leading items form the key, and the refusals for a missing and a
// duplicate key.
struct TFamily {
  uint16_t Names, Add, Modify, Delete, Get;
  size_t KeyItems;
  uint16_t Missing, Duplicate;
};
// A row's position is its key in FAdmin. Users must stay first, as the password request looks in
// FAdmin[0].
constexpr TFamily FAMILIES[] = {
    {850, 860, 870, 880, 890, 1, 11291, 11292},       // users
    {900, 910, 920, 930, 940, 1, 11294, 11295},       // databases
    {901, 911, 921, 931, 941, 1, 11299, 11299},       // procedures
    {950, 960, 970, 980, 990, 2, 11297, 11298},       // database users
    {951, 961, 971, 981, 991, 2, 11297, 11298},       // procedure users
    {1000, 1010, 1020, 1030, 1040, 1, 11299, 11299},  // events
};

// Every item is ended by a newline, not merely separated, so the prefix "db\n" can't match an
// entry of "db2".
std::string JoinKey(const std::vector<std::string>& items, size_t count) {
  std::string key;
  for (size_t i = 0; i < count && i < items.size(); ++i) key += items[i] + "\n";
  return key;
}

}  // namespace

// True means the request was answered here, even with an error; `keep` then says whether the
// connection survived the reply.
bool TLoopbackPeer::HandleAdmin(TConnection& c, const TPeerRequest& request, bool& keep) {
  const uint16_t code = request.Code;
  const auto& it = request.Items;
  const bool admin = code == 840 || (code >= 850 && code <= 1250 && code != 1251);
  if (!admin) return false;
  if (FUser != "admin") {
    keep = ReplyError(c, 11289, FUser);
    return true;
  }
  std::vector<std::string> out;
  if (code == 840) {  // a user's password
    auto& users = FAdmin[0];
    auto found = users.find(JoinKey(it, 1));
    if (found == users.end()) {
      keep = ReplyError(c, 11291, it.empty() ? "" : it[0]);
      return true;
    }
    if (it.size() > 1) found->second[0] = it[1];
    keep = Reply(c, 0, out);
    return true;
  }
  for (int f = 0; f < static_cast<int>(std::size(FAMILIES)); ++f) {
    const TFamily& fam = FAMILIES[f];
    if (code != fam.Names && code != fam.Add && code != fam.Modify && code != fam.Delete &&
        code != fam.Get)
      continue;
    auto& entries = FAdmin[f];
    // A listing leaves out the last key item, since that is what it lists. For database users of
    // "sales" the prefix is "sales\n", and the entry "sales\nann\n" yields "ann"; one-item
    // families get an empty prefix, which matches all their entries.
    const std::string key = JoinKey(it, code == fam.Names ? fam.KeyItems - 1 : fam.KeyItems);
    const std::string name = it.empty() ? "" : it.back();
    if (code == fam.Names) {
      std::vector<std::string> names;
      for (const auto& [k, v] : entries) {
        if (k.compare(0, key.size(), key) != 0) continue;
        const std::string rest = k.substr(key.size());
        names.push_back(rest.substr(0, rest.size() - 1));
      }
      out.push_back(PeerInt(names.size(), 4));
      out.insert(out.end(), names.begin(), names.end());
      keep = Reply(c, 0, out);
      return true;
    }
    auto found = entries.find(key);
    // These two checks leave `found` valid for the delete and get branches below.
    if (code == fam.Add && found != entries.end()) {
      keep = ReplyError(c, fam.Duplicate, name);
      return true;
    }
    if (code != fam.Add && found == entries.end()) {
      keep = ReplyError(c, fam.Missing, name);
      return true;
    }
    if (code == fam.Add || code == fam.Modify) {
      // What follows the key items becomes the value, replacing the old list whole on a modify.
      // The min keeps the start within a request that has too few items.
      entries[key] = std::vector<std::string>(
          it.begin() + static_cast<std::ptrdiff_t>(std::min(fam.KeyItems, it.size())), it.end());
    } else if (code == fam.Delete) {
      entries.erase(found);
    } else {
      out = found->second;
      if (code == 1040) out.push_back(PeerInt(0x40E5000000000000ull, 8));  // last run: 1.1.2014
    }
    keep = Reply(c, 0, out);
    return true;
  }
  switch (code) {
    case 1050:
      FConfig = it;
      break;
    case 1060:
      // Fixed defaults until a 1050 request has stored items; after that those come back
      // unchanged.
      out = FConfig.empty()
                ? std::vector<std::string>{PeerInt(0, 1),  PeerInt(100, 2), PeerInt(30, 2),
                                           PeerInt(30, 2), PeerInt(300, 2), PeerInt(64, 2),
                                           "tmp",          PeerInt(0, 4),   PeerInt(0, 4)}
                : FConfig;
      break;
    case 1070:
      out = {PeerInt(2, 4)};
      break;
    case 1080: {
      std::string record(416, '\0');
      record[8] = 2;   // lcError
      record[9] = 12;  // leInvalidLogin
      record[10] = 4;
      record.replace(11, 4, "oops");
      out = {record};
      break;
    }
    case 1090:
      out = {"loopback"};
      break;
    case 1100:
      out = {"Loopback test server"};
      break;
    case 1130:
      out = {PeerInt(123456, 8)};
      break;
    case 1140:
    case 1240:
    case 1250:
      out = {PeerInt(0x4000000000000000ull, 8)};  // 2.0
      break;
    case 1150:
    case 1160:
      out = {PeerInt(code == 1150 ? 12005 : 12006, 4)};
      break;
    case 1170:
    case 1180:
      out = {"127.0.0.1"};
      break;
    case 1171:
    case 1181:
    case 1190:
    case 1200:
      out = {PeerInt(1, 4)};
      break;
    case 1210:
      if (!it.empty() && GetInt(reinterpret_cast<const uint8_t*>(it[0].data()), 4) == 1)
        out = {PeerInt(1, 1), PeerInt(static_cast<uint32_t>(FRemoteID), 4),
               PeerInt(0, 8), PeerInt(0, 8),
               FUser,         "127.0.0.1",
               PeerInt(0, 1), "127.0.0.1"};
      else
        out = {PeerInt(0, 1)};
      break;
    case 1220:
    case 1230:
      out = {PeerInt(1, 1)};
      break;
    default:
      break;  // 1110, 1120: nothing to say
  }
  keep = Reply(c, 0, out);
  return true;
}

// Returning ends the connection, which Run then closes; `continue` skips the common reply at the
// foot of the loop because the case has replied itself or must not reply.
void TLoopbackPeer::Serve(int fd) {
  TConnection c;
  c.Fd = fd;
  // These refer to the peer's members, so a reconnect on a new socket is checked against the
  // identity an earlier connect handed out.
  int32_t& remoteID = FRemoteID;
  std::string& uniqueID = FUniqueID;
  for (;;) {
    TPeerRequest request;
    if (!ReadMessage(c, request)) return;
    uint16_t errorCode = 0;
    // Faults that close, stall or return an error are dealt with right here; those that alter the
    // bytes of a reply are passed on to Reply.
    const TPeerFault fault = TakeFault(request.Code, errorCode);
    if (fault == TPeerFault::CloseAfterRequest) return;
    if (fault == TPeerFault::Stall) {
      WaitForClose(fd, FStop);
      return;
    }
    if (fault == TPeerFault::ErrorReply) {
      if (!ReplyError(c, errorCode)) return;
      continue;
    }
    bool keep = true;
    if (HandleAdmin(c, request, keep)) {
      if (!keep) return;
      continue;
    }
    const auto& it = request.Items;
    // A missing item reads as empty, so a short request doesn't index past the list.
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
          // Numbers start at 7 and rise with each accepted connect, so the first session is 7 with
          // "{UNIQUE-7}".
          remoteID = FNextRemoteID++;
          uniqueID = "{UNIQUE-" + std::to_string(remoteID) + "}";
          out.push_back(PeerInt(static_cast<uint32_t>(remoteID), 4));
          out.push_back(PeerInt(static_cast<uint64_t>(FOptions.Version), 8));
          // The item list depends on the version: five items at the default 44200, three below
          // 42300.
          if (FOptions.Version >= 42300)
            out.push_back(PeerInt(static_cast<uint32_t>(FOptions.Build), 4));
          out.push_back("marker");
          if (FOptions.Version >= 43800) out.push_back(uniqueID);
        }
        if (!Reply(c, result, out, fault)) return;
        // Cleared only after the reply, which therefore still goes out in clear; the next message
        // is the first to be enciphered.
        c.Initializing = false;
        continue;
      }
      case 10: {  // RECONNECT
        c.Encrypted = item(2) == std::string(1, '\1');
        // Only the latest session can be resumed, and its unique ID is compared only for versions
        // that were given one.
        const bool same = GetInt(reinterpret_cast<const uint8_t*>(item(1).data()), 4) ==
                              static_cast<uint32_t>(remoteID) &&
                          (FOptions.Version < 43800 || item(5) == uniqueID);
        if (!Reply(c, same ? 0 : 11281, out, fault)) return;
        c.Initializing = false;
        continue;
      }
      case 20: {  // LOGIN: the block is always enciphered
        std::string block = item(1);
        // Comes on top of the message cipher, which ReadMessage has already removed on an
        // encrypted connection.
        Cipher(FOptions.EncryptPassword, reinterpret_cast<uint8_t*>(block.data()), block.size(),
               false);
        {
          std::lock_guard lock(FMutex);
          // Puts the deciphered block in the log for tests to read. The last entry is this
          // request, since only this thread appends.
          FLog.back().Items[1] = block;
        }
        // The block holds a length byte and the user, then a length byte and the password. For
        // "admin" and "secret", u is 5, block[6] is 6 and the password starts at 7; bytes after it
        // are ignored.
        const size_t u = block.empty() ? 0 : static_cast<uint8_t>(block[0]);
        const std::string user = block.substr(1, u);
        const size_t p = u + 1 < block.size() ? static_cast<uint8_t>(block[u + 1]) : 0;
        const std::string password = u + 2 <= block.size() ? block.substr(u + 2, p) : "";
        const auto found = FOptions.Users.find(user);
        result = found != FOptions.Users.end() && found->second == password ? 0 : 11287;
        if (result == 0) FUser = user;
        break;
      }
      case 1:  // PING: never answered
        // A reply here would be taken for the answer to the client's next request.
        continue;
      case 30:  // LOGOUT: never answered; the client closes
        WaitForClose(fd, FStop);
        return;
      case 1251: {  // PROCEDURE: "echo" returns its parameter list; others report progress
        if (item(0) == "echo") {
          out.assign(it.begin() + 1, it.end());
          break;
        }
        int served = 0;
        bool aborted = false;
        // Each round sends one callback and waits for its 780 answer, whose first item, a single
        // byte 1, aborts the run. With the default two rounds the third item is 0, then 50; an
        // abort in the first round replies with served 1 and aborted 1.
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
        if (const auto found = FOptions.Callbacks.find(request.Code);
            found != FOptions.Callbacks.end()) {
          for (const TPeerCallback& callback : found->second) {
            if (!Reply(c, 11284, callback.Items)) return;
            // Callbacks that expect no answer go out back to back; waiting here would hang until
            // the deadline.
            if (!callback.Answered) continue;
            TPeerRequest answer;
            if (!ReadMessage(c, answer) || answer.Code != 780) return;
          }
        }
        if (request.Code == FOptions.PasswordTriggerCode) {
          if (!Reply(c, 11284, {PeerInt(0, 2)})) return;
          TPeerRequest answer;
          if (!ReadMessage(c, answer) || answer.Code != 780) return;
          // Answers are read inside this case and not at the top of the loop, so a fault planted
          // for 780 has to be taken here.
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
