#pragma once
// How a record becomes a key of an index, and how two keys compare.
//
// A key is KeySize bytes: for each key field one null byte (1 when the field
// has a value, 0 when blank) and the field's byte-comparable key form
// (values/key_encoding.h) over exactly the field's key size; then, for a
// non-unique index, the record ID as 4 key bytes, so that equal values sort
// by record ID. Descending fields are stored as they are: the comparison
// inverts them.
//
// The full-text key (position 31, 68 bytes):
//   offset  size  content
//   0       1     1
//   1       2     field number, big-endian
//   3       61    the word, at most 60 bytes, upper-cased, zero-padded
//   64      4     record ID, key bytes

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_encoding.h"

namespace korval {

// Record offsets of the pseudo-fields' values.
constexpr size_t RECORDID_OFFSET = 5;
constexpr size_t RECORDHASH_OFFSET = 9;

// The key bytes of one key field after its null byte, or -1 for a number
// that names no table field. `fields` holds field n at element n − 1.
int32_t KeyFieldKeySize(uint16_t fieldNumber, std::span<const TFieldDefinition> fields) noexcept;
// Σ (field key size + 1) over the definition's key fields, without suffix.
size_t KeyLength(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields);

// Compares keys of one index; built once per index and table.
class TKeyComparer {
public:
  TKeyComparer(const TIndexDefinition& definition, uint8_t indexPos,
               std::span<const TFieldDefinition> fields, int32_t localeID);

  // −1, 0 or 1 over the first compareLength bytes (KeySize for whole keys).
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t compareLength) const;
  // Whole keys compare as unsigned bytes left to right (no locale, no
  // descending field, not the full-text index).
  bool PlainBytes() const noexcept { return FPlainBytes && !FFullText; }

private:
  struct TSpan {
    uint16_t KeySize;  // value bytes after the null byte
    bool Descending;
    bool IsString;
  };
  int CompareFullText(const uint8_t* left, const uint8_t* right, size_t length) const;
  std::span<const TSpan> Spans() const noexcept { return {FSpans.data(), FSpanCount}; }

  bool FFullText;
  int32_t FLocaleID;
  // Held in place: a cursor builds its comparer at each open, and a key has
  // at most MAX_KEY_FIELDS fields.
  std::array<TSpan, MAX_KEY_FIELDS> FSpans{};
  size_t FSpanCount = 0;
  // Every field compares byte by byte and ascending: the key compares as
  // one run of bytes.
  bool FPlainBytes = false;
};

// The key of an index over RecordID alone (the automatic primary index)
// for the record with ID `recordID`: RECORDID_KEY_SIZE bytes into `key`,
// the null byte set, then the ID in key form.
inline void BuildRecordIDKey(int32_t recordID, uint8_t* key) noexcept {
  key[0] = 1;
  IntegerToKeyBytes(recordID, key + 1);
}

// Builds the key of `record` (a record buffer) for the definition into
// `key` (KeySize bytes). Raises the locale error for a case-insensitive
// index under a locale the engine does not list, and the data file's
// corruption error (with `names`) for a stored value no key can hold (BCD
// bytes that are no number).
void BuildIndexKey(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields,
                   int32_t localeID, const uint8_t* record, std::span<uint8_t> key,
                   const TErrorNames& names = {});

// BuildIndexKey for many records of one index: each key field's place and
// form are found once, and the fields of a fixed-size integer form are
// encoded without the general encoder. A key whose parts write every byte
// is not zero-filled first.
class TKeyBuilder {
public:
  // `fields` outlive the builder.
  TKeyBuilder(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields,
              int32_t localeID);

  size_t KeySize() const noexcept { return FKeySize; }
  // The bytes BuildIndexKey(definition, fields, localeID, record, key,
  // names) gives, into `key` (KeySize() bytes).
  void Build(const uint8_t* record, uint8_t* key, const TErrorNames& names = {}) const;

private:
  enum class TForm : uint8_t { RecordID, RecordHash, Integer, SmallInt, Word, LargeInt, General };
  struct TPart {
    TForm Form;
    uint32_t At;                    // of the part's null byte in the key
    const TFieldDefinition* Field;  // null for RecordID and RecordHash
  };

  std::vector<TPart> FParts;
  size_t FKeySize = 0;
  bool FCaseInsensitive = false;
  int32_t FLocaleID = 0;
  bool FSuffix = false;  // a non-unique key's RecordID at its end
  bool FFill = true;     // some byte is left to the zero fill
};

// Whether records `a` and `b` give the same key for the definition: every
// byte BuildIndexKey reads of them (each key field's null byte and value,
// the record ID, the record hash) is equal. False does not say the keys
// differ.
bool SameKeySource(const TIndexDefinition& definition, std::span<const TFieldDefinition> fields,
                   const uint8_t* a, const uint8_t* b) noexcept;

// The bytes SameKeySource compares, found once for a definition and field
// list: appended to `runs` as runs of ascending offset, overlapping and
// touching ones joined. SameBytesInRuns(runs, a, b) then answers as
// SameKeySource(definition, fields, a, b) does.
struct TByteRun {
  uint32_t Offset = 0;
  uint32_t Length = 0;
};
void AppendKeySourceRuns(const TIndexDefinition& definition,
                         std::span<const TFieldDefinition> fields, std::vector<TByteRun>& runs);
bool SameBytesInRuns(std::span<const TByteRun> runs, const uint8_t* a, const uint8_t* b) noexcept;

// Builds a full-text key (FULLTEXT_KEY_SIZE bytes) of `word` in field
// `fieldNumber` of the record with `recordID`.
void BuildFullTextKey(uint16_t fieldNumber, std::string_view word, int32_t recordID,
                      int32_t localeID, std::span<uint8_t> key);

}  // namespace korval
