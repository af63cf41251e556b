#pragma once
// Replacing a table's files by rebuilt ones so that no failure, crash or
// power loss at any step loses the table: the next open sees the old files
// or the new ones, whole.
//   1. a swap that an earlier replacement left (its marker exists) is
//      finished or undone first (RecoverReplacement);
//   2. the new files are complete (the caller closed them) and flushed to
//      the device;
//   3. the marker (replace_marker_format.h) is written with every name
//      involved, in state "swapping", and flushed, and so is the folder;
//   4. each old file is moved aside (its name + AsideSuffix, or the first
//      free name after it: a file of that name is never removed, it may be
//      the only copy of an earlier table);
//   5. each new file is moved to the old file's name;
//   6. the folder is flushed, and the marker turns "swapped" (one byte,
//      flushed): from here the replacement stands;
//   7. the old files are deleted, or kept under their backup names, and
//      the marker goes.
// A failure in steps 2 to 6 moves what was moved back, removes the marker
// and raises the error. A crash leaves the marker: the next open of the
// table (or the next replacement) undoes a swap that was "swapping" and
// finishes one that was "swapped". An old file that step 7 cannot delete
// waits, with the marker, for that too.
//
// Recovery goes by what the folder holds, not by the step the marker was
// written at: an undo moves back what moved, and a file found under a
// target's name while the old one is aside and the new one still under its
// own name (made there since, by a process that did not know the marker)
// goes to a free aside name of its own, so that the old file can return.
// A move that fails raises an error naming the file it could not move (or
// the file in its way) and the system's reason.
//
// Every name of a replacement lies in one folder. A process holds the
// marker open exclusively while it moves files, so another process's
// recovery never undoes a swap in progress; it refuses instead (the open of
// the table with it), since until the swap ends the table is not whole and
// a file it misses must not be made anew. Memory databases have no
// crashes to survive: they go without marker and flushes.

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

// The marker of replacements whose first target is `firstTarget`.
AnsiString ReplaceMarkerName(std::string_view firstTarget);

// Finishes or undoes the swap the marker `markerName` describes, when
// there is one on disk, and removes the marker. A marker cut off while it
// was written (no file had moved yet) is only removed. Raises the marker's
// open error while another process carries the swap out.
void RecoverReplacement(TFileRegistry& registry, const AnsiString& markerName);

}  // namespace korval
