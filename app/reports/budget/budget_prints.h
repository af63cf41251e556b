#pragma once
// The print dialogs of the budget, opening-balance and prior-year screens.
// Each keeps its options in its row of "Regist" (203 budget statement,
// 204 supplementary budget, 206 opening balance sheet), picks the rows the
// options ask for and fills its layout. The row spacing, the font size and
// the left margin are checked first: each must be a whole number in its
// range, else a message names the field and nothing is printed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reports/budget/statement_report.h"
#include "app/totals/budget/account_rows.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::reports {

struct TPrintNumbers {
  int32_t RowSpacing = 5, FontSize = 9, LeftMargin = 20;
};
// The numbers typed into a print dialog; nothing after the message naming
// the first that is not a whole number in its range. An empty `margin`
// pointer: the dialog has no margin.
std::optional<TPrintNumbers> CheckPrintNumbers(fw::TMessageSink& sink,
                                               const std::string& rowSpacing,
                                               const std::string& fontSize,
                                               const std::string* margin);

// The options the budget print dialogs share ("Regist" fields in brackets).
struct TBudgetPrintOptions {
  int32_t Choice = 0;       // "選択": the statement, or the correction 0-3
  int32_t ZeroRows = 1;     // "０円の科目" (P1): 0 印刷する, 1 印刷しない
  int32_t BigZero = 1;      // "大科目の0円": not remembered
  int32_t Range = 0;        // "印刷範囲" (P2)
  int32_t ZeroShow = 1;     // "０円の表示" (P4): 0 する, 1 しない
  int32_t Shade = 0;        // "大科目の網掛け" (P8): 0 する
  int32_t Notes = 1;        // "印刷Ａでの備考欄" / "備考欄" (P10): 0 あり
  int32_t Corporation = 0;  // "法人名の表示" (P12)
  int32_t Facility = 0;     // "部門名の表示" (P13)
  int32_t PrintStamp = 0;   // "打出し日の表示" (P14)
  int32_t PrintDate = 0;    // "印刷年月日の印刷" (P6, supplementary only)
  rtl::TDateTime Date = 0;  // the date picker
  std::string RowSpacing = "5", FontSize = "9", LeftMargin = "20";  // S1, S2, S4
};

// One printed row: the account's attributes and the printed fields.
struct TPrintRow {
  int32_t SNo = 0;
  std::string Code, Name, Note;
  std::optional<int32_t> FlgA, FlgB, FlgE, FlgG;
  std::vector<totals::TAmount> Amounts;
};

// The row choice of the options over rows whose first two or three amounts
// are the zero test's.
bool BudgetRowPrinted(const TBudgetPrintOptions& options, const TPrintRow& row, size_t tested);

class TBudgetPrintBase {
public:
  TBudgetPrintBase(TDM& dm, fw::TMessageSink& sink, int32_t registID);
  TBudgetPrintOptions Options;
  void FormShow();
  void FormClose();
  bool BigZeroVisible() const noexcept { return Options.ZeroRows == 1; }

protected:
  // The activity-statement rows of the current department in code order.
  std::vector<TPrintRow> ReadRows(const std::vector<std::string>& columns);
  // "会計期首" of the work head, and the period texts of the year starting
  // `years` after it.
  std::string PeriodText(int years) const;
  std::unique_ptr<TStatementReport> Report(const std::string& title, const std::string& period,
                                           const std::vector<TStatementColumn>& columns,
                                           const std::vector<TPrintRow>& rows,
                                           const std::vector<std::string>& fields,
                                           const TPrintNumbers& numbers, bool hideZeros);

  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FID;
};

// TyosanPForm: the budget statement of this or next year (print A) and
// the initial budget with its corrections (print B).
class TyosanPForm : public TBudgetPrintBase {
public:
  TyosanPForm(TDM& dm, fw::TMessageSink& sink) : TBudgetPrintBase(dm, sink, 203) {}
  bool PrintBVisible() const noexcept { return Options.Choice == 0; }
  std::unique_ptr<TStatementReport> PrintA();
  std::unique_ptr<TStatementReport> PrintB();
};

// TyosanPForm2: the supplementary budget of correction Choice + 1, through
// the work table "WKTBL".
class TyosanPForm2 : public TBudgetPrintBase {
public:
  TyosanPForm2(TDM& dm, fw::TMessageSink& sink) : TBudgetPrintBase(dm, sink, 204) {}
  // "WKTBL" rebuilt from the department's rows: "SNo" is the row's place in
  // code order, so any account code prints.
  std::vector<TPrintRow> MakeWorkTable();
  std::unique_ptr<TStatementReport> Print();
};

// TkurikoshiPForm: the opening balance sheet, debit side left, credit right.
struct TOpeningPrintOptions {
  int32_t ZeroRows = 1;  // P1
  int32_t BigZero = 1;   // P3
  int32_t Range = 0;     // P2: すべて, 小科目を除く, 準大科目以上, 大科目以上
  int32_t ZeroShow = 1;  // P4
  int32_t Shade = 0;     // P8
  std::string RowSpacing = "5", FontSize = "9";  // S1, S2
};
bool OpeningRowPrinted(const TOpeningPrintOptions& options, const TPrintRow& row);

class TkurikoshiPForm {
public:
  TkurikoshiPForm(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}
  TOpeningPrintOptions Options;
  void FormShow();
  void FormClose();
  std::unique_ptr<TStatementReport> Print();

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
};

// The prior year's actuals as the screen shows them ("前　年　度　実　績").
std::unique_ptr<TStatementReport> PriorYearReport(TDM& dm,
                                                  const std::vector<totals::TAccountRow>& rows);

}  // namespace app::reports
