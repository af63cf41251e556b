#pragma once
// TPreparedStatement: one engine statement of a query component, prepared
// on a database, with the door to what the engine can execute of it. Kept
// apart so that the statement library's own declarations stay out of the
// components' translation units.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/sql/statement/single_select.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TDataDirectory;
class TQueryStatement;
struct TFieldDefinition;

class TPreparedStatement {
public:
  // Prepares `text` (CP932); a fault of the text is the engine's 11949 with
  // its line and column counted from `line` and `column`.
  TPreparedStatement(TDataDirectory& database, std::string_view text, int32_t line, int32_t column,
                     bool wantLiveResult, int32_t maxNumOfRows);
  ~TPreparedStatement();
  TPreparedStatement(const TPreparedStatement&) = delete;
  TPreparedStatement& operator=(const TPreparedStatement&) = delete;

  // The engine's statement kind (1 SELECT, 2 INSERT, ...).
  uint8_t Kind() const noexcept;
  int32_t ParametersCount() const noexcept;
  void SetMaxNumOfRows(int32_t value) noexcept;
  // The values of the "?" markers (see TQueryStatement::SetStatementParameters).
  void SetParameters(std::span<const TFieldDefinition* const> definitions, const uint8_t* values);
  // The engine's execution error 11950 with `message`.
  [[noreturn]] void ExecuteError(const rtl::AnsiString& message) const;
  // Runs a SELECT, its source table read through `directory`.
  TSelectResult ExecuteSelect(TCursorDirectory& directory);

private:
  std::unique_ptr<TQueryStatement> FStatement;
};

}  // namespace korval
