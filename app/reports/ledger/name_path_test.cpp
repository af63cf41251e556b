// The name path of an account over a chart with small accounts, level
// totals and names that carry a "／" prefix.
#include "app/reports/ledger/name_path.h"

#include <gtest/gtest.h>

#include "app/totals/testing/book_fixture.h"

namespace app::reports {
namespace {

class NamePathTest : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    // code, name, FlgA, FlgB, FlgC, FlgG, FlgH, FlgE
    AddAccounts({1}, {
                         {"1000", "資産の部", 9, 1, 0},
                         {"1100", "現金預金", 0, 1, 0},
                         {"1110", "現 金", 0, 1, 0, 0, 0, 1},       // small accounts
                         {"1120", "普通　預金", 0, 1, 0, 0, 0, 1},  // of 1100
                         {"1190", "流動資産／計", 1, 1, 0},
                         {"1200", "未収金", 0, 1, 0},
                         {"1290", "流動資産合計", 2, 1, 0},
                         {"1900", "資産合計", 4, 1, 0},
                         {"4100", "受取会費", 0, 2, 1},
                         {"4190", "会費計", 1, 2, 1},
                         {"4290", "Ａ／受取会費等", 2, 2, 1},
                         {"4390", "経常収益計", 3, 2, 1},
                         {"4400", "雑収益", 0, 2, 1},
                         {"4900", "収益合計", 4, 2, 1},
                         {"5100", "旅費", 0, 3, 0},
                         {"8100", "その他", 0, 0, 0},
                     });
  }
};

TEST_F(NamePathTest, ComposesTheLevelsOfTheStatement) {
  struct TCase {
    const char* Code;
    const char* Path;
  };
  const TCase cases[] = {
      {"1110", "流動資産合計/現金預金/現金/"},  // small account: its parent, then itself
      {"1120", "流動資産合計/現金預金/普通預金/"},
      {"1100", "流動資産合計/現金預金/"},
      {"1190", "流動資産合計/計/"},  // up to the "／" goes
      {"1200", "流動資産合計/未収金/"},
      {"4100", "経常収益計/受取会費等/受取会費/"},
      {"4400", "雑収益/"},  // a level-4 total ends the walk first
      {"5100", "旅費/"},    // no level total after it: only itself
      {"8100", ""},         // a statement it cannot tell
      {"9999", ""},         // not in the chart
  };
  for (const TCase& c : cases) EXPECT_EQ(kamokumeiB(*FDM, c.Code), c.Path) << c.Code;
}

}  // namespace
}  // namespace app::reports
