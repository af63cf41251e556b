/*
 * Computes the consumption-tax figures in integers, widened to 128 bits so that an amount times a
 * rate has room before its division. The caller picks the rates by date and passes them in.
 * ComputeTaxSheet works strictly downwards: net sales feed the ratios, the ratios scale the tax on
 * purchases, and later lines start from the already cut yen of earlier ones.
 * SimplifiedClassFigures stands apart and works from the class total alone. No state is kept
 * between calls.
 */
#include "app/totals/tax/tax_sheet.h"

namespace app::totals::tax {

namespace {

using int128 = __int128;
using rtl::TCurrency;

constexpr int64_t SCALE = TCurrency::Scale;  // ten-thousandths of a yen

int128 Sign(int128 v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// n / d to the nearest whole number, ties to even; d > 0.
int128 RoundHalfEven(int128 n, int128 d) noexcept {
  int128 q = n / d;
  const int128 r = n % d;
  const int128 twice = (r < 0 ? -r : r) * 2;
  // Division truncates, so r has the sign of n, and q % 2 is −1 for a negative odd q; hence the
  // test against 0. For −3 / 2, q is −1 and twice equals d, so q moves to −2.
  if (twice > d || (twice == d && (q % 2) != 0)) q += Sign(n);
  return q;
}

// The yen of n / d yen, nudged by a ten-thousandth toward its sign and cut
// toward zero; d > 0.
int128 NudgedYen(int128 n, int128 d) noexcept { return (n * SCALE + Sign(n) * d) / (d * SCALE); }

// The scaled value must fit 64 bits, which holds up to about 922 trillion yen.
TCurrency Yen(int128 yen) { return TCurrency::FromRaw(int64_t(yen * SCALE)); }

TFraction Times(const TFraction& a, const TFraction& b) noexcept {
  return {a.Num * b.Num, a.Den * b.Den};
}
TFraction Over(const TFraction& a, const TFraction& b) noexcept {
  return {a.Num * b.Den, a.Den * b.Num};
}

}  // namespace

TTaxRates TaxRatesOn(rtl::TDateTime date) {
  // The newest date is tested first; in the other order a date in 2020 would stop at the 2014
  // rates.
  if (date >= rtl::EncodeDate(2019, 10, 1)) return {{110, 100}, {10, 100}, {78, 1000}, {22, 78}};
  if (date >= rtl::EncodeDate(2014, 4, 1)) return {{108, 100}, {8, 100}, {63, 1000}, {17, 63}};
  return OldTaxRates();
}

TTaxRates OldTaxRates() { return {{105, 100}, {5, 100}, {40, 1000}, {25, 100}}; }

TCurrency TaxContained(TCurrency amount, const TFraction& factor) {
  const int128 yen =
      int128(amount.Raw()) * (factor.Num - factor.Den) / (int128(factor.Num) * SCALE);
  return Yen(yen);
}

int32_t RatioOf(TCurrency num, TCurrency den) {
  if (den.Raw() <= 0) return 0;
  return int32_t(RoundHalfEven(int128(num.Raw()) * SCALE, den.Raw()));
}

TCurrency RoundT(TCurrency amount, const TFraction& f) {
  const int128 v = RoundHalfEven(int128(amount.Raw()) * f.Num, f.Den);
  return Yen((v + Sign(v)) / SCALE);
}

TCurrency MultiplyM(TCurrency a, int32_t ratio) {
  return Yen(NudgedYen(int128(a.Raw()) * ratio, int128(SCALE) * SCALE));
}

TTaxSheet ComputeTaxSheet(const TTaxBase& b, const TTaxRates& rates, TTaxMethod method) {
  TTaxSheet s;
  const TFraction net = {rates.ZeiKomiRitu.Den, rates.ZeiKomiRitu.Num};
  s.NetSales = RoundT(b.TaxableSales, net);

  s.X = RatioOf(s.NetSales, b.NonTaxableSales + s.NetSales);
  const TCurrency specific = b.Individual + b.SpecifiedUse + b.UnspecifiedUse;
  s.Y = RatioOf(specific, b.NonTaxableSales + s.NetSales + specific);
  s.Z = RatioOf(b.UnspecifiedUse, b.NonTaxableSales + s.NetSales + b.UnspecifiedUse);
  // Both thresholds test the rounded ratios: 0.94995 becomes 9500 and passes, 0.05004 becomes 500
  // and does not.
  s.XAsOne = s.X >= 9500;
  s.XUsed = s.XAsOne ? 10000 : s.X;
  s.YAbove = s.Y > 500;
  s.ZUsed = s.YAbove ? s.Z : 0;

  // Sales net of tax in ten-thousandths of a yen, cut to whole thousands.
  const int128 v = RoundHalfEven(int128(b.TaxableSales.Raw()) * net.Num, net.Den);
  // The quotient counts thousands, so its nudge is a tenth of a yen.
  s.Base = Yen((v + Sign(v) * 1000) / (int128(SCALE) * 1000) * 1000);
  s.L1 = Yen(NudgedYen(int128(s.Base.Raw()) * rates.KokuZeiRitu.Num,
                       int128(rates.KokuZeiRitu.Den) * SCALE));

  const TFraction input = Over(rates.KokuZeiRitu, rates.ZeiKomiRitu);
  if (method == TTaxMethod::Lump) {
    s.L2 = MultiplyM(RoundT(b.Purchases + b.PurchasesIndividual, input), s.XUsed);
    s.L3 = MultiplyM(RoundT(b.Individual + b.SpecifiedUse, input), s.XUsed);
  } else {
    // Only (5) is scaled by X here, while (6) counts in full; the lump method scales their sum.
    s.L2a = MultiplyM(RoundT(b.Purchases, input), s.XUsed);
    s.L2b = RoundT(b.PurchasesIndividual, input);
    s.L2 = s.L2a + s.L2b;
    s.L3a = MultiplyM(RoundT(b.SpecifiedUse, input), s.XUsed);
    s.L3b = RoundT(b.Individual, input);
    s.L3 = s.L3a + s.L3b;
  }
  s.L4 = MultiplyM(s.L2 - s.L3, s.ZUsed);
  s.L5 = s.L2 - s.L3 - s.L4;
  // Cut to whole hundreds: 343 634 yen becomes 343 600.
  s.L6 = Yen(NudgedYen((s.L1 - s.L5).Raw(), int128(100) * SCALE) * 100);
  s.L7 = Yen(NudgedYen(int128(s.L6.Raw()) * rates.ChihouZeiWari.Num,
                       int128(rates.ChihouZeiWari.Den) * 100 * SCALE) *
             100);
  s.L8 = s.L6 + s.L7;
  return s;
}

TSimplifiedClass SimplifiedClassFigures(TCurrency total, int32_t businessClass,
                                        const TTaxRates& rates) {
  const TFraction net = {rates.ZeiKomiRitu.Den, rates.ZeiKomiRitu.Num};
  const TFraction share = Times(net, {businessClass, 10});
  const TFraction tax = Times(share, rates.ZeiRitu);
  const auto cut = [&](const TFraction& f) {
    // No nudge is needed: one integer division of an exact fraction keeps a whole quotient whole.
    return Yen(int128(total.Raw()) * f.Num / (int128(f.Den) * SCALE));
  };
  return {cut(net), cut(share), cut(tax)};
}

}  // namespace app::totals::tax
