/*
 * Turns the print options and the computed monthly table into a prepared report. FormShow loads
 * the remembered options and FormClose stores them; between the two the caller edits Options.
 * Button2Click first has CheckNumbers validate the typed numbers, then reads the rows chosen by
 * SqlText and copies them into the report, adds heading data from the "Head" table and finishes
 * with Prepare. It reads the table as last computed and does not recompute it, so Title is right
 * only if Options.View matches that computation.
 */
#include "app/reports/monthly/tukibetu_print.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/reports/monthly/monthly_report.h"
#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "app/totals/heigou.h"
#include "app/totals/monthly/monthly_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Keeps a stored choice inside its radio group, so a setting out of range, such as 7 for a group
// of two, becomes the last item, 1.
int32_t Item(int32_t stored, int32_t items) { return std::clamp(stored, 0, items - 1); }

// A whole number typed into an edit: ASCII or full-width digits, blanks
// around them ignored; nothing for any other text.
std::optional<int32_t> WholeNumber(const std::string& text) {
  constexpr std::string_view FULL_ZERO = "\xEF\xBC\x90";   // "０"
  constexpr std::string_view FULL_BLANK = "\xE3\x80\x80";  // U+3000
  std::string digits;
  bool ended = false;  // a blank after the digits
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = std::string_view(text).substr(i);
    char digit = 0;
    size_t length = 1;
    if (rest[0] >= '0' && rest[0] <= '9') {
      digit = rest[0];
    } else if (rest.size() >= 3 && rest.substr(0, 2) == FULL_ZERO.substr(0, 2) &&
               static_cast<unsigned char>(rest[2]) >= 0x90 &&
               static_cast<unsigned char>(rest[2]) <= 0x99) {
      digit = char('0' + (static_cast<unsigned char>(rest[2]) - 0x90));
      length = 3;
    } else if (rest[0] == ' ') {
      // Blanks before the first digit leave this false. " 15 " is therefore accepted, while "1 5"
      // is refused when the 5 arrives.
      ended = !digits.empty();
    } else if (rest.substr(0, 3) == FULL_BLANK) {
      ended = !digits.empty();
      length = 3;
    } else {
      return std::nullopt;
    }
    // Zero means no digit was read in this step; the character '0' has a code other than zero and
    // passes.
    if (digit != 0) {
      if (ended) return std::nullopt;
      digits += digit;
    }
    i += length;
  }
  // At most four digits, leading zeros included, so stoi cannot overflow. Signs and decimal points
  // were already refused above.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  return std::stoi(digits);
}

// A report field value: amounts as amounts, flags as whole numbers.
fw::TReportValue ValueOf(const fw::TField& field) {
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case fw::TFieldType::ftCurrency:
      return field.AsCurrency();
    case fw::TFieldType::ftString:
    case fw::TFieldType::ftFixedChar:
      return field.AsString();
    default:
      return int64_t{field.AsInteger()};
  }
}

}  // namespace

// Divides the width left after the margin and a fixed 80 among the value columns, rounding down.
// With margin 15 and 13 columns, paper 0 upright gives (210 - 15 - 80) / 13 = 8 and sideways (297
// - 15 - 80) / 13 = 15. At least one column is assumed, so there is no division by zero, and the
// width never goes negative.
TMonthlyGeometry GeometryOf(int32_t paper, int32_t orientation, int32_t leftMargin,
                            int32_t columns) {
  TMonthlyGeometry g;
  const bool landscape = orientation == 1;
  if (paper == 1) {
    g.PaperWidth = landscape ? 420 : 297;
  } else {
    g.PaperWidth = landscape ? 297 : 210;
  }
  g.LeftMargin = leftMargin;
  g.Columns = std::max(columns, 1);
  g.ColumnWidth = std::max(0, (g.PaperWidth - leftMargin - 80) / g.Columns);
  return g;
}

TtukibetuPForm::TtukibetuPForm(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

TtukibetuPForm::~TtukibetuPForm() = default;

// Each slot number must match the one FormClose writes. With nothing stored, the options keep
// their present values.
void TtukibetuPForm::FormShow(int32_t reportKind, int32_t view) {
  const TFormSettings settings(FDM.Program(), RegistID);
  TMonthlyPrintOptions& o = Options;
  if (settings.Found()) {
    o.ZeroRows = Item(settings.P(1, o.ZeroRows), 2);
    o.Range = Item(settings.P(2, o.Range), 4);
    o.BigZero = Item(settings.P(3, o.BigZero), 2);
    o.ZeroShow = Item(settings.P(4, o.ZeroShow), 2);
    o.Shade = Item(settings.P(8, o.Shade), 2);
    o.Orientation = Item(settings.P(10, o.Orientation), 2);
    o.Paper = Item(settings.P(11, o.Paper), 2);
    o.RowSpacing = settings.S(1, o.RowSpacing);
    o.FontSize = settings.S(2, o.FontSize);
    o.Edit3 = settings.S(3, o.Edit3);
    // An empty margin keeps the form's own.
    o.LeftMargin = settings.S(4, o.LeftMargin);
  }
  // View and report kind come from the caller each time and are not among the stored settings.
  o.View = view == 1 ? 1 : 0;
  o.ReportKind = reportKind == 1 ? 1 : 0;
}

void TtukibetuPForm::FormClose() {
  TFormSettings settings(FDM.Program(), RegistID);
  const TMonthlyPrintOptions& o = Options;
  settings.SetP(1, o.ZeroRows);
  settings.SetP(2, o.Range);
  settings.SetP(3, o.BigZero);
  settings.SetP(4, o.ZeroShow);
  settings.SetP(8, o.Shade);
  settings.SetP(10, o.Orientation);
  settings.SetP(11, o.Paper);
  settings.SetS(1, o.RowSpacing);
  settings.SetS(2, o.FontSize);
  settings.SetS(3, o.Edit3);
  settings.SetS(4, o.LeftMargin);
  settings.Save();
}

// Each condition starts with "and" because SqlText has already opened the where clause. The two
// choices add up: with ZeroRows 1, BigZero 0 and Range 2, an unmarked row with FlgA 2 passes the
// range but fails the first condition, while one with FlgA 3 passes both.
std::string TtukibetuPForm::tukibetuFilter() const {
  std::string conditions;
  if (Options.ZeroRows == 1) {
    conditions = Options.BigZero == 1 ? " and kubun=1 " : " and ((kubun=1) or (FlgA>=3))  ";
  }
  switch (Options.Range) {
    case 1:
      conditions += " and (FlgE<>1) ";
      break;
    case 2:
      conditions += " and ((FlgA>=2) or (FlgG=999) or (FlgG=112) ) ";
      break;
    case 3:
      conditions += " and ((FlgA>=3) or (FlgG=999) or (FlgG=112) ) ";
      break;
    default:
      break;
  }
  return conditions;
}

std::string TtukibetuPForm::SqlText() const {
  if (Options.ReportKind == 0) {
    return "Select * From Mtukibetu where FlgB=1 " + tukibetuFilter() + " Order By FlgC,code";
  }
  return "Select * From Mtukibetu where FlgB>=2 " + tukibetuFilter() + " Order By code";
}

std::string TtukibetuPForm::Title() const {
  const TAppState& state = FDM.State();
  return (Options.ReportKind == 0 ? state.TitleBS : state.TitlePL) +
         (Options.View == 1 ? "の月別累計" : "の月別増減");
}

// Checks the fields in table order and stops at the first bad one, so the user gets one message at
// a time. The limits are inclusive.
std::optional<TMonthlyPrintNumbers> TtukibetuPForm::CheckNumbers() const {
  struct TCheck {
    const std::string& Text;
    const char* Name;
    int32_t Min, Max;
    // A pointer to member lets the one loop store each value in its own field.
    int32_t TMonthlyPrintNumbers::*Target;
  };
  const TCheck checks[] = {
      {Options.RowSpacing, "行間隔", RowSpacingMin, RowSpacingMax,
       &TMonthlyPrintNumbers::RowSpacing},
      {Options.FontSize, "フォントサイズ", FontSizeMin, FontSizeMax,
       &TMonthlyPrintNumbers::FontSize},
      {Options.LeftMargin, "左余白", LeftMarginMin, LeftMarginMax,
       &TMonthlyPrintNumbers::LeftMargin},
  };
  TMonthlyPrintNumbers numbers;
  for (const TCheck& c : checks) {
    const std::optional<int32_t> value = WholeNumber(c.Text);
    if (!value || *value < c.Min || *value > c.Max) {
      FSink.Show(std::string(c.Name) + "は" + std::to_string(c.Min) + "から" +
                     std::to_string(c.Max) + "までの整数で入力してください。",
                 "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return std::nullopt;
    }
    numbers.*c.Target = *value;
  }
  return numbers;
}

// Returns null when a number was refused; the user has then been told, and the caller must not go
// on to print.
std::unique_ptr<TMonthlyReport> TtukibetuPForm::Button2Click() {
  const std::optional<TMonthlyPrintNumbers> numbers = CheckNumbers();
  if (!numbers) return nullptr;
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Session().SessionName());
  query.SetDatabaseName(FDM.Work().DatabaseName());
  query.SetSQL(SqlText());
  query.Open();
  std::vector<std::string> fields;
  // The field order here is also the order of the values in each row, so the two loops over the
  // query have to stay alike.
  for (int i = 0; i < query.FieldCount(); ++i) fields.push_back(query.Fields(i)->FieldName());
  auto report = std::make_unique<TMonthlyReport>(fields);
  for (; !query.Eof(); query.Next()) {
    fw::TVectorRowSource::TRow row;
    for (int i = 0; i < query.FieldCount(); ++i) row.push_back(ValueOf(*query.Fields(i)));
    // The report gets its own copy of the rows, so the query can be closed before anything is
    // drawn.
    report->Rows().AddRow(std::move(row));
  }
  query.Close();

  TMonthlyReportSpec spec;
  // A full year gives 13: twelve months and the total. The max covers a table with fewer fields
  // than TukiStartCol.
  const int32_t n = std::max(0, int32_t(fields.size()) - totals::TukiStartCol);
  for (int32_t k = 0; k < n; ++k) {
    const std::string& field = fields[size_t(totals::TukiStartCol + k)];
    // The untrimmed name is the one the rows were registered under; just the printed title is
    // trimmed.
    spec.ValueFields.push_back(field);
    spec.ValueTitles.push_back(totals::NormalizeSpacesTrim(field));
  }
  const TAppState& state = FDM.State();
  spec.Title = Title() + (state.SeiriMode == 1 ? " 【整理伝票を除く】" : "");
  spec.Corporation = state.Houjinmei;
  {
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
    head->Open();
    // With no row in "Head" the period and facility stay as the spec starts out, and the report is
    // still made.
    if (!head->IsEmpty()) {
      const fw::TField& from = *head->FieldByName("自期日");
      const fw::TField& to = *head->FieldByName("至期日");
      // The period is printed when both ends are known, not with one of them alone.
      if (!from.IsNull() && !to.IsNull()) {
        spec.Period = FDM.dspDate(from.AsDateTime(), 1) + "   " + FDM.dspDate(to.AsDateTime(), 2);
      }
      spec.Facility = head->FieldByName("施設名")->AsString();
    }
  }
  spec.ReportKind = Options.ReportKind;
  // The option counts the other way round: item 0 turns shading on.
  spec.Shade = Options.Shade == 0;
  spec.Paper = Options.Paper;
  spec.Orientation = Options.Orientation;
  spec.Numbers = *numbers;
  spec.Geometry = GeometryOf(Options.Paper, Options.Orientation, numbers->LeftMargin, n);
  // Prepare comes last, once the rows and the whole spec are in place.
  report->Prepare(spec);
  return report;
}

}  // namespace app::reports
