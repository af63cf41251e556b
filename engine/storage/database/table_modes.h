#pragma once
// The modes in which a table is opened through its folder and given back:
// the records the folder, and the cursors over it, pass instead of runs of
// flags.

namespace korval {

// How a table is opened through its folder. A cursor that is only a
// query's result set or only its source table is no client use; a system
// open takes the listed object as it stands; header checks are left out only
// by an open for repair.
struct TTableOpenMode {
  bool IsExclusive = false;
  bool IsTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
  bool DoHeaderChecks = true;
};

// How a table is given back to its folder: the same kinds of use as it was
// opened with, and whether a temporary table's files go with it.
struct TTableCloseMode {
  bool FreeIfTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
};

}  // namespace korval
