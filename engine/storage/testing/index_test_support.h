#pragma once
// Helpers shared by the tests of the index and BLOB files (never linked into
// the engine).

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file/engine_file.h"

namespace korval::testing {

// The engine error code `body` raises; 0 when it returns.
inline int32_t ErrorCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Calls `decode` with every proper prefix of `bytes` and expects each to
// raise `code`.
inline void ExpectEveryPrefixRaises(std::span<const uint8_t> bytes, int32_t code,
                                    const std::function<void(std::span<const uint8_t>)>& decode,
                                    std::vector<size_t>* failures) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    if (ErrorCodeOf([&] { decode(prefix); }) != code) failures->push_back(n);
  }
}

// The bytes at `offset` of the in-memory file `name`, read or overwritten
// through a file of their own (the file under test must be closed).
inline std::vector<uint8_t> RawFileBytes(TFileRegistry& registry, std::string_view name,
                                         int64_t offset, size_t count) {
  TEngineFile raw(&registry);
  raw.SetInMemory(true);
  raw.SetFileName(name);
  raw.OpenFile();
  std::vector<uint8_t> bytes(count);
  raw.Seek(offset, SeekFromBeginning);
  raw.Read(bytes.data(), static_cast<int32_t>(count), false);
  raw.CloseFile();
  return bytes;
}

inline void PatchFileBytes(TFileRegistry& registry, std::string_view name, int64_t offset,
                           std::span<const uint8_t> bytes) {
  TEngineFile raw(&registry);
  raw.SetInMemory(true);
  raw.SetFileName(name);
  raw.OpenFile();
  raw.Seek(offset, SeekFromBeginning);
  raw.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  raw.CloseFile();
}

}  // namespace korval::testing
