// Choosing the books: typed and listed folders are stored only once they
// passed every check; folder names and comparisons.
#include "app/shell/data_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

constexpr const char* EDITION = "Npo10v";

class DataPathTest : public testing::TShellFixture {
protected:
  // "/nowhere/" is a sentinel: any successful store replaces it, so the tests can tell that a
  // refusal left the state alone.
  void SetUp() override {
    TShellFixture::SetUp();
    TMakeTable make(*FProgram, *FData, *FWork, FSink);
    make.MkheadM();
    make.MkTableA();
    FState.ProgPathName = ProgramFolder();
    FState.DataPathName = "/nowhere/";
  }
  // The context refers to FState rather than copying it, so changes made by a dialog are visible
  // to the assertions.
  TFolderContext Context() { return {FState, *FProgram, EDITION, FSink}; }

  // Appends a record, whereas Marker reads the first one. A test that sets several markers has to
  // empty "Head" in between.
  void SetMarker(const std::string& marker) {
    auto head = Table(*FData, "Head");
    head->Open();
    head->Append();
    head->FieldByName("PassWord")->SetAsString(marker);
    head->Post();
  }
  std::string Marker() {
    auto head = Table(*FData, "Head");
    head->Open();
    head->First();
    return head->FieldByName("PassWord")->AsString();
  }
  std::string Stored() { return StoredDataFolder(Context()); }

  TAppState FState;
};

TEST(DataFolderNames, ForeignRelativeAndSame) {
  // A backslash or a drive letter is enough to make a name foreign, even without a full path.
  EXPECT_TRUE(IsForeignFolderName("C:\\kaikei\\2017\\"));
  EXPECT_TRUE(IsForeignFolderName("2017\\"));
  EXPECT_TRUE(IsForeignFolderName("d:abc"));
  EXPECT_FALSE(IsForeignFolderName("2017/"));
  EXPECT_FALSE(IsForeignFolderName("/srv/books/2017/"));
  EXPECT_EQ(AbsoluteFolder("2017", "/p/"), "/p/2017/");
  EXPECT_EQ(AbsoluteFolder("/q/2017/", "/p/"), "/q/2017/");
  // ".." is resolved before comparing: "/p/x/../2017" and "2017/" under "/p/" both become
  // "/p/2017/".
  EXPECT_TRUE(SameFolder("2017/", "/p/x/../2017", "/p/"));
  EXPECT_TRUE(SameFolder("/p/2017/", "2017", "/p"));
  EXPECT_FALSE(SameFolder("2017/", "2018/", "/p/"));
  // A folder below the program folder is shortened to a relative name; one outside keeps its
  // absolute form.
  EXPECT_EQ(RelativeToProgram("/p/books/2017", "/p/"), "books/2017/");
  EXPECT_EQ(RelativeToProgram("/q/2017", "/p/"), "/q/2017/");
  // The boundary lies between February and March: 28 February 2017 still gives 2016, 1 March gives
  // 2017.
  EXPECT_EQ(ExampleFiscalYear(rtl::EncodeDate(2017, 2, 28)), 2016);
  EXPECT_EQ(ExampleFiscalYear(rtl::EncodeDate(2017, 3, 1)), 2017);
}

TEST_F(DataPathTest, RelativeNewFolderIsCreatedAfterTheQuestionAndStored) {
  TDataPath dialog(Context());
  EXPECT_EQ(dialog.FormActivate(rtl::EncodeDate(2017, 1, 10)), "2016/");
  // Refusing the question must leave neither a folder on disk nor a stored name.
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(dialog.Execute("2017"));
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "2017"));
  EXPECT_EQ(Stored(), "");
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(dialog.Execute("2017"));
  EXPECT_TRUE(std::filesystem::is_directory(ProgramFolder() + "2017"));
  EXPECT_EQ(Stored(), "2017/");
  EXPECT_EQ(FState.DataPathName, ProgramFolder() + "2017/");
}

// Every refusal leaves the stored folder and DataPathName as they were.
TEST_F(DataPathTest, RefusedFoldersAreNotStored) {
  // This folder exists, so it is refused as not being books instead of leading to the creation
  // question.
  std::filesystem::create_directories(FRoot + "empty");
  SetMarker("Other99v");
  struct {
    std::string folder;
    std::string message;
  } const cases[] = {
      {FRoot + "empty", TBooksFolder::NotBooksText},
      {DataFolder(), TBooksFolder::OtherEditionText},
      {"C:\\kaikei\\", TDataPath::CannotCreateText},
      {std::string(120, 'a'), "データパス名が長すぎます。１００文字以内にしてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    FSink.Shown.clear();
    // Ok is not Yes, so no question could be confirmed by accident.
    FSink.Answer = fw::TMsgButton::Ok;
    EXPECT_FALSE(TDataPath(Context()).Execute(c.folder));
    // Exactly one message: the dialog must not add its own to the one Check has shown.
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], c.message);
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(FState.DataPathName, "/nowhere/");
  }
}

TEST_F(DataPathTest, EmptyOrOlderMarkerIsStampedWithThisEdition) {
  for (const char* marker : {"", "Kite62v"}) {
    SCOPED_TRACE(marker);
    // Without this the marker of the previous round would stay the first record, the one Marker
    // reads.
    Table(*FData, "Head")->EmptyTable();
    SetMarker(marker);
    EXPECT_TRUE(TDataPath(Context()).Execute(DataFolder()));
    EXPECT_EQ(Marker(), EDITION);
    EXPECT_EQ(Stored(), DataFolder());
  }
  SetMarker("npo10V");  // letter case does not matter
  EXPECT_TRUE(TDataPath(Context()).Execute(DataFolder()));
}

TEST_F(DataPathTest, ListedYearIsFoundByCanonicalFolderAndSelected) {
  SetMarker(EDITION);
  FState.DataPathName = DataFolder();
  TPathRec list(Context());
  list.FormActivate();
  list.Add();
  // Add has already posted its row, so filling in the name needs a new Edit.
  list.Table().Edit();
  list.Table().FieldByName("データパス名")->SetAsString(FRoot + "gone/");
  list.Table().Post();
  list.Add();
  list.Table().Edit();
  // Another spelling of DataFolder(), the current folder, so only a comparison of resolved paths
  // can find this row.
  list.Table().FieldByName("データパス名")->SetAsString(FRoot + "prog/../data");
  list.Table().Post();
  list.FormClose();

  // Reopening runs the search again. The cursor must land on row 2, since row 1 names a different
  // folder.
  list.FormActivate();
  EXPECT_EQ(list.Table().FieldByName("No")->AsInteger(), 2);
  EXPECT_TRUE(list.Select());
  // The name is stored as listed, with a slash added but ".." kept.
  EXPECT_EQ(Stored(), FRoot + "prog/../data/");

  list.Table().First();
  // Row 1 names a folder that does not exist. Selecting never offers to create it, and the earlier
  // choice stays stored.
  EXPECT_FALSE(list.Select());
  EXPECT_EQ(FSink.Shown.back(), TPathRec::MissingText);
  EXPECT_EQ(Stored(), FRoot + "prog/../data/");
  list.FormClose();
}

}  // namespace
}  // namespace app
