#pragma once
// Key bounds of one comparison on one index, and the walks that turn a pair
// of bounds into a record bitmap or a key count.
//
// Key layout (ordinary index): per key field a null byte (0 null, 1 not
// null) and GetFieldKeySize value bytes in byte-comparable form; a
// non-unique index appends the 4-byte RecordID. A comparison between the
// index's first field and a constant becomes a begin key and an end key:
// the constant's key prefix (1 and the value's key form; 0 alone for NULL),
// stepped to the key just after (before) it for > (<), and filled after
// the bytes that matter with the lowest (begin) or highest (end) values of
// each field. "Lowest" and "highest" follow the index's order: a descending
// field fills with the high values where an ascending one takes the low.
//
// Strings are stepped in the collation order of the table's locale (its
// character map): a byte step can sort equal under a locale, so stepping
// repeats until the key sorts strictly after (before) the reference.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/values/data_locale.h"
#include "engine/storage/values/field_types.h"

namespace korval {

using TKeyBuffer = std::array<uint8_t, MAX_KEY_BUFFER_SIZE>;

class TFilterKeyRanges {
public:
  // `fields`: the table's fields (field n at element n - 1).
  TFilterKeyRanges(const TIndexDefinition& index, uint8_t indexPos,
                   std::span<const TFieldDefinition> fields, int32_t localeID);

  uint16_t KeySize() const noexcept { return FKeySize; }
  int CompareKeys(const uint8_t* left, const uint8_t* right) const {
    return FComparer.CompareKeys(left, right, FKeySize);
  }

  // On entry `beginKey` holds the constant's key prefix in a zero-filled
  // buffer; on exit both bounds of the keys that satisfy
  // "first field <op> constant" (eoEQ, eoNE: the keys equal to the
  // constant; with a partial length, those starting with its first
  // `partialLength` bytes).
  void BuildFilterRangeKeys(TExpOperator op, uint8_t dataType, bool includeNulls, bool nullConstant,
                            uint8_t* endKey, uint8_t* beginKey, uint16_t partialLength,
                            int32_t fieldKeyWidth) const;

  void PadKeyLow(uint8_t* key, uint16_t kept) const { PadKey(key, kept, false); }
  void PadKeyHigh(uint8_t* key, uint16_t kept) const { PadKey(key, kept, true); }
  void SetLowestKey(uint8_t* key) const { SetExtremeKey(key, false); }
  void SetHighestKey(uint8_t* key) const { SetExtremeKey(key, true); }
  // `key` becomes the first (last) key that sorts after (before)
  // `reference` when only its first `significantLength` bytes count.
  void SetKeyAfter(uint8_t* key, const uint8_t* reference, uint16_t significantLength,
                   uint8_t dataType) const;
  void SetKeyBefore(uint8_t* key, const uint8_t* reference, uint16_t significantLength,
                    uint8_t dataType) const;
  // One step of the byte at `position` with carry (borrow) to the left.
  void IncrementKey(uint8_t* key, uint16_t& position, uint16_t limit) const;
  void DecrementKey(uint8_t* key, uint16_t& position, uint16_t limit) const;

  // Null bytes and the RecordID suffix count as unsigned numbers.
  bool IsKeyPositionString(uint16_t position) const;
  bool IsKeyPositionDescending(uint16_t position) const;

  bool IsLowestChar(uint8_t ch) const;
  bool IsHighestChar(uint8_t ch) const;
  uint8_t PriorChar(uint8_t ch) const;
  uint8_t NextChar(uint8_t ch) const;
  uint8_t CharMapIndex(uint8_t ch) const;

  // Sets in `bitmap` (cleared first) the records of the keys from
  // beginKey to endKey; false when a page changed underneath (the caller
  // walks again).
  bool BuildRangeBitmap(TIndexTree& tree, const uint8_t* beginKey, const uint8_t* endKey,
                        TDataBitmap& bitmap) const;
  // Appends to `records`, in key order, the record numbers (those from 1 to
  // recordCount; others name no record) of the keys from beginKey to
  // endKey, and stops once it holds more than `limit`; false when a page
  // changed underneath (`records` is then as it was; the caller walks
  // again).
  bool CollectRangeRecords(TIndexTree& tree, const uint8_t* beginKey, const uint8_t* endKey,
                           int32_t recordCount, size_t limit, std::vector<int32_t>& records) const;
  // The number of keys from beginKey to endKey, from the lower-key counts;
  // false when a page changed underneath.
  bool CountKeysInRange(TIndexTree& tree, const uint8_t* beginKey, const uint8_t* endKey,
                        int32_t& count) const;

private:
  struct TKeySpan {
    uint16_t Offset;  // the null byte
    uint16_t Width;   // value bytes
    bool IsString;
    bool Descending;
  };
  void PadKey(uint8_t* key, uint16_t kept, bool high) const;
  void SetExtremeKey(uint8_t* key, bool high) const;
  const TKeySpan* SpanAt(uint16_t position) const;
  uint8_t LowValue(const TKeySpan& span) const;
  uint8_t HighValue(const TKeySpan& span) const;
  void StepKey(uint8_t* key, uint16_t& position, uint16_t limit, bool up) const;
  void StepPast(uint8_t* key, const uint8_t* reference, uint16_t significantLength,
                uint8_t dataType, bool up) const;
  // Puts `walk` on the first key ≥ beginKey; false when there is none
  // (walk.Retry: a page changed underneath).
  bool FindRangeStart(TIndexTree& tree, const uint8_t* beginKey, TLeafWalk& walk) const;
  bool FindBound(TIndexTree& tree, const uint8_t* key, bool first, int64_t& sequence) const;

  TKeyComparer FComparer;
  int32_t FLocaleID;
  uint16_t FKeySize;
  bool FFullText;
  std::vector<TKeySpan> FSpans;
  TLocaleCharMap FCharMap{};
};

}  // namespace korval
