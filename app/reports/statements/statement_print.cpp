/*
 * Builds the printed statements and the inventory as reports ready for preview or PDF. Both start
 * by checking the typed numbers, so a wrong one ends the job before a table is read. Queries are
 * then copied into row sources in memory, a common frame lays down title, period and page number,
 * and bands with framed cells are bound to the rows by field name. The finished print owns report
 * and rows together, as the bands refer to the rows until the output is done. The print options
 * live in the form between FormShow, which loads them, and FormClose, which saves them.
 */
#include "app/reports/statements/statement_print.h"

#include <algorithm>
#include <cstdio>

#include "app/reports/statements/footnote.h"
#include "app/reports/statements/print_number.h"
#include "app/reports/trial_balance_filter.h"
#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

constexpr const char* ACCOUNT_FORMAT = "#,0;△#,0;#,0";
constexpr const char* PLAIN_FORMAT = "%2.0n";
constexpr uint32_t SHADE = 0x00E0E0E0;

// Prints A to C: the accounts of one statement.
constexpr const char* BS_ACCOUNTS =
    "Select * From kamoku where (kamoku.FlgB=1) Order By FlgC , code ";
constexpr const char* PL_ACCOUNTS = "Select * From kamoku where (kamoku.FlgB=2) Order By code ";
constexpr const char* SUB_ACCOUNTS = "Select * From hojokamoku Order By kamoku_CD, hojo_CD";
constexpr const char* DESCRIPTIONS = "Select * From WTBL7 Order By Code , tekiyoumei";
constexpr const char* STANDARD_ROWS =
    " where FlgB=%d and (flgX=1 or  (kin1 is not null and  kin1<>0 ) or (kin0 is Not null and "
    "kin0<>0) or (kin2 is not null and kin2<>0) )";
// A NULL is unequal to 0 in this dialect: the lines without a balance (the
// headings and the user's own lines) are named too.
constexpr const char* INVENTORY_ROWS =
    "Select * From zaisan\n where [残高]<>0 and [残高] is not null\n  Order By  code";

// Everything prints A to C need of an account: "code" links the detail lines, "FlgC" makes the
// groups, "FlgA" decides the shading, and the rest are the amounts. A field named in
// STATEMENT_COLUMNS must be listed here too, or the rows do not carry it.
const char* const ACCOUNT_COLUMNS[] = {"code",   "科目名", "FlgA",     "FlgC",   "残高合計",
                                       "前残高", "差異",   "前年実績", "差異２", "予算"};

// The three amount columns of one statement: Heading[i] stands over Field[i].
struct TColumnsOfStatement {
  const char* Heading[3];
  const char* Field[3];
};
// Indexed by Statement, in the order balance sheet, activity against last year, activity against
// the budget. The last takes the budget first and the actual balance second, which the detail
// lines have to follow.
constexpr TColumnsOfStatement STATEMENT_COLUMNS[3] = {
    {{"本年度末", "前年度末", "増減"}, {"残高合計", "前残高", "差異"}},
    {{"本年度", "前年度", "増減"}, {"残高合計", "前年実績", "差異２"}},
    {{"予　　算", "決　　算", "予算差異"}, {"予算", "残高合計", "差異"}},
};

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// NULL becomes an empty value and not 0, so later steps can tell "no figure" from a zero. Types
// without a case of their own are read as integers; a column of another kind, such as a date,
// needs its own case.
fw::TReportValue ValueOf(const fw::TField& field) {
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case fw::TFieldType::ftString:
      return field.AsString();
    case fw::TFieldType::ftCurrency:
      return field.AsCurrency();
    case fw::TFieldType::ftFloat:
      return field.AsFloat();
    default:
      return int64_t(field.AsInteger());
  }
}

// The rows of `query` in their order, the fields named.
std::unique_ptr<fw::TVectorRowSource> Rows(korval::TKORVALQuery& query,
                                           const std::vector<std::string>& columns) {
  auto rows = std::make_unique<fw::TVectorRowSource>(columns);
  // The fields are looked up after the opening and once for all rows. Each row is filled in the
  // order of `columns`, which is the order the row source was made with.
  query.Open();
  std::vector<const fw::TField*> fields;
  for (const std::string& name : columns) fields.push_back(query.FieldByName(name));
  for (query.First(); !query.Eof(); query.Next()) {
    fw::TVectorRowSource::TRow row;
    for (const fw::TField* field : fields) row.push_back(ValueOf(*field));
    rows->AddRow(std::move(row));
  }
  // The rows are copies by now, so the query may be closed and destroyed while the report still
  // uses them.
  query.Close();
  return rows;
}

// Returns the query unopened, so that a caller can still set a filter on it before Rows opens it.
std::unique_ptr<korval::TKORVALQuery> Query(const korval::TKORVALDatabase& database,
                                            const std::string& sql) {
  auto query = std::make_unique<korval::TKORVALQuery>();
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQL(sql);
  return query;
}

// Names and period for the head of a print; a date that is not known stays 0.
struct THead {
  std::string Corporation, Facility;
  rtl::TDateTime From = 0, To = 0;
};

THead ReadHead(const TDM& dm) {
  THead head;
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Work(), "Head");
  table->SetReadOnly(true);
  table->Open();
  // An empty table is no error: the names stay empty and both dates 0. With several rows only the
  // first counts.
  if (!table->IsEmpty()) {
    table->First();
    head.Corporation = table->FieldByName("法人名")->AsString();
    head.Facility = table->FieldByName("施設名")->AsString();
    const fw::TField* from = table->FieldByName("自期日");
    const fw::TField* to = table->FieldByName("至期日");
    if (!from->IsNull()) head.From = from->AsDateTime();
    if (!to->IsNull()) head.To = to->AsDateTime();
  }
  return head;
}

// What every layout shows at its head and foot.
struct TFrameSpec {
  // Defaults suit the statements; the inventory overrides the names of two memos and the switches
  // it handles differently.
  std::string Title, Period, Unit;
  bool Corporation = true, Facility = true, PrintDate = true, PageNumbers = false;
  int32_t StartPage = 1;
  int32_t LeftMargin = 20;
  // The A4 width less the margins: 210 - 20 - 10 = 180 mm. The columns of each layout add up to
  // this width.
  double WidthMm = 180;
  const char* CorporationMemo = "Memohoujinmei";
  const char* PageMemo = "MemoPage";
};

// Base of the text cells in this file: one line, centred vertically, never wrapped. The memo
// belongs to the band; the reference lets the caller add field, frame or format.
fw::TMemo& Cell(fw::TBand& band, const std::string& name, fw::TRectF box, fw::THAlign align) {
  fw::TMemo& memo = band.AddMemo(name, box);
  memo.HAlign = align;
  memo.VAlign = fw::TVAlign::Center;
  memo.WordWrap = false;
  return memo;
}

// A column heading: boxed on all sides, unlike the cells below it.
fw::TMemo& Heading(fw::TBand& band, const std::string& name, fw::TRectF box,
                   const std::string& text) {
  fw::TMemo& memo = Cell(band, name, box, fw::THAlign::Center);
  memo.SetText(text);
  memo.Frame = fw::TFrame::All(0.5);
  memo.FontFace = fw::TFontFace::Gothic;
  return memo;
}

// Lays out what the prints share and gives back the page for the data bands. The page header comes
// back through `header`, so that each layout can add its own column headings to it.
fw::TReportPage& Frame(fw::TReport& report, const THead& head, const TFrameSpec& spec,
                       fw::TBand*& header) {
  fw::TReportPage& page = report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = {double(spec.LeftMargin), 12, 10, 10};
  // The headings are placed at 28 mm and are 6 mm high, which fills the 34 mm exactly, so the
  // first row follows without a gap.
  header = &page.SetPageHeader("PageHeader1", fw::MmToUnits(34));
  fw::TMemo& title = Cell(*header, "memoTitle", Mm(0, 0, spec.WidthMm, 10), fw::THAlign::Center);
  title.SetText(spec.Title);
  title.FontSize = 16;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  fw::TMemo& period = Cell(*header, "memoEnd", Mm(0, 11, spec.WidthMm, 6), fw::THAlign::Center);
  period.SetText(spec.Period);
  fw::TMemo& corporation = Cell(*header, spec.CorporationMemo, Mm(0, 18, 90, 5), fw::THAlign::Left);
  corporation.SetText(head.Corporation);
  // Switched-off lines are made invisible, not left out: the others have fixed places and do not
  // move up.
  corporation.Visible = spec.Corporation;
  fw::TMemo& facility = Cell(*header, "Memobumon", Mm(0, 23, 90, 5), fw::THAlign::Left);
  facility.SetText(head.Facility);
  facility.Visible = spec.Facility;
  fw::TMemo& printed =
      Cell(*header, "SysMemo2", Mm(spec.WidthMm - 60, 18, 60, 5), fw::THAlign::Right);
  printed.SetParts({fw::TMemoPart::Date(), fw::TMemoPart::Literal("   "), fw::TMemoPart::Time()});
  printed.Visible = spec.PrintDate;
  fw::TMemo& unit = Cell(*header, "MemoUnit", Mm(spec.WidthMm - 40, 23, 40, 5), fw::THAlign::Right);
  unit.SetText(spec.Unit);

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TMemo& number = Cell(footer, spec.PageMemo, Mm(0, 2, spec.WidthMm, 5), fw::THAlign::Center);
  // The part takes an offset to the engine's page number, which counts from 1. A start page of 3
  // gives the offset 2 and "- 3 -" on the first page.
  number.SetParts({fw::TMemoPart::Literal("- "), fw::TMemoPart::Page(spec.StartPage - 1),
                   fw::TMemoPart::Literal(" -")});
  number.Visible = spec.PageNumbers;
  return page;
}

// An amount cell, right aligned. Without a field it stays empty but is still framed, so the ruled
// columns run on through rows that have no figure there.
fw::TMemo& Amount(fw::TBand& band, const std::string& name, fw::TRectF box, const char* field,
                  const char* format, bool hideZeros) {
  fw::TMemo& memo = Cell(band, name, box, fw::THAlign::Right);
  if (field != nullptr) memo.SetDataField(field);
  memo.DisplayFormat = fw::TDisplayFormat::Number(format);
  memo.HideZeros = hideZeros;
  // Only one of the two horizontal sides is drawn; the neighbouring row or the heading supplies
  // the other, so lines are not doubled.
  memo.Frame = fw::TFrame{true, false, true, true, 0.3, fw::ColorBlack};
  return memo;
}

void Footnote(fw::TReportPage& page, const std::optional<std::string>& text, double widthMm) {
  fw::TBand& summary = page.SetSummary("ReportSummary1", fw::MmToUnits(12));
  // The band starts at 12 mm (4 of space and 8 of text) and grows with a longer footnote. Without
  // a text the memo is empty.
  summary.Stretch = true;
  fw::TMemo& memo = summary.AddMemo("Memocyuki", Mm(0, 4, widthMm, 8));
  memo.SetText(text.value_or(""));
  memo.WordWrap = true;
}

}  // namespace

TkessansyoPForm::TkessansyoPForm(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

// Loads the options stored by the last FormClose, with defaults for those never stored. Most
// switches are forced to 0 or 1, any other stored value counting as 1, and Range to 0 to 3. The
// numbers stay text, as typed, and are checked only when a print is made.
void TkessansyoPForm::FormShow(int32_t statement) {
  const TFormSettings settings(FDM.Program(), RegistID);
  ZeroAccounts = settings.P(1, 1) == 0 ? 0 : 1;
  Range = std::clamp(settings.P(2, 0), 0, 3);
  FP5 = settings.P(5, 0);
  FP6 = settings.P(6, 1);
  FootnoteBreak = settings.P(7, 0) == 0 ? 0 : 1;
  HideZeros = settings.P(4, 1);
  Shading = settings.P(8, 0) == 0 ? 0 : 1;
  ZeroMajor = settings.P(9, 1) == 0 ? 0 : 1;
  CorporationName = settings.P(12, 0) == 0 ? 0 : 1;
  DepartmentName = settings.P(13, 0) == 0 ? 0 : 1;
  PrintDate = settings.P(14, 0) == 0 ? 0 : 1;
  RowHeight = settings.S(1, "5");
  FontSize = settings.S(2, "9");
  FS3 = settings.S(3, "1");
  // The statement comes from the caller, although FormClose stores one as well. The clamp matters
  // because MakePrint uses it as an index into STATEMENT_COLUMNS.
  Statement = std::clamp(statement, 0, 2);
  // Left margin, page numbers and start page are not stored: each showing starts with 20, page
  // numbers on (0 means print) and page 1.
  LeftMargin = "20";
  PageNumbers = 0;
  StartPage = "1";
}

// The counterpart of FormShow: each option must keep the same number in both, or it comes back as
// another one. The values are only set here one by one; Save at the end writes them.
void TkessansyoPForm::FormClose() {
  TFormSettings settings(FDM.Program(), RegistID);
  settings.SetP(1, ZeroAccounts);
  settings.SetP(2, Range);
  settings.SetP(3, Statement);
  settings.SetP(4, HideZeros);
  settings.SetP(5, FP5);
  settings.SetP(6, FP6);
  settings.SetP(7, FootnoteBreak);
  settings.SetP(8, Shading);
  settings.SetP(9, ZeroMajor);
  settings.SetP(12, CorporationName);
  settings.SetP(13, DepartmentName);
  settings.SetP(14, PrintDate);
  settings.SetS(1, RowHeight);
  settings.SetS(2, FontSize);
  settings.SetS(3, FS3);
  settings.Save();
}

// The position of an item is the value of Statement, so the order is fixed: balance sheet,
// activity statement, activity statement against the budget.
std::vector<std::string> TkessansyoPForm::StatementItems() const {
  const TAppState& state = FDM.State();
  return {state.TitleBS, state.TitlePL, state.TitlePL + "(予算差異)"};
}

// Gives the condition for the filter of prints A to C, not a whole statement. The query's own text
// picks the statement and the order, and this narrows its rows by the options.
std::string TkessansyoPForm::SetSQL() const {
  TTrialBalanceFilterOptions options;
  options.Kind = TTrialBalanceKind(std::clamp(Statement, 0, 2));
  options.ZeroAccounts = ZeroAccounts;
  options.Range = Range;
  options.ZeroMajor = ZeroMajor;
  return MakeFilter(options);
}

// Builds the query of the standard layout. Rows with flgX=1 stay even without an amount; the
// others need at least one of the three amounts. Range 0 adds nothing, and ranges 2 and 3 keep the
// rows with FlgG=999 whatever their level. Statement 0 with Range 2 gives "FlgB=1 and (...) and
// ((FlgA>=2) or (FlgG=999)) Order By SNo".
std::string TkessansyoPForm::StandardSQL() const {
  static const char* const RANGE[4] = {"", " and (FlgE<>1)", " and ((FlgA>=2) or (FlgG=999))",
                                       " and ((FlgA>=3) or (FlgG=999))"};
  char rows[256];
  // The condition has to fit the buffer with its one digit filled in; snprintf would cut a longer
  // one without an error.
  std::snprintf(rows, sizeof rows, STANDARD_ROWS, Statement == 0 ? 1 : 2);
  return std::string("Select * From BS ") + rows + RANGE[std::clamp(Range, 0, 3)] + " Order By SNo";
}

// Checks the four typed numbers one after the other and stops at the first that is refused, so the
// user gets one message at a time. An empty result means that no print may be made.
std::optional<TkessansyoPForm::TNumbers> TkessansyoPForm::ReadNumbers() {
  TNumbers numbers{};
  const std::optional<int32_t> rowHeight = ReadPrintNumber(RowHeight, ROW_HEIGHT_FIELD, FSink);
  if (!rowHeight) return std::nullopt;
  const std::optional<int32_t> fontSize = ReadPrintNumber(FontSize, FONT_SIZE_FIELD, FSink);
  if (!fontSize) return std::nullopt;
  const std::optional<int32_t> margin = ReadPrintNumber(LeftMargin, LEFT_MARGIN_FIELD, FSink);
  if (!margin) return std::nullopt;
  const std::optional<int32_t> start = ReadPrintNumber(StartPage, START_PAGE_FIELD, FSink);
  if (!start) return std::nullopt;
  numbers.RowHeight = *rowHeight;
  numbers.FontSize = *fontSize;
  numbers.LeftMargin = *margin;
  numbers.StartPage = *start;
  return numbers;
}

// Makes one print of the current statement. Null means that nothing is to be output: a number was
// refused, or the standard layout does not exist for this statement.
std::unique_ptr<TStatementPrint> TkessansyoPForm::MakePrint(TPrint kind) {
  const std::optional<TNumbers> numbers = ReadNumbers();
  if (!numbers) return nullptr;
  if (kind == TPrint::Standard && !StandardVisible()) return nullptr;
  FDM.reki(0);
  const THead head = ReadHead(FDM);
  const TAppState& state = FDM.State();
  const bool balanceSheet = Statement == 0;

  auto print = std::make_unique<TStatementPrint>();
  TFrameSpec spec;
  // A balance sheet is dated by the end of the period alone, an activity statement by its start
  // and end.
  spec.Period = balanceSheet ? FDM.dspDate(head.To, 0)
                             : FDM.dspDate(head.From, 1) + "    " + FDM.dspDate(head.To, 2);
  // The options hold the index of the choice, where 0 is "print"; from here on they are plain
  // booleans.
  spec.Corporation = CorporationName == 0;
  spec.Facility = DepartmentName == 0;
  spec.PrintDate = PrintDate == 0;
  spec.PageNumbers = PageNumbers == 0;
  spec.StartPage = numbers->StartPage;
  spec.LeftMargin = numbers->LeftMargin;
  const double rowHeight = numbers->RowHeight;
  const TFootnote footnote(state.DataPathName, state.ProgPathName, state.BumonCode);

  if (kind == TPrint::Standard) {
    spec.Title = balanceSheet ? state.TitleBS : state.TitlePL;
    spec.Unit = "（単位　円）";
    // The temporary query lives to the end of this statement, which is enough, as Rows returns
    // copies.
    auto rows = Rows(*Query(FDM.Work(), StandardSQL()),
                     {"SNo", "kamokumei", "FlgA", "kin0", "kin1", "kin2"});
    fw::TBand* header = nullptr;
    fw::TReportPage& page = Frame(print->Report, head, spec, header);
    Heading(*header, "MemoHName", Mm(0, 28, 81, 6), "勘　定　科　目");
    Heading(*header, "MemoHAmount", Mm(81, 28, 99, 6), "金　　　額");
    fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(rowHeight), *rows);
    data.Font.SizePt = numbers->FontSize;
    fw::TMemo& name = Cell(data, "MemoName", Mm(0, 0, 81, rowHeight), fw::THAlign::Left);
    name.SetDataField("kamokumei");
    name.Frame = fw::TFrame{true, false, true, true, 0.3, fw::ColorBlack};
    // The three amounts stand at 81, 114 and 147 mm, under one common heading of 99 mm. Zeros are
    // always hidden here, whatever HideZeros says, so the cash line of 130,000 shows a single
    // figure.
    for (int i = 0; i < 3; ++i) {
      const std::string field = "kin" + std::to_string(i);
      Amount(data, "MemoKin" + std::to_string(i), Mm(81 + 33 * i, 0, 33, rowHeight), field.c_str(),
             PLAIN_FORMAT, true);
    }
    // Only the balance sheet carries the footnote; the activity statement gets an empty one.
    Footnote(page, balanceSheet ? footnote.Printed() : std::nullopt, spec.WidthMm);
    // Moving the pointer leaves the rows where they are, so the reference held by the data band
    // stays good. The print has to own them, as they are read when the report is output, after
    // this method has returned.
    print->Sources.push_back(std::move(rows));
    return print;
  }

  // Prints A to C.
  const TColumnsOfStatement& columns = STATEMENT_COLUMNS[Statement];
  spec.Title = balanceSheet ? " 貸 借 対 照 表" : "活 動 計 算 書";
  spec.Unit = kind == TPrint::C ? "（単位　円）" : "（単位 : 円）";
  auto accountQuery = Query(FDM.Work(), balanceSheet ? BS_ACCOUNTS : PL_ACCOUNTS);
  // The filter is set before Rows opens the query, so rows it rejects are never copied.
  accountQuery->SetFilter(SetSQL());
  accountQuery->SetFilteredValue(true);
  auto accounts = Rows(*accountQuery, {std::begin(ACCOUNT_COLUMNS), std::end(ACCOUNT_COLUMNS)});
  fw::TBand* header = nullptr;
  fw::TReportPage& page = Frame(print->Report, head, spec, header);
  Heading(*header, "MemoHName", Mm(0, 28, 81, 6), kind == TPrint::C ? "勘　定　科　目" : "科　目");
  // Headings and amounts use the same steps of 33 mm (81, 114, 147, ending at 180), here and in
  // the loops below. A change of the widths has to be made in all of them.
  for (int i = 0; i < 3; ++i) {
    Heading(*header, "MemoH" + std::to_string(i + 1), Mm(81 + 33 * i, 28, 33, 6),
            columns.Heading[i]);
  }
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(rowHeight), *accounts);
  data.Font.SizePt = numbers->FontSize;
  // The group header has no height and prints nothing itself; it only breaks on a change of
  // "FlgC". The balance sheet's query sorts by that field first, so the accounts of a group stand
  // together.
  if (kind != TPrint::C) page.AddGroupHeader("GroupHeader1", 0, data, "FlgC");
  fw::TShape& shade = data.AddShape("ShapeColor", Mm(0, 0, 180, rowHeight));
  shade.Fill = fw::FromTColor(SHADE);
  shade.Visible = Shading == 0;
  // Decides the shading anew for each row: only rows with FlgA = 3 get it, and only if the option
  // is on (0). `shaded` is copied, so later changes in the form do not touch this print; `shade`
  // belongs to the band and lives as long as the report.
  data.OnRowStyle = [&shade, shaded = Shading == 0](const fw::TReportRowSource& row,
                                                    fw::TRowStyle& style) {
    const fw::TReportValue level = row.FieldValue("FlgA");
    style.SetVisible(shade, shaded && level == fw::TReportValue(3));
  };
  fw::TMemo& name = Cell(data, "MemoName", Mm(0, 0, 81, rowHeight), fw::THAlign::Left);
  name.SetDataField("科目名");
  name.Frame = fw::TFrame{true, false, true, true, 0.3, fw::ColorBlack};
  const char* format = kind == TPrint::C ? PLAIN_FORMAT : ACCOUNT_FORMAT;
  // The fields follow the statement: the budget statement, for example, shows 予算, 残高合計 and 差異 in
  // this order.
  for (int i = 0; i < 3; ++i) {
    Amount(data, "MemoF" + std::to_string(i + 1), Mm(81 + 33 * i, 0, 33, rowHeight),
           columns.Field[i], format, HideZeros != 0);
  }
  // A band of no height between the account and its details; the detail band below is attached to
  // it. Print A has no details and hides it.
  fw::TBand& child = page.AddChild("Child1", 0, data);
  child.Visible = kind != TPrint::A;
  print->Sources.push_back(std::move(accounts));

  // B lists the sub-accounts under each account, C the descriptions. Both are first copied into
  // rows with the same "code" and "name" columns, so that one detail band serves both.
  if (kind == TPrint::B || kind == TPrint::C) {
    const bool subAccounts = kind == TPrint::B;
    const char* amountField = subAccounts ? "残高合計" : "kin1";
    std::unique_ptr<fw::TVectorRowSource> details;
    if (subAccounts) {
      auto source =
          Rows(*Query(FDM.Work(), SUB_ACCOUNTS), {"kamoku_CD", "補助科目名", "残高合計", "差異"});
      // The detail rows of an account are those whose "code" is the account's.
      details = std::make_unique<fw::TVectorRowSource>(
          std::vector<std::string>{"code", "name", "残高合計", "差異", "cnt"});
      for (source->First(); !source->Eof(); source->Next()) {
        // The values must follow the order of the columns named above. "cnt" stays empty, as
        // sub-accounts have no count.
        details->AddRow({source->FieldValue("kamoku_CD"),
                         "* " + fw::ReportValueText(source->FieldValue("補助科目名")),
                         source->FieldValue("残高合計"),
                         source->FieldValue("差異"),
                         {}});
      }
    } else {
      auto source = Rows(*Query(FDM.Work(), DESCRIPTIONS), {"code", "tekiyoumei", "kin1", "cnt"});
      details = std::make_unique<fw::TVectorRowSource>(
          std::vector<std::string>{"code", "name", "kin1", "差異", "cnt"});
      for (source->First(); !source->Eof(); source->Next()) {
        // A count of 3 is turned into the text "3件"; a missing count stays empty instead of
        // becoming "件" alone.
        const fw::TReportValue count = source->FieldValue("cnt");
        details->AddRow({source->FieldValue("code"),
                         "* " + fw::ReportValueText(source->FieldValue("tekiyoumei")),
                         source->FieldValue("kin1"),
                         {},
                         count.IsNull() ? fw::TReportValue()
                                        : fw::TReportValue(fw::ReportValueText(count) + "件")});
      }
    }
    // The pair links the "code" of the detail rows to the "code" of the account, so under each
    // account only its own lines are printed.
    fw::TDataBand& detail = page.AddDetailData("DetailData1", fw::MmToUnits(rowHeight), child, data,
                                               *details, {{"code", "code"}});
    detail.Font.SizePt = numbers->FontSize;
    fw::TMemo& subName = Cell(detail, "MemoSubName", Mm(0, 0, 81, rowHeight), fw::THAlign::Left);
    subName.SetDataField("name");
    subName.Frame = fw::TFrame{true, false, true, true, 0.3, fw::ColorBlack};
    // Indents the name, so details stand out from their account although the cell is just as wide.
    subName.GapX = fw::MmToUnits(6);
    // The budget statement shows the amount in its second column.
    const bool second = Statement == 2;
    // The first column of the budget statement is the budget, and the detail rows carry no such
    // figure. The amount therefore goes into the second, under the account's actual balance, and
    // the first stays an empty cell.
    Amount(detail, "MemoF4", Mm(81, 0, 33, rowHeight), second ? nullptr : amountField, PLAIN_FORMAT,
           HideZeros != 0);
    Amount(detail, "MemoF5", Mm(114, 0, 33, rowHeight), second ? amountField : nullptr,
           PLAIN_FORMAT, HideZeros != 0);
    fw::TMemo& third = Amount(detail, "MemoF6", Mm(147, 0, 33, rowHeight),
                              subAccounts ? "差異" : nullptr, PLAIN_FORMAT, HideZeros != 0);
    if (!subAccounts) {
      // The count of the description's lines in place of a difference.
      third.SetDataField("cnt");
      // The number format is taken off because "cnt" is already a finished text such as "3件".
      third.DisplayFormat = {};
    }
    print->Sources.push_back(std::move(details));
  }

  // Of prints A to C only A of the balance sheet has the footnote; the standard layout has placed
  // its own above.
  if (kind == TPrint::A && balanceSheet) Footnote(page, footnote.Printed(), spec.WidthMm);
  return print;
}

// Builds the inventory in the same frame as the statements. The lines come from the data database,
// names and date from the head of the work database. Null means that a typed number was refused
// and the sink was given to report it.
std::unique_ptr<TStatementPrint> MakeInventoryPrint(TDM& dm, const TInventoryPrintOptions& options,
                                                    fw::TMessageSink& sink) {
  const std::optional<int32_t> rowHeight =
      ReadPrintNumber(options.RowHeight, INVENTORY_ROW_FIELD, sink);
  if (!rowHeight) return nullptr;
  int32_t start = 1;
  // The start page is checked only when page numbers are printed, so text left in the hidden field
  // cannot stop a print.
  if (options.PageNumbers == 0) {
    const std::optional<int32_t> typed = ReadPrintNumber(options.StartPage, START_PAGE_FIELD, sink);
    if (!typed) return nullptr;
    start = *typed;
  }
  const THead head = ReadHead(dm);
  auto print = std::make_unique<TStatementPrint>();
  auto rows = Rows(*Query(dm.Data(), INVENTORY_ROWS),
                   {"code", "科目名", "注記", "FlgA", "kin0", "kin1", "kin2"});
  TFrameSpec spec;
  spec.Title = " 財　産　目　録";
  spec.Period = dm.dspDate(head.To, 0);
  spec.Unit = "（単位　円）";
  spec.Corporation = options.CorporationName == 0;
  spec.Facility = options.DepartmentName == 0;
  spec.PrintDate = false;
  spec.PageNumbers = options.PageNumbers == 0;
  spec.StartPage = start;
  // The inventory's memos go by other names than those of the statements; code that looks a memo
  // up by name depends on them.
  spec.CorporationMemo = "Memohoujin";
  spec.PageMemo = "SysMemo1";
  fw::TBand* header = nullptr;
  fw::TReportPage& page = Frame(print->Report, head, spec, header);
  print->Report.FindMemo("SysMemo2").Visible = false;
  // One heading spans name and note (46 + 50 = 96 mm) and one the three amounts (3 × 28 = 84 mm),
  // 180 mm together.
  Heading(*header, "MemoHName", Mm(0, 28, 96, 6), "資産・負債の内訳");
  Heading(*header, "MemoHAmount", Mm(96, 28, 84, 6), "金額");
  const double height = *rowHeight;
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(height), *rows);
  fw::TMemo& name = Cell(data, "MemoName", Mm(0, 0, 46, height), fw::THAlign::Left);
  name.SetDataField("科目名");
  // The name has no right side and the note no left side, so that both read as one column under
  // their common heading.
  name.Frame = fw::TFrame{true, false, false, true, 0.3, fw::ColorBlack};
  fw::TMemo& note = Cell(data, "MemoNote", Mm(46, 0, 50, height), fw::THAlign::Left);
  note.SetDataField("注記");
  note.Frame = fw::TFrame{false, false, true, true, 0.3, fw::ColorBlack};
  // The amounts stand at 96, 124 and 152 mm. The query asks only for a balance in 残高, so any of
  // the three may be zero and is then left blank.
  for (int i = 0; i < 3; ++i) {
    const std::string field = "kin" + std::to_string(i);
    Amount(data, "MemoKin" + std::to_string(i), Mm(96 + 28 * i, 0, 28, height), field.c_str(),
           ACCOUNT_FORMAT, true);
  }
  // Handed to the print for the same reason as the rows of the statements: the band goes on
  // reading them after the return.
  print->Sources.push_back(std::move(rows));
  return print;
}

}  // namespace app::reports
