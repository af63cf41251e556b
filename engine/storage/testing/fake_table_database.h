/*
 * Models locks as three flags, with no waiting and no errors raised. The database hands out one
 * and the same entry whatever table name is asked for, so tables on one database object share a
 * single lock state.
 */
#pragma once
// A database and a lock-file entry for the tests of shared tables: the
// database answers from fields the test sets; the entry keeps the read,
// write and transaction states as the lock file does, without a file.

#include <cstdint>
#include <string_view>

#include "engine/storage/session/data_session.h"
#include "engine/storage/table/table_database.h"

namespace korval::testing {

class TFakeLockFileLocks final : public TTableLockFileLocks {
public:
  // Reads do not nest: a second ReadLock is refused, so one ReadUnlock clears the state.
  bool ReadLock() override {
    if (Read || Write || Trans) return false;
    Read = true;
    ++ReadLocks;
    return true;
  }
  void ReadUnlock() override { Read = false; }
  // The result tells whether this call took Trans, not whether it took Write. From a clear state
  // WriteLock(true) returns true and WriteLock(false) returns false, yet both set Write. A held
  // Read does not stop it.
  bool WriteLock(bool transLock) override {
    if (Write) return false;
    bool took = false;
    if (transLock && !Trans) {
      Trans = true;
      took = true;
    }
    Write = true;
    ++WriteLocks;
    return took;
  }
  void WriteUnlock(bool transUnlock) override {
    // Without a write lock nothing is given back, so Trans stays set even when transUnlock is
    // true.
    if (!Write) return;
    Write = false;
    if (transUnlock) Trans = false;
  }
  bool TransLock() override {
    if (Trans) return false;
    Trans = true;
    return true;
  }
  void TransUnlock() override { Trans = false; }
  bool HoldsLock() const override { return Read || Write || Trans; }
  void MarkTransLocked() override { Trans = true; }

  bool Read = false;
  bool Write = false;
  bool Trans = false;
  // Unlocking does not lower these counts: lock, unlock and lock again gives 2.
  int32_t ReadLocks = 0;
  int32_t WriteLocks = 0;
};

class TFakeTableDatabase final : public TTableDatabase {
public:
  TFakeTableDatabase(TDataSession& session, AnsiString path, bool inMemory)
      : Path(std::move(path)), Memory(inMemory), FSession(session) {}

  TDataSession& Session() const override { return FSession; }
  AnsiString DirectoryPath() const override { return Path; }
  AnsiString ProperName() const override { return "Accounts"; }
  bool InMemory() const override { return Memory; }
  bool ReadOnly() const override { return IsReadOnly; }
  bool KeepTablesOpen() const override { return KeepOpen; }
  bool KeepOpenReadLocks() const override { return KeepOpenReads; }
  bool RestrictedTransaction() const override { return Restricted; }
  // Points at a member, so it is valid only while this database lives and must not be deleted.
  TTableLockFileLocks* AddDataTable(std::string_view) override { return &Locks; }

  AnsiString Path;
  bool Memory;
  bool IsReadOnly = false;
  bool KeepOpen = false;
  bool KeepOpenReads = false;
  bool Restricted = true;
  TFakeLockFileLocks Locks;

private:
  TDataSession& FSession;
};

}  // namespace korval::testing
