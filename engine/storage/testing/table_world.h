#pragma once
// The world the shared-table tests make tables in: an engine, a session
// and a fake database, and record, page and block helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/testing/fake_table_database.h"
#include "engine/storage/testing/table_test_support.h"

namespace korval::testing {

// ID (INTEGER, record offset 25), Name, Day and Memo (BLOB).
inline std::vector<TFieldDefinition> FieldsWithMemo() {
  std::vector<TFieldDefinition> f = table_test::ThreeFields();
  TFieldDefinition memo;
  memo.FieldName = "Memo";
  memo.DataType = DATATYPE_BLOB;
  f.push_back(memo);
  LayOutFields(f);
  return f;
}

inline constexpr uint16_t ValueOffset = 26;  // the ID field's value, after its null flag

// An engine, a session and a database of one folder (or the in-memory
// database) in which tables are made.
class TTableWorld {
public:
  TTableWorld(AnsiString path, bool inMemory) {
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FSession->SetLockRetries(2);
    FSession->SetLockWait(1);
    Database = std::make_unique<TFakeTableDatabase>(*FSession, std::move(path), inMemory);
  }
  TDataSession& Session() { return *FSession; }
  TDataEngine& Engine() { return FEngine; }

  std::unique_ptr<TDataTable> NewTable(std::string_view name = "kamoku") {
    return std::make_unique<TDataTable>(*Database, name);
  }

  // A new table with a BLOB field and `records` records, written and open.
  std::unique_ptr<TDataTable> CreateTable(int32_t records, bool encrypted = false,
                                          std::string_view password = {}) {
    auto t = NewTable();
    TTableCreateParams p;
    p.Fields = FieldsWithMemo();
    p.Description = "accounts";
    p.Encrypted = encrypted;
    p.Password = AnsiString(password);
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    t->CreateTable(p);
    for (int32_t n = 1; n <= records; ++n) AddRecord(*t, n * 10);
    t->Buffers().FlushBuffers();
    return t;
  }

  bool FileExists(const AnsiString& name) {
    TEngineFile f(&FEngine.FileRegistry());
    f.SetInMemory(Database->Memory);
    f.SetFileName(name);
    return f.Exists();
  }

  static void AddRecord(TDataTable& t, int32_t value) {
    std::vector<uint8_t> r(t.DataFile().RecordLength(), 0);
    EncodeFixed32(&r[RECORD_ID_OFFSET],
                  static_cast<uint32_t>(t.DataFile().Counters().GetNextRecordID()));
    r[ValueOffset - 1] = 1;
    EncodeFixed32(&r[ValueOffset], static_cast<uint32_t>(value));
    int32_t number = 0;
    ASSERT_TRUE(t.DataFile().AddRecord(nullptr, r.data(), number));
    t.DataFile().Counters().IncRecordCount();
  }

  // Members in this order: tables made by a test are freed before the
  // session and the engine.
private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;

public:
  std::unique_ptr<TFakeTableDatabase> Database;
};

inline int32_t RecordValue(TDataTable& t, int32_t number) {
  TRecord* r = nullptr;
  if (!t.Blocks().GetRecord(nullptr, number, false, ReadNoDirection, r)) return -1;
  const auto value = static_cast<int32_t>(DecodeFixed32(r->Buffer() + ValueOffset));
  t.Blocks().PutRecord(r);
  return value;
}

inline void SetRecordValue(TDataTable& t, int32_t number, int32_t value) {
  TRecord* r = nullptr;
  ASSERT_TRUE(t.Blocks().GetRecord(nullptr, number, false, ReadNoDirection, r));
  EncodeFixed32(r->Buffer() + ValueOffset, static_cast<uint32_t>(value));
  r->SetIsDirty(true);
  t.Blocks().PutRecord(r);
}

// Page `number` as a data page holding `fill` bytes (appended when it is
// the next page).
inline void FillPage(TDataTable& t, int32_t number, uint8_t fill) {
  TPage* page = nullptr;
  ASSERT_TRUE(t.Blocks().GetPage(nullptr, 0, number, page));
  page->SetPageType(PAGETYPE_DATA);
  page->AllocateBuffer();
  std::fill(page->Data().begin(), page->Data().end(), fill);
  page->SetDirty(true);
  t.Blocks().PutPage(page);
}

inline uint8_t PageByte(TDataTable& t, int32_t number) {
  TPage* page = nullptr;
  EXPECT_TRUE(t.Blocks().GetPage(nullptr, 0, number, page));
  const uint8_t b = page->Data().empty() ? 0 : page->Data()[7];
  t.Blocks().PutPage(page);
  return b;
}

inline void FillBlock(TDataTable& t, int32_t number, uint8_t fill) {
  TBlock* block = nullptr;
  ASSERT_TRUE(t.Blocks().GetBlock(nullptr, number, false, ReadNoDirection, block));
  std::vector<uint8_t> bytes(block->DataSize(), fill);
  block->PutBlockData(0, static_cast<uint16_t>(bytes.size()), bytes.data());
  t.Blocks().PutBlock(block);
}

inline uint8_t BlockByte(TDataTable& t, int32_t number) {
  TBlock* block = nullptr;
  EXPECT_TRUE(t.Blocks().GetBlock(nullptr, number, false, ReadNoDirection, block));
  const uint8_t b = block->Data()[3];
  t.Blocks().PutBlock(block);
  return b;
}

}  // namespace korval::testing
