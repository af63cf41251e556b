/*
 * Checks the plan texts and the SQL type names against literal expectations. The first test walks
 * the codes of each plan function and steps just outside their ranges, where the text must be
 * empty. The second runs a table of type, subtype, size and scale through SQLTypeName.
 */
#include "engine/storage/values/type_names.h"

#include <gtest/gtest.h>

#include "engine/storage/support/data_types.h"

namespace korval {
namespace {

TEST(TypeNames, PlanTexts) {
  EXPECT_EQ(OptimizeLevelText(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(2), "OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(3), "");
  EXPECT_EQ(OptimizeLevelText(-1), "");
  EXPECT_EQ(JoinTypeText(0), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeText(1), "INNER JOIN");
  EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeText(3), "");
  // The index is the merge code, so the empty entries at 0 and 7 cover the codes just below and
  // above the valid range.
  const char* merges[] = {"",       "UNION",      "UNION ALL", "INTERSECT", "INTERSECT ALL",
                          "EXCEPT", "EXCEPT ALL", ""};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MergeTypeText(i), merges[i]) << i;
}

TEST(TypeNames, SQLTypeNames) {
  struct Case {
    uint8_t dataType, subType;
    int32_t size, scale;
    const char* name;
  };
  // String sizes are one more than the length in the name, while BYTES and VARBYTES show the size
  // unchanged. The last row passes 13 as a type code that must give the empty name.
  const Case cases[] = {
      {DATATYPE_STRING, 0, 21, 0, "VARCHAR(20)"},
      {DATATYPE_STRING, SUBTYPE_FIXEDCHAR, 6, 0, "CHAR(5)"},
      {DATATYPE_STRING, SUBTYPE_WIDECHAR, 11, 0, "WIDECHAR(10)"},
      {DATATYPE_STRING, SUBTYPE_GUID, 39, 0, "GUID"},
      {DATATYPE_DATE, 0, 4, 0, "DATE"},
      {DATATYPE_BLOB, 0, 8, 0, "BLOB"},
      {DATATYPE_BLOB, SUBTYPE_MEMO, 8, 0, "MEMO"},
      {DATATYPE_BLOB, SUBTYPE_GRAPHIC, 8, 0, "GRAPHIC"},
      {DATATYPE_BOOLEAN, 0, 2, 0, "BOOLEAN"},
      {DATATYPE_SMALLINT, 0, 2, 0, "SMALLINT"},
      {DATATYPE_INTEGER, 0, 4, 0, "INTEGER"},
      {DATATYPE_INTEGER, SUBTYPE_AUTOINC, 4, 0, "AUTOINC"},
      {DATATYPE_FLOAT, 0, 8, 0, "FLOAT"},
      {DATATYPE_FLOAT, SUBTYPE_MONEY, 8, 0, "MONEY"},
      {DATATYPE_BCD, 0, 34, 2, "DECIMAL(0,2)"},
      {DATATYPE_BYTES, 0, 16, 0, "BYTES(16)"},
      {DATATYPE_TIME, 0, 4, 0, "TIME"},
      {DATATYPE_TIMESTAMP, 0, 8, 0, "TIMESTAMP"},
      {DATATYPE_WORD, 0, 2, 0, "WORD"},
      {DATATYPE_VARBYTES, 0, 100, 0, "VARBYTES(100)"},
      {DATATYPE_LARGEINT, 0, 8, 0, "LARGEINT"},
      {13, 0, 8, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SQLTypeName(c.dataType, c.subType, c.size, c.scale), c.name);
  }
}

}  // namespace
}  // namespace korval
