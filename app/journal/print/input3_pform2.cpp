/*
 * Prepares the journal book from the dialog's values. FormShow loads options and period, and
 * FormClose stores the options. Execute checks both dates, writes the period, reads the lines and
 * passes them straight to the printout, with no work table between. CheckDate runs the same date
 * check without printing.
 */
#include "app/journal/print/input3_pform2.h"

#include <memory>
#include <utility>

#include "app/controls/lib_text_utils.h"
#include "app/journal/print/print_source.h"
#include "app/shell/data_module.h"
#include "app/shell/date_display.h"
#include "app/shell/form_settings.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal::print {

namespace {

constexpr int32_t REGIST_ID = 1;
constexpr int32_t SUMMARY = 0;

// Anything but a stored 1 counts as the first item, so 2 or -1 gives 0.
int32_t Item(int32_t stored) { return stored == 1 ? 1 : 0; }

}  // namespace

TInput3Pform2::TInput3Pform2(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FDepartment(dm) {}

void TInput3Pform2::FormShow() {
  const TFormSettings settings(FDM.Program(), REGIST_ID);
  ShowBumon = Item(settings.P(2, 0));
  Paging = Item(settings.P(3, 0));
  PageNumbers = Item(settings.P(6, 0));
  Apportion = Item(settings.P(7, 0));
  const TPeriod period = ReadPeriod(FDM);
  From = TDateTexts::Of(period.From);
  To = TDateTexts::Of(period.To);
  FDepartment.Show();
}

bool TInput3Pform2::CheckDate() {
  // The parsed dates are dropped here, as only the result and the message matter.
  rtl::TDateTime from = 0, to = 0;
  return CheckDates(from, to);
}

bool TInput3Pform2::CheckDates(rtl::TDateTime& from, rtl::TDateTime& to) {
  // The qualifier is needed because the member CheckDate hides the namespace function of that
  // name. A wrong start date ends the check, so only one message appears.
  return print::CheckDate(From, "集計期間の開始日付", FSink, from) &&
         print::CheckDate(To, "集計期間の終了日付", FSink, to);
}

std::unique_ptr<TJournalBookPrintout> TInput3Pform2::Execute() {
  TLineQuery range;
  if (!CheckDates(range.From, range.To)) return nullptr;
  WritePeriod(FDM, {range.From, range.To}, true);

  TAppState& state = FDM.State();
  TSourceChoice choice;
  choice.SlipPrint = false;
  // Shares can be left out only for the summary. For a single department they stay in, even with
  // Apportion at 1.
  choice.WithoutShares = state.BumonKind == SUMMARY && ApportionShown() && Apportion == 1;
  const std::vector<TPrintLine> lines = ReadSourceLines(FDM, range, choice);
  FDM.reki(0);

  TJournalBookOptions options;
  {
    // Read after WritePeriod, which has by then removed the blanks from the facility name. The
    // inner scope releases the table before the printout is built.
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
    head->Open();
    options.Corporation = head->FieldByName("法人名")->AsString();
    options.Facility = head->FieldByName("施設名")->AsString();
  }
  options.Period = DisplayDate(range.From, state.SeirekiFlg, 1) + "　" +
                   DisplayDate(range.To, state.SeirekiFlg, 2);
  options.SeirekiFlg = state.SeirekiFlg;
  // Item 0 switches on the first three options, whereas PrintNumbers hides the slip numbers at 1.
  options.DailyPages = Paging == 0;
  options.PageNumbers = PageNumbers == 0;
  options.ShowDepartment = ShowBumon == 0;
  options.MaskNumbers = PrintNumbers == 1;
  return std::make_unique<TJournalBookPrintout>(lines, std::move(options));
}

void TInput3Pform2::FormClose() {
  TFormSettings settings(FDM.Program(), REGIST_ID);
  settings.SetP(2, ShowBumon);
  settings.SetP(3, Paging);
  settings.SetP(6, PageNumbers);
  settings.SetP(7, Apportion);
  settings.Save();
}

}  // namespace app::journal::print
