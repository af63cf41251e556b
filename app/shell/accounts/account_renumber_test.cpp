// Renumbering account codes over real tables: the checks of the input,
// collisions refused before any change, and every table that holds
// account codes rewritten.
#include "app/shell/accounts/account_renumber.h"

#include <cstdio>

#include "app/shell/accounts/testing/accounts_fixture.h"

namespace app::accounts {
namespace {

using testing::AccountsFixture;
using testing::TAccount;

// Adds to the accounts fixture a way to compare the books before and after a refused run, a chart
// of any size, and a shortcut for the user's answer.
class RenumberTest : public AccountsFixture {
protected:
  // Joins the codes of the chart, the debit side of the journal and the sub-accounts into one
  // text. It covers these three columns only, enough to notice a rewrite that began despite a
  // refusal.
  std::string Snapshot() {
    std::string all;
    for (const auto& [database, table, column] :
         {std::tuple{&FDM->Data(), "kamoku", "code"}, std::tuple{&FDM->Data(), "denpyou1", "Lcode"},
          std::tuple{&FDM->Data(), "hojokamoku", "kamoku_CD"}}) {
      for (const std::string& row : Rows(*database, table, {column})) all += row + ",";
    }
    return all;
  }
  void Fill(int count) {
    std::vector<TAccount> accounts;
    // Codes run in steps of 5 from 20000, so 300 accounts end at 20000 + 299 * 5 = 21495.
    for (int i = 0; i < count; ++i) accounts.push_back({std::to_string(20000 + i * 5)});
    AddAccounts(accounts);
  }
  fw::TMsgButton Yes() { return FSink.Answer = fw::TMsgButton::Yes; }
};

TEST_F(RenumberTest, ChecksOfStartAndDigitsWith300Accounts) {
  Fill(300);
  Yes();
  TKamokuRenumber renumber(FDM->Data(), FDM->Work(), FSink);
  struct TCase {
    const char* start;
    bool passes;
    const char* message;
  };
  // 99000 fails on length, as 99000 + 10 * 300 = 102000 has six digits. 250 is below the 300
  // accounts, and the empty start counts as 0, so both fail on the minimum.
  const TCase cases[] = {
      {"10000", true, ""},
      {"99000", false, "桁数が不足しています。"},
      {"250", false, "開始番号は最低でも300以上が必要です。"},
      {"", false, "開始番号は最低でも300以上が必要です。"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.start);
    // Cleared for each case, because the comparison below expects the refusal to be the only
    // message.
    FSink.Shown.clear();
    const auto plan = renumber.Plan({"20000", "29999", c.start, "10"});
    EXPECT_EQ(plan.has_value(), c.passes);
    if (c.passes) {
      EXPECT_EQ(plan->size(), 300u);
      EXPECT_EQ(plan->at("20000"), "10000");
      // The last of the 300 accounts gets 10000 + 299 * 10.
      EXPECT_EQ(plan->at("21495"), "12990");
    } else {
      EXPECT_EQ(FSink.Shown, std::vector<std::string>{c.message});
    }
  }
  const std::string before = Snapshot();
  // The user's answer is still Yes here, so it is the check of the digits that stops the run.
  EXPECT_FALSE(renumber.Execute({"20000", "29999", "99000", "10"}));
  EXPECT_EQ(Snapshot(), before);
  // Now the input is sound and only the answer holds the run back.
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(renumber.Execute({"20000", "29999", "10000", "10"}));
  EXPECT_EQ(Snapshot(), before);
  Yes();
  EXPECT_TRUE(renumber.Execute({"20000", "29999", "10000", "10"}));
  const auto codes = Rows(FDM->Data(), "kamoku", {"code"});
  // The rows come back as a sorted multiset, so its two ends are the lowest and the highest code.
  EXPECT_EQ(*codes.begin(), "10000");
  EXPECT_EQ(*codes.rbegin(), "12990");
}

TEST_F(RenumberTest, CollisionWithAKeptAccountIsRefusedBeforeAnyChange) {
  // Four accounts from 49980 in steps of 10 reach 50020, still five digits, so the input passes
  // the earlier checks and only the collision can refuse it.
  AddAccounts({{"10000"}, {"10010"}, {"10020"}, {"50000"}});
  Yes();
  TKamokuRenumber renumber(FDM->Data(), FDM->Work(), FSink);
  const std::string before = Snapshot();
  // 10000, 10010, 10020 -> 49980, 49990, 50000: the last meets 50000.
  EXPECT_FALSE(renumber.Execute({"10000", "10020", "49980", "10"}));
  // Execute asks its question first, so the refusal is looked for as the last message and not as
  // the only one.
  EXPECT_EQ(FSink.Shown.back(), "新しい科目コード「50000」は他の科目で使われています。");
  EXPECT_EQ(Snapshot(), before);
}

// New codes that are old codes of other renumbered accounts move through
// temporary codes, so none meets another half way.
TEST_F(RenumberTest, EveryTableHoldingCodesIsRewritten) {
  // The three accounts in the middle are renumbered. 01000 and 30000 must come through unchanged,
  // one for its leading zero and the other for lying above the range.
  AddAccounts({{"01000"}, {"10000"}, {"10010", "", 0, 2, 0, 1}, {"10020"}, {"30000"}});
  AddSubAccounts({{"10010", "001", "a"}});
  // Appends one row with every value given as text, whatever the field's type. Key fields such as
  // SNo are set along with the codes.
  auto line = [&](korval::TKORVALDatabase& db, const char* table,
                  std::vector<std::pair<const char*, std::string>> values) {
    auto t = Open(db, table);
    t->Append();
    for (const auto& [field, value] : values) t->FieldByName(field)->SetAsString(value);
    t->Post();
  };
  line(FDM->Data(), "denpyou1",
       {{"SNo", "1"}, {"Sub_No", "1"}, {"Lcode", "10000"}, {"Rcode", "10010"}});
  line(FDM->Data(), "kamoku2", {{"SNo", "1"}, {"code", "10020"}});
  line(FDM->Data(), "Mkamoku", {{"B_ID", "1"}, {"code", "10010"}, {"予算", "5000"}});
  line(FDM->Data(), "Mhojokamoku", {{"B_ID", "1"}, {"kamoku_CD", "10010"}, {"hojo_CD", "001"}});
  line(FDM->Data(), "anbunwari", {{"code", "10000"}});
  line(FDM->Data(), "zaisan", {{"code", "10010"}});
  line(FDM->Data(), "kariire", {{"kamoku_CD", "10020"}, {"hojo_CD", "001"}});
  line(FDM->Data(), "yosancyuki", {{"B_ID", "1"}, {"SNo", "1"}, {"code", "10000"}});
  line(FDM->Work(), "TEKIYOU", {{"code1", "10000"}, {"code2", "10010"}, {"RenNo", "1"}});
  line(FDM->Work(), "WKTBL0", {{"renNo", "1"}, {"code1", "10020"}});
  line(FDM->Work(), "WKTBL1", {{"code1", "10000"}, {"renNo", "1"}, {"code2", "10020"}});
  line(FDM->Work(), "DMem",
       {{"GID", "1"}, {"SNo", "1"}, {"Sub_No", "1"}, {"Lcode", "10010"}, {"Rcode", "10020"}});
  Yes();
  // 10000 -> 10010, 10010 -> 10020, 10020 -> 10030; "01000" is not found
  // by the range lookup and keeps its code.
  ASSERT_TRUE(
      TKamokuRenumber(FDM->Data(), FDM->Work(), FSink).Execute({"0", "20000", "10010", "10"}));
  // The new codes overlap the old ones, so two accounts merged on the way would show up here as a
  // repeated code and a missing 10030.
  EXPECT_EQ(Rows(FDM->Data(), "kamoku", {"code"}),
            (std::multiset<std::string>{"01000", "10010", "10020", "10030", "30000"}));
  struct TCase {
    korval::TKORVALDatabase* db;
    const char* table;
    std::vector<std::string> columns;
    std::multiset<std::string> rows;
  };
  // Rows joins the columns of a row with "|", so a pair shows that both sides of an entry moved,
  // each by its own mapping. Mkamoku is read with its 5000 as well, to show that the rest of the
  // row is left alone.
  const TCase cases[] = {
      {&FDM->Data(), "denpyou1", {"Lcode", "Rcode"}, {"10010|10020"}},
      {&FDM->Data(), "kamoku2", {"code"}, {"10030"}},
      {&FDM->Data(), "hojokamoku", {"kamoku_CD"}, {"10020"}},
      {&FDM->Data(), "Mkamoku", {"code", "予算"}, {"10020|5000"}},
      {&FDM->Data(), "Mhojokamoku", {"kamoku_CD"}, {"10020"}},
      {&FDM->Data(), "anbunwari", {"code"}, {"10010"}},
      {&FDM->Data(), "zaisan", {"code"}, {"10020"}},
      {&FDM->Data(), "kariire", {"kamoku_CD"}, {"10030"}},
      {&FDM->Data(), "yosancyuki", {"code"}, {"10010"}},
      {&FDM->Work(), "TEKIYOU", {"code1", "code2"}, {"10010|10020"}},
      {&FDM->Work(), "WKTBL0", {"code1"}, {"10030"}},
      {&FDM->Work(), "WKTBL1", {"code1", "code2"}, {"10010|10030"}},
      {&FDM->Work(), "DMem", {"Lcode", "Rcode"}, {"10020|10030"}},
  };
  for (const TCase& c : cases) {
    // All cases share one comparison, so the table name is what tells a failing case from the
    // others.
    SCOPED_TRACE(c.table);
    EXPECT_EQ(Rows(*c.db, c.table, c.columns), c.rows);
  }
}

}  // namespace
}  // namespace app::accounts
