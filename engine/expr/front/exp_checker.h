#pragma once
// TExpressionVerifier: the type checker of expression trees.
//
// It walks a tree made by the parser, resolves column references through a
// callback of its owner, checks every operand and argument against the data
// types its operator accepts, converts date and time literals written as
// strings, and gives every node its result type, subtype, size and scale.
// Each cursor owns one for its filters, each SQL statement one for its
// columns, conditions, keys and column definitions. Errors are raised at once
// as engine errors (the owner's code, database and table names, a message
// ending in " in " and the owner's context, the line and column); nothing is
// repaired.
//
// Types are the engine's data type codes (field_types.h); data type 0 is a
// column or value whose type is not known yet. A NULL constant without a type
// (NULL, a parameter) is accepted wherever a value is: every list of expected
// types starts with NULL.

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/expr/values/exp_error_settings.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"

namespace korval {

class TEngineHooks;
struct TExpFunctionInfo;
// Declared with the function table (tree/exp_function_table.h).
enum class TExpArgumentCheck : uint8_t;

// Looks the column named by the token's FieldName (and SourceAlias) up and,
// when found, fills its FieldNumber, DataType, SubType, DataSize and
// DataDecimals (and, in SQL, its DataSource) and returns true; false means
// there is no such column. A sub-select holder (a column node whose
// SourceObject is the sub-query) comes to the callback like a column.
using pVerifyFieldCallback = bool (*)(void* clientData, TExpToken& expToken);

// A set of data type or subtype codes (0 .. 255).
class TTypeCodeSet {
public:
  TTypeCodeSet() = default;
  TTypeCodeSet(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) FBits.set(c);
  }
  bool Contains(uint8_t code) const noexcept { return FBits.test(code); }
  TTypeCodeSet operator+(const TTypeCodeSet& other) const {
    TTypeCodeSet r = *this;
    r.FBits |= other.FBits;
    return r;
  }
  TTypeCodeSet operator-(const TTypeCodeSet& other) const {
    TTypeCodeSet r = *this;
    r.FBits &= ~other.FBits;
    return r;
  }
  bool operator==(const TTypeCodeSet&) const = default;

private:
  std::bitset<256> FBits;
};
using TDataTypeSet = TTypeCodeSet;
using TSubTypeSet = TTypeCodeSet;

// A set of node kinds.
class TExpTokenTypeSet {
public:
  TExpTokenTypeSet() = default;
  TExpTokenTypeSet(std::initializer_list<TExpTokenType> kinds) {
    for (TExpTokenType k : kinds) FBits = static_cast<uint16_t>(FBits | (1u << k));
  }
  bool Contains(TExpTokenType kind) const noexcept { return (FBits >> kind) & 1u; }

private:
  uint16_t FBits = 0;
};

// Strings longer than this are not held by string values (a VARCHAR length
// and the text of a string value end here).
constexpr int32_t EXP_MAX_STRING_LENGTH = 512;

// The largest size a REPEAT with a constant count may declare; the value
// buffer of its node is allocated at that size.
constexpr int32_t EXP_MAX_REPEAT_SIZE = 16 * 1024 * 1024;

class TExpressionVerifier : public TExpErrorSettingsOwner {
public:
  explicit TExpressionVerifier(void* owner = nullptr) : FOwner(owner) {}

  void* Owner() const noexcept { return FOwner; }

  // Column lookup; without a callback columns stay untyped.
  void SetFieldCallback(void* clientData, pVerifyFieldCallback fieldCallback) noexcept {
    FFieldClientData = clientData;
    FFieldCallback = fieldCallback;
  }
  void* FieldClientData() const noexcept { return FFieldClientData; }
  pVerifyFieldCallback FieldCallback() const noexcept { return FFieldCallback; }
  // A second lookup, asked for a column the first does not know: the
  // columns of the statement around a sub-select while the sub-select is
  // bound. Null: none.
  void SetOuterFieldCallback(void* clientData, pVerifyFieldCallback fieldCallback) noexcept {
    FOuterFieldClientData = clientData;
    FOuterFieldCallback = fieldCallback;
  }
  void* OuterFieldClientData() const noexcept { return FOuterFieldClientData; }
  pVerifyFieldCallback OuterFieldCallback() const noexcept { return FOuterFieldCallback; }
  // Where custom function declarations are looked up (the engine's hooks).
  void SetFunctionSource(const TEngineHooks* hooks) noexcept { FFunctionSource = hooks; }
  // The query that LASTAUTOINC and IDENT_CURRENT add their tables to; null
  // outside SQL.
  void SetExtraTableSource(TExpExtraTableSource* source) noexcept { FExtraTableSource = source; }

  // Verifies a whole tree from its root. With transformBooleans, a boolean or
  // integer node that is the root or stands directly under NOT, AND or OR
  // becomes "node = TRUE" in place (the root object stays the root). With
  // allowUnknownTypes, untyped operands pass the type checks.
  void VerifyExpression(TExpToken* expression, bool transformBooleans, bool allowUnknownTypes);

  // Type checks; each raises ExpectedTypesError on the first token that
  // fails.
  void CheckTypes(const TExpToken* expToken, const TDataTypeSet& validDataTypes,
                  const TSubTypeSet& validSubTypes, bool allowUnknownTypes) const;
  void CheckUnaryTypes(TExpOperator op, const TExpToken* leftExpToken,
                       bool allowUnknownTypes) const;
  void CheckBinaryTypes(TExpOperator op, const TExpToken* leftExpToken,
                        const TExpToken* rightExpToken, bool allowUnknownTypes) const;
  void CheckArgumentTypes(const TExpToken* leftExpToken, const TExpToken* rightExpToken,
                          bool allowUnknownTypes) const;
  void CheckCastTypes(const TExpToken* sourceToken, const TExpToken* destToken,
                      bool allowUnknownTypes) const;
  void CheckStringTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckBlobTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckStringNumericDateTimeTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckBooleanTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckNumericTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckNumericDateTimeTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckIntegerTypes(const TExpToken* expToken, bool allowUnknownTypes) const;
  void CheckDateTimeTypes(const TExpToken* expToken, bool allowUnknownTypes) const;

  // Node kind checks (ExpectedTokenTypesError).
  void CheckFieldTokenType(const TExpToken* expToken) const;
  void CheckConstantTokenType(const TExpToken* expToken) const;
  void CheckFieldConstantTokenType(const TExpToken* expToken) const;

  // Sizes of a column type read by the parser into `expToken` (its data type
  // and subtype; argument 1 the length or precision, argument 2 the scale).
  void VerifyDataTypeToken(TExpToken* expToken) const;

  // When `leftToken` is a date, time or timestamp and `rightToken` a string
  // constant, converts the constant in place into a value of the left type
  // (yyyy-mm-dd, a time, a timestamp); a text that does not convert raises
  // ExpectedTypesError for date, time or timestamp.
  void VerifyDateTimeLiteral(const TExpToken* leftToken, TExpToken* rightToken) const;

  // Errors.
  [[noreturn]] void ExpectedTypesError(const TExpToken* expToken,
                                       const TDataTypeSet& expectedDataTypes,
                                       const TSubTypeSet& expectedSubTypes) const;
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken* expToken,
                                            const TExpTokenTypeSet& expectedTokenTypes) const;
  [[noreturn]] void ExpectedExpressionError(const TExpToken* expToken,
                                            const AnsiString& expectedExpression) const;
  [[noreturn]] void GeneralError(int32_t line, int32_t column,
                                 const AnsiString& errorMessage) const;
  // At a unary node's operand, at the later of a binary or comparison node's
  // operands, else at the node itself.
  [[noreturn]] void GeneralError(const TExpToken* expToken, const AnsiString& errorMessage) const;

private:
  void VerifyToken(TExpToken* token, TExpToken* parent);
  void VerifyArgument(TExpToken* token, int32_t index);
  void VerifyArguments(TExpToken* token, int32_t first);
  void VerifyFunction(TExpToken* token);
  void CheckArgument(TExpToken* token, TExpArgumentCheck check) const;
  // A string argument of EXTRACT becomes the first of date, time and
  // timestamp its text holds.
  void ConvertDateTimeText(TExpToken* token) const;
  void ApplyResultRule(TExpToken* token, const TExpFunctionInfo& info);
  void DeclareRepeatSize(TExpToken* token) const;
  void ResolveExtraTable(TExpToken* token) const;
  void VerifyCast(TExpToken* token);
  void VerifyNullIf(TExpToken* token);
  void VerifyCustomFunction(TExpToken* token);
  void VerifyBinary(TExpToken* token);
  void VerifyExtBinary(TExpToken* token);
  // The common result of arguments first .. count - 1 (IF, IFNULL, NULLIF,
  // COALESCE, CASE results).
  void VerifyCommonResult(TExpToken* token, int32_t first, int32_t count, const char* name);
  void TransformBoolean(TExpToken* token);
  // The comparisons the operators can actually compute (ordering is not
  // defined for booleans and bytes).
  void CheckOrderingDefined(const TExpToken* token) const;
  TExpToken* RequiredArgument(const TExpToken* token, int32_t index) const;

  void* FOwner = nullptr;
  void* FFieldClientData = nullptr;
  pVerifyFieldCallback FFieldCallback = nullptr;
  void* FOuterFieldClientData = nullptr;
  pVerifyFieldCallback FOuterFieldCallback = nullptr;
  const TEngineHooks* FFunctionSource = nullptr;
  TExpExtraTableSource* FExtraTableSource = nullptr;
  // Settings of the running VerifyExpression.
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
};

// Tests used by the optimisers and the planner.
// An etFUNC node of UPPER or LOWER.
bool IsCaseFunction(const TExpToken* token) noexcept;
// ... with exactly one argument, a column reference.
bool IsCaseFunctionOfField(const TExpToken* token) noexcept;
// An etFUNC node of TEXTSEARCH.
bool IsTextSearchFunction(const TExpToken* token) noexcept;

}  // namespace korval
