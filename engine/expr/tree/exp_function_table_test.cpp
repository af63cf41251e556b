/*
 * Tests the two look-ups of the function table: from a name to its operator and form, and from an
 * operator to its row. The second test also walks all operators to compare the aggregate flags
 * with the tree routines that recognize aggregates on their own.
 */
#include "engine/expr/tree/exp_function_table.h"

#include <gtest/gtest.h>

#include "engine/expr/tree/exp_tree.h"
#include "engine/storage/support/data_types.h"

namespace korval {
namespace {

TEST(ExpFunctionTable, NamesFindTheirOperatorIgnoringCase) {
  struct {
    const char* Name;
    TExpOperator Op;
    TExpFunctionForm Form;
  } const cases[] = {
      {"lcase", eoLOWER, TExpFunctionForm::One},
      {"Lower", eoLOWER, TExpFunctionForm::One},
      {"CEIL", eoCEILING, TExpFunctionForm::One},
      {"trim", eoTRIMBOTH, TExpFunctionForm::Trim},
      {"LTRIM", eoTRIMLEADING, TExpFunctionForm::AllTrim},
      {"Extract", eoEXTRACTYEAR, TExpFunctionForm::Extract},
      {"current_timestamp", eoCURTIMESTAMP, TExpFunctionForm::Current},
      {"Ident_Current", eoIDENTCURRENT, TExpFunctionForm::TableName},
  };
  for (const auto& c : cases) {
    const TExpFunctionName* fn = FindExpFunctionName(c.Name);
    ASSERT_NE(fn, nullptr) << c.Name;
    EXPECT_EQ(fn->Operator, c.Op) << c.Name;
    EXPECT_EQ(fn->Form, c.Form) << c.Name;
  }
  // These misses end at different steps: the empty name at once, "x" because no name starts with
  // X, "YEAR" and "NULL" at the length mask, and "TRUE" and "SUMX" only when the text is compared.
  for (const char* other : {"", "YEAR", "TRUE", "NULL", "CURRENT_TIMESTAMPS", "SUMX", "x"})
    EXPECT_EQ(FindExpFunctionName(other), nullptr) << other;
}

TEST(ExpFunctionTable, RowsByOperator) {
  // Operators that are not functions have no row.
  for (TExpOperator op : {eoNOTDEFINED, eoEQ, eoAND, eoADD, eoLIKE, eoSUBIN, eoFIELD, eoCONST})
    EXPECT_EQ(ExpFunctionInfo(op), nullptr) << int(op);
  // The first value past the table must give null as well.
  EXPECT_EQ(ExpFunctionInfo(static_cast<TExpOperator>(EXP_OPERATOR_COUNT)), nullptr);

  const TExpFunctionInfo* substring = ExpFunctionInfo(eoSUBSTRING);
  ASSERT_NE(substring, nullptr);
  EXPECT_EQ(substring->MinArguments, 2);
  EXPECT_EQ(substring->MaxArguments, 3);
  EXPECT_EQ(substring->Check(0), TExpArgumentCheck::String);
  EXPECT_EQ(substring->Check(2), TExpArgumentCheck::Integer);
  // Arguments past the third take the third's check.
  EXPECT_EQ(ExpFunctionInfo(eoCASEOPTION)->Check(7), TExpArgumentCheck::Boolean);
  EXPECT_EQ(ExpFunctionInfo(eoCOALESCE)->MaxArguments, EXP_ANY_ARGUMENT_COUNT);
  // The provisional type and the final type differ here, which holds only while the row calls
  // Parsed after Fixed.
  EXPECT_EQ(ExpFunctionInfo(eoTEXTOCCURS)->ParseType, DATATYPE_WORD);
  EXPECT_EQ(ExpFunctionInfo(eoTEXTOCCURS)->ResultType, DATATYPE_INTEGER);

  // The aggregates are exactly the functions the tree routines count as such.
  int aggregates = 0;
  for (int op = 0; op < EXP_OPERATOR_COUNT; ++op) {
    const TExpFunctionInfo* info = ExpFunctionInfo(static_cast<TExpOperator>(op));
    if (info == nullptr) continue;
    EXPECT_EQ(info->Operator, op);
    if (!info->Aggregate) continue;
    ++aggregates;
    // A bare function node with the operator set is all that is built for the check.
    TExpToken node;
    node.SetTokenType(etFUNC);
    node.SetTokenOperator(info->Operator);
    EXPECT_TRUE(IsAggregateToken(&node)) << info->Name;
    EXPECT_EQ(AggregateOperatorByName(info->Name), info->Operator) << info->Name;
  }
  // The loop tests only rows that carry the flag, so this count catches a flag that was dropped.
  // Adding an aggregate means raising it.
  EXPECT_EQ(aggregates, 8);
}

}  // namespace
}  // namespace korval
