#pragma once
// A BLOB's contents as a chain of blocks of the BLOB file.
//
// The chain's first block carries the BLOB's signature (the same value the
// record holds beside the first block number) and TotalLength, the bytes
// stored; every block but the last is full (BlobBlockSize − 18 data bytes).
// A compressed field stores, and counts in TotalLength, its compressed form.
//
// Every walk is bounded by TotalLength and by the file's block count, and
// visits no block twice: a loop, a link out of the file or a negative length
// is KORVAL_MEMOCORRUPT, a chain that ends before TotalLength bytes is
// KORVAL_ENDOFBLOB, before any contents are handed out.

#include <cstdint>
#include <vector>

#include "engine/storage/blob/blob_file.h"

namespace korval {

enum class TBlobChainRead { Read, Stale };

// Reads the chain that starts at `firstBlock` (0: an empty BLOB) into
// `contents`. Stale when the first block's signature is not `signature` (the
// record is out of date and must be fetched again); `contents` is then
// empty. `compression` above 0: the stored bytes are decompressed through
// `hooks` (nullptr: the active engine's, or
// the built-in zlib without an engine).
TBlobChainRead ReadBlobChain(TBlobFile& file, int32_t firstBlock, int32_t signature,
                             uint8_t compression, TEngineHooks* hooks,
                             std::vector<uint8_t>& contents);

// Stores `contents` (compressed at level `compression` when above 0) in the
// chain that starts at `firstBlock`, reusing its blocks and allocating more
// when it is too short, or in a new chain when firstBlock is 0. Returns the
// first block (0 for an empty BLOB without blocks). Empty contents only mark
// an existing first block with TotalLength 0. A chain longer than needed
// keeps its tail linked; TotalLength ends every walk before it.
int32_t WriteBlobChain(TBlobFile& file, int32_t firstBlock, int32_t signature, uint8_t compression,
                       TEngineHooks* hooks, const std::vector<uint8_t>& contents);

}  // namespace korval
