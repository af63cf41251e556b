// Deleting and copying slips, opening one by number, the journal check
// and the list page, over real tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/journal/journal_check.h"
#include "app/journal/slip_commands.h"
#include "app/journal/slip_list_page.h"
#include "app/journal/slip_writer.h"
#include "app/journal/testing/journal_fixture.h"
#include "engine/components/korval_query.h"

namespace app::journal {
namespace {

using testing::TRows;

class SlipPagesTest : public testing::TJournalFixture {
protected:
  // The slip's lines must be in the journal before this call, since Open reads the slip list. A
  // failed ASSERT_TRUE leaves only this helper, not the test that called it, so the test would go
  // on without the slip loaded.
  void OpenSlip(int sno) {
    FBuffer->State().Input3BumonCode = "1";
    FBuffer->State().Input3NewMode = 0;
    FBuffer->Open();
    ASSERT_TRUE(FBuffer->Slips().Locate(sno));
    FBuffer->DataGet();
  }
};

// Slip 5 has one line and slip 3 has two. Answering No keeps all three lines; the first Yes
// removes slip 5 and shows slip 3, the second empties the journal and the buffer turns to new-slip
// mode.
TEST_F(SlipPagesTest, DeletingTheLastSlipGivesANewSlip) {
  AddJournalLine(3, 1, 1);
  AddJournalLine(3, 2, 1);
  AddJournalLine(5, 1, 1);
  OpenSlip(5);
  TSlipCommands commands(*FBuffer);
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(commands.DeleteSlip());
  EXPECT_EQ(Journal().size(), 3u);
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(commands.DeleteSlip());
  // The question being the last message also shows that no error message followed it.
  EXPECT_EQ(FSink.Shown.back(), "画面の仕訳を削除します。\r削除してもよろしいですか。");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 3);
  EXPECT_EQ(FBuffer->State().Input3NewMode, 0);
  EXPECT_TRUE(commands.DeleteSlip());
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(FBuffer->State().Input3NewMode, 1);
  EXPECT_EQ(FBuffer->ModeText(), "新規登録モード");
  // With no line left, the highest number is null and the next one is 1.
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);
  // Nothing to delete in new-slip mode.
  EXPECT_FALSE(commands.DeleteSlip());
}

// The highest number is 2 when the copy is made, so it is first shown as 3. The writer has to take
// a number again, because 3 is in use by the time the copy is written.
TEST_F(SlipPagesTest, ACopyIsWrittenUnderAFreshNumber) {
  AddJournalLine(1, 1, 1, "52100", "11100", 700);
  AddJournalLine(1, 2, 1, "52100", "11100", 300);
  AddJournalLine(2, 1, 1);
  OpenSlip(1);
  TSlipCommands commands(*FBuffer);
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_EQ(FBuffer->Buttons().TemplateCaption, "雛型登録");
  EXPECT_TRUE(FBuffer->Buttons().Delete);
  ASSERT_TRUE(commands.CopySlip());
  // A copy offers neither deletion nor line commands until it is written.
  EXPECT_FALSE(FBuffer->Buttons().Delete);
  EXPECT_FALSE(FBuffer->Buttons().LineInsertDelete);
  EXPECT_FALSE(FBuffer->Buttons().SinglePrint);
  EXPECT_EQ(FBuffer->Buttons().TemplateCaption, "雛型読出");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 3);
  EXPECT_EQ(FBuffer->State().Input3NewMode, 1);
  // Another writer takes 3 meanwhile: the copy gets 4, slip 3 stays.
  AddJournalLine(3, 1, 1, "52100", "11100", 5);
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
  // Each row starts with the slip and line number. Slip 4 repeats both lines of slip 1 with their
  // amounts and description, and the rows of slips 1 to 3 show that writing the copy left them
  // alone.
  EXPECT_EQ(Journal(),
            (TRows{"1|1|52100||700|11100||700|既存1|1||", "1|2|52100||300|11100||300|既存1|1||",
                   "2|1|52100||1000|11100||1000|既存2|1||", "3|1|52100||5|11100||5|既存3|1||",
                   "4|1|52100||700|11100||700|既存1|1||", "4|2|52100||300|11100||300|既存1|1||"}));
}

TEST_F(SlipPagesTest, OpeningByNumberFallsBackToTheLastSlip) {
  AddJournalLine(2, 1, 1);
  AddJournalLine(8, 1, 1);
  AddJournalLine(9, 1, 1);
  FBuffer->Open();
  TSlipCommands commands(*FBuffer);
  // Both fallbacks end on slip 9 by different ways: "7" is a number that Locate does not find,
  // while the last text is no number at all and goes to Last(). Going from 8 back to 2 shows that
  // the move does not depend on the previous position.
  for (const auto& [typed, shown] :
       std::vector<std::pair<std::string, int>>{{"8", 8}, {"2", 2}, {"7", 9}, {"x'; --", 9}}) {
    commands.OpenByNumber(typed);
    EXPECT_EQ(FBuffer->State().CurDenpyoNo, shown) << typed;
    EXPECT_EQ(FBuffer->State().Input3NewMode, 0);
  }
}

TEST_F(SlipPagesTest, APatternsDefaultClassesBecomeItsClasses) {
  FBuffer->Open();
  FBuffer->DataGet();
  // The test fills Lines() itself in place of the pattern form. The debit side has only a default
  // class, the credit side only a class, so one line covers both the replacement and the case
  // where an empty default must leave the class alone.
  TSlipLine& line = FBuffer->Lines()[0];
  line.LCode = "52100";
  line.Lkingaku = "400";
  line.LflgF = "1";
  line.RCode = "11100";
  line.Rkingaku = "400";
  line.RflgS = "0";
  TSlipCommands(*FBuffer).PatternClosed(true);
  // The work table is opened a second time here, so the checks read what the refill stored in it
  // and not the buffer's lines.
  auto work = Open(FDM->Work(), "wkdenpyo");
  const TSlipLine first = ReadWorkRow(*work);
  EXPECT_EQ(first.LflgS, "1");
  EXPECT_EQ(first.RflgS, "0");
  EXPECT_EQ(FieldText(*work->FieldByName("LkubunS")), "課税");
}

// Each slip has one line and at most one defect, so every listed row can be traced to a single
// cause. Run returns 4, for slips 2 to 5; slip 6 is not counted, as its class is cleared instead.
TEST_F(SlipPagesTest, TheCheckListsBadLinesAndClearsStaleClasses) {
  auto journal = Open(FDM->Data(), "denpyou1");
  struct TBad {
    int SNo;
    const char *L, *LH, *R, *RH, *LS;
  } lines[] = {
      {1, "52100", "", "11100", "", "1"},    // fine
      {2, "90000", "", "11100", "", ""},     // totalling account
      {3, "52100", "", "77777", "", ""},     // unknown credit code
      {4, "11200", "", "52100", "", ""},     // no sub-account
      {5, "11200", "009", "52100", "", ""},  // unknown sub-account
      {6, "51200", "", "11100", "", "1"},    // class without a tax attribute
  };
  for (const TBad& b : lines) {
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(b.SNo);
    journal->FieldByName("Sub_No")->SetAsInteger(1);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, b.SNo));
    journal->FieldByName("Lcode")->SetAsString(b.L);
    journal->FieldByName("Rcode")->SetAsString(b.R);
    // An empty sub-account is left unset, so the field stays null and does not hold an empty text.
    if (*b.LH != 0) journal->FieldByName("LHcode")->SetAsString(b.LH);
    SetIntegerText(*journal->FieldByName("LflgS"), b.LS);
    journal->FieldByName("FlgT")->SetAsInteger(2);
    journal->Post();
  }
  journal->Close();
  EXPECT_EQ(TJournalCheck(*FDM, FSink).Run(), 4);
  TRows listed;
  auto list = Open(FDM->Work(), "WTBL10");
  for (; !list->Eof(); list->Next()) {
    std::string row;
    for (const char* name :
         {"BumonCD", "denpyoNo", "denpyoSub", "LkamokuCD", "LHkamokuCD", "RkamokuCD", "Memo"}) {
      row += FieldText(*list->FieldByName(name)) + "|";
    }
    listed.push_back(row);
  }
  list->Close();
  EXPECT_EQ(listed,
            (TRows{"2|2|1|90000(?"
                   "?)|||不正な科目コード2|",
                   "2|3|1|||77777(?"
                   "?)|不正な科目コード1|",
                   "2|4|1|11200|???||補助科目がない|", "2|5|1|11200|???||補助科目が不正です|"}));
  auto check = Open(FDM->Data(), "denpyou1");
  // The key is slip number, then line number. Slip 6 lost its class while slip 1 kept its own, so
  // the check clears only classes that do not fit the account.
  ASSERT_TRUE(check->FindKey({fw::Variant(int32_t(6)), fw::Variant(int32_t(1))}));
  EXPECT_TRUE(check->FieldByName("LflgS")->IsNull());
  ASSERT_TRUE(check->FindKey({fw::Variant(int32_t(1)), fw::Variant(int32_t(1))}));
  EXPECT_EQ(check->FieldByName("LflgS")->AsInteger(), 1);
  check->Close();
  // Repaired books: the all-clear message, and an empty list (the grid
  // lets the list go before a check).
  ClearJournal();
  // Cleared so that the comparison below sees the messages of the second run alone.
  FSink.Shown.clear();
  EXPECT_EQ(TJournalCheck(*FDM, FSink).Run(), 0);
  EXPECT_EQ(FSink.Shown,
            std::vector<std::string>{"点検の結果、不正な伝票はありませんでした。ただし、"
                                     "仕訳の間違いなどは点検の対象外です。"});
}

TEST_F(SlipPagesTest, TheListPageOrdersFiltersAndFollowsTheCurrentLine) {
  AddJournalLine(1, 1, 1);
  AddJournalLine(20001, 1, 2);
  AddJournalLine(20001, 2, 2);
  AddJournalLine(2, 1, 1);
  TSlipListPage page(*FDM, FSink);
  page.OpenAll(TListOrder::BySlip, -1, rtl::EncodeDate(2025, 5, 1));
  EXPECT_EQ(page.Query().RecordCount(), 4);
  EXPECT_EQ(page.CurrentSlip(), 1);  // the first line of the date
  page.Query().Last();
  page.OpenAll(TListOrder::ByDate, 2, rtl::EncodeDate(2025, 5, 1));
  EXPECT_EQ(page.CurrentSlip(), 20001);
  EXPECT_EQ(page.Query().FieldByName("Sub_No")->AsInteger(), 2);
  EXPECT_EQ(page.CurrentDepartment(), 2);
  EXPECT_EQ(page.Query().FieldByName("Lkamokumei")->AsString(), "消耗品費");
  // On that day department 1 has slips 1 and 2 with one line each. The day after has no lines in
  // any department, yet OpenDay still returns true, because only an invalid date makes it fail.
  ASSERT_TRUE(page.OpenDay("2025", "5", "1", 1));
  EXPECT_EQ(page.Query().RecordCount(), 2);
  ASSERT_TRUE(page.OpenDay("2025", "5", "2", -1));
  EXPECT_EQ(page.Query().RecordCount(), 0);
  EXPECT_FALSE(page.OpenDay("2025", "13", "1", 1));
  EXPECT_EQ(FSink.Shown.back(),
            "年月日【2025/13/1】は正しい日付ではありませんので、訂正してください。");
}

}  // namespace
}  // namespace app::journal
