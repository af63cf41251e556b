#pragma once
// The rows of one department's block of a per-department account table
// ("Mkamoku") read into memory for a roll-up, and written back by key.
// The roll-ups walk the rows in the screen's order many times over; doing
// that on the table would post every intermediate value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"

namespace korval {
class TKORVALTable;
}

namespace app::totals {

using TAmount = std::optional<rtl::TCurrency>;

struct TAccountRow {
  std::string Code;
  std::string Name;
  // Attributes; empty when the field is null.
  std::optional<int32_t> FlgA, FlgB, FlgC, FlgD, FlgE, FlgG;
  // The amounts of the columns the reader was asked for, in that order.
  std::vector<TAmount> Amounts;
  std::vector<TAmount> Stored;  // as read, to write only what changed

  bool Level(int32_t level) const { return FlgA && *FlgA == level; }
  // Heading rows ("FlgA" 9) and rows without a level carry no amounts.
  bool Blank() const { return !FlgA || *FlgA == 9; }
};

// 0 stays in the table as an empty amount.
inline TAmount StoredSum(rtl::TCurrency sum) {
  if (sum == rtl::TCurrency()) return std::nullopt;
  return sum;
}
inline rtl::TCurrency ValueOf(const TAmount& amount) { return amount.value_or(rtl::TCurrency()); }

// Reads the rows of block `department` of "Mkamoku" (a table opened on its
// primary key "B_ID", "code") whose "FlgB" is `statement`, in code order.
std::vector<TAccountRow> ReadAccountRows(korval::TKORVALTable& table, int32_t department,
                                         int32_t statement,
                                         const std::vector<std::string>& columns);

// Writes the amounts that changed back into their rows, found by key; a row
// that is gone is an error, never another row.
void WriteAccountRows(korval::TKORVALTable& table, int32_t department,
                      const std::vector<std::string>& columns,
                      const std::vector<TAccountRow>& rows);

}  // namespace app::totals

namespace app::totals {

// An amount typed into a grid cell: whole yen with an optional leading
// minus and "," separators, ASCII or full-width digits; blank is empty.
// False for any other text (letters, decimals, a number out of range).
bool ParseAmountText(const std::string& text, TAmount& amount);

}  // namespace app::totals
