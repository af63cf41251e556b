/*
 * Brings the tables of two folders up to date and rewrites the oldest department layout.
 * KorvalVUP2 fixes the order: file formats, then the schema through TMakeTable, then the layout
 * test and, if it holds, the conversion. ConvertLayout works from a copy of the department rows
 * taken before its first change. It fills the very "F4" levels that OldLayout looks for, so a
 * finished conversion is not repeated on the next run.
 */
#include "app/shell/table_upgrade.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/component_tables.h"
#include "app/shell/folder_schema.h"
#include "app/shell/make_table.h"
#include "app/shell/table_repair.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"

namespace app {

namespace {

constexpr const char* OLD_FORMAT = "3.00";
// The chart of accounts keeps ratios in "A00" … "A25".
constexpr int LAST_RATIO_COLUMN = 25;

std::string FolderOf(const korval::TKORVALDatabase& database) {
  std::string folder = database.Directory();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A "BUMON" row as it stood before the conversion. The later steps delete rows and overwrite "F1",
// yet still need the old values and the old order.
struct TOldDepartment {
  int32_t Code = 0;
  std::string Name;
  int32_t F1 = 0;
};

std::string RatioColumn(int k) {
  char name[8];
  std::snprintf(name, sizeof name, "A%02d", k);
  return name;
}

}  // namespace

void TKorvalVup::UpgradeFolder(korval::TKORVALDatabase& database, bool dropWorkJournal) {
  // The names are all collected before the loop starts, so deleting or upgrading a table does not
  // disturb the walk over the folder.
  for (const std::string& name : TableNamesIn(FolderOf(database))) {
    std::unique_ptr<korval::TKORVALTable> table = NewTableOf(database, name);
    // Tables in another format are left alone, so a run repeated after a break takes up only those
    // still to be done.
    if (table->Info().VersionNum() != OLD_FORMAT) continue;
    // The old work journal is a copy the books rebuild; it is not carried.
    if (dropWorkJournal && name == "denpyou1") {
      table->DeleteTable();
      continue;
    }
    table->UpgradeTable();
  }
}

bool TKorvalVup::OldLayout() const {
  std::unique_ptr<korval::TKORVALTable> ratios = NewTableOf(FData, "anbunwari");
  std::unique_ptr<korval::TKORVALTable> departments = NewTableOf(FData, "BUMON");
  if (!ratios->Exists() || !departments->Exists()) return false;
  ratios->Open();
  const bool noRatios = ratios->IsEmpty();
  ratios->Close();
  if (!noRatios) return false;
  departments->Open();
  // Books older than the level column have it added by the schema check.
  const fw::TField* level = departments->FindField("F4");
  bool old = false;
  // First and then Next passes over the pseudo-department. Its empty level says nothing about the
  // layout, because the conversion never gives it one.
  departments->First();
  for (departments->Next(); !departments->Eof(); departments->Next()) {
    if (!departments->FieldByName("Bumonmei")->AsString().empty() &&
        (level == nullptr || level->IsNull())) {
      old = true;
      break;
    }
  }
  departments->Close();
  return old;
}

void TKorvalVup::ConvertLayout() {
  // The departments in table order, read before anything changes.
  std::unique_ptr<korval::TKORVALTable> departments = NewTableOf(FData, "BUMON");
  departments->Open();
  std::vector<TOldDepartment> rows;
  for (departments->First(); !departments->Eof(); departments->Next()) {
    rows.push_back({departments->FieldByName("code")->AsInteger(),
                    departments->FieldByName("Bumonmei")->AsString(),
                    departments->FieldByName("F1")->AsInteger()});
  }
  departments->Close();

  // One ratio column per named department after the pseudo-department.
  std::vector<int32_t> columns;
  TFolderSchema schema(FData, TSchemaFolder::Data);
  // The position in columns ties a department to its old ratio: entry k - 1 belongs to column k of
  // the chart. If the rows after the first are 10, an unnamed 20, and 30, columns is {10, 30}, so
  // "A01" goes to "bumon10" and "A02" to "bumon30".
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].Name.empty()) continue;
    columns.push_back(rows[i].Code);
    schema.AddMissingColumns("anbunwari", "bumon" + std::to_string(rows[i].Code) + " I");
  }

  // The ratio columns were added before this point, so after a rollback they may already be there
  // when the conversion runs again.
  FData.StartTransaction();
  try {
    departments->Open();
    // Delete leaves the cursor on the following row, so only the other branch moves on; a Next in
    // the loop header would skip a row after each deletion.
    for (departments->First(); !departments->Eof();) {
      if (departments->FieldByName("Bumonmei")->AsString().empty()) {
        departments->Delete();
      } else {
        departments->Next();
      }
    }
    // The pseudo-department carries no level.
    if (!rows.empty() && !rows[0].Name.empty() &&
        departments->FindKey({fw::Variant(rows[0].Code)})) {
      departments->Edit();
      departments->FieldByName("F1")->Clear();
      departments->Post();
    }

    std::unique_ptr<korval::TKORVALTable> accounts = NewTableOf(FData, "kamoku");
    std::unique_ptr<korval::TKORVALTable> ratios = NewTableOf(FData, "anbunwari");
    accounts->Open();
    ratios->Open();
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
      if (accounts->FieldByName("FlgB")->AsInteger() < 2) continue;
      ratios->Append();
      for (const char* name : {"code", "科目名", "FlgA", "FlgB"}) {
        ratios->FieldByName(name)->SetAsString(accounts->FieldByName(name)->AsString());
      }
      ratios->FieldByName("合計")->SetAsInteger(accounts->FieldByName("A00")->AsInteger());
      // The chart has no column past "A25", so a later department gets its column in "anbunwari"
      // but no value from here.
      for (size_t k = 1; k <= columns.size() && k <= LAST_RATIO_COLUMN; ++k) {
        ratios->FieldByName("bumon" + std::to_string(columns[k - 1]))
            ->SetAsInteger(accounts->FieldByName(RatioColumn(int(k)))->AsInteger());
      }
      ratios->Post();
    }

    // Levels: a totalling department held its level + 1 in "F1"; the
    // input departments below it (earlier in code order) sit one deeper.
    int32_t level = 0;
    // Walking backwards meets a totalling department before its inputs. With "F1" of 1, 1, 3 for
    // codes 10, 20, 30, department 30 gets level 2 and an empty "F1", then 20 and 10 get level 3
    // and keep 1. Inputs met before any total get level 1.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      // Comparing addresses singles out the first row, the pseudo-department, whatever its code
      // is.
      if (row->Name.empty() || &*row == &rows.front()) continue;
      if (!departments->FindKey({fw::Variant(row->Code)})) continue;
      departments->Edit();
      if (row->F1 != 1) {
        level = row->F1 - 1;
        departments->FieldByName("F4")->SetAsInteger(level);
        departments->FieldByName("F1")->Clear();
      } else {
        departments->FieldByName("F4")->SetAsInteger(level + 1);
        departments->FieldByName("F1")->SetAsInteger(1);
      }
      departments->Post();
    }
    FData.Commit();
  } catch (...) {
    FData.Rollback();
    throw;
  }
}

void TKorvalVup::KorvalVUP2() {
  UpgradeFolder(FData, false);
  if (std::filesystem::is_directory(FolderOf(FWork))) UpgradeFolder(FWork, true);
  // This has to come before the conversion, which writes "F4" by name and so needs the column to
  // exist.
  TMakeTable(FProgram, FData, FWork, FSink).MkTableA();
  if (OldLayout()) ConvertLayout();
}

}  // namespace app
