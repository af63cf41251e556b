/*
 * Turns the slip print dialog's values into a printout. FormShow loads the stored options and the
 * period, Execute checks the input and builds the printout, and FormClose stores the options
 * again. Within Execute the journal lines are cut into blocks, marked with their kinds, written to
 * the work table and read back for the layout. Input is checked before any table is touched, so a
 * refused run leaves the previous work table as it was.
 */
#include "app/journal/print/input3_pform.h"

#include <map>
#include <memory>
#include <utility>

#include "app/controls/lib_text_utils.h"
#include "app/journal/print/print_source.h"
#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal::print {

namespace {

// The slip screen's row of "Regist".
constexpr int32_t REGIST_ID = 1;
// Rows of this layout keep the kinds MarkKinds gave them, because Execute skips MergeKinds for it.
constexpr int32_t ONE_LINE_LAYOUT = 5;

// An option item within 0 .. items - 1; anything else is the first item.
int32_t Item(int32_t stored, int32_t items) { return stored >= 0 && stored < items ? stored : 0; }

std::map<std::string, TAccountClass> AccountClasses(const TDM& dm,
                                                    const korval::TKORVALDatabase& folder) {
  std::map<std::string, TAccountClass> classes;
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(folder, "kamoku");
  kamoku->Open();
  const fw::TField* code = kamoku->FieldByName("code");
  const fw::TField* flgB = kamoku->FieldByName("FlgB");
  const fw::TField* flgC = kamoku->FieldByName("FlgC");
  // The field pointers are fetched once and follow the current row. If a code occurs twice, the
  // later row wins, and an empty chart gives an empty map.
  for (; !kamoku->Eof(); kamoku->Next()) {
    classes[code->AsString()] = {flgB->AsInteger(), flgC->AsInteger()};
  }
  return classes;
}

}  // namespace

TInput3Pform::TInput3Pform(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FDepartment(dm) {}

void TInput3Pform::FormShow() {
  const TFormSettings settings(FDM.Program(), REGIST_ID);
  // Item guards against stored values outside the option group: with two items, a stored 2 or -1
  // becomes 0.
  Layout = Item(settings.P(1, 0), SLIP_LAYOUTS);
  Order = Item(settings.P(2, 0), 2);
  Counterpart = Item(settings.P(4, 0), 2);
  BumonInText = Item(settings.P(5, 0), 2);
  PrintNumbers = Item(settings.P(8, 0), 2);
  Receipt = Item(settings.P(9, 0), 2);
  ByKind = Item(settings.P(10, 0), 2);
  Apportion = Item(settings.P(11, 0), 2);
  FirstNo = settings.S(1, "");
  LastNo = settings.S(2, "");
  const TPeriod period = ReadPeriod(FDM);
  From = TDateTexts::Of(period.From);
  To = TDateTexts::Of(period.To);
  // Comes after the stored options are read, so that the single slip overrides them: TanpyoNo "12"
  // gives the range "12" to "12" by number.
  if (TanpyoF == 1) {
    Order = 1;
    FirstNo = TanpyoNo;
    LastNo = TanpyoNo;
  }
  FDepartment.Show();
}

std::unique_ptr<TSlipPrintout> TInput3Pform::Execute() {
  TLineQuery range;
  range.ByNumber = Order == 1;
  TPeriod period;
  // The period is written back whenever it names dates; by date it must.
  const std::optional<rtl::TDateTime> from = From.ToDate();
  const std::optional<rtl::TDateTime> to = To.ToDate();
  // Only the fields of the chosen order are checked, and the first failure ends the check. With
  // "12a" and an empty last number, only the start number is reported.
  if (range.ByNumber) {
    if (!CheckSlipNumber(FirstNo, "開始伝票番号", FSink, range.FirstNo) ||
        !CheckSlipNumber(LastNo, "終了伝票番号", FSink, range.LastNo)) {
      return nullptr;
    }
  } else if (!CheckDate(From, "期間範囲の開始日付", FSink, range.From) ||
             !CheckDate(To, "期間範囲の終了日付", FSink, range.To)) {
    return nullptr;
  }

  TAppState& state = FDM.State();
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (!bumon.Active()) bumon.Open();
  // The name comes from the row the shared department table stands on. A table that is already
  // open is not reopened.
  state.BumonName = NormalizeSpacesTrim(bumon.FieldByName("Bumonmei")->AsString());
  TFormSettings settings(FDM.Program(), REGIST_ID);
  settings.SetP(10, ByKind);
  settings.Save();
  RecreateSlipTable(FDM);
  if (from && to) WritePeriod(FDM, {*from, *to}, false);

  TSourceChoice choice;
  choice.SlipPrint = true;
  // A stored Apportion of 1 has no effect while the department does not offer that option.
  choice.WithoutShares = ApportionShown() && Apportion == 1;
  const std::vector<TPrintLine> lines = ReadSourceLines(FDM, range, choice);
  // The chart of the folder the lines came from.
  const korval::TKORVALDatabase& folder = state.BumonKind == 999 ? FDM.Data() : FDM.Work();
  // Each slip starts a new block and short blocks are padded. With seven rows to a block, a slip
  // of nine lines followed by a slip of one line gives three blocks, or 21 rows.
  std::vector<TSlipRow> rows = BuildSlipBlocks(lines, SlipLayoutRows(Layout));
  MarkKinds(rows, ByKindShown() && ByKind == 1, ReadAccountKinds(FDM, folder));
  // Has to follow MarkKinds, since it works on the kinds set there.
  if (Layout != ONE_LINE_LAYOUT) MergeKinds(rows);
  WriteSlipTable(FDM, rows);

  TSlipLayoutOptions options;
  options.Layout = Layout;
  options.SeirekiFlg = state.SeirekiFlg;
  options.BumonName = state.BumonName;
  // The item that switches something on differs by option: 0 shows the department, the receipt and
  // the upper text, while 1 masks the slip numbers.
  options.DepartmentInText = BumonInText == 0;
  options.MaskNumbers = PrintNumbers == 1;
  options.Receipt = Receipt == 0;
  options.TekiyouUpper = Counterpart == 0;
  // Only layout 6 gets the account classes, so the chart is not read again for the others.
  if (Layout == 6) options.Accounts = AccountClasses(FDM, folder);
  return std::make_unique<TSlipPrintout>(ReadSlipTable(FDM), std::move(options));
}

void TInput3Pform::FormClose() {
  TFormSettings settings(FDM.Program(), REGIST_ID);
  settings.SetP(1, Layout);
  settings.SetP(2, Order);
  settings.SetP(4, Counterpart);
  settings.SetP(5, BumonInText);
  settings.SetP(8, PrintNumbers);
  settings.SetP(9, Receipt);
  settings.SetP(10, ByKind);
  settings.SetP(11, Apportion);
  settings.SetS(1, FirstNo);
  settings.SetS(2, LastNo);
  settings.Save();
  const std::optional<rtl::TDateTime> from = From.ToDate();
  const std::optional<rtl::TDateTime> to = To.ToDate();
  // If either text is not a date, the period already stored is left alone.
  if (from && to) WritePeriod(FDM, {*from, *to}, false);
}

}  // namespace app::journal::print
