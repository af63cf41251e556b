/*
 * Rebuilds a table in the current layout, with Migrate driving the steps and the other methods
 * reporting failure back to it. Renaming the table leaves its name free, the creation script fills
 * that gap, and CopyRowsBack moves the rows. An exception during creation or copying leads to
 * Restore, whose result decides which message the user sees. OnStep runs inside the same try
 * blocks, so an exception thrown there takes the same path as a real failure.
 */
#include "app/shell/layout_migration.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/shell/folder_schema.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

bool IsBlob(fw::TFieldType type) {
  return type == fw::TFieldType::ftBlob || type == fw::TFieldType::ftMemo ||
         type == fw::TFieldType::ftGraphic || type == fw::TFieldType::ftBytes ||
         type == fw::TFieldType::ftVarBytes;
}

// One value, typed: the same type is copied as it is, BLOB bytes as bytes,
// anything else through the target's conversion of the value.
void CopyValue(const fw::TField& source, fw::TField& target) {
  if (source.IsNull()) {
    target.Clear();
  } else if (IsBlob(source.DataType()) || IsBlob(target.DataType())) {
    target.SetAsBytes(source.AsBytes());
  } else {
    target.Assign(source);
  }
}

}  // namespace

void TLayoutMigration::Report(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
}

int TLayoutMigration::CopyRowsBack(std::string_view tableName) {
  std::unique_ptr<korval::TKORVALTable> source = FSchema.NewTable(SavedName);
  std::unique_ptr<korval::TKORVALTable> target = FSchema.NewTable(tableName);
  source->Open();
  target->Open();
  // Columns matched once by name; those the new layout dropped are left.
  std::vector<std::pair<fw::TField*, fw::TField*>> pairs;
  // The pairs point at fields owned by the two table components, so both must outlive the loop. A
  // column found only in the new layout gets no pair and is not written here.
  for (int i = 0; i < source->FieldCount(); ++i) {
    fw::TField* from = source->Fields(i);
    if (fw::TField* to = target->FindField(from->FieldName())) pairs.push_back({from, to});
  }
  int rows = 0;
  for (source->First(); !source->Eof(); source->Next()) {
    target->Append();
    for (auto& [from, to] : pairs) CopyValue(*from, *to);
    target->Post();
    ++rows;
    Step(TMigrationStep::CopyRow);
  }
  const int copied = target->RecordCount();
  // Compares whole tables, not the loop's counter: if the new table already held 1 row and 5 were
  // copied, 6 against 5 throws. The table components are destroyed as the exception leaves, before
  // Restore drops or renames anything.
  if (copied != source->RecordCount()) {
    throw std::runtime_error("テーブル「" + std::string(tableName) + "」の行数が一致しません。");
  }
  return rows;
}

bool TLayoutMigration::Restore(std::string_view tableName) noexcept {
  try {
    std::unique_ptr<korval::TKORVALTable> partial = FSchema.NewTable(tableName);
    // Creation may have failed before the table existed. When it does exist it must go first,
    // because its name is needed for the rename.
    if (partial->Exists()) partial->DeleteTable();
    FSchema.NewTable(SavedName)->RenameTable(tableName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TLayoutMigration::Migrate(std::string_view tableName) {
  const std::string name(tableName);
  if (FSchema.Exists(SavedName)) {
    Report("テーブル「" + std::string(SavedName) + "」が残っているため、テーブル「" + name +
           "」の形式を更新できません。「" + SavedName + "」の内容を確認してください。");
    return false;
  }
  try {
    Step(TMigrationStep::SetAside);
    // A failure here needs no Restore, as nothing has been created or copied yet.
    FSchema.NewTable(name)->RenameTable(SavedName);
  } catch (const std::exception& e) {
    Report("テーブル「" + name + "」の形式を更新できませんでした。\n" + e.what());
    return false;
  }
  try {
    Step(TMigrationStep::Create);
    // The rename made the table missing, which is why the script creates it; other missing tables
    // of the folder are created too.
    FSchema.CreateMissing();
    CopyRowsBack(name);
  } catch (const std::exception& e) {
    if (Restore(name)) {
      Report("テーブル「" + name + "」の形式を更新できませんでした。元のテーブルに戻しました。\n" +
             e.what());
    } else {
      Report("テーブル「" + name + "」の形式を更新できませんでした。元のデータはテーブル「" +
             SavedName + "」に残っています。\n" + e.what());
    }
    return false;
  }
  // Every row is back: the set-aside copy has served. Should it stay (a
  // failed drop), the next migration refuses until it is looked at.
  try {
    Step(TMigrationStep::Finish);
    FSchema.NewTable(SavedName)->DeleteTable();
  } catch (const std::exception& e) {
    Report("テーブル「" + std::string(SavedName) + "」を削除できませんでした。\n" + e.what());
  }
  // Also reached when the drop failed, since the table itself has its new layout and its rows.
  return true;
}

}  // namespace app
