// Moving the 100000-line journal table in and out of the engine, raced
// against SQLite (and plain file copies) on the same disk in the same run:
//
//   Export   the engine's ExportTable of every line as delimited text,
//            against SQLite's SELECT of every row written out as the same
//            text
//   Import   the engine's ImportTable of that text into an empty table,
//            against SQLite parsing each line and running one prepared
//            INSERT per line, all in one transaction
//   Backup   the engine's backup of the table (data and index files, no
//            compression), against copying the two files
//   Restore  the engine's restore of that backup into an empty folder,
//            against copying the two files back
//
// Counters: lines_per_s (Export, Import), MB_per_s (Backup, Restore), each
// side in milliseconds, and ratio = engine / yardstick.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/journal_fields.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/transfer/database_backup.h"
#include "engine/cursor/transfer/text_transfer.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t LineCount = 100000;

double Millis(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The journal as the import text the engine writes (comma, strings quoted,
// dates yyyy-mm-dd), one line per journal line.
std::string JournalText() {
  std::mt19937 random(20250401);
  std::string text;
  int32_t sno = 0;
  for (int32_t i = 0; i < LineCount; ++i) {
    if (i % 3 == 0) ++sno;
    const int day = 1 + static_cast<int>(random() % 28);
    const int month = 1 + static_cast<int>(random() % 12);
    char date[16];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", month, day);
    const std::string amount = std::to_string(100 * (1 + random() % 50000));
    text += std::to_string(sno) + "," + std::to_string(i % 3 + 1) + "," + date + ",\"" +
            std::to_string(11110 + random() % 50) + "\",\"" +
            std::to_string(41110 + random() % 50) + "\",\"00" + std::to_string(random() % 10) +
            "\",," + amount + "," + amount + ",\"kaihi shunyu " + std::to_string(month) +
            "\",\"No." + std::to_string(random() % 1000) + "\",0,1,0,0,0,0\r\n";
  }
  return text;
}

// A disk folder with an engine database, the journal table "denpyou1" and a
// SQLite database of the same rows.
class TWorld {
public:
  TWorld() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korval_transfer_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    Root = pattern + "/";
    std::filesystem::create_directories(Root + "db");
    std::filesystem::create_directories(Root + "restored");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    Database = std::make_unique<TDataDirectory>(*FSession, "db", Engine(Root + "db/"),
                                                SharedDirectoryTables());
    Directory = std::make_unique<TStorageDirectory>(*Database);
    std::ofstream(Root + "journal.txt", std::ios::binary) << JournalText();
    CreateJournal("denpyou1");
    Cursor("denpyou1",
           [&](TDataCursor& c) { ImportTable(c, Engine(Root + "journal.txt"), FieldList(c), {}); });
    if (sqlite3_open((Root + "journal.sqlite").c_str(), &Sqlite) != SQLITE_OK)
      throw std::runtime_error("sqlite open");
    Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke TEXT, Lcode TEXT, "
        "Rcode TEXT, LHcode TEXT, RHcode TEXT, Lkingaku REAL, Rkingaku REAL, tekiyou1 TEXT, "
        "tekiyou2 TEXT, LflgS INTEGER, RflgS INTEGER, FlgT INTEGER, FlgU INTEGER, FlgV INTEGER, "
        "FlgW INTEGER)");
    SqliteImport("denpyou1");
  }
  ~TWorld() {
    sqlite3_close(Sqlite);
    Directory.reset();
    Database.reset();
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }

  AnsiString Engine(const std::string& native) const {
    AnsiString path;
    if (!FromNativePath(native, path)) throw std::runtime_error("path");
    return path;
  }
  void CreateJournal(const std::string& name) {
    if (Database->DataTableExists(name, false, false)) Database->DeleteDataTable(name);
    TTableCreateParams p;
    p.Fields = JournalFields();
    Database->CloseDataTable(Database->CreateDataTable(name, false, p), {});
  }
  template <typename F>
  void Cursor(const std::string& name, F&& work) {
    TDataCursor cursor(*Directory);
    cursor.Naming().SetTableName(name);
    cursor.OpenCursor();
    work(cursor);
  }
  static std::vector<TFieldDefinition> FieldList(TDataCursor& cursor) {
    std::vector<TFieldDefinition> fields;
    for (uint16_t f = 1; f <= cursor.FieldCount(); ++f)
      fields.push_back(cursor.Definitions().GetFieldDefinition(f));
    return fields;
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(Sqlite, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Sqlite));
  }
  // Each line of journal.txt parsed (quotes removed) and inserted by one
  // prepared statement, in one transaction.
  void SqliteImport(const std::string& table) {
    std::ifstream in(Root + "journal.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    const std::string sql = "INSERT INTO " + table + " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    sqlite3_prepare_v2(Sqlite, sql.c_str(), -1, &insert, nullptr);
    size_t pos = 0;
    std::vector<std::string> values;
    while (pos < text.size()) {
      const size_t end = text.find("\r\n", pos);
      values.clear();
      std::string value;
      bool quoted = false;
      for (size_t i = pos; i < end; ++i) {
        const char c = text[i];
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ',' && !quoted) {
          values.push_back(std::move(value));
          value.clear();
        } else {
          value += c;
        }
      }
      values.push_back(std::move(value));
      for (size_t v = 0; v < values.size(); ++v) {
        if (values[v].empty())
          sqlite3_bind_null(insert, static_cast<int>(v + 1));
        else
          sqlite3_bind_text(insert, static_cast<int>(v + 1), values[v].c_str(),
                            static_cast<int>(values[v].size()), SQLITE_TRANSIENT);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
      pos = end + 2;
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  // Every row written out as the export text.
  void SqliteExport(const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite, "SELECT * FROM denpyou1", -1, &select, nullptr);
    std::string row;
    while (sqlite3_step(select) == SQLITE_ROW) {
      row.clear();
      for (int c = 0; c < 17; ++c) {
        if (c > 0) row += ',';
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
        if (text == nullptr) continue;
        const bool quoted = sqlite3_column_type(select, c) == SQLITE_TEXT && c != 2;
        if (quoted) row += '"';
        row += text;
        if (quoted) row += '"';
      }
      row += "\r\n";
      std::fwrite(row.data(), 1, row.size(), out);
    }
    sqlite3_finalize(select);
    std::fclose(out);
  }

  std::string Root;
  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;
  sqlite3* Sqlite = nullptr;

private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
};

TWorld& World() {
  static TWorld world;
  return world;
}

// Runs `prepare` (untimed), `engine` and `yardstick` once per iteration;
// the engine's time is the benchmark's. Returns the engine's last time.
template <typename P, typename E, typename Y>
double Race(benchmark::State& state, const char* otherName, P&& prepare, E&& engine,
            Y&& yardstick) {
  double engineMs = 0, otherMs = 0;
  for (auto _ : state) {
    prepare();
    auto start = Clock::now();
    engine();
    engineMs = Millis(start);
    start = Clock::now();
    yardstick();
    otherMs = Millis(start);
    state.SetIterationTime(engineMs / 1000);
  }
  state.counters["engine_ms"] = engineMs;
  state.counters[otherName] = otherMs;
  state.counters["ratio"] = engineMs / otherMs;
  return engineMs;
}

void BM_Export(benchmark::State& state) {
  TWorld& w = World();
  const double ms = Race(
      state, "sqlite_ms", [] {},
      [&] {
        w.Cursor("denpyou1", [&](TDataCursor& c) {
          ExportTable(c, w.Engine(w.Root + "out.txt"), TWorld::FieldList(c), {});
        });
      },
      [&] { w.SqliteExport(w.Root + "out_sqlite.txt"); });
  state.counters["lines_per_s"] = LineCount / (ms / 1000);
}
BENCHMARK(BM_Export)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Import(benchmark::State& state) {
  TWorld& w = World();
  const double ms = Race(
      state, "sqlite_ms",
      [&] {
        w.CreateJournal("imported");
        w.Exec("DROP TABLE IF EXISTS imported");
        w.Exec("CREATE TABLE imported AS SELECT * FROM denpyou1 WHERE 0");
      },
      [&] {
        w.Cursor("imported", [&](TDataCursor& c) {
          ImportTable(c, w.Engine(w.Root + "journal.txt"), TWorld::FieldList(c), {});
        });
      },
      [&] { w.SqliteImport("imported"); });
  state.counters["lines_per_s"] = LineCount / (ms / 1000);
}
BENCHMARK(BM_Import)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

double TableMegabytes(const std::string& folder) {
  return static_cast<double>(std::filesystem::file_size(folder + "denpyou1.dat") +
                             std::filesystem::file_size(folder + "denpyou1.idx")) /
         1e6;
}

// The yardstick of backup and restore: the table's two files copied.
void CopyTable(TWorld& w) {
  std::filesystem::create_directories(w.Root + "copy");
  for (const char* ext : {".dat", ".idx"})
    std::filesystem::copy_file(w.Root + "db/denpyou1" + ext, w.Root + "copy/denpyou1" + ext,
                               std::filesystem::copy_options::overwrite_existing);
}

void BM_Backup(benchmark::State& state) {
  TWorld& w = World();
  const double ms = Race(
      state, "copy_ms", [] {},
      [&] {
        TDatabaseBackup backup(*w.Database);
        if (!backup.Backup(w.Engine(w.Root + "journal.bak"), "bench", 0, {"denpyou1"}))
          throw std::runtime_error("backup");
      },
      [&] { CopyTable(w); });
  state.counters["MB_per_s"] = TableMegabytes(w.Root + "db/") / (ms / 1000);
}
BENCHMARK(BM_Backup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
  TWorld& w = World();
  TDatabaseBackup(*w.Database).Backup(w.Engine(w.Root + "journal.bak"), "bench", 0, {"denpyou1"});
  TDataDirectory restored(w.Database->DataSession(), "restored", w.Engine(w.Root + "restored/"),
                          SharedDirectoryTables());
  const double ms = Race(
      state, "copy_ms", [] {},
      [&] {
        if (!TDatabaseBackup(restored).Restore(w.Engine(w.Root + "journal.bak"), {"denpyou1"}))
          throw std::runtime_error("restore");
      },
      [&] { CopyTable(w); });
  state.counters["MB_per_s"] = TableMegabytes(w.Root + "restored/") / (ms / 1000);
}
BENCHMARK(BM_Restore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
