// Verification and repair of the 100 000-line journal table (time per
// record), and the full-text index kept by record writes over 100 000
// descriptions (time per appended line, with and without the description's
// words indexed).
//
// Run by hand: build/bench/verify_repair_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"

namespace korval {
namespace {

// Journal lines per fill, and the factor that turns iterations into items, so the reported rate is
// per record. With three lines to a number, SNo runs from 1 to 33334 and the last number holds one
// line.
constexpr int32_t Lines = 100000;
// UTF-8 here; the engine gets them in CP932.
const char* const Words[] = {"事務所家賃", "rent",   "電気料金", "office",
                             "supplies",   "交通費", "会費",     "donation",
                             "postage",    "振込",   "手数料",   "講師謝金"};

// A data folder of its own under the system's temporary folder.
class TJournalFolder {
public:
  // Builds the stack from the engine down to a storage directory over the new folder. The path
  // keeps its trailing slash because the subfolder name is appended directly. Two live objects
  // with one name would share a folder, and the second would wipe the first's files.
  explicit TJournalFolder(const std::string& name)
      : FNative((std::filesystem::temp_directory_path() / name).string() + "/") {
    // Clears what an interrupted run under the same name may have left, so that the table is
    // created in an empty folder.
    std::filesystem::remove_all(FNative);
    std::filesystem::create_directories(FNative + "scratch");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    AnsiString path, scratch;
    if (!FromNativePath(FNative, path) || !FromNativePath(FNative + "scratch/", scratch))
      throw std::runtime_error("no engine path");
    FSession->SetPrivateDirectory(scratch);
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", path, SharedDirectoryTables());
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }
  // Releases in reverse order of construction, since the storage directory was built on the
  // database; the files are removed only after both are gone. Cursors from Journal() must be
  // destroyed before this runs.
  ~TJournalFolder() {
    FDirectory.reset();
    FDatabase.reset();
    std::filesystem::remove_all(FNative);
  }

  // Hands out a cursor that is named and set to exclusive but not opened; CreateTable, VerifyTable
  // and RepairTable receive it in that state. It refers to this folder's storage directory, so it
  // must not outlive the folder.
  std::unique_ptr<TDataCursor> Journal() {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->Naming().SetTableName("denpyou1");
    cursor->Mode().Exclusive = true;
    return cursor;
  }

  // SNo, Sub_No and a description of two to four words; the description's
  // words indexed when `textIndex`.
  void Fill(bool textIndex) {
    TTableDefinition d;
    for (const auto& [name, type, length] :
         {std::tuple{"SNo", DATATYPE_INTEGER, 0}, std::tuple{"Sub_No", DATATYPE_INTEGER, 0},
          std::tuple{"tekiyou1", DATATYPE_STRING, 40}}) {
      TFieldDefinition f;
      f.FieldName = name;
      f.DataType = static_cast<uint8_t>(type);
      f.Length = static_cast<uint16_t>(length);
      // Numbered before the push, so the fields become 1, 2 and 3, the numbers that the key, the
      // text index and the PutField calls below rely on.
      f.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
      d.Fields.push_back(f);
    }
    d.Indexes[0].KeyUnique = true;
    d.Indexes[0].KeyFields[0] = 1;
    d.Indexes[0].KeyFields[1] = 2;
    const uint16_t text[] = {3};
    if (textIndex) d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(text);
    auto cursor = Journal();
    CreateTable(*cursor, d, true, true);
    std::vector<uint8_t> record(cursor->RecordSize());
    // A fixed seed gives the same descriptions in each fill, so runs with and without the text
    // index write identical text.
    uint32_t seed = 20250401;
    for (int32_t i = 0; i < Lines; ++i) {
      cursor->Writer().InitRecord(record.data());
      const int32_t sno = i / 3 + 1, sub = i % 3 + 1;
      cursor->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&sno));
      cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(&sub));
      std::string description;
      // The bound is worked out again on each pass from the seed the body has just changed. Two
      // words are certain, a third needs a remainder of 1 or 2, a fourth needs 2, and a fifth is
      // impossible.
      for (int w = 0; w < 2 + static_cast<int>(seed % 3); ++w) {
        seed = seed * 1103515245u + 12345u;
        // The word is picked from the seed's higher bits, because the lowest bits of such a
        // generator repeat after a few steps.
        description +=
            std::string(w > 0 ? " " : "") + rtl::Utf8ToCp932(Words[(seed >> 8) % std::size(Words)]);
      }
      // Four ten-byte words with three spaces would make 43 bytes in CP932, more than the field's
      // length of 40.
      description = rtl::LeftStrMbcs(description, 39);
      cursor->Values().PutField(3, record.data(),
                                reinterpret_cast<const uint8_t*>(description.c_str()));
      cursor->Writer().AppendRecord(record.data(), {.RefreshFilter = false});
    }
    // Ends this exclusive use of the table before the benchmarks ask for it exclusively through
    // cursors of their own.
    cursor->CloseCursor(false);
  }

private:
  std::string FNative;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
};

// Folder setup, table creation and the removal of the files fall inside the timed loop, so the
// time per line carries a share of them.
void BM_AppendLines(benchmark::State& state) {
  const bool textIndex = state.range(0) != 0;
  for (auto _ : state) {
    TJournalFolder folder("korval_bench_fulltext");
    folder.Fill(textIndex);
  }
  state.SetItemsProcessed(state.iterations() * Lines);
  state.SetLabel(textIndex ? "descriptions text-indexed" : "without text index");
}
BENCHMARK(BM_AppendLines)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The fill happens before the loop and is not timed; each pass checks the same table through a new
// cursor.
void BM_VerifyJournal(benchmark::State& state) {
  TJournalFolder folder("korval_bench_verify");
  folder.Fill(state.range(0) != 0);
  for (auto _ : state) {
    auto cursor = folder.Journal();
    if (!VerifyTable(*cursor)) state.SkipWithError("the fresh table did not verify");
  }
  state.SetItemsProcessed(state.iterations() * Lines);
  state.SetLabel(state.range(0) != 0 ? "with text index" : "without text index");
}
BENCHMARK(BM_VerifyJournal)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// Repair of the sound journal (time per record): the checks of verify under
// the table's write lock, and the flush.
void BM_RepairJournal(benchmark::State& state) {
  TJournalFolder folder("korval_bench_repair");
  folder.Fill(state.range(0) != 0);
  for (auto _ : state) {
    auto cursor = folder.Journal();
    // A true result is taken to mean that nothing had to be mended, so a false one on a freshly
    // written table ends the benchmark as an error.
    if (!RepairTable(*cursor)) state.SkipWithError("the fresh table needed a repair");
  }
  state.SetItemsProcessed(state.iterations() * Lines);
  state.SetLabel(state.range(0) != 0 ? "with text index" : "without text index");
}
BENCHMARK(BM_RepairJournal)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
