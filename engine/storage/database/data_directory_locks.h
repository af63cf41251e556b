#pragma once
// TDataDirectoryLocks: one database object's view of its folder's lock file
// ("korval.lck" by default): the registered tables with their IDs, the
// lock-file locks that guard reading and writing the list, and the database
// transaction and commit locks. Each database object has its own, so its
// own entries and flags; the operating-system locks belong to the file's
// handle, and the file's in-process range table makes two database objects
// of one process exclude each other like two processes.
//
// The file (lock_file_format.h) is created once per folder: the creator
// writes the whole list under a temporary name and moves it into place with
// a rename that never replaces, so a reader never sees a half-written file
// and two processes never hold two different lists; the loser of the race
// opens the winner's file. Afterwards the file is only re-read when its
// update count changed, and rewritten (and synced to disk) under the
// lock-file write lock when a table is registered.
//
// A folder whose lock file cannot be created or opened, or which this
// process cannot write, makes the object read-only: every lock then
// succeeds at once without touching the system, and the file is neither
// read nor written. Such failures are never reported.
//
// Lock retries: each lock makes retries + 1 attempts with the wait between
// them. Table and transaction locks take theirs from the engine's settings;
// the lock-file locks and the opening attempts from TLockFileTimings.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/database/data_table_locks.h"
#include "engine/storage/database/lock_positions.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/session/data_engine.h"

namespace korval {

// Retries and waits of the lock file itself (milliseconds).
struct TLockFileTimings {
  // The lock-file read and write locks.
  uint16_t LockRetries = 32768;
  uint16_t LockWaitTime = 3;
  // Creating or opening the lock file of a disk folder, and of the in-memory
  // database (whose creator is another thread of this process).
  int32_t OpenAttempts = 11;
  uint16_t OpenWaitTime = 100;
  int32_t MemoryOpenAttempts = 32769;
  uint16_t MemoryOpenWaitTime = 5;
};

// The database a lock file belongs to.
struct TDataDirectoryPlace {
  AnsiString Directory;     // the folder, ending in "\"
  AnsiString DatabaseName;  // the name errors show
  bool InMemory = false;    // the in-memory database
};

class TDataDirectoryLocks {
public:
  TDataDirectoryLocks(TDataEngine& engine, TDataDirectoryPlace place,
                      TLockFileTimings timings = {});
  // Gives back every lock this object still holds, then closes the file.
  // Never throws.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Creates or opens the lock file and loads its entries. Run once.
  void Open();

  // 0-based position of the entry named tableName (ASCII letters folded),
  // or -1.
  int32_t FindDataTable(std::string_view tableName) const;
  // The entry of a table, registering it in the lock file when it is new
  // (the file is only read and written for a name this object has not
  // loaded yet).
  // Names are cut to 255 bytes (never inside a character). 9480 when 4096
  // tables are registered already; the lock-file lock errors.
  TDataTableLocks& AddDataTable(std::string_view tableName);
  // 9480 when the list holds 4096 entries.
  void CheckTableLimit() const;

  // The database transaction lock: every table's transaction byte. 10229
  // when exhausted, 10230 when the unlock is refused.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  // The database commit lock: every table's area. 10229 and 10230.
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();
  // The write locks of several tables, all or none: each attempt tries every
  // table's area once, in the order given (lock-file ID order between
  // processes), and gives back what it took when one is busy, so that a
  // process never waits for one table while holding another's write lock.
  // The transaction bytes are not touched. Entries that hold their write
  // lock already are skipped. 10227 naming the busy table when exhausted.
  void WriteLockTables(const std::vector<TDataTableLocks*>& entries);

  // Re-reads the list when another process changed it (nothing when
  // read-only or unchanged). 8961 naming the lock file when it is corrupt.
  void LoadLockFile();

  // The update count as the file holds it now, read without a lock (false
  // when read-only, on a network file system, or when it cannot be read).
  // Journals use it as their slot mark: a process that takes a journal
  // slot raises the count (MarkJournalSlotTaken).
  bool ReadUpdateCountOnDisk(int32_t& count);
  // Raises the file's update count under the lock-file write lock (the
  // entries stay as they are); nothing when read-only. The lock-file lock
  // errors, and the write error.
  void MarkJournalSlotTaken();

  // The lock-file locks around reading (a random byte of the region) and
  // writing (the whole region): 10221 to 10224.
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();

  // Lock primitives on the lock file; each is true at once when read-only.
  // A random slot k (1 … 65534) of the region at regionStart, stored in
  // `slot`, re-drawn after each failed attempt.
  bool LockRandomByte(uint16_t& slot, uint16_t retries, uint16_t waitTime, int64_t regionStart);
  bool UnlockSlotByte(uint16_t slot, int64_t regionStart);
  bool LockRange(uint16_t retries, uint16_t waitTime, TLockRegion region);
  bool UnlockRange(TLockRegion region);

  // The database transaction lock, or the commit lock, is held: every
  // entry's transaction byte, or area, is part of that range.
  bool DatabaseTransLocked() const noexcept { return FTransLocked; }
  bool CommitLocked() const noexcept { return FTransWriteLocked; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  int32_t UpdateCount() const noexcept { return FUpdateCount; }
  size_t Count() const noexcept { return FDataTableLocksList.size(); }
  TDataTableLocks& Entry(size_t index) const { return *FDataTableLocksList.at(index); }
  const TEngineSettings& Settings() const noexcept { return FEngine.Settings(); }
  const TLockLayout& Layout() const noexcept { return FEngine.LockLayout(); }
  const AnsiString& DatabaseName() const noexcept { return FPlace.DatabaseName; }
  const AnsiString& LockFileName() const noexcept { return FLockFile.FileName(); }

private:
  // One attempt to create the file with the folder's data files as its
  // entries; false when it exists or cannot be made.
  bool TryCreateLockFile();
  // One attempt to open the file and load it; false on any failure.
  bool TryOpenLockFile();
  // The tables of the folder, in listing order.
  std::vector<AnsiString> ListDataTables() const;
  void SaveLockFile();
  // Appends an entry with the next ID.
  void AppendEntry(AnsiString tableName);
  TErrorNames LockFileNames() const;
  [[noreturn]] void RaiseDatabaseError(int32_t code) const;
  // Sets or clears a state on every entry.
  void MarkAll(uint8_t state, bool set) noexcept;

  TDataEngine& FEngine;
  TDataDirectoryPlace FPlace;
  TLockFileTimings FTimings;
  TEngineFile FLockFile;
  int32_t FUpdateCount = 0;  // last read or written; 0 before the first read
  uint16_t FLockSlot = 0;    // the random k of the lock-file read lock
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  // Whether the update count read without a lock serves as the journals'
  // slot mark: only on a file system whose pages no other machine writes
  // behind this one's cache. -1 until first asked.
  int8_t FCountIsMark = -1;
  bool FTransLocked = false;       // the database transaction lock is held
  bool FTransWriteLocked = false;  // the commit lock is held
};

}  // namespace korval
