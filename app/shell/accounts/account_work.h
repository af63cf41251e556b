#pragma once
// The chart's maintenance work: account names indented by level.

#include <string>
#include <string_view>

namespace korval {
class TKORVALDatabase;
}

namespace app::accounts {

// Every blank and full-width blank removed.
std::string RemoveBlanks(std::string_view text);

// The indent of an account name: full-width blanks by level ("FlgA", and
// "FlgE" for a sub-item).
std::string IndentedName(std::string_view name, int flgA, int flgE);

// Every account's name re-indented by its level, in code order.
void ReindentNames(korval::TKORVALDatabase& data);

}  // namespace app::accounts
