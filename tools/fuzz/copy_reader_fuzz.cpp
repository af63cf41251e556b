// Fuzz target of the compressed-copy reader (backups, table streams and
// whole-file copies read back).
//
// Input: one byte of switches, then the bytes of a stored copy. Bit 0 puts
// the 17-byte header of a compressed copy (marker and level) in front of the
// bytes, which a fuzzer would not find by itself; bits 1-2 choose the reader:
// 0 the whole-file copy, 1 a section, 2 the skipper of a section, 3 a section
// that starts after a few bytes of another stream. Bits 3-7 give the
// section's length in data bytes: 0 to 31 times 8191.
//
// Every copy must either read or fail with the decompression error, never
// another error, an overrun or a hang. A section that reads yields exactly
// its length: never more, and a copy that ends before the length must fail.
// A plain copy reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_copy.h"
#include "engine/storage/file/file_registry.h"

namespace {

using namespace korval;

constexpr int32_t PrefixBytes = 3;  // what stands before a section of mode 3

struct TOpen {
  TBaseFile* File = nullptr;
  int32_t Handle = 0;
};

TOpen CreateMemory(TFileRegistry& registry, const char* name, const std::vector<uint8_t>& bytes) {
  TFileOpenMode mode;
  mode.InMemory = true;
  const TFileOpenResult created = registry.CreateFile(name, mode);
  if (!created.Opened()) std::abort();
  TOpen m;
  m.Handle = created.Handle;
  m.File = created.File;
  if (!bytes.empty() && m.File->Write(m.Handle, bytes.data(), static_cast<int32_t>(bytes.size())) !=
                            static_cast<int32_t>(bytes.size()))
    std::abort();
  return m;
}

int64_t SizeOf(const TOpen& m) { return m.File->Seek(m.Handle, 0, SeekFromEnd); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t switches = data[0];
  const bool withHeader = (switches & 1) != 0;
  const int mode = (switches >> 1) & 3;
  const int64_t sectionBytes = static_cast<int64_t>(switches >> 3) * 8191;

  std::vector<uint8_t> copy;
  if (mode == 3) copy.assign(PrefixBytes, 0xA5);
  if (withHeader) {
    copy.resize(copy.size() + CopyHeaderSize);
    EncodeCopyMarker(copy.data() + copy.size() - CopyHeaderSize);
    copy.back() = 6;
  }
  copy.insert(copy.end(), data + 1, data + size);

  TFileRegistry registry;
  TOpen from = CreateMemory(registry, "Fuzz\\copy", copy);
  TOpen to = CreateMemory(registry, "Fuzz\\data", {0x11, 0x22});  // replaced by the copy
  from.File->Seek(from.Handle, mode == 3 ? PrefixBytes : 0, SeekFromBeginning);
  try {
    switch (mode) {
      case 0:
        registry.CloseFile(from.File, true, from.Handle);
        if (CopyFromFile(registry, to.File, to.Handle, true, "Fuzz\\copy", nullptr, nullptr, 0) !=
            0)
          std::abort();
        break;
      case 1:
      case 3:
        CopyFromHandle(to.File, to.Handle, from.File, from.Handle, sectionBytes, nullptr, nullptr,
                       0);
        if (SizeOf(to) != sectionBytes) std::abort();
        break;
      default:
        SkipFromHandle(from.File, from.Handle, sectionBytes);
        break;
    }
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_UNCOMPRESS) std::abort();
    return 0;
  }

  // A copy that is not compressed is its bytes (a section: as many as asked;
  // the skipper too reads past them).
  const size_t offset = mode == 3 ? PrefixBytes : 0;
  // Plain bytes that happen to start with the marker are a compressed copy.
  const bool looksCompressed = copy.size() - offset >= 16 && [&] {
    uint8_t marker[16];
    EncodeCopyMarker(marker);
    return std::memcmp(copy.data() + offset, marker, 16) == 0;
  }();
  if (!withHeader && !looksCompressed) {
    size_t expected = copy.size() - offset;
    if (mode != 0 && static_cast<int64_t>(expected) < sectionBytes) std::abort();
    if (mode != 0) expected = static_cast<size_t>(sectionBytes);
    if (mode == 2) return 0;
    std::vector<uint8_t> got(static_cast<size_t>(SizeOf(to)));
    to.File->Seek(to.Handle, 0, SeekFromBeginning);
    if (!got.empty()) to.File->Read(to.Handle, got.data(), static_cast<int32_t>(got.size()));
    const auto begin = copy.begin() + static_cast<std::ptrdiff_t>(offset);
    if (got != std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(expected)))
      std::abort();
  }
  return 0;
}
