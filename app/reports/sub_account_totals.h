#pragma once
// Tshisanhyou2: the sub-account drill-down of the trial balance
// ("補助科目集計"). The period figures of the work table "hojokamoku" for
// one account or for all ("00000"), with their sums, a print and the
// spreadsheet copy of its grid. The selector lists "00000" (all accounts)
// and every account that keeps sub-accounts; a key outside that list shows
// all accounts too. Reads the work folder only.
//
// Use: `Tshisanhyou2 form(dm, sink); form.FormShow(key); form.Select(code);
// ... form.FormClose();`

#include <array>
#include <memory>
#include <string>

#include "app/reports/print_layout.h"
#include "platform/rtl/currency.h"

namespace korval {
class TKORVALQuery;
}

namespace app {
class TDM;
}

namespace app::reports {

class Tshisanhyou2 {
public:
  static constexpr const char* FormCaption = "補助科目集計";
  static constexpr const char* PrintTitle = "補助科目による金額集計";
  static constexpr const char* AllAccounts = "00000";

  explicit Tshisanhyou2(TDM& dm);
  ~Tshisanhyou2();
  Tshisanhyou2(const Tshisanhyou2&) = delete;
  Tshisanhyou2& operator=(const Tshisanhyou2&) = delete;

  // Opens the selector on `key` (an account code or "00000") and selects.
  void FormShow(const std::string& key);
  // Shows the sub-accounts of `code` ("00000": of every account).
  void Select(const std::string& code);
  const std::string& Key() const noexcept { return FKey; }
  void FormClose();

  // "kamoku_CD" and "科目名" of each selectable account.
  korval::TKORVALQuery& Selector() const { return *FSelQry; }
  // The grid's rows ("Query1").
  korval::TKORVALQuery& Rows() const { return *FQuery1; }
  // Sums of "前残高", "借方", "貸方", "残高合計" over the rows shown.
  const std::array<rtl::TCurrency, 4>& Sums() const noexcept { return FSums; }

  // The print of the rows shown.
  std::unique_ptr<TPrintedReport> Print();

private:
  TDM& FDM;
  std::unique_ptr<korval::TKORVALQuery> FSelQry, FQuery1, FQuery2;
  std::string FKey = AllAccounts;
  std::array<rtl::TCurrency, 4> FSums{};
};

// The heading of a drill-down print over `layout` and the work "head".
void LayDrillDownPrint(TDM& dm, TPrintedReport& report, TListLayout layout);

}  // namespace app::reports
