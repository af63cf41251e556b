// The working tables of both methods over small books: the period dialog
// rebuilds the work journal, takes the period and builds the tables, which
// are compared with hand-made ones.
#include "app/totals/tax/tax_tables.h"

#include <gtest/gtest.h>

#include "app/shell/data_module.h"
#include "app/totals/tax/tax_dialogs.h"
#include "app/totals/tax/testing/tax_fixture.h"

namespace app::totals::tax {
namespace {

using testing::Day;
using TRows = std::vector<std::vector<std::string>>;

class TaxTablesTest : public testing::TTaxFixture {
protected:
  void SetUp() override {
    TTaxFixture::SetUp();
    AddDepartment(1, "本部", true, 1, std::nullopt, 1);
    AddDepartment(2, "支部", true, 1, std::nullopt, 1);
    AddDepartment(10, "合計", false, 0);
    AddAccounts({0, 1, 2, 10}, {
                                   {"1110", "現金", 0, 1, 0},
                                   {"4110", "事業　収益", 0, 2, 1},
                                   {"4120", "受取 寄付金", 0, 2, 1},
                                   {"5110", "仕入", 0, 2, 0},
                                   {"5120", "消耗品費及び事務用品費等の雑費", 0, 2, 0},
                                   {"9000", "メモ", 0, 0, 1},
                               });
    FDM->WkamokuCopy();
  }

  // The standard method's dialog run over the period, its lists written.
  void RunStandard(rtl::TDateTime from, rtl::TDateTime to) {
    TSyohizei dialog(*FDM, FSink);
    dialog.FormActivate();
    dialog.From = TDateFields::Of(from);
    dialog.To = TDateFields::Of(to);
    ASSERT_TRUE(dialog.Execute());
    dialog.Lists().Fill(*FDM);
    dialog.Close();
  }
};

// Lines are added out of slip order: the first and last sides of an
// account are found in slip and line order all the same.
TEST_F(TaxTablesTest, StandardMethodTables) {
  AddTaxLines({
      {990001, Day(3, 1, 2020), "5110", "12", "1110", "", 1050, 1, "旧税率"},
      {8, Day(5, 1, 2020), "1110", "", "4110", "1", 7777},  // after the period
      {7, Day(9, 1, 2019), "1110", "", "9000", "1", 5000},
      {6, Day(8, 1, 2019), "5110", "2", "1110", "", 10800},
      {5, Day(7, 1, 2019), "5120", "5", "1110", "", 2000},
      {4, Day(6, 1, 2019), "5110", "11", "4120", "1", 10500, 1, "五パー"},
      {3, Day(10, 2, 2019), "1110", "", "4110", "1", 11000, 2},  // another department
      {2, Day(5, 2, 2019), "4110", "1", "1110", "", 1080, 1, "返品"},
      {1, Day(10, 1, 2019), "1110", "", "4110", "1", 11000, 1, "売上"},
  });
  // The work accounts are refreshed by the dialog, whatever an earlier
  // run left there.
  FDM->Work().Execute("DELETE FROM kamoku");
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));

  const std::vector<std::string> perAccount = {"code", "flgC", "kamoku", "flgF",  "kin",   "kin0",
                                               "kin1", "kin2", "kin6",   "kin11", "kin12", "kubun"};
  EXPECT_EQ(Rows("Select * From WTBL9a Order By code", perAccount),
            (TRows{{"1110", "0", "現金", "", "", "", "", "", "", "", "", ""},
                   {"4110", "1", "事業収益", "1", "9920", "", "9920", "", "", "", "", "1"},
                   {"4120", "1", "受取寄付金", "1", "10500", "", "10500", "", "", "", "", ""},
                   {"5110", "0", "仕入", "11", "22350", "", "", "10800", "", "10500", "1050", "12"},
                   {"5120", "0", "消耗品費及び事務用品費等の雑費", "5", "2000", "", "", "", "2000",
                    "", "", "6"}}));

  // One row per classified side; both sides of slip 4 share its number.
  EXPECT_EQ(Rows("Select * From WTBL9b Order By SNo",
                 {"SNo", "denpyoNo", "code", "kamoku", "kubun", "kin", "kin1", "kin2", "kin6",
                  "kin11", "kin12", "zeikubun", "hizuke"}),
            (TRows{{"1", "00001-01", "4110", "事業収益", "1", "11000", "11000", "", "", "", "",
                    "1.1", "2019-10-01"},
                   {"2", "00002-01", "4110", "事業収益", "1", "-1080", "-1080", "", "", "", "", "",
                    "2019-05-02"},
                   {"3", "00004-01", "5110", "仕入", "11", "10500", "", "", "", "10500", "", "",
                    "2019-06-01"},
                   {"4", "00004-01", "4120", "受取寄付金", "1", "10500", "10500", "", "", "", "",
                    "1.08", "2019-06-01"},
                   {"5", "00005-01", "5120", "消耗品費及び事務用品", "6", "2000", "", "", "2000",
                    "", "", "", "2019-07-01"},
                   {"6", "00006-01", "5110", "仕入", "2", "10800", "", "10800", "", "", "", "",
                    "2019-08-01"},
                   {"7", "00007-01", "9000", "メモ", "1", "5000", "5000", "", "", "", "", "1.08",
                    "2019-09-01"},
                   {"8", "990001-01", "5110", "仕入", "12", "1050", "", "", "", "", "1050", "",
                    "2020-03-01"}}));

  // The taxable sides with the tax they contain: a class-11 line is taxed
  // at 1.05 on both sides, class 2 carries its tax only, class 12 none.
  EXPECT_EQ(Rows("Select * From WTBL9 Order By SNo",
                 {"SNo", "code", "kamoku", "tekiyo", "kin2", "kin3", "kin4", "kin5", "hizuke"}),
            (TRows{{"1", "4110", "事業収益", "売上", "11000", "", "1000", "", "2019-10-01"},
                   {"2", "4110", "事業収益", "返品", "-1080", "", "-80", "", "2019-05-02"},
                   {"3", "5110", "仕入", "五パー", "", "500", "", "10500", "2019-06-01"},
                   {"4", "4120", "受取寄付金", "五パー", "10500", "", "500", "", "2019-06-01"},
                   {"5", "5110", "仕入", "", "", "800", "", "", "2019-08-01"},
                   {"6", "9000", "メモ", "", "5000", "", "370", "", "2019-09-01"}}));
}

// A side whose account is not among the work accounts has no name and
// counts as debit-nature, whatever account stood on that side of the line
// before it; it gets no per-account row.
TEST_F(TaxTablesTest, ASideWithAMissingAccountTakesNothingFromTheLineBefore) {
  AddTaxLines({
      {1, Day(10, 1, 2019), "1110", "", "4110", "1", 11000, 1, "売上"},
      {2, Day(10, 2, 2019), "1110", "", "7777", "1", 1100, 1, "不明"},
  });
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(Rows("Select * From WTBL9b Order By SNo", {"SNo", "code", "kamoku", "flgC", "kin"}),
            (TRows{{"1", "4110", "事業収益", "1", "11000"}, {"2", "7777", "", "0", "-1100"}}));
  EXPECT_EQ(
      Rows("Select * From WTBL9 Order By SNo", {"SNo", "code", "kamoku", "kin2", "kin3", "kin4"}),
      (TRows{{"1", "4110", "事業収益", "11000", "", "1000"},
             {"2", "7777", "", "-1100", "-100", ""}}));
  EXPECT_EQ(Rows("Select * From WTBL9a Order By code", {"code"}), (TRows{{"1110"}, {"4110"}}));
}

// The work journal is rebuilt when the dialog is shown: lines left by an
// earlier run are not counted again, and a summary department counts the
// lines of every department combined into it.
TEST_F(TaxTablesTest, WorkJournalIsRebuiltForTheDepartment) {
  AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "1", 1100, 1},
               {2, Day(5, 2, 2019), "1110", "", "4110", "1", 2200, 2}});
  const TRows department1 = {{"4110", "1100"}};
  const TRows both = {{"4110", "3300"}};
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(Rows("Select * From WTBL9a Order By code", {"code", "kin1"}).back(), department1[0]);
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(Rows("Select * From WTBL9a Order By code", {"code", "kin1"}).back(), department1[0]);

  SelectDepartment(10, 0);
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(Rows("Select * From WTBL9a Order By code", {"code", "kin1"}).back(), both[0]);
  EXPECT_EQ(FDM->State().BumonNo, 10);
  EXPECT_EQ(FDM->State().BumonCode, "10");
}

TEST_F(TaxTablesTest, PeriodIsStoredAndRatesAreThoseOfItsStart) {
  RunStandard(Day(10, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(FDM->State().ZeiKomiRitu, 1.10);
  EXPECT_EQ(Rows("Select * From head", {"自期日", "至期日"}),
            (TRows{{"2019-10-01", "2020-03-31"}}));
  RunStandard(Day(4, 1, 2019), Day(3, 31, 2020));
  EXPECT_EQ(FDM->State().ZeiKomiRitu, 1.08);
}

// The simplified method totals classes 0 to 6 per account, lists the sides
// of accounts with a tax attribute whatever their class, and rebuilds the
// work journal too (a second run does not double the figures).
TEST_F(TaxTablesTest, SimplifiedMethodTables) {
  SetTaxAttribute({"4110", "4120"}, 1);
  FDM->WkamokuCopy();
  AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "2", 10800, 1, "会費"},
               {2, Day(5, 2, 2019), "4110", "2", "1110", "", 800},
               {3, Day(5, 3, 2019), "1110", "", "4120", "", 3000, 1, "寄付"},
               {4, Day(5, 4, 2019), "1110", "0", "5110", "9", 500},
               {5, Day(5, 5, 2019), "5110", "6", "1110", "", 400},
               {6, Day(5, 6, 2019), "1110", "", "4110", "2", 1080, 2}});
  const auto run = [this] {
    TSyohizei2 dialog(*FDM, FSink);
    dialog.FormActivate();
    dialog.From = TDateFields::Of(Day(4, 1, 2019));
    dialog.To = TDateFields::Of(Day(3, 31, 2020));
    ASSERT_TRUE(dialog.Execute());
  };
  run();
  run();
  EXPECT_EQ(
      Rows("Select * From WTBL9 Order By code", {"code", "kamoku", "kin", "kin0", "kin2", "kin6"}),
      (TRows{{"1110", "現金", "", "500", "", ""},
             {"4110", "事業収益", "", "", "10000", ""},
             {"5110", "仕入", "", "", "", "400"}}));
  EXPECT_EQ(Rows("Select * From WTBL9b Order By SNo", {"SNo", "code", "FlgS", "tekiyo", "kin"}),
            (TRows{{"1", "4110", "2", "会費", "10800"},
                   {"2", "4110", "2", "", "-800"},
                   {"3", "4120", "", "寄付", "3000"}}));

  // A summary department: both departments' lines, once each.
  SelectDepartment(10, 0);
  run();
  run();
  EXPECT_EQ(Rows("Select * From WTBL9 Where code='4110'", {"kin2"}), (TRows{{"11080"}}));
  EXPECT_EQ(Rows("Select * From WTBL9b", {"SNo"}).size(), 4u);
}

}  // namespace
}  // namespace app::totals::tax
