/*
 * Builds a complete small bookkeeping environment on disk for each test and removes it afterwards.
 * SetUp makes the folders, the data module, the tables and the master data, in that order, and
 * puts the slip buffer on top. Tests type into the buffer's work table, let the writer run, and
 * read the journal back through separate table objects, as rows of text or as raw file bytes.
 */
#pragma once
// Test support: the data module over a temporary program, work and data
// folder made by the schema, with a small chart of accounts, departments,
// apportionment ratios and sub-accounts, a slip buffer on it, and helpers
// that type lines into the edit buffer and read the journal back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/slip_buffer.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal::testing {

// One typed line; empty texts are left empty.
struct TTyped {
  // The Sub_No of the row to type into, not a position in the list, so a test can leave gaps.
  int Line = 1;
  // T defaults to department 1; a test that wants no department must pass an empty text.
  std::string L{}, LH{}, Lk{}, R{}, RH{}, Rk{}, T = "1", t1{}, t2{}, LS{}, RS{};
};

// A journal line as "SNo|Sub_No|Lcode|LHcode|Lk|Rcode|RHcode|Rk|t1|FlgT|FlgU|FlgV".
using TRows = std::vector<std::string>;

class TJournalFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the
    // folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_jr_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    TAppState& state = FDM->State();
    // Both folder names are in the state before DataPath() runs, and the tables are made after
    // that.
    state.DataPathName = FRoot + "data/";
    state.WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
    // The earliest date the writer accepts; tests rely on 2024 being refused and 2026 being
    // accepted.
    state.KisyuDate = rtl::EncodeDate(2025, 4, 1);
    state.DenpyoMaxLines = 20;
    state.SyohizeiKubun[0] = "非課税";
    state.SyohizeiKubun[1] = "課税";
    AddChart();
    // Comes last, when the tables and their master data exist.
    FBuffer = std::make_unique<TSlipBuffer>(*FDM, FSink);
    // A fixed day, so tests get 10 June 2025 as the typed date whenever they run.
    FBuffer->Today = rtl::EncodeDate(2025, 6, 10);
  }
  // The buffer goes before the data module it refers to, and both before the folder under them is
  // deleted.
  void TearDown() override {
    FBuffer.reset();
    FDM.reset();
    // The registry outlives the fixture, so it is set back for the next test in the same process.
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    // With an error code, remove_all reports a failure instead of throwing, so leftovers do not
    // fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  // Each call gives a table object with its own position; the caller owns it.
  std::unique_ptr<korval::TKORVALTable> Open(korval::TKORVALDatabase& database,
                                             const std::string& name) {
    auto table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // Accounts: 11100 cash, 11200 bank (sub-accounts), 51100 and 51200
  // apportioned expenses, 52100 an ordinary expense with tax class 1,
  // 90000 a totalling account. Departments 0-3. Sub-accounts 11200-001.
  void AddChart() {
    struct TAccount {
      const char* Code;
      const char* Name;
      int FlgA, FlgD;
      const char* FlgF;
    };
    const TAccount accounts[] = {
        {"11100", "現金", 0, 0, ""},        {"11200", "普通預金", 0, 1, ""},
        {"51100", "水道光熱費", 0, 0, "1"}, {"51200", "賃借料", 0, 0, ""},
        {"52100", "消耗品費", 0, 0, "1"},   {"90000", "経費計", 1, 0, ""}};
    // The accounts and sub-accounts go into both databases; the writer's account check reads the
    // copy in Data().
    for (auto* database : {&FDM->Data(), &FDM->Work()}) {
      auto kamoku = Open(*database, "kamoku");
      for (const TAccount& a : accounts) {
        kamoku->Append();
        kamoku->FieldByName("code")->SetAsString(a.Code);
        kamoku->FieldByName("科目名")->SetAsString(a.Name);
        kamoku->FieldByName("FlgA")->SetAsInteger(a.FlgA);
        kamoku->FieldByName("FlgD")->SetAsInteger(a.FlgD);
        SetIntegerText(*kamoku->FieldByName("FlgF"), a.FlgF);
        kamoku->Post();
      }
      auto hojo = Open(*database, "hojokamoku");
      hojo->Append();
      hojo->FieldByName("kamoku_CD")->SetAsString("11200");
      hojo->FieldByName("hojo_CD")->SetAsString("001");
      hojo->FieldByName("補助科目名")->SetAsString("中央銀行");
      hojo->Post();
    }
    auto bumon = Open(FDM->Data(), "BUMON");
    const char* names[] = {"自動按分", "本部", "事業A", "事業B"};
    // The code is also the index into the names. Code 0 marks the common lines, which need an
    // apportioned account.
    for (int code = 0; code < 4; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(names[code]);
      bumon->Post();
    }
    auto ratios = Open(FDM->Data(), "anbunwari");
    // Only these two get a ratio row with the total of 1000 that CheckCommonLines asks for.
    for (const char* code : {"51100", "51200"}) {
      ratios->Append();
      ratios->FieldByName("code")->SetAsString(code);
      ratios->FieldByName("合計")->SetAsInteger(1000);
      ratios->Post();
    }
  }

  // A journal line written directly (another writer's slip).
  void AddJournalLine(int sno, int sub, int flgT, const char* l = "52100", const char* r = "11100",
                      int64_t yen = 1000) {
    auto journal = Open(FDM->Data(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(sub);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, 1));
    journal->FieldByName("Lcode")->SetAsString(l);
    journal->FieldByName("Rcode")->SetAsString(r);
    journal->FieldByName("Lkingaku")->SetAsString(std::to_string(yen));
    journal->FieldByName("Rkingaku")->SetAsString(std::to_string(yen));
    journal->FieldByName("tekiyou1")->SetAsString("既存" + std::to_string(sno));
    journal->FieldByName("FlgT")->SetAsInteger(flgT);
    journal->FieldByName("FlgW")->SetAsInteger(0);
    journal->Post();
  }

  // Types `typed` into the edit buffer's rows.
  void Type(const std::vector<TTyped>& typed) {
    fw::TDataSet& work = FBuffer->WorkTable();
    for (const TTyped& t : typed) {
      ASSERT_TRUE(work.Locate("Sub_No", fw::Variant(double(t.Line)), {})) << t.Line;
      work.Edit();
      auto set = [&](const char* name, const std::string& value) {
        if (value.empty()) {
          work.FieldByName(name)->Clear();
        } else {
          work.FieldByName(name)->SetAsString(value);
        }
      };
      set("Lcode", t.L);
      set("LHcode", t.LH);
      // Goes through the same helper as the writer, as amounts are handled as text on both sides.
      SetAmountText(*work.FieldByName("LKingaku"), t.Lk);
      set("Rcode", t.R);
      set("RHcode", t.RH);
      SetAmountText(*work.FieldByName("RKingaku"), t.Rk);
      SetIntegerText(*work.FieldByName("flgT"), t.T);
      set("tekiyou1", t.t1);
      set("tekiyou2", t.t2);
      SetIntegerText(*work.FieldByName("LflgS"), t.LS);
      SetIntegerText(*work.FieldByName("RflgS"), t.RS);
      // Posting makes the row visible to WorkRows, which reads through another table object.
      work.Post();
    }
  }

  void ClearJournal() { FDM->Data().Execute("DELETE FROM denpyou1"); }

  // Null fields read as empty text. The date, the second description, both tax classes and FlgW
  // are left out, so a change in those does not show here.
  TRows Journal() {
    TRows rows;
    auto journal = Open(FDM->Data(), "denpyou1");
    for (; !journal->Eof(); journal->Next()) {
      std::string row;
      for (const char* name : {"SNo", "Sub_No", "Lcode", "LHcode", "Lkingaku", "Rcode", "RHcode",
                               "Rkingaku", "tekiyou1", "FlgT", "FlgU", "FlgV"}) {
        // Works because SNo comes first and is filled; were the first column empty, its separator
        // would be missing.
        if (!row.empty()) row += "|";
        row += FieldText(*journal->FieldByName(name));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // A missing file adds nothing, while an existing empty one still adds its line break, so a file
  // that appears or vanishes changes the result.
  std::vector<char> JournalBytes() const {
    std::vector<char> bytes;
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      const std::filesystem::path file = FRoot + "data/denpyou1" + ext;
      if (!std::filesystem::exists(file)) continue;
      std::ifstream in(file, std::ios::binary);
      bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
      bytes.push_back('\n');
    }
    return bytes;
  }

  // Sets the raw screen texts, so impossible dates and non-numbers can be tried too.
  void SetDate(const std::string& y, const std::string& m, const std::string& d) {
    FBuffer->State().YearText = y;
    FBuffer->State().MonthText = m;
    FBuffer->State().DayText = d;
  }

  std::string FRoot;
  // Declared before the data module and the buffer, which are built on it: members are destroyed
  // in reverse order, so it outlives both.
  app::testing::TRecordingSink FSink;
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<TSlipBuffer> FBuffer;
};

}  // namespace app::journal::testing
