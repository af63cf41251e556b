// A repair that rebuilds every index, run by another process and cut off by
// a crash at each of its writes in turn: the next open of the folder finds a
// table whose every index reaches every record, as before the repair or as
// after it, and that verifies clean.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/session/engine_settings.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/exit_at_write.h"
#include "engine/storage/testing/os_fault_injection.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::RunInChild;
using testing::TExitAtWrite;
using testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 300;
constexpr uint8_t BY_CODE = 1;
constexpr uint8_t BY_NAME = 2;

std::string NameOf(int32_t code) { return "name " + std::to_string((code * 7919) % RECORDS); }

// Repairs "t" with every index rebuilt in a child process, ended at its
// exitAt-th write to the folder's files: 0 when cut there, 5 when the repair
// failed, else 10 + the writes it made.
// With `smallCaches` the rebuild's pages pass the index cache and are
// written ahead of its last flush.
int RepairInChild(TMaintenanceWorld& world, bool smallCaches, int exitAt) {
  world.Close();
  return RunInChild([&] {
    if (smallCaches) {
      TEngineSettings settings = world.World().Engine().Settings();
      settings.MaxDataBufferCount = 4;
      settings.MaxIndexBufferCount = 2;
      world.World().Engine().SetSettings(settings);
    }
    world.Reopen();
    const auto cursor = world.Cursor("t");
    TExitAtWrite::Arm(exitAt);
    bool ok = false;
    if (ErrorCodeOf([&] { ok = RepairTable(*cursor, {.ForceIndexRebuild = true}); }) != 0)
      ok = false;
    const int seen = TExitAtWrite::Seen();
    TExitAtWrite::Left() = 0;
    return ok && seen < 240 ? 10 + seen : 5;
  });
}

// Every record found by its code and by its name, every index walked to
// its end both ways reading every record, and verification clean.
void ExpectWholeTable(TMaintenanceWorld& world) {
  world.Reopen();
  {
    const auto cursor = world.Cursor("t", false);
    ASSERT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 0);
    std::vector<uint8_t> record(cursor->RecordSize());
    std::vector<uint8_t> found(cursor->RecordSize());
    int32_t missed = 0;
    for (const uint8_t pos : {BY_CODE, BY_NAME}) {
      cursor->Indexes().SetIndexPos(pos);
      for (int32_t code = 1; code <= RECORDS; ++code) {
        cursor->Writer().InitRecord(record.data());
        uint8_t value[4];
        EncodeFixed32(value, static_cast<uint32_t>(code));
        cursor->Values().PutField(1, record.data(), value);
        const std::string name = NameOf(code);
        cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
        bool hit = false;
        const int32_t error = ErrorCodeOf(
            [&] { hit = cursor->Search().Find(false, record.data(), 1, false, 0, found.data()); });
        EXPECT_EQ(error, 0) << "index " << int(pos) << ", code " << code;
        if (error != 0 || !hit) ++missed;
      }
    }
    EXPECT_EQ(missed, 0);
    cursor->CloseCursor(false);
  }
  for (const uint8_t pos : {PRIMARY_INDEX_POS, BY_CODE, BY_NAME}) {
    for (const bool forward : {true, false}) {
      int32_t read = -1;
      const int32_t error =
          ErrorCodeOf([&] { read = testing::WalkOrder(world, "t", pos, forward, 2 * RECORDS); });
      EXPECT_EQ(error, 0) << "index " << int(pos) << (forward ? " forward" : " backward");
      EXPECT_EQ(read, RECORDS) << "index " << int(pos) << (forward ? " forward" : " backward");
    }
  }
  bool clean = false;
  {
    const auto cursor = world.Cursor("t");
    EXPECT_EQ(ErrorCodeOf([&] { clean = VerifyTable(*cursor); }), 0);
  }
  EXPECT_TRUE(clean);
  world.Close();
}

class RebuildCrash : public ::testing::TestWithParam<bool> {};

TEST_P(RebuildCrash, ARebuildCutOffAtAnyWriteLeavesEveryIndexWhole) {
  const bool smallCaches = GetParam();
  TMaintenanceWorld world;
  world.Create("t", testing::CodeNameTextDefinition());
  testing::AppendCodesAndNames(world, "t", RECORDS, NameOf);
  world.Close();
  const testing::TFolderImage before = testing::TableFiles(world.Folder());

  const int uncut = RepairInChild(world, smallCaches, 1 << 20);
  ASSERT_GT(uncut, 10);
  const int writes = uncut - 10;
  ExpectWholeTable(world);

  for (int cut = 1; cut <= writes; ++cut) {
    SCOPED_TRACE("cut at write " + std::to_string(cut) + " of " + std::to_string(writes));
    for (const auto& [name, bytes] : before) world.Folder().WriteNative(name, bytes);
    ASSERT_EQ(RepairInChild(world, smallCaches, cut), 0);
    ExpectWholeTable(world);
    if (::testing::Test::HasFailure()) break;
  }
  if (!::testing::Test::HasFailure())
    std::printf("a rebuild of %d writes cut at each of them: every index whole\n", writes);
}

// A rebuild whose first write of the new index fails (a full disk) raises
// the write error and leaves the old index as it was. The fault is armed
// once the old index is gone, at the rebuild's first progress step.
TEST(RebuildFailure, AFailedWriteOfTheNewIndexPutsTheOldOneBack) {
  TMaintenanceWorld world;
  world.Create("t", testing::CodeNameTextDefinition());
  testing::AppendCodesAndNames(world, "t", RECORDS, NameOf);
  world.Reopen();
  struct TArming {
    testing::TOSFaultInjector Faults;
    bool Armed = false;
  } arming;
  {
    const auto cursor = world.Cursor("t");
    cursor->Callbacks().SteppedProgress = {[](void* data, std::string_view step, uint16_t) {
                                             auto& a = *static_cast<TArming*>(data);
                                             if (!a.Armed && step == "Rebuilding indexes")
                                               a.Faults.FailNextWritesTo("/t.idx", 1);
                                             a.Armed = a.Armed || step == "Rebuilding indexes";
                                             return true;
                                           },
                                           &arming};
    EXPECT_NE(ErrorCodeOf([&] { RepairTable(*cursor, {.ForceIndexRebuild = true}); }), 0);
  }
  EXPECT_TRUE(arming.Armed);
  EXPECT_EQ(arming.Faults.FailedWrites(), 1);
  ExpectWholeTable(world);
}

INSTANTIATE_TEST_SUITE_P(Caches, RebuildCrash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Small" : "Large"; });

}  // namespace
}  // namespace korval
