// Fuzz target of opening and walking a damaged table.
//
// A table of 300 records with a unique index, a non-unique index and a
// full-text index is made once. Each input patches copies of its .dat and
// .idx files: every 4 bytes are one patch, byte 0 bit 7 choosing the file
// (set: .dat), bit 6 cutting the file there instead of changing a byte;
// bytes 0 (bits 0-5), 1 and 2 give the offset (little-endian, modulo the
// file's length) and byte 3 is XORed into the byte. The table is then
// opened and walked in every order both ways. Each walk must end, at the
// end of the order or with an engine error; a walk that returns far more
// records than the file can hold is a hang. `make fuzz` bounds each input's
// time as well.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"
#include "tools/fuzz/table_fuzz_support.h"

namespace {

using namespace korval;
using korval::testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 300;
constexpr int32_t WALK_LIMIT = 200 * RECORDS;

struct TBase {
  TMaintenanceWorld World;
  std::string Data;
  std::string Index;

  TBase() {
    World.Create("t", korval::testing::CodeNameTextDefinition());
    korval::testing::AppendCodesAndNames(World, "t", RECORDS, [](int32_t code) {
      return "word" + std::to_string(code % 37) + " name " +
             std::to_string((code * 7919) % RECORDS);
    });
    World.Close();
    Data = World.Folder().ReadNative("t.dat");
    Index = World.Folder().ReadNative("t.idx");
  }
};

TBase& Base() {
  static TBase base;
  return base;
}

void Walk(TMaintenanceWorld& world) {
  for (const uint8_t pos : {PHYSICAL_ORDER_POS, uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    for (const bool forward : {true, false}) {
      try {
        // A walk that does not end.
        if (korval::testing::WalkOrder(world, "t", pos, forward, WALK_LIMIT) > WALK_LIMIT)
          std::abort();
      } catch (const EKORVALEngineError&) {
        // Damage found: the walk ended with the engine's error.
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBase& base = Base();
  std::string dat = base.Data;
  std::string idx = base.Index;
  for (size_t at = 0; at + 4 <= size && at < 64 * 4; at += 4)
    korval::fuzz::PatchFile(data[at] & 0x80 ? dat : idx, data + at, 6);
  base.World.Folder().WriteNative("t.dat", dat);
  base.World.Folder().WriteNative("t.idx", idx);
  base.World.Reopen();
  Walk(base.World);
  base.World.Close();
  return 0;
}
