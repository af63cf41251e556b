// The ratio table fitted to the department list: only the columns that
// differ are added or dropped, and every ratio already typed stays.
#include "app/shell/departments/ratio_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/departments/testing/department_books.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

class RatioTableTest : public testing::TDepartmentBooks {
protected:
  // A table whose department columns are `codes` (in that order), with one
  // row "01100" holding 10 × code in each.
  void MakeTable(const std::vector<int>& codes) {
    TRatioTable ratios(*FData);
    ratios.Create(0);
    for (const int code : codes) ratios.AddColumn(code);
    auto table = Table(*FData, TRatioTable::TableName);
    table->Open();
    table->Append();
    table->FieldByName("code")->SetAsString("01100");
    for (const int code : codes) {
      table->FieldByName(TRatioTable::ColumnName(code))->SetAsInteger(10 * code);
    }
    table->Post();
    table->Close();
  }
  Strings DepartmentColumns() {
    const Strings names = TRatioTable(*FData).ColumnNames();
    return Strings(names.begin() + TRatioTable::FixedColumns, names.end());
  }
};

TEST_F(RatioTableTest, FitChangesOnlyTheColumnsThatDiffer) {
  struct TCase {
    std::vector<int> Before;
    int Departments;
    bool Changed;
    std::string Ratios;  // the row's department values after
  };
  const std::vector<TCase> cases = {
      {{1, 2}, 3, true, "10|20|"},       // a department added elsewhere
      {{1, 2, 3, 4}, 2, true, "10|20"},  // departments gone
      {{1, 3}, 3, true, "10||30"},       // a column missing in the middle
      {{2, 1}, 2, true, "10|20"},        // out of order
      {{1, 2}, 2, false, "10|20"},       // in shape: untouched
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ratios);
    MakeTable(c.Before);
    EXPECT_EQ(TRatioTable(*FData).Fit(c.Departments), c.Changed);
    Strings expectedColumns;
    for (int code = 1; code <= c.Departments; ++code) {
      expectedColumns.push_back(TRatioTable::ColumnName(code));
    }
    EXPECT_EQ(DepartmentColumns(), expectedColumns);
    EXPECT_EQ(Rows(*FData, TRatioTable::TableName, expectedColumns), Strings{c.Ratios});
  }
}

TEST_F(RatioTableTest, FitCreatesAMissingTable) {
  FData->Execute("DROP TABLE IF EXISTS \"anbunwari\"");
  EXPECT_TRUE(TRatioTable(*FData).Fit(2));
  EXPECT_EQ(TRatioTable(*FData).ColumnNames(),
            (Strings{"code", "科目名", "FlgA", "FlgB", "FlgC", "合計", "bumon1", "bumon2"}));
}

}  // namespace
}  // namespace app
