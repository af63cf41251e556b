#include "engine/storage/file/memory_first_file.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/os/os_last_error.h"

namespace korval {

namespace {

// The chunk bytes a memory file holds once it reaches `end`.
int64_t ChunkBytesFor(int64_t end) noexcept {
  if (end <= 0) return 0;
  return ((end - 1) / MemoryFileChunkSize + 1) * MemoryFileChunkSize;
}

}  // namespace

bool TSpillBudget::Take(int64_t bytes) noexcept {
  int64_t held = FHeld.load(std::memory_order_relaxed);
  do {
    if (bytes > Limit() - held) return false;
  } while (!FHeld.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

TMemoryFirstFile::~TMemoryFirstFile() {
  CloseDisk(false);
  ResizeFileBuffer(0);
  SettleBudget();
}

void TMemoryFirstFile::SettleBudget() noexcept {
  const int64_t held = FileBufferSize();
  if (FBudgeted > held) {
    FBudget.Give(FBudgeted - held);
    FBudgeted = held;
  }
}

// A file set aside counts 0 while it holds chunks: SettleBudget gives
// back only what is counted beyond them, so nothing is given twice. What
// it holds uncounted is what its bytes need: the chunks it grew to before
// it was cut short (a result's rows before it was emptied) go first.
void TMemoryFirstFile::SetAside() noexcept {
  std::lock_guard guard(FFileSection);
  if (!FDisk) TrimFileBuffer(FFileSize);
  FBudget.Give(std::exchange(FBudgeted, 0));
}

bool TMemoryFirstFile::TakeUp() noexcept {
  std::lock_guard guard(FFileSection);
  const int64_t held = FileBufferSize();
  const int64_t more = held - FBudgeted;
  if (more > 0 && !FBudget.Take(more)) return false;
  FBudgeted = std::max(FBudgeted, held);
  return true;
}

void TMemoryFirstFile::CloseDisk(bool keep) noexcept {
  if (!FDisk || FDiskHandle <= 0) return;
  const bool temporary = FDisk->Temporary();
  if (keep) FDisk->SetTemporary(false);
  FDisk->Close(std::exchange(FDiskHandle, 0));
  FDisk->SetTemporary(temporary);
}

TOSFileHandle TMemoryFirstFile::HoldName(const AnsiString& native, bool hidden) {
  return CreateNewFileAnsi(TResolvedName{native}, {.Exclusive = true, .Hidden = hidden});
}

namespace {

// After a failed switch to disk the name is held again: by its empty file
// if that is still there (a create-always that failed leaves it), by a new
// one if the attempt deleted it.
TOSFileHandle HoldNameAgain(const AnsiString& native, bool hidden) {
  TOSFileHandle held = OpenFileAnsi(TResolvedName{native}, {.Exclusive = true});
  return held ? std::move(held) : TMemoryFirstFile::HoldName(native, hidden);
}

}  // namespace

int32_t TMemoryFirstFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  if (FDisk) {
    // Emptied: back to memory; the disk file is emptied too, and so holds
    // the name as the empty file of its creation did.
    CloseDisk(false);
    const int32_t deleted = FDisk->Delete();
    if (deleted < 0) return deleted;
    FDisk.reset();
    if (!FProcessName) {
      FNameHolder = HoldName(FFileName, FHidden);
      if (!FNameHolder) return -OSError();
    }
  }
  const int32_t handle = TMemoryFile::CreateNew();
  SettleBudget();
  return handle;
}

void TMemoryFirstFile::Close(int32_t fileHandle) {
  std::lock_guard guard(FFileSection);
  TMemoryFile::Close(fileHandle);
  if (FUseCount == 0) CloseDisk(false);
}

int32_t TMemoryFirstFile::Rename(const AnsiString& newName) {
  std::lock_guard guard(FFileSection);
  if (!FDisk) {
    // Only a disk file can take a new name: the bytes go there first.
    const int32_t spilled = SpillToDisk();
    if (spilled < 0) return spilled;
  }
  // A rename needs the file closed on disk; closed, it stays there.
  if (FUseCount == 0) CloseDisk(true);
  const int32_t renamed = FDisk->Rename(newName);
  if (renamed < 0) return renamed;
  return TBaseFile::Rename(newName);
}

int32_t TMemoryFirstFile::Delete() {
  std::lock_guard guard(FFileSection);
  if (FDisk) {
    CloseDisk(false);
    return FDisk->Delete();
  }
  // No byte reached the disk: only the empty file that holds the name,
  // open here alone, or nothing for a name of this process's own. One that
  // could not be held again after a failed switch (someone else had it open
  // then) is deleted by name.
  if (FProcessName) return 0;
  if (!FNameHolder) return DeleteFileAnsi(FFileName) ? 0 : -OSError();
  if (!DeleteHeldFileAnsi(FNameHolder.get(), TResolvedName{FFileName})) return -OSError();
  CloseFileAnsi(FNameHolder);
  return 0;
}

bool TMemoryFirstFile::OnlyInMemory() {
  std::lock_guard guard(FFileSection);
  return FProcessName && !FDisk;
}

int32_t TMemoryFirstFile::ReadInSection(int32_t fileHandle, void* buffer, int32_t numBytes) {
  if (!FDisk) return TMemoryFile::ReadInSection(fileHandle, buffer, numBytes);
  const int32_t index = FindHandle(fileHandle);
  if (index < 0) return -1;
  TFileHandleEntry& entry = FHandlesList[static_cast<size_t>(index)];
  const int32_t count = FDisk->ReadAt(FDiskHandle, entry.Position, buffer, numBytes);
  if (count > 0) entry.Position += count;
  return count;
}

int32_t TMemoryFirstFile::WriteInSection(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  const int32_t index = FindHandle(fileHandle);
  if (index < 0 || numBytes < 0) return FDisk ? -1 : 0;
  const int64_t position = FHandlesList[static_cast<size_t>(index)].Position;
  if (!FDisk) {
    if (position < 0 || position > std::numeric_limits<int64_t>::max() - numBytes) return 0;
    const int64_t grow =
        std::max<int64_t>(0, ChunkBytesFor(position + numBytes) - FileBufferSize());
    if (grow == 0 || FBudget.Take(grow)) {
      FBudgeted += grow;
      const int32_t written = TMemoryFile::WriteInSection(fileHandle, buffer, numBytes);
      SettleBudget();
      return written;
    }
    // Past the limit: the file goes to disk, or the write fails as a disk
    // write would, with the file unchanged in memory.
    if (SpillToDisk() < 0) return -1;
  }
  const int32_t written = FDisk->WriteAt(FDiskHandle, position, buffer, numBytes);
  if (written < 0) return written;
  // The logical position and size follow the disk file's.
  TBaseFile::WriteInSection(fileHandle, buffer, written);
  return written;
}

bool TMemoryFirstFile::FileToSync(int32_t fileHandle, TOSFile*& file) {
  std::lock_guard guard(FFileSection);
  file = nullptr;
  if (FindHandle(fileHandle) < 0) return false;
  if (!FDisk && SpillToDisk() < 0) return false;
  return FDisk->FileToSync(FDiskHandle, file);
}

void TMemoryFirstFile::StartWriteBack(int32_t fileHandle) {
  std::lock_guard guard(FFileSection);
  if (FDisk && FindHandle(fileHandle) >= 0) FDisk->StartWriteBack(FDiskHandle);
}

bool TMemoryFirstFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FFileSection);
  return FDisk ? FDisk->Lock(offset, lockLength) : TMemoryFile::Lock(offset, lockLength);
}

bool TMemoryFirstFile::LockUnits(int64_t offset, int64_t count) {
  std::lock_guard guard(FFileSection);
  return FDisk ? FDisk->LockUnits(offset, count) : TMemoryFile::LockUnits(offset, count);
}

bool TMemoryFirstFile::Unlock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FFileSection);
  return FDisk ? FDisk->Unlock(offset, lockLength) : TMemoryFile::Unlock(offset, lockLength);
}

size_t TMemoryFirstFile::UnlockRanges(std::span<const TByteRange> ranges) {
  std::lock_guard guard(FFileSection);
  return FDisk ? FDisk->UnlockRanges(ranges) : TMemoryFile::UnlockRanges(ranges);
}

int32_t TMemoryFirstFile::CopyToDisk(TPhysicalFile& disk, int32_t handle) {
  // Chunk by chunk; bytes below the logical size are always allocated.
  for (int64_t position = 0; position < FFileSize; position += MemoryFileChunkSize) {
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(MemoryFileChunkSize, FFileSize - position));
    const uint8_t* chunk = FFileBuffers[static_cast<size_t>(position / MemoryFileChunkSize)].get();
    if (disk.WriteAt(handle, position, chunk, count) != count) return -OSError();
  }
  return 0;
}

int32_t TMemoryFirstFile::LockOnDisk(TPhysicalFile& disk) {
  bool taken = true;
  FLocksList.ForEachEntry([&](TByteRange range, bool units) {
    if (taken)
      taken = units ? disk.LockUnits(range.Offset, range.Length)
                    : disk.Lock(range.Offset, range.Length);
  });
  return taken ? 0 : -OSError();
}

int32_t TMemoryFirstFile::SpillToDisk() {
  std::lock_guard guard(FFileSection);
  if (FDisk) return 0;
  std::lock_guard locks(FLockSection);
  auto disk = std::make_unique<TPhysicalFile>();
  disk->SetFileName(FFileName);
  disk->SetTemporary(FTemporary);
  disk->SetHidden(FHidden);
  // Create-always: a file left under this name by a process that ended
  // without deleting it is emptied, as a disk file's creation would. The
  // empty file that held the name is let go first: the disk file takes its
  // place and its exclusive share lock.
  FNameHolder.reset();
  const int32_t handle = disk->CreateNew();
  if (handle < 0) {
    const int error = GetLastOSError();
    if (!FProcessName) FNameHolder = HoldNameAgain(FFileName, FHidden);
    SetLastOSError(error);
    OSError(error);
    return handle;
  }
  int32_t failure = CopyToDisk(*disk, handle);
  if (failure == 0) failure = LockOnDisk(*disk);
  if (failure < 0) {
    // Nothing of the attempt stays on disk; the failure's error stays the
    // one reported.
    const int error = GetLastOSError();
    disk->SetTemporary(true);
    disk->Close(handle);
    disk->Delete();
    if (!FProcessName) FNameHolder = HoldNameAgain(FFileName, FHidden);
    SetLastOSError(error);
    OSError(error);
    return failure;
  }
  FDisk = std::move(disk);
  FDiskHandle = handle;
  FLocksList.Clear();
  ResizeFileBuffer(0);
  SettleBudget();
  return 0;
}

}  // namespace korval
