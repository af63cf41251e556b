/*
 * Connects to a target over TCP and moves bytes, waiting in poll against a steady-clock deadline.
 * Open tries the resolved addresses in order and keeps the first that connects; Read and WriteAll
 * then wait through WaitFor and transfer through the virtual ReadSome and WriteSome. They share
 * FHandle, where -1 means not connected. A failed Read or WriteAll leaves it open, so closing is
 * up to the caller.
 */
#include "engine/remote/remote_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace korval {
namespace {

struct TAddrInfoFree {
  void operator()(addrinfo* p) const noexcept { freeaddrinfo(p); }
};

// Milliseconds left until `deadline`, never negative.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TDataSocket::~TDataSocket() { Close(); }

void TDataSocket::Close() noexcept {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
}

int TDataSocket::Open(const TSocketTarget& target, int timeoutMs) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string& node = target.Host.empty() ? target.Address : target.Host;
  const std::string service = target.Service.empty() ? std::to_string(target.Port) : target.Service;
  // Address must be a literal IP address: this flag makes getaddrinfo reject a name instead of
  // looking it up.
  if (target.Host.empty()) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(node.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return EHOSTUNREACH;
  std::unique_ptr<addrinfo, TAddrInfoFree> list(found);
  // One deadline covers all the addresses: with 3000 ms, a first address that fails after 2000 ms
  // leaves 1000 ms for the next.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int error = ECONNREFUSED;
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Stored before connecting because WaitFor polls FHandle, not the local fd.
    FHandle = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    error = errno;
    if (error == EINPROGRESS) {
      if (WaitFor(POLLOUT, MillisecondsLeft(deadline))) {
        socklen_t len = sizeof error;
        // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded (0) or
        // why it failed.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) break;
      } else {
        error = ETIMEDOUT;
      }
    }
    // Resets FHandle to -1, by which the check after the loop knows that no address connected.
    Close();
  }
  if (FHandle < 0) return error;
  const int one = 1;
  ::setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

bool TDataSocket::WaitFor(short events, int timeoutMs) const noexcept {
  if (FHandle < 0) return false;
  pollfd p{FHandle, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The remaining time is recomputed after a signal: interrupted 200 ms into a 500 ms wait, poll
    // resumes with about 300. A negative time-out becomes 0, a single check, never poll's endless
    // wait.
    const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
    // An error or hang-up also counts as ready, so the next recv or send reports it.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool TDataSocket::WaitForData(int timeoutMs) const noexcept { return WaitFor(POLLIN, timeoutMs); }

TSocketResult TDataSocket::ReadSome(uint8_t* buffer, size_t count) noexcept {
  for (;;) {
    const ssize_t n = ::recv(FHandle, buffer, count, 0);
    if (n >= 0) return {n, 0};
    if (errno != EINTR) return {-1, errno};
  }
}

TSocketResult TDataSocket::WriteSome(const uint8_t* buffer, size_t count) noexcept {
  for (;;) {
    const ssize_t n = ::send(FHandle, buffer, count, MSG_NOSIGNAL);
    if (n >= 0) return {n, 0};
    if (errno != EINTR) return {-1, errno};
  }
}

TSocketResult TDataSocket::Read(uint8_t* buffer, size_t count, int timeoutMs) {
  if (FHandle < 0) return {-1, ENOTCONN};
  if (!WaitFor(POLLIN, timeoutMs)) return {-1, EAGAIN};
  const TSocketResult r = ReadSome(buffer, count);
  // Readiness can prove false by the time of the read; the caller then sees the same result as for
  // a time-out.
  if (r.Bytes < 0 && (r.Errno == EAGAIN || r.Errno == EWOULDBLOCK)) return {-1, EAGAIN};
  return r;
}

TSocketResult TDataSocket::WriteAll(const uint8_t* buffer, size_t count, int timeoutMs) {
  if (FHandle < 0) return {-1, ENOTCONN};
  size_t written = 0;
  while (written < count) {
    // Each pass gets the full timeoutMs, so a slow peer that keeps accepting bytes can stretch the
    // call well beyond it.
    if (!WaitFor(POLLOUT, timeoutMs)) return {-1, ETIMEDOUT};
    const TSocketResult r = WriteSome(buffer + written, count - written);
    if (r.Bytes < 0) {
      if (r.Errno == EAGAIN || r.Errno == EWOULDBLOCK) continue;
      return r;
    }
    // Without this, a WriteSome that moves nothing would keep the loop running without progress.
    if (r.Bytes == 0) return {-1, EPIPE};
    written += static_cast<size_t>(r.Bytes);
  }
  return {static_cast<ssize_t>(written), 0};
}

}  // namespace korval
