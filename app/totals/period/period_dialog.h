#pragma once
// TPeriodDialog: the model every period dialog of the reports shares. It
// holds the six date fields and the two slip options, proposes the period
// when shown, checks and stores it in the work folder's "Head" ("自期日",
// "至期日"), sets the slip modes of the shared state, runs the dialog's
// calculators with a progress position, and remembers the options in the
// dialog's row of "Regist".
//
// A dialog derives from it, gives its options in a TPeriodDialogSpec and
// implements Run() (its calculator steps, calling Step() between them);
// when it remembers more than the two slip options it overrides
// LoadOptions()/SaveOptions(). A widget binds its controls to the public
// fields and calls, in this order:
//
//   Activate()  when shown: fiscal start, proposed dates, options;
//   Execute()   on the execute button, or from another screen without the
//               dialog being shown (it then uses the values the fields
//               hold); true when the run completed (ModalResult() 1);
//   Close()     when closed, whatever the result: writes the options.
//
// Guarantees of Execute(): with a date that does not exist, it shows
// "日付に誤りがあります。", names the field to focus and stores nothing;
// the department chosen before the run (BumonNo and BumonCode) is the
// current one again afterwards, also after a failure; a failed step's
// message is shown and the execute button is enabled again.

#include <cstdint>
#include <functional>
#include <string>

#include "app/totals/period/period_run.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
class TFormSettings;
}  // namespace app

namespace app::totals {

// One date as the three number fields year, month, day.
struct TDateFields {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;

  static TDateFields Of(rtl::TDateTime date);
  // False when the fields name no date, or a year below `yearMin` or
  // after 2999 (what the year field cannot hold).
  bool ToDate(int32_t yearMin, rtl::TDateTime& date) const;
};

// The date fields in focus order.
enum class TPeriodField { FromYear, FromMonth, FromDay, ToYear, ToMonth, ToDay };

struct TPeriodDialogSpec {
  // Row of "Regist" holding the options; 0: nothing is remembered.
  int32_t RegistID = 0;
  // Items of "整理伝票の扱い": 3 ("含める", "整理伝票を除く", "整理伝票のみ")
  // or 2 (the last one left out).
  int32_t SeiriItems = 3;
  // Lowest year the year fields accept.
  int32_t YearMin = 1990;
  // Whether the department chosen before the run is restored after it.
  bool RestoreDepartment = true;
};

class TPeriodDialog {
public:
  static constexpr const char* BadDateText = "日付に誤りがあります。";
  static constexpr int32_t ModalOk = 1;
  static constexpr int32_t ModalCancel = 2;

  TPeriodDialog(TDM& dm, fw::TMessageSink& sink, TPeriodDialogSpec spec);
  virtual ~TPeriodDialog() = default;
  TPeriodDialog(const TPeriodDialog&) = delete;
  TPeriodDialog& operator=(const TPeriodDialog&) = delete;

  // Fields bound to the controls.
  TDateFields From, To;
  int32_t Seiri = 0;     // "整理伝票の扱い" -> SeiriMode
  int32_t Mikessai = 0;  // "未決済伝票の扱い" -> MikessaiMode

  void Activate();
  bool Execute();
  void Close();

  // "会計期首　" and the fiscal start, the text of the yellow label.
  const std::string& FiscalStartText() const noexcept { return FFiscalStartText; }
  rtl::TDateTime Kdate() const noexcept { return FKdate; }
  // The period as stored by the last Execute().
  rtl::TDateTime Sdate() const noexcept { return FSdate; }
  rtl::TDateTime Edate() const noexcept { return FEdate; }
  int32_t ModalResult() const noexcept { return FModalResult; }
  // False only while a run is in progress.
  bool ExecuteEnabled() const noexcept { return FExecuteEnabled; }
  // Whether the last Execute() refused a date that does not exist, and
  // the field to focus then.
  bool BadDate() const noexcept { return FBadDate; }
  TPeriodField FocusField() const noexcept { return FFocus; }
  int32_t ProgressMax() const noexcept { return FProgressMax; }
  int32_t ProgressPosition() const noexcept { return FProgressPosition; }
  // Called at every change of the progress, so a widget can repaint.
  std::function<void()> OnProgress;

protected:
  // The dialog's calculator steps, after the period is stored. Returns the
  // first failed step's message.
  virtual TRunError Run() = 0;
  virtual void LoadOptions(const TFormSettings& settings);
  virtual void SaveOptions(TFormSettings& settings) const;
  // A remembered option index within an option group of `items` items.
  static int32_t ItemIndex(int32_t stored, int32_t items);

  void SetProgressMax(int32_t maximum);
  void Step(int32_t position);
  TDM& DataModule() const noexcept { return FDM; }

private:
  bool CheckDates(rtl::TDateTime& from, rtl::TDateTime& to);
  void ReadFiscalStart();
  void ProposePeriod();
  void StorePeriod(rtl::TDateTime from, rtl::TDateTime to);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TPeriodDialogSpec FSpec;
  std::string FFiscalStartText;
  rtl::TDateTime FKdate = 0, FSdate = 0, FEdate = 0;
  int32_t FModalResult = 0;
  bool FExecuteEnabled = true;
  bool FBadDate = false;
  TPeriodField FFocus = TPeriodField::FromYear;
  int32_t FProgressMax = 0, FProgressPosition = 0;
};

}  // namespace app::totals
