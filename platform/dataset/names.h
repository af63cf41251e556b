#pragma once
// Names of fields, indexes, parameters and components are UTF-8 and compared
// with ASCII letters folded only. UTF-8 never uses bytes below 0x80 inside a
// multi-byte character, so folding byte by byte is exact (the CP932 routines
// of rtl cannot be used here: a UTF-8 byte may look like a CP932 lead byte).

#include <string>
#include <string_view>
#include <vector>

namespace fw {

bool SameName(std::string_view a, std::string_view b) noexcept;

// "A;B; C" -> {"A", "B", "C"}: blanks around each name dropped, empty
// entries skipped.
std::vector<std::string> SplitNames(std::string_view list);

}  // namespace fw
