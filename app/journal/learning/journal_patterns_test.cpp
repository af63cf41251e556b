// Journal patterns over the real work tables: the tables made when
// missing, registering under a department's number, reading back with or
// without amounts, replacing, deleting and moving a pattern with its
// lines, and the choices kept in "Regist".
#include "app/journal/learning/journal_patterns.h"

#include <gtest/gtest.h>

#include "app/journal/pickers/testing/journal_fixture.h"
#include "app/shell/form_settings.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

// Raw currency values count in units of 1/Scale, so whole yen are multiplied by Scale before
// FromRaw takes them.
rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale); }

// An amount of 0 leaves both sides unset instead of storing a zero, which gives lines with only a
// description or only codes. Fields not named here stay empty and still count when two lines are
// compared with ==.
TPatternLine Line(const char* debit, const char* credit, int64_t amount, const char* text) {
  TPatternLine line;
  line.Lcode = debit;
  line.Rcode = credit;
  line.Lkamoku = "給料手当";
  line.Rkamoku = "現金";
  if (amount != 0) line.Lkingaku = line.Rkingaku = Yen(amount);
  line.tekiyou1 = text;
  line.LflgS = 10;
  line.FlgT = 3;
  line.FlgU = 1;
  line.Bumonmei = "事業B";
  return line;
}

class JournalPatternsTest : public testing::TJournalFixture {
protected:
  // Numbering per department is on and department 3 is current for each test unless it changes the
  // state itself; the numbers from 30001 up expected below follow from this.
  void SetUp() override {
    TJournalFixture::SetUp();
    FDM->State().BumonMode = 1;
    FDM->State().BumonNo = 3;
    FDM->State().BumonCode = "3";
  }
  // The patterns object keeps a reference to the state, not a copy, and Activate has already
  // opened the list when a test receives it.
  std::unique_ptr<TJournalPatterns> Dialog() {
    auto patterns =
        std::make_unique<TJournalPatterns>(FDM->Work(), FDM->Program(), FDM->State(), FSink);
    patterns->Activate();
    return patterns;
  }
  // A new pattern typed into the list: ID, Enter, name, post.
  void AddHeader(TJournalPatterns& patterns, int id, const std::string& name) {
    patterns.Headers().Append();
    patterns.Headers().FieldByName("ID")->SetAsInteger(id);
    // Comes while the appended row is still being edited, before the post, because this step turns
    // a typed 5 into 30005 when department 3 is shown.
    patterns.IdEntered();
    patterns.Headers().FieldByName("Name")->SetAsString(name);
    patterns.Headers().Post();
  }
  // Every stored line as "GID/SNo/Sub_No tekiyou1".
  std::vector<std::string> StoredLines() {
    // A separate table object reads what is stored, not what the dialog holds. Rows are expected
    // by department first, then number, then position, so 2/30002/1 comes ahead of 3/30001/1.
    std::unique_ptr<korval::TKORVALTable> lines = Open(FDM->Work(), "DMem");
    std::vector<std::string> rows;
    for (lines->First(); !lines->Eof(); lines->Next())
      rows.push_back(lines->FieldByName("GID")->AsString() + "/" +
                     lines->FieldByName("SNo")->AsString() + "/" +
                     lines->FieldByName("Sub_No")->AsString() + " " +
                     lines->FieldByName("tekiyou1")->AsString());
    return rows;
  }
};

TEST_F(JournalPatternsTest, MissingTablesAreMadeWithTheFirstPattern) {
  // Both tables are dropped before the dialog is activated, so Activate has to create them.
  FDM->NewTable(FDM->Work(), "DMemH")->DeleteTable();
  FDM->NewTable(FDM->Work(), "DMem")->DeleteTable();
  std::unique_ptr<TJournalPatterns> patterns = Dialog();
  ASSERT_FALSE(patterns->Headers().IsEmpty());
  EXPECT_EQ(patterns->Headers().FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(patterns->Headers().FieldByName("Name")->AsString(), pattern_text::FIRST_NAME);
  EXPECT_EQ(patterns->Headers().IndexName(), "ID");
  EXPECT_TRUE(StoredLines().empty());
  // A second activation keeps what is there.
  patterns->Close();
  // The new dialog is built and activated before the assignment destroys the old one. A first
  // pattern added a second time would make the count 2.
  patterns = Dialog();
  EXPECT_EQ(patterns->Headers().RecordCount(), 1);
}

TEST_F(JournalPatternsTest, RegisteredLinesReadBackWithOrWithoutAmounts) {
  std::unique_ptr<TJournalPatterns> patterns = Dialog();
  patterns->SetPerBumon(true);
  EXPECT_EQ(patterns->PatternBumonNo(), 3);
  // The name holds a single quote, which would end a string literal early if it were put unescaped
  // into SQL text.
  AddHeader(*patterns, 5, "給与'支払");
  EXPECT_EQ(patterns->Headers().FieldByName("ID")->AsInteger(), 30005);
  EXPECT_EQ(patterns->Headers().FieldByName("GID")->AsInteger(), 3);

  // Entries 3 and 5 stay default and so have no content, like the codes-only line at index 2.
  std::vector<TPatternLine> slip(6);
  slip[0] = Line("52100", "11100", 200000, "4月分給与");
  slip[1] = Line("52100", "21100", 0, "源泉税");  // a description alone is kept
  slip[2] = Line("52100", "11100", 0, "");        // codes alone are not
  slip[4] = Line("52100", "11100", 1500, "");
  patterns->Register(slip);
  EXPECT_EQ(patterns->PatternLoaded(), 1);
  // Sub_No is the index plus one and skipped lines leave gaps: index 4 is stored as position 5,
  // not 3.
  EXPECT_EQ(StoredLines(),
            (std::vector<std::string>{"3/30005/1 4月分給与", "3/30005/2 源泉税", "3/30005/5 "}));

  // Each entry starts with old content, so Select must overwrite three of them and clear the
  // fourth, for which no stored line exists.
  std::vector<TPatternLine> loaded(4, Line("x", "y", 9, "old"));
  patterns->Select(loaded);
  EXPECT_EQ(loaded[0], slip[0]);
  EXPECT_EQ(loaded[1], slip[1]);
  EXPECT_EQ(loaded[2], slip[4]);  // the i-th stored line, not its position
  EXPECT_EQ(loaded[3], TPatternLine());

  // The choice acts on reading only; the stored lines keep their amounts, and the loaded ones come
  // back unset, not as zero.
  patterns->SetAmountsZero(true);
  patterns->Select(loaded);
  EXPECT_FALSE(loaded[0].Lkingaku.has_value());
  EXPECT_FALSE(loaded[0].Rkingaku.has_value());
  EXPECT_EQ(loaded[0].tekiyou1, "4月分給与");

  // Registering again replaces the lines.
  patterns->Register({Line("52300", "11100", 800, "雑費")});
  // One line takes the place of three, so the old positions 2 and 5 must be gone as well as
  // position 1.
  EXPECT_EQ(StoredLines(), std::vector<std::string>{"3/30005/1 雑費"});
}

TEST_F(JournalPatternsTest, DeletingAndMovingTakeThePatternsLinesAlong) {
  std::unique_ptr<TJournalPatterns> patterns = Dialog();
  patterns->SetPerBumon(true);
  AddHeader(*patterns, 1, "家賃");
  patterns->Register({Line("52100", "11100", 100, "家賃")});
  // Register writes to the current pattern, and the header just posted is the current one, so each
  // pattern gets its own line.
  AddHeader(*patterns, 2, "電気");
  patterns->Register({Line("52100", "11100", 100, "電気")});

  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(patterns->MoveToDepartment(2));
  EXPECT_EQ(StoredLines(), (std::vector<std::string>{"3/30001/1 家賃", "3/30002/1 電気"}));
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(patterns->MoveToDepartment(2));
  // The refused call asked as well, so the warning was shown twice.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>(2, pattern_text::MOVE_WARNING));
  // Only the department changes in a move. The pattern keeps the number 30002 although it now
  // belongs to department 2.
  EXPECT_EQ(StoredLines(), (std::vector<std::string>{"2/30002/1 電気", "3/30001/1 家賃"}));

  // The moved pattern is no longer in department 3's list, so the full list has to be shown before
  // Locate can find it.
  patterns->SetPerBumon(false);
  ASSERT_TRUE(patterns->Headers().Locate("ID", fw::Variant(int32_t(30002)), {}));
  EXPECT_EQ(patterns->Headers().FieldByName("GID")->AsInteger(), 2);
  // Renaming another department's pattern leaves it where its lines are.
  patterns->Headers().Edit();
  patterns->Headers().FieldByName("Name")->SetAsString("電気代");
  patterns->Headers().Post();
  EXPECT_EQ(patterns->Headers().FieldByName("GID")->AsInteger(), 2);
  std::vector<TPatternLine> loaded(2);
  patterns->Select(loaded);
  EXPECT_EQ(loaded[0].tekiyou1, "電気");

  // Registered from department 3, the pattern moves here with new lines;
  // its lines in department 2 go.
  patterns->Register({Line("52100", "11100", 100, "電気3")});
  EXPECT_EQ(StoredLines(), (std::vector<std::string>{"3/30001/1 家賃", "3/30002/1 電気3"}));
  EXPECT_EQ(patterns->Headers().FieldByName("GID")->AsInteger(), 3);

  patterns->DeleteCurrent();
  EXPECT_EQ(StoredLines(), std::vector<std::string>{"3/30001/1 家賃"});
  // The full list is shown, so this count covers the headers of every department.
  EXPECT_EQ(patterns->Headers().RecordCount(), 1);
}

TEST_F(JournalPatternsTest, ChoicesAreKeptAndNeedNumberingPerDepartment) {
  std::unique_ptr<TJournalPatterns> patterns = Dialog();
  EXPECT_TRUE(patterns->ChoiceShown());
  patterns->SetPerBumon(true);
  patterns->SetAmountsZero(true);
  // The choices reach "Regist" at Close, so it must run before the row is read and before the next
  // dialog is activated.
  patterns->Close();
  TFormSettings settings(FDM->Program(), PATTERN_SETTINGS_ID);
  EXPECT_EQ(settings.P(1, -1), 1);
  // P2 is 1 when amounts are left out, not when they are copied.
  EXPECT_EQ(settings.P(2, -1), 1);
  patterns = Dialog();
  EXPECT_TRUE(patterns->PerBumon());
  EXPECT_TRUE(patterns->AmountsZero());

  // The stored list choice is still 1, but without numbering per department it is not applied: the
  // list shows everything, the department is 0 and a typed 7 stays 7.
  FDM->State().BumonMode = 0;
  patterns = Dialog();
  EXPECT_FALSE(patterns->ChoiceShown());
  EXPECT_FALSE(patterns->PerBumon());
  EXPECT_EQ(patterns->PatternBumonNo(), 0);
  AddHeader(*patterns, 7, "共通");
  EXPECT_EQ(patterns->Headers().FieldByName("ID")->AsInteger(), 7);
  // Yes is preset so that the False below cannot come from a declined warning.
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_FALSE(patterns->MoveToDepartment(1));
}

}  // namespace
}  // namespace app
