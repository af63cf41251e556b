// The file layer's hot paths: page-sized reads and writes of a memory file,
// registry look-ups of an open file, and plain and compressed copies.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file/file_copy.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/file/memory_file.h"

namespace korval {
namespace {

void BM_MemoryFilePageWriteRead(benchmark::State& state) {
  const int32_t pageSize = static_cast<int32_t>(state.range(0));
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> page(static_cast<size_t>(pageSize), 0x5A);
  // Gives 8192, 2048 or 512 pages for the three sizes. The file starts empty and grows as the
  // random positions are written.
  const int64_t pages = (8 << 20) / pageSize;  // an 8 MiB file
  uint64_t x = 1;
  for (auto _ : state) {
    // A linear congruential step from a fixed seed, so the sequence of pages is the same in each
    // run. The shift drops the low bits, which have short periods in such a generator.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    int64_t at = static_cast<int64_t>((x >> 33) % static_cast<uint64_t>(pages)) * pageSize;
    file.Seek(h, at, SeekFromBeginning);
    file.Write(h, page.data(), pageSize);
    file.Seek(h, at, SeekFromBeginning);
    benchmark::DoNotOptimize(file.Read(h, page.data(), pageSize));
  }
  state.SetBytesProcessed(state.iterations() * 2 * pageSize);
}
BENCHMARK(BM_MemoryFilePageWriteRead)->Arg(1024)->Arg(4096)->Arg(16384);

// Opening a file that is open already: the registry's bisection and a new
// logical handle, as every table open does for its files.
void BM_RegistryOpenClose(benchmark::State& state) {
  TFileRegistry registry;
  const int count = static_cast<int>(state.range(0));
  std::vector<TBaseFile*> files(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The creating handles are not closed here, so the loop's OpenFile meets a file already open
    // and its CloseFile gives back the handle just taken.
    files[i] =
        registry.CreateFile("Memory\\table" + std::to_string(i) + ".dat", {.InMemory = true}).File;
    files[i]->SetExclusive(false);
  }
  int i = 0;
  for (auto _ : state) {
    std::string name = "Memory\\table" + std::to_string(i) + ".dat";
    const TFileOpenResult opened = registry.OpenFile(name, {.InMemory = true});
    registry.CloseFile(opened.File, true, opened.Handle);
    // 7 shares no factor with 16 or 1024, so the walk (0, 7, 14, 5 and so on for 16) reaches every
    // file before repeating one; a count divisible by 7 would break that.
    i = (i + 7) % count;
  }
}
BENCHMARK(BM_RegistryOpenClose)->Arg(16)->Arg(1024);

void BM_CopyToHandle(benchmark::State& state) {
  const uint8_t compression = static_cast<uint8_t>(state.range(0));
  TFileRegistry registry;
  const TFileOpenResult fromCreated = registry.CreateFile("Memory\\src", {.InMemory = true});
  TBaseFile* from = fromCreated.File;
  int32_t fromHandle = fromCreated.Handle;
  std::vector<uint8_t> data(1 << 20);
  uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    // Sixteen letters, 'a' to 'p', carry 4 bits in each 8-bit byte, so compression can gain
    // although the order is pseudo-random.
    b = static_cast<uint8_t>((x >> 16) % 16 + 'a');
  }
  from->Write(fromHandle, data.data(), static_cast<int32_t>(data.size()));
  const TFileOpenResult toCreated = registry.CreateFile("Memory\\dst", {.InMemory = true});
  TBaseFile* to = toCreated.File;
  int32_t toHandle = toCreated.Handle;
  for (auto _ : state) {
    // Rewinds the target so that each round writes over the last copy instead of going on after
    // it.
    to->Seek(toHandle, 0, SeekFromBeginning);
    CopyToHandle(from, fromHandle, to, toHandle, compression, nullptr, nullptr, 0);
  }
  // Counts the 1 MiB of source data per round whatever the compression, so the three rates compare
  // directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_CopyToHandle)->Arg(0)->Arg(1)->Arg(6);

}  // namespace
}  // namespace korval
