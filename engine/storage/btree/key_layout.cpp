/*
 * Builds the byte keys of index entries from records, compares such keys, and tells whether two
 * records hold the same key bytes at their source. A key is a run of fields in definition order,
 * each a leading byte (0 for null, 1 for a value) and a fixed number of value bytes. BuildIndexKey
 * works out that layout on each call, while TKeyBuilder works it out once and replays it per
 * record, so both must place fields alike. ForEachKeySourceRun names the record bytes they read
 * and must change with them. Full-text keys have a fixed layout of their own, written by
 * BuildFullTextKey and read by CompareFullText.
 */
#include "engine/storage/btree/key_layout.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/key_encoding.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

constexpr size_t FULLTEXT_PREFIX = 3;                                        // 1 and field number
constexpr size_t FULLTEXT_SUFFIX_AT = FULLTEXT_PREFIX + FULLTEXT_WORD_WIDTH;  // 64

std::string_view Text(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// Whether n bytes at a and b are equal, a word at a time: a key field's few
// bytes are compared in less than a call of memcmp takes. The last word
// read may overlap the one before it, so that the odd bytes after the whole
// words take one more load rather than a loop of their own. (Equal words
// decode equal in any byte order.)
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) noexcept {
  if (n >= 8) {
    // With n = 13 the loop compares bytes 0 to 7 and leaves n = 5, and the final load then covers
    // bytes 5 to 12.
    for (; n > 8; a += 8, b += 8, n -= 8)
      if (DecodeFixed64(a) != DecodeFixed64(b)) return false;
    // The last eight bytes of the n (n is 1 to 8 here, and eight bytes lie
    // before a + n).
    return DecodeFixed64(a + n - 8) == DecodeFixed64(b + n - 8);
  }
  if (n >= 4)
    return DecodeFixed32(a) == DecodeFixed32(b) &&
           DecodeFixed32(a + n - 4) == DecodeFixed32(b + n - 4);
  // One to three bytes: the first, the middle and the last cover them.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// Key fields in list order: up to the first 0.
template <typename Visit>
void ForEachKeyField(const TIndexDefinition& definition, Visit&& visit) {
  // The bound is tested before the element is read, so a list that fills every slot and has no
  // closing 0 still ends.
  for (size_t i = 0; i < MAX_KEY_FIELDS && definition.KeyFields[i] != 0; ++i)
    visit(i, definition.KeyFields[i]);
}

}  // namespace

// Gives the value bytes a field takes in a key, without its leading byte, or -1 for a number that
// names no field. Field numbers count from 1. The two record pseudo-fields are tested first
// because they have no entry in fields.
int32_t KeyFieldKeySize(uint16_t fieldNumber, std::span<const TFieldDefinition> fields) noexcept {
  if (fieldNumber == RECORDID_FIELD) return RECORDID_KEY_SIZE - 1;
  if (fieldNumber == RECORDHASH_FIELD) return RECORDHASH_KEY_SIZE - 1;
  if (fieldNumber == 0 || fieldNumber > fields.size()) return -1;
  return GetFieldKeySize(fields[fieldNumber - 1]);
}

// Adds one leading byte to each field's size, so a field of key size 4 counts as 5. The record ID
// suffix of a non-unique key is not part of the sum.
size_t KeyLength(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields) {
  size_t sum = 0;
  ForEachKeyField(definition, [&](size_t, uint16_t field) {
    sum += size_t(std::max(KeyFieldKeySize(field, fields), 0)) + 1;
  });
  return sum;
}

TKeyComparer::TKeyComparer(const TIndexDefinition& definition, uint8_t indexPos,
                           std::span<const TFieldDefinition> fields, int32_t localeID)
    : FFullText(indexPos == FULLTEXT_INDEX_POS), FLocaleID(localeID) {
  ForEachKeyField(definition, [&](size_t i, uint16_t field) {
    // The range test keeps fields[field - 1] from being read for a pseudo-field.
    const bool isString =
        field <= fields.size() && field != 0 && fields[field - 1].DataType == DATATYPE_STRING;
    // Without the max, a size of -1 would turn into 65535 in the cast.
    FSpans[FSpanCount++] = {static_cast<uint16_t>(std::max(KeyFieldKeySize(field, fields), 0)),
                            definition.KeyDescendingFields[i], isString};
  });
  const std::span<const TSpan> spans = Spans();
  // When no span is descending and no string needs a locale, one byte comparison of the whole key
  // gives the order, and CompareKeys skips the walk over the spans.
  FPlainBytes = !FFullText && std::none_of(spans.begin(), spans.end(), [&](const TSpan& span) {
    return span.Descending || (FLocaleID != 0 && span.IsString);
  });
}

// Compares in three steps: the prefix as bytes, the word by locale, the rest as bytes. A shorter
// length cuts whichever part it falls in: at 40, the word part is 40 - 3 = 37 bytes and the suffix
// is not looked at.
int TKeyComparer::CompareFullText(const uint8_t* left, const uint8_t* right, size_t length) const {
  int result = CompareKeyBytes(left, right, std::min(length, FULLTEXT_PREFIX), false);
  if (result != 0 || length <= FULLTEXT_PREFIX) return result;
  const size_t word = std::min(length, FULLTEXT_SUFFIX_AT) - FULLTEXT_PREFIX;
  result = CompareLocaleStr(FLocaleID, Text(left + FULLTEXT_PREFIX, word),
                            Text(right + FULLTEXT_PREFIX, word), word, false);
  if (result != 0 || length <= FULLTEXT_SUFFIX_AT) return result;
  return CompareKeyBytes(left + FULLTEXT_SUFFIX_AT, right + FULLTEXT_SUFFIX_AT,
                         length - FULLTEXT_SUFFIX_AT, false);
}

// Returns the order of the first compareLength bytes, where 0 means equal that far. The length may
// end inside a field: with key sizes 4 and 10 and a length of 8, the first span uses 5 bytes and
// the second its leading byte and 2 value bytes.
int TKeyComparer::CompareKeys(const uint8_t* left, const uint8_t* right,
                              size_t compareLength) const {
  if (FFullText) return CompareFullText(left, right, compareLength);
  if (FPlainBytes) return CompareKeyBytes(left, right, compareLength, false);
  size_t at = 0;
  for (const TSpan& span : Spans()) {
    if (at >= compareLength) return 0;
    const size_t remaining = compareLength - at;
    int result;
    size_t used;
    if (FLocaleID != 0 && span.IsString) {
      // The leading byte is settled apart from the text, so a null is never ordered against a
      // value by the locale's rules.
      result = CompareKeyBytes(left + at, right + at, 1, span.Descending);
      used = 1;
      if (result == 0 && remaining > 1) {
        const size_t n = std::min<size_t>(span.KeySize, remaining - 1);
        result =
            CompareLocaleStr(FLocaleID, Text(left + at + 1, n), Text(right + at + 1, n), n, false);
        // The locale comparison is not passed the span's direction, so its sign is turned here.
        if (span.Descending) result = -result;
        used += n;
      }
    } else {
      used = std::min<size_t>(size_t(span.KeySize) + 1, remaining);
      result = CompareKeyBytes(left + at, right + at, used, span.Descending);
    }
    if (result != 0) return result;
    at += used;
  }
  if (at >= compareLength) return 0;
  // What follows the fields, such as the record ID suffix, is compared ascending even if the
  // fields are descending.
  return CompareKeyBytes(left + at, right + at, compareLength - at, false);
}

// The key span must hold at least definition.KeySize bytes. Bytes that no field or suffix writes
// stay zero, so equal records give equal keys to the last byte.
void BuildIndexKey(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields,
                   int32_t localeID, const uint8_t* record, std::span<uint8_t> key,
                   const TErrorNames& names) {
  key = key.first(definition.KeySize);
  std::fill(key.begin(), key.end(), uint8_t{0});
  size_t at = 0;
  ForEachKeyField(definition, [&](size_t, uint16_t field) {
    const int32_t size = KeyFieldKeySize(field, fields);
    // This leaves only the visitor: a field that is unknown or does not fit is passed over without
    // moving at, and the walk goes on with the next one.
    if (size < 0 || at + size_t(size) + 1 > key.size()) return;
    uint8_t* dest = key.data() + at;
    if (field == RECORDID_FIELD) {
      BuildRecordIDKey(static_cast<int32_t>(DecodeFixed32(record + RECORDID_OFFSET)), dest);
    } else if (field == RECORDHASH_FIELD) {
      dest[0] = 1;
      std::memcpy(dest + 1, record + RECORDHASH_OFFSET, RECORDHASH_KEY_SIZE - 1);
    } else {
      const TFieldDefinition& f = fields[field - 1];
      // Any nonzero byte in the record becomes 1, so differing marks for "has a value" do not make
      // keys differ.
      dest[0] = record[f.Offset] != 0 ? 1 : 0;
      try {
        BuildFieldKeyValue(f, record + f.Offset + 1, dest, definition.KeyCaseInsensitive, localeID);
      } catch (const rtl::EConvertError&) {
        RaiseError(KORVAL_FILECORRUPT, names);
      }
    }
    at += size_t(size) + 1;
  });
  // The suffix sits at the very end of the key, not right after the fields, and is left out when
  // it would overlap them.
  if (!definition.KeyUnique && key.size() >= at + KEY_SUFFIX_SIZE) {
    IntegerToKeyBytes(static_cast<int32_t>(DecodeFixed32(record + RECORDID_OFFSET)),
                      key.data() + key.size() - KEY_SUFFIX_SIZE);
  }
}

// Works out each field's place and the way to write it. Parts keep pointers into fields, so that
// array must outlive the builder.
TKeyBuilder::TKeyBuilder(const TIndexDefinition& definition,
                         std::span<const TFieldDefinition> fields, int32_t localeID)
    : FKeySize(definition.KeySize),
      FCaseInsensitive(definition.KeyCaseInsensitive),
      FLocaleID(localeID) {
  // The places BuildIndexKey gives the fields, and the bytes each part
  // writes whole.
  std::vector<bool> written(FKeySize, false);
  const auto write = [&](size_t from, size_t count) {
    std::fill(written.begin() + static_cast<ptrdiff_t>(from),
              written.begin() + static_cast<ptrdiff_t>(from + count), true);
  };
  size_t at = 0;
  ForEachKeyField(definition, [&](size_t, uint16_t number) {
    const int32_t size = KeyFieldKeySize(number, fields);
    if (size < 0 || at + size_t(size) + 1 > FKeySize) return;
    TPart part{TForm::General, static_cast<uint32_t>(at), nullptr};
    if (number == RECORDID_FIELD) {
      part.Form = TForm::RecordID;
    } else if (number == RECORDHASH_FIELD) {
      part.Form = TForm::RecordHash;
    } else {
      const TFieldDefinition& field = fields[number - 1];
      part.Field = &field;
      // A direct form is chosen only if the key size matches what that form writes; otherwise the
      // part stays General and goes through BuildFieldKeyValue.
      switch (field.DataType) {
        case DATATYPE_DATE:
        case DATATYPE_INTEGER:
        case DATATYPE_TIME:
          if (size == 4) part.Form = TForm::Integer;
          break;
        case DATATYPE_SMALLINT:
          if (size == 2) part.Form = TForm::SmallInt;
          break;
        case DATATYPE_BOOLEAN:
        case DATATYPE_WORD:
          if (size == 2) part.Form = TForm::Word;
          break;
        case DATATYPE_LARGEINT:
          if (size == 8) part.Form = TForm::LargeInt;
          break;
        default:
          break;
      }
    }
    // General parts are not marked as written, so a key with one is always zeroed first.
    if (part.Form != TForm::General) write(at, size_t(size) + 1);
    FParts.push_back(part);
    at += size_t(size) + 1;
  });
  FSuffix = !definition.KeyUnique && FKeySize >= at + KEY_SUFFIX_SIZE;
  if (FSuffix) write(FKeySize - KEY_SUFFIX_SIZE, KEY_SUFFIX_SIZE);
  // A unique key of two 4-byte integers with KeySize 10 has all its bytes marked and needs no
  // zeroing; with KeySize 12, bytes 10 and 11 are unmarked and it does.
  FFill = std::find(written.begin(), written.end(), false) != written.end();
}

// Here key is a bare pointer that must have room for FKeySize bytes. It may hold old data, since
// the bytes not zeroed are all overwritten below.
void TKeyBuilder::Build(const uint8_t* record, uint8_t* key, const TErrorNames& names) const {
  if (FFill) std::memset(key, 0, FKeySize);
  for (const TPart& part : FParts) {
    uint8_t* dest = key + part.At;
    // The two record forms are handled before part.Field is used, because it is null for them.
    if (part.Form == TForm::RecordID) {
      BuildRecordIDKey(static_cast<int32_t>(DecodeFixed32(record + RECORDID_OFFSET)), dest);
      continue;
    }
    if (part.Form == TForm::RecordHash) {
      dest[0] = 1;
      std::memcpy(dest + 1, record + RECORDHASH_OFFSET, RECORDHASH_KEY_SIZE - 1);
      continue;
    }
    const TFieldDefinition& field = *part.Field;
    const uint8_t* value = record + field.Offset;
    dest[0] = value[0] != 0 ? 1 : 0;
    switch (part.Form) {
      case TForm::Integer:
        IntegerToKeyBytes(static_cast<int32_t>(DecodeFixed32(value + 1)), dest + 1);
        break;
      case TForm::SmallInt:
        SmallIntToKeyBytes(static_cast<int16_t>(DecodeFixed16(value + 1)), dest + 1);
        break;
      case TForm::Word:
        WordToKeyBytes(DecodeFixed16(value + 1), dest + 1);
        break;
      case TForm::LargeInt:
        LargeIntToKeyBytes(static_cast<int64_t>(DecodeFixed64(value + 1)), dest + 1);
        break;
      default:
        try {
          BuildFieldKeyValue(field, value + 1, dest, FCaseInsensitive, FLocaleID);
        } catch (const rtl::EConvertError&) {
          RaiseError(KORVAL_FILECORRUPT, names);
        }
        break;
    }
  }
  if (FSuffix) {
    IntegerToKeyBytes(static_cast<int32_t>(DecodeFixed32(record + RECORDID_OFFSET)),
                      key + FKeySize - KEY_SUFFIX_SIZE);
  }
}

namespace {

// Each run of record bytes BuildIndexKey reads for the definition, as
// visit(offset, length): the record ID of a non-unique key's suffix first,
// then each key field's null byte and value (a number that names no field
// reads none).
template <typename Visit>
void ForEachKeySourceRun(const TIndexDefinition& definition,
                         std::span<const TFieldDefinition> fields, Visit&& visit) {
  if (!definition.KeyUnique) visit(RECORDID_OFFSET, size_t{4});
  ForEachKeyField(definition, [&](size_t, uint16_t field) {
    if (field == RECORDID_FIELD)
      visit(RECORDID_OFFSET, size_t{4});
    else if (field == RECORDHASH_FIELD)
      visit(RECORDHASH_OFFSET, size_t{RECORDHASH_KEY_SIZE - 1});
    else if (field != 0 && field <= fields.size())
      visit(size_t{fields[field - 1].Offset}, size_t{fields[field - 1].DataSize} + 1);
  });
}

}  // namespace

// Equal source bytes mean equal keys under one definition and locale, but the reverse does not
// hold: null bytes of 1 and 2 differ here, yet both give a leading 1.
bool SameKeySource(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields,
                   const uint8_t* a, const uint8_t* b) noexcept {
  bool equal = true;
  ForEachKeySourceRun(definition, fields, [&](size_t offset, size_t length) {
    // The visitor cannot stop the walk, so once a run differs the flag spares the remaining
    // comparisons.
    equal = equal && SameBytes(a + offset, b + offset, length);
  });
  return equal;
}

// Appends one definition's runs, sorted and merged among themselves; runs already in the vector
// are left as they are.
void AppendKeySourceRuns(const TIndexDefinition& definition,
                         std::span<const TFieldDefinition> fields, std::vector<TByteRun>& runs) {
  const size_t first = runs.size();
  ForEachKeySourceRun(definition, fields, [&](size_t offset, size_t length) {
    runs.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
  });
  // Taken only after the last push_back, which may move the vector's storage and invalidate
  // iterators.
  const auto mine = runs.begin() + static_cast<ptrdiff_t>(first);
  std::sort(mine, runs.end(),
            [](const TByteRun& x, const TByteRun& y) { return x.Offset < y.Offset; });
  // Overlapping or touching runs become one.
  auto last = mine;
  // Merges in place, with last as the end of the kept runs. Offset and length pairs (0, 4), (4,
  // 5), (20, 3) become (0, 9), (20, 3).
  for (auto run = mine; run != runs.end(); ++run) {
    if (run == mine) continue;
    if (run->Offset <= last->Offset + last->Length) {
      // The max matters when a run lies inside the last one: (12, 4) within (10, 20) would
      // otherwise shorten it to 6.
      last->Length = std::max(last->Length, run->Offset + run->Length - last->Offset);
    } else {
      *++last = *run;
    }
  }
  // With nothing appended, last is already the end, and last + 1 would go past it.
  if (mine != runs.end()) runs.erase(last + 1, runs.end());
}

// An empty list of runs counts as equal.
bool SameBytesInRuns(std::span<const TByteRun> runs, const uint8_t* a, const uint8_t* b) noexcept {
  for (const TByteRun& run : runs)
    if (!SameBytes(a + run.Offset, b + run.Offset, run.Length)) return false;
  return true;
}

// The key span must hold at least FULLTEXT_KEY_SIZE bytes. The zero fill pads short words, so the
// record ID always starts at the same place.
void BuildFullTextKey(uint16_t fieldNumber, std::string_view word, int32_t recordID,
                      int32_t localeID, std::span<uint8_t> key) {
  key = key.first(FULLTEXT_KEY_SIZE);
  std::fill(key.begin(), key.end(), uint8_t{0});
  key[0] = 1;
  WordToKeyBytes(fieldNumber, key.data() + 1);
  // The word's bytes as they were split, a double-byte character cut in two
  // included: the keys must be those that tables already written hold.
  const size_t n = std::min(word.substr(0, word.find('\0')).size(), FULLTEXT_WORD_WIDTH);
  // The word ends at its first zero byte or at the field's width, so a 70-byte word keeps its
  // first 61 bytes.
  std::memcpy(key.data() + FULLTEXT_PREFIX, word.data(), n);
  // Upper-casing works on the copy in the key, after the cut, and leaves the caller's word as it
  // was.
  LocaleUpperCase(localeID, reinterpret_cast<char*>(key.data() + FULLTEXT_PREFIX), n);
  IntegerToKeyBytes(recordID, key.data() + FULLTEXT_SUFFIX_AT);
}

}  // namespace korval
