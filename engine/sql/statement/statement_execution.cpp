/*
 * Sends one prepared statement to its executor by testing in a fixed order: a remote handle goes
 * first, then the data-change kinds, and what is left goes to the definition executor. Both local
 * executors are built per call and dropped on return.
 */
#include "engine/sql/statement/statement_execution.h"

#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/definition_statements.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/remote_statement.h"

namespace korval {

bool IsDataChangeKind(uint8_t kind) noexcept {
  return (kind >= skInsert && kind <= skDelete) || (kind >= skStartTransaction && kind <= skCommit);
}

bool IsDefinitionKind(uint8_t kind) noexcept {
  return kind >= skCreateTable && kind <= skDropIndex;
}

int32_t ExecuteNonSelectStatement(TQueryStatement& statement, TCursorDirectory& directory) {
  const uint8_t kind = statement.StatementKind();
  if (TRemoteStatement* remote = statement.Remote(); remote != nullptr && kind != skSelect)
    return remote->Execute(directory);
  if (IsDataChangeKind(kind)) {
    TDataChangeStatement change(statement, directory);
    return change.Execute();
  }
  // A remote SELECT skips the server branch above and is refused here too.
  if (kind == skSelect || statement.DataQuery() == nullptr)
    statement.ExecuteError("The statement is not a prepared change or table statement");
  TDefinitionStatement definition(statement, directory);
  return definition.Execute();
}

}  // namespace korval
