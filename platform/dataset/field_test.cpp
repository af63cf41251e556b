// Field values: native bytes per type, the null rules, texts by display and
// edit formats, Assign, OldValue, validation, calculated and lookup fields.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_float.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

// Separates the bytes with single spaces and puts none before the first. The buffer of 4 just
// holds the longest part: a space, two digits and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, text.empty() ? "%02x" : " %02x", b);
    text += part;
  }
  return text;
}

// Sizes the buffer from DataSize, so a wrong size shows up as missing or extra bytes. GetData is
// expected to succeed, which makes a null field fail here instead of comparing as zeros.
std::string NativeBytes(const TField& field) {
  std::vector<uint8_t> bytes(size_t(field.DataSize()));
  EXPECT_TRUE(field.GetData(bytes));
  return Hex(bytes);
}

// One in-memory dataset with a field of every native form, in insert state.
class FieldTest : public ::testing::Test {
protected:
  // The definitions must be in place before Open creates the fields from them, and Append is
  // needed because values can be set only while a record is being edited or inserted.
  void SetUp() override {
    TFieldDefs& defs = FDataSet.FieldDefs();
    // The odd size matters: it lets a cut fall in the middle of a double-byte character.
    defs.Add("S", TFieldType::ftString, 5);
    defs.Add("FC", TFieldType::ftFixedChar, 3);
    defs.Add("G", TFieldType::ftGuid, 38);
    defs.Add("SI", TFieldType::ftSmallint);
    defs.Add("W", TFieldType::ftWord);
    defs.Add("I", TFieldType::ftInteger);
    defs.Add("AI", TFieldType::ftAutoInc);
    defs.Add("LI", TFieldType::ftLargeint);
    defs.Add("B", TFieldType::ftBoolean);
    defs.Add("F", TFieldType::ftFloat);
    defs.Add("C", TFieldType::ftCurrency);
    defs.Add("BCD", TFieldType::ftBCD, 2);
    defs.Add("D", TFieldType::ftDate);
    defs.Add("T", TFieldType::ftTime);
    defs.Add("DT", TFieldType::ftDateTime);
    defs.Add("BY", TFieldType::ftBytes, 3);
    defs.Add("M", TFieldType::ftMemo);
    FDataSet.Open();
    FDataSet.Append();
  }
  TField& F(const char* name) { return *FDataSet.FieldByName(name); }

  TMemoryDataSet FDataSet;
};

TEST_F(FieldTest, EachTypeWritesItsNativeBytes) {
  // Set takes the base class, so each case goes through the virtual setters and not through those
  // of a concrete class.
  struct TCase {
    const char* Field;
    std::function<void(TField&)> Set;
    const char* Bytes;
  };
  // The expected bytes are in memory order, low byte first, so 0x01020304 appears as 04 03 02 01.
  // The raw currency 567500 counts ten-thousandths, that is 56.75, and is stored as the double of
  // that value. The cases share one record and run in order, so a later case for the same field
  // replaces the value of an earlier one.
  const std::vector<TCase> cases = {
      {"S", [](TField& f) { f.SetAsString("ab"); }, "61 62 00 00 00 00"},
      // CP932, cut to the width without splitting a double-byte character.
      {"S", [](TField& f) { f.SetAsString("表示x"); }, "95 5c 8e a6 78 00"},
      {"S", [](TField& f) { f.SetAsString("表示表"); }, "95 5c 8e a6 00 00"},
      {"FC", [](TField& f) { f.SetAsString("a "); }, "61 20 00 00"},
      {"SI", [](TField& f) { f.SetAsInteger(-2); }, "fe ff"},
      {"W", [](TField& f) { f.SetAsInteger(65535); }, "ff ff"},
      {"I", [](TField& f) { f.SetAsInteger(0x01020304); }, "04 03 02 01"},
      {"AI", [](TField& f) { f.SetAsInteger(7); }, "07 00 00 00"},
      {"LI", [](TField& f) { f.SetAsLargeInt(-1); }, "ff ff ff ff ff ff ff ff"},
      {"B", [](TField& f) { f.SetAsBoolean(true); }, "01 00"},
      {"B", [](TField& f) { f.SetAsBoolean(false); }, "00 00"},
      {"F", [](TField& f) { f.SetAsFloat(1.5); }, "00 00 00 00 00 00 f8 3f"},
      {"C", [](TField& f) { f.SetAsCurrency(rtl::TCurrency::FromRaw(567500)); },
       "00 00 00 00 00 60 4c 40"},
      {"BCD", [](TField& f) { f.SetAsString("12.5"); },
       "20 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 50 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00"},
      {"D", [](TField& f) { f.SetAsDateTime(rtl::EncodeDate(2017, 3, 28)); }, "a0 3c 0b 00"},
      {"T", [](TField& f) { f.SetAsDateTime(rtl::EncodeTime(12, 0, 0, 0)); }, "00 2e 93 02"},
      {"DT",
       [](TField& f) {
         // Day 736416 x 86400000 + 43200000 gives 63626385600000 milliseconds, which a double
         // holds exactly.
         f.SetAsDateTime(rtl::EncodeDate(2017, 3, 28) + rtl::EncodeTime(12, 0, 0, 0));
       },
       "00 00 57 0e 16 ef cc 42"},
      {"BY",
       [](TField& f) {
         // One byte short of the field's size, so the last expected byte comes from the zero fill.
         f.SetAsBytes(std::vector<uint8_t>{1, 2});
       },
       "01 02 00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    c.Set(F(c.Field));
    EXPECT_EQ(NativeBytes(F(c.Field)), c.Bytes);
  }
  // The GUID field has no case in the table; only its size, 38 and a terminator, is checked.
  EXPECT_EQ(F("G").DataSize(), 39);
  // Half a day is exact in binary, so plain equality works for this round trip.
  EXPECT_EQ(F("DT").AsDateTime(), rtl::EncodeDate(2017, 3, 28) + 0.5);
  EXPECT_EQ(F("BCD").AsString(), "12.5");
  // The last S case is still in the record: 表示表, cut to two characters.
  EXPECT_EQ(F("S").AsString(), "表示");
}

TEST_F(FieldTest, TextCp932CannotHoldIsRefusedWhereItIsAssigned) {
  F("S").SetAsString("ok");
  EXPECT_THROW(F("S").SetAsString("😀"), rtl::EConvertError);
  // The failed assignment must not have cleared or partly overwritten the value.
  EXPECT_EQ(F("S").AsString(), "ok");
}

TEST_F(FieldTest, EmptyTextMakesANumberNullAndNullReadsAsZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"SI", "1"},       {"W", "1"},
      {"I", "1"},        {"LI", "1"},
      {"F", "1.5"},      {"C", "1"},
      {"BCD", "1.25"},   {"D", "2017/03/28"},
      {"T", "12:00:00"}, {"DT", "2017/03/28 12:00:00"},
      {"B", "True"}};
  for (auto [name, text] : cases) {
    SCOPED_TRACE(name);
    TField& field = F(name);
    field.SetAsString(text);
    // The field must hold a value first; otherwise the null check below would pass without the
    // empty text having done anything.
    ASSERT_FALSE(field.IsNull());
    field.SetAsString("");
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.AsString(), "");
    EXPECT_EQ(field.DisplayText(), "");
    // Null shows as a null Variant, although the typed getters below return zero for it.
    EXPECT_TRUE(field.Value().IsNull());
    // The boolean field has no numeric accessors of its own, so the checks below do not apply to
    // it.
    if (field.DataType() == TFieldType::ftBoolean) continue;
    EXPECT_EQ(field.AsFloat(), 0.0);
    // Dates and times support AsFloat, checked just above, but do not override the integer and
    // currency getters.
    if (field.DataType() == TFieldType::ftDate || field.DataType() == TFieldType::ftTime ||
        field.DataType() == TFieldType::ftDateTime) {
      continue;
    }
    EXPECT_EQ(field.AsInteger(), 0);
    EXPECT_EQ(field.AsCurrency(), rtl::TCurrency());
  }
}

TEST_F(FieldTest, AssignCopiesTheValueAndKeepsNull) {
  F("I").SetAsInteger(42);
  F("C").Assign(F("I"));
  EXPECT_EQ(F("C").AsFloat(), 42.0);
  F("I").Clear();
  // C still holds 42 from the first Assign, so this shows that a null source clears the target and
  // does not leave the old value or write 0.
  F("C").Assign(F("I"));
  EXPECT_TRUE(F("C").IsNull());
  F("S").SetAsString("x");
  F("S").Assign(F("SI"));  // a null small integer
  EXPECT_TRUE(F("S").IsNull());
}

TEST_F(FieldTest, CurrencyReadsThroughTheRoundedConversion) {
  // The sum is slightly above 0.3 as a double; reading it as currency must round it to raw 3000,
  // that is 0.3000.
  F("F").SetAsFloat(0.1 + 0.2);
  EXPECT_EQ(F("F").AsCurrency(), rtl::TCurrency::FromRaw(3000));
  F("I").SetAsString("-17");
  EXPECT_EQ(F("I").AsCurrency(), rtl::TCurrency::FromInt(-17));
  // Text that is not a number gives a conversion error, while a proper number outside the field's
  // range, on the next line, gives a database error.
  EXPECT_THROW(F("I").SetAsString("1.5x"), rtl::EConvertError);
  EXPECT_THROW(F("SI").SetAsInteger(40000), EDatabaseError);
}

TEST_F(FieldTest, DisplayAndEditFormats) {
  // These casts depend on the dataset creating exactly these classes for the defined data types;
  // nothing checks it at run time.
  auto& c = static_cast<TCurrencyField&>(F("C"));
  auto& i = static_cast<TIntegerField&>(F("I"));
  auto& d = static_cast<TDateTimeField&>(F("D"));
  struct TCase {
    TNumericField* Field;
    const char* Picture;
    double Value;
    const char* Text;
  };
  // A picture with no 0 in it shows zero as empty text, so #,# and #,0 differ only there. Sections
  // split by semicolons serve positive, negative and zero values in that order, which is why -1234
  // gets the △ and no minus sign. With a single section the minus sign is added, as in -5,000.
  const std::vector<TCase> cases = {
      {&c, "#,#", 0, ""},
      {&c, "#,#", 1234567, "1,234,567"},
      {&c, "#,0", 0, "0"},
      {&c, "#,0", 1234.4, "1,234"},
      {&c, "#,0;△#,0;#,0", -1234, "△1,234"},
      {&c, "#,0;△#,0;#,0", 0, "0"},
      {&i, "#,0", -5000, "-5,000"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Picture);
    k.Field->SetDisplayFormat(k.Picture);
    k.Field->SetAsFloat(k.Value);
    EXPECT_EQ(k.Field->DisplayText(), k.Text);
  }
  c.SetDisplayFormat("#,0");
  // From here on the two texts differ: without an edit picture, Text would use the display picture
  // and give 1,234.
  c.SetEditFormat("0");
  c.SetAsFloat(1234);
  EXPECT_EQ(c.DisplayText(), "1,234");
  EXPECT_EQ(c.Text(), "1234");
  d.SetDisplayFormat("yy/mm/dd");
  d.SetAsDateTime(rtl::EncodeDate(2017, 3, 28));
  EXPECT_EQ(d.DisplayText(), "17/03/28");
  EXPECT_EQ(d.Text(), "2017/03/28");
}

TEST_F(FieldTest, ANegativeValueThatRoundsToZeroShowsTheZeroSection) {
  // Asks the library first, since the rule is its own and not the field's. If -0.4 does not come
  // out as 0 there, the field cannot be expected to show it so, and the test is skipped.
  if (rtl::FormatFloat("0;-0", -0.4) != "0") GTEST_SKIP() << "rtl's zero-section rule";
  auto& c = static_cast<TCurrencyField&>(F("C"));
  c.SetDisplayFormat("#,0;△#,0;#,0");
  c.SetAsFloat(-0.4);
  // Choosing the section by the sign before rounding would give △0.
  EXPECT_EQ(c.DisplayText(), "0");
}

TEST_F(FieldTest, BcdTextsRoundTiesToEven) {
  // Raw 25000 is 2.5, a tie. Rounding to even gives 2 and rounding up gives 3, so this probe tells
  // which rule the library follows.
  if (rtl::FormatCurr("0", rtl::TCurrency::FromRaw(25000)) != "2") {
    GTEST_SKIP() << "rtl's currency rounding";
  }
  auto& b = static_cast<TBCDField&>(F("BCD"));
  b.SetDisplayFormat("#,##0");
  b.SetAsString("1234.5");
  // 1234.5 is a tie between 1234 and 1235, and the even one wins.
  EXPECT_EQ(b.DisplayText(), "1,234");
}

TEST_F(FieldTest, BlobContentGoesThroughStreams) {
  F("M").SetAsString("メモ");
  EXPECT_EQ(F("M").AsString(), "メモ");
  FDataSet.Post();
  // The first check read the content before it was posted; this one reads it from the stored
  // record.
  EXPECT_EQ(F("M").AsString(), "メモ");
  FDataSet.Edit();
  F("M").SetAsString("変更");
  // Cancel has to bring back the posted memo, although blob content is not part of the record
  // buffer.
  FDataSet.Cancel();
  EXPECT_EQ(F("M").AsString(), "メモ");
  // Cancel has left the editing state, so a write is refused.
  EXPECT_THROW(F("M").SetAsString("x"), EDatabaseError);
}

TEST_F(FieldTest, OldValueAndValidation) {
  F("I").SetAsInteger(1);
  // Posting makes 1 the stored value, which OldValue then reports throughout the following edit.
  FDataSet.Post();
  FDataSet.Edit();
  F("I").SetAsInteger(2);
  EXPECT_EQ(F("I").OldValue().AsInteger(), 1);
  EXPECT_EQ(F("I").AsInteger(), 2);
  std::vector<int> seen;
  // The handler runs before the value is accepted, yet the field already reads as the new value
  // inside it; seen therefore collects 5 and -1, not the earlier values.
  F("I").OnValidate = [&](TField& f) {
    seen.push_back(f.AsInteger());
    if (f.AsInteger() < 0) DatabaseError("負の値");
  };
  F("I").SetAsInteger(5);
  EXPECT_THROW(F("I").SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<int>{5, -1}));
  // The exception from the handler rejected -1, and the last accepted value is back.
  EXPECT_EQ(F("I").AsInteger(), 5);
}

TEST(FieldKindsTest, CalculatedAndLookupFieldsFollowTheRecord) {
  // Owns both datasets and the persistent fields created below, so none of them is deleted by
  // hand.
  TComponent form;
  // The lookup table: code -> name, with two key fields.
  auto* names = TComponent::Create<TMemoryDataSet>(form);
  names->FieldDefs().Add("CODE", TFieldType::ftInteger);
  names->FieldDefs().Add("SUB", TFieldType::ftInteger);
  names->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  names->Open();
  // Two rows share code 1, so only a lookup that compares both key fields can tell 現金 from 小口.
  for (auto [code, sub, name] : {std::tuple{1, 0, "現金"}, {1, 1, "小口"}, {2, 0, "預金"}}) {
    names->Append();
    names->FieldByName("CODE")->SetAsInteger(code);
    names->FieldByName("SUB")->SetAsInteger(sub);
    names->FieldByName("NAME")->SetAsString(name);
    names->Post();
  }
  // The detail table: persistent fields declared in code, calculated and
  // lookup fields between the data fields.
  auto* lines = TComponent::Create<TMemoryDataSet>(form);
  auto* code = TComponent::Create<TIntegerField>(form);
  code->SetFieldName("CODE");
  code->SetDataSet(lines);
  auto* doubled = TComponent::Create<TIntegerField>(form);
  doubled->SetFieldName("DOUBLED");
  // A calculated field gets its value from OnCalcFields and takes no part in the stored data.
  doubled->SetFieldKind(TFieldKind::fkCalculated);
  doubled->SetDataSet(lines);
  auto* sub = TComponent::Create<TIntegerField>(form);
  sub->SetFieldName("SUB");
  sub->SetDataSet(lines);
  auto* name = TComponent::Create<TStringField>(form);
  name->SetFieldName("NAME");
  name->SetSize(10);
  name->SetFieldKind(TFieldKind::fkLookup);
  name->SetLookupDataSet(names);
  // The two key lists are matched by position: the first field named here is compared with the
  // first in the lookup list, and so on.
  name->SetKeyFields("CODE;SUB");
  name->SetLookupKeyFields("CODE;SUB");
  name->SetLookupResultField("NAME");
  name->SetDataSet(lines);
  int calcCalls = 0;
  lines->OnCalcFields = [&](TDataSet& ds) {
    ++calcCalls;
    ds.FieldByName("DOUBLED")->SetAsInteger(2 * ds.FieldByName("CODE")->AsInteger());
  };
  lines->Open();
  // The fields keep the order in which they were attached, with the calculated one between the two
  // data fields.
  EXPECT_EQ(lines->Fields(1), doubled);
  // Only the calculated and the lookup field count: 4 bytes for the integer and 10 + 1 for the
  // string, each with one byte more, 17 in all.
  EXPECT_EQ(lines->CalcFieldsSize(), (4 + 1) + (11 + 1));
  lines->Append();
  code->SetAsInteger(1);
  sub->SetAsInteger(1);
  // Recomputed after each field change while editing.
  EXPECT_EQ(doubled->AsInteger(), 2);
  // Row (1, 1) gives 小口; a match on CODE alone would stop at 現金.
  EXPECT_EQ(name->AsString(), "小口");
  lines->Post();
  // Moves the lookup table to row (2, 0), away from the matching row, so that the check after
  // First can show the position is left alone.
  names->Last();
  const int before = calcCalls;
  lines->First();
  // Moving to a record must run the calculation again, not only changing a field.
  EXPECT_GT(calcCalls, before);
  EXPECT_EQ(name->AsString(), "小口");
  // Lookup never moves the lookup table.
  EXPECT_EQ(names->FieldByName("CODE")->AsInteger(), 2);
  EXPECT_TRUE(names->Lookup("CODE;SUB", VarArrayOf({9, 9}), "NAME").IsNull());
  // A single value serves as the key when there is one key field, and several result fields come
  // back as an array in the order they were named.
  EXPECT_EQ(names->Lookup("CODE", 2, "NAME;SUB"), VarArrayOf({"預金", 0}));
  // Freeing the lookup table leaves the field without one.
  lines->Close();
  form.DestroyComponent(names);
  // The field itself lives on, owned by the form, so its pointer must be cleared and not left
  // aimed at the destroyed dataset.
  EXPECT_EQ(name->LookupDataSet(), nullptr);
}

}  // namespace
}  // namespace fw
