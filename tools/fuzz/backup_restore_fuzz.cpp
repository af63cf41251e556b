// Fuzz target of restoring from a hostile backup file.
//
// Input: the backup file. Every table its header names is restored into a
// database folder <root>/db/. Every input must restore or fail (Restore
// returns false), never crash, and nothing may appear outside the database
// folder: afterwards the root holds only "db" and the backup file, and "db"
// only the lock file and table files (leftover staging files included).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/cursor/transfer/database_backup.h"
#include "tools/fuzz/transfer_fuzz_support.h"

namespace {

using namespace korval;

bool TableFileName(const std::string& name) {
  for (const char* ext : {".dat", ".idx", ".blb", ".~rst", ".~old"})
    if (name.size() > std::string(ext).size() &&
        name.compare(name.size() - std::string(ext).size(), std::string::npos, ext) == 0)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::TFuzzDatabase db;
  const std::string backupNative = db.Root + "input.bak";
  std::ofstream(backupNative, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const AnsiString backupName = db.Engine(backupNative);
  TDatabaseBackup backup(*db.Database);
  AnsiString description;
  rtl::TDateTime when = 0;
  std::vector<AnsiString> tables;
  if (!backup.BackupInfo(backupName, description, when, tables)) tables = {"t"};
  backup.Restore(backupName, tables);

  for (const auto& entry : std::filesystem::directory_iterator(db.Root)) {
    const std::string name = entry.path().filename().string();
    if (name != "db" && name != "input.bak") std::abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(db.Root + "db")) {
    const std::string name = entry.path().filename().string();
    if (name == "korval.lck") continue;
    if (!entry.is_regular_file() || !TableFileName(name)) std::abort();
    std::filesystem::remove(entry.path());
  }
  return 0;
}
