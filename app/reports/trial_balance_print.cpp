/*
 * Turns the dialog's choices into a laid-out report. Print checks the typed numbers, picks the
 * columns, reads the account and detail rows from the work folder, reads the heading texts, and
 * hands it all to LayList; only then does it set visibility and row shading on the bands and
 * memos. The column list drives both the layout and the fields read, so a column added in
 * ChooseColumns needs no change to the reading code. FormShow and FormClose carry the options
 * between dialog runs and must agree on their slot numbers.
 */
#include "app/reports/trial_balance_print.h"

#include <algorithm>
#include <cmath>

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Indexed by SeiriMode; Title uses the empty first entry for any other mode.
constexpr const char* SEIRI_SUFFIX[3] = {"", " 【整理伝票を除く】", " 【整理伝票のみ】"};
const fw::TRgb MAJOR_SHADE = fw::FromTColor(0x00E0E0E0);

// The default width suits the portrait balance sheet; the landscape prints pass 26 or 28.
TPrintColumn Money(const char* field, const char* title, double width = 24) {
  return {field, title, width, TCellKind::Money};
}
// A spacer without a field: it keeps the detail amounts under the matching account columns, and
// FieldsOf skips it when listing what to read.
TPrintColumn Blank(double width) { return {"", "", width, TCellKind::Text}; }

// The account rows' columns and their sub-report's, by report and print.
void ChooseColumns(TTrialBalanceKind kind, TTrialBalancePrint print, TListLayout& layout) {
  const TPrintColumn code{"code", "コード", 14, TCellKind::Code};
  // Print C uses one set of columns for both reports it serves, so it is settled here and returns
  // before the choice by report kind.
  if (print == TTrialBalancePrint::C) {
    layout.Landscape = true;
    layout.Columns = {code,
                      {"科目名", "科　目　名", 70, TCellKind::Text},
                      Money("前残高", "前 残 高", 28),
                      Money("借方", "借　　方", 28),
                      Money("貸方", "貸　　方", 28),
                      Money("残高合計", "当 残 高", 28),
                      Money("差異", "増　　減", 28),
                      {"", "件　数", 18, TCellKind::Text}};
    // Same widths in the same order as the account columns (14, 70, five of 28, 18), so kin0 falls
    // under 前残高, kinL under 借方, kinR under 貸方, kin1 under 残高合計 and kin2 under 差異. Change both
    // lists together.
    layout.DetailColumns = {Blank(14),
                            {"tekiyoumei", "", 70, TCellKind::Text},
                            Money("kin0", "", 28),
                            Money("kinL", "", 28),
                            Money("kinR", "", 28),
                            Money("kin1", "", 28),
                            Money("kin2", "", 28),
                            {"Cnt", "", 18, TCellKind::Count}};
    // Ties the detail rows to their account: the detail field comes first, the account field
    // second.
    layout.DetailParams = {{"code", "code"}};
    return;
  }
  const std::vector<TPrintColumn> subAccount = {Blank(14), {"補助科目名", "", 0, TCellKind::Text}};
  if (kind == TTrialBalanceKind::BalanceSheet) {
    layout.Columns = {code,
                      {"科目名", "科　目　名", 51, TCellKind::Text},
                      Money("前残高", "前 残 高"),
                      Money("借方", "借　　方"),
                      Money("貸方", "貸　　方"),
                      Money("残高合計", "当 残 高"),
                      Money("差異", "増　　減")};
    // Grouping needs the rows of one FlgC value next to each other, which is why Print sorts
    // prints A and B of the balance sheet by FlgC before code.
    layout.GroupField = "FlgC";
    layout.DetailColumns = {Blank(14),           {"補助科目名", "", 51, TCellKind::Text},
                            Money("前残高", ""), Money("借方", ""),
                            Money("貸方", ""),   Money("残高合計", ""),
                            Money("差異", "")};
  } else {
    layout.Landscape = true;
    const bool prior = kind == TTrialBalanceKind::PriorYear;
    layout.Columns = {code, {"科目名", "科　目　名", 64, TCellKind::Text}};
    // Both statements share one shape and differ only in three columns: the compared amount, the
    // difference and the ratio. Each reads its own fields, 差異２ and 実績比 for the prior year, 差異 and
    // 比 for the budget.
    layout.Columns.push_back(prior ? Money("前年実績", "前年実績", 26)
                                   : Money("予算", "予　　算", 26));
    for (const auto& [field, title] : {std::pair{"前残高", "前 残 高"},
                                       {"借方", "借　　方"},
                                       {"貸方", "貸　　方"},
                                       {"残高合計", "当 残 高"}}) {
      layout.Columns.push_back(Money(field, title, 26));
    }
    layout.Columns.push_back(prior ? Money("差異２", "前年差異", 26)
                                   : Money("差異", "予算差異", 26));
    layout.Columns.push_back({prior ? "実績比" : "比", "比(%)", 16, TCellKind::Ratio});
    // Sub-accounts show no compared amount, difference or ratio; blanks of 26, 26 and 16 hold
    // those places.
    layout.DetailColumns = {Blank(14),
                            {"補助科目名", "", 64, TCellKind::Text},
                            Blank(26),
                            Money("前残高", "", 26),
                            Money("借方", "", 26),
                            Money("貸方", "", 26),
                            Money("残高合計", "", 26),
                            Blank(26),
                            Blank(16)};
  }
  layout.DetailParams = {{"kamoku_CD", "code"}};
}

// Starts from `extra`, the fields needed but perhaps not printed, and adds each column's field
// once. With "code" in both lists it is still read a single time.
std::vector<std::string> FieldsOf(const std::vector<TPrintColumn>& columns,
                                  std::vector<std::string> extra) {
  for (const TPrintColumn& column : columns) {
    if (!column.Field.empty() &&
        std::find(extra.begin(), extra.end(), column.Field) == extra.end()) {
      extra.push_back(column.Field);
    }
  }
  return extra;
}

// The query lives only inside this call and is closed before the return, so the report works from
// the returned row source and not from an open cursor.
std::unique_ptr<fw::TVectorRowSource> ReadRows(const TDM& dm, const std::string& sql,
                                               const std::string& filter,
                                               const std::vector<std::string>& columns) {
  korval::TKORVALQuery query;
  query.SetSessionName(dm.Session().SessionName());
  query.SetDatabaseName(dm.Work().DatabaseName());
  query.SetSQL(sql);
  // The detail tables pass an empty filter and are read whole; filtering is switched on only when
  // there is a text to apply.
  if (!filter.empty()) {
    query.SetFilter(filter);
    query.SetFilteredValue(true);
  }
  query.Open();
  std::unique_ptr<fw::TVectorRowSource> rows = RowsOf(query, columns);
  query.Close();
  return rows;
}

// Strips plain spaces at both ends, so " 7" gives "7" and a text of spaces gives an empty one.
// Full-width spaces stay and make the number check fail.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<int32_t> CheckWholeNumber(const std::string& text, const char* field, int32_t min,
                                        int32_t max, fw::TMessageSink& sink) {
  const std::string digits = Trimmed(text);
  // The limit of nine digits keeps std::stoi within int32_t: 999999999 fits, while a longer run
  // could overflow and throw.
  bool whole = !digits.empty() && digits.size() <= 9;
  // Only ASCII digits pass, so a sign, a decimal point or a full-width digit is refused: "-1",
  // "5.5" and "９" all fail here.
  for (char c : digits) whole = whole && c >= '0' && c <= '9';
  if (whole) {
    const int32_t value = std::stoi(digits);
    if (value >= min && value <= max) return value;
  }
  // Reached both for a text that is not a number and for a number outside the range; the one
  // message states the allowed limits.
  sink.Show(std::string("「") + field + "」には" + std::to_string(min) + "から" +
                std::to_string(max) + "までの整数を入力してください。",
            "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return std::nullopt;
}

void Tshisanhyou1PForm::FormShow() {
  const TFormSettings settings(FDM.Program(), RegistId);
  // Without a stored row the defaults declared in the class stand.
  if (!settings.Found()) return;
  ZeroAccounts = settings.P(1, ZeroAccounts);
  Range = settings.P(2, Range);
  ZeroDisplay = settings.P(4, ZeroDisplay);
  ZeroMajor = settings.P(7, ZeroMajor);
  Shading = settings.P(8, Shading);
  PrintDate = settings.P(14, PrintDate);
  RowHeight = settings.S(1, RowHeight);
  FontSize = settings.S(2, FontSize);
  LeftMargin = settings.S(4, LeftMargin);
}

// Writes the same slots FormShow reads. The typed texts are stored as they are, since Print checks
// them on every run; ReportKind is not stored.
void Tshisanhyou1PForm::FormClose() {
  TFormSettings settings(FDM.Program(), RegistId);
  settings.SetP(1, ZeroAccounts);
  settings.SetP(2, Range);
  settings.SetP(4, ZeroDisplay);
  settings.SetP(7, ZeroMajor);
  settings.SetP(8, Shading);
  settings.SetP(14, PrintDate);
  settings.SetS(1, RowHeight);
  settings.SetS(2, FontSize);
  settings.SetS(4, LeftMargin);
  settings.Save();
}

// The order must follow TTrialBalanceKind, because Title uses ReportKind as an index into this
// list.
std::vector<std::string> Tshisanhyou1PForm::ReportItems() const {
  const TAppState& state = FDM.State();
  return {state.TitleBS, state.TitlePL + "(実績差異)", state.TitlePL + "(予算差異)"};
}

TTrialBalanceFilterOptions Tshisanhyou1PForm::FilterOptions() const {
  // Clamps as Title does, so title and rows describe the same report: 7 reads as the budget, -1 as
  // the balance sheet.
  return {TTrialBalanceKind(std::clamp(ReportKind, 0, 2)), ZeroAccounts, Range, ZeroMajor};
}

std::string Tshisanhyou1PForm::Title() const {
  const int32_t seiri = FDM.State().SeiriMode;
  return ReportItems()[size_t(std::clamp(ReportKind, 0, 2))] +
         SEIRI_SUFFIX[seiri >= 0 && seiri <= 2 ? seiri : 0];
}

std::unique_ptr<TPrintedReport> Tshisanhyou1PForm::Print(TTrialBalancePrint print) {
  // Each check returns at once on a refusal, so the user sees one message at a time, for the first
  // bad field.
  const std::optional<int32_t> rowHeight =
      CheckWholeNumber(RowHeight, RowHeightField, MinRowHeight, MaxRowHeight, FSink);
  if (!rowHeight) return nullptr;
  const std::optional<int32_t> fontSize =
      CheckWholeNumber(FontSize, FontSizeField, MinFontSize, MaxFontSize, FSink);
  if (!fontSize) return nullptr;
  const std::optional<int32_t> margin =
      CheckWholeNumber(LeftMargin, LeftMarginField, 0, MaxLeftMarginTyped, FSink);
  if (!margin) return nullptr;
  const TTrialBalanceFilterOptions options = FilterOptions();
  if (print == TTrialBalancePrint::C && options.Kind == TTrialBalanceKind::Budget) return nullptr;

  TListLayout layout;
  layout.Title = Title();
  // The check accepts up to 99, but a typed 25 is laid out at 19.
  layout.LeftMarginMm = std::min(*margin, MaxLeftMargin);
  // Millimetres to whole pixels at 96 dots per inch, as the layouts hold them.
  layout.RowHeightMm = fw::UnitsToMm(std::trunc(*rowHeight * fw::UnitsPerMm));
  layout.FontSize = *fontSize;
  ChooseColumns(options.Kind, print, layout);

  auto report = std::make_unique<TPrintedReport>();
  const bool balanceSheet = options.Kind == TTrialBalanceKind::BalanceSheet;
  std::string sql;
  // Print C sets no group field, so its accounts run by code alone.
  if (print == TTrialBalancePrint::C) {
    sql = balanceSheet ? "Select * From kamoku where (kamoku.FlgB=1) Order By Code "
                       : "Select * From kamoku where (kamoku.FlgB=2) Order By Code ";
  } else {
    sql = balanceSheet ? "Select * From kamoku where (kamoku.FlgB=1) Order By FlgC , code "
                       : "Select * From kamoku where (kamoku.FlgB=2) Order By code ";
  }
  // The extra fields are needed even where no column shows them: code links the details, FlgA
  // decides the shading and FlgC the grouping.
  report->Rows =
      ReadRows(FDM, sql, MakeFilter(options), FieldsOf(layout.Columns, {"code", "FlgA", "FlgC"}));
  // Print A reads no details. For B and C the linking key is added by hand, as their first detail
  // column is blank and would not bring it in.
  if (print == TTrialBalancePrint::B) {
    report->Details = ReadRows(FDM, "Select * From hojokamoku Order By kamoku_CD , hojo_CD", "",
                               FieldsOf(layout.DetailColumns, {"kamoku_CD"}));
  } else if (print == TTrialBalancePrint::C) {
    report->Details = ReadRows(FDM, "Select * From WTBL7 Order By code , tekiyoumei", "",
                               FieldsOf(layout.DetailColumns, {"code"}));
  }

  korval::TKORVALTable& head = FDM.DispHead();
  // The header table may already be open. It is closed after the reading either way, so callers
  // cannot count on it staying open.
  if (!head.Active()) head.Open();
  const TReportHeadTexts texts = ReadHeadTexts(FDM, head);
  head.Close();
  LayList(*report, layout, texts);

  fw::TReport& layoutReport = report->Report;
  // The child band carries the detail rows, which print A does not have.
  layoutReport.FindBand("Child1").Visible = print != TTrialBalancePrint::A;
  SetZeroDisplay(layoutReport, report->AmountMemos, ZeroDisplay == 1);
  layoutReport.FindMemo("SysMemo2").Visible = PrintDate == 0;
  fw::TShape& shade = layoutReport.FindShape("Shapecolor");
  shade.Visible = Shading == 0;
  auto& master = static_cast<fw::TDataBand&>(layoutReport.FindBand("masterData1"));
  // This runs while the report is being prepared, after Print has returned. It refers to a shape
  // of the report, which sits on the heap and so keeps its address when the pointer is handed
  // over; it must not be used once the report is gone.
  master.OnRowStyle = [&shade](const fw::TReportRowSource& row, fw::TRowStyle& style) {
    const fw::TReportValue level = row.FieldValue("FlgA");
    // The kind is tested before AsInteger is called. Only level 3 exactly is shaded; a level-5 row
    // stays white.
    const bool major = level.Kind() == fw::TReportValue::TKind::Integer && level.AsInteger() == 3;
    style.SetFill(shade, major ? MAJOR_SHADE : fw::ColorWhite);
  };
  return report;
}

}  // namespace app::reports
