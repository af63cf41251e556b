// The byte-range locks of base files: one set of rules for memory and disk
// files.

#include "engine/storage/file/base_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "engine/storage/file/memory_file.h"
#include "engine/storage/file/physical_file.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// Steps asked one after another of one file: the granted locks stay held.
TEST(BaseFileTest, LocksFollowOneRuleOnDiskAndInMemory) {
  struct TStep {
    bool Lock;  // False: unlock
    int64_t Offset;
    int64_t Length;
    bool Granted;
  };
  constexpr int64_t LAST_OFFSET = std::numeric_limits<int64_t>::max();
  const TStep steps[] = {
      {true, 100, 100, true},  // bytes 100..199
      {true, 100, 100, false},       {true, 150, 10, false},   {true, 50, 51, false},
      {true, 199, 1, false},         {true, 200, 5, true},     {true, 50, 50, true},
      {true, 0, 0, false},           {true, 10, -1, false},    {true, LAST_OFFSET, 2, false},
      {true, LAST_OFFSET, 1, true},  {false, 120, 10, false},  // not a held range
      {false, 100, 7, false},                                  // held range, other length
      {false, 100, 101, false},                                // runs into the next range
      {false, 100, 100, true},       {false, 100, 100, false}, {true, 100, 1, true},
      {false, LAST_OFFSET, 1, true},
  };
  TTestFolder folder;
  folder.WriteNative("t.dat", "x");
  auto disk = std::make_unique<TPhysicalFile>();
  disk->SetFileName(folder.Engine("t.dat"));
  ASSERT_EQ(disk->Open(), 1);
  auto memory = std::make_unique<TMemoryFile>();
  ASSERT_EQ(memory->CreateNew(), 1);
  TBaseFile* const files[] = {disk.get(), memory.get()};
  for (TBaseFile* file : files) {
    SCOPED_TRACE(file == disk.get() ? "disk" : "memory");
    for (const TStep& s : steps) {
      const bool granted =
          s.Lock ? file->Lock(s.Offset, s.Length) : file->Unlock(s.Offset, s.Length);
      EXPECT_EQ(granted, s.Granted)
          << (s.Lock ? "lock " : "unlock ") << s.Offset << "+" << s.Length;
    }
  }
}

}  // namespace
}  // namespace korval
