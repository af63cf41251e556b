#pragma once
// TDataQuery: one parsed SQL statement of the engine's dialect.
//
// A statement handle (TQueryStatement) owns the top query; a query owns the
// queries it parsed itself: the SELECT of INSERT ... SELECT and every
// sub-select inside an expression (FSubQueries), and the SELECTs joined to it
// by UNION, INTERSECT or EXCEPT (FMergeQueries).
//
// The parser has no tokeniser of its own: it reads the token stream of the
// handle's one expression parser, which holds the whole text, and hands every
// expression, condition, column reference and type to it. Parsing reads one
// statement, which ends at ";" or at the end of the text; nothing after the
// ";" is read. It checks syntax only, plus duplicate correlation names and
// the place of INTO; names, types and rights are bound by preparation.
//
// Every failure is engine error 11949 (KORVAL_SQLPARSE) with the message,
// the line and column of the offending token and the handle's database name:
//   "Expected <what> but instead found <token> in <context>"
//   "Missing <what> in <context>"              (the text ended)
//   "Invalid expression <token> found  in <context>"
// where the context is the statement's opening words in upper case followed
// by " SQL statement" ("CREATE TABLE SQL statement"). A query whose parse
// failed is not used further.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/sql_elements.h"
#include "engine/storage/support/char_sets.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TQueryStatement;
class TExpressionParser;
class TExpressionVerifier;

// Answers the tests of a sub-select while its statement is executed
// (sub_selects.h).
class TSubSelectAnswer {
public:
  virtual bool HasRecords(TExpToken& token) = 0;

protected:
  ~TSubSelectAnswer() = default;
};

// Key words (stop words of correlation names).
using TWordList = std::span<const std::string_view>;

class TDataQuery : public TExpObjectContext {
public:
  explicit TDataQuery(TQueryStatement* owner);
  virtual ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses one statement from the handle's parser, starting at its current
  // token; `callingQuery` is the query that parses this one as a sub-query
  // or merged query (null for the top statement). Does nothing while the
  // query is open.
  void ParseQuery(TDataQuery* callingQuery);
  void AddSubQuery(std::unique_ptr<TDataQuery> query);
  void AddMergeQuery(std::unique_ptr<TDataQuery> query);

  // Raises an execution error (11950) through the statement handle.
  [[noreturn]] void ExecuteError(const AnsiString& errorMessage) const;

  // Answered by FSubSelectAnswer, which the executor sets; without one,
  // asking raises the execution error 11950.
  bool SubSelectHasRecords(TExpToken& inToken) override;

  TQueryStatement* QueryStatement() const noexcept { return FQueryStatement; }
  TDataQuery* ParentQuery() const noexcept { return FParentQuery; }
  uint8_t QueryType() const noexcept { return FQueryType; }
  TSourceTable* MasterSourceTable() const noexcept {
    return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
  }
  std::string_view StatementText() const noexcept { return FStatementText; }

  // --- statement links and kind ------------------------------------------
  TQueryStatement* FQueryStatement;
  TDataQuery* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
  std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
  bool FIsOpen = false;
  uint8_t FQueryType = skUnknown;
  bool FNoCaseIndex = false;
  bool FUniqueIndex = false;
  bool FUsingParentheses = false;

  // --- result requests -------------------------------------------------------
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;

  // --- SELECT shape ----------------------------------------------------------
  bool FDistinctResult = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  bool FHasExpressions = false;
  bool FJoinedResult = false;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;
  bool FHavingResult = false;
  TSubSelectType FSubSelectType = stNone;
  TSubSelectAnswer* FSubSelectAnswer = nullptr;  // while a sub-select is executed
  TMergeType FMergeType = mtNone;
  bool FSelectAllColumns = false;
  bool FIdentityOnly = false;

  // --- result and target table -----------------------------------------------
  AnsiString FResultTableName;
  AnsiString FNewResultTableName;
  bool FResultExclusive = false;
  AnsiString FResultIndexName;
  AnsiString FResultFile;
  char FDelimiter = ',';
  bool FHeaders = false;
  std::unique_ptr<std::vector<AnsiString>> FFields;  // COLUMNS; null = all
  // DATE and TIME of EXPORT and IMPORT; reading such a statement sets their
  // defaults first (no other statement has them, and the time's default is
  // longer than a string holds without a heap block).
  AnsiString FDateFormat;
  AnsiString FTimeFormat;
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;

  // --- parse elements ----------------------------------------------------------
  std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
  std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TResultField>> FResultFields;
  std::vector<std::unique_ptr<TResultField>> FHiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;
  std::vector<std::unique_ptr<TCreateField>> FCreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
  std::unique_ptr<TCreateIndex> FCreateTextIndex;

  // --- conditions ----------------------------------------------------------------
  TExpTreePtr FWhereExpressionTokens;
  TExpTreePtr FHavingExpressionTokens;

  // --- table options -------------------------------------------------------------
  bool FEncrypted = false;
  AnsiString FEncryptionPassword;
  int32_t FLocaleID = 0;
  int32_t FIndexPageSize = 4096;
  int32_t FBlobBlockSize = 512;
  AnsiString FDescription;
  uint16_t FUserMajorVersion = 1;
  uint16_t FUserMinorVersion = 0;
  int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  int32_t FCommitInterval = 0;
  bool FCommitFlush = false;
  bool FEncryptedSet = false;
  bool FLocaleIDSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FDescriptionSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FCommitIntervalSet = false;

  // --- row limits, existence, text index ---------------------------------------
  int32_t FTopRows = -1;
  int32_t FRangeStart = -1;  // no clause sets a range; kept for the row limits
  int32_t FRangeEnd = -1;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  std::vector<AnsiString> FStopWords;
  bool FStopWordsSet = false;
  TCharSet FSpaceChars{};  // SPACE CHARS, INCLUDE CHARS: one bit per byte value
  bool FSpaceCharsSet = false;
  TCharSet FIncludeChars{};
  bool FIncludeCharsSet = false;
  std::unique_ptr<std::vector<AnsiString>> FTransactionTables;  // null: whole database
  // The statement as written, from its first token to the end of its last:
  // a view of the text held by the handle's parser, which outlives every
  // query of the handle and keeps its text until the handle reads another.
  std::string_view FStatementText;
  bool FStructureAltered = false;

private:
  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;
  bool IsTopQuery() const noexcept;

  // Dispatcher and shared elements (data_query.cpp).
  void ParseOpeningWords();
  AnsiString ParseTableName(const AnsiString* updateTable = nullptr);
  // AS symbol, or a bare symbol that is not one of `stopWords`; empty when
  // neither follows.
  AnsiString ParseCorrelation(TWordList stopWords);
  TSourceTable& AddSourceTable(const AnsiString& name, int32_t line, int32_t column);
  void CheckDuplicateAlias(const TSourceTable& table) const;
  void ParseEndOfStatement();
  int32_t ParseIntegerToken(std::string_view expected, int32_t minimum, int32_t maximum);
  bool SkipSymbol(std::string_view word);

  // SELECT, INSERT, UPDATE, DELETE (data_query.cpp).
  void ParseSelect();
  void ParseFromItem(TWordList stopWords);
  void ParseFurtherFromItems(TWordList stopWords);
  bool AtJoinWord() const;
  void ParseJoins(int32_t& openParentheses);
  void ParseWhere();
  void ParseChangeTail();
  void ParseOrderBy();
  void SetAutomaticOrder();
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncrypted();
  void ParseMergeQueries();
  void ParseInsert();
  void ParseInsertSelect();
  void ParseUpdate();
  void ParseDelete();
  void ParseCommitClause();
  void ParseJoinOptimizations();

  // Clause parsers (sql_clause_parsers.cpp).
  void ParseSelectColumn(TResultField& resultField);
  void AddHiddenAggregateFields(TExpToken* expToken);
  void SetupAggregateResultField(TResultField& resultField, const AnsiString& literal);
  void ParseUpdateField(TUpdateField& updateField);
  void ParseUpdateValue(TUpdateValue& updateValue, TParseOptions options);
  void ParseColumnDefinition(TCreateField& createField, bool typeRequired);
  void ParseColumnAttributes(TCreateField& createField);
  AnsiString ParseColumnValue(std::string_view expected);
  void ParseIndexColumn(TCreateIndexField& indexField);
  template <typename TItem>
  void ParseOrderGroupColumn(TItem& item);
  void ParseGroupByColumn(TGroupByField& groupByField);
  void ParseOrderByColumn(TOrderByField& orderByField);
  AnsiString ParseStopWordsText();
  AnsiString ParseCharsText();
  char ParseDelimiterChar();
  char ParseDecimalChar();
  TExpTreePtr ParseJoinCondition();
  TExpTreePtr ParseWhereCondition(bool allowSubSelects);
  void ParseHavingCondition();
  // The text of a constant expression evaluated once without a record.
  AnsiString EvaluateConstantText(TExpToken& expression);

  // Definition and maintenance statements (sql_definition_grammar.cpp).
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseAlterColumnItem(bool add);
  void ParseAlterDrop();
  void ParseSimpleTableStatement();
  void ParseRepairTable();
  void ParseOptimizeTable();
  void ParseRenameTable();
  void ParseDropIndex();
  void ParseExportImportTable(bool isExport);
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  void ParseIfExists(bool& flag);
  void ParseIfNotExists(bool& flag);
  void ParseIndexFlags(TCreateIndex& index);
  void ParseIndexColumns(TCreateIndex& index, bool allowEmpty);
  void ParseIndexCompression(TCreateIndex& index);
  void ParseNoKeyStats(TCreateIndex& index);
  void ParsePrimaryKey(TCreateIndex& index);
  void ParseTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndex();
  void ParseUserVersion();
  AnsiString ParseColumnName(TExpTreePtr& tokens, AnsiString& literal);
};

}  // namespace korval
