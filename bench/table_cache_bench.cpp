// The buffer cache and the data file over a memory file: cache hits and
// misses, records read forward with read-ahead, records appended and
// flushed, a long random workload outside transactions that reports the
// peak bytes the cache held against its configured limit, and a transaction
// that changes records scattered over a table much larger than its cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/storage/file/file_registry.h"
#include "engine/storage/table/data_file.h"

namespace korval {
namespace {

class TBenchTable : public TDataFileTable {
public:
  const TTableFileSettings& FileSettings() const override { return Settings; }
  AnsiString TableName() const override { return "bench"; }
  AnsiString ProperDataDirectoryName() const override { return "Memory"; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  bool Encrypted() const override { return false; }
  void Encrypt(uint8_t*, int32_t) override {}
  void Decrypt(uint8_t*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  bool IsValidLocale(int32_t localeID) const override { return localeID == 0; }

  TTableFileSettings Settings;
  bool Written = false;
  bool Transaction = false;
};

class TBenchCursor : public TCacheCursor {
public:
  bool TryReadLockTable() override { return false; }
  int32_t RecordReadAheadCount(uint8_t, int32_t limit) override { return limit; }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view) override {}
};

// A table of `records` records of 128 bytes (an integer and a 96-byte text),
// written and reopened, with a data cache limit of `cacheBytes`.
struct TBenchData {
  TBenchData(int32_t records, int32_t cacheBytes) {
    table.Settings.MaxDataBufferSize = cacheBytes;
    file = std::make_unique<TDataFile>(&table, &registry);
    file->SetInMemory(true);
    file->SetFileName("Temp\\bench.dat");
    file->SetExclusive(true);
    file->CreateFile();
    std::vector<TFieldDefinition> fields(2);
    fields[0].FieldName = "ID";
    fields[0].DataType = DATATYPE_INTEGER;
    fields[1].FieldName = "Text";
    fields[1].DataType = DATATYPE_STRING;
    fields[1].Length = 96;
    LayOutFields(fields);
    file->SetFieldDefinitions(fields);
    TDataHeaderSettings s;
    s.IndexPageSize = 4096;
    s.BlobBlockSize = 512;
    file->UpdateHeader(s);
    record.assign(file->RecordLength(), 0);
    for (int32_t n = 0; n < records; ++n) Append();
    Flush();
    file->CloseFile();
    file->SetExclusive(false);
    file->OpenFile();
  }
  void Append() {
    int32_t number = 0;
    EncodeFixed32(record.data() + RECORD_ID_OFFSET,
                  static_cast<uint32_t>(file->Counters().GetNextRecordID()));
    file->AddRecord(nullptr, record.data(), number);
    file->Counters().IncRecordCount();
  }
  void Flush() {
    file->FlushBuffers();
    file->WriteHeader(false);
    file->WriteFieldDefinitions();
    file->AdjustBuffers();
  }
  void Touch(int32_t n, bool readAhead, bool change) {
    TBuffer* b = nullptr;
    file->GetBuffer(&cursor, 0, n, readAhead, ReadForward, b);
    if (change) {
      b->Buffer()[30] ^= 1;
      b->SetIsDirty(true);
    }
    benchmark::DoNotOptimize(b->Buffer()[26]);
    file->PutBuffer(b);
  }

  TBenchTable table;
  TFileRegistry registry;
  TBenchCursor cursor;
  std::unique_ptr<TDataFile> file;
  std::vector<uint8_t> record;
};

void BM_CacheHit(benchmark::State& state) {
  TBenchData data(1000, 1 << 20);
  for (int32_t n = 1; n <= 64; ++n) data.Touch(n, false, false);
  int32_t n = 0;
  for (auto _ : state) {
    data.Touch(1 + n, false, false);
    n = (n + 7) % 64;  // beyond the MRU scan: the bisection serves
  }
  state.counters["hits"] = data.file->Statistics().CacheHits();
}
BENCHMARK(BM_CacheHit);

void BM_CacheMiss(benchmark::State& state) {
  TBenchData data(20000, 32768);  // the default limit: about 170 records of 128 bytes
  std::mt19937 random(1);
  for (auto _ : state) data.Touch(1 + static_cast<int32_t>(random() % 20000), false, false);
  state.counters["misses"] = data.file->Statistics().CacheMisses();
}
BENCHMARK(BM_CacheMiss);

void BM_RecordReadForward(benchmark::State& state) {
  TBenchData data(20000, 32768);
  int32_t n = 0;
  for (auto _ : state) {
    data.Touch(1 + n, true, false);
    n = (n + 1) % 20000;
  }
  state.counters["reads"] = data.file->Statistics().Reads();
  state.SetBytesProcessed(state.iterations() * data.file->RecordLength());
}
BENCHMARK(BM_RecordReadForward);

// Each append flushed as a change outside a transaction is: the block, then
// the header.
void BM_RecordWrite(benchmark::State& state) {
  TBenchData data(0, 32768);
  for (auto _ : state) {
    data.Append();
    data.Flush();
  }
  state.counters["writes"] = data.file->Statistics().Writes();
  state.SetBytesProcessed(state.iterations() * data.file->RecordLength());
}
BENCHMARK(BM_RecordWrite);

// Random reads (some with read-ahead), changes and appends, each change
// flushed as the table does outside transactions. The cache must stay within
// its limit; peak_bytes is the most its blocks held, limit_bytes what the
// configured limit allows for blocks of this size.
void BM_RandomWorkloadMemory(benchmark::State& state) {
  TBenchData data(5000, 32768);
  std::mt19937 random(2);
  int64_t peakBytes = 0;
  size_t peakBlocks = 0;
  for (auto _ : state) {
    const int32_t used = data.file->IOBlocksUsed();
    const uint32_t op = random() % 100;
    if (op < 5) {
      data.Append();
      data.Flush();
    } else {
      const bool change = op < 30;
      data.Touch(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(used)), op % 2 == 0,
                 change);
      if (change) data.Flush();
    }
    peakBytes = std::max(peakBytes, data.file->Contents().CachedBytes());
    peakBlocks = std::max(peakBlocks, data.file->Contents().BufferCount());
  }
  const int32_t limit = data.file->GetMaxBuffers();
  if (peakBlocks > static_cast<size_t>(limit))
    state.SkipWithError("the cache outgrew its limit outside a transaction");
  state.counters["peak_bytes"] = static_cast<double>(peakBytes);
  state.counters["limit_bytes"] = static_cast<double>(int64_t{limit} * data.file->RecordLength());
  state.counters["peak_blocks"] = static_cast<double>(peakBlocks);
}
BENCHMARK(BM_RandomWorkloadMemory)->Iterations(200000);

// One transaction per iteration: every 10th record of 100000, in random
// order, changed, with two random reads after each change (the reads of an
// UPDATE by a secondary index), then committed. The changed records stay
// queued in the cache until the commit while the reads' misses keep
// replacing clean ones: the cost of finding a clean block to replace must
// not grow with the changes the transaction holds.
void BM_ScatteredChangesInATransaction(benchmark::State& state) {
  constexpr int32_t Records = 100000;
  TBenchData data(Records, 1 << 20);
  std::vector<int32_t> changed;
  for (int32_t n = 1; n <= Records; n += 10) changed.push_back(n);
  std::mt19937 random(3);
  for (auto _ : state) {
    std::shuffle(changed.begin(), changed.end(), random);
    data.table.Transaction = true;
    for (const int32_t n : changed) {
      data.Touch(n, false, true);
      for (int i = 0; i < 2; ++i)
        data.Touch(1 + static_cast<int32_t>(random() % Records), false, false);
    }
    data.table.Transaction = false;
    data.Flush();
  }
  state.counters["changes"] = static_cast<double>(changed.size());
}
BENCHMARK(BM_ScatteredChangesInATransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace korval
