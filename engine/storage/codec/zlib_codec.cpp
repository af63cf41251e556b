#include "engine/storage/codec/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace korval {

namespace {

constexpr size_t CompressStep = 256;
constexpr size_t DecompressStep = 65536;
constexpr size_t MaxResultBytes = size_t(std::numeric_limits<int32_t>::max());

// Ends a zlib stream on every way out of a routine.
class TDeflateGuard {
public:
  explicit TDeflateGuard(z_stream& stream) : FStream(stream) {}
  ~TDeflateGuard() { deflateEnd(&FStream); }
  TDeflateGuard(const TDeflateGuard&) = delete;
  TDeflateGuard& operator=(const TDeflateGuard&) = delete;

private:
  z_stream& FStream;
};

class TInflateGuard {
public:
  explicit TInflateGuard(z_stream& stream) : FStream(stream) {}
  ~TInflateGuard() { inflateEnd(&FStream); }
  TInflateGuard(const TInflateGuard&) = delete;
  TInflateGuard& operator=(const TInflateGuard&) = delete;

private:
  z_stream& FStream;
};

[[noreturn]] void FailCompress(std::vector<uint8_t>& outBuffer, int code) {
  outBuffer.clear();
  throw ECompressionError(code);
}

[[noreturn]] void FailDecompress(std::vector<uint8_t>& outBuffer, int code) {
  outBuffer.clear();
  throw EDecompressionError(code);
}

}  // namespace

EZLibError::EZLibError(const char* prefix, int code)
    : rtl::Exception(prefix + ZLibErrorText(code)), FCode(code) {}

std::string ZLibErrorText(int code) {
  switch (code) {
    case Z_NEED_DICT:
      return "need dictionary";
    case Z_STREAM_END:
      return "stream end";
    case Z_OK:
      return "";
    case Z_ERRNO:
      return "file error";
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_DATA_ERROR:
      return "data error";
    case Z_MEM_ERROR:
      return "insufficient memory";
    case Z_BUF_ERROR:
      return "buffer error";
    case Z_VERSION_ERROR:
      return "incompatible version";
    default:
      return "error " + std::to_string(code);
  }
}

void CompressBuffer(const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                    std::vector<uint8_t>& outBuffer) {
  if (inBytes < 0 || (inBuffer == nullptr && inBytes > 0)) FailCompress(outBuffer, Z_STREAM_ERROR);

  // Room for the whole result at once in all but pathological cases: the
  // input plus a tenth plus 12, rounded up to a multiple of 256.
  const size_t n = size_t(inBytes);
  size_t capacity = (n + n / 10 + 12 + CompressStep - 1) / CompressStep * CompressStep;
  outBuffer.resize(capacity);

  z_stream stream{};
  int result = deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result < 0) FailCompress(outBuffer, result);
  TDeflateGuard guard(stream);

  // zlib takes a non-const input pointer but never writes through it.
  stream.next_in = const_cast<Bytef*>(inBuffer);
  stream.avail_in = uInt(n);
  stream.next_out = outBuffer.data();
  stream.avail_out = uInt(capacity);
  for (;;) {
    result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
    if (result < 0) FailCompress(outBuffer, result);
    // Not finished: the output is full. Enlarge it and go on.
    if (stream.total_out + CompressStep > MaxResultBytes) FailCompress(outBuffer, Z_BUF_ERROR);
    capacity += CompressStep;
    outBuffer.resize(capacity);
    stream.next_out = outBuffer.data() + stream.total_out;
    stream.avail_out = uInt(capacity - stream.total_out);
  }
  // The length travels as a signed 32-bit number.
  if (stream.total_out > MaxResultBytes) FailCompress(outBuffer, Z_BUF_ERROR);
  outBuffer.resize(stream.total_out);
}

void DecompressBuffer(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer,
                      int32_t maxOutBytes) {
  if (inBytes < 0 || maxOutBytes < 0 || (inBuffer == nullptr && inBytes > 0))
    FailDecompress(outBuffer, Z_STREAM_ERROR);

  // The output may hold one byte more than allowed: inflation that fills it
  // proves the result too long without ever writing past the buffer.
  const size_t limit = size_t(maxOutBytes);
  size_t capacity = std::min(DecompressStep, limit + 1);
  outBuffer.resize(capacity);

  z_stream stream{};
  int result = inflateInit2(&stream, 15);
  if (result < 0) FailDecompress(outBuffer, result);
  TInflateGuard guard(stream);

  stream.next_in = const_cast<Bytef*>(inBuffer);
  stream.avail_in = uInt(inBytes);
  stream.next_out = outBuffer.data();
  stream.avail_out = uInt(capacity);
  for (;;) {
    result = inflate(&stream, Z_NO_FLUSH);
    if (stream.total_out > limit) FailDecompress(outBuffer, Z_BUF_ERROR);
    if (result == Z_STREAM_END) break;
    // A preset dictionary is never written by the engine; asking for one
    // again and again would otherwise grow the output without end.
    if (result == Z_NEED_DICT) FailDecompress(outBuffer, Z_DATA_ERROR);
    // Input that ends before the stream does comes back as Z_BUF_ERROR on
    // the call after it was used up.
    if (result < 0) FailDecompress(outBuffer, result);
    if (stream.avail_out == 0) {
      capacity = std::min(capacity + DecompressStep, limit + 1);
      outBuffer.resize(capacity);
      stream.next_out = outBuffer.data() + stream.total_out;
      stream.avail_out = uInt(capacity - stream.total_out);
    }
  }
  outBuffer.resize(stream.total_out);
}

}  // namespace korval
