// The print filter applied by the engine to a real work account table: the
// rows each choice of the print dialog keeps.
#include "app/reports/trial_balance_filter.h"

#include <string>
#include <vector>

#include "app/reports/testing/trial_balance_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

class TrialBalanceFilterTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    const auto none = std::nullopt;
    // code, name, FlgA, FlgB, FlgC, FlgD, FlgG, 前残高, 残高合計, 予算, 前年実績, 借方, 貸方, FlgE
    Fill({
        {"1000", "資産の部", none, 1, 0, none, none, 0, 0, 0, 0, 0, 0, 0},
        {"1110", "現金", 0, 1, 0, none, none, 100, 300, 0, 0, 200, 0, 0},
        {"1120", "普通預金", 0, 1, 0, none, none, 0, 0, 0, 0, 0, 0, 0},
        {"1130", "小口現金", 0, 1, 0, none, none, 0, 0, 0, 0, 50, 50, 1},  // small account
        {"1140", "預り金", 0, 1, 0, none, 510, 0, 70, 0, 0, 70, 0, 0},
        {"1500", "流動資産計", 2, 1, 0, none, none, 100, 370, 0, 0, 270, 0, 0},
        {"1900", "資産合計", 3, 1, 0, none, none, 0, 0, 0, 0, 0, 0, 0},
        {"1950", "資産の部計", 5, 1, 0, none, none, 100, 370, 0, 0, 0, 0, 0},
        {"2950", "負債の部計", 5, 1, 1, none, none, 0, 10, 0, 0, 0, 0, 0},
        {"3999", "差額", 0, 1, 1, none, 999, 0, 5, 0, 0, 0, 0, 0},
        {"4110", "受取会費", 0, 2, 1, none, none, 0, 0, 0, 900, 0, 0, 0},  // prior year only
        {"4120", "寄付金", 0, 2, 1, none, none, 0, 0, 500, 0, 0, 0, 0},    // budget only
        {"4900", "経常収益計", 5, 2, 1, none, none, 0, 0, 500, 900, 0, 0, 0},
    });
  }

  std::string Codes(const TTrialBalanceFilterOptions& options) {
    korval::TKORVALQuery query;
    query.SetSessionName(FDM->Session().SessionName());
    query.SetDatabaseName(FDM->Work().DatabaseName());
    query.SetSQL(options.Kind == TTrialBalanceKind::BalanceSheet
                     ? "Select * From kamoku where (kamoku.FlgB=1) Order By FlgC , code "
                     : "Select * From kamoku where (kamoku.FlgB=2) Order By code ");
    query.SetFilter(MakeFilter(options));
    query.SetFilteredValue(true);
    query.Open();
    std::string codes;
    for (query.First(); !query.Eof(); query.Next()) {
      if (!codes.empty()) codes += ' ';
      codes += query.FieldByName("code")->AsString();
    }
    return codes;
  }
};

TEST(TrialBalanceFilterText, IsAssembledFromItsFourParts) {
  EXPECT_EQ(MakeFilter({TTrialBalanceKind::BalanceSheet, 0, 0, 1}),
            "( 1=1 )  and Not (FlgA=5 and FlgC=0)   and FlgA is Not null ");
  EXPECT_EQ(MakeFilter({TTrialBalanceKind::Budget, 1, 3, 0}),
            "( ([前残高]<>0) or ([借方]<>0) or ([貸方]<>0) or ([残高合計]<>0) or ([予算]<>0)  or "
            "(FlgA>=3) )  and ((FlgA>=3) or (FlgG=999))  and Not (FlgA=5)  and FlgA is Not null ");
}

TEST_F(TrialBalanceFilterTest, KeepsTheRowsEachChoiceAsks) {
  using K = TTrialBalanceKind;
  const struct {
    TTrialBalanceFilterOptions Options;
    const char* Codes;
  } cases[] = {
      // Every row with a level; the debit-side level-5 row dropped.
      {{K::BalanceSheet, 0, 0, 1}, "1110 1120 1130 1140 1500 1900 2950 3999"},
      // Zero accounts dropped, the all-zero total too...
      {{K::BalanceSheet, 1, 0, 1}, "1110 1130 1140 1500 2950 3999"},
      // ...unless totals of level 3 and up are kept.
      {{K::BalanceSheet, 1, 0, 0}, "1110 1130 1140 1500 1900 2950 3999"},
      // No small accounts nor the 510 row.
      {{K::BalanceSheet, 0, 1, 1}, "1110 1120 1500 1900 2950 3999"},
      {{K::BalanceSheet, 0, 2, 1}, "1500 1900 2950 3999"},
      {{K::BalanceSheet, 0, 3, 1}, "1900 2950 3999"},
      // The statements drop every level-5 row and read their own column.
      {{K::PriorYear, 0, 0, 1}, "4110 4120"},
      {{K::PriorYear, 1, 0, 1}, "4110"},
      {{K::Budget, 1, 0, 1}, "4120"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(c.Options), c.Codes) << MakeFilter(c.Options);
  }
}

}  // namespace
}  // namespace app::reports
