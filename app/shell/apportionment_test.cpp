// Shares of a common line and the choice of the ratio row that splits it.
#include "app/shell/apportionment.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale); }

TEST(Apportion, SharesAddUpToTheAmount) {
  struct TCase {
    int64_t Amount;
    std::vector<int32_t> Ratios;
    std::vector<int64_t> Shares;
  };
  const TCase cases[] = {
      {10000, {333, 333, 334}, {3330, 3330, 3340}},
      {1001, {500, 250, 250}, {501, 250, 250}},
      // Under 1000: the unallocated part goes to the largest ratio, the
      // first of equals.
      {10000, {300, 300, 300}, {4000, 3000, 3000}},
      {10000, {100, 400, 0}, {1000, 9000, 0}},
      {10000, {0, 0, 0}, {0, 0, 0}},
      {-10000, {333, 333, 334}, {-3330, -3330, -3340}},
      {-1001, {500, 250, 250}, {-501, -250, -250}},
      {1, {333, 333, 334}, {0, 0, 1}},
      // A ratio times the largest amounts passes 64 bits.
      {900000000000000, {333, 333, 334}, {299700000000000, 299700000000000, 300600000000000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Amount);
    const std::vector<rtl::TCurrency> shares = Apportion(Yen(c.Amount), c.Ratios);
    ASSERT_EQ(shares.size(), c.Shares.size());
    for (size_t k = 0; k < shares.size(); ++k) EXPECT_EQ(shares[k], Yen(c.Shares[k])) << k;
  }
  // A fraction of a unit stays with the largest share.
  const std::vector<rtl::TCurrency> shares =
      Apportion(rtl::TCurrency::FromRaw(10000 * 10000 + 5000), {500, 500});
  EXPECT_EQ(shares[0], rtl::TCurrency::FromRaw(5000 * 10000 + 5000));
  EXPECT_EQ(shares[1], Yen(5000));
}

TEST(Apportion, TheLineIsSplitByOneSide) {
  const TRatioRow full{1000, {500, 500}};
  const TRatioRow partial{900, {300, 600}};
  const TRatioRow zeros{0, {0, 0}};
  const TRatioRow zerosClaimingFull{1000, {0, 0}};
  struct TCase {
    const TRatioRow* Debit;
    const TRatioRow* Credit;
    const TRatioRow* Chosen;
  };
  const TCase cases[] = {
      {&full, nullptr, &full},        {nullptr, &full, &full},
      {&partial, &full, &full},       {&full, &partial, &full},
      {&partial, nullptr, &partial},  {nullptr, &partial, &partial},
      {&zeros, &partial, &partial},   {&zeros, nullptr, nullptr},
      {nullptr, nullptr, nullptr},    {&zerosClaimingFull, &partial, &partial},
      {&partial, &partial, &partial},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ChooseRatios(cases[i].Debit, cases[i].Credit), cases[i].Chosen) << i;
  }
  // With two partial rows the debit side's is taken.
  const TRatioRow other{800, {800, 0}};
  EXPECT_EQ(ChooseRatios(&partial, &other), &partial);
  EXPECT_EQ(ChooseRatios(&other, &partial), &other);
}

}  // namespace
}  // namespace app
