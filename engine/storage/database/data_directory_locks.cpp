/*
 * Keeps one database object's table list in step with the folder's lock file, and turns lock
 * requests into byte-range locks on that same file. Open creates the file if it is missing and
 * loads it; from then on AddDataTable maps a name to an entry whose ID is its position in the
 * list. Registration runs in a fixed order: take the lock-file write lock, reload, search again,
 * append, save, unlock. The update count ties memory to disk, since a reload is skipped while the
 * two agree. Database-wide locks set flags that are copied onto the entries, and read-only mode
 * turns the lock primitives into immediate successes.
 */
#include "engine/storage/database/data_directory_locks.h"

#include <algorithm>
#include <utility>

#include "engine/storage/database/lock_file_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_file_view.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/os/os_sync.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

namespace {

// The name as stored: at most 255 bytes, never cut inside a character.
AnsiString StoredName(std::string_view tableName) {
  // Listing, searching and registering share this cut, so an overlong name still matches its
  // stored entry. Two names that agree in their first 255 bytes therefore share one entry.
  return rtl::LeftStrMbcs(tableName, LOCK_FILE_MAX_NAME_LENGTH);
}

// Holds the lock file's in-process section: loading and saving of the
// database objects of this process take turns.
class TFileSectionGuard {
public:
  explicit TFileSectionGuard(TEngineFile& file) : FFile(file) { FFile.LockFile(); }
  ~TFileSectionGuard() { FFile.UnlockFile(); }
  // A copy would unlock the section a second time when it is destroyed.
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

private:
  TEngineFile& FFile;
};

// The temporary file a creator writes before moving it into place; not a
// table file's extension, so no listing of tables ever sees it.
constexpr std::string_view NewLockFileExtension = ".lkn";

}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& engine, TDataDirectoryPlace place,
                                         TLockFileTimings timings)
    : FEngine(engine),
      FPlace(std::move(place)),
      FTimings(timings),
      FLockFile(&engine.FileRegistry(), &engine.Hooks()) {
  // No separator is added between the two parts, so the directory has to bring its own. Nothing
  // touches the file system until Open runs.
  FLockFile.SetFileName(FPlace.Directory + FEngine.LockFileName());
  FLockFile.SetInMemory(FPlace.InMemory);
  FLockFile.SetHidden(true);
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // In read-only mode no system lock was ever taken, so there is nothing to give back. The unlock
  // results below are dropped because a destructor has no caller to report them to.
  if (!FReadOnly && FLockFile.IsOpen()) {
    if (FTransWriteLocked) UnlockRange(CommitLockRegion(Layout()));
    if (FTransLocked) UnlockRange(DatabaseTransLockRegion(Layout()));
    // Only the entries' own locks are left once the database-wide flags are
    // gone.
    if (FTransWriteLocked) MarkAll(lsWriteLocked, false);
    if (FTransLocked) MarkAll(lsTransLocked, false);
    for (auto& entry : FDataTableLocksList) entry->ReleaseAll();
  }
  // The entries were built on this object and lock through its file, so they go before the file is
  // closed.
  FDataTableLocksList.clear();
  FLockFile.CloseFile();
}

// ---------------------------------------------------------------------------
// Opening

void TDataDirectoryLocks::Open() {
  const int32_t attempts = FPlace.InMemory ? FTimings.MemoryOpenAttempts : FTimings.OpenAttempts;
  const uint16_t waitTime = FPlace.InMemory ? FTimings.MemoryOpenWaitTime : FTimings.OpenWaitTime;
  // Existence is tested before each attempt, so a file that another process moves into place ends
  // the loop. With the default timings a disk folder gets 11 attempts of 100 ms each, about 1.1
  // seconds of waiting, before this loop gives up.
  for (int32_t attempt = 0; !FLockFile.Exists() && attempt < attempts; ++attempt) {
    if (TryCreateLockFile()) break;
    SleepMilliseconds(waitTime);
  }
  // Tested once more because another creator may have finished during the last wait.
  if (!FLockFile.Exists()) {
    FReadOnly = true;
    return;
  }
  // The creator comes through here too and reads its own list back from the file, so creators and
  // latecomers load their IDs in the same way.
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (TryOpenLockFile()) return;
    SleepMilliseconds(waitTime);
  }
  // A failed attempt resets the flag to false, so the final verdict has to be set after the loop.
  FReadOnly = true;
}

std::vector<AnsiString> TDataDirectoryLocks::ListDataTables() const {
  const AnsiString& extension = Settings().DataExtension;
  std::vector<AnsiString> files;
  FEngine.FileRegistry().GetFileNames(FPlace.InMemory, FPlace.Directory + "*" + extension, false,
                                      true, files);
  std::vector<AnsiString> names;
  for (const AnsiString& file : files) {
    AnsiString name = StoredName(TableNameFromFileName(file, extension));
    bool listed = false;
    // Names that differ only in letter case, such as "A.dat" and "a.dat", become one entry,
    // matching how FindDataTable compares them.
    for (const AnsiString& other : names) listed = listed || rtl::SameTextMbcs(other, name);
    // Tables beyond the limit are left out without an error here; asking for one later through
    // AddDataTable raises the full-database error.
    if (!listed && names.size() < size_t(LOCK_FILE_MAX_TABLES)) names.push_back(std::move(name));
  }
  return names;
}

bool TDataDirectoryLocks::TryCreateLockFile() {
  TFileRegistry& registry = FEngine.FileRegistry();
  const AnsiString newName =
      registry.GetTempFileName(FPlace.Directory, NewLockFileExtension, FPlace.InMemory, true);
  if (newName.empty()) return false;
  try {
    TEngineFile newFile(&registry, &FEngine.Hooks());
    newFile.SetFileName(newName);
    newFile.SetInMemory(FPlace.InMemory);
    newFile.SetHidden(true);
    newFile.CreateFile();
    const std::vector<AnsiString> names = ListDataTables();
    // Counting on from 0 gives a new file the count 1. That differs from the 0 a fresh object
    // starts with, so its first load does read the entries.
    const std::vector<uint8_t> image = EncodeLockFile(NextLockFileUpdateCount(0), names);
    newFile.Write(image.data(), static_cast<int32_t>(image.size()));
    // Synced before the rename, so that the final name does not appear in front of contents that
    // have not reached the disk.
    if (!newFile.BaseFile()->Flush(newFile.Handle())) RaiseError(KORVAL_WRITEERR, LockFileNames());
    newFile.CloseFile();
    // Never replaces: of two creators exactly one moves its list into place.
    if (registry.RenameFile(newName, FPlace.InMemory, FLockFile.FileName()) == 0) {
      // The lock file's name on the disk before anyone relies on it.
      FLockFile.FlushFolder();
      return true;
    }
  } catch (...) {
    // Failures here are never reported: the caller tries again, and in the
    // end the database is read-only.
  }
  // Reached when the rename was refused and when an exception was caught, so a failed attempt does
  // not leave its temporary file behind.
  registry.DeleteFile(newName, FPlace.InMemory);
  return false;
}

bool TDataDirectoryLocks::TryOpenLockFile() {
  try {
    FLockFile.SetReadOnly(false);
    FLockFile.OpenFile();
    // The open can succeed on a file this process may not write. The flag must be set before the
    // lock and load below, which then do nothing and leave the list empty.
    FReadOnly = FLockFile.MarkedReadOnly();
    if (FDataTableLocksList.empty()) {
      ReadLockLockFile();
      try {
        LoadLockFile();
      } catch (...) {
        // Uses the primitive instead of ReadUnlockLockFile, which could raise an error of its own
        // in place of the one being passed on.
        UnlockSlotByte(FLockSlot, LockFileRegion(Layout()).Start);
        throw;
      }
      ReadUnlockLockFile();
    }
    return true;
  } catch (...) {
    FLockFile.CloseFile();
    FReadOnly = false;
    return false;
  }
}

// ---------------------------------------------------------------------------
// Loading and saving

TErrorNames TDataDirectoryLocks::LockFileNames() const {
  return TErrorNames().Database(FPlace.DatabaseName).Table(FLockFile.FileName());
}

void TDataDirectoryLocks::RaiseDatabaseError(int32_t code) const {
  RaiseError(static_cast<uint16_t>(code), TErrorNames().Database(FPlace.DatabaseName));
}

// Callers in this class hold a lock-file lock around this call, so the header and entries they
// read belong to the same save.
void TDataDirectoryLocks::LoadLockFile() {
  if (FReadOnly) return;
  TFileSectionGuard section(FLockFile);
  const TErrorNames names = LockFileNames();
  uint8_t headerBytes[LOCK_FILE_HEADER_SIZE];
  FLockFile.Seek(0, SeekFromBeginning);
  // A short read is passed on at its real length, so a truncated header is reported as corruption
  // instead of being decoded from uninitialized bytes.
  const int32_t headerRead = FLockFile.Read(headerBytes, sizeof headerBytes, true);
  const TLockFileHeader header =
      DecodeLockFileHeader(std::span(headerBytes, size_t(headerRead)), &names);
  if (header.UpdateCount == FUpdateCount) return;
  // The stored size includes its own 4 bytes. Three one-letter names take 2 bytes each, so the
  // size is 10 and 6 entry bytes follow.
  std::vector<uint8_t> entryBytes(size_t(header.Size - LOCK_FILE_SIZE_BYTES));
  const int32_t entriesRead =
      FLockFile.Read(entryBytes.data(), static_cast<int32_t>(entryBytes.size()), true);
  if (size_t(entriesRead) != entryBytes.size()) RaiseError(KORVAL_HEADERCORRUPT, names);
  const std::vector<AnsiString> entries = DecodeLockFileEntries(entryBytes, &names);
  // Entries are never removed or reordered: only new ones are taken.
  for (size_t i = FDataTableLocksList.size(); i < entries.size(); ++i) AppendEntry(entries[i]);
  // Set last: if reading or decoding raises, the old count stays and the next call reads the file
  // again.
  FUpdateCount = header.UpdateCount;
}

void TDataDirectoryLocks::SaveLockFile() {
  if (FReadOnly) return;
  TFileSectionGuard section(FLockFile);
  std::vector<AnsiString> names;
  names.reserve(FDataTableLocksList.size());
  for (const auto& entry : FDataTableLocksList) names.push_back(entry->TableName());
  const int32_t updateCount = NextLockFileUpdateCount(FUpdateCount);
  const std::vector<uint8_t> image = EncodeLockFile(updateCount, names);
  // Entries first, header last: the entries only grow, so a write that
  // fails part-way (a full disk) leaves the old header in front of a list
  // that still holds what it says.
  FLockFile.Seek(LOCK_FILE_ENTRIES_OFFSET, SeekFromBeginning);
  FLockFile.Write(image.data() + LOCK_FILE_ENTRIES_OFFSET,
                  static_cast<int32_t>(image.size() - LOCK_FILE_ENTRIES_OFFSET));
  FLockFile.Seek(0, SeekFromBeginning);
  FLockFile.Write(image.data(), static_cast<int32_t>(LOCK_FILE_HEADER_SIZE));
  // The list must outlive a crash: every process relies on its IDs.
  if (!FLockFile.BaseFile()->Flush(FLockFile.Handle()))
    RaiseError(KORVAL_WRITEERR, LockFileNames());
  // Advanced only after the sync. If the sync fails, the file may already carry the new count, and
  // the mismatch makes the next load pick up whatever was written.
  FUpdateCount = updateCount;
}

bool TDataDirectoryLocks::ReadUpdateCountOnDisk(int32_t& count) {
  if (FReadOnly || !FLockFile.IsOpen()) return false;
  // The file system is examined once and the answer kept. A file whose descriptor cannot be
  // obtained counts as not local.
  if (FCountIsMark < 0) {
    TOSFile* file = nullptr;
    const bool local = FLockFile.BaseFile()->FileToSync(FLockFile.Handle(), file) &&
                       file != nullptr && OnLocalFileSystem(file->Descriptor());
    FCountIsMark = local ? 1 : 0;
  }
  if (FCountIsMark == 0) return false;
  static_assert(LOCK_FILE_UPDATE_COUNT_OFFSET == 0);
  uint8_t bytes[sizeof(int32_t)];
  // A mapped copy where the system allows: no call at all. A read that
  // fails only sends the caller the long way.
  if (FLockFile.BaseFile()->ReadHead(FLockFile.Handle(), bytes, sizeof bytes) !=
      static_cast<int32_t>(sizeof bytes))
    return false;
  // Assembled low byte first, the order MarkJournalSlotTaken writes: bytes 1, 2, 0, 0 give 1 + 2 *
  // 256 = 513. Widening to unsigned first keeps the shift by 24 clear of the sign bit.
  count = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                               uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
  return true;
}

void TDataDirectoryLocks::MarkJournalSlotTaken() {
  if (FReadOnly) return;
  WriteLockLockFile();
  try {
    // Brings the count up to date before raising it. If this object last saw 3 and the file holds
    // 5, the new count is 6; going on from 3 would write 4 and move the file backwards.
    LoadLockFile();
    // Only the count changes, and only processes running now read it as a
    // mark: the entries stay as they are and nothing is synced.
    TFileSectionGuard section(FLockFile);
    const int32_t updateCount = NextLockFileUpdateCount(FUpdateCount);
    const uint8_t bytes[sizeof(int32_t)] = {
        static_cast<uint8_t>(updateCount), static_cast<uint8_t>(updateCount >> 8),
        static_cast<uint8_t>(updateCount >> 16), static_cast<uint8_t>(updateCount >> 24)};
    FLockFile.WriteAt(LOCK_FILE_UPDATE_COUNT_OFFSET, bytes, sizeof bytes);
    FUpdateCount = updateCount;
  } catch (...) {
    // The error that stopped the rewrite is the one reported.
    UnlockRange(LockFileRegion(Layout()));
    throw;
  }
  WriteUnlockLockFile();
}

// ---------------------------------------------------------------------------
// Tables

void TDataDirectoryLocks::AppendEntry(AnsiString tableName) {
  // IDs start at 1 while list positions start at 0, so the entry at position 2 has ID 3. Each
  // entry has its own heap allocation, which keeps references handed out by AddDataTable valid
  // when the list grows.
  auto entry = std::make_unique<TDataTableLocks>(
      *this, static_cast<int32_t>(FDataTableLocksList.size() + 1), std::move(tableName));
  // A new table's bytes lie inside the database-wide ranges this object
  // may hold.
  entry->Set(static_cast<uint8_t>((FTransLocked ? lsTransLocked : 0) |
                                  (FTransWriteLocked ? lsWriteLocked : 0)));
  FDataTableLocksList.push_back(std::move(entry));
}

int32_t TDataDirectoryLocks::FindDataTable(std::string_view tableName) const {
  const AnsiString name = StoredName(tableName);
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    if (rtl::SameTextMbcs(FDataTableLocksList[i]->TableName(), name))
      return static_cast<int32_t>(i);
  }
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= size_t(LOCK_FILE_MAX_TABLES))
    RaiseDatabaseError(KORVAL_DATABASEFULL);
}

TDataTableLocks& TDataDirectoryLocks::AddDataTable(std::string_view tableName) {
  // Entries are never removed or reordered, so one this object has loaded
  // keeps its ID: only a name it does not know sends it to the file.
  if (const int32_t known = FindDataTable(tableName); known >= 0)
    return *FDataTableLocksList[size_t(known)];
  WriteLockLockFile();
  TDataTableLocks* result = nullptr;
  try {
    LoadLockFile();
    // Searched again under the write lock, because another process may have registered the name
    // since the first search. Without this the table would get two IDs.
    const int32_t index = FindDataTable(tableName);
    if (index >= 0) {
      result = FDataTableLocksList[size_t(index)].get();
    } else {
      CheckTableLimit();
      AppendEntry(StoredName(tableName));
      try {
        // In read-only mode the load and the save both return at once, so the entry exists in this
        // object's memory alone.
        SaveLockFile();
      } catch (...) {
        // Takes the entry back out so that memory does not hold an ID the file may lack. If the
        // entry did reach the file, the next load brings it back under the same ID.
        FDataTableLocksList.pop_back();
        throw;
      }
      result = FDataTableLocksList.back().get();
    }
  } catch (...) {
    // The error that stopped the registration is the one reported.
    UnlockRange(LockFileRegion(Layout()));
    throw;
  }
  WriteUnlockLockFile();
  return *result;
}

// ---------------------------------------------------------------------------
// Lock primitives

bool TDataDirectoryLocks::LockRandomByte(uint16_t& slot, uint16_t retries, uint16_t waitTime,
                                         int64_t regionStart) {
  if (FReadOnly) return true;
  for (uint32_t failures = 0;; ++failures) {
    // A draw of 0 is raised to 1, so slot 0 is never locked.
    slot = static_cast<uint16_t>(std::max<int32_t>(1, FEngine.Random(65535)));
    // Readers hold single bytes and can share the region, while a writer locks the whole region
    // and so collides with each of them. Two readers that draw the same byte also collide, and the
    // loser draws again.
    if (FLockFile.LockRegion(SlotByte(regionStart, slot), 1, true)) return true;
    // Tested before the wait, so 2 retries mean 3 attempts and 2 waits, and 0 retries mean one
    // attempt with no wait.
    if (failures >= retries) return false;
    SleepMilliseconds(waitTime);
  }
}

bool TDataDirectoryLocks::UnlockSlotByte(uint16_t slot, int64_t regionStart) {
  if (FReadOnly) return true;
  return FLockFile.LockRegion(SlotByte(regionStart, slot), 1, false);
}

bool TDataDirectoryLocks::LockRange(uint16_t retries, uint16_t waitTime, TLockRegion region) {
  if (FReadOnly) return true;
  for (uint32_t failures = 0;; ++failures) {
    if (FLockFile.LockRegion(region.Start, region.Length, true)) return true;
    if (failures >= retries) return false;
    SleepMilliseconds(waitTime);
  }
}

bool TDataDirectoryLocks::UnlockRange(TLockRegion region) {
  if (FReadOnly) return true;
  return FLockFile.LockRegion(region.Start, region.Length, false);
}

// ---------------------------------------------------------------------------
// Lock-file locks

void TDataDirectoryLocks::ReadLockLockFile() {
  // The slot is remembered in a single field, so one object must not nest these read locks: a
  // second one would overwrite the slot the first needs for its unlock.
  if (!LockRandomByte(FLockSlot, FTimings.LockRetries, FTimings.LockWaitTime,
                      LockFileRegion(Layout()).Start))
    RaiseDatabaseError(KORVAL_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockLockFile() {
  if (!UnlockSlotByte(FLockSlot, LockFileRegion(Layout()).Start))
    RaiseDatabaseError(KORVAL_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockLockFile() {
  // With the default timings this waits up to 32768 times 3 ms, about 98 seconds, before raising.
  if (!LockRange(FTimings.LockRetries, FTimings.LockWaitTime, LockFileRegion(Layout())))
    RaiseDatabaseError(KORVAL_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockLockFile() {
  if (!UnlockRange(LockFileRegion(Layout()))) RaiseDatabaseError(KORVAL_LOCKWRITEUNLOCK);
}

// ---------------------------------------------------------------------------
// Database locks

void TDataDirectoryLocks::MarkAll(uint8_t state, bool set) noexcept {
  // Changes flags only; the system locks behind them are taken and given back by the callers.
  for (auto& entry : FDataTableLocksList) {
    if (set)
      entry->Set(state);
    else
      entry->Clear(state);
  }
}

void TDataDirectoryLocks::TransLockDataDirectory() {
  if (!LockRange(Settings().TransLockRetries, Settings().TransLockWaitTime,
                 DatabaseTransLockRegion(Layout())))
    RaiseDatabaseError(KORVAL_TRANSLOCK);
  // Flags follow the system lock: they are set after it is granted and, in the unlock, cleared
  // after it is released. An error in either call leaves them describing what is still held.
  FTransLocked = true;
  MarkAll(lsTransLocked, true);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  if (!UnlockRange(DatabaseTransLockRegion(Layout()))) RaiseDatabaseError(KORVAL_TRANSUNLOCK);
  FTransLocked = false;
  MarkAll(lsTransLocked, false);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  // Uses the write-lock retries and wait, unlike the transaction lock, yet reports failure with
  // the same transaction error code.
  if (!LockRange(Settings().WriteLockRetries, Settings().WriteLockWaitTime,
                 CommitLockRegion(Layout())))
    RaiseDatabaseError(KORVAL_TRANSLOCK);
  FTransWriteLocked = true;
  MarkAll(lsWriteLocked, true);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  if (!UnlockRange(CommitLockRegion(Layout()))) RaiseDatabaseError(KORVAL_TRANSUNLOCK);
  FTransWriteLocked = false;
  MarkAll(lsWriteLocked, false);
}

void TDataDirectoryLocks::WriteLockTables(const std::vector<TDataTableLocks*>& entries) {
  const uint16_t retries = Settings().WriteLockRetries;
  std::vector<TDataTableLocks*> taken;
  for (uint32_t attempt = 0;; ++attempt) {
    const TDataTableLocks* busy = nullptr;
    for (TDataTableLocks* entry : entries) {
      // Entries already held are not added to the taken list, so a rollback leaves them locked.
      // This also covers an entry that appears twice in the list.
      if (entry->Has(lsWriteLocked)) continue;
      // Tried once without waiting, since areas taken earlier in this round are still held. If a
      // and b are granted and c is busy, a and b are given back before the pause.
      if (!LockRange(0, 0, TableAreaRegion(Layout(), entry->TableID()))) {
        busy = entry;
        break;
      }
      entry->Set(lsWriteLocked);
      taken.push_back(entry);
    }
    if (busy == nullptr) return;
    for (TDataTableLocks* entry : taken) {
      UnlockRange(TableAreaRegion(Layout(), entry->TableID()));
      entry->Clear(lsWriteLocked);
    }
    taken.clear();
    // Checked after the rollback, so when the error is raised none of the locks taken by this call
    // remain.
    if (attempt >= retries) busy->RaiseLockError(KORVAL_WRITELOCK);
    SleepMilliseconds(Settings().WriteLockWaitTime);
  }
}

}  // namespace korval
