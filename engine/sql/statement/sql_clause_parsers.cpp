// The clause parsers of TDataQuery: each reads one expression-bearing piece
// of a statement from the shared parser (positioned on its first token),
// leaves the parser on the first token after it, and fills one parse element.
// Every literal runs from the piece's first token to the end of its last one,
// line breaks removed.

#include <cstring>

#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/int_text.h"

namespace korval {

namespace {

// Join and WHERE conditions share these options. Aggregates are absent because they are allowed
// only in select columns and HAVING, and sub-selects are added per call by ParseWhereCondition.
constexpr TParseOptions CONDITION_OPTIONS{pmAllowExtPredicates, pmAllowParameters,
                                          pmAllowTableQualifier};

// Only a bare column counts: Price answers true, Price * 2 false, because its top token is the
// operator. A null token answers false.
bool IsColumnReference(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFIELD;
}

}  // namespace

// --- select columns ------------------------------------------------------------

void TDataQuery::ParseSelectColumn(TResultField& resultField) {
  TExpressionParser& p = Parser();
  // The mark fixes where ExpressionAsString starts its text, so it has to be set before the first
  // token is consumed.
  p.MarkExpression();
  resultField.FExpressionTokens = p.ParseExpression1(TParseOptions{
      pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowTableQualifier});
  // The alias may follow AS or stand alone: in "Price * 2 Total" the symbol Total is the alias,
  // while INTO and FROM end the column. Both forms are read before the literal is taken, so the
  // literal of a select column includes its alias.
  if (p.CheckTokenSymbol("AS")) {
    p.NextToken();
    resultField.FResultExpressionTokens = p.ParseExpression8(TParseOptions{pmAllowTableQualifier});
  } else if (p.TokenIsSymbol() && !p.CheckTokenSymbol("INTO") && !p.CheckTokenSymbol("FROM")) {
    resultField.FResultExpressionTokens = p.ParseExpression8(TParseOptions{pmAllowTableQualifier});
  }
  // Each branch takes the literal once.
  AnsiString literal = p.ExpressionAsString();
  // The tests run from narrow to wide. Qty is a plain column, SUM(Qty) is an aggregate column in
  // its own right, SUM(Qty) / 2 is an expression over hidden aggregates, and Qty * 2 is an
  // ordinary expression. Testing for a contained aggregate first would send SUM(Qty) down the
  // hidden-column path.
  TExpToken* expression = resultField.FExpressionTokens.get();
  if (IsColumnReference(expression)) {
    resultField.FExpressionLiteral = std::move(literal);
    resultField.FAliasName = expression->SourceAlias();
    resultField.SetFieldName(expression->FieldName());
  } else if (IsAggregateToken(expression)) {
    SetupAggregateResultField(resultField, literal);
  } else if (ExpressionContainsAggregate(expression)) {
    AddHiddenAggregateFields(expression);
    resultField.FIsExpression = true;
    resultField.FIsAggregateExpression = true;
    resultField.FExpressionLiteral = std::move(literal);
    FHasExpressions = true;
    FHasAggregateCalcs = true;
  } else {
    resultField.FIsExpression = true;
    resultField.FExpressionLiteral = std::move(literal);
    FHasExpressions = true;
  }
  // The alias is applied last because SetupAggregateResultField clears FResultName for an
  // aggregate over a column; set earlier, the alias of "SUM(Qty) AS Total" would be lost.
  if (const TExpToken* alias = resultField.FResultExpressionTokens.get()) {
    Verifier().CheckFieldTokenType(alias);
    resultField.FResultName = alias->FieldName();
    resultField.FAutoResultName = false;
  }
}

// Every aggregate call inside a result expression becomes a hidden result
// column of its own; a column outside the aggregates has no single value
// per group and is refused.
void TDataQuery::AddHiddenAggregateFields(TExpToken* expToken) {
  // The recursion passes on absent operands as null, which ends that branch.
  if (expToken == nullptr) return;
  // The walk stops at an aggregate call, so columns inside it never reach the column test below.
  // In SUM(Qty) / Region, Qty is accepted and Region is refused.
  if (IsAggregateToken(expToken)) {
    auto hidden = std::make_unique<TResultField>(this);
    // The hidden column owns a copy of the call; the original stays in the tree of the visible
    // expression.
    hidden->FExpressionTokens.reset(CopyExpressionTree(expToken));
    hidden->FIsHidden = true;
    // The reference stays valid after the move, since only the pointer goes into the list and the
    // object itself does not move.
    TResultField& field = *hidden;
    FHiddenResultFields.push_back(std::move(hidden));
    // The literal is rebuilt from the tree because the parser's text covers the whole select
    // column, not this one call.
    SetupAggregateResultField(field, ExpressionToText(expToken));
    return;
  }
  if (expToken->TokenType() == etFIELD) {
    Verifier().GeneralError(expToken->TextPos().Line, expToken->TextPos().Column,
                            "Invalid use of non-aggregated column in expression");
  }
  // Operands are visited left to right, so SUM(A) / COUNT(B) appends the hidden SUM before the
  // hidden COUNT. Equal calls are not merged: one written twice gives two hidden columns.
  AddHiddenAggregateFields(expToken->LeftExpToken());
  AddHiddenAggregateFields(expToken->RightExpToken());
  for (TExpToken* arg : expToken->ArgumentExpTokens()) AddHiddenAggregateFields(arg);
}

// Serves both visible and hidden columns. The caller must already have placed the aggregate call
// in FExpressionTokens, since the kind of calculation and the source column are taken from there.
void TDataQuery::SetupAggregateResultField(TResultField& resultField, const AnsiString& literal) {
  TExpToken* call = resultField.FExpressionTokens.get();
  TExpToken* argument = call->GetArgumentExpToken(0);
  // Refuses a call such as SUM(MAX(Qty)), where one aggregate would have to be computed over the
  // result of another.
  if (ExpressionContainsAggregate(argument)) {
    Verifier().GeneralError(call->TextPos().Line, call->TextPos().Column,
                            "Invalid nesting of aggregate functions");
  }
  switch (call->TokenOperator()) {
    case eoSUM:
      resultField.FCalculationType = rcSum;
      break;
    case eoRUNSUM:
      resultField.FCalculationType = rcRunSum;
      FHasRunSums = true;
      break;
    case eoCOUNT:
      resultField.FCalculationType = rcCount;
      break;
    case eoMIN:
      resultField.FCalculationType = rcMin;
      break;
    case eoMAX:
      resultField.FCalculationType = rcMax;
      break;
    case eoAVG:
      resultField.FCalculationType = rcAvg;
      FHasAvgs = true;
      break;
    case eoSTDDEV:
      resultField.FCalculationType = rcStdDev;
      FHasStdDevs = true;
      break;
    case eoLIST: {
      resultField.FCalculationType = rcList;
      // The separator is evaluated once, here, and not per record, so it has to be constant.
      // LIST(Name, '; ') joins with "; ", and LIST(Name) falls back to a comma.
      TExpToken* separator = call->GetArgumentExpToken(1);
      resultField.FListSeparator = separator != nullptr ? EvaluateConstantText(*separator) : ",";
      break;
    }
    default:
      break;
  }
  // A call without an argument has no source column, so it keeps only its calculation type and
  // gets neither literal nor field name.
  if (argument == nullptr) return;
  resultField.FExpressionLiteral = literal;
  if (IsColumnReference(argument)) {
    resultField.FAliasName = argument->SourceAlias();
    resultField.SetFieldName(argument->FieldName());
    // The column is the source of the aggregate, not its name. The clearing follows SetFieldName
    // so that no result name is left over from that call; ParseSelectColumn may still set an alias
    // afterwards.
    resultField.FResultName.clear();
  } else {
    // For SUM(Price * Qty) the argument is the expression. FIsAggregateExpression stays unset,
    // which tells this case from SUM(Price) * 2, computed from finished aggregates.
    resultField.FIsExpression = true;
    FHasExpressions = true;
  }
}

// --- INSERT and UPDATE -----------------------------------------------------------

void TDataQuery::ParseUpdateField(TUpdateField& updateField) {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  // The target is read at the level used for names. ParseExpression1 also reads comparisons and
  // would take the "=" of "Qty = 5" into the expression instead of leaving it to the caller.
  updateField.FExpressionTokens = p.ParseExpression8(TParseOptions{pmAllowTableQualifier});
  // The check comes before the alias and field name are read, as only a column token carries them.
  Verifier().CheckFieldTokenType(updateField.FExpressionTokens.get());
  updateField.FExpressionLiteral = p.ExpressionAsString();
  updateField.FAliasName = updateField.FExpressionTokens->SourceAlias();
  updateField.FFieldName = updateField.FExpressionTokens->FieldName();
}

// The caller decides through `options` what the value may contain. The tree is only built here,
// neither verified nor evaluated.
void TDataQuery::ParseUpdateValue(TUpdateValue& updateValue, TParseOptions options) {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  updateValue.FExpressionTokens = p.ParseExpression1(options);
  updateValue.FExpressionLiteral = p.ExpressionAsString();
}

// --- column definitions -------------------------------------------------------------

void TDataQuery::ParseColumnDefinition(TCreateField& createField, bool typeRequired) {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  // A second call for the same element reads the new name. With Price read first and Cost second,
  // FFieldName stays Price, and Cost becomes FNewFieldName if FRedefineField is set.
  const bool isNewName = createField.FExpressionTokens != nullptr;
  TExpTreePtr& slot = isNewName ? createField.FNewExpressionTokens : createField.FExpressionTokens;
  slot = p.ParseExpression8(TParseOptions{});
  Verifier().CheckFieldTokenType(slot.get());
  if (!isNewName) createField.FFieldName = slot->FieldName();
  // The literal is the name alone, without the type.
  (isNewName ? createField.FNewExpressionLiteral : createField.FExpressionLiteral) =
      p.ExpressionAsString();
  // The type is parsed into the token that holds the name, so the slot describes both. When an
  // optional type is not written, the type, length and decimals of the element stay as they were.
  if (p.ParseDataTypeExpression(*slot, TParseOptions{}, !typeRequired)) {
    Verifier().VerifyDataTypeToken(slot.get());
    createField.FDataType = slot->DataType();
    createField.FSubType = slot->SubType();
    switch (slot->DataType()) {
      case DATATYPE_STRING:
        // The data size of a string counts one byte more than its length, so a size of 21 gives a
        // length of 20. Byte columns have no such extra byte and take the size as it is.
        createField.FLength = static_cast<uint16_t>(slot->DataSize() - 1);
        break;
      case DATATYPE_BCD:
        createField.FDecimals = slot->DataDecimals();
        break;
      case DATATYPE_BYTES:
      case DATATYPE_VARBYTES:
        createField.FLength = static_cast<uint16_t>(slot->DataSize());
        break;
      default:
        break;
    }
  }
  if (isNewName && createField.FRedefineField) createField.FNewFieldName = slot->FieldName();
}

// Each attribute is optional, but the order is fixed: one written out of turn is not recognised
// and stays in the parser for the caller. The ...Set flags tell a written attribute from an absent
// one, for example NULLABLE from nothing at all, where FRequired alone may be false in both cases.
void TDataQuery::ParseColumnAttributes(TCreateField& createField) {
  TExpressionParser& p = Parser();
  if (SkipSymbol("DESCRIPTION")) {
    createField.FDescription = p.TokenAsString();
    createField.FDescriptionSet = true;
    p.NextToken();
  }
  if (SkipSymbol("NOT")) {
    p.ErrorIfNotSymbol("NULL");
    p.NextToken();
    createField.FRequired = true;
    createField.FRequiredSet = true;
  } else if (SkipSymbol("NULLABLE")) {
    createField.FRequired = false;
    createField.FRequiredSet = true;
  }
  const bool primary = p.CheckTokenSymbol("PRIMARY");
  if (primary || p.CheckTokenSymbol("UNIQUE")) {
    // A key written with the column becomes an index element of the statement, listed in
    // FCreateIndexes beside any others.
    auto index = std::make_unique<TCreateIndex>(this);
    // The position is taken before the next token is read, so that it points at PRIMARY or UNIQUE.
    index->FLine = p.CurLine();
    index->FColumn = p.CurColumn();
    p.NextToken();
    if (primary) {
      p.ErrorIfNotSymbol("KEY");
      p.NextToken();
    } else {
      // A UNIQUE index takes the column's name as its own; a primary key gets neither a name nor
      // the unique flag here.
      index->FUnique = true;
      index->FIndexName = createField.FFieldName;
    }
    // The index column is the column's name without its type sizes.
    const TExpToken& column = *createField.FExpressionTokens;
    auto field = std::make_unique<TCreateIndexField>(this);
    // The index field owns its token, so the column's token is copied and the column definition
    // keeps its own, sizes included.
    TExpTreePtr copy(new TExpToken());
    copy->Copy(column);
    copy->ArgumentExpTokens().clear();
    copy->TextPos().Line = column.TextPos().Line;
    copy->TextPos().Column = column.TextPos().Column;
    field->FExpressionTokens = std::move(copy);
    field->FFieldName = createField.FFieldName;
    // The token's own text is used because the parser has already moved past the name.
    field->FExpressionLiteral = column.TokenLiteral();
    index->FFieldsList.push_back(std::move(field));
    FCreateIndexes.push_back(std::move(index));
  }
  if (SkipSymbol("DEFAULT")) {
    createField.FDefaultValue = ParseColumnValue("default expression");
    createField.FDefaultValueSet = true;
  }
  // SkipSymbol consumes a token only when it matches, so at most one of the two spellings is
  // taken. The value is kept as text and not compared with the column's type here.
  if (SkipSymbol("MIN") || SkipSymbol("MINIMUM")) {
    createField.FMinimumValue = ParseColumnValue("minimum expression");
    createField.FMinimumValueSet = true;
  }
  if (SkipSymbol("MAX") || SkipSymbol("MAXIMUM")) {
    createField.FMaximumValue = ParseColumnValue("maximum expression");
    createField.FMaximumValueSet = true;
  }
  if (SkipSymbol("CHARCASE")) {
    if (p.CheckTokenSymbol("UPPER")) {
      createField.FCharCase = 2;
    } else if (p.CheckTokenSymbol("LOWER")) {
      createField.FCharCase = 1;
    } else if (p.CheckTokenSymbol("NOCHANGE")) {
      createField.FCharCase = 0;
    } else {
      p.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE");
    }
    p.NextToken();
    createField.FCharCaseSet = true;
  }
  if (SkipSymbol("COMPRESS")) {
    // The accepted range of 0 to 255 is what makes the narrowing to one byte lossless.
    createField.FCompression = static_cast<uint8_t>(ParseIntegerToken("Integer", 0, 255));
    createField.FCompressionSet = true;
  }
}

// A value of DEFAULT, MIN or MAX, kept as text: a CURRENT_... word, TRUE,
// FALSE, a string (without its quotes), a number, or a sign joined to the
// token after it.
AnsiString TDataQuery::ParseColumnValue(std::string_view expected) {
  TExpressionParser& p = Parser();
  static constexpr std::string_view WORDS[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                               "CURRENT_GUID", "TRUE",         "FALSE"};
  AnsiString value;
  // Sign and number arrive as two tokens: "- 5" is stored as "-5", without the space.
  if (p.CheckToken('-') || p.CheckToken('+')) {
    value.assign(1, static_cast<char>(p.Token()));
    p.NextToken();
    value += p.TokenAsString();
  } else if (p.TokenIsString() || p.Token() == tkInteger || p.Token() == tkFloat) {
    value = p.TokenAsString();
  } else {
    bool word = false;
    // The words are only looked at here; the single NextToken at the end consumes the value for
    // every branch.
    for (std::string_view w : WORDS) word = word || p.CheckTokenSymbol(w);
    if (!word) p.ExpectedExpressionError(expected);
    value = p.TokenAsString();
  }
  p.NextToken();
  return value;
}

void TDataQuery::ParseIndexColumn(TCreateIndexField& indexField) {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  indexField.FExpressionTokens = p.ParseExpression8(TParseOptions{});
  // Without a direction word FDescending keeps the value it had. The word is read before the
  // literal is taken and so belongs to it.
  if (SkipSymbol("ASC") || SkipSymbol("ASCENDING")) {
    indexField.FDescending = false;
  } else if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) {
    indexField.FDescending = true;
  }
  indexField.FExpressionLiteral = p.ExpressionAsString();
  Verifier().CheckFieldTokenType(indexField.FExpressionTokens.get());
  indexField.FFieldName = indexField.FExpressionTokens->FieldName();
}

// --- GROUP BY and ORDER BY items ---------------------------------------------------

// A column, or the number of a result column (an integer constant).
template <typename TItem>
void TDataQuery::ParseOrderGroupColumn(TItem& item) {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  item.FExpressionTokens = p.ParseExpression8(TParseOptions{pmAllowTableQualifier});
  // For an item type without FDescending this block is not compiled, and ASC or DESC after such an
  // item is left in the parser.
  if constexpr (requires { item.FDescending; }) {
    if (SkipSymbol("ASC") || SkipSymbol("ASCENDING")) {
      item.FDescending = false;
    } else if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) {
      item.FDescending = true;
    }
  }
  item.FExpressionLiteral = p.ExpressionAsString();
  const TExpToken* token = item.FExpressionTokens.get();
  // Only a column or a constant passes. Columns return below, so the rest handles constants, which
  // must be integers.
  Verifier().CheckFieldConstantTokenType(token);
  if (token->TokenType() == etFIELD) {
    item.FAliasName = token->SourceAlias();
    item.FFieldName = token->FieldName();
    return;
  }
  Verifier().CheckIntegerTypes(token, false);
  // A number no result column can have stays 0, which preparation refuses.
  const int64_t number = ReadIntegerValue(*token);
  // The range test precedes the cast, which would otherwise turn 65537 into 1 and pick a real
  // column. 3 stays 3, while -1 and 65536 become 0.
  item.FFieldNum = number >= 0 && number <= UINT16_MAX ? static_cast<uint16_t>(number) : 0;
}

void TDataQuery::ParseGroupByColumn(TGroupByField& groupByField) {
  ParseOrderGroupColumn(groupByField);
}

void TDataQuery::ParseOrderByColumn(TOrderByField& orderByField) {
  ParseOrderGroupColumn(orderByField);
}

// --- texts and characters of constant expressions ------------------------------------

AnsiString TDataQuery::EvaluateConstantText(TExpToken& expression) {
  TExpressionVerifier& v = Verifier();
  // There is no record to take a column's value from: a column here is
  // refused at its place rather than failing inside the evaluation.
  if (const TExpToken* field = FindFirstFieldToken(&expression)) v.CheckConstantTokenType(field);
  // Verification has to precede evaluation, so that type errors are reported here and not met
  // during the calculation.
  v.VerifyExpression(&expression, false, false);
  try {
    // The result is written into `expression` itself, which the lines below read; the tree is no
    // longer the unevaluated one afterwards. Calculation and conversion errors are raised again as
    // statement errors placed at the expression.
    EvaluateExpression(expression, nullptr, nullptr, FLocaleID);
  } catch (const EExpFloatError& e) {
    v.GeneralError(&expression, AnsiString(e.Message()));
  } catch (const rtl::EConvertError& e) {
    v.GeneralError(&expression, AnsiString(e.Message()));
  }
  // NULL becomes an empty text, so callers cannot tell it from an empty string.
  if (expression.IsNull()) return {};
  if (expression.DataType() == DATATYPE_STRING) return AnsiString(TokenText(expression));
  // Other types are converted through a string token of the largest size, with one byte more than
  // the maximum length: the integer 5 becomes "5".
  TExpToken text;
  text.SetDataType(DATATYPE_STRING);
  text.SetDataSize(EXP_MAX_STRING_LENGTH + 1);
  AssignConvertedValue(text, expression);
  return text.IsNull() ? AnsiString() : AnsiString(TokenText(text));
}

AnsiString TDataQuery::ParseStopWordsText() {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  TExpTreePtr tree = p.ParseExpression5(TParseOptions{});
  // The tree lives only for this call; just its text is handed on.
  return EvaluateConstantText(*tree);
}

AnsiString TDataQuery::ParseCharsText() { return ParseStopWordsText(); }

// A string constant; its first character (0 for an empty string).
char TDataQuery::ParseDelimiterChar() {
  TExpressionParser& p = Parser();
  p.MarkExpression();
  TExpTreePtr tree = p.ParseExpression8(TParseOptions{});
  // The type is checked before evaluation because EvaluateConstantText would turn a number into
  // text: a delimiter written as 5 is refused, not read as the character "5".
  Verifier().CheckTypes(tree.get(), TDataTypeSet{DATATYPE_STRING}, TSubTypeSet{0}, false);
  Verifier().CheckConstantTokenType(tree.get());
  const AnsiString text = EvaluateConstantText(*tree);
  return text.empty() ? '\0' : text.front();
}

char TDataQuery::ParseDecimalChar() { return ParseDelimiterChar(); }

// --- conditions -------------------------------------------------------------------------

TExpTreePtr TDataQuery::ParseJoinCondition() {
  // The caller owns the returned tree, which is parsed but not yet verified.
  Parser().MarkExpression();
  return Parser().ParseExpression1(CONDITION_OPTIONS);
}

TExpTreePtr TDataQuery::ParseWhereCondition(bool allowSubSelects) {
  Parser().MarkExpression();
  // With adds the option to a copy, so the shared constant is unchanged for later conditions.
  return Parser().ParseExpression1(allowSubSelects ? CONDITION_OPTIONS.With(pmAllowSubSelects)
                                                   : CONDITION_OPTIONS);
}

void TDataQuery::ParseHavingCondition() {
  Parser().MarkExpression();
  // HAVING tests groups, so aggregates are allowed, but parameters and sub-selects are not. The
  // tree is stored in the statement instead of being returned, and replaces any earlier one.
  FHavingExpressionTokens = Parser().ParseExpression1(
      TParseOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier});
}

}  // namespace korval
