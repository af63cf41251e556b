#pragma once
// The operating-system error of the calling thread.
//
// The file calls of the operating-system layer report failure the way the
// Windows calls did (False, -1 or no handle) and leave the reason here, as a
// POSIX errno value; the engine's error mapping turns it into an engine code.
// Where Windows has a condition that POSIX does not name, the layer stores a
// fixed errno for it (see os_files.h). A successful call does not clear it.

namespace korval {

int GetLastOSError() noexcept;
void SetLastOSError(int error) noexcept;

}  // namespace korval
