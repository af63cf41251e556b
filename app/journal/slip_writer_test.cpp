// The slip buffer and the writer over real tables: numbering, every
// refusal of the write command, what is stored, corrections, and failures
// inside the transaction.
#include "app/journal/slip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/controls/lib_text_utils.h"
#include "app/journal/slip_numbering.h"
#include "app/journal/slip_write_observer.h"
#include "app/journal/testing/journal_fixture.h"

namespace app::journal {
namespace {

using testing::TRows;
using testing::TTyped;

// The writer's constant is local to its own source file, so this copy must change together with
// it.
constexpr const char* INCOMPLETE = "伝票が不備ですから登録できません。";

class SlipWriterTest : public testing::TJournalFixture {
protected:
  // The mode and department are set before Open and DataGet, because the slip number they lead to
  // depends on them.
  void OpenNew(int bumonMode = 0, const std::string& bumon = "1") {
    FDM->State().BumonMode = bumonMode;
    FBuffer->State().Input3BumonCode = bumon;
    FBuffer->State().Input3NewMode = 1;
    FBuffer->Open();
    FBuffer->DataGet();
  }
  // Needs a buffer that is already open, so tests call OpenNew or write a slip first. The ASSERT
  // leaves only this helper, not the test that called it.
  void OpenSlip(int sno) {
    FBuffer->State().Input3NewMode = 0;
    FBuffer->ReloadSlips();
    ASSERT_TRUE(FBuffer->Slips().Locate(sno));
    FBuffer->DataGet();
  }
  // Reads through a table object of its own and therefore sees posted rows, not one still being
  // edited.
  std::vector<TSlipLine> WorkRows() {
    std::vector<TSlipLine> rows;
    auto work = Open(FDM->Work(), "wkdenpyo");
    for (; !work->Eof(); work->Next()) rows.push_back(ReadWorkRow(*work));
    return rows;
  }
};

// With mode 0 the departments share one sequence: after 7 and 20003 comes 20004, whatever the
// department. With mode 1 each has its own range, department 3 starting at 30001 and department 0
// at 990001. A department's number below its range is lifted into it: 5 held by department 1 leads
// to 10006.
TEST_F(SlipWriterTest, NumbersFollowTheDepartmentsRanges) {
  struct TCase {
    int BumonMode;
    const char* Bumon;
    std::vector<std::pair<int, int>> Held;  // SNo, FlgT
    int Next;
  } cases[] = {
      {0, "1", {}, 1},
      {0, "2", {{7, 1}, {20003, 2}}, 20004},
      {1, "3", {}, 30001},
      {1, "0", {}, 990001},
      {1, "3", {{30001, 3}, {30002, 3}, {5, 1}}, 30003},
      {1, "1", {{5, 1}}, 10006},
      {1, "0", {{990004, 0}, {30001, 3}}, 990005},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.BumonMode) + "/" + c.Bumon + " -> " + std::to_string(c.Next));
    // The held lines must be there before OpenNew, which works out the number.
    for (auto [sno, flgT] : c.Held) AddJournalLine(sno, 1, flgT);
    OpenNew(c.BumonMode, c.Bumon);
    EXPECT_EQ(FBuffer->State().CurDenpyoNo, c.Next);
    EXPECT_EQ(FBuffer->ModeText(), "新規登録モード");
    // Without this, one case's lines would raise the number expected by the next.
    ClearJournal();
  }
}

// Department 2 holding its last number: its next slip would take
// department 3's first number; it is refused and department 3 keeps its
// slip.
TEST_F(SlipWriterTest, AFullDepartmentIsRefusedAndItsNeighbourKept) {
  AddJournalLine(29999, 1, 2);
  AddJournalLine(30001, 1, 3, "52100", "11100", 777);
  OpenNew(1, "2");
  // Opening the slip still shows 29999 + 1; the refusal comes only when the slip is written.
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 30000);
  const TRows before = Journal();
  Type({{.Line = 1, .L = "52100", .Lk = "500", .R = "11100", .Rk = "500"}});
  EXPECT_FALSE(TSlipWriter(*FBuffer).DataPut());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0],
            "伝票番号【30000】は部門の伝票番号の範囲を超えますので、登録できません。");
  EXPECT_EQ(Journal(), before);
  // The typed line is still there for another try.
  EXPECT_EQ(WorkRows()[0].Lkingaku, "500");

  // Without departments only a held number is refused: 30001 has a line, 30002 is free. With
  // departments the range counts too: 19999 has no line but lies below department 2's range, while
  // 995000 lies within department 0's.
  TSlipNumbering numbering(*FDM);
  EXPECT_TRUE(numbering.Refusal(30001, false, 0).has_value());  // held by a line
  EXPECT_FALSE(numbering.Refusal(30002, false, 0).has_value());
  EXPECT_TRUE(numbering.Refusal(19999, true, 2).has_value());
  EXPECT_FALSE(numbering.Refusal(995000, true, 0).has_value());
}

// Each case breaks one rule and passes the checks that come before it. The month is always June,
// so day 31 is impossible and year 2024 falls before the fiscal year starting on 1 April 2025. In
// the compound case 1000 against 900 is stopped by the rule for common lines before the balance is
// tested.
TEST_F(SlipWriterTest, EveryRefusalNamesItsReasonAndLeavesTheJournalAlone) {
  // Year and Day have defaults, so only the date cases name them.
  struct TCase {
    const char* Name;
    std::vector<TTyped> Lines;
    std::string Message;
    const char* Year = "2025";
    const char* Day = "10";
  } cases[] = {
      {"before the fiscal year",
       {{.L = "52100", .Lk = "1", .R = "11100", .Rk = "1"}},
       "会計期首よりも古い年月日になっていますので、訂正してください。",
       "2024"},
      {"impossible date",
       {{.L = "52100", .Lk = "1", .R = "11100", .Rk = "1"}},
       "[エラー] 年月日【2025/6/31】は正しい日付ではありませんので、訂正してください。",
       "2025",
       "31"},
      {"year not a number",
       {{.L = "52100", .Lk = "1", .R = "11100", .Rk = "1"}},
       "[エラー] 年月日【２０２５x/6/10】は正しい日付ではありませんので、訂正してください。",
       "２０２５x"},
      {"sub-account missing",
       {{.L = "52100", .Lk = "1", .R = "11100", .Rk = "1"},
        {.Line = 2, .L = "11200", .Lk = "1", .R = "11200", .Rk = "1"}},
       "【11200】に補助科目がありませんので登録できません。"},
      {"unknown account",
       {{.L = "52100", .Lk = "1", .R = "99999", .Rk = "1"}},
       "【99999】は勘定科目にありませんので登録できません。"},
      {"code without amount", {{.L = "52100", .R = "11100", .Rk = "1"}}, INCOMPLETE},
      {"amount without code", {{.Lk = "1", .R = "11100", .Rk = "1"}}, INCOMPLETE},
      {"no department", {{.L = "52100", .Lk = "1", .R = "11100", .Rk = "1", .T = ""}}, INCOMPLETE},
      {"common, neither apportioned",
       {{.Line = 3, .L = "52100", .Lk = "1", .R = "11100", .Rk = "1", .T = "0"}},
       "番号【3】の仕訳は、按分科目ではありませんので、伝票登録は出来ません。"},
      {"common, both apportioned",
       {{.L = "51100", .Lk = "1", .R = "51200", .Rk = "1", .T = "0"}},
       "番号【1】の仕訳は、按分科目どうしの仕訳ですので、伝票登録は出来ません。"},
      {"common, compound",
       {{.Line = 2, .L = "51100", .Lk = "1000", .R = "11100", .Rk = "900", .T = "0"}},
       "番号【2】の仕訳は複合仕訳になっていますので、伝票登録は出来ません。"},
      {"unbalanced",
       {{.L = "52100", .Lk = "10000"}, {.Line = 2, .R = "11100", .Rk = "9000"}},
       INCOMPLETE},
  };
  // One existing line, so that a wrong delete would show as well as a wrong insert.
  AddJournalLine(1, 1, 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenNew();
    SetDate(c.Year, "6", c.Day);
    Type(c.Lines);
    // Compares the files' bytes, which catches a write even when the rows would read the same.
    // Typing comes first because it touches only the work table.
    const std::vector<char> before = JournalBytes();
    FSink.Shown.clear();
    EXPECT_FALSE(TSlipWriter(*FBuffer).DataPut());
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], c.Message);
    EXPECT_EQ(JournalBytes(), before);
    EXPECT_EQ(FBuffer->State().Input3NewMode, 1);
    EXPECT_FALSE(FBuffer->State().WriteDone);
  }
}

// A common line with one apportioned side and equal amounts passes; a date
// after the fiscal year's end is accepted.
TEST_F(SlipWriterTest, ACommonSingleEntryIsWritten) {
  // 51100 has a ratio total of 1000 and 11100 has no ratio row, so exactly one side is
  // apportioned. The date lies more than a year after the start of the fiscal year, which is the
  // only limit.
  OpenNew();
  SetDate("2026", "5", "1");
  Type({{.L = "51100", .Lk = "3000", .R = "11100", .Rk = "3000", .T = "0"}});
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  EXPECT_EQ(Journal(), (TRows{"1|1|51100||3000|11100||3000||0||"}));
}

TEST_F(SlipWriterTest, StoredLinesKeepTheirNumbersAndMarks) {
  OpenNew();
  // Set after OpenNew, since loading a new slip clears the mark, as the check after the write
  // shows.
  FBuffer->State().Seiri = true;
  Type({{.Line = 1,
         .L = "52100",
         .LH = "005",
         .Lk = "1000",
         .R = "11200",
         .RH = "001",
         .Rk = "1000",
         .t1 = "文具"},
        {.Line = 3, .t1 = "メモのみ"},
        {.Line = 4, .L = "52100", .Lk = "0", .R = "11100", .Rk = "0"}});
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  // Line 2 is a gap; the sub-account of an account without them is dropped.
  EXPECT_EQ(Journal(), (TRows{"1|1|52100||1000|11200|001|1000|文具|1|1|", "1|3|||||||メモのみ|1|1|",
                              "1|4|52100||0|11100||0||1|1|"}));
  // The next empty slip, with the same date.
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 2);
  EXPECT_EQ(FBuffer->State().DayText, "10");
  EXPECT_TRUE(FBuffer->State().WriteDone);
  EXPECT_FALSE(FBuffer->State().Seiri);
  EXPECT_FALSE(FBuffer->Lines()[0].HasContent());

  // Correction: the lines come back renumbered 1, 2, 3; emptying one and
  // unchecking the adjusting mark writes two lines, FlgU null on each.
  OpenSlip(1);
  EXPECT_EQ(FBuffer->ModeText(), "訂正モード");
  EXPECT_TRUE(FBuffer->State().Seiri);
  // The names were never typed or stored in the journal; they are looked up on loading from the
  // codes 52100, 11200-001 and department 1.
  const std::vector<TSlipLine> loaded = WorkRows();
  EXPECT_EQ(loaded[0].Lkamoku, "消耗品費");
  EXPECT_EQ(loaded[0].RHkamoku, "中央銀行");
  EXPECT_EQ(loaded[0].Bumonmei, "本部");
  EXPECT_EQ(loaded[1].tekiyou1, "メモのみ");
  // A zero amount comes back as "0" and not as empty text; otherwise CheckComplete would refuse
  // the slip for a code without an amount.
  EXPECT_EQ(loaded[2].Lkingaku, "0");
  // Typing an entry clears each field it leaves empty. T must be emptied explicitly because its
  // default is "1".
  Type({{.Line = 2, .T = ""}});
  FBuffer->State().Seiri = false;
  FBuffer->State().Mikessai = true;
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  // The zero line was stored as 4, came back as row 3 and is written as 3; the emptied row 2
  // leaves a gap.
  EXPECT_EQ(Journal(),
            (TRows{"1|1|52100||1000|11200|001|1000|文具|1||1", "1|3|52100||0|11100||0||1||1"}));
  // After a correction the buffer stays on the same slip instead of moving to a new one.
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);
  EXPECT_EQ(FBuffer->State().Input3NewMode, 0);
}

// Checks the cut alone first, then through the journal and back. "ｱ" is a single byte in CP932, so
// 39 more letters fit behind it; "あ" takes two, so it fits after 38 letters but not after 39.
TEST_F(SlipWriterTest, DescriptionsAreCutOnACharacterBoundary) {
  const std::string a40(40, 'a');
  const struct {
    std::string Typed, Stored;
  } cases[] = {
      {a40 + "b", a40},
      {std::string(39, 'a') + "あ", std::string(39, 'a')},
      {std::string(38, 'a') + "あ", std::string(38, 'a') + "あ"},
      {"ｱ" + std::string(39, 'a') + "x", "ｱ" + std::string(39, 'a')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StoredDescription(c.Typed), c.Stored) << c.Typed;
  // Twenty double-byte characters fill the 40 bytes exactly and are stored whole.
  OpenNew();
  // 60 bytes in UTF-8, 40 in CP932; a limit counted in UTF-8 would cut it.
  std::string kana;
  for (int i = 0; i < 20; ++i) kana += "あ";
  Type({{.t1 = kana}});
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  EXPECT_EQ(Journal(), (TRows{"1|1|||||||" + kana + "|1||"}));

  // Longer ones keep their first twenty characters (the fields hold 40
  // bytes), and read back as typed text, whole characters only; a
  // single-byte one first leaves room for nineteen.
  const std::string kanji = "東京都千代田区霞が関一丁目二番三号合同庁舎第五号館別館";
  const std::string first20 = LeftChars(kanji, 20);
  ASSERT_EQ(first20, "東京都千代田区霞が関一丁目二番三号合同庁");
  OpenNew();
  Type({{.t1 = kanji, .t2 = "x" + kanji}});
  ASSERT_TRUE(TSlipWriter(*FBuffer).DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  // The slip of twenty "あ" took number 1, so this one is 2.
  OpenSlip(2);
  const std::vector<TSlipLine> back = WorkRows();
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0].tekiyou1, first20);
  // "x" and nineteen double-byte characters make 39 bytes; a twentieth would need 41.
  EXPECT_EQ(back[0].tekiyou2, "x" + LeftChars(kanji, 19));
}

// Derives from std::runtime_error, so Save's handler catches it like a real failure and shows its
// text behind the prefix.
struct TInjected : std::runtime_error {
  TInjected() : std::runtime_error("注入した失敗") {}
};

// A failure at any insert rolls the whole slip back, new or corrected, and
// keeps what was typed.
TEST_F(SlipWriterTest, AFailureAtAnyInsertLeavesTheJournalAndTheBuffer) {
  // Slip 1 has two lines, so a correction that fails must bring both back after its delete; slip 2
  // must not change at all.
  AddJournalLine(1, 1, 1);
  AddJournalLine(1, 2, 1);
  AddJournalLine(2, 1, 1);
  const TRows before = Journal();
  // 1 is a new slip and 0 a correction of slip 1. Three lines are stored, so the positions 0 to 2
  // cover the first, middle and last insert.
  for (const int mode : {1, 0}) {
    for (int at = 0; at < 3; ++at) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " insert " + std::to_string(at));
      OpenNew();
      // OpenNew has opened the buffer; this then moves it from the new slip to slip 1.
      if (mode == 0) OpenSlip(1);
      Type({{.Line = 1, .L = "52100", .Lk = "10", .R = "11100", .Rk = "10"},
            {.Line = 2, .L = "52100", .Lk = "20", .R = "11100", .Rk = "20"},
            {.Line = 5, .t1 = "三行目"}});
      const int32_t number = FBuffer->State().CurDenpyoNo;
      const std::vector<TSlipLine> typed = WorkRows();
      TSlipWriter writer(*FBuffer);
      // The position counts stored lines, not screen rows: row 5 is the third insert, k = 2.
      writer.OnBeforeInsert = [at](int32_t k) {
        if (k == at) throw TInjected();
      };
      FSink.Shown.clear();
      EXPECT_FALSE(writer.DataPut());
      ASSERT_EQ(FSink.Shown.size(), 1u);
      EXPECT_EQ(FSink.Shown[0], "書込み時のエラーB　　注入した失敗");
      EXPECT_EQ(Journal(), before);
      // Save works with a local number and copies it to the state only after the commit.
      EXPECT_EQ(FBuffer->State().CurDenpyoNo, number);
      EXPECT_EQ(FBuffer->State().Input3NewMode, mode);
      const std::vector<TSlipLine> kept = WorkRows();
      ASSERT_EQ(kept.size(), typed.size());
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].Lkingaku, typed[i].Lkingaku);
        EXPECT_EQ(kept[i].tekiyou1, typed[i].tekiyou1);
      }
      // The retry succeeds.
      writer.OnBeforeInsert = nullptr;
      EXPECT_TRUE(writer.DataPut());
      auto journal = Open(FDM->Data(), "denpyou1");
      // A new slip adds three lines to the three there, making 6; a correction replaces two of
      // them with three, making 4.
      EXPECT_EQ(journal->RecordCount(), mode == 1 ? 6 : 4);
      journal->Close();
      // Back to the three lines.
      ClearJournal();
      // The retry changed the journal, so the starting rows are rebuilt for the next round to
      // compare with `before`.
      AddJournalLine(1, 1, 1);
      AddJournalLine(1, 2, 1);
      AddJournalLine(2, 1, 1);
    }
  }
}

// Keeps one text per call, so the test sees how often it was told as well as what.
class TRecordingObserver : public ISlipWriteObserver {
public:
  void SlipWritten(const TSlipLines& stored) override {
    std::string codes;
    // Each line becomes "debit>credit;", and a line without codes becomes ">;".
    for (const TSlipLine& l : stored) codes += l.LCode + ">" + l.RCode + ";";
    Written.push_back(codes);
  }
  std::vector<std::string> Written;
};

TEST_F(SlipWriterTest, TheObserverLearnsOnlyWrittenSlips) {
  TRecordingObserver observer;
  OpenNew();
  // 5 against 4 is refused by the balance check, long before the observer could be called.
  Type({{.L = "52100", .Lk = "5", .R = "11100", .Rk = "4"}});
  EXPECT_FALSE(TSlipWriter(*FBuffer, &observer).DataPut());
  EXPECT_TRUE(observer.Written.empty());
  Type({{.L = "52100", .Lk = "5", .R = "11100", .Rk = "5"}, {.Line = 3, .t1 = "x"}});
  EXPECT_TRUE(TSlipWriter(*FBuffer, &observer).DataPut());
  EXPECT_EQ(observer.Written, (std::vector<std::string>{"52100>11100;>;"}));
}

TEST_F(SlipWriterTest, TotalsAndTheQuestionBeforeLeaving) {
  OpenNew();
  // An untouched new slip has nothing to lose, so no question is shown.
  EXPECT_FALSE(FBuffer->AskSaveUnsaved());
  // Only a description typed: the debit total is 0, but there is content.
  Type({{.Line = 2, .t1 = "下書き"}});
  // The recording sink gives this answer to the question that follows.
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(FBuffer->AskSaveUnsaved());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "入力されたデータはまだ保存されていませんので、保存します。");
  Type({{.L = "52100", .Lk = "1234567", .R = "11100", .Rk = "1000000", .LS = "1"}});
  const TSlipTotals totals = FBuffer->ShowSlipTotals();
  // Every row counts, empty ones included; 20 is the fixture's DenpyoMaxLines.
  EXPECT_EQ(totals.Count, 20);
  // The texts are padded on the left to 17 characters, so the figures line up; the difference is
  // 1234567 - 1000000.
  EXPECT_EQ(totals.DebitText, "        1,234,567");
  EXPECT_EQ(totals.CreditText, "        1,000,000");
  EXPECT_EQ(totals.DifferenceText, "          234,567");
  FBuffer->WorkTable().First();
  // Fills in the current row's looked-up texts; the Post after it makes them visible to the second
  // table object below.
  FBuffer->DataGet2();
  FBuffer->WorkTable().Post();
  EXPECT_EQ(WorkRows()[0].LflgS, "1");
  auto work = Open(FDM->Work(), "wkdenpyo");
  EXPECT_EQ(FieldText(*work->FieldByName("LkubunS")), "課税");
  // A text that is not a number gets the name of class 0, while a number without a name gives an
  // empty text.
  EXPECT_EQ(FBuffer->ClassName("x"), "非課税");
  EXPECT_EQ(FBuffer->ClassName("77"), "");
  // In correction mode nothing is asked.
  FBuffer->State().Input3NewMode = 0;
  FSink.Shown.clear();
  EXPECT_FALSE(FBuffer->AskSaveUnsaved());
  EXPECT_TRUE(FSink.Shown.empty());
}

// A slip number that no longer has lines opens an empty new slip.
TEST_F(SlipWriterTest, AGoneSlipTurnsToNewSlipMode) {
  AddJournalLine(4, 1, 1);
  OpenNew();
  FBuffer->State().Input3NewMode = 0;
  // The list is read while slip 4 still exists and the journal is emptied afterwards, so DataGet
  // meets a listed number without lines.
  FBuffer->ReloadSlips();
  ClearJournal();
  FBuffer->DataGet();
  EXPECT_EQ(FBuffer->State().Input3NewMode, 1);
  // The journal is empty by now, so numbering starts from 1 again.
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);
}

}  // namespace
}  // namespace app::journal

namespace app::journal {
namespace {

// A journal that is missing or damaged: the screen does not open, says why
// in Japanese, and no file changes.
TEST_F(SlipWriterTest, AMissingOrDamagedJournalIsReported) {
  AddJournalLine(1, 1, 1);
  const std::string dat = FRoot + "data/denpyou1.dat";
  {
    std::fstream damage(dat, std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites the first 24 bytes in place. The block closes the stream, so the damage is in the
    // file before its bytes are read back below.
    damage.seekp(0);
    damage.write("damaged!damaged!damaged!", 24);
  }
  const std::vector<char> damaged = JournalBytes();
  EXPECT_FALSE(FBuffer->Open());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  // Only the beginning is compared; the text may go on with details of the failure.
  EXPECT_EQ(FSink.Shown[0].rfind("問題が発生！！　仕訳のテーブル「denpyou1」を開けません。", 0), 0u)
      << FSink.Shown[0];
  EXPECT_EQ(JournalBytes(), damaged);

  // All three files go, so the journal is truly absent, and the last check shows that opening did
  // not create an empty one in its place.
  for (const char* ext : {".dat", ".idx", ".blb"})
    std::filesystem::remove(FRoot + "data/denpyou1" + ext);
  FSink.Shown.clear();
  EXPECT_FALSE(FBuffer->Open());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0].rfind("問題が発生！！", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dat));
}

}  // namespace
}  // namespace app::journal
