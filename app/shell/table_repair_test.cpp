// Repair of whole folders: a damaged table is passed over and named while
// the others are mended; the learning table is renumbered in its order.
#include "app/shell/table_repair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/folder_schema.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

class ReIndexTest : public testing::TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    // A table in each folder is enough to repair.
    TFolderSchema data(*FData, TSchemaFolder::Data);
    data.CreateIfMissing(data.Definition("kamoku"));
    TFolderSchema work(*FWork, TSchemaFolder::Work);
    work.CreateIfMissing(work.Definition("WKTBL0"));
  }

  void FillLearning(const std::vector<int>& numbers) {
    auto table = Table(*FWork, "WKTBL0");
    table->Open();
    for (int n : numbers) {
      table->Append();
      table->FieldByName("renNo")->SetAsInteger(n);
      table->FieldByName("code1")->SetAsString(std::to_string(n));
      table->Post();
    }
  }

  std::vector<std::string> Learning(std::vector<int>* numbers) {
    auto table = Table(*FWork, "WKTBL0");
    table->Open();
    std::vector<std::string> codes;
    for (table->First(); !table->Eof(); table->Next()) {
      numbers->push_back(table->FieldByName("renNo")->AsInteger());
      codes.push_back(table->FieldByName("code1")->AsString());
    }
    return codes;
  }
};

TEST_F(ReIndexTest, RenumbersLearningInOrderAndReportsSuccess) {
  FillLearning({3, 7, 20});
  TReIndex(*FData, *FWork, FSink).Work();
  std::vector<int> numbers;
  EXPECT_EQ(Learning(&numbers), (std::vector<std::string>{"3", "7", "20"}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "データ修復及びインデックスの再構築が終わりました。");
}

// Numbers as high as 10000 do not stop the renumbering: the first pass
// starts above the highest number, not at a fixed one.
TEST_F(ReIndexTest, RenumbersAroundHighNumbers) {
  FillLearning({2, 9999, 10000, 10001});
  TReIndex(*FData, *FWork, FSink).Work();
  std::vector<int> numbers;
  EXPECT_EQ(Learning(&numbers), (std::vector<std::string>{"2", "9999", "10000", "10001"}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
}

// No room above the highest number: the rows keep their numbers and the
// user is told.
TEST_F(ReIndexTest, LearningWithoutRoomIsReportedAndKept) {
  FillLearning({5, 32767});
  TReIndex(*FData, *FWork, FSink).Work();
  std::vector<int> numbers;
  Learning(&numbers);
  EXPECT_EQ(numbers, (std::vector<int>{5, 32767}));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "エラーが発生しました。ターンウェルまでご連絡ください。");
}

TEST_F(ReIndexTest, DamagedTableIsNamedAndTheOthersAreMended) {
  {
    std::ofstream bad(DataFolder() + "broken.dat", std::ios::binary);
    bad << std::string(300, '\x5a');
  }
  // A lost index of a sound table comes back.
  ASSERT_TRUE(std::filesystem::remove(DataFolder() + "kamoku.idx"));
  FillLearning({5, 6});
  TReIndex reindex(*FData, *FWork, FSink);
  reindex.Work();
  ASSERT_EQ(reindex.Failed().size(), 1u);
  EXPECT_EQ(reindex.Failed()[0], DataFolder() + "broken");
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "kamoku.idx"));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_NE(FSink.Shown[0].find("修復できませんでした"), std::string::npos);
  EXPECT_NE(FSink.Shown[0].find(DataFolder() + "broken"), std::string::npos);
  std::vector<int> numbers;
  Learning(&numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace app
