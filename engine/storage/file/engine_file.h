#pragma once
// TEngineFile: the wrapper through which every engine file is used (table
// files through their buffers, the lock file, backups, import and export
// files, compressed copies). It holds the open-mode flags, gets its base file
// and logical handle from the file registry, forwards reads, writes, seeks
// and locks, and turns failures into engine errors that name the file.
//
// The owner sets the open-mode fields (file name, in memory, exclusive,
// read-only, temporary, hidden) before opening. Disk files share one
// operating-system position among all their openers in the process: a seek
// followed by a read or write belongs between LockFile and UnlockFile.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/file/base_file.h"
#include "engine/storage/file/file_copy.h"
#include "engine/storage/file/file_registry.h"

namespace korval {

class TEngineFile {
public:
  // Files are registered in `registry`; nullptr means the active registry
  // (file_registry.h), taken now. Copies compress through `hooks`; nullptr
  // means the active engine's hooks (engine_hooks.h), taken now, and
  // without an engine the built-in zlib.
  explicit TEngineFile(TFileRegistry* registry = nullptr, TEngineHooks* hooks = nullptr);
  // Closes the file when open. Never throws. An engine file may outlive the
  // reset or the end of its registry: its file object is then gone, and
  // closing only forgets it.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name that errors show; the table files give the table's name.
  virtual AnsiString GetProperFileName() const { return FFileName; }

  // Opens the existing file: 11010 when it does not exist, else the
  // registry's code (11013 for an exclusive conflict).
  virtual void OpenFile();
  // Creates or empties the file, exclusively.
  virtual void CreateFile();
  // Creates the file, which must not exist yet (11013 when it does), shared
  // or exclusive as Exclusive says. Of two processes racing for one name
  // exactly one creates it; the other can then open the winner's file.
  virtual void CreateNewFile();
  // Releases the handle (a temporary file goes with its last handle); a
  // parked file is closed.
  virtual void CloseFile();
  // Parks the open file while its owner keeps it for a later use
  // (TFileRegistry::ParkFile): it stays open for this object alone and holds
  // no share lock, as if closed to everyone else. False, nothing changed,
  // when the file cannot be parked.
  bool ParkFile();
  // Takes the parked file back, as it was. False when that fails: the file
  // stays parked for its owner to close, and an open finds out what became
  // of it. With TShareOnUnpark::LeftToOwner it comes back without its
  // share lock and without the look at its name
  // (TFileRegistry::UnparkFile), for an owner whose checks stand for them.
  bool UnparkFile(TFileRegistry::TShareOnUnpark share = TFileRegistry::TShareOnUnpark::Retaken);
  bool Parked() const noexcept { return FParked != nullptr; }
  virtual void DeleteFile();
  // On success FileName becomes newName.
  virtual void RenameFile(std::string_view newName);

  // Copies of this file (see file_copy.h). Compression 0 copies plainly,
  // 1 to 9 compresses at that level.
  virtual void CopyToFile(std::string_view newName, uint8_t compression, void* clientData,
                          TCopyFileCallback copyFileCallback, uint16_t progressPercent);
  // Replaces this file's contents by the copy fromName (compressed or not).
  virtual void CopyFromFile(std::string_view fromName, void* clientData,
                            TCopyFileCallback copyFileCallback, uint16_t progressPercent);
  // Appends a copy of this file at the current position of engineFile.
  virtual void CopyTo(TEngineFile& engineFile, uint8_t compression, void* clientData,
                      TCopyFileCallback copyFileCallback, uint16_t progressPercent);
  // Replaces this file's contents by the section of totalBytes data bytes at
  // the current position of engineFile.
  virtual void CopyFrom(TEngineFile& engineFile, int64_t totalBytes, void* clientData,
                        TCopyFileCallback copyFileCallback, uint16_t progressPercent);
  // Reads past such a section of engineFile.
  virtual void SkipFrom(TEngineFile& engineFile, int64_t totalBytes);

  // Reads at the handle's position: 9217 when the read fails, or when fewer
  // than numBytes arrive and ignoreLessBytes is False. Returns the count.
  virtual int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes);
  // As Seek then Read, in one system call for a disk file, whose handle
  // position it leaves where it was.
  int32_t ReadAt(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes);
  // ReadAt(0, …) for bytes that exist as long as the file does
  // (TBaseFile::ReadHead).
  int32_t ReadHead(void* buffer, int32_t numBytes, bool ignoreLessBytes);
  // ReadAt for blocks missing in a table file's cache (TBaseFile::ReadViewed).
  int32_t ReadViewedAt(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes);
  // One length byte, then that many bytes. Returns the bytes read.
  virtual int32_t ReadString(AnsiString& buffer, bool ignoreLessBytes);
  // 9218 unless every byte is written. 0 bytes end the file at the position.
  virtual void Write(const void* buffer, int32_t numBytes);
  // As Seek then Write, without a seek for a disk file, whose handle
  // position it leaves where it was (0 bytes end the file at `position` and
  // leave the position there).
  void WriteAt(int64_t position, const void* buffer, int32_t numBytes);
  // Writes the system's buffers of the file to the disk: 9218 when that fails.
  virtual void Flush();
  // Starts the system's write of the file's changed bytes to the disk
  // without waiting for it (TBaseFile::StartWriteBack): only a head start
  // for the Flush to come.
  void StartWriteBack();
  // Writes the folder that holds FileName to the disk, so that a create,
  // rename or delete of the file survives a power loss (a memory file has
  // no folder): 9218 when that fails.
  void FlushFolder();

  // One length byte (at most 255), then that many bytes of the text.
  void WriteString(std::string_view buffer);
  // The new position; 0 without a file.
  int64_t Seek(int64_t position, uint16_t from);
  int64_t GetPos();
  // The size; the position is left where it was.
  int64_t GetSize();
  // Locks (lockIt) or unlocks exactly the range, one attempt.
  bool LockRegion(int64_t offset, int64_t lockLength, bool lockIt);
  // Locks `count` one-byte ranges from offset at once (TBaseFile::LockUnits).
  bool LockUnits(int64_t offset, int64_t count);
  // Unlocks the ranges (TBaseFile::UnlockRanges); how many, from the first,
  // are released.
  size_t UnlockRegions(std::span<const TByteRange> ranges);
  // A memory file exists when registered; a disk file when registered or on
  // disk as a file.
  bool Exists();
  void LockFile();
  void UnlockFile();

  bool InMemory() const noexcept { return FMode.InMemory; }
  void SetInMemory(bool value) noexcept { FMode.InMemory = value; }
  TBaseFile* BaseFile() const noexcept { return FBaseFile; }
  // The operating system's file the open reached; unknown while closed.
  TFileIdentity Identity() const {
    return FBaseFile != nullptr ? FBaseFile->Identity() : TFileIdentity{};
  }
  // The file's size as the last UnparkFile found it, under the share lock
  // it took back; -1 before any.
  int64_t RetakenSize() const { return FBaseFile != nullptr ? FBaseFile->RetakenSize() : -1; }
  int32_t Handle() const noexcept { return FHandle; }
  bool Exclusive() const noexcept { return FMode.Exclusive; }
  void SetExclusive(bool value) noexcept { FMode.Exclusive = value; }
  // Asked before an open; after it, whether this opener may only read.
  bool ReadOnly() const noexcept { return FMode.ReadOnly; }
  void SetReadOnly(bool value) noexcept { FMode.ReadOnly = value; }
  bool MarkedReadOnly() const noexcept { return FMarkedReadOnly; }
  const AnsiString& FileName() const noexcept { return FFileName; }
  void SetFileName(std::string_view value) { FFileName.assign(value); }
  AnsiString ProperFileName() const { return GetProperFileName(); }
  bool IsOpen() const noexcept { return FIsOpen; }
  bool Temporary() const noexcept { return FMode.Temporary; }
  void SetTemporary(bool value) noexcept { FMode.Temporary = value; }
  bool Hidden() const noexcept { return FMode.Hidden; }
  void SetHidden(bool value) noexcept { FMode.Hidden = value; }
  // A created temporary disk file starts in memory (TFileOpenMode).
  void SetStartInMemory(bool value) noexcept { FMode.StartInMemory = value; }
  const TFileOpenMode& OpenMode() const noexcept { return FMode; }

protected:
  [[noreturn]] void RaiseFileError(int32_t errorCode) const;
  // The base file to read from; 9217 without one.
  TBaseFile& ReadBase() const;
  // A read's count, or 9217 when it failed, or came short where that is
  // not accepted.
  int32_t ReadCount(int32_t count, int32_t numBytes, bool ignoreLessBytes) const;

  // Takes what an open or create gave, or raises its failure.
  void Take(const TFileOpenResult& result);

  TFileRegistry* FRegistry;
  TEngineHooks* FHooks;
  TFileOpenMode FMode;                 // set by the owner before opening
  TBaseFile* FBaseFile = nullptr;      // owned by the registry, or FParked
  std::unique_ptr<TBaseFile> FParked;  // while parked (ParkFile)
  TFileRegistryTicket FTicket;         // tells whether FBaseFile still lives
  AnsiString FFileName;
  int32_t FHandle = 0;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
};

}  // namespace korval
