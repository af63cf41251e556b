#pragma once
// The monthly report's work tables of the work folder: "Mtukibetu" (one row
// per account of the chart) and "Mtukibetu2" (one row per line of the
// fund-flow list), rebuilt for each period with one money column per month.
//
// Layout, positions counted from 0 (both tables):
//   0      "code" (account code; "Mtukibetu2": "SNo", the line number)
//   1      "科目名"
//   2-13   "FlgA" … "FlgL" (32-bit integers)
//   14     "FlgAN"
//   15     "kubun"  1 on rows with a month amount other than 0 or level 9
//   16     "dumy" ("Mtukibetu2": "Code", the account code)
//   17     "前残高" the balance before the first month
//   18 …   one money column per month of the period, in period order,
//          named U+3000, the month number and "月"
//   last   "計"
// The screen and the print find the month columns by position (from 18 on;
// their number is the field count less 19), never by name.

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::totals {

// Position of the first month column.
constexpr int32_t TukiStartCol = 18;
// The longest period the monthly tables hold: twelve calendar months.
constexpr int32_t MaxTukiCount = 12;

// The name of the column of month number `m` (1 … 23; 13 … 23 are the
// months of the following calendar year): "　4月", "　1月" for 13.
std::string MonthColumnName(int32_t m);

// The month numbers of a period: `Stuki` the month of `from`, `Etuki` the
// month of `to`, plus 12 when it is smaller.
struct TMonthSpan {
  int32_t Stuki = 0;
  int32_t Etuki = 0;
  int32_t Count() const noexcept { return Etuki - Stuki + 1; }
};
TMonthSpan MonthSpanOf(rtl::TDateTime from, rtl::TDateTime to);

// The calendar months from the month of `from` to the month of `to`,
// both counted (1 for one month; 0 or less when `to` lies in an earlier
// month).
int32_t CalendarMonths(rtl::TDateTime from, rtl::TDateTime to);

// The month column index (0 for the first month) of a date in a period
// that starts in the month of `from`.
int32_t MonthIndexOf(rtl::TDateTime date, rtl::TDateTime from);

class TMonthlyTables {
public:
  explicit TMonthlyTables(TDM& dm) noexcept : FDM(dm) {}

  // Drops and recreates both tables with the month columns `Stuki` …
  // `Etuki` (none when `Etuki` < `Stuki`), then gives them their base
  // rows: "Mtukibetu" one per row of the work table "kamoku" in code order
  // (fields 0 to 14 copied by position), "Mtukibetu2" one per row of
  // "kamoku2" ("科目名" … "FlgAN" by position, "SNo" and "Code" by name).
  // Month numbers outside 1 … 23, or more than twelve months, throw
  // rtl::Exception and leave the tables as they were.
  void tukibetuCreateTB2(int32_t Stuki, int32_t Etuki);

private:
  void Create(const std::string& name, bool lines, int32_t Stuki, int32_t Etuki);
  void FillAccounts();
  void FillLines();

  TDM& FDM;
};

}  // namespace app::totals
