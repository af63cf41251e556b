#pragma once
// Whole-file and section copies between base files, plain or compressed.
//
// A compressed copy (little-endian):
//   offset 0   16 bytes  marker: the MD5 digest of the 11 bytes "KORVAL_COMP"
//   offset 16   1 byte   compression level of the blocks (1 to 9)
//   offset 17  blocks:   int32 length L (> 0), then L bytes of one zlib
//                        stream holding the next up to 65536 source bytes
// Every block but the last holds exactly 65536 source bytes; there is no end
// mark: the end of the file, or the length the surrounding format records,
// ends the blocks. A plain copy is the source bytes unchanged, no marker.
//
// The readers refuse, with the engine's decompression error (15002), a block
// length that is negative, above the 131072-byte block buffer, or longer
// than the bytes that follow, a block that does not decompress, one that
// decompresses to more than 65536 bytes, and a section whose copy (blocks or
// plain bytes) ends before the section's length. They never read past a
// buffer.
//
// Blocks are compressed and decompressed through the engine's hooks
// (`hooks`; nullptr: the built-in zlib), whose failures are 15001 and 15002.
//
// The copies hold the file sections of both files for the whole copy (the
// first named file first) and raise engine errors: 15001 or 15002 from the
// compressor, 9217 when the source cannot be read, 9218 when the target does
// not take every byte. Only CopyToFile and CopyFromFile return a failure
// code: the negative result of creating or opening the named file.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/file/base_file.h"

namespace korval {

class TFileRegistry;

// Called with 0 % first, then whenever the percentage has grown by at least
// the step, then with 100 %. fileName is the file read (copies to a file or
// handle) or written (copies from one). The result is ignored.
using TCopyFileCallback = bool (*)(void* clientData, const AnsiString& fileName,
                                   uint16_t percentDone);

inline constexpr int32_t CopyBlockSize = 65536;        // source bytes per block
inline constexpr int32_t CopyReadBufferSize = 131072;  // largest stored block
inline constexpr int32_t CopyHeaderSize = 17;          // marker and level

// The 16 marker bytes.
void EncodeCopyMarker(uint8_t* dest) noexcept;

// Creates toName and copies all of fromFile into it (compression 0 plain,
// 1-9 at that level). The new file's handle is then released at the file
// object, which stays registered, not in use. 0, or the negative result of
// the create.
int32_t CopyToFile(TFileRegistry& registry, TBaseFile* fromFile, int32_t fromHandle,
                   bool toIsMemory, std::string_view toName, uint8_t compression, void* clientData,
                   TCopyFileCallback copyFileCallback, uint16_t progressPercent,
                   TEngineHooks* hooks = nullptr);

// Opens fromName exclusively for reading and copies it into toFile from
// position 0, decompressing a compressed copy; toFile ends where the copy
// ends. Its handle on fromName is then released at the file object. 0, or
// the negative result of the open.
int32_t CopyFromFile(TFileRegistry& registry, TBaseFile* toFile, int32_t toHandle,
                     bool fromIsMemory, std::string_view fromName, void* clientData,
                     TCopyFileCallback copyFileCallback, uint16_t progressPercent,
                     TEngineHooks* hooks = nullptr);

// Copies all of fromFile to the current position of toFile. 0.
int32_t CopyToHandle(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                     uint8_t compression, void* clientData, TCopyFileCallback copyFileCallback,
                     uint16_t progressPercent, TEngineHooks* hooks = nullptr);

// Reads a section of totalBytes data bytes, plain or compressed, from the
// current position of fromFile into toFile from position 0; toFile ends
// where the data ends. fromFile is left right after the last block read. 0.
int32_t CopyFromHandle(TBaseFile* toFile, int32_t toHandle, TBaseFile* fromFile, int32_t fromHandle,
                       int64_t totalBytes, void* clientData, TCopyFileCallback copyFileCallback,
                       uint16_t progressPercent, TEngineHooks* hooks = nullptr);

// Reads past such a section, checking it as CopyFromHandle does. 0.
int32_t SkipFromHandle(TBaseFile* fromFile, int32_t fromHandle, int64_t totalBytes,
                       TEngineHooks* hooks = nullptr);

}  // namespace korval
