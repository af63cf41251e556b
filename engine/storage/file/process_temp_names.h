#pragma once
// Temporary table names of one process: the process ID, "_" and a counter
// that never repeats while the process lives, e.g. "4711_0". No other live
// process can make such a name (the kernel gives a process ID to one live
// process at a time), and within the process the counter is shared by every
// thread, session and registry. So a file of such a name needs nothing on
// disk to hold the name while its bytes are in memory: the name is taken on
// disk only when the bytes must go there (memory_first_file.h). A file of
// the name found there then is one that a process of the same ID left when
// it ended, or one somebody put there; it has no owner of ours.
//
// The thread-digit names of GetTempFileName and GetTempDataTableName are
// digits alone, so neither kind ever meets the other.

#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

// A new name, without folder or extension.
rtl::AnsiString NewProcessTempName();

// Whether the last component of `fileName` (a path, a file or table name,
// with or without an extension) is one that NewProcessTempName gave in this
// process.
bool IsProcessTempName(std::string_view fileName);

}  // namespace korval
