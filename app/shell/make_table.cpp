/*
 * Brings the tables of the program, data and work folders up to the current schema. Each folder
 * routine first creates what is missing, then probes single columns by presence or size to
 * recognise an older layout, and hands a matching table to TLayoutMigration; the data and work
 * routines also append the later flag columns. The order matters: a table just created already has
 * the current layout, so the probes pass it by, and one successfully migrated no longer matches
 * the next probe. CnvFlgA stands apart and rewrites rows, not layouts.
 */
#include "app/shell/make_table.h"

#include <array>
#include <memory>
#include <string>

#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// The attribute columns later versions added to the account tables.
constexpr const char* ADDED_FLAGS = "FlgM FlgN FlgP I";
// FlgM is a smallint here but an integer in ADDED_FLAGS, so the two lists cannot be merged.
constexpr const char* KAMOKU3_FLAGS = "FlgK FlgL FlgM S";

// The tax classes at 5 %, 8 % and 10 %.
constexpr const char* TAX_CLASSES[5] = {"非課税科目", "課税科目", "課税個別対応科目",
                                        "使途特定の特定収入", "使途不特定の特定収入"};
struct TTaxRate {
  int FirstID;
  double Zeiritu, P1, P2, P3, P4;
};
// Class kubun of a rate gets zeiID FirstID + kubun: 20 + 1 = 21 is 課税科目 at 1.1. The FirstIDs must
// stay at least 5 apart to keep the keys distinct.
constexpr std::array<TTaxRate, 3> TAX_RATES = {
    {{0, 1.05, 105, 4, 25, 100}, {10, 1.08, 108, 6.3, 17, 63}, {20, 1.1, 110, 7.8, 22, 78}}};

}  // namespace

void TMakeTable::Migrate(const TFolderSchema& schema, std::string_view tableName) {
  TLayoutMigration migration(schema, FSink);
  // The hook must be in place before the migration starts, or its steps would go unreported.
  migration.OnStep = OnMigrationStep;
  migration.Migrate(tableName);
}

void TMakeTable::MigrateWithout(const TFolderSchema& schema, std::string_view tableName,
                                std::string_view column) {
  // The existence test comes first, so a missing table is not taken for one that lacks the column.
  if (schema.Exists(tableName) && !schema.HasColumn(tableName, column)) {
    Migrate(schema, tableName);
  }
}

void TMakeTable::MigrateSized(const TFolderSchema& schema, std::string_view tableName,
                              std::string_view column, int size1, int size2) {
  if (!schema.Exists(tableName)) return;
  const int size = schema.ColumnSize(tableName, column);
  // Callers with a single old size pass it twice, as with 50, 50 for Regist.
  if (size == size1 || size == size2) Migrate(schema, tableName);
}

void TMakeTable::MkheadM() {
  FProgram.CreateMissing();
  MigrateWithout(FProgram, "HeadM", "PathName3");
  MigrateSized(FProgram, "Regist", "S1", 50, 50);
}

void TMakeTable::MkTableA() {
  FData.CreateMissing();
  MigrateWithout(FData, "Mkamoku", "SNo");
  MigrateWithout(FData, "kamoku", "SNo");
  MigrateWithout(FData, "kamoku2", "FlgI");
  MigrateSized(FData, "Head", "職印１", 6, 8);
  MigrateWithout(FData, "BUMON", "S5");
  MigrateWithout(FData, "zaisan", "kin1");
  MigrateSized(FData, "Head", "法人名", 40, 40);
  MigrateWithout(FData, "Head", "image1");
  MigrateWithout(FData, "Convkamoku2", "code");
  MigrateWithout(FData, "Convkamoku", "FlgF");
  SeedTaxRates();
  for (const char* table : {"kamoku", "kamoku2", "Mkamoku", "Mkamoku2"}) {
    FData.AddMissingColumns(table, ADDED_FLAGS);
  }
}

// Unlike the older routine, the work folder's script always runs, so any
// lost table (the description dictionary "TEKIYOU" among them) comes back.
void TMakeTable::MkTableW() {
  FWork.CreateMissing();
  MigrateWithout(FWork, "TEKIYOU", "BMNFlg");
  MigrateSized(FWork, "Head", "職印１", 6, 8);
  MigrateSized(FWork, "Head", "法人名", 40, 40);
  MigrateWithout(FWork, "Head", "image1");
  MigrateWithout(FWork, "kamoku", "SNo");
  MigrateWithout(FWork, "Mkamoku", "SNo");
  MigrateWithout(FWork, "BUMON", "S5");
  for (const char* table : {"kamoku", "kamoku2"}) FWork.AddMissingColumns(table, ADDED_FLAGS);
  FData.CreateIfMissing(FData.Definition("kamoku3"));
  FWork.CreateIfMissing(FWork.Definition("kamoku3"));
  FData.AddMissingColumns("kamoku3", KAMOKU3_FLAGS);
  FWork.AddMissingColumns("kamoku3", KAMOKU3_FLAGS);
}

void TMakeTable::SeedTaxRates() {
  std::unique_ptr<korval::TKORVALTable> table = FData.NewTable("syohizei");
  table->Open();
  // Any row at all stops the seeding, so existing rates are never overwritten or doubled.
  if (table->IsEmpty()) {
    for (const TTaxRate& rate : TAX_RATES) {
      for (int kubun = 0; kubun < 5; ++kubun) {
        table->Append();
        table->FieldByName("zeiID")->SetAsInteger(rate.FirstID + kubun);
        table->FieldByName("zeimei")->SetAsString(TAX_CLASSES[kubun]);
        table->FieldByName("zeiritu")->SetAsFloat(rate.Zeiritu);
        table->FieldByName("kubun")->SetAsInteger(kubun);
        table->FieldByName("P1")->SetAsFloat(rate.P1);
        table->FieldByName("P2")->SetAsFloat(rate.P2);
        table->FieldByName("P3")->SetAsFloat(rate.P3);
        table->FieldByName("P4")->SetAsFloat(rate.P4);
        table->Post();
      }
    }
  }
  table->Close();
}

void TMakeTable::CnvFlgA() {
  for (const char* name : {"kamoku", "Mkamoku"}) {
    std::unique_ptr<korval::TKORVALTable> table = FData.NewTable(name);
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
      const std::string flgG = table->FieldByName("FlgG")->AsString();
      // -1 marks a FlgG without a rule; such a row keeps its FlgA.
      int flgA = -1;
      if (flgG == "112" || flgG == "122" || flgG == "132") {
        flgA = 0;
      } else if (flgG == "111" || flgG == "141") {
        flgA = 8;
      } else if (flgG == "121" || flgG == "131") {
        flgA = 6;
      }
      fw::TField* field = table->FieldByName("FlgA");
      // A null FlgA is written, while one that already has the right value is skipped, so a rerun
      // posts nothing.
      if (flgA < 0 || (!field->IsNull() && field->AsInteger() == flgA)) continue;
      table->Edit();
      field->SetAsInteger(flgA);
      table->Post();
    }
    table->Close();
  }
}

}  // namespace app
