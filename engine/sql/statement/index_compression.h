#pragma once

#include <cstdint>

namespace korval {

// Index key compression of CREATE INDEX, primary keys and the components'
// index definitions; the values are the index file's KeyCompressionType.
enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3
};

}  // namespace korval
