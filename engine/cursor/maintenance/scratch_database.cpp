#include "engine/cursor/maintenance/scratch_database.h"

namespace korval {
namespace {

// The in-memory scratch database's path, apart from every folder on disk.
constexpr std::string_view MEMORY_SCRATCH_PATH = "Temp";

}  // namespace

TScratchDatabase::TScratchDatabase(TDataDirectory& tableDatabase) : FDatabase(&tableDatabase) {
  TDataSession& session = tableDatabase.DataSession();
  if (tableDatabase.GetInMemory()) {
    FOwn = std::make_unique<TDataDirectory>(session, "Memory", AnsiString(MEMORY_SCRATCH_PATH),
                                            SharedDirectoryTables());
  } else if (!tableDatabase.DataEngine().Settings().TempTablesInDataDirectory) {
    const AnsiString folder = session.GetPrivateDirectory();
    FOwn = std::make_unique<TDataDirectory>(session, folder, folder, SharedDirectoryTables());
  }
  if (FOwn != nullptr) {
    // Scratch tables keep their files while nobody has them open ("Memory"
    // would drop them at their last close).
    FOwn->SetKeepTablesOpen(true);
    FDatabase = FOwn.get();
  }
}

TScratchDatabase::~TScratchDatabase() = default;

}  // namespace korval
