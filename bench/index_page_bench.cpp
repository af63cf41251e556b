// Index pages: decoding a page image into entries and encoding it back, per
// leaf encoding, and bisecting a decoded page with the key comparison, the
// work of every B-tree search step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/storage/btree/key_layout.h"
#include "engine/storage/btree/page.h"

namespace {

using namespace korval;

constexpr uint16_t PAGE_SIZE = 4096;

// Key fields: a 20-byte string (DataSize 21) and an integer; not unique, so
// 22 + 5 + 4 = 31 key bytes.
std::vector<TFieldDefinition> Fields() {
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldNum = 1;
  fields[0].DataType = DATATYPE_STRING;
  fields[0].DataSize = 21;
  fields[1].FieldNum = 2;
  fields[1].DataType = DATATYPE_INTEGER;
  fields[1].DataSize = 4;
  return fields;
}

TIndexDefinition Definition(uint8_t compression) {
  TIndexDefinition d;
  d.IndexName = "ByName";
  d.KeyFieldCount = 2;
  d.KeyFields[0] = 1;
  d.KeyFields[1] = 2;
  d.KeyCompressionType = compression;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, Fields()) + 4);
  return d;
}

// Sorted keys like account names: shared prefixes, zero tails.
std::vector<std::vector<uint8_t>> Keys(uint16_t keySize, size_t count) {
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> keys;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> key(keySize, 0);
    key[0] = 1;
    const size_t length = 4 + random() % 12;
    for (size_t j = 1; j <= length; ++j) key[j] = static_cast<uint8_t>('A' + random() % 4);
    key[22] = 1;
    for (size_t j = 23; j < keySize; ++j) key[j] = static_cast<uint8_t>(random());
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A leaf filled until one more key would overflow it.
TPage FullLeaf(const TIndexDefinition& d) {
  TPage page(PAGE_SIZE);
  page.Initialize({d.KeySize, d.KeyUnique, d.KeyCompressionType, d.NoKeyStatistics});
  page.SetPageType(PAGETYPE_LEAF);
  for (const auto& key : Keys(d.KeySize, 1000)) {
    int32_t at = page.NumberOfKeys();
    page.InsertKey(key.data(), at);
    page.SetRecordNumber(at, at);
    page.UpdateCompressedSize(at, true, false);
    if (page.PageDataOverflowed()) {
      page.UpdateCompressedSize(at, false, false);
      page.DeleteKey(at);
      break;
    }
  }
  return page;
}

void BM_PageDecode(benchmark::State& state) {
  const TIndexDefinition d = Definition(static_cast<uint8_t>(state.range(0)));
  TPage page = FullLeaf(d);
  std::vector<uint8_t> image(PAGE_SIZE);
  page.Write(image);
  TPage target(PAGE_SIZE);
  target.Initialize(page.Layout());
  for (auto _ : state) {
    target.Read(image, nullptr);
    benchmark::DoNotOptimize(target.GetKey(1));
  }
  state.counters["keys"] = page.NumberOfKeys();
  state.SetItemsProcessed(state.iterations() * page.NumberOfKeys());
}
BENCHMARK(BM_PageDecode)->DenseRange(0, 3);

void BM_PageEncode(benchmark::State& state) {
  TPage page = FullLeaf(Definition(static_cast<uint8_t>(state.range(0))));
  std::vector<uint8_t> image(PAGE_SIZE);
  for (auto _ : state) {
    page.Write(image);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["keys"] = page.NumberOfKeys();
  state.SetItemsProcessed(state.iterations() * page.NumberOfKeys());
}
BENCHMARK(BM_PageEncode)->DenseRange(0, 3);

// Bisection of a decoded leaf for keys that are in it.
void BM_PageKeySearch(benchmark::State& state) {
  const TIndexDefinition d = Definition(KEYCOMPRESS_BOTH);
  const auto fields = Fields();
  const TKeyComparer comparer(d, 1, fields, 0);
  TPage page = FullLeaf(d);
  const int32_t count = page.NumberOfKeys();
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> probes;
  for (int i = 0; i < 64; ++i) {
    const uint8_t* key = page.GetKey(1 + static_cast<int32_t>(random() % count));
    probes.emplace_back(key, key + d.KeySize);
  }
  size_t next = 0;
  for (auto _ : state) {
    const uint8_t* probe = probes[next++ % probes.size()].data();
    int32_t low = 1, high = count;
    while (low < high) {
      const int32_t mid = (low + high) / 2;
      if (comparer.CompareKeys(page.GetKey(mid), probe, d.KeySize) < 0)
        low = mid + 1;
      else
        high = mid;
    }
    benchmark::DoNotOptimize(low);
  }
}
BENCHMARK(BM_PageKeySearch);

}  // namespace

// A leaf read from its image and then given one key in its middle, as an
// insert meets a leaf it has not changed since the leaf was read: in a page
// object the cache reuses (fresh 0) or in a new one (fresh 1), by leaf
// encoding (compression 0: stored packed; 3: decoded).
void BM_PageReadInsert(benchmark::State& state) {
  const TIndexDefinition d = Definition(static_cast<uint8_t>(state.range(0)));
  const bool fresh = state.range(1) != 0;
  TPage page = FullLeaf(d);
  // Three quarters full: every fourth entry out, the first of them kept
  // aside to go back in.
  std::vector<uint8_t> key;
  for (int32_t at = page.NumberOfKeys() - 2; at >= 1; at -= 4) {
    key.assign(page.GetKey(at), page.GetKey(at) + d.KeySize);
    page.UpdateCompressedSize(at, false, false);
    int32_t gone = at;
    page.DeleteKey(gone);
  }
  std::vector<uint8_t> image(PAGE_SIZE);
  page.Write(image);
  TPage kept(PAGE_SIZE);
  kept.Initialize(page.Layout());
  const int32_t middle = page.NumberOfKeys() / 2;
  for (auto _ : state) {
    TPage made(PAGE_SIZE);
    TPage& target = fresh ? made : kept;
    if (fresh) target.Initialize(page.Layout());
    target.Read(image, nullptr);
    int32_t at = middle;
    target.InsertKey(key.data(), at);
    target.SetRecordNumber(at, 1);
    target.UpdateCompressedSize(at, true, false);
    benchmark::DoNotOptimize(target.GetKey(at));
  }
  state.counters["keys"] = page.NumberOfKeys();
}
BENCHMARK(BM_PageReadInsert)->ArgsProduct({{KEYCOMPRESS_NONE, KEYCOMPRESS_BOTH}, {0, 1}});
