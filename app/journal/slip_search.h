#pragma once
// TSlipSearch: the search page. Finds journal lines by account,
// sub-account, description, amount, period, department and slip kind,
// copies them into the work folder's table "wdenpyo" (the result grid
// binds to Result()), and writes corrections made there back into the
// journal.
//
// Every typed value reaches the query as a bound parameter; a description
// matches literally ("%" and "_" included). Corrections: posting a changed
// row of a loaded result marks it (chkmdy) and makes its credit amount its
// debit amount; ConfirmChanges() checks every marked row as the entry
// screen and the writer would and writes all of them in one transaction,
// or none and names the refused rows.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}

namespace app::journal {

enum class TSlipKind : uint8_t { All, Adjusting, Unsettled, Internal };
enum class TSearchOrder : uint8_t { BySlip, ByDate };

struct TSearchCriteria {
  std::string Lcode, Rcode, LHcode, RHcode;
  std::string Tekiyou;
  std::string KinA, KinB;  // amounts from and to as typed; KinB "0": no upper limit
  rtl::TDateTime From = 0, To = 0;
  bool PerDepartment = false;  // "部門別"
  int32_t BumonCode = 0;
  TSlipKind Kind = TSlipKind::All;
  TSearchOrder Order = TSearchOrder::BySlip;
};

struct TSearchTotals {
  rtl::TCurrency Debit, Credit;
  int32_t Count = 0;
  std::string DebitText, CreditText;  // "%20m"
};

class TSlipSearch {
public:
  TSlipSearch(TDM& dm, fw::TMessageSink& sink);
  ~TSlipSearch();
  TSlipSearch(const TSlipSearch&) = delete;
  TSlipSearch& operator=(const TSlipSearch&) = delete;

  // "検索実行": pending corrections are offered first. False (with a
  // message) when an amount is not a number; the result is then unchanged.
  bool Run(const TSearchCriteria& criteria);
  // The WHERE text of `criteria` with its named parameters (for the plan
  // and the tests).
  static std::string WhereText(const TSearchCriteria& criteria);

  korval::TKORVALTable& Result() const noexcept { return *FResult; }
  bool Loaded() const noexcept { return FLoaded; }
  bool Changed() const noexcept { return FChanged; }
  // The result grid edits the current row only when it is a single entry
  // (equal amount texts on both sides).
  bool RowEditable() const;
  // Enter after a code of the row being edited changed: the names of its
  // accounts and sub-accounts from the department's copies. An unknown
  // code cancels the row's edit (false).
  bool LookUpRowNames();
  // "kensakuGokei": totals of the result.
  TSearchTotals Totals() const;

  // "変更を確定": asks, checks every changed row, writes them in one
  // transaction. True when nothing is left to write.
  bool ConfirmChanges();

private:
  // The reason the changed current row of the result cannot be written;
  // empty when it can.
  std::string RowRefusal(korval::TKORVALTable& accounts, korval::TKORVALTable& workAccounts,
                         korval::TKORVALTable& ratios, korval::TKORVALTable& journal);
  bool WriteChanges();

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FResult;
  bool FLoaded = false;
  bool FChanged = false;
};

}  // namespace app::journal
