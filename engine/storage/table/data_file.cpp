/*
 * Keeps one table's records, header and field definitions in a single file: slots are cached as
 * TRecord blocks, and the byte-range locks for records and semaphores are worked out here too.
 * Opening checks the header step by step, so that later reads can rely on its sizes, and sets up
 * the cache last. Adding and deleting move slots through the free chain and change only FHeader
 * and cached blocks; WriteFieldDefinitions and WriteHeader put the metadata on disk later.
 * UpdateStamp ties processes together: writers advance it, and CheckForChanges takes the disk
 * header over when it differs from the one held.
 */
#include "engine/storage/table/data_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {

// ---------------------------------------------------------------------------
// TRecord

// The prefix accessors need 25 bytes even while a damaged header claims a
// shorter record; the allocation never shrinks, Size stays the record's.
size_t TRecord::RoomFor(const TDataFile& owner) noexcept {
  return static_cast<size_t>(std::max<int32_t>(owner.BufferSize(), RECORD_PREFIX_SIZE));
}

TRecord::TRecord(TDataFile* owner) : TBuffer(owner), FDataFile(owner) {
  // The larger room is asked for first and the record's own size set back afterwards. With a
  // claimed length of 8 the block gets 25 bytes, yet Size() reads 8 again.
  const int32_t size = Size();
  SetSize(static_cast<int32_t>(RoomFor(*owner)));
  SetSize(size);
}

// The bytes begin directly behind the object, so this constructor is valid only on memory from the
// placement new given the same room; anywhere else Buffer() would run past the allocation.
TRecord::TRecord(TDataFile* owner, TRoom room) noexcept
    : TBuffer(owner, owner->BufferSize(), reinterpret_cast<uint8_t*>(this) + sizeof(TRecord),
              room.Bytes),
      FDataFile(owner) {}

std::unique_ptr<TRecord> TRecord::NewBlock(TDataFile* owner) {
  const TRoom room{RoomFor(*owner)};
  return std::unique_ptr<TRecord>(new (room) TRecord(owner, room));
}

void TRecord::SetStatus(uint8_t value) noexcept {
  Buffer()[RECORD_STATUS_OFFSET] = value;
  SetIsDirty(true);
}

// In a live record bytes 1 to 4 hold its own number, not a link, hence the test of the status. A
// result of 0 therefore means either the end of the chain or a record that is not on it.
int32_t TRecord::NextFreeNumber() const noexcept {
  return Status() == RECORD_DELETED ? OriginalNumber() : 0;
}

// The status is not touched: NextFreeNumber returns this link only once the record is marked
// deleted, as DeleteRecord does first.
void TRecord::SetNextFreeNumber(int32_t value) noexcept {
  SetOriginalNumber(value);
  SetIsDirty(true);
}

int32_t TRecord::OriginalNumber() const noexcept {
  // The cast keeps all 32 bits, so damaged bytes FF FF FF FF come out as -1, which AddRecord
  // refuses as a link.
  return static_cast<int32_t>(DecodeFixed32(Buffer() + RECORD_NUMBER_OFFSET));
}

void TRecord::SetOriginalNumber(int32_t value) noexcept {
  EncodeFixed32(Buffer() + RECORD_NUMBER_OFFSET, static_cast<uint32_t>(value));
}

int32_t TRecord::ID() const noexcept {
  return static_cast<int32_t>(DecodeFixed32(Buffer() + RECORD_ID_OFFSET));
}

void TRecord::SetID(int32_t value) noexcept {
  EncodeFixed32(Buffer() + RECORD_ID_OFFSET, static_cast<uint32_t>(value));
  SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const noexcept { return DecodeMD5Digest(Buffer() + RECORD_HASH_OFFSET); }

void TRecord::SetHash(const TMD5Digest& value) noexcept {
  EncodeMD5Digest(value, Buffer() + RECORD_HASH_OFFSET);
  SetIsDirty(true);
}

void TRecord::Read(uint8_t* readBuffer) {
  // When TakeRefresh returns false, readBuffer is neither deciphered nor taken. Otherwise the
  // deciphering happens in place, so the caller's buffer holds plain bytes afterwards.
  if (!TakeRefresh()) return;
  if (FDataFile->Encrypted()) FDataFile->DataTable()->Decrypt(readBuffer, Size());
  TakeBytes(readBuffer);
}

void TRecord::Write(uint8_t* writeBuffer) {
  TBuffer::Write(writeBuffer);
  // Only the outgoing buffer is enciphered. The cached bytes must stay plain, because the
  // accessors above decode them directly.
  if (FDataFile->Encrypted()) FDataFile->DataTable()->Encrypt(writeBuffer, Size());
}

// ---------------------------------------------------------------------------
// TDataFile: life cycle

TDataFile::TDataFile(TDataFileTable* table, TFileRegistry* registry, TEngineHooks* hooks)
    : TBufferedFile(table, registry, hooks),
      FRecordIDField(MakeRecordIDField()),
      FRecordHashField(MakeRecordHashField()) {}

TDataFile::~TDataFile() = default;

AnsiString TDataFile::GetProperFileName() const { return TableName(); }

void TDataFile::RaiseTableError(int32_t code) const {
  RaiseError(static_cast<uint16_t>(code),
             TErrorNames().Table(TableName()).Database(ProperDataDirectoryName()));
}

// Pointers handed out by the GetFieldDefinitionBy... methods for ordinary fields end here, and so
// do definition changes not yet written.
void TDataFile::FreeFieldDefinitions() noexcept {
  FFieldDefinitions.clear();
  FFieldsAreDirty = false;
}

void TDataFile::RequireFileLength(int64_t size, int64_t needed) const {
  if (size >= needed) return;
  RaiseError(KORVAL_HEADERCORRUPT, TErrorNames()
                                       .Table(AnsiString(ExtractFileNameAnsi(FileName())))
                                       .Database(ProperDataDirectoryName()));
}

void TDataFile::OpenFile() {
  TBufferedFile::OpenFile();
  FChangeChecks = 0;
  // The old header and definitions go before the first check, so an open that fails does not leave
  // the previous file's values behind.
  FHeader = TDataHeader();
  FreeFieldDefinitions();
  const int64_t size = GetSize();
  RequireFileLength(size, DATA_HEADER_SIZE);
  uint8_t bytes[DATA_HEADER_SIZE];
  ReadAt(0, bytes, DATA_HEADER_SIZE, false);
  FHeader = DecodeDataHeader(bytes, TableName());
  // The kept definitions are looked up with the raw header bytes, but the result is used only
  // after all the checks below have passed.
  const std::vector<TFieldDefinition>* kept = FKeptFields->Opened(Identity(), bytes);
  // With 6 as the current version, a 5 is reported as an old version and a 7 as a bad signature.
  if (FHeader.VersionNum != DATA_VERSION_NUM)
    RaiseTableError(FHeader.VersionNum < 7 ? KORVAL_OLDVERSION : KORVAL_BADSIGNATURE);
  if (FHeader.FileSignature != Settings().SignatureDigest &&
      FHeader.FileSignature != MD5DigestString(DefaultSignature))
    RaiseTableError(KORVAL_BADSIGNATURE);
  // This comes before GetHeaderSize is relied on: with at most 1024 fields the header and
  // definitions take no more than 512 + 768 x 1024 = 786944 bytes.
  if (FHeader.FieldCount > MAX_FIELD_COUNT) RaiseTableError(KORVAL_HEADERCORRUPT);
  RequireFileLength(size, GetHeaderSize());
  if (!FOpenForRepair && !DataHeaderWithinLimits(FHeader)) RaiseTableError(KORVAL_HEADERCORRUPT);
  // The password must be settled before ReadFieldDefinitions, which deciphers the definitions.
  if (FHeader.Encrypted) Table()->VerifyDigest(FHeader.Digest);
  // Repair and encrypted tables always read their definitions from the file. The pointer is
  // cleared with the slot, since it came from what was just forgotten.
  if (FOpenForRepair || FHeader.Encrypted) {
    FKeptFields.Forget();
    kept = nullptr;
  }
  if (kept != nullptr) {
    FFieldDefinitions = *kept;
  } else {
    ReadFieldDefinitions();
    FKeptFields->Read(FFieldDefinitions);
  }
  // Last, because the buffer sizes come from the record length, which has been checked only now.
  InitializeBuffers();
}

void TDataFile::CreateFile() {
  // Definitions kept from an earlier file must not be matched with the new one.
  FKeptFields.Forget();
  TBufferedFile::CreateFile();
  FChangeChecks = 0;
  FHeader = TDataHeader();
  FreeFieldDefinitions();
  FHeader.VersionNum = DATA_VERSION_NUM;
  FHeader.FileSignature = Settings().SignatureDigest;
  // Slots count from 1, so 1 here means no slots in use. The cache is not set up yet;
  // SetFieldDefinitions does that once the record length is known.
  FHeader.NextEndingRecord = 1;
  FHeader.IsDirty = true;
}

void TDataFile::CloseFile() {
  FreeFieldDefinitions();
  TBufferedFile::CloseFile();
}

// ---------------------------------------------------------------------------
// Buffered-file operations

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() { return TRecord::NewBlock(this); }

int32_t TDataFile::CorruptionErrorCode() const { return KORVAL_FILECORRUPT; }

void TDataFile::CheckFileLimits() {
  // Asked before every record appended: the settings (which refresh the
  // session's flags) are taken once.
  const TTableFileSettings& settings = Settings();
  // The test runs before the append: with a maximum of 100 records, 99 in use lets the hundredth
  // in and 100 raises. The size compared is likewise the one before the new record.
  if (IOBlocksUsed() >= settings.MaximumNumRecords || FileSize() > settings.MaximumFileSize)
    RaiseTableError(KORVAL_TABLEFULL);
}

void TDataFile::IncIOBlocksUsed() {
  // With an empty free chain this also moves the slot that GetNextFreeRecordNumber offers next.
  ++FHeader.NextEndingRecord;
  MarkDirty();
}

int32_t TDataFile::GetMaxBuffers() const {
  return ComputeMaxBuffers(BufferSize(), Settings().MaxDataBufferSize,
                           Settings().MaxDataBufferCount);
}

int32_t TDataFile::GetMaxReadAheadBuffers() const { return std::max(BufferCapacity() / 4, 1); }

int32_t TDataFile::GetReadAheadCount(TCacheCursor* dataCursor, uint8_t direction) {
  return dataCursor != nullptr ? dataCursor->RecordReadAheadCount(direction, ReadAheadBuffers())
                               : 1;
}

// ---------------------------------------------------------------------------
// Header

TDataHeader TDataFile::ReadDiskHeader() {
  uint8_t bytes[DATA_HEADER_SIZE];
  ReadAt(0, bytes, DATA_HEADER_SIZE, false);
  return DecodeDataHeader(bytes, TableName());
}

void TDataFile::ReadHeader() {
  uint8_t bytes[DATA_HEADER_SIZE];
  ReadAt(0, bytes, DATA_HEADER_SIZE, false);
  // The held header is replaced outright, counters not yet written included. CheckForChanges is
  // the call that spares them when the stamps agree.
  FHeader = DecodeDataHeader(bytes, TableName());
  FKeptFields->HeaderRead(bytes);
}

bool TDataFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  // The sum is done unsigned so that the stamp wraps from 2147483647 to -2147483648 instead of
  // overflowing a signed integer.
  FHeader.UpdateStamp = static_cast<int32_t>(static_cast<uint32_t>(FHeader.UpdateStamp) + 1u);
  FHeader.LastUpdated = StoredLastUpdated(rtl::Now());
  uint8_t bytes[DATA_HEADER_SIZE];
  EncodeDataHeader(FHeader, bytes);
  WriteAt(0, bytes, DATA_HEADER_SIZE);
  // Cleared only after the write has returned; if WriteAt throws, the header stays dirty and a
  // later flush tries again.
  FHeader.IsDirty = false;
  return true;
}

void TDataFile::UpdateHeaderStamp() {
  // The WriteHeader that follows adds 1 more, so a stamp of 7 can reach the disk as 9. Stamps are
  // compared only for equality here, so the size of the step does not matter.
  FHeader.UpdateStamp = static_cast<int32_t>(static_cast<uint32_t>(FHeader.UpdateStamp) + 1u);
  MarkDirty();
  FDataTable->SetWrittenTo();
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  // The chain head has to go together with NextEndingRecord, or AddRecord would be sent to a slot
  // that no longer exists. LastBlobSignature is not among the counters reset here.
  FHeader.NextFreeRecord = 0;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  FHeader.NextEndingRecord = 1;
  MarkDirty();
}

namespace {

// Change checks of a newly opened data file that read its header before
// the first page is mapped: a statement that opens a table, reads a few
// records and closes it again never maps it.
constexpr int32_t READ_HEAD_CHECKS = 8;

}  // namespace

TDataHeader TDataFile::CheckedDiskHeader() {
  // The header is read, or copied from the mapped first page, which shows
  // every process's writes as a read would.
  uint8_t bytes[DATA_HEADER_SIZE];
  // Checks one to eight read the file and the ninth is the first to use ReadHeadAt. The count
  // stops at 8, and opening or creating the file starts it again at 0.
  if (FChangeChecks < READ_HEAD_CHECKS) {
    ++FChangeChecks;
    ReadAt(0, bytes, DATA_HEADER_SIZE, false);
  } else {
    ReadHeadAt(bytes, DATA_HEADER_SIZE);
  }
  return DecodeDataHeader(bytes, TableName());
}

bool TDataFile::DiskHeaderUnchanged() { return CheckedDiskHeader() == FHeader; }

bool TDataFile::CheckForChanges() {
  // With equal stamps nobody else wrote the table, and the header held here
  // may count changes not yet on disk (an exclusive table's lazy writes): it
  // stays. Only another process's header replaces it. The check runs at
  // every read lock newly taken.
  TDataHeader disk = CheckedDiskHeader();
  if (disk.UpdateStamp == FHeader.UpdateStamp) return false;
  // Only the header is taken over; the definitions in FFieldDefinitions and the cached blocks are
  // not reloaded here.
  FHeader = std::move(disk);
  return true;
}

bool TDataFile::DiskStampUnchanged() {
  // The stamp leads the header (data_header_format.h). The rest is left
  // alone: without the read lock a writer may be halfway through it. A
  // stamp read halfway through its own write equals the one held here only
  // if none of its changed bytes had landed: as if read before the write.
  uint8_t bytes[DATA_HEADER_STAMP_SIZE];
  ReadHeadAt(bytes, DATA_HEADER_STAMP_SIZE);
  return DecodeDataHeaderStamp(bytes) == FHeader.UpdateStamp;
}

void TDataFile::CheckHeader() {
  // Reset first, so that a check that raises before measuring the records does not leave an
  // earlier size in MeasuredSize().
  FMeasuredSize = -1;
  const bool asExamined = FFieldDefinitions == FExaminedFields;
  ExamineHeader(TCheckMode::Raise, nullptr, asExamined);
  // Reached only when ExamineHeader did not raise, so definitions that failed are never remembered
  // as examined.
  if (!asExamined) FExaminedFields = FFieldDefinitions;
  FKeptFields->Examined(FFieldDefinitions);
}

bool TDataFile::RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) {
  return ExamineHeader(verifyOnly ? TCheckMode::Verify : TCheckMode::Repair, dataCursor);
}

// Every member of the settings is copied. A caller that wants to change one value must fill in the
// others from the present header; a LastAutoIncID left at its default sets that counter to 0.
void TDataFile::UpdateHeader(const TDataHeaderSettings& settings) {
  FHeader.LocaleID = settings.LocaleID;
  FHeader.UserMajorVersion = settings.UserMajorVersion;
  FHeader.UserMinorVersion = settings.UserMinorVersion;
  FHeader.Encrypted = settings.Encrypted;
  FHeader.Digest = settings.Digest;
  FHeader.Description = rtl::LeftStrMbcs(settings.Description, DATA_DESCRIPTION_WIDTH);
  FHeader.IndexPageSize = settings.IndexPageSize;
  FHeader.BlobBlockSize = settings.BlobBlockSize;
  FHeader.LastAutoIncID = settings.LastAutoIncID;
  MarkDirty();
}

// ---------------------------------------------------------------------------
// Records and the free chain

bool TDataFile::GetRecord(TCacheCursor* dataCursor, int32_t recordNumber, TRecord*& record) {
  TBuffer* buffer = nullptr;
  if (!GetBuffer(dataCursor, 0, recordNumber, false, ReadNoDirection, buffer)) return false;
  // The cast holds because CreateBuffer makes nothing but TRecord blocks. On failure `record` is
  // left as it was.
  record = static_cast<TRecord*>(buffer);
  return true;
}

void TDataFile::AppendRecordRun(std::span<uint8_t> records) {
  const int32_t length = RecordLength();
  // The length is tested before the remainder is taken, since a length of 0 would divide by zero.
  if (length <= 0 || records.size() % static_cast<size_t>(length) != 0)
    throw std::invalid_argument("a record run of whole records");
  const auto count = static_cast<int64_t>(records.size() / static_cast<size_t>(length));
  if (count == 0) return;
  // With an empty chain GetNextFreeRecordNumber returns NextEndingRecord, so any other answer
  // means there are deleted slots to reuse. A cached block at `first` could hide or overwrite what
  // is written past the cache.
  const int32_t first = FHeader.NextEndingRecord;
  if (first < 1 || Counters().GetNextFreeRecordNumber() != first ||
      FindCachedBuffer(first) != nullptr)
    RaiseTableError(CorruptionErrorCode());
  // This gives the verdict that single appends would get from CheckFileLimits, where the last one
  // sees the file without itself. Three records of 100 bytes added to a file of 1000 are tested at
  // 1200, not 1300.
  if (IOBlocksUsed() + count > int64_t{Settings().MaximumNumRecords} ||
      FileSize() + (count - 1) * length > Settings().MaximumFileSize)
    RaiseTableError(KORVAL_TABLEFULL);
  if (Encrypted()) {
    // Each record is enciphered on its own, as TRecord::Read expects, and in the caller's span,
    // which holds enciphered bytes from here on.
    for (size_t at = 0; at < records.size(); at += static_cast<size_t>(length))
      DataTable()->Encrypt(records.data() + at, length);
  }
  WriteAt(FileSize(), records.data(), static_cast<int32_t>(records.size()));
  // The slots count only once their bytes are written; if WriteAt throws, NextEndingRecord still
  // names the old end.
  FHeader.NextEndingRecord = first + static_cast<int32_t>(count);
  MarkDirty();
}

bool TDataFile::AddRecord(TCacheCursor* dataCursor, const uint8_t* recordBuffer,
                          int32_t& recordNumber) {
  // If record 3 and then record 5 were deleted, the head is 5: this call reuses 5 and makes 3 the
  // head, the next reuses 3 and empties the chain, and the one after that appends.
  const int32_t n = Counters().GetNextFreeRecordNumber();
  // Decided before the fetch, because appending a block calls IncIOBlocksUsed, and n would then no
  // longer equal NextEndingRecord.
  const bool appending = n == FHeader.NextEndingRecord;
  TRecord* record = nullptr;
  if (!GetRecord(dataCursor, n, record)) return false;
  int32_t nextHead = 0;
  if (!appending) {
    // Only a deleted record is on the chain; anything else would be a live
    // record overwritten.
    nextHead = record->NextFreeNumber();
    // The status needs its own test, since NextFreeNumber gives a harmless-looking 0 for a live
    // record. The block is handed back before the error is raised.
    if (record->Status() != RECORD_DELETED || nextHead < 0 || nextHead > IOBlocksUsed()) {
      PutBuffer(record);
      BuffersCorrupt();
    }
  }
  // Every byte is replaced; the block's queue flag stays as it is.
  record->CopyBuffer(recordBuffer);
  // Must follow the copy, which brings the caller's bytes 1 to 4; the slot's own number replaces
  // them, and with them the old chain link.
  record->SetOriginalNumber(n);
  PutBuffer(record);
  // After an append this is 0 on an already empty chain, so nothing changes.
  Counters().SetNextFreeRecordNumber(nextHead);
  recordNumber = n;
  return true;
}

bool TDataFile::DeleteRecord(TCacheCursor* dataCursor, int32_t recordNumber, bool cachedUpdates) {
  TRecord* record = nullptr;
  if (!GetRecord(dataCursor, recordNumber, record)) return false;
  record->SetStatus(RECORD_DELETED);
  if (!cachedUpdates) {
    // The old head must be read before the next line replaces it, or the record would link to
    // itself. With head 5, deleting 2 makes 2 point to 5 and the head 2. The caller must pass a
    // live record, and the record count is the caller's to lower.
    record->SetNextFreeNumber(FHeader.NextFreeRecord);  // 0 when the chain is empty
    Counters().SetNextFreeRecordNumber(recordNumber);
  }
  PutBuffer(record);
  return true;
}

// ---------------------------------------------------------------------------
// Field definitions

void TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> definitions) {
  if (definitions.size() > MAX_FIELD_COUNT) RaiseTableError(KORVAL_HEADERCORRUPT);
  size_t blobs = static_cast<size_t>(
      std::count_if(definitions.begin(), definitions.end(),
                    [](const TFieldDefinition& d) { return d.DataType == DATATYPE_BLOB; }));
  if (blobs > MAX_BLOB_FIELD_COUNT) RaiseTableError(KORVAL_BLOBLIMIT);
  // Kept in 64 bits until it has passed the limit, because the header field holds only 16.
  int64_t length = ComputeRecordLength(definitions);
  if (length > 65534) RaiseTableError(KORVAL_RECTOOBIG);
  // All the checks that raise come before this line. The span must not come from
  // FieldDefinitions(), as a vector cannot be assigned from its own elements.
  FFieldDefinitions.assign(definitions.begin(), definitions.end());
  FHeader.FieldCount = static_cast<uint16_t>(definitions.size());
  FHeader.BlobFieldCount = static_cast<uint16_t>(blobs);
  FHeader.RecordLength = static_cast<uint16_t>(length);
  MarkDirty();
  FFieldsAreDirty = true;
  // A new table's cache is sized for its records once they have a length.
  if (BufferCount() == 0) InitializeBuffers();
}

void TDataFile::ReadFieldDefinitions() {
  const size_t count = FHeader.FieldCount;
  std::vector<uint8_t> bytes(count * FIELD_DEFINITION_SIZE);
  ReadAt(FIELD_DEFINITIONS_OFFSET, bytes.data(), static_cast<int32_t>(bytes.size()), false);
  // The bytes are handed over as they lie on disk, before deciphering; RecheckKeptFields later
  // supplies the same raw form.
  FKeptFields->ReadBytes(bytes);
  if (FHeader.Encrypted) FDataTable->Decrypt(bytes.data(), static_cast<int32_t>(bytes.size()));
  FFieldDefinitions = DecodeFieldDefinitions(bytes, count, TableName());
  FFieldsAreDirty = false;
}

void TDataFile::RecheckKeptFields() {
  if (!FKeptFields->NeedsRecheck()) return;
  std::vector<uint8_t> bytes(size_t{FHeader.FieldCount} * FIELD_DEFINITION_SIZE);
  ReadAt(FIELD_DEFINITIONS_OFFSET, bytes.data(), static_cast<int32_t>(bytes.size()), false);
  FKeptFields->Recheck(bytes);
}

bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  std::vector<uint8_t> bytes(FFieldDefinitions.size() * FIELD_DEFINITION_SIZE);
  EncodeFieldDefinitions(FFieldDefinitions, bytes);
  // Only the encoded copy is enciphered; FFieldDefinitions stays readable.
  if (FHeader.Encrypted) FDataTable->Encrypt(bytes.data(), static_cast<int32_t>(bytes.size()));
  WriteAt(FIELD_DEFINITIONS_OFFSET, bytes.data(), static_cast<int32_t>(bytes.size()));
  FlushIfForced();
  FFieldsAreDirty = false;
  return true;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(uint16_t fieldIndex) noexcept {
  // The pseudo-fields are tested first, since 65535 and 65534 would fail the range test below.
  // Position 3 is element 2, and the pointer lasts only until the definitions are replaced or
  // freed.
  if (fieldIndex == RECORDID_FIELD_NUM) return &FRecordIDField;
  if (fieldIndex == RECORDHASH_FIELD_NUM) return &FRecordHashField;
  if (fieldIndex == 0 || fieldIndex > FFieldDefinitions.size()) return nullptr;
  return &FFieldDefinitions[fieldIndex - 1u];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t fieldNum) noexcept {
  if (fieldNum == RECORDID_FIELD_NUM) return &FRecordIDField;
  if (fieldNum == RECORDHASH_FIELD_NUM) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum == fieldNum) {
      // A field's number need not match its place, so the place is noted on each find: element 4
      // gets FieldPos 5.
      FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
      return &FFieldDefinitions[i];
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view nameOfField) noexcept {
  uint16_t position = GetFieldNumber(nameOfField);
  if (position == 0) return nullptr;
  TFieldDefinition* d = GetFieldDefinitionByPos(position);
  // The pseudo-field positions lie above any real count, so their FieldPos is left alone.
  if (position <= FFieldDefinitions.size()) d->FieldPos = position;
  return d;
}

uint16_t TDataFile::GetFieldNumber(std::string_view nameOfField) const noexcept {
  // The pseudo-names win: a table field of the same name cannot be found by name.
  if (rtl::SameTextMbcs(nameOfField, FRecordIDField.FieldName)) return RECORDID_FIELD_NUM;
  if (rtl::SameTextMbcs(nameOfField, FRecordHashField.FieldName)) return RECORDHASH_FIELD_NUM;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (rtl::SameTextMbcs(nameOfField, FFieldDefinitions[i].FieldName))
      return static_cast<uint16_t>(i + 1);
  return 0;
}

void TDataFile::UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer) {
  // A position outside the table is ignored without an error. What is copied below leaves out
  // type, size and offset, so RecordLength stays right.
  if (fieldIndex == 0 || fieldIndex > FFieldDefinitions.size()) return;
  TFieldDefinition& d = FFieldDefinitions[fieldIndex - 1u];
  d.FieldNum = buffer.FieldNum;
  d.FieldName = buffer.FieldName;
  d.SubType = buffer.SubType;
  d.Description = buffer.Description;
  d.Required = buffer.Required;
  d.Minimum = buffer.Minimum;
  d.Maximum = buffer.Maximum;
  d.Default = buffer.Default;
  FFieldsAreDirty = true;
}

// ---------------------------------------------------------------------------
// Locks

bool TRecordLockBytes::LockRecord(int32_t recordToLock) const {
  return FFile.LockRegion(FFile.Settings().LockLayout.RecordLockByte - recordToLock, 1, true);
}

bool TRecordLockBytes::LockRecords(int32_t first, int32_t last) const {
  // Numbers run downwards from RecordLockByte, so the last record has the lowest byte. Records 3
  // to 7 are five bytes starting at RecordLockByte - 7. The count is taken in 64 bits so that it
  // cannot overflow.
  return FFile.LockUnits(FFile.Settings().LockLayout.RecordLockByte - last,
                         int64_t{last} - first + 1);
}

bool TRecordLockBytes::UnlockRecord(int32_t recordToUnlock) const {
  return FFile.LockRegion(FFile.Settings().LockLayout.RecordLockByte - recordToUnlock, 1, false);
}

size_t TRecordLockBytes::UnlockRecords(std::span<const int32_t> recordsToUnlock) const {
  const int64_t recordLockByte = FFile.Settings().LockLayout.RecordLockByte;
  // Up to 1024 ranges a call, in a buffer as long as the batch (a commit
  // mostly releases a few records; the ranges start zeroed).
  std::vector<TByteRange> ranges(std::min<size_t>(1024, recordsToUnlock.size()));
  size_t released = 0;
  // 2500 records go in batches of 1024, 1024 and 452. A batch released only in part ends the loop,
  // so a result below the input's size tells the caller that some locks remain; an empty input
  // returns 0 without a call.
  while (released < recordsToUnlock.size()) {
    const size_t count = std::min(ranges.size(), recordsToUnlock.size() - released);
    for (size_t i = 0; i < count; ++i)
      ranges[i] = {recordLockByte - recordsToUnlock[released + i], 1};
    const size_t done = FFile.UnlockRegions(std::span(ranges.data(), count));
    released += done;
    if (done < count) break;
  }
  return released;
}

bool TRecordLockBytes::UnlockRecordRun(int32_t first, int32_t last) const {
  const TByteRange run{FFile.Settings().LockLayout.RecordLockByte - last,
                       int64_t{last} - first + 1};
  return FFile.UnlockRegions(std::span(&run, 1)) == 1;
}

bool TRecordLockBytes::LockTable() const {
  const TLockLayout& l = FFile.Settings().LockLayout;
  // The region ends one byte below RecordLockByte, where record 1 has its lock, and starts at the
  // byte of record RecordLockRange. It therefore conflicts with a lock on any record in that
  // range.
  return FFile.LockRegion(l.RecordLockByte - l.RecordLockRange, l.RecordLockRange, true);
}

bool TRecordLockBytes::UnlockTable() const {
  const TLockLayout& l = FFile.Settings().LockLayout;
  return FFile.LockRegion(l.RecordLockByte - l.RecordLockRange, l.RecordLockRange, false);
}

bool TRecordLockBytes::LockSemaphore(int32_t semaphoreToLock) const {
  // Semaphores count down from a base of their own, so semaphore 5 and record 5 are different
  // bytes and can be held at the same time.
  return FFile.LockRegion(FFile.Settings().LockLayout.SemaphoreLockByte - semaphoreToLock, 1, true);
}

bool TRecordLockBytes::UnlockSemaphore(int32_t semaphoreToUnlock) const {
  return FFile.LockRegion(FFile.Settings().LockLayout.SemaphoreLockByte - semaphoreToUnlock, 1,
                          false);
}

}  // namespace korval
