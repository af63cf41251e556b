/*
 * Verifies a proposed set of fields and indexes, completes it in place, and tells what differs
 * between two such sets. CheckTableStructure tests the whole-table limits, then runs
 * CheckFieldDefinitions before CheckIndexDefinitions, because key sizes are summed from the
 * DataSize derived for the fields. The checks write into the caller's spans and leave through
 * Raise at the first fault. The comparison functions look at derived sizes, so both sides must
 * have been normalised first. WalkKeyFields is the common way the checks and GetMaxPageSize read a
 * key list.
 */
#include "engine/cursor/maintenance/structure_checks.h"

#include <algorithm>
#include <string>

#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/literal_checks.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

// The primary index is stored with an empty name, so its errors need a word of their own.
constexpr std::string_view PRIMARY_INDEX_ERROR_NAME = "Primary";

// Works on a copy of the context's names, so a field or index added for one error does not stay in
// the context. An empty argument adds nothing.
[[noreturn]] void Raise(const TStructureCheckContext& context, int32_t code,
                        std::string_view field = {}, std::string_view index = {}) {
  TErrorNames names = context.Names;
  if (!field.empty()) names.Field(AnsiString(field));
  if (!index.empty()) names.Index(AnsiString(index));
  RaiseError(static_cast<uint16_t>(code), names);
}

// Trimmed and cut to the name width without splitting a character.
AnsiString NormalName(std::string_view name, size_t width) {
  // Trimming comes first, so that blanks in front do not use up the width.
  return rtl::LeftStrMbcs(TrimAnsi(name), width);
}

// The types whose declared length counts; CheckOneField sets the length of the others to 0.
bool IsTextType(uint8_t dataType) noexcept {
  return dataType == DATATYPE_STRING || dataType == DATATYPE_BYTES || dataType == DATATYPE_VARBYTES;
}

// Normalises field j and compares it with the whole list. Entries before j are already normalised,
// those after it are still raw. Two long names that become equal only by the cut are therefore
// caught when the later one has its turn.
void CheckOneField(const TStructureCheckContext& context, std::span<TFieldDefinition> fields,
                   size_t j, bool allowExpressions) {
  TFieldDefinition& field = fields[j];
  field.FieldName = NormalName(field.FieldName, FIELD_NAME_WIDTH);
  const AnsiString& name = field.FieldName;
  const auto invalidName = [&] { Raise(context, KORVAL_INVALIDFIELDNAME, name); };
  // The pseudo-fields of the record prefix own these two names in any case. An empty name must be
  // refused here, before the next test reads its first byte.
  if (name.empty() || rtl::SameTextMbcs(name, "RecordID") || rtl::SameTextMbcs(name, "RecordHash"))
    invalidName();
  if (!IsIdentStartChar(static_cast<uint8_t>(name[0]))) invalidName();
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k == j) continue;
    // Trimmed because later entries have not been normalised yet: "code" at position 0 already
    // collides with " CODE " at position 1.
    if (rtl::SameTextMbcs(TrimAnsi(fields[k].FieldName), name)) invalidName();
  }
  const auto invalidField = [&] { Raise(context, KORVAL_INVALIDFLDTYPE, name); };
  // Key lists refer to fields by number and FindFieldByNumber takes the first match, so two fields
  // with one number would make a key ambiguous.
  if (field.FieldNum != RECORDID_FIELD && field.FieldNum != RECORDHASH_FIELD) {
    for (size_t k = 0; k < fields.size(); ++k)
      if (k != j && fields[k].FieldNum == field.FieldNum) invalidField();
  }
  if (field.DataType == DATATYPE_UNKNOWN) invalidField();
  if (IsTextType(field.DataType)) {
    // The subtype picks the limit: a length of 257 passes for a plain string and fails for a wide
    // one.
    const uint16_t limit =
        field.SubType == SUBTYPE_WIDECHAR ? MAX_WIDE_FIELD_LENGTH : MAX_FIELD_LENGTH;
    if (field.Length < 1 || field.Length > limit) invalidField();
  } else {
    // A length given for another type is dropped, not refused: a date declared with 10 passes and
    // ends with 0.
    field.Length = 0;
  }
  // Each text must read as a value of the field's own type; "abc" as the default of an integer is
  // refused.
  for (const std::string* text : {&field.Default, &field.Minimum, &field.Maximum})
    if (!IsValidFieldValueText(*text, field.DataType))
      Raise(context, KORVAL_INVALIDVCHKSTRUCT, name);
  // 0 is accepted for every type, 1 to 9 for BLOBs only. So 5 on an integer fails, and so does 10
  // on a BLOB.
  const bool compressionValid =
      field.Compression == 0 ||
      (field.DataType == DATATYPE_BLOB && field.Compression >= 1 && field.Compression <= 9);
  if (!compressionValid) invalidField();
  if (field.ExpressionField && !allowExpressions) invalidField();
  // The scale is settled before the sizes are derived, and these come last because they follow
  // from the type, length and scale fixed above.
  if (field.DataType != DATATYPE_BCD) field.Decimals = 0;
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
}

// The key fields of a definition up to the first 0: calls `each` with every
// entry; a 0 followed by another entry is a gap and calls `gap`.
template <typename TEach, typename TGap>
uint8_t WalkKeyFields(const TIndexDefinition& definition, TEach&& each, TGap&& gap) {
  // Counts pseudo-fields too. A list that fills all MAX_KEY_FIELDS entries has no closing 0 and
  // ends with the loop.
  uint8_t count = 0;
  for (size_t i = 0; i < MAX_KEY_FIELDS; ++i) {
    const uint16_t number = definition.KeyFields[i];
    if (number == 0) {
      // The bound keeps the look-ahead inside the array when the 0 is the last entry. With 2, 0, 1
      // the gap is found at i = 1, after one call of `each`.
      if (i + 1 < MAX_KEY_FIELDS && definition.KeyFields[i + 1] != 0) gap();
      break;
    }
    each(number);
    ++count;
  }
  return count;
}

// Gives a primary index without key fields a key over the record ID. Both callers set KeyUnique
// beforehand, so no suffix is added to the size. In CheckIndexDefinitions this replaces
// CheckKeyFields, so the count and key size must be complete here.
void MakeAutomaticPrimary(TIndexDefinition& primary) {
  primary.KeyDescending = false;
  primary.KeyCaseInsensitive = false;
  primary.KeyFieldCount = 1;
  // Only the first entry is known to be 0. Anything left behind it would otherwise become a second
  // key field.
  primary.KeyFields.fill(0);
  primary.KeyFields[0] = RECORDID_FIELD;
  primary.KeySize = RECORDID_KEY_SIZE;
  primary.KeyDescendingFields.fill(false);
  primary.KeyCompressionType = KEYCOMPRESS_NONE;
  primary.NoKeyStatistics = false;
}

// Needs fields whose DataSize is already derived. For a non-unique key over a string of 20, a date
// and the record ID the sum is 22 + 5 + 5 = 32, and KeySize becomes 36 with the record ID suffix.
void CheckKeyFields(const TStructureCheckContext& context, TIndexDefinition& definition,
                    std::string_view errorIndexName, std::span<const TFieldDefinition> fields,
                    int32_t indexPageSize) {
  int32_t keySize = 0;
  const uint8_t count = WalkKeyFields(
      definition,
      [&](uint16_t number) {
        // Pseudo-fields have no entry in `fields`, so they are sized before the lookup that would
        // reject them.
        if (number == RECORDID_FIELD || number == RECORDHASH_FIELD) {
          keySize += KeyFieldSize(number, nullptr);
          return;
        }
        const TFieldDefinition* field = FindFieldByNumber(fields, number);
        if (field == nullptr)
          Raise(context, KORVAL_INVALIDIDXDESC, std::to_string(number), errorIndexName);
        if (field->DataType == DATATYPE_BLOB)
          Raise(context, KORVAL_SEARCHCOLREQD, field->FieldName, errorIndexName);
        keySize += KeyFieldSize(number, field);
      },
      [&] { Raise(context, KORVAL_INVALIDIDXDESC, "0", errorIndexName); });
  const int32_t pageLimit = (indexPageSize - static_cast<int32_t>(PAGE_HEADER_SIZE)) / 3;
  // A size below 1 means a secondary index without key fields; an empty primary was completed
  // before and does not get here. On 1024-byte pages the limit is (1024 − 13) / 3 = 337.
  if (keySize < 1 || keySize > static_cast<int32_t>(MAX_KEY_LENGTH) || keySize > pageLimit)
    Raise(context, KORVAL_INVALIDKEY, {}, errorIndexName);
  if (!definition.KeyUnique) keySize += static_cast<int32_t>(KEY_SUFFIX_SIZE);
  definition.KeyFieldCount = count;
  definition.KeySize = static_cast<uint16_t>(keySize);
}

// Overwrites the name, key size, compression and statistics setting whatever the caller gave; only
// the key fields are the caller's choice. An empty list passes, because the walk stops at once.
void CheckFullTextDefinition(const TStructureCheckContext& context, TIndexDefinition& fullText,
                             std::span<const TFieldDefinition> fields) {
  fullText.IndexName = AnsiString(FULLTEXT_INDEX_NAME);
  fullText.KeySize = FULLTEXT_KEY_SIZE;
  fullText.KeyCompressionType = KEYCOMPRESS_BOTH;
  fullText.NoKeyStatistics = true;
  const std::string_view indexName = FULLTEXT_INDEX_NAME;
  WalkKeyFields(
      fullText,
      [&](uint16_t number) {
        const TFieldDefinition* field = FindFieldByNumber(fields, number);
        if (field == nullptr)
          Raise(context, KORVAL_INVALIDIDXDESC, std::to_string(number), indexName);
        // Words can be taken from strings and memos only; a BLOB without the memo subtype is
        // refused.
        const bool indexable = field->DataType == DATATYPE_STRING ||
                               (field->DataType == DATATYPE_BLOB && field->SubType == SUBTYPE_MEMO);
        if (!indexable) Raise(context, KORVAL_SEARCHCOLREQD, field->FieldName, indexName);
      },
      [&] { Raise(context, KORVAL_INVALIDIDXDESC, "0", indexName); });
}

}  // namespace

// Returns the first match as a pointer into the caller's list, so it lasts only while that list
// stays in place.
const TFieldDefinition* FindFieldByNumber(std::span<const TFieldDefinition> fields,
                                          uint16_t fieldNum) noexcept {
  for (const TFieldDefinition& f : fields)
    if (f.FieldNum == fieldNum) return &f;
  return nullptr;
}

// The pseudo-numbers are tested first, so `field` may be nullptr for them. An unknown field counts
// 0, which lets GetMaxPageSize pass on a failed lookup.
int32_t KeyFieldSize(uint16_t fieldNum, const TFieldDefinition* field) noexcept {
  if (fieldNum == RECORDID_FIELD) return RECORDID_KEY_SIZE;
  if (fieldNum == RECORDHASH_FIELD) return RECORDHASH_KEY_SIZE;
  return field == nullptr ? 0 : GetFieldKeySize(*field) + 1;
}

void CheckTableStructure(const TStructureCheckContext& context, int32_t localeID, bool encrypted,
                         std::string_view password, std::span<TFieldDefinition> fields,
                         uint8_t indexCount, std::span<TIndexDefinition> indexes,
                         int32_t indexPageSize, int32_t blobBlockSize) {
  if (encrypted) {
    // The length is taken after trimming, so a password of blanks counts as empty. The password
    // itself is not altered.
    const size_t length = TrimAnsi(password).size();
    if (length < 1 || length > MAX_PASSWORD_LENGTH) Raise(context, KORVAL_INVALIDPASSWORD);
  }
  // Without a callback every locale but 0 is refused. Testing it first also avoids calling an
  // empty std::function, which would throw.
  if (localeID != 0 && !(context.IsValidLocale && context.IsValidLocale(localeID)))
    Raise(context, KORVAL_CANNOTLOADLDDRV);
  if (fields.empty() || fields.size() > MAX_FIELD_COUNT) Raise(context, KORVAL_FLDLIMIT);
  if (indexPageSize < MIN_INDEX_PAGE_SIZE || indexPageSize > MAX_INDEX_PAGE_SIZE)
    Raise(context, KORVAL_INDEXLIMIT);
  // Must come before CheckIndexDefinitions, which walks up to indexCount without a bound of its
  // own. A count of 31 would make position 31 a secondary and the full-text index at once.
  if (indexCount > MAX_SECONDARY_INDEXES) Raise(context, KORVAL_INDEXLIMIT);
  if (blobBlockSize < MIN_BLOB_BLOCK_SIZE || blobBlockSize > MAX_BLOB_BLOCK_SIZE)
    Raise(context, KORVAL_BLOBLIMIT);
  CheckFieldDefinitions(context, true, fields, false);
  CheckIndexDefinitions(context, indexPageSize, indexCount, indexes, fields);
}

void CheckFieldDefinitions(const TStructureCheckContext& context, bool assignOffsets,
                           std::span<TFieldDefinition> fields, bool allowExpressions) {
  uint32_t offset = RECORD_PREFIX_SIZE;
  for (size_t j = 0; j < fields.size(); ++j) {
    CheckOneField(context, fields, j, allowExpressions);
    TFieldDefinition& field = fields[j];
    // Expression fields are checked like the others but keep the offset they came with.
    if (field.ExpressionField) continue;
    if (assignOffsets) field.Offset = static_cast<uint16_t>(offset);
    // One not-null byte goes with each value: an integer at 25 puts the next field at 25 + 4 + 1 =
    // 30, and a string of 20 there puts the one after it at 30 + 21 + 1 = 52.
    offset += field.DataSize + 1u;
  }
}

void CheckIndexDefinitions(const TStructureCheckContext& context, int32_t indexPageSize,
                           uint8_t indexCount, std::span<TIndexDefinition> indexes,
                           std::span<const TFieldDefinition> fields) {
  // The bound is inclusive because position 0 is the primary index: an indexCount of 1 visits 0
  // and 1.
  for (uint8_t pos = 0; pos <= indexCount; ++pos) {
    TIndexDefinition& definition = indexes[pos];
    if (pos == PRIMARY_INDEX_POS) {
      definition.IndexName.clear();
      definition.KeyUnique = true;
      if (definition.KeyFields[0] == 0) {
        MakeAutomaticPrimary(definition);
        continue;
      }
      CheckKeyFields(context, definition, PRIMARY_INDEX_ERROR_NAME, fields, indexPageSize);
      continue;
    }
    definition.IndexName = NormalName(definition.IndexName, INDEX_NAME_WIDTH);
    const AnsiString& name = definition.IndexName;
    if (name.empty() || !IsIdentStartChar(static_cast<uint8_t>(name[0])))
      Raise(context, KORVAL_INVALIDINDEXNAME, {}, name);
    // Starts at 1, as the primary has no name to collide with. Names behind `pos` are still raw,
    // hence the trim.
    for (uint8_t other = 1; other <= indexCount; ++other)
      if (other != pos && rtl::SameTextMbcs(TrimAnsi(indexes[other].IndexName), name))
        Raise(context, KORVAL_INDEXEXISTS, {}, name);
    CheckKeyFields(context, definition, name, fields, indexPageSize);
  }
  // The full-text index lies outside the count, so it is completed even when no secondary index
  // exists.
  CheckFullTextDefinition(context, indexes[FULLTEXT_INDEX_POS], fields);
}

// Accepts definitions that have not been checked: it derives the data sizes itself, and gaps and
// unknown fields are passed over instead of raised. It does change its arguments, including the
// primary definition.
int32_t GetMaxPageSize(std::span<TFieldDefinition> fields, uint8_t indexCount,
                       std::span<TIndexDefinition> indexes) {
  for (TFieldDefinition& field : fields) SetFieldDataSize(field);
  int32_t largest = 0;
  for (uint8_t pos = 0; pos <= indexCount; ++pos) {
    TIndexDefinition& definition = indexes[pos];
    if (pos == PRIMARY_INDEX_POS) {
      definition.KeyUnique = true;
      if (definition.KeyFields[0] == 0) MakeAutomaticPrimary(definition);
    }
    int32_t keySize = 0;
    WalkKeyFields(
        definition,
        [&](uint16_t number) {
          keySize += KeyFieldSize(number, FindFieldByNumber(fields, number));
        },
        [] {});
    if (!definition.KeyUnique) keySize += static_cast<int32_t>(KEY_SUFFIX_SIZE);
    largest = std::max(largest, keySize);
  }
  // A unique key over a string of 254 takes 1 + 255 = 256 bytes and stays at 4096; a length of 255
  // makes 257 and moves to 8192. The full-text index is left out, since its fixed 68 bytes fit the
  // smallest page.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

bool FieldDefinitionChanged(const TFieldDefinition& current, const TFieldDefinition& next) {
  // Compares the derived sizes, not the declared length and scale, so a side whose sizes were not
  // derived shows up as changed.
  if (current.FieldNum != next.FieldNum || current.DataType != next.DataType ||
      current.DataSize != next.DataSize || current.DataDecimals != next.DataDecimals ||
      current.Required != next.Required || current.CharCase != next.CharCase ||
      current.Compression != next.Compression)
    return true;
  if (!rtl::SameTextMbcs(current.Default, next.Default) ||
      !rtl::SameTextMbcs(current.Minimum, next.Minimum) ||
      !rtl::SameTextMbcs(current.Maximum, next.Maximum))
    return true;
  return current.SubType == SUBTYPE_NONE && next.SubType == SUBTYPE_AUTOINC;
}

bool IndexDefinitionChanged(const TStructureCheckContext& context, const TIndexDefinition& current,
                            const TIndexDefinition& next,
                            std::span<const TFieldDefinition> currentFields,
                            std::span<const TFieldDefinition> nextFields) {
  if (current.KeySize != next.KeySize || current.KeyFieldCount != next.KeyFieldCount ||
      current.KeyCaseInsensitive != next.KeyCaseInsensitive ||
      current.KeyUnique != next.KeyUnique ||
      current.KeyCompressionType != next.KeyCompressionType ||
      current.NoKeyStatistics != next.NoKeyStatistics)
    return true;
  for (size_t i = 0; i < MAX_KEY_FIELDS && next.KeyFields[i] != 0; ++i) {
    const uint16_t number = next.KeyFields[i];
    const bool pseudo = number == RECORDID_FIELD || number == RECORDHASH_FIELD;
    const TFieldDefinition* nextField = pseudo ? nullptr : FindFieldByNumber(nextFields, number);
    // The lookup comes before the comparison with the current key, so an unknown number raises
    // even where the key has changed anyway.
    if (!pseudo && nextField == nullptr) Raise(context, KORVAL_OUTOFRANGE, std::to_string(number));
    if (number != current.KeyFields[i] ||
        next.KeyDescendingFields[i] != current.KeyDescendingFields[i])
      return true;
    if (pseudo) continue;
    // The table's field at the position the current definition names.
    const uint16_t currentNumber = current.KeyFields[i];
    // Both numbers are equal by now. The current list is read by position, since the numbers of an
    // existing table are its positions, while the new list may stand in another order and is
    // searched by number.
    if (currentNumber < 1 || currentNumber > currentFields.size()) return true;
    // The key list can be the same and the key bytes still differ, as when a string in it grows
    // from 21 to 41 bytes.
    if (FieldDefinitionChanged(currentFields[currentNumber - 1], *nextField)) return true;
  }
  return false;
}

// The key lists are rewritten while the fields still bear their old numbers; the other way round
// the link would be lost. With fields numbered 4, 2 the key 2, 4 becomes 2, 1.
void RenumberFields(std::span<TFieldDefinition> fields, uint8_t indexCount,
                    std::span<TIndexDefinition> indexes) {
  const auto renumber = [&](TIndexDefinition& definition) {
    for (uint16_t& number : definition.KeyFields) {
      if (number == 0) break;
      for (size_t p = 0; p < fields.size(); ++p)
        if (fields[p].FieldNum == number) {
          // The search must stop here, because the new value could match again. With fields
          // numbered 4, 1 the key number 4 becomes 1, and going on would turn it into 2.
          number = static_cast<uint16_t>(p + 1);
          break;
        }
    }
  };
  for (uint8_t pos = 0; pos <= indexCount; ++pos) renumber(indexes[pos]);
  renumber(indexes[FULLTEXT_INDEX_POS]);
  for (size_t p = 0; p < fields.size(); ++p) fields[p].FieldNum = static_cast<uint16_t>(p + 1);
}

}  // namespace korval
