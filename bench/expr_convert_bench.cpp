// Value conversions as imports, ALTER TABLE and query execution run them:
// once per value per record.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

// One conversion of a value in a record-sized buffer, restored each round.
void Convert(benchmark::State& state, uint8_t sourceType, const void* source, int32_t sourceSize,
             uint8_t destType, int32_t destSize, uint8_t destDecimals) {
  // Has to hold the source as well as the result, since the conversion works in place. The largest
  // result used here is the 34-byte BCD, and the copy below does not check sourceSize against the
  // 64 bytes.
  std::array<uint8_t, 64> buffer{};
  for (auto _ : state) {
    // The previous round left its result in the buffer, so the source is copied in again; this
    // small copy is part of the measured time.
    std::memcpy(buffer.data(), source, static_cast<size_t>(sourceSize));
    benchmark::DoNotOptimize(ConvertDataValue(sourceType, sourceSize, 0, destType, destSize,
                                              destDecimals, buffer.data()));
    benchmark::ClobberMemory();
  }
}

void BM_TextToInteger(benchmark::State& state) {
  // The size 7 is six digits and the terminating zero.
  Convert(state, DATATYPE_STRING, "123456", 7, DATATYPE_INTEGER, 4, 0);
}
BENCHMARK(BM_TextToInteger);

void BM_TextToDate(benchmark::State& state) {
  // Ten characters and the terminating zero make 11. The day exists because 2024 is a leap year.
  Convert(state, DATATYPE_STRING, "2024-02-29", 11, DATATYPE_DATE, 4, 0);
}
BENCHMARK(BM_TextToDate);

void BM_IntegerToText(benchmark::State& state) {
  const int32_t value = -123456;
  // The text "-123456" needs 8 bytes with its terminator, well within the 21 offered.
  Convert(state, DATATYPE_INTEGER, &value, 4, DATATYPE_STRING, 21, 0);
}
BENCHMARK(BM_IntegerToText);

void BM_FloatToBcd(benchmark::State& state) {
  const double value = 1234.5678;
  // The value has four decimals and the target only 2, so the conversion also has to reduce the
  // scale.
  Convert(state, DATATYPE_FLOAT, &value, 8, DATATYPE_BCD, 34, 2);
}
BENCHMARK(BM_FloatToBcd);

void BM_IntegerToLargeInt(benchmark::State& state) {
  const int32_t value = 42;
  Convert(state, DATATYPE_INTEGER, &value, 4, DATATYPE_LARGEINT, 8, 0);
}
BENCHMARK(BM_IntegerToLargeInt);

// The evaluator's assignment of a branch result or a CAST.
void BM_AssignIntegerToFloat(benchmark::State& state) {
  TExpToken source;
  source.SetDataType(DATATYPE_INTEGER);
  source.SetDataSize(4);
  // Writes the lowest byte of the integer on a little-endian machine; the value is 7 only while
  // the other three bytes are zero.
  source.Value()[0] = 7;
  TExpToken dest;
  dest.SetDataType(DATATYPE_FLOAT);
  dest.SetDataSize(8);
  for (auto _ : state) {
    AssignConvertedValue(dest, source);
    benchmark::DoNotOptimize(dest.Value());
  }
}
BENCHMARK(BM_AssignIntegerToFloat);

void BM_AssignLongText(benchmark::State& state) {
  const std::string text(600, 'x');
  TExpToken source;
  source.SetDataType(DATATYPE_STRING);
  // 600 characters and the terminator give 601 bytes, the same count that is copied below.
  source.SetDataSize(static_cast<int32_t>(text.size()) + 1);
  std::memcpy(source.Value(), text.c_str(), text.size() + 1);
  TExpToken dest;
  dest.SetDataType(DATATYPE_STRING);
  // Larger than the 601 bytes of the source, so the text fits without being shortened.
  dest.SetDataSize(700);
  for (auto _ : state) {
    AssignConvertedValue(dest, source);
    benchmark::DoNotOptimize(dest.Value());
  }
}
BENCHMARK(BM_AssignLongText);

}  // namespace
}  // namespace korval
