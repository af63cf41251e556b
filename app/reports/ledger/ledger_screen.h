#pragma once
// Tmotocyou: the general ledger screen's model ("総勘定元帳"). It shows
// the ledger of one account or sub-account of the stored period in the
// work table "WTBL2" (Table(), for the grid), its totals under the grid,
// and runs the screen's actions: the account and sub-account choices, the
// period change, the all-accounts copy, the slip correction and the CSV
// file. The pickers, the period dialog, the slip screen and the copy are
// the widget's: the model gets what they chose, or calls them back.
//
// Use: `Tmotocyou screen(dm, sink, state, period); if (screen.FormActivate())
// <run the account choice>; ... screen.FormClose();`

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/reports/ledger/ledger_builder.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}
namespace app::totals {
class TKikan1B;
}

namespace app::reports {

// A whole amount with thousands separators ("%.0n"): "-1,234".
std::string FormatYen(rtl::TCurrency amount);

class Tmotocyou {
public:
  static constexpr const char* NoSlipText = "選択行には伝票が存在しません。";
  static constexpr const char* CsvFileName = "元帳.CSV";
  static constexpr const char* TaxLegend =
      "空白 対象外　０非課税　１課税　２課税個別対応科目　３使途特定　４不特定";
  static constexpr const char* CorrectionNote =
      "日付を変更した場合は「期間変更」ボタンを押して、再計算をしてください。";

  // `state` outlives the screen (it is kept from one opening to the next);
  // `period` is the period dialog that opened the screen.
  Tmotocyou(TDM& dm, fw::TMessageSink& sink, TLedgerState& state, totals::TKikan1B& period);
  ~Tmotocyou();
  Tmotocyou(const Tmotocyou&) = delete;
  Tmotocyou& operator=(const Tmotocyou&) = delete;

  // When shown: the caption and the work header. True on the first
  // activation only: the account choice is then run at once.
  bool FormActivate();
  void FormClose();

  // The code the pickers open on: the current account ("00000" when none).
  const std::string& PickerStart();
  // "科目選択": what the account picker ended on; builds the ledger.
  void AccountChosen(const std::string& code, const std::string& flgC, const std::string& name);
  // "補助科目": what the sub-account picker ended on; builds the ledger.
  void SubAccountChosen(const std::string& code, const std::string& flgC, const std::string& hojo,
                        const std::string& hojoName);
  // "期間変更": the grid's table closed, `periodDialog` run (whatever it
  // ends with), the header read again, `accountChoice` run, the table
  // opened.
  void ChangePeriod(const std::function<void()>& periodDialog,
                    const std::function<void()>& accountChoice);
  // "全科目エクセル": every input account's ledger built and handed to
  // `copy` (Table() holds them); then the ledger of the account shown
  // before is built again.
  void CopyAllAccounts(const std::function<void()>& copy);
  // "伝票の訂正" on the grid's current row. `slipScreen` shows the slip
  // screen on the slip number given, in correction mode, for the line's
  // department. Afterwards the totals and the ledger are rebuilt and the
  // grid stands on the row with the same "SNo". False (after the
  // message) on a row without a slip.
  bool CorrectSlip(const std::function<void(const std::string& slipNo)>& slipScreen);
  // Rebuilds the ledger shown (after a slip correction or a print).
  void Rebuild();

  // "CSV出力": the file name proposed (the user's home folder).
  static std::string DefaultCsvPath();
  // Writes the ledger to `fileName`; false when nothing was written (the
  // reason shown, or the overwrite refused).
  bool ExportCsv(const std::string& fileName);

  // The grid's table ("WTBL2"), open after a build.
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  TLedgerState& State() noexcept { return FState; }
  TLedgerOptions Options() const;
  const TLedgerTotals& Totals() const noexcept { return FTotals; }
  std::string DebitText() const { return FormatYen(FTotals.Debit); }
  std::string CreditText() const { return FormatYen(FTotals.Credit); }
  std::string BalanceText() const { return FormatYen(FTotals.Balance); }
  std::string LinesText() const { return std::to_string(FTotals.Lines); }

  const std::string& Caption() const noexcept { return FCaption; }
  const std::string& AccountName() const noexcept { return FEdit1; }     // Edit1
  const std::string& SubAccountName() const noexcept { return FEdit2; }  // Edit2
  std::string PeriodFromText() const;
  std::string PeriodToText() const;
  bool CorrectionEnabled() const;  // Button4: not for view-only logins

  TDM& DataModule() const noexcept { return FDM; }
  fw::TMessageSink& Sink() const noexcept { return FSink; }
  totals::TKikan1B& Period() const noexcept { return FPeriod; }

  void BuildAccount();     // motocyouMake, the grid on its first row
  void BuildSubAccount();  // motocyouMakeHojo, likewise

private:
  void OpenTable();
  void CloseTable();
  std::string HeadText(const char* field) const;
  std::string WorkAccountName(const std::string& code) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
  TLedgerState& FState;
  totals::TKikan1B& FPeriod;
  std::unique_ptr<korval::TKORVALTable> FTable;
  TLedgerTotals FTotals;
  std::string FCaption, FEdit1, FEdit2;
  bool FActivated = false;
};

}  // namespace app::reports
