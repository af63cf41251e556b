// The B-tree against an ordered model under thousands of random inserts and
// deletes (fixed seeds), for unique and non-unique keys, every leaf
// encoding, without key statistics, and with keys so long that a page holds
// two or three. After every batch the whole tree is checked (CheckTree in
// tree_test_support.h), every key's sequence number against its rank, and
// the leaf level walked both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/testing/tree_test_support.h"

namespace korval {
namespace {

using testing::CheckTree;
using testing::TKeyModel;
using testing::TreeLevels;
using testing::TTestPageStore;
using testing::TTreeShape;
using Bytes = std::vector<uint8_t>;

struct TConfig {
  std::string Name;
  TTreeShape Shape;
  int Operations;
  int Batch;
};

TTreeShape Shape(bool unique, uint8_t compression, uint16_t stringSize = 61,
                 bool noStatistics = false) {
  TTreeShape shape;
  shape.Unique = unique;
  shape.Compression = compression;
  shape.StringSize = stringSize;
  shape.NoStatistics = noStatistics;
  return shape;
}

void PrintTo(const TConfig& config, std::ostream* os) { *os << config.Name; }

std::vector<TConfig> Configs() {
  std::vector<TConfig> configs;
  for (bool unique : {false, true}) {
    for (uint8_t compression = 0; compression <= 3; ++compression) {
      configs.push_back({std::string(unique ? "unique" : "nonunique") + "_compression" +
                             std::to_string(compression),
                         Shape(unique, compression), 12000, 250});
    }
  }
  configs.push_back({"no_statistics", Shape(false, KEYCOMPRESS_BOTH, 61, true), 4000, 250});
  // 337- and 341-byte keys: two entries fill an uncompressed page.
  for (bool unique : {false, true}) {
    for (uint8_t compression : {KEYCOMPRESS_NONE, KEYCOMPRESS_BOTH}) {
      configs.push_back({std::string("longest_keys_") + (unique ? "unique" : "nonunique") +
                             std::to_string(compression),
                         Shape(unique, compression, 336), 1500, 50});
    }
  }
  return configs;
}

// Short values over four letters, so that non-unique values repeat and
// leaves share prefixes and end in zeros; now and then a long one.
std::string RandomValue(std::mt19937& random, const TTreeShape& shape) {
  const size_t room = shape.StringSize - 1u;
  const size_t longest = random() % 4 == 0 ? room : std::min<size_t>(room, 6);
  std::string value(1 + random() % longest, 'A');
  for (char& c : value) c = static_cast<char>('A' + random() % 4);
  return value;
}

class IndexTreeRandomTest : public ::testing::TestWithParam<TConfig> {
protected:
  void CheckAll(TTestPageStore& store, TIndexTree& tree, const TKeyModel& model,
                std::mt19937& random) {
    const auto faults = CheckTree(store, model);
    ASSERT_TRUE(faults.empty()) << testing::JoinLines(faults);
    if (store.KeyLayout().NoKeyStatistics || model.empty()) return;
    const int64_t count = static_cast<int64_t>(model.size());
    // Sequence numbers are ranks: found by key, and by number.
    for (int i = 0; i < 16; ++i) {
      const int64_t rank = static_cast<int64_t>(random() % model.size());
      const auto it = std::next(model.begin(), rank);
      bool retry = false;
      ASSERT_TRUE(tree.SeekKeyCounted(it->first.data(), retry));
      ASSERT_EQ(tree.FSequenceNumber, rank + 1);
      ASSERT_EQ(tree.FCurrentPage.GetRecordNumber(tree.FCurKeyCounter), it->second);
    }
    tree.FBeginSequenceNumber = 1;
    tree.FEndSequenceNumber = count;
    // The leaf level, forward from the first key and back from the last.
    TLeafWalk forward;
    ASSERT_TRUE(tree.SeekSequenceNumber(1, forward));
    int64_t seen = 0;
    for (auto it = model.begin(); it != model.end(); ++it, ++seen) {
      if (seen > 0) {
        ASSERT_TRUE(tree.StepNextKey(forward));
      }
      ASSERT_TRUE(std::equal(it->first.begin(), it->first.end(), forward.Key()));
      ASSERT_EQ(forward.Sequence, seen + 1);
    }
    EXPECT_FALSE(tree.StepNextKey(forward));
    TLeafWalk backward;
    ASSERT_TRUE(tree.SeekSequenceNumber(count, backward));
    seen = 0;
    for (auto it = model.rbegin(); it != model.rend(); ++it, ++seen) {
      if (seen > 0) {
        ASSERT_TRUE(tree.StepPriorKey(backward));
      }
      ASSERT_TRUE(std::equal(it->first.begin(), it->first.end(), backward.Key()));
      ASSERT_EQ(backward.RecordNumber(), it->second);
      ASSERT_EQ(backward.Sequence, count - seen);
    }
    EXPECT_FALSE(tree.StepPriorKey(backward));
  }
};

TEST_P(IndexTreeRandomTest, AgreesWithAnOrderedModel) {
  const TConfig& config = GetParam();
  const TTreeShape& shape = config.Shape;
  TTestPageStore store(shape, true);
  TIndexTree tree(store, shape.PageSize);
  TKeyModel model;
  std::mt19937 random(20261212);
  int32_t nextRecord = 1;
  size_t deepest = 0;
  int duplicates = 0;
  for (int op = 1; op <= config.Operations; ++op) {
    const bool growing = op <= config.Operations * 6 / 10;
    if (model.empty() || int(random() % 100) < (growing ? 70 : 30)) {
      const int32_t record = nextRecord++;
      const Bytes key = testing::MakeKey(shape, RandomValue(random, shape), record);
      // Non-unique keys end in their record number: every other one goes in
      // without the look-up, whose path the insert otherwise follows.
      if ((shape.Unique || record % 2 == 0) && tree.IndexKeyExists(key.data())) {
        ASSERT_TRUE(shape.Unique && model.count(key) == 1);
        ++duplicates;
      } else {
        ASSERT_EQ(model.count(key), 0u);
        TIndexTree::TKeyPlace place;
        tree.InsertIndexKey(key.data(), record, &place);
        const auto at = model.emplace(key, record).first;
        // The place's sequence number is the new key's rank.
        if (!shape.NoStatistics && record % 5 == 0) {
          ASSERT_EQ(place.Sequence, std::distance(model.begin(), at) + 1) << "record " << record;
        }
      }
    } else {
      const auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      tree.RemoveIndexKey(it->first.data());
      model.erase(it);
    }
    if (op % config.Batch == 0) {
      deepest = std::max(deepest, TreeLevels(store).size());
      ASSERT_NO_FATAL_FAILURE(CheckAll(store, tree, model, random)) << "after operation " << op;
    }
  }
  EXPECT_GE(deepest, 3u);
  if (shape.Unique) {
    EXPECT_GT(duplicates, 0);
  }
  // Emptied again, every page is on the free chain.
  while (!model.empty()) {
    tree.RemoveIndexKey(model.begin()->first.data());
    model.erase(model.begin());
  }
  const auto faults = CheckTree(store, model);
  EXPECT_TRUE(faults.empty()) << testing::JoinLines(faults);
  EXPECT_EQ(store.GetRootPageNumber(), 0);
  EXPECT_EQ(int32_t(store.FreeChain().size()), store.PagesUsed());
}

// A tree loaded bottom-up from sorted keys is the same tree to every
// reader, and inserts and deletes go on from it; a load into a tree that
// holds keys inserts them one by one.
TEST_P(IndexTreeRandomTest, LoadedFromSortedKeysAgreesAndTakesChanges) {
  const TConfig& config = GetParam();
  const TTreeShape& shape = config.Shape;
  TTestPageStore store(shape, true);
  TIndexTree tree(store, shape.PageSize);
  TKeyModel model;
  std::mt19937 random(20261213);
  int32_t nextRecord = 1;
  const auto randomKeys = [&](int count) {
    TKeyModel keys;
    for (int i = 0; i < count; ++i) {
      const int32_t record = nextRecord++;
      Bytes key = testing::MakeKey(shape, RandomValue(random, shape), record);
      if (model.count(key) == 0) keys.emplace(std::move(key), record);
    }
    return keys;
  };
  const auto load = [&](const TKeyModel& keys) {
    const std::vector<std::pair<Bytes, int32_t>> sorted(keys.begin(), keys.end());
    tree.LoadSortedKeys(
        sorted.size(), &sorted,
        [](const void* s, size_t i) {
          return (*static_cast<const decltype(sorted)*>(s))[i].first.data();
        },
        [](const void* s, size_t i) {
          return (*static_cast<const decltype(sorted)*>(s))[i].second;
        });
    model.insert(keys.begin(), keys.end());
  };
  load(randomKeys(config.Operations / 2));
  EXPECT_GE(TreeLevels(store).size(), 3u);
  ASSERT_NO_FATAL_FAILURE(CheckAll(store, tree, model, random)) << "after the load";
  for (int op = 1; op <= config.Operations / 4; ++op) {
    if (int(random() % 100) < 50) {
      const TKeyModel keys = randomKeys(1);
      if (keys.empty() || tree.IndexKeyExists(keys.begin()->first.data())) continue;
      tree.InsertIndexKey(keys.begin()->first.data(), keys.begin()->second);
      model.insert(*keys.begin());
    } else {
      const auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      tree.RemoveIndexKey(it->first.data());
      model.erase(it);
    }
    if (op % config.Batch == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckAll(store, tree, model, random)) << "after operation " << op;
    }
  }
  load(randomKeys(config.Batch));
  ASSERT_NO_FATAL_FAILURE(CheckAll(store, tree, model, random)) << "after a load into keys";
}

INSTANTIATE_TEST_SUITE_P(Shapes, IndexTreeRandomTest, ::testing::ValuesIn(Configs()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace korval
