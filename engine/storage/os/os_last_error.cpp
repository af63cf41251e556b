/*
 * Keeps one error number per thread, 0 until set; reading leaves it unchanged.
 */
#include "engine/storage/os/os_last_error.h"

namespace korval {

namespace {
thread_local int lastOSError = 0;
}  // namespace

int GetLastOSError() noexcept { return lastOSError; }

void SetLastOSError(int error) noexcept { lastOSError = error; }

}  // namespace korval
