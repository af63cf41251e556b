#pragma once
// The database in which rebuilds make their temporary tables and index
// builds keep their index backup: the in-memory database "Memory" under the
// path "Temp" when the table's database is in memory; the table's own
// database when the engine keeps temporary tables in the data folder;
// otherwise the session's private folder ($XDG_CACHE_HOME/mitsubachi/tmp/
// unless the program set another).

#include <memory>

#include "engine/storage/database/data_directory.h"

namespace korval {

class TScratchDatabase {
public:
  explicit TScratchDatabase(TDataDirectory& tableDatabase);
  ~TScratchDatabase();
  TScratchDatabase(const TScratchDatabase&) = delete;
  TScratchDatabase& operator=(const TScratchDatabase&) = delete;

  TDataDirectory& Database() noexcept { return *FDatabase; }
  // The scratch database is the table's own: its files need no move.
  bool IsTableDatabase() const noexcept { return FOwn == nullptr; }

private:
  std::unique_ptr<TDataDirectory> FOwn;
  TDataDirectory* FDatabase;
};

}  // namespace korval
