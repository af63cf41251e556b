#pragma once
// Disk files that start in memory: the files of a temporary, exclusive table
// (a statement's result in the session's private folder). Such a file is
// made often, read by this process alone and deleted with its last handle,
// so its bytes stay in memory chunks (as a memory file's) until the disk
// file is needed:
//   - a write would take the memory held by all such files of the registry
//     past its limit (TSpillBudget);
//   - a caller asks for the disk: Flush, Rename, or an explicit SpillToDisk.
// The switch creates the disk file of the same name (exclusive, as a created
// disk file always is), writes the bytes there, takes the held byte ranges
// again through it, frees the chunks, and from then on every operation goes
// to the disk file. A switch that fails leaves the file as it was, in
// memory, and removes what it began on disk; the failed operation reports
// the operating-system error as a disk file would.
//
// The name is the registry's disk key (spelled as on disk): the file is
// registered among the disk files, so the process sees one file of that
// name whether or not it reached the disk. Other processes see it as well:
// while the bytes are in memory an empty file holds the name on disk (made
// by the registry at creation), so that they choose other temporary names
// and list it; the switch fills that file, a delete removes it. The file
// keeps the empty file open exclusively while the bytes are in memory, as a
// disk file is kept: no one else opens, deletes or renames it meanwhile,
// and the delete removes it through that handle without looking it up.
//
// A name of this process's own (process_temp_names.h) needs no such holder:
// no other live process makes it. Nothing of the file is on disk until the
// switch, whose create-always takes the name then: a file left there by an
// ended process has no share lock and is emptied; one that somebody holds
// refuses the switch with the sharing error, and is never shared. The
// registry lists such a file among the folder's names while it is in
// memory.
//
// Positions are kept per logical handle in both states (a disk file of
// TPhysicalFile shares one); callers bracket seek and read anyway.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/storage/file/memory_file.h"
#include "engine/storage/file/physical_file.h"

namespace korval {

// Memory that the in-memory files of one registry may hold together before
// a growing one goes to its disk file.
inline constexpr int64_t DefaultSpillLimit = int64_t{4} << 20;

class TSpillBudget {
public:
  explicit TSpillBudget(int64_t limit = DefaultSpillLimit) noexcept : FLimit(limit) {}
  int64_t Limit() const noexcept { return FLimit.load(std::memory_order_relaxed); }
  void SetLimit(int64_t value) noexcept { FLimit.store(value, std::memory_order_relaxed); }
  // Bytes held now.
  int64_t Held() const noexcept { return FHeld.load(std::memory_order_relaxed); }
  // Counts `bytes` more when they fit under the limit; False otherwise.
  bool Take(int64_t bytes) noexcept;
  void Give(int64_t bytes) noexcept { FHeld.fetch_sub(bytes, std::memory_order_relaxed); }

private:
  std::atomic<int64_t> FLimit;
  std::atomic<int64_t> FHeld{0};
};

class TMemoryFirstFile : public TMemoryFile {
public:
  // The budget outlives the file (the registry owns both). `nameHolder` is
  // the empty file that HoldName made for the name this file is given.
  TMemoryFirstFile(TSpillBudget& budget, TOSFileHandle nameHolder) noexcept
      : FBudget(budget), FNameHolder(std::move(nameHolder)) {}
  // A file of a name of this process's own: nothing holds it on disk.
  explicit TMemoryFirstFile(TSpillBudget& budget) noexcept : FBudget(budget), FProcessName(true) {}
  ~TMemoryFirstFile() override;

  // Empties the file: in memory again, whatever it was.
  int32_t CreateNew() override;
  int32_t CreateNewOnly() override { return CreateNew(); }
  void Close(int32_t fileHandle) override;
  int32_t Rename(const AnsiString& newName) override;
  int32_t Delete() override;
  bool FileToSync(int32_t fileHandle, TOSFile*& file) override;
  void StartWriteBack(int32_t fileHandle) override;
  bool Lock(int64_t offset, int64_t lockLength) override;
  bool LockUnits(int64_t offset, int64_t count) override;
  bool Unlock(int64_t offset, int64_t lockLength) override;
  size_t UnlockRanges(std::span<const TByteRange> ranges) override;

  // Moves the bytes to the disk file now: 0, or the negated engine code of
  // the failure (the file then stays in memory, unchanged).
  int32_t SpillToDisk();
  bool OnDisk() const noexcept { return FDisk != nullptr; }
  // A file set aside unused (a kept spare table's) counts nothing against
  // the budget meanwhile: SetAside gives back what it counts, TakeUp counts
  // its chunks again before it is used, false (still set aside) when the
  // budget cannot hold them.
  void SetAside() noexcept;
  bool TakeUp() noexcept;
  // Whether the file is in memory with nothing of it on disk, not even a
  // name holder (a name of this process's own): listings of its folder
  // must add it.
  bool OnlyInMemory();
  // Makes the empty file that holds a memory-held file's name (`native`, the
  // registry's disk key) on disk, and answers it open exclusively: null,
  // with the OS error pending, when it cannot (EEXIST: another file has the
  // name).
  static TOSFileHandle HoldName(const AnsiString& native, bool hidden);

protected:
  int32_t ReadInSection(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t WriteInSection(int32_t fileHandle, const void* buffer, int32_t numBytes) override;

private:
  // Gives back what the budget counts beyond the chunks held now.
  void SettleBudget() noexcept;
  // The bytes, then the held ranges, through the new disk file: 0 or the
  // negated engine code of the step that failed.
  int32_t CopyToDisk(TPhysicalFile& disk, int32_t handle);
  int32_t LockOnDisk(TPhysicalFile& disk);
  // Closes the disk file's handle; with `keep` a temporary file stays on
  // disk.
  void CloseDisk(bool keep) noexcept;

  TSpillBudget& FBudget;
  int64_t FBudgeted = 0;  // bytes of the budget this file holds. File section.
  // The disk file once the bytes went there, with its one handle. File
  // section.
  std::unique_ptr<TPhysicalFile> FDisk;
  int32_t FDiskHandle = 0;
  // The empty file that holds the name while the bytes are in memory, open
  // exclusively; null once they are on disk, and always for a name of this
  // process's own. File section.
  TOSFileHandle FNameHolder;
  // The name is this process's own: never held on disk by an empty file.
  const bool FProcessName = false;
};

}  // namespace korval
