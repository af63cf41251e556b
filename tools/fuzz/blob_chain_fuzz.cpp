// Fuzz target of the BLOB chain walk over a hostile BLOB file.
//
// Input: bytes 0-1 choose the block size (64 + 8 × (n mod 8)); bytes 2-5 the
// first block, 6-9 the signature, 10-13 the free chain's head (all
// little-endian); byte 14 the blocks the header claims; byte 15 bit 0
// compression; the rest is the file after its header. Every input must read
// (or report the chain stale) or raise a corruption, end-of-BLOB, read or
// decompression error, never hang; a chain that reads must store back and
// read back equal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/storage/blob/blob_chain.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/support/coding.h"

namespace {

using namespace korval;

bool Expected(uint16_t code) {
  return code == KORVAL_MEMOCORRUPT || code == KORVAL_ENDOFBLOB || code == KORVAL_READERR ||
         code == KORVAL_UNCOMPRESS || code == KORVAL_INVALIDBLOBLEN;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const uint32_t blockSize = 64 + 8 * (DecodeFixed16(data) % 8);
  const auto firstBlock = static_cast<int32_t>(DecodeFixed32(data + 2));
  const auto signature = static_cast<int32_t>(DecodeFixed32(data + 6));
  const auto freeHead = static_cast<int32_t>(DecodeFixed32(data + 10));
  const int blocks = data[14];
  const uint8_t compression = (data[15] & 1) != 0 ? 6 : 0;

  TFileRegistry registry;
  TTableFileParams params;
  params.TableName = "fuzz";
  TBlobFile file(params, blockSize, &registry);
  file.SetInMemory(true);
  file.SetFileName("Memory\\fuzz.blb");
  file.CreateFile();
  file.Seek(BLOB_HEADER_SIZE, SeekFromBeginning);
  if (size > 16) file.Write(data + 16, static_cast<int32_t>(size - 16));
  for (int i = 0; i < blocks; ++i) file.IncIOBlocksUsed();
  file.SetNextFreeBlockNumber(freeHead);
  try {
    file.CountFreeBlocks();
  } catch (const EKORVALEngineError& e) {
    if (!Expected(e.ErrorCode())) std::abort();
  }
  try {
    std::vector<uint8_t> contents;
    if (ReadBlobChain(file, firstBlock, signature, compression, nullptr, contents) ==
        TBlobChainRead::Stale)
      return 0;
    const int32_t first =
        WriteBlobChain(file, firstBlock, signature, compression, nullptr, contents);
    std::vector<uint8_t> back;
    if (ReadBlobChain(file, first, signature, compression, nullptr, back) != TBlobChainRead::Read ||
        back != contents)
      std::abort();
  } catch (const EKORVALEngineError& e) {
    if (!Expected(e.ErrorCode())) std::abort();
  }
  return 0;
}
