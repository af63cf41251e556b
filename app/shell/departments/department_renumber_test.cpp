// Departments inserted, deleted and exchanged over real books: every table
// that names a department follows, slips numbered per department take their
// new range, and a refused or failing renumbering changes nothing.
#include "app/shell/departments/department_renumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/departments/ratio_table.h"
#include "app/shell/departments/testing/department_books.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

Strings Sorted(Strings rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class DepartmentRenumberTest : public testing::TDepartmentBooks {
protected:
  Strings SortedRows(korval::TKORVALDatabase& database, const std::string& name,
                     const Strings& columns) {
    return Sorted(Rows(database, name, columns));
  }

  // Checks every dependent table of books made by MakeBooks(n) after the
  // departments moved by `to` (old code d → to[d], 0 when deleted; to[0]
  // unused); `count` departments remain.
  void ExpectMoved(int n, const std::map<int, int>& to, int count, bool perDepartment) {
    const auto target = [&](int d) { return to.at(d); };
    Strings bumon = {"0|合　計"}, mkamoku, single, journal, headers, patterns, words;
    std::map<int, std::string> names;
    for (int d = 1; d <= n; ++d) {
      if (target(d) != 0) names[target(d)] = "部門" + std::to_string(d);
    }
    for (int c = 1; c <= count; ++c) bumon.push_back(std::to_string(c) + "|" + names[c]);
    journal.push_back("990001|1|0|" + std::to_string(target(2)) + "|common");
    for (int d = 1; d <= n; ++d) {
      const int m = target(d);
      if (m == 0) continue;
      const std::string code = std::to_string(m), mark = std::to_string(d);
      const std::string partner = std::to_string(target(d % n + 1));
      mkamoku.push_back(code + "|01100|" + mark);
      mkamoku.push_back(code + "|05100|" + mark);
      single.push_back(code + "|" + mark);
      for (int slip = 1; slip <= 2; ++slip) {
        const std::string sno = std::to_string((perDepartment ? m : d) * 10000 + slip);
        journal.push_back(sno + "|1|" + code + "|0|" + mark);
        journal.push_back(sno + "|2|" + code + "|" + partner + "|" + mark);
      }
      headers.push_back(code + "|" + mark);
      patterns.push_back(code + "|" + code + "|" + partner + "|" + mark);
      words.push_back(mark + "|" + code + "|" + mark);
    }
    EXPECT_EQ(Rows(*FData, "BUMON", {"code", "Bumonmei"}), bumon);
    EXPECT_EQ(SortedRows(*FData, "Mkamoku", {"B_ID", "code", "科目名"}), Sorted(mkamoku));
    for (const char* table : {"Mkamoku2", "yosancyuki"}) {
      EXPECT_EQ(SortedRows(*FData, table, {"B_ID", "科目名"}), Sorted(single)) << table;
    }
    EXPECT_EQ(SortedRows(*FData, "Mhojokamoku", {"B_ID", "補助科目名"}), Sorted(single));
    EXPECT_EQ(SortedRows(*FData, "denpyou1", {"SNo", "Sub_No", "FlgT", "FlgW", "tekiyou1"}),
              Sorted(journal));
    EXPECT_EQ(SortedRows(*FWork, "DMemH", {"GID", "Name"}), Sorted(headers));
    EXPECT_EQ(SortedRows(*FWork, "DMem", {"GID", "FlgT", "FlgW", "tekiyou1"}), Sorted(patterns));
    EXPECT_EQ(SortedRows(*FWork, "TEKIYOU", {"RenNo", "BMNFlg", "摘要名"}), Sorted(words));
    // The ratio columns: bumon1 … bumon<count>, each with its department's
    // ratio, an inserted one empty.
    Strings columns = {"code", "合計"}, expected = {"01100", std::to_string(10 * n * (n + 1) / 2)};
    for (int c = 1; c <= count; ++c) {
      columns.push_back(TRatioTable::ColumnName(c));
      std::string ratio;
      for (int d = 1; d <= n; ++d) {
        if (target(d) == c) ratio = std::to_string(10 * d);
      }
      expected.push_back(ratio);
    }
    std::string row;
    for (const std::string& value : expected) row += (row.empty() ? "" : "|") + value;
    EXPECT_EQ(Rows(*FData, "anbunwari", columns), Strings{row});
    EXPECT_EQ(TRatioTable(*FData).ColumnNames().size(), size_t(TRatioTable::FixedColumns + count));
  }
};

TEST_F(DepartmentRenumberTest, InsertMakesRoomAndMovesEverythingAbove) {
  MakeBooks(3);
  TDepartmentRenumber renumber(*FData, *FWork, true);
  EXPECT_EQ(renumber.Insert(2), "");
  ExpectMoved(3, {{1, 1}, {2, 3}, {3, 4}}, 4, true);
  EXPECT_EQ(renumber.Count(), 4);
}

TEST_F(DepartmentRenumberTest, DeleteRemovesTheDepartmentWithEverythingItOwned) {
  MakeBooks(4);
  TDepartmentRenumber renumber(*FData, *FWork, true);
  EXPECT_EQ(renumber.Delete(2), "");
  // Lines that named 2 as their partner (department 1's, the common slip)
  // now name none.
  ExpectMoved(4, {{1, 1}, {2, 0}, {3, 2}, {4, 3}}, 3, true);
}

TEST_F(DepartmentRenumberTest, DeletingTheLastDepartmentMovesNothingElse) {
  MakeBooks(3);
  EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, true).Delete(3), "");
  ExpectMoved(3, {{1, 1}, {2, 2}, {3, 0}}, 2, true);
}

TEST_F(DepartmentRenumberTest, ExchangeSwapsTwoDepartmentsInBothNumberings) {
  for (const bool perDepartment : {true, false}) {
    SCOPED_TRACE(perDepartment);
    TearDown();
    SetUp();
    MakeBooks(3);
    EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, perDepartment).Exchange(3, 1), "");
    ExpectMoved(3, {{1, 3}, {2, 2}, {3, 1}}, 3, perDepartment);
  }
}

TEST_F(DepartmentRenumberTest, RefusedRequestsChangeNothing) {
  MakeBooks(3);
  TDepartmentRenumber renumber(*FData, *FWork, true);
  const auto before = Dump();
  struct TCase {
    const char* Name;
    std::function<std::string()> Run;
    std::string Refusal;
  };
  const std::vector<TCase> cases = {
      {"exchange with the pseudo-department", [&] { return renumber.Exchange(0, 1); },
       TDepartmentRenumber::NoSuchText},
      {"exchange with a missing code", [&] { return renumber.Exchange(1, 4); },
       TDepartmentRenumber::NoSuchText},
      {"exchange with a negative code", [&] { return renumber.Exchange(-1, 2); },
       TDepartmentRenumber::NoSuchText},
      {"exchange with itself", [&] { return renumber.Exchange(2, 2); },
       TDepartmentRenumber::SameText},
      {"insert at a missing code", [&] { return renumber.Insert(4); },
       TDepartmentRenumber::NoSuchText},
      {"delete a missing code", [&] { return renumber.Delete(0); },
       TDepartmentRenumber::NoSuchText},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Run(), c.Refusal) << c.Name;
    EXPECT_EQ(Dump(), before) << c.Name;
  }
}

TEST_F(DepartmentRenumberTest, TheHundredAndFirstDepartmentIsRefused) {
  MakeBooks(2);
  auto bumon = Table(*FData, "BUMON");
  bumon->Open();
  for (int d = 3; d <= TDepartmentRenumber::MaxDepartments; ++d) {
    bumon->Append();
    bumon->FieldByName("code")->SetAsInteger(d);
    bumon->Post();
  }
  bumon->Close();
  const auto before = Dump();
  EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, true).Insert(1), TDepartmentRenumber::TooManyText);
  EXPECT_EQ(Dump(), before);
}

// Codes or slip numbers in the parking range, left by an interrupted run of
// another program, would meet the parked rows: refused before any change.
TEST_F(DepartmentRenumberTest, LeftoversInTheParkingRangeAreRefused) {
  const std::vector<std::pair<const char*, bool>> leftovers = {
      {"INSERT INTO \"Mkamoku\" (\"B_ID\", \"code\") VALUES (-1001, '01100')", false},
      {"INSERT INTO \"DMemH\" (\"GID\", \"ID\") VALUES (-1002, 1)", true},
      {"INSERT INTO \"denpyou1\" (\"SNo\", \"Sub_No\", \"FlgT\") VALUES (-20001, 1, 5)", false},
  };
  for (const auto& [sql, work] : leftovers) {
    SCOPED_TRACE(sql);
    TearDown();
    SetUp();
    MakeBooks(3);
    (work ? FWork : FData)->Execute(sql);
    const auto before = Dump();
    EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, true).Exchange(1, 2),
              TDepartmentRenumber::ParkedText);
    EXPECT_EQ(Dump(), before);
  }
}

// A slip number that would be met on the way is found before anything moves.
TEST_F(DepartmentRenumberTest, ASlipNumberClashIsRefusedBeforeAnyChange) {
  MakeBooks(2);
  // Department 1 keeps a slip 30001 from before numbering per department;
  // department 2 moving to 3 would give its slip 20001 that number.
  auto journal = Table(*FData, "denpyou1");
  journal->Open();
  AddLine(*journal, 30001, 1, 1, 0, "stray");
  journal->Close();
  const auto before = Dump();
  EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, true).Insert(2),
            std::string(TDepartmentRenumber::SlipClashText) + "30001");
  EXPECT_EQ(Dump(), before);
  // Without numbering per department slip numbers do not move: no clash.
  EXPECT_EQ(TDepartmentRenumber(*FData, *FWork, false).Insert(2), "");
}

TEST_F(DepartmentRenumberTest, AFailureAtAnyStepLeavesEveryTableAsBefore) {
  for (const TRenumberStep failing :
       {TRenumberStep::Checked, TRenumberStep::RatiosShaped, TRenumberStep::DataRenumbered,
        TRenumberStep::WorkRenumbered}) {
    SCOPED_TRACE(int(failing));
    TearDown();
    SetUp();
    MakeBooks(4);
    const auto before = Dump();
    TDepartmentRenumber renumber(*FData, *FWork, true);
    renumber.OnStep = [&](TRenumberStep step) {
      if (step == failing) throw std::runtime_error("injected");
    };
    EXPECT_THROW(renumber.Delete(2), std::runtime_error);
    EXPECT_EQ(Dump(), before);
    // The books still work: the same delete runs through afterwards.
    renumber.OnStep = nullptr;
    EXPECT_EQ(renumber.Delete(2), "");
    ExpectMoved(4, {{1, 1}, {2, 0}, {3, 2}, {4, 3}}, 3, true);
  }
}

// A ratio table that lost a department's column is reshaped from what it has,
// and put back as it was when the renumbering fails.
TEST_F(DepartmentRenumberTest, ARatioTableOutOfShapeIsReshapedOrPutBack) {
  MakeBooks(3);
  FData->Execute("ALTER TABLE \"anbunwari\" DROP \"bumon3\"");
  const auto before = Dump();
  TDepartmentRenumber renumber(*FData, *FWork, true);
  renumber.OnStep = [](TRenumberStep step) {
    if (step == TRenumberStep::DataRenumbered) throw std::runtime_error("injected");
  };
  EXPECT_THROW(renumber.Delete(1), std::runtime_error);
  EXPECT_EQ(Dump(), before);
  renumber.OnStep = nullptr;
  EXPECT_EQ(renumber.Delete(1), "");
  EXPECT_EQ(Rows(*FData, "anbunwari", {"code", "bumon1", "bumon2"}), Strings{"01100|20|"});
  EXPECT_EQ(TRatioTable(*FData).ColumnNames().size(), size_t(TRatioTable::FixedColumns + 2));
}

}  // namespace
}  // namespace app
