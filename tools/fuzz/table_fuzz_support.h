#pragma once
// Patches of table files for the fuzz targets over whole tables. One patch
// is 4 bytes: the low `lowBits` bits of byte 0 and bytes 1 and 2 give the
// offset (little-endian, modulo the file's length); the bit above them cuts
// the file there instead; otherwise byte 3 is XORed into the byte there.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korval::fuzz {

inline void PatchFile(std::string& file, const uint8_t* patch, int lowBits) {
  if (file.empty()) return;
  const size_t low = size_t(patch[0]) & ((size_t{1} << lowBits) - 1);
  const size_t offset =
      (low | size_t(patch[1]) << lowBits | size_t(patch[2]) << (lowBits + 8)) % file.size();
  if (patch[0] & (1u << lowBits))
    file.resize(offset);
  else
    file[offset] = static_cast<char>(file[offset] ^ patch[3]);
}

}  // namespace korval::fuzz
