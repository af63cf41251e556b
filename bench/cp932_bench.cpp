// Conversion speed of CP932 text both ways, for ASCII and for Japanese text
// of the length of a typical field value and of a long memo.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/cp932.h"

namespace {

// Each benchmark builds its input with Repeat before the timing loop, so the loop times one
// conversion or comparison call per round. The sizes given at the registrations arrive through
// state.range(0) and count UTF-8 bytes. Repeat adds whole pieces until that size is reached, and a
// piece must not be empty or its loop would not end. Throughput is counted on the bytes handed to
// the timed call.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += piece;
  // Not cut to `bytes`, because a cut could split a multi-byte character. The 42-byte ASCII piece
  // gives 42 bytes for 40, and 98 pieces or 4116 bytes for 4096.
  return s;
}

const std::string ASCII_PIECE = "Account 4110 Membership fees, 2026/04/01; ";
const std::string JAPANESE_PIECE = "会費収入（正会員）ｶｲﾋ 第１四半期①～③ 髙橋 ";

void BM_DecodeAscii(benchmark::State& state) {
  const std::string cp932 = Repeat(ASCII_PIECE, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Cp932ToUtf8(cp932));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cp932.size()));
}

void BM_DecodeJapanese(benchmark::State& state) {
  const std::string cp932 =
      rtl::Utf8ToCp932(Repeat(JAPANESE_PIECE, static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Cp932ToUtf8(cp932));
  // Counts the CP932 size, which is smaller than the UTF-8 size of the same Japanese text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cp932.size()));
}

void BM_EncodeAscii(benchmark::State& state) {
  const std::string utf8 = Repeat(ASCII_PIECE, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Utf8ToCp932(utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void BM_EncodeJapanese(benchmark::State& state) {
  const std::string utf8 = Repeat(JAPANESE_PIECE, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Utf8ToCp932(utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void BM_CompareText(benchmark::State& state) {
  const std::string a = rtl::Utf8ToCp932(Repeat("Kamoku会費", static_cast<size_t>(state.range(0))));
  // Derived before the loop, so the cost of upper-casing stays out of the comparison time.
  const std::string b = rtl::UpperCaseMbcs(a);
  for (auto _ : state) benchmark::DoNotOptimize(rtl::CompareTextMbcs(a, b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.size()));
}

BENCHMARK(BM_DecodeAscii)->Arg(40)->Arg(4096);
BENCHMARK(BM_DecodeJapanese)->Arg(40)->Arg(4096);
BENCHMARK(BM_EncodeAscii)->Arg(40)->Arg(4096);
BENCHMARK(BM_EncodeJapanese)->Arg(40)->Arg(4096);
BENCHMARK(BM_CompareText)->Arg(40);

}  // namespace
