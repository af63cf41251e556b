#pragma once
// The lists the trial balance and its drill-downs print: a heading (title,
// period, corporation and facility, seal captions, print date), a row of
// column titles, one band per row of a source and, optionally, a sub-report
// under each row printed in the same columns. Values reach the layout as
// numbers and texts of their own kind, never as text to evaluate.
//
// Object names the print dialogs change: "Page1", "memoTitle", "memoStart",
// "memoEnd", "SysMemo2", "MasterData1", "Shapecolor", "Child1", and the
// amount memos "memoF1", "memoF2", ... (the rows' first, then the
// sub-report's, left to right).

#include <memory>
#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace fw {
class TDataSet;
class TField;
}  // namespace fw

namespace app {
class TDM;
}

namespace app::reports {

enum class TCellKind : uint8_t { Code, Text, Money, Ratio, Count, Date };

// One printed column; an empty field leaves the cell blank.
struct TPrintColumn {
  std::string Field;
  std::string Title;
  double WidthMm = 20;
  TCellKind Kind = TCellKind::Money;
};

struct TListLayout {
  std::string Title;
  bool Landscape = false;
  double LeftMarginMm = 15;
  double RowHeightMm = 5;
  double FontSize = 9;
  std::vector<TPrintColumn> Columns;
  // The sub-report's columns, one per column of the rows (blank where its
  // field is empty), over its source reopened with Detail parameters bound
  // from each row: {detail column, row field}.
  std::vector<TPrintColumn> DetailColumns;
  std::vector<std::pair<std::string, std::string>> DetailParams;
  // A rule under each group of rows with one value of this field.
  std::string GroupField;
};

// The heading's texts, from the work folder's "head".
struct TReportHeadTexts {
  std::string Corporation, Facility, Start, End;
  std::vector<std::string> Seals;  // "職印１" … "職印５", the empty ones left out
};
// Reads them through the data module's period display (kind 1 for the
// start, 2 for the end); `head` is the open work "head".
TReportHeadTexts ReadHeadTexts(const TDM& dm, fw::TDataSet& head);

// A printed report and the rows it walks, which it owns.
struct TPrintedReport {
  fw::TReport Report;
  std::unique_ptr<fw::TVectorRowSource> Rows;
  std::unique_ptr<fw::TVectorRowSource> Details;
  int AmountMemos = 0;  // "memoF1" … "memoF" + AmountMemos
};

// The value of a field as a report shows it: null, a whole number, an
// amount, a float, a date or text.
fw::TReportValue ReportValueOf(const fw::TField& field);
// A source with `columns` filled from every row of the open `set` (in its
// order, its filter applied).
std::unique_ptr<fw::TVectorRowSource> RowsOf(fw::TDataSet& set,
                                             const std::vector<std::string>& columns);

// Lays `layout` out over `report.Rows` (and `report.Details`).
void LayList(TPrintedReport& report, const TListLayout& layout, const TReportHeadTexts& head);

// "memoF" + i for i in 1..count: zero amounts printed blank or not.
void SetZeroDisplay(const fw::TReport& report, int count, bool hideZeros);

}  // namespace app::reports
