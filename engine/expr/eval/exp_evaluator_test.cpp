/*
 * Parses expression texts against a small in-memory record, evaluates the trees and compares value
 * texts, raw words and record bytes. Custom functions that log their arguments make evaluation
 * order and skipped nodes visible, since a node that was not reached leaves no entry. The same
 * record object serves the parser as column list and the evaluator as field reader, so a test can
 * change a column between two evaluations of one tree. Small fakes stand in for the full-text
 * source and the sub-select.
 */
#include "engine/expr/eval/exp_evaluator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/eval/exp_custom_function.h"
#include "engine/expr/testing/exp_test_records.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using namespace korval::testing;

// Custom functions that log their calls:
//   LOGI(n)   integer -> n, appends n to the log
//   LOGS(s)   string  -> s, appends s
//   PARAMS(i, s, f, s2, m) integer -> 1, keeps the parameter record
//   FAIL()    integer, raises
class TCountingFunctions {
public:
  // The callbacks are registered before the definitions are loaded, since Declare supplies those
  // definitions. The hooks keep the raw `this` and Call casts it back, so the object has to stay
  // at its address while the hooks are in use.
  TCountingFunctions() {
    FHooks.SetGetCustomFunctionsCallback(this, &Declare);
    FHooks.SetCustomFunctionCallback(this, &Call);
    FHooks.LoadFunctionDefinitions();
  }
  TEngineHooks* Hooks() { return &FHooks; }

  // Arguments in call order, each closed by a semicolon, as in "1;3;". It grows from call to call
  // until a test clears it.
  std::string Log;
  // A copy of the parameter bytes of the last PARAMS call, so tests can look at them after the
  // call has ended.
  std::vector<uint8_t> Record;
  std::vector<TFieldDefinition> Definitions;
  // How many parameter slots behind the last declared one were null in the last PARAMS call.
  int NullSlots = 0;
  std::string MemoText;

private:
  static bool Declare(void*, TFunctionDefinitionList& defs, uint16_t) {
    auto add = [&](const char* name, uint8_t result,
                   std::initializer_list<std::pair<uint8_t, uint8_t>> params) {
      auto d = std::make_unique<TFunctionDefinition>();
      d->FunctionName = name;
      d->ResultType = result;
      d->ParamCount = static_cast<uint8_t>(params.size());
      size_t i = 0;
      for (auto [type, sub] : params) d->ParamDefinitions[i++] = {type, sub};
      defs.push_back(std::move(d));
    };
    add("LOGI", DATATYPE_INTEGER, {{DATATYPE_INTEGER, 0}});
    add("LOGS", DATATYPE_STRING, {{DATATYPE_STRING, 0}});
    add("PARAMS", DATATYPE_INTEGER,
        {{DATATYPE_INTEGER, 0},
         {DATATYPE_STRING, 0},
         {DATATYPE_FLOAT, 0},
         {DATATYPE_STRING, SUBTYPE_FIXEDCHAR},
         {DATATYPE_BLOB, SUBTYPE_MEMO}});
    add("FAIL", DATATYPE_INTEGER, {});
    return true;
  }

  static bool Call(void* self, TCustomFunctionCall& call) {
    auto& f = *static_cast<TCountingFunctions*>(self);
    const uint8_t* rec = call.ParamValues;
    // The result is copied into a buffer that the call object owns, so it does not depend on the
    // parameter record it came from.
    auto give = [&](const void* bytes, int32_t size) {
      call.ResultSize = size;
      call.Result = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
      std::memcpy(call.Result.get(), bytes, static_cast<size_t>(size));
    };
    // Throws before a result is set; the tests expect the evaluator to turn this into NULL.
    if (call.FunctionName == "FAIL") throw std::runtime_error("callback failed");
    if (call.FunctionName == "LOGI") {
      // Byte 0 of the record is the null flag of the first parameter, so its value starts at byte
      // 1.
      f.Log += std::to_string(static_cast<int32_t>(DecodeFixed32(rec + 1))) + ";";
      give(rec + 1, 4);
    } else if (call.FunctionName == "LOGS") {
      const char* text = reinterpret_cast<const char*>(rec + 1);
      f.Log += std::string(text) + ";";
      // The result size counts the terminator: "ab" is returned as 3 bytes.
      give(text, static_cast<int32_t>(std::strlen(text)) + 1);
    } else if (call.FunctionName == "PARAMS") {
      const TFieldDefinition* last = call.ParamDefinitions[call.ParamCount - 1];
      // The record ends after the last parameter's flag byte and value, so its length is that
      // parameter's offset + 1 + size. This needs at least one parameter, and PARAMS declares
      // five.
      f.Record.assign(rec, rec + last->Offset + 1 + last->DataSize);
      f.Definitions.clear();
      for (int i = 0; i < call.ParamCount; ++i) f.Definitions.push_back(*call.ParamDefinitions[i]);
      // The memo travels by reference: its bytes are readable during the call.
      const uint8_t* memoSlot = rec + last->Offset + 1;
      const uint8_t* memo = nullptr;
      // The slot holds a 4-byte length and then a pointer. The pointer is copied bytewise because
      // the slot need not be aligned: with the offsets tested below it starts at byte 21. A NULL
      // constant has size 0 and no pointer to read.
      if (last->DataSize == EXP_BLOB_PARAM_SIZE) std::memcpy(&memo, memoSlot + 4, sizeof memo);
      f.MemoText = memo != nullptr && rec[last->Offset] == 1
                       ? std::string(reinterpret_cast<const char*>(memo), DecodeFixed32(memoSlot))
                       : std::string();
      f.NullSlots = 0;
      for (size_t i = call.ParamCount; i < EXP_CUSTOM_PARAM_SLOTS; ++i)
        f.NullSlots += call.ParamDefinitions[i] == nullptr;
      const int32_t one = 1;
      give(&one, 4);
    }
    return true;
  }

  TEngineHooks FHooks;
};

class ExpEvaluator : public ::testing::Test {
protected:
  ExpEvaluator() {
    // The order of the Add calls fixes the indexes that tests pass to Set and Value: N is 0, Name
    // is 2, F is 4, and a column added by a test starts at 6.
    FRecord.Add("N", Int(5));
    FRecord.Add("NoInt", Null(DATATYPE_INTEGER));
    FRecord.Add("Name", Text("abc"));
    FRecord.Add("Blanks", Text("   "));
    FRecord.Add("F", Float(4));
    FRecord.Add("Flag", Null(DATATYPE_BOOLEAN));
  }
  // Passes the fixture's own hooks, so LOGI and the other test functions resolve without an active
  // engine.
  std::string Run(const std::string& text, bool filter = false) {
    return Evaluate(text, &FRecord, FFunctions.Hooks(), filter);
  }
  TTestRecord FRecord;
  TCountingFunctions FFunctions;
};

// Checks the result and the call log of each expression together. In the CASE example LOGI(1) = 2
// fails, so LOGI(3) is skipped; LOGI(4) = 4 holds, so LOGI(5) gives the result and LOGI(6) is not
// reached, which leaves "1;4;5;".
TEST_F(ExpEvaluator, ShortCircuitAndArgumentOrder) {
  struct TCase {
    const char* Text;
    const char* Result;
    const char* Log;
  };
  // The NULL rows record that NULL equals NULL here: NoInt is found IN a list that holds it and
  // lies BETWEEN itself and itself, while 5 BETWEEN 1 AND NoInt is false.
  static constexpr TCase CASES[] = {
      {"1 = 2 AND LOGI(1) = 1", "False", ""},
      {"1 = 1 OR LOGI(1) = 1", "True", ""},
      {"1 = 1 AND LOGI(1) = 1", "True", "1;"},
      {"1 = 2 OR LOGI(1) = 2", "False", "1;"},
      {"LOGI(1) + LOGI(2) * LOGI(3)", "7", "1;2;3;"},
      {"REPLACE(LOGS('a') WITH LOGS('b') IN LOGS('cac'))", "cbc", "cac;b;a;"},
      {"1 IN (1, LOGI(2))", "True", ""},
      {"3 IN (LOGI(1), LOGI(3), LOGI(4))", "True", "1;3;"},
      {"NoInt IN (1, NoInt)", "True", ""},
      {"3 IN (1, 2)", "False", ""},
      {"COALESCE(NoInt, 2, LOGI(3))", "2", ""},
      {"IF(1 = 1 THEN LOGI(1) ELSE LOGI(2))", "1", "1;"},
      {"IFNULL(NoInt THEN LOGI(1) ELSE LOGI(2))", "1", "1;"},
      {"CASE WHEN LOGI(1) = 2 THEN LOGI(3) WHEN LOGI(4) = 4 THEN LOGI(5) ELSE LOGI(6) END", "5",
       "1;4;5;"},
      {"LOGI(2) BETWEEN LOGI(1) AND LOGI(3)", "True", "2;1;3;"},
      {"5 BETWEEN 1 AND NoInt", "False", ""},
      {"NoInt BETWEEN NoInt AND NoInt", "True", ""},
      {"5 NOT BETWEEN 6 AND 7", "True", ""},
      {"LOGS('ab') LIKE LOGS('a%')", "True", "ab;a%;"},
      {"NoText LIKE '%'", "False", ""},
      {"NoText NOT LIKE '%'", "True", ""},
      {"Name NOT IN ('x', 'abc')", "False", ""},
      {"SUM(LOGI(4))", "4", "4;"},
  };
  // Added before the loop, since the LIKE rows need the column when they are parsed.
  FRecord.Add("NoText", Null(DATATYPE_STRING, 4));
  for (const TCase& c : CASES) {
    // Without this the entries of earlier rows would show up in the log of the next one.
    FFunctions.Log.clear();
    EXPECT_EQ(Run(c.Text), c.Result) << c.Text;
    EXPECT_EQ(FFunctions.Log, c.Log) << c.Text;
  }
}

TEST_F(ExpEvaluator, DecidedAndOrKeepTheLeftWord) {
  // A NULL boolean on the left of AND counts by its stored word.
  EXPECT_EQ(Run("Flag AND LOGI(1) = 1", true), "False");
  // An empty log proves that the right side was not called.
  EXPECT_EQ(FFunctions.Log, "");
  // TRUE OR x: the left operand's word as it stands.
  auto tree = ParseChecked("N = 5 OR N = 6", &FRecord, false);
  TExpToken* left = tree->LeftExpToken();
  // As a constant the node keeps the word written below; left as a comparison it would be computed
  // again and overwrite it.
  left->SetTokenType(etCONST);
  // 9 reads as true and so decides the OR. Finding 9 in the root shows that the word was copied
  // and not rebuilt from a boolean.
  EncodeFixed16(left->Value(), 9);
  EvaluateExpression(*tree, nullptr, &FRecord, 0);
  EXPECT_EQ(ReadWord(*tree), 9);
}

TEST_F(ExpEvaluator, SkippedNodesKeepTheirLastValues) {
  auto tree = ParseChecked("N IN (5, N + 1)", &FRecord, false);
  // Argument 0 is N, 1 is the constant 5 and 2 is N + 1.
  TExpToken* member = tree->GetArgumentExpToken(2);
  // 9 does not match 5, so the second member is evaluated and holds 10. With N = 5 the first
  // member matches; a fresh evaluation would have given 6, so the old 10 shows that it was
  // skipped.
  FRecord.Set(0, Int(9));
  EvaluateExpression(*tree, nullptr, &FRecord, 0);
  EXPECT_EQ(ReadInt32(*member), 10);
  FRecord.Set(0, Int(5));
  EvaluateExpression(*tree, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*tree), "True");
  EXPECT_EQ(ReadInt32(*member), 10);  // not reached this time
}

TEST_F(ExpEvaluator, ColumnWithoutReaderRaises11949) {
  auto tree = ParseChecked("Name = 'x'", &FRecord, false);
  try {
    EvaluateExpression(*tree, nullptr, nullptr, 0);
    // Reached when no exception was thrown, which would otherwise let the test pass without a
    // check.
    FAIL() << "no error";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_SQLPARSE);
    EXPECT_NE(e.ErrorMessage().find("Internal error: Column \"Name\" specified illegally"),
              std::string::npos);
  }
}

// One tree is used again after an error: SQRT(-1) throws, then F = 9 gives 3 + 1 = 4 from the same
// nodes.
TEST_F(ExpEvaluator, ErrorsLeaveTheTreeUsable) {
  auto tree = ParseChecked("SQRT(F) + 1", &FRecord, false);
  FRecord.Set(4, Float(-1));
  EXPECT_THROW(EvaluateExpression(*tree, nullptr, &FRecord, 0), EExpFloatError);
  FRecord.Set(4, Float(9));
  EvaluateExpression(*tree, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*tree), "4");
  // Division by zero follows the other path: it yields NULL without an exception, for 5 / 0 as
  // well as 0 / 0.
  auto money = ParseChecked("N / 0", &FRecord, false);
  EvaluateExpression(*money, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*money), "NULL");
  FRecord.Set(0, Int(0));
  EvaluateExpression(*money, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*money), "NULL");
}

TEST_F(ExpEvaluator, CustomFunctionParameterRecord) {
  FRecord.Add("Memo", Text("memo text", DATATYPE_BLOB));
  // Index 6 is the Memo column just added behind the six of the fixture; Code below becomes 7.
  FRecord.Value(6).SetSubType(SUBTYPE_MEMO);
  FRecord.Add("Code", Text("x "));
  FRecord.Value(7).SetSubType(SUBTYPE_FIXEDCHAR);
  EXPECT_EQ(Run("PARAMS(7, 'ab  ', NULL, Code, Memo)"), "1");
  const std::vector<TFieldDefinition>& d = FFunctions.Definitions;
  ASSERT_EQ(d.size(), 5u);
  // Golden bytes: flag, integer; flag, 5-byte string with its trailing
  // blanks cut; the untyped NULL constant, a flag and no value bytes; a
  // fixed-length string keeps its blank; the memo by reference (length,
  // pointer).
  std::vector<uint8_t> expected = {1, 7, 0,   0,   0, 1, 'a', 'b', 0, 0, 0,
                                   0, 1, 'x', ' ', 0, 1, 9,   0,   0, 0};
  // The size is asserted first, so the range compared below cannot run past the record. The
  // pointer at the end is left out of the byte comparison because its value differs between runs.
  ASSERT_EQ(FFunctions.Record.size(), expected.size() + sizeof(void*));
  EXPECT_EQ(FFunctions.MemoText, "memo text");
  EXPECT_EQ(std::vector<uint8_t>(FFunctions.Record.begin(),
                                 FFunctions.Record.begin() + static_cast<long>(expected.size())),
            expected);
  struct TDef {
    uint16_t Offset;
    uint8_t Type, SubType;
    uint16_t Size;
    const char* Name;
  };
  // Each offset is the previous one plus a flag byte plus the previous size: 0 + 1 + 4 = 5, 5 + 1
  // + 5 = 11, 11 + 1 + 0 = 12, 12 + 1 + 3 = 16. Columns lend their name to the parameter;
  // constants are called "Param" with the position, counted from 1.
  const TDef DEFS[] = {{0, DATATYPE_INTEGER, 0, 4, "Param_1"},
                       {5, DATATYPE_STRING, 0, 5, "Param_2"},
                       {11, DATATYPE_UNKNOWN, 0, 0, "Param_3"},
                       {12, DATATYPE_STRING, SUBTYPE_FIXEDCHAR, 3, "_Code_4"},
                       {16, DATATYPE_BLOB, SUBTYPE_MEMO, EXP_BLOB_PARAM_SIZE, "_Memo_5"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].FieldNum, i + 1);
    EXPECT_EQ(d[i].Offset, DEFS[i].Offset);
    EXPECT_EQ(d[i].DataType, DEFS[i].Type);
    EXPECT_EQ(d[i].SubType, DEFS[i].SubType);
    EXPECT_EQ(d[i].DataSize, DEFS[i].Size);
    EXPECT_EQ(d[i].FieldName, DEFS[i].Name);
  }
  EXPECT_EQ(FFunctions.NullSlots, static_cast<int>(EXP_CUSTOM_PARAM_SLOTS) - 5);
}

TEST_F(ExpEvaluator, CustomFunctionBlanksFailuresAndNulls) {
  // An all-blank string arrives as NULL (flag 0).
  EXPECT_EQ(Run("PARAMS(1, Blanks, 2.0, 'x', NULL)"), "1");
  // Byte 5 is the null flag of the second parameter, behind the flag and four value bytes of the
  // integer.
  EXPECT_EQ(FFunctions.Record[5], 0);
  EXPECT_EQ(Run("PARAMS(1, '', 2.0, '  ', NULL)"), "1");
  EXPECT_EQ(FFunctions.Record[5], 0);
  // A raising callback gives NULL and nothing escapes.
  EXPECT_EQ(Run("FAIL()"), "NULL");
  // The NULL of the failed call is an ordinary NULL, so COALESCE moves on to its next argument.
  EXPECT_EQ(Run("COALESCE(FAIL(), 3)"), "3");
}

// The columns lie back to back, each taking a flag byte plus its size: 25 + 5 = 30, 30 + 4 = 34,
// 34 + 5 = 39, 39 + 5 = 44.
TEST_F(ExpEvaluator, CalculatedColumnsWriteTheRecord) {
  auto doubled = ParseChecked("N * 2", &FRecord, false);
  auto upper = ParseChecked("UPPER(Name)", &FRecord, false);
  auto blank = ParseChecked("NoInt + 1", &FRecord, false);
  auto empty = ParseChecked("TRIM(BOTH ' ' FROM Blanks)", &FRecord, false);
  std::vector<TFieldDefinition> defs(5);
  auto define = [](TFieldDefinition& d, uint16_t offset, uint8_t type, uint16_t size,
                   TExpToken* tree) {
    d.Offset = offset;
    d.DataType = type;
    d.DataSize = size;
    d.ExpressionTokens = tree;
  };
  define(defs[0], 25, DATATYPE_INTEGER, 4, doubled.get());
  define(defs[1], 30, DATATYPE_STRING, 3, upper.get());  // cut to 2 characters
  define(defs[2], 34, DATATYPE_INTEGER, 4, blank.get());
  define(defs[3], 39, DATATYPE_STRING, 4, empty.get());
  define(defs[4], 44, DATATYPE_INTEGER, 4, nullptr);  // a stored column: untouched
  // The filler makes untouched bytes visible: the column without a tree must still read 0xEE,
  // while blank columns must have been zeroed.
  std::vector<uint8_t> record(48, 0xEE);
  EvaluateCalculatedColumns(defs, record.data(), &FRecord, 0);
  const std::vector<uint8_t> expected = {
      1,    10,   0,    0,   0,  // N * 2
      1,    'A',  'B',  0,       // UPPER(Name), cut to the column
      0,    0,    0,    0,   0,  // NULL: blank, zero-filled
      0,    0,    0,    0,   0,  // an empty string is stored blank
      0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 25, record.end()), expected);
}

// A data source with a text index and an auto-increment counter.
class TFakeSource : public TExpDataSource {
public:
  AnsiString TableName() const override { return "Journal"; }
  int32_t LastAutoIncValue() override { return 42; }
  bool TextSearch(uint16_t, const AnsiString& field, std::string_view words,
                  std::string_view value) override {
    // Joins what the evaluator passed, so one comparison checks the field, the words and the
    // value.
    Seen = field + ":" + std::string(words) + ":" + std::string(value);
    return value.find(words) != std::string_view::npos;
  }
  uint32_t TextOccurs(uint16_t, const AnsiString&, std::string_view words,
                      std::string_view value) override {
    uint32_t n = 0;
    // Moves one byte past each hit, so overlapping hits count too. In "ab ab" the hits at 0 and 3
    // give 2.
    for (size_t at = value.find(words); at != std::string_view::npos;
         at = value.find(words, at + 1))
      ++n;
    return n;
  }
  std::string Seen;
};

// Answers from the value in argument 0 of the node, so it returns true for 5 and only works when
// that value was evaluated before the call.
class TFakeSubQuery : public TExpObjectContext {
public:
  bool SubSelectHasRecords(TExpToken& inToken) override {
    return ReadInt32(*inToken.GetArgumentExpToken(0)) == 5;
  }
};

TEST_F(ExpEvaluator, DataSourcesAndSubSelects) {
  TFakeSource source;
  FRecord.Set(2, Text("ab ab"));
  auto search = ParseChecked("TEXTSEARCH('ab' IN Name)", &FRecord, false);
  auto occurs = ParseChecked("TEXTOCCURS('ab' IN Name)", &FRecord, false);
  EvaluateExpression(*search, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*search), "False");  // no data source: FALSE
  // The source hangs on the column argument, not on the function node, because that is where the
  // evaluator looks for it.
  search->GetArgumentExpToken(1)->SetDataSource(&source);
  occurs->GetArgumentExpToken(1)->SetDataSource(&source);
  EvaluateExpression(*search, nullptr, &FRecord, 0);
  EvaluateExpression(*occurs, nullptr, &FRecord, 0);
  EXPECT_EQ(ValueText(*search), "True");
  EXPECT_EQ(source.Seen, "Name:ab:ab ab");
  EXPECT_EQ(ValueText(*occurs), "2");

  // IN (SELECT ...): the sub-query decides for the value just evaluated.
  TFakeSubQuery subQuery;
  TExpToken in, holder;
  in.SetTokenType(etEXTBINARY);
  in.SetTokenOperator(eoSUBIN);
  in.SetDataType(DATATYPE_BOOLEAN);
  in.SetDataSize(2);
  // Evaluating a field token without a reader raises 11949, and this test passes no reader, so it
  // also proves that the holder is not evaluated.
  holder.SetTokenType(etFIELD);
  holder.SetSourceObject(&subQuery);
  auto value = Int(5);
  in.SetArgumentExpToken(0, value.get());
  in.SetArgumentExpToken(1, &holder);
  EvaluateExpression(in, nullptr, nullptr, 0);
  EXPECT_EQ(ValueText(in), "True");
  in.SetTokenOperator(eoNOTSUBIN);
  EvaluateExpression(in, nullptr, nullptr, 0);
  EXPECT_EQ(ValueText(in), "False");
}

}  // namespace
}  // namespace korval
