#pragma once
// Disk files. One TPhysicalFile holds the one operating-system handle of its
// file for the whole process, from the first Open or CreateNew to the last
// Close; every logical handle shares it and its position. The first opener
// fixes the sharing (exclusive or not); later opens only add handles.
//
// FileName is spelled as on disk already (the registry resolved it): opens
// and creates pass it down as it stands and resolve nothing again.
//
// Access. A file this process can write is always opened read-write, also
// for openers that only read: byte-range locks need a handle that can
// write, and the engine never writes through a reader's handle. A file it
// cannot write (no permission, a read-only file system) is opened read-only
// and marked so (ReadOnly and MarkedReadOnly); it takes no locks.
//
// Every operation runs inside the file section. Failures of open, create,
// rename and delete return the negated engine code of the operating-system
// error (OSError, which also records it for the next engine error raised).

#include <cstdint>

#include "engine/storage/file/base_file.h"
#include "engine/storage/os/os_files.h"

namespace korval {

class TPhysicalFile : public TBaseFile {
public:
  TPhysicalFile() = default;
  ~TPhysicalFile() override;

  // The first open tries read-write; a file the system refuses to open for
  // writing (EACCES, EPERM, EROFS) is opened read-only and marked so.
  int32_t Open() override;
  // Creates or empties the file, read-write and exclusive.
  int32_t CreateNew() override;
  // Creates the file, which must not exist in any spelling, read-write and
  // exclusive or shared as Exclusive says.
  int32_t CreateNewOnly() override;
  void Close(int32_t fileHandle) override;
  int32_t Rename(const AnsiString& newName) override;
  int32_t Delete() override;
  // The system's size: the position is left at the end. -1 when closed.
  int64_t GetFileSize() override;
  // Reads or writes at the shared position: the bytes moved, -1 on failure
  // or for a handle that is not open. A write of 0 bytes ends the file at
  // the position.
  int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) override;
  int32_t ReadHead(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t ReadViewed(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) override;
  int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
  // A write of 0 bytes ends the file at `position` and leaves the handle
  // there, as Seek then Write do.
  int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                  int32_t numBytes) override;
  bool FileToSync(int32_t fileHandle, TOSFile*& file) override;
  void StartWriteBack(int32_t fileHandle) override;
  // The new position, -1 on failure.
  int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from) override;
  // One operating-system lock or unlock of exactly the range, at once: no
  // waiting, no retry. An unlock must name a held range exactly.
  bool Lock(int64_t offset, int64_t lockLength) override;
  bool LockUnits(int64_t offset, int64_t count) override;
  bool Unlock(int64_t offset, int64_t lockLength) override;
  size_t UnlockRanges(std::span<const TByteRange> ranges) override;

  bool ReleaseShare() override;
  bool RetakeShare() override;
  bool TakeBackUnshared() override;
  int64_t RetakenSize() const override {
    return FPhysicalHandle ? FPhysicalHandle->RetakenSize() : -1;
  }

  bool IsHandleOpen() const noexcept { return FPhysicalHandle != nullptr; }
  TFileIdentity Identity() const override {
    return FPhysicalHandle ? FPhysicalHandle->Identity() : TFileIdentity{};
  }

private:
  void CloseHandle() noexcept;
  // After a create: the first handle, or the failure of the create.
  int32_t Created(bool exclusive);

  TOSFileHandle FPhysicalHandle;
  // The native form of FFileName as RetakeShare last made it (for
  // FNativeOf): a parked file is taken back at every open of its table.
  // File section.
  AnsiString FNativeOf;
  std::string FNative;
  // The share lock was given up (ReleaseShare) and not taken again. File
  // section.
  bool FShareReleased = false;
  // A temporary file unlinked as its last handle closed: the registry's
  // delete that follows has nothing left to do. File section.
  bool FUnlinked = false;
};

}  // namespace korval
