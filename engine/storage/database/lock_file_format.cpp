/*
 * Converts the lock file's table list to bytes and back. Encoding sizes its buffer from the same
 * capped name lengths it then writes, so the Size field and the entries agree. Decoding takes two
 * calls: the header is read and range-checked first, then the caller passes the Size - 4 entry
 * bytes, because the entry decoder stops at the end of its span and never sees Size.
 */
#include "engine/storage/database/lock_file_format.h"

#include <algorithm>
#include <stdexcept>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

size_t StoredLength(const AnsiString& name) noexcept {
  return std::min(name.size(), LOCK_FILE_MAX_NAME_LENGTH);
}

}  // namespace

int32_t NextLockFileUpdateCount(int32_t updateCount) noexcept {
  // INT32_MAX is tested before the addition, which would overflow; a negative count restarts at 1
  // too.
  return updateCount >= INT32_MAX || updateCount < 0 ? 1 : updateCount + 1;
}

int32_t LockFileSize(std::span<const AnsiString> names) noexcept {
  int32_t size = LOCK_FILE_SIZE_BYTES;
  // The 1 is the length byte: names of 2, 0 and 2 bytes give 4 + 3 + 1 + 3 = 11.
  for (const AnsiString& name : names) size += static_cast<int32_t>(1 + StoredLength(name));
  return size;
}

std::vector<uint8_t> EncodeLockFile(int32_t updateCount, std::span<const AnsiString> names) {
  if (names.size() > size_t(LOCK_FILE_MAX_TABLES))
    throw std::length_error("lock file: more than 4096 entries");
  const int32_t size = LockFileSize(names);
  // Size leaves out the update count, hence the extra 4: an empty list takes 4 + 4 = 8 bytes.
  std::vector<uint8_t> bytes(LOCK_FILE_UPDATE_COUNT_OFFSET + 4 + size_t(size));
  TByteWriter w(bytes);
  w.I32(updateCount);
  w.I32(size);
  for (const AnsiString& name : names) {
    const size_t length = StoredLength(name);
    w.U8(static_cast<uint8_t>(length));
    w.Bytes({reinterpret_cast<const uint8_t*>(name.data()), length});
  }
  return bytes;
}

TLockFileHeader DecodeLockFileHeader(std::span<const uint8_t> source, const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  TLockFileHeader header;
  header.UpdateCount = r.I32();
  header.Size = r.I32();
  // A count of 0 would pass for "not read yet" and hide the entries.
  r.Require(header.UpdateCount > 0);
  r.Require(header.Size >= LOCK_FILE_SIZE_BYTES && header.Size <= LOCK_FILE_MAX_SIZE);
  return header;
}

std::vector<AnsiString> DecodeLockFileEntries(std::span<const uint8_t> source,
                                              const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  std::vector<AnsiString> entries;
  while (r.Remaining() > 0) {
    r.Require(entries.size() < size_t(LOCK_FILE_MAX_TABLES));
    const uint8_t length = r.U8();
    // A length of 0 yields an empty name, which still occupies a table ID.
    const std::span<const uint8_t> name = r.Bytes(length);
    entries.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
  }
  return entries;
}

}  // namespace korval
