// B-tree operations over cached pages: inserting a key (with its splits),
// seeking a key with its sequence number, and stepping to the next key, in
// trees of 10^5 and 10^6 keys. Pages live in a test page store (no file
// transfers), so the figures are those of the tree algorithms and the page
// bookkeeping they drive.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/testing/tree_test_support.h"

namespace {

using namespace korval;
using testing::TTestPageStore;
using testing::TTreeShape;

// A 20-byte name and the record ID in 4096-byte pages, leaves compressed.
TTreeShape Shape() {
  TTreeShape shape;
  shape.PageSize = 4096;
  shape.Unique = false;
  shape.Compression = KEYCOMPRESS_BOTH;
  shape.StringSize = 21;
  return shape;
}

std::vector<uint8_t> Key(int64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "N%012lld", static_cast<long long>(n));
  return testing::MakeKey(Shape(), text, static_cast<int32_t>(n));
}

// A tree of `count` keys with the odd numbers 1, 3, … 2·count − 1, built
// once per size and shared by the benchmarks.
struct TTree {
  std::unique_ptr<TTestPageStore> Store;
  std::unique_ptr<TIndexTree> Tree;
  int64_t Count = 0;
};

TTree& TreeOf(int64_t count) {
  static std::map<int64_t, TTree> trees;
  TTree& tree = trees[count];
  if (!tree.Store) {
    tree.Store = std::make_unique<TTestPageStore>(Shape(), false);
    tree.Tree = std::make_unique<TIndexTree>(*tree.Store, Shape().PageSize);
    tree.Count = count;
    for (int64_t i = 0; i < count; ++i) {
      const auto key = Key(2 * i + 1);
      tree.Tree->InsertIndexKey(key.data(), static_cast<int32_t>(2 * i + 1));
    }
  }
  return tree;
}

// Inserts keys between the tree's keys in random order; every 1000 inserts
// the new keys are removed again outside the timing, so the tree keeps its
// size.
void BM_Insert(benchmark::State& state) {
  TTree& t = TreeOf(state.range(0));
  std::mt19937_64 random(11);
  std::vector<std::vector<uint8_t>> added;
  std::set<int64_t> numbers;  // keys stay distinct within a batch
  for (auto _ : state) {
    int64_t n = 0;
    do {
      n = 2 * static_cast<int64_t>(random() % uint64_t(t.Count));
    } while (!numbers.insert(n).second);
    added.push_back(Key(n));
    t.Tree->InsertIndexKey(added.back().data(), static_cast<int32_t>(n));
    if (added.size() == 1000) {
      state.PauseTiming();
      for (const auto& key : added) t.Tree->RemoveIndexKey(key.data());
      added.clear();
      numbers.clear();
      state.ResumeTiming();
    }
  }
  for (const auto& key : added) t.Tree->RemoveIndexKey(key.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Insert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Seeks random keys of the tree, counting each one's sequence number.
void BM_Seek(benchmark::State& state) {
  TTree& t = TreeOf(state.range(0));
  std::mt19937_64 random(12);
  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < 4096; ++i)
    keys.push_back(Key(2 * static_cast<int64_t>(random() % uint64_t(t.Count)) + 1));
  size_t next = 0;
  for (auto _ : state) {
    bool retry = false;
    benchmark::DoNotOptimize(t.Tree->SeekKeyCounted(keys[next++ % keys.size()].data(), retry));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seek)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Steps through the keys in order, starting again at the first at the end.
void BM_Step(benchmark::State& state) {
  TTree& t = TreeOf(state.range(0));
  t.Tree->FBeginSequenceNumber = 1;
  t.Tree->FEndSequenceNumber = t.Count;
  TLeafWalk walk;
  t.Tree->SeekSequenceNumber(1, walk);
  for (auto _ : state) {
    if (!t.Tree->StepNextKey(walk)) t.Tree->SeekSequenceNumber(1, walk);
    benchmark::DoNotOptimize(walk.Pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Step)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
