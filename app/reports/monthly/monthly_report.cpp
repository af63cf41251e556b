/*
 * The layout is built once, in the constructor, with all its parts named and all column memos in
 * place. Prepare then finds those parts by name and fits them to one spec: texts, column
 * positions, sizes, visibility and paper. The rows must be loaded through Rows() before Prepare is
 * called, because it scans them to choose the font size of the figures. The row shading is decided
 * later, by a callback that Prepare installs on the data band.
 */
#include "app/reports/monthly/monthly_report.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/exceptions.h"

namespace app::reports {

namespace {

// Millimetres typed or worked out become report units cut to whole units.
double Units(double mm) { return std::trunc(fw::MmToUnits(mm)); }

// Each of the four values is cut by itself, so a right edge may land slightly short of the same
// position converted in one step.
fw::TRectF Mm(double left, double top, double width, double height) {
  return {Units(left), Units(top), Units(width), Units(height)};
}

// Column k uses "Memo" 3 + k as heading and 34 + k as value, so the last one, k = 12, has "Memo15"
// and "Memo46". Prepare relies on the same numbering to find them again.
constexpr int32_t FIRST_HEADING = 3;  // "Memo3"
constexpr int32_t FIRST_VALUE = 34;   // "Memo34"
constexpr double HEADER_HEIGHT = 30;  // mm
constexpr double HEADING_TOP = 22;
constexpr double HEADING_HEIGHT = 7;
constexpr double VALUE_GAP_MM = 1;
const fw::TRgb SHADE_GREY = fw::FromTColor(0x00DFDFDF);

std::string MemoName(int32_t n) { return "Memo" + std::to_string(n); }

// Characters of an amount printed whole with separators ("-1,234,567": 10).
int32_t AmountWidth(rtl::TCurrency amount) {
  int64_t yen = amount.Raw() / rtl::TCurrency::Scale;
  int32_t chars = yen < 0 ? 1 : 0;
  int32_t digits = 1;
  for (yen = yen < 0 ? -yen : yen; yen >= 10; yen /= 10) ++digits;
  // One separator for every three digits after the first: 999 has (3 - 1) / 3 = 0, 1000 has 1, and
  // 1234567 has 2, which with 7 digits and a minus sign makes 10.
  return chars + digits + (digits - 1) / 3;
}

// The font size at which `chars` half-width characters fit in `widthMm`:
// the size asked when they fit, else the largest half point below that
// fits, never under 3 points.
double FittingFontSize(double asked, int32_t chars, double widthMm) {
  constexpr double MM_PER_POINT = 25.4 / 72;
  // No amounts were found, so there is nothing to fit; this also keeps zero out of the division
  // below.
  if (chars <= 0) return asked;
  // A half-width character is taken as half the font size wide. Ten characters in 12 mm give 12 /
  // (10 * 0.5 * 0.3528) = 6.8 points, which is cut to 6.5 below.
  const double fits = widthMm / (chars * 0.5 * MM_PER_POINT);
  if (fits >= asked) return asked;
  return std::max(3.0, std::floor(fits * 2) / 2);
}

}  // namespace

// FRows gets its fields first because Build attaches it to the data band.
TMonthlyReport::TMonthlyReport(std::vector<std::string> fields) : FRows(std::move(fields)) {
  Build();
}

void TMonthlyReport::Build() {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = fw::TOrientation::Landscape;

  fw::TBand& header = page.SetPageHeader("PageHeader1", Units(HEADER_HEIGHT));
  // The 200 mm widths here and on the lines and shapes are only starting values; Prepare replaces
  // them with the report width of the spec. "Meisyou" and "bumonmei" keep their 120 mm.
  fw::TMemo& title = header.AddMemo("MemoTitle", Mm(0, 0, 200, 8));
  title.FontSize = 14;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  title.HAlign = fw::THAlign::Center;
  header.AddMemo("Meisyou", Mm(0, 9, 120, 5)).FontFace = fw::TFontFace::Gothic;
  header.AddMemo("bumonmei", Mm(0, 15, 120, 5)).FontFace = fw::TFontFace::Gothic;
  fw::TMemo& period = header.AddMemo("MemoStart", Mm(0, 9, 200, 5));
  period.HAlign = fw::THAlign::Center;
  fw::TMemo& unit = header.AddMemo("MemoUnit", Mm(0, 15, 200, 5));
  unit.SetText("（単位：円）");
  unit.HAlign = fw::THAlign::Right;
  fw::TShape& frame = header.AddShape("Shape1", Mm(0, HEADING_TOP, 200, HEADING_HEIGHT));
  frame.Framed = true;
  frame.Fill = fw::FromTColor(0x00F0F0F0);
  fw::TMemo& names = header.AddMemo(
      "MemoKamokuTitle", Mm(0, HEADING_TOP, TMonthlyGeometry::NameWidth, HEADING_HEIGHT));
  names.SetText("科　　目　　名");
  names.HAlign = fw::THAlign::Center;
  names.VAlign = fw::TVAlign::Center;
  names.FontFace = fw::TFontFace::Gothic;
  for (int32_t k = 0; k < MaxColumns; ++k) {
    fw::TMemo& heading =
        header.AddMemo(MemoName(FIRST_HEADING + k), Mm(0, HEADING_TOP, 10, HEADING_HEIGHT));
    heading.HAlign = fw::THAlign::Center;
    heading.VAlign = fw::TVAlign::Center;
    heading.FontFace = fw::TFontFace::Gothic;
    heading.Frame.Left = true;
    heading.Frame.Width = 0.5;
  }

  fw::TDataBand& data = page.AddMasterData("MasterData1", Units(5), FRows);
  // With a height of 0 the header takes no room; it is there to split the rows by "FlgC", so that
  // the footer with "Line4" closes each group.
  fw::TGroupHeader& group = page.AddGroupHeader("GroupHeader1", 0, data, "FlgC");
  fw::TBand& groupFooter = page.AddGroupFooter("GroupFooter1", Units(1), group);
  groupFooter.AddLine("Line4", Mm(0, 0, 200, 0)).PenWidth = 1;
  data.Stretch = true;
  data.AddShape("ShapeColor", Mm(0, 0, 200, 5)).Fill = fw::ColorWhite;
  fw::TMemo& name = data.AddMemo("MemoKamoku", Mm(1, 0, TMonthlyGeometry::NameWidth - 1, 5));
  name.SetDataField("科目名");
  name.VAlign = fw::TVAlign::Center;
  name.WordWrap = false;
  for (int32_t k = 0; k < MaxColumns; ++k) {
    fw::TMemo& value = data.AddMemo(MemoName(FIRST_VALUE + k), Mm(0, 0, 10, 5));
    // This gives separators and no decimals; the blank for zero comes from HideZeros, which
    // Prepare sets.
    value.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
    value.HAlign = fw::THAlign::Right;
    value.VAlign = fw::TVAlign::Center;
    value.WordWrap = false;
    // Right-aligned 1 mm inside the column, so neighbouring figures never touch.
    value.GapX = Units(VALUE_GAP_MM);
  }
  data.AddLine("LineRow", Mm(0, 5, 200, 0)).PenWidth = 0.2;

  fw::TBand& summary = page.SetSummary("ReportSummary1", Units(2));
  summary.AddLine("Line3", Mm(0, 0, 200, 0)).PenWidth = 1;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", Units(8));
  fw::TSystemMemo& pageNo = footer.AddSystemMemo("SysMemoPage", Mm(0, 2, 200, 5));
  pageNo.SetParts(
      {fw::TMemoPart::Literal("- "), fw::TMemoPart::Page(), fw::TMemoPart::Literal(" -")});
  pageNo.HAlign = fw::THAlign::Center;
}

void TMonthlyReport::Prepare(const TMonthlyReportSpec& spec) {
  const int32_t n = int32_t(spec.ValueFields.size());
  // Checked before anything is changed, so a refused spec with, say, 14 columns leaves the layout
  // as it was.
  if (n > MaxColumns) throw rtl::Exception("月別集計の印刷は１３列までです。");
  const TMonthlyGeometry& g = spec.Geometry;
  const double width = g.ReportWidth();
  const double row = spec.Numbers.RowSpacing;

  FReport.FindMemo("MemoTitle").SetText(spec.Title);
  FReport.FindMemo("MemoTitle").Width = Units(width);
  FReport.FindMemo("meisyou").SetText(spec.Corporation);
  FReport.FindMemo("MemoStart").SetText(spec.Period);
  FReport.FindMemo("MemoStart").Width = Units(width);
  FReport.FindMemo("MemoUnit").Width = Units(width);
  FReport.FindMemo("bumonmei").SetText(spec.Facility);
  FReport.FindMemo("SysMemoPage").Width = Units(width);

  for (int32_t k = 0; k < MaxColumns; ++k) {
    fw::TMemo& heading = FReport.FindMemo(MemoName(FIRST_HEADING + k));
    fw::TMemo& value = FReport.FindMemo(MemoName(FIRST_VALUE + k));
    // Hiding every pair first lets the same report be prepared again with fewer columns: after 13
    // columns, a spec with 3 shows k = 0 to 2 and hides the rest.
    heading.Visible = value.Visible = false;
    value.HideZeros = true;
    if (k >= n) continue;
    heading.Visible = value.Visible = true;
    // ValueTitles must be at least as long as ValueFields, since the column count comes from
    // ValueFields alone.
    heading.SetText(spec.ValueTitles[size_t(k)]);
    heading.Left = value.Left = Units(g.ColumnLeft(k));
    heading.Width = value.Width = Units(g.ColumnWidth);
    value.Height = Units(row);
    value.SetDataField(spec.ValueFields[size_t(k)]);
  }
  FReport.FindMemo("MemoKamoku").Height = Units(row);

  // The widest amount decides the figures' size, so that no figure runs
  // into its neighbour's column on a narrow layout.
  int32_t widest = 0;
  // Only values of kind Currency are measured; text and plain integers do not affect the size. If
  // there are none, widest stays 0 and the asked size is kept.
  for (FRows.First(); !FRows.Eof(); FRows.Next()) {
    for (const std::string& field : spec.ValueFields) {
      const fw::TReportValue value = FRows.FieldValue(field);
      if (value.Kind() == fw::TReportValue::TKind::Currency) {
        widest = std::max(widest, AmountWidth(value.AsCurrency()));
      }
    }
  }
  // The gap is taken off both sides, so a 20 mm column leaves 18 mm. Ten characters would fit
  // there at 10.2 points, so an asked size of 8 stays 8. One size serves all columns, so figures
  // look alike across the row.
  const double figures =
      FittingFontSize(spec.Numbers.FontSize, widest, g.ColumnWidth - 2 * VALUE_GAP_MM);
  for (int32_t k = 0; k < MaxColumns; ++k)
    FReport.FindMemo(MemoName(FIRST_VALUE + k)).FontSize = figures;

  for (const char* line : {"Line3", "Line4", "LineRow"})
    FReport.FindLine(line).Width = Units(width);
  FReport.FindLine("LineRow").Top = Units(row);
  FReport.FindLine("Line4").Visible = spec.ReportKind == 0;
  FReport.FindShape("Shape1").Width = Units(width);
  fw::TShape& shade = FReport.FindShape("ShapeColor");
  shade.Width = Units(width);
  shade.Height = Units(row);
  shade.Visible = spec.Shade;

  fw::TDataBand& data = static_cast<fw::TDataBand&>(FReport.FindBand("MasterData1"));
  data.Height = Units(row);
  // The band keeps the asked size; only the value memos take the reduced one.
  data.Font.SizePt = spec.Numbers.FontSize;
  // The callback runs after Prepare has returned. Capturing shade by reference works because it
  // refers to the shape inside FReport and not to a local object. A row whose "FlgA" is not an
  // integer counts as not level 3 and turns white.
  data.OnRowStyle = [&shade](const fw::TReportRowSource& source, fw::TRowStyle& style) {
    const fw::TReportValue level = source.FieldValue("FlgA");
    const bool grey = level.Kind() == fw::TReportValue::TKind::Integer && level.AsInteger() == 3;
    style.SetFill(shade, grey ? SHADE_GREY : fw::ColorWhite);
  };

  fw::TReportPage& page = FReport.FindPage("page1");
  page.SetPaperSize(spec.Paper == 1 ? fw::PaperA3 : fw::PaperA4);
  page.Orientation =
      spec.Orientation == 1 ? fw::TOrientation::Landscape : fw::TOrientation::Portrait;
  page.Margins = {double(g.LeftMargin), 10, 10, 5};
}

}  // namespace app::reports
