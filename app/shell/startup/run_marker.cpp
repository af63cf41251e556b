#include "app/shell/startup/run_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace app {

bool TRunMarker::Acquire() {
  // O_EXCL makes the test and the creation one step: two copies started at
  // once cannot both see "missing" and both go on.
  const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), FPath);
  }
  ::close(fd);
  FOwned = true;
  return true;
}

void TRunMarker::Release() noexcept {
  if (!FOwned) return;
  ::unlink(FPath.c_str());
  FOwned = false;
}

}  // namespace app
