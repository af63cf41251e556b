// Records entering the table: defaults, validity checks, counters and the
// record hash, and the three writes (append, modify, delete) with their
// triggers, locks and error hook.
//
// Every write checks everything first (validity, unique keys, the record
// not changed by another writer) and only then changes the table: the index
// keys, then the record, then the counters. A failure while the keys or the
// record are written undoes what the write had changed, so a failed write
// leaves nothing half-written behind.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/codec/md5_lanes.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/value_conversions.h"
#include "engine/storage/values/value_text.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// The size test keeps the 4-byte counter copies below inside their buffers
// whatever a damaged header claims.
bool IsAutoIncField(const TFieldDefinition& field) {
  return field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC &&
         field.DataSize == sizeof(int32_t);
}

// A date-time text of a default or limit: the words CURRENT_TIMESTAMP,
// CURRENT_DATE and CURRENT_TIME (any case) are now, today and the time of
// day; anything else is read by `parse`.
TDateTime DateTimeOfText(std::string_view text, TDateTime (*parse)(std::string_view)) {
  if (rtl::SameTextMbcs(text, "CURRENT_TIMESTAMP")) return rtl::Now();
  if (rtl::SameTextMbcs(text, "CURRENT_DATE")) return rtl::Date();
  if (rtl::SameTextMbcs(text, "CURRENT_TIME")) return rtl::Time();
  return parse(text);
}

// Defaults and limits of date fields share this conversion, so a limit is compared as the same day
// number that a default is stored as.
int32_t DayOfText(std::string_view text) {
  return rtl::DateTimeToDayNumber(DateTimeOfText(text, ParseAnsiDate));
}

// Only the Time part of the time stamp is kept, so a limit or default of CURRENT_TIMESTAMP loses
// its date here.
int32_t TimeOfDayOfText(std::string_view text) {
  return rtl::DateTimeToTimeStamp(DateTimeOfText(text, ParseAnsiTime)).Time;
}

double TimeStampOfText(std::string_view text) {
  return static_cast<double>(
      rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(DateTimeOfText(text, ParseAnsiDateTime))));
}

// Accepts what std::stoll reads plus trailing spaces: for "42 " it stops at 2, the loop moves on
// to 3, the text's length, and 42 is returned. For "42x" it stays at 2 of 3 and the conversion
// error is raised.
int64_t LargeIntOfText(std::string_view text) {
  std::string copy(text);
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(copy, &used);
  } catch (const std::exception&) {
    // An empty text or a number beyond 64 bits makes stoll throw; the zero lets the test below
    // turn either into the engine's conversion error.
    used = 0;
  }
  while (used < copy.size() && copy[used] == ' ') ++used;
  if (used == 0 || used != copy.size())
    RaiseConvertError("'%s' is not a valid integer value", {AnsiString(text)});
  return value;
}

template <typename T>
void StoreValue(T value, std::vector<uint8_t>& out) {
  // The buffer grows to hold a T but never shrinks, so the copy fits even where the field's
  // DataSize is smaller, and bytes beyond the value are zero.
  out.assign(std::max<size_t>(out.size(), sizeof(T)), 0);
  std::memcpy(out.data(), &value, sizeof(T));
}

// Copying the bytes instead of casting the pointer keeps this valid for a buffer that is not
// aligned for T.
template <typename T>
T LoadValue(const uint8_t* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

// The stored bytes of a default text for `field` (DataSize bytes, or the
// zero-terminated text of a string field).
std::vector<uint8_t> DefaultValueBytes(const TFieldDefinition& field) {
  const std::string_view text = field.Default;
  std::vector<uint8_t> out(field.DataSize, 0);
  switch (field.DataType) {
    case DATATYPE_STRING: {
      // The GUID is made at each call, so every record initialized with this default gets its own.
      const std::string value =
          rtl::SameTextMbcs(text, "CURRENT_GUID") ? NewGUIDString() : std::string(text);
      out.assign(value.begin(), value.end());
      // The result is as long as the text plus this terminator, whatever DataSize is.
      out.push_back(0);
      break;
    }
    case DATATYPE_DATE:
      StoreValue<int32_t>(DayOfText(text), out);
      break;
    case DATATYPE_BOOLEAN:
      StoreValue<uint16_t>(ParseAnsiBoolean(text) ? 1 : 0, out);
      break;
    case DATATYPE_SMALLINT:
      StoreValue<int16_t>(static_cast<int16_t>(AnsiStrToInt(text)), out);
      break;
    case DATATYPE_INTEGER:
      StoreValue<int32_t>(AnsiStrToInt(text), out);
      break;
    case DATATYPE_WORD:
      StoreValue<uint16_t>(static_cast<uint16_t>(AnsiStrToInt(text)), out);
      break;
    case DATATYPE_FLOAT:
      StoreValue<double>(ParseAnsiFloat(text), out);
      break;
    case DATATYPE_BCD:
      out.assign(std::max<size_t>(field.DataSize, 34), 0);
      CurrencyToBCDValue(field.DataDecimals, ParseAnsiCurrency(text), out.data());
      break;
    case DATATYPE_TIME:
      StoreValue<int32_t>(TimeOfDayOfText(text), out);
      break;
    case DATATYPE_TIMESTAMP:
      StoreValue<double>(TimeStampOfText(text), out);
      break;
    case DATATYPE_LARGEINT:
      StoreValue<int64_t>(LargeIntOfText(text), out);
      break;
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      // The text's bytes, cut or padded with zeros to the field.
      std::copy_n(text.begin(), std::min<size_t>(text.size(), out.size()), out.begin());
      break;
    default:
      break;
  }
  return out;
}

// -1, 0, 1 for a below, equal to, above b.
template <typename T>
int Order(T a, T b) {
  // Two comparisons instead of a subtraction, which could overflow: Order(3, 7) is 0 - 1 = -1. A
  // NaN on either side would give 0, as if equal, so CheckFieldLimit tests a float value for it
  // first.
  return (a > b) - (a < b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Preparing and checking records

void TRecordWriter::InitRecord(uint8_t* recordBuffer) {
  FState.RequireOpen();
  FState.FValues.ClearRecord(recordBuffer);
  for (const TFieldDefinition& field : FState.FDataTable->Fields()) {
    // Fields skipped here stay as ClearRecord left them. Default texts are converted anew for each
    // record, so the CURRENT_ words give the moment of this call, and a text that cannot be
    // converted raises from here.
    if (field.Default.empty() || field.DataType == DATATYPE_BLOB) continue;
    const std::vector<uint8_t> value = DefaultValueBytes(field);
    WriteFieldValue(field, recordBuffer, false, value.data());
  }
}

// Stops at the first field that fails, in field order, by raising an error naming it. Both writes
// call it on their working record before any key is changed, so a raise here needs no undo.
void TRecordWriter::CheckRecordValidity(const uint8_t* recordBuffer) {
  FState.RequireOpen();
  if (!FieldTraits().HasChecks) return;
  std::vector<uint8_t> value;
  for (const TFieldDefinition& field : FState.FDataTable->Fields()) {
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    bool isBlank = true;
    // A string's zero terminator follows its DataSize bytes.
    value.assign(static_cast<size_t>(field.DataSize) + 1, 0);
    ReadFieldValue(field, recordBuffer, isBlank, value.data());
    const TErrorNames names = FState.Names().Field(AnsiString(field.FieldName));
    if (field.Required && isBlank) FState.Raise(KORVAL_REQDERR, names);
    // Blank values of other types are exempt from limits, but a blank string goes on and is
    // compared with the text that its buffer holds.
    if (isBlank && field.DataType != DATATYPE_STRING) continue;
    if (!field.Minimum.empty() && !CheckFieldLimit(field.Minimum, 1, field.DataType, value.data()))
      FState.Raise(KORVAL_MINVALERR, names);
    if (!field.Maximum.empty() && !CheckFieldLimit(field.Maximum, 2, field.DataType, value.data()))
      FState.Raise(KORVAL_MAXVALERR, names);
  }
}

// Mode 1 tests a minimum and any other mode a maximum. Both limits are inclusive: 10 against a
// limit of 10 gives order 0 and passes either way. The limit text is converted at each call, so a
// limit of CURRENT_DATE moves with the calendar.
bool TRecordWriter::CheckFieldLimit(std::string_view limitText, uint8_t mode, uint8_t dataType,
                                    const uint8_t* fieldBuffer) const {
  // The value against the limit: -1 below, 0 equal, 1 above.
  int order = 0;
  switch (dataType) {
    case DATATYPE_STRING: {
      const char* text = reinterpret_cast<const char*>(fieldBuffer);
      order = CompareLocaleStr(FState.FDataTable->LocaleID(), text, limitText, 0, false);
      order = (order > 0) - (order < 0);
      break;
    }
    case DATATYPE_DATE:
      order = Order(LoadValue<int32_t>(fieldBuffer), DayOfText(limitText));
      break;
    case DATATYPE_TIME:
      order = Order(LoadValue<int32_t>(fieldBuffer), TimeOfDayOfText(limitText));
      break;
    case DATATYPE_TIMESTAMP:
      order = Order(LoadValue<double>(fieldBuffer), TimeStampOfText(limitText));
      break;
    case DATATYPE_SMALLINT:
      // The value is widened to the limit's type instead of the limit being narrowed: a maximum of
      // 40000 stays 40000 and does not wrap to a negative number.
      order = Order<int32_t>(LoadValue<int16_t>(fieldBuffer), AnsiStrToInt(limitText));
      break;
    case DATATYPE_INTEGER:
      order = Order<int32_t>(LoadValue<int32_t>(fieldBuffer), AnsiStrToInt(limitText));
      break;
    case DATATYPE_WORD:
      // In 64 bits a negative limit stays below every word value; as an unsigned 16-bit number, -1
      // would become 65535.
      order = Order<int64_t>(LoadValue<uint16_t>(fieldBuffer), AnsiStrToInt(limitText));
      break;
    case DATATYPE_LARGEINT:
      order = Order(LoadValue<int64_t>(fieldBuffer), LargeIntOfText(limitText));
      break;
    case DATATYPE_FLOAT: {
      const double value = LoadValue<double>(fieldBuffer);
      const double limit = ParseAnsiFloat(limitText);
      // A value that is not a number fails a minimum and passes a maximum.
      if (std::isnan(value)) return mode != 1;
      order = Order(value, limit);
      break;
    }
    case DATATYPE_BCD:
      order = Order(BCDValueToCurrency(fieldBuffer), ParseAnsiCurrency(limitText));
      break;
    case DATATYPE_BOOLEAN: {
      // TRUE orders before FALSE here.
      const auto rank = [](bool value) { return value ? 0 : 1; };
      // With a maximum of TRUE only TRUE passes, since FALSE ranks 1 against 0; a minimum of TRUE
      // lets both values through.
      order = Order(rank(LoadValue<uint16_t>(fieldBuffer) != 0), rank(ParseAnsiBoolean(limitText)));
      break;
    }
    default:
      // Types without an order here, such as byte fields, pass any limit.
      return true;
  }
  return mode == 1 ? order >= 0 : order <= 0;
}

// Called twice by an append. The first pass (increment false) fills blank fields with the next
// number but leaves the counter alone, so a failed write uses none up; the second, after the
// record is stored, raises the counter. With the counter at 7 a blank field gets 8 and the counter
// then follows to 8; a caller's own 20 takes it to 20, and a 3 leaves it at 7.
void TRecordWriter::SetAutoIncFields(uint8_t* recordBuffer, bool increment) {
  FState.RequireOpen();
  for (const TFieldDefinition& field : FState.FDataTable->Fields()) {
    if (!IsAutoIncField(field)) continue;
    bool isBlank = true;
    int32_t value = 0;
    ReadFieldValue(field, recordBuffer, isBlank, reinterpret_cast<uint8_t*>(&value));
    const int32_t last = FState.FDataTable->Counters().LastAutoIncID;
    if (!increment) {
      if (!isBlank) continue;
      const int32_t next = NextCounterValue(last);
      WriteFieldValue(field, recordBuffer, false, reinterpret_cast<const uint8_t*>(&next));
      continue;
    }
    // At the highest 32-bit value max() would hold the counter there for good, so the record's
    // value is taken even though it is lower.
    const int32_t updated =
        last == std::numeric_limits<int32_t>::max() ? value : std::max(last, value);
    FState.FDataTable->ChangeCounters(
        [&](TTableCounters& c) { c.LastAutoIncID = updated; });
    FState.FDataDirectory.SetSessionLastAutoInc(updated);
  }
}

// Works in the same two passes as SetAutoIncFields. With IDs suppressed the record keeps the ID it
// came with, and the second pass still lifts the counter to it: ID 50 against a counter of 40
// makes it 50.
void TRecordWriter::SetRecordID(uint8_t* recordBuffer, bool increment) {
  FState.RequireOpen();
  const int32_t last = FState.FDataTable->Counters().LastRecordID;
  if (!increment) {
    if (!FSuppressRecordIDs) PutRecordID(NextCounterValue(last), recordBuffer);
    return;
  }
  // A record that keeps its ID (a modify's) leaves the counter as it is.
  const int32_t id = GetRecordID(recordBuffer);
  if (id <= last) return;
  FState.FDataTable->ChangeCounters([&](TTableCounters& c) { c.LastRecordID = id; });
}

// The record's prefix is left out, so the writes can put the number, ID, status and the hash
// itself into the record without changing the result. Modify and delete compare these hashes to
// notice another writer's change.
TMD5Digest TRecordWriter::CalcRecordHash(const uint8_t* recordBuffer) {
  FState.RequireOpen();
  const size_t length = FState.FDataTable->RecordLength();
  if (!HasBlobFields() && !FState.FMode.ResultSet)
    return MD5DigestBuffer(recordBuffer + RECORD_PREFIX_SIZE, length - RECORD_PREFIX_SIZE);
  // The buffer only grows and is reused from record to record; CopyRecordForHash clears the hashed
  // length first, so nothing of an earlier record gets into the digest.
  if (FState.FHashRecord.size() < length) FState.FHashRecord.resize(length);
  TMD5Digest digest;
  CopyRecordForHash(recordBuffer, FState.FHashRecord.data(), digest,
                    FState.FDataTable->Fields(), length);
  return digest;
}

void TRecordWriter::CalcRecordHashes(std::span<const uint8_t* const> records,
                                     std::span<TMD5Digest> hashes) {
  FState.RequireOpen();
  const size_t length = FState.FDataTable->RecordLength();
  // Lanes pay from two records on; a field left out needs its own image.
  if (records.size() < 2 || HasBlobFields() || FState.FMode.ResultSet) {
    for (size_t i = 0; i < records.size(); ++i) hashes[i] = CalcRecordHash(records[i]);
    return;
  }
  // With four lanes and six records, for example, the second round starts at 4 with a count of 2:
  // lanes 0 and 1 take records 4 and 5, lanes 2 and 3 repeat record 5, and only the first two
  // digests are copied out.
  for (size_t first = 0; first < records.size(); first += MD5Lanes) {
    const size_t count = std::min(MD5Lanes, records.size() - first);
    // Lanes without a record of their own digest the last one again.
    const uint8_t* messages[MD5Lanes];
    for (size_t k = 0; k < MD5Lanes; ++k)
      messages[k] = records[first + std::min(k, count - 1)] + RECORD_PREFIX_SIZE;
    TMD5Digest digests[MD5Lanes];
    MD5DigestLanes(messages, length - RECORD_PREFIX_SIZE, digests);
    std::copy_n(digests, count, hashes.begin() + static_cast<ptrdiff_t>(first));
  }
}

void TRecordWriter::CopyRecordForHash(const uint8_t* record, uint8_t* hashImage, TMD5Digest& digest,
                                      std::span<const TFieldDefinition> fields,
                                      size_t recordLength) {
  // BLOB, hidden and expression fields and any bytes between fields hash as
  // zeros: one zeroing pass over the hashed length, then the fields' bytes.
  std::fill_n(hashImage, recordLength, 0);
  for (const TFieldDefinition& field : fields) {
    if (field.DataType == DATATYPE_BLOB || field.Hidden || field.ExpressionField) continue;
    std::memcpy(hashImage + field.Offset, record + field.Offset,
                static_cast<size_t>(field.DataSize) + 1);
  }
  digest = MD5DigestBuffer(hashImage + RECORD_PREFIX_SIZE, recordLength - RECORD_PREFIX_SIZE);
}

bool TRecordWriter::HasBlobFields() const {
  return FState.FDataTable->BlobFieldCount() > 0;
}

// Caches which record bytes feed each index's key, so a write can rule out key changes by
// comparing bytes. The cache holds while the definitions' version, the index count and the field
// list's address and size stay the same. The result is a reference to the member, which a later
// call may rebuild in place.
const TRecordWriter::TKeySources& TRecordWriter::KeySources() {
  TCursorTable& table = *FState.FDataTable;
  const std::span<const TFieldDefinition> fields = table.Fields();
  const uint64_t version = table.IndexDefinitionsVersion();
  const uint8_t count = table.IndexCount();
  TKeySources& k = FKeySources;
  if (k.Built && k.Version == version && k.IndexCount == count &&
      fields.data() == k.Fields.data() && fields.size() == k.Fields.size())
    return k;
  // Cleared first, so an exception halfway leaves the cache marked for rebuilding instead of half
  // filled.
  k.Built = false;
  k.Runs.clear();
  k.Begin.clear();
  k.Unique = 0;
  // Position 0 is the primary index and is not part of the count, hence the <=.
  for (uint8_t pos = 0; pos <= count; ++pos) {
    const TIndexDefinition& definition = table.GetIndexDefinition(pos);
    // Begin gets one entry per index and a closing one after the loop, so the runs of index i lie
    // from Begin[i] up to Begin[i + 1]. Two runs for the primary and one for the next index give
    // 0, 2, 3.
    k.Begin.push_back(static_cast<uint16_t>(k.Runs.size()));
    AppendKeySourceRuns(definition, fields, k.Runs);
    // One bit per position in a 32-bit mask; an append compares the mask with 1 to see that the
    // primary index is the only unique one.
    if (definition.KeyUnique && pos < 32) k.Unique |= 1u << pos;
  }
  k.Begin.push_back(static_cast<uint16_t>(k.Runs.size()));
  k.TextIndex = !TextIndexFields(table.GetIndexDefinition(FULLTEXT_INDEX_POS)).empty();
  k.Version = version;
  k.Fields = fields;
  k.IndexCount = count;
  k.Built = true;
  return k;
}

bool TRecordWriter::KeysIgnoreBytes(std::span<const TByteRun> runs) {
  const TKeySources& sources = KeySources();
  // Words are split from whole texts: a word index is left to its own check.
  if (sources.TextIndex) return false;
  for (const TByteRun& changed : runs) {
    for (const TByteRun& key : sources.Runs) {
      // Half-open ranges overlap only if each starts before the other ends: bytes 10 to 13 changed
      // and a key run starting at 14 do not, as 14 < 14 is false.
      if (changed.Offset < key.Offset + key.Length && key.Offset < changed.Offset + changed.Length)
        return false;
    }
  }
  return true;
}

// Compares the source bytes, not built keys. True means that the keys are equal; false only means
// that they may differ, which is why a modify still builds both keys and compares them.
bool TRecordWriter::KeysSame(const TKeySources& sources, const uint8_t* a,
                             const uint8_t* b) noexcept {
  for (uint8_t pos = 0; pos <= sources.IndexCount; ++pos)
    if (!sources.Same(pos, a, b)) return false;
  return true;
}

const TRecordWriter::TFieldTraits& TRecordWriter::FieldTraits() {
  const std::span<const TFieldDefinition> fields = FState.FDataTable->Fields();
  TFieldTraits& t = FFieldTraits;
  // The flags are cached under the field list's address and size alone, without a version.
  if (fields.data() == t.Fields.data() && fields.size() == t.Fields.size()) return t;
  t = {.Fields = fields};
  for (const TFieldDefinition& field : fields) {
    // Wider than IsAutoIncField, which also tests the size: this flag only decides whether
    // SetAutoIncFields runs, and that method tests each field again.
    t.HasAutoInc =
        t.HasAutoInc || (field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC);
    t.HasChecks =
        t.HasChecks || field.Required || !field.Minimum.empty() || !field.Maximum.empty();
  }
  return t;
}

// Ends the edit. The image keeps its size, which CanModifyHeld requires, and its zeroed record
// number makes EditSlot return 0, read as no edit by ModifyRecord and CancelRecord.
void TCursorSteps::ClearLastRecord() {
  std::fill(FState.FLastRecord.begin(), FState.FLastRecord.end(), 0);
  FState.FLastRecordSlot = 0;
  FState.FEditLockWithTransaction = false;
}

// In a cache the record's number field holds the number of the record it was copied from, so the
// slot is remembered apart from the image.
int32_t TCursorSteps::EditSlot() const noexcept {
  return FState.FMode.CachedUpdates ? FState.FLastRecordSlot
                                    : GetRecordNo(FState.FLastRecord.data());
}

// The slot comes from the cursor's current position, so the image passed in must be that of the
// current record.
void TCursorSteps::TakeBeforeImage(const std::vector<uint8_t>& image) {
  FState.FLastRecord = image;
  FState.FLastRecordSlot = CurrentSlot();
  FState.FEditLockWithTransaction = false;
}

int32_t TCursorSteps::CurrentSlot() const {
  return FState.FMode.CachedUpdates ? FState.FNavigation->PhysicalRecordNumber()
                                    : GetRecordNo(FState.FCurrentRecord.data());
}

}  // namespace korval
