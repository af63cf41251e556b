// What the components add to the journal's operations: the same lines
// appended in one committed transaction, and looked up by key, once through
// the engine's own objects (a database TDataDirectory and a cursor, values
// already in the engine's form) and once as the program does it (a
// database component's transaction, each line's values set as UTF-8
// parameters, packed into the engine form and put from there).
//
//   Append/engine       Append/components     10000 lines, one transaction
//   Seek/engine         Seek/components       10000 primary-key look-ups
//   Append/packing_only                       the 10000 lines' parameters set
//                                             and packed, nothing written
//
// The components' figure should stay within 10 % of the engine's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/query_params.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

constexpr int32_t LineCount = 10000;

struct TLine {
  int32_t SNo;
  int32_t SubNo;
  rtl::TDateTime Hizuke;
  std::string Lcode;
  std::string Tekiyou;
  rtl::TCurrency Kingaku;
};

std::vector<TLine> Lines() {
  std::vector<TLine> lines;
  const rtl::TDateTime start = rtl::EncodeDate(2024, 4, 1);
  for (int32_t i = 0; i < LineCount; ++i) {
    lines.push_back({i / 2 + 1, i % 2 + 1, start + (i % 365), std::to_string(1000 + i % 90),
                     i % 2 == 0 ? "会費収入 " + std::to_string(i) : "普通預金",
                     rtl::TCurrency::FromRaw(int64_t{12345} * 10000 + i)});
  }
  return lines;
}

// "denpyou1": SNo, Sub_No (unique primary key), hizuke, Lcode, Tekiyou1,
// Lkingaku (money).
TTableCreateParams TableParams() {
  TTableCreateParams p;
  const struct {
    const char* Name;
    uint8_t Type;
    uint16_t Length;
    uint8_t SubType;
  } columns[] = {
      {"SNo", DATATYPE_INTEGER, 0, 0},      {"Sub_No", DATATYPE_INTEGER, 0, 0},
      {"hizuke", DATATYPE_DATE, 0, 0},      {"Lcode", DATATYPE_STRING, 8, 0},
      {"Tekiyou1", DATATYPE_STRING, 40, 0}, {"Lkingaku", DATATYPE_FLOAT, 0, SUBTYPE_MONEY}};
  for (const auto& c : columns) {
    TFieldDefinition f;
    f.FieldName = c.Name;
    f.DataType = c.Type;
    f.Length = c.Length;
    f.SubType = c.SubType;
    p.Fields.push_back(f);
  }
  LayOutFields(p.Fields);
  p.PrimaryIndex.KeyUnique = true;
  p.PrimaryIndex.KeyFieldCount = 2;
  p.PrimaryIndex.KeyFields[0] = 1;
  p.PrimaryIndex.KeyFields[1] = 2;
  p.PrimaryIndex.KeySize = static_cast<uint16_t>(KeyLength(p.PrimaryIndex, p.Fields));
  return p;
}

// A session and a database component over a folder of its own, the table
// made afresh by Reset, and a cursor on it.
class TBooks {
public:
  TBooks() : FFolder(MakeFolder()) {
    FSession.SetSessionName("Bench");
    FDatabase = fw::TComponent::Create<TKORVALDatabase>(FSession);
    FDatabase->SetDatabaseName("AAA");
    FDatabase->SetDirectory(FFolder.string());
    FDatabase->Open();
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase->Handle());
    FParams.CreateParam(fw::TFieldType::ftUnknown, "SNo");
    FParams.CreateParam(fw::TFieldType::ftUnknown, "Sub_No");
    FParams.CreateParam(fw::TFieldType::ftUnknown, "hizuke");
    FParams.CreateParam(fw::TFieldType::ftUnknown, "Lcode");
    FParams.CreateParam(fw::TFieldType::ftUnknown, "Tekiyou1");
    FParams.CreateParam(fw::TFieldType::ftUnknown, "Lkingaku");
    FKeyParams.CreateParam(fw::TFieldType::ftUnknown, "SNo");
    FKeyParams.CreateParam(fw::TFieldType::ftUnknown, "Sub_No");
    // The CP932 tables are built on a process's first conversion: built
    // here, so that a one-pass profile counts each side's steady cost (the
    // engine side converts its images before it is timed).
    (void)rtl::Utf8ToCp932("会費");
  }
  ~TBooks() {
    FCursor.reset();
    FDirectory.reset();
    FSession.Close();
    std::filesystem::remove_all(FFolder);
  }

  // A folder of this run's own, so runs side by side never share tables.
  static std::filesystem::path MakeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korval_components_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }

  void Reset() {
    FCursor.reset();
    TDataDirectory& database = *FDatabase->Handle();
    if (database.DataTableExists("denpyou1", false, false)) database.DeleteDataTable("denpyou1");
    database.CloseDataTable(database.CreateDataTable("denpyou1", false, TableParams()), {});
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->Naming().SetTableName("denpyou1");
    FCursor->OpenCursor();
    FRecord.assign(FCursor->RecordSize(), 0);
  }

  // The operations are kept out of line so that a profile counts each
  // one's instructions apart.

  // The engine's side: values already in the engine's form.
  struct TImage {
    int32_t SNo, SubNo, Day;
    AnsiString Lcode, Tekiyou;
    double Kingaku;
  };
  static TImage Image(const TLine& l) {
    return {l.SNo,
            l.SubNo,
            rtl::DateTimeToDayNumber(l.Hizuke),
            rtl::Utf8ToCp932(l.Lcode),
            rtl::Utf8ToCp932(l.Tekiyou),
            rtl::CurrToDouble(l.Kingaku)};
  }
  [[gnu::noinline]] void AppendEngine(const std::vector<TImage>& images) {
    TDataDirectory& database = *FDatabase->Handle();
    database.StartTransaction();
    for (const TImage& i : images) {
      FCursor->Writer().InitRecord(FRecord.data());
      Put(1, &i.SNo);
      Put(2, &i.SubNo);
      Put(3, &i.Day);
      Put(4, i.Lcode.c_str());
      Put(5, i.Tekiyou.c_str());
      Put(6, &i.Kingaku);
      FCursor->Writer().AppendRecord(FRecord.data());
    }
    database.CommitTransaction({.ForceFlush = true});
  }
  [[gnu::noinline]] int32_t SeekEngine(const std::vector<TImage>& images) {
    int32_t found = 0;
    for (const TImage& i : images) {
      FCursor->Writer().InitRecord(FRecord.data());
      Put(1, &i.SNo);
      Put(2, &i.SubNo);
      found += FCursor->Search().ExactFind(FRecord.data(), FRecord.data()) ? 1 : 0;
    }
    return found;
  }

  // The program's side: UTF-8 values as parameters, packed, put from the
  // packed slots.
  [[gnu::noinline]] void AppendComponents(const std::vector<TLine>& lines) {
    FDatabase->StartTransaction();
    for (const TLine& l : lines) {
      SetParams(l);
      FParams.BuildEngineParams(FPacked);
      FCursor->Writer().InitRecord(FRecord.data());
      for (uint16_t field = 1; field <= 6; ++field) PutPacked(FPacked, field);
      FCursor->Writer().AppendRecord(FRecord.data());
    }
    FDatabase->Commit(true);
  }
  // The components' own share: the parameters set and packed, no cursor.
  [[gnu::noinline]] size_t PackOnly(const std::vector<TLine>& lines) {
    size_t bytes = 0;
    for (const TLine& l : lines) {
      SetParams(l);
      FParams.BuildEngineParams(FPacked);
      bytes += FPacked.Values.size();
    }
    return bytes;
  }
  [[gnu::noinline]] int32_t SeekComponents(const std::vector<TLine>& lines) {
    int32_t found = 0;
    for (const TLine& l : lines) {
      FKeyParams.Items(0)->SetAsInteger(l.SNo);
      FKeyParams.Items(1)->SetAsInteger(l.SubNo);
      FKeyParams.BuildEngineParams(FPacked);
      FCursor->Writer().InitRecord(FRecord.data());
      PutPacked(FPacked, 1);
      PutPacked(FPacked, 2);
      found += FCursor->Search().ExactFind(FRecord.data(), FRecord.data()) ? 1 : 0;
    }
    return found;
  }

private:
  void Put(uint16_t field, const void* value) {
    FCursor->Values().PutField(field, FRecord.data(), static_cast<const uint8_t*>(value));
  }
  void SetParams(const TLine& l) {
    FParams.Items(0)->SetAsInteger(l.SNo);
    FParams.Items(1)->SetAsInteger(l.SubNo);
    FParams.Items(2)->SetAsDate(l.Hizuke);
    FParams.Items(3)->SetAsString(l.Lcode);
    FParams.Items(4)->SetAsString(l.Tekiyou);
    FParams.Items(5)->SetAsCurrency(l.Kingaku);
  }
  void PutPacked(const TEngineParams& packed, uint16_t field) {
    const TFieldDefinition& d = packed.Definitions[field - 1u];
    const uint8_t* slot = packed.Values.data() + d.Offset;
    FCursor->Values().PutField(field, FRecord.data(), slot[0] != 0 ? slot + 1 : nullptr);
  }

  std::filesystem::path FFolder;
  TKORVALSession FSession;
  TKORVALDatabase* FDatabase = nullptr;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<uint8_t> FRecord;
  TKORVALParams FParams;     // a line's values
  TKORVALParams FKeyParams;  // a look-up's key
  TEngineParams FPacked;
};

void BM_AppendEngine(benchmark::State& state) {
  const std::vector<TLine> lines = Lines();
  TBooks books;
  std::vector<TBooks::TImage> images;
  for (const TLine& l : lines) images.push_back(TBooks::Image(l));
  for (auto _ : state) {
    state.PauseTiming();
    books.Reset();
    state.ResumeTiming();
    books.AppendEngine(images);
  }
}

void BM_AppendComponents(benchmark::State& state) {
  const std::vector<TLine> lines = Lines();
  TBooks books;
  for (auto _ : state) {
    state.PauseTiming();
    books.Reset();
    state.ResumeTiming();
    books.AppendComponents(lines);
  }
}

void BM_SeekEngine(benchmark::State& state) {
  const std::vector<TLine> lines = Lines();
  TBooks books;
  std::vector<TBooks::TImage> images;
  for (const TLine& l : lines) images.push_back(TBooks::Image(l));
  books.Reset();
  books.AppendEngine(images);
  for (auto _ : state) benchmark::DoNotOptimize(books.SeekEngine(images));
}

void BM_SeekComponents(benchmark::State& state) {
  const std::vector<TLine> lines = Lines();
  TBooks books;
  books.Reset();
  books.AppendComponents(lines);
  for (auto _ : state) benchmark::DoNotOptimize(books.SeekComponents(lines));
}

void BM_PackOnly(benchmark::State& state) {
  const std::vector<TLine> lines = Lines();
  TBooks books;
  for (auto _ : state) benchmark::DoNotOptimize(books.PackOnly(lines));
}

BENCHMARK(BM_AppendEngine)->Name("Append/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendComponents)->Name("Append/components")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOnly)->Name("Append/packing_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekEngine)->Name("Seek/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekComponents)->Name("Seek/components")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
