/*
 * Turns the account rows of "Mkamoku" into printable statements. FormShow loads a dialog's
 * options; a print method then checks the typed numbers, reads the current department's rows,
 * drops those the options exclude and hands the rest with a column spec to a TStatementReport;
 * FormClose stores the options again. Null amounts and flags travel as empty optionals, so a blank
 * can be told from a zero. Amounts are known by position only, so the field lists, the rows read
 * and the report cells must agree on their order. The prior-year report takes finished rows and
 * has no options.
 */
#include "app/reports/budget/budget_prints.h"

#include <algorithm>
#include <cmath>

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

using totals::TAmount;

// A whole number of at most four digits, blanks around it ignored.
std::optional<int32_t> WholeNumber(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(' ');
  const std::string digits = text.substr(first, last - first + 1);
  // The length limit comes before stoi so that the conversion cannot overflow: at most 9999 gets
  // through. Leading zeros count towards the four, so "0012" gives 12 but "00012" is refused.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  for (char c : digits) {
    // Signs and decimal points fail here too, so "-5" and "9.5" are refused rather than cut to a
    // number.
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoi(digits);
}

// A null amount counts as zero, so a row of blanks is dropped by the same option as a row of
// zeros.
bool NonZero(const TAmount& amount) { return amount && amount->Raw() != 0; }

// Brings a stored choice into 0 to items - 1, so a stray value cannot select an option that does
// not exist: with 4 items, 7 becomes 3 and -1 becomes 0.
int32_t Item(int32_t stored, int32_t items) { return std::clamp(stored, 0, items - 1); }

// Keeps null apart from 0, which lets the report leave a cell empty instead of printing a figure.
TAmount AmountOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency();
}

// An empty result compares unequal to any number, so tests such as FlgB != 2 also catch a null
// flag.
std::optional<int32_t> FlagOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// A null amount becomes an empty cell value. This overload feeds report cells; totals::ValueOf is
// the one used for sums.
fw::TReportValue ValueOf(const TAmount& amount) {
  if (!amount) return {};
  return *amount;
}

// Opens "Head" anew on each call and reads the record the table stands on after opening; an empty
// table gives empty text.
std::string HeadText(TDM& dm, const char* field) {
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  if (head->IsEmpty()) return {};
  return head->FieldByName(field)->AsString();
}

// The date in "Head" wins. Only when the table has no record or its date is null does the program
// state's KisyuDate stand in.
rtl::TDateTime FiscalStart(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  if (!head->IsEmpty() && !head->FieldByName("会計期首")->IsNull()) {
    return head->FieldByName("会計期首")->AsDateTime();
  }
  return dm.State().KisyuDate;
}

// The leading blank separates the suffix from the title it is appended to; any mode but 1 and 2
// leaves the title as it is.
std::string SeiriSuffix(int32_t mode) {
  if (mode == 1) return " 【整理伝票を除く】";
  if (mode == 2) return " 【整理伝票のみ】";
  return {};
}

}  // namespace

// Runs one table of checks in order and stops at the first failure. The values gather in a local
// struct that is returned only when every check has passed, so a caller never sees a half-filled
// set.
std::optional<TPrintNumbers> CheckPrintNumbers(fw::TMessageSink& sink,
                                               const std::string& rowSpacing,
                                               const std::string& fontSize,
                                               const std::string* margin) {
  struct TCheck {
    const std::string* Text;
    const char* Message;
    int32_t Min, Max;
    int32_t* Target;
  };
  TPrintNumbers numbers;
  const TCheck checks[] = {
      {&rowSpacing, "行間隔は1から20までの整数で入力してください。", 1, 20, &numbers.RowSpacing},
      {&fontSize, "フォントサイズは5から20までの整数で入力してください。", 5, 20,
       &numbers.FontSize},
      {margin, "左余白は0から50までの整数で入力してください。", 0, 50, &numbers.LeftMargin},
  };
  for (const TCheck& check : checks) {
    // A skipped margin leaves LeftMargin at its default of 20.
    if (check.Text == nullptr) continue;
    const std::optional<int32_t> value = WholeNumber(*check.Text);
    if (!value || *value < check.Min || *value > check.Max) {
      sink.Show(check.Message, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return std::nullopt;
    }
    *check.Target = *value;
  }
  return numbers;
}

// A row must pass the zero test, then the range test, and must carry a level of 0 or more. The
// zero test looks at the first `tested` amounts only, so callers put the deciding amounts first.
bool BudgetRowPrinted(const TBudgetPrintOptions& o, const TPrintRow& row, size_t tested) {
  // -1 stands for a missing level and lies below every threshold used here.
  const int32_t level = row.FlgA.value_or(-1);
  if (o.ZeroRows == 1) {
    bool any = false;
    for (size_t i = 0; i < tested && i < row.Amounts.size(); ++i)
      any = any || NonZero(row.Amounts[i]);
    // An all-zero row survives only on its level: 4 and above when BigZero is 1, 3 and above
    // otherwise. A level 3 row at zero therefore prints with BigZero 0 and drops out with BigZero
    // 1.
    if (!any && !(row.FlgA && level >= (o.BigZero == 1 ? 4 : 3))) return false;
  }
  // The 999 mark lifts a row over the level limits of ranges 2 and 3 only. It does not help
  // against the zero test or the level check at the end.
  const bool kept999 = row.FlgG == 999;
  switch (o.Range) {
    case 1:
      // A row without the mark is no small account.
      if (row.FlgE == 1) return false;
      break;
    case 2:
      if (!(row.FlgA && level >= 2) && !kept999) return false;
      break;
    case 3:
      if (!(row.FlgA && level >= 3) && !kept999) return false;
      break;
    default:
      break;
  }
  // Rows without a level end here even when they are marked 999 and the range is 0.
  return row.FlgA && level >= 0;
}

// Differs from the budget rule in two ways: with BigZero 1 a zero row goes whatever its level, and
// ranges 0 and 1 accept a row without a level. The row must hold at least one amount.
bool OpeningRowPrinted(const TOpeningPrintOptions& o, const TPrintRow& row) {
  const int32_t level = row.FlgA.value_or(-1);
  if (o.ZeroRows == 1 && !NonZero(row.Amounts[0])) {
    if (o.BigZero == 1 || !(row.FlgA && level >= 3)) return false;
  }
  switch (o.Range) {
    case 1:
      return row.FlgE != 1;
    case 2:
      return row.FlgA && level > 1;
    case 3:
      return row.FlgA && level >= 3;
    default:
      return true;
  }
}

TBudgetPrintBase::TBudgetPrintBase(TDM& dm, fw::TMessageSink& sink, int32_t registID)
    : FDM(dm), FSink(sink), FID(registID) {}

// Reads the same slot numbers that FormClose writes; a slot changed in one must change in the
// other. Choice and BigZero are not loaded, so they keep the values the form already has.
void TBudgetPrintBase::FormShow() {
  const TFormSettings settings(FDM.Program(), FID);
  TBudgetPrintOptions& o = Options;
  // Set ahead of the early return, so the form starts with today's date even when no settings are
  // stored.
  o.Date = rtl::Date();
  if (!settings.Found()) return;
  o.ZeroRows = Item(settings.P(1, o.ZeroRows), 2);
  o.Range = Item(settings.P(2, o.Range), 4);
  o.ZeroShow = Item(settings.P(4, o.ZeroShow), 2);
  o.Shade = Item(settings.P(8, o.Shade), 2);
  o.Notes = Item(settings.P(10, o.Notes), 2);
  o.Corporation = Item(settings.P(12, o.Corporation), 2);
  o.Facility = Item(settings.P(13, o.Facility), 2);
  o.PrintStamp = Item(settings.P(14, o.PrintStamp), 2);
  if (FID == 204) o.PrintDate = Item(settings.P(6, o.PrintDate), 2);
  // The three texts are taken as stored; their ranges are checked only when something is printed.
  o.RowSpacing = settings.S(1, o.RowSpacing);
  o.FontSize = settings.S(2, o.FontSize);
  o.LeftMargin = settings.S(4, o.LeftMargin);
}

// Stores the texts just as typed, valid or not, so a bad entry comes back at the next FormShow and
// is refused at the next print.
void TBudgetPrintBase::FormClose() {
  TFormSettings settings(FDM.Program(), FID);
  const TBudgetPrintOptions& o = Options;
  settings.SetP(1, o.ZeroRows);
  settings.SetP(2, o.Range);
  settings.SetP(4, o.ZeroShow);
  settings.SetP(8, o.Shade);
  settings.SetP(10, o.Notes);
  settings.SetP(12, o.Corporation);
  settings.SetP(13, o.Facility);
  settings.SetP(14, o.PrintStamp);
  if (FID == 204) settings.SetP(6, o.PrintDate);
  settings.SetS(1, o.RowSpacing);
  settings.SetS(2, o.FontSize);
  settings.SetS(4, o.LeftMargin);
  settings.Save();
}

// Appends one amount per requested column, in the order asked, except for the two note columns,
// which go to Note. Asking for 予算, 前年度予算, 予算増減額 and 注記 gives Amounts[0] to Amounts[2] plus the
// note.
std::vector<TPrintRow> TBudgetPrintBase::ReadRows(const std::vector<std::string>& columns) {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  const fw::Variant block{int16_t(FDM.State().BumonNo)};
  // One value at both ends limits the walk to records whose leading key is this department.
  table->SetRange({block}, {block});
  std::vector<TPrintRow> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    TPrintRow row;
    row.FlgB = FlagOf(*table->FieldByName("FlgB"));
    // Drops rows with a null "FlgB" as well as those with another value.
    if (row.FlgB != 2) continue;
    row.Code = table->FieldByName("code")->AsString();
    row.Name = table->FieldByName("科目名")->AsString();
    row.FlgA = FlagOf(*table->FieldByName("FlgA"));
    row.FlgE = FlagOf(*table->FieldByName("FlgE"));
    row.FlgG = FlagOf(*table->FieldByName("FlgG"));
    for (const std::string& name : columns) {
      if (name == "注記" || name == "注記２") {
        row.Note = table->FieldByName(name)->AsString();
      } else {
        row.Amounts.push_back(AmountOf(*table->FieldByName(name)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// With `years` 0 the loop does not run and the text covers the current year. For a year starting 1
// April 2025, 1 gives 1 April 2026 to 31 March 2027.
std::string TBudgetPrintBase::PeriodText(int years) const {
  // The next year starts the day after this one ends (1 March after a
  // year begun on 29 February).
  rtl::TDateTime start = FiscalStart(FDM);
  for (int i = 0; i < years; ++i) start = FiscalYearEnd(start) + 1;
  return FDM.dspDate(start, 1) + "    " + FDM.dspDate(FiscalYearEnd(start), 2);
}

// Expects rows that are already filtered. fields[i] names the cell filled from Amounts[i], without
// a bounds check, so each row needs at least as many amounts as there are fields.
std::unique_ptr<TStatementReport> TBudgetPrintBase::Report(
    const std::string& title, const std::string& period,
    const std::vector<TStatementColumn>& columns, const std::vector<TPrintRow>& rows,
    const std::vector<std::string>& fields, const TPrintNumbers& numbers, bool hideZeros) {
  // These three names must stay in the order in which the row values are listed below, since cells
  // are matched to names by position.
  std::vector<std::string> names = {"科目名", "FlgA", "Memo"};
  names.insert(names.end(), fields.begin(), fields.end());
  auto report = std::make_unique<TStatementReport>(names);
  for (const TPrintRow& row : rows) {
    fw::TVectorRowSource::TRow values = {
        row.Name, row.FlgA ? fw::TReportValue(int64_t(*row.FlgA)) : fw::TReportValue(), row.Note};
    for (size_t i = 0; i < fields.size(); ++i) values.push_back(ValueOf(row.Amounts[i]));
    report->Rows().AddRow(std::move(values));
  }
  TStatementSpec spec;
  spec.Title = title + SeiriSuffix(FDM.State().SeiriMode);
  spec.Period = period;
  spec.Corporation = HeadText(FDM, "法人名");
  spec.Facility = HeadText(FDM, "施設名");
  // For the display options item 0 means "show", hence the comparisons with 0 here and for the
  // stamp and the shading.
  spec.ShowCorporation = Options.Corporation == 0;
  spec.ShowFacility = Options.Facility == 0;
  spec.PrintStamp = Options.PrintStamp == 0;
  spec.Columns = columns;
  spec.RowSpacing = numbers.RowSpacing;
  spec.FontSize = numbers.FontSize;
  spec.LeftMargin = numbers.LeftMargin;
  spec.HideZeros = hideZeros;
  spec.Shade = Options.Shade == 0;
  if (FID == 204 && Options.PrintDate == 0) spec.PrintDate = FDM.dspDate(Options.Date, 0);
  report->Prepare(spec);
  return report;
}

namespace {

// Print A and the supplementary budget: the name column and three amount
// columns, with or without the notes column.
std::vector<TStatementColumn> ColumnsA(bool notes, const char* h1, const char* h2, const char* h3,
                                       const std::vector<std::string>& fields) {
  // Both layouts fill a width of 180: without notes 75 + 3 × 35, with notes 65 + 3 × 25 = 140 and
  // the remaining 40 for the notes.
  const double w = notes ? 25 : 35, b = notes ? 65 : 75;
  std::vector<TStatementColumn> columns = {{"memoKamoku", "科目名", "科　目", 0, b, false}};
  const char* headings[3] = {h1, h2, h3};
  for (int i = 0; i < 3; ++i) {
    columns.push_back(
        {"MemoF" + std::to_string(i + 1), fields[size_t(i)], headings[i], b + i * w, w, true});
  }
  if (notes) columns.push_back({"MemoF4", "Memo", "備考", b + 3 * w, 180 - (b + 3 * w), false});
  return columns;
}

}  // namespace

// For next year the fields move on by one year while the headings stay, because they are relative
// to the year printed: 予算 then stands under 前年度予算.
std::unique_ptr<TStatementReport> TyosanPForm::PrintA() {
  const std::optional<TPrintNumbers> numbers =
      CheckPrintNumbers(FSink, Options.RowSpacing, Options.FontSize, &Options.LeftMargin);
  if (!numbers) return nullptr;
  const bool next = Options.Choice == 1;
  const std::vector<std::string> fields =
      next ? std::vector<std::string>{"次年度予算", "予算", "予算増減額２"}
           : std::vector<std::string>{"予算", "前年度予算", "予算増減額"};
  std::vector<std::string> read = fields;
  // The note is read but not added to `fields`, so the amounts still line up with the field names.
  read.push_back(next ? "注記２" : "注記");
  std::vector<TPrintRow> rows = ReadRows(read);
  // The zero test covers the two budgets and leaves out the difference in third place.
  std::erase_if(rows, [&](const TPrintRow& row) { return !BudgetRowPrinted(Options, row, 2); });
  return Report("活 動 予 算 書", PeriodText(next ? 1 : 0),
                ColumnsA(Options.Notes == 0, "当年度予算", "前年度予算", "増減", fields), rows,
                fields, *numbers, Options.ZeroShow == 1);
}

std::unique_ptr<TStatementReport> TyosanPForm::PrintB() {
  const std::optional<TPrintNumbers> numbers =
      CheckPrintNumbers(FSink, Options.RowSpacing, Options.FontSize, &Options.LeftMargin);
  if (!numbers) return nullptr;
  // 予算 is listed first so that it and 当初予算 are the two amounts the zero test looks at. The columns
  // find their fields by name, which lets 予算 print last all the same.
  const std::vector<std::string> fields = {"予算",     "当初予算", "補正額１",
                                           "補正額２", "補正額３", "補正額４"};
  std::vector<TPrintRow> rows = ReadRows(fields);
  std::erase_if(rows, [&](const TPrintRow& row) { return !BudgetRowPrinted(Options, row, 2); });
  std::vector<TStatementColumn> columns = {{"memoKamoku", "科目名", "科　目", 0, 48, false}};
  const char* headings[6] = {"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "予算額"};
  const char* printed[6] = {"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "予算"};
  for (int i = 0; i < 6; ++i) {
    // The six columns fill the same width of 180: 48 + 6 × 22.
    columns.push_back(
        {"MemoF" + std::to_string(i + 1), printed[i], headings[i], 48 + i * 22.0, 22, true});
  }
  const std::string title =
      FDM.State().TitleYosan.empty() ? std::string("予算書") : FDM.State().TitleYosan;
  return Report(title, PeriodText(0), columns, rows, fields, *numbers, Options.ZeroShow == 1);
}

// Returns all rows of the department, unfiltered, with Amounts replaced by the budget before the
// correction, the correction, and their sum.
std::vector<TPrintRow> TyosanPForm2::MakeWorkTable() {
  // n is the correction's number, 1 to 4, and also its index in Amounts, because index 0 holds the
  // initial budget.
  const int32_t n = std::clamp(Options.Choice, 0, 3) + 1;
  std::vector<TPrintRow> rows =
      ReadRows({"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "注記"});
  korval::TKORVALDatabase& work = FDM.Work();
  // Clears the table of an earlier run, which would otherwise make the CREATE fail or leave old
  // rows behind.
  work.Execute("DROP TABLE IF EXISTS \"WKTBL\"");
  work.Execute(
      "CREATE TABLE \"WKTBL\" (\"SNo\" INTEGER, \"kamokumei\" VARCHAR(40), \"FlgA\" INTEGER, "
      "\"FlgB\" INTEGER, \"FlgC\" INTEGER, \"FlgD\" INTEGER, \"FlgE\" INTEGER, \"FlgF\" INTEGER, "
      "\"FlgG\" INTEGER, \"FlgH\" INTEGER, \"kin1\" MONEY, \"kin2\" MONEY, \"kin3\" MONEY, "
      "\"kin4\" MONEY, \"Memo\" VARCHAR(50), PRIMARY KEY (\"SNo\") COMPRESS NONE LOCALE CODE 0 "
      "USER MAJOR VERSION 1)");
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(work, "WKTBL");
  table->Open();
  std::vector<TPrintRow> printed;
  int32_t sno = 0;
  for (TPrintRow& row : rows) {
    row.SNo = ++sno;
    rtl::TCurrency before = totals::ValueOf(row.Amounts[0]);
    // Adds the corrections before the nth. For Choice 1, n is 2: 100000 + 20000 = 120000 before,
    // the correction -5000 from Amounts[2], and 115000 after.
    for (int32_t k = 1; k < n; ++k) before += totals::ValueOf(row.Amounts[size_t(k)]);
    const rtl::TCurrency correction = totals::ValueOf(row.Amounts[size_t(n)]);
    TPrintRow out = row;
    out.Amounts = {before, correction, before + correction};
    // Rows of level 9 or without a level carry no figures. Their blanks count as zero, yet a level
    // 9 row still passes the zero test on its level.
    if (row.FlgA.value_or(9) == 9) out.Amounts.assign(3, std::nullopt);
    table->Append();
    table->FieldByName("SNo")->SetAsInteger(out.SNo);
    table->FieldByName("kamokumei")->SetAsString(out.Name);
    if (out.FlgA) table->FieldByName("FlgA")->SetAsInteger(*out.FlgA);
    // Constant because ReadRows keeps only rows whose "FlgB" is 2.
    table->FieldByName("FlgB")->SetAsInteger(2);
    if (out.FlgE) table->FieldByName("FlgE")->SetAsInteger(*out.FlgE);
    if (out.FlgG) table->FieldByName("FlgG")->SetAsInteger(*out.FlgG);
    for (int k = 0; k < 3; ++k) {
      if (out.Amounts[size_t(k)]) {
        table->FieldByName("kin" + std::to_string(k + 1))->SetAsCurrency(*out.Amounts[size_t(k)]);
      }
    }
    table->FieldByName("Memo")->SetAsString(out.Note);
    table->Post();
    printed.push_back(std::move(out));
  }
  return printed;
}

// Prints from the rows MakeWorkTable returns and does not read "WKTBL" back. The filter touches
// only those rows, so the table still holds the full set.
std::unique_ptr<TStatementReport> TyosanPForm2::Print() {
  const std::optional<TPrintNumbers> numbers =
      CheckPrintNumbers(FSink, Options.RowSpacing, Options.FontSize, &Options.LeftMargin);
  if (!numbers) return nullptr;
  std::vector<TPrintRow> rows = MakeWorkTable();
  std::erase_if(rows, [&](const TPrintRow& row) {
    // Rows of "FlgG" 112 print in the second correction whatever the rest says.
    if (Options.Choice == 1 && row.FlgG == 112) return false;
    // All three amounts are tested, so a row whose budget and correction cancel out to 0 still
    // prints.
    return !BudgetRowPrinted(Options, row, 3);
  });
  const char* titles[4] = {" １次補正予算書", " ２次補正予算書", " ３次補正予算書",
                           " ４次補正予算書"};
  const std::vector<std::string> fields = {"kin1", "kin2", "kin3"};
  // Clamped as in MakeWorkTable, so the title always names the correction whose figures are shown.
  return Report(titles[std::clamp(Options.Choice, 0, 3)], PeriodText(0),
                ColumnsA(Options.Notes == 0, "補正前予算", "補正予算", "補正後予算", fields), rows,
                fields, *numbers, Options.ZeroShow == 1);
}

// Unlike the budget dialogs this one does load BigZero, from slot 3, and it has no margin slot.
void TkurikoshiPForm::FormShow() {
  const TFormSettings settings(FDM.Program(), 206);
  TOpeningPrintOptions& o = Options;
  if (!settings.Found()) return;
  o.ZeroRows = Item(settings.P(1, o.ZeroRows), 2);
  o.Range = Item(settings.P(2, o.Range), 4);
  o.BigZero = Item(settings.P(3, o.BigZero), 2);
  o.ZeroShow = Item(settings.P(4, o.ZeroShow), 2);
  o.Shade = Item(settings.P(8, o.Shade), 2);
  o.RowSpacing = settings.S(1, o.RowSpacing);
  o.FontSize = settings.S(2, o.FontSize);
}

void TkurikoshiPForm::FormClose() {
  TFormSettings settings(FDM.Program(), 206);
  settings.SetP(1, Options.ZeroRows);
  settings.SetP(2, Options.Range);
  settings.SetP(3, Options.BigZero);
  settings.SetP(4, Options.ZeroShow);
  settings.SetP(8, Options.Shade);
  settings.SetS(1, Options.RowSpacing);
  settings.SetS(2, Options.FontSize);
  settings.Save();
}

// Collects the rows of each side separately, then pairs them line by line. The pairing is by
// position alone; accounts on the same line have nothing to do with each other.
std::unique_ptr<TStatementReport> TkurikoshiPForm::Print() {
  const std::optional<TPrintNumbers> numbers =
      CheckPrintNumbers(FSink, Options.RowSpacing, Options.FontSize, nullptr);
  if (!numbers) return nullptr;
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  const fw::Variant block{int16_t(FDM.State().BumonNo)};
  table->SetRange({block}, {block});
  std::vector<TPrintRow> sides[2];
  for (table->First(); !table->Eof(); table->Next()) {
    if (FlagOf(*table->FieldByName("FlgB")) != 1) continue;
    const std::optional<int32_t> side = FlagOf(*table->FieldByName("FlgC"));
    // A null or other "FlgC" belongs to neither side. The check also makes *side a valid index
    // into `sides`.
    if (side != 0 && side != 1) continue;
    TPrintRow row;
    row.Name = table->FieldByName("科目名")->AsString();
    row.FlgA = FlagOf(*table->FieldByName("FlgA"));
    row.FlgE = FlagOf(*table->FieldByName("FlgE"));
    row.Amounts = {AmountOf(*table->FieldByName("期首繰越"))};
    if (OpeningRowPrinted(Options, row)) sides[*side].push_back(std::move(row));
  }
  auto report = std::make_unique<TStatementReport>(
      std::vector<std::string>{"LFlgA", "L科目名", "L期首繰越", "RFlgA", "R科目名", "R期首繰越"});
  // The longer side sets the number of lines. With 4 rows left and 5 right there are 5 lines, the
  // last with its left cells empty.
  const size_t count = std::max(sides[0].size(), sides[1].size());
  for (size_t i = 0; i < count; ++i) {
    fw::TVectorRowSource::TRow values(6);
    for (size_t side = 0; side < 2; ++side) {
      if (i >= sides[side].size()) continue;
      const TPrintRow& row = sides[side][i];
      // Cells 0 to 2 belong to the left side and 3 to 5 to the right, in the order of the names
      // given to the report.
      values[3 * side] = row.FlgA ? fw::TReportValue(int64_t(*row.FlgA)) : fw::TReportValue();
      values[3 * side + 1] = row.Name;
      values[3 * side + 2] = ValueOf(row.Amounts[0]);
    }
    report->Rows().AddRow(std::move(values));
  }
  TStatementSpec spec;
  spec.Title = " 貸 借 対 照 表" + SeiriSuffix(FDM.State().SeiriMode);
  FDM.reki(0);
  // An opening balance is dated the day before the year starts: 31 March 2025 for a year from 1
  // April 2025.
  spec.Period = FDM.dspDate(FiscalStart(FDM) - 1, 0);
  spec.Facility = HeadText(FDM, "施設名");
  spec.ShowCorporation = false;
  // Each half takes 58 + 32 = 90, so the right one starts at 90 and ends at 180.
  spec.Columns = {{"MemoL", "L科目名", "勘　定　科　目", 0, 58, false},
                  {"MemoF1", "L期首繰越", "期首繰越金", 58, 32, true},
                  {"MemoR", "R科目名", "勘　定　科　目", 90, 58, false},
                  {"MemoF2", "R期首繰越", "期首繰越金", 148, 32, true}};
  spec.RowSpacing = numbers->RowSpacing;
  spec.FontSize = numbers->FontSize;
  spec.HideZeros = Options.ZeroShow == 1;
  spec.Shade = Options.Shade == 0;
  // Each half is shaded by its own level field, since the two accounts on a line can differ in
  // level.
  spec.Shades = {{"ShapeColorL", "LFlgA", 0, 90}, {"ShapeColorR", "RFlgA", 90, 90}};
  spec.ShadeColor = 0x00F0FFF5;
  report->Prepare(spec);
  return report;
}

// Prints every row it is given, with no filter and no dialog settings; each row needs at least one
// amount.
std::unique_ptr<TStatementReport> PriorYearReport(TDM& dm,
                                                  const std::vector<totals::TAccountRow>& rows) {
  auto report =
      std::make_unique<TStatementReport>(std::vector<std::string>{"FlgA", "科目名", "前年実績"});
  for (const totals::TAccountRow& row : rows) {
    report->Rows().AddRow({row.FlgA ? fw::TReportValue(int64_t(*row.FlgA)) : fw::TReportValue(),
                           row.Name, ValueOf(row.Amounts[0])});
  }
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(FiscalStart(dm), y, m, d);
  TStatementSpec spec;
  spec.Title = "前　年　度　実　績";
  // Month and day carry no leading zeros: 2025年4月1日.
  spec.Period =
      "会計期首" + std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日";
  spec.Facility = dm.State().BumonName;
  spec.ShowCorporation = false;
  spec.Columns = {{"memoKamoku", "科目名", "科目名", 0, 55, false},
                  {"MemoF1", "前年実績", "前年実績", 55, 32, true}};
  spec.Shade = false;
  report->Prepare(spec);
  // Two page columns: the rows run down the left half, then the right,
  // each under its own headings.
  fw::TReport& layout = report->Report();
  fw::TReportPage& page = layout.FindPage("Page1");
  page.ColumnPositionsMm = {0, 90};
  page.ColumnWidthMm = 90;
  for (const char* name : {"HeadmemoKamoku", "H1"}) {
    const fw::TMemo& left = layout.FindMemo(name);
    // The copy sits 90 mm to the right of the original, the same offset as the second page column,
    // so each heading stands over its own rows.
    fw::TMemo& right =
        layout.FindBand("PageHeader1")
            .AddMemo(std::string(name) + "R", {left.Left + std::trunc(fw::MmToUnits(90)), left.Top,
                                               left.Width, left.Height});
    // AddMemo is given only a name and a rectangle, so text, alignment, font face and frame are
    // copied one by one. A heading property set elsewhere must be added here to show on the right.
    right.SetText(left.Text());
    right.HAlign = left.HAlign;
    right.VAlign = left.VAlign;
    right.FontFace = left.FontFace;
    right.Frame = left.Frame;
  }
  // 87 is the width of the two columns, 55 + 32, and stays within the 90 mm page column.
  layout.FindLine("LineRow").Width = std::trunc(fw::MmToUnits(87));
  return report;
}

}  // namespace app::reports
