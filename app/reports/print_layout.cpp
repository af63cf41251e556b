/*
 * Lays out a list report on A4: a page header with the title, period, seal boxes and column
 * titles, then the row band, an optional rule after each group, optional detail rows and the page
 * number. ReadHeadTexts supplies the heading texts and RowsOf copies a dataset into a row source;
 * LayList builds the page from such texts and the row sources held by the report. Measures are in
 * millimetres and are converted to report units as objects are placed. Number cells share one
 * sequence of names, memoF1 onwards, across the master and detail bands, and SetZeroDisplay finds
 * them again by those names.
 */
#include "app/reports/print_layout.h"

#include <cmath>

#include "app/shell/data_module.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

constexpr double RIGHT_MARGIN_MM = 10;
// The column titles start at 27 mm and are 6 mm high, so they end exactly on the header's lower
// edge and touch the first row. Change the three measures together.
constexpr double HEADER_MM = 33;
constexpr double TITLE_ROW_MM = 27;  // top of the column titles
constexpr double SEAL_WIDTH_MM = 13;
const fw::TRgb TITLE_FILL = fw::FromTColor(0x00E8E8E8);
const fw::TRgb RULE_COLOUR = fw::FromTColor(0x00A0A0A0);

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// Adds a vertically centred memo without word wrap and returns it, so that the caller can still
// adjust its font, frame or gap.
fw::TMemo& Text(fw::TBand& band, const std::string& name, fw::TRectF box, std::string text,
                fw::THAlign align = fw::THAlign::Left) {
  fw::TMemo& memo = band.AddMemo(name, box);
  memo.SetText(std::move(text));
  memo.HAlign = align;
  memo.VAlign = fw::TVAlign::Center;
  memo.WordWrap = false;
  return memo;
}

void LayHeader(fw::TReportPage& page, double width, const TListLayout& layout,
               const TReportHeadTexts& head) {
  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(HEADER_MM));
  fw::TMemo& title =
      Text(header, "memoTitle", Mm(0, 0, width, 8), layout.Title, fw::THAlign::Center);
  title.FontSize = 14;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  // The period is set around the middle of the width. On 180 mm the start text ends at 84 mm, the
  // sign fills 84 to 96 and the end text begins at 96; the corporation's name stops at 28, 2 mm
  // before the start text's box.
  Text(header, "memoStart", Mm(width / 2 - 60, 9, 54, 5), head.Start, fw::THAlign::Right);
  Text(header, "memoKara", Mm(width / 2 - 6, 9, 12, 5), "～", fw::THAlign::Center);
  Text(header, "memoEnd", Mm(width / 2 + 6, 9, 54, 5), head.End);
  Text(header, "memoHoujin", Mm(0, 9, width / 2 - 62, 5), head.Corporation);
  Text(header, "memoShisetsu", Mm(0, 14, width / 2 - 62, 5), head.Facility);
  fw::TMemo& printed = header.AddSystemMemo("SysMemo2", Mm(0, 20, 60, 5));
  printed.SetParts({fw::TMemoPart::Literal("作成日 "), fw::TMemoPart::Date()});
  printed.VAlign = fw::TVAlign::Center;
  printed.WordWrap = false;
  // The seal boxes at the right, their captions on top.
  double left = width - SEAL_WIDTH_MM * double(head.Seals.size());
  // The row of boxes ends at the right edge: three seals on 180 mm start at 141. Each caption
  // takes 9 to 13 mm from the top and its box 13 to 25, which keeps clear of the column titles at
  // 27.
  for (size_t i = 0; i < head.Seals.size(); ++i, left += SEAL_WIDTH_MM) {
    fw::TMemo& seal = Text(header, "memoSeal" + std::to_string(i + 1),
                           Mm(left, 9, SEAL_WIDTH_MM, 4), head.Seals[i], fw::THAlign::Center);
    seal.Frame = fw::TFrame::All(0.5);
    seal.FontSize = 7;
    seal.GapX = 0;
    fw::TShape& box =
        header.AddShape("shapeSeal" + std::to_string(i + 1), Mm(left, 13, SEAL_WIDTH_MM, 12));
    box.Framed = true;
    box.FrameWidth = 0.5;
  }
  double x = 0;
  // The titles add up the same widths as LayCells does for the master band, which keeps each title
  // above its cells. Detail columns get no titles of their own.
  for (size_t i = 0; i < layout.Columns.size(); ++i) {
    const TPrintColumn& column = layout.Columns[i];
    fw::TMemo& cell =
        Text(header, "memoHead" + std::to_string(i + 1), Mm(x, TITLE_ROW_MM, column.WidthMm, 6),
             column.Title, fw::THAlign::Center);
    cell.Frame = fw::TFrame::All(0.5);
    cell.Fill = TITLE_FILL;
    cell.FontFace = fw::TFontFace::Gothic;
    x += column.WidthMm;
  }
}

// The cells of one row band; amount memos are numbered on from `amounts`.
void LayCells(fw::TBand& band, const std::vector<TPrintColumn>& columns, double rowHeightMm,
              const std::string& prefix, int& amounts) {
  double x = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TPrintColumn& column = columns[i];
    const double left = x;
    x += column.WidthMm;
    // A column without a field prints no cell, but its width is already added to x, so the cells
    // after it stay under their titles.
    if (column.Field.empty()) continue;
    const bool number = column.Kind == TCellKind::Money || column.Kind == TCellKind::Ratio ||
                        column.Kind == TCellKind::Count;
    // Number cells are named by the running count, the others by prefix and column position.
    // Master columns Code, Text, Money, Money become memoM1, memoM2, memoF1 and memoF2, and the
    // first number cell of the detail band is then memoF3.
    const std::string name =
        number ? "memoF" + std::to_string(++amounts) : prefix + std::to_string(i + 1);
    fw::TMemo& cell = band.AddMemo(name, Mm(left, 0, column.WidthMm, rowHeightMm));
    cell.SetDataField(column.Field);
    cell.VAlign = fw::TVAlign::Center;
    cell.WordWrap = false;
    cell.Frame = {false, false, false, true, 0.3, RULE_COLOUR};
    switch (column.Kind) {
      case TCellKind::Money:
        cell.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
        cell.HAlign = fw::THAlign::Right;
        break;
      case TCellKind::Ratio:
        cell.DisplayFormat = fw::TDisplayFormat::Number("%2.1n");
        cell.HAlign = fw::THAlign::Right;
        break;
      case TCellKind::Count:
        cell.DisplayFormat = fw::TDisplayFormat::Number("%d件");
        cell.HAlign = fw::THAlign::Right;
        break;
      case TCellKind::Date:
        cell.DisplayFormat = fw::TDisplayFormat::DateTime("yyyy-mm-dd");
        cell.HAlign = fw::THAlign::Center;
        break;
      case TCellKind::Code:
        cell.HAlign = fw::THAlign::Center;
        break;
      // Text is the one kind that keeps the memo's default alignment and format.
      case TCellKind::Text:
        break;
    }
  }
}

}  // namespace

// An empty dataset gives empty texts and no seals. Otherwise the dataset is moved to its first
// record, the only one read, and a null date leaves its text blank.
TReportHeadTexts ReadHeadTexts(const TDM& dm, fw::TDataSet& head) {
  TReportHeadTexts texts;
  if (head.IsEmpty()) return texts;
  head.First();
  texts.Corporation = head.FieldByName("法人名")->AsString();
  texts.Facility = head.FieldByName("施設名")->AsString();
  const fw::TField* from = head.FieldByName("自期日");
  const fw::TField* to = head.FieldByName("至期日");
  if (!from->IsNull()) texts.Start = dm.dspDate(from->AsDateTime(), 1);
  if (!to->IsNull()) texts.End = dm.dspDate(to->AsDateTime(), 2);
  // Empty captions are dropped, so the boxes close up: with only the first and third filled in,
  // two adjoining boxes are printed.
  for (const char* seal : {"職印１", "職印２", "職印３", "職印４", "職印５"}) {
    std::string caption = head.FieldByName(seal)->AsString();
    if (!caption.empty()) texts.Seals.push_back(std::move(caption));
  }
  return texts;
}

// Picks the report value by field type, so that number and date formats get a number or a date to
// work on and not text. A null field gives an empty value, not 0, and types not listed go over as
// text.
fw::TReportValue ReportValueOf(const fw::TField& field) {
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case fw::TFieldType::ftSmallint:
    case fw::TFieldType::ftInteger:
    case fw::TFieldType::ftWord:
    case fw::TFieldType::ftAutoInc:
    case fw::TFieldType::ftLargeint:
      return fw::TReportValue(field.AsLargeInt());
    case fw::TFieldType::ftCurrency:
    case fw::TFieldType::ftBCD:
      return fw::TReportValue(field.AsCurrency());
    case fw::TFieldType::ftFloat:
      return fw::TReportValue(field.AsFloat());
    case fw::TFieldType::ftDate:
    case fw::TFieldType::ftDateTime:
      return fw::TReportValue(fw::TReportDateTime{field.AsDateTime()});
    default:
      return fw::TReportValue(field.AsString());
  }
}

// Copies every record, with the values in the order of `columns`, so the rows no longer depend on
// the dataset's position. The dataset is left at its end.
std::unique_ptr<fw::TVectorRowSource> RowsOf(fw::TDataSet& set,
                                             const std::vector<std::string>& columns) {
  auto rows = std::make_unique<fw::TVectorRowSource>(columns);
  std::vector<const fw::TField*> fields;
  for (const std::string& name : columns) fields.push_back(set.FieldByName(name));
  for (set.First(); !set.Eof(); set.Next()) {
    fw::TVectorRowSource::TRow row;
    row.reserve(fields.size());
    for (const fw::TField* field : fields) row.push_back(ReportValueOf(*field));
    rows->AddRow(std::move(row));
  }
  return rows;
}

// `report.Rows` must be set before the call because it is dereferenced here; `report.Details` may
// be null, and then no detail band is made.
void LayList(TPrintedReport& report, const TListLayout& layout, const TReportHeadTexts& head) {
  fw::TReportPage& page = report.Report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = layout.Landscape ? fw::TOrientation::Landscape : fw::TOrientation::Portrait;
  page.Margins = {layout.LeftMarginMm, 10, RIGHT_MARGIN_MM, 10};
  // Read after the paper size and orientation are set. A4 portrait with a left margin of 20 mm
  // gives 210 - 20 - 10 = 180 mm.
  const double width = page.PaperWidthMm() - layout.LeftMarginMm - RIGHT_MARGIN_MM;
  // The row shade and the group rule follow the sum of the columns, which may differ from the
  // usable page width.
  double columnsWidth = 0;
  for (const TPrintColumn& column : layout.Columns) columnsWidth += column.WidthMm;
  LayHeader(page, width, layout, head);

  const double rowHeight = fw::MmToUnits(layout.RowHeightMm);
  fw::TDataBand& master = page.AddMasterData("MasterData1", rowHeight, *report.Rows);
  master.Font.SizePt = layout.FontSize;
  fw::TShape& shade = master.AddShape("ShapeColor", {0, 0, fw::MmToUnits(columnsWidth), rowHeight});
  shade.Fill = fw::ColorWhite;
  int amounts = 0;
  LayCells(master, layout.Columns, layout.RowHeightMm, "memoM", amounts);

  if (!layout.GroupField.empty()) {
    // The group header has no height and only marks where GroupField changes; what shows is the 2
    // mm footer with its rule.
    fw::TGroupHeader& group = page.AddGroupHeader("GroupHeader1", 0, master, layout.GroupField);
    fw::TBand& footer = page.AddGroupFooter("GroupFooter1", fw::MmToUnits(2), group);
    footer.AddLine("LineGroup", {0, fw::MmToUnits(0.5), fw::MmToUnits(columnsWidth), 0}).PenWidth =
        1.5;
  }

  // The child band takes no height and is added even without details; the detail band is attached
  // through it to the master row.
  fw::TBand& child = page.AddChild("Child1", 0, master);
  if (report.Details && !layout.DetailColumns.empty()) {
    fw::TDataBand& detail = page.AddDetailData("DetailData1", rowHeight, child, master,
                                               *report.Details, layout.DetailParams);
    detail.Font.SizePt = layout.FontSize;
    LayCells(detail, layout.DetailColumns, layout.RowHeightMm, "memoD", amounts);
    // The sub-report's names stand a little in from the accounts'.
    for (const auto& object : detail.Objects()) {
      // Alignment tells the cells apart: numbers are right-aligned and codes and dates centred, so
      // only the left-aligned ones are moved in.
      if (auto* memo = dynamic_cast<fw::TMemo*>(object.get());
          memo != nullptr && memo->HAlign == fw::THAlign::Left) {
        memo->GapX = fw::MmToUnits(4);
      }
    }
  }
  // The count covers both bands: two number cells in the master and two in the detail make 4.
  report.AmountMemos = amounts;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TMemo& number = footer.AddMemo("memoPage", Mm(0, 2, width, 5));
  number.SetParts(
      {fw::TMemoPart::Literal("- "), fw::TMemoPart::Page(), fw::TMemoPart::Literal(" -")});
  number.HAlign = fw::THAlign::Center;
}

// `count` must not exceed the report's AmountMemos, since the memos are looked up by name from
// memoF1 to memoF<count>. The names start at 1, and a count of 0 changes nothing.
void SetZeroDisplay(const fw::TReport& report, int count, bool hideZeros) {
  for (int i = 1; i <= count; ++i)
    report.FindMemo("memoF" + std::to_string(i)).HideZeros = hideZeros;
}

}  // namespace app::reports
