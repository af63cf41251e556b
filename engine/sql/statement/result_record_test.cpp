// Result values stored into result records: the writer's ways decided per
// column against the general store, byte for byte.

#include "engine/sql/statement/result_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

TFieldDefinition MakeField(uint16_t number, uint8_t type, uint16_t length = 0,
                           uint8_t subType = 0, uint8_t charCase = CHARCASE_NONE) {
  TFieldDefinition field;
  field.FieldName = "f" + std::to_string(number);
  field.FieldNum = number;
  field.DataType = type;
  field.SubType = subType;
  field.Length = length;
  field.CharCase = charCase;
  SetFieldDataSize(field);
  return field;
}

TResultValue Text(std::string_view text) {
  TResultValue v;
  v.DataType = DATATYPE_STRING;
  v.IsNull = false;
  v.Bytes.assign(text.begin(), text.end());
  return v;
}

TResultValue Number(int64_t n, size_t size, uint8_t type) {
  TResultValue v;
  v.DataType = type;
  v.IsNull = false;
  v.Bytes.resize(size);
  std::memcpy(v.Bytes.data(), &n, std::min(size, sizeof n));
  return v;
}

// Every column stores what PutResultValue stores over the same blank, for
// texts kept, cut (never inside a double-byte character), trimmed, empty or
// holding a zero byte, and for numbers of the field's size, shorter, or
// given as text.
TEST(ResultRecordWriterTest, StoresWhatTheGeneralStoreStores) {
  std::vector<TFieldDefinition> fields = {
      MakeField(1, DATATYPE_STRING, 6),                                   // varchar
      MakeField(2, DATATYPE_STRING, 6, SUBTYPE_FIXEDCHAR),                // char
      MakeField(3, DATATYPE_STRING, 6, 0, CHARCASE_UPPER),                // case rule
      MakeField(4, DATATYPE_INTEGER),                                     //
      MakeField(5, DATATYPE_LARGEINT),                                    //
      MakeField(6, DATATYPE_BOOLEAN),                                     //
      MakeField(7, DATATYPE_STRING, 40),                                  // long
  };
  LayOutFields(fields);
  std::vector<const TFieldDefinition*> pointers;
  for (const TFieldDefinition& field : fields) pointers.push_back(&field);
  const std::vector<uint8_t> blank(static_cast<size_t>(ComputeRecordLength(fields)), 0);
  TResultRecordWriter writer(pointers, blank);

  const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6";  // four double-byte characters
  const struct {
    size_t Column;
    TResultValue Value;
  } cases[] = {
      {0, Text("abc")},          {0, Text("abc  ")},       {0, Text("")},
      {0, Text("   ")},          {0, Text("abcdefgh")},    {0, Text("ab" + kana)},
      {0, Text("a" + kana)},     {0, Text(std::string("ab\0cd", 5))},
      {1, Text("abc  ")},        {1, Text("abcdefgh")},    {1, Text("a" + kana)},
      {2, Text("abc")},          {3, Number(-7, 4, DATATYPE_INTEGER)},
      {3, Number(9, 8, DATATYPE_LARGEINT)},                {3, Number(5, 2, DATATYPE_SMALLINT)},
      {3, Text("12")},           {4, Number(1LL << 40, 8, DATATYPE_LARGEINT)},
      {5, Number(1, 2, DATATYPE_BOOLEAN)},                 {6, Text(std::string(39, 'x') + " ")},
      {6, Text(std::string(45, 'y'))},                     {6, Text(kana + kana + kana + kana + kana)},
  };
  std::vector<uint8_t> bytes;
  for (const auto& c : cases) {
    std::vector<uint8_t> expected = blank, got = blank;
    PutResultValue(fields[c.Column], expected.data(), c.Value, bytes);
    writer.Put(c.Column, got.data(), c.Value);
    EXPECT_EQ(got, expected) << "column " << c.Column << " value '"
                             << std::string(c.Value.Text()) << "'";
  }
}

// A text field whose blank bytes are not zero is cleared where the text
// ends, as the general store clears it.
TEST(ResultRecordWriterTest, ClearsATextFieldTheBlankFills) {
  std::vector<TFieldDefinition> fields = {MakeField(1, DATATYPE_STRING, 8)};
  LayOutFields(fields);
  std::vector<uint8_t> blank(static_cast<size_t>(ComputeRecordLength(fields)), 0xEE);
  TResultRecordWriter writer({&fields[0]}, blank);
  std::vector<uint8_t> expected = blank, got = blank, bytes;
  PutResultValue(fields[0], expected.data(), Text("ab"), bytes);
  writer.Put(0, got.data(), Text("ab"));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got[fields[0].Offset + 3], 0);
}

// Short copies of every length up to past the widest inline pair.
TEST(ResultRecordWriterTest, CopiesValueBytesOfEveryLength) {
  std::vector<uint8_t> from(48);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 37 + 1);
  for (size_t n = 0; n <= from.size(); ++n) {
    std::vector<uint8_t> to(from.size() + 2, 0xAA);
    CopyValueBytes(to.data() + 1, from.data(), n);
    EXPECT_EQ(to[0], 0xAA) << n;
    EXPECT_EQ(to[n + 1], 0xAA) << n;
    EXPECT_EQ(std::memcmp(to.data() + 1, from.data(), n), 0) << n;
  }
}

}  // namespace
}  // namespace korval
