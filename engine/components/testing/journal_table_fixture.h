#pragma once
// A data folder with the program's journal lines ("denpyou1": SNo, Sub_No,
// hizuke, Lcode, Lkingaku, tekiyou1, with the primary key SNo;Sub_No and the
// index "hizuke" on hizuke;SNo;Sub_No), created through the table
// component, and tables on it in the data module's session "BBB".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/components/korval_table.h"
#include "engine/components/testing/component_test_support.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"

namespace korval::testing {

class TJournalFixture : public TComponentTest {
protected:
  void SetUp() override {
    FModule = std::make_unique<TDataModule>(FFolder);
    CreateJournal();
  }
  void TearDown() override {
    FModule.reset();
    TComponentTest::TearDown();
  }

  // A closed table component on `tableName` in database "AAA".
  std::unique_ptr<TKORVALTable> NewTable(const std::string& tableName = "denpyou1") {
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetDatabaseName("AAA");
    table->SetTableName(tableName);
    return table;
  }

  void CreateJournal() { CreateJournal(*NewTable()); }
  // The journal's fields and indexes, created under `table`'s names.
  static void CreateJournal(TKORVALTable& table) {
    TKORVALFieldDefs& fields = table.TableFieldDefs();
    TFieldDefExtras required;
    required.Required = true;
    fields.Add("SNo", fw::TFieldType::ftInteger, 0, required);
    fields.Add("Sub_No", fw::TFieldType::ftInteger, 0, required);
    fields.Add("hizuke", fw::TFieldType::ftDate);
    fields.Add("Lcode", fw::TFieldType::ftString, 5);
    fields.Add("Lkingaku", fw::TFieldType::ftCurrency);
    fields.Add("tekiyou1", fw::TFieldType::ftString, 40);
    table.IndexDefs().Add("", "SNo;Sub_No", fw::ixPrimary | fw::ixUnique);
    table.IndexDefs().Add("hizuke", "hizuke;SNo;Sub_No", 0);
    table.CreateTable();
  }

  // Journal line `sno`-`subNo`: dated day `day` of April 2026, amount
  // sno * 1000 + subNo, account "1" + subNo.
  static void FillLine(TKORVALTable& table, int sno, int subNo, int day) {
    table.FieldByName("SNo")->SetAsInteger(sno);
    table.FieldByName("Sub_No")->SetAsInteger(subNo);
    table.FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2026, 4, uint16_t(day)));
    table.FieldByName("Lcode")->SetAsString("1" + std::to_string(subNo));
    table.FieldByName("Lkingaku")->SetAsInteger(sno * 1000 + subNo);
    table.FieldByName("tekiyou1")->SetAsString("摘要" + std::to_string(sno));
  }
  static void AppendLine(TKORVALTable& table, int sno, int subNo, int day) {
    table.Append();
    FillLine(table, sno, subNo, day);
    table.Post();
  }
  static int SNo(TKORVALTable& table) { return table.FieldByName("SNo")->AsInteger(); }
  static int SubNo(TKORVALTable& table) { return table.FieldByName("Sub_No")->AsInteger(); }

  TTestFolder FFolder;
  std::unique_ptr<TDataModule> FModule;
};

}  // namespace korval::testing
