/*
 * Checks the field and index definitions that components hand to the engine. The first test drives
 * the two type-mapping functions from one table, once in each direction. The collection tests fill
 * definition collections that have no owner, then look at defaults, refusals, copies and lookups.
 * The last test turns engine field records, whose text is CP932, into component definitions with
 * UTF-8 text. Expected error texts are compared in full through Message, so rewording such a
 * message breaks these tests.
 */
#include "engine/components/definitions.h"

#include <gtest/gtest.h>

#include "engine/components/testing/component_test_support.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using fw::TFieldType;
using testing::Message;

TEST(TypeMapping, FrameworkTypesAndEngineTypesMapBothWays) {
  struct TCase {
    TFieldType Type;
    TEngineFieldType Engine;
    TFieldType Back;  // what the engine type gives back
  };
  // Three rows do not return to the type they started from, because several framework types share
  // one engine pair: ftWideString goes to {1, 0} and comes back as ftString, ftFmtMemo goes to {3,
  // 22} and comes back as ftMemo, and ftTypedBinary goes to {3, 0} and comes back as ftBlob. Types
  // without an engine counterpart give {0, 0}, which reads back as ftUnknown.
  const std::vector<TCase> table = {
      {TFieldType::ftString, {1, 0}, TFieldType::ftString},
      {TFieldType::ftFixedChar, {1, 31}, TFieldType::ftFixedChar},
      {TFieldType::ftWideString, {1, 0}, TFieldType::ftString},
      {TFieldType::ftGuid, {1, 50}, TFieldType::ftGuid},
      {TFieldType::ftSmallint, {5, 0}, TFieldType::ftSmallint},
      {TFieldType::ftInteger, {6, 0}, TFieldType::ftInteger},
      {TFieldType::ftAutoInc, {6, 29}, TFieldType::ftAutoInc},
      {TFieldType::ftWord, {12, 0}, TFieldType::ftWord},
      {TFieldType::ftBoolean, {4, 0}, TFieldType::ftBoolean},
      {TFieldType::ftFloat, {7, 0}, TFieldType::ftFloat},
      {TFieldType::ftCurrency, {7, 21}, TFieldType::ftCurrency},
      {TFieldType::ftBCD, {8, 0}, TFieldType::ftBCD},
      {TFieldType::ftDate, {2, 0}, TFieldType::ftDate},
      {TFieldType::ftTime, {10, 0}, TFieldType::ftTime},
      {TFieldType::ftDateTime, {11, 0}, TFieldType::ftDateTime},
      {TFieldType::ftBytes, {9, 0}, TFieldType::ftBytes},
      {TFieldType::ftVarBytes, {15, 0}, TFieldType::ftVarBytes},
      {TFieldType::ftLargeint, {18, 0}, TFieldType::ftLargeint},
      {TFieldType::ftBlob, {3, 0}, TFieldType::ftBlob},
      {TFieldType::ftMemo, {3, 22}, TFieldType::ftMemo},
      {TFieldType::ftFmtMemo, {3, 22}, TFieldType::ftMemo},
      {TFieldType::ftGraphic, {3, 26}, TFieldType::ftGraphic},
      {TFieldType::ftTypedBinary, {3, 0}, TFieldType::ftBlob},
      {TFieldType::ftADT, {20, 0}, TFieldType::ftADT},
      {TFieldType::ftUnknown, {0, 0}, TFieldType::ftUnknown},
      {TFieldType::ftVariant, {0, 0}, TFieldType::ftUnknown},
      {TFieldType::ftFMTBcd, {0, 0}, TFieldType::ftUnknown},
  };
  for (const TCase& c : table) {
    // The type's number is printed on failure, since all rows fail at the same source line.
    EXPECT_EQ(FieldTypeToEngineType(c.Type), c.Engine) << int(c.Type);
    EXPECT_EQ(EngineTypeToFieldType(c.Engine.DataType, c.Engine.SubType), c.Back) << int(c.Type);
  }
  // Engine types 13 and 19 are results of no row above, so they are checked in this direction
  // only.
  EXPECT_EQ(EngineTypeToFieldType(13, 0), TFieldType::ftInteger);
  EXPECT_EQ(EngineTypeToFieldType(19, 0), TFieldType::ftLargeint);
  // A subtype that no row above produces still has to give a usable type: {3, 33} reads as a memo
  // and {1, 32} as a plain string.
  EXPECT_EQ(EngineTypeToFieldType(3, 33), TFieldType::ftMemo);
  EXPECT_EQ(EngineTypeToFieldType(1, 32), TFieldType::ftString);
  // Data types outside the mapping give ftUnknown up to the largest uint8_t value instead of
  // failing.
  EXPECT_EQ(EngineTypeToFieldType(24, 0), TFieldType::ftUnknown);
  EXPECT_EQ(EngineTypeToFieldType(255, 0), TFieldType::ftUnknown);
}

TEST(FieldDefs, AddKeepsItsSizeRulesAndRefusesWhole) {
  TKORVALFieldDefs defs(nullptr);
  TKORVALFieldDef* name = defs.Add("Name", TFieldType::ftString, 20);
  EXPECT_EQ(name->Size(), 20);
  EXPECT_FALSE(name->Required());
  EXPECT_EQ(defs.Add("GID", TFieldType::ftInteger, 0)->Size(), 0);
  EXPECT_EQ(defs.Add("Empty", TFieldType::ftString, 0)->Size(), 0);  // 0 is never checked
  EXPECT_EQ(defs.Add("Amount", TFieldType::ftBCD, 4)->Size(), 4);
  TFieldDefExtras extras;
  extras.Required = true;
  extras.DefaultValue = "0";
  extras.Description = "金額";
  extras.CharCase = TFieldCharCase::fcUpperCase;
  // The last argument is the field number; 9 is not 0, so the definition stands for an existing
  // field.
  TKORVALFieldDef* full = defs.Add("Full", TFieldType::ftCurrency, 0, extras, 9);
  EXPECT_TRUE(full->Required());
  EXPECT_EQ(full->DefaultValue(), "0");
  EXPECT_EQ(full->Description(), "金額");
  EXPECT_EQ(full->FieldNo(), 9);
  // Taken before the four refused calls and compared after them, to show that a refused definition
  // is not left behind in the collection.
  const int count = defs.Count();
  // An integer field takes no explicit size, so 4 is refused where 0 was accepted above.
  EXPECT_EQ(Message([&] { defs.Add("Bad", TFieldType::ftInteger, 4); }), "項目の大きさが不正です");
  EXPECT_EQ(Message([&] { defs.Add("Long", TFieldType::ftString, 600); }),
            "項目の大きさが不正です");
  // Field names are compared without regard to case, so this collides with "Name". Only the
  // presence of a message is checked, not its wording.
  EXPECT_NE(Message([&] { defs.Add("name", TFieldType::ftString, 5); }), "");
  EXPECT_EQ(Message([&] { defs.Add("", TFieldType::ftString, 5); }), "項目名がありません");
  EXPECT_EQ(defs.Count(), count);

  TKORVALFieldDef* def = defs.Add("Typed", TFieldType::ftUnknown);
  // Giving a type to a definition that had none also sets a default size, which is 20 for a
  // string.
  def->SetDataType(TFieldType::ftString);
  EXPECT_EQ(def->Size(), 20);
  // Size 0 passes for a string here just as it does in Add, while 513 is refused.
  def->SetSize(0);
  EXPECT_THROW(def->SetSize(513), rtl::EDatabaseError);

  // A copy carries the engine's extras.
  TKORVALFieldDefs other(nullptr);
  // Items casts without a check, so AddFieldDef has to produce the derived definition class for
  // the extras to have a place to be copied to.
  other.AddFieldDef()->Assign(*full);
  EXPECT_EQ(other.Items(0)->Description(), "金額");
  EXPECT_EQ(other.Items(0)->CharCase(), TFieldCharCase::fcUpperCase);
}

TEST(IndexDefs, DescendingFieldsAndTheSearchForFields) {
  TKORVALIndexDefs defs(nullptr);
  // Only ixPrimary is passed; the non-empty descending list "SNo" makes Add set ixDescending as
  // well. The empty name is shown as "<Primary>".
  TKORVALIndexDef* primary = defs.Add("", "SNo;Sub_No", fw::ixPrimary, "SNo");
  EXPECT_EQ(primary->Options(), fw::ixPrimary | fw::ixDescending);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  defs.Add("hizuke", "hizuke;SNo", 0, "", TIndexCompression::icFull, true);
  TKORVALIndexDef* expression = defs.Add("expr", "SNo", fw::ixExpression);
  EXPECT_EQ(Message([&] { defs.Add("HIZUKE", "x", 0); }),
            "インデックス名 'HIZUKE' が重複しています");
  // The field list matches in any letter case.
  EXPECT_EQ(defs.GetIndexForFields("sno;sub_no", false), primary);
  EXPECT_EQ(defs.GetIndexForFields("SNo", false), primary);  // a leading part
  // The leading part has to consist of whole field names: "SNo" matches "SNo;Sub_No", but "SN"
  // does not, although it is a prefix of the text.
  EXPECT_EQ(defs.GetIndexForFields("SN", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("hizuke", false)->Compression(), TIndexCompression::icFull);
  // An index with ixExpression must not be offered for a field search, even though its text is
  // also "SNo".
  EXPECT_NE(defs.GetIndexForFields("SNo", false), expression);
  EXPECT_EQ(defs.GetIndexForFields("SNo", true), nullptr);  // none case-insensitive
}

TEST(ConvertFieldDefinition, EngineDefinitionsBecomeComponentDefinitions) {
  TKORVALFieldDefs defs(nullptr);
  TFieldDefinition money;
  money.FieldNum = 3;
  money.FieldName = "kingaku";
  // The pair 7 and 21 is the currency row of the mapping table above.
  money.DataType = 7;
  money.SubType = 21;
  TKORVALFieldDef* m = ConvertFieldDefinition(money, defs);
  EXPECT_EQ(m->DataType(), TFieldType::ftCurrency);
  EXPECT_EQ(m->Size(), 0);
  EXPECT_EQ(m->FieldNo(), 3);
  TFieldDefinition code;
  code.FieldNum = 1;
  code.FieldName = "\x89\xC8\x96\xDA";  // 科目 in CP932
  code.DataType = 1;
  code.SubType = 31;
  // For character types the engine's Length becomes the definition's Size.
  code.Length = 5;
  code.Required = true;
  code.Description = "\x83\x52\x81\x5B\x83\x68";  // コード
  TKORVALFieldDef* c = ConvertFieldDefinition(code, defs);
  EXPECT_EQ(c->Name(), "科目");
  EXPECT_EQ(c->DataType(), TFieldType::ftFixedChar);
  EXPECT_EQ(c->Size(), 5);
  EXPECT_TRUE(c->Required());
  EXPECT_EQ(c->Description(), "コード");
  TFieldDefinition bcd;
  bcd.FieldName = "B";
  bcd.DataType = 8;
  // For BCD the Size comes from Decimals instead, so 2 decimals give Size 2 with Length left
  // unset.
  bcd.Decimals = 2;
  EXPECT_EQ(ConvertFieldDefinition(bcd, defs)->Size(), 2);
}

}  // namespace
}  // namespace korval
