#pragma once
// The printed statements of the budget entry screens: a list of account
// rows under a title, the period, the corporation and facility names, with
// a name column and amount columns placed in millimetres, "（単位 : 円）" and
// the page footer "n / m", and when asked the day and time of printing.
// Level-3 rows ("FlgA" 3) are shaded when asked. Amounts reach the layout
// as amounts and print "%2.0n".
//
// The opening balance sheet prints its debit side on the left and its
// credit side on the right: each printed row holds one row of each side
// ("L..." and "R..." fields), and each side is shaded by its own level.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::reports {

struct TStatementColumn {
  std::string Name;            // the memo ("MemoF1" ...)
  std::string Field;           // the row field it prints
  std::string Heading;         // its heading ("H1" ...)
  double Left = 0, Width = 0;  // mm
  bool Amount = true;
};

// A shape behind part of a row, shaded when the row's level field is 3.
struct TStatementShade {
  std::string Shape;           // "Shapecolor" ...
  std::string LevelField;      // "FlgA" ...
  double Left = 0, Width = 0;  // mm
};

struct TStatementSpec {
  std::string Title, Period, Corporation, Facility, PrintDate;
  bool ShowCorporation = true, ShowFacility = true;
  // "SysMemo2": the day and time of printing, top right.
  bool PrintStamp = false;
  std::vector<TStatementColumn> Columns;
  int32_t RowSpacing = 5;   // mm
  int32_t FontSize = 9;     // points
  int32_t LeftMargin = 20;  // mm
  bool HideZeros = true;
  bool Shade = true;
  // Empty: one "Shapecolor" across the row by "FlgA".
  std::vector<TStatementShade> Shades;
  uint32_t ShadeColor = 0x00E0E0E0;  // TColor: light grey
};

class TStatementReport {
public:
  explicit TStatementReport(std::vector<std::string> fields);
  fw::TVectorRowSource& Rows() noexcept { return FRows; }
  fw::TReport& Report() noexcept { return FReport; }
  void Prepare(const TStatementSpec& spec);

private:
  fw::TVectorRowSource FRows;
  fw::TReport FReport;
};

}  // namespace app::reports
