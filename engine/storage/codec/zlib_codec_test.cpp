#include "engine/storage/codec/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korval {
namespace {

// Text-like data that compresses, with some noise so that every level
// produces different output.
std::vector<uint8_t> Sample(size_t size, uint32_t seed = 1) {
  std::mt19937 random(seed);
  const std::string words[] = {"kamoku ", "denpyou1 ", "Lkingaku=", "12000 ", "Head ", "\x95\x5C "};
  std::vector<uint8_t> data;
  data.reserve(size);
  while (data.size() < size) {
    if (random() % 8 == 0) {
      data.push_back(uint8_t(random()));
    } else {
      const std::string& w = words[random() % 6];
      data.insert(data.end(), w.begin(), w.end());
    }
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) b = uint8_t(random());
  return data;
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data, uint8_t level) {
  std::vector<uint8_t> out;
  CompressBuffer(data.data(), int32_t(data.size()), level, out);
  return out;
}

// Decoded by zlib's own one-shot routine, independent of the wrapper.
std::vector<uint8_t> ReferenceInflate(const std::vector<uint8_t>& stream, size_t size) {
  std::vector<uint8_t> out(size + 1);
  uLongf outLength = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &outLength, stream.data(), uLong(stream.size())), Z_OK);
  out.resize(outLength);
  return out;
}

template <typename TError, typename TFunc>
void ExpectZLibError(TFunc&& func, int code, const std::string& message) {
  try {
    func();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const TError& e) {
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(ZLibCodecTest, RoundTripAtEveryLevel) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {'A'}, Sample(1000), Sample(65536), Random(65536, 7), Sample(200000, 3)};
  for (int level = 0; level <= 9; ++level) {
    for (const std::vector<uint8_t>& input : inputs) {
      SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(input.size()));
      std::vector<uint8_t> stream = Compressed(input, uint8_t(level));
      EXPECT_EQ(ReferenceInflate(stream, input.size()), input);

      std::vector<uint8_t> output;
      DecompressBuffer(stream.data(), int32_t(stream.size()), output);
      EXPECT_EQ(output, input);
    }
  }
}

// The stream header records the window (15 bits) and the level class, so
// the stream parameters are visible in its first two bytes.
TEST(ZLibCodecTest, StreamHeaderShowsWindowAndLevel) {
  const std::vector<uint8_t> input = Sample(4096);
  const uint8_t secondByte[10] = {0x01, 0x01, 0x5E, 0x5E, 0x5E, 0x5E, 0x9C, 0xDA, 0xDA, 0xDA};
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> stream = Compressed(input, uint8_t(level));
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], secondByte[level]);
  }
  EXPECT_LT(Compressed(input, 9).size(), Compressed(input, 1).size());
  EXPECT_GT(Compressed(input, 0).size(), input.size());
}

TEST(ZLibCodecTest, EmptyInputGivesAValidShortStream) {
  std::vector<uint8_t> stream;
  CompressBuffer(nullptr, 0, 6, stream);
  EXPECT_EQ(stream, (std::vector<uint8_t>{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));

  std::vector<uint8_t> output = {1, 2, 3};
  DecompressBuffer(stream.data(), int32_t(stream.size()), output);
  EXPECT_TRUE(output.empty());
}

// Output past the first 64 KiB step comes back at its exact length, and a
// buffer reused from an earlier call is replaced, not appended to.
TEST(ZLibCodecTest, LargeOutputAndReusedBuffers) {
  const std::vector<uint8_t> big = Sample(65536 * 3 + 17, 9);
  const std::vector<uint8_t> small = Sample(100, 5);
  std::vector<uint8_t> stream, output;
  CompressBuffer(big.data(), int32_t(big.size()), 6, stream);
  DecompressBuffer(stream.data(), int32_t(stream.size()), output);
  EXPECT_EQ(output, big);

  CompressBuffer(small.data(), int32_t(small.size()), 6, stream);
  DecompressBuffer(stream.data(), int32_t(stream.size()), output);
  EXPECT_EQ(output, small);
}

// Bad streams are refused with zlib's text for the failure, and the output
// buffer is emptied: nothing half-decoded reaches the caller.
TEST(ZLibCodecTest, BadStreamsAreRefused) {
  const std::vector<uint8_t> input = Sample(50000);
  const std::vector<uint8_t> good = Compressed(input, 6);

  std::vector<uint8_t> badHeader = good;
  badHeader[1] ^= 0x01;  // header check fails
  std::vector<uint8_t> badData = good;
  badData[good.size() / 2] ^= 0xFF;
  std::vector<uint8_t> badCheck = good;
  badCheck.back() ^= 0x01;  // Adler-32 of the result
  const std::string notZLib = "this is not a zlib stream";

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    int Code;
  };
  const TCase cases[] = {
      {"first half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
       Z_BUF_ERROR},
      {"all but the check", std::vector<uint8_t>(good.begin(), good.end() - 4), Z_BUF_ERROR},
      {"empty", {}, Z_BUF_ERROR},
      {"header", badHeader, Z_DATA_ERROR},
      {"data", badData, Z_DATA_ERROR},
      {"check", badCheck, Z_DATA_ERROR},
      {"plain text", std::vector<uint8_t>(notZLib.begin(), notZLib.end()), Z_DATA_ERROR},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> output = {9, 9, 9};
    ExpectZLibError<EDecompressionError>(
        [&] { DecompressBuffer(c.Stream.data(), int32_t(c.Stream.size()), output); }, c.Code,
        "Decompression error: " + ZLibErrorText(c.Code));
    EXPECT_TRUE(output.empty());
  }
  EXPECT_EQ(ZLibErrorText(Z_BUF_ERROR), "buffer error");
  EXPECT_EQ(ZLibErrorText(Z_DATA_ERROR), "data error");
}

// A stream that asks for a preset dictionary would have the wrapper ask
// again and again; it is corrupt data for the engine, which never sets one.
TEST(ZLibCodecTest, StreamWithPresetDictionaryIsRefused) {
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  const uint8_t dictionary[] = "denpyou1 kamoku";
  ASSERT_EQ(deflateSetDictionary(&stream, dictionary, sizeof dictionary - 1), Z_OK);
  uint8_t input[] = "kamoku denpyou1 kamoku";
  std::vector<uint8_t> compressed(256);
  stream.next_in = input;
  stream.avail_in = sizeof input;
  stream.next_out = compressed.data();
  stream.avail_out = uInt(compressed.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);

  std::vector<uint8_t> output;
  ExpectZLibError<EDecompressionError>(
      [&] { DecompressBuffer(compressed.data(), int32_t(compressed.size()), output); },
      Z_DATA_ERROR, "Decompression error: data error");
}

// A caller that knows the largest sound result (a copy block holds at most
// 64 KiB) gets a longer result refused, never written past that length.
TEST(ZLibCodecTest, ResultLongerThanTheLimitIsRefused) {
  struct TCase {
    size_t Size;
    int32_t Limit;
    bool Accepted;
  };
  const TCase cases[] = {
      {65536, 65536, true}, {65537, 65536, false},  {65536, 65535, false},  {0, 0, true},
      {1, 0, false},        {200000, 65536, false}, {131072, 131072, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " within " + std::to_string(c.Limit));
    const std::vector<uint8_t> input = Sample(c.Size, 11);
    const std::vector<uint8_t> stream = Compressed(input, 6);
    std::vector<uint8_t> output;
    if (c.Accepted) {
      DecompressBuffer(stream.data(), int32_t(stream.size()), output, c.Limit);
      EXPECT_EQ(output, input);
    } else {
      ExpectZLibError<EDecompressionError>(
          [&] { DecompressBuffer(stream.data(), int32_t(stream.size()), output, c.Limit); },
          Z_BUF_ERROR, "Decompression error: buffer error");
      EXPECT_TRUE(output.empty());
    }
  }
}

// A block is one stream: what follows its end is not part of it.
TEST(ZLibCodecTest, BytesAfterTheStreamAreIgnored) {
  const std::vector<uint8_t> input = Sample(3000);
  std::vector<uint8_t> stream = Compressed(input, 6);
  stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  std::vector<uint8_t> output;
  DecompressBuffer(stream.data(), int32_t(stream.size()), output);
  EXPECT_EQ(output, input);
}

TEST(ZLibCodecTest, BadArgumentsAreRefused) {
  const uint8_t byte = 0;
  std::vector<uint8_t> output = {1};
  ExpectZLibError<ECompressionError>([&] { CompressBuffer(&byte, 1, 10, output); }, Z_STREAM_ERROR,
                                     "Compression error: stream error");
  EXPECT_TRUE(output.empty());
  ExpectZLibError<ECompressionError>([&] { CompressBuffer(&byte, -1, 6, output); }, Z_STREAM_ERROR,
                                     "Compression error: stream error");
  ExpectZLibError<ECompressionError>([&] { CompressBuffer(nullptr, 5, 6, output); }, Z_STREAM_ERROR,
                                     "Compression error: stream error");
  ExpectZLibError<EDecompressionError>([&] { DecompressBuffer(&byte, -1, output); }, Z_STREAM_ERROR,
                                       "Decompression error: stream error");
  ExpectZLibError<EDecompressionError>([&] { DecompressBuffer(nullptr, 5, output); },
                                       Z_STREAM_ERROR, "Decompression error: stream error");
}

}  // namespace
}  // namespace korval
