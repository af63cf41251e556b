// Walking the journal through the table component against the cursor it
// drives: 100 000 lines in primary-key order, two field reads per line (the
// slip number and the amount), once through a TDataCursor with the engine's
// field reads and once through TKORVALTable with TField::AsInteger and
// AsCurrency, as the program's totals read them.
//
//   Walk/cursor   GetNextRecord and two GetField per line
//   Walk/table    Next and two field reads per line
//   Query/select  a query component opening a SELECT of half the journal
//                 (WHERE Sub_No = 1, a canned result) and walking its rows
//                 with the same two reads
//   Grid/page     the screens' grid model over the table component, every
//                 cell of a 40-row, 6-column window read, a page at a time
//                 from the first line to the last (items: rows shown)
//
// The table's figure per line should stay under 150 ns, about twice the
// cursor's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dataset_model.h"

namespace korval {
namespace {

constexpr int32_t LineCount = 100000;

// A folder with "denpyou1" of LineCount lines, and the database component
// "BENCH" on it in the default session.
class TJournalFolder {
public:
  TJournalFolder() {
    FFolder = std::filesystem::temp_directory_path() / ("korval_walk_" + std::to_string(getpid()));
    std::filesystem::create_directories(FFolder);
    FDatabase = std::make_unique<TKORVALDatabase>();
    FDatabase->SetDatabaseName("BENCH");
    FDatabase->SetDirectory(FFolder.string());
    FDatabase->Open();
    TKORVALTable table;
    table.SetDatabaseName("BENCH");
    table.SetTableName("denpyou1");
    table.TableFieldDefs().Add("SNo", fw::TFieldType::ftInteger);
    table.TableFieldDefs().Add("Sub_No", fw::TFieldType::ftInteger);
    table.TableFieldDefs().Add("hizuke", fw::TFieldType::ftDate);
    table.TableFieldDefs().Add("Lcode", fw::TFieldType::ftString, 5);
    table.TableFieldDefs().Add("Lkingaku", fw::TFieldType::ftCurrency);
    table.TableFieldDefs().Add("tekiyou1", fw::TFieldType::ftString, 40);
    table.IndexDefs().Add("", "SNo;Sub_No", fw::ixPrimary | fw::ixUnique);
    table.CreateTable();
    Fill();
  }
  ~TJournalFolder() {
    FDatabase.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TKORVALDatabase& Database() { return *FDatabase; }

private:
  void Fill() {
    TStorageDirectory directory(*FDatabase->Handle());
    TDataCursor cursor(directory);
    cursor.Naming().SetTableName("denpyou1");
    cursor.Mode().Exclusive = true;
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    uint8_t value[48] = {};
    const AnsiString text = ToEngineText("会費収入");
    for (int32_t i = 0; i < LineCount; ++i) {
      cursor.Writer().InitRecord(record.data());
      EncodeFixed32(value, uint32_t(i / 2 + 1));
      cursor.Values().PutField(1, record.data(), value);
      EncodeFixed32(value, uint32_t(i % 2 + 1));
      cursor.Values().PutField(2, record.data(), value);
      EncodeFixed32(value, uint32_t(739000 + i % 365));
      cursor.Values().PutField(3, record.data(), value);
      EncodeDouble(value, 1000.0 + i);
      cursor.Values().PutField(5, record.data(), value);
      std::memcpy(value, text.c_str(), text.size() + 1);
      cursor.Values().PutField(6, record.data(), value);
      cursor.Writer().AppendRecord(record.data());
    }
    cursor.Writer().FlushBuffers({}, true);
  }

  std::filesystem::path FFolder;
  std::unique_ptr<TKORVALDatabase> FDatabase;
};

TJournalFolder& Folder() {
  static TJournalFolder folder;
  return folder;
}

void BM_WalkCursor(benchmark::State& state) {
  TStorageDirectory directory(*Folder().Database().Handle());
  TDataCursor cursor(directory);
  cursor.Naming().SetTableName("denpyou1");
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  uint8_t value[16];
  bool blank = false;
  for (auto _ : state) {
    int64_t sum = 0;
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      cursor.Values().GetField(1, record.data(), value, blank);
      sum += int32_t(DecodeFixed32(value));
      cursor.Values().GetField(5, record.data(), value, blank);
      sum += int64_t(DecodeDouble(value));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * LineCount);
}

void BM_WalkTable(benchmark::State& state) {
  Folder();  // the database component "BENCH" first
  TKORVALTable table;
  table.SetDatabaseName("BENCH");
  table.SetTableName("denpyou1");
  table.Open();
  fw::TField* sno = table.FieldByName("SNo");
  fw::TField* amount = table.FieldByName("Lkingaku");
  for (auto _ : state) {
    int64_t sum = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      sum += sno->AsInteger();
      sum += amount->AsCurrency().Raw();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * LineCount);
}

void BM_QuerySelect(benchmark::State& state) {
  Folder();
  TKORVALQuery query;
  query.SetDatabaseName("BENCH");
  query.SetSQL("SELECT SNo, Lkingaku, tekiyou1 FROM denpyou1 WHERE Sub_No = 1");
  int64_t rows = 0;
  for (auto _ : state) {
    query.Open();
    fw::TField* sno = query.FieldByName("SNo");
    fw::TField* amount = query.FieldByName("Lkingaku");
    int64_t sum = 0;
    for (; !query.Eof(); query.Next()) {
      sum += sno->AsInteger();
      sum += amount->AsCurrency().Raw();
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    query.Close();
  }
  state.SetItemsProcessed(rows);
}

void BM_GridPaging(benchmark::State& state) {
  constexpr int windowRows = 40;
  Folder();
  TKORVALTable table;
  table.SetDatabaseName("BENCH");
  table.SetTableName("denpyou1");
  table.Open();
  fw::TDataSource source;
  source.SetDataSet(&table);
  fw::TDataSetModel model;
  model.SetDataSource(&source);
  model.SetVisibleRows(windowRows);
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t characters = 0;
    table.First();
    while (true) {
      for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
          characters += model.data(model.index(r, c)).toString().size();
        }
      }
      rows += model.rowCount();
      if (table.Eof()) break;
      table.MoveBy(windowRows);
    }
    benchmark::DoNotOptimize(characters);
  }
  state.SetItemsProcessed(rows);
}

BENCHMARK(BM_WalkCursor)->Name("Walk/cursor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTable)->Name("Walk/table")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySelect)->Name("Query/select")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPaging)->Name("Grid/page")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
