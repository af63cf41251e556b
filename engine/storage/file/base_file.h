#pragma once
// The engine's lowest file level: TBaseFile, the common ground of disk files
// (TPhysicalFile) and in-memory files (TMemoryFile).
//
// A base file object stands for one file name of the process. The file
// registry (file_registry.h) creates, shares and frees these objects; engine
// code uses them through TEngineFile. Every opener gets its own logical
// handle (1, 2, 3 ... per object, never reused while the object lives).
//
// Base files never raise: they return counts, Booleans, or negated engine
// error codes (-11010 ...). Positions, sizes and lock ranges are 64-bit; a
// single read or write moves at most 2^31 - 1 bytes.
//
// Locking order: a registry list section is taken before a file's own file
// section; the file section before the lock section.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/os/os_file_identity.h"
#include "engine/storage/os/os_range_locks.h"
#include "engine/storage/os/os_sync.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// One open logical handle and, for memory files, its position (disk files use
// the operating-system position shared by all openers).
struct TFileHandleEntry {
  int32_t Handle = 0;
  int64_t Position = 0;
};

// Seek origins.
enum : uint16_t {
  SeekFromBeginning = 0,
  SeekFromCurrent = 1,
  SeekFromEnd = 2,
};

class TOSFile;

class TBaseFile {
public:
  TBaseFile();
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Logical size. Memory files keep it here; disk files ask the system.
  virtual int64_t GetFileSize();
  // Creates the file anew (empty) and returns its first logical handle, or a
  // negated engine error code.
  virtual int32_t CreateNew();
  // Creates the file, which must not exist yet (create-new, where CreateNew
  // is create-always), and returns its first logical handle, or a negated
  // engine error code. A new memory object is such a file: as CreateNew.
  virtual int32_t CreateNewOnly();
  // Opens the file once more and returns the new logical handle, or a
  // negated engine error code.
  virtual int32_t Open();
  // Closes one logical handle; a handle that is not open is ignored.
  virtual void Close(int32_t fileHandle);
  // 0 or a negated engine error code.
  virtual int32_t Rename(const AnsiString& newName);
  virtual int32_t Delete();
  // The operating system's file the open reached (unknown for memory files).
  virtual TFileIdentity Identity() const { return {}; }
  // A disk file kept open while nobody uses it (TFileRegistry::ParkFile)
  // gives up its share lock, and takes it back once its name is found to
  // reach the same file still. False, with the operating-system error
  // pending, when that fails; memory files cannot be parked, nor a file
  // holding a byte lock (only a close would give it up).
  virtual bool ReleaseShare() { return false; }
  virtual bool RetakeShare() { return false; }
  // Back into use from a park without the share lock and without the look
  // at its name (TakeBackUnshared of os_files.h): for a file whose owner
  // guards it otherwise. It stays without the lock until RetakeShare; a
  // ReleaseShare meanwhile has nothing to give up.
  virtual bool TakeBackUnshared() { return false; }
  // The file's size as the last RetakeShare found it; -1 before any.
  virtual int64_t RetakenSize() const { return -1; }
  // Reads at the handle's position and advances it; returns the bytes read
  // (0 at or past the end, -1 on a failure of a disk file).
  virtual int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes);
  // Reads from byte `position` as Seek then Read would; a disk file reads
  // in one system call and leaves the handle's position where it was.
  virtual int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes);
  // ReadAt from byte 0, for bytes that exist as long as the file does (a
  // table file's header, read at every change check): a disk file copies
  // them from a mapping of its first page (ReadFileHeadAnsi).
  virtual int32_t ReadHead(int32_t fileHandle, void* buffer, int32_t numBytes) {
    return ReadAt(fileHandle, 0, buffer, numBytes);
  }
  // ReadAt for the blocks of a table file that a read finds missing in its
  // cache: a disk file copies them from a mapping of the whole file where
  // its file system allows (ReadFileViewedAnsi).
  virtual int32_t ReadViewed(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
    return ReadAt(fileHandle, position, buffer, numBytes);
  }
  // Writes at the handle's position and advances it; returns the bytes
  // written. numBytes 0 sets the end of the file at the position.
  virtual int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes);
  // Writes from byte `position` as Seek then Write would; a disk file writes
  // without a seek and leaves the handle's position where it was.
  virtual int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                          int32_t numBytes);
  // Writes the file's data to the disk (FlushTogether of this one file);
  // true for a memory file, which has no disk to reach.
  bool Flush(int32_t fileHandle);
  // The operating-system file a flush of the handle syncs: nullptr for a
  // memory file; a memory-first file moves to its disk file first. False
  // when the handle is not open or the move failed. The descriptor stays
  // open while the handle does, so the sync needs no file section.
  virtual bool FileToSync(int32_t fileHandle, TOSFile*& file);
  // Starts the system's write of the file's changed bytes to the disk, not
  // waiting for it (StartFileWriteBackAnsi): a head start for the Flush to
  // come, which alone makes them durable. Nothing for a file in memory (a
  // memory-first file is not moved for it), nor when the system refuses:
  // the Flush writes whatever this did not start.
  virtual void StartWriteBack(int32_t) {}
  // From SeekFromBeginning, SeekFromCurrent or SeekFromEnd; any other origin
  // leaves the position. Returns the resulting position; 0 for a handle that
  // is not open; -1 when the position would leave the 64-bit range.
  virtual int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from);
  // Exclusive lock of bytes offset .. offset + lockLength - 1, and its
  // release: the rules of TRangeLockTable (os_range_locks.h), which keeps
  // the ranges of memory files here and of disk files in their TOSFile.
  virtual bool Lock(int64_t offset, int64_t lockLength);
  // `count` one-byte ranges from offset at once, each released as if it had
  // been locked alone.
  virtual bool LockUnits(int64_t offset, int64_t count);
  virtual bool Unlock(int64_t offset, int64_t lockLength);
  // Unlock of each range in turn, in as few operating-system calls as the
  // held ranges allow; returns how many, from the first, are released.
  virtual size_t UnlockRanges(std::span<const TByteRange> ranges);

  bool Exclusive() const noexcept { return FExclusive; }
  void SetExclusive(bool value) noexcept { FExclusive = value; }
  // Disk files: this process cannot write the file (its handle is
  // read-only). Memory files are always writable.
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }
  bool MarkedReadOnly() const noexcept { return FMarkedReadOnly; }
  bool Temporary() const noexcept { return FTemporary; }
  void SetTemporary(bool value) noexcept { FTemporary = value; }
  bool Hidden() const noexcept { return FHidden; }
  void SetHidden(bool value) noexcept { FHidden = value; }
  const AnsiString& FileName() const noexcept { return FFileName; }
  void SetFileName(std::string_view value) { FFileName.assign(value); }
  int64_t FileSize() { return GetFileSize(); }
  uint16_t UseCount() const noexcept { return FUseCount; }

  // The file section serialises every operation of the file; callers hold
  // it around a seek and the read or write that follows it.
  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }
  void LockLockSection() { FLockSection.Enter(); }
  void UnlockLockSection() { FLockSection.Leave(); }

  // Index of the handle's entry; -1 when no handle is open or this one is not.
  int32_t FindHandle(int32_t fileHandle) const noexcept;
  // True when a held range starts at exactly offset (memory files; a disk
  // file's ranges are kept by its operating-system file).
  bool HoldsLockAt(int64_t offset) const noexcept;

protected:
  void FreeHandles() noexcept;
  void FreeLocks() noexcept;

  // Read, Write and Seek of a memory file for a caller that holds the file
  // section: the public calls take it once and go through the layers of
  // the file (memory-first, memory, logical size) under that one hold.
  // The base versions move the handle's position and the logical size.
  virtual int32_t ReadInSection(int32_t fileHandle, void* buffer, int32_t numBytes);
  virtual int32_t WriteInSection(int32_t fileHandle, const void* buffer, int32_t numBytes);
  int64_t SeekInSection(int32_t fileHandle, int64_t position, uint16_t from);

  // Guards FLocksList; taken after FFileSection when both are needed.
  TCriticalSection FLockSection;
  // Serialises every operation of the file and guards the fields marked
  // "file section" below.
  TCriticalSection FFileSection;

  // Share and kind of the current opening: set by the registry under its
  // list section (file_registry.cpp) before the file's first handle is made,
  // read under the file section by the opens that follow.
  bool FExclusive = false;
  bool FTemporary = false;
  bool FHidden = false;
  // This process cannot write the file (disk files: the handle had to be
  // opened read-only). Reset by the registry under its list section, set by
  // a disk file's open under the file section.
  bool FReadOnly = false;
  // The file is marked read-only and took the path without locks. File
  // section.
  bool FMarkedReadOnly = false;
  // The registry's key of the file: set once at creation under the list
  // section, changed only by Rename under the file section (the registry
  // holds its list section around it).
  AnsiString FFileName;
  // Logical size of a memory file (disk files ask the system). File section.
  int64_t FFileSize = 0;
  // Held byte ranges of a memory file (a disk file's are in its TOSFile).
  // Lock section.
  TRangeLockTable FLocksList;
  // Open logical handles, their count and the last number given out
  // (handles are never reused while the object lives). File section.
  uint16_t FUseCount = 0;
  std::vector<TFileHandleEntry> FHandlesList;
  int32_t FLastHandle = 0;
};

// One open handle of a base file.
struct TOpenBaseFile {
  TBaseFile* File = nullptr;
  int32_t Handle = 0;
};

// Flushes every file's handle, the disk files side by side (FlushFilesAnsi),
// every one whatever the others' result: a commit waits for its slowest file,
// not for the sum. False, with the first failure's error pending, when any
// failed.
bool FlushTogether(std::span<const TOpenBaseFile> files);

}  // namespace korval
