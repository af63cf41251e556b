/*
 * Lays out a statement as a report design: a page header with title, names and column headings,
 * one data band over the report's rows, a closing line and a page number. The constructor fixes
 * the row fields, and the columns and shades of the spec refer to them by name. Prepare only
 * builds the design and adds a page for it, so it is meant to run once per report. The row values
 * are read, and the shading handler is called, when the report is rendered later.
 */
#include "app/reports/budget/statement_report.h"

#include <cmath>

namespace app::reports {

namespace {

// Positions and sizes are cut to whole units separately, so a box's right edge can fall up to one
// unit short of its neighbour's left edge.
double Units(double mm) { return std::trunc(fw::MmToUnits(mm)); }
fw::TRectF Mm(double left, double top, double width, double height) {
  return {Units(left), Units(top), Units(width), Units(height)};
}

constexpr double PAGE_WIDTH = 180;  // mm inside the margins of A4 portrait
constexpr double HEADING_TOP = 24;

}  // namespace

TStatementReport::TStatementReport(std::vector<std::string> fields) : FRows(std::move(fields)) {}

void TStatementReport::Prepare(const TStatementSpec& spec) {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = fw::TOrientation::Portrait;
  // At the default left margin of 20 mm, A4's 210 mm less 20 and 10 leaves exactly PAGE_WIDTH.
  // Another left margin moves the contents but does not resize them.
  page.Margins = {double(spec.LeftMargin), 10, 10, 10};

  // The column headings take 7 mm from HEADING_TOP, so the 32 mm band leaves 1 mm under them.
  fw::TBand& header = page.SetPageHeader("PageHeader1", Units(HEADING_TOP + 8));
  fw::TMemo& title = header.AddMemo("memoTitle", Mm(0, 0, PAGE_WIDTH, 8));
  title.SetText(spec.Title);
  title.FontSize = 14;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  title.HAlign = fw::THAlign::Center;
  fw::TMemo& stamp = header.AddSystemMemo("SysMemo2", Mm(PAGE_WIDTH - 60, 2, 60, 5));
  stamp.SetParts({fw::TMemoPart::Date(), fw::TMemoPart::Literal("   "), fw::TMemoPart::Time()});
  stamp.HAlign = fw::THAlign::Right;
  stamp.WordWrap = false;
  stamp.Visible = spec.PrintStamp;
  fw::TMemo& period = header.AddMemo("memoStartEnd", Mm(0, 9, PAGE_WIDTH, 5));
  period.SetText(spec.Period);
  period.HAlign = fw::THAlign::Center;
  fw::TMemo& corporation = header.AddMemo("Memohoujinmei", Mm(0, 15, 100, 5));
  corporation.SetText(spec.Corporation);
  corporation.Visible = spec.ShowCorporation;
  fw::TMemo& facility = header.AddMemo("Memobumon", Mm(100, 15, 50, 5));
  facility.SetText(spec.Facility);
  facility.Visible = spec.ShowFacility;
  // Shares the period's box: the period is centred in it and the date stands at its right end.
  fw::TMemo& date = header.AddMemo("memo3", Mm(0, 9, PAGE_WIDTH, 5));
  date.SetText(spec.PrintDate);
  date.HAlign = fw::THAlign::Right;
  fw::TMemo& unit = header.AddMemo("Memo2", Mm(0, 15, PAGE_WIDTH, 5));
  unit.SetText("（単位 : 円）");
  unit.HAlign = fw::THAlign::Right;
  fw::TShape& frame = header.AddShape("Shape1", Mm(0, HEADING_TOP, PAGE_WIDTH, 7));
  frame.Framed = true;
  frame.Fill = fw::FromTColor(0x00F0F0F0);

  fw::TDataBand& data = page.AddMasterData("masterData1", Units(spec.RowSpacing), FRows);
  data.Font.SizePt = spec.FontSize;
  std::vector<TStatementShade> shades = spec.Shades;
  if (shades.empty()) shades.push_back({"Shapecolor", "FlgA", 0, PAGE_WIDTH});
  // The row handler keeps these pointers, so the shapes must stay where they are for as long as
  // the report is rendered.
  std::vector<std::pair<fw::TShape*, std::string>> shapes;
  for (const TStatementShade& s : shades) {
    fw::TShape& shape = data.AddShape(s.Shape, Mm(s.Left, 0, s.Width, spec.RowSpacing));
    shape.Fill = fw::ColorWhite;
    // Without shading the shape is hidden; the row handler still sets its colour, to no effect.
    shape.Visible = spec.Shade;
    shapes.emplace_back(&shape, s.LevelField);
  }
  int heading = 1;
  for (const TStatementColumn& column : spec.Columns) {
    // Only amount columns and columns without a field use up a heading number: a text column
    // "MemoF1" followed by two amounts gives "HeadMemoF1", "H1" and "H2".
    fw::TMemo& h =
        header.AddMemo(column.Amount || column.Field.empty() ? "H" + std::to_string(heading++)
                                                             : "Head" + column.Name,
                       Mm(column.Left, HEADING_TOP, column.Width, 7));
    h.SetText(column.Heading);
    h.HAlign = fw::THAlign::Center;
    h.VAlign = fw::TVAlign::Center;
    h.FontFace = fw::TFontFace::Gothic;
    h.Frame.Left = true;
    h.Frame.Width = 0.5;
    fw::TMemo& value = data.AddMemo(column.Name, Mm(column.Left, 0, column.Width, spec.RowSpacing));
    value.SetDataField(column.Field);
    value.VAlign = fw::TVAlign::Center;
    value.WordWrap = false;
    if (column.Amount) {
      value.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
      value.HAlign = fw::THAlign::Right;
      value.GapX = Units(1);
      value.HideZeros = spec.HideZeros;
    } else {
      value.GapX = Units(1);
    }
  }
  data.AddLine("LineRow", Mm(0, spec.RowSpacing, PAGE_WIDTH, 0)).PenWidth = 0.2;
  // Level-3 rows are shaded; a sheet of two sides shades each side by its
  // own level.
  const fw::TRgb colour = fw::FromTColor(spec.ShadeColor);
  // Shapes and colour are captured by value because this runs during rendering, after Prepare and
  // its spec are gone.
  data.OnRowStyle = [shapes, colour](const fw::TReportRowSource& source, fw::TRowStyle& style) {
    for (const auto& [shape, field] : shapes) {
      const fw::TReportValue level = source.FieldValue(field);
      // The kind is tested first, so a level that is empty or not an integer counts as unshaded,
      // such as that of a side with no row left.
      const bool major = level.Kind() == fw::TReportValue::TKind::Integer && level.AsInteger() == 3;
      style.SetFill(*shape, major ? colour : fw::ColorWhite);
    }
  };

  // Draws the thick line that closes the table after the last row.
  fw::TBand& summary = page.SetSummary("ReportSummary1", Units(2));
  summary.AddLine("Line3", Mm(0, 0, PAGE_WIDTH, 0)).PenWidth = 1;
  fw::TBand& footer = page.SetPageFooter("PageFooter1", Units(8));
  fw::TSystemMemo& pageNo = footer.AddSystemMemo("SysMemoPage", Mm(0, 2, PAGE_WIDTH, 5));
  pageNo.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  pageNo.HAlign = fw::THAlign::Center;
}

}  // namespace app::reports
