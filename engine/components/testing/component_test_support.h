#pragma once
// Helpers for the components' tests (never linked into the library): the
// message an action raises, a data module laid out as the program's (one
// session "BBB" with its four databases over folders of their own), and
// the journal's three slip tables with cursors on them.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
class TDataCursor;
}  // namespace korval

namespace korval::testing {

// The message `f` raises; empty when it raises nothing.
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The program's data module: session "BBB" (local, private folder in the
// cache) and the databases "AAA" (data), "WWW" (work), "HM" (program) and
// "BBB" (prior year), each over a folder of its own.
class TDataModule {
public:
  explicit TDataModule(const TTestFolder& folder) {
    FOwner.SetName("DM");
    Session = fw::TComponent::Create<TKORVALSession>(FOwner);
    Session->SetName("KORVALSession1");
    Session->SetActive(false);
    Session->SetSessionName("BBB");
    Session->SetSessionType(TSessionType::stLocal);
    const std::vector<std::pair<const char*, const char*>> databases = {
        {"AAA", "data/"}, {"WWW", "prog/WKData/"}, {"HM", "prog/"}, {"BBB", "prior/"}};
    for (const auto& [name, path] : databases) {
      folder.MakeFolder(path);
      auto* database = fw::TComponent::Create<TKORVALDatabase>(FOwner);
      database->SetSessionName("BBB");
      database->SetDatabaseName(name);
      database->SetDirectory(folder.Native(path));
      Databases[name] = database;
    }
  }

  fw::TComponent FOwner;
  TKORVALSession* Session = nullptr;
  std::map<std::string, TKORVALDatabase*> Databases;
};

// The slip tables of the journal: "denpyou2" (one row per slip: SNo,
// Tekiyou), "denpyou1" (its lines: SNo, Sub_No, Lkingaku) and "zandaka"
// (a running total per slip: SNo, Total).
class TSlipBooks {
public:
  static constexpr const char* Tables[3] = {"denpyou2", "denpyou1", "zandaka"};

  explicit TSlipBooks(TKORVALDatabase& database);
  ~TSlipBooks();

  void CreateTables() {
    Create("denpyou2", {{"SNo", DATATYPE_INTEGER}, {"Tekiyou", DATATYPE_STRING, 20}});
    Create("denpyou1",
           {{"SNo", DATATYPE_INTEGER}, {"Sub_No", DATATYPE_INTEGER}, {"Lkingaku", DATATYPE_FLOAT}});
    Create("zandaka", {{"SNo", DATATYPE_INTEGER}, {"Total", DATATYPE_FLOAT}});
  }

  struct TColumn {
    const char* Name;
    uint8_t Type;
    uint16_t Length = 0;
    uint8_t SubType = 0;
    bool Hidden = false;
  };
  // A table of these columns; with `uniqueKey` its primary key is the
  // first column, unique.
  void Create(const char* table, const std::vector<TColumn>& columns, bool uniqueKey = false) {
    TTableCreateParams p;
    for (const TColumn& c : columns) {
      TFieldDefinition f;
      f.FieldName = c.Name;
      f.DataType = c.Type;
      f.Length = c.Length;
      f.SubType = c.SubType;
      f.Hidden = c.Hidden;
      p.Fields.push_back(f);
    }
    LayOutFields(p.Fields);
    p.BlobBlockSize = 512;
    if (uniqueKey) {
      p.PrimaryIndex.KeyUnique = true;
      p.PrimaryIndex.KeyFieldCount = 1;
      p.PrimaryIndex.KeyFields[0] = 1;
      p.PrimaryIndex.KeySize = static_cast<uint16_t>(KeyLength(p.PrimaryIndex, p.Fields));
    }
    TDataDirectory& database = FDirectory.Directory();
    database.CloseDataTable(database.CreateDataTable(table, false, p), {});
  }

  TDataCursor& Cursor(const char* table);

  // One slip: its header, two lines and its total.
  void AppendSlip(int32_t sno, const std::string& tekiyou) {
    Append("denpyou2", {Int(sno), Text(tekiyou)});
    Append("denpyou1", {Int(sno), Int(1), Float(1000)});
    Append("denpyou1", {Int(sno), Int(2), Float(-1000)});
    Append("zandaka", {Int(sno), Float(0)});
  }

  std::vector<int32_t> Counts();

  using TValue = std::vector<uint8_t>;
  static TValue Int(int32_t v) {
    TValue b(4);
    EncodeFixed32(b.data(), static_cast<uint32_t>(v));
    return b;
  }
  static TValue Float(double v) {
    TValue b(8);
    EncodeDouble(b.data(), v);
    return b;
  }
  static TValue Text(const std::string& utf8) {
    const AnsiString text = rtl::Utf8ToCp932(utf8);
    return TValue(text.c_str(), text.c_str() + text.size() + 1);
  }
  void Append(const char* table, const std::vector<TValue>& values);

private:
  TStorageDirectory FDirectory;
  std::map<std::string, std::unique_ptr<TDataCursor>> FCursors;
};

// Leaves the process's engine inactive and on its defaults after a test.
class TComponentTest : public ::testing::Test {
protected:
  void TearDown() override {
    GetEngineRegistry().SetActive(false);
    GetEngineRegistry().SetDefaults();
  }
};

}  // namespace korval::testing
