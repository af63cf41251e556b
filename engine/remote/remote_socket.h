#pragma once
// The blocking TCP client of a remote session, on POSIX sockets.
//
// The descriptor is non-blocking underneath and every wait is a poll with a
// deadline, so no call can hang: connecting, reading and writing each take a
// time-out. A failed call keeps its errno in its own result; nothing travels
// through a slot another thread could overwrite. Writes use MSG_NOSIGNAL, so
// a peer that went away is a failed write, never SIGPIPE.
//
// ReadSome and WriteSome are the seam tests use to see short reads and
// writes: a subclass may return fewer bytes than asked.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korval {

// Where to connect. Host, when set, is resolved and takes precedence over
// Address; Service, when set, names the port instead of Port.
struct TSocketTarget {
  std::string Host;
  std::string Address{"127.0.0.1"};
  uint16_t Port = 0;
  std::string Service;
};

// Bytes moved by one call (> 0), 0 for a peer that closed, -1 for a failure
// with its errno (EAGAIN when the wait timed out).
struct TSocketResult {
  ssize_t Bytes = 0;
  int Errno = 0;
};

class TDataSocket {
public:
  TDataSocket() = default;
  virtual ~TDataSocket();
  TDataSocket(const TDataSocket&) = delete;
  TDataSocket& operator=(const TDataSocket&) = delete;

  // Connects within timeoutMs; the errno of the failure, or 0.
  int Open(const TSocketTarget& target, int timeoutMs);
  bool Connected() const noexcept { return FHandle >= 0; }
  void Close() noexcept;

  // True when data (or the peer's close) can be read within timeoutMs.
  bool WaitForData(int timeoutMs) const noexcept;
  // One read of at most `count` bytes, waiting up to timeoutMs for data.
  TSocketResult Read(uint8_t* buffer, size_t count, int timeoutMs);
  // Writes all `count` bytes, each wait bounded by timeoutMs; the bytes
  // written before a failure are in the result's count only on success.
  TSocketResult WriteAll(const uint8_t* buffer, size_t count, int timeoutMs);

protected:
  // One system call each; overridden by tests to move fewer bytes.
  virtual TSocketResult ReadSome(uint8_t* buffer, size_t count) noexcept;
  virtual TSocketResult WriteSome(const uint8_t* buffer, size_t count) noexcept;

private:
  bool WaitFor(short events, int timeoutMs) const noexcept;

  int FHandle = -1;
};

}  // namespace korval
