// SQL changes on the journal-line table "denpyou1" (100000 lines of one
// fiscal year, primary key SNo, Sub_No, index "hizuke"), raced against
// SQLite on the same data and disk in the same run:
//
//   DeleteSlip   the slip writer's "DELETE FROM denpyou1 WHERE SNo = ?" of
//                one slip's lines (a different slip each round)
//   Update1000   "UPDATE denpyou1 SET Lkingaku = Lkingaku + 1 WHERE SNo >= ?
//                AND SNo < ?" over a range of about 1000 lines
//
// Both sides run a statement prepared once, with parameters, at two
// durabilities (the argument "forced"):
//   forced:1  the engine's statement commits its own transaction with COMMIT
//             FLUSH, SQLite autocommits with synchronous FULL;
//   forced:0  the engine's commit is not forced, SQLite runs with
//             synchronous OFF.
// SQLite keeps its other defaults (rollback journal, 2 MB page cache), the
// engine its default caches. Both must report the same number of rows. The
// counters give milliseconds per statement and ratio = engine / SQLite, by
// the clock and (cpu_) by the thread's CPU time.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"
#include "bench/race_timing.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/definition_statements.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"

namespace korval::journal_race {
namespace {

// One prepared engine statement with integer parameters.
class TEngineStatement {
public:
  TEngineStatement(TDataDirectory& database, TCursorDirectory& directory, const char* sql)
      : FStatement(database) {
    FStatement.PrepareStatement(sql);
    FChange = std::make_unique<TDataChangeStatement>(FStatement, directory);
  }

  int32_t Run(std::initializer_list<int32_t> parameters) {
    std::vector<TFieldDefinition> fields(parameters.size());
    std::vector<const TFieldDefinition*> pointers;
    std::vector<uint8_t> buffer(parameters.size() * 5);
    size_t i = 0;
    for (int32_t value : parameters) {
      fields[i].DataType = DATATYPE_INTEGER;
      fields[i].DataSize = 4;
      fields[i].Offset = static_cast<uint16_t>(i * 5);
      buffer[i * 5] = 1;
      EncodeFixed32(&buffer[i * 5 + 1], static_cast<uint32_t>(value));
      pointers.push_back(&fields[i]);
      ++i;
    }
    FStatement.SetStatementParameters(static_cast<int32_t>(i), pointers, buffer.data());
    return FChange->Execute();
  }

private:
  TQueryStatement FStatement;
  std::unique_ptr<TDataChangeStatement> FChange;
};

class TChangesRace {
public:
  TChangesRace() : FLines(MakeJournal()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_sql_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    std::filesystem::create_directories(FFolder + "engine/scratch");
    AnsiString path, scratch;
    if (!FromNativePath(FFolder + "engine/", path) ||
        !FromNativePath(FFolder + "engine/scratch/", scratch))
      throw std::runtime_error("no engine path");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FSession->SetPrivateDirectory(scratch);
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", path, SharedDirectoryTables());
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    CreateEngineJournal();
    FSQLite = std::make_unique<TSQLiteJournal>(FFolder + "race.db");
    FSQLite->Create();
    FSQLite->AppendAll(FLines);
    for (const bool forced : {false, true}) {
      const std::string commit = forced ? " COMMIT FLUSH" : "";
      FDeleteSlip[forced] = std::make_unique<TEngineStatement>(
          *FDatabase, *FDirectory, ("DELETE FROM denpyou1 WHERE SNo = ?" + commit).c_str());
      FUpdate[forced] = std::make_unique<TEngineStatement>(
          *FDatabase, *FDirectory,
          ("UPDATE denpyou1 SET Lkingaku = Lkingaku + 1 WHERE SNo >= ? AND SNo < ?" + commit)
              .c_str());
    }
    FSQLiteDelete = std::make_unique<TStatement>(FSQLite->Handle(),
                                                 "DELETE FROM denpyou1 WHERE SNo = ?1");
    FSQLiteUpdate = std::make_unique<TStatement>(
        FSQLite->Handle(),
        "UPDATE denpyou1 SET Lkingaku = Lkingaku + 1 WHERE SNo >= ?1 AND SNo < ?2");
    std::printf("sql changes race: %d lines in %s\n", LineCount, FFolder.c_str());
  }
  ~TChangesRace() {
    for (auto& statement : FDeleteSlip) statement.reset();
    for (auto& statement : FUpdate) statement.reset();
    FSQLiteDelete.reset();
    FSQLiteUpdate.reset();
    FDirectory.reset();
    FDatabase.reset();
    FSQLite.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // The durability of the next statements on both sides.
  void SetForced(bool forced) {
    FForced = forced;
    FSQLite->SetSynchronous(forced);
  }

  int32_t EngineDelete(int32_t slip) { return FDeleteSlip[FForced]->Run({slip}); }
  int32_t EngineUpdate(int32_t from, int32_t to) { return FUpdate[FForced]->Run({from, to}); }
  int32_t SQLiteDelete(int32_t slip) { return SQLite(*FSQLiteDelete, {slip}); }
  int32_t SQLiteUpdate(int32_t from, int32_t to) { return SQLite(*FSQLiteUpdate, {from, to}); }

  int32_t LastSlip() const { return FLines.back().SNo; }

private:
  int32_t SQLite(TStatement& statement, std::initializer_list<int32_t> parameters) {
    sqlite3* db = FSQLite->Handle();
    sqlite3_stmt* s = *statement;
    int n = 1;
    for (int32_t value : parameters) sqlite3_bind_int(s, n++, value);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    return sqlite3_changes(db);
  }

  // The data folder script's "denpyou1", filled through a cursor in one
  // transaction.
  void CreateEngineJournal() {
    for (const char* sql :
         {"CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke DATE, Lcode VARCHAR(5), "
          "Rcode VARCHAR(5), LHcode VARCHAR(3), RHcode VARCHAR(3), Lkingaku MONEY, "
          "Rkingaku MONEY, tekiyou1 VARCHAR(40), tekiyou2 VARCHAR(40), LflgS SMALLINT, "
          "RflgS SMALLINT, FlgT SMALLINT, FlgU SMALLINT, FlgV SMALLINT, FlgW SMALLINT, "
          "PRIMARY KEY (SNo, Sub_No) COMPRESS NONE LOCALE CODE 0 USER MAJOR VERSION 1)",
          "CREATE INDEX hizuke ON denpyou1 (hizuke, SNo, Sub_No) COMPRESS NONE"}) {
      TQueryStatement statement(*FDatabase);
      statement.PrepareStatement(sql);
      TDefinitionStatement(statement, *FDirectory).Execute();
    }
    TDataCursor cursor(*FDirectory);
    cursor.Naming().SetTableName("denpyou1");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    auto put = [&](uint16_t field, const void* value) {
      cursor.Values().PutField(field, record.data(), static_cast<const uint8_t*>(value));
    };
    auto text = [&](uint16_t field, const std::string& utf8) {
      if (utf8.empty()) return cursor.Values().PutField(field, record.data(), nullptr);
      AnsiString cp932 = rtl::Utf8ToCp932(utf8);
      cp932.resize(std::min<size_t>(cp932.size(), 40));
      put(field, cp932.c_str());
    };
    FDatabase->StartTransaction();
    for (const TJournalLine& l : FLines) {
      cursor.Writer().InitRecord(record.data());
      put(1, &l.SNo);
      put(2, &l.SubNo);
      put(3, &l.Hizuke);
      text(4, l.Lcode);
      text(5, l.Rcode);
      text(6, l.LHcode);
      text(7, l.RHcode);
      put(8, &l.Lkingaku);
      put(9, &l.Rkingaku);
      text(10, l.Tekiyou1);
      text(11, l.Tekiyou2);
      for (size_t i = 0; i < l.Flags.size(); ++i) put(static_cast<uint16_t>(12 + i), &l.Flags[i]);
      cursor.Writer().AppendRecord(record.data(), {.RefreshFilter = false});
    }
    FDatabase->CommitTransaction({.ForceFlush = true});
  }

  std::vector<TJournalLine> FLines;
  std::string FFolder;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::unique_ptr<TSQLiteJournal> FSQLite;
  // Indexed by forced: without and with COMMIT FLUSH.
  std::unique_ptr<TEngineStatement> FDeleteSlip[2];
  std::unique_ptr<TEngineStatement> FUpdate[2];
  std::unique_ptr<TStatement> FSQLiteDelete;
  std::unique_ptr<TStatement> FSQLiteUpdate;
  bool FForced = true;
};

TChangesRace& Race() {
  static TChangesRace race;
  return race;
}

using bench::Time;
using bench::TTimes;

void BM_DeleteSlip(benchmark::State& state) {
  TChangesRace& race = Race();
  race.SetForced(state.range(0) != 0);
  static int32_t slip = 0;
  TTimes engine, sqlite;
  for (auto _ : state) {
    slip = slip % race.LastSlip() + 1;
    int32_t e = 0, s = 0;
    Time(engine, [&] { e = race.EngineDelete(slip); });
    Time(sqlite, [&] { s = race.SQLiteDelete(slip); });
    if (e != s) state.SkipWithError("the sides deleted different lines");
  }
  bench::ReportRace(state, engine, sqlite);
}

void BM_Update1000(benchmark::State& state) {
  TChangesRace& race = Race();
  race.SetForced(state.range(0) != 0);
  // About 2.5 lines a slip: 400 slips are about 1000 lines.
  static int32_t from = 1;
  TTimes engine, sqlite;
  for (auto _ : state) {
    if (from + 400 > race.LastSlip()) from = 1;
    const int32_t to = from + 400;
    int32_t e = 0, s = 0;
    Time(engine, [&] { e = race.EngineUpdate(from, to); });
    Time(sqlite, [&] { s = race.SQLiteUpdate(from, to); });
    if (e != s) state.SkipWithError("the sides updated different lines");
    from = to;
  }
  bench::ReportRace(state, engine, sqlite);
}

BENCHMARK(BM_DeleteSlip)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_Update1000)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace
}  // namespace korval::journal_race
