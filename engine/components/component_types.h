#pragma once
// Small public types of the components: engine type, statement types and
// the rights sets of the remote administration calls.

#include <cstdint>
#include <set>

#include "engine/remote/remote_admin.h"
#include "engine/sql/statement/statement_types.h"

namespace korval {

enum class TEngineType : uint8_t { etClient, etServer };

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
