// Speed of the runtime's value conversions on the engine's hot paths: BCD
// fields become currency for every key built and compared, stored dates and
// timestamps are split for every EXTRACT and text conversion, and float and
// currency texts are written for every exported or displayed value.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_text.h"

namespace {

void BM_BcdToCurrency(benchmark::State& state) {
  rtl::TBcd bcd;
  rtl::CurrToBCD(rtl::TCurrency::FromRaw(12345678900), bcd, 32, 2);
  std::array<uint8_t, rtl::BcdSize> bytes{};
  rtl::EncodeBcd(bcd, bytes.data());
  for (auto _ : state) {
    rtl::TCurrency value;
    const bool ok = rtl::TryBCDToCurr(rtl::DecodeBcd(bytes.data()), value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
}

void BM_CurrencyToBcd(benchmark::State& state) {
  int64_t raw = -987654321;
  for (auto _ : state) {
    rtl::TBcd bcd;
    benchmark::DoNotOptimize(rtl::CurrToBCD(rtl::TCurrency::FromRaw(raw++), bcd, 32, 2));
    benchmark::DoNotOptimize(bcd);
  }
}

void BM_DecodeDayNumber(benchmark::State& state) {
  int32_t day = 738945;
  for (auto _ : state) {
    uint16_t y = 0, m = 0, d = 0;
    rtl::DecodeDayNumber(day++, y, m, d);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(d);
  }
}

void BM_FloatToStr(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rtl::FloatToStr(v));
    v += 0.01;
  }
}

void BM_StrToCurr(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::StrToCurr("-1234567.891"));
}

void BM_CurrToStr(benchmark::State& state) {
  int64_t raw = 12345678901;
  for (auto _ : state) benchmark::DoNotOptimize(rtl::CurrToStr(rtl::TCurrency::FromRaw(raw++)));
}

}  // namespace

BENCHMARK(BM_BcdToCurrency);
BENCHMARK(BM_CurrencyToBcd);
BENCHMARK(BM_DecodeDayNumber);
BENCHMARK(BM_FloatToStr);
BENCHMARK(BM_StrToCurr);
BENCHMARK(BM_CurrToStr);
