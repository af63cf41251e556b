// The trial balance screen's query through the query component, raced
// against SQLite and against the engine's own layers on the same data:
// the work account table "kamoku" (40 columns, 400 accounts, primary key
// "code", index "FlgCBcode" on FlgC, FlgB, code), and the balance sheet
// page's text
//
//   Select * from kamoku
//    where FlgB=1
//    Order By FlgC,code
//
// opened, read row by row (the account code as text and the two amounts
// "前残高" and "残高合計", as the grid reads them) and closed, as the
// screen does each time the period changes. Per round, each side:
//
//   query      TKORVALQuery: SQL set once, Open, walk, Close (prepared and
//              run each time, as the program does)
//   statement  the engine statement alone: prepare, execute, walk its
//              result cursor with the cursor's field reads
//   cursor     no SQL: the table's cursor on "FlgCBcode", every record
//              read, those with FlgB = 1 kept (the order the query gives)
//   sqlite     prepare, step, three column reads, finalize
//
// Counters give each side in microseconds of the thread's CPU time a round
// (steadier than the clock on a shared machine; no side waits on the disk:
// nothing is forced to it) and the ratios query / sqlite, query /
// statement and query / cursor.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_prepared_statement.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/support/coding.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"

namespace korval {
namespace {

constexpr int32_t AccountCount = 400;

const char* const QueryText = "Select * from kamoku\r\n where FlgB=1\r\n Order By FlgC,code";

// The work account table's columns: code, name, the 13 attribute flags,
// the 21 figures, then the prior year's columns and SNo.
struct TColumn {
  const char* Name;
  fw::TFieldType Type;
  int Size;
};

std::vector<TColumn> KamokuColumns() {
  using fw::TFieldType;
  std::vector<TColumn> columns = {{"code", TFieldType::ftString, 5},
                                  {"科目名", TFieldType::ftString, 40}};
  for (const char* flag : {"FlgA", "FlgB", "FlgC", "FlgD", "FlgE", "FlgF", "FlgG", "FlgH", "FlgI",
                           "FlgJ", "FlgK", "FlgL", "FlgAN"}) {
    columns.push_back({flag, TFieldType::ftSmallint, 0});
  }
  for (const char* money : {"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "補正額５",
                            "予算", "前年度予算", "予算増減額", "期首繰越", "前残高", "借方",
                            "貸方", "残高", "残高合計", "差異"}) {
    columns.push_back({money, TFieldType::ftCurrency, 0});
  }
  columns.push_back({"比", TFieldType::ftFloat, 0});
  columns.push_back({"次年度予算", TFieldType::ftCurrency, 0});
  columns.push_back({"予算増減額２", TFieldType::ftCurrency, 0});
  columns.push_back({"注記", TFieldType::ftString, 40});
  columns.push_back({"注記２", TFieldType::ftString, 40});
  columns.push_back({"前年実績", TFieldType::ftCurrency, 0});
  columns.push_back({"差異２", TFieldType::ftCurrency, 0});
  columns.push_back({"実績比", TFieldType::ftFloat, 0});
  columns.push_back({"SNo", TFieldType::ftInteger, 0});
  return columns;
}

// Account i: code "1" followed by i in four digits, FlgB 1 or 2 in turn,
// FlgC the group of twenty, amounts from i.
std::string AccountCode(int i) {
  std::string digits = std::to_string(i);
  return "1" + std::string(4 - digits.size(), '0') + digits;
}
int16_t FlagB(int i) { return int16_t(i % 2 + 1); }
int16_t FlagC(int i) { return int16_t((AccountCount - i) / 20); }
double Amount(int i, int column) { return 1000.0 * i + column; }

// A folder with "kamoku" through the components (database "BENCH" of the
// default session) and in SQLite.
class TTrialBalanceRace {
public:
  TTrialBalanceRace() {
    FFolder = std::filesystem::temp_directory_path() / ("korval_trial_" + std::to_string(getpid()));
    std::filesystem::create_directories(FFolder);
    FDatabase = std::make_unique<TKORVALDatabase>();
    FDatabase->SetDatabaseName("BENCH");
    FDatabase->SetDirectory(FFolder.string());
    FDatabase->Open();
    CreateEngineTable();
    CreateSQLiteTable();
  }
  ~TTrialBalanceRace() {
    if (FSQLite != nullptr) sqlite3_close(FSQLite);
    FDatabase.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TKORVALDatabase& Database() { return *FDatabase; }
  sqlite3* SQLite() { return FSQLite; }

private:
  void CreateEngineTable() {
    TKORVALTable table;
    table.SetDatabaseName("BENCH");
    table.SetTableName("kamoku");
    for (const TColumn& column : KamokuColumns()) {
      table.TableFieldDefs().Add(column.Name, column.Type, column.Size);
    }
    table.IndexDefs().Add("", "code", fw::ixPrimary | fw::ixUnique);
    table.IndexDefs().Add("FlgCBcode", "FlgC;FlgB;code", 0);
    table.CreateTable();
    table.Open();
    const std::vector<TColumn> columns = KamokuColumns();
    for (int i = 0; i < AccountCount; ++i) {
      table.Append();
      table.FieldByName("code")->SetAsString(AccountCode(i));
      table.FieldByName("科目名")->SetAsString("勘定科目" + std::to_string(i));
      table.FieldByName("FlgB")->SetAsInteger(FlagB(i));
      table.FieldByName("FlgC")->SetAsInteger(FlagC(i));
      for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].Type == fw::TFieldType::ftCurrency) {
          table.Fields(int(c))->SetAsFloat(Amount(i, int(c)));
        }
      }
      table.Post();
    }
  }

  void CreateSQLiteTable() {
    const std::string file = (FFolder / "trial.db").string();
    if (sqlite3_open(file.c_str(), &FSQLite) != SQLITE_OK) throw std::runtime_error("sqlite");
    const std::vector<TColumn> columns = KamokuColumns();
    std::string create = "CREATE TABLE kamoku (";
    std::string insert = "INSERT INTO kamoku VALUES (";
    for (size_t c = 0; c < columns.size(); ++c) {
      const char* type = columns[c].Type == fw::TFieldType::ftString     ? "VARCHAR"
                         : columns[c].Type == fw::TFieldType::ftCurrency ? "MONEY"
                         : columns[c].Type == fw::TFieldType::ftFloat    ? "FLOAT"
                                                                         : "INTEGER";
      create += std::string(c ? ", \"" : "\"") + columns[c].Name + "\" " + type;
      insert += c ? ", ?" : "?";
    }
    Exec(create + ", PRIMARY KEY (code))");
    Exec("CREATE INDEX FlgCBcode ON kamoku (FlgC, FlgB, code)");
    Exec("BEGIN");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(FSQLite, (insert + ")").c_str(), -1, &statement, nullptr);
    for (int i = 0; i < AccountCount; ++i) {
      sqlite3_reset(statement);
      for (size_t c = 0; c < columns.size(); ++c) {
        const int slot = int(c) + 1;
        const std::string name = columns[c].Name;
        if (name == "code") {
          sqlite3_bind_text(statement, slot, AccountCode(i).c_str(), -1, SQLITE_TRANSIENT);
        } else if (name == "科目名") {
          const std::string text = "勘定科目" + std::to_string(i);
          sqlite3_bind_text(statement, slot, text.c_str(), -1, SQLITE_TRANSIENT);
        } else if (name == "FlgB") {
          sqlite3_bind_int(statement, slot, FlagB(i));
        } else if (name == "FlgC") {
          sqlite3_bind_int(statement, slot, FlagC(i));
        } else if (columns[c].Type == fw::TFieldType::ftCurrency) {
          sqlite3_bind_double(statement, slot, Amount(i, int(c)));
        } else {
          sqlite3_bind_null(statement, slot);
        }
      }
      if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
    }
    sqlite3_finalize(statement);
    Exec("COMMIT");
  }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(FSQLite, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(FSQLite));
    }
  }

  std::filesystem::path FFolder;
  std::unique_ptr<TKORVALDatabase> FDatabase;
  sqlite3* FSQLite = nullptr;
};

// CPU seconds of this thread that `body` took.
template <typename Body>
double CpuSeconds(Body&& body) {
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  body();
  return now() - start;
}

TTrialBalanceRace& Race() {
  static TTrialBalanceRace race;
  return race;
}

// What each side read: rows, the length of the codes and Σ of the amounts.
struct TTotals {
  int64_t Rows = 0;
  int64_t CodeBytes = 0;
  double Sum = 0;
  bool operator==(const TTotals&) const = default;
};

TTotals ThroughQuery(TKORVALQuery& query) {
  TTotals totals;
  query.Open();
  fw::TField* code = query.FieldByName("code");
  fw::TField* opening = query.FieldByName("前残高");
  fw::TField* balance = query.FieldByName("残高合計");
  for (; !query.Eof(); query.Next()) {
    totals.CodeBytes += int64_t(code->AsString().size());
    totals.Sum += opening->AsFloat() + balance->AsFloat();
    ++totals.Rows;
  }
  query.Close();
  return totals;
}

// The field numbers of the three columns read, 1-based.
struct TReadFields {
  uint16_t Code = 0, Opening = 0, Balance = 0, FlgB = 0;
  explicit TReadFields(TDataCursor& cursor) {
    for (uint16_t n = 1; n <= cursor.FieldCount(); ++n) {
      const std::string name = FromEngineText(cursor.Definitions().GetFieldDefinition(n).FieldName);
      if (name == "code") Code = n;
      if (name == "前残高") Opening = n;
      if (name == "残高合計") Balance = n;
      if (name == "FlgB") FlgB = n;
    }
  }
};

// One record's three values, as the component's fields would give them.
void ReadRecord(TDataCursor& cursor, const TReadFields& fields, const uint8_t* record,
                TTotals& totals) {
  uint8_t value[64];
  bool blank = false;
  cursor.Values().GetField(fields.Code, record, value, blank);
  totals.CodeBytes += int64_t(FromEngineText(reinterpret_cast<const char*>(value)).size());
  cursor.Values().GetField(fields.Opening, record, value, blank);
  totals.Sum += DecodeDouble(value);
  cursor.Values().GetField(fields.Balance, record, value, blank);
  totals.Sum += DecodeDouble(value);
  ++totals.Rows;
}

TTotals ThroughStatement(TStorageDirectory& directory) {
  TTotals totals;
  TPreparedStatement statement(*Race().Database().Handle(), ToEngineText(QueryText), 1, 1, false,
                               -1);
  statement.Execute(directory);
  TDataCursor& result = *statement.ResultCursor();
  const TReadFields fields(result);
  std::vector<uint8_t> record(result.RecordSize());
  result.Navigation().SetToBegin();
  while (result.Navigation().GetNextRecord(record.data()) == 0)
    ReadRecord(result, fields, record.data(), totals);
  return totals;
}

TTotals ThroughCursor(TDataCursor& cursor, const TReadFields& fields) {
  TTotals totals;
  std::vector<uint8_t> record(cursor.RecordSize());
  uint8_t flag[4];
  bool blank = false;
  cursor.Navigation().SetToBegin();
  while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
    cursor.Values().GetField(fields.FlgB, record.data(), flag, blank);
    if (DecodeFixed16(flag) == 1) ReadRecord(cursor, fields, record.data(), totals);
  }
  return totals;
}

TTotals ThroughSQLite(sqlite3* db) {
  TTotals totals;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM kamoku WHERE FlgB=1 ORDER BY FlgC, code", -1,
                         &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  // code, 前残高 and 残高合計 by position.
  const std::vector<TColumn> columns = KamokuColumns();
  int opening = 0, balance = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (std::string(columns[c].Name) == "前残高") opening = int(c);
    if (std::string(columns[c].Name) == "残高合計") balance = int(c);
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    totals.CodeBytes += sqlite3_column_bytes(statement, 0);
    totals.Sum +=
        sqlite3_column_double(statement, opening) + sqlite3_column_double(statement, balance);
    ++totals.Rows;
  }
  sqlite3_finalize(statement);
  return totals;
}

void BM_TrialBalanceQuery(benchmark::State& state) {
  TTrialBalanceRace& race = Race();
  TKORVALQuery query;
  query.SetDatabaseName("BENCH");
  query.SetSQL(QueryText);
  TStorageDirectory directory(*race.Database().Handle());
  TDataCursor cursor(directory);
  cursor.Naming().SetTableName("kamoku");
  cursor.OpenCursor();
  cursor.Indexes().SetIndexName("FlgCBcode");
  const TReadFields fields(cursor);
  double seconds[4] = {};
  for (auto _ : state) {
    TTotals totals[4];
    seconds[0] += CpuSeconds([&] { totals[0] = ThroughQuery(query); });
    seconds[1] += CpuSeconds([&] { totals[1] = ThroughStatement(directory); });
    seconds[2] += CpuSeconds([&] { totals[2] = ThroughCursor(cursor, fields); });
    seconds[3] += CpuSeconds([&] { totals[3] = ThroughSQLite(race.SQLite()); });
    if (!(totals[0] == totals[1] && totals[0] == totals[2] && totals[0].Rows == totals[3].Rows &&
          totals[0].Sum == totals[3].Sum && totals[0].Rows == AccountCount / 2)) {
      state.SkipWithError("the sides read different rows");
      break;
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  const char* names[4] = {"query_us", "statement_us", "cursor_us", "sqlite_us"};
  for (int i = 0; i < 4; ++i) state.counters[names[i]] = seconds[i] * 1e6 / rounds;
  state.counters["query/sqlite"] = seconds[0] / seconds[3];
  state.counters["query/statement"] = seconds[0] / seconds[1];
  state.counters["query/cursor"] = seconds[0] / seconds[2];
}

BENCHMARK(BM_TrialBalanceQuery)->Name("TrialBalance/query")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korval
