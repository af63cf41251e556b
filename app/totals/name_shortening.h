#pragma once
// Account names may carry a prefix ending in "／" (U+FF0F) that groups them
// in the chart ("現金／預金"); the totals show only the part after it.

#include <string>
#include <string_view>

namespace app::totals {

// The name without the characters from its first non-blank one up to and
// including the first "／"; the indentation in front (half- or full-width
// spaces) is kept. A name without "／" comes back unchanged. Works on whole
// UTF-8 characters.
std::string surashdori(std::string_view kamoku);

}  // namespace app::totals
