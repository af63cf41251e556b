// The display selection of accounts per department over real tables.
#include "app/shell/accounts/account_view.h"

#include <fstream>

#include "app/shell/accounts/account_work.h"
#include "app/shell/accounts/testing/accounts_fixture.h"

namespace app::accounts {
namespace {

using testing::AccountsFixture;
using testing::TAccount;

// Marks are read back through a second table, so the tests see what the view has stored and not
// its record buffer.
class AccountViewTest : public AccountsFixture {
protected:
  // Gives one character per column from "B00" on: '.' for null, '1' for any other value. "1.1."
  // thus means that "B00" and "B02" are marked.
  std::string Selection(const std::string& code, int columns) {
    auto kamoku = Open(FDM->Data(), "kamoku");
    EXPECT_TRUE(kamoku->FindKey({fw::Variant(code)}));
    std::string marks;
    for (int j = 0; j < columns; ++j) {
      marks += kamoku->FieldByName(SelectionColumn(j))->IsNull() ? '.' : '1';
    }
    return marks;
  }
};

// More departments than columns: the view stops at the table's last
// column "B20" instead of running past it.
TEST_F(AccountViewTest, ColumnsInUseNeverPass21) {
  // 4 lies below the limit and is reported as it is; 25 lies above it and has to come out as 21.
  for (const int departments : {4, 25}) {
    SCOPED_TRACE(departments);
    // Each round starts from an empty "BUMON", so the second has exactly 25 departments and none
    // left from the first.
    FDM->Data().Execute("DELETE FROM \"BUMON\"");
    AddDepartments(departments);
    TKamokuView view(*FDM, FSink);
    view.Activate();
    EXPECT_EQ(view.Columns(), std::min(departments, 21));
    EXPECT_EQ(view.Label(0), "自動按分科目");
    EXPECT_EQ(view.Label(1), "部門1");  // blanks removed
    view.Close();
  }
}

TEST_F(AccountViewTest, SetAllLeavesThePseudoDepartmentToTotalsFundsAndApportioned) {
  AddDepartments(3);
  AddAccounts({{"11100", "", 0, 1, 0, 0, 1}, {"41100"}, {"42100"}, {"49000", "", 3}});
  {
    // One posting account gets "A00" 1 to show the other side of the "B00" exception. The block
    // ends before the view opens its own table.
    auto kamoku = Open(FDM->Data(), "kamoku");
    ASSERT_TRUE(kamoku->FindKey({fw::Variant("42100")}));
    kamoku->Edit();
    kamoku->FieldByName("A00")->SetAsInteger(1);
    kamoku->Post();
  }
  FSink.Answer = fw::TMsgButton::Yes;
  TKamokuView view(*FDM, FSink);
  view.Activate();
  ASSERT_EQ(view.Columns(), 3);
  ASSERT_TRUE(view.SetAll(true));
  // Four columns are read although three are in use: the last '.' shows that SetAll stops at the
  // columns in use.
  EXPECT_EQ(Selection("11100", 4), "111.");  // fund account
  EXPECT_EQ(Selection("41100", 4), ".11.");  // posting, A00 0
  EXPECT_EQ(Selection("42100", 4), "111.");  // A00 not 0
  EXPECT_EQ(Selection("49000", 4), "111.");  // total
  // Clearing "B01" turns "111." into "1.1." and ".11." into "..1.", the state from which the
  // toggles below start.
  ASSERT_TRUE(view.SetColumn(1, false));
  EXPECT_EQ(Selection("11100", 4), "1.1.");
  // Toggle works on the current row, so the account is looked up first. Marking "B00" by hand is
  // allowed even where SetAll leaves it empty.
  ASSERT_TRUE(view.Table().FindKey({fw::Variant("41100")}));
  view.Toggle(0);
  EXPECT_EQ(Selection("41100", 4), "1.1.");
  view.Toggle(0);
  EXPECT_EQ(Selection("41100", 4), "..1.");
  // A declined question has to leave the marks as the last toggle stored them.
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(view.SetAll(false));
  EXPECT_EQ(Selection("41100", 4), "..1.");
}

TEST_F(AccountViewTest, SelectionFileUpdatesAddsAndRefusesBadCodes) {
  AddDepartments(3);
  AddAccounts({{"11100"}, {"41100"}});
  TKamokuView view(*FDM, FSink);
  view.Activate();
  const std::string file = FRoot + "sel.CSV";
  view.ExportCsv(file);
  // This replaces the exported file with a smaller one: a byte order mark, two mark columns and an
  // empty first mark. "41100" exists and is updated to ".1"; "77700" does not and is added with
  // "1.".
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF\"code\",\"科目名\",\"B00\",\"B01\"\r\n"
                                           "\"41100\",\"会費\",,1\r\n"
                                           "\"77700\",\"新科目\",1,\r\n";
  ASSERT_TRUE(view.ImportCsv(file));
  EXPECT_EQ(Selection("41100", 2), ".1");
  EXPECT_EQ(Selection("77700", 2), "1.");
  EXPECT_EQ(Rows(FDM->Data(), "kamoku", {"code", "科目名"}).count("77700|新科目"), 1u);
  // The snapshot is taken after the first import, so it includes the added "77700".
  const auto before = Rows(FDM->Data(), "kamoku", {"code", "B00", "B01"});
  // The good row stands before the four-digit one. Were rows stored as they are read, "41100"
  // would get a mark in "B00" and the comparison below would fail.
  std::ofstream(file, std::ios::binary) << "\"code\",\"科目名\",\"B00\"\r\n\"41100\",\"x\",1\r\n"
                                           "\"4110\",\"y\",1\r\n";
  EXPECT_FALSE(view.ImportCsv(file));
  EXPECT_NE(FSink.Shown.back().find("「4110」"), std::string::npos);
  EXPECT_EQ(Rows(FDM->Data(), "kamoku", {"code", "B00", "B01"}), before);
}

// Covers each branch of the indent: three blanks for a sub-item, two for "FlgA" 0 or 1, one for 2
// to 4, none for 5. Several names carry blanks of their own, which must vanish first.
TEST(IndentedNameTest, BlanksByLevel) {
  struct TCase {
    const char* name;
    int flgA, flgE;
    const char* indented;
  };
  const TCase cases[] = {
      {"　現 金", 0, 1, "　　　現金"},  {"現金", 0, 0, "　　現金"},
      {" 小計", 1, 0, "　　小計"},      {"科目計", 2, 0, "　科目計"},
      {"資産合計", 4, 0, "　資産合計"}, {"　借方合計", 5, 0, "借方合計"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IndentedName(c.name, c.flgA, c.flgE), c.indented) << c.name;
}

}  // namespace
}  // namespace app::accounts
