#pragma once
// How a cursor opens its table (TDataCursor::Mode()); set while it is closed.

namespace korval {

struct TCursorMode {
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ResultSet = false;
  bool SourceTable = false;  // opened by the SQL executor: physical order at open
  bool Temporary = false;
  bool SystemOpen = false;
  bool CachedUpdates = false;
  bool Repairing = false;          // header checks skipped, no index selected
  bool AlteringStructure = false;  // header checks skipped, fields by number
};

}  // namespace korval
