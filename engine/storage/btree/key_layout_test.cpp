// Keys of an index: built from a record, compared per field (descending
// fields inverted, the record-ID suffix last), and the full-text key.

#include "engine/storage/btree/key_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using Bytes = std::vector<uint8_t>;

// Field 1: string of 3 characters (DataSize 4) at record offset 25; field 2:
// integer at offset 30.
std::vector<TFieldDefinition> Fields() {
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldNum = 1;
  fields[0].DataType = DATATYPE_STRING;
  fields[0].Length = 3;
  fields[0].DataSize = 4;
  fields[0].Offset = 25;
  fields[1].FieldNum = 2;
  fields[1].DataType = DATATYPE_INTEGER;
  fields[1].DataSize = 4;
  fields[1].Offset = 30;
  return fields;
}

Bytes Record(const char* text, int32_t value, int32_t recordID, bool textPresent = true) {
  Bytes record(40, 0);
  EncodeFixed32(&record[RECORDID_OFFSET], static_cast<uint32_t>(recordID));
  record[25] = textPresent ? 1 : 0;
  if (textPresent) std::memcpy(&record[26], text, std::strlen(text));
  record[30] = 1;
  EncodeFixed32(&record[31], static_cast<uint32_t>(value));
  return record;
}

TIndexDefinition TwoFields(bool unique, bool secondDescending) {
  TIndexDefinition d;
  d.KeyUnique = unique;
  d.KeyFieldCount = 2;
  d.KeyFields[0] = 1;
  d.KeyFields[1] = 2;
  d.KeyDescendingFields[1] = secondDescending;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, Fields()) + (unique ? 0 : 4));
  return d;
}

// A unique index over field 1 alone (its KeySize left to the caller).
TIndexDefinition UniqueOverFirstField() {
  TIndexDefinition d;
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = 1;
  return d;
}

Bytes Key(const TIndexDefinition& d, const Bytes& record) {
  Bytes key(d.KeySize);
  BuildIndexKey(d, Fields(), 0, record.data(), key);
  return key;
}

TEST(KeyLayout, GoldenKeyWithSuffix) {
  const TIndexDefinition d = TwoFields(false, false);
  EXPECT_EQ(d.KeySize, 5 + 5 + 4);
  EXPECT_EQ(Key(d, Record("AB", -1, 7)),
            (Bytes{1, 'A', 'B', 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 7}));
  EXPECT_EQ(Key(d, Record("", 1, 7, false)),
            (Bytes{0, 0, 0, 0, 0, 1, 0x80, 0, 0, 1, 0x80, 0, 0, 7}));
}

// A writer skips the key of an index whose source bytes stayed; whenever
// it would, the keys built are equal, and a change to any byte a key reads
// is seen.
TEST(KeyLayout, SameKeySourceOnlyWhenNoByteTheKeyReadsChanged) {
  TIndexDefinition second;  // unique over field 2 alone
  second.KeyUnique = true;
  second.KeyFieldCount = 1;
  second.KeyFields[0] = 2;
  second.KeySize = static_cast<uint16_t>(KeyLength(second, Fields()));
  TIndexDefinition byHash = second;  // field 2, then the record hash
  byHash.KeyFieldCount = 2;
  byHash.KeyFields[1] = RECORDHASH_FIELD;
  byHash.KeySize = static_cast<uint16_t>(KeyLength(byHash, Fields()));
  TIndexDefinition reversed = TwoFields(false, false);  // field 2, then field 1
  reversed.KeyFields[0] = 2;
  reversed.KeyFields[1] = 1;
  Bytes rehashed = Record("AB", 5, 7);
  rehashed[RECORDHASH_OFFSET + 3] = 9;
  Bytes padded = Record("AB", 5, 7);
  padded[28] = 'x';  // past the text's end: the key ignores it
  const struct {
    const char* name;
    TIndexDefinition definition;
    Bytes changed;
    bool same;
  } cases[] = {
      {"nothing", TwoFields(false, false), Record("AB", 5, 7), true},
      {"key text", TwoFields(true, false), Record("AC", 5, 7), false},
      {"key text blank", TwoFields(true, false), Record("AB", 5, 7, false), false},
      {"key integer", TwoFields(true, false), Record("AB", 6, 7), false},
      {"other field", second, Record("ZZ", 5, 7), true},
      {"record ID, unique", second, Record("AB", 5, 8), true},
      {"record ID, suffix", TwoFields(false, false), Record("AB", 5, 8), false},
      {"record hash", byHash, rehashed, false},
      {"record hash, not keyed", second, rehashed, true},
      {"bytes after the text", TwoFields(true, false), padded, false},
      {"reversed, nothing", reversed, Record("AB", 5, 7), true},
      {"reversed, first field", reversed, Record("AC", 5, 7), false},
      {"reversed, second field", reversed, Record("AB", 6, 7), false},
      {"reversed, record ID", reversed, Record("AB", 5, 8), false},
  };
  const Bytes before = Record("AB", 5, 7);
  for (const auto& c : cases) {
    EXPECT_EQ(SameKeySource(c.definition, Fields(), before.data(), c.changed.data()), c.same)
        << c.name;
    // The runs found once for the definition answer alike, also after
    // another index's runs.
    std::vector<TByteRun> runs = {{0, 3}};
    AppendKeySourceRuns(c.definition, Fields(), runs);
    const std::span<const TByteRun> own = std::span(runs).subspan(1);
    EXPECT_EQ(SameBytesInRuns(own, before.data(), c.changed.data()), c.same) << c.name;
    if (c.same) {
      Bytes a(c.definition.KeySize), b(c.definition.KeySize);
      BuildIndexKey(c.definition, Fields(), 0, before.data(), a);
      BuildIndexKey(c.definition, Fields(), 0, c.changed.data(), b);
      EXPECT_EQ(a, b) << c.name;
    }
  }
}

// Fields of every width the comparison steps through (a byte, a word of
// four, eight and more, and the odd bytes after them), at an odd offset: a
// change of any one byte the field reads is seen, and a change of the bytes
// just outside it is not.
TEST(KeyLayout, SameKeySourceSeesAChangeAtEveryByteOfAField) {
  for (const uint16_t dataSize : {1, 3, 4, 7, 8, 11, 16, 19}) {
    std::vector<TFieldDefinition> fields(1);
    fields[0].FieldNum = 1;
    fields[0].DataType = DATATYPE_BYTES;
    fields[0].Length = dataSize;
    fields[0].DataSize = dataSize;
    fields[0].Offset = 27;
    const TIndexDefinition d = UniqueOverFirstField();
    const size_t end = 27 + size_t{dataSize} + 1;  // the not-null byte, then the value
    Bytes before(end + 3);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t at = 25; at < end + 3; ++at) {
      Bytes changed = before;
      changed[at] ^= 0x40;
      const bool inside = at >= 27 && at < end;
      EXPECT_EQ(SameKeySource(d, fields, before.data(), changed.data()), !inside)
          << "size " << dataSize << ", byte " << at;
      std::vector<TByteRun> runs;
      AppendKeySourceRuns(d, fields, runs);
      EXPECT_EQ(SameBytesInRuns(runs, before.data(), changed.data()), !inside)
          << "size " << dataSize << ", byte " << at;
    }
  }
}

// A builder made once for an index gives BuildIndexKey's bytes for any
// record: every key form, the non-unique suffix, the case rule, a key field
// that does not fit (left out), and key room past the fields, whatever the
// key buffer held before. A value no key can hold is the same error.
TEST(KeyLayout, KeyBuilderGivesTheKeysOfBuildIndexKey) {
  const uint8_t types[] = {DATATYPE_STRING,  DATATYPE_INTEGER,  DATATYPE_SMALLINT,  DATATYPE_WORD,
                           DATATYPE_BOOLEAN, DATATYPE_LARGEINT, DATATYPE_FLOAT,     DATATYPE_DATE,
                           DATATYPE_TIME,    DATATYPE_BCD,      DATATYPE_TIMESTAMP, DATATYPE_BYTES};
  std::vector<TFieldDefinition> fields;
  uint32_t offset = 25;
  for (const uint8_t type : types) {
    TFieldDefinition& field = fields.emplace_back();
    field.FieldNum = static_cast<uint16_t>(fields.size());
    field.DataType = type;
    field.Length = type == DATATYPE_STRING ? 6 : (type == DATATYPE_BYTES ? 3 : 0);
    SetFieldDataSize(field);
    field.Offset = offset;
    offset += 1u + field.DataSize;
  }
  const auto index = [&](std::vector<uint16_t> numbers, bool unique, size_t extra = 0) {
    TIndexDefinition d;
    d.KeyUnique = unique;
    d.KeyFieldCount = static_cast<uint8_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      d.KeyFields[i] = numbers[i];
      d.KeyDescendingFields[i] = i % 2 == 1;
    }
    d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : 4) + extra);
    return d;
  };
  struct TCase {
    const char* Name;
    TIndexDefinition Definition;
  };
  std::vector<TCase> cases = {
      {"integer, record ID", index({2, RECORDID_FIELD}, true)},
      {"integers of every size", index({3, 4, 5, 6, 8, 9}, true)},
      {"integers, suffix", index({2, 3}, false)},
      {"text, integer", index({1, 2}, true)},
      {"float, BCD, timestamp, bytes", index({7, 10, 11, 12}, false)},
      {"record hash", index({RECORDHASH_FIELD}, false)},
      {"room past the fields", index({2, 6}, true, 3)},
      {"suffix and room past it", index({2}, false, 2)},
      {"a field that does not fit", index({2, 1, 3}, true)},
  };
  cases.back().Definition.KeySize = 5 + 3;  // the text leaves, the smallint stays
  cases.push_back({"text, case-insensitive", index({1, 6}, true)});
  cases.back().Definition.KeyCaseInsensitive = true;
  std::mt19937 random(25);
  for (const TCase& c : cases) {
    const TKeyBuilder builder(c.Definition, fields, 0);
    ASSERT_EQ(builder.KeySize(), c.Definition.KeySize) << c.Name;
    for (int n = 0; n < 300; ++n) {
      Bytes record(offset);
      for (uint8_t& b : record) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
      // Mostly a BCD that is a number: zeros.
      if (n % 8 != 0) std::fill_n(&record[fields[9].Offset + 1], fields[9].DataSize, 0);
      Bytes expected(c.Definition.KeySize, 0x5A), built(c.Definition.KeySize, 0xA5);
      const int32_t expectedError = testing::ErrorCodeOf(
          [&] { BuildIndexKey(c.Definition, fields, 0, record.data(), expected); });
      const int32_t error =
          testing::ErrorCodeOf([&] { builder.Build(record.data(), built.data()); });
      ASSERT_EQ(error, expectedError) << c.Name << " record " << n;
      if (error == 0) {
        ASSERT_EQ(built, expected) << c.Name << " record " << n;
      }
    }
  }
}

TEST(KeyLayout, CompareKeysByFieldDescendingAndSuffix) {
  const std::vector<TFieldDefinition> fields = Fields();
  const TIndexDefinition d = TwoFields(false, true);
  const TKeyComparer comparer(d, 1, fields, 0);
  auto cmp = [&](const Bytes& a, const Bytes& b, size_t length) {
    return comparer.CompareKeys(Key(d, a).data(), Key(d, b).data(), length);
  };
  const size_t whole = d.KeySize;
  EXPECT_EQ(cmp(Record("AB", 1, 1), Record("AC", 1, 1), whole), -1);
  EXPECT_EQ(cmp(Record("", 1, 1, false), Record("A", 1, 1), whole), -1);  // blank first
  EXPECT_EQ(cmp(Record("AB", 1, 1), Record("AB", 2, 1), whole), 1);       // descending
  EXPECT_EQ(cmp(Record("AB", 2, 1), Record("AB", 2, 9), whole), -1);      // by record ID
  EXPECT_EQ(cmp(Record("AB", 2, 9), Record("AB", 2, 1), whole), 1);
  EXPECT_EQ(cmp(Record("AB", 2, 9), Record("AB", 2, 9), whole), 0);
  // Partial keys: only the first field, or part of it.
  EXPECT_EQ(cmp(Record("AB", 1, 1), Record("AB", 2, 1), 5), 0);
  EXPECT_EQ(cmp(Record("AB", 1, 1), Record("AC", 1, 1), 2), 0);
  EXPECT_EQ(cmp(Record("AB", 1, 1), Record("AC", 1, 1), 3), -1);
}

// Ascending fields under the plain locale compare as one run of bytes; the
// results are those of a field-by-field comparison, partial lengths and
// the record-ID suffix included.
TEST(KeyLayout, CompareKeysOfAscendingFields) {
  const std::vector<TFieldDefinition> fields = Fields();
  const TIndexDefinition d = TwoFields(false, false);
  const TKeyComparer comparer(d, 1, fields, 0);
  const size_t whole = d.KeySize;
  struct TCase {
    Bytes Left, Right;
    size_t Length;
    int Expected;
  };
  const TCase cases[] = {
      {Record("AB", 1, 1), Record("AC", 1, 1), whole, -1},
      {Record("", 1, 1, false), Record("A", 1, 1), whole, -1},  // blank first
      {Record("AB", 2, 1), Record("AB", 1, 1), whole, 1},       // ascending
      {Record("AB", -1, 1), Record("AB", 1, 1), whole, -1},     // sign-flipped integers
      {Record("AB", 2, 9), Record("AB", 2, 1), whole, 1},       // by record ID
      {Record("AB", 2, 9), Record("AB", 2, 9), whole, 0},
      {Record("AB", 1, 1), Record("AB", 2, 1), 5, 0},  // the first field only
      {Record("AB", 1, 1), Record("AC", 1, 1), 2, 0},  // part of it
      {Record("AB", 1, 1), Record("AC", 1, 1), 3, -1},
      {Record("AB", 1, 1), Record("AB", 1, 2), whole - 4, 0},  // without the suffix
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(comparer.CompareKeys(Key(d, c.Left).data(), Key(d, c.Right).data(), c.Length),
              c.Expected)
        << c.Length;
    EXPECT_EQ(comparer.CompareKeys(Key(d, c.Right).data(), Key(d, c.Left).data(), c.Length),
              -c.Expected)
        << c.Length;
  }
}

// A key of as many fields as an index may have: each field counts, the
// last as much as the first, and only the descending one turns its order.
TEST(KeyLayout, CompareKeysOfTheMostFields) {
  std::vector<TFieldDefinition> fields(MAX_KEY_FIELDS);
  TIndexDefinition d;
  for (size_t i = 0; i < MAX_KEY_FIELDS; ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    fields[i].DataType = DATATYPE_INTEGER;
    fields[i].DataSize = 4;
    d.KeyFields[i] = static_cast<uint16_t>(i + 1);
  }
  d.KeyUnique = true;
  d.KeyFieldCount = MAX_KEY_FIELDS;
  d.KeyDescendingFields[MAX_KEY_FIELDS - 1] = true;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields));
  ASSERT_EQ(d.KeySize, 5 * MAX_KEY_FIELDS);
  const TKeyComparer comparer(d, 1, fields, 0);
  EXPECT_FALSE(comparer.PlainBytes());
  struct TCase {
    size_t Field;  // 0-based; its last byte is raised on the left
    int Expected;
  };
  const TCase cases[] = {{0, 1}, {1, 1}, {MAX_KEY_FIELDS - 2, 1}, {MAX_KEY_FIELDS - 1, -1}};
  for (const TCase& c : cases) {
    Bytes left(d.KeySize, 1), right(d.KeySize, 1);
    left[5 * c.Field + 4] = 2;
    EXPECT_EQ(comparer.CompareKeys(left.data(), right.data(), d.KeySize), c.Expected) << c.Field;
    EXPECT_EQ(comparer.CompareKeys(right.data(), left.data(), d.KeySize), -c.Expected) << c.Field;
    EXPECT_EQ(comparer.CompareKeys(left.data(), right.data(), 5 * c.Field + 4), 0) << c.Field;
  }
}

TEST(KeyLayout, FullTextKey) {
  Bytes key(FULLTEXT_KEY_SIZE);
  BuildFullTextKey(0x0102, "word", 5, 0, key);
  Bytes expected(FULLTEXT_KEY_SIZE, 0);
  expected[0] = 1;
  expected[1] = 1;
  expected[2] = 2;
  std::memcpy(&expected[3], "WORD", 4);
  expected[64] = 0x80;
  expected[67] = 5;
  EXPECT_EQ(key, expected);

  const TKeyComparer comparer(FullTextIndexDefinition({}), FULLTEXT_INDEX_POS, {}, 0);
  Bytes other(FULLTEXT_KEY_SIZE);
  BuildFullTextKey(0x0102, "wordy", 1, 0, other);
  EXPECT_EQ(comparer.CompareKeys(key.data(), other.data(), FULLTEXT_KEY_SIZE), -1);
  BuildFullTextKey(0x0102, "word", 4, 0, other);
  EXPECT_EQ(comparer.CompareKeys(key.data(), other.data(), FULLTEXT_KEY_SIZE), 1);
  EXPECT_EQ(comparer.CompareKeys(key.data(), other.data(), 64), 0);
  BuildFullTextKey(0x0101, "zzz", 4, 0, other);
  EXPECT_EQ(comparer.CompareKeys(key.data(), other.data(), FULLTEXT_KEY_SIZE), 1);
  // A word fills bytes 3..63 (61 bytes, no zero after it) and is cut there,
  // byte by byte, even inside a double-byte character.
  BuildFullTextKey(1, std::string(70, 'a'), 4, 0, other);
  EXPECT_EQ(other[63], 'A');
  EXPECT_EQ(other[64], 0x80);
  BuildFullTextKey(1, std::string(60, 'a') + "\x83\x41", 4, 0, other);
  EXPECT_EQ(other[62], 'A');
  EXPECT_EQ(other[63], 0x83);
  EXPECT_EQ(other[64], 0x80);
}

// A damaged record whose BCD bytes are no number has no key: the data
// file's corruption error, never a conversion error out of the engine.
TEST(KeyLayout, BcdBytesThatAreNoNumberAreDataCorruption) {
  std::vector<TFieldDefinition> fields(1);
  fields[0].FieldNum = 1;
  fields[0].DataType = DATATYPE_BCD;
  fields[0].DataSize = BCD_DATA_SIZE;
  fields[0].Offset = 25;
  TIndexDefinition d = UniqueOverFirstField();
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields));
  Bytes record(25 + 1 + BCD_DATA_SIZE, 0);
  record[25] = 1;
  const char text[] = "word1 name 1";
  std::memcpy(&record[26], text, sizeof text - 1);
  Bytes key(d.KeySize);
  EXPECT_EQ(testing::ErrorCodeOf([&] { BuildIndexKey(d, fields, 0, record.data(), key); }),
            KORVAL_FILECORRUPT);
}

}  // namespace
}  // namespace korval
