#pragma once
// TPreparedStatement: one engine statement of a query component, prepared
// on a database, and the engine's executor of its kind (SELECT, the data
// changes and transaction statements, the definition and maintenance
// statements). Kept apart so that the statement library's own declarations
// stay out of the components' translation units, whose names some of them
// share.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TDataChangeStatement;
class TDataCursor;
class TDataDirectory;
class TDefinitionStatement;
class TQueryStatement;
class TSingleTableSelect;
struct TFieldDefinition;
struct TCursorCallbacks;

class TPreparedStatement {
public:
  static constexpr uint8_t KindSelect = 1;

  // Prepares `text` (CP932); a fault of the text is the engine's 11949 with
  // its line and column counted from `line` and `column`.
  TPreparedStatement(TDataDirectory& database, std::string_view text, int32_t line, int32_t column,
                     bool wantLiveResult, int32_t maxNumOfRows);
  // Frees the executor first: a SELECT's result table goes with it.
  ~TPreparedStatement();
  TPreparedStatement(const TPreparedStatement&) = delete;
  TPreparedStatement& operator=(const TPreparedStatement&) = delete;

  // The engine's statement kind (1 SELECT, 2 INSERT, ...).
  uint8_t Kind() const noexcept;
  void SetMaxNumOfRows(int32_t value) noexcept;
  // The values of the "?" markers (see TQueryStatement::SetStatementParameters).
  void SetParameters(std::span<const TFieldDefinition* const> definitions, const uint8_t* values);
  // Runs the statement, its tables reached through `directory` (the same
  // one at every execution); the rows it changed.
  int32_t Execute(TCursorDirectory& directory);
  // After a SELECT ran: the cursor of its result (the source table's for a
  // live result, else the result table), owned here until the next
  // execution; null for other statements.
  TDataCursor* ResultCursor() const noexcept;
  bool IsLiveResult() const noexcept;
  // The table the statement targets (CP932; empty for a SELECT, whose
  // sources are its own).
  const rtl::AnsiString& TableName() const noexcept;
  // The locale of the statement: a SELECT's result's once it ran,
  // else the one its LOCALE clause names (0 for none).
  int32_t LocaleID() const;
  // The relays of the executing statement to the component's events: the
  // progress, log and data-lost ones of `callbacks`, and the progress of
  // SELECT, INSERT, UPDATE and DELETE that may stop the statement.
  // ClearCallbacks disconnects them all.
  using pAbortProgress = void (*)(void* clientData, uint16_t percentDone, bool& abort);
  void SetCallbacks(const TCursorCallbacks& callbacks, pAbortProgress abortProgress,
                    void* abortClientData) noexcept;
  void ClearCallbacks() noexcept;
  // The engine writes its plan of each execution while asked to; the plan
  // of the last one as text (CR LF line ends).
  void SetGeneratePlan(bool value) noexcept;
  std::string PlanText() const;

private:
  std::unique_ptr<TQueryStatement> FStatement;
  std::unique_ptr<TSingleTableSelect> FSelect;
  std::unique_ptr<TDataChangeStatement> FChange;
  std::unique_ptr<TDefinitionStatement> FDefinition;
};

}  // namespace korval
