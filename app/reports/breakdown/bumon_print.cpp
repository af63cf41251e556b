/*
 * Turns the breakdown rows of "utiwake" into a printable report, either as a band table or as a
 * cross-tab. Both print methods take the same path: the typed numbers are checked, the columns are
 * chosen, the rows are read into a row source held in memory, and the page is laid out around
 * them. The options sit in public members that FormShow fills and FormClose stores, so they have
 * to be set before a print method runs. Choice selects the SQL, the title and the dates together.
 * Whatever stops a print is reported through the message sink and gives a null result.
 */
#include "app/reports/breakdown/bumon_print.h"

#include <algorithm>
#include <cmath>

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "app/totals/heigou.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Indexed by Choice, like the tables below. Each text stops inside its where clause, so
// RowStatement can append further conditions that begin with " and" before the order clause closes
// the statement.
constexpr const char* STATEMENT_START[4] = {
    "Select * From utiwake where FlgB=1 and kubun=1 ",
    "Select * From utiwake where FlgB=2 and kubun=1 ",
    "Select * From utiwake where FlgB=2 and kubun=2 ",
    "Select * From utiwake where FlgB=2 and kubun=3 ",
};
// The rows in the order of the screen's pages.
constexpr const char* STATEMENT_END[4] = {" Order By FlgC,code", " Order By code", " Order By code",
                                          " Order By code"};
// Indexed by Range. Entry 1 tests FlgE, while entries 2 and 3 set a lower bound on FlgA: with
// Range 2, a row of FlgA 1 is dropped and one of FlgA 2 stays.
constexpr const char* RANGE_FILTER[4] = {"", " and (FlgE<>1) ", " and (FlgA>=2) ",
                                         " and (FlgA>=3) "};
// The tier limit of "表示部門": a department of this tier or deeper is
// left out (0: none).
constexpr int32_t TIER_LIMIT[4] = {0, 4, 3, 2};

// The band report's fixed part: the account names take 70 mm of the
// printed width, 80 mm with the right margin and the frame.
constexpr double NAME_WIDTH_MM = 70;
// Column places laid out in the band report. This must not be less than MaxBandColumns, or the
// last departments would have no memo; the places beyond the printed count are hidden.
constexpr int32_t MEMO_COLUMNS = 30;
constexpr const char* AMOUNT_FORMAT = "%2.0n";
constexpr uint32_t SHADE_COLOUR = 0x00E0E0E0;
// A TColor holds blue, green and red from the high byte down, so this is red F5, green FF, blue
// F0. The grey above reads the same in either order.
constexpr uint32_t CROSS_SHADE_COLOUR = 0x00F0FFF5;

// Both ends are allowed values. Name is the caption quoted in the warning, so it should match what
// the dialog shows.
struct TRange {
  const char* Name;
  int32_t Min, Max;
};

// A whole number in range, or nothing.
std::optional<int32_t> WholeNumber(const std::string& text, const TRange& range) {
  // Works on a copy, so the text in the dialog keeps its spaces. Only plain spaces at the ends are
  // removed; one between digits makes the text invalid.
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // Nine digits give at most 999999999, which fits an int32_t, so the loop below cannot overflow.
  if (t.empty() || t.size() > 9) return std::nullopt;
  int32_t n = 0;
  for (char c : t) {
    // Signs and decimal points are refused as well: "-5" and "5.5" give nothing, while "007" gives
    // 7.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < range.Min || n > range.Max) return std::nullopt;
  return n;
}

// Gives the number in a field name such as "部門12", here 12, or -1 when the name has another form.
// PrintedColumns takes -1 as a column without a department record. The bare prefix with no digits
// gives 0.
int32_t CodeOfField(const std::string& field) {
  // "部門" + code: the code follows the two characters of "部門".
  const std::string prefix = "部門";
  if (field.compare(0, prefix.size(), prefix) != 0) return -1;
  int32_t code = 0;
  for (size_t i = prefix.size(); i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return -1;
    code = code * 10 + (field[i] - '0');
  }
  return code;
}

// A cross-tab row sorts by its account code as text, codes of digits
// before the others.
std::string CodeSortKey(const std::string& code) {
  // Only the first character decides. "120" becomes "0120" and "A10" becomes "1A10", so "120"
  // comes first in a text sort; an empty code becomes "1" and goes with the second group.
  const bool digits = !code.empty() && code.front() >= '0' && code.front() <= '9';
  return (digits ? "0" : "1") + code;
}

}  // namespace

rtl::TDateTime YearLater(rtl::TDateTime date) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  // The year after a leap year is never a leap year, so EncodeDate would be given a day that does
  // not exist.
  if (month == 2 && day == 29) day = 28;
  // EncodeDate gives a whole day; adding the fraction of the original value keeps its time of day.
  return rtl::EncodeDate(uint16_t(year + 1), month, day) + (date - std::floor(date));
}

// The columns are copied into the form, so later changes to the caller's object do not reach the
// print. The page is forced into 0 to 3 because Choice indexes the statement and title tables.
TBumonPForm::TBumonPForm(TDM& dm, fw::TMessageSink& sink, const totals::TBreakdownColumns& columns,
                         int32_t page)
    : Choice(std::clamp(page, 0, 3)), FDM(dm), FSink(sink), FColumns(columns) {}

void TBumonPForm::FormShow() {
  const TFormSettings settings(FDM.Program(), RegistID);
  if (settings.Found()) {
    // A stored number outside its list is pulled to the nearest item: 7 for Range becomes 3. The
    // current member value is the fallback, so a missing entry leaves the default.
    auto item = [&](int n, int32_t fallback, int32_t items) {
      return std::clamp(settings.P(n, fallback), 0, items - 1);
    };
    ZeroAccounts = item(1, ZeroAccounts, 2);
    Range = item(2, Range, 4);
    ZeroMajor = item(3, ZeroMajor, 2);
    ZeroShow = item(4, ZeroShow, 2);
    Orientation = item(10, Orientation, 2);
    Paper = item(11, Paper, 2);
    // The texts are taken as stored, without a range check; CheckNumbers tests them when a print
    // is asked for.
    RowHeight = settings.S(1, RowHeight);
    FontSize = settings.S(2, FontSize);
    FWidthText = settings.S(3, FWidthText);
    const std::string margin = settings.S(4, "");
    // An empty stored margin keeps the default "15", since an empty text would fail the number
    // check at each print.
    if (!margin.empty()) LeftMargin = margin;
  }
  // The hidden colour switch always starts on its second item.
  FColourSwitch = 1;
  FChoiceItems = {"貸借対照表内訳表", "活動計算書内訳表", "予算内訳表", "次年度予算内訳表"};
}

// The slot numbers must stay the same as in FormShow, or an option would come back as another one.
// Shade, the tier choices, page numbering and the start page are not stored, so a new dialog
// starts with their defaults.
void TBumonPForm::FormClose() {
  TFormSettings settings(FDM.Program(), RegistID);
  settings.SetP(1, ZeroAccounts);
  settings.SetP(2, Range);
  settings.SetP(3, ZeroMajor);
  settings.SetP(4, ZeroShow);
  settings.SetP(8, FColourSwitch);
  settings.SetP(10, Orientation);
  settings.SetP(11, Paper);
  settings.SetS(1, RowHeight);
  settings.SetS(2, FontSize);
  settings.SetS(3, FWidthText);
  settings.SetS(4, LeftMargin);
  settings.Save();
}

std::string TBumonPForm::Title() const {
  constexpr const char* TITLES[4] = {"貸借対照表内訳表", "活動計算書内訳表", "予算内訳表",
                                     "予算内訳表"};
  return TITLES[std::clamp(Choice, 0, 3)];
}

// Reads one date from "Head" and formats it by kind. An empty table or a null field gives an empty
// text, so a missing date leaves a blank in the title and does not stop the print.
std::string TBumonPForm::HeadDate(const char* field, int32_t kind, bool nextYear) const {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  if (head->IsEmpty() || head->FieldByName(field)->IsNull()) return "";
  rtl::TDateTime date = head->FieldByName(field)->AsDateTime();
  if (nextYear) date = YearLater(date);
  return FDM.dspDate(date, kind);
}

std::pair<std::string, std::string> TBumonPForm::PeriodTexts() const {
  // The balance sheet stands at its closing date.
  if (Choice == 0) return {HeadDate("至期日", 0, false), ""};
  const bool nextYear = Choice == 3;
  return {HeadDate("自期日", 1, nextYear), HeadDate("至期日", 2, nextYear)};
}

// In the "selected tier" mode the limit follows the level of the first column, overwriting
// TierLimit. Level 1 sets TierLimit 3, for which TIER_LIMIT holds 2, so departments with F4 of 2
// or more drop out. Other levels leave TierLimit as it was.
void TBumonPForm::ApplyTierChoice() {
  if (TierMode != 0 || FColumns.BumonLevelTbl.empty()) return;
  switch (FColumns.BumonLevelTbl[0]) {
    case 1:
      TierLimit = 3;
      break;
    case 2:
      TierLimit = 2;
      break;
    case 3:
      TierLimit = 1;
      break;
    default:
      break;
  }
}

// The result holds indexes into FColumns, not department codes. ReadRows and the headings use the
// same indexes, which keeps names and amounts in step when columns are left out.
std::vector<int32_t> TBumonPForm::PrintedColumns() {
  ApplyTierChoice();
  const int32_t limit = TIER_LIMIT[std::clamp(TierLimit, 0, 3)];
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  std::vector<int32_t> printed;
  for (int32_t j = 0; j < FColumns.BumonCount; ++j) {
    const int32_t code = CodeOfField(FColumns.FieldNames[size_t(j)]);
    // FindKey moves "BUMON" to the department, and the fields below are read from that record. A
    // column whose name has no code, or whose code is not found, skips both tests and is printed.
    if (code >= 0 && bumon->FindKey({fw::Variant(code)})) {
      const fw::TField& f3 = *bumon->FieldByName("F3");
      const fw::TField& f4 = *bumon->FieldByName("F4");
      // A null F3 or F4 does not exclude the department; only a stored value can.
      if (!f3.IsNull() && f3.AsInteger() == 1) continue;
      if (limit != 0 && !f4.IsNull() && f4.AsInteger() >= limit) continue;
    }
    printed.push_back(j);
  }
  return printed;
}

// Builds the query from start, zero filter, range filter, FlgA floor and order, which must stay
// last. For Choice 2, Range 2, ZeroAccounts 1 and ZeroMajor 0, the band report asks for FlgB=2,
// kubun=2, (chk=1 or FlgA>=3), FlgA>=2 and FlgA>=-1, by code.
std::string TBumonPForm::RowStatement(bool crossTab) const {
  const int32_t choice = std::clamp(Choice, 0, 3);
  std::string sql = STATEMENT_START[choice];
  if (ZeroAccounts == 1) {
    // Rows at or above this FlgA stay even when they are zero. With "4", the rows of FlgA 3 must
    // have amounts like the others; with "3" they are kept regardless.
    const char* level = ZeroMajor == 1 ? "4" : "3";
    // The band report keeps a row with any amount, the cross-tab one whose
    // total is not zero.
    sql += crossTab ? std::string(" and ((部門0<>0) or (FlgA>=") + level + "))  "
                    : std::string(" and ((chk=1) or (FlgA>=") + level + "))  ";
  }
  sql += RANGE_FILTER[std::clamp(Range, 0, 3)];
  // The band report also takes rows of FlgA -1, which the cross-tab leaves out.
  sql += crossTab ? " and (FlgA>=0)" : " and FlgA>=-1 ";
  return sql + STATEMENT_END[choice];
}

// Checks the four texts in turn and stops at the first wrong one, so the user sees one message at
// a time. The order of the list must match the fields of TNumbers, which are filled by position.
std::optional<TBumonPForm::TNumbers> TBumonPForm::CheckNumbers() {
  const std::pair<const std::string*, TRange> checks[4] = {
      {&RowHeight, {"行間隔", 1, 50}},
      {&FontSize, {"フォントサイズ", 4, 72}},
      {&LeftMargin, {"左余白", 0, 100}},
      {&StartPage, {"開始ページ番号", 1, 99999}},
  };
  int32_t values[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const auto& [text, range] = checks[i];
    const std::optional<int32_t> n = WholeNumber(*text, range);
    if (!n) {
      FSink.Show(std::string("「") + range.Name + "」には" + std::to_string(range.Min) + "から" +
                     std::to_string(range.Max) + "までの整数を入力してください。",
                 "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return std::nullopt;
    }
    values[i] = *n;
  }
  return TNumbers{values[0], values[1], values[2], values[3]};
}

double TBumonPForm::PaperWidthMm() const {
  const bool landscape = Orientation == 1;
  if (Paper == 1) return landscape ? 420 : 297;
  return landscape ? 297 : 210;
}

void TBumonPForm::SetUpPage(fw::TReportPage& page, const TNumbers& numbers, double rightMm) const {
  page.SetPaperSize(Paper == 1 ? fw::PaperA3 : fw::PaperA4);
  page.Orientation = Orientation == 1 ? fw::TOrientation::Landscape : fw::TOrientation::Portrait;
  page.Margins = {double(numbers.LeftMargin), Orientation == 1 ? 20.0 : 10.0, rightMm, 5};
}

void TBumonPForm::AddTitles(fw::TReportPage& page, const TNumbers& numbers, double widthMm) {
  using fw::MmToUnits;
  // The texts use the header from 0 to 20 mm. The band report later enlarges this band for its
  // column headings, so AddTitles has to run before it.
  fw::TBand& header = page.SetPageHeader("PageHeader1", MmToUnits(22));
  const double width = MmToUnits(widthMm);
  fw::TMemo& title = header.AddMemo("MemoTitle", {0, 0, width, MmToUnits(8)});
  title.SetText(Title());
  title.HAlign = fw::THAlign::Center;
  title.FontSize = 14;
  title.Bold = true;
  const auto [start, end] = PeriodTexts();
  fw::TMemo& period = header.AddMemo("MemoStart", {0, MmToUnits(9), width, MmToUnits(5)});
  // The balance sheet has no end text; leaving out the separator keeps its single date centred.
  period.SetText(end.empty() ? start : start + "   " + end);
  period.HAlign = fw::THAlign::Center;
  fw::TMemo& name = header.AddMemo("meisyou", {0, MmToUnits(15), width / 2, MmToUnits(5)});
  name.SetText(FDM.State().Houjinmei);
  fw::TMemo& form = header.AddMemo("youshiki", {width / 2, MmToUnits(15), width / 2, MmToUnits(5)});
  form.SetText("");
  form.HAlign = fw::THAlign::Right;
  fw::TBand& footer = page.SetPageFooter("PageFooter1", MmToUnits(6));
  fw::TMemo& number = footer.AddMemo("memoPage", {0, 0, width, MmToUnits(5)});
  // The page part gets the start number less one, since pages count from 1: a start of 5 gives 4.
  number.SetParts({fw::TMemoPart::Literal("- "), fw::TMemoPart::Page(numbers.StartPage - 1),
                   fw::TMemoPart::Literal(" -")});
  number.HAlign = fw::THAlign::Center;
  number.Visible = PageNumbers == 0;
}

// Copies the query result into memory, so the print no longer needs the query once this returns.
// The band form gives one row per account; the cross-tab form gives one per account and column, so
// 3 accounts and 4 columns make 12 rows.
std::unique_ptr<fw::TVectorRowSource> TBumonPForm::ReadRows(bool crossTab,
                                                            const std::vector<int32_t>& columns) {
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Session().SessionName());
  query.SetDatabaseName(FDM.Work().DatabaseName());
  query.SetSQL(RowStatement(crossTab));
  query.Open();
  std::unique_ptr<fw::TVectorRowSource> rows;
  auto amount = [](const fw::TField& f) {
    // A null amount stays an empty value and is not turned into 0.
    return f.IsNull() ? fw::TReportValue() : fw::TReportValue(f.AsCurrency());
  };
  auto integer = [](const fw::TField& f) {
    return f.IsNull() ? fw::TReportValue() : fw::TReportValue(int64_t{f.AsInteger()});
  };
  if (crossTab) {
    rows = std::make_unique<fw::TVectorRowSource>(std::vector<std::string>{
        "B_ID", "Code", "Sort", "FlgA", "科目名", "Bkei", "部門名", "金額"});
  } else {
    // These names and the values pushed for each row must keep the same order, because values are
    // matched to names by position.
    std::vector<std::string> names = {"code", "科目名", "FlgA", "chk"};
    for (int32_t j : columns) names.push_back(FColumns.FieldNames[size_t(j)]);
    rows = std::make_unique<fw::TVectorRowSource>(names);
  }
  for (; !query.Eof(); query.Next()) {
    const std::string code = query.FieldByName("code")->AsString();
    const fw::TReportValue name(query.FieldByName("科目名")->AsString());
    const fw::TReportValue flgA = integer(*query.FieldByName("FlgA"));
    if (!crossTab) {
      fw::TVectorRowSource::TRow row = {fw::TReportValue(code), name, flgA,
                                        integer(*query.FieldByName("chk"))};
      // The amounts start at field 8 of "utiwake" and follow the order of FColumns, so column 3 is
      // read from field 11. A field added before them in the table would shift every amount.
      for (int32_t j : columns) row.push_back(amount(*query.Fields(8 + j)));
      rows->AddRow(std::move(row));
      continue;
    }
    for (int32_t j : columns) {
      std::string title = totals::NormalizeSpacesTrim(FColumns.BumonmeiTbl[size_t(j)]);
      if (TierMode == 0 && j == FColumns.TotalColumn()) title = "合計";
      // The column index goes in as B_ID, by which the cross-tab sorts, so departments keep the
      // order of FColumns and not that of their names.
      rows->AddRow({int64_t{j}, fw::TReportValue(code), fw::TReportValue(CodeSortKey(code)), flgA,
                    name, int64_t{FColumns.BumonLevelTbl[size_t(j)]}, fw::TReportValue(title),
                    amount(*query.Fields(8 + j))});
    }
  }
  return rows;
}

std::unique_ptr<TBreakdownPrint> TBumonPForm::Button1Click() {
  using fw::MmToUnits;
  const std::optional<TNumbers> numbers = CheckNumbers();
  if (!numbers) return nullptr;
  const std::vector<int32_t> columns = PrintedColumns();
  const int32_t count = int32_t(columns.size());
  // Checked before the rows are read, so a refused print runs no row query. The limit also keeps
  // the column width below from reaching zero.
  if (count > MaxBandColumns) {
    FSink.Show(std::string(TooManyText) + std::to_string(count), "", fw::TMsgKind::Warning,
               {fw::TMsgButton::Ok});
    return nullptr;
  }
  if (count == 0) {
    FSink.Show(NoColumnText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return nullptr;
  }
  auto print = std::make_unique<TBreakdownPrint>();
  print->Rows = ReadRows(false, columns);
  print->Columns = count;
  // The column width is worked out before anything is placed by it.
  const double paper = PaperWidthMm();
  // Truncated so that the columns together never exceed the space. A4 upright with margin 15 and 5
  // columns gives 115 / 5 = 23 mm; the narrowest case, margin 100 and 20 columns, gives 30 / 20,
  // cut to 1 mm.
  const int32_t w = int32_t(std::trunc((paper - numbers->LeftMargin - 80) / count));
  print->ColumnWidthMm = w;
  const double widthMm = NAME_WIDTH_MM + double(w) * count;

  fw::TReport& report = print->Report;
  fw::TReportPage& page = report.AddPage("page1");
  SetUpPage(page, *numbers, 10);
  AddTitles(page, *numbers, widthMm);
  fw::TBand& header = *page.PageHeader();
  const double headTop = MmToUnits(15) + MmToUnits(5);
  // Replaces the height set by AddTitles: 20 mm of titles plus 7 mm for the column headings, 27 mm
  // in all.
  header.Height = headTop + MmToUnits(7);
  fw::TShape& frame = header.AddShape("Shape1", {0, headTop, MmToUnits(widthMm), MmToUnits(7)});
  frame.Framed = true;
  fw::TMemo& nameHead =
      header.AddMemo("Memo33", {0, headTop, MmToUnits(NAME_WIDTH_MM), MmToUnits(7)});
  nameHead.SetText("科目名");
  nameHead.HAlign = fw::THAlign::Center;
  nameHead.VAlign = fw::TVAlign::Center;
  const double rowHeight = std::trunc(numbers->RowHeight * fw::UnitsPerMm);
  // The band reads from the row source owned by print, so Rows must be filled before this and kept
  // as long as the report is used.
  fw::TDataBand& data = page.AddMasterData("MasterData1", rowHeight, *print->Rows);
  data.Font.SizePt = numbers->FontSize;
  fw::TShape& shade = data.AddShape("ShapeColor", {0, 0, MmToUnits(widthMm), rowHeight});
  shade.Fill = fw::ColorWhite;
  shade.Visible = Shade == 0;
  fw::TMemo& name = data.AddMemo("MemoKamoku", {0, 0, MmToUnits(NAME_WIDTH_MM), rowHeight});
  name.SetDataField("科目名");
  name.VAlign = fw::TVAlign::Center;
  name.WordWrap = false;
  for (int32_t t = 0; t < MEMO_COLUMNS; ++t) {
    const double left = MmToUnits(NAME_WIDTH_MM + double(w) * t);
    // Headings are Memo3 to Memo32 and cells Memo34 to Memo63; the number between them, Memo33, is
    // the account name heading.
    fw::TMemo& head =
        header.AddMemo("Memo" + std::to_string(t + 3), {left, headTop, MmToUnits(w), MmToUnits(7)});
    fw::TMemo& cell =
        data.AddMemo("Memo" + std::to_string(t + 34), {left, 0, MmToUnits(w), rowHeight});
    head.Visible = cell.Visible = t < count;
    cell.HideZeros = ZeroShow == 1;
    // A hidden place gets no data field, and columns has no entry for it, so this must come before
    // the lookup below.
    if (t >= count) continue;
    const int32_t j = columns[size_t(t)];
    head.SetText(totals::NormalizeSpacesTrim(FColumns.BumonmeiTbl[size_t(j)]));
    head.HAlign = fw::THAlign::Center;
    head.VAlign = fw::TVAlign::Center;
    head.WordWrap = false;
    head.Frame.Left = true;
    cell.SetDataField(FColumns.FieldNames[size_t(j)]);
    cell.DisplayFormat = fw::TDisplayFormat::Number(AMOUNT_FORMAT);
    cell.HAlign = fw::THAlign::Right;
    cell.VAlign = fw::TVAlign::Center;
    cell.WordWrap = false;
    cell.Frame.Left = true;
  }
  fw::TLine& right = data.AddLine("Line2", {MmToUnits(widthMm), 0, 0, rowHeight});
  (void)right;
  data.AddLine("Line3", {0, rowHeight, MmToUnits(widthMm), 0});
  data.AddLine("LineLeft", {0, 0, 0, rowHeight});
  if (Shade == 0) {
    const fw::TRgb tint = fw::FromTColor(SHADE_COLOUR);
    // The handler keeps a reference to the shape, which must therefore stay in the report while it
    // is being printed. It is set only when shading is on.
    data.OnRowStyle = [&shade, tint](const fw::TReportRowSource& row, fw::TRowStyle& style) {
      const fw::TReportValue flgA = row.FieldValue("FlgA");
      // White is set explicitly for the other rows, so a tint from an earlier row cannot carry
      // over.
      style.SetFill(shade, flgA == fw::TReportValue(int64_t{3}) ? tint : fw::ColorWhite);
    };
  }
  return print;
}

std::unique_ptr<TBreakdownPrint> TBumonPForm::Button2Click() {
  using fw::MmToUnits;
  const std::optional<TNumbers> numbers = CheckNumbers();
  if (!numbers) return nullptr;
  const std::vector<int32_t> columns = PrintedColumns();
  const int32_t count = int32_t(columns.size());
  if (count == 0) {
    FSink.Show(NoColumnText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return nullptr;
  }
  auto print = std::make_unique<TBreakdownPrint>();
  print->Rows = ReadRows(true, columns);
  // The cross-tab needs at least one row to print. The band report has no such test and is laid
  // out even without accounts.
  if (print->Rows->RowCount() == 0) {
    FSink.Show(NoRowText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return nullptr;
  }
  print->Columns = count;
  const double paper = PaperWidthMm();
  // At least 20 mm per column. A4 upright with margin 15 leaves 120 mm: 4 columns get 30 mm each,
  // while 10 would get 12 and are raised to 20, which makes the table wider than the page.
  const int32_t w = std::max(20, int32_t(std::trunc((paper - numbers->LeftMargin - 75) / count)));
  print->ColumnWidthMm = w;

  fw::TReport& report = print->Report;
  fw::TReportPage& page = report.AddPage("page1");
  SetUpPage(page, *numbers, 5);
  AddTitles(page, *numbers, paper - numbers->LeftMargin - 5);
  fw::TCrossTab& cross = page.SetSummary("ReportSummary1", 0).AddCrossTab("DBCross1", {0, 0, 0, 0});
  // A plain pointer into print; the rows stay owned by print and must outlive the cross-tab's use
  // of them.
  cross.Source = print->Rows.get();
  // Code is part of the row key, so two accounts with the same name stay separate rows. B_ID does
  // the same for departments with equal titles.
  cross.Rows = {{"科目名", true, 50}, {"FlgA", false, 0}, {"Code", false, 0}};
  cross.Columns = {{"部門名", true, 0}, {"Bkei", false, 0}, {"B_ID", false, 0}};
  cross.RowSortField = "Sort";
  cross.ColumnSortField = "B_ID";
  cross.CellField = "金額";
  cross.CellFormat = fw::TDisplayFormat::Number("%8.0n");
  cross.HideZeros = ZeroShow == 1;
  cross.ColumnWidthMm = w;
  cross.RowHeightMm = numbers->RowHeight;
  cross.CellFontSize = numbers->FontSize;
  cross.RowHeaderFontSize = numbers->FontSize;
  if (Shade == 0) {
    const fw::TRgb tint = fw::FromTColor(CROSS_SHADE_COLOUR);
    cross.RowTint = [tint](const std::vector<fw::TReportValue>& row) -> std::optional<fw::TRgb> {
      // Index 1 is FlgA, by its place in cross.Rows above; changing that order would make this
      // test another value.
      if (row.size() > 1 && row[1] == fw::TReportValue(int64_t{3})) return tint;
      return std::nullopt;
    };
  }
  return print;
}

}  // namespace app::reports
