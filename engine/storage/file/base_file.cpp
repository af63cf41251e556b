/*
 * Keeps the logical side of an open file: its handles, a position for each handle, one shared size
 * and the held byte ranges. Reads and writes here copy no bytes; they work out how many would
 * move, then advance the position and the size, so a class with real contents has to supply the
 * copying itself. Public calls enter the file section once and hand over to the InSection methods,
 * which find the handle's entry by number. Range locks go through their own section. Flushing
 * gathers the system files behind a set of handles and syncs them together.
 */
#include "engine/storage/file/base_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_files.h"

namespace korval {

namespace {
// A starting capacity, not a limit: the list grows past it.
constexpr size_t InitialHandleCapacity = 64;
}

TBaseFile::TBaseFile() { FHandlesList.reserve(InitialHandleCapacity); }

TBaseFile::~TBaseFile() {
  FreeLocks();
  FreeHandles();
}

// FLastHandle is left alone, so numbers given out before stay retired.
void TBaseFile::FreeHandles() noexcept {
  FHandlesList.clear();
  FUseCount = 0;
}

void TBaseFile::FreeLocks() noexcept { FLocksList.Clear(); }

int64_t TBaseFile::GetFileSize() {
  std::lock_guard guard(FFileSection);
  return FFileSize;
}

int32_t TBaseFile::Open() {
  std::lock_guard guard(FFileSection);
  // The use count is 16 bits and handle numbers are never reused: running out
  // of either is the "too many open files" condition, not a wrap-around.
  if (FUseCount == std::numeric_limits<uint16_t>::max() ||
      FLastHandle == std::numeric_limits<int32_t>::max())
    return -KORVAL_OSEMFILE;
  // The entry goes in before the counters move, so a failed allocation leaves both as they were.
  FHandlesList.push_back(TFileHandleEntry{FLastHandle + 1, 0});
  ++FLastHandle;
  ++FUseCount;
  return FLastHandle;
}

int32_t TBaseFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  // The qualified call bypasses an override of Open. It enters FFileSection a second time on this
  // thread, so the section must be re-entrant.
  int32_t handle = TBaseFile::Open();
  if (handle > 0) FFileSize = 0;
  return handle;
}

int32_t TBaseFile::CreateNewOnly() { return CreateNew(); }

void TBaseFile::Close(int32_t fileHandle) {
  std::lock_guard guard(FFileSection);
  int32_t index = FindHandle(fileHandle);
  if (index < 0) return;
  // Erasing shifts the later entries down, so an index from FindHandle holds only until the list
  // next changes.
  FHandlesList.erase(FHandlesList.begin() + index);
  --FUseCount;
}

int32_t TBaseFile::Rename(const AnsiString& newName) {
  std::lock_guard guard(FFileSection);
  FFileName = newName;
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

bool TBaseFile::Flush(int32_t fileHandle) {
  const TOpenBaseFile open{this, fileHandle};
  return FlushTogether({&open, 1});
}

// True with a null file means there is nothing to sync, which FlushTogether counts as success.
bool TBaseFile::FileToSync(int32_t, TOSFile*& file) {
  file = nullptr;
  return true;
}

int32_t TBaseFile::FindHandle(int32_t fileHandle) const noexcept {
  if (FUseCount == 0) return -1;
  for (size_t i = 0; i < FHandlesList.size(); ++i)
    if (FHandlesList[i].Handle == fileHandle) return static_cast<int32_t>(i);
  return -1;
}

int32_t TBaseFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  return ReadInSection(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  SeekInSection(fileHandle, position, SeekFromBeginning);
  return ReadInSection(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  return WriteInSection(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                           int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  SeekInSection(fileHandle, position, SeekFromBeginning);
  return WriteInSection(fileHandle, buffer, numBytes);
}

int64_t TBaseFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
  std::lock_guard guard(FFileSection);
  return SeekInSection(fileHandle, position, from);
}

int32_t TBaseFile::ReadInSection(int32_t fileHandle, void*, int32_t numBytes) {
  int32_t index = FindHandle(fileHandle);
  if (index < 0 || numBytes <= 0) return 0;
  TFileHandleEntry& entry = FHandlesList[index];
  if (entry.Position < 0 || entry.Position >= FFileSize) return 0;
  // With size 100 and position 90, a request for 20 bytes gives 10 and leaves the position at 100;
  // the next read gives 0.
  int64_t count = std::min<int64_t>(numBytes, FFileSize - entry.Position);
  entry.Position += count;
  return static_cast<int32_t>(count);
}

int32_t TBaseFile::WriteInSection(int32_t fileHandle, const void*, int32_t numBytes) {
  int32_t index = FindHandle(fileHandle);
  // A negative position or count has no bytes to write to: nothing changes.
  if (index < 0 || numBytes < 0) return 0;
  TFileHandleEntry& entry = FHandlesList[index];
  if (entry.Position < 0 || entry.Position > std::numeric_limits<int64_t>::max() - numBytes)
    return 0;
  // An empty write cuts or extends the file: at position 40 a size of 100 becomes 40. Positions of
  // other handles stay, even past the new end.
  if (numBytes == 0) {
    FFileSize = entry.Position;
    return 0;
  }
  entry.Position += numBytes;
  // Writing past the end is allowed: 10 bytes at position 150 of a 100-byte file make the size
  // 160.
  if (entry.Position > FFileSize) FFileSize = entry.Position;
  return numBytes;
}

int64_t TBaseFile::SeekInSection(int32_t fileHandle, int64_t position, uint16_t from) {
  int32_t index = FindHandle(fileHandle);
  if (index < 0) return 0;
  TFileHandleEntry& entry = FHandlesList[index];
  int64_t result = entry.Position;
  switch (from) {
    case SeekFromBeginning:
      result = position;
      break;
    case SeekFromCurrent:
      // On overflow the wrapped sum is already in result, so returning here keeps it out of the
      // entry.
      if (__builtin_add_overflow(entry.Position, position, &result)) return -1;
      break;
    case SeekFromEnd:
      if (__builtin_add_overflow(FFileSize, position, &result)) return -1;
      break;
    default:
      break;
  }
  // A negative position within range is stored too; reads and writes then return 0 until another
  // seek.
  entry.Position = result;
  return result;
}

// Does not enter FLockSection, so the caller must hold it if other threads may change the list.
bool TBaseFile::HoldsLockAt(int64_t offset) const noexcept {
  return FLocksList.HoldsRangeAt(offset);
}

bool TBaseFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FLockSection);
  return FLocksList.Lock(offset, lockLength);
}

bool TBaseFile::LockUnits(int64_t offset, int64_t count) {
  std::lock_guard guard(FLockSection);
  return FLocksList.Lock(offset, count, true);
}

bool TBaseFile::Unlock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FLockSection);
  return FLocksList.Unlock(offset, lockLength);
}

size_t TBaseFile::UnlockRanges(std::span<const TByteRange> ranges) {
  std::lock_guard guard(FLockSection);
  bool refused = false;
  // Nothing lies behind the table of a memory file: every run is released.
  return FLocksList.UnlockRuns(
      ranges, [](TByteRange) { return true; }, refused);
}

bool FlushTogether(std::span<const TOpenBaseFile> files) {
  // A commit flushes a few files per table: no heap for those.
  constexpr size_t kept = 8;
  std::array<TOSFile*, kept> targetsKept{};
  std::vector<TOSFile*> targetsMore;
  TOSFile** targets = targetsKept.data();
  if (files.size() > kept) {
    targetsMore.resize(files.size());
    targets = targetsMore.data();
  }
  size_t count = 0;
  bool found = true;
  for (const TOpenBaseFile& open : files) {
    TOSFile* target = nullptr;
    // A failure is only noted, so the remaining files still get flushed. Several handles on one
    // system file add it once: two such handles and a memory file give a count of 1.
    if (!open.File->FileToSync(open.Handle, target))
      found = false;
    else if (target != nullptr && std::find(targets, targets + count, target) == targets + count)
      targets[count++] = target;
  }
  // Synced before found is looked at, so one bad handle does not keep the others from the disk.
  const bool synced = count == 0 || FlushFilesAnsi({targets, count});
  return found && synced;
}

}  // namespace korval
