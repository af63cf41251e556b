#pragma once
// The closed table component that the shell's routines open on a table of
// one of the program's databases, in that database's session.

#include <memory>
#include <string>

#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"

namespace app {

std::unique_ptr<korval::TKORVALTable> NewTableOf(const korval::TKORVALDatabase& database,
                                                 const std::string& tableName);

}  // namespace app
