// Building and comparing index keys: the work a B-tree does for every key it
// inserts or searches.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/support/mask_match.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/key_encoding.h"

namespace {

using namespace korval;

// Times index key work on made-up data: single field values turned into keys, then pairs of keys
// or strings compared, then a mask matched against a text. The build benchmarks share one loop
// that takes stored values from a field definition, while the compare benchmarks share a list of
// nearly equal keys. Inputs are made before the timed loops from fixed seeds, so each run works on
// the same data.
TFieldDefinition Field(uint8_t dataType, uint16_t length = 0) {
  TFieldDefinition definition;
  definition.DataType = dataType;
  definition.Length = length;
  SetFieldDataSize(definition);
  return definition;
}

// Stored values of one field, one after another, as records hold them.
std::vector<uint8_t> StoredValues(const TFieldDefinition& field, size_t count) {
  // The vector starts zeroed, so the bytes of a string slot after its terminator stay 0.
  std::mt19937 random(1);
  std::vector<uint8_t> values(field.DataSize * count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* value = values.data() + i * field.DataSize;
    if (field.DataType == DATATYPE_STRING) {
      // Length must not be 0 here. With 40 the text has 0 to 39 characters, which leaves room for
      // the terminator; the characters run from 'A' (65) to 'z' (122).
      const size_t length = random() % field.Length;
      for (size_t j = 0; j < length; ++j) value[j] = static_cast<uint8_t>('A' + random() % 58);
      value[length] = 0;
    } else {
      // Raw random bytes fill the whole value, so a float can hold any bit pattern, NaN included.
      for (size_t j = 0; j < field.DataSize; ++j) value[j] = static_cast<uint8_t>(random());
    }
  }
  return values;
}

void BuildKeys(benchmark::State& state, uint8_t dataType, uint16_t length, bool caseInsensitive) {
  const TFieldDefinition field = Field(dataType, length);
  constexpr size_t count = 1024;
  const std::vector<uint8_t> values = StoredValues(field, count);
  // Allocated once and overwritten in each pass, so the timing holds no allocation.
  std::vector<uint8_t> key(static_cast<size_t>(GetFieldKeySize(field)) + 1);
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps after 1024 values, so the field's data varies from pass to pass.
    BuildFieldKeyValue(field, values.data() + (i++ % count) * field.DataSize, key.data(),
                       caseInsensitive, 0);
    benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildIntegerKey(benchmark::State& state) { BuildKeys(state, DATATYPE_INTEGER, 0, false); }
void BM_BuildFloatKey(benchmark::State& state) { BuildKeys(state, DATATYPE_FLOAT, 0, false); }
void BM_BuildLargeIntKey(benchmark::State& state) { BuildKeys(state, DATATYPE_LARGEINT, 0, false); }
void BM_BuildStringKey(benchmark::State& state) { BuildKeys(state, DATATYPE_STRING, 40, false); }
void BM_BuildStringKeyCaseInsensitive(benchmark::State& state) {
  BuildKeys(state, DATATYPE_STRING, 40, true);
}
BENCHMARK(BM_BuildIntegerKey);
BENCHMARK(BM_BuildFloatKey);
BENCHMARK(BM_BuildLargeIntKey);
BENCHMARK(BM_BuildStringKey);
BENCHMARK(BM_BuildStringKeyCaseInsensitive);

// Keys that share a long prefix, as neighbours in an index page do.
std::vector<std::string> SimilarKeys(size_t count, size_t size) {
  std::mt19937 random(2);
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    std::string key(size, 'k');
    // Changes one of the last four bytes, so size must be at least 4. With size 8 the index is 4
    // to 7 and the first four bytes always agree. Drawing 'k' leaves the key unchanged, so equal
    // keys can occur.
    key[size - 1 - random() % 4] = static_cast<char>('a' + random() % 26);
    keys.push_back(key);
  }
  return keys;
}

void BM_CompareKeyBytes(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<std::string> keys = SimilarKeys(256, size);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = keys[i % 256];
    // Neighbours are compared in a ring: key 255 is paired with key 0.
    const std::string& b = keys[(i + 1) % 256];
    ++i;
    benchmark::DoNotOptimize(CompareKeyBytes(reinterpret_cast<const uint8_t*>(a.data()),
                                             reinterpret_cast<const uint8_t*>(b.data()), size,
                                             false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareKeyBytes)->Arg(8)->Arg(64)->Arg(512);

void BM_CompareLocaleStr(benchmark::State& state) {
  // Argument 0 compares with case, 1 without.
  const bool caseInsensitive = state.range(0) != 0;
  const std::vector<std::string> keys = SimilarKeys(256, 40);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = keys[i % 256];
    const std::string& b = keys[(i + 1) % 256];
    ++i;
    benchmark::DoNotOptimize(CompareLocaleStr(0, a, b, 0, caseInsensitive));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareLocaleStr)->Arg(0)->Arg(1);

void BM_MatchesMask(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  // "need" occurs only after the run of 'a's, so a search from the left must pass all of them
  // before it matches.
  text += "needle";
  for (auto _ : state) {
    benchmark::DoNotOptimize(MatchesMask(text, "%need%", true, "", false));
  }
  // Counts the added six bytes too: argument 64 gives 70 bytes per pass.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MatchesMask)->Arg(64)->Arg(4096);

}  // namespace
