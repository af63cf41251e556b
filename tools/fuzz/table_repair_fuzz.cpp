// Fuzz target of repairing a damaged table.
//
// A table of 120 records with a unique index, a full-text index and a memo
// field (BLOBs of one to four blocks) is made once. Each input patches
// copies of its .dat, .idx and .blb files: every 4 bytes are one patch,
// byte 0 bits 7-6 choosing the file (0: .idx, 1: .dat, else .blb), bit 5
// cutting the file there instead of changing a byte; bytes 0 (bits 0-4), 1
// and 2 give the offset (little-endian, modulo the file's length) and byte 3
// is XORed into the byte. The table is then repaired. A repair may refuse a
// table it cannot open (an engine error); one that runs must leave a table
// whose verification finds nothing but the faults the repair logged as ones
// it cannot fix (a field of an unknown data type stays one). A record whose
// keys cannot be built is kept, logged as an unexpected error the repair goes
// on past, and stays out of the indexes: after such a line the indexes may
// still not match the records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"
#include "tools/fuzz/table_fuzz_support.h"

namespace {

using namespace korval;
using korval::testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 120;
constexpr uint16_t MEMO = 3;
const char* const FILES[] = {"t.idx", "t.dat", "t.blb"};

struct TBase {
  TMaintenanceWorld World;
  std::string Files[3];

  TBase() {
    TTableDefinition d = korval::testing::CodeNameTextDefinition();
    d.Fields.push_back(korval::testing::MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO));
    d.Fields.back().FieldNum = MEMO;
    d.BlobBlockSize = 64;
    World.Create("t", d);
    korval::testing::AppendCodesAndNames(World, "t", RECORDS, [](int32_t code) {
      return "word" + std::to_string(code % 37) + " name " + std::to_string(code);
    });
    {
      const auto cursor = World.Cursor("t");
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      for (int32_t n = 1; n <= RECORDS; ++n) {
        cursor->Navigation().SetCurrentRecord(n);
        cursor->Navigation().GetCurrentRecord(record.data(), true);
        const std::string memo(static_cast<size_t>(n % 4 + 1) * 40, char('a' + n % 26));
        cursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
        cursor->Blobs().PutBlob(MEMO, record.data(), 0,
                                reinterpret_cast<const uint8_t*>(memo.data()),
                                static_cast<int32_t>(memo.size()), false);
        cursor->Writer().ModifyRecord(record.data());
        cursor->Blobs().FreeBlob(MEMO, record.data(), false);
      }
      cursor->CloseCursor(false);
    }
    World.Close();
    for (int i = 0; i < 3; ++i) Files[i] = World.Folder().ReadNative(FILES[i]);
  }
};

TBase& Base() {
  static TBase base;
  return base;
}

constexpr std::string_view CANNOT_FIX = ", error cannot be fixed";
constexpr std::string_view KEPT_UNKEYED = ", continuing with repair";
constexpr std::string_view INDEXES_DO_NOT_MATCH =
    "Indexes do not match record data and are invalid";

bool CollectLine(void* clientData, std::string_view line) {
  static_cast<std::vector<std::string>*>(clientData)->emplace_back(line);
  return true;
}

// Repairs or verifies the table; the faults logged (without the started
// and completed lines).
std::vector<std::string> Run(TMaintenanceWorld& world, bool repair) {
  world.Reopen();
  std::vector<std::string> lines;
  {
    const auto cursor = world.Cursor("t");
    cursor->Callbacks().Log = {&CollectLine, &lines};
    if (repair)
      RepairTable(*cursor);
    else
      VerifyTable(*cursor);
  }
  world.Close();
  if (lines.size() < 2) std::abort();
  return {lines.begin() + 1, lines.end() - 1};
}

// The faults a repair logged as ones it cannot fix, as a verification
// words them; records it kept without keys leave the indexes short.
std::vector<std::string> Unfixable(const std::vector<std::string>& repairLog) {
  std::vector<std::string> faults;
  for (const std::string& line : repairLog) {
    if (line.ends_with(CANNOT_FIX))
      faults.push_back(line.substr(0, line.size() - CANNOT_FIX.size()));
    else if (line.starts_with("Unexpected error") && line.ends_with(KEPT_UNKEYED))
      faults.emplace_back(INDEXES_DO_NOT_MATCH);
  }
  return faults;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBase& base = Base();
  std::string files[3] = {base.Files[0], base.Files[1], base.Files[2]};
  for (size_t at = 0; at + 4 <= size && at < 64 * 4; at += 4)
    korval::fuzz::PatchFile(files[std::min(data[at] >> 6, 2)], data + at, 5);
  for (int i = 0; i < 3; ++i) base.World.Folder().WriteNative(FILES[i], files[i]);
  std::vector<std::string> unfixable;
  try {
    unfixable = Unfixable(Run(base.World, true));
  } catch (const EKORVALEngineError&) {
    // The table could not be opened for the repair.
    base.World.Close();
    return 0;
  }
  for (const std::string& fault : Run(base.World, false))
    if (std::find(unfixable.begin(), unfixable.end(), fault) == unfixable.end()) std::abort();
  return 0;
}
