// The learning tables over real work tables: the debit list keeps 21 rows
// in the order of last use, the credit lists one per debit account, only
// full-length codes are learned, and the renumbering copes with numbers an
// older version left with holes.
#include "app/journal/learning/learning_tables.h"

#include <gtest/gtest.h>

#include <utility>

#include "app/journal/pickers/testing/journal_fixture.h"

namespace app {
namespace {

class LearningTablesTest : public testing::TJournalFixture {
protected:
  // code1 (or code2) of each row in key order, with renNo checked to run
  // 1, 2, ... within `code1` (all rows of "WKTBL0" when empty).
  std::vector<std::string> Learned(const std::string& table, const std::string& code1 = {}) {
    std::unique_ptr<korval::TKORVALTable> rows = Open(FDM->Work(), table);
    if (!code1.empty()) rows->SetRange({fw::Variant(code1)}, {fw::Variant(code1)});
    std::vector<std::string> codes;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      EXPECT_EQ(rows->FieldByName("renNo")->AsInteger(), int(codes.size()) + 1);
      codes.push_back(rows->FieldByName(code1.empty() ? "code1" : "code2")->AsString());
    }
    return codes;
  }
  static std::string Code(int n) { return std::to_string(10000 + n); }
};

TEST_F(LearningTablesTest, DebitListKeepsTwentyOneRowsMostRecentFirst) {
  TLearningTables learning(FDM->Work());
  for (int i = 1; i <= 22; ++i) ASSERT_TRUE(learning.LearnDebit(Code(i)));
  std::vector<std::string> expected;
  for (int i = 22; i >= 2; --i) expected.push_back(Code(i));
  EXPECT_EQ(Learned("WKTBL0"), expected);  // 10001, the least recent, is gone

  // Re-entering an account moves it to the top without adding a row.
  ASSERT_TRUE(learning.LearnDebit(Code(10)));
  expected.erase(std::find(expected.begin(), expected.end(), Code(10)));
  expected.insert(expected.begin(), Code(10));
  EXPECT_EQ(Learned("WKTBL0"), expected);
  ASSERT_TRUE(learning.LearnDebit(Code(2)));  // the oldest, again
  EXPECT_EQ(Learned("WKTBL0").front(), Code(2));
  EXPECT_EQ(Learned("WKTBL0").size(), size_t(LEARNED_DEBIT_ROWS));
}

TEST_F(LearningTablesTest, OnlyFullLengthCodesAreLearned) {
  TLearningTables learning(FDM->Work());
  const std::pair<const char*, bool> cases[] = {
      {"11100", true}, {"", false}, {"111", false}, {"111000", false}};
  for (const auto& [code, learned] : cases) {
    EXPECT_EQ(learning.LearnDebit(code), learned) << code;
    EXPECT_EQ(learning.LearnCredit(code, "21100"), learned) << code;
    EXPECT_EQ(learning.LearnCredit("21100", code), learned) << code;
  }
  EXPECT_EQ(Learned("WKTBL0"), std::vector<std::string>{"11100"});
  EXPECT_EQ(Learned("WKTBL1", "11100"), std::vector<std::string>{"21100"});
  EXPECT_EQ(Learned("WKTBL1", "21100"), std::vector<std::string>{"11100"});
}

TEST_F(LearningTablesTest, CreditListsAreKeptPerDebitAccount) {
  TLearningTables learning(FDM->Work());
  for (const char* credit : {"21100", "21200", "21300", "21400", "21500"})
    learning.LearnCredit("52100", credit);
  learning.LearnCredit("11100", "41100");
  learning.LearnCredit("52100", "21200");
  EXPECT_EQ(Learned("WKTBL1", "52100"),
            (std::vector<std::string>{"21200", "21500", "21400", "21300", "21100"}));
  EXPECT_EQ(Learned("WKTBL1", "11100"), std::vector<std::string>{"41100"});
  EXPECT_TRUE(Learned("WKTBL0").empty());
}

TEST_F(LearningTablesTest, ASavedSlipIsLearnedLineByLine) {
  TLearningTables learning(FDM->Work());
  learning.LearnSlip({{"52100", "11100"}, {"52200", "11100"}, {"", "21100"}, {"52100", "21100"}});
  EXPECT_EQ(Learned("WKTBL0"), (std::vector<std::string>{"52100", "52200"}));
  EXPECT_EQ(Learned("WKTBL1", "52100"), (std::vector<std::string>{"21100", "11100"}));
  EXPECT_EQ(Learned("WKTBL1", "52200"), std::vector<std::string>{"11100"});
  EXPECT_FALSE(FDM->Work().InTransaction());
}

TEST_F(LearningTablesTest, NumbersWithHolesAreRenumberedWithoutClashing) {
  {
    // An older table: numbers 1, 3, 4, 9.
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "WKTBL0");
    for (const auto& [renNo, code] : std::vector<std::pair<int, const char*>>{
             {1, "11100"}, {3, "11200"}, {4, "11300"}, {9, "11400"}}) {
      table->Append();
      table->FieldByName("renNo")->SetAsInteger(renNo);
      table->FieldByName("code1")->SetAsString(code);
      table->FieldByName("F")->SetAsInteger(7);
      table->Post();
    }
  }
  TLearningTables learning(FDM->Work());
  ASSERT_TRUE(learning.LearnDebit("11300"));
  EXPECT_EQ(Learned("WKTBL0"), (std::vector<std::string>{"11300", "11100", "11200", "11400"}));
  ASSERT_TRUE(learning.LearnDebit("11500"));
  EXPECT_EQ(Learned("WKTBL0"),
            (std::vector<std::string>{"11500", "11300", "11100", "11200", "11400"}));
  std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "WKTBL0");
  table->FindKey({fw::Variant(int32_t(2))});
  EXPECT_EQ(table->FieldByName("F")->AsInteger(), 7);  // the row's other columns stay
}

}  // namespace
}  // namespace app
