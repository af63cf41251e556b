// TKORVALTable: opening with the chosen index, definitions, key search,
// ranges, master and detail.

#include "engine/components/korval_table.h"

#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/names.h"

namespace korval {

using fw::TDataSetState;

namespace {

// The name of a key field: the pseudo-fields by their own names.
std::string KeyFieldName(TDataCursor& cursor, uint16_t fieldNum) {
  // The pseudo-fields are tested before the range check because they are not looked up among the
  // physical definitions. Physical numbers run from 1 to the field count; any other number gives
  // an empty name, which IndexFieldList skips.
  if (fieldNum == RECORDID_FIELD) return "RecordID";
  if (fieldNum == RECORDHASH_FIELD) return "RecordHash";
  if (fieldNum == 0 || fieldNum > cursor.Definitions().GetPhysicalFieldCount()) return {};
  return FromEngineText(cursor.Definitions().GetPhysicalFieldDefinition(fieldNum).FieldName);
}

// A table name with the data extension, for comparing names that may be
// written with or without it.
std::string WithDataExtension(const std::string& name) {
  const std::string extension = ".dat";
  // The size test must come first: for a name shorter than four characters the subtraction would
  // wrap around and substr would throw. So "orders" becomes "orders.dat", while "orders.dat" comes
  // back unchanged.
  if (name.size() >= extension.size() &&
      fw::SameName(std::string_view(name).substr(name.size() - extension.size()), extension)) {
    return name;
  }
  return name + extension;
}

}  // namespace

TKORVALTable::TKORVALTable(fw::TComponent* owner) : TKORVALDBDataSet(owner) {
  // Both callbacks capture this, so the link must not outlive the table or fire once it is partly
  // destroyed. The destructor therefore detaches the source before it closes.
  FMasterLink.OnMasterChange = [this](fw::TMasterDataLink&) { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this](fw::TMasterDataLink&) { MasterDisabled(); };
}

TKORVALTable::~TKORVALTable() {
  SetDestroying();
  FMasterLink.SetDataSource(nullptr);
  if (Active()) Close();
}

// --- Properties ------------------------------------------------------------------------

void TKORVALTable::SetTableName(std::string_view value) {
  std::string name = WithBackslashes(value);
  if (name == FTableName) return;
  CheckInactive();
  // A path is split at its last backslash: "C:\data\orders" sets the database name to "C:\data\"
  // and leaves "orders" as the table name.
  const size_t slash = name.find_last_of('\\');
  if (name.find(':') != std::string::npos || slash != std::string::npos) {
    SetDatabaseName(name.substr(0, slash + 1));
    FTableName = name.substr(slash + 1);
  } else {
    FTableName = std::move(name);
  }
  // The definitions describe the former table. Marking both lists stale makes the next user read
  // them again instead of trusting the old fields and indexes.
  FIndexDefs.SetUpdated(false);
  FieldDefs().SetUpdated(false);
  DataEvent(fw::TDataEvent::dePropertyChange, 0);
}

void TKORVALTable::SetExclusive(bool value) {
  if (value == FExclusive) return;
  // The mode is handed to the cursor when it is created, so it can change only while the table is
  // closed.
  CheckInactive();
  FExclusive = value;
}

void TKORVALTable::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

void TKORVALTable::SetMasterSource(fw::TDataSource* source) {
  // A detail that was, directly or through other links, its own master would make each range
  // change trigger the next one without end.
  if (source != nullptr && IsLinkedTo(source)) {
    fw::DatabaseError("Circular data links are not allowed", this);
  }
  FMasterLink.SetDataSource(source);
}

void TKORVALTable::GetDetailLinkFields(std::vector<fw::TField*>& masterFields,
                                       std::vector<fw::TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  fw::TDataSource* source = FMasterLink.DataSource();
  if (source != nullptr && source->DataSet() != nullptr && !MasterFields().empty()) {
    masterFields = source->DataSet()->GetFieldList(MasterFields());
  }
  // This works on a closed table too, since UpdateIndexDefs opens a temporary cursor when there is
  // none.
  UpdateIndexDefs();
  const fw::TIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = FIndexDefs.Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = FIndexDefs.GetIndexForFields(IndexFieldNames(), false);
  }
  // The index is chosen in the order name, field list, primary. The loop runs only while nothing
  // has been found, so it also covers a lookup above that returned null.
  for (int i = 0; index == nullptr && i < FIndexDefs.Count(); ++i) {
    if ((FIndexDefs.Items(i)->Options() & fw::ixPrimary) != 0) index = FIndexDefs.Items(i);
  }
  if (index == nullptr) return;
  // The pseudo fields of an index (record number, record hash) are no
  // fields of the dataset and are left out.
  for (const std::string& name : fw::SplitNames(index->Fields())) {
    if (fw::TField* field = FindField(name)) detailFields.push_back(field);
  }
}

// --- Opening ---------------------------------------------------------------------------

std::unique_ptr<TDataCursor> TKORVALTable::MakeCursor(bool exclusive) {
  if (FTableName.empty()) fw::DatabaseError("Missing table name", this);
  // A database of a remote session gives the server's twin of the cursor.
  std::unique_ptr<TDataCursor> cursor = MakeDataCursor(CursorDirectory());
  // The cursor is returned still closed. Callers set what else they need, such as ReadOnly, and
  // open it themselves, because the name and modes must be in place before OpenCursor.
  cursor->Naming().SetTableName(ToEngineText(FTableName));
  cursor->Mode().Exclusive = exclusive;
  return cursor;
}

void TKORVALTable::OpenCursor(bool infoQuery) {
  // Before the database is asked for: an empty name opens no folder.
  if (FTableName.empty()) fw::DatabaseError("Missing table name", this);
  TKORVALDBDataSet::OpenCursor(infoQuery);
}

TDataCursor* TKORVALTable::CreateHandle() {
  if (FTableName.empty()) fw::DatabaseError("Missing table name", this);
  FIndexDefs.SetUpdated(false);
  // The cursor stays in a local owner until it has opened. If opening throws, it is destroyed and
  // FCursor is left as it was.
  std::unique_ptr<TDataCursor> cursor = MakeCursor(FExclusive);
  cursor->Mode().ReadOnly = FReadOnly;
  cursor->OpenCursor();
  // A table that opens only for reading makes the component read-only.
  FReadOnly = cursor->Mode().ReadOnly;
  // FCursor must be set before the index is resolved: UpdateIndexDefs then reads the definitions
  // from this cursor instead of opening a second, temporary one. That second open could collide
  // with an exclusive one.
  FCursor = std::move(cursor);
  const AnsiString index = ResolveIndexName(FIndexName, FFieldsIndex);
  if (!index.empty()) FCursor->Indexes().SetIndexName(index);
  return FCursor.get();
}

void TKORVALTable::FreeHandle() { FCursor.reset(); }

void TKORVALTable::SelectCurrentIndex() {
  ResolveIndexName(FIndexName, FFieldsIndex);
  CheckMasterRange();
}

// --- Definitions ----------------------------------------------------------------------------

void TKORVALTable::ClearFieldDefinitions() {
  // AddFieldDefinition fills both the framework's list and FFieldDefs, so the two are cleared
  // together to stay in step.
  TKORVALDBDataSet::ClearFieldDefinitions();
  FFieldDefs.Clear();
}

void TKORVALTable::AddFieldDefinition(const TFieldDefinition& definition) {
  // An engine type with no framework counterpart gets no definition in either list, so these lists
  // can be shorter than the table's own field list.
  if (EngineTypeToFieldType(definition.DataType, definition.SubType) == fw::TFieldType::ftUnknown) {
    return;
  }
  TKORVALFieldDef* def = ConvertFieldDefinition(definition, FFieldDefs);
  // The engine supplies the number for an auto-increment field, so a blank one must not be refused
  // as missing. The flag is cleared before Assign so that both lists carry it.
  if (def->DataType() == fw::TFieldType::ftAutoInc) def->SetRequired(false);
  FieldDefs().AddFieldDef()->Assign(*def);
}

void TKORVALTable::ReadFieldDefs() {
  if (Active()) {
    InternalInitFieldDefs();
    return;
  }
  TDBFlagScope scope(*this, dbFieldDefs);
  InitFieldDefs();
}

std::string TKORVALTable::IndexFieldList(TDataCursor& cursor, const TIndexDefinition& index,
                                         std::string* descFields) {
  // For a key on Name and Date with only Date descending, the result is "Name;Date" and descFields
  // receives "Date". Names are appended to descFields without clearing it, so the caller passes an
  // empty string.
  std::string fields;
  for (int i = 0; i < index.KeyFieldCount; ++i) {
    const std::string name = KeyFieldName(cursor, index.KeyFields[size_t(i)]);
    if (name.empty()) continue;
    fields += (fields.empty() ? "" : ";") + name;
    if (descFields != nullptr && index.KeyDescendingFields[size_t(i)]) {
      *descFields += (descFields->empty() ? "" : ";") + name;
    }
  }
  return fields;
}

void TKORVALTable::ReadIndexDefinition(TDataCursor& cursor, uint8_t position) {
  const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(position);
  uint8_t options = 0;
  // Position 0 is the primary index; the secondary ones follow from 1.
  if (position == 0) options |= fw::ixPrimary;
  if (index.KeyDescending) options |= fw::ixDescending;
  if (index.KeyCaseInsensitive) options |= fw::ixCaseInsensitive;
  if (index.KeyUnique) options |= fw::ixUnique;
  std::string descFields;
  const std::string fields = IndexFieldList(cursor, index, &descFields);
  // The mask keeps only the two low bits of the compression type, so the cast receives a value
  // from 0 to 3.
  TKORVALIndexDef* def =
      FIndexDefs.Add(FromEngineText(index.IndexName), fields, options, descFields,
                     TIndexCompression(index.KeyCompressionType & 3), index.NoKeyStatistics);
  (void)def;
}

void TKORVALTable::UpdateIndexDefs() {
  if (FIndexDefs.Updated()) return;
  TDBFlagScope scope(*this, dbIndexDefs);
  std::unique_ptr<TDataCursor> temporary;
  TDataCursor* cursor = FCursor.get();
  if (cursor == nullptr) {
    // A closed table is read through a shared, read-only cursor, whatever FExclusive says. The
    // local owner closes it again on return, also when reading fails.
    temporary = MakeCursor(false);
    temporary->Mode().ReadOnly = true;
    temporary->OpenCursor();
    cursor = temporary.get();
  }
  FIndexDefs.Clear();
  const uint8_t count = cursor->DataTable()->IndexCount();
  // The bound is inclusive because the count leaves out the primary index: with a count of 2,
  // positions 0, 1 and 2 are read.
  for (uint8_t position = 0; position <= count; ++position) ReadIndexDefinition(*cursor, position);
  // The flag is set last, so if reading throws, the list stays marked stale and the next call
  // starts over from an empty list.
  FIndexDefs.SetUpdated(true);
}

// --- Index selection ------------------------------------------------------------------------

AnsiString TKORVALTable::ResolveIndexName(const std::string& value, bool fieldsIndex) {
  // An empty value means no index was chosen and skips reading the definitions. A name is passed
  // on as it is, while a field list is turned into the name of the index that covers it.
  if (value.empty()) return {};
  UpdateIndexDefs();
  if (!fieldsIndex) return ToEngineText(value);
  return ToEngineText(FIndexDefs.FindIndexForFields(value)->Name());
}

void TKORVALTable::SetIndex(std::string_view value, bool fieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (value == FIndexName && fieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // The switch comes before the new value is stored, so an index that cannot be selected leaves
    // FIndexName and FFieldsIndex describing the earlier choice.
    SwitchToIndex(ResolveIndexName(std::string(value), fieldsIndex));
    // SwitchToIndex has dropped any range, so the master's values are laid again over the leading
    // fields of the new index. The Resync below then fills the buffers within it.
    CheckMasterRange();
  }
  FIndexName = value;
  FFieldsIndex = fieldsIndex;
  if (Active()) Resync({});
}

void TKORVALTable::SwitchToIndex(const AnsiString& engineIndexName) {
  // Range keys are built from the fields of the current index and mean nothing in another one, so
  // the range goes before the order changes.
  ResetCursorRange();
  // Reading ahead for the buffers can leave the cursor away from the active record. It must return
  // there first, or the new order would start from the wrong record.
  UpdateCursorPos();
  FHandle->Indexes().SetIndexName(engineIndexName);
  // The buffers hold bookmarks of the old order: the framework refills them
  // from the cursor, which stands on the same record in the new order. They
  // were sized for the widest bookmark of the table.
  ClearBuffers();
  ComputeBufferLayout();
  GetIndexInfo();
}

// --- Key buffers ------------------------------------------------------------------------------

fw::TField* TKORVALTable::GetIndexField(int index) {
  if (index < 0 || index >= TKORVALDataSet::IndexFieldCount()) {
    fw::DatabaseError("Field index out of range", this);
  }
  // The map gives the table's field number, which need not match the position among the dataset's
  // fields, hence the search. An index field without a field object ends in the error below, which
  // names it.
  const int number = FieldMapEntry(index);
  for (int i = 0; i < FieldCount(); ++i) {
    if (Fields(i)->FieldNo() == number) return Fields(i);
  }
  std::string name = number == RECORDID_FIELD     ? "RecordID"
                     : number == RECORDHASH_FIELD ? "RecordHash"
                                                  : KeyFieldName(*FCursor, uint16_t(number));
  fw::DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
}

void TKORVALTable::SetKeyBuffer(int keyIndex, bool clear) {
  CheckBrowseMode();
  FKeyBuffer = &KeyBuffer(keyIndex);
  // The copy keeps the key as it was before clearing and editing, so it must be taken ahead of
  // InitKeyBuffer.
  KeyBuffer(KeySaved) = *FKeyBuffer;
  if (clear) InitKeyBuffer(*FKeyBuffer);
  SetState(TDataSetState::dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(fw::TDataEvent::deDataSetChange, 0);
}

void TKORVALTable::SetKeyFields(int keyIndex, const std::vector<fw::Variant>& values) {
  if (TKORVALDataSet::IndexFieldCount() == 0) {
    fw::DatabaseError("No fields defined for the current index", this);
  }
  TKeyBuffer& buffer = KeyBuffer(keyIndex);
  // In dsSetKey state, values assigned to the field objects go to the buffer FKeyBuffer points at,
  // not to a record. Both the state and the pointer are therefore switched only for the length of
  // this call, and the pointer is put back on an exception too.
  TStateGuard guard(*this, TDataSetState::dsSetKey);
  TKeyBuffer* saved = FKeyBuffer;
  InitKeyBuffer(buffer);
  FKeyBuffer = &buffer;
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      fw::TField* field = GetIndexField(int(i));
      // Large integers take their own path so that all 64 bits are kept. A clear value goes
      // through SetValue instead, which can leave the field blank.
      if (field->DataType() == fw::TFieldType::ftLargeint && !values[i].IsClear()) {
        field->SetAsLargeInt(values[i].AsInt64());
      } else {
        field->SetValue(values[i]);
      }
    }
  } catch (...) {
    FKeyBuffer = saved;
    throw;
  }
  // Only the fields given count in the search: one value on an index of two fields sets 1, and the
  // key then matches on the leading field alone.
  buffer.FieldCount = int32_t(values.size());
  // A key with values bounds its end of a range; none leaves it open.
  buffer.Modified = !values.empty();
  FKeyBuffer = saved;
}

int TKORVALTable::KeyFieldCount() const {
  // The count belongs to the key being edited, so it can be read or set only between entering and
  // leaving dsSetKey.
  if (State() != TDataSetState::dsSetKey || FKeyBuffer == nullptr) {
    fw::DatabaseError(fw::msg::SNotEditModes, this);
  }
  return FKeyBuffer->FieldCount;
}

void TKORVALTable::SetKeyFieldCount(int value) {
  if (State() != TDataSetState::dsSetKey || FKeyBuffer == nullptr) {
    fw::DatabaseError(fw::msg::SNotEditModes, this);
  }
  FKeyBuffer->FieldCount = value;
}

std::vector<uint8_t> TKORVALTable::KeyValues(const TKeyBuffer& buffer) {
  // The key holds at least one byte, so data() gives a usable pointer even when the key size is 0.
  // GetKeyValues then picks the index fields out of the record-shaped buffer.
  std::vector<uint8_t> key(std::max<size_t>(FHandle->Keys().KeySize(), 1), 0);
  FHandle->Keys().GetKeyValues(buffer.Record.data(), key.data());
  return key;
}

// --- Key search --------------------------------------------------------------------------------

bool TKORVALTable::FindKey(const std::vector<fw::Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(KeyLookup, values);
  return GotoKey();
}

bool TKORVALTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const TKeyBuffer& buffer = KeyBuffer(KeyLookup);
  std::vector<uint8_t> key = KeyValues(buffer);
  // When nothing matches, the method leaves before Resync, so the record buffers are not refilled
  // and no after-scroll event is raised.
  if (!FHandle->Search().Find(true, key.data(), buffer.FieldCount, false, 0, nullptr)) return false;
  try {
    Resync({.rmExact = true, .rmCenter = true});
  } catch (const EKORVALEngineError& error) {
    // The record found may be gone by the time the buffers are filled. That one error counts as
    // not found; any other is passed on.
    if (error.ErrorCode() != KORVAL_NOCURRREC) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

void TKORVALTable::FindNearest(const std::vector<fw::Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(KeyLookup, values);
  GotoNearest();
}

void TKORVALTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  const TKeyBuffer& buffer = KeyBuffer(KeyLookup);
  std::vector<uint8_t> key = KeyValues(buffer);
  // Here the fourth argument asks for the nearest key, so the result is ignored: wherever the
  // cursor lands is the answer. Resync is accordingly not exact and raises no error for a missing
  // match.
  FHandle->Search().Find(true, key.data(), buffer.FieldCount, true, 0, nullptr);
  Resync({.rmExact = false, .rmCenter = true});
  DoAfterScroll();
}

// --- Ranges
// ---------------------------------------------------------------------------------------

void TKORVALTable::SetRange(const std::vector<fw::Variant>& startValues,
                            const std::vector<fw::Variant>& endValues) {
  CheckBrowseMode();
  SetKeyFields(KeyRangeStart, startValues);
  SetKeyFields(KeyRangeEnd, endValues);
  ApplyRange();
}

void TKORVALTable::ApplyRange() {
  CheckBrowseMode();
  // Moving to the first record happens only when the range really changed, so applying the same
  // range twice keeps the current position.
  if (SetCursorRange()) First();
}

bool TKORVALTable::SetCursorRange() {
  if (FHandle == nullptr) return false;
  // The requested ends are compared with the copies of those last given to the engine, which saves
  // setting an identical range again.
  if (KeyBuffer(KeyRangeStart) == KeyBuffer(KeyAppliedStart) &&
      KeyBuffer(KeyRangeEnd) == KeyBuffer(KeyAppliedEnd)) {
    return false;
  }
  const TKeyBuffer& start = KeyBuffer(KeyRangeStart);
  const TKeyBuffer& end = KeyBuffer(KeyRangeEnd);
  std::vector<uint8_t> startKey;
  std::vector<uint8_t> endKey;
  if (start.Modified) startKey = KeyValues(start);
  if (end.Modified) endKey = KeyValues(end);
  // A null key leaves that end open. With start 10 and no end values, the range runs from 10 to
  // the end of the index.
  FHandle->Ranges().SetRange(true, start.Modified ? startKey.data() : nullptr, start.FieldCount,
                             end.Modified ? endKey.data() : nullptr, end.FieldCount);
  // The copies are updated only after the engine has taken the range. If SetRange throws, they
  // still differ from the request and the next attempt is not skipped.
  KeyBuffer(KeyAppliedStart) = start;
  KeyBuffer(KeyAppliedEnd) = end;
  return true;
}

void TKORVALTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is set on the active record before the range goes, so Resync keeps that record
  // current and fills in neighbours that the range had hidden.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

bool TKORVALTable::ResetCursorRange() {
  if (FHandle == nullptr || !FHandle->Ranges().RangeInEffect()) return false;
  FHandle->Ranges().ResetRange();
  // The loop relies on the range buffers being numbered in a row. The applied copies are cleared
  // as well; otherwise setting the same range again would look unchanged and never reach the
  // engine.
  for (int i = KeyRangeStart; i <= KeyAppliedEnd; ++i) InitKeyBuffer(KeyBuffer(i));
  return true;
}

bool TKORVALTable::Ranged() const {
  return FHandle != nullptr && FHandle->Ranges().RangeInEffect();
}

// --- Master and detail -----------------------------------------------------------------------

void TKORVALTable::SetLinkRanges(const std::vector<fw::TField*>& masterFields) {
  // Master field i is assigned to index field i, so the order of the link fields must follow the
  // index. With a master value of 42 and an index on customer and order number, both ends become
  // 42 with a field count of 1, which covers every order of that customer.
  TKeyBuffer& start = KeyBuffer(KeyRangeStart);
  {
    TStateGuard guard(*this, TDataSetState::dsSetKey);
    TKeyBuffer* saved = FKeyBuffer;
    InitKeyBuffer(start);
    start.Modified = true;
    FKeyBuffer = &start;
    try {
      for (size_t i = 0; i < masterFields.size(); ++i) {
        GetIndexField(int(i))->Assign(*masterFields[i]);
      }
    } catch (...) {
      FKeyBuffer = saved;
      throw;
    }
    start.FieldCount = int32_t(masterFields.size());
    FKeyBuffer = saved;
  }
  // The range covers exactly the master's values on the leading fields.
  KeyBuffer(KeyRangeEnd) = start;
}

void TKORVALTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  SetLinkRanges(FMasterLink.Fields());
  // When the master moves to a record with the same link values, ApplyRange finds nothing changed
  // and the detail keeps its place.
  ApplyRange();
}

void TKORVALTable::MasterDisabled() {
  if (Active()) CancelRange();
}

void TKORVALTable::CheckMasterRange() {
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  SetLinkRanges(FMasterLink.Fields());
  // SetCursorRange is used instead of ApplyRange because callers are still opening or switching
  // the index; it sets the range without moving to the first record.
  SetCursorRange();
}

void TKORVALTable::DoOnNewRecord() {
  if (FMasterLink.Active()) {
    const std::vector<fw::TField*>& master = FMasterLink.Fields();
    // A new detail record takes the master's link values, so it falls within the current range.
    // This is done before the inherited handling, which can then see or replace them.
    for (size_t i = 0; i < master.size(); ++i) GetIndexField(int(i))->Assign(*master[i]);
  }
  TKORVALDBDataSet::DoOnNewRecord();
}

void TKORVALTable::SaveFilterState() {
  TKORVALDBDataSet::SaveFilterState();
  // The link is remembered before it is taken apart. While it is detached, changes in the master
  // no longer reach this table.
  FSaveMasterSource = FMasterLink.DataSource();
  FSaveMasterFields = FMasterLink.FieldNames();
  FMasterLink.SetFieldNames("");
  FMasterLink.SetDataSource(nullptr);
}

void TKORVALTable::RestoreFilterState() {
  // The steps undo SaveFilterState: the link is rebuilt first, the saved copies are emptied, and
  // the inherited state, saved first, is restored last.
  FMasterLink.SetDataSource(FSaveMasterSource);
  FMasterLink.SetFieldNames(FSaveMasterFields);
  FSaveMasterSource = nullptr;
  FSaveMasterFields.clear();
  TKORVALDBDataSet::RestoreFilterState();
}

void TKORVALTable::GotoCurrent(TKORVALTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  if (!fw::SameName(DatabaseName(), table.DatabaseName()) ||
      !fw::SameName(WithDataExtension(FTableName), WithDataExtension(table.FTableName))) {
    fw::DatabaseError("Source and destination tables are incompatible", this);
  }
  // The other table's cursor may have read past its active record, so it is brought back before
  // its position is copied to this one.
  table.UpdateCursorPos();
  FHandle->SetToDataCursor(*table.FHandle);
  DoBeforeScroll();
  // An exact resync is asked for because the record must be visible here as well; one outside this
  // table's range raises an error instead of showing a neighbour.
  Resync({.rmExact = true, .rmCenter = true});
  DoAfterScroll();
}

}  // namespace korval
