#pragma once
// The form of account and sub-account codes, and the check of a chart CSV
// file's codes before anything is loaded from it.
//
// Account codes are five ASCII digits kept as text ("01100" stays
// "01100"); the totals and prints read them as numbers, so any other form
// is refused where a code enters the books. Sub-account codes are three
// digits from "001" to "999".

#include <optional>
#include <string>
#include <string_view>

namespace app::accounts {

bool IsAccountCode(std::string_view code) noexcept;
bool IsSubAccountCode(std::string_view code) noexcept;

// The message shown for a refused account code; it names the code.
std::string BadAccountCodeText(std::string_view code);
// The message shown for a refused sub-account code.
std::string BadSubAccountCodeText(std::string_view account, std::string_view code);

// Reads a CSV file in the program's format and checks the account codes of
// the column named `accountColumn` (by the first line, the first column
// when no label matches) and, when `subColumn` is given, the sub-account
// codes of that column. The message for the first bad code, with its line
// number; none when every code is sound or the file does not exist.
std::optional<std::string> CheckCsvCodes(const std::string& fileName,
                                         std::string_view accountColumn,
                                         std::string_view subColumn = {});

}  // namespace app::accounts
