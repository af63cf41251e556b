#pragma once
// The index file's header: the first 512 bytes of every ".idx" file.
//
// File layout (little-endian):
//   offset  size    content
//   0       512     header (below)
//   512     24576   definition block: 32 slots of 768 bytes (index_definition_format.h)
//   25088   n × P   pages 1, 2, 3 …; page n at 25088 + (n − 1) × P, P the index page size
//
// Header:
//   offset  size  field           meaning
//   0       4     UpdateStamp     +1 at every header write; other processes compare it
//   4       4     (reserved)      zero
//   8       1     VersionNum      table format version, 6
//   9       16    FileSignature   the engine's signature digest
//   25      4     NextFreePage    head of the free-page chain, 0 when empty
//   29      4     NextEndingPage  number the next appended page gets; pages in file + 1
//   33      1     IndexCount      secondary indexes, 0 .. 30
//   34      128   RootPages       32 × int32, root page per index position, 0 = no key
//   162     128   DataRootPages   32 × int32, first data page per position (only 31)
//   290     1     IsDirty         in-memory flag, written as it stands
//   291     221   (reserved)      zero

#include <array>
#include <cstdint>
#include <span>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

constexpr size_t INDEX_HEADER_SIZE = 512;
constexpr size_t INDEX_DEFINITION_SIZE = 768;
constexpr size_t INDEX_DEFINITION_SLOTS = 32;
constexpr size_t INDEX_DEFINITION_BLOCK_SIZE = INDEX_DEFINITION_SIZE * INDEX_DEFINITION_SLOTS;
constexpr int64_t INDEX_DEFINITION_BLOCK_OFFSET = INDEX_HEADER_SIZE;
// Where page 1 starts (hexadecimal 6200).
constexpr int64_t INDEX_FILE_HEADER_SIZE = INDEX_HEADER_SIZE + INDEX_DEFINITION_BLOCK_SIZE;
constexpr uint8_t INDEX_FILE_VERSION = 6;

struct TIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, INDEX_DEFINITION_SLOTS> RootPages{};
  std::array<int32_t, INDEX_DEFINITION_SLOTS> DataRootPages{};
  bool IsDirty = false;

  bool operator==(const TIndexHeader&) const = default;
};

// REQUIRES: dest holds INDEX_HEADER_SIZE bytes. Reserved bytes become zero.
void EncodeIndexHeader(const TIndexHeader& header, std::span<uint8_t> dest);
// Raises KORVAL_HEADERCORRUPT with `names` when fewer than 512 bytes are given.
// Values are taken as they stand; the file's open and check judge them.
TIndexHeader DecodeIndexHeader(std::span<const uint8_t> source, const TErrorNames* names);

}  // namespace korval
