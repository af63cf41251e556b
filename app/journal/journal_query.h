#pragma once
// Queries of the slip screen on the data module's databases. Typed values
// always reach SQL as bound parameters, never spliced into the text.

#include <memory>
#include <string>
#include <string_view>

#include "engine/components/korval_query.h"

namespace app {
class TDM;
}
namespace korval {
class TKORVALDatabase;
}

namespace app::journal {

// A closed query with `sql` on `database` of the data module's session.
std::unique_ptr<korval::TKORVALQuery> NewQuery(const TDM& dm,
                                               const korval::TKORVALDatabase& database,
                                               std::string_view sql);

// "%", "_" and the escape "\" of `text` escaped for LIKE ... ESCAPE '\'.
std::string EscapeLike(std::string_view text);

}  // namespace app::journal
