#pragma once
// Result tables: the table a SELECT writes its rows to (INTO), created
// through the engine's table creation with fields made from the result
// columns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/cursor/core/table_definition.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TCopiedKeys;
class TDataCursor;
class TExpToken;
class TIndexTree;
class TKeyComparer;
class TMemoryFirstFile;
class TScratchAppender;

// The field of result column `number` named `name`. A plain column
// (`source`, its table field) keeps the field's type and size without the
// field's rules (compression, case, required, default, limits); an
// expression takes its value's type: a text of at most 512 bytes (512 when
// its size is unknown), BYTES likewise, a BCD its scale.
TFieldDefinition ResultField(const TExpToken& column, const TFieldDefinition* source,
                             const rtl::AnsiString& name, uint16_t number);

// One key column of a result index: a result field number (1-based) and
// its direction.
struct TResultKeyColumn {
  uint16_t FieldNum = 0;
  bool Descending = false;
  bool operator==(const TResultKeyColumn&) const = default;
};

// What the indexes of a result table follow.
struct TResultIndexLayout {
  std::vector<TResultKeyColumn> OrderBy;  // ORDER BY, every entry a result column
  bool OrderByCaseInsensitive = false;
  // An ORDER BY over something other than result columns: the rows come
  // in that order and the primary index is RecordID alone.
  bool OrderedOtherwise = false;
  std::vector<uint16_t> GroupBy;  // GROUP BY of a result of several groups
  bool Distinct = false;
  bool operator==(const TResultIndexLayout&) const = default;
};

// The indexes of a result table, each with its key size:
// - primary (position 0), unique, key compression 3: the ORDER BY columns
//   with their directions, case-insensitive with a NOCASE ORDER BY, marked
//   descending when every column is, then RecordID; without ORDER BY but
//   with GROUP BY the GROUP BY columns, then RecordID; else RecordID alone;
// - "GroupBy" (GROUP BY of several groups): the GROUP BY columns, not
//   unique, key compression 3;
// - "Distinct" (DISTINCT): RecordHash, not unique, key compression 1.
// An index whose key the engine could not hold (more than 128 fields, a
// BLOB field, a key longer than 4106 bytes) is left out; the primary index
// is then RecordID alone. `fields` are laid out (LayOutFields).
struct TResultIndexes {
  uint8_t IndexCount = 0;  // secondary indexes, at positions 1 ...
  std::array<TIndexDefinition, 32> Indexes{};
};
TResultIndexes ResultIndexes(std::span<const TFieldDefinition> fields,
                             const TResultIndexLayout& layout);

// Whether the primary index orders the rows by their values (not RecordID
// alone).
inline bool OrdersByValues(const TResultIndexes& indexes) noexcept {
  return !IsAutomaticPrimaryIndex(indexes.Indexes[PRIMARY_INDEX_POS]);
}

struct TResultTableOptions {
  int32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  rtl::AnsiString Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  TResultIndexLayout Indexes;
  bool operator==(const TResultTableOptions&) const = default;
};

// What a result table is made from: its fields before their layout, and
// its options. ResultTableDefinition makes the same definition of the same
// making, so two tables made alike are told by their makings, without
// laying either out again.
struct TResultTableMaking {
  std::vector<TFieldDefinition> Fields;
  TResultTableOptions Options;
  bool operator==(const TResultTableMaking&) const = default;
};

// The definition of a result table of `fields` (laid out here) with the
// indexes of ResultIndexes and the page it needs for three of the longest
// key.
TTableDefinition ResultTableDefinition(std::vector<TFieldDefinition> fields,
                                       const TResultTableOptions& options);

// Creates the cursor's table (closed, exclusive, not read-only) from a
// ResultTableDefinition, replacing a table of that name, and leaves the
// cursor open on it, on its primary index. Rows appended in the primary
// index's order keep RecordIDs in that order. A temporary cursor's table is
// temporary: unjournaled, and deleted when the cursor frees it.
void CreateResultTable(TDataCursor& cursor, TTableDefinition definition);

// The memory-held files of a private result table's open table (data,
// index, BLOB: at most three, listed in place); empty unless every file of
// it is held in memory, none on disk. A table kept unused is set aside and
// taken up again through the one list, which stays right while the cursor
// keeps the table open: a table set aside is nobody's to change.
class TResultTableFiles {
public:
  TResultTableFiles() = default;
  explicit TResultTableFiles(TDataCursor& cursor);

  bool empty() const noexcept { return FCount == 0; }
  // Leaves the files out of the folder's listings and out of the memory
  // budget of in-memory files.
  void SetAside() const;
  // Lists and counts them again before the table is used; false, the table
  // still set aside, when the budget cannot hold them (or there are none).
  bool TakeUp() const noexcept;

private:
  std::array<TMemoryFirstFile*, 3> FFiles{};
  size_t FCount = 0;
};

// The keys of a result table's primary index over values (ORDER BY or
// GROUP BY columns, then RecordID), built for rows that were ordered by
// them, in the rows' order: KeySize bytes a row, the RecordID part at the
// key's end left for the append, which gives the IDs. Empty when the rows
// were ordered without building keys.
struct TResultKeys {
  size_t KeySize = 0;
  std::vector<uint8_t> Bytes;

  size_t size() const noexcept { return KeySize == 0 ? 0 : Bytes.size() / KeySize; }
  const uint8_t* Key(size_t row) const noexcept { return Bytes.data() + row * KeySize; }
};

// Rows stored in order into a private result table emptied or created for
// this execution (open, temporary, exclusive, no record in it yet), without
// the record writer's work per row: no key inserted while filling, no lock,
// trigger or header write. Each record is stored as the writer's append
// stores it (status live, the next slot's number, the next RecordID, the
// record hash, its BLOBs saved); the keys of every index are gathered and
// loaded sorted by Finish, which also counts the records and their IDs.
// A primary index over RecordID alone gathers no keys: only each record's
// ID and number, its keys made from them as the load takes them (the IDs
// rise with the records, so they come sorted). A primary index over values
// whose keys the caller built already (TResultKeys, one for each row to be
// appended, in the appending order) is loaded from them likewise, each
// completed by its record's ID.
class TResultAppender {
public:
  // Whether `cursor`'s table can be filled so: a temporary local table,
  // open exclusively, in no transaction, with no record slot used.
  static bool Fits(TDataCursor& cursor);

  // `expected`: the rows the caller means to append; what is made for them
  // is sized to them (more are taken all the same).
  // `primaryKeys`, when given and of the table's primary key size, hold
  // the primary keys of the `expected` rows (not copied: they outlive the
  // appender).
  TResultAppender(TDataCursor& cursor, size_t expected, const TResultKeys* primaryKeys = nullptr);
  ~TResultAppender();
  TResultAppender(const TResultAppender&) = delete;
  TResultAppender& operator=(const TResultAppender&) = delete;

  // Where the next record (the cursor's RecordSize() bytes) may be built,
  // so that Append takes it without a copy (null: anywhere). Valid until
  // the next Append or Finish.
  uint8_t* NextRecord() noexcept {
    return FBuildInPlace && FWaitingCount < FWaitingRoom
               ? FWaiting.data() + FWaitingCount * FRecordLength
               : nullptr;
  }
  // Appends `record` (the cursor's layout, the values set, its BLOBs open
  // as the engine's, freed on every path; the bytes between and after the
  // fields zero, as InitRecord leaves them). A record hashed in place may
  // wait, copied unless built at NextRecord, for others to be hashed with
  // it.
  void Append(uint8_t* record);
  // Writes the records still pending, loads the keys and sets the counters.
  void Finish();

private:
  // Hashes the waiting records together and stores them.
  void StoreWaiting();
  // Stores a record that holds its ID and hash.
  void Store(uint8_t* record);

  // Loads the primary index over RecordID from FIDs.
  void LoadRecordIDKeys();
  // Loads the primary index from FPrimaryKeys completed by FIDs.
  void LoadGivenKeys();
  // The same, the completed keys sorted first.
  void LoadKeysSorted(TIndexTree& tree, const TKeyComparer& comparer);

  TDataCursor& FCursor;
  std::unique_ptr<TScratchAppender> FRecords;
  // The primary index is over RecordID alone: FKeys leaves it out, and is
  // null when no other index is left.
  bool FPrimaryByID = false;
  // The primary index's keys came built (over values, then RecordID):
  // FKeys leaves it out as well.
  const TResultKeys* FPrimaryKeys = nullptr;
  std::unique_ptr<TCopiedKeys> FKeys;
  // With FPrimaryByID or FPrimaryKeys, each stored record's ID and number,
  // in storing order.
  struct TStoredID {
    int32_t ID;
    int32_t Number;
  };
  std::vector<TStoredID> FIDs;
  int32_t FLastID = 0;  // the table's last RecordID
  // The record hash is the digest of the record's bytes in place (no field
  // the writer hashes as zeros), not of a copy made for it.
  bool FHashInPlace = false;
  size_t FRecordLength = 0;
  // Hashed in place, and the cursor's record is the table's: no room
  // behind it for fields of the cursor's own.
  bool FBuildInPlace = false;
  // Records hashed in place wait here, MD5Lanes at most, to be hashed in
  // one pass; there is room for FWaitingRoom of them (fewer where fewer
  // rows are expected, grown to MD5Lanes when more come).
  std::vector<uint8_t> FWaiting;
  size_t FWaitingCount = 0;
  size_t FWaitingRoom = 0;
};

// Copies the open cursor's table, data and indexes, into `newTableName` of
// the database folder `newDataDirectoryName`, replacing a table of that name.
void CopyResultTable(TDataCursor& cursor, const rtl::AnsiString& newDataDirectoryName,
                     const rtl::AnsiString& newTableName);

}  // namespace korval
