#pragma once
// What every message of the expression lexer, parser, checker and import
// lexer carries besides its text and position: the error code its owner
// raises, the database and table it names, and the words after " in "
// ("filter expression"). One record, set by the owner before the text is read.

#include <cstdint>
#include <utility>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

struct TExpErrorSettings {
  uint16_t Code = 0;
  AnsiString DBName;
  AnsiString TableName;
  AnsiString Context;

  // Raises Code naming the database and table, with `text` at the position.
  [[noreturn]] void Raise(AnsiString text, int32_t line, int32_t column) const;
};

// The accessors of the settings, shared by the classes that carry them.
class TExpErrorSettingsOwner {
public:
  const TExpErrorSettings& ErrorSettings() const noexcept { return FError; }
  uint16_t ErrorCode() const noexcept { return FError.Code; }
  void SetErrorCode(uint16_t v) noexcept { FError.Code = v; }
  const AnsiString& ErrorDBName() const noexcept { return FError.DBName; }
  void SetErrorDBName(AnsiString v) { FError.DBName = std::move(v); }
  const AnsiString& ErrorTableName() const noexcept { return FError.TableName; }
  void SetErrorTableName(AnsiString v) { FError.TableName = std::move(v); }
  // The words after " in " in every message ("filter expression").
  const AnsiString& ErrorContext() const noexcept { return FError.Context; }
  void SetErrorContext(AnsiString v) { FError.Context = std::move(v); }

protected:
  TExpErrorSettings FError;
};

}  // namespace korval
