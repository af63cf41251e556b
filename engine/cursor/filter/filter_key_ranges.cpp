/*
 * Turns a comparison with a constant into a begin and an end key, and walks an index between the
 * two to mark, list or count its records. The constructor works out where each field lies in a key
 * and how the locale orders its characters; padding and stepping of keys rely on both.
 * BuildFilterRangeKeys moves the constant's key past itself where the operator excludes it, then
 * pads both bounds so that they take in whatever follows the compared part. The walks treat a
 * begin key above the end key as an empty range. They return false when the tree asks for a retry,
 * and the caller must then start again.
 */
#include "engine/cursor/filter/filter_key_ranges.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/expr/tree/exp_tree.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

namespace {

// Full-text keys: 1, the field number (2 bytes), the word, the RecordID.
constexpr uint16_t FULLTEXT_WORD_AT = 3;
// The last byte of the word, itself included.
constexpr uint16_t FULLTEXT_WORD_END = 63;
constexpr uint16_t FULLTEXT_RECORDID_AT = 64;

bool IsOrdering(TExpOperator op) { return op == eoGT || op == eoLT || op == eoGE || op == eoLE; }

}  // namespace

TFilterKeyRanges::TFilterKeyRanges(const TIndexDefinition& index, uint8_t indexPos,
                                   std::span<const TFieldDefinition> fields, int32_t localeID)
    : FComparer(index, indexPos, fields, localeID),
      FLocaleID(localeID),
      FKeySize(index.KeySize),
      FFullText(indexPos == FULLTEXT_INDEX_POS) {
  // Each field takes one null byte and then its value. Fields of 4 and 10 bytes start at offsets 0
  // and 5, and the RecordID suffix, if there is one, starts at 16. A full-text key has a fixed
  // layout instead and gets no spans.
  uint16_t offset = 0;
  for (size_t i = 0; i < MAX_KEY_FIELDS && index.KeyFields[i] != 0 && !FFullText; ++i) {
    const uint16_t field = index.KeyFields[i];
    // A field without a key size counts as width 0, which leaves just its null byte.
    const int32_t width = std::max(KeyFieldKeySize(field, fields), 0);
    const bool isString =
        field != 0 && field <= fields.size() && fields[field - 1].DataType == DATATYPE_STRING;
    FSpans.push_back(
        {offset, static_cast<uint16_t>(width), isString, index.KeyDescendingFields[i]});
    offset = static_cast<uint16_t>(offset + 1 + width);
  }
  // The locale's 256 characters in collation order (stable: equal
  // characters keep their byte order).
  std::iota(FCharMap.begin(), FCharMap.end(), uint8_t{0});
  // Without a locale the map stays in byte order.
  if (FLocaleID != 0)
    std::stable_sort(FCharMap.begin(), FCharMap.end(),
                     [&](uint8_t a, uint8_t b) { return CompareLocaleChars(FLocaleID, a, b) < 0; });
}

// ---------------------------------------------------------------------------
// Positions and characters

const TFilterKeyRanges::TKeySpan* TFilterKeyRanges::SpanAt(uint16_t position) const {
  // The null byte belongs to its field's span. A position behind the last field, in the RecordID
  // suffix, has no span, and callers then treat it as an ascending number.
  for (const TKeySpan& span : FSpans)
    if (position >= span.Offset && position <= span.Offset + span.Width) return &span;
  return nullptr;
}

bool TFilterKeyRanges::IsKeyPositionString(uint16_t position) const {
  if (FFullText) return position >= FULLTEXT_WORD_AT && position <= FULLTEXT_WORD_END;
  const TKeySpan* span = SpanAt(position);
  // The null byte of a string field is stepped as a number, as it holds a flag and no character.
  return span != nullptr && span->IsString && position > span->Offset;
}

bool TFilterKeyRanges::IsKeyPositionDescending(uint16_t position) const {
  if (FFullText) return false;
  const TKeySpan* span = SpanAt(position);
  return span != nullptr && span->Descending;
}

bool TFilterKeyRanges::IsLowestChar(uint8_t ch) const {
  // Compared by collation, since several characters can rank equal to the first one in the map.
  return CompareLocaleChars(FLocaleID, ch, FCharMap.front()) == 0;
}

bool TFilterKeyRanges::IsHighestChar(uint8_t ch) const {
  return CompareLocaleChars(FLocaleID, ch, FCharMap.back()) == 0;
}

uint8_t TFilterKeyRanges::CharMapIndex(uint8_t ch) const {
  const auto it = std::find(FCharMap.begin(), FCharMap.end(), ch);
  return it == FCharMap.end() ? 0 : static_cast<uint8_t>(it - FCharMap.begin());
}

uint8_t TFilterKeyRanges::PriorChar(uint8_t ch) const {
  int i = CharMapIndex(ch);
  uint8_t result = FCharMap.front();
  // Characters that sort equal to `ch` are passed over, as a step to one of them would not change
  // the key's place. With none lower, the result is the first character of the map.
  for (--i; i >= 0; --i) {
    result = FCharMap[static_cast<size_t>(i)];
    if (CompareLocaleChars(FLocaleID, result, ch) != 0) break;
  }
  return result;
}

uint8_t TFilterKeyRanges::NextChar(uint8_t ch) const {
  int i = CharMapIndex(ch);
  uint8_t result = FCharMap.back();
  // In a collation that treats A and a alike, the step up from A passes a and goes on to the next
  // letter.
  for (++i; i < 256; ++i) {
    result = FCharMap[static_cast<size_t>(i)];
    if (CompareLocaleChars(FLocaleID, result, ch) != 0) break;
  }
  return result;
}

// The filler that sorts first in key order. On a descending field that is the highest byte or
// character, since the order is turned over.
uint8_t TFilterKeyRanges::LowValue(const TKeySpan& span) const {
  const uint8_t ascending = span.IsString ? FCharMap.front() : 0;
  const uint8_t descending = span.IsString ? FCharMap.back() : 255;
  return span.Descending ? descending : ascending;
}

uint8_t TFilterKeyRanges::HighValue(const TKeySpan& span) const {
  const uint8_t ascending = span.IsString ? FCharMap.back() : 255;
  const uint8_t descending = span.IsString ? FCharMap.front() : 0;
  return span.Descending ? descending : ascending;
}

// ---------------------------------------------------------------------------
// Filling

void TFilterKeyRanges::PadKey(uint8_t* key, uint16_t kept, bool high) const {
  // Fills everything after the first `kept` bytes, so that the key sorts before (or after) the
  // keys that share those bytes.
  if (FFullText) {
    const uint8_t ch = high ? FCharMap.back() : FCharMap.front();
    // `kept` counts one leading byte plus the characters, but a full-text word starts at byte 3,
    // hence the shift by 2. For a prefix of 3 characters `kept` is 4, the word's prefix fills
    // bytes 3 to 5, and the filling starts at 6.
    const uint16_t from = kept == 0 ? FULLTEXT_WORD_AT : static_cast<uint16_t>(kept + 2);
    for (uint16_t i = from; i <= FULLTEXT_WORD_END; ++i) key[i] = ch;
    for (uint16_t i = FULLTEXT_RECORDID_AT; i < FKeySize; ++i) key[i] = high ? 255 : 0;
    return;
  }
  uint16_t end = 0;
  for (const TKeySpan& span : FSpans) {
    const uint8_t fill = high ? HighValue(span) : LowValue(span);
    end = static_cast<uint16_t>(span.Offset + 1 + span.Width);
    // A field that lies wholly inside the kept part is skipped, because the start is then already
    // past its end.
    for (uint16_t i = std::max(span.Offset, kept); i < end && i < FKeySize; ++i) key[i] = fill;
  }
  // The RecordID suffix of a non-unique key.
  for (uint16_t i = std::max(end, kept); i < FKeySize; ++i) key[i] = high ? 255 : 0;
}

void TFilterKeyRanges::SetExtremeKey(uint8_t* key, bool high) const {
  // Writes the whole key, null bytes included, so nothing of its earlier content remains.
  if (FFullText) {
    std::memset(key, high ? 255 : 0, FULLTEXT_WORD_AT);
    std::memset(key + FULLTEXT_WORD_AT, high ? FCharMap.back() : FCharMap.front(),
                FULLTEXT_RECORDID_AT - FULLTEXT_WORD_AT);
    std::memset(key + FULLTEXT_RECORDID_AT, high ? 255 : 0, FKeySize - FULLTEXT_RECORDID_AT);
    return;
  }
  uint16_t end = 0;
  for (const TKeySpan& span : FSpans) {
    // Non-null keys sort after null ones; a descending field turns that over.
    key[span.Offset] = (high != span.Descending) ? 1 : 0;
    std::memset(key + span.Offset + 1, high ? HighValue(span) : LowValue(span), span.Width);
    end = static_cast<uint16_t>(span.Offset + 1 + span.Width);
  }
  // A key without a RecordID suffix ends with its last field, and nothing is left to fill.
  if (end < FKeySize) std::memset(key + end, high ? 255 : 0, FKeySize - end);
}

// ---------------------------------------------------------------------------
// Stepping

void TFilterKeyRanges::StepKey(uint8_t* key, uint16_t& position, uint16_t limit, bool up) const {
  // Going up in key order raises an ascending byte and lowers a descending
  // one; a byte at its end wraps to the other end and carries leftwards.
  const auto atEnd = [&](uint16_t pos) {
    // Whether a byte is at its end depends on its kind and direction: a character is judged by
    // collation, a number byte by 0 or 255.
    const bool isString = IsKeyPositionString(pos);
    const bool toward = up != IsKeyPositionDescending(pos);  // toward the high byte values
    if (isString) return toward ? IsHighestChar(key[pos]) : IsLowestChar(key[pos]);
    return key[pos] == (toward ? 255 : 0);
  };
  // Works like a carry in addition: stepping the bytes 1, 0, 255 up from position 2 wraps the last
  // to 0 and raises the one before, giving 1, 1, 0. Position 0 is not wrapped in this loop, and
  // `position` is left where the carry stopped.
  while (position != 0 && atEnd(position)) {
    const bool isString = IsKeyPositionString(position);
    const bool toward = up != IsKeyPositionDescending(position);
    if (isString)
      key[position] = toward ? FCharMap.front() : FCharMap.back();
    else
      key[position] = toward ? 0 : 255;
    --position;
  }
  const bool isString = IsKeyPositionString(position);
  const bool toward = up != IsKeyPositionDescending(position);
  if (atEnd(position)) {
    // Nothing to carry into: the key goes to the end of its prefix.
    if (isString) {
      if (up)
        PadKeyHigh(key, limit);
      else
        PadKeyLow(key, limit);
    } else {
      std::memset(key, toward ? 255 : 0, limit);
    }
    return;
  }
  if (isString)
    key[position] = toward ? NextChar(key[position]) : PriorChar(key[position]);
  else
    key[position] = static_cast<uint8_t>(key[position] + (toward ? 1 : -1));
}

void TFilterKeyRanges::IncrementKey(uint8_t* key, uint16_t& position, uint16_t limit) const {
  StepKey(key, position, limit, true);
}

void TFilterKeyRanges::DecrementKey(uint8_t* key, uint16_t& position, uint16_t limit) const {
  StepKey(key, position, limit, false);
}

void TFilterKeyRanges::SetKeyAfter(uint8_t* key, const uint8_t* reference,
                                   uint16_t significantLength, uint8_t dataType) const {
  // `key` must already hold the same constant as `reference`: it is stepped in place, and the
  // reference serves to check that it really moved.
  StepPast(key, reference, significantLength, dataType, true);
}

void TFilterKeyRanges::SetKeyBefore(uint8_t* key, const uint8_t* reference,
                                    uint16_t significantLength, uint8_t dataType) const {
  StepPast(key, reference, significantLength, dataType, false);
}

void TFilterKeyRanges::StepPast(uint8_t* key, const uint8_t* reference, uint16_t significantLength,
                                uint8_t dataType, bool up) const {
  const bool isString = dataType == DATATYPE_STRING;
  if (FLocaleID != 0 && isString) {
    // A step can sort equal under the collation: step until it does not
    // (bounded: at most once per character of the map and byte of the key).
    for (int guard = 0; guard < 256 * 8; ++guard) {
      // StepKey moves the position leftwards when it carries, so each round starts again at the
      // last significant byte.
      uint16_t position = static_cast<uint16_t>(significantLength - 1);
      StepKey(key, position, significantLength, up);
      const int c = FComparer.CompareKeys(key, reference, FKeySize);
      if (up ? c > 0 : c < 0) return;
    }
    return;
  }
  // For a number, the length leaves out the null byte: a width of 4 puts the last byte at position
  // 4, and the step may touch 5 bytes.
  uint16_t position = isString ? static_cast<uint16_t>(significantLength - 1) : significantLength;
  StepKey(key, position,
          isString ? significantLength : static_cast<uint16_t>(significantLength + 1), up);
}

// ---------------------------------------------------------------------------
// Range keys

void TFilterKeyRanges::BuildFilterRangeKeys(TExpOperator op, uint8_t dataType, bool includeNulls,
                                            bool nullConstant, uint8_t* endKey, uint8_t* beginKey,
                                            uint16_t partialLength, int32_t fieldKeyWidth) const {
  // On entry `beginKey` holds the constant, and for BETWEEN `endKey` holds the upper one;
  // otherwise `endKey` is written here. Both come back as inclusive bounds.
  const bool isString = dataType == DATATYPE_STRING;
  // The range is on the first field of the index, so that field's direction alone decides.
  const bool descending = !FSpans.empty() && FSpans.front().Descending;
  const uint16_t significant = partialLength > 0 ? static_cast<uint16_t>(partialLength + 1)
                                                 : static_cast<uint16_t>(fieldKeyWidth);
  // No number lies above or below NULL, so "at least" and "at most" NULL mean equal to NULL.
  if (!isString && nullConstant && (op == eoGE || op == eoLE)) op = eoEQ;
  if (IsOrdering(op)) {
    // On a descending index the larger values come first, so X > 5 asks for the keys before 5.
    if (descending) op = MirroredComparison(op);
    TKeyBuffer reference;
    std::memcpy(reference.data(), beginKey, FKeySize);
    if (op == eoGT) {
      // From a null constant, setting the null byte is enough: the padding below then begins at
      // the first non-null key.
      if (nullConstant && !descending)
        beginKey[0] = 1;
      else if (!nullConstant)
        SetKeyAfter(beginKey, reference.data(), significant, dataType);
    } else if (op == eoLT) {
      if (nullConstant && descending)
        beginKey[0] = 1;
      else if (!nullConstant)
        SetKeyBefore(beginKey, reference.data(), significant, dataType);
    }
    // A step past the highest (below the lowest) value a number field holds
    // carried into (borrowed from) the null byte: no non-null key lies
    // beyond the constant.
    const bool steppedPastAll = !isString && !nullConstant && beginKey[0] != reference[0];
    if (op == eoLT || op == eoLE) {
      // For the lower side the stepped constant is the end of the range, and the begin becomes the
      // lowest key there is.
      std::memcpy(endKey, beginKey, FKeySize);
      SetLowestKey(beginKey);
    } else {
      SetHighestKey(endKey);
    }
    // String fields are left alone here: their null keys rank with the lowest strings, so a "less
    // than" on an ascending field finds them as well.
    if (!includeNulls && !isString &&
        (op == eoGT || op == eoLT || ((op == eoGE || op == eoLE) && !nullConstant))) {
      // Null keys sort first (last on a descending field): keep them out.
      beginKey[0] = 1;
      endKey[0] = 1;
      if (steppedPastAll) {
        // The bounds are crossed on purpose, as begin above end is what the walks take for an
        // empty range.
        SetHighestKey(beginKey);
        SetLowestKey(endKey);
        return;
      }
    }
  } else if (op == eoEQ || op == eoNE) {
    // Both bounds start as the same key and the padding opens them up: for X = 5 they differ just
    // in what follows the field, which takes in each record with that value. Not equal to NULL
    // spans all non-null keys. Not equal to a value gives the same range as equal, and
    // EvaluateRange turns the result round.
    std::memcpy(endKey, beginKey, FKeySize);
    if (op == eoNE && nullConstant) {
      beginKey[0] = 1;
      endKey[0] = 1;
    }
  } else if ((op == eoBETWEEN || op == eoNOTBETWEEN) && descending) {
    // On a descending field the upper constant sorts first, so the two change places.
    TKeyBuffer swap;
    std::memcpy(swap.data(), beginKey, FKeySize);
    std::memcpy(beginKey, endKey, FKeySize);
    std::memcpy(endKey, swap.data(), FKeySize);
  }
  // The part of the key that is compared, null byte included: 1 byte for NULL, 4 for a prefix of 3
  // characters, 5 for a whole field of 4. For X > "abc" by prefix without a locale, the step gives
  // "abd", and low padding after byte 4 starts the range at the first key with that prefix.
  const uint16_t kept = nullConstant    ? 1
                        : partialLength ? static_cast<uint16_t>(partialLength + 1)
                                        : static_cast<uint16_t>(fieldKeyWidth + 1);
  PadKeyLow(beginKey, kept);
  PadKeyHigh(endKey, kept);
}

// ---------------------------------------------------------------------------
// Walks

bool TFilterKeyRanges::FindRangeStart(TIndexTree& tree, const uint8_t* beginKey,
                                      TLeafWalk& walk) const {
  const bool reached = tree.Descend(walk, [&](const TPage& page, int32_t& pos, int64_t&) {
    pos = tree.PageLowerBound(page, beginKey);
    return true;
  });
  if (!reached) return false;
  // The descent can land on the last key of a leaf that lies wholly below the begin key; the range
  // then starts on the next page, if at all. False covers both "no such key" and a retry, so
  // callers look at walk.Retry.
  if (CompareKeys(walk.Key(), beginKey) < 0) {
    if (!tree.GetNextPage(walk)) return false;
    if (CompareKeys(walk.Key(), beginKey) < 0) return false;
  }
  return true;
}

bool TFilterKeyRanges::BuildRangeBitmap(TIndexTree& tree, const uint8_t* beginKey,
                                        const uint8_t* endKey, TDataBitmap& bitmap) const {
  // True means the bitmap is the complete answer, even when empty. The bitmap must have its bit
  // count before the call.
  bitmap.ClearBits();
  if (CompareKeys(beginKey, endKey) > 0) return true;
  TLeafWalk walk;
  if (!FindRangeStart(tree, beginKey, walk)) return !walk.Retry;
  tree.MarkKeyRangeInBitmap(walk, bitmap, endKey);
  if (walk.Retry) {
    // An interrupted walk has marked just part of the range, so its bits are dropped before the
    // caller tries again.
    bitmap.ClearBits();
    return false;
  }
  return true;
}

bool TFilterKeyRanges::CollectRangeRecords(TIndexTree& tree, const uint8_t* beginKey,
                                           const uint8_t* endKey, int32_t recordCount,
                                           size_t limit, std::vector<int32_t>& records) const {
  if (CompareKeys(beginKey, endKey) > 0) return true;
  TLeafWalk walk;
  if (!FindRangeStart(tree, beginKey, walk)) return !walk.Retry;
  const size_t before = records.size();
  tree.VisitKeyRange(walk, endKey, [&](int32_t record) {
    if (record >= 1 && record <= recordCount) records.push_back(record);
    // Stops once there is one record more than the limit, which lets the caller tell "exactly the
    // limit" from "too many".
    return records.size() - before <= limit;
  });
  if (walk.Retry) {
    // Records that were in the list before the call stay; those of the broken walk go.
    records.resize(before);
    return false;
  }
  return true;
}

// The sequence number of the first key ≥ key (first) or the last key ≤ key;
// 0 when there is none.
bool TFilterKeyRanges::FindBound(TIndexTree& tree, const uint8_t* key, bool first,
                                 int64_t& sequence) const {
  // The sequence stays 0 on each path that finds no key. The return value tells only whether the
  // tree could be read without a retry.
  sequence = 0;
  TLeafWalk walk;
  const bool reached = tree.Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
    if (first)
      tree.PageLowerBoundCounted(page, key, pos, count);
    else
      tree.PageUpperBoundCounted(page, key, pos, count);
    return true;
  });
  if (walk.Retry) return false;
  if (!reached) return true;
  const int c = CompareKeys(walk.Key(), key);
  if (first ? c < 0 : c > 0) {
    // The page search can stop one key short of the bound, at the edge of a page. The wanted key
    // is then the first one on the next page, or the last on the prior one, and its number is one
    // more or one less.
    if (!(first ? tree.GetNextPage(walk) : tree.GetPriorPage(walk))) return !walk.Retry;
    const int d = CompareKeys(walk.Key(), key);
    if (first ? d < 0 : d > 0) return true;
    walk.Sequence += first ? 1 : -1;
  }
  sequence = walk.Sequence;
  return true;
}

bool TFilterKeyRanges::CountKeysInRange(TIndexTree& tree, const uint8_t* beginKey,
                                        const uint8_t* endKey, int32_t& count) const {
  count = 0;
  if (CompareKeys(beginKey, endKey) > 0) return true;
  int64_t first = 0;
  int64_t last = 0;
  if (!FindBound(tree, beginKey, true, first) || !FindBound(tree, endKey, false, last))
    return false;
  // If the begin bound is key 4 and the end bound key 9, the range holds 6 keys. When no key lies
  // between the bounds, the first can be 5 and the last 4, and the count stays 0.
  if (first > 0 && last > 0 && last >= first)
    count = static_cast<int32_t>(std::min<int64_t>(last - first + 1, INT32_MAX));
  return true;
}

}  // namespace korval
