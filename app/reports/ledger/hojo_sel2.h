#pragma once
// Thojo_SEL2: the ledger's sub-account picker ("補助科目選択") over every
// work sub-account in key order ("kamoku_CD", "hojo_CD"), with the
// account's name beside it. Digits typed go to a type-ahead text; Enter
// jumps to the nearest account at or after it, or, with no text typed,
// closes the picker (as a double click does); any other key moves down a
// row. The caller reads the current row whichever way the picker closed.

#include <memory>
#include <string>

#include "app/journal/pickers/pickers.h"
#include "platform/dataset/component.h"

namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}

namespace app::reports {

class Thojo_SEL2 {
public:
  static constexpr const char* Caption = "補助科目選択";
  static constexpr const char* Hint = "エンターキーまたはダブルクリックすると選択できます。";

  explicit Thojo_SEL2(TDM& dm);
  ~Thojo_SEL2();

  // The work "hojokamoku" (with the looked-up "科目名"), open.
  korval::TKORVALTable& Table1() noexcept { return *FTable1; }
  // On the first sub-account at or after `code` (an account code).
  void PositionAt(const std::string& code);

  TPickerStep KeyPress(char key);
  TPickerStep DblClick() const;
  const std::string& TypeAhead() const noexcept { return FTypeAhead; }

  // The current row: the account, its side and names, the sub-account.
  std::string AccountCode() const;
  std::string AccountName() const;
  std::string FlgC() const;  // of the account ("0" when unknown)
  std::string HojoCode() const;
  std::string HojoName() const;

private:
  std::unique_ptr<korval::TKORVALTable> FTable3;  // the work "kamoku"
  std::unique_ptr<korval::TKORVALTable> FTable1;
  fw::TComponent FFields;  // Table1's persistent fields; go before it
  std::string FTypeAhead;
};

}  // namespace app::reports
