/*
 * Sums the rows of a cross-tab's source into a grid and prints that grid as framed boxes through a
 * page flow. ReadGrid makes one pass over the source, numbering row and column keys as they first
 * appear, then sorts both axes and moves the sums to the sorted positions. TCrossTabPrinter walks
 * the result one slice of columns at a time, and row by row within a slice, asking the flow for
 * new pages as it goes. Grid positions are indexes into the sorted key lists, so both axes must be
 * sorted before the sums are stored under them.
 */
#include "platform/report/crosstab_layout.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/report/band_render.h"
#include "platform/rtl/exceptions.h"

namespace fw {

namespace {

using TKey = std::vector<TReportValue>;

// The first differing element decides, and a key that is the beginning of a longer one sorts
// before it. Keys that compare equal are one row or column, so a hidden dimension keeps apart
// entries whose shown headings are the same.
struct TKeyLess {
  bool operator()(const TKey& a, const TKey& b) const {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (int c = TReportValue::Compare(a[i], b[i]); c != 0) return c < 0;
    return a.size() < b.size();
  }
};

// The distinct values of one axis, in the order of the axis's sort field
// (ties in the order of the whole key).
struct TAxis {
  // In order of first appearance until Sort, in print order after it.
  std::vector<TKey> Keys;

  // A new key gets the next free index, so indexes run from 0 without gaps. Call it only before
  // Sort, which reorders Keys but leaves the old indexes in FIndex.
  size_t IndexOf(const TKey& key) {
    auto it = FIndex.find(key);
    if (it != FIndex.end()) return it->second;
    FIndex.emplace(key, Keys.size());
    Keys.push_back(key);
    return Keys.size() - 1;
  }
  // Sorts the keys and returns, for each old index, the new one.
  std::vector<size_t> Sort(const std::vector<TReportValue>& sortValues) {
    // Needs one sort value per key. `order` lists old indexes by new place, and `newIndex` is its
    // inverse: sort values 3, 1, 2 give order {1, 2, 0} and newIndex {2, 0, 1}.
    std::vector<size_t> order(Keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (int c = TReportValue::Compare(sortValues[a], sortValues[b]); c != 0) return c < 0;
      return TKeyLess()(Keys[a], Keys[b]);
    });
    std::vector<size_t> newIndex(Keys.size());
    std::vector<TKey> sorted;
    for (size_t i = 0; i < order.size(); ++i) {
      newIndex[order[i]] = i;
      sorted.push_back(Keys[order[i]]);
    }
    Keys = std::move(sorted);
    return newIndex;
  }

private:
  std::map<TKey, size_t, TKeyLess> FIndex;
};

struct TGrid {
  TAxis Rows;
  TAxis Columns;
  // Keyed by (row, column). A pair that no source row mentions has no entry and prints as an empty
  // box.
  std::map<std::pair<size_t, size_t>, TReportValue> Cells;
};

// Hidden dimensions are read too, in declared order, so that element d of a key belongs to dims[d]
// when headings are printed.
TKey ReadKey(const TReportRowSource& source, const std::vector<TCrossTab::TDimension>& dims) {
  TKey key;
  for (const auto& dim : dims) key.push_back(source.FieldValue(dim.Field));
  return key;
}

// Null adds nothing, so a cell that meets only nulls stays null instead of becoming zero. Two
// amounts or two integers are added in their own kind; other pairs go through double, so integer 2
// and amount 1.5 make 3.5.
void AddToCell(TReportValue& cell, const TReportValue& value) {
  if (value.IsNull()) return;
  if (cell.IsNull()) {
    cell = value;
  } else if (cell.Kind() == TReportValue::TKind::Currency &&
             value.Kind() == TReportValue::TKind::Currency) {
    cell = cell.AsCurrency() + value.AsCurrency();
  } else if (cell.Kind() == TReportValue::TKind::Integer &&
             value.Kind() == TReportValue::TKind::Integer) {
    cell = cell.AsInteger() + value.AsInteger();
  } else {
    cell = cell.ToDouble() + value.ToDouble();
  }
}

TGrid ReadGrid(const TCrossTab& ct) {
  if (!ct.Source) throw rtl::Exception("Cross-tab '" + ct.Name() + "' has no source");
  TGrid grid;
  std::vector<TReportValue> rowSort, columnSort;
  std::map<std::pair<size_t, size_t>, TReportValue> cells;
  TReportRowSource& source = *ct.Source;
  for (source.First(); !source.Eof(); source.Next()) {
    const size_t row = grid.Rows.IndexOf(ReadKey(source, ct.Rows));
    const size_t column = grid.Columns.IndexOf(ReadKey(source, ct.Columns));
    // The index equals the list's size only for a key just added. The first source row with a key
    // therefore fixes its sort value, and later rows cannot move it.
    if (row == rowSort.size()) rowSort.push_back(source.FieldValue(ct.RowSortField));
    if (column == columnSort.size()) columnSort.push_back(source.FieldValue(ct.ColumnSortField));
    AddToCell(cells[{row, column}], source.FieldValue(ct.CellField));
  }
  const std::vector<size_t> rowIndex = grid.Rows.Sort(rowSort);
  const std::vector<size_t> columnIndex = grid.Columns.Sort(columnSort);
  // Both index lists are permutations, so no two sums land on the same cell.
  for (auto& [at, value] : cells) grid.Cells[{rowIndex[at.first], columnIndex[at.second]}] = value;
  return grid;
}

// Keeps references only, so the cross-tab, flow and measurer must outlive it.
class TCrossTabPrinter {
public:
  TCrossTabPrinter(const TCrossTab& ct, TPageFlow& flow, const TTextMeasurer& measurer)
      : FCt(ct), FFlow(flow), FMeasurer(measurer) {
    FColumnWidth = MmToUnits(ct.ColumnWidthMm);
    FRowHeight = MmToUnits(ct.RowHeightMm);
    // Hidden dimensions take no space. Each shown column dimension adds one heading line of the
    // row height.
    for (const auto& dim : ct.Rows)
      if (dim.Shown) FRowHeaderWidth += MmToUnits(dim.WidthMm);
    for (const auto& dim : ct.Columns)
      if (dim.Shown) FHeaderHeight += FRowHeight;
  }

  void Print() {
    const TGrid grid = ReadGrid(FCt);
    // With no source rows nothing is drawn and the flow's position stays as it was.
    if (grid.Rows.Keys.empty() || grid.Columns.Keys.empty()) return;
    const double room = FFlow.ContentWidth() - FCt.Left - FRowHeaderWidth;
    // With 190 mm of width, 40 mm of row headings and 20 mm columns, 150 / 20 = 7.5 gives 7
    // columns. The minimum of 1 keeps the loop below advancing when not even one column fits.
    const size_t perPage = static_cast<size_t>(std::max(1.0, std::floor(room / FColumnWidth)));
    double y = FFlow.Y() + FCt.Top;
    for (size_t first = 0; first < grid.Columns.Keys.size(); first += perPage) {
      const size_t last = std::min(first + perPage, grid.Columns.Keys.size());
      if (first > 0) {
        FFlow.NewPage();
        // Read after NewPage, which sets the new position. The cross-tab's Top offset counts only
        // at the very start.
        y = FFlow.Y();
      }
      y = ColumnHeadings(grid, first, last, y);
      for (size_t row = 0; row < grid.Rows.Keys.size(); ++row) {
        // The tolerance keeps a row that ends exactly at the bottom from being pushed on by
        // rounding. In 282 mm with 5 mm rows, one heading line and 55 rows end at 280, and the
        // next would reach 285.
        if (y + FRowHeight > FFlow.Bottom() + 1e-6) {
          FFlow.NewPage();
          y = ColumnHeadings(grid, first, last, FFlow.Y());
        }
        PrintRow(grid, row, first, last, y);
        y += FRowHeight;
      }
    }
    FFlow.SetY(y);
  }

private:
  TFontSpec Font(double size) const { return {FCt.FontFace, size, false}; }

  void Cell(const TRectF& box, std::string text, const TFontSpec& font, THAlign align,
            const std::optional<TRgb>& fill, TReportValue number = {}) {
    // Fetched anew for each cell, because NewPage may have changed the page since the last one.
    TRenderedPage& page = FFlow.Page();
    TRectItem& rect = page.Rects.emplace_back();
    rect.Box = box;
    rect.Framed = true;
    rect.Frame = ColorBlack;
    rect.FrameWidth = 0.5;
    if (fill) {
      rect.Filled = true;
      rect.Fill = *fill;
    }
    const double lineHeight = FMeasurer.LineHeight(font);
    const TRectF line{box.Left, box.Top + (box.Height - lineHeight) / 2, box.Width, lineHeight};
    AddTextLine(page.Texts, std::move(text), font, ColorBlack, line, align, 2, FMeasurer,
                std::move(number));
  }

  double ColumnHeadings(const TGrid& grid, size_t first, size_t last, double y) {
    const double left = FFlow.Left() + FCt.Left;
    const TFontSpec font = Font(FCt.ColumnHeaderFontSize);
    // The blank corner above the row headings spans all heading lines, and is left out when either
    // side has no size.
    if (FHeaderHeight > 0 && FRowHeaderWidth > 0)
      Cell({left, y, FRowHeaderWidth, FHeaderHeight}, {}, font, THAlign::Left, std::nullopt);
    for (size_t d = 0; d < FCt.Columns.size(); ++d) {
      if (!FCt.Columns[d].Shown) continue;
      for (size_t c = first; c < last; ++c) {
        const double x = left + FRowHeaderWidth + static_cast<double>(c - first) * FColumnWidth;
        Cell({x, y, FColumnWidth, FRowHeight}, ReportValueText(grid.Columns.Keys[c][d]), font,
             THAlign::Center, std::nullopt);
      }
      y += FRowHeight;
    }
    return y;
  }

  void PrintRow(const TGrid& grid, size_t row, size_t first, size_t last, double y) {
    const TKey& key = grid.Rows.Keys[row];
    double x = FFlow.Left() + FCt.Left;
    const TFontSpec headerFont = Font(FCt.RowHeaderFontSize);
    for (size_t d = 0; d < FCt.Rows.size(); ++d) {
      if (!FCt.Rows[d].Shown) continue;
      const double width = MmToUnits(FCt.Rows[d].WidthMm);
      Cell({x, y, width, FRowHeight}, ReportValueText(key[d]), headerFont, THAlign::Left,
           std::nullopt);
      x += width;
    }
    // The callback gets the whole key, so a hidden dimension can decide the tint. Only the value
    // cells take it; row headings stay unfilled.
    const std::optional<TRgb> tint = FCt.RowTint ? FCt.RowTint(key) : std::nullopt;
    const TFontSpec cellFont = Font(FCt.CellFontSize);
    for (size_t c = first; c < last; ++c) {
      auto it = grid.Cells.find({row, c});
      const TReportValue value = it == grid.Cells.end() ? TReportValue() : it->second;
      std::string text = FormatReportValue(value, FCt.CellFormat, FCt.HideZeros);
      // The number goes along only with visible text, so a zero blanked by HideZeros leaves no
      // number on the page.
      TReportValue number = !text.empty() && value.IsNumber() ? value : TReportValue();
      Cell({x, y, FColumnWidth, FRowHeight}, std::move(text), cellFont, THAlign::Right, tint,
           std::move(number));
      x += FColumnWidth;
    }
  }

  const TCrossTab& FCt;
  TPageFlow& FFlow;
  const TTextMeasurer& FMeasurer;
  double FColumnWidth = 0;
  double FRowHeight = 0;
  double FRowHeaderWidth = 0;
  double FHeaderHeight = 0;
};

}  // namespace

void LayoutCrossTab(const TCrossTab& crossTab, TPageFlow& flow, const TTextMeasurer& measurer) {
  TCrossTabPrinter(crossTab, flow, measurer).Print();
}

}  // namespace fw
