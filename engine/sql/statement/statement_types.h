#pragma once

#include <cstdint>
#include <optional>

namespace korval {

// The public statement types the statement handle and the components
// report; the engine's own kinds are TStatementKind.
enum TSQLStatementType : uint8_t {
  stUnknown = 0,
  stSelect = 1,
  stInsert = 2,
  stUpdate = 3,
  stDelete = 4,
  stCreateTable = 5,
  stCreateIndex = 6,
  stAlterTable = 7,
  stEmptyTable = 8,
  stOptimizeTable = 9,
  stExportTable = 10,
  stImportTable = 11,
  stVerifyTable = 12,
  stRepairTable = 13,
  stUpgradeTable = 14,
  stDropIndex = 15,
  stDropTable = 16,
  stRenameTable = 17,
  stStartTransaction = 18,
  stRollbackTransaction = 19,
  stCommitTransaction = 20,
  stBackup = 21,
  stRestore = 22,
};

// The public type of a statement kind (TStatementKind).
TSQLStatementType StatementTypeOfKind(uint8_t kind) noexcept;

// The rights a database server grants its users on a database, numbered as
// the session's rights check takes them.
enum class TDatabaseRightBit : uint8_t {
  Read,
  Insert,
  Update,
  Delete,
  Create,
  Alter,
  Drop,
  Rename,
  Maintain,
  Backup,
  Restore,
};

// The right a statement kind (TStatementKind) needs on the database it
// reads or changes; none for the transaction statements and no statement.
std::optional<TDatabaseRightBit> StatementRightOfKind(uint8_t kind) noexcept;

}  // namespace korval
