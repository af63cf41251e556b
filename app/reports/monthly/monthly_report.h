#pragma once
// TMonthlyReport: the printed monthly report. Its layout holds, by name,
// the page "Page1", the title "MemoTitle", the period "MemoStart", the
// corporation "Meisyou", the facility "bumonmei", thirteen column headings
// "Memo3" … "Memo15" and thirteen value memos "Memo34" … "Memo46" (one
// pair per value column, the unused ones hidden), the lines "Line3" (end
// of the report) and "Line4" (end of each side of the balance sheet), the
// heading frame "Shape1", the row shading "ShapeColor" (grey on level-3
// rows) and the data band "MasterData1", grouped by "FlgC".
//
// The rows are the query's, every field under its own name; the amounts
// reach the report as amounts and print with separators, zero as blank.

#include <cstdint>
#include <string>
#include <vector>

#include "app/reports/monthly/tukibetu_print.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::reports {

struct TMonthlyReportSpec {
  std::string Title;
  std::string Period;  // "… 日から   … 日まで"
  std::string Corporation;
  std::string Facility;
  int32_t ReportKind = 0;   // 0 balance sheet (a line closes each side), 1 activity
  bool Shade = true;        // grey on level-3 rows
  int32_t Paper = 0;        // 0 A4, 1 A3
  int32_t Orientation = 0;  // 0 portrait, 1 landscape
  TMonthlyGeometry Geometry;
  TMonthlyPrintNumbers Numbers;
  // The value columns: the field of each and its heading.
  std::vector<std::string> ValueFields;
  std::vector<std::string> ValueTitles;
};

class TMonthlyReport {
public:
  // The most value columns the layout holds: twelve months and "計".
  static constexpr int32_t MaxColumns = 13;

  explicit TMonthlyReport(std::vector<std::string> fields);
  TMonthlyReport(const TMonthlyReport&) = delete;
  TMonthlyReport& operator=(const TMonthlyReport&) = delete;

  fw::TVectorRowSource& Rows() noexcept { return FRows; }
  fw::TReport& Report() noexcept { return FReport; }

  // Fills the layout; more value columns than MaxColumns throw
  // rtl::Exception.
  void Prepare(const TMonthlyReportSpec& spec);

private:
  void Build();

  fw::TVectorRowSource FRows;
  fw::TReport FReport;
};

}  // namespace app::reports
