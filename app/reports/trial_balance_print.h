#pragma once
// Tshisanhyou1PForm: the model of the trial balance print dialog
// ("試算表印刷"). It prints the balance sheet, the activity statement
// against the prior year or against the budget from the work account table
// "kamoku": print A the accounts, print B each account with its
// sub-accounts ("hojokamoku") under it, print C each account with its
// totals by description ("WTBL7"). The rows are chosen by MakeFilter; the
// options persist in row 202 of the program folder's "Regist".
//
// The three typed numbers (row height, font size, left margin) are checked
// before anything is read: a text that is not a whole number in its range
// gives a message naming the field and nothing is printed. A left margin
// above 19 mm prints at 19 mm.
//
// Use: `Tshisanhyou1PForm form(dm, sink); form.ReportKind = page;
// form.FormShow(); auto report = form.Print(TTrialBalancePrint::A); ...
// form.FormClose();` The widget previews report->Report.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reports/print_layout.h"
#include "app/reports/trial_balance_filter.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::reports {

enum class TTrialBalancePrint : uint8_t { A, B, C };

// A whole number typed into a print dialog: its value when the text is one
// within [min, max], else nothing after `sink` showed a message naming
// `field`.
std::optional<int32_t> CheckWholeNumber(const std::string& text, const char* field, int32_t min,
                                        int32_t max, fw::TMessageSink& sink);

class Tshisanhyou1PForm {
public:
  static constexpr int32_t RegistId = 202;
  static constexpr const char* FormCaption = "試算表印刷";
  static constexpr const char* RowHeightField = "行間隔";
  static constexpr const char* FontSizeField = "フォントサイズ";
  static constexpr const char* LeftMarginField = "左余白";
  static constexpr int32_t MinRowHeight = 3, MaxRowHeight = 30;          // mm
  static constexpr int32_t MinFontSize = 5, MaxFontSize = 30;            // pt
  static constexpr int32_t MaxLeftMarginTyped = 99, MaxLeftMargin = 19;  // mm

  Tshisanhyou1PForm(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

  // 0 balance sheet, 1 against the prior year, 2 against the budget.
  int32_t ReportKind = 0;
  // The dialog's choices (radio indexes) and typed texts.
  int32_t ZeroAccounts = 1;  // "０円の科目": 0 印刷する, 1 印刷しない
  int32_t Range = 0;         // "印刷範囲" 0-3
  int32_t ZeroDisplay = 1;   // "０円表示": 0 する, 1 しない
  int32_t ZeroMajor = 1;     // "大科目の0円": 0 印刷する, 1 印刷しない
  int32_t Shading = 0;       // "大科目の網掛け": 0 する, 1 しない
  int32_t PrintDate = 0;     // "打出し日の表示": 0 する, 1 しない
  std::string RowHeight = "5";
  std::string FontSize = "9";
  std::string LeftMargin = "15";

  // Reads the stored options (row 202 of "Regist").
  void FormShow();
  // Stores them, in the row found or a new one.
  void FormClose();

  // The report list: the balance sheet and the two activity statements.
  std::vector<std::string> ReportItems() const;
  // "大科目の0円" only matters while zero accounts are dropped.
  bool ZeroMajorVisible() const noexcept { return ZeroAccounts == 1; }
  // The budget statement has neither sub-accounts nor descriptions.
  bool DetailPrintsVisible() const noexcept { return ReportKind != 2; }

  TTrialBalanceFilterOptions FilterOptions() const;
  // The chosen report's title with the adjusting-slip mode's suffix.
  std::string Title() const;

  // The report of print A, B or C, ready to prepare; null when a typed
  // number was refused (after its message) or for print C of the budget.
  std::unique_ptr<TPrintedReport> Print(TTrialBalancePrint print);

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::reports
