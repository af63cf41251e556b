/*
 * Maps the logical handles of a file onto one operating-system handle: the base class numbers and
 * counts the openers, while this code opens the system handle for the first and closes it after
 * the last. Reads, writes and seeks enter FFileSection, check the logical handle with FindHandle
 * and then use the shared system handle. Two flags carry state between calls: FUnlinked tells
 * Delete that the last Close already removed the file, and FShareReleased records a share lock
 * given up until RetakeShare or a close of the handle clears it.
 */
#include "engine/storage/file/physical_file.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_last_error.h"

namespace korval {

namespace {
// The negated engine code of the thread's last operating-system error.
int32_t LastOSFailure() { return -OSError(); }
}  // namespace

TPhysicalFile::~TPhysicalFile() { CloseHandle(); }

// Takes no lock itself: Open, Close and the creates call it with FFileSection held, the destructor
// without it.
void TPhysicalFile::CloseHandle() noexcept {
  // A close failure cannot be reported from here; the handle is gone anyway.
  if (FPhysicalHandle) CloseFileAnsi(FPhysicalHandle);
  // The flag belongs to the handle just closed. Left set, it would make ReleaseShare on the next
  // handle report success without releasing anything.
  FShareReleased = false;
}

int32_t TPhysicalFile::Open() {
  std::lock_guard guard(FFileSection);
  // Only an open that finds no system handle touches the disk; later ones keep the access and
  // sharing already settled.
  if (!FPhysicalHandle) {
    FUnlinked = false;
    const TResolvedName name{FFileName};
    FReadOnly = false;
    FMarkedReadOnly = false;
    FPhysicalHandle = OpenFileAnsi(name, {.Exclusive = FExclusive});
    if (!FPhysicalHandle) {
      const int error = GetLastOSError();
      // Only a refusal to write leads to a second, read-only try. A missing file, for one, fails
      // here at once.
      if (error != EACCES && error != EPERM && error != EROFS) return LastOSFailure();
      FPhysicalHandle = OpenFileAnsi(name, {.ReadOnly = true, .Exclusive = FExclusive});
      if (!FPhysicalHandle) return LastOSFailure();
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
  }
  // If this fails while FUseCount is above 0, the system handle has to stay open, because earlier
  // openers still use it.
  int32_t handle = TBaseFile::Open();
  // Out of logical handles on a file this call opened: leave it closed.
  if (handle < 0 && FUseCount == 0) CloseHandle();
  return handle;
}

int32_t TPhysicalFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  CloseHandle();
  FPhysicalHandle = CreateFileAnsi(TResolvedName{FFileName}, {.Hidden = FHidden});
  // Passes true whatever FExclusive was before, whereas CreateNewOnly passes the present setting
  // on.
  return Created(true);
}

int32_t TPhysicalFile::CreateNewOnly() {
  std::lock_guard guard(FFileSection);
  CloseHandle();
  FPhysicalHandle =
      CreateNewFileAnsi(TResolvedName{FFileName}, {.Exclusive = FExclusive, .Hidden = FHidden});
  return Created(FExclusive);
}

// Runs inside the caller's section and directly after the create, since a failure is read from the
// thread's last system error.
int32_t TPhysicalFile::Created(bool exclusive) {
  // A flag left from an earlier Close would make the next Delete return 0 with the new file still
  // on disk.
  FUnlinked = false;
  if (!FPhysicalHandle) return LastOSFailure();
  FReadOnly = false;
  FMarkedReadOnly = false;
  FExclusive = exclusive;
  return TBaseFile::CreateNew();
}

void TPhysicalFile::Close(int32_t fileHandle) {
  std::lock_guard guard(FFileSection);
  // The base goes first, so that FUseCount then tells whether other logical handles remain.
  TBaseFile::Close(fileHandle);
  if (FUseCount != 0) return;
  // A temporary file goes with its last handle (the registry deletes it
  // next): unlinked while that handle still holds the file exclusively,
  // the delete needs no open, lock and check of its own.
  FUnlinked = FTemporary && FPhysicalHandle &&
              DeleteHeldFileAnsi(FPhysicalHandle.get(), TResolvedName{FFileName});
  CloseHandle();
}

int32_t TPhysicalFile::Rename(const AnsiString& newName) {
  std::lock_guard guard(FFileSection);
  // The disk is renamed before the base takes the new name, so a refused rename leaves FFileName
  // naming the file that exists.
  if (!RenameFileAnsi(FFileName, newName)) return LastOSFailure();
  return TBaseFile::Rename(newName);
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard guard(FFileSection);
  // Clears the flag as it reads it: one Delete after an unlinking Close succeeds without touching
  // the disk, and a further one goes to the system again.
  if (std::exchange(FUnlinked, false)) return 0;
  if (!DeleteFileAnsi(FFileName)) return LastOSFailure();
  return 0;
}

bool TPhysicalFile::ReleaseShare() {
  std::lock_guard guard(FFileSection);
  // A byte lock still held would stay held through the park, seen by all.
  if (!FPhysicalHandle || FPhysicalHandle->HeldRangeCount() != 0) return false;
  if (FShareReleased) return true;
  FShareReleased = ReleaseShareLock(FPhysicalHandle.get());
  return FShareReleased;
}

bool TPhysicalFile::TakeBackUnshared() {
  std::lock_guard guard(FFileSection);
  // The flag can be set only while a system handle is held, so testing it first also guards the
  // call. The qualifier is needed because the method hides the free function of the same name.
  return FShareReleased && korval::TakeBackUnshared(FPhysicalHandle.get());
}

bool TPhysicalFile::RetakeShare() {
  std::lock_guard guard(FFileSection);
  if (!FPhysicalHandle) return false;
  // The native name is made again only when none is stored or the file name has changed since, as
  // after Rename.
  if (FNative.empty() || FNativeOf != FFileName) {
    // Both fields change together, or neither does.
    std::string native;
    if (!ToNativePath(FFileName, native)) return false;
    // Copied before either field is touched, because the copy can throw while the moves below
    // cannot.
    AnsiString of = FFileName;
    FNative = std::move(native);
    FNativeOf = std::move(of);
  }
  if (!RetakeShareLockNative(FPhysicalHandle.get(), FNative)) return false;
  FShareReleased = false;
  return true;
}

int64_t TPhysicalFile::GetFileSize() {
  std::lock_guard guard(FFileSection);
  return FileSizeAnsi(FPhysicalHandle.get());
}

int32_t TPhysicalFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  // The number only proves that the caller has the file open; it selects no position. After
  // Seek(1, 3) a Read(2) of 4 bytes takes bytes 3 to 6.
  if (FindHandle(fileHandle) < 0) return -1;
  return ReadFileAnsi(FPhysicalHandle.get(), buffer, numBytes);
}

int32_t TPhysicalFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer,
                              int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  return ReadFileAtAnsi(FPhysicalHandle.get(), position, buffer, numBytes);
}

int32_t TPhysicalFile::ReadHead(int32_t fileHandle, void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  return ReadFileHeadAnsi(FPhysicalHandle.get(), buffer, numBytes);
}

int32_t TPhysicalFile::ReadViewed(int32_t fileHandle, int64_t position, void* buffer,
                                  int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  return ReadFileViewedAnsi(FPhysicalHandle.get(), position, buffer, numBytes);
}

int32_t TPhysicalFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  // A length of 0 cuts the file at the shared position and leaves the buffer unused, so it may be
  // null. With 6 bytes written and a seek to 2 before the end, the file keeps 4.
  if (numBytes == 0) return TruncateFileAnsi(FPhysicalHandle.get()) ? 0 : -1;
  return WriteFileAnsi(FPhysicalHandle.get(), buffer, numBytes);
}

int32_t TPhysicalFile::WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                               int32_t numBytes) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  // Only the cut needs a seek, since TruncateFileAnsi is given no position.
  if (numBytes != 0) return WriteFileAtAnsi(FPhysicalHandle.get(), position, buffer, numBytes);
  // The end of the file moves to `position`, and the handle with it; a
  // position that cannot be reached cuts nothing.
  if (SeekFileAnsi(FPhysicalHandle.get(), SeekFromBeginning, position) < 0) return -1;
  return TruncateFileAnsi(FPhysicalHandle.get()) ? 0 : -1;
}

// The pointer is used after the section is left but stays owned by this object, so the logical
// handle must remain open meanwhile. Each open handle of the file yields the same pointer.
bool TPhysicalFile::FileToSync(int32_t fileHandle, TOSFile*& file) {
  std::lock_guard guard(FFileSection);
  file = nullptr;
  if (FindHandle(fileHandle) < 0) return false;
  file = FPhysicalHandle.get();
  return true;
}

void TPhysicalFile::StartWriteBack(int32_t fileHandle) {
  std::lock_guard guard(FFileSection);
  // A refusal is left to the flush that follows (see the declaration).
  if (FindHandle(fileHandle) >= 0) StartFileWriteBackAnsi(FPhysicalHandle.get());
}

int64_t TPhysicalFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
  std::lock_guard guard(FFileSection);
  if (FindHandle(fileHandle) < 0) return -1;
  return SeekFileAnsi(FPhysicalHandle.get(), from, position);
}

// No logical handle is named, so a range belongs to the shared system handle and not to one
// opener. Ranges still held make ReleaseShare refuse.
bool TPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FFileSection);
  return LockFileRegion(FPhysicalHandle.get(), offset, lockLength);
}

bool TPhysicalFile::LockUnits(int64_t offset, int64_t count) {
  std::lock_guard guard(FFileSection);
  return LockFileUnits(FPhysicalHandle.get(), offset, count);
}

bool TPhysicalFile::Unlock(int64_t offset, int64_t lockLength) {
  std::lock_guard guard(FFileSection);
  return UnlockFileRegion(FPhysicalHandle.get(), offset, lockLength);
}

size_t TPhysicalFile::UnlockRanges(std::span<const TByteRange> ranges) {
  // The whole batch runs under one hold of the section, so no other operation here comes between
  // two ranges.
  std::lock_guard guard(FFileSection);
  return UnlockFileRegions(FPhysicalHandle.get(), ranges);
}

}  // namespace korval
