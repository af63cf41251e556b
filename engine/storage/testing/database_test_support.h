#pragma once
// Databases of real tables for tests and benchmarks: an engine and a session
// with short lock retries, database objects on a test folder, tables of an
// INTEGER "ID", a VARCHAR(10), a DATE and a BLOB field, and record, index
// page and BLOB block changes made straight through the shared table (no
// cursors), so that transactions have something of every file to write or
// throw away.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/table_test_support.h"
#include "engine/storage/testing/lock_test_support.h"

namespace korval::testing {

// The ID field's value, after its null flag.
inline constexpr uint16_t kValueOffset = 26;

inline std::vector<TFieldDefinition> AccountFields() {
  std::vector<TFieldDefinition> f = table_test::ThreeFields();
  TFieldDefinition memo;
  memo.FieldName = "Memo";
  memo.DataType = DATATYPE_BLOB;
  f.push_back(memo);
  LayOutFields(f);
  return f;
}

// Appends a record holding `value`; counts it. False when the table was
// found changed by another process.
inline bool AddValueRecord(TDataTable& t, int32_t value) {
  std::vector<uint8_t> r(t.DataFile().RecordLength(), 0);
  EncodeFixed32(&r[RECORD_ID_OFFSET], static_cast<uint32_t>(t.DataFile().GetNextRecordID()));
  r[kValueOffset - 1] = 1;
  EncodeFixed32(&r[kValueOffset], static_cast<uint32_t>(value));
  int32_t number = 0;
  if (!t.DataFile().AddRecord(nullptr, r.data(), number)) return false;
  t.DataFile().IncRecordCount();
  return true;
}

// The value of record n; -1 when it cannot be read.
inline int32_t RecordValue(TDataTable& t, int32_t number) {
  TRecord* r = nullptr;
  if (!t.GetRecord(nullptr, number, false, ReadNoDirection, r)) return -1;
  const auto value = static_cast<int32_t>(DecodeFixed32(r->Buffer() + kValueOffset));
  t.PutRecord(r);
  return value;
}

inline void SetRecordValue(TDataTable& t, int32_t number, int32_t value) {
  TRecord* r = nullptr;
  if (!t.GetRecord(nullptr, number, false, ReadNoDirection, r)) return;
  EncodeFixed32(r->Buffer() + kValueOffset, static_cast<uint32_t>(value));
  r->SetIsDirty(true);
  t.PutRecord(r);
}

// Index page n as a data page full of `fill` (appended when it is the next
// page), and BLOB block n full of `fill`.
inline void FillPage(TDataTable& t, int32_t number, uint8_t fill) {
  TPage* page = nullptr;
  if (!t.GetPage(nullptr, 0, number, page)) return;
  page->SetPageType(PAGETYPE_DATA);
  page->AllocateBuffer();
  std::fill(page->Data().begin(), page->Data().end(), fill);
  page->SetDirty(true);
  t.PutPage(page);
}

inline void FillBlock(TDataTable& t, int32_t number, uint8_t fill) {
  TBlock* block = nullptr;
  if (!t.GetBlock(nullptr, number, false, ReadNoDirection, block)) return;
  std::vector<uint8_t> bytes(block->DataSize(), fill);
  block->PutBlockData(0, static_cast<uint16_t>(bytes.size()), bytes.data());
  t.PutBlock(block);
}

// Every file of the folder by name, as the disk holds it.
using TFolderImage = std::map<std::string, std::string>;

inline TFolderImage ReadTableFiles(const TTestFolder& folder) {
  TFolderImage image;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    const std::string name = entry.path().filename().string();
    if (name == "korval.lck") continue;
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
    p.Fields = AccountFields();
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    TDirectoryTable* created = db.CreateDataTable(name, false, p);
    TDataTable& t = *created->SharedTable();
    for (int32_t n = 1; n <= records; ++n) AddValueRecord(t, n * 10);
    db.CloseDataTable(created, false, false, false, false);
  }

  // The shared table of a table opened by a client.
  static TDataTable& OpenShared(TDataDirectory& db, const std::string& name) {
    return *db.OpenDataTable(name, name, false, false, false, false, false, true)->SharedTable();
  }

private:
  const TTestFolder& FFolder;
  TLockTestEngine FLockEngine;
  TDataSession* FSession = nullptr;
};

}  // namespace korval::testing
