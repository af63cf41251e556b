#include "engine/storage/os/os_data_sync.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "engine/storage/os/os_calls.h"

namespace korval {

namespace {

// Requests in flight at once; a longer list goes in batches.
constexpr size_t MAX_REQUESTS = 16;

// The calling thread's context for asynchronous requests, made at its first
// use and given back when the thread ends. Events belong to the context, so
// each thread collects only its own.
class TSyncContext {
public:
  TSyncContext() = default;
  TSyncContext(const TSyncContext&) = delete;
  TSyncContext& operator=(const TSyncContext&) = delete;
  ~TSyncContext() { Drop(); }

  // The context, or 0 where the kernel gives none (then never asked again).
  aio_context_t Get() {
    if (FId == 0 && !FRefused) {
      aio_context_t id = 0;
      if (syscall(SYS_io_setup, static_cast<unsigned>(MAX_REQUESTS), &id) == 0)
        FId = id;
      else
        FRefused = true;
    }
    return FId;
  }

  // Done with the context for good: a request it refused outright (a
  // context of another process, a kernel without the request) is refused
  // again every time.
  void Refuse() {
    Drop();
    FRefused = true;
  }

  // Gives the context back; the kernel waits for requests still in flight
  // and drops their events, so that no later collection can meet them.
  void Drop() {
    if (FId != 0) syscall(SYS_io_destroy, std::exchange(FId, 0));
  }

private:
  aio_context_t FId = 0;
  bool FRefused = false;
};

thread_local TSyncContext SyncContext;

int SyncOne(int fd) {
  int result;
  do {
    result = OSCalls().FDataSync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Submits data syncs of fds[0 .. count); returns how many the kernel took,
// from the first.
size_t Submit(aio_context_t context, const int* fds, size_t count) {
  std::array<iocb, MAX_REQUESTS> requests{};
  std::array<iocb*, MAX_REQUESTS> list{};
  for (size_t i = 0; i < count; ++i) {
    requests[i].aio_lio_opcode = IOCB_CMD_FDSYNC;
    requests[i].aio_fildes = static_cast<uint32_t>(fds[i]);
    requests[i].aio_data = i;
    list[i] = &requests[i];
  }
  long taken;
  do {
    taken = syscall(SYS_io_submit, context, static_cast<long>(count), list.data());
  } while (taken < 0 && errno == EINTR);
  if (taken < 0) {
    // EAGAIN is a passing shortage; anything else will not change.
    if (errno != EAGAIN) SyncContext.Refuse();
    return 0;
  }
  return static_cast<size_t>(taken);
}

// Waits for `count` submitted syncs of fds and puts their results in errors.
void Collect(aio_context_t context, const int* fds, int* errors, size_t count) {
  std::array<io_event, MAX_REQUESTS> events{};
  size_t done = 0;
  std::array<bool, MAX_REQUESTS> reported{};
  while (done < count) {
    const long got = syscall(SYS_io_getevents, context, 1L, static_cast<long>(count - done),
                             events.data(), nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Results that cannot be collected: the context goes (waiting for its
      // requests), and the files not reported are synced again here.
      SyncContext.Drop();
      for (size_t i = 0; i < count; ++i)
        if (!reported[i]) errors[i] = SyncOne(fds[i]);
      return;
    }
    for (long e = 0; e < got; ++e) {
      const auto i = static_cast<size_t>(events[static_cast<size_t>(e)].data);
      const int64_t result = events[static_cast<size_t>(e)].res;
      errors[i] = result < 0 ? static_cast<int>(-result) : 0;
      reported[i] = true;
    }
    done += static_cast<size_t>(got);
  }
}

int Summary(const int* errors, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (errors[i] != 0) return -1;
  return 0;
}

}  // namespace

int DataSyncInTurn(const int* fds, int* errors, size_t count) {
  for (size_t i = 0; i < count; ++i) errors[i] = SyncOne(fds[i]);
  return Summary(errors, count);
}

int DataSyncSideBySide(const int* fds, int* errors, size_t count) {
  for (size_t from = 0; from < count; from += MAX_REQUESTS) {
    const size_t batch = std::min(count - from, MAX_REQUESTS);
    const int* batchFds = fds + from;
    int* batchErrors = errors + from;
    // All but the last to the kernel's workers; the last, and whatever the
    // kernel did not take, on this thread meanwhile.
    const aio_context_t context = batch > 1 ? SyncContext.Get() : 0;
    const size_t taken = context != 0 ? Submit(context, batchFds, batch - 1) : 0;
    for (size_t i = taken; i < batch; ++i) batchErrors[i] = SyncOne(batchFds[i]);
    if (taken > 0) Collect(context, batchFds, batchErrors, taken);
  }
  return Summary(errors, count);
}

}  // namespace korval
