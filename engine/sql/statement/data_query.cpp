/*
 * Parses one SQL statement by recursive descent and stores what it finds in the fields of a
 * TDataQuery. ParseQuery reads the opening words, sets the statement kind from them and hands over
 * to the method for that kind, which fills the lists of tables, joins, columns and options.
 * Methods start at the first unread token and leave the parser on the token after what they took.
 * Merged SELECTs and the SELECT of an INSERT are TDataQuery objects owned by the outer one; they
 * read the same token stream while the parser's object context points at them. Error calls are
 * relied on not to return, since the code after them uses the checked value without testing again.
 */
#include "engine/sql/statement/data_query.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/data_locale.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/int_text.h"

namespace korval {

namespace {

// Stop words of bare correlation names, per place.
constexpr std::string_view SELECT_STOP_WORDS[] = {
    "EXCLUSIVE", "LEFT",           "RIGHT",  "INNER",     "JOIN",  "WHERE",
    "ORDER",     "GROUP",          "HAVING", "TOP",       "RANGE", "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "UNION",  "INTERSECT", "EXCEPT"};
// The SELECT list plus COMMIT. In INSERT INTO a SELECT * FROM b COMMIT FLUSH, the word COMMIT must
// end the table item instead of becoming b's correlation name.
constexpr std::string_view INSERT_SELECT_STOP_WORDS[] = {
    "EXCLUSIVE", "LEFT",           "RIGHT",  "INNER",     "JOIN",   "WHERE",
    "ORDER",     "GROUP",          "HAVING", "TOP",       "RANGE",  "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "UNION",  "INTERSECT", "EXCEPT", "COMMIT"};
// For UPDATE and DELETE. ORDER, GROUP or TOP start no clause there, so they are not listed and can
// serve as bare correlation names.
constexpr std::string_view CHANGE_STOP_WORDS[] = {"EXCLUSIVE", "LEFT",  "RIGHT",  "INNER",
                                                  "JOIN",      "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
constexpr std::string_view JOIN_STOP_WORDS[] = {"EXCLUSIVE", "ON"};
constexpr std::string_view INSERT_STOP_WORDS[] = {"EXCLUSIVE", "VALUES", "SELECT"};
// Without SET in this list, UPDATE t SET a = 1 would take SET as the correlation name and then
// fail for want of SET.
constexpr std::string_view UPDATE_STOP_WORDS[] = {"EXCLUSIVE", "SET"};

// Maps one or two opening words to a statement kind. Rows that share First are alternatives told
// apart by Second.
struct TOpeningWord {
  std::string_view First;
  std::string_view Second;  // empty: one word
  uint8_t Kind;
};
// ParseOpeningWords decides from the first row with a matching First whether a second word must
// follow, so rows sharing a First must agree on that. UNIQUE and NOCASE give the same kind as
// INDEX; the difference is kept in flags.
constexpr TOpeningWord OPENING_WORDS[] = {
    {"SELECT", {}, skSelect},
    {"INSERT", {}, skInsert},
    {"UPDATE", {}, skUpdate},
    {"DELETE", {}, skDelete},
    {"CREATE", "TABLE", skCreateTable},
    {"CREATE", "INDEX", skCreateIndex},
    {"CREATE", "UNIQUE", skCreateIndex},
    {"CREATE", "NOCASE", skCreateIndex},
    {"ALTER", "TABLE", skAlterTable},
    {"EMPTY", "TABLE", skEmptyTable},
    {"OPTIMIZE", "TABLE", skOptimizeTable},
    {"EXPORT", "TABLE", skExportTable},
    {"IMPORT", "TABLE", skImportTable},
    {"VERIFY", "TABLE", skVerifyTable},
    {"REPAIR", "TABLE", skRepairTable},
    {"UPGRADE", "TABLE", skUpgradeTable},
    {"DROP", "TABLE", skDropTable},
    {"DROP", "INDEX", skDropIndex},
    {"RENAME", "TABLE", skRenameTable},
    {"START", "TRANSACTION", skStartTransaction},
    {"ROLLBACK", {}, skRollback},
    {"COMMIT", {}, skCommit},
};

// What a second opening word must be, by the first.
std::string_view ExpectedSecondWord(const TExpressionParser& p) {
  // Looks at the current token, so it must be called while the parser still stands on the first
  // opening word.
  if (p.CheckTokenSymbol("CREATE")) return "TABLE, INDEX, UNIQUE, or NOCASE";
  if (p.CheckTokenSymbol("DROP")) return "TABLE or INDEX";
  if (p.CheckTokenSymbol("START")) return "TRANSACTION";
  return "TABLE";
}

// The context of a statement's messages: its opening words as written, in
// upper case, and " SQL statement". Words written as the kind's name, one
// blank apart, are its name.
AnsiString OpeningWordsContext(std::string_view written, uint8_t kind) {
  constexpr std::string_view SUFFIX = " SQL statement";
  const std::string_view name = GetStatementName(kind);
  AnsiString context;
  if (rtl::SameTextAscii(written, name)) {
    context.reserve(name.size() + SUFFIX.size());
    context.append(name);
  } else {
    context = rtl::UpperCaseMbcs(RemoveLineBreaks(written));
  }
  context.append(SUFFIX);
  return context;
}

// Switches the parser's object context to a query for a scope, and back
// also when an error passes.
class TContextSwitch {
public:
  // The old context is saved in the initialiser list, before the body replaces it. Nested queries
  // stack these objects, and since they are destroyed in reverse order, each puts back the context
  // it found.
  TContextSwitch(TExpressionParser& parser, TExpObjectContext* context)
      : FParser(parser), FSaved(parser.ObjectContext()) {
    parser.SetObjectContext(context);
  }
  ~TContextSwitch() { FParser.SetObjectContext(FSaved); }
  // A copy would restore the saved context a second time, possibly after another query's context
  // had been set.
  TContextSwitch(const TContextSwitch&) = delete;
  TContextSwitch& operator=(const TContextSwitch&) = delete;

private:
  TExpressionParser& FParser;
  TExpObjectContext* FSaved;
};

}  // namespace

TDataQuery::TDataQuery(TQueryStatement* owner) : FQueryStatement(owner) {}

TDataQuery::~TDataQuery() {
  // Joins point at source tables: drop them before the tables.
  FJoinExpressions.clear();
  FSourceTables.clear();
}

// Parser and verifier are reached through the statement, so an outer query and the queries nested
// in it work on the same token position and error context.
TExpressionParser& TDataQuery::Parser() const { return FQueryStatement->ExpressionParser(); }
TExpressionVerifier& TDataQuery::Verifier() const { return FQueryStatement->ExpressionVerifier(); }
// False for sub-selects and merged queries, which are held in another query's lists. ParseSelect
// uses this to refuse INTO in them.
bool TDataQuery::IsTopQuery() const noexcept { return FQueryStatement->DataQuery() == this; }

// Takes ownership. A caller that goes on using the query must fetch the raw pointer first, because
// its unique_ptr is empty after the move.
void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
  FSubQueries.push_back(std::move(query));
}

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> query) {
  FMergeQueries.push_back(std::move(query));
}

void TDataQuery::ExecuteError(const AnsiString& errorMessage) const {
  FQueryStatement->ExecuteError(errorMessage);
}

bool TDataQuery::SubSelectHasRecords(TExpToken& inToken) {
  // The answer object has to be set before an expression asks; a missing one is reported as a
  // statement error instead of being dereferenced.
  if (FSubSelectAnswer == nullptr) ExecuteError("sub-select results are not available");
  return FSubSelectAnswer->HasRecords(inToken);
}

// --- dispatcher ------------------------------------------------------------

void TDataQuery::ParseQuery(TDataQuery* callingQuery) {
  // Parsing appends to the table and column lists, so reading an open query again would add its
  // elements twice.
  if (FIsOpen) return;
  FParentQuery = callingQuery;
  TExpressionParser& p = Parser();
  ParseOpeningWords();
  // Possible only now: the text is taken from the expression mark that ParseOpeningWords set, and
  // the kind is known since then. Errors in the clauses that follow are reported with this
  // context.
  Verifier().SetErrorContext(OpeningWordsContext(p.ExpressionText(), FQueryType));
  p.SetErrorContext(Verifier().ErrorContext());
  switch (FQueryType) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skEmptyTable:
    case skVerifyTable:
    case skUpgradeTable:
    case skDropTable:
      ParseSimpleTableStatement();
      break;
    case skRepairTable:
      ParseRepairTable();
      break;
    case skOptimizeTable:
      ParseOptimizeTable();
      break;
    case skRenameTable:
      ParseRenameTable();
      break;
    case skDropIndex:
      ParseDropIndex();
      break;
    case skExportTable:
      ParseExportImportTable(true);
      break;
    case skImportTable:
      ParseExportImportTable(false);
      break;
    case skStartTransaction:
      ParseStartTransaction();
      break;
    case skRollback:
      ParseRollback();
      break;
    case skCommit:
      ParseCommit();
      break;
    default:
      break;
  }
  // Taken after the statement's own method has run, when the parser has moved past its clauses.
  FStatementText = p.StatementAsString();
}

// Reads the opening words, leaving the parser on the token after the last
// one, with the statement and expression marks at the first.
void TDataQuery::ParseOpeningWords() {
  TExpressionParser& p = Parser();
  // Only SELECT may open with a parenthesis. The marks are set after it, so the statement text
  // starts at SELECT, and FUsingParentheses makes ParseSelect ask for the closing one.
  if (p.CheckToken('(')) {
    p.NextToken();
    p.MarkStatement();
    p.MarkExpression();
    FUsingParentheses = true;
    p.ErrorIfNotSymbol("SELECT");
    FQueryType = skSelect;
    p.NextToken();
    return;
  }
  p.MarkStatement();
  p.MarkExpression();
  const TOpeningWord* first = nullptr;
  // Stops at the first row with this opening word. For CREATE that is the TABLE row, which here
  // stands for the whole group of CREATE rows.
  for (const TOpeningWord& w : OPENING_WORDS) {
    if (p.CheckTokenSymbol(w.First)) {
      first = &w;
      break;
    }
  }
  if (first == nullptr) {
    p.ExpectedExpressionError(
        "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
        "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
  }
  if (first->Second.empty()) {
    FQueryType = first->Kind;
    p.NextToken();
    return;
  }
  // Fetched before NextToken, because the choice of text depends on the first word.
  const std::string_view expected = ExpectedSecondWord(p);
  p.NextToken();
  // Searches the group again by its second word. For CREATE NOCASE the rows TABLE, INDEX and
  // UNIQUE fail, then NOCASE matches and gives skCreateIndex with FNoCaseIndex set. What follows
  // the second word is left to the statement's own method.
  for (const TOpeningWord& w : OPENING_WORDS) {
    if (w.First == first->First && p.CheckTokenSymbol(w.Second)) {
      FQueryType = w.Kind;
      FUniqueIndex = w.Second == "UNIQUE";
      FNoCaseIndex = w.Second == "NOCASE";
      p.NextToken();
      return;
    }
  }
  p.ExpectedExpressionError(expected);
}

// --- shared elements ---------------------------------------------------------

bool TDataQuery::SkipSymbol(std::string_view word) {
  // Moves on only when the word matches, which lets callers test optional words and alternatives
  // one after another without losing a token.
  if (!Parser().CheckTokenSymbol(word)) return false;
  Parser().NextToken();
  return true;
}

int32_t TDataQuery::ParseIntegerToken(std::string_view expected, int32_t minimum, int32_t maximum) {
  TExpressionParser& p = Parser();
  int32_t value = 0;
  // The bounds are inclusive and are compared only after the conversion has succeeded, so a
  // literal that cannot be converted is refused with the same message as one out of range.
  if (p.Token() != tkInteger || !rtl::TryStrToInt(p.TokenLiteralString(), value) ||
      value < minimum || value > maximum) {
    p.ExpectedExpressionError(expected);
  }
  p.NextToken();
  return value;
}

// symbol ["\\" symbol]. For the first FROM table of UPDATE, `updateTable`
// names the updated table: a different table part is refused at the name.
AnsiString TDataQuery::ParseTableName(const AnsiString* updateTable) {
  TExpressionParser& p = Parser();
  // Remembers the first token of the name, so that a mismatch found later can still quote the
  // whole name and give its position.
  p.MarkSaveToken();
  if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name");
  AnsiString name = p.TokenAsString();
  // The name as written, from its first token to the end of the current one.
  std::string_view written = p.SaveTokenLiteralString();
  p.NextToken();
  if (p.CheckToken('\\')) {
    p.NextToken();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name");
    name += '\\';
    name += p.TokenAsString();
    written = p.SaveTokenLiteralString();
    p.NextToken();
  }
  // Both names go through TableNameFromFileName with the same extension, so the raw spellings are
  // not what is compared. The parser has already moved past the name, hence the position of the
  // saved token.
  if (updateTable != nullptr) {
    const AnsiString& ext = FQueryStatement->Settings().DataExtension;
    if (!rtl::SameTextMbcs(TableNameFromFileName(name, ext),
                           TableNameFromFileName(*updateTable, ext))) {
      Verifier().GeneralError(
          p.CurSaveTokenLine(), p.CurSaveTokenColumn(),
          "Expected UPDATE table name but instead found " + AnsiString(written));
    }
  }
  return name;
}

AnsiString TDataQuery::ParseCorrelation(TWordList stopWords) {
  TExpressionParser& p = Parser();
  // After AS any symbol is accepted, stop words included: FROM t AS LEFT names the table LEFT,
  // while FROM t LEFT JOIN u gives an empty result and leaves LEFT unread for the join.
  if (p.CheckTokenSymbol("AS")) {
    p.NextToken();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table correlation name");
    AnsiString alias = p.TokenAsString();
    p.NextToken();
    return alias;
  }
  if (!p.TokenIsSymbol()) return {};
  for (std::string_view w : stopWords) {
    if (p.CheckTokenSymbol(w)) return {};
  }
  AnsiString alias = p.TokenAsString();
  p.NextToken();
  return alias;
}

// Appends the table and numbers it from 1 in the order of the text. The returned reference stays
// valid when more tables are added, since the list holds pointers and growing it does not move the
// tables. Line and column are those of the name, kept for later messages.
TSourceTable& TDataQuery::AddSourceTable(const AnsiString& name, int32_t line, int32_t column) {
  auto table = std::make_unique<TSourceTable>(this);
  table->SetTableName(name, FQueryStatement->Settings().DataExtension);
  table->FOutputOrder = static_cast<uint16_t>(FSourceTables.size() + 1);
  table->FLine = line;
  table->FColumn = column;
  FSourceTables.push_back(std::move(table));
  return *FSourceTables.back();
}

// Must run after the correlation name has been set. The table is already in the list and so skips
// itself. For FROM a x JOIN b x the message points at the position of a, the earlier table.
void TDataQuery::CheckDuplicateAlias(const TSourceTable& table) const {
  for (const auto& other : FSourceTables) {
    if (other.get() == &table) continue;
    if (rtl::SameTextMbcs(other->FAliasName, table.FAliasName)) {
      Verifier().GeneralError(other->FLine, other->FColumn,
                              "Duplicate table or table correlation name " + table.FAliasName);
    }
  }
}

// A ";" ends the statement where it stands: it is not consumed, so nothing
// after it is scanned.
void TDataQuery::ParseEndOfStatement() {
  TExpressionParser& p = Parser();
  if (p.CheckToken(';') || p.Token() == tkEndOfText) return;
  p.ExpectedExpressionError("end of statement");
}

// --- SELECT ------------------------------------------------------------------

void TDataQuery::ParseSelect() {
  TExpressionParser& p = Parser();
  // SELECT @@IDENTITY is read as two "@" tokens and a symbol. It has no column list and no FROM,
  // so it sets its flag, closes its parenthesis if one was opened, and ends here.
  if (p.CheckToken('@')) {
    p.NextToken();
    p.ErrorIfNotSkipToken('@');
    p.ErrorIfNotSymbol("IDENTITY");
    p.NextToken();
    FIdentityOnly = true;
    if (FUsingParentheses) p.ErrorIfNotSkipToken(')');
    ParseEndOfStatement();
    return;
  }
  // ALL is the default, so it is consumed without being recorded.
  SkipSymbol("ALL");
  if (SkipSymbol("DISTINCT")) FDistinctResult = true;
  do {
    FResultFields.push_back(std::make_unique<TResultField>(this));
    ParseSelectColumn(*FResultFields.back());
  } while (p.SkipToken(','));
  // True only for a lone, unqualified star. A star with a table qualifier fails on SourceAlias,
  // and a star followed by another column fails on the size of the list.
  if (FResultFields.size() == 1) {
    const TResultField& only = *FResultFields.front();
    const TExpToken* t = only.FExpressionTokens.get();
    FSelectAllColumns = t != nullptr && t->TokenType() == etFIELD && t->FieldName() == "*" &&
                        t->SourceAlias().empty() && !only.FResultExpressionTokens;
  }
  if (p.CheckTokenSymbol("INTO")) {
    // The rows go into a table of their own, which makes sense only for the outermost SELECT; it
    // also rules out a live result.
    if (!IsTopQuery()) p.InvalidExpressionError(false);
    p.NextToken();
    FResultTableName = ParseTableName();
    FWantLiveResult = false;
  }
  p.ErrorIfNotSymbol("FROM");
  p.NextToken();
  const TWordList stopWords = FSubSelectType == stInsertSelect ? TWordList(INSERT_SELECT_STOP_WORDS)
                                                               : TWordList(SELECT_STOP_WORDS);
  ParseFromItem(stopWords);
  ParseFurtherFromItems(stopWords);
  ParseWhere();
  if (SkipSymbol("GROUP")) {
    p.ErrorIfNotSymbol("BY");
    p.NextToken();
    FGroupedResult = true;
    do {
      FGroupByFields.push_back(std::make_unique<TGroupByField>(this));
      ParseGroupByColumn(*FGroupByFields.back());
    } while (p.SkipToken(','));
  }
  // Tested independently of GROUP BY, so HAVING is also accepted without it.
  if (SkipSymbol("HAVING")) {
    FHasHavingExpression = true;
    FHavingResult = true;
    ParseHavingCondition();
  }
  // A merged SELECT leaves ORDER BY unread, because it belongs to the merged result and is taken
  // by ParseMergeQueries of the first SELECT.
  if (FMergeType == mtNone) {
    if (p.CheckTokenSymbol("ORDER")) {
      ParseOrderBy();
    } else if (FSubSelectType == stSubSelect && !FAutoOrderedResult) {
      SetAutomaticOrder();
    }
  }
  ParseSelectOptions();
  if (FUsingParentheses) p.ErrorIfNotSkipToken(')');
  // A merged SELECT does not look for further merges itself. In a UNION b EXCEPT c, both b and c
  // therefore end up side by side in the list of a, in the order written.
  if (FMergeType != mtNone) return;
  // An explicit ORDER BY closes the SELECT, so a UNION after it is not read as a merge. The
  // automatic order was not written by the user and does not count. The SELECT's own parenthesis
  // is already closed, so (SELECT ...) UNION (SELECT ...) works.
  if (!FOrderedResult || FAutoOrderedResult) ParseMergeQueries();
  // A sub-select returns to the query around it, which reads on from here, so only a query that is
  // no sub-select may insist on the end.
  if (FSubSelectType == stNone) ParseEndOfStatement();
}

// [ "(" ... ] table-name correlation [EXCLUSIVE] [joins].
void TDataQuery::ParseFromItem(TWordList stopWords) {
  TExpressionParser& p = Parser();
  // Counts parentheses before the first table. In ((a JOIN b ON ...) JOIN c ON ...) it starts at
  // 2, and ParseJoins lowers it to 1 after b's condition and to 0 after c's.
  int32_t openParentheses = 0;
  while (p.CheckToken('(')) {
    p.NextToken();
    ++openParentheses;
  }
  // Taken before ParseTableName moves the parser on, so that messages about this table point at
  // its name.
  const int32_t line = p.CurLine();
  const int32_t column = p.CurColumn();
  const AnsiString name = ParseTableName();
  TSourceTable& table = AddSourceTable(name, line, column);
  const AnsiString alias = ParseCorrelation(stopWords);
  if (!alias.empty()) table.SetAliasName(alias);
  if (SkipSymbol("EXCLUSIVE")) table.FExclusive = true;
  CheckDuplicateAlias(table);
  if (AtJoinWord()) {
    ParseJoins(openParentheses);
  } else if (openParentheses > 0 && !p.CheckToken(')')) {
    // Parentheses before a table close only in a join chain; a ")" here
    // stays unread (and is refused later unless it closes the SELECT), but
    // a parenthesis that is never closed is refused at once rather than
    // accepted as if it had been.
    p.ExpectedTokenError(')');
  }
}

// Reads joins until no join word follows. The count of open parentheses is shared with the caller
// by reference and must be 0 at the end, or the missing ")" is reported.
void TDataQuery::ParseJoins(int32_t& openParentheses) {
  TExpressionParser& p = Parser();
  for (;;) {
    TJoinType joinType;
    // This branch leaves JOIN unread, and the others check that they stand on it, so the one
    // NextToken after the chain consumes it in each case.
    if (p.CheckTokenSymbol("JOIN")) {
      joinType = jtInner;
    } else if (SkipSymbol("INNER")) {
      joinType = jtInner;
      p.ErrorIfNotSymbol("JOIN");
    } else if (SkipSymbol("LEFT")) {
      joinType = jtLeftOuter;
      SkipSymbol("OUTER");
      p.ErrorIfNotSymbol("JOIN");
    } else if (SkipSymbol("RIGHT")) {
      joinType = jtRightOuter;
      SkipSymbol("OUTER");
      p.ErrorIfNotSymbol("JOIN");
    } else {
      break;
    }
    p.NextToken();  // JOIN
    const int32_t line = p.CurLine();
    const int32_t column = p.CurColumn();
    const AnsiString name = ParseTableName();
    TSourceTable& table = AddSourceTable(name, line, column);
    const AnsiString alias = ParseCorrelation(JOIN_STOP_WORDS);
    if (!alias.empty()) table.SetAliasName(alias);
    if (SkipSymbol("EXCLUSIVE")) table.FExclusive = true;
    CheckDuplicateAlias(table);
    p.ErrorIfNotSymbol("ON");
    p.NextToken();
    // Read after the table and its correlation name are in place, so the joined table is already
    // listed when its ON condition is parsed.
    TExpTreePtr condition = ParseJoinCondition();
    FJoinExpressions.push_back(
        std::make_unique<TJoinExpression>(joinType, &table, std::move(condition)));
    FJoinedResult = true;
    // Closes only parentheses opened before the first table. A ")" beyond those stays unread,
    // since it may close the SELECT itself.
    while (openParentheses > 0 && p.CheckToken(')')) {
      p.NextToken();
      --openParentheses;
    }
  }
  // FULL ends the loop like any word that starts no join, so it is refused here instead of being
  // left to the next clause.
  if (p.CheckTokenSymbol("FULL")) p.InvalidExpressionError(false);
  if (openParentheses > 0) p.ExpectedTokenError(')');
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& p = Parser();
  p.NextToken();  // ORDER
  p.ErrorIfNotSymbol("BY");
  p.NextToken();
  FOrderedResult = true;
  do {
    FOrderByFields.push_back(std::make_unique<TOrderByField>(this));
    ParseOrderByColumn(*FOrderByFields.back());
  } while (p.SkipToken(','));
  // NOCASE is written once, after the last column, and holds for the whole ORDER BY.
  if (SkipSymbol("NOCASE")) FOrderByCaseInsensitive = true;
}

// A sub-select without ORDER BY is ordered on its first column, ascending.
void TDataQuery::SetAutomaticOrder() {
  FOrderedResult = true;
  FAutoOrderedResult = true;
  FOrderByCaseInsensitive = false;
  // Builds by hand what ORDER BY 1 stands for: the column number 1 together with a constant token
  // of the same value.
  auto item = std::make_unique<TOrderByField>(this);
  item->FExpressionLiteral = "1";
  item->FFieldNum = 1;
  TExpTreePtr one(new TExpToken());
  one->SetTokenType(etCONST);
  one->SetTokenLiteral("1");
  one->SetDataType(DATATYPE_INTEGER);
  one->SetDataSize(4);
  // Sets just the low byte of a little-endian 4-byte integer; the other three must already be zero
  // for it to read as 1.
  one->Value()[0] = 1;
  item->FExpressionTokens = std::move(one);
  FOrderByFields.push_back(std::move(item));
}

// The options are optional but their order is fixed. One written too early leaves the ones before
// it unread: in a top SELECT, LOCALE CODE 0 TOP 5 stops at TOP, where the end of the statement is
// expected.
void TDataQuery::ParseSelectOptions() {
  TExpressionParser& p = Parser();
  // TOP 0 is within the range and is accepted.
  if (SkipSymbol("TOP")) FTopRows = ParseIntegerToken("Integer", 0, INT32_MAX);
  if (p.CheckTokenSymbol("LOCALE")) ParseLocale();
  if (p.CheckTokenSymbol("ENCRYPTED")) ParseEncrypted();
  ParseJoinOptimizations();
}

void TDataQuery::ParseJoinOptimizations() {
  if (SkipSymbol("NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipSymbol("JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
}

// LOCALE CODE n | LOCALE name. Without a locale table only the built-in
// locale 0 is known.
void TDataQuery::ParseLocale() {
  TExpressionParser& p = Parser();
  const TDataLocaleList* locales = FQueryStatement->Settings().Locales;
  p.NextToken();  // LOCALE
  if (SkipSymbol("CODE")) {
    int32_t code = -1;
    // Code 0 is tested before the locale list is touched, so LOCALE CODE 0 works with a null list
    // while any other code is then refused.
    if (p.Token() != tkInteger || !rtl::TryStrToInt(p.TokenLiteralString(), code) ||
        !(code == 0 || (locales != nullptr && locales->IsValidLocale(code)))) {
      p.ExpectedExpressionError("locale code");
    }
    FLocaleID = code;
  } else {
    const AnsiString name = p.TokenIsSymbol() ? p.TokenAsString() : AnsiString();
    // A name can only be looked up in the list, so without one every name is refused.
    if (!p.TokenIsSymbol() || locales == nullptr || !locales->IsValidLocaleConstant(name)) {
      p.ExpectedExpressionError("locale constant");
    }
    FLocaleID = locales->ConvertLocaleConstantToID(name);
  }
  p.NextToken();
  // Tells LOCALE CODE 0 apart from a statement that names no locale.
  FLocaleIDSet = true;
}

void TDataQuery::ParseEncrypted() {
  TExpressionParser& p = Parser();
  p.NextToken();  // ENCRYPTED
  p.ErrorIfNotSymbol("WITH");
  p.NextToken();
  if (!p.TokenIsString()) p.ExpectedExpressionError("String");
  FEncryptionPassword = p.TokenAsString();
  // An empty password leaves FEncrypted false, yet FEncryptedSet still records that the clause was
  // written.
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
  p.NextToken();
}

void TDataQuery::ParseMergeQueries() {
  TExpressionParser& p = Parser();
  bool merged = false;
  for (;;) {
    TMergeType type;
    if (SkipSymbol("UNION")) {
      // The comma expression skips an optional DISTINCT and then yields the plain type, so UNION
      // and UNION DISTINCT are the same and only ALL changes the type. INTERSECT and EXCEPT follow
      // the same pattern.
      type = SkipSymbol("ALL") ? mtUnionAll : (SkipSymbol("DISTINCT"), mtUnion);
    } else if (SkipSymbol("INTERSECT")) {
      type = SkipSymbol("ALL") ? mtIntersectAll : (SkipSymbol("DISTINCT"), mtIntersect);
    } else if (SkipSymbol("EXCEPT")) {
      type = SkipSymbol("ALL") ? mtExceptAll : (SkipSymbol("DISTINCT"), mtExcept);
    } else {
      break;
    }
    auto query = std::make_unique<TDataQuery>(FQueryStatement);
    TDataQuery* merge = query.get();
    merge->FWantLiveResult = true;
    // Must be set before ParseQuery, since ParseSelect reads it to decide what to leave for this
    // query.
    merge->FMergeType = type;
    AddMergeQuery(std::move(query));
    // Lives for one turn of the loop, so this query's context is back before the next merge word
    // or the final ORDER BY is read.
    TContextSwitch context(p, merge);
    merge->ParseQuery(this);
    merged = true;
  }
  // Without a merge, ParseSelect has already dealt with ORDER BY and the options, and they must
  // not be read a second time.
  if (!merged) return;
  // ORDER BY and the options after the last merged SELECT are the whole
  // result's.
  if (p.CheckTokenSymbol("ORDER")) ParseOrderBy();
  ParseSelectOptions();
}

// --- INSERT ------------------------------------------------------------------

void TDataQuery::ParseInsert() {
  TExpressionParser& p = Parser();
  FWantLiveResult = true;
  p.ErrorIfNotSymbol("INTO");
  p.NextToken();
  const int32_t line = p.CurLine();
  const int32_t column = p.CurColumn();
  TSourceTable& table = AddSourceTable(ParseTableName(), line, column);
  const AnsiString alias = ParseCorrelation(INSERT_STOP_WORDS);
  if (!alias.empty()) table.SetAliasName(alias);
  if (SkipSymbol("EXCLUSIVE")) table.FExclusive = true;
  // Records a single "*" field in place of a column list, used when the INSERT names no columns.
  auto addAllColumns = [&] {
    auto all = std::make_unique<TUpdateField>(this);
    all->FFieldName = "*";
    all->FExpressionLiteral = "*";
    TExpTreePtr token(new TExpToken());
    token->SetTokenType(etFIELD);
    token->SetFieldName("*");
    token->SetTokenLiteral("*");
    all->FExpressionTokens = std::move(token);
    FUpdateFields.push_back(std::move(all));
  };
  // A parenthesis after the table opens either a column list or a SELECT, and the next token
  // decides: INSERT INTO t (a, b) or INSERT INTO t (SELECT ...).
  if (p.SkipToken('(')) {
    if (p.CheckTokenSymbol("SELECT")) {
      addAllColumns();
      ParseInsertSelect();
      // The opening parenthesis was consumed here and not by the nested query, so the closing one
      // has to be taken here too.
      p.ErrorIfNotSkipToken(')');
      ParseCommitClause();
      ParseEndOfStatement();
      return;
    }
    do {
      FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
      ParseUpdateField(*FUpdateFields.back());
    } while (p.SkipToken(','));
    p.ErrorIfNotSkipToken(')');
  } else {
    addAllColumns();
  }
  if (SkipSymbol("VALUES")) {
    p.ErrorIfNotSkipToken('(');
    do {
      FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
      ParseUpdateValue(*FUpdateValues.back(),
                       TParseOptions{pmAllowExtPredicates, pmAllowParameters});
    } while (p.SkipToken(','));
    // The SELECT in the next branch must stand without a parenthesis; one that starts with "(" at
    // this point ends in the error below.
    p.ErrorIfNotSkipToken(')');
  } else if (p.CheckTokenSymbol("SELECT")) {
    ParseInsertSelect();
  } else {
    p.ExpectedExpressionError("VALUES or SELECT");
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

void TDataQuery::ParseInsertSelect() {
  auto query = std::make_unique<TDataQuery>(FQueryStatement);
  TDataQuery* select = query.get();
  select->FWantLiveResult = true;
  // Set before parsing for two reasons: it makes COMMIT a stop word in the SELECT, and it keeps
  // ParseSelect from demanding the end of the statement, so the commit clause is left for
  // ParseInsert.
  select->FSubSelectType = stInsertSelect;
  AddSubQuery(std::move(query));
  TContextSwitch context(Parser(), select);
  select->ParseQuery(this);
}

// --- UPDATE ------------------------------------------------------------------

void TDataQuery::ParseUpdate() {
  TExpressionParser& p = Parser();
  FWantLiveResult = true;
  const int32_t line = p.CurLine();
  const int32_t column = p.CurColumn();
  TSourceTable& table = AddSourceTable(ParseTableName(), line, column);
  const AnsiString alias = ParseCorrelation(UPDATE_STOP_WORDS);
  if (!alias.empty()) table.SetAliasName(alias);
  if (SkipSymbol("EXCLUSIVE")) table.FExclusive = true;
  p.ErrorIfNotSymbol("SET");
  p.NextToken();
  do {
    // One field and one value are added per assignment, so entries at the same index in the two
    // lists belong together.
    FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
    ParseUpdateField(*FUpdateFields.back());
    p.ErrorIfNotSkipToken('=');
    FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
    ParseUpdateValue(*FUpdateValues.back(),
                     TParseOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
  } while (p.SkipToken(','));
  if (SkipSymbol("FROM")) {
    // The first item names the updated table again and adds no table.
    const AnsiString updateTable = table.FTableName;
    const AnsiString updateAlias = table.FAliasName;
    ParseTableName(&updateTable);
    // Repeating the correlation name is optional, but if present it must match the one after
    // UPDATE. UPDATE t x SET ... FROM t x passes, FROM t y is refused, and a stop word such as
    // WHERE simply ends the item.
    if (p.CheckTokenSymbol("AS") ||
        (p.TokenIsSymbol() &&
         !std::any_of(std::begin(CHANGE_STOP_WORDS), std::end(CHANGE_STOP_WORDS),
                      [&](std::string_view w) { return p.CheckTokenSymbol(w); }))) {
      SkipSymbol("AS");
      if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table correlation name");
      if (!rtl::SameTextMbcs(p.TokenAsString(), updateAlias)) {
        p.ExpectedExpressionError("UPDATE table correlation name");
      }
      p.NextToken();
    }
    // No parentheses are read before the repeated table name, so the count starts at 0 and
    // ParseJoins takes no ")".
    int32_t openParentheses = 0;
    if (AtJoinWord()) ParseJoins(openParentheses);
    ParseFurtherFromItems(CHANGE_STOP_WORDS);
  }
  ParseChangeTail();
}

// --- DELETE ------------------------------------------------------------------

void TDataQuery::ParseDelete() {
  TExpressionParser& p = Parser();
  FWantLiveResult = true;
  p.ErrorIfNotSymbol("FROM");
  p.NextToken();
  // Unlike UPDATE, whose table is already known, DELETE adds its first table from this item, and
  // it may open with parentheses and go straight into joins as in a SELECT.
  ParseFromItem(CHANGE_STOP_WORDS);
  ParseFurtherFromItems(CHANGE_STOP_WORDS);
  ParseChangeTail();
}

void TDataQuery::ParseFurtherFromItems(TWordList stopWords) {
  while (Parser().SkipToken(',')) {
    // A comma adds a table without a TJoinExpression; any condition linking it to the others has
    // to stand in WHERE.
    FJoinedResult = true;
    ParseFromItem(stopWords);
  }
}

bool TDataQuery::AtJoinWord() const {
  const TExpressionParser& p = Parser();
  // These are the words on which the loop in ParseJoins can start, so the two have to be changed
  // together.
  return p.CheckTokenSymbol("JOIN") || p.CheckTokenSymbol("INNER") || p.CheckTokenSymbol("LEFT") ||
         p.CheckTokenSymbol("RIGHT");
}

void TDataQuery::ParseWhere() {
  if (!SkipSymbol("WHERE")) return;
  FHasWhereExpression = true;
  FWhereExpressionTokens = ParseWhereCondition(true);
}

// The end of UPDATE and DELETE: [WHERE] [commit-clause] [NOJOINOPTIMIZE]
// [JOINOPTIMIZECOSTS] end-of-statement.
void TDataQuery::ParseChangeTail() {
  // The order of these calls is the order the grammar demands. NOJOINOPTIMIZE written before
  // COMMIT leaves COMMIT unread, and ParseEndOfStatement refuses it.
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptimizations();
  ParseEndOfStatement();
}

// COMMIT INTERVAL n [FLUSH] | COMMIT FLUSH.
void TDataQuery::ParseCommitClause() {
  TExpressionParser& p = Parser();
  if (!SkipSymbol("COMMIT")) return;
  if (SkipSymbol("INTERVAL")) {
    FCommitInterval = ParseIntegerToken("Integer", 0, INT32_MAX);
    // Tells COMMIT INTERVAL 0 apart from a statement that gives no interval.
    FCommitIntervalSet = true;
    if (SkipSymbol("FLUSH")) FCommitFlush = true;
  } else if (SkipSymbol("FLUSH")) {
    FCommitFlush = true;
  } else {
    p.ExpectedExpressionError("INTERVAL and/or FLUSH");
  }
}

}  // namespace korval
