#pragma once
// One call that runs a prepared statement of any kind but SELECT:
// INSERT, UPDATE and DELETE and the transaction statements through
// TDataChangeStatement, the table statements through TDefinitionStatement.
// A caller that runs one statement many times keeps a TDataChangeStatement
// instead, so that its cursor and bindings are made once. A handle of a
// remote database is run by the server (TRemoteStatement::Execute).

#include <cstdint>

namespace korval {

class TCursorDirectory;
class TQueryStatement;

// Statement kinds (TStatementKind) by the executor that runs them.
bool IsDataChangeKind(uint8_t kind) noexcept;  // INSERT, UPDATE, DELETE, transactions
bool IsDefinitionKind(uint8_t kind) noexcept;  // CREATE TABLE ... DROP INDEX

// The rows the statement reports (see the two classes); a SELECT, or a
// statement that is not prepared, raises 11950.
int32_t ExecuteNonSelectStatement(TQueryStatement& statement, TCursorDirectory& directory);

}  // namespace korval
