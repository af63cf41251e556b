#include "platform/report/xlsx/report_xlsx_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "platform/report/xlsx/xlsx_workbook.h"

namespace fw {

namespace {

// Positions closer than a tenth of a unit are one row or one column.
int64_t Key(double units) { return std::llround(units * 10); }

struct TCell {
  std::string Text;
  TReportValue Number;
};

}  // namespace

void TReportXlsxWriter::Write(const TRenderedDocument& document, const std::string& path) {
  std::set<int64_t> lefts;
  for (const TRenderedPage& page : document.Pages())
    for (const TTextRun& run : page.Texts)
      if (!run.Rotated) lefts.insert(Key(run.Box.Left));
  const std::vector<int64_t> columns(lefts.begin(), lefts.end());

  // (row, column) -> cell, rows counted over the whole document.
  std::map<std::pair<uint32_t, uint16_t>, TCell> cells;
  uint32_t firstRow = 0;
  for (const TRenderedPage& page : document.Pages()) {
    std::set<int64_t> tops;
    for (const TTextRun& run : page.Texts)
      if (!run.Rotated) tops.insert(Key(run.Box.Top));
    const std::vector<int64_t> rows(tops.begin(), tops.end());
    for (const TTextRun& run : page.Texts) {
      if (run.Rotated) continue;
      const auto row = static_cast<uint32_t>(
          std::lower_bound(rows.begin(), rows.end(), Key(run.Box.Top)) - rows.begin());
      const auto column = static_cast<uint16_t>(
          std::lower_bound(columns.begin(), columns.end(), Key(run.Box.Left)) - columns.begin());
      TCell& cell = cells[{firstRow + row, column}];
      if (cell.Text.empty()) {
        cell.Text = run.Text;
        cell.Number = run.Number;
      } else {
        // Two texts in one cell: keep both, as text.
        cell.Text += " " + run.Text;
        cell.Number = {};
      }
    }
    firstRow += static_cast<uint32_t>(rows.size());
  }

  TXlsxWorkbook workbook(path);
  lxw_worksheet* sheet = workbook.AddSheet(nullptr);
  // Column widths from the distance to the next left edge (a character of
  // the default font is about 7 units wide).
  for (size_t c = 0; c + 1 < columns.size(); ++c) {
    const double units = static_cast<double>(columns[c + 1] - columns[c]) / 10;
    workbook.Check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                        std::max(1.0, units / 7), nullptr));
  }
  for (const auto& [at, cell] : cells) {
    if (!cell.Number.IsNull()) {
      workbook.Check(
          worksheet_write_number(sheet, at.first, at.second, cell.Number.ToDouble(), nullptr));
    } else {
      workbook.Check(
          worksheet_write_string(sheet, at.first, at.second, cell.Text.c_str(), nullptr));
    }
  }
  workbook.Close();
}

}  // namespace fw
