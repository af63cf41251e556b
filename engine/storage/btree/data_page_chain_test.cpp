// Data pages: items written across a chain of pages of the full-text
// position and read back, the chain reused, and broken chains.

#include "engine/storage/btree/data_page_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t PAGE_SIZE = 64;  // 51 bytes of data per page

class DataPageChainTest : public ::testing::Test {
protected:
  void SetUp() override {
    TTableFileParams params;
    params.TableName = "kamoku";
    FFile = std::make_unique<TIndexFile>(params, PAGE_SIZE, &FRegistry);
    FFile->SetInMemory(true);
    FFile->SetFileName("Memory\\kamoku.idx");
    FFile->CreateFile();
    const uint16_t text[] = {1};
    FFile->Definitions().SetIndexDefinition(FULLTEXT_INDEX_POS, FullTextIndexDefinition(text));
  }
  // Stop words and two 32-byte character sets, as the text parameters are.
  void WriteParams(const std::vector<std::string>& words) {
    TDataPageWriter writer(*FFile, FULLTEXT_INDEX_POS);
    writer.WriteInteger(static_cast<int32_t>(words.size()));
    for (const std::string& w : words) {
      writer.WriteInteger(static_cast<int32_t>(w.size()));
      writer.WriteBytes({reinterpret_cast<const uint8_t*>(w.data()), w.size()});
    }
    writer.WriteBytes(Bytes(32, 0x11));
    writer.WriteBytes(Bytes(32, 0x22));
    writer.Finish();
  }
  std::vector<std::string> ReadParams() {
    TDataPageReader reader(*FFile, FULLTEXT_INDEX_POS);
    std::vector<std::string> words(static_cast<size_t>(reader.ReadInteger()));
    for (std::string& w : words) {
      w.resize(static_cast<size_t>(reader.ReadInteger()));
      reader.ReadBytes({reinterpret_cast<uint8_t*>(w.data()), w.size()});
    }
    Bytes set(32);
    reader.ReadBytes(set);
    EXPECT_EQ(set, Bytes(32, 0x11));
    reader.ReadBytes(set);
    EXPECT_EQ(set, Bytes(32, 0x22));
    return words;
  }

  TFileRegistry FRegistry;
  std::unique_ptr<TIndexFile> FFile;
};

TEST_F(DataPageChainTest, ItemsThatDoNotFitStartTheNextPage) {
  EXPECT_TRUE(TDataPageReader(*FFile, FULLTEXT_INDEX_POS).Empty());
  const std::vector<std::string> words = {"A", "AN", "THE", std::string(40, 'X'), "OF"};
  WriteParams(words);
  EXPECT_EQ(FFile->PageNumbers().GetDataRootPageNumber(FULLTEXT_INDEX_POS), 1);
  // Page 1: count, 4+1, 4+2, 4+3, 4 = 26 bytes, the 40-byte word does not
  // fit (26 + 40 > 51); page 2: the word, 4+2 = 46; page 3: the 32-byte set;
  // page 4: the other set.
  EXPECT_EQ(FFile->IOBlocksUsed(), 4);
  TPage page(PAGE_SIZE);
  page.Initialize(FFile->Definitions().PageKeyLayout(FULLTEXT_INDEX_POS));
  FFile->Pages().ReadPage(2, page);
  EXPECT_EQ(page.PageType(), PAGETYPE_DATA);
  EXPECT_EQ(page.Data()[0], 'X');
  EXPECT_EQ(page.RightNumber(), 3);
  EXPECT_EQ(ReadParams(), words);
  // A shorter value reuses the chain from its start.
  WriteParams({"IS"});
  EXPECT_EQ(FFile->IOBlocksUsed(), 4);
  EXPECT_EQ(ReadParams(), std::vector<std::string>{"IS"});
}

TEST_F(DataPageChainTest, BrokenChainsAreIndexCorruption) {
  WriteParams({std::string(40, 'X')});  // pages 1 to 3
  TPage page(PAGE_SIZE);
  page.Initialize(FFile->Definitions().PageKeyLayout(FULLTEXT_INDEX_POS));
  const auto damage = [&](int32_t number, auto change) {
    FFile->Pages().ReadPage(number, page);
    change(page);
    FFile->Pages().WritePage(page);
  };
  damage(2, [](TPage& p) { p.SetRightNumber(0); });  // ends early
  EXPECT_EQ(ErrorCodeOf([&] { ReadParams(); }), KORVAL_INDEXCORRUPT);
  damage(2, [](TPage& p) { p.SetRightNumber(1); });  // loops
  EXPECT_EQ(ErrorCodeOf([&] { ReadParams(); }), KORVAL_INDEXCORRUPT);
  damage(2, [](TPage& p) { p.SetRightNumber(3); });
  damage(3, [](TPage& p) { p.SetPageType(PAGETYPE_LEAF); });  // not a data page
  EXPECT_EQ(ErrorCodeOf([&] { ReadParams(); }), KORVAL_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { WriteParams({std::string(40, 'Y')}); }), KORVAL_INDEXCORRUPT);
}

}  // namespace
}  // namespace korval
