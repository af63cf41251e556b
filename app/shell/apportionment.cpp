/*
 * Picks one ratio row for a journal line and splits an amount by such ratios, in raw scaled
 * integers so that no fraction is lost.
 */
#include "app/shell/apportionment.h"

#include <algorithm>

namespace app {

bool TRatioRow::AllZero() const noexcept {
  return std::all_of(Ratios.begin(), Ratios.end(), [](int32_t r) { return r == 0; });
}

const TRatioRow* ChooseRatios(const TRatioRow* debit, const TRatioRow* credit) noexcept {
  for (const TRatioRow* side : {debit, credit}) {
    // A stored total of 1000 is not enough: a row of zeros could share out nothing, so the other
    // side is tried.
    if (side != nullptr && side->Total == 1000 && !side->AllZero()) return side;
  }
  for (const TRatioRow* side : {debit, credit}) {
    if (side != nullptr && !side->AllZero()) return side;
  }
  return nullptr;
}

std::vector<rtl::TCurrency> Apportion(rtl::TCurrency amount, const std::vector<int32_t>& ratios) {
  constexpr int64_t unit = rtl::TCurrency::Scale;
  std::vector<rtl::TCurrency> shares(ratios.size());
  if (ratios.empty() ||
      std::all_of(ratios.begin(), ratios.end(), [](int32_t r) { return r == 0; })) {
    return shares;
  }
  // 128 bits: a ratio times the largest amount passes 64 bits.
  __int128 sum = 0;
  size_t largest = 0;
  for (size_t k = 0; k < ratios.size(); ++k) {
    const __int128 whole = __int128(ratios[k]) * amount.Raw() / (__int128(1000) * unit);
    shares[k] = rtl::TCurrency::FromRaw(int64_t(whole * unit));
    sum += whole * unit;
    if (ratios[k] > ratios[largest]) largest = k;
  }
  // 1001 at 500, 250 and 250 per mille is cut to 500, 250 and 250; the 1 left over makes the first
  // share 501.
  shares[largest] = rtl::TCurrency::FromRaw(int64_t(shares[largest].Raw() + (amount.Raw() - sum)));
  return shares;
}

}  // namespace app
