// The program's SQL over its books, raced against SQLite like for like: the
// journal-line table "denpyou1" of journal_race_bench (dates spread over the
// year, CP932 descriptions, 2 to 6 lines a slip) with the journal's indexes
// on both sides: primary (SNo, Sub_No), "hizuke" (hizuke, SNo, Sub_No),
// "kari" (Lcode, hizuke) and "kashi" (Rcode, hizuke), and the chart of
// accounts "kamoku" (30 accounts, primary key code).
//
//   Update3Days      UPDATE of the lines of 3 days, by the date index
//   SlipPrepared     SELECT * of one slip by number, prepared once, 10000
//                    executions (a different slip each)
//   PrepareExecute   a one-row SELECT by the whole primary key, prepared
//                    and executed 10000 times
//   Ledger10         the general ledger of 10 accounts: their debit lines
//                    joined to the chart, ordered by account and date
//   DeleteSlip1000   DELETE of one slip by number, prepared once, 1000 slips
//   Insert10000      INSERT of 10000 slips (40000 lines) in one transaction
//
// Each at 100000 lines (1000000 as well with KORVAL_JOURNAL_MILLION=1), at
// the default caches and at 64 MB a side ("cache_mib"), against SQLite in
// its rollback journal and in WAL ("wal"), synchronous=OFF; the engine's
// commits are not forced either. Beside them the joins of small tables:
//
//   ChainJoin24      a comma join of 24 tables of 10 rows, each linked to
//                    the next by an equality, FROM naming the odd ones
//                    first (KORVAL_CHAIN_TABLES: another count)
//   ThreeTables      three tables of 4000 rows, the third linked to the
//                    other two, in each order FROM can name them ("order";
//                    best_ratio = this order's time / the best order's)
//
// The counters give milliseconds a round per side and ratio = engine /
// SQLite (race_timing.h), by the clock and (cpu_) by the thread's CPU time.
// Both sides must find the same rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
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
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/statement_execution.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/engine_settings.h"
#include "engine/storage/support/coding.h"

namespace korval::journal_race {
namespace {

using bench::Time;
using bench::TTimes;

// The values of one statement's "?" markers, in marker order, as the
// statement handle takes them: per value a null byte and the value.
class TParameters {
public:
  TParameters& Integer(int32_t value) {
    EncodeFixed32(Add(DATATYPE_INTEGER, 4), static_cast<uint32_t>(value));
    return *this;
  }
  TParameters& SmallInt(int16_t value) {
    EncodeFixed16(Add(DATATYPE_SMALLINT, 2), static_cast<uint16_t>(value));
    return *this;
  }
  TParameters& Date(int32_t day) {
    EncodeFixed32(Add(DATATYPE_DATE, 4), static_cast<uint32_t>(day));
    return *this;
  }
  TParameters& Float(double value) {
    EncodeDouble(Add(DATATYPE_FLOAT, 8), value);
    return *this;
  }
  // UTF-8 in CP932, cut to `room` bytes; empty text is NULL.
  TParameters& Text(const std::string& utf8, size_t room) {
    AnsiString cp932 = rtl::Utf8ToCp932(utf8);
    cp932.resize(rtl::LeftBytesMbcs(cp932, room));
    uint8_t* at = Add(DATATYPE_STRING, static_cast<uint16_t>(room + 1));
    std::copy(cp932.begin(), cp932.end(), at);
    if (utf8.empty()) FBuffer[FFields.back().Offset] = 0;
    return *this;
  }
  void Apply(TQueryStatement& statement) const {
    std::vector<const TFieldDefinition*> pointers;
    for (const TFieldDefinition& field : FFields) pointers.push_back(&field);
    statement.SetStatementParameters(static_cast<int32_t>(FFields.size()), pointers,
                                     FBuffer.data());
  }

private:
  uint8_t* Add(uint8_t type, uint16_t size) {
    TFieldDefinition field;
    field.DataType = type;
    field.DataSize = size;
    field.Offset = static_cast<uint16_t>(FBuffer.size());
    FFields.push_back(field);
    FBuffer.resize(FBuffer.size() + 1 + size, 0);
    FBuffer[field.Offset] = 1;
    return &FBuffer[field.Offset + 1u];
  }

  std::vector<TFieldDefinition> FFields;
  std::vector<uint8_t> FBuffer;
};

void BindLine(sqlite3_stmt* s, const TJournalLine& l) {
  sqlite3_bind_int(s, 1, l.SNo);
  sqlite3_bind_int(s, 2, l.SubNo);
  sqlite3_bind_int(s, 3, l.Hizuke);
  const std::string* texts[] = {&l.Lcode, &l.Rcode, &l.LHcode, &l.RHcode};
  for (int i = 0; i < 4; ++i) {
    if (texts[i]->empty())
      sqlite3_bind_null(s, 4 + i);
    else
      sqlite3_bind_text(s, 4 + i, texts[i]->c_str(), -1, SQLITE_STATIC);
  }
  sqlite3_bind_double(s, 8, l.Lkingaku);
  sqlite3_bind_double(s, 9, l.Rkingaku);
  sqlite3_bind_text(s, 10, l.Tekiyou1.c_str(), -1, SQLITE_STATIC);
  if (l.Tekiyou2.empty())
    sqlite3_bind_null(s, 11);
  else
    sqlite3_bind_text(s, 11, l.Tekiyou2.c_str(), -1, SQLITE_STATIC);
  for (int i = 0; i < 6; ++i) sqlite3_bind_int(s, 12 + i, l.Flags[static_cast<size_t>(i)]);
}

TParameters LineParameters(const TJournalLine& l) {
  TParameters p;
  p.Integer(l.SNo).Integer(l.SubNo).Date(l.Hizuke);
  p.Text(l.Lcode, 5).Text(l.Rcode, 5).Text(l.LHcode, 3).Text(l.RHcode, 3);
  p.Float(l.Lkingaku).Float(l.Rkingaku).Text(l.Tekiyou1, 40).Text(l.Tekiyou2, 40);
  for (const int16_t flag : l.Flags) p.SmallInt(flag);
  return p;
}

// A scratch folder, removed with this object.
class TFolder {
public:
  TFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_books_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FPath = pattern + "/";
    std::filesystem::create_directories(FPath + "engine/scratch");
  }
  ~TFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// The engine's side: a database over a folder through one session, its
// caches at their defaults (0) or at `cacheMiB` (half for records, half for
// index pages), and statements run through it.
class TEngineBooks {
public:
  TEngineBooks(const std::string& folder, int32_t cacheMiB) {
    AnsiString path, scratch;
    if (!FromNativePath(folder + "engine/", path) ||
        !FromNativePath(folder + "engine/scratch/", scratch))
      throw std::runtime_error("no engine path");
    if (cacheMiB > 0) {
      TEngineSettings s = FEngine.Settings();
      s.MaxDataBufferSize = s.MaxIndexBufferSize = cacheMiB * (1 << 19);
      s.MaxDataBufferCount = s.MaxIndexBufferCount = cacheMiB * (1 << 19) / 128;
      FEngine.SetSettings(s);
    }
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FSession->SetPrivateDirectory(scratch);
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", path, SharedDirectoryTables());
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }
  ~TEngineBooks() {
    FDirectory.reset();
    FDatabase.reset();
  }

  TDataDirectory& Database() { return *FDatabase; }
  TCursorDirectory& Directory() { return *FDirectory; }

  int32_t Exec(const std::string& sql) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(rtl::Utf8ToCp932(sql));
    return ExecuteNonSelectStatement(statement, *FDirectory);
  }

  // The rows of a SELECT and Σ of its last column.
  std::pair<int64_t, double> Select(const std::string& sql) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(sql);
    TSingleTableSelect select(statement, *FDirectory);
    return Sum(select.Execute());
  }

  static std::pair<int64_t, double> Sum(const TSelectResult& result) {
    double sum = 0;
    for (const auto& row : result.Rows) sum += row.back().Number();
    return {static_cast<int64_t>(result.Rows.size()), sum};
  }

  // Lines appended through a cursor in one transaction, as the slip writer's
  // import does.
  void Append(std::span<const TJournalLine> lines) {
    TDataCursor cursor(*FDirectory);
    cursor.Naming().SetTableName("denpyou1");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    auto put = [&](uint16_t field, const void* value) {
      cursor.Values().PutField(field, record.data(), static_cast<const uint8_t*>(value));
    };
    auto text = [&](uint16_t field, const std::string& utf8, size_t room) {
      if (utf8.empty()) return cursor.Values().PutField(field, record.data(), nullptr);
      AnsiString cp932 = rtl::Utf8ToCp932(utf8);
      cp932.resize(rtl::LeftBytesMbcs(cp932, room));
      put(field, cp932.c_str());
    };
    FDatabase->StartTransaction();
    for (const TJournalLine& l : lines) {
      cursor.Writer().InitRecord(record.data());
      put(1, &l.SNo);
      put(2, &l.SubNo);
      put(3, &l.Hizuke);
      text(4, l.Lcode, 5);
      text(5, l.Rcode, 5);
      text(6, l.LHcode, 3);
      text(7, l.RHcode, 3);
      put(8, &l.Lkingaku);
      put(9, &l.Rkingaku);
      text(10, l.Tekiyou1, 40);
      text(11, l.Tekiyou2, 40);
      for (size_t i = 0; i < l.Flags.size(); ++i) put(static_cast<uint16_t>(12 + i), &l.Flags[i]);
      cursor.Writer().AppendRecord(record.data(), {.RefreshFilter = false});
    }
    FDatabase->CommitTransaction({});
  }

private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
};

// One prepared statement of the engine that changes rows.
struct TEngineChange {
  TEngineChange(TEngineBooks& books, const std::string& sql) : Statement(books.Database()) {
    Statement.PrepareStatement(sql);
    Change = std::make_unique<TDataChangeStatement>(Statement, books.Directory());
  }
  // By reference: a row's values are bound, as SQLite's are, not copied.
  int32_t Run(const TParameters& parameters) {
    parameters.Apply(Statement);
    return Change->Execute();
  }
  TQueryStatement Statement;
  std::unique_ptr<TDataChangeStatement> Change;
};

// One prepared SELECT of the engine.
struct TEngineQuery {
  TEngineQuery(TEngineBooks& books, const std::string& sql) : Statement(books.Database()) {
    Statement.PrepareStatement(sql);
    Select = std::make_unique<TSingleTableSelect>(Statement, books.Directory());
  }
  std::pair<int64_t, double> Run(const TParameters& parameters) {
    parameters.Apply(Statement);
    return TEngineBooks::Sum(Select->Execute());
  }
  TQueryStatement Statement;
  std::unique_ptr<TSingleTableSelect> Select;
};

// SQLite's rows of a prepared statement (reset afterwards) and Σ of its last
// column; for a change, the rows it changed.
std::pair<int64_t, double> Step(sqlite3* db, sqlite3_stmt* s) {
  std::pair<int64_t, double> result{0, 0};
  const int last = sqlite3_column_count(s) - 1;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++result.first;
    result.second += sqlite3_column_double(s, last);
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  if (last < 0) result.first = sqlite3_changes(db);
  return result;
}

std::pair<int64_t, double> SQLiteQuery(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  std::pair<int64_t, double> result;
  try {
    result = Step(db, s);
  } catch (...) {
    sqlite3_finalize(s);
    throw;
  }
  sqlite3_finalize(s);
  return result;
}

const char* const ChartCodes[] = {
    "11110", "11120", "11130", "11210", "11310", "11410", "12110", "21110", "21210", "31110",
    "41110", "41210", "41310", "41410", "42110", "43110", "51110", "51210", "51310", "52110",
    "52210", "52310", "52410", "52510", "52610", "52710", "53110", "53210", "54110", "61110"};

// The books at one size, cache budget and SQLite journal mode, on both
// sides.
class TBooks {
public:
  struct TKey {
    int32_t Lines;
    int32_t CacheMiB;
    bool Wal;
    auto operator<=>(const TKey&) const = default;
  };

  explicit TBooks(TKey key)
      : FKey(key), FLines(MakeJournal(TDateOrder::Spread, key.Lines, TSlipLines::TwoToSix)) {
    FEngine = std::make_unique<TEngineBooks>(FFolder.Path(), key.CacheMiB);
    FEngine->Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke DATE, Lcode VARCHAR(5), "
        "Rcode VARCHAR(5), LHcode VARCHAR(3), RHcode VARCHAR(3), Lkingaku MONEY, "
        "Rkingaku MONEY, tekiyou1 VARCHAR(40), tekiyou2 VARCHAR(40), LflgS SMALLINT, "
        "RflgS SMALLINT, FlgT SMALLINT, FlgU SMALLINT, FlgV SMALLINT, FlgW SMALLINT, "
        "PRIMARY KEY (SNo, Sub_No) COMPRESS NONE LOCALE CODE 0 USER MAJOR VERSION 1)");
    for (const char* index : {"CREATE INDEX hizuke ON denpyou1 (hizuke, SNo, Sub_No)",
                              "CREATE INDEX kari ON denpyou1 (Lcode, hizuke)",
                              "CREATE INDEX kashi ON denpyou1 (Rcode, hizuke)"})
      FEngine->Exec(index);
    FEngine->Append(FLines);
    FSQLite = std::make_unique<TSQLiteJournal>(
        FFolder.Path() + "books.db",
        TSQLiteOptions{.Wal = key.Wal,
                       .CacheKiB = key.CacheMiB > 0 ? key.CacheMiB * 1024 : 2000,
                       .Synchronous = false});
    FSQLite->Create();
    FSQLite->AppendAll(FLines);
    SQLiteExec("CREATE INDEX kari ON denpyou1 (Lcode, hizuke)");
    SQLiteExec("CREATE INDEX kashi ON denpyou1 (Rcode, hizuke)");
    // The chart in the locale of the program's tables, as the journal.
    FEngine->Exec(
        "CREATE TABLE kamoku (code VARCHAR(5), name VARCHAR(40), PRIMARY KEY (code) "
        "LOCALE CODE 0)");
    SQLiteExec("CREATE TABLE kamoku (code VARCHAR(5), name VARCHAR(40), PRIMARY KEY (code))");
    FEngine->Exec("START TRANSACTION");
    SQLiteExec("BEGIN");
    for (const char* code : ChartCodes) {
      const std::string insert =
          std::string("INSERT INTO kamoku VALUES ('") + code + "', '勘定科目 " + code + "')";
      FEngine->Exec(insert);
      SQLiteExec(insert);
    }
    FEngine->Exec("COMMIT");
    SQLiteExec("COMMIT");
    std::printf("books: %d lines, cache %d MiB, %s, in %s\n", key.Lines, key.CacheMiB,
                key.Wal ? "WAL" : "rollback", FFolder.Path().c_str());
  }
  ~TBooks() {
    FSQLite.reset();
    FEngine.reset();
  }

  TEngineBooks& Engine() { return *FEngine; }
  sqlite3* SQLite() { return FSQLite->Handle(); }
  const std::vector<TJournalLine>& Lines() const { return FLines; }
  int32_t LastSlip() const { return FLines.back().SNo; }

  void SQLiteExec(const std::string& sql) {
    if (sqlite3_exec(SQLite(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(SQLite()));
  }

  // The slips deleted so far (each round of the delete takes new ones).
  int32_t DeletedUpTo = 0;

private:
  TKey FKey;
  TFolder FFolder;
  std::vector<TJournalLine> FLines;
  std::unique_ptr<TEngineBooks> FEngine;
  std::unique_ptr<TSQLiteJournal> FSQLite;
};

// The books of the benchmark running now; the last ones go when another
// configuration is asked for (each takes its disk and memory).
TBooks& Books(const benchmark::State& state) {
  static std::unique_ptr<TBooks> books;
  static TBooks::TKey current{};
  const TBooks::TKey key{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                         state.range(2) != 0};
  if (!books || !(current == key)) {
    books.reset();
    books = std::make_unique<TBooks>(key);
    current = key;
  }
  return *books;
}

void Check(benchmark::State& state, std::pair<int64_t, double> engine,
           std::pair<int64_t, double> sqlite) {
  if (engine.first != sqlite.first || std::abs(engine.second - sqlite.second) > 0.5)
    state.SkipWithError("the sides found different rows");
}

// The first day of a 3-day stretch, a different one each round.
int32_t StretchStart(int round) { return MonthStart(0) + (round * 37) % 360; }

void BM_Update3Days(benchmark::State& state) {
  TBooks& books = Books(state);
  TEngineChange engine(books.Engine(),
                       "UPDATE denpyou1 SET Lkingaku = Lkingaku + 1 "
                       "WHERE hizuke >= ? AND hizuke < ?");
  TStatement sqlite(books.SQLite(),
                    "UPDATE denpyou1 SET Lkingaku = Lkingaku + 1 "
                    "WHERE hizuke >= ?1 AND hizuke < ?2");
  TTimes e, s;
  int round = 0;
  for (auto _ : state) {
    const int32_t from = StretchStart(round++);
    std::pair<int64_t, double> er{0, 0}, sr{0, 0};
    Time(e, [&] { er.first = engine.Run(TParameters().Date(from).Date(from + 3)); });
    Time(s, [&] {
      sqlite3_bind_int(*sqlite, 1, from);
      sqlite3_bind_int(*sqlite, 2, from + 3);
      sr = Step(books.SQLite(), *sqlite);
    });
    Check(state, er, sr);
  }
  bench::ReportRace(state, e, s);
}

constexpr int Executions = 10000;

void BM_SlipPrepared(benchmark::State& state) {
  TBooks& books = Books(state);
  TEngineQuery engine(books.Engine(), "SELECT * FROM denpyou1 WHERE SNo = ?");
  TStatement sqlite(books.SQLite(), "SELECT * FROM denpyou1 WHERE SNo = ?1");
  TTimes e, s;
  for (auto _ : state) {
    std::pair<int64_t, double> er{0, 0}, sr{0, 0};
    Time(e, [&] {
      for (int i = 0; i < Executions; ++i) {
        const auto r = engine.Run(TParameters().Integer(1 + (i * 7919) % books.LastSlip()));
        er.first += r.first;
        er.second += r.second;
      }
    });
    Time(s, [&] {
      for (int i = 0; i < Executions; ++i) {
        sqlite3_bind_int(*sqlite, 1, 1 + (i * 7919) % books.LastSlip());
        const auto r = Step(books.SQLite(), *sqlite);
        sr.first += r.first;
        sr.second += r.second;
      }
    });
    Check(state, er, sr);
  }
  bench::ReportRace(state, e, s);
}

void BM_PrepareExecute(benchmark::State& state) {
  TBooks& books = Books(state);
  TTimes e, s;
  for (auto _ : state) {
    std::pair<int64_t, double> er{0, 0}, sr{0, 0};
    const auto sql = [&](int i) {
      return "SELECT Lkingaku FROM denpyou1 WHERE SNo = " +
             std::to_string(1 + (i * 7919) % books.LastSlip()) + " AND Sub_No = 2";
    };
    Time(e, [&] {
      for (int i = 0; i < Executions; ++i) {
        const auto r = books.Engine().Select(sql(i));
        er.first += r.first;
        er.second += r.second;
      }
    });
    Time(s, [&] {
      for (int i = 0; i < Executions; ++i) {
        const auto r = SQLiteQuery(books.SQLite(), sql(i));
        sr.first += r.first;
        sr.second += r.second;
      }
    });
    Check(state, er, sr);
  }
  bench::ReportRace(state, e, s);
}

void BM_Ledger10(benchmark::State& state) {
  TBooks& books = Books(state);
  const char* sql =
      "SELECT k.code, k.name, d.hizuke, d.SNo, d.Sub_No, d.Lkingaku FROM kamoku k, denpyou1 d "
      "WHERE d.Lcode = k.code AND k.code >= '11110' AND k.code <= '31110' "
      "ORDER BY k.code, d.hizuke, d.SNo, d.Sub_No";
  TEngineQuery engine(books.Engine(), sql);
  TStatement sqlite(books.SQLite(), sql);
  TTimes e, s;
  for (auto _ : state) {
    std::pair<int64_t, double> er, sr;
    Time(e, [&] { er = engine.Run(TParameters()); });
    Time(s, [&] { sr = Step(books.SQLite(), *sqlite); });
    Check(state, er, sr);
  }
  bench::ReportRace(state, e, s);
}

void BM_DeleteSlip1000(benchmark::State& state) {
  TBooks& books = Books(state);
  TEngineChange engine(books.Engine(), "DELETE FROM denpyou1 WHERE SNo = ?");
  TStatement sqlite(books.SQLite(), "DELETE FROM denpyou1 WHERE SNo = ?1");
  TTimes e, s;
  for (auto _ : state) {
    const int32_t first = books.DeletedUpTo + 1;
    books.DeletedUpTo += 1000;
    int64_t en = 0, sn = 0;
    Time(e, [&] {
      for (int32_t slip = first; slip < first + 1000; ++slip)
        en += engine.Run(TParameters().Integer(slip));
    });
    Time(s, [&] {
      for (int32_t slip = first; slip < first + 1000; ++slip) {
        sqlite3_bind_int(*sqlite, 1, slip);
        sn += Step(books.SQLite(), *sqlite).first;
      }
    });
    Check(state, {en, 0}, {sn, 0});
  }
  bench::ReportRace(state, e, s);
}

void BM_Insert10000(benchmark::State& state) {
  TBooks& books = Books(state);
  std::vector<TJournalLine> slips;
  std::mt19937 random(20260401);
  int32_t next = books.LastSlip() + 1;
  TEngineChange engine(books.Engine(),
                       "INSERT INTO denpyou1 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?)");
  TStatement sqlite(books.SQLite(),
                    "INSERT INTO denpyou1 VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,"
                    "?14,?15,?16,?17)");
  TTimes e, s;
  for (auto _ : state) {
    // 10000 new slips of 4 lines each, made of the books' own lines.
    slips.clear();
    for (int32_t slip = 0; slip < 10000; ++slip, ++next) {
      for (int32_t line = 1; line <= 4; ++line) {
        TJournalLine l = books.Lines()[random() % books.Lines().size()];
        l.SNo = next;
        l.SubNo = line;
        slips.push_back(std::move(l));
      }
    }
    std::vector<TParameters> parameters;
    parameters.reserve(slips.size());
    for (const TJournalLine& l : slips) parameters.push_back(LineParameters(l));
    int64_t en = 0, sn = 0;
    Time(e, [&] {
      books.Engine().Exec("START TRANSACTION");
      for (TParameters& p : parameters) en += engine.Run(p);
      books.Engine().Exec("COMMIT");
    });
    Time(s, [&] {
      books.SQLiteExec("BEGIN");
      for (const TJournalLine& l : slips) {
        BindLine(*sqlite, l);
        sn += Step(books.SQLite(), *sqlite).first;
      }
      books.SQLiteExec("COMMIT");
    });
    Check(state, {en, 0}, {sn, 0});
  }
  bench::ReportRace(state, e, s);
}

// --- Joins of small tables ---------------------------------------------------

// Tables on both sides in a folder of their own.
class TSmallTables {
public:
  TSmallTables() : FEngine(FFolder.Path(), 0) {
    if (sqlite3_open((FFolder.Path() + "small.db").c_str(), &FSQLite) != SQLITE_OK)
      throw std::runtime_error("no SQLite");
    SQLiteExec("PRAGMA synchronous=OFF");
  }
  ~TSmallTables() { sqlite3_close(FSQLite); }

  // `rows` rows (i, f(i), g(i)) in a table "name (id, x, y)" on both sides.
  void Table(const std::string& name, int rows, int (*x)(int, int), int (*y)(int, int), int salt) {
    const std::string create = "CREATE TABLE " + name + " (id INTEGER, x INTEGER, y INTEGER)";
    FEngine.Exec(create);
    SQLiteExec(create);
    FEngine.Exec("START TRANSACTION");
    SQLiteExec("BEGIN");
    for (int i = 0; i < rows; ++i) {
      const std::string insert = "INSERT INTO " + name + " VALUES (" + std::to_string(i) + ", " +
                                 std::to_string(x(i, salt)) + ", " + std::to_string(y(i, salt)) +
                                 ")";
      FEngine.Exec(insert);
      SQLiteExec(insert);
    }
    FEngine.Exec("COMMIT");
    SQLiteExec("COMMIT");
  }

  TEngineBooks& Engine() { return FEngine; }
  sqlite3* SQLite() { return FSQLite; }
  void SQLiteExec(const std::string& sql) {
    if (sqlite3_exec(FSQLite, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FSQLite));
  }

private:
  TFolder FFolder;
  TEngineBooks FEngine;
  sqlite3* FSQLite = nullptr;
};

void Race(benchmark::State& state, TSmallTables& tables, const std::string& sql, TTimes& engine,
          TTimes& sqlite) {
  std::pair<int64_t, double> er, sr;
  Time(engine, [&] { er = tables.Engine().Select(sql); });
  Time(sqlite, [&] { sr = SQLiteQuery(tables.SQLite(), sql); });
  Check(state, er, sr);
}

// 24, or KORVAL_CHAIN_TABLES for another length.
int ChainTableCount() {
  const char* text = std::getenv("KORVAL_CHAIN_TABLES");
  return text != nullptr ? std::max(2, std::atoi(text)) : 24;
}

void BM_ChainJoin24(benchmark::State& state) {
  static std::unique_ptr<TSmallTables> tables;
  static const int ChainTables = ChainTableCount();
  if (!tables) {
    tables = std::make_unique<TSmallTables>();
    for (int t = 1; t <= ChainTables; ++t)
      tables->Table(
          "c" + std::to_string(t), 10, [](int i, int) { return i; },
          [](int i, int salt) { return (i + salt) % 10; }, t);
  }
  // FROM names the odd tables of the chain first, then the even ones.
  std::string from, where;
  for (const int first : {1, 2})
    for (int t = first; t <= ChainTables; t += 2)
      from += (from.empty() ? "c" : ", c") + std::to_string(t);
  for (int t = 2; t <= ChainTables; ++t)
    where += (t > 2 ? " AND c" : "c") + std::to_string(t) + ".x = c" + std::to_string(t - 1) + ".y";
  const std::string sql = "SELECT COUNT(*) FROM " + from + " WHERE " + where;
  TTimes e, s;
  for (auto _ : state) Race(state, *tables, sql, e, s);
  bench::ReportRace(state, e, s);
}

// The three tables' FROM orders.
const char* const ThreeOrders[] = {"ta, tb, tc", "ta, tc, tb", "tb, ta, tc",
                                   "tb, tc, ta", "tc, ta, tb", "tc, tb, ta"};

void BM_ThreeTables(benchmark::State& state) {
  static std::unique_ptr<TSmallTables> tables;
  static std::array<double, std::size(ThreeOrders)> engineMs{};
  if (!tables) {
    tables = std::make_unique<TSmallTables>();
    for (const char* name : {"ta", "tb", "tc"})
      tables->Table(
          name, 4000, [](int i, int) { return i; }, [](int i, int) { return i; }, 0);
  }
  const auto order = static_cast<size_t>(state.range(0));
  const std::string sql = std::string("SELECT COUNT(*) FROM ") + ThreeOrders[order] +
                          " WHERE tc.x = tb.x AND tc.y = ta.y";
  TTimes e, s;
  Race(state, *tables, sql, e, s);  // the tables opened and read once
  e = s = TTimes{};
  for (auto _ : state) Race(state, *tables, sql, e, s);
  bench::ReportRace(state, e, s);
  engineMs[order] = e.Cpu * 1000 / static_cast<double>(state.iterations());
  double best = engineMs[order];
  for (const double ms : engineMs)
    if (ms > 0) best = std::min(best, ms);
  // Against the best order measured so far (all of them by the last), by
  // CPU time.
  state.counters["best_ratio"] = best > 0 ? engineMs[order] / best : 0;
  state.SetLabel(ThreeOrders[order]);
}

// Every journal row per configuration, the changing rows last (the delete
// and the insert leave the books changed for what follows).
bool Register() {
  std::vector<int64_t> sizes{100000};
  if (const char* million = std::getenv("KORVAL_JOURNAL_MILLION");
      million != nullptr && std::string(million) == "1")
    sizes.push_back(1000000);
  const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
      {"Update3Days", BM_Update3Days},       {"SlipPrepared", BM_SlipPrepared},
      {"PrepareExecute", BM_PrepareExecute}, {"Ledger10", BM_Ledger10},
      {"DeleteSlip1000", BM_DeleteSlip1000}, {"Insert10000", BM_Insert10000}};
  for (const int64_t size : sizes) {
    for (const int64_t cache : {0, 64}) {
      for (const int64_t wal : {0, 1}) {
        for (const auto& [name, function] : rows) {
          benchmark::RegisterBenchmark(name, function)
              ->Args({size, cache, wal})
              ->ArgNames({"lines", "cache_mib", "wal"})
              ->Unit(benchmark::kMillisecond)
              ->Iterations(name == std::string("Update3Days") ? 5
                           : name == std::string("DeleteSlip1000") ||
                                   name == std::string("Insert10000")
                               ? 1
                               : 3);
        }
      }
    }
  }
  benchmark::RegisterBenchmark("ChainJoin24", BM_ChainJoin24)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("ThreeTables", BM_ThreeTables)
      ->DenseRange(0, static_cast<int64_t>(std::size(ThreeOrders)) - 1)
      ->ArgName("order")
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  return true;
}

const bool Registered = Register();

}  // namespace
}  // namespace korval::journal_race
