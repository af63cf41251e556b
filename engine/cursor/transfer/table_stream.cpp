/*
 * Turns a cursor's records into one self-describing byte stream and applies such a stream to a
 * cursor. A stream holds a signature, an engine version, the field definitions and then records
 * until the bytes run out; no record count or end mark is stored, so writer and loader must agree
 * on each width. The free functions pass through TransfersOf to the TLocalTransfers methods, which
 * drive TStreamWriter for saving and TStreamLoader for loading. The mode must be the same on both
 * sides, because it decides whether a record starts with number, ID, hash and status, and the
 * stream doesn't record it. Cached mode carries changes that the loader replays as appends,
 * modifies and deletes.
 */
#include "engine/cursor/transfer/table_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/transfer/local_transfers.h"
#include "engine/cursor/transfer/transfer_progress.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// The loader picks the layout by these versions. Below 40200 a field size is one byte, below 41800
// records carry no hash. A stream of version 41000 thus has two-byte sizes and no hashes.
constexpr int64_t STREAM_WIDE_SIZE_VERSION = 40200;
constexpr int64_t STREAM_HASH_VERSION = 41800;
constexpr size_t STAGING_SIZE = 65536;

// The signature of the cursor's engine; the default one without a database.
TMD5Digest EngineSignature(TDataCursor& cursor) {
  // The loader accepts the default signature besides its own, so a stream saved without a database
  // loads under any engine signature.
  TDataDirectory* database = cursor.DataDirectory().HookDataDirectory();
  return database != nullptr ? database->DataEngine().SignatureDigest()
                             : MD5DigestString("IKSNEV_MOE");
}

// ---------------------------------------------------------------------------
// Saving

// Collects output in a staging buffer of 64 KB appended to the stream
// whenever the next item would not fit.
class TStreamWriter {
public:
  void Add(const void* bytes, size_t count) {
    // Flushing before the item is staged keeps the bytes in order. With 65530 bytes staged, an
    // item of 8 would make 65538, so the 65530 go out first.
    if (FStaging.size() + count > STAGING_SIZE) Flush();
    const auto* p = static_cast<const uint8_t*>(bytes);
    // An item larger than the whole buffer skips staging. The check above has then already
    // flushed, so it lands behind everything added earlier.
    if (count > STAGING_SIZE) {
      FStream.insert(FStream.end(), p, p + count);
      return;
    }
    FStaging.insert(FStaging.end(), p, p + count);
  }
  void Byte(uint8_t value) { Add(&value, 1); }
  void Fixed16(uint16_t value) {
    uint8_t b[2];
    EncodeFixed16(b, value);
    Add(b, 2);
  }
  void Fixed32(uint32_t value) {
    uint8_t b[4];
    EncodeFixed32(b, value);
    Add(b, 4);
  }
  void Fixed64(uint64_t value) {
    uint8_t b[8];
    EncodeFixed64(b, value);
    Add(b, 8);
  }
  void Digest(const TMD5Digest& digest) {
    uint8_t b[MD5DigestBytes];
    EncodeMD5Digest(digest, b);
    Add(b, MD5DigestBytes);
  }
  // Hands the stream over by move, so it is the last call on a writer. Without the flush the
  // staged tail would be lost.
  std::vector<uint8_t> Finish() {
    Flush();
    return std::move(FStream);
  }

private:
  void Flush() {
    FStream.insert(FStream.end(), FStaging.begin(), FStaging.end());
    FStaging.clear();
  }
  std::vector<uint8_t> FStream;
  std::vector<uint8_t> FStaging;
};

// Writes the record header outside plain mode, then each field as a presence byte and, unless
// blank, its value. ReadRecord and ReadFields take the same items in the same order, so a change
// here needs its counterpart there.
void WriteRecord(TDataCursor& cursor, uint8_t mode, uint8_t* record, TStreamWriter& out) {
  if (mode != STREAM_MODE_PLAIN) {
    // This is the number held in the record, not the slot it was read from. In cached mode the
    // loader takes it as the slot to change in the target, and 0 as a record to append.
    out.Fixed32(static_cast<uint32_t>(GetRecordNo(record)));
    out.Fixed32(static_cast<uint32_t>(GetRecordID(record)));
    out.Digest(GetRecordHash(record));
    out.Byte(GetRecordStatus(record));
  }
  std::vector<uint8_t> value;
  for (uint16_t f = 1; f <= cursor.FieldCount(); ++f) {
    const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(f);
    bool blank = false;
    // Zeroed for each field so no bytes of the previous value remain. A field of 2 bytes still
    // gets a buffer of 8, of which 2 are written.
    value.assign(std::max<size_t>(field.DataSize, 8), 0);
    cursor.Values().GetField(f, record, value.data(), blank);
    out.Byte(blank ? 0 : 1);
    // A blank field is its zero byte alone; the loader takes no value after it.
    if (blank) continue;
    if (field.DataType != DATATYPE_BLOB) {
      out.Add(value.data(), field.DataSize);
      continue;
    }
    const int32_t size = cursor.Blobs().OpenBlob(f, record, TBlobOpenMode::ReadOnly, false, true);
    // A negative size counts as zero: the field is then written as present, with length 0 and no
    // data.
    value.assign(static_cast<size_t>(std::max(size, 0)), 0);
    if (size > 0) cursor.Blobs().GetBlob(f, record, 0, size, value.data(), false);
    // Given back field by field, so open BLOBs don't pile up over a long save.
    cursor.Blobs().FreeBlob(f, record, false);
    out.Fixed32(static_cast<uint32_t>(value.size()));
    out.Add(value.data(), value.size());
  }
}

// The cursor in physical order for the duration; its order restored after.
class TPhysicalOrder {
public:
  // The index position is noted before any switch. When not active, neither the constructor nor
  // the destructor touches the order.
  TPhysicalOrder(TDataCursor& cursor, bool active)
      : FCursor(cursor), FIndexPos(cursor.Indexes().IndexPos()) {
    if (active) {
      FActive = true;
      FCursor.Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    }
  }
  ~TPhysicalOrder() {
    if (!FActive) return;
    // The destructor may run while another exception unwinds, where one escaping from here would
    // end the program.
    try {
      FCursor.Indexes().SetIndexPos(FIndexPos);
    } catch (...) {}
  }

private:
  TDataCursor& FCursor;
  uint8_t FIndexPos;
  bool FActive = false;
};

// ---------------------------------------------------------------------------
// Loading

struct TStreamField {
  // The first four members describe the value as it lies in the stream. Target is the cursor's
  // field of the same name, whose type and size may differ; ReadFields converts between them.
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t Decimals = 0;
  AnsiString Name;
  TFieldDefinition Target;
};

// Reads one stream from front to back, with FPos as the shared position. It keeps references to
// the cursor and options and a view of the source, so all three must outlive it. One object serves
// one Run.
class TStreamLoader {
public:
  TStreamLoader(TDataCursor& cursor, std::span<const uint8_t> source, uint8_t mode,
                const TStreamOptions& options)
      : FCursor(cursor),
        FSource(source),
        FMode(mode),
        FOptions(options),
        FProgress(cursor, options.ProgressStep) {}

  void Run();

private:
  [[noreturn]] void Fail(std::string_view message, const AnsiString& field = {}) const {
    RaiseError(KORVAL_LOADSTREAMERROR, TErrorNames()
                                           .Database(FCursor.Naming().GetProperDataDirectoryName())
                                           .Table(FCursor.TableName())
                                           .Field(field)
                                           .Text(AnsiString(message)));
  }
  size_t Left() const noexcept { return FSource.size() - FPos; }
  const uint8_t* Take(size_t count, std::string_view message, const AnsiString& field = {}) {
    // Compares with what is left instead of adding to FPos, so a huge count can't overflow. The
    // pointer returned points into the source; nothing is copied.
    if (Left() < count) Fail(message, field);
    const uint8_t* p = FSource.data() + FPos;
    FPos += count;
    return p;
  }
  void ReadHeader();
  void ReadRecord();
  // Values of one record into FRecord (not stored for a deleted record).
  void ReadFields(bool store);
  // Carries out one record's operation. It may be called again for the same record after an error,
  // with retrying set.
  void Apply(uint8_t status, int32_t number, bool retrying);
  // Makes record `number` current; FOldRecord holds the table's record.
  // KORVAL_KEYORRECDELETED when it is not the record the stream cached.
  void PlaceOn(int32_t number);
  // A change carries the fields the cache showed: the table's others
  // (hidden ones, the columns a live result leaves out) keep the values of
  // the record it changes, not the initial values the buffer started with.
  void KeepFieldsNotCarried();

public:
  // The BLOBs the record opened, freed after each record (never throws).
  void FreeRecordBlobs() noexcept {
    // Called from a destructor in Run, also during unwinding. FRecord is still empty if reading
    // failed before the first buffer was set up.
    try {
      if (!FRecord.empty()) FCursor.Blobs().ReleaseRecordBlobHandles(FRecord.data(), false);
      FCursor.Blobs().FreeAllBlobs(false);
    } catch (...) {}
  }

private:
  TDataCursor& FCursor;
  std::span<const uint8_t> FSource;
  uint8_t FMode;
  const TStreamOptions& FOptions;
  TTransferProgress FProgress;
  size_t FPos = 0;
  int64_t FVersion = 0;
  std::vector<TStreamField> FFields;
  // The record being loaded. On a retry it is used as the error callback left it.
  std::vector<uint8_t> FRecord;
  // Copy of the table's record, made by PlaceOn. Empty for appends and until PlaceOn has got that
  // far.
  std::vector<uint8_t> FOldRecord;
  // Set once a modify has passed its checks on the table's record. A retry then goes straight to
  // ModifyRecord, and a skipped record must be cancelled.
  bool FEditStarted = false;
};

void TStreamLoader::ReadHeader() {
  const uint8_t* signature = Take(MD5DigestBytes, "Invalid signature in stream data");
  const TMD5Digest digest = DecodeMD5Digest(signature);
  if (digest != EngineSignature(FCursor) && digest != MD5DigestString("IKSNEV_MOE"))
    Fail("Invalid signature in stream data");
  // Must be known before the field definitions are read, since it decides the width of their
  // sizes.
  FVersion =
      static_cast<int64_t>(DecodeFixed64(Take(8, "Invalid engine version number in stream data")));
  const uint16_t count = DecodeFixed16(Take(2, "Invalid field count in stream data"));
  if (count > STREAM_MAX_FIELD_COUNT) Fail("Invalid field count in stream data");
  constexpr std::string_view bad = "Invalid field definitions in stream data";
  for (uint16_t i = 0; i < count; ++i) {
    TStreamField field;
    field.DataType = *Take(1, bad);
    // Later steps rely on exact widths here. A definition named "Id" takes 1 + 2 + 1 + 1 + 2 = 7
    // bytes in the wide layout and 6 in the older one.
    field.DataSize =
        FVersion >= STREAM_WIDE_SIZE_VERSION ? DecodeFixed16(Take(2, bad)) : *Take(1, bad);
    field.Decimals = *Take(1, bad);
    const uint8_t length = *Take(1, bad);
    const uint8_t* name = Take(length, bad);
    field.Name.assign(reinterpret_cast<const char*>(name), length);
    // Fields are matched by name, so the stream's field order need not be that of the target.
    field.Target = FCursor.Definitions().GetFieldDefinitionByName(field.Name);
    FFields.push_back(std::move(field));
    FProgress.Report(static_cast<int64_t>(FPos), static_cast<int64_t>(FSource.size()));
  }
}

// Consumes the values of one record in stream order. With store false the bytes are still taken
// and checked, as otherwise the next record would start in the middle of this one.
void TStreamLoader::ReadFields(bool store) {
  constexpr std::string_view badValue = "Invalid data value in stream data";
  std::vector<uint8_t> value;
  for (const TStreamField& field : FFields) {
    const AnsiString& name = field.Name;
    const uint8_t present = *Take(1, "Invalid NULL byte in stream data", name);
    const TFieldDefinition& target = field.Target;
    if (present != 1) {
      // Passing no value marks the field blank, replacing whatever InitRecord put there.
      if (store) FCursor.Values().PutField(target.FieldNum, FRecord.data(), nullptr);
      continue;
    }
    if (target.DataType == DATATYPE_BLOB) {
      // BLOBs and other types aren't converted into each other; a mismatch in either direction
      // fails the load.
      if (field.DataType != DATATYPE_BLOB) Fail(badValue, name);
      const uint32_t length =
          DecodeFixed32(Take(4, "Invalid BLOB field size in stream data", name));
      // The length is checked before use because PutBlob takes a signed 32-bit size.
      if (length > Left() || length > static_cast<uint32_t>(INT32_MAX))
        Fail("Invalid BLOB data value in stream data", name);
      const uint8_t* bytes = Take(length, badValue, name);
      if (!store) continue;
      FCursor.Blobs().OpenBlob(target.FieldNum, FRecord.data(), TBlobOpenMode::ReadWrite, false);
      // Emptied first, so a length of 0 gives an empty BLOB and a shorter value leaves no old
      // tail.
      FCursor.Blobs().TruncateBlob(target.FieldNum, FRecord.data(), 0, false);
      if (length > 0)
        FCursor.Blobs().PutBlob(target.FieldNum, FRecord.data(), 0, bytes,
                                static_cast<int32_t>(length), false);
      continue;
    }
    if (field.DataType == DATATYPE_BLOB) Fail(badValue, name);
    const uint8_t* bytes = Take(field.DataSize, badValue, name);
    if (!store) continue;
    // Room for either value and any fixed-width one.
    value.assign(std::max<size_t>({field.DataSize, target.DataSize, 34}) + 1, 0);
    std::memcpy(value.data(), bytes, field.DataSize);
    // Conversion works in place, which is why the buffer fits both sides: sizes 10 and 50 give 51
    // bytes, sizes 4 and 4 give 35. Equal type and size skip it.
    if ((field.DataType != target.DataType || field.DataSize != target.DataSize) &&
        !ConvertDataValue(field.DataType, field.DataSize, field.Decimals, target.DataType,
                          target.DataSize, target.DataDecimals, value.data()))
      Fail(badValue, name);
    FCursor.Values().PutField(target.FieldNum, FRecord.data(), value.data());
  }
}

void TStreamLoader::PlaceOn(int32_t number) {
  FCursor.Navigation().SetCurrentRecord(number);
  const uint8_t* current = FCursor.GetCurrentRecordBuffer();
  // Copied before the check below, so an error callback can be shown the record found even when it
  // is not the cached one.
  FOldRecord.assign(current, current + FCursor.RecordSize());
  // The table's record must still be the one cached, also for an exclusive
  // cursor, whose writes compare nothing: a record deleted there and its
  // slot taken again would otherwise be changed or deleted in its place.
  if (GetRecordStatus(current) == RECORD_DELETED ||
      GetRecordHash(current) != GetRecordHash(FRecord.data()))
    FCursor.Guards().CheckError(KORVAL_KEYORRECDELETED);
}

void TStreamLoader::KeepFieldsNotCarried() {
  for (const TFieldDefinition& field : FCursor.DataTable()->Fields()) {
    // Compared by offset in the record, as the cursor's field list may differ from the table's.
    // Expression fields are left out of the match because their offset is no table column.
    const bool carried = std::any_of(FFields.begin(), FFields.end(), [&](const TStreamField& f) {
      return !f.Target.ExpressionField && f.Target.Offset == field.Offset;
    });
    if (!carried)
      std::memcpy(FRecord.data() + field.Offset, FOldRecord.data() + field.Offset,
                  field.DataSize + 1u);
  }
}

void TStreamLoader::Apply(uint8_t status, int32_t number, bool retrying) {
  if (FMode == STREAM_MODE_PLAIN) {
    FCursor.Writer().AppendRecord(FRecord.data());
  } else if (FMode == STREAM_MODE_RECORDS) {
    // The hash and number that ReadRecord put into the buffer are kept rather than made anew.
    FCursor.Writer().AppendRecord(FRecord.data(), {.SetRecordHash = false, .CopyRecordNo = true});
  } else if (number == 0) {
    // Number 0 means the record was created in the cache and has no counterpart in the table.
    // Deleted ones with number 0 have already been dropped by ReadRecord.
    FCursor.Writer().AppendRecord(FRecord.data(), {.SetRecordHash = false});
  } else if (status == RECORD_DELETED) {
    PlaceOn(number);
    FCursor.Writer().DeleteRecord(FRecord.data());
  } else {
    // Once the edit has started, a retry must not run these steps again: KeepFieldsNotCarried
    // would overwrite what the callback corrected in those fields.
    if (!retrying || !FEditStarted) {
      PlaceOn(number);
      KeepFieldsNotCarried();
      // The table's record must still be the one cached: the buffer carries
      // the cached hash.
      std::vector<uint8_t> cached = FRecord;
      // Reads into a copy, so the new values in FRecord survive. If this fails FEditStarted stays
      // false, and a retry places the cursor afresh.
      FCursor.Guards().CheckError(FCursor.Navigation().GetCurrentRecord(cached.data(), true));
      FEditStarted = true;
    }
    FCursor.Writer().ModifyRecord(FRecord.data());
  }
}

// Reads one record completely, then applies it, repeating as long as the error callback asks for a
// retry. All its bytes are consumed before anything is applied, so a skipped record leaves the
// position at the next one.
void TStreamLoader::ReadRecord() {
  uint8_t status = RECORD_LIVE;
  int32_t number = 0;
  FRecord.assign(FCursor.RecordSize(), 0);
  FCursor.Writer().InitRecord(FRecord.data());
  if (FMode != STREAM_MODE_PLAIN) {
    constexpr std::string_view bad = "Invalid data value in stream data";
    number = static_cast<int32_t>(DecodeFixed32(Take(4, bad)));
    const int32_t id = static_cast<int32_t>(DecodeFixed32(Take(4, bad)));
    TMD5Digest hash;
    const bool hasHash = FVersion >= STREAM_HASH_VERSION;
    if (hasHash) hash = DecodeMD5Digest(Take(MD5DigestBytes, bad));
    status = *Take(1, bad);
    // A record number names a slot of the target (mode 2) or is kept.
    if (number < 0 ||
        (FMode == STREAM_MODE_CACHED && number > FCursor.DataTable()->PhysicalRecordsUsed()))
      Fail(bad);
    // A deleted record's values are read past but not stored; its number and hash are enough to
    // find it.
    ReadFields(status != RECORD_DELETED);
    PutRecordID(id, FRecord.data());
    if (FMode == STREAM_MODE_RECORDS) PutRecordNo(number, FRecord.data());
    // Comes after ReadFields because, for streams without hashes, the hash is calculated from the
    // values just stored.
    PutRecordHash(hasHash ? hash : FCursor.Writer().CalcRecordHash(FRecord.data()), FRecord.data());
    // Deleted records of a plain copy, and of a cache that never reached the
    // table, apply nothing.
    if (status == RECORD_DELETED && (FMode == STREAM_MODE_RECORDS || number == 0)) return;
  } else {
    ReadFields(true);
  }
  // Must agree with the branches of Apply, as it tells the callback what failed. In cached mode
  // number 0 is an append; number 7 is a delete if its status is deleted and a modify otherwise.
  const uint8_t operation = FMode != STREAM_MODE_CACHED ? CACHE_OPERATION_APPEND
                            : number == 0               ? CACHE_OPERATION_APPEND
                            : status == RECORD_DELETED  ? CACHE_OPERATION_DELETE
                                                        : CACHE_OPERATION_MODIFY;
  FEditStarted = false;
  FOldRecord.clear();
  for (bool retrying = false;; retrying = true) {
    try {
      Apply(status, number, retrying);
      return;
    } catch (const rtl::EAbort&) {
      // An abort passes straight through without consulting the callback.
      throw;
    } catch (const std::exception& e) {
      if (FMode != STREAM_MODE_CACHED) throw;
      // Fail is the default, so without a callback the original exception goes on.
      uint8_t response = CACHE_RESPONSE_FAIL;
      const auto& callback = FOptions.CacheError;
      uint8_t* old = operation == CACHE_OPERATION_APPEND ? FRecord.data() : FOldRecord.data();
      // PlaceOn may fail before it has copied the table's record; the callback then gets the new
      // record in both places.
      if (operation != CACHE_OPERATION_APPEND && FOldRecord.empty()) old = FRecord.data();
      if (callback.Function != nullptr) {
        // BLOBs the callback opened on the old record are its own to give
        // back; the new record's stay for a retry.
        struct TReleaseOld {
          TDataCursor& Cursor;
          uint8_t* Old;
          uint8_t* Record;
          ~TReleaseOld() {
            // For an append, or when no old record was copied, both pointers are the same buffer,
            // and releasing it would take away BLOBs a retry needs.
            if (Old == Record) return;
            try {
              Cursor.Blobs().ReleaseRecordBlobHandles(Old, false);
            } catch (...) {}
          }
        } releaseOld{FCursor, old, FRecord.data()};
        callback.Function(callback.ClientData, number, FCursor.RecordSize(), FRecord.data(), old, e,
                          operation, retrying, response);
      }
      if (response == CACHE_RESPONSE_FAIL) throw;
      if (response == CACHE_RESPONSE_ABORT) throw rtl::EAbort();
      if (response != CACHE_RESPONSE_RETRY) {
        // Any other response skips this record. A started edit is cancelled first, so the next
        // record doesn't begin inside it.
        if (FEditStarted) FCursor.Writer().CancelRecord();
        return;
      }
    }
  }
}

void TStreamLoader::Run() {
  ReadHeader();
  // A plain record of no fields takes no bytes: records behind such a
  // header would never end.
  if (FMode == STREAM_MODE_PLAIN && FFields.empty() && Left() > 0)
    Fail("Invalid field count in stream data");
  TPhysicalOrder order(FCursor, FMode == STREAM_MODE_CACHED && Left() > 0);
  struct TSuppressIDs {
    TDataCursor& Cursor;
    bool Active;
    ~TSuppressIDs() {
      // Runs also when a record fails, so the setting doesn't outlast the load. It is set to
      // false, not to an earlier value.
      if (Active) Cursor.Writer().SetSuppressRecordIDs(false);
    }
  } suppress{FCursor, FMode == STREAM_MODE_RECORDS && Left() > 0};
  if (suppress.Active) FCursor.Writer().SetSuppressRecordIDs(true);
  while (Left() > 0) {
    // Made anew for each record, so its BLOBs are freed whether it was applied, skipped or failed.
    struct TFreeBlobs {
      TStreamLoader& Loader;
      ~TFreeBlobs() { Loader.FreeRecordBlobs(); }
    } freeBlobs{*this};
    ReadRecord();
    FProgress.Report(static_cast<int64_t>(FPos), static_cast<int64_t>(FSource.size()));
  }
}

}  // namespace

std::vector<uint8_t> SaveToStream(TDataCursor& cursor, uint8_t mode,
                                  const TStreamOptions& options) {
  TLocalTransfers local(cursor);
  return TransfersOf(cursor, local).SaveToStream(mode, options);
}

std::vector<uint8_t> TLocalTransfers::SaveToStream(uint8_t mode, const TStreamOptions& options) {
  TDataCursor& cursor = FCursor;
  // Cached mode walks the slots by number, so the active index must not play a part.
  TPhysicalOrder order(cursor, mode == STREAM_MODE_CACHED);
  TStreamWriter out;
  out.Digest(EngineSignature(cursor));
  // WriteRecord and the lines below use two-byte sizes and hashes unconditionally, so this version
  // must not be below 41800.
  out.Fixed64(static_cast<uint64_t>(STREAM_ENGINE_VERSION));
  out.Fixed16(cursor.FieldCount());
  for (uint16_t f = 1; f <= cursor.FieldCount(); ++f) {
    const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(f);
    out.Byte(field.DataType);
    out.Fixed16(field.DataSize);
    out.Byte(field.DataDecimals);
    // The length is stored in one byte, so at most 255 bytes of the name are written.
    const size_t length = rtl::LeftBytesMbcs(field.FieldName, 255);
    out.Byte(static_cast<uint8_t>(length));
    out.Add(field.FieldName.data(), length);
  }
  TTransferProgress progress(cursor, options.ProgressStep);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  if (mode == STREAM_MODE_CACHED) {
    const int32_t slots = cursor.DataTable()->PhysicalRecordsUsed();
    for (int32_t n = 1; n <= slots; ++n) {
      cursor.Navigation().SetCurrentRecord(n);
      std::memcpy(record.data(), cursor.GetCurrentRecordBuffer(), record.size());
      // Unchanged records are left out. With 5 slots of which only the third was modified, the
      // stream holds one record.
      if (GetRecordStatus(record.data()) != RECORD_LIVE)
        WriteRecord(cursor, mode, record.data(), out);
      progress.Report(n, slots);
    }
  } else {
    // The count serves the progress alone. The loop ends at the first nonzero result of
    // GetNextRecord.
    const int32_t total = cursor.Counts().RecordCount();
    int32_t done = 0;
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      WriteRecord(cursor, mode, record.data(), out);
      progress.Report(++done, total);
    }
  }
  progress.Finish();
  return out.Finish();
}

void LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> source, uint8_t mode,
                    const TStreamOptions& options) {
  TLocalTransfers local(cursor);
  TransfersOf(cursor, local).LoadFromStream(source, mode, options);
}

void TLocalTransfers::LoadFromStream(std::span<const uint8_t> source, uint8_t mode,
                                     const TStreamOptions& options) {
  TDataCursor& cursor = FCursor;
  TTransferProgress progress(cursor, options.ProgressStep);
  // An empty source is a valid load of nothing. Any other source must at least hold a full header.
  if (source.empty()) {
    progress.Finish();
    return;
  }
  try {
    TStreamLoader(cursor, source, mode, options).Run();
  } catch (...) {
    // Records applied before the failure may already be in the table, so the cursor is refreshed
    // here too. An error in the refresh is dropped so that the caller gets the original one.
    if (mode != STREAM_MODE_RECORDS) {
      try {
        cursor.Changes().ForceRefresh();
      } catch (...) {}
    }
    throw;
  }
  progress.Finish();
  // Loading in records mode leaves any refresh to the caller.
  if (mode != STREAM_MODE_RECORDS) cursor.Changes().ForceRefresh();
}

// Holds all changes in memory between the two steps. Both get the same options, so progress is
// reported for the save and again for the load, while CacheError matters to the load alone.
void ApplyCachedUpdatesToCursor(TDataCursor& cacheCursor, TDataCursor& destCursor,
                                const TStreamOptions& options) {
  const std::vector<uint8_t> stream = SaveToStream(cacheCursor, STREAM_MODE_CACHED, options);
  LoadFromStream(destCursor, stream, STREAM_MODE_CACHED, options);
}

}  // namespace korval
