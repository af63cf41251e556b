/*
 * Decides whether a code has the accepted form, words the refusals, and applies both to a CSV file
 * before it is loaded. CheckCsvCodes cuts the file into lines, uses the first to find the code
 * columns, and puts the cells of later lines through the same predicates that single codes go
 * through. It stops at the first refusal and puts the line number before the message. Nothing is
 * kept between calls.
 */
#include "app/shell/accounts/account_code.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/shell/table_copy.h"

namespace app::accounts {

namespace {

// True for empty text as well, so the callers test the length themselves.
bool Digits(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The index of `name` among the labels; `fallback` when it is not there.
size_t ColumnOf(const std::vector<std::string>& labels, std::string_view name, size_t fallback) {
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == name) return i;
  }
  return fallback;
}

}  // namespace

bool IsAccountCode(std::string_view code) noexcept { return code.size() == 5 && Digits(code); }

bool IsSubAccountCode(std::string_view code) noexcept {
  return code.size() == 3 && Digits(code) && code != "000";
}

std::string BadAccountCodeText(std::string_view code) {
  return "科目コード「" + std::string(code) +
         "」が不備です。科目コードの桁数などを確認してください。";
}

std::string BadSubAccountCodeText(std::string_view account, std::string_view code) {
  return "補助科目コード「" + std::string(account) + "-" + std::string(code) +
         "」が不備です。補助科目コードは001～999の3桁です。";
}

std::optional<std::string> CheckCsvCodes(const std::string& fileName,
                                         std::string_view accountColumn,
                                         std::string_view subColumn) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), {}};
  // Codes are ASCII; CP932 trail bytes never equal a comma, a quote or a
  // line end, so the bytes can be split without decoding the names.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // These positions hold until the first line is read, and stay in force if that line is blank.
  size_t account = 0, sub = 1;
  size_t lineNo = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack a line end; at then passes the text's size and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    // Counted before blank lines are skipped, so the number in a message matches the line in the
    // file.
    ++lineNo;
    if (line.empty()) continue;
    const std::vector<std::string> values = SplitCsvLine(line);
    if (lineNo == 1) {
      account = ColumnOf(values, accountColumn, 0);
      if (!subColumn.empty()) sub = ColumnOf(values, subColumn, 1);
      continue;
    }
    // A row too short to reach the column yields an empty code, which is refused like any other
    // bad one.
    const std::string code = account < values.size() ? values[account] : std::string();
    if (!IsAccountCode(code)) {
      return std::to_string(lineNo) + "行目: " + BadAccountCodeText(code);
    }
    if (!subColumn.empty()) {
      const std::string subCode = sub < values.size() ? values[sub] : std::string();
      if (!IsSubAccountCode(subCode)) {
        return std::to_string(lineNo) + "行目: " + BadSubAccountCodeText(code, subCode);
      }
    }
  }
  return std::nullopt;
}

}  // namespace app::accounts
