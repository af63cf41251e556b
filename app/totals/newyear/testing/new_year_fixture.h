/*
 * Prepares a small year in real books and gives tests the means to run the new-year process and
 * read back what it left. SetUp() creates the department, accounts and lines, writes the head row
 * and stores the folder as current. Run() then drives a TShinnendo without any dialog, answering
 * Yes to its questions. Master(), Journal() and PathRecRows() open their tables afresh on each
 * call, so they can be used both before and after a run.
 */
#pragma once
// Test support: one department's small year on real books (a balance sheet
// with its net-assets rows, an activity statement with budgets, a
// sub-account, the old year's lines and the new year's lines entered
// early), registered as the current data folder, and the new-year run with
// its messages answered.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell/data_path.h"
#include "app/totals/newyear/new_year.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals::newyear::testing {

using app::totals::testing::Day;
using app::totals::testing::Yen;
using app::totals::testing::YenOf;

// Every file of a folder with its contents.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The value is a hash of the bytes, not the bytes themselves, and std::hash is only consistent
  // within one run of the program, so compare snapshots taken in the same process. Keys carry the
  // full path; snapshots of two different folders therefore never match.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().string()] = std::to_string(std::hash<std::string>{}(bytes.str()));
  }
  return files;
}

class TNewYearFixture : public app::totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(1, "本部", true, 1);
    AddAccounts({1}, {
                         {"1000", "資産の部", 9, 1, 0},
                         {"1110", "現金", 0, 1, 0, 0, 0, 0, 40000},
                         {"1900", "資産合計", 4, 1, 0},
                         {"2110", "未払金", 0, 1, 1},
                         {"2900", "負債合計", 3, 1, 1},
                         {"3110", "前期繰越正味財産", 0, 1, 1, 100, 0, 0, 40000},
                         {"3120", "当期正味財産増減額", 0, 1, 1, 110},
                         {"3800", "正味財産合計", 3, 1, 1, 140},
                         {"3900", "負債及び正味財産合計", 4, 1, 1},
                         {"4110", "受取会費", 0, 2, 1, 0, 0, 0, std::nullopt, 80000, 70000},
                         {"5110", "事業費", 0, 2, 0, 0, 0, 0, std::nullopt, 20000},
                         {"6900", "当期正味財産増減額", 6, 2, 0},
                     });
    AddSubAccount(1, "1110", "001", 15000);
    AddSubAccount(1, "5110", "001");
    // SetMaster() looks up an existing row, so it has to come after AddAccounts().
    SetMaster("Mkamoku", "4110", "次年度予算", 90000);
    // Slip 8 is dated before slip 7, and number 9 occurs on two different days, so sorting by
    // number and sorting by date give different orders.
    AddLines({
        {1, Day(4, 5), "1110", "4110", 100000},
        {2, Day(4, 8), "5110", "1110", 10000, 1, 0, 0, 0, "001", ""},
        {3, Day(3, 31, 2026), "5110", "2110", 10000},
        // The new year's slips entered before the year was closed.
        {6, Day(4, 1, 2026), "1110", "4110", 1000},
        {8, Day(4, 1, 2026), "5110", "1110", 200},
        {7, Day(4, 2, 2026), "5110", "1110", 300},
        {9, Day(4, 3, 2026), "5110", "1110", 400},
        {9, Day(4, 4, 2026), "5110", "1110", 500, 1, 0, 0, 0, "", "", "", 2},
    });
    WriteHead(Day(4, 1), 0);
    FOldFolder = FDM->State().DataPathName;
    ASSERT_TRUE(StoreDataFolder(Context(), FOldFolder));
    // Only the name is put together; the folder is not created here, and the cancel test relies on
    // its absence.
    FNewFolder = FRoot + "2026";
  }

  TFolderContext Context() { return {FDM->State(), FDM->Program(), "", FSink}; }

  // Works on department 1 only. A missing row ends this helper through ASSERT_TRUE, but the
  // calling test goes on.
  void SetMaster(const char* table, const char* code, const char* field, int64_t yen) {
    auto t = Open(FDM->Data(), table);
    ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string(code))}));
    t->Edit();
    t->FieldByName(field)->SetAsCurrency(Yen(yen));
    t->Post();
  }
  // Keeps Head at a single row: the first call on an empty table appends it, later calls edit it,
  // so a test may call this again with another start day.
  void WriteHead(rtl::TDateTime kisyu, int32_t bumonMode) {
    auto head = Open(FDM->Data(), "Head");
    head->First();
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("会計期首")->SetAsDateTime(kisyu);
    head->FieldByName("PM1")->SetAsInteger(bumonMode);
    head->Post();
  }

  // The default date is the last day of the fixture's year. Set FOnStep before calling, since it
  // is copied into a form that lives only for this run. FLastProgress is overwritten by each
  // report and ends up holding the final one.
  bool Run(const std::string& path, int y = 2026, int m = 3, int d = 31) {
    FSink.Answer = fw::TMsgButton::Yes;
    TShinnendo form(*FDM, FSink);
    form.OnStep = FOnStep;
    form.OnProgress = [&](const TNewYearProgress& p) { FLastProgress = p; };
    return form.Execute(path, y, m, d);
  }

  // Rows of the books' table `name` of the folder "AAA" points at.
  std::optional<int64_t> Master(const char* table, const char* code, const char* field) {
    auto t = Open(FDM->Data(), table);
    EXPECT_TRUE(t->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string(code))})) << code;
    return YenOf(*t->FieldByName(field));
  }
  using TLine = std::tuple<int32_t, int32_t, int64_t>;  // SNo, Sub_No, amount
  // Returns the lines in the order the table yields them, without sorting, so a comparison checks
  // the order too. Each row needs an amount in Lkingaku, because the optional is dereferenced
  // directly.
  std::vector<TLine> Journal() {
    auto t = Open(FDM->Data(), "denpyou1");
    std::vector<TLine> lines;
    for (t->First(); !t->Eof(); t->Next()) {
      lines.emplace_back(t->FieldByName("SNo")->AsInteger(), t->FieldByName("Sub_No")->AsInteger(),
                         *YenOf(*t->FieldByName("Lkingaku")));
    }
    return lines;
  }
  // Counts in the program's database, while Master() and Journal() read the books' own.
  int PathRecRows() {
    auto t = Open(FDM->Program(), "PathRec");
    return t->RecordCount();
  }

  std::string FOldFolder, FNewFolder;
  std::function<void(TNewYearStep)> FOnStep;
  TNewYearProgress FLastProgress;
};

}  // namespace app::totals::newyear::testing
