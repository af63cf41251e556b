/*
 * Checks the month ends, the repair of impossible dates and the rewriting of 昭和 64, with leap
 * years and refused texts among the cases.
 */
#include "app/controls/lib_date_utils.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace app {
namespace {

TEST(LibDateUtils, MonthEndDate) {
  EXPECT_EQ(MonthEndDate("2016/02/10"), "2016/02/29");
  EXPECT_EQ(MonthEndDate("2017/2/1"), "2017/02/28");
  // The day may be missing, but its "/" may not, as the next case shows.
  EXPECT_EQ(MonthEndDate("2017/12/"), "2017/12/31");
  EXPECT_THROW(MonthEndDate("2017/12"), rtl::EConvertError);
  EXPECT_THROW(MonthEndDate("x/1/1"), rtl::EConvertError);
  EXPECT_THROW(MonthEndDate("2017/13/1"), rtl::EConvertError);
}

TEST(LibDateUtils, MakeValidDate) {
  struct Case {
    int y, m, d;
    const char* expected;
  };
  // Day 0 cannot be built and gives the month's last day, not its first. Month 25 crosses two
  // years.
  const Case cases[] = {
      {2017, 14, 31, "2018/02/28"}, {2017, 0, 5, "2016/12/05"}, {2016, 2, 30, "2016/02/29"},
      {2017, 4, 31, "2017/04/30"},  {2017, 5, 0, "2017/05/31"}, {2017, -12, 1, "2015/12/01"},
      {2017, 25, 1, "2019/01/01"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeValidDate(c.y, c.m, c.d), c.expected) << c.expected;
}

TEST(LibDateUtils, EraShowa64ToHeisei) {
  EXPECT_EQ(EraShowa64ToHeisei("昭和 64/01/07", "gg ee/mm/dd"), "平成 01/01/07");
  // A picture with a single "e" gives "1" without a leading zero.
  EXPECT_EQ(EraShowa64ToHeisei("昭64/1/7", "g e/m/d"), "平1/1/7");
  EXPECT_EQ(EraShowa64ToHeisei("昭和 63/01/07", "gg ee/mm/dd"), "昭和 63/01/07");
  EXPECT_EQ(EraShowa64ToHeisei("平成 01/01/08", "gg ee/mm/dd"), "平成 01/01/08");
}

}  // namespace
}  // namespace app
