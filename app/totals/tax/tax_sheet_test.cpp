/*
 * Checks the tax arithmetic against figures worked out by hand, from the rate dates through single
 * roundings to whole sheets. The helpers turn whole yen into currency and back, so the tables can
 * be written in plain integers, while ratios stay in ten-thousandths. The three rate sets are
 * built once and shared unchanged by the tests. Many cases sit exactly on a tie, a threshold or a
 * negative value, where a different rounding rule would show.
 */
#include "app/totals/tax/tax_sheet.h"

#include <gtest/gtest.h>

namespace app::totals::tax {
namespace {

using rtl::TCurrency;

TCurrency Yen(int64_t yen) { return TCurrency::FromRaw(yen * TCurrency::Scale); }
// Any fraction of a yen is dropped, so comparisons made through this helper see whole yen only.
int64_t YenOf(TCurrency c) { return c.Raw() / TCurrency::Scale; }

// The last day of the old rates, next to the first day of the new ones below, pins the change to a
// single day.
const TTaxRates R5 = TaxRatesOn(rtl::EncodeDate(2014, 3, 31));
const TTaxRates R8 = TaxRatesOn(rtl::EncodeDate(2014, 4, 1));
const TTaxRates R10 = TaxRatesOn(rtl::EncodeDate(2019, 10, 1));

TEST(TaxRates, ChangeOnTheirFirstDays) {
  // Exact comparison of doubles holds here because 105 / 100 and the literal 1.05 both round to
  // the same nearest double.
  EXPECT_EQ(R5.ZeiKomiRitu.AsDouble(), 1.05);
  EXPECT_EQ(R8.ZeiKomiRitu.AsDouble(), 1.08);
  EXPECT_EQ(TaxRatesOn(rtl::EncodeDate(2019, 9, 30)).KokuZeiRitu.AsDouble(), 0.063);
  EXPECT_EQ(R10.ZeiKomiRitu.AsDouble(), 1.10);
  EXPECT_EQ(R10.KokuZeiRitu.AsDouble(), 0.078);
  // Compared by cross-multiplying, since 22 / 78 has no exact double.
  EXPECT_EQ(R10.ChihouZeiWari.Num * 78, R10.ChihouZeiWari.Den * 22);
}

// The tax contained in a tax-included amount, cut toward zero; a floating
// quotient would give 799 for 10 800 at 1.08.
TEST(TaxContained, ExactAndCutTowardZero) {
  // The pair of 1000 and −1000 at 1.08 tells cutting from flooring: the tax is 74.07 either way,
  // and flooring the negative one would give −75.
  const struct {
    int64_t amount;
    TTaxRates rates;
    int64_t tax;
  } cases[] = {
      {10800, R8, 800}, {11000, R10, 1000}, {10500, R5, 500},        {1000, R8, 74},
      {11000, R8, 814}, {-1080, R8, -80},   {-1000, R8, -74},        {0, R10, 0},
      {1, R10, 0},      {108, R8, 8},       {21600000, R8, 1600000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YenOf(TaxContained(Yen(c.amount), c.rates.ZeiKomiRitu)), c.tax) << c.amount;
  }
}

TEST(TaxRatio, FourDecimalsTiesToEven) {
  EXPECT_EQ(RatioOf(Yen(10000000), Yen(11000000)), 9091);
  EXPECT_EQ(RatioOf(Yen(18999), Yen(20000)), 9500);  // 9499.5: to even
  EXPECT_EQ(RatioOf(Yen(18997), Yen(20000)), 9498);  // 9498.5: to even
  EXPECT_EQ(RatioOf(Yen(18991), Yen(20000)), 9496);  // 9495.5
  EXPECT_EQ(RatioOf(Yen(1), Yen(0)), 0);
  // The quotient is −0.5, a tie whose even neighbour is 0; as an integer, −0 is simply 0.
  EXPECT_EQ(RatioOf(Yen(-1), Yen(20000)), -0);
  EXPECT_EQ(RatioOf(Yen(-3), Yen(20000)), -2);  // -1.5: to even
}

// The cases fill this by position, so the order of the fields must match the order of the figures
// in each row.
struct TSheetCase {
  const char* name;
  TTaxRates rates;
  TTaxMethod method;
  TTaxBase base;
  int64_t netSales;
  int32_t x, y, z;
  int64_t l1, l2, l3, l4, l5, l6, l7, l8;
};

// The arguments follow the field order of TTaxBase, (0) to (6); as they share one type, swapping
// two would still compile.
TTaxBase Base(int64_t s0, int64_t s1, int64_t s2, int64_t s3, int64_t s4, int64_t p5, int64_t p6) {
  return {Yen(s0), Yen(s1), Yen(s2), Yen(s3), Yen(s4), Yen(p5), Yen(p6)};
}

// Hand-computed sheets.
TEST(TaxSheet, HandCases) {
  // In the first case the tax in the purchases is 5 400 000 × 6.3 / 108 = 315 000, and 0.9091 of
  // it is cut to 286 366. The remaining 343 634 is cut to 343 600, whose 17 / 63 is cut to 92 700.
  // In the last case X is 0, so purchases of 1 080 000 still give no deduction.
  const TSheetCase cases[] = {
      {"8% method A", R8, TTaxMethod::Lump, Base(1000000, 10800000, 0, 0, 500000, 5400000, 0),
       10000000, 9091, 435, 435, 630000, 286366, 0, 0, 286366, 343600, 92700, 436300},
      {"8% specific income A", R8, TTaxMethod::Lump,
       Base(2000000, 5400000, 0, 1080000, 1000000, 3240000, 1080000), 5000000, 7143, 2291, 1250,
       315000, 180003, 45000, 16875, 118128, 196800, 53100, 249900},
      {"8% specific income B", R8, TTaxMethod::Individual,
       Base(2000000, 5400000, 0, 1080000, 1000000, 3240000, 1080000), 5000000, 7143, 2291, 1250,
       315000, 198002, 45000, 19125, 133877, 181100, 48800, 229900},
      {"10% method A", R10, TTaxMethod::Lump, Base(1000000, 11000000, 0, 0, 500000, 5500000, 0),
       10000000, 9091, 435, 435, 780000, 354549, 0, 0, 354549, 425400, 119900, 545300},
      // A refund: ① − ⑤ is exactly −343 400, and ⑥ stays exact.
      {"10% refund", R10, TTaxMethod::Lump, Base(0, 1100000, 0, 0, 0, 5942821, 0), 1000000, 10000,
       0, 0, 78000, 421400, 0, 0, 421400, -343400, -96800, -440200},
      {"5% rates", R5, TTaxMethod::Lump, Base(0, 10500000, 0, 0, 0, 2100000, 0), 10000000, 10000, 0,
       0, 400000, 80000, 0, 0, 80000, 320000, 80000, 400000},
      {"no sales", R8, TTaxMethod::Lump, Base(0, 0, 0, 0, 0, 1080000, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0},
  };
  for (const TSheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TTaxSheet s = ComputeTaxSheet(c.base, c.rates, c.method);
    EXPECT_EQ(YenOf(s.NetSales), c.netSales);
    EXPECT_EQ(s.X, c.x);
    EXPECT_EQ(s.Y, c.y);
    EXPECT_EQ(s.Z, c.z);
    EXPECT_EQ(YenOf(s.L1), c.l1);
    EXPECT_EQ(YenOf(s.L2), c.l2);
    EXPECT_EQ(YenOf(s.L3), c.l3);
    EXPECT_EQ(YenOf(s.L4), c.l4);
    EXPECT_EQ(YenOf(s.L5), c.l5);
    EXPECT_EQ(YenOf(s.L6), c.l6);
    EXPECT_EQ(YenOf(s.L7), c.l7);
    EXPECT_EQ(YenOf(s.L8), c.l8);
    // Compares the full currency values, so a stray fraction would show here.
    EXPECT_EQ(s.L5, s.L2 - s.L3 - s.L4);
  }
}

TEST(TaxSheet, MethodBSplitsItsLines) {
  const TTaxSheet s = ComputeTaxSheet(Base(2000000, 5400000, 0, 1080000, 1000000, 3240000, 1080000),
                                      R8, TTaxMethod::Individual);
  // (5) holds 189 000 of tax, and 0.7143 of that is 135 002.7. The 63 000 of (6) below is not
  // scaled.
  EXPECT_EQ(YenOf(s.L2a), 135002);
  EXPECT_EQ(YenOf(s.L2b), 63000);
  EXPECT_EQ(YenOf(s.L3a), 45000);
  EXPECT_EQ(YenOf(s.L3b), 0);
}

// X of exactly 0.95 counts as 1 (also a quotient that ties up to 0.9500);
// 0.9499 does not. Y of exactly 0.05 drops Z but ③ still counts.
TEST(TaxSheet, RatioThresholds) {
  const struct {
    int64_t nonTaxable, netSales;  // sales at 1.10 are netSales × 1.1
    bool xAsOne;
  } xs[] = {
      {5000, 95000, true}, {10010, 189990, true}, {5010, 94990, false}, {10030, 189970, false}};
  for (const auto& c : xs) {
    // Multiplying before dividing keeps this exact, as each netSales is a multiple of ten: 189 990
    // gives 208 989.
    const TTaxSheet s = ComputeTaxSheet(Base(c.nonTaxable, c.netSales * 11 / 10, 0, 0, 0, 0, 0),
                                        R10, TTaxMethod::Lump);
    EXPECT_EQ(s.XAsOne, c.xAsOne) << c.netSales;
    EXPECT_EQ(s.XUsed, c.xAsOne ? 10000 : s.X);
  }
  // Y = 5 000 / 100 000 exactly.
  const TTaxSheet y = ComputeTaxSheet(Base(0, 104500, 0, 1080, 3920, 0, 0), R10, TTaxMethod::Lump);
  EXPECT_EQ(y.Y, 500);
  EXPECT_FALSE(y.YAbove);
  // Z itself is 3 920 / 98 920, or 396, so the zeros below come from the dropped Z and not from an
  // empty ratio.
  EXPECT_GT(y.Z, 0);
  EXPECT_EQ(y.ZUsed, 0);
  EXPECT_EQ(YenOf(y.L4), 0);
  EXPECT_EQ(YenOf(y.L3), 76);  // 1 080 × 0.078 / 1.10
}

TEST(TaxSheet, BaseIsCutToThousands) {
  // The net is 9 999 999.07 yen; the tax is then taken on the 9 999 000 left after the cut, not on
  // the net sales.
  const TTaxSheet s = ComputeTaxSheet(Base(0, 10799999, 0, 0, 0, 0, 0), R8, TTaxMethod::Lump);
  EXPECT_EQ(YenOf(s.NetSales), 9999999);
  EXPECT_EQ(YenOf(s.Base), 9999000);
  EXPECT_EQ(YenOf(s.L1), 629937);
}

// Simplified method: each figure from the class total, cut toward zero.
TEST(SimplifiedClass, CutTowardZero) {
  // For 10 500 of class 1 at 1.08 the exact figures are 9 722.2, 972.2 and 77.8, so the last one
  // shows a cut where rounding would give 78.
  const struct {
    int64_t total;
    int32_t cls;
    TTaxRates rates;
    int64_t net, taxed, tax;
  } cases[] = {
      {10800, 2, R8, 10000, 2000, 160},     {10500, 1, R8, 9722, 972, 77},
      {10500, 1, R5, 10000, 1000, 50},      {11000, 6, R10, 10000, 6000, 600},
      {-10800, 2, R8, -10000, -2000, -160}, {1, 3, R10, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const TSimplifiedClass f = SimplifiedClassFigures(Yen(c.total), c.cls, c.rates);
    EXPECT_EQ(YenOf(f.Net), c.net) << c.total;
    EXPECT_EQ(YenOf(f.Taxed), c.taxed) << c.total;
    EXPECT_EQ(YenOf(f.Tax), c.tax) << c.total;
  }
}

}  // namespace
}  // namespace app::totals::tax
