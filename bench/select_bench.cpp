// SELECT over the journal-line table "denpyou1" (100000 lines, primary key
// SNo, Sub_No, index "hizuke"), raced against SQLite on the same data in the
// same run:
//
//   MonthBySlip      a month's lines by date, ordered by slip number
//   AccountByDate    the lines of one account (no index), ordered by date
//   CountUnindexed   a count with a WHERE on the unindexed "Lkingaku"
//   PrepareExecute   prepare and execute of a small statement, 10000 times
//   TrialBalance     GROUP BY the debit account with SUM of debit and credit
//   SubcodeAccount   GROUP BY sub-code and account (the shape of the
//                    department breakdown; the table has no department)
//   FullScanSum      SUM over every line: the engine's own full scan, the
//                    measure the grouped statements are held to
//   LedgerJoin       one account's lines with the names of both their
//                    accounts: the lines joined to the chart of accounts
//                    ("kamoku", 400 accounts) twice, by date
//   JournalJoin      every line with both account names (the journal list)
//
// The first three are prepared once and executed each round; the first two
// run canned (the rows written to a result table in the private folder) and
// live (the table's cursor under its filter, in the order of the index that
// serves ORDER BY), reading every row. SQLite prepares its statement each
// round. Counters give each side in milliseconds and ratio = engine /
// SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/journal_race/journal_engine_side.h"
#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"
#include "bench/race_timing.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/statement_execution.h"

namespace korval::journal_race {
namespace {

// The statement side: an engine of its own on a copy of the journal's
// files.
class TSqlJournal : private TEngineSide {
public:
  TSqlJournal(const AnsiString& folder, const AnsiString& privateFolder) : TEngineSide(0) {
    FSession->SetPrivateDirectory(privateFolder);
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", folder, SharedDirectoryTables());
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }
  ~TSqlJournal() {
    FDirectory.reset();
    FDatabase.reset();
  }

  // A statement prepared once and executed by each round.
  struct TPrepared {
    TPrepared(TSqlJournal& journal, const std::string& sql, bool live)
        : Statement(*journal.FDatabase) {
      Statement.SetWantLiveResult(live);
      Statement.PrepareStatement(sql);
      Select = std::make_unique<TSingleTableSelect>(Statement, *journal.FDirectory);
    }
    TQueryStatement Statement;
    std::unique_ptr<TSingleTableSelect> Select;
  };

  // The rows of the statement and Σ of its last column.
  static std::pair<double, int64_t> Execute(TPrepared& prepared) {
    const TSelectResult result = prepared.Select->Execute();
    double sum = 0;
    for (const auto& row : result.Rows) sum += row.back().Number();
    return {sum, static_cast<int64_t>(result.Rows.size())};
  }

  // A statement that reads no rows (CREATE TABLE, INSERT).
  void Exec(const std::string& sql) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(sql);
    ExecuteNonSelectStatement(statement, *FDirectory);
  }

  // `sql` prepared and executed once.
  std::pair<double, int64_t> Run(const std::string& sql, bool live) {
    TPrepared prepared(*this, sql, live);
    return Execute(prepared);
  }

private:
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
};

class TSelectRace {
public:
  TSelectRace() : FLines(MakeJournal()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korval_select_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    for (const char* sub : {"cursor", "sql", "tmp"})
      std::filesystem::create_directory(FFolder + sub);
    AnsiString cursorPath, sqlPath, tmpPath;
    if (!FromNativePath(FFolder + "cursor/", cursorPath) ||
        !FromNativePath(FFolder + "sql/", sqlPath) || !FromNativePath(FFolder + "tmp/", tmpPath))
      throw std::runtime_error("no path");
    {
      // The cursor side writes the table; its files are copied while it is
      // open, since it deletes the table when it closes.
      TCursorJournal writer(cursorPath, FLines);
      writer.Create();
      writer.AppendAll(true);
      for (const auto& entry : std::filesystem::directory_iterator(FFolder + "cursor")) {
        if (entry.path().stem() == "denpyou1")
          std::filesystem::copy_file(entry.path(),
                                     FFolder + "sql/" + entry.path().filename().string());
      }
    }
    FEngine = std::make_unique<TSqlJournal>(sqlPath, tmpPath);
    FSQLite = std::make_unique<TSQLiteJournal>(FFolder + "race.db");
    FSQLite->Create();
    FSQLite->AppendAll(FLines);
    MakeAccounts();
    std::printf("select race: %d lines in %s\n", LineCount, FFolder.c_str());
  }
  ~TSelectRace() {
    FEngine.reset();
    FSQLite.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  TSqlJournal& Engine() { return *FEngine; }

  // The chart of accounts on both sides: every code the lines use and more,
  // 400 in all, each with its name.
  void MakeAccounts() {
    const char* create =
        "CREATE TABLE kamoku (code VARCHAR(5), name VARCHAR(40), PRIMARY KEY (code))";
    FEngine->Exec(create);
    Exec(create);
    std::vector<std::string> codes;
    for (const TJournalLine& line : FLines)
      for (const std::string* code : {&line.Lcode, &line.Rcode})
        if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    for (int filler = 70000; codes.size() < 400; ++filler) codes.push_back(std::to_string(filler));
    Exec("BEGIN");
    for (const std::string& code : codes) {
      const std::string insert =
          "INSERT INTO kamoku VALUES ('" + code + "', 'account " + code + "')";
      FEngine->Exec(insert);
      Exec(insert);
    }
    Exec("COMMIT");
  }

  std::pair<double, int64_t> SQLite(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FSQLite->Handle(), sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FSQLite->Handle()));
    std::pair<double, int64_t> result{0, 0};
    const int last = sqlite3_column_count(statement) - 1;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      result.first += sqlite3_column_double(statement, last);
      ++result.second;
    }
    sqlite3_finalize(statement);
    return result;
  }

private:
  void Exec(const std::string& sql) {
    if (sqlite3_exec(FSQLite->Handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FSQLite->Handle()));
  }

  std::vector<TJournalLine> FLines;
  std::string FFolder;
  std::unique_ptr<TSqlJournal> FEngine;
  std::unique_ptr<TSQLiteJournal> FSQLite;
};

TSelectRace& Race() {
  static TSelectRace race;
  return race;
}

using bench::Seconds;

// One race of a statement prepared once and executed each round; both
// sides must find the same rows.
void RunPrepared(benchmark::State& state, const std::string& engineSql, const char* sqliteSql,
                 bool live) {
  TSelectRace& race = Race();
  TSqlJournal::TPrepared prepared(race.Engine(), engineSql, live);
  double engine = 0, sqlite = 0;
  for (auto _ : state) {
    std::pair<double, int64_t> e, s;
    engine += Seconds([&] { e = TSqlJournal::Execute(prepared); });
    sqlite += Seconds([&] { s = race.SQLite(sqliteSql); });
    if (e.second != s.second || std::abs(e.first - s.first) > 0.5)
      state.SkipWithError("the sides found different rows");
  }
  bench::ReportRace(state, engine, sqlite);
}

// One race of prepare and execute, `repeat` times a round; both sides must
// find the same rows.
void Run(benchmark::State& state, const std::string& engineSql, const char* sqliteSql, bool live,
         int repeat = 1) {
  TSelectRace& race = Race();
  double engine = 0, sqlite = 0;
  for (auto _ : state) {
    std::pair<double, int64_t> e, s;
    engine += Seconds([&] {
      for (int i = 0; i < repeat; ++i) e = race.Engine().Run(engineSql, live);
    });
    sqlite += Seconds([&] {
      for (int i = 0; i < repeat; ++i) s = race.SQLite(sqliteSql);
    });
    if (e.second != s.second || std::abs(e.first - s.first) > 0.5)
      state.SkipWithError("the sides found different rows");
  }
  bench::ReportRace(state, engine, sqlite);
}

const char* const MONTH_ENGINE =
    "SELECT SNo, Sub_No, Lcode, Lkingaku FROM denpyou1 "
    "WHERE hizuke >= '2025-06-01' AND hizuke < '2025-07-01' ORDER BY SNo";
const char* const MONTH_SQLITE =
    "SELECT SNo, Sub_No, Lcode, Lkingaku FROM denpyou1 "
    "WHERE hizuke >= 739403 AND hizuke < 739433 ORDER BY SNo";
const char* const ACCOUNT_ENGINE =
    "SELECT hizuke, SNo, Sub_No, Lkingaku FROM denpyou1 WHERE Lcode = '11110' ORDER BY hizuke";
const char* const ACCOUNT_SQLITE =
    "SELECT hizuke, SNo, Sub_No, Lkingaku FROM denpyou1 WHERE Lcode = '11110' "
    "ORDER BY hizuke, SNo, Sub_No";

void BM_MonthBySlipCanned(benchmark::State& state) {
  RunPrepared(state, MONTH_ENGINE, MONTH_SQLITE, false);
}
void BM_MonthBySlipLive(benchmark::State& state) {
  RunPrepared(state, MONTH_ENGINE, MONTH_SQLITE, true);
}
void BM_AccountByDateCanned(benchmark::State& state) {
  RunPrepared(state, ACCOUNT_ENGINE, ACCOUNT_SQLITE, false);
}
void BM_AccountByDateLive(benchmark::State& state) {
  RunPrepared(state, ACCOUNT_ENGINE, ACCOUNT_SQLITE, true);
}
void BM_CountUnindexed(benchmark::State& state) {
  RunPrepared(state, "SELECT COUNT(*) FROM denpyou1 WHERE Lkingaku > 4000000",
              "SELECT COUNT(*) FROM denpyou1 WHERE Lkingaku > 4000000", false);
}
// 10000, or KORVAL_SELECT_REPEATS for a shorter run.
int PrepareRepeats() {
  const char* text = std::getenv("KORVAL_SELECT_REPEATS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 10000;
}

void BM_PrepareExecute(benchmark::State& state) {
  Run(state, "SELECT Lkingaku FROM denpyou1 WHERE SNo = 100 AND Sub_No = 1",
      "SELECT Lkingaku FROM denpyou1 WHERE SNo = 100 AND Sub_No = 1", false, PrepareRepeats());
}

void BM_TrialBalance(benchmark::State& state) {
  const char* sql =
      "SELECT Lcode, SUM(Lkingaku), COUNT(*), SUM(Rkingaku) FROM denpyou1 GROUP BY Lcode";
  RunPrepared(state, sql, sql, false);
}
void BM_SubcodeAccount(benchmark::State& state) {
  const char* sql =
      "SELECT LHcode, Lcode, SUM(Lkingaku) FROM denpyou1 GROUP BY LHcode, Lcode "
      "ORDER BY LHcode, Lcode";
  RunPrepared(state, sql, sql, false);
}
void BM_FullScanSum(benchmark::State& state) {
  const char* sql = "SELECT SUM(Lkingaku) FROM denpyou1";
  RunPrepared(state, sql, sql, false);
}

const char* const LEDGER_JOIN =
    "SELECT d.SNo, d.Sub_No, d.hizuke, a.name, b.name, d.Lkingaku FROM denpyou1 d "
    "LEFT JOIN kamoku a ON d.Lcode = a.code LEFT JOIN kamoku b ON d.Rcode = b.code "
    "WHERE d.Lcode = '11110' ORDER BY d.hizuke, d.SNo, d.Sub_No";
const char* const JOURNAL_JOIN =
    "SELECT d.SNo, d.Sub_No, a.name, b.name, d.Lkingaku FROM denpyou1 d "
    "LEFT JOIN kamoku a ON d.Lcode = a.code LEFT JOIN kamoku b ON d.Rcode = b.code";

void BM_LedgerJoin(benchmark::State& state) { RunPrepared(state, LEDGER_JOIN, LEDGER_JOIN, false); }
void BM_JournalJoin(benchmark::State& state) {
  RunPrepared(state, JOURNAL_JOIN, JOURNAL_JOIN, false);
}

BENCHMARK(BM_LedgerJoin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JournalJoin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SubcodeAccount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullScanSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MonthBySlipCanned)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MonthBySlipLive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AccountByDateCanned)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AccountByDateLive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountUnindexed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PrepareExecute)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace korval::journal_race
