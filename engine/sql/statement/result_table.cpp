#include "engine/sql/statement/result_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/storage/index_writers.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/values/exp_token.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/codec/md5_lanes.h"
#include "engine/storage/file/memory_first_file.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/field_types.h"

namespace korval {

namespace {

constexpr int32_t MAX_RESULT_TEXT_SIZE = 512;

// An index over `columns` (then RecordID when `withRecordID`), or false when
// the engine could not hold its key: too many fields, a BLOB field, or a key
// longer than the longest a definition may declare.
bool KeyIndex(std::span<const TFieldDefinition> fields, std::span<const TResultKeyColumn> columns,
              bool withRecordID, TIndexDefinition& index) {
  const size_t count = columns.size() + (withRecordID ? 1 : 0);
  if (columns.empty() || count > MAX_KEY_FIELDS) return false;
  bool allDescending = true;
  for (size_t i = 0; i < columns.size(); ++i) {
    const uint16_t number = columns[i].FieldNum;
    if (number == 0 || number > fields.size() || fields[number - 1].DataType == DATATYPE_BLOB)
      return false;
    index.KeyFields[i] = number;
    index.KeyDescendingFields[i] = columns[i].Descending;
    allDescending = allDescending && columns[i].Descending;
  }
  if (withRecordID) index.KeyFields[columns.size()] = RECORDID_FIELD;
  index.KeyFieldCount = static_cast<uint8_t>(count);
  index.KeyDescending = allDescending;
  index.KeyUnique = withRecordID;
  index.KeyCompressionType = KEYCOMPRESS_BOTH;
  const size_t length = KeyLength(index, fields);
  if (length > MAX_KEY_LENGTH) return false;
  index.KeySize = static_cast<uint16_t>(length + (index.KeyUnique ? 0 : KEY_SUFFIX_SIZE));
  return true;
}

// ResultIndexes written into `indexes` and `indexCount`, which hold no index
// yet: a table definition takes them where it keeps them.
void LayOutResultIndexes(std::span<const TFieldDefinition> fields, const TResultIndexLayout& layout,
                         decltype(TTableDefinition::Indexes)& indexes, uint8_t& indexCount) {
  TIndexDefinition& primary = indexes[PRIMARY_INDEX_POS];
  std::vector<TResultKeyColumn> groupBy;
  for (const uint16_t number : layout.GroupBy) groupBy.push_back({number, false});
  if (layout.OrderedOtherwise) {
    // RecordID alone, below.
  } else if (!layout.OrderBy.empty()) {
    if (KeyIndex(fields, layout.OrderBy, true, primary))
      primary.KeyCaseInsensitive = layout.OrderByCaseInsensitive;
    else
      primary = TIndexDefinition{};
  } else if (!KeyIndex(fields, groupBy, true, primary)) {
    primary = TIndexDefinition{};
  }
  if (primary.KeyFieldCount == 0) primary = AutomaticPrimaryIndexDefinition();
  TIndexDefinition groupIndex;
  groupIndex.IndexName = "GroupBy";
  if (KeyIndex(fields, groupBy, false, groupIndex)) indexes[++indexCount] = groupIndex;
  if (layout.Distinct) {
    TIndexDefinition& distinct = indexes[++indexCount];
    distinct.IndexName = "Distinct";
    distinct.KeyFieldCount = 1;
    distinct.KeyFields[0] = RECORDHASH_FIELD;
    distinct.KeyCompressionType = KEYCOMPRESS_LEADING;
    distinct.KeySize = RECORDHASH_KEY_SIZE + KEY_SUFFIX_SIZE;
  }
}

}  // namespace

TResultIndexes ResultIndexes(std::span<const TFieldDefinition> fields,
                             const TResultIndexLayout& layout) {
  TResultIndexes result;
  LayOutResultIndexes(fields, layout, result.Indexes, result.IndexCount);
  return result;
}

TFieldDefinition ResultField(const TExpToken& column, const TFieldDefinition* source,
                             const AnsiString& name, uint16_t number) {
  TFieldDefinition field;
  if (source != nullptr) {
    field = *source;
    field.Compression = 0;
    field.CharCase = CHARCASE_NONE;
    field.Required = false;
    field.Default.clear();
    field.Minimum.clear();
    field.Maximum.clear();
    field.ExpressionField = false;
    field.ExpressionTokens = nullptr;
    field.Hidden = false;
  } else {
    field.DataType = column.DataType();
    field.SubType = column.SubType();
    if (field.DataType == DATATYPE_STRING) {
      const int32_t length = column.DataSize() - 1;
      field.Length = static_cast<uint16_t>(length < 1 ? MAX_RESULT_TEXT_SIZE
                                                      : std::min(length, MAX_RESULT_TEXT_SIZE));
    } else if (field.DataType == DATATYPE_BYTES || field.DataType == DATATYPE_VARBYTES) {
      const int32_t size = column.DataSize();
      field.Length = static_cast<uint16_t>(size < 1 ? MAX_RESULT_TEXT_SIZE
                                                    : std::min(size, MAX_RESULT_TEXT_SIZE));
    } else if (field.DataType == DATATYPE_BCD) {
      field.Decimals = column.DataDecimals();
    }
  }
  field.FieldName = name;
  field.FieldNum = number;
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  return field;
}

TTableDefinition ResultTableDefinition(std::vector<TFieldDefinition> fields,
                                       const TResultTableOptions& options) {
  TTableDefinition definition;
  definition.LocaleID = options.LocaleID;
  definition.IndexPageSize = options.IndexPageSize;
  definition.BlobBlockSize = options.BlobBlockSize;
  definition.Description = options.Description;
  definition.UserMajorVersion = options.UserMajorVersion;
  definition.UserMinorVersion = options.UserMinorVersion;
  LayOutFields(fields);
  LayOutResultIndexes(fields, options.Indexes, definition.Indexes, definition.IndexCount);
  // The page holds three of the longest key.
  definition.IndexPageSize = std::max(
      options.IndexPageSize, GetMaxPageSize(fields, definition.IndexCount, definition.Indexes));
  definition.Fields = std::move(fields);
  return definition;
}

void CreateResultTable(TDataCursor& cursor, TTableDefinition definition) {
  // Left open: a temporary cursor's table is taken as it was made (files
  // open, unjournaled, deleted when the cursor frees it), not closed and
  // opened again.
  CreateTable(cursor, std::move(definition), true, true);
  cursor.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
  // The rows are in memory already: the table's records and keys stay
  // cached whole as well, instead of each append past the default caches
  // writing blocks out early (and every later append flushing them all).
  if (auto* shared = dynamic_cast<TDataTable*>(cursor.DataTable())) {
    TDataTable& table = *shared;
    table.DataFile().SetBufferAll(true);
    if (TIndexFile* index = table.IndexFile()) index->SetBufferAll(true);
  }
}

TResultTableFiles::TResultTableFiles(TDataCursor& cursor) {
  auto* table = dynamic_cast<TDataTable*>(cursor.DataTable());
  if (table == nullptr) return;
  for (TEngineFile* file : {static_cast<TEngineFile*>(&table->DataFile()),
                            static_cast<TEngineFile*>(table->IndexFile()),
                            static_cast<TEngineFile*>(table->BlobFile())}) {
    if (file == nullptr) continue;
    auto* memory = dynamic_cast<TMemoryFirstFile*>(file->BaseFile());
    if (memory == nullptr || memory->OnDisk()) {
      FCount = 0;
      return;
    }
    FFiles[FCount++] = memory;
  }
}

void TResultTableFiles::SetAside() const {
  for (size_t i = 0; i < FCount; ++i) {
    FFiles[i]->SetHidden(true);
    FFiles[i]->SetAside();
  }
}

bool TResultTableFiles::TakeUp() const noexcept {
  try {
    for (size_t i = 0; i < FCount; ++i) {
      if (FFiles[i]->TakeUp()) continue;
      for (size_t k = 0; k < i; ++k) FFiles[k]->SetAside();
      return false;
    }
    for (size_t i = 0; i < FCount; ++i) FFiles[i]->SetHidden(false);
    return FCount != 0;
  } catch (...) {
    return false;
  }
}

bool TResultAppender::Fits(TDataCursor& cursor) {
  return cursor.IsOpen() && cursor.Mode().Temporary && cursor.Mode().Exclusive &&
         dynamic_cast<TDataTable*>(cursor.DataTable()) != nullptr &&
         !cursor.DataTable()->InTransaction() && cursor.DataTable()->PhysicalRecordsUsed() == 0 &&
         cursor.DataTable()->Counters().NextFreeRecord == 0;
}

namespace {

// Whether the primary index of the cursor's table is over RecordID alone.
bool PrimaryByRecordID(TDataCursor& cursor) {
  return IsAutomaticPrimaryIndex(cursor.DataTable()->GetIndexDefinition(PRIMARY_INDEX_POS));
}

// The indexes of the cursor's table whose keys are gathered: the primary
// one unless `withoutPrimary`, then the secondaries.
std::vector<uint8_t> IndexPositions(TDataCursor& cursor, bool withoutPrimary) {
  std::vector<uint8_t> positions;
  if (!withoutPrimary) positions.push_back(PRIMARY_INDEX_POS);
  for (uint8_t pos = 1; pos <= cursor.DataTable()->IndexCount(); ++pos) positions.push_back(pos);
  return positions;
}

// Whether the writer's hash of a record of these fields is the digest of
// the record's bytes after the prefix as they stand: no field it hashes as
// zeros (BLOB, hidden, expression), so a record whose bytes between and
// after the fields are zero hashes as it is.
bool HashesRecordAsItIs(std::span<const TFieldDefinition> fields) noexcept {
  return std::none_of(fields.begin(), fields.end(), [](const TFieldDefinition& field) {
    return field.DataType == DATATYPE_BLOB || field.Hidden || field.ExpressionField;
  });
}

// `keys` when they can load the cursor's primary index for `rows` rows:
// one key a row, of the index's key size, the index unique over values and
// then RecordID (whose key part ends the key); else null.
const TResultKeys* GivenPrimaryKeys(TDataCursor& cursor, const TResultKeys* keys, size_t rows) {
  if (keys == nullptr || keys->KeySize <= RECORDID_KEY_SIZE ||
      keys->Bytes.size() != rows * keys->KeySize)
    return nullptr;
  TCursorTable& table = *cursor.DataTable();
  const TIndexDefinition& primary = table.GetIndexDefinition(PRIMARY_INDEX_POS);
  const bool fits = !IsAutomaticPrimaryIndex(primary) && primary.KeyUnique &&
                    primary.KeyFieldCount > 1 &&
                    primary.KeyFields[primary.KeyFieldCount - 1] == RECORDID_FIELD &&
                    table.PageKeyLayout(PRIMARY_INDEX_POS).KeySize == keys->KeySize;
  return fits ? keys : nullptr;
}

}  // namespace

TResultAppender::TResultAppender(TDataCursor& cursor, size_t expected,
                                 const TResultKeys* primaryKeys)
    : FCursor(cursor),
      FRecords(std::make_unique<TScratchAppender>(cursor, expected)),
      FPrimaryByID(PrimaryByRecordID(cursor)),
      FPrimaryKeys(FPrimaryByID ? nullptr : GivenPrimaryKeys(cursor, primaryKeys, expected)),
      FLastID(cursor.DataTable()->Counters().LastRecordID),
      FHashInPlace(HashesRecordAsItIs(cursor.DataTable()->Fields())),
      FRecordLength(cursor.DataTable()->RecordLength()),
      FBuildInPlace(FHashInPlace && cursor.RecordSize() == FRecordLength) {
  const std::vector<uint8_t> positions =
      IndexPositions(cursor, FPrimaryByID || FPrimaryKeys != nullptr);
  if (!positions.empty()) FKeys = std::make_unique<TCopiedKeys>(cursor, positions);
  if (FHashInPlace) {
    FWaitingRoom = std::clamp<size_t>(expected, 1, MD5Lanes);
    FWaiting.resize(FWaitingRoom * FRecordLength);
  }
}

TResultAppender::~TResultAppender() = default;

void TResultAppender::Append(uint8_t* record) {
  try {
    // As the writer's append: the next RecordID, then the hash of the
    // values (which the "Distinct" index keys on, and a verify or a copy of
    // the table reads).
    // The writer keeps the highest RecordID given as the table's last.
    const int32_t id = NextCounterValue(FLastID);
    PutRecordID(id, record);
    FLastID = std::max(FLastID, id);
    if (!FHashInPlace) PutRecordHash(FCursor.Writer().CalcRecordHash(record), record);
  } catch (...) {
    FreeRecordBlobs(FCursor, record);
    throw;
  }
  if (!FHashInPlace) {
    Store(record);
    return;
  }
  // No BLOB to free: the record waits where it was built, or as a copy.
  // One built in place had room (NextRecord); a copy may need it made.
  if (FWaitingCount == FWaitingRoom) {
    FWaitingRoom = MD5Lanes;
    FWaiting.resize(FWaitingRoom * FRecordLength);
  }
  uint8_t* waiting = FWaiting.data() + FWaitingCount * FRecordLength;
  if (record != waiting) std::memcpy(waiting, record, FRecordLength);
  if (++FWaitingCount == MD5Lanes) StoreWaiting();
}

void TResultAppender::StoreWaiting() {
  const size_t count = FWaitingCount;
  FWaitingCount = 0;
  if (count == 0) return;
  // The hash covers the bytes after the prefix.
  const size_t length = FRecordLength - RECORD_PREFIX_SIZE;
  // The lanes cost about four digests one at a time: a short result (a
  // look-up's row or two) hashes its records singly.
  if (count < MD5Lanes / 4) {
    for (size_t k = 0; k < count; ++k) {
      uint8_t* record = FWaiting.data() + k * FRecordLength;
      PutRecordHash(MD5DigestBuffer(record + RECORD_PREFIX_SIZE, length), record);
      Store(record);
    }
    return;
  }
  // A lane left over repeats the last record.
  const uint8_t* values[MD5Lanes];
  for (size_t k = 0; k < MD5Lanes; ++k)
    values[k] = FWaiting.data() + std::min(k, count - 1) * FRecordLength + RECORD_PREFIX_SIZE;
  TMD5Digest hashes[MD5Lanes];
  MD5DigestLanes(values, length, hashes);
  for (size_t k = 0; k < count; ++k) {
    uint8_t* record = FWaiting.data() + k * FRecordLength;
    PutRecordHash(hashes[k], record);
    Store(record);
  }
}

void TResultAppender::Store(uint8_t* record) {
  const int32_t number = FRecords->Append(record);
  if (FPrimaryByID || FPrimaryKeys != nullptr) FIDs.push_back({GetRecordID(record), number});
  if (FKeys) FKeys->Add(record, number);
}

void TResultAppender::Finish() {
  StoreWaiting();
  FRecords->Finish();
  FCursor.DataTable()->ChangeCounters([&](TTableCounters& c) { c.LastRecordID = FLastID; });
  // The primary index first: its pages are allocated before the others',
  // as when its keys are gathered with theirs.
  if (FPrimaryByID) LoadRecordIDKeys();
  if (FPrimaryKeys != nullptr) LoadGivenKeys();
  if (FKeys) FKeys->InsertInto(FCursor);
}

void TResultAppender::LoadGivenKeys() {
  const TResultKeys& given = *FPrimaryKeys;
  if (FIDs.size() != given.size())
    throw std::logic_error("a result's rows and the keys given for them differ in number");
  TIndexWriter& writer = FCursor.Writer().IndexWriter(PRIMARY_INDEX_POS);
  TCursorTable& table = *FCursor.DataTable();
  const size_t keySize = given.KeySize;
  const size_t valuesSize = keySize - RECORDID_KEY_SIZE;
  const TKeyComparer comparer(table.GetIndexDefinition(PRIMARY_INDEX_POS), PRIMARY_INDEX_POS,
                              table.Fields(), table.LocaleID());
  // The rows were appended in the order of their keys' values, so with the
  // IDs rising (they do unless the table's last ID wrapped) the whole keys
  // rise: each is loaded as it comes, completed on the way. Keys out of
  // that order are completed all first and sorted.
  bool rising = true;
  for (size_t i = 1; i < FIDs.size() && rising; ++i)
    rising = FIDs[i - 1].ID < FIDs[i].ID &&
             comparer.CompareKeys(given.Key(i - 1), given.Key(i), valuesSize) <= 0;
  if (!rising) {
    LoadKeysSorted(writer.Tree(), comparer);
    return;
  }
  struct TSource {
    const TResultKeys* Given;
    const std::vector<TStoredID>* IDs;
    mutable std::vector<uint8_t> Key;  // the key last made
  } source{&given, &FIDs, std::vector<uint8_t>(keySize)};
  writer.Tree().LoadSortedKeys(
      FIDs.size(), &source,
      [](const void* s, size_t i) -> const uint8_t* {
        // The load copies each key before it asks for the next.
        const auto& self = *static_cast<const TSource*>(s);
        const size_t size = self.Given->KeySize;
        std::memcpy(self.Key.data(), self.Given->Key(i), size - RECORDID_KEY_SIZE);
        BuildRecordIDKey((*self.IDs)[i].ID, self.Key.data() + size - RECORDID_KEY_SIZE);
        return self.Key.data();
      },
      [](const void* s, size_t i) { return (*static_cast<const TSource*>(s)->IDs)[i].Number; });
}

void TResultAppender::LoadKeysSorted(TIndexTree& tree, const TKeyComparer& comparer) {
  const TResultKeys& given = *FPrimaryKeys;
  const size_t keySize = given.KeySize;
  std::vector<uint8_t> keys(given.Bytes);
  for (size_t i = 0; i < FIDs.size(); ++i)
    BuildRecordIDKey(FIDs[i].ID, keys.data() + (i + 1) * keySize - RECORDID_KEY_SIZE);
  std::vector<size_t> order(FIDs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const auto compare = [&](size_t a, size_t b) {
    return comparer.CompareKeys(keys.data() + a * keySize, keys.data() + b * keySize, keySize);
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return compare(a, b) < 0; });
  // Two records of one ID would be two of one key.
  for (size_t i = 1; i < order.size(); ++i)
    if (compare(order[i - 1], order[i]) == 0) tree.RaiseKeyViolation();
  struct TSource {
    const uint8_t* Keys;
    size_t KeySize;
    const std::vector<size_t>* Order;
    const std::vector<TStoredID>* IDs;
  } source{keys.data(), keySize, &order, &FIDs};
  tree.LoadSortedKeys(
      order.size(), &source,
      [](const void* s, size_t i) -> const uint8_t* {
        const auto& self = *static_cast<const TSource*>(s);
        return self.Keys + (*self.Order)[i] * self.KeySize;
      },
      [](const void* s, size_t i) {
        const auto& self = *static_cast<const TSource*>(s);
        return (*self.IDs)[(*self.Order)[i]].Number;
      });
}

void TResultAppender::LoadRecordIDKeys() {
  const auto before = [](const TStoredID& a, const TStoredID& b) { return a.ID < b.ID; };
  const auto notBefore = [](const TStoredID& a, const TStoredID& b) { return a.ID >= b.ID; };
  // The cursor's own writer of the index, kept from one filling of the
  // table to the next while the cursor stays open.
  TIndexWriter& writer = FCursor.Writer().IndexWriter(PRIMARY_INDEX_POS);
  // The IDs rise unless the table's last ID wrapped past the largest; IDs
  // are positive, so their order is their keys' order.
  if (std::adjacent_find(FIDs.begin(), FIDs.end(), notBefore) != FIDs.end()) {
    std::sort(FIDs.begin(), FIDs.end(), before);
    if (std::adjacent_find(FIDs.begin(), FIDs.end(), notBefore) != FIDs.end())
      writer.Tree().RaiseKeyViolation();
  }
  struct TSource {
    const std::vector<TStoredID>* IDs;
    mutable uint8_t Key[RECORDID_KEY_SIZE];  // the key last made
  } source{&FIDs, {}};
  writer.Tree().LoadSortedKeys(
      FIDs.size(), &source,
      [](const void* s, size_t i) -> const uint8_t* {
        // The load copies each key before it asks for the next.
        const auto& self = *static_cast<const TSource*>(s);
        BuildRecordIDKey((*self.IDs)[i].ID, self.Key);
        return self.Key;
      },
      [](const void* s, size_t i) {
        return (*static_cast<const TSource*>(s)->IDs)[i].Number;
      });
}

void CopyResultTable(TDataCursor& cursor, const rtl::AnsiString& newDataDirectoryName,
                     const rtl::AnsiString& newTableName) {
  CopyTable(cursor, newDataDirectoryName, newTableName, true, true);
}

}  // namespace korval
