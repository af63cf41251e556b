#pragma once
// Databases of real tables for tests and benchmarks: an engine and a session
// with short lock retries, database objects on a test folder, and tables of
// the shared-table tests (table_world.h), whose record, index page and BLOB
// block helpers change every file of a table straight through the shared
// table (no cursors).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/testing/lock_test_support.h"
#include "engine/storage/testing/table_world.h"

namespace korval::testing {

// Appends a record holding `value`; counts it. False when the table was
// found changed by another process.
inline bool AddValueRecord(TDataTable& t, int32_t value) {
  std::vector<uint8_t> r(t.DataFile().RecordLength(), 0);
  EncodeFixed32(&r[RECORD_ID_OFFSET],
                static_cast<uint32_t>(t.DataFile().Counters().GetNextRecordID()));
  r[ValueOffset - 1] = 1;
  EncodeFixed32(&r[ValueOffset], static_cast<uint32_t>(value));
  int32_t number = 0;
  if (!t.DataFile().AddRecord(nullptr, r.data(), number)) return false;
  t.DataFile().Counters().IncRecordCount();
  return true;
}

// Every file of the folder by name, as the disk holds it.
using TFolderImage = std::map<std::string, std::string>;

inline TFolderImage ReadTableFiles(const TTestFolder& folder) {
  TFolderImage image;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    const std::string name = entry.path().filename().string();
    // The lock file and the rollback journals ("korval.j00" ...) are not
    // table files.
    if (name.starts_with("korval.")) continue;
    image[name] = folder.ReadNative(name);
  }
  return image;
}

// An engine and a session whose table, record and lock-file locks give up
// after two retries 1 ms apart.
class TDatabaseWorld {
public:
  explicit TDatabaseWorld(const TTestFolder& folder) : FFolder(folder) {
    Engine().StartDataSession(FSession);
    FSession->SetLockRetries(2);
    FSession->SetLockWait(1);
  }
  TDatabaseWorld(const TDatabaseWorld&) = delete;
  TDatabaseWorld& operator=(const TDatabaseWorld&) = delete;

  TDataEngine& Engine() { return FLockEngine.Engine(); }
  TDataSession& Session() { return *FSession; }

  std::unique_ptr<TDataDirectory> Open() {
    return std::make_unique<TDataDirectory>(*FSession, "db", FFolder.Engine(),
                                            SharedDirectoryTables(),
                                            TLockTestEngine::ShortTimings());
  }

  // A new table of `records` records with the values 10, 20, …, written
  // and closed.
  static void CreateTable(TDataDirectory& db, const std::string& name, int32_t records) {
    TTableCreateParams p;
    p.Fields = FieldsWithMemo();
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    TDirectoryTable* created = db.CreateDataTable(name, false, p);
    TDataTable& t = *created->SharedTable();
    for (int32_t n = 1; n <= records; ++n) AddValueRecord(t, n * 10);
    db.CloseDataTable(created, {});
  }

  // The shared table of a table opened by a client.
  static TDataTable& OpenShared(TDataDirectory& db, const std::string& name) {
    return *db.OpenDataTable(name, name, {})->SharedTable();
  }

private:
  const TTestFolder& FFolder;
  TLockTestEngine FLockEngine;
  TDataSession* FSession = nullptr;
};

}  // namespace korval::testing
