#pragma once
// Replacing a table's files by rebuilt ones so that a failure at any step
// leaves the old files in place:
//   1. the new files are complete (the caller closed them) and, on disk,
//      flushed to the device;
//   2. each old file is moved aside (its name + AsideSuffix);
//   3. each new file is moved to the old file's name;
//   4. the folders are flushed, so the new names are on the device;
//   5. the old files are deleted, or kept under their backup names.
// A failure in steps 1 to 4 moves what was moved back and raises the error.
// Step 5 comes after the replacement took effect: an old file it cannot
// delete or keep stays under its aside name, and the next replacement of
// that file removes it first.

#include <span>
#include <string_view>

#include "engine/storage/file/file_registry.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Added to an old file's name while it is moved aside.
inline constexpr std::string_view AsideSuffix = ".~old";

struct TFileReplacement {
  // The complete new file. When it does not exist the target is only
  // removed (a rebuilt table without BLOB fields has no BLOB file).
  AnsiString NewName;
  // The file it replaces; need not exist.
  AnsiString TargetName;
  // Keep the old file under this name (an existing file of that name is
  // replaced); empty: delete it.
  AnsiString BackupName;
};

void ReplaceFiles(TFileRegistry& registry, bool inMemory,
                  std::span<const TFileReplacement> replacements);

}  // namespace korval
