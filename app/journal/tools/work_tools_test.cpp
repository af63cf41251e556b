// The bulk tools over a real journal in a temporary data folder.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/journal_query.h"
#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/journal_renumber.h"
#include "app/journal/tools/table_swap.h"
#include "app/journal/tools/work_tools.h"
#include "engine/components/database_component.h"

namespace app::journal {
namespace {

// Tests write journal lines through Line, run a tool on FDM, and then read rows back or compare
// the bytes of the journal taken before and after. FSink collects the messages shown, so a refusal
// can be checked by its text as well as by the false result.
class WorkToolsTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    // Questions put to the sink are answered Yes, so a tool that asks first goes on without a
    // user.
    FSink.Answer = fw::TMsgButton::Yes;
  }

  // Appends one line dated in 2025 with 1000 on both sides and LflgS 1. RflgS is not set. Without
  // a text, tekiyou1 becomes "元" plus the slip number, so a renumbered row still tells where it
  // came from: "1-1:元5" is the former slip 5.
  void Line(int sno, int sub, int month, int day, int flgT, const char* l = "52100",
            const char* r = "11100", const char* text = "", const char* lh = "") {
    auto journal = Open(FDM->Data(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(sub);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, month, day));
    journal->FieldByName("Lcode")->SetAsString(l);
    journal->FieldByName("Rcode")->SetAsString(r);
    if (*lh) journal->FieldByName("LHcode")->SetAsString(lh);
    journal->FieldByName("Lkingaku")->SetAsString("1000");
    journal->FieldByName("Rkingaku")->SetAsString("1000");
    journal->FieldByName("tekiyou1")
        ->SetAsString(*text ? std::string(text) : "元" + std::to_string(sno));
    journal->FieldByName("FlgT")->SetAsInteger(flgT);
    journal->FieldByName("LflgS")->SetAsInteger(1);
    journal->Post();
  }

  // "SNo-Sub_No:tekiyou1" of every line in key order.
  std::vector<std::string> Numbers() {
    std::vector<std::string> rows;
    auto journal = Open(FDM->Data(), "denpyou1");
    for (; !journal->Eof(); journal->Next()) {
      rows.push_back(FieldText(*journal->FieldByName("SNo")) + "-" +
                     FieldText(*journal->FieldByName("Sub_No")) + ":" +
                     FieldText(*journal->FieldByName("tekiyou1")));
    }
    return rows;
  }

  bool Exists(const std::string& name) { return FDM->NewTable(FDM->Data(), name)->Exists(); }
};

TEST_F(WorkToolsTest, RenumbersWholeJournalByDateAndSplitsSlipsOfTwoDates) {
  // By date, slip 5 (1 May) becomes 1. Slips 2 and 9 share 3 May and keep their old order as 2 and
  // 3. Slip 7 has lines on 4 and 6 May, so it becomes slips 4 and 5, each starting again at
  // sub-number 1.
  Line(5, 1, 5, 1, 1);
  Line(2, 1, 5, 3, 1);
  Line(9, 1, 5, 3, 2);
  Line(9, 2, 5, 3, 2, "52100", "11100", "同じ伝票");
  Line(7, 1, 5, 4, 1, "52100", "11100", "四日");
  Line(7, 2, 5, 6, 1, "52100", "11100", "六日");
  TWorkTools tools(*FDM, FSink);
  ASSERT_TRUE(tools.Renumber(false));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1-1:元5", "2-1:元2", "3-1:元9", "3-2:同じ伝票",
                                                 "4-1:四日", "5-1:六日"}));
  EXPECT_EQ(FDM->State().BumonMode, 0);
  // A finished run leaves neither its scratch table nor the old journal it set aside.
  EXPECT_FALSE(Exists(SCRATCH_JOURNAL));
  EXPECT_FALSE(Exists(TTableSwap::AsideName("denpyou1")));
}

TEST_F(WorkToolsTest, RenumbersPerDepartmentKeepingDepartmentsPastTheList) {
  Line(3, 1, 5, 2, 2);
  Line(4, 1, 5, 1, 2);
  Line(8, 1, 5, 1, 0);
  Line(11, 1, 5, 1, 120);  // no row of "BUMON" for it
  Line(12, 1, 5, 1, 1);
  TWorkTools tools(*FDM, FSink);
  ASSERT_TRUE(tools.Renumber(true));
  // A number is the department times 10000 plus a count by date within it: slip 4 (1 May) and slip
  // 3 (2 May) of department 2 become 20001 and 20002. FlgT 0 counts from 990001, and 120 gets
  // 1200001 although no department row exists for it.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"10001-1:元12", "20001-1:元4", "20002-1:元3",
                                                 "990001-1:元8", "1200001-1:元11"}));
  EXPECT_EQ(FDM->State().BumonMode, 1);
  auto head = NewQuery(*FDM, FDM->Data(), "SELECT PM1 FROM Head");
  head->Open();
  // PM1 is compared only when Head has a row, since this test adds none itself.
  if (!head->Eof()) {
    EXPECT_EQ(head->FieldByName("PM1")->AsInteger(), 1);
  }
}

TEST(SlipRenumbererTest, RefusesADepartmentPastItsNumbers) {
  TSlipRenumberer numbers(true);
  // Every call brings a new slip number and so draws the next count. The last one allowed is
  // 29999; one more would give 30000 and leave the four digits of department 2.
  for (int32_t sno = 1; sno <= 9999; ++sno) EXPECT_EQ(numbers.Next(2, sno, 1).first, 20000 + sno);
  EXPECT_THROW(numbers.Next(2, 10000, 1), std::runtime_error);
  // Common lines have no upper end.
  TSlipRenumberer common(true);
  // The 10001 calls use up 990001 to 1000001, so the next slip gets 1000002.
  for (int32_t sno = 1; sno <= 10001; ++sno) common.Next(0, sno, 1);
  EXPECT_EQ(common.Next(0, 20000, 1).first, 1000002);
}

TEST_F(WorkToolsTest, FailureAtEachStepOfTheRenumberingLeavesTheJournal) {
  // The slip number doubles as the day, so the lines are entered out of date order and a completed
  // run must give 2, 5, 9.
  for (int sno : {5, 2, 9}) Line(sno, 1, 5, sno, 1);
  const std::vector<char> before = JournalBytes();
  // A case sets either Renumber or Swap and leaves the other empty, so one hook throws and the
  // other stays quiet.
  struct TCase {
    std::optional<TRenumberStep> Renumber;
    std::optional<TSwapStep> Swap;
    int Skip;  // occurrences passed before the failure
  };
  const TCase cases[] = {{TRenumberStep::CreateScratch, {}, 0}, {TRenumberStep::CopyLine, {}, 0},
                         {TRenumberStep::CopyLine, {}, 2},      {TRenumberStep::Check, {}, 0},
                         {{}, TSwapStep::SetAside, 0},          {{}, TSwapStep::SwapIn, 0}};
  for (const TCase& c : cases) {
    TWorkTools tools(*FDM, FSink);
    int seen = 0;
    tools.OnRenumberStep = [&](TRenumberStep step) {
      // The counter stands last in the condition, so only occurrences of the chosen step count.
      // CopyLine with Skip 2 lets two lines pass and throws at the third, when the scratch table
      // is already partly filled.
      if (c.Renumber && step == *c.Renumber && seen++ == c.Skip) throw std::runtime_error("注入");
    };
    tools.OnSwapStep = [&](TSwapStep step) {
      if (c.Swap && step == *c.Swap && seen++ == c.Skip) throw std::runtime_error("注入");
    };
    // Cleared for each case, so the message checked below cannot be left over from the one before.
    FSink.Shown.clear();
    EXPECT_FALSE(tools.Renumber(false));
    // Comparing bytes is stricter than comparing rows: a journal rewritten with equal content
    // could still differ.
    EXPECT_EQ(JournalBytes(), before);
    EXPECT_FALSE(Exists(SCRATCH_JOURNAL));
    EXPECT_FALSE(Exists(TTableSwap::AsideName("denpyou1")));
    ASSERT_FALSE(FSink.Shown.empty());
    EXPECT_NE(FSink.Shown.back().find("元のデータのまま"), std::string::npos);
  }
  // Once the new journal stands, an old copy that cannot be dropped is
  // named and the renumbering holds.
  TWorkTools tools(*FDM, FSink);
  tools.OnSwapStep = [](TSwapStep step) {
    if (step == TSwapStep::DropAside) throw std::runtime_error("注入");
  };
  EXPECT_TRUE(tools.Renumber(false));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1-1:元2", "2-1:元5", "3-1:元9"}));
  EXPECT_TRUE(Exists(TTableSwap::AsideName("denpyou1")));
  // ... and a further exchange refuses until the copy has been looked at.
  EXPECT_FALSE(TWorkTools(*FDM, FSink).Renumber(false));
  // The refusal must name the leftover table, so the user knows which copy to look at.
  EXPECT_NE(FSink.Shown.back().find("denpyou1_OLD"), std::string::npos);
}

TEST_F(WorkToolsTest, FailureInABulkChangeLeavesEveryLine) {
  for (int sno = 1; sno <= 3; ++sno) Line(sno, 1, 5, sno, 1);
  const std::vector<char> before = JournalBytes();
  // Three lines give the indexes 0, 1 and 2. A failure at 1 or 2 comes after earlier lines were
  // handled, and those must be back as they were too.
  for (int failAt : {0, 1, 2}) {
    TWorkTools tools(*FDM, FSink);
    tools.OnChange = [&](int32_t i) {
      if (i == failAt) throw std::runtime_error("注入");
    };
    EXPECT_FALSE(tools.ChangeTaxClass("1", "2"));
    EXPECT_EQ(JournalBytes(), before) << failAt;
  }
  TWorkTools tools(*FDM, FSink);
  // The same change without the hook succeeds, which shows that the thrown error caused the
  // refusals above and not the input.
  ASSERT_TRUE(tools.ChangeTaxClass("1", "2"));
  EXPECT_NE(JournalBytes(), before);
}

TEST_F(WorkToolsTest, RefusesInputThatIsNotANumberAndChangesNothing) {
  Line(1, 1, 5, 1, 1);
  Line(2, 1, 5, 2, 1);
  const std::vector<char> before = JournalBytes();
  TWorkTools tools(*FDM, FSink);
  EXPECT_FALSE(tools.DeleteRange("1", "二"));
  EXPECT_FALSE(tools.DeleteRange("", "2"));
  EXPECT_FALSE(tools.ChangeTaxClass("", "2"));
  EXPECT_EQ(FSink.Shown.back(), work_text::NO_TAX_CODES);
  EXPECT_FALSE(tools.SetTaxClasses(0, 99999, TTaxChoice::Set, "a", "2"));
  EXPECT_FALSE(tools.MovePatternGroup("x", "2"));
  EXPECT_NE(FSink.Shown.back().find("数値"), std::string::npos);
  TDepartmentChange department(*FDM, FSink);
  // The missing target department alone makes the request incomplete; the slip range is valid.
  EXPECT_FALSE(department.Run("1", "2", 1, std::nullopt));
  EXPECT_EQ(FSink.Shown.back(), work_text::DEPARTMENT_INCOMPLETE);
  EXPECT_EQ(JournalBytes(), before);
  // Blanks around a number are accepted, and a range with equal ends deletes just that slip.
  ASSERT_TRUE(tools.DeleteRange(" 2 ", "2"));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1-1:元1"}));
}

TEST_F(WorkToolsTest, DepartmentChangeThenRenumbering) {
  FDM->State().BumonMode = 0;
  Line(1, 1, 5, 1, 1);
  Line(2, 1, 5, 2, 2);
  Line(3, 1, 5, 3, 1);
  Line(4, 1, 5, 4, 1);
  TDepartmentChange change(*FDM, FSink);
  // Slips 2 to 3 are to go from department 1 to 3. Only slip 3 matches both the range and the old
  // department.
  ASSERT_TRUE(change.Run("2", "3", 1, 3));
  EXPECT_EQ(change.Moved(), 1);  // slip 2 belongs to department 2
  TWorkTools tools(*FDM, FSink);
  ASSERT_TRUE(tools.Renumber(true, false));
  // Department 1 keeps slips 1 and 4, which close up to 10001 and 10002; the moved slip 3 opens
  // department 3 as 30001.
  EXPECT_EQ(Numbers(),
            (std::vector<std::string>{"10001-1:元1", "10002-1:元4", "20001-1:元2", "30001-1:元3"}));
}

TEST_F(WorkToolsTest, TaxClassesAndSubCodes) {
  // 52100 has class 1; 11100 is not cash in this chart (FlgG empty).
  // Line 3 lies outside the period.
  Line(1, 1, 5, 1, 1, "52100", "11100");
  Line(2, 1, 5, 2, 1, "51200", "52100", "", "007");
  Line(3, 1, 6, 1, 1, "52100", "11100");
  TWorkTools tools(*FDM, FSink);
  ASSERT_TRUE(tools.SetTaxClasses(rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 31),
                                  TTaxChoice::ClearAll, "", ""));
  auto classes = [&] {
    std::vector<std::string> rows;
    auto journal = Open(FDM->Data(), "denpyou1");
    for (; !journal->Eof(); journal->Next()) {
      rows.push_back(FieldText(*journal->FieldByName("LflgS")) + "/" +
                     FieldText(*journal->FieldByName("RflgS")) + "/" +
                     FieldText(*journal->FieldByName("LHcode")));
    }
    return rows;
  };
  // Each row reads LflgS/RflgS/LHcode. The two May lines lose their class but keep the sub-code
  // 007, while the June line still has its 1.
  EXPECT_EQ(classes(), (std::vector<std::string>{"//", "//007", "1//"}));
  EXPECT_FALSE(tools.RemoveSubCodes("11200", "普通預金"));  // keeps sub-accounts
  EXPECT_EQ(FSink.Shown.back(), work_text::HAS_SUB_ACCOUNTS);
  ASSERT_TRUE(tools.RemoveSubCodes("51200", "賃借料"));
  EXPECT_EQ(classes(), (std::vector<std::string>{"//", "//", "1//"}));
}

TEST_F(WorkToolsTest, LearningRebuildKeepsOneCharacterAfterTheSlash) {
  // The first two lines differ only in slip, date and department, so they must be learned as a
  // single entry.
  Line(1, 1, 5, 1, 2, "52100", "11100", "旅費／東京出張");
  Line(2, 1, 5, 2, 1, "52100", "11100", "旅費／東京出張");
  Line(3, 1, 5, 3, 1, "52100", "11200", "通信費");
  TWorkTools tools(*FDM, FSink);
  ASSERT_TRUE(tools.RebuildLearning());
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> out;
    auto query = NewQuery(*FDM, FDM->Work(), sql);
    query->Open();
    for (; !query->Eof(); query->Next()) {
      std::string row;
      for (int i = 0; i < query->FieldCount(); ++i) row += FieldText(*query->Fields(i)) + "|";
      out.push_back(row);
    }
    return out;
  };
  // WKTBL0 holds 52100 once although three lines use it, and WKTBL1 numbers its two counterparts 1
  // and 2.
  EXPECT_EQ(rows("SELECT renNo, code1 FROM WKTBL0"), (std::vector<std::string>{"1|52100|"}));
  EXPECT_EQ(rows("SELECT code1, renNo, code2 FROM WKTBL1"),
            (std::vector<std::string>{"52100|1|11100|", "52100|2|11200|"}));
  // The text is cut one character after the slash, "旅費／東京出張" to "旅費／東". RenNo starts again at 1
  // for each code2. The merged row carries department 2, as its first line does.
  EXPECT_EQ(rows("SELECT code2, RenNo, 摘要名, BMNFlg FROM TEKIYOU"),
            (std::vector<std::string>{"11100|1|旅費／東|2|", "11200|1|通信費|1|"}));
}

}  // namespace
}  // namespace app::journal
