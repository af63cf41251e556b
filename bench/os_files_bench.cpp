// The file calls on the engine's hot paths: a record lock taken and released
// while many others are held, a block read at a position, and the open of a
// table file by a name spelled in another case.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/os/os_files.h"

namespace {

using namespace korval;

class TBenchFolder {
public:
  TBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    FNative = pattern;
    if (!FromNativePath(FNative + "/", FEngine)) std::abort();
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FNative, ignored);
  }
  const AnsiString& Engine() const { return FEngine; }

private:
  std::string FNative;
  AnsiString FEngine;
};

// Record locks lie at FRecordLockByte - record number; `held` other records
// stay locked meanwhile.
void BM_LockUnlockAmongHeld(benchmark::State& state) {
  TBenchFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine() + "t.dat");
  constexpr int64_t RECORD_LOCK_BYTE = 0xFFFFFFFFLL;
  const int64_t held = state.range(0);
  for (int64_t i = 0; i < held; ++i) LockFileRegion(file.get(), RECORD_LOCK_BYTE - 2 * i, 1);
  // A free byte between two held records in the middle of the list.
  const int64_t probe = RECORD_LOCK_BYTE - 2 * (held / 2) - 1;
  for (auto _ : state) {
    if (!LockFileRegion(file.get(), probe, 1)) state.SkipWithError("lock");
    if (!UnlockFileRegion(file.get(), probe, 1)) state.SkipWithError("unlock");
  }
}
BENCHMARK(BM_LockUnlockAmongHeld)->Arg(0)->Arg(100)->Arg(5000);

void BM_SeekAndReadBlock(benchmark::State& state) {
  TBenchFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine() + "t.dat");
  std::vector<char> block(4096, 'x');
  for (int i = 0; i < 256; ++i) WriteFileAnsi(file.get(), block.data(), 4096);
  int64_t position = 0;
  for (auto _ : state) {
    SeekFileAnsi(file.get(), 0, position);
    benchmark::DoNotOptimize(ReadFileAnsi(file.get(), block.data(), 4096));
    position = (position + 4096 * 37) % (4096 * 256);
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_SeekAndReadBlock);

void BM_OpenByNameInOtherCase(benchmark::State& state) {
  TBenchFolder folder;
  for (int i = 0; i < state.range(0); ++i) {
    CreateFileAnsi(folder.Engine() + "table" + std::to_string(i) + ".dat");
  }
  const AnsiString name = folder.Engine() + "TABLE0.DAT";
  for (auto _ : state) {
    TOSFileHandle file = OpenFileAnsi(name);
    if (!file) state.SkipWithError("open");
  }
}
BENCHMARK(BM_OpenByNameInOtherCase)->Arg(10)->Arg(1000);

}  // namespace
