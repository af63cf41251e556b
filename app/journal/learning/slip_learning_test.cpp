// The slip writer wired to slip entry's aids over real tables: a committed
// slip teaches the learning tables its accounts, a refused or rolled-back
// one teaches nothing; a slip registered as a journal pattern and pasted
// into a new slip is written again line for line.
#include "app/journal/learning/slip_learning.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/learning/journal_patterns.h"
#include "app/journal/slip_buffer.h"
#include "app/journal/slip_commands.h"
#include "app/journal/slip_writer.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

using journal::testing::TRows;
using journal::testing::TTyped;

class SlipLearningTest : public journal::testing::TJournalFixture {
protected:
  void OpenNew() {
    FBuffer->State().Input3BumonCode = "1";
    FBuffer->State().Input3NewMode = 1;
    ASSERT_TRUE(FBuffer->Open());
    FBuffer->DataGet();
  }
  // "WKTBL0" as "code1", then "WKTBL1" as "code1>code2", each in key order
  // (most recent first).
  std::vector<std::string> Learned() {
    std::vector<std::string> rows;
    for (const char* name : {"WKTBL0", "WKTBL1"}) {
      auto table = Open(FDM->Work(), name);
      for (; !table->Eof(); table->Next()) {
        std::string row = table->FieldByName("code1")->AsString();
        if (std::string(name) == "WKTBL1") row += ">" + table->FieldByName("code2")->AsString();
        rows.push_back(row + "#" + table->FieldByName("renNo")->AsString());
      }
    }
    return rows;
  }
  // Two balanced lines with a gap at line 2: the first with a description
  // and a class, the second with a sub-account on its credit side.
  void TypeSlip() {
    Type({{.Line = 1,
           .L = "52100",
           .Lk = "1200",
           .R = "11100",
           .Rk = "1200",
           .t1 = "文具",
           .LS = "1"},
          {.Line = 3,
           .L = "51100",
           .Lk = "800",
           .R = "11200",
           .RH = "001",
           .Rk = "800",
           .t1 = "電気代"}});
  }
};

TEST_F(SlipLearningTest, ACommittedSlipTeachesItsAccountsInLineOrder) {
  OpenNew();
  TypeSlip();
  TSlipLearning learning(FDM->Work());
  journal::TSlipWriter writer(*FBuffer, &learning);
  ASSERT_TRUE(writer.DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  // The last line's debit account is the most recent one.
  EXPECT_EQ(Learned(),
            (std::vector<std::string>{"51100#1", "52100#2", "51100>11200#1", "52100>11100#1"}));

  // A correction of the same slip moves 52100 back to the top.
  FBuffer->State().Input3NewMode = 0;
  FBuffer->ReloadSlips();
  ASSERT_TRUE(FBuffer->Slips().Locate(1));
  FBuffer->DataGet();
  Type({{.Line = 2, .L = "52100", .Lk = "5", .R = "11100", .Rk = "5"}});
  ASSERT_TRUE(writer.DataPut());
  EXPECT_EQ(Learned(),
            (std::vector<std::string>{"52100#1", "51100#2", "51100>11200#1", "52100>11100#1"}));
}

TEST_F(SlipLearningTest, ARefusedOrRolledBackSlipTeachesNothing) {
  struct TCase {
    const char* Name;
    std::vector<TTyped> Typed;
    bool FailInsert;
  } cases[] = {
      {"unbalanced", {{.L = "52100", .Lk = "1000", .R = "11100", .Rk = "900"}}, false},
      {"sub-account missing", {{.L = "11200", .Lk = "10", .R = "11100", .Rk = "10"}}, false},
      {"rolled back", {{.L = "52100", .Lk = "10", .R = "11100", .Rk = "10"}}, true},
  };
  TSlipLearning learning(FDM->Work());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenNew();
    Type(c.Typed);
    journal::TSlipWriter writer(*FBuffer, &learning);
    if (c.FailInsert) writer.OnBeforeInsert = [](int32_t) { throw std::runtime_error("失敗"); };
    FSink.Shown.clear();
    EXPECT_FALSE(writer.DataPut());
    EXPECT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(Journal(), TRows{});
    EXPECT_EQ(Learned(), std::vector<std::string>{});
  }
}

// A slip read back in correction mode (its lines renumbered 1, 2) becomes
// pattern 5; in new-slip mode the pattern fills the buffer and is written
// as slip 2, line for line, with the class typed on line 1 and the
// sub-account and its name on line 2.
TEST_F(SlipLearningTest, ASlipRegisteredAsAPatternIsPastedAndWrittenAgain) {
  OpenNew();
  TypeSlip();
  journal::TSlipWriter writer(*FBuffer);
  ASSERT_TRUE(writer.DataPut());
  FBuffer->State().Input3NewMode = 0;
  FBuffer->ReloadSlips();
  ASSERT_TRUE(FBuffer->Slips().Locate(1));
  FBuffer->DataGet();

  TJournalPatterns patterns(FDM->Work(), FDM->Program(), FDM->State(), FSink);
  patterns.Activate();
  patterns.Headers().Append();
  patterns.Headers().FieldByName("ID")->SetAsInteger(5);
  patterns.IdEntered();
  patterns.Headers().FieldByName("Name")->SetAsString("事務用品");
  patterns.Headers().Post();
  RegisterPatternFrom(patterns, *FBuffer);
  {
    auto stored = Open(FDM->Work(), "DMem");
    std::vector<std::string> rows;
    for (; !stored->Eof(); stored->Next())
      rows.push_back(stored->FieldByName("SNo")->AsString() + "/" +
                     stored->FieldByName("Sub_No")->AsString() + " " +
                     stored->FieldByName("Rkamoku")->AsString() + " " +
                     stored->FieldByName("RHkamoku")->AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"5/1 現金 ", "5/2 普通預金 中央銀行"}));
  }

  // F5: a new slip; "雛型読出" with amounts.
  FBuffer->State().Input3NewMode = 1;
  FBuffer->DataGet();
  patterns.shinki = 1;
  SelectPatternInto(patterns, *FBuffer);
  ASSERT_EQ(patterns.PatternLoaded(), 1);
  journal::TSlipCommands(*FBuffer).PatternClosed(true);
  const journal::TSlipLines& lines = FBuffer->Lines();
  EXPECT_EQ(lines[0].SNo, 2);
  EXPECT_EQ(lines[1].SuB_No, 2);
  EXPECT_EQ(lines[0].LflgS, "1");
  EXPECT_EQ(lines[1].RHkamoku, "中央銀行");
  EXPECT_FALSE(lines[2].HasContent());
  EXPECT_EQ(FBuffer->ShowSlipTotals().DebitText, FBuffer->ShowSlipTotals().CreditText);

  ASSERT_TRUE(writer.DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  const TRows journalRows = Journal();
  ASSERT_EQ(journalRows.size(), 4u);
  EXPECT_EQ(journalRows[2], "2|1|52100||1200|11100||1200|文具|1||");
  EXPECT_EQ(journalRows[3], "2|2|51100||800|11200|001|800|電気代|1||");
  auto classes = Open(FDM->Data(), "denpyou1");
  ASSERT_TRUE(classes->Locate("SNo", fw::Variant(2), {}));
  EXPECT_EQ(classes->FieldByName("LflgS")->AsInteger(), 1);
}

// The mapping both ways, on the values where a slip's text and a pattern's
// typed columns differ: an amount of 0 is an amount, marks of 0 are the
// journal's nulls, lines beyond the pattern are emptied but keep their
// slip and line numbers.
TEST(SlipPatternLines, MapTextsToColumnsAndBack) {
  journal::TSlipLines slip(3);
  for (int i = 0; i < 3; ++i) {
    slip[size_t(i)].SNo = 40;
    slip[size_t(i)].SuB_No = i + 1;
  }
  slip[0].LCode = "52100";
  slip[0].Lkingaku = "0";
  slip[0].Rkingaku = "";
  slip[0].LflgS = "12";
  slip[0].flgT = "0";
  slip[0].flgU = 1;
  slip[0].Bumonmei = "自動按分";
  slip[1].tekiyou2 = "説明";
  slip[2].LCode = "11100";

  const std::vector<TPatternLine> pattern = PatternLinesOf(slip, 2);
  ASSERT_EQ(pattern.size(), 2u);
  EXPECT_EQ(pattern[0].Lkingaku, std::optional<rtl::TCurrency>(rtl::TCurrency()));
  EXPECT_EQ(pattern[0].Rkingaku, std::nullopt);
  EXPECT_EQ(pattern[0].LflgS, 12);
  EXPECT_EQ(pattern[0].RflgS, std::nullopt);
  EXPECT_EQ(pattern[0].FlgT, 0);
  EXPECT_EQ(pattern[0].FlgU, 1);
  EXPECT_EQ(pattern[0].FlgV, std::nullopt);
  EXPECT_EQ(pattern[1].tekiyou2, "説明");

  journal::TSlipLines pasted(3);
  for (int i = 0; i < 3; ++i) {
    pasted[size_t(i)].SNo = 41;
    pasted[size_t(i)].SuB_No = i + 1;
    pasted[size_t(i)].tekiyou1 = "前の行";
  }
  PastePatternLines({pattern[0]}, pasted, 3);
  EXPECT_EQ(pasted[0].SNo, 41);
  EXPECT_EQ(pasted[0].LCode, "52100");
  EXPECT_EQ(pasted[0].Lkingaku, "0");
  EXPECT_EQ(pasted[0].Rkingaku, "");
  EXPECT_EQ(pasted[0].LflgS, "12");
  EXPECT_EQ(pasted[0].flgT, "0");
  EXPECT_EQ(pasted[0].flgU, 1);
  EXPECT_EQ(pasted[0].Bumonmei, "自動按分");
  EXPECT_EQ(pasted[0].tekiyou1, "");
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(pasted[i].HasContent()) << i;
    EXPECT_EQ(pasted[i].SNo, 41);
    EXPECT_EQ(pasted[i].SuB_No, int(i) + 1);
  }
}

}  // namespace
}  // namespace app
