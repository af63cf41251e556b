// Throughput of the digest, the cipher and the compression wrappers on the
// 64 KiB pieces that file copies move, and on record-sized buffers.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/codec/zlib_codec.h"

namespace {

// Inputs, keys and compressed streams are prepared before each timing loop, so the loops hold only
// the codec call and the barriers that stop the compiler from dropping it. For the digest and the
// cipher the registered argument is the buffer size in bytes. For compression it is the level, and
// the data is always one block of this size.
constexpr size_t BlockBytes = 65536;

// Table-like bytes: repeated field texts and numbers with some noise, so that
// compression has work to do without being trivial.
std::vector<uint8_t> TableLikeData(size_t size) {
  // The fixed seed gives the same bytes in each run, so figures and compression ratios can be
  // compared between runs.
  std::mt19937 random(42);
  const std::string words[] = {"kamoku   ", "denpyou1 ", "0000012000", "\x8A\xA8\x92\xE8", "    "};
  std::vector<uint8_t> data;
  data.reserve(size);
  while (data.size() < size) {
    // One pick in six adds a single noise byte, the others a text of 4 to 10 bytes. Measured in
    // bytes the noise is only about one in 37.
    if (random() % 6 == 0) {
      data.push_back(uint8_t(random()));
    } else {
      const std::string& w = words[random() % 5];
      data.insert(data.end(), w.begin(), w.end());
    }
  }
  // The last text may run past the requested size, so the surplus is cut off.
  data.resize(size);
  return data;
}

void BM_MD5(benchmark::State& state) {
  const std::vector<uint8_t> data = TableLikeData(size_t(state.range(0)));
  for (auto _ : state) {
    korval::TMD5Digest digest = korval::MD5DigestBuffer(data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(512)->Arg(BlockBytes);

void BM_BlowfishEncrypt(benchmark::State& state) {
  korval::TBlowfishState cipher;
  const korval::TMD5Digest key = korval::MD5DigestString("password");
  uint8_t keyBytes[korval::MD5DigestBytes];
  // BlowfishInit takes the key as bytes with a length, so the digest structure is first written
  // out to a byte array.
  korval::EncodeMD5Digest(key, keyBytes);
  korval::BlowfishInit(cipher, keyBytes, sizeof keyBytes, nullptr);
  std::vector<uint8_t> data = TableLikeData(size_t(state.range(0)));
  for (auto _ : state) {
    // Works in place and the buffer is not refilled, so each round encrypts the output of the one
    // before. The registered sizes are multiples of Blowfish's 8-byte block.
    korval::Encrypt(cipher, data.data(), int32_t(data.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishEncrypt)->Arg(512)->Arg(BlockBytes);

void BM_BlowfishDecrypt(benchmark::State& state) {
  korval::TBlowfishState cipher;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  korval::BlowfishInit(cipher, key, sizeof key, nullptr);
  std::vector<uint8_t> data = TableLikeData(size_t(state.range(0)));
  for (auto _ : state) {
    // The buffer was never encrypted; the rounds only need bytes to work on, not a meaningful
    // result.
    korval::Decrypt(cipher, data.data(), int32_t(data.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishDecrypt)->Arg(BlockBytes);

// Key set-up runs once per table password or encrypted open.
void BM_BlowfishInit(benchmark::State& state) {
  korval::TBlowfishState cipher;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    korval::BlowfishInit(cipher, key, sizeof key, nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishInit);

// One output buffer reused across calls, as a copy loop does.
void BM_Compress(benchmark::State& state) {
  const std::vector<uint8_t> data = TableLikeData(BlockBytes);
  const uint8_t level = uint8_t(state.range(0));
  // Declared outside the loop so that later rounds can reuse the memory obtained by the first.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    korval::CompressBuffer(data.data(), int32_t(data.size()), level, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockBytes));
  // Compressed size over original size, taken from the last round: 16384 bytes out would give
  // 0.25, and smaller is better.
  state.counters["ratio"] = double(out.size()) / double(BlockBytes);
}
BENCHMARK(BM_Compress)->Arg(1)->Arg(6)->Arg(9);

void BM_Decompress(benchmark::State& state) {
  const std::vector<uint8_t> data = TableLikeData(BlockBytes);
  std::vector<uint8_t> stream, out;
  // The argument is the level the stream was compressed with; decompression itself receives no
  // level.
  korval::CompressBuffer(data.data(), int32_t(data.size()), uint8_t(state.range(0)), stream);
  for (auto _ : state) {
    // The original size is known here and is passed along with the stream.
    korval::DecompressBuffer(stream.data(), int32_t(stream.size()), out, int32_t(BlockBytes));
    benchmark::DoNotOptimize(out.data());
  }
  // Bytes produced, comparable with the compression figures.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockBytes));
}
BENCHMARK(BM_Decompress)->Arg(1)->Arg(6)->Arg(9);

}  // namespace
