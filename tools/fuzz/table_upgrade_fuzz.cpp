// Fuzz target of upgrading damaged tables of the older formats.
//
// The journal fixture of the upgrade tests is written once in the layouts
// of "1.00", "1.08", "2.00" and "3.00". Byte 0 of an input picks one; every
// following 4 bytes are one patch of its .dat, .idx or .blb file: byte 0
// bits 7-6 choosing the file (0: .idx, 1: .dat, else .blb), bit 5 cutting
// the file there instead of changing a byte; bytes 0 (bits 0-4), 1 and 2
// give the offset (little-endian, modulo the file's length) and byte 3 is
// XORed into the byte. The table is then upgraded. An upgrade may refuse
// the table with an engine error, and then must not have changed a byte of
// it; one that runs must leave a table that verifies clean.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/cursor/maintenance/table_upgrade.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/maintenance/testing/old_format_tables.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/storage/errors/engine_error.h"
#include "tools/fuzz/table_fuzz_support.h"

namespace {

using namespace korval;
using korval::testing::TMaintenanceWorld;

const char* const FILES[] = {"t.idx", "t.dat", "t.blb"};
constexpr uint8_t VERSIONS[] = {0, 3, 4, 5};

struct TBase {
  TMaintenanceWorld World;
  std::string Files[4][3];

  TBase() {
    World.Close();
    for (size_t v = 0; v < 4; ++v) {
      korval::testing::TOldJournalSpec spec;
      spec.Version = VERSIONS[v];
      spec.Rows = korval::testing::OldJournalRows(24);
      const korval::testing::TOldTableBytes bytes = korval::testing::MakeOldJournalTable(spec);
      Files[v][0] = bytes.Index;
      Files[v][1] = bytes.Data;
      Files[v][2] = bytes.Blob;
    }
  }
};

TBase& Base() {
  static TBase base;
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TBase& base = Base();
  const size_t v = data[0] % 4;
  std::string files[3] = {base.Files[v][0], base.Files[v][1], base.Files[v][2]};
  for (size_t at = 1; at + 4 <= size && at < 64 * 4; at += 4)
    korval::fuzz::PatchFile(files[std::min(data[at] >> 6, 2)], data + at, 5);
  for (const char* name : {"t.dat", "t.idx", "t.blb", "t.dup", "t.iup", "t.bup"})
    std::filesystem::remove(base.World.Folder().Native(name));
  for (int i = 0; i < 3; ++i) base.World.Folder().WriteNative(FILES[i], files[i]);
  base.World.Reopen();
  bool upgraded = true;
  try {
    UpgradeTable(*base.World.Cursor("t"));
  } catch (const EKORVALEngineError&) {
    upgraded = false;
  }
  if (!upgraded) {
    base.World.Close();
    // Refused: the old table as it was.
    for (int i = 0; i < 3; ++i)
      if (base.World.Folder().ReadNative(FILES[i]) != files[i]) std::abort();
    return 0;
  }
  // A patched version byte of 6 or above leaves the table alone.
  bool clean = true;
  if (std::filesystem::exists(base.World.Folder().Native("t.dup")))
    clean = VerifyTable(*base.World.Cursor("t"));
  base.World.Close();
  if (!clean) std::abort();
  return 0;
}
