#pragma once
// The models of the two learning-table dialogs: "WKTBL0" (the debit
// accounts used, most recent first) and "WKTBL1" (the credit accounts used
// with one debit account). Each row shows its code and the account's name
// from the work folder's chart. The dialog answers with an account or with
// nothing: Enter on a row takes that row; digits typed and Enter hand over
// to the account picker positioned on the nearest code; "科目一覧" does the
// same from the current row's code; Esc and cancel give nothing.

#include <functional>
#include <memory>
#include <string>

#include "platform/dataset/component.h"

namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

class TKamokuSel;

namespace learned_text {
inline constexpr const char* DEBIT_CAPTION = "借方科目の自動学習テーブル";
inline constexpr const char* CREDIT_CAPTION = "貸方科目の自動学習テーブル";
inline constexpr const char* HINT = "科目の選択はエンターキーを押してください。";
inline constexpr const char* HINT2 =
    "必要な科目がない場合は、[科目一覧] を押すか、科目コードの一部を入れてエンターキーを押してく"
    "ださい。";
inline constexpr const char* LIST_BUTTON = "科目一覧";
inline constexpr const char* DELETE_BUTTON = "不要科目の削除";
}  // namespace learned_text

enum class TLearnedSide { Debit, Credit };

// The dialog's answer; an empty code means that nothing was chosen.
struct TChosenAccount {
  std::string Code;
  std::string Name;
};

// What a key asks of the dialog: stay open, or close with an answer.
struct TLearnedStep {
  bool Close = false;
  TChosenAccount Chosen;
};

class TLearnedAccounts {
public:
  // Shows the account picker modally; the picker's current row afterwards
  // is its choice.
  using TShowPicker = std::function<void(TKamokuSel&)>;

  // `work` holds the learning tables and the chart whose names are shown;
  // `picker` is the account picker handed over to.
  TLearnedAccounts(const korval::TKORVALDatabase& work, TLearnedSide side, TKamokuSel& picker,
                   TShowPicker showPicker);
  ~TLearnedAccounts();

  korval::TKORVALTable& Table() noexcept { return *FTable; }
  TLearnedSide Side() const noexcept { return FSide; }
  // The credit dialog: only the rows learned with `debitCode`. True when
  // there are any (the slip screen shows the dialog only then).
  bool SetDebitAccount(const std::string& debitCode);
  // The debit dialog: true when the table has rows.
  bool Prepare();

  // The dialog is shown: the typed digits are forgotten.
  void Activate() { FTypeAhead.clear(); }
  // A character typed in the grid ('\r' Enter, '\x1b' Esc).
  TLearnedStep KeyPress(char key);
  // "科目一覧": the picker on the current row's code.
  TLearnedStep ListAccounts();
  // The cancel button.
  TLearnedStep Cancel() const { return {true, {}}; }
  // "不要科目の削除": the current row goes and the rest are numbered 1, 2, ...
  void DeleteCurrent();
  const std::string& TypeAhead() const noexcept { return FTypeAhead; }

private:
  const char* CodeField() const noexcept;
  TLearnedStep FromPicker(const std::string& nearest);

  TLearnedSide FSide;
  TKamokuSel& FPicker;
  TShowPicker FShowPicker;
  std::unique_ptr<korval::TKORVALTable> FChart;  // the work chart, for names
  std::unique_ptr<korval::TKORVALTable> FTable;
  fw::TComponent FFields;  // FTable's persistent fields; goes first
  std::string FDebitCode;  // the credit dialog's range
  std::string FTypeAhead;
};

}  // namespace app
