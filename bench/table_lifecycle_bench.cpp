// The journal table's lifecycle raced against SQLite on the same disk, in the
// same run: "denpyou1" (17 columns, primary key SNo, Sub_No) created, 100000
// lines appended, then
//
//   AddIndex   the index "hizuke" (hizuke, SNo, Sub_No) added afterwards
//              (engine: AddSecondaryIndex through an exclusive cursor, with
//              its index-file backup; SQLite: CREATE INDEX)
//   Optimize   the table rebuilt into fresh files (engine: OptimizeTable
//              through a scratch table and the safe replacement, backups
//              suppressed; SQLite: VACUUM)
//
// Each step is timed on both sides; the counters give milliseconds and
// ratio = engine / SQLite. SQLite runs with its defaults (rollback journal,
// synchronous FULL).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

using Clock = std::chrono::steady_clock;

// With three lines a slip this is not a whole number of slips: the last line (i = 99999) is alone
// in slip 33334. BM_TableLifecycle also compares the count returned by the engine's rebuild with
// this number.
constexpr int32_t LineCount = 100000;

// One journal line as both sides load it. Hizuke is a day number, not a date text, and Amount goes
// into both Lkingaku and Rkingaku. The strings must outlive the load, because both sides are
// handed pointers into them.
struct TLine {
  int32_t SNo, SubNo, Hizuke;
  std::string Lcode, Rcode, Tekiyou1;
  double Amount;
};

// Slips of three lines over one fiscal year, dates not in SNo order within
// a day's slips so that the new index is built out of order.
std::vector<TLine> MakeLines() {
  // Every date is this day number plus 0 to 364, so the lines run from 1 April 2025 to 31 March
  // 2026.
  int32_t first = 0;
  rtl::TryEncodeDayNumber(2025, 4, 1, first);
  std::vector<TLine> lines;
  lines.reserve(LineCount);
  uint32_t seed = 20250401;
  for (int32_t i = 0; i < LineCount; ++i) {
    // A linear congruential generator that relies on unsigned 32-bit wraparound. The fixed start
    // value gives the same lines in each run. The fields below take shifted bits because the
    // lowest bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    TLine l;
    // Integer division groups the lines: i = 0, 1, 2 give slip 1 with sub-numbers 1, 2, 3, and i =
    // 3 starts slip 2 at sub-number 1. The pair is therefore unique, as the primary key demands,
    // and the lines come in key order.
    l.SNo = i / 3 + 1;
    l.SubNo = i % 3 + 1;
    // Drawn for each line and not for each slip, so lines of one slip can carry different dates.
    l.Hizuke = first + static_cast<int32_t>((seed >> 8) % 365);
    // Gives 11110 to 11600 in steps of 10, and Rcode 41110 to 41600, so the codes fill their
    // five-character columns exactly. A wider range must keep to that length.
    l.Lcode = std::to_string(11110 + (seed >> 4) % 50 * 10);
    l.Rcode = std::to_string(41110 + (seed >> 12) % 50 * 10);
    l.Tekiyou1 = "journal line " + std::to_string(i);
    // Whole hundreds from 100 to 5000000, which a double holds exactly.
    l.Amount = 100.0 * (1 + (seed >> 16) % 50000);
    lines.push_back(std::move(l));
  }
  return lines;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Leaves FieldNum unset; CreateAndFill numbers the fields by their position. The length is given
// for the string columns, while the other types keep 0.
TFieldDefinition Column(const char* name, uint8_t type, uint16_t length = 0,
                        uint8_t subType = SUBTYPE_NONE) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

class TEngineSide {
public:
  // The folder must end with a slash, since names are appended to it directly. The scratch folder
  // lies inside it and so disappears with it when the benchmark removes the folder.
  explicit TEngineSide(const std::string& folder) {
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    AnsiString path, scratch;
    std::filesystem::create_directories(folder + "scratch");
    if (!FromNativePath(folder, path) || !FromNativePath(folder + "scratch/", scratch))
      throw std::runtime_error("no engine path");
    FSession->SetPrivateDirectory(scratch);
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", path, SharedDirectoryTables());
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }
  ~TEngineSide() {
    // The cursor directory was built on the database and the database on the session, so they go
    // in reverse order. FEngine is a member and is destroyed after this body, so it is still there
    // while they close.
    FDirectory.reset();
    FDatabase.reset();
  }

  // Returns a new cursor that is not opened yet, so the exclusive mode is set before the table is
  // opened. Each step takes its own cursor, and none is kept between the steps.
  std::unique_ptr<TDataCursor> Cursor() {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->Naming().SetTableName("denpyou1");
    cursor->Mode().Exclusive = true;
    return cursor;
  }

  void CreateAndFill(const std::vector<TLine>& lines) {
    TTableDefinition d;
    const TFieldDefinition columns[] = {Column("SNo", DATATYPE_INTEGER),
                                        Column("Sub_No", DATATYPE_INTEGER),
                                        Column("hizuke", DATATYPE_DATE),
                                        Column("Lcode", DATATYPE_STRING, 5),
                                        Column("Rcode", DATATYPE_STRING, 5),
                                        Column("LHcode", DATATYPE_STRING, 3),
                                        Column("RHcode", DATATYPE_STRING, 3),
                                        Column("Lkingaku", DATATYPE_FLOAT, 0, SUBTYPE_MONEY),
                                        Column("Rkingaku", DATATYPE_FLOAT, 0, SUBTYPE_MONEY),
                                        Column("tekiyou1", DATATYPE_STRING, 40),
                                        Column("tekiyou2", DATATYPE_STRING, 40),
                                        Column("LflgS", DATATYPE_SMALLINT),
                                        Column("RflgS", DATATYPE_SMALLINT),
                                        Column("FlgT", DATATYPE_SMALLINT),
                                        Column("FlgU", DATATYPE_SMALLINT),
                                        Column("FlgV", DATATYPE_SMALLINT),
                                        Column("FlgW", DATATYPE_SMALLINT)};
    for (const TFieldDefinition& c : columns) {
      d.Fields.push_back(c);
      // The size after the push makes the numbers start at 1: SNo is 1, Sub_No 2, hizuke 3 and
      // tekiyou1 10. The key fields and the PutField calls use these numbers, so inserting or
      // moving a column means changing them too.
      d.Fields.back().FieldNum = static_cast<uint16_t>(d.Fields.size());
    }
    d.UserMajorVersion = 1;
    d.Indexes[0].KeyUnique = true;
    d.Indexes[0].KeyFields[0] = 1;
    d.Indexes[0].KeyFields[1] = 2;
    auto cursor = Cursor();
    CreateTable(*cursor, d, true, true);
    // No OpenCursor comes between: the record size and the appends use the cursor as CreateTable
    // leaves it.
    std::vector<uint8_t> record(cursor->RecordSize());
    for (const TLine& l : lines) {
      // One buffer serves all lines, so each starts from an initialised record. Fields 6, 7, 11
      // and 12 to 17 are not put and stay as InitRecord leaves them; the SQLite insert omits the
      // same columns.
      cursor->Writer().InitRecord(record.data());
      cursor->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&l.SNo));
      cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(&l.SubNo));
      cursor->Values().PutField(3, record.data(), reinterpret_cast<const uint8_t*>(&l.Hizuke));
      cursor->Values().PutField(4, record.data(),
                                reinterpret_cast<const uint8_t*>(l.Lcode.c_str()));
      cursor->Values().PutField(5, record.data(),
                                reinterpret_cast<const uint8_t*>(l.Rcode.c_str()));
      cursor->Values().PutField(8, record.data(), reinterpret_cast<const uint8_t*>(&l.Amount));
      cursor->Values().PutField(9, record.data(), reinterpret_cast<const uint8_t*>(&l.Amount));
      cursor->Values().PutField(10, record.data(),
                                reinterpret_cast<const uint8_t*>(l.Tekiyou1.c_str()));
      cursor->Writer().AppendRecord(record.data(), {.RefreshFilter = false});
    }
    // Flushed before the clock starts, so that writes left over from the load do not count towards
    // the index step.
    cursor->Writer().FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true},
        /*forceFlush=*/true);
    cursor->CloseCursor(false);
  }

  // The timed step includes opening and closing the table. The fields 3, 1, 2 are hizuke, SNo,
  // Sub_No, the same order as in the SQLite index. About 274 lines share a date, and the slip and
  // sub-number order them.
  void AddHizukeIndex() {
    auto cursor = Cursor();
    cursor->OpenCursor();
    TIndexDefinition index;
    index.IndexName = "hizuke";
    index.KeyFields[0] = 3;
    index.KeyFields[1] = 1;
    index.KeyFields[2] = 2;
    AddSecondaryIndex(*cursor, index, false);
    cursor->CloseCursor(false);
  }

  // The temporary cursor lives until the call has returned. The result is the number of lines the
  // caller checks.
  int32_t Optimize() { return OptimizeTable(*Cursor(), "", true); }

private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
};

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied first because SQLite allocated it and sqlite3_free must release it
    // before the throw.
    const std::string message = error != nullptr ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

class TSQLiteSide {
public:
  explicit TSQLiteSide(const std::string& file) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  // sqlite3_close does not close a connection that still has prepared statements, which is why
  // CreateAndFill finalizes its insert.
  ~TSQLiteSide() { sqlite3_close(FDb); }

  void CreateAndFill(const std::vector<TLine>& lines) {
    // MONEY has numeric affinity in SQLite, so a whole amount such as 100.0 is stored as an
    // integer, while the engine's column is a float.
    Exec(FDb,
         "CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke DATE, Lcode VARCHAR(5), "
         "Rcode VARCHAR(5), LHcode VARCHAR(3), RHcode VARCHAR(3), Lkingaku MONEY, Rkingaku MONEY, "
         "tekiyou1 VARCHAR(40), tekiyou2 VARCHAR(40), LflgS SMALLINT, RflgS SMALLINT, "
         "FlgT SMALLINT, FlgU SMALLINT, FlgV SMALLINT, FlgW SMALLINT, PRIMARY KEY (SNo, Sub_No))");
    sqlite3_stmt* insert = nullptr;
    // Seven parameters fill eight columns: ?6 is used for both amounts, so the text is parameter
    // 7.
    sqlite3_prepare_v2(FDb,
                       "INSERT INTO denpyou1 (SNo, Sub_No, hizuke, Lcode, Rcode, Lkingaku, "
                       "Rkingaku, tekiyou1) VALUES (?1,?2,?3,?4,?5,?6,?6,?7)",
                       -1, &insert, nullptr);
    // One transaction for the whole load; otherwise each insert would commit and sync on its own.
    Exec(FDb, "BEGIN");
    for (const TLine& l : lines) {
      sqlite3_bind_int(insert, 1, l.SNo);
      sqlite3_bind_int(insert, 2, l.SubNo);
      sqlite3_bind_int(insert, 3, l.Hizuke);
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the lines
      // stay unchanged through the step.
      sqlite3_bind_text(insert, 4, l.Lcode.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 5, l.Rcode.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 6, l.Amount);
      sqlite3_bind_text(insert, 7, l.Tekiyou1.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      // Without the reset the next line's binds would be refused.
      sqlite3_reset(insert);
    }
    Exec(FDb, "COMMIT");
    sqlite3_finalize(insert);
  }

  void AddHizukeIndex() { Exec(FDb, "CREATE INDEX hizuke ON denpyou1 (hizuke, SNo, Sub_No)"); }
  // VACUUM cannot run inside a transaction, so the load must have committed.
  void Vacuum() { Exec(FDb, "VACUUM"); }

private:
  sqlite3* FDb = nullptr;
};

void BM_TableLifecycle(benchmark::State& state) {
  const std::vector<TLine> lines = MakeLines();
  for (auto _ : state) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "korval_lifecycle_XXXXXX").string();
    // mkdtemp replaces the six X characters in place and needs them at the end, so the slash is
    // added afterwards.
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no folder");
    folder += "/";
    double engineIndex = 0, engineOptimize = 0, sqliteIndex = 0, sqliteVacuum = 0;
    {
      // The block closes the engine before SQLite starts, and the next one closes SQLite before
      // the folder is removed. Neither the load nor the closing is timed.
      TEngineSide engine(folder);
      engine.CreateAndFill(lines);
      auto start = Clock::now();
      engine.AddHizukeIndex();
      engineIndex = Seconds(start);
      start = Clock::now();
      if (engine.Optimize() != LineCount) state.SkipWithError("optimise lost lines");
      engineOptimize = Seconds(start);
    }
    {
      TSQLiteSide sqlite(folder + "race.sqlite");
      sqlite.CreateAndFill(lines);
      auto start = Clock::now();
      sqlite.AddHizukeIndex();
      sqliteIndex = Seconds(start);
      start = Clock::now();
      sqlite.Vacuum();
      sqliteVacuum = Seconds(start);
    }
    std::filesystem::remove_all(folder);
    // The benchmark's own time is the engine's two steps alone; SQLite's appear in the counters.
    state.SetIterationTime(engineIndex + engineOptimize);
    state.counters["engine_index_ms"] = engineIndex * 1e3;
    state.counters["sqlite_index_ms"] = sqliteIndex * 1e3;
    state.counters["index_ratio"] = engineIndex / sqliteIndex;
    state.counters["engine_optimize_ms"] = engineOptimize * 1e3;
    state.counters["sqlite_vacuum_ms"] = sqliteVacuum * 1e3;
    state.counters["optimize_ratio"] = engineOptimize / sqliteVacuum;
    // A ratio of the sums, so the longer step weighs more: index 100 against 200 ms and optimise
    // 600 against 400 ms give 700 / 600, about 1.17, not the mean of 0.5 and 1.5.
    state.counters["ratio"] = (engineIndex + engineOptimize) / (sqliteIndex + sqliteVacuum);
    std::printf("engine / SQLite: index %.2f, optimise %.2f, both %.2f\n",
                engineIndex / sqliteIndex, engineOptimize / sqliteVacuum,
                (engineIndex + engineOptimize) / (sqliteIndex + sqliteVacuum));
  }
}
// UseManualTime makes the reported time come from SetIterationTime. The counters are overwritten
// in each iteration, so with more than one they would show the last.
BENCHMARK(BM_TableLifecycle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
