// The inventory of assets over books whose work accounts are filled by
// hand: the refresh from the accounts, notes and the user's own lines over
// reopenings, the net-assets line, the codes it refuses and a damaged table.
#include "app/reports/statements/zaisan.h"

#include <gtest/gtest.h>

#include "app/reports/statements/testing/statements_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"

namespace app::reports {
namespace {

// Each test starts from the books of the base fixture after RunPeriod has succeeded, and compares
// inventory lines as text in the form "code|name|balance|note".
class ZaisanTest : public testing::TStatementsFixture {
protected:
  void SetUp() override {
    TStatementsFixture::SetUp();
    ASSERT_TRUE(RunPeriod());
  }
  // A new form for every opening means that nothing is carried over in memory: whatever survives
  // between two calls was stored in the table.
  std::vector<std::string> Reopen() {
    Tzaisan form(*FDM, FSink);
    EXPECT_TRUE(form.FormShow());
    form.FormClose();
    return InventoryRows();
  }
  // Writes to the table directly, as the form's BeforePost check belongs to the form's own table
  // object. The line must already exist, so a Reopen comes first.
  void SetNote(const char* code, const char* note) {
    auto zaisan = Open(FDM->Data(), "zaisan");
    ASSERT_TRUE(zaisan->FindKey({fw::Variant(std::string(code))}));
    zaisan->Edit();
    zaisan->FieldByName("注記")->SetAsString(note);
    zaisan->Post();
  }
  // A null note leaves the column NULL, which is what makes the line a candidate for deletion at
  // the next opening.
  void AddLine(const char* code, const char* name, const char* note) {
    auto zaisan = Open(FDM->Data(), "zaisan");
    zaisan->Append();
    zaisan->FieldByName("code")->SetAsString(code);
    zaisan->FieldByName("科目名")->SetAsString(name);
    if (note != nullptr) zaisan->FieldByName("注記")->SetAsString(note);
    zaisan->Post();
  }
  // The account gone from the chart and from the work accounts.
  void RemoveAccount(const char* code) {
    for (korval::TKORVALDatabase* database : {&FDM->Data(), &FDM->Work()}) {
      auto kamoku = Open(*database, "kamoku");
      ASSERT_TRUE(kamoku->FindKey({fw::Variant(std::string(code))}));
      kamoku->Delete();
    }
  }
  int Count(const std::vector<std::string>& rows, const std::string& part) {
    int n = 0;
    // The comparison adds 1 for each row that contains the part, however often it occurs in that
    // row.
    for (const std::string& row : rows) n += row.find(part) != std::string::npos;
    return n;
  }
};

TEST_F(ZaisanTest, NotesAndNotedLinesSurviveReopeningAndAPeriodChange) {
  // Missing from the data folder, it is made by the first opening.
  FDM->Data().Execute("DROP TABLE zaisan");
  ASSERT_FALSE(std::filesystem::exists(FRoot + "data/zaisan.dat"));
  Reopen();
  EXPECT_TRUE(std::filesystem::exists(FRoot + "data/zaisan.dat"));
  SetNote("11100", "手許現金");
  SetNote("21100", "3月分事務費");
  AddLine("11150", "つり銭", "レジ用");
  AddLine("11160", "メモ行", nullptr);
  const std::vector<std::string> expected = {
      "10000|資産の部||",       "11100|現金|130000|手許現金", "11150|つり銭||レジ用",
      "19000|資産合計|130000|", "20000|負債の部||",           "21100|未払金|10000|3月分事務費",
      "29000|負債合計|10000|",  "29001|正味財産|120000|"};
  EXPECT_EQ(Reopen(), expected);
  EXPECT_EQ(Reopen(), expected);  // no second net-assets line

  // A shorter period: new balances, the notes stay.
  totals::TCalculatorRun calculators(*FDM);
  totals::TCalc3 statements(*FDM);
  totals::TKikan period(*FDM, FSink, calculators, statements);
  period.Activate();
  period.From = {2025, 4, 1};
  period.To = {2025, 4, 30};
  ASSERT_TRUE(period.Execute());
  period.Close();
  const std::vector<std::string> april = Reopen();
  // The indexes rely on the same eight lines as above: 1 is cash and 5 the unpaid amounts. With
  // liabilities now 0, the net assets equal the 140000 of assets.
  EXPECT_EQ(april[1], "11100|現金|140000|手許現金");
  EXPECT_EQ(april[5], "21100|未払金|0|3月分事務費");
  EXPECT_EQ(april.back(), "29001|正味財産|140000|");
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(ZaisanTest, ARemovedAccountsLineGoesUnlessNoted) {
  Reopen();
  SetNote("11100", "手許現金");
  RemoveAccount("11100");
  RemoveAccount("21100");
  const std::vector<std::string> rows = Reopen();
  // The balance is still 130000 because an account that is gone no longer updates its line; the
  // note alone keeps it.
  EXPECT_EQ(Count(rows, "11100|現金|130000|手許現金"), 1);
  EXPECT_EQ(Count(rows, "21100|"), 0);
}

TEST_F(ZaisanTest, ANotedNetAssetsLineIsUpdatedNotDuplicated) {
  Reopen();
  SetNote("29001", "内訳は別紙");
  RemoveAccount("29000");  // the last account moves; the line follows it
  const std::vector<std::string> rows = Reopen();
  EXPECT_EQ(Count(rows, "|正味財産|"), 1);
  // Without 29000 the last code is 21100, hence 21101. No level-4 liability account is left to set
  // the total, so it stays 0 and the result is 130000 - 0. The note has moved from the deleted
  // line to the new one.
  EXPECT_EQ(rows.back(), "21101|正味財産|130000|内訳は別紙");
}

TEST_F(ZaisanTest, CodesAreDigitsOnEntryAndAStoredOddCodeIsPassedOver) {
  Tzaisan form(*FDM, FSink);
  ASSERT_TRUE(form.FormShow());
  korval::TKORVALTable& table = form.Table();
  // A letter among digits, an empty code, a leading blank and full-width digits each fail IsCode
  // in their own way.
  for (const char* bad : {"1A", "", " 12", "１２"}) {
    SCOPED_TRACE(bad);
    FSink.Shown.clear();
    table.Append();
    table.FieldByName("code")->SetAsString(bad);
    EXPECT_THROW(table.Post(), rtl::EAbort);
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{Tzaisan::BadCodeText}));
    // The refused line is still open after the exception, so it is cancelled before the next one
    // is appended.
    table.Cancel();
  }
  form.FormClose();
  // A code an older edition let through: kept with its note, the refresh goes on.
  FDM->Data().Execute(
      "INSERT INTO zaisan (code, \"科目名\", \"注記\") VALUES ('ZZ', '旧行', '残す')");
  const std::vector<std::string> rows = Reopen();
  EXPECT_EQ(Count(rows, "ZZ|旧行||残す"), 1);
  // "ZZ" sorts after the digits and takes the last row, so the net-assets line is the one before
  // it, numbered from 29000 and not from "ZZ".
  EXPECT_EQ(rows[rows.size() - 2], "29001|正味財産|120000|");
}

TEST_F(ZaisanTest, AnInventoryWithoutAccountsPutsNetAssetsOn29999) {
  auto kamoku = Open(FDM->Work(), "kamoku");
  // Only the work accounts are emptied. With no numeric code in the inventory, the fallback code
  // is used, and both totals keep their zero start.
  while (!kamoku->IsEmpty()) {
    kamoku->First();
    kamoku->Delete();
  }
  EXPECT_EQ(Reopen(), (std::vector<std::string>{"29999|正味財産|0|"}));
}

TEST_F(ZaisanTest, ADamagedTableIsReportedAndLeftAsItWas) {
  FDM->Data().Execute("DROP TABLE zaisan");
  // The table opens, but "科目名" and the columns after it are missing, so the column check fails,
  // not the opening.
  FDM->Data().Execute("CREATE TABLE zaisan (code VARCHAR(5), PRIMARY KEY (code))");
  FDM->Data().Execute("INSERT INTO zaisan (code) VALUES ('11100')");
  Tzaisan form(*FDM, FSink);
  EXPECT_FALSE(form.FormShow());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  // A search that may only match at position 0 tests the beginning of the message; the detail
  // after it is left open.
  EXPECT_EQ(FSink.Shown[0].rfind("財産目録の表（zaisan）が壊れているため開けません。", 0), 0u);
  auto zaisan = Open(FDM->Data(), "zaisan");
  // One record and one column show that the form neither recreated the table nor refreshed it.
  EXPECT_EQ(zaisan->RecordCount(), 1);
  EXPECT_EQ(zaisan->FieldCount(), 1);
}

}  // namespace
}  // namespace app::reports
