#pragma once
// Table streams: a cursor's records in a self-describing byte buffer, and
// the loading of such a buffer into another cursor. Cached updates apply
// the changed records of a cache cursor to the table they came from through
// a stream of mode 2, offering each failure to a cache-error callback.
//
// Stream (little-endian):
//   offset  size  field
//   0       16    signature: MD5 digest of the engine signature
//   16      8     engine version, int64 44200
//   24      2     field count n (at most 1024)
//   26      …     n field descriptions, then records to the end
// Field description: data type (1), data size (2; 1 before version 40200),
// decimals (1), name (1 length byte k, then k bytes).
// Record: in modes 1 and 2 a header first: record number (4), RecordID (4),
// record hash (16; from version 41800), status (1: 0 unchanged, 1 deleted,
// 3 added or changed in a cache); then per field a byte 1 with the value
// behind it, or 0 for null. A BLOB value is its length (4) and that many
// bytes; any other value its data size in bytes as a record holds it.
//
// Modes: 0 plain records (appended with new RecordIDs and hashes); 1 records
// with number, RecordID, hash and status (appended keeping them); 2 only the
// changed records of a cache, applied to their table by record number.
//
// Every length, count and record number read is checked against the bytes
// left and the target's buffers; a stream that does not fit is the stream
// error 11312, never an overrun. Records loaded before an error stay.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/core/transfer_options.h"

namespace korval {

class TDataCursor;

inline constexpr int64_t STREAM_ENGINE_VERSION = 44200;
inline constexpr uint16_t STREAM_MAX_FIELD_COUNT = 1024;
// The cursor's records (modes 0 and 1: those it shows, in its order;
// mode 2: every record slot whose status is not 0, in physical order).
std::vector<uint8_t> SaveToStream(TDataCursor& cursor, uint8_t mode,
                                  const TStreamOptions& options = {});

void LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> source, uint8_t mode,
                    const TStreamOptions& options = {});

// Applies the changes of `cacheCursor` (a cached-updates cursor) to
// `destCursor` in the cache's physical order.
void ApplyCachedUpdatesToCursor(TDataCursor& cacheCursor, TDataCursor& destCursor,
                                const TStreamOptions& options = {});

}  // namespace korval
