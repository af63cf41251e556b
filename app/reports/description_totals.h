#pragma once
// Tshisanhyou3: the description drill-down of the trial balance
// ("摘要名による集計"). For one input account it totals the work journal's
// lines by description name (the first description up to its first "／")
// into the work table "Wktbl4": "kurikoshi" the lines of the fiscal year
// before the period (signed to the account's side), "Lkin" and "Rkin" the
// period's debits and credits, "zandaka" the balance, "kensu" the line
// sides counted (a line after the period counts but adds nothing). Each
// counted line side is also kept in "WTBL", which the print of one
// description's lines reads. Both tables are rebuilt on each showing. Like
// the period totals it leaves out a summary's sum rows of common lines
// ("FlgT" 0), whose shares count under their departments.
//
// Use: `Tshisanhyou3 form(dm); form.Shisanhyou3Code = code;
// form.AccountName = name; form.FormShow(); ... form.FormClose();`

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

class Tshisanhyou3 {
public:
  static constexpr const char* FormCaption = "摘要名による集計";

  explicit Tshisanhyou3(TDM& dm);
  ~Tshisanhyou3();
  Tshisanhyou3(const Tshisanhyou3&) = delete;
  Tshisanhyou3& operator=(const Tshisanhyou3&) = delete;

  std::string Shisanhyou3Code;  // the account totalled
  std::string AccountName;      // its name, shown above the grid

  // Rebuilds "Wktbl4" and "WTBL" from the work journal and opens the grid.
  void FormShow();
  void FormClose();

  // The grid's rows ("Wktbl4" by description name).
  korval::TKORVALQuery& Rows() const { return *FQuery1; }
  // Sums of "kurikoshi", "Lkin", "Rkin", "zandaka".
  const std::array<rtl::TCurrency, 4>& Sums() const noexcept { return FSums; }

  // "印      刷": the totals by description.
  std::unique_ptr<TPrintedReport> Print();
  // "仕訳明細印刷": the lines behind the description `name`, whatever
  // characters it holds.
  std::unique_ptr<TPrintedReport> PrintLines(const std::string& name);

private:
  void Build();

  TDM& FDM;
  std::unique_ptr<korval::TKORVALQuery> FQuery1, FQuery2;
  std::array<rtl::TCurrency, 4> FSums{};
};

}  // namespace app::reports
