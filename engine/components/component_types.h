#pragma once
// Small public types of the components: engine type, statement types and
// the rights sets of the remote administration calls.

#include <cstdint>
#include <set>

#include "engine/remote/remote_admin.h"

namespace korval {

enum class TEngineType : uint8_t { etClient, etServer };

enum class TSQLStatementType : uint8_t {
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
  stRestore = 22
};

// The engine's statement kind (1 select ... 22 restore) as the public type;
// any other kind is stUnknown.
TSQLStatementType ConvertStatementType(uint8_t kind) noexcept;

// Rights of the remote administration calls (the enumerations are the
// remote client's). A set travels as a 16-bit word with element n in bit n.
using TDatabaseRights = std::set<TDatabaseRight>;
using TProcedureRights = std::set<TProcedureRight>;
uint16_t DatabaseRightsToFlags(const TDatabaseRights& rights) noexcept;
// Bits above drRestore are not rights and are dropped.
TDatabaseRights FlagsToDatabaseRights(uint16_t flags);
uint16_t ProcedureRightsToFlags(const TProcedureRights& rights) noexcept;
TProcedureRights FlagsToProcedureRights(uint16_t flags);

}  // namespace korval
