#pragma once
// TCalc3: the statement builder. CalcC2 turns the work account table
// "kamoku" into the presentation table "BS" of the work folder, from which
// the statements print in the accounting-standard layout: one row per
// account (both statements, told apart by "FlgB"), its balance placed in
// one of three amount columns by the account's level, so that a plain list
// of rows prints detail amounts first, group totals second and grand totals
// third.
//
// "BS" (rebuilt on every run, primary unique index on "SNo"):
//   SNo        INTEGER      the account code as a number
//   kamokumei  VARCHAR(42)  U+3000 + "科目名" (the name's 40 bytes and the
//                           full-width space's two)
//   FlgA FlgB FlgE          copied
//   kin0 kin1 kin2          detail, group and grand amounts
//   kin3 .. kin6            never filled
//   FlgX       1: printed even without an amount (headings and totals)
//   FlgG                    copied, so the print's level ranges can keep the
//                           net-assets rows as the other prints do
//
// Placement by "FlgA": 0-2 kin0; 3 kin1 and FlgX; 4-8 kin2 and FlgX; 9 FlgX
// only; any other level no amount. Then by role "FlgG": 100 and 110 move the
// amount to kin1, 112, 114, 140 and 141 to kin2, both with FlgX. An amount
// column not filled stays empty; the amount keeps its sign.
//
// The codes are checked before "BS" is touched: a code that is not digits,
// or two codes naming one number ("0100" and "100"), stop the run with a
// message naming the code and leave the previous table as it was.

#include <cstdint>
#include <optional>
#include <string>

#include "app/totals/period/period_run.h"
#include "platform/rtl/currency.h"

namespace app {
class TDM;
}

namespace app::totals {

// The statement step of the statements period dialog.
class TStatementRun {
public:
  virtual ~TStatementRun() = default;
  virtual TRunError CalcC2() = 0;
};

// Where one account's balance goes in "BS".
struct TBsPlacement {
  std::optional<rtl::TCurrency> Kin0, Kin1, Kin2;
  std::optional<int32_t> FlgX;
};
TBsPlacement PlaceAmount(std::optional<int32_t> flgA, std::optional<int32_t> flgG,
                         rtl::TCurrency amount);

// The code of an account as the number "BS" keys it by; none when the code
// is empty, longer than nine digits or holds anything but digits.
std::optional<int32_t> CodeNumber(const std::string& code);

class TCalc3 : public TStatementRun {
public:
  static constexpr const char* TableName = "BS";
  static constexpr int NameSize = 42;

  explicit TCalc3(TDM& dm) : FDM(dm) {}
  TRunError CalcC2() override;

private:
  TDM& FDM;
};

}  // namespace app::totals
