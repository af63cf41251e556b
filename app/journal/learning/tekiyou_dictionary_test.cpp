// The description dictionary over the real work table: choosing moves a
// description to the top of its pair, inserting and deleting keep the
// numbers closed, the "／" rule and the 40 bytes on every post, the
// department filter, and searches that take typed text literally.
#include "app/journal/learning/tekiyou_dictionary.h"

#include <gtest/gtest.h>

#include "app/journal/pickers/testing/journal_fixture.h"
#include "engine/components/korval_query.h"

namespace app {
namespace {

// Only the first "／" counts, so "水道代／a／b" stops at "a", and a text ending in the slash has nothing
// more to keep. One whole character survives, not one byte.
TEST(CutAfterSlash, KeepsTheCharacterAfterTheFirstSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"電気代／４月", "電気代／４"},
      {"水道代／６月分", "水道代／６"},
      {"水道代／a／b", "水道代／a"},
      {"水道代／", "水道代／"},
      {"水道代", "水道代"},
      {"水道代/6月", "水道代/6月"},  // a half-width slash is plain text
      {"", ""},
  };
  for (const auto& [text, kept] : cases) EXPECT_EQ(CutAfterSlash(text), kept) << text;
  // The characters LIKE would interpret, "%", "_" and the escape "!" itself, each gain a "!" in
  // front; the quote passes unchanged.
  EXPECT_EQ(LikeEscaped("50%_!'"), "50!%!_!!'");
}

// Gives each test the same seven rows. Pair() reads them back through a handle of its own, so it
// sees the stored rows whatever filter or cursor the dictionary has.
class TekiyouTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "TEKIYOU");
    struct TRow {
      const char* Code1;
      const char* Code2;
      int RenNo;
      const char* Text;
      int Bumon;
    };
    // Department 2 owns only "水道代", for the filter test; "%", "'" and ";" are there for the
    // literal searches; the last row repeats "電気代" under another pair to show that work on one
    // pair leaves the other alone.
    const TRow rows[] = {{"52100", "11100", 1, "電気代", 1},  {"52100", "11100", 2, "水道代", 2},
                         {"52100", "11100", 3, "50%引き", 1}, {"52100", "11100", 4, "O'Neil様", 1},
                         {"52100", "11100", 5, "a;b", 1},     {"52100", "11100", 6, "ソフト代", 1},
                         {"52100", "11200", 1, "電気代", 1}};
    for (const TRow& row : rows) {
      table->Append();
      table->FieldByName("code1")->SetAsString(row.Code1);
      table->FieldByName("code2")->SetAsString(row.Code2);
      table->FieldByName("RenNo")->SetAsInteger(row.RenNo);
      table->FieldByName("摘要名")->SetAsString(row.Text);
      table->FieldByName("BMNFlg")->SetAsInteger(row.Bumon);
      table->Post();
    }
  }
  void SetPerBumon(int pm15) {
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Program(), "HeadM");
    head->First();
    // Edit needs a row to work on, so an empty HeadM gets its first one here.
    if (head->IsEmpty())
      head->Append();
    else
      head->Edit();
    head->FieldByName("PM15")->SetAsInteger(pm15);
    head->Post();
  }
  // The pair's descriptions in RenNo order, the numbers checked to run 1, 2, ...
  std::vector<std::string> Pair(const std::string& code2 = "11100") {
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "TEKIYOU");
    // Equal lower and upper bounds on code1 and code2 pick out one pair, whatever the RenNo.
    table->SetRange({fw::Variant(std::string("52100")), fw::Variant(code2)},
                    {fw::Variant(std::string("52100")), fw::Variant(code2)});
    std::vector<std::string> texts;
    for (table->First(); !table->Eof(); table->Next()) {
      // texts holds the rows already seen, so the first must be number 1 and the second 2; a gap
      // or a duplicate fails the test that called Pair().
      EXPECT_EQ(table->FieldByName("RenNo")->AsInteger(), int(texts.size()) + 1);
      texts.push_back(table->FieldByName("摘要名")->AsString());
    }
    return texts;
  }
  // Leaves the cursor at the end of the data set, so a test that needs a certain row must move to
  // it afterwards.
  static std::vector<std::string> Texts(fw::TDataSet& rows) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName("摘要名")->AsString());
    return texts;
  }
};

TEST_F(TekiyouTest, ChoosingMovesTheDescriptionToTheTopOfItsPair) {
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 1);
  EXPECT_EQ(Texts(dictionary.Table()).size(), 6u);  // every department while PM15 is not 1
  dictionary.Table().First();
  // Two steps on from RenNo 1 is RenNo 3, "50%引き". Once chosen it is 1, the former 1 and 2 become
  // 2 and 3, and 4 to 6 keep their numbers.
  dictionary.Table().MoveBy(2);
  EXPECT_EQ(dictionary.Choose(), "50%引き");
  EXPECT_EQ(Pair(), (std::vector<std::string>{"50%引き", "電気代", "水道代", "O'Neil様", "a;b",
                                              "ソフト代"}));
  EXPECT_EQ(Pair("11200"), std::vector<std::string>{"電気代"});  // another pair untouched
}

TEST_F(TekiyouTest, TheDepartmentFilterFollowsTheSetting) {
  SetPerBumon(1);
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 2);
  EXPECT_EQ(Texts(dictionary.Table()), std::vector<std::string>{"水道代"});
  // Choosing renumbers every department's rows of the pair.
  EXPECT_EQ(dictionary.Choose(), "水道代");
  // The dictionary shows one row, yet all six must be numbered 1 to 6: moving only the visible row
  // to 1 would leave it sharing that number with "電気代".
  EXPECT_EQ(Pair().front(), "水道代");
  EXPECT_EQ(Pair().size(), 6u);
}

TEST_F(TekiyouTest, InsertAddsAnEmptyTopRowThatKeepsOnlyWhatTheRulesAllow) {
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 3);
  dictionary.Insert();
  // dsEdit, not dsInsert: the new row is already stored and has been reopened, so the typed text
  // goes into an existing row.
  ASSERT_EQ(dictionary.Table().State(), fw::TDataSetState::dsEdit);
  dictionary.Table().FieldByName("摘要名")->SetAsString("電気代／４月");
  dictionary.Table().Post();
  EXPECT_EQ(Pair().front(), "電気代／４");
  EXPECT_EQ(Pair().size(), 7u);

  // 40 bytes: twenty double-byte characters, the 21st cut whole.
  dictionary.Insert();
  // 21 characters of two bytes make 42 bytes in CP932; the limit of 40 leaves 20 characters and
  // drops "な".
  dictionary.Table().FieldByName("摘要名")->SetAsString(
      "あいうえおかきくけこさしすせそたちつてとな");
  dictionary.Table().Post();
  EXPECT_EQ(Pair().front(), "あいうえおかきくけこさしすせそたちつてと");
  EXPECT_EQ(dictionary.Choose(), "あいうえおかきくけこさしすせそたちつてと");

  // A row without either account is refused with the message.
  dictionary.Table().Edit();
  dictionary.Table().FieldByName("code1")->SetAsString("");
  dictionary.Table().FieldByName("code2")->SetAsString("");
  EXPECT_THROW(dictionary.Table().Post(), std::exception);
  // Exactly one message, so the earlier posts of this test showed none.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{tekiyou_text::NO_ACCOUNTS});
  // The refused Post leaves the row in edit state; cancelling throws the blanked codes away.
  dictionary.Table().Cancel();
}

TEST_F(TekiyouTest, DeletingClosesTheNumbers) {
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 1);
  dictionary.Table().First();
  // RenNo 2, "水道代", is the row to go; the old 3 to 6 must come back as 2 to 5.
  dictionary.Table().Next();
  dictionary.DeleteCurrent();
  EXPECT_EQ(Pair(), (std::vector<std::string>{"電気代", "50%引き", "O'Neil様", "a;b", "ソフト代"}));
}

TEST_F(TekiyouTest, SearchTakesTypedTextLiterallyAndChangesNothing) {
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 1);
  const auto before = TableFiles();
  struct TCase {
    const char* Typed;
    std::vector<std::string> Found;
  };
  // Unescaped, "%" and "_" would each match all six rows. The empty text matches the whole pair in
  // RenNo order, without the "電気代" of pair 11200.
  const TCase cases[] = {
      {"'", {"O'Neil様"}},
      {"%", {"50%引き"}},
      {"_", {}},
      {";", {"a;b"}},
      {"代", {"電気代", "水道代", "ソフト代"}},
      {"ソ", {"ソフト代"}},  // its second byte is a backslash
      {"'; Delete From tekiyou; --", {}},
      {"", {"電気代", "水道代", "50%引き", "O'Neil様", "a;b", "ソフト代"}},
  };
  for (const TCase& c : cases) {
    dictionary.Search(c.Typed);
    EXPECT_TRUE(dictionary.Searching());
    EXPECT_EQ(Texts(dictionary.Results()), c.Found) << c.Typed;
  }
  dictionary.EndSearch();
  EXPECT_EQ(TableFiles(), before);
}

TEST_F(TekiyouTest, ChoosingASearchResultMovesThatResultToTheTop) {
  TTekiyouDictionary dictionary(FDM->Work(), FDM->Program(), FSink);
  dictionary.Activate("52100", "11100", 1);
  dictionary.Search("%");
  // No EndSearch is called here: Choose has to work from the result row and leave the search mode
  // itself.
  EXPECT_EQ(dictionary.Choose(), "50%引き");
  EXPECT_FALSE(dictionary.Searching());
  EXPECT_EQ(Pair().front(), "50%引き");  // not the dictionary's current row "電気代"
}

}  // namespace
}  // namespace app
