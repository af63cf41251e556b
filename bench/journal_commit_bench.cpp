// What whole commits cost: commits through the table cursors on a disk
// folder, with the rollback journal that every commit of this engine writes.
//
//   SlipCommit   one slip: a transaction over three tables ("den1" to
//                "den3", ID with a unique index, Name with a non-unique
//                one, Ver, a memo) that appends three lines to each,
//                rewrites one line and its memo in each, and commits
//   BulkAppend   1000 lines with memos appended to one table in one
//                transaction, then committed
//
// Each runs with the commit forced to disk (argument 1) and not forced (0).
// The tables start with 2000 lines each, so a commit rewrites index pages
// and headers in files of a realistic size. The journal's own figures are
// in the counters (frames and bytes of the last commit, where the engine
// has a journal).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr uint16_t ID_FIELD = 1;
constexpr uint16_t NAME_FIELD = 2;
constexpr uint16_t VER_FIELD = 3;
constexpr uint16_t NOTE_FIELD = 4;
constexpr uint8_t BY_ID = 2;
constexpr int32_t StartLines = 2000;
const char* const kTables[] = {"den1", "den2", "den3"};

TIndexDefinition Index(const char* name, uint16_t field, bool unique,
                       std::span<const TFieldDefinition> fields) {
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : KEY_SUFFIX_SIZE));
  return d;
}

TTableCreateParams LineTable() {
  TTableCreateParams p;
  p.Fields.resize(4);
  p.Fields[0].FieldName = "ID";
  p.Fields[0].DataType = DATATYPE_INTEGER;
  p.Fields[1].FieldName = "Name";
  p.Fields[1].DataType = DATATYPE_STRING;
  p.Fields[1].Length = 20;
  p.Fields[2].FieldName = "Ver";
  p.Fields[2].DataType = DATATYPE_INTEGER;
  p.Fields[3].FieldName = "Note";
  p.Fields[3].DataType = DATATYPE_BLOB;
  p.Fields[3].SubType = SUBTYPE_MEMO;
  LayOutFields(p.Fields);
  p.SecondaryIndexes = {Index("ByName", NAME_FIELD, false, p.Fields),
                        Index("ByID", ID_FIELD, true, p.Fields)};
  return p;
}

// A folder of its own with the three tables, a database and a cursor on
// each.
class TLineTables {
public:
  TLineTables() {
    FNative = std::filesystem::temp_directory_path() /
              ("korval_commit_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(FNative);
    std::filesystem::create_directories(FNative);
    AnsiString folder;
    if (!FromNativePath(FNative.string() + "/", folder)) throw std::runtime_error("folder");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FDatabase =
        std::make_unique<TDataDirectory>(*FSession, "bench", folder, SharedDirectoryTables());
    for (const char* name : kTables)
      FDatabase->CloseDataTable(FDatabase->CreateDataTable(name, false, LineTable()), false, false,
                                false, false);
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    for (const char* name : kTables) {
      FCursors.push_back(std::make_unique<TDataCursor>(*FDirectory));
      FCursors.back()->SetTableName(name);
      FCursors.back()->OpenCursor();
    }
    FNextIDs.assign(FCursors.size(), 1);
    FDatabase->StartTransaction();
    for (size_t t = 0; t < FCursors.size(); ++t)
      for (int32_t n = 0; n < StartLines; ++n) Append(t);
    FDatabase->CommitTransaction(true, true);
  }
  ~TLineTables() {
    FCursors.clear();
    FDirectory.reset();
    FDatabase.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FNative, ignored);
  }

  void Slip(bool forced) {
    FDatabase->StartTransaction();
    for (size_t t = 0; t < FCursors.size(); ++t) {
      for (int i = 0; i < 3; ++i) Append(t);
      Rewrite(*FCursors[t], FNextIDs[t] - 5);
    }
    FDatabase->CommitTransaction(forced, true);
  }
  void Bulk(bool forced, int32_t lines) {
    FDatabase->StartTransaction();
    for (int32_t n = 0; n < lines; ++n) Append(0);
    FDatabase->CommitTransaction(forced, true);
  }

private:
  void Fill(TDataCursor& c, uint8_t* record, int32_t id, int32_t ver) {
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    c.PutField(ID_FIELD, record, bytes);
    EncodeFixed32(bytes, static_cast<uint32_t>(ver));
    c.PutField(VER_FIELD, record, bytes);
    const std::string name = "Line " + std::to_string((id * 7919) % 997);
    c.PutField(NAME_FIELD, record, reinterpret_cast<const uint8_t*>(name.c_str()));
    const std::string note(static_cast<size_t>(120 + (id + ver) % 200), 'a' + (id % 26));
    c.OpenBlob(NOTE_FIELD, record, TBlobOpenMode::ReadWrite, false);
    c.TruncateBlob(NOTE_FIELD, record, 0, false);
    c.PutBlob(NOTE_FIELD, record, 0, reinterpret_cast<const uint8_t*>(note.data()),
              static_cast<int32_t>(note.size()), false);
  }
  // A new line with the table's next ID.
  void Append(size_t table) {
    TDataCursor& c = *FCursors[table];
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.InitRecord(record.data());
    Fill(c, record.data(), FNextIDs[table]++, 1);
    c.AppendRecord(record.data());
    c.FreeBlob(NOTE_FIELD, record.data(), false);
  }
  void Rewrite(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> record(c.RecordSize(), 0);
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    c.PutField(ID_FIELD, record.data(), bytes);
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    c.SetIndexPos(BY_ID);
    c.GetKeyValues(record.data(), key.data());
    if (!c.SeekKey(key.data(), false, false)) throw std::runtime_error("no line");
    c.RefreshCurrentRecord(DirectionNone);
    if (c.GetCurrentRecord(record.data()) != 0 || c.GetCurrentRecord(record.data(), true) != 0)
      throw std::runtime_error("cannot read line");
    Fill(c, record.data(), id, ++FVersion);
    c.ModifyRecord(record.data());
    c.FreeBlob(NOTE_FIELD, record.data(), false);
  }

  std::filesystem::path FNative;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::vector<std::unique_ptr<TDataCursor>> FCursors;
  std::vector<int32_t> FNextIDs;
  int32_t FVersion = 1;
};

void SlipCommit(benchmark::State& state) {
  const bool forced = state.range(0) != 0;
  TLineTables tables;
  for (auto _ : state) tables.Slip(forced);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SlipCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BulkAppend(benchmark::State& state) {
  const bool forced = state.range(0) != 0;
  constexpr int32_t Lines = 1000;
  TLineTables tables;
  for (auto _ : state) tables.Bulk(forced, Lines);
  state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BulkAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
