// Structure checks: one table of definition faults and the error each gives,
// the normalisations the checks make, the page-size choice, and what counts
// as a changed field or index when a table is altered.

#include "engine/cursor/maintenance/structure_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

// Sets only what the tests vary; all else keeps the defaults of TFieldDefinition. Length 0 suits
// the types that have no declared length.
TFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint16_t length = 0) {
  TFieldDefinition f;
  f.FieldNum = num;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  return f;
}

// A structure that passes every check as it stands, so that a case can break one thing and get the
// error of just that fault.
struct TStructure {
  std::vector<TFieldDefinition> Fields{Field(1, "code", DATATYPE_INTEGER),
                                       Field(2, "name", DATATYPE_STRING, 20),
                                       Field(3, "memo", DATATYPE_BLOB)};
  // All 32 positions are needed even with one secondary index, because the checks also write to
  // position 31.
  std::vector<TIndexDefinition> Indexes = std::vector<TIndexDefinition>(32);
  uint8_t IndexCount = 1;
  int32_t PageSize = 4096;
  int32_t BlockSize = 512;
  int32_t Locale = 0;
  bool Encrypted = false;
  std::string Password;

  // ByName is left non-unique, so its key size includes the 4-byte record ID unless a test sets
  // KeyUnique.
  TStructure() {
    Indexes[1].IndexName = "ByName";
    Indexes[1].KeyFields[0] = 2;
  }
  void Check() {
    // IsValidLocale stays unset, which makes every locale but 0 fail; the case with locale 1041
    // depends on this.
    TStructureCheckContext context;
    context.Names.Table("shiwake").Database("db");
    CheckTableStructure(context, Locale, Encrypted, Password, Fields, IndexCount, Indexes, PageSize,
                        BlockSize);
  }
};

// Turns the outcome into a number, 0 for no error, so the valid structure can stand in the same
// table as the faults. It also verifies that each error carries the table name of the context.
int32_t ErrorOf(TStructure& s) {
  try {
    s.Check();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "shiwake");
    return e.ErrorCode();
  }
  return 0;
}

// `Break` damages a fresh structure; `Code` is the error expected then, or 0.
struct TFaultCase {
  const char* What;
  std::function<void(TStructure&)> Break;
  int32_t Code;
};

// The first violation found ends a check, so each case must leave everything tested before its own
// fault intact.
TEST(StructureChecks, EachFaultGivesItsError) {
  const TFaultCase cases[] = {
      {"valid", [](TStructure&) {}, 0},
      {"encrypted without password", [](TStructure& s) { s.Encrypted = true; },
       KORVAL_INVALIDPASSWORD},
      {"blank password", [](TStructure& s) { s.Encrypted = true, s.Password = "   "; },
       KORVAL_INVALIDPASSWORD},
      {"129-byte password",
       [](TStructure& s) { s.Encrypted = true, s.Password = std::string(129, 'x'); },
       KORVAL_INVALIDPASSWORD},
      {"unknown locale", [](TStructure& s) { s.Locale = 1041; }, KORVAL_CANNOTLOADLDDRV},
      {"no fields", [](TStructure& s) { s.Fields.clear(); }, KORVAL_FLDLIMIT},
      {"1025 fields",
       [](TStructure& s) {
         // Names and numbers are kept distinct, so the count is the only fault.
         s.Fields.clear();
         for (uint16_t i = 1; i <= 1025; ++i)
           s.Fields.push_back(Field(i, ("f" + std::to_string(i)).c_str(), DATATYPE_INTEGER));
         s.Indexes[1].KeyFields[0] = 1;
       },
       KORVAL_FLDLIMIT},
      {"page 1016", [](TStructure& s) { s.PageSize = 1016; }, KORVAL_INDEXLIMIT},
      {"page 16392", [](TStructure& s) { s.PageSize = 16392; }, KORVAL_INDEXLIMIT},
      {"31 secondary indexes", [](TStructure& s) { s.IndexCount = 31; }, KORVAL_INDEXLIMIT},
      {"block 32", [](TStructure& s) { s.BlockSize = 32; }, KORVAL_BLOBLIMIT},
      {"empty name", [](TStructure& s) { s.Fields[0].FieldName = "  "; }, KORVAL_INVALIDFIELDNAME},
      {"recordid", [](TStructure& s) { s.Fields[0].FieldName = "recordid"; },
       KORVAL_INVALIDFIELDNAME},
      {"RecordHash", [](TStructure& s) { s.Fields[0].FieldName = "RecordHash"; },
       KORVAL_INVALIDFIELDNAME},
      {"digit first", [](TStructure& s) { s.Fields[0].FieldName = "1code"; },
       KORVAL_INVALIDFIELDNAME},
      {"names differ in case", [](TStructure& s) { s.Fields[1].FieldName = " CODE "; },
       KORVAL_INVALIDFIELDNAME},
      {"same number", [](TStructure& s) { s.Fields[1].FieldNum = 1; }, KORVAL_INVALIDFLDTYPE},
      {"no type", [](TStructure& s) { s.Fields[0].DataType = DATATYPE_UNKNOWN; },
       KORVAL_INVALIDFLDTYPE},
      {"string 0", [](TStructure& s) { s.Fields[1].Length = 0; }, KORVAL_INVALIDFLDTYPE},
      {"string 513", [](TStructure& s) { s.Fields[1].Length = 513; }, KORVAL_INVALIDFLDTYPE},
      {"wide 257",
       [](TStructure& s) { s.Fields[1].SubType = SUBTYPE_WIDECHAR, s.Fields[1].Length = 257; },
       KORVAL_INVALIDFLDTYPE},
      {"bad default", [](TStructure& s) { s.Fields[0].Default = "abc"; }, KORVAL_INVALIDVCHKSTRUCT},
      {"BLOB with minimum", [](TStructure& s) { s.Fields[2].Minimum = "1"; },
       KORVAL_INVALIDVCHKSTRUCT},
      {"compressed integer", [](TStructure& s) { s.Fields[0].Compression = 5; },
       KORVAL_INVALIDFLDTYPE},
      {"BLOB compression 10", [](TStructure& s) { s.Fields[2].Compression = 10; },
       KORVAL_INVALIDFLDTYPE},
      {"expression field", [](TStructure& s) { s.Fields[0].ExpressionField = true; },
       KORVAL_INVALIDFLDTYPE},
      {"index name blank", [](TStructure& s) { s.Indexes[1].IndexName = " "; },
       KORVAL_INVALIDINDEXNAME},
      {"index name twice",
       [](TStructure& s) {
         // A copy under another case and with a blank behind it: the two names meet only if the
         // comparison trims and ignores case.
         s.IndexCount = 2;
         s.Indexes[2] = s.Indexes[1];
         s.Indexes[2].IndexName = "BYNAME ";
       },
       KORVAL_INDEXEXISTS},
      {"key fields 2, 0, 1", [](TStructure& s) { s.Indexes[1].KeyFields[2] = 1; },
       KORVAL_INVALIDIDXDESC},
      {"key field 9", [](TStructure& s) { s.Indexes[1].KeyFields[0] = 9; }, KORVAL_INVALIDIDXDESC},
      {"BLOB key", [](TStructure& s) { s.Indexes[1].KeyFields[0] = 3; }, KORVAL_SEARCHCOLREQD},
      {"empty secondary key", [](TStructure& s) { s.Indexes[1].KeyFields[0] = 0; },
       KORVAL_INVALIDKEY},
      {"338-byte key on 1024 pages",
       [](TStructure& s) {
         // The limit for this page is (1024 − 13) / 3 = 337 bytes, so the key is one byte too
         // long.
         s.PageSize = 1024;
         s.Fields[1].Length = 336;  // 337 + 1 null byte
         s.Indexes[1].KeyUnique = true;
       },
       KORVAL_INVALIDKEY},
      {"full-text over an integer", [](TStructure& s) { s.Indexes[31].KeyFields[0] = 1; },
       KORVAL_SEARCHCOLREQD},
      {"full-text over a field that is not there",
       [](TStructure& s) { s.Indexes[31].KeyFields[0] = 7; }, KORVAL_INVALIDIDXDESC},
  };
  // Each case gets its own structure, because both the fault and the normalising checks change it
  // in place.
  for (const TFaultCase& c : cases) {
    TStructure s;
    c.Break(s);
    EXPECT_EQ(ErrorOf(s), c.Code) << c.What;
  }
}

// Collects blanks, useless lengths and useless scales in one structure that is still valid, then
// looks at what the checks made of it.
TEST(StructureChecks, NormalisesWhatItChecks) {
  TStructure s;
  s.Fields[0].FieldName = "  code ";
  s.Fields.push_back(Field(4, "hizuke", DATATYPE_DATE, 10));
  s.Fields.push_back(Field(5, "kingaku", DATATYPE_BCD));
  // Index 4 is kingaku, whose scale must survive as BCD; the 3 given to the integer below must be
  // cleared.
  s.Fields[4].Decimals = 2;
  s.Fields[0].Decimals = 3;
  s.Indexes[1].IndexName = " ByName ";
  // Without the memo subtype the full-text definition over this field would be refused.
  s.Fields[2].SubType = SUBTYPE_MEMO;
  s.Indexes[31].KeyFields = {2, 3};
  s.PageSize = 1024;
  // The braces reset the rest of the list to 0, so the record ID set next becomes the third and
  // last key field.
  s.Indexes[1].KeyFields = {2, 4};
  s.Indexes[1].KeyFields[2] = RECORDID_FIELD;
  // Stops the test on an error, since the definitions could then be only partly normalised.
  ASSERT_EQ(ErrorOf(s), 0);

  EXPECT_EQ(s.Fields[0].FieldName, "code");
  EXPECT_EQ(s.Fields[0].Decimals, 0);  // only BCD keeps a scale
  EXPECT_EQ(s.Fields[3].Length, 0);    // a date has no length
  EXPECT_EQ(s.Fields[4].DataDecimals, 2);
  // Offsets from 25, each field one not-null byte and its value.
  const uint16_t offsets[] = {25, 30, 52, 61, 66};
  // The steps are 1 + 4 for code, 1 + 21 for name with its terminator, 1 + 8 for memo and 1 + 4
  // for hizuke.
  for (size_t i = 0; i < s.Fields.size(); ++i) EXPECT_EQ(s.Fields[i].Offset, offsets[i]) << i;
  // The automatic primary index over the record ID.
  EXPECT_EQ(s.Indexes[0].KeySize, 5);
  EXPECT_EQ(s.Indexes[0].KeyFields[0], RECORDID_FIELD);
  EXPECT_TRUE(s.Indexes[0].KeyUnique);
  // name 22 + date 5 + record ID 5, + 4 for a non-unique index.
  EXPECT_EQ(s.Indexes[1].IndexName, "ByName");
  EXPECT_EQ(s.Indexes[1].KeyFieldCount, 3);
  EXPECT_EQ(s.Indexes[1].KeySize, 36);
  // Only key fields were given for position 31; the name and the settings below come from the
  // check.
  EXPECT_EQ(s.Indexes[31].IndexName, "Sys Text");
  EXPECT_EQ(s.Indexes[31].KeySize, 68);
  EXPECT_EQ(s.Indexes[31].KeyCompressionType, 3);
  EXPECT_TRUE(s.Indexes[31].NoKeyStatistics);

  // The largest key a 1024-byte page takes: (1024 − 13) div 3 = 337.
  TStructure edge;
  edge.PageSize = 1024;
  // The value takes 335 + 1 bytes with its terminator and the not-null byte makes 337, exactly the
  // limit.
  edge.Fields[1].Length = 335;
  edge.Indexes[1].KeyUnique = true;
  ASSERT_EQ(ErrorOf(edge), 0);
  EXPECT_EQ(edge.Indexes[1].KeySize, 337);
}

TEST(StructureChecks, PageSizeFollowsTheLargestKey) {
  const struct {
    uint16_t Length;
    int32_t Expected;
  } cases[] = {{254, 4096}, {255, 8192}, {510, 8192}, {511, 16384}};
  // The pairs sit on both sides of each threshold: 254 and 255 give keys of 256 and 257 bytes, 510
  // and 511 give 512 and 513.
  for (const auto& c : cases) {
    TStructure s;
    s.Fields[1].Length = c.Length;  // key: null byte + Length + 1 (terminator)
    // A non-unique index would add 4 bytes and shift the thresholds. The automatic primary key of
    // 5 bytes is never the largest here.
    s.Indexes[1].KeyUnique = true;
    EXPECT_EQ(GetMaxPageSize(s.Fields, s.IndexCount, s.Indexes), c.Expected) << c.Length;
  }
}

TEST(StructureChecks, WhatCountsAsAChange) {
  TFieldDefinition current = Field(1, "code", DATATYPE_INTEGER);
  // Derived before the copies are taken, so both sides agree on the size and differ only by what
  // the case changes.
  SetFieldDataSize(current);
  const struct {
    const char* What;
    std::function<void(TFieldDefinition&)> Change;
    bool Changed;
  } cases[] = {
      {"description", [](TFieldDefinition& f) { f.Description = "x"; }, false},
      {"name", [](TFieldDefinition& f) { f.FieldName = "kode"; }, false},
      {"to auto-increment", [](TFieldDefinition& f) { f.SubType = SUBTYPE_AUTOINC; }, true},
      {"required", [](TFieldDefinition& f) { f.Required = true; }, true},
      {"default", [](TFieldDefinition& f) { f.Default = "1"; }, true},
      {"type", [](TFieldDefinition& f) { f.DataType = DATATYPE_LARGEINT; }, true},
      {"number", [](TFieldDefinition& f) { f.FieldNum = 2; }, true},
  };
  for (const auto& c : cases) {
    // The sizes are not derived again after the change, so the type case has to be noticed by the
    // data type alone.
    TFieldDefinition next = current;
    c.Change(next);
    EXPECT_EQ(FieldDefinitionChanged(current, next), c.Changed) << c.What;
  }
  TFieldDefinition autoInc = current;
  autoInc.SubType = SUBTYPE_AUTOINC;
  EXPECT_FALSE(FieldDefinitionChanged(autoInc, current));  // back to a plain integer

  // Index definitions: the name does not count, a key field's change does.
  TStructure s;
  // Runs the checks for their side effect: the index comparison needs derived key sizes and field
  // sizes.
  ASSERT_EQ(ErrorOf(s), 0);
  // An empty context is enough, as it only supplies names for an error.
  TStructureCheckContext context;
  TIndexDefinition renamed = s.Indexes[1];
  renamed.IndexName = "Other";
  EXPECT_FALSE(IndexDefinitionChanged(context, s.Indexes[1], renamed, s.Fields, s.Fields));
  std::vector<TFieldDefinition> wider = s.Fields;
  // 41 is the data size of a string of 40. The index definition is the same on both sides, so the
  // change can come only from the field behind the key.
  wider[1].DataSize = 41;
  EXPECT_TRUE(IndexDefinitionChanged(context, s.Indexes[1], s.Indexes[1], s.Fields, wider));
  TIndexDefinition missing = s.Indexes[1];
  // No field has the number 9. The comparison must raise for it and not simply report a change.
  missing.KeyFields[0] = 9;
  EXPECT_THROW(IndexDefinitionChanged(context, s.Indexes[1], missing, s.Fields, s.Fields),
               EKORVALEngineError);
}

TEST(StructureChecks, RenumberFieldsByPosition) {
  // The first field bears number 4 at position 1, so confusing numbers with positions would show.
  std::vector<TFieldDefinition> fields{Field(4, "a", DATATYPE_INTEGER),
                                       Field(2, "b", DATATYPE_INTEGER)};
  std::vector<TIndexDefinition> indexes(32);
  // Expected is 2, 1 and the record ID: field 2 stays at position 2, field 4 is at position 1, and
  // the pseudo-number matches no field and remains.
  indexes[1].KeyFields = {2, 4, RECORDID_FIELD};
  RenumberFields(fields, 1, indexes);
  EXPECT_EQ(fields[0].FieldNum, 1);
  EXPECT_EQ(fields[1].FieldNum, 2);
  EXPECT_EQ(indexes[1].KeyFields[0], 2);
  EXPECT_EQ(indexes[1].KeyFields[1], 1);
  EXPECT_EQ(indexes[1].KeyFields[2], RECORDID_FIELD);
}

}  // namespace
}  // namespace korval
