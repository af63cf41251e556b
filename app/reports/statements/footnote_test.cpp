// The balance sheet's footnote file: its bytes, where the editor's text
// comes from, what the print reads, and saves that cannot be done.
#include "app/reports/statements/footnote.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/testing/shell_fixture.h"

namespace app::reports {
namespace {

// Each test gets its own temporary root with "data/" for the department files and "prog/" for the
// template, so no test sees another's files.
class FootnoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_cyuki_XXXXXX").string();
    // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name from here on.
    // The fatal assertion ends SetUp before folders are made under a name that was never created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "data");
    std::filesystem::create_directories(FRoot + "prog");
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  TFootnote Of(const std::string& department) const {
    return TFootnote(FRoot + "data/", FRoot + "prog/", department);
  }
  static std::string Bytes(const std::string& path) {
    // Binary mode here and in Write keeps CR LF as two bytes on every platform. A file that cannot
    // be opened reads as "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string FRoot;
  app::testing::TRecordingSink FSink;
};

// "一行目" and "注記" in CP932.
const std::string LINE1 = "\x88\xea\x8d\x73\x96\xda";
// Hex escapes keep the expected bytes independent of this source file's own encoding.
const std::string NOTE = "\x92\x8d\x8b\x4c";

TEST_F(FootnoteTest, SavesCp932WithCrLfAndReadsItBack) {
  const TFootnote footnote = Of("3");
  EXPECT_EQ(footnote.Path(), FRoot + "data/cyuki3.txt");
  ASSERT_TRUE(footnote.Save("一行目\n注記\n", FSink));
  // Each "\n" becomes two bytes: 6 + 2 + 4 + 2 = 14 bytes in the file.
  EXPECT_EQ(Bytes(footnote.Path()), LINE1 + "\r\n" + NOTE + "\r\n");
  EXPECT_EQ(footnote.Load(), "一行目\n注記\n");
  EXPECT_EQ(footnote.Printed(), "一行目\n注記\n");
  // An unchanged or empty text is written all the same.
  ASSERT_TRUE(footnote.Save("", FSink));
  EXPECT_EQ(Bytes(footnote.Path()), "");
  EXPECT_FALSE(std::filesystem::exists(footnote.Path() + ".new"));
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(FootnoteTest, TheEditorStartsFromTheTemplateButThePrintReadsTheDepartmentsFileOnly) {
  const TFootnote footnote = Of("2");
  EXPECT_EQ(footnote.Load(), "");
  Write(FRoot + "prog/cyuki.txt", LINE1 + "\r\n" + NOTE);
  // The template has no final line end, and neither loading nor saving adds one.
  EXPECT_EQ(footnote.Load(), "一行目\n注記");
  EXPECT_EQ(footnote.Printed(), std::nullopt);
  ASSERT_TRUE(footnote.Save(footnote.Load(), FSink));
  EXPECT_EQ(Bytes(footnote.Path()), LINE1 + "\r\n" + NOTE);
  // Department 2's new file must not serve department 1.
  EXPECT_EQ(Of("1").Printed(), std::nullopt);
}

TEST_F(FootnoteTest, ASaveThatCannotBeDoneSaysSoAndLeavesTheOldFile) {
  const TFootnote footnote = Of("1");
  Write(footnote.Path(), LINE1);
  struct TCase {
    const char* Name;
    std::string Text;
    bool Blocked;
    const char* Message;
  } const cases[] = {
      {"a folder that cannot take the new file", "新しい脚注", true,
       "脚注を保存できませんでした。"},
      {"a character CP932 cannot hold", "絵文字\U0001F600", false,
       "脚注に保存できない文字が含まれています。文字を直してから閉じてください。"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FSink.Shown.clear();
    // The new file's place taken by a folder stands for a folder that
    // cannot be written (the tests may run with every right).
    if (c.Blocked) std::filesystem::create_directory(footnote.Path() + ".new");
    // The first text fits CP932, so only the blocked name can stop it; the second fails on U+1F600
    // alone.
    EXPECT_FALSE(footnote.Save(c.Text, FSink));
    ASSERT_EQ(FSink.Shown.size(), 1u);
    // Only the start is compared, so a message may go on with details.
    EXPECT_EQ(FSink.Shown[0].substr(0, std::string(c.Message).size()), c.Message);
    EXPECT_EQ(Bytes(footnote.Path()), LINE1);
    // Left in place, the folder would make the next case fail for the wrong reason.
    if (c.Blocked) std::filesystem::remove(footnote.Path() + ".new");
  }
}

}  // namespace
}  // namespace app::reports
