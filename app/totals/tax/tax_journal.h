#pragma once
// The journal lines the consumption-tax tables are built from: the counted
// lines ("FlgT" above 0) of the work journal within a period, in slip and
// line order, each side with its account's attributes from the work
// accounts "kamoku". Reading in a fixed order keeps the figures that depend
// on the first or last side of an account the same for the same books.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::totals::tax {

struct TTaxSide {
  bool Debit = true;
  std::string Code;
  rtl::TCurrency Amount;  // empty counts as 0
  std::string Class;      // the tax class as text; empty when none
  // The account in the work accounts; the attributes below are empty (0)
  // when it is missing.
  bool Found = false;
  int32_t FlgB = 0;
  int32_t FlgC = 0;  // 0 debit-nature, 1 credit-nature
  std::string FlgF;  // the account's tax attribute as text
  std::string Name;  // the account name, every blank removed

  // +A on the account's own side (a debit of a debit-nature account, a
  // credit of a credit-nature one), −A otherwise.
  rtl::TCurrency Signed() const;
  // The class as a number; 0 when empty or not a number.
  int32_t ClassNumber() const;
};

struct TTaxLine {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  rtl::TDateTime Date = 0;
  std::string Tekiyou1, Tekiyou2;
  std::array<TTaxSide, 2> Sides;  // debit, credit
};

// Calls `each` for every counted line dated from `from` to `to`.
void ForEachTaxLine(TDM& dm, rtl::TDateTime from, rtl::TDateTime to,
                    const std::function<void(const TTaxLine&)>& each);

// Every half-width and full-width blank removed.
std::string RemoveBlanks(const std::string& text);

// The slip and line number as "%.5d-%.2d" ("00012-03", "990001-01").
std::string SlipNumberText(int32_t sNo, int32_t subNo);

}  // namespace app::totals::tax
