/*
 * Rebuilds the indents of account names: the old blanks are stripped, full-width ones are put in
 * front according to the account's flags, and rows whose name differs are stored. Because
 * stripping comes first, a second run finds the names as they should be and changes nothing.
 */
#include "app/shell/accounts/account_work.h"

#include <memory>

#include "app/shell/component_tables.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::accounts {

namespace {
constexpr std::string_view FULL_BLANK = "\xE3\x80\x80";  // U+3000
}

// Works on UTF-8 bytes and copies other characters byte by byte. The full-width blank starts with
// a lead byte, so it cannot match in the middle of another character; near the end substr is
// shorter and simply fails to match.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text.substr(i, FULL_BLANK.size()) == FULL_BLANK) {
      i += FULL_BLANK.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string IndentedName(std::string_view name, int flgA, int flgE) {
  int blanks = 0;
  if (flgA == 0 && flgE == 1) {
    blanks = 3;
  } else if (flgA == 0 || flgA == 1) {
    blanks = 2;
  } else if (flgA >= 2 && flgA <= 4) {
    blanks = 1;
  }
  std::string out;
  for (int i = 0; i < blanks; ++i) out += FULL_BLANK;
  return out + RemoveBlanks(name);
}

void ReindentNames(korval::TKORVALDatabase& data) {
  std::unique_ptr<korval::TKORVALTable> kamoku = NewTableOf(data, "kamoku");
  kamoku->SetIndexFieldNames("code");
  kamoku->Open();
  fw::TField* name = kamoku->FieldByName("科目名");
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    const std::string indented =
        IndentedName(name->AsString(), kamoku->FieldByName("FlgA")->AsInteger(),
                     kamoku->FieldByName("FlgE")->AsInteger());
    // Rows that are already right are not edited, which spares a needless post.
    if (indented == name->AsString()) continue;
    kamoku->Edit();
    name->SetAsString(indented);
    kamoku->Post();
  }
}

}  // namespace app::accounts
