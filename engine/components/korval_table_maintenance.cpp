// TKORVALTable: creating a table from its definitions, and the maintenance
// operations, each on a cursor of its own for the call (EmptyTable on the
// open table's own cursor) while a database flag holds the database.

#include <algorithm>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/table_information.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/maintenance/table_upgrade.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/values/table_version.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/names.h"

namespace korval {

namespace {

// The engine field of a framework definition, numbered `fieldNum`.
TFieldDefinition EngineField(const TKORVALFieldDef& def, uint16_t fieldNum) {
  const TEngineFieldType type = FieldTypeToEngineType(def.DataType());
  if (type.DataType == DATATYPE_UNKNOWN) {
    fw::DatabaseErrorFmt("Field '%s' has a type the engine cannot store", {def.Name()});
  }
  TFieldDefinition field;
  field.FieldNum = fieldNum;
  field.FieldName = ToEngineText(def.Name());
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  // Size means different things by type: for strings and both byte types it is the length, for BCD
  // the number of decimals. A BCD field of Size 4 gets Decimals 4 and no Length; for other types
  // Size is ignored and both members keep their defaults.
  if (type.DataType == DATATYPE_STRING || type.DataType == DATATYPE_BYTES ||
      type.DataType == DATATYPE_VARBYTES) {
    field.Length = uint16_t(def.Size());
  } else if (type.DataType == DATATYPE_BCD) {
    field.Decimals = uint8_t(def.Size());
  }
  field.Required = def.Required();
  field.Default = ToEngineText(def.DefaultValue());
  field.Minimum = ToEngineText(def.MinValue());
  field.Maximum = ToEngineText(def.MaxValue());
  field.Description = ToEngineText(def.Description());
  field.CharCase = uint8_t(def.CharCase());
  field.Compression = def.Compression();
  return field;
}

// The field numbers of a ";"-separated list of names of `fields` (the
// numbers the definitions bear: an altered table's current ones).
std::vector<uint16_t> KeyFieldNumbers(const TKORVALFieldDefs& fields, std::string_view names) {
  // Numbers come back in the order of the list, with repeats kept, because the order of key fields
  // is the order of the index.
  std::vector<uint16_t> numbers;
  for (const std::string& name : fw::SplitNames(names)) {
    // The two system fields have no entry in the definitions, so their names are matched first. A
    // defined field with one of these names cannot be reached through a key list.
    if (fw::SameName(name, "RecordID")) {
      numbers.push_back(RECORDID_FIELD);
    } else if (fw::SameName(name, "RecordHash")) {
      numbers.push_back(RECORDHASH_FIELD);
    } else {
      const int index = fields.IndexOf(name);
      if (index < 0) fw::DatabaseErrorFmt(fw::msg::SFieldNotFound, {name});
      // This takes the number the definition bears, not its position: a field listed first but
      // numbered 7 gives 7. The definitions must therefore have their numbers before any index is
      // translated.
      numbers.push_back(uint16_t(fields.Items(index)->FieldNo()));
    }
  }
  return numbers;
}

// Translates an index definition for the engine, turning its field names into the numbers borne by
// `fields`. An unknown name, in the key list or the descending list, raises.
TIndexDefinition EngineIndex(const TKORVALFieldDefs& fields, const TKORVALIndexDef& def) {
  TIndexDefinition index;
  index.IndexName = ToEngineText(def.Name());
  const uint8_t options = def.Options();
  // A primary index is unique even when ixUnique was not given with it.
  index.KeyUnique = (options & (fw::ixUnique | fw::ixPrimary)) != 0;
  index.KeyCaseInsensitive = (options & fw::ixCaseInsensitive) != 0;
  // The flag for the whole key is set only when no descending fields are listed; with a list, the
  // flags of the single fields carry the direction.
  index.KeyDescending = (options & fw::ixDescending) != 0 && def.DescFields().empty();
  index.KeyCompressionType = uint8_t(def.Compression());
  index.NoKeyStatistics = def.NoKeyStatistics();
  const std::vector<uint16_t> numbers = KeyFieldNumbers(fields, def.Fields());
  const std::vector<uint16_t> descending = KeyFieldNumbers(fields, def.DescFields());
  // KeyFields has a fixed size, so the count is tested before the loop writes to it. The
  // descending list is only searched, so its length needs no limit.
  if (numbers.size() > index.KeyFields.size()) {
    fw::DatabaseErrorFmt("Index '%s' has too many fields", {def.Name()});
  }
  index.KeyFieldCount = uint8_t(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    index.KeyFields[i] = numbers[i];
    // With key fields numbered 1, 2, 3 and a descending list holding 2, the flags become false,
    // true, false. A descending field that is not in the key has no effect.
    index.KeyDescendingFields[i] =
        std::find(descending.begin(), descending.end(), numbers[i]) != descending.end();
  }
  return index;
}

}  // namespace

// An open table lends its own cursor and takes no flag here. Otherwise the flag is taken before
// MakeCursor, which needs it held, and since locals are destroyed in reverse order the cursor goes
// before the flag is released. Results must not refer to the cursor, which may end with the call.
// The return type is deduced, so this definition has to stand above its callers.
template <class TWork>
auto TKORVALTable::WithCursor(TWork&& work) {
  if (Active()) return work(*FCursor);
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(false);
  cursor->OpenCursor();
  return work(*cursor);
}

// An open table exists without asking, and an empty name is answered without touching the
// database. DBHandle is read only once the flag is held, and a null handle counts as "does not
// exist".
bool TKORVALTable::Exists() {
  if (Active()) return true;
  if (FTableName.empty()) return false;
  TDBFlagScope scope(*this, dbMaintenance);
  if (DBHandle() == nullptr) return false;
  return DBHandle()->DataTableExists(ToEngineText(FTableName), false, false);
}

// Works in a fixed order: properties, field numbers, then indexes, since the key lists are
// resolved through the numbers just given. Nothing is sent to the engine here, so a bad definition
// raises before the table is changed.
TTableDefinition TKORVALTable::BuildTableDefinition(const TTableProperties& properties, bool alter,
                                                    int highestFieldNo) {
  TTableDefinition definition;
  definition.LocaleID = properties.LocaleID;
  definition.UserMajorVersion = properties.UserMajorVersion;
  definition.UserMinorVersion = properties.UserMinorVersion;
  definition.Encrypted = properties.Encrypted;
  definition.Password = ToEngineText(properties.Password);
  definition.Description = ToEngineText(properties.Description);
  definition.IndexPageSize = properties.IndexPageSize;
  definition.BlobBlockSize = properties.BlobBlockSize;
  definition.LastAutoIncID = properties.LastAutoIncValue;
  if (properties.TextIndexStopWords) {
    // The list is made before the loop so that an empty stop word list stays distinct from none at
    // all, which leaves StopWords unset.
    definition.StopWords.emplace();
    for (const std::string& word : *properties.TextIndexStopWords) {
      definition.StopWords->push_back(ToEngineText(word));
    }
  }
  definition.SpaceChars = StringToCharSet(ToEngineText(properties.TextIndexSpaceChars));
  definition.IncludeChars = StringToCharSet(ToEngineText(properties.TextIndexIncludeChars));

  // A new table numbers its fields by position; an altered one keeps the
  // numbers that name its existing fields and numbers new ones above every
  // number in use.
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    // This needs a pass of its own, because a new field may be listed before an existing one with
    // a higher number. With highestFieldNo 5 and a definition numbered 7, two new fields get 8 and
    // 9.
    const TKORVALFieldDef& def = *FFieldDefs.Items(i);
    if (alter && def.HasFieldNo()) highestFieldNo = std::max(highestFieldNo, def.FieldNo());
  }
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TKORVALFieldDef& def = *FFieldDefs.Items(i);
    // The numbers are written into TableFieldDefs itself and stay there after the call. Creating
    // overwrites whatever numbers were set; altering fills in missing ones.
    if (!alter) {
      def.SetFieldNo(i + 1);
    } else if (!def.HasFieldNo()) {
      def.SetFieldNo(++highestFieldNo);
    }
    definition.Fields.push_back(EngineField(def, uint16_t(def.FieldNo())));
  }
  // The primary index first, wherever it is listed; the others in order.
  int primary = -1;
  // The primary index is located before any index is placed, so the second loop can skip it by
  // position; -1 means none was given. A second primary definition raises.
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    if ((FIndexDefs.Items(i)->Options() & fw::ixPrimary) == 0) continue;
    if (primary >= 0) fw::DatabaseError("Only one primary index allowed per table", this);
    primary = i;
  }
  if (primary >= 0) {
    definition.Indexes[PRIMARY_INDEX_POS] = EngineIndex(FFieldDefs, *FIndexDefs.Items(primary));
    // The primary index is known by its slot, not by a name, so the name given in the definition
    // is dropped; AddIndex does the same.
    definition.Indexes[PRIMARY_INDEX_POS].IndexName.clear();
  }
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    if (i == primary) continue;
    // IndexCount counts neither the primary nor the full-text index. The next slot, IndexCount +
    // 1, must stay below FULLTEXT_INDEX_POS, which is kept for the full-text index filled in
    // below.
    if (definition.IndexCount + 1 >= FULLTEXT_INDEX_POS)
      fw::DatabaseError("Too many indexes", this);
    definition.Indexes[++definition.IndexCount] = EngineIndex(FFieldDefs, *FIndexDefs.Items(i));
  }
  const std::vector<uint16_t> textFields = KeyFieldNumbers(FFieldDefs, properties.TextIndexFields);
  definition.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(textFields);
  return definition;
}

// The definition is built before the flag is taken and the cursor made, so errors in it raise
// without involving the database.
void TKORVALTable::CreateTable(const TTableProperties& properties) {
  CheckInactive();
  TTableDefinition definition = BuildTableDefinition(properties, false, 0);
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  korval::CreateTable(*cursor, std::move(definition), false, false);
  // The table is now the authority on its indexes, so the next UpdateIndexDefs has to read them
  // again. This is not reached when the creation raises.
  FIndexDefs.SetUpdated(false);
}

void TKORVALTableMaintenance::AlterTable(const TTableProperties& properties, bool suppressBackups) {
  FTable.CheckInactive();
  TKORVALTable::TDBFlagScope scope(FTable, TKORVALTable::dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = FTable.MakeCursor(true);
  AnsiString password;
  // The header is read through the cursor while that is still closed. Its field count is the
  // starting point for numbering new fields, so it has to be known before the definition is built.
  const int highest = GetDataHeader(*cursor, password).FieldCount;
  TTableDefinition definition = FTable.BuildTableDefinition(properties, true, highest);
  // The relay is declared after the cursor it is attached to, so it is destroyed first. Its
  // handlers are told apart by position, with nullptr for those an operation does not use.
  TKORVALTable::TEventRelay relay(FTable, *cursor, &FTable.OnAlterProgress, nullptr, nullptr,
                                  &FTable.OnDataLost);
  korval::AlterTable(*cursor, std::move(definition), suppressBackups);
  FTable.FIndexDefs.SetUpdated(false);
}

void TKORVALTableMaintenance::CopyTable(std::string_view newDatabaseName,
                                        std::string_view newTableName, bool copyData) {
  FTable.WithCursor([&](TDataCursor& cursor) {
    // Only the open table can have an edit under way, so the browse state is checked only when the
    // dataset's own cursor does the copying.
    if (FTable.Active()) FTable.CheckBrowseMode();
    TKORVALTable::TEventRelay relay(FTable, cursor, &FTable.OnCopyProgress);
    korval::CopyTable(cursor, ToEngineText(newDatabaseName), ToEngineText(newTableName), true,
                      copyData);
  });
}

// TableName, TableFieldDefs and IndexDefs are left as they are, so CreateTable can follow on the
// same component.
void TKORVALTable::DeleteTable() {
  CheckInactive();
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  korval::DeleteTable(*cursor);
}

void TKORVALTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    korval::EmptyTable(*FCursor);
    // The buffers still hold records that are gone, so they are cleared before the event tells
    // attached links to read the data again.
    ClearBuffers();
    DataEvent(fw::TDataEvent::deDataSetChange, 0);
    return;
  }
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  // Emptying works on an opened cursor, unlike deleting or renaming, which are given a closed one.
  cursor->OpenCursor();
  korval::EmptyTable(*cursor);
}

void TKORVALTable::RenameTable(std::string_view newTableName) {
  CheckInactive();
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  korval::RenameTable(*cursor, ToEngineText(newTableName));
  // Set only after the engine has renamed the table, so a failure keeps the old name. The member
  // is assigned directly, so the path handling of SetTableName does not apply here.
  FTableName = newTableName;
}

int32_t TKORVALTable::OptimizeTable(std::string_view optimizeIndexName) {
  CheckInactive();
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  TEventRelay relay(*this, *cursor, &OnOptimizeProgress);
  return korval::OptimizeTable(*cursor, ToEngineText(optimizeIndexName), false);
}

bool TKORVALTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  TEventRelay relay(*this, *cursor, nullptr, &OnRepairProgress, &OnRepairLog);
  // Only the index rebuild is chosen by the caller; the other repair options keep their defaults.
  return korval::RepairTable(*cursor, {.ForceIndexRebuild = forceIndexRebuild});
}

bool TKORVALTableMaintenance::VerifyTable() {
  FTable.CheckInactive();
  TKORVALTable::TDBFlagScope scope(FTable, TKORVALTable::dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = FTable.MakeCursor(true);
  TKORVALTable::TEventRelay relay(FTable, *cursor, nullptr, &FTable.OnVerifyProgress,
                                  &FTable.OnVerifyLog);
  return korval::VerifyTable(*cursor);
}

void TKORVALTable::UpgradeTable() {
  CheckInactive();
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
  TEventRelay relay(*this, *cursor, nullptr, &OnUpgradeProgress, &OnUpgradeLog);
  korval::UpgradeTable(*cursor);
  // The upgrade rewrites the table's format, so index definitions read before it are no longer
  // relied on.
  FIndexDefs.SetUpdated(false);
}

// The flag is held in both cases, also when the table's own cursor does the work. If the work
// raises, the index definitions are not marked out of date.
template <class TWork>
void TKORVALTable::WithIndexCursor(TWork&& work) {
  TDBFlagScope scope(*this, dbIndexDefs);
  if (FCursor != nullptr) {
    CheckBrowseMode();
    // The work may move the cursor away from the record shown. Declaring this beforehand makes it
    // hold even when the work raises.
    CursorPosChanged();
    work(*FCursor);
  } else {
    std::unique_ptr<TDataCursor> cursor = MakeCursor(true);
    cursor->OpenCursor();
    work(*cursor);
  }
  FIndexDefs.SetUpdated(false);
}

void TKORVALTable::AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                            const std::string& descFields) {
  // Key names must resolve to the numbers the table really uses, not to those of definitions being
  // prepared in TableFieldDefs.
  ReadFieldDefs();
  // A list of its own for the call holds the one definition to be translated, so IndexDefs does
  // not gain an entry that the engine might yet refuse.
  TKORVALIndexDefs defs(this);
  // Descending without a list: every key field descends.
  const std::string descending =
      (options & fw::ixDescending) != 0 && descFields.empty() ? fields : descFields;
  // For fields "A;B" with ixDescending and no descFields, the list becomes "A;B": both
  // single-field flags are set and the flag for the whole key stays off. Translating here lets a
  // bad name raise before the index cursor is taken.
  TIndexDefinition index = EngineIndex(FFieldDefs, *defs.Add(name, fields, options, descending));
  WithIndexCursor([&](TDataCursor& cursor) {
    TEventRelay relay(*this, cursor, &OnIndexProgress, nullptr, nullptr, &OnDataLost);
    if ((options & fw::ixPrimary) != 0) {
      index.IndexName.clear();
      AddPrimaryIndex(cursor, index, false);
    } else {
      AddSecondaryIndex(cursor, index, false);
    }
  });
}

void TKORVALTableMaintenance::DeleteIndex(const std::string& name) {
  // The selection below is reached only after the deletion succeeded, so a failure leaves the
  // current index chosen.
  FTable.WithIndexCursor(
      [&](TDataCursor& cursor) { korval::DeleteIndex(cursor, ToEngineText(name)); });
  // The table shows its primary index once the index in use is gone.
  if (FTable.Active() && fw::SameName(FTable.IndexName(), name)) FTable.SetIndexName("");
}

void TKORVALTableMaintenance::DeleteAllIndexes() {
  FTable.WithIndexCursor([](TDataCursor& cursor) { korval::DeleteAllIndexes(cursor); });
  if (FTable.Active()) {
    // The index in use may be among those deleted, so the choice is reset without comparing names,
    // whether it was made by name or by fields.
    FTable.SetIndexName("");
    FTable.SetIndexFieldNames("");
  }
}

// The header is returned by value and so outlives a cursor made for the call. That cursor is not
// opened, as the header can be read without it. The password that GetDataHeader hands over is
// dropped.
TDataHeader TKORVALTable::ReadDataHeader() {
  AnsiString password;
  if (FCursor != nullptr) return GetDataHeader(*FCursor, password);
  TDBFlagScope scope(*this, dbMaintenance);
  std::unique_ptr<TDataCursor> cursor = MakeCursor(false);
  return GetDataHeader(*cursor, password);
}

int32_t TKORVALTable::ImportTable(std::string_view fileName,
                                  const TTextTransferSettings& settings) {
  // The lambda runs before WithCursor returns, so capturing the arguments by reference is enough;
  // the count passes through the deduced return type.
  return WithCursor([&](TDataCursor& cursor) { return DoImportTable(cursor, fileName, settings); });
}

int32_t TKORVALTable::ExportTable(std::string_view fileName,
                                  const TTextTransferSettings& settings) {
  return WithCursor([&](TDataCursor& cursor) { return DoExportTable(cursor, fileName, settings); });
}

void TKORVALTable::LoadFromStream(fw::TStream& source) {
  WithCursor([&](TDataCursor& cursor) { DoLoadFromStream(cursor, source); });
}

void TKORVALTable::SaveToStream(fw::TStream& destination) {
  WithCursor([&](TDataCursor& cursor) { DoSaveToStream(cursor, destination); });
}

// This and the header properties below each read the whole header for one value. On a closed table
// that means a new cursor per call, and two calls may see different states of the table.
std::string TKORVALTableInfo::VersionNum() {
  return std::string(VersionToStr(FTable.ReadDataHeader().VersionNum));
}
uint16_t TKORVALTableInfo::UserMajorVersion() { return FTable.ReadDataHeader().UserMajorVersion; }
uint16_t TKORVALTableInfo::UserMinorVersion() { return FTable.ReadDataHeader().UserMinorVersion; }
int32_t TKORVALTableInfo::LastAutoIncValue() { return FTable.ReadDataHeader().LastAutoIncID; }
int32_t TKORVALTableInfo::LocaleID() { return FTable.ReadDataHeader().LocaleID; }
bool TKORVALTableInfo::Encrypted() { return FTable.ReadDataHeader().Encrypted; }
std::string TKORVALTableInfo::Description() {
  return FromEngineText(FTable.ReadDataHeader().Description);
}
rtl::TDateTime TKORVALTableInfo::LastUpdated() { return FTable.ReadDataHeader().LastUpdated; }
int32_t TKORVALTableInfo::IndexPageSize() { return FTable.ReadDataHeader().IndexPageSize; }
int32_t TKORVALTableInfo::BlobBlockSize() { return FTable.ReadDataHeader().BlobBlockSize; }
int32_t TKORVALTableInfo::PhysicalRecordCount() {
  return FTable.ActiveCursor().Counts().TotalRecordCount();
}

int64_t TKORVALTableInfo::TableSize() {
  // The cast gives null for a table of another kind as well as for no table, and both are reported
  // as size 0. Otherwise the three files are added: 8192 data, 4096 index and 0 blob bytes give
  // 12288.
  const auto* table = dynamic_cast<const TDataTable*>(FTable.ActiveCursor().DataTable());
  // A table without files of its own on this side has no size to give.
  if (table == nullptr) return 0;
  return table->Statistics().GetDataFileSize() + table->Statistics().GetIndexFileSize() +
         table->Statistics().GetBlobFileSize();
}

std::string TKORVALTableInfo::FullTableName() {
  // The check comes first because the handle and the database are used below without a test for
  // null.
  FTable.CheckActive();
  const std::string folder = FTable.DBHandle()->GetIsRemote() ? FTable.Database()->RemoteDatabase()
                                                              : FTable.Database()->Directory();
  return folder + "/" + FTable.TableName();
}

std::string TKORVALTableInfo::TextIndexFields() {
  // The index stores field numbers, and turning them back into names takes an opened cursor, not
  // just the header. The null argument means the descending fields are not wanted.
  return FTable.WithCursor([](TDataCursor& cursor) {
    return TKORVALTable::IndexFieldList(
        cursor, cursor.Indexes().GetIndexDefinition(FULLTEXT_INDEX_POS), nullptr);
  });
}

std::vector<std::string> TKORVALTableInfo::TextIndexStopWords() {
  return FTable.WithCursor([](TDataCursor& cursor) {
    // The words are converted into strings of their own, in the engine's order, before a cursor
    // made for the call goes away.
    std::vector<std::string> words;
    for (const AnsiString& word : GetTextIndexParams(cursor).StopWords) {
      words.push_back(FromEngineText(word));
    }
    return words;
  });
}

std::string TKORVALTableInfo::TextIndexSpaceChars() {
  return FTable.WithCursor([](TDataCursor& cursor) {
    // The characters went through a set, which keeps neither order nor repeats, so the text may
    // differ from the one the table was created with.
    return FromEngineText(CharSetToString(GetTextIndexParams(cursor).SpaceChars));
  });
}

std::string TKORVALTableInfo::TextIndexIncludeChars() {
  return FTable.WithCursor([](TDataCursor& cursor) {
    return FromEngineText(CharSetToString(GetTextIndexParams(cursor).IncludeChars));
  });
}

// The check has to precede the dereference, since a closed table has no cursor. The reference is
// good only while the table stays open.
TDataCursor& TKORVALTable::ActiveCursor() {
  CheckActive();
  return *FCursor;
}

// A lock has to outlast the call that takes it and be released through the same cursor, so these
// methods do not fall back on a cursor made for the call.
void TKORVALTableLocks::LockTable() { FTable.ActiveCursor().Writer().LockTable(); }
void TKORVALTableLocks::UnlockTable() { FTable.ActiveCursor().Writer().UnlockTable(); }
bool TKORVALTableLocks::TableIsLocked() { return FTable.ActiveCursor().Writer().TableIsLocked(); }
bool TKORVALTableLocks::LockSemaphore(int32_t value) {
  return FTable.ActiveCursor().Writer().LockSemaphore(value);
}
bool TKORVALTableLocks::UnlockSemaphore(int32_t value) {
  return FTable.ActiveCursor().Writer().UnlockSemaphore(value);
}

bool TKORVALTableLocks::RecordIsLocked() {
  TDataCursor& cursor = FTable.ActiveCursor();
  // The dataset buffers records, so the cursor may stand on another record than the one shown;
  // without this step the answer could concern the wrong record. ActiveCursor has already made
  // sure that the table is open.
  FTable.UpdateCursorPos();
  return cursor.Writer().RecordIsLocked();
}

}  // namespace korval
