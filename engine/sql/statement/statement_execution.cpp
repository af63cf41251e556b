#include "engine/sql/statement/statement_execution.h"

#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/definition_statements.h"
#include "engine/sql/statement/query_statement.h"

namespace korval {

int32_t ExecuteNonSelectStatement(TQueryStatement& statement, TCursorDirectory& directory) {
  const uint8_t kind = statement.StatementKind();
  if ((kind >= skInsert && kind <= skDelete) || (kind >= skStartTransaction && kind <= skCommit)) {
    TDataChangeStatement change(statement, directory);
    return change.Execute();
  }
  if (kind == skSelect || statement.DataQuery() == nullptr)
    statement.ExecuteError("The statement is not a prepared change or table statement");
  TDefinitionStatement definition(statement, directory);
  return definition.Execute();
}

}  // namespace korval
