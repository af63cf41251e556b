#pragma once
// Whole-buffer compression in the zlib stream format (deflate with header and
// Adler-32 check): compressed BLOBs, the blocks of compressed file copies and
// compressed remote messages. The engine's compression entry points turn the
// exceptions of these routines into its own compression errors.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace korval {

// A failure reported by zlib: the message is the routine's prefix and zlib's
// text for the code ("Decompression error: data error"); Code() is zlib's
// negative result (Z_DATA_ERROR, Z_BUF_ERROR, ...).
class EZLibError : public rtl::Exception {
public:
  EZLibError(const char* prefix, int code);
  int Code() const noexcept { return FCode; }

private:
  int FCode;
};

class ECompressionError : public EZLibError {
public:
  explicit ECompressionError(int code) : EZLibError("Compression error: ", code) {}
};

class EDecompressionError : public EZLibError {
public:
  explicit EDecompressionError(int code) : EZLibError("Decompression error: ", code) {}
};

// zlib's text for one of its result codes: "data error", "buffer error", ...
std::string ZLibErrorText(int code);

// Compresses inBytes bytes at inBuffer at `level` (0 stores, 1 fastest to 9
// smallest; anything above 9 is zlib's stream error) into `outBuffer`, which
// is replaced and sized to the bytes produced. Window 15 bits, memory level
// 8, default strategy. Throws ECompressionError (after emptying outBuffer)
// for any zlib failure and for a negative length.
void CompressBuffer(const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                    std::vector<uint8_t>& outBuffer);

// Decompresses one zlib stream of inBytes bytes at inBuffer into `outBuffer`,
// which is replaced and sized to the bytes produced; bytes after the end of
// the stream are ignored. The output grows in 64 KiB steps. A result longer
// than maxOutBytes is refused before it is written past that length, so a
// caller that knows the largest sound size (a copy block holds at most
// 64 KiB) never sees more. Throws EDecompressionError (after emptying
// outBuffer): "buffer error" for input that ends before the stream does or a
// result over maxOutBytes, "data error" for corrupt input (also a stream that
// asks for a preset dictionary, which the engine never writes).
void DecompressBuffer(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer,
                      int32_t maxOutBytes = std::numeric_limits<int32_t>::max());

}  // namespace korval
