#pragma once
// The names of a cursor's table: the table it opens (the file-name part of
// the name given) and the name errors show in its place (a result set's
// alias), with the database's name for errors. The cursor owns the part and
// its callers reach it through TDataCursor::Naming(); the names themselves
// stay members of the cursor, read by its every error (data_cursor.cpp).

#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

class TCursorState;
class TDataCursor;
using rtl::AnsiString;

class TCursorNaming {
public:
  // `cursor` owns the part and outlives it.
  TCursorNaming(TDataCursor& cursor, TCursorState& state) noexcept
      : FCursor(cursor), FState(state) {}
  TCursorNaming(const TCursorNaming&) = delete;
  TCursorNaming& operator=(const TCursorNaming&) = delete;

  // The file-name part without the data extension, cut to 60 bytes.
  // 10031 on an open cursor.
  void SetTableName(std::string_view value);
  const AnsiString& ErrorTableName() const noexcept;
  void SetErrorTableName(std::string_view value);
  // The name errors show: the error name when set, else the table's.
  AnsiString GetProperTableName() const;
  AnsiString GetProperDataDirectoryName() const;

private:
  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
};

}  // namespace korval
