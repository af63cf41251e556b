#pragma once
// The record writer of one cursor: the three writes with their triggers,
// error hook and locks, the record checks (defaults, limits, counters,
// record hashes), record blocks, the table and record locks, flushes, and
// the index writers the writes change the indexes through. The cursor owns
// it and its callers reach it through TDataCursor::Writer(); the writer works
// on the cursor's table, record buffers and position.
//
// The operations that are requests of a remote cursor (the writes, record
// blocks, flushes, table locks and semaphores) are virtual: the remote
// cursor's writer (remote/remote_cursor.cpp) sends them to the server's
// twin, which is the one dispatch between the two.

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/core/cursor_part.h"
#include "engine/cursor/storage/index_writers.h"
#include "engine/storage/codec/md5.h"

namespace korval {

class TCursorState;
class TDataCursor;
class TRecordBlobWrites;
class TCursorTextSplitter;
struct TFlushOptions;
struct TFreeOptions;

// How an append writes; the defaults are an ordinary append.
struct TAppendOptions {
  // The range and filters take the record and the cursor stands on it.
  bool RefreshFilter = true;
  // The record's hash is computed and stored (else the buffer's is kept).
  bool SetRecordHash = true;
  // No check of the unique indexes before the write.
  bool SkipKeyChecks = false;
  // Auto-increment fields keep the buffer's values.
  bool SkipAutoInc = false;
  // A cache's append keeps the buffer's record number and stands for an
  // unchanged copy (status 0), not an addition.
  bool CopyRecordNo = false;
};

// How a modify writes; the defaults are an ordinary modify.
struct TModifyOptions {
  // The edit's record lock (pessimistic locking) is released.
  bool UnlockIt = true;
  // The range and filters take the record's new values.
  bool RefreshFilter = true;
  // No check of the unique indexes before the write.
  bool SkipKeyChecks = false;
};

// What the caller of a modify knows of the record it built, so that the
// write need not find it out again.
struct TBuiltRecord {
  // Most callers know the hash alone, if anything.
  TBuiltRecord(const TMD5Digest* hash = nullptr, bool beforeImageStored = false,
               bool keysKept = false) noexcept
      : Hash(hash), BeforeImageStored(beforeImageStored), KeysKept(keysKept) {}

  // CalcRecordHash of the new record, computed by the caller
  // (CalcRecordHashes).
  const TMD5Digest* Hash = nullptr;
  // The edit's before-image is the record as the table holds it: the caller
  // read it inside its transaction under the record's lock, and no program
  // code has run and nothing has written the record since.
  bool BeforeImageStored = false;
  // With BeforeImageStored: the new record differs from the before-image
  // only in bytes that no index's key is built from (KeysIgnoreBytes), so
  // every index keeps its key and none is looked at.
  bool KeysKept = false;
};

class TRecordWriter : public TCursorPart {
public:
  // `cursor` owns the writer and outlives it.
  explicit TRecordWriter(TDataCursor& cursor);
  ~TRecordWriter() override;
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // Record checks (cursor_record_checks.cpp).
  // Zeroes RecordSize bytes and stores the table fields' default values.
  void InitRecord(uint8_t* recordBuffer);
  // Required (9732), minimum (9730) and maximum (9731) of the table fields.
  void CheckRecordValidity(const uint8_t* recordBuffer);
  // One limit: mode 1 a minimum, 2 a maximum. True when the value (the
  // field's stored bytes) is inside.
  bool CheckFieldLimit(std::string_view limitText, uint8_t mode, uint8_t dataType,
                       const uint8_t* fieldBuffer) const;
  void SetAutoIncFields(uint8_t* recordBuffer, bool increment);
  void SetRecordID(uint8_t* recordBuffer, bool increment);
  // MD5 of the field area (bytes 25 up to the record length); BLOB
  // references and hidden fields left out when the table has any.
  TMD5Digest CalcRecordHash(const uint8_t* recordBuffer);
  // hashes[i] = CalcRecordHash(records[i]) for every record; MD5Lanes
  // records are digested together where the hash is of their bytes as they
  // stand (no BLOB or hidden field left out). The spans are of one size.
  void CalcRecordHashes(std::span<const uint8_t* const> records, std::span<TMD5Digest> hashes);
  // Whether no index of the table (nor its word index, if it has one)
  // builds its key from any byte of `runs` (offsets in the record): a
  // record changed there alone keeps every key.
  bool KeysIgnoreBytes(std::span<const TByteRun> runs);
  // The hash over a copy, as above where fields are left out: `hashImage`
  // (recordLength bytes) is zeroed, each of `fields` that is neither a BLOB,
  // hidden nor an expression field is copied into it at its Offset (not-null
  // byte and value), and `digest` is the MD5 of the image's field area.
  static void CopyRecordForHash(const uint8_t* record, uint8_t* hashImage, TMD5Digest& digest,
                                std::span<const TFieldDefinition> fields, size_t recordLength);

  // The writes (cursor_writing.cpp). Each fires its triggers and, on a
  // failure, asks the error hook whether to raise, abort quietly
  // (rtl::EAbort) or retry; a failed write leaves the table and its indexes
  // as they were.
  virtual void AppendRecord(uint8_t* recordBuffer, TAppendOptions options = {});
  // Writes the current record (the edit begun by GetCurrentRecord with
  // lockIt) with the values of `recordBuffer`. What `known` tells holds for
  // the first attempt only: a trigger that had the buffer or the table
  // before the write, or a retry, voids it.
  virtual void ModifyRecord(uint8_t* recordBuffer, TModifyOptions options = {},
                            const TBuiltRecord& known = {});
  // TCursorNavigation::EditRecordAsRead of record `number` from `image`,
  // the copy the caller read inside its transaction of a record that
  // transaction holds locked (its statement's rows locked ahead), and at
  // once ModifyRecord(built, {.RefreshFilter = false}, known): where no
  // program code can run before that write lets the lock go (no trigger,
  // error hook or text filter), the lock stays among the transaction's
  // rather than moving into use and back, no read scope is opened, having
  // nothing to do, the write reads the before-image in `image` (copied to
  // the cursor's last record only if the write fails) and works in `built`
  // itself (RecordSize bytes, which hold the record as written afterwards).
  // False, with nothing done, where either cannot be. A failed write leaves
  // the edit begun, as a failed ModifyRecord does, for CancelRecord. Not for
  // a remote cursor.
  bool ModifyHeldRecord(int32_t number, const uint8_t* image, uint8_t* built,
                        const TBuiltRecord& known);
  // Deletes the current record; `recordBuffer` is the record as the caller
  // last read it (8708 when the table's differs).
  virtual void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter = true);
  virtual void CancelRecord();
  // Table maintenance: removes record `recordNumber` outright, its keys
  // from index positions 0 … indexCount − 1 (the indexes that hold it;
  // 8965 for a missing key), its words, its BLOBs and its slot. No trigger,
  // no lock, no refresh of range, filters or position; the index position
  // stays.
  void RemoveRecord(int32_t recordNumber, uint8_t indexCount);
  void RemoveRecord(int32_t recordNumber, std::span<const uint8_t> indexPositions);

  // Record blocks (cursor_record_blocks.cpp): one record each; the outcome
  // is reported in the record's status byte (0 written, 1 gone, 2 failed
  // with the error code in the record-number bytes), never raised.
  // `paramRecordBuffer` holds one
  // packed value per cursor field: a BLOB field's PACKED_BLOB_VALUE_SIZE
  // bytes (a byte not examined, the int32 length, the address of the
  // bytes), any other field's not-null byte and DataSize value bytes.
  static constexpr size_t PACKED_BLOB_VALUE_SIZE = 1 + 4 + sizeof(const uint8_t*);
  virtual void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                              uint8_t* recordBuffer, uint8_t* bookmarkBuffer);
  virtual void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                 uint8_t* recordBuffer, uint8_t* bookmarkBuffer);
  virtual void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted,
                                 uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);

  // Locks and flushes (cursor_locks.cpp).
  void FreeBuffers(const TFreeOptions& options);
  // Writes the table's changed buffers and the chosen headers. A cursor on
  // an exclusive table keeps its changes cached (only the stamps advance)
  // unless forceFlush.
  virtual void FlushBuffers(const TFlushOptions& options, bool forceFlush = false);
  virtual void FlushOSBuffers();
  bool RecordIsLocked() const;
  // The record lock of the cursor's writes; nothing for exclusive and
  // marked read-only cursors. `newSlot`: the slot an append takes past the
  // table's end (TTableLocks::LockNewRecord). A remote cursor's unlock is a
  // request.
  void LockRecord(int32_t recordNumber, bool newSlot = false);
  void UnlockRecord(int32_t recordNumber);
  // Inside a transaction, the kernel bytes of records the caller is about to
  // change (ascending numbers), taken ahead in runs
  // (TTableLocks::LockRecordsAhead); nothing for exclusive and marked
  // read-only cursors.
  void LockRecordsAhead(std::span<const int32_t> recordNumbers);
  bool TableIsLocked() const;
  virtual void LockTable();
  virtual void UnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  virtual bool LockSemaphore(int32_t semaphoreToLock);
  virtual bool UnlockSemaphore(int32_t semaphoreToUnlock);

  // How many times the writes gave the program's trigger, error or text
  // filter hook the word: its code may have changed any table, any record,
  // since.
  uint64_t HookCalls() const noexcept { return FHookCalls; }

  void SetSuppressTriggers(bool value) noexcept { FSuppressTriggers = value; }
  void SetSuppressRecordIDs(bool value) noexcept { FSuppressRecordIDs = value; }
  // The cursor's open BLOBs as the writes reach them (not owned).
  void SetBlobWrites(TRecordBlobWrites* value) noexcept { FBlobWrites = value; }
  // Inserts the key of every live record into the primary index, which is
  // empty, and sets the table's record count to the records met.
  void RebuildPrimaryKeys();
  // RebuildPrimaryKeys under the table's write lock, flushed at the end, for
  // a table whose index file was missing at open and was re-created empty
  // (the open calls it).
  void RebuildMissingIndex();
  // The writer of index `indexPos` of the open table, kept for the writes
  // that follow (valid until the next call or ClearIndexWriters).
  TIndexWriter& IndexWriter(uint8_t indexPos);
  // The index writers and field traits belong to one table: dropped when
  // the cursor closes or is given another table.
  void ClearIndexWriters() noexcept {
    FIndexWriters.Clear();
    FFieldTraits = {};
    FKeySources.Built = false;
  }

private:
  // The full-text index of the writes reaches the index writers and keeps
  // its splitter here.
  friend class TCursorTextIndex;

  // The locks one write took, released in reverse at its end (exactly
  // those, and never so that a release replaces the write's own error).
  struct TWriteLocks;
  void InternalAppendRecord(uint8_t* recordBuffer, TAppendOptions options);
  // The edit a modify writes.
  struct TModifyEdit {
    int32_t Number = 0;  // the record's slot (the cursor's EditSlot)
    // Where the before-image is, when not in the cursor's last record.
    const uint8_t* Image = nullptr;
    // The write works in the caller's buffer (its own, which it may take)
    // instead of a copy in the cursor's scratch record.
    bool InBuffer = false;
    // Set by the write once the cursor's current record holds the new one.
    bool CurrentTaken = false;
  };
  void InternalModifyRecord(uint8_t* recordBuffer, TModifyOptions options,
                            const TBuiltRecord& known, TModifyEdit& edit);
  // Whether ModifyHeldRecord can write record `number` from `image`.
  bool CanModifyHeld(int32_t number, const uint8_t* image);
  void InternalDeleteRecord(uint8_t* recordBuffer, bool refreshFilter);
  void BeginWrite(TWriteLocks& locks);
  void EndWrite(TWriteLocks& locks, bool failed);
  // True when a trigger hook was called (it may have changed the table and
  // the buffers it was given).
  bool FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* recordBuffer,
                   uint8_t* oldRecordBuffer);
  uint8_t AskErrorHook(uint8_t errorType, int32_t recordNumber, uint8_t* recordBuffer,
                       const std::exception& e);
  // The table's record `recordNum` (RecordLength bytes, number in bytes 1 to
  // 4 unless deleted); 8708 when another process's change intervened.
  std::vector<uint8_t> ReadTableRecord(int32_t recordNum);
  void ReadTableRecord(int32_t recordNum, std::vector<uint8_t>& record);
  // Takes `record` (record `number` as the table holds it) out of the
  // indexes at `indexPositions` and the full-text index, empties its BLOBs,
  // stores it deleted (outside cached updates at the head of the free
  // chain) and counts it off; a failure before the record is stored takes
  // the keys back. `stored` receives the deleted record; true when BLOB
  // blocks were written.
  bool FreeStoredRecord(const std::vector<uint8_t>& record, int32_t number,
                        std::span<const uint8_t> indexPositions, std::vector<uint8_t>& stored);
  struct TKeySources;
  // KORVAL_KEYVIOL for the first unique index whose new key another
  // record holds; with `oldRecord` an index whose key stays is not checked.
  // built[pos] receives each unique index's writer, its NewKey (and OldKey
  // with `oldRecord`) built from the records, by the key sources the
  // caller looked up (KeySources). With `primaryByInsert` the primary
  // index's key is built but left for its insert to check.
  void RaiseUniqueKeyViolations(const TKeySources& sources, const uint8_t* newRecord,
                                const uint8_t* oldRecord, std::span<TIndexWriter*> built,
                                bool primaryByInsert = false);
  bool HasBlobFields() const;
  // What the table's fields ask of every write, found once for its field
  // list (made again when the table's list is another).
  struct TFieldTraits {
    std::span<const TFieldDefinition> Fields;
    bool HasAutoInc = false;  // an autoincrement integer field
    bool HasChecks = false;   // a required field, or one with a minimum or maximum
  };
  const TFieldTraits& FieldTraits();
  // The record bytes each index's key is built from (key_layout.h), which
  // indexes are unique, and whether the table indexes words: found once for
  // its index definitions and field list, so that a modify compares a few
  // runs of bytes per index instead of walking its definition.
  struct TKeySources {
    bool Built = false;
    uint64_t Version = 0;  // the table's IndexDefinitionsVersion
    std::span<const TFieldDefinition> Fields;
    uint8_t IndexCount = 0;
    uint32_t Unique = 0;           // bit n: index position n is unique
    std::vector<TByteRun> Runs;    // position n's are Runs[Begin[n]] ... Runs[Begin[n + 1] - 1]
    std::vector<uint16_t> Begin;
    bool TextIndex = false;
    bool IsUnique(uint8_t pos) const noexcept { return pos < 32 && ((Unique >> pos) & 1u) != 0; }
    // SameKeySource for index position `pos`.
    bool Same(uint8_t pos, const uint8_t* a, const uint8_t* b) const noexcept {
      return SameBytesInRuns(std::span(Runs).subspan(Begin[pos], Begin[pos + 1u] - Begin[pos]), a,
                             b);
    }
  };
  const TKeySources& KeySources();
  // Every index's key sources read the same in records `a` and `b`.
  static bool KeysSame(const TKeySources& sources, const uint8_t* a, const uint8_t* b) noexcept;
  void StorePackedValues(const uint8_t* paramRecordBuffer, uint8_t* recordBuffer);

  bool FSuppressTriggers = false;
  bool FSuppressRecordIDs = false;
  uint64_t FHookCalls = 0;
  // The cursor's own BLOB work for record writes, in use unless replaced.
  std::unique_ptr<TRecordBlobWrites> FOwnBlobWrites;
  TRecordBlobWrites* FBlobWrites = nullptr;
  // The indexes as the record writes change them; cleared at close.
  TIndexWriters FIndexWriters;
  // The full-text index of the record writes (cursor_text_index.h): the
  // table's text parameters, read at the first write that needs them.
  std::shared_ptr<TCursorTextSplitter> FTextSplitter;
  // A modify's or delete's record as the table holds it, and a delete's
  // record as it stores it (kept for their capacity).
  std::vector<uint8_t> FOldRecord;
  std::vector<uint8_t> FStoredRecord;
  TFieldTraits FFieldTraits;
  TKeySources FKeySources;
};

}  // namespace korval
