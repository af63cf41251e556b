/*
 * Runs the journal table's operations through SQLite, so that their cost can be compared on the
 * same lines. Create opens a new database file and prepares the statements, and the append, seek,
 * range, scan and modify methods then bind, step and reset them over the one connection. Create
 * must therefore come before any of these. Failures surface as exceptions carrying SQLite's
 * message. Close ends the statements before the connection and also runs from the destructor.
 */
#pragma once
// The race's yardstick: the same table in SQLite, one prepared statement per
// operation. By default as SQLite comes (rollback journal, synchronous FULL,
// 2 MB page cache); the race also sets the journal mode (rollback or WAL),
// the page cache's size and, per write, synchronous FULL or OFF.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/journal_race/journal_schema.h"

namespace korval::journal_race {

class TStatement {
public:
  // A failed prepare leaves the handle null, so throwing from here leaks no statement even though
  // the destructor won't run.
  TStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  // The destructor finalizes the handle, so a copy would finalize the same statement twice.
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return FStatement; }

private:
  sqlite3_stmt* FStatement = nullptr;
};

// The expected code depends on the call: SQLITE_OK for open and exec, SQLITE_DONE for a finished
// write, SQLITE_ROW for a query that must yield a row.
inline void Check(sqlite3* db, int rc, int expected) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// How the database is opened.
struct TSQLiteOptions {
  bool Wal = false;         // journal_mode=WAL, else the rollback journal
  int32_t CacheKiB = 2000;  // the page cache's budget (SQLite's default)
  bool Synchronous = true;  // synchronous=FULL, else OFF
};

class TSQLiteJournal {
public:
  explicit TSQLiteJournal(std::string file, TSQLiteOptions options = {})
      : FFile(std::move(file)), FOptions(options) {}
  ~TSQLiteJournal() { Close(); }

  void Create() {
    Close();
    std::filesystem::remove(FFile);
    Check(nullptr, sqlite3_open(FFile.c_str(), &FDb), SQLITE_OK);
    if (FOptions.Wal) Exec("PRAGMA journal_mode=WAL");
    // A negative cache_size is a budget in KiB, a positive one a number of pages: 2000 gives
    // "cache_size=-2000", about 2 MB whatever the page size.
    Exec(("PRAGMA cache_size=-" + std::to_string(FOptions.CacheKiB)).c_str());
    SetSynchronous(FOptions.Synchronous);
    Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke DATE, Lcode VARCHAR(5), "
        "Rcode VARCHAR(5), LHcode VARCHAR(3), RHcode VARCHAR(3), Lkingaku MONEY, Rkingaku MONEY, "
        "tekiyou1 VARCHAR(40), tekiyou2 VARCHAR(40), LflgS SMALLINT, RflgS SMALLINT, "
        "FlgT SMALLINT, FlgU SMALLINT, FlgV SMALLINT, FlgW SMALLINT, PRIMARY KEY (SNo, Sub_No))");
    // Lkingaku is not in this index, so SumRange finds the entries here and then fetches each
    // record from the table.
    Exec("CREATE INDEX hizuke ON denpyou1 (hizuke, SNo, Sub_No)");
    FInsert = std::make_unique<TStatement>(
        FDb,
        "INSERT INTO denpyou1 VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)");
    FSeek = std::make_unique<TStatement>(
        FDb, "SELECT Lkingaku FROM denpyou1 WHERE SNo = ?1 AND Sub_No = ?2");
    FRange = std::make_unique<TStatement>(
        FDb, "SELECT SUM(Lkingaku) FROM denpyou1 WHERE hizuke >= ?1 AND hizuke < ?2");
    // Lines were inserted in key order, so the row order is the key order.
    FScan = std::make_unique<TStatement>(FDb, "SELECT Lkingaku FROM denpyou1");
    FUpdate = std::make_unique<TStatement>(
        FDb,
        "UPDATE denpyou1 SET Lkingaku = ?3, Rkingaku = ?4, tekiyou2 = ?5 "
        "WHERE SNo = ?1 AND Sub_No = ?2");
  }

  // synchronous=FULL (every commit reaches the disk) or OFF.
  void SetSynchronous(bool full) {
    // Kept even while no database is open, so that the next Create applies it.
    FOptions.Synchronous = full;
    if (FDb != nullptr) Exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }

  void Close() {
    // The statements go first: sqlite3_close refuses with SQLITE_BUSY while any is unfinalized.
    // Resetting the pointers and FDb makes a second call harmless.
    FInsert.reset();
    FSeek.reset();
    FRange.reset();
    FScan.reset();
    FUpdate.reset();
    if (FDb != nullptr) sqlite3_close(FDb);
    FDb = nullptr;
  }

  // All lines go into one transaction, so the commit's cost is paid once and not per line.
  void AppendAll(std::span<const TJournalLine> lines) {
    Exec("BEGIN");
    // The first star reaches the TStatement, the second its sqlite3_stmt.
    sqlite3_stmt* s = **FInsert;
    for (const TJournalLine& l : lines) {
      sqlite3_bind_int(s, 1, l.SNo);
      sqlite3_bind_int(s, 2, l.SubNo);
      sqlite3_bind_int(s, 3, l.Hizuke);
      BindText(s, 4, l.Lcode);
      BindText(s, 5, l.Rcode);
      BindText(s, 6, l.LHcode);
      BindText(s, 7, l.RHcode);
      sqlite3_bind_double(s, 8, l.Lkingaku);
      sqlite3_bind_double(s, 9, l.Rkingaku);
      BindText(s, 10, l.Tekiyou1);
      BindText(s, 11, l.Tekiyou2);
      for (int i = 0; i < 6; ++i) sqlite3_bind_int(s, 12 + i, l.Flags[static_cast<size_t>(i)]);
      Check(FDb, sqlite3_step(s), SQLITE_DONE);
      // A stepped statement must be reset before it can be bound again. Reset keeps the old
      // bindings, but each pass sets all 17.
      sqlite3_reset(s);
    }
    Exec("COMMIT");
  }

  double Seek(int32_t sno, int32_t subNo) {
    sqlite3_stmt* s = **FSeek;
    sqlite3_bind_int(s, 1, sno);
    sqlite3_bind_int(s, 2, subNo);
    // -1 means that no line has this key.
    const double amount = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : -1;
    sqlite3_reset(s);
    return amount;
  }

  // Sums the days from <= hizuke < to, so MonthStart(0) and MonthStart(1) cover 1 to 30 April.
  // With no matching line SUM still returns one row, holding null, which reads as 0.
  double SumRange(int32_t from, int32_t to) {
    sqlite3_stmt* s = **FRange;
    sqlite3_bind_int(s, 1, from);
    sqlite3_bind_int(s, 2, to);
    Check(FDb, sqlite3_step(s), SQLITE_ROW);
    const double sum = sqlite3_column_double(s, 0);
    sqlite3_reset(s);
    return sum;
  }

  // Adds up in the caller, not with SUM, so every row passes through sqlite3_step.
  double FullScan() {
    sqlite3_stmt* s = **FScan;
    double sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_double(s, 0);
    sqlite3_reset(s);
    return sum;
  }

  // SQLite's write transaction excludes other writers in either case.
  void Modify(std::span<const TJournalLine> changed, bool /*tableLock*/) {
    Exec("BEGIN");
    sqlite3_stmt* s = **FUpdate;
    // Neither the key nor hizuke is set, so both indexes stay as they are.
    for (const TJournalLine& l : changed) {
      sqlite3_bind_int(s, 1, l.SNo);
      sqlite3_bind_int(s, 2, l.SubNo);
      sqlite3_bind_double(s, 3, l.Lkingaku);
      sqlite3_bind_double(s, 4, l.Rkingaku);
      BindText(s, 5, l.Tekiyou2);
      Check(FDb, sqlite3_step(s), SQLITE_DONE);
      // An UPDATE that matches no row also ends with SQLITE_DONE; only the change count reveals a
      // missing line.
      if (sqlite3_changes(FDb) != 1) throw std::runtime_error("line not found");
      sqlite3_reset(s);
    }
    Exec("COMMIT");
  }

  std::string Plan(const char* sql) {
    TStatement s(FDb, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail of a step.
    while (sqlite3_step(*s) == SQLITE_ROW)
      plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(*s, 3))) + "; ";
    return plan;
  }

  // The connection, for races of their own.
  sqlite3* Handle() const { return FDb; }

private:
  void Exec(const char* sql) {
    Check(FDb, sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Stores an empty string as null. SQLITE_STATIC makes SQLite use the caller's bytes without
  // copying, so the text must stay unchanged until the statement has been stepped.
  static void BindText(sqlite3_stmt* s, int n, const std::string& text) {
    if (text.empty())
      sqlite3_bind_null(s, n);
    else
      sqlite3_bind_text(s, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }

  std::string FFile;
  TSQLiteOptions FOptions;
  sqlite3* FDb = nullptr;
  std::unique_ptr<TStatement> FInsert, FSeek, FRange, FScan, FUpdate;
};

}  // namespace korval::journal_race
