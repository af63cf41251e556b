// The grammar of the definition, maintenance and transaction statements:
// CREATE TABLE, CREATE INDEX, ALTER TABLE, EMPTY, VERIFY, UPGRADE, DROP,
// REPAIR, OPTIMIZE, RENAME, DROP INDEX, EXPORT, IMPORT, START TRANSACTION,
// ROLLBACK and COMMIT. The dispatcher has read the opening words; each
// routine reads the rest and ends with the end-of-statement check. Nothing
// here looks at a table: missing tables and columns are found later.

#include <climits>
#include <cstdint>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/sql/statement/data_query.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

namespace {

// Words that end the column list of CREATE TABLE (table-level clauses).
constexpr std::string_view CREATE_COLUMN_STOPS[] = {"CONSTRAINT", "PRIMARY",     "UNIQUE", "NOCASE",
                                                    "TEXT",       "DESCRIPTION", "BLOB",   "LOCALE",
                                                    "ENCRYPTED",  "USER"};
// Words that open a primary-key clause.
constexpr std::string_view PRIMARY_KEY_WORDS[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// Words after a REDEFINE column that are not its new name.
constexpr std::string_view REDEFINE_STOPS[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP"};

// Looks at the current token without stepping over it, so the caller can still hand the word to
// the routine that reads the clause. N comes from the array passed in. A bracketed name does not
// match: [DESCRIPTION] is a column, while a bare DESCRIPTION is a stop word.
template <size_t N>
bool IsAnyWord(const TExpressionParser& p, const std::string_view (&words)[N]) {
  for (std::string_view w : words) {
    if (p.CheckTokenSymbol(w)) return true;
  }
  return false;
}

}  // namespace

// --- shared clauses ------------------------------------------------------------------

void TDataQuery::ParseIfExists(bool& flag) {
  // SkipSymbol steps over the word when it matches, whereas ErrorIfNotSymbol just checks it, hence
  // the NextToken after each check. The flag is written after both words are read and left as it
  // was when the clause is absent.
  if (!SkipSymbol("IF")) return;
  Parser().ErrorIfNotSymbol("EXISTS");
  Parser().NextToken();
  flag = true;
}

void TDataQuery::ParseIfNotExists(bool& flag) {
  // Once IF has been read, NOT and EXISTS are both required. As in ParseIfExists, an absent clause
  // leaves the flag untouched, so the caller's initial value counts.
  if (!SkipSymbol("IF")) return;
  Parser().ErrorIfNotSymbol("NOT");
  Parser().NextToken();
  Parser().ErrorIfNotSymbol("EXISTS");
  Parser().NextToken();
  flag = true;
}

void TDataQuery::ParseIndexFlags(TCreateIndex& index) {
  // Flags are added and never cleared, which lets ParseCreateIndex preset them before calling. One
  // call accepts UNIQUE before NOCASE, not the reverse.
  if (SkipSymbol("UNIQUE")) index.FUnique = true;
  if (SkipSymbol("NOCASE")) index.FCaseInsensitive = true;
}

void TDataQuery::ParseIndexColumns(TCreateIndex& index, bool allowEmpty) {
  TExpressionParser& p = Parser();
  p.ErrorIfNotSkipToken('(');
  // Of the callers here, the text index alone passes allowEmpty. "()" then leaves FFieldsList
  // empty; for other indexes the loop below demands at least one column.
  if (allowEmpty && p.SkipToken(')')) return;
  do {
    // The list owns the new element before it is parsed, and ParseIndexColumn fills it in place. A
    // comma leads to another round, so a column has to follow each comma.
    index.FFieldsList.push_back(std::make_unique<TCreateIndexField>(this));
    ParseIndexColumn(*index.FFieldsList.back());
  } while (p.SkipToken(','));
  p.ErrorIfNotSkipToken(')');
}

void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
  TExpressionParser& p = Parser();
  // Without COMPRESS the level keeps its default, icNone, which is also what COMPRESS NONE stores.
  // The branches below just test the word; the one NextToken at the end steps over whichever
  // matched.
  if (!SkipSymbol("COMPRESS")) return;
  if (p.CheckTokenSymbol("FULL")) {
    index.FCompressionLevel = icFull;
  } else if (p.CheckTokenSymbol("DUPBYTE")) {
    index.FCompressionLevel = icDuplicateByte;
  } else if (p.CheckTokenSymbol("TRAILBYTE")) {
    index.FCompressionLevel = icTrailingByte;
  } else if (p.CheckTokenSymbol("NONE")) {
    index.FCompressionLevel = icNone;
  } else {
    p.ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  p.NextToken();
}

void TDataQuery::ParseNoKeyStats(TCreateIndex& index) {
  // Both callers read this after the compression clause, so the order is fixed: a COMPRESS that
  // follows NOKEYSTATS is not picked up as part of the index.
  if (SkipSymbol("NOKEYSTATS")) index.FNoKeyStats = true;
}

// [CONSTRAINT name] index-flags PRIMARY KEY index-columns index-compression
// [NOKEYSTATS]; the constraint name is not kept.
void TDataQuery::ParsePrimaryKey(TCreateIndex& index) {
  TExpressionParser& p = Parser();
  // SkipSymbol steps over CONSTRAINT, then NextToken steps over the name. The flags come next,
  // before PRIMARY, as in CONSTRAINT k UNIQUE NOCASE PRIMARY KEY (a). That is why
  // PRIMARY_KEY_WORDS lists UNIQUE and NOCASE too.
  if (SkipSymbol("CONSTRAINT")) p.NextToken();
  ParseIndexFlags(index);
  p.ErrorIfNotSymbol("PRIMARY");
  p.NextToken();
  p.ErrorIfNotSymbol("KEY");
  p.NextToken();
  ParseIndexColumns(index, false);
  ParseIndexCompression(index);
  ParseNoKeyStats(index);
}

// A column name with nothing after it (DROP COLUMN).
AnsiString TDataQuery::ParseColumnName(TExpTreePtr& tokens, AnsiString& literal) {
  TExpressionParser& p = Parser();
  // The mark has to be set before the parse, because ExpressionAsString takes its text from there.
  // The caller gets three results: the tree and the literal through the references, the name as
  // the return value. The token type is checked before FieldName is read from the tree.
  p.MarkExpression();
  tokens = p.ParseExpression8(TParseOptions{});
  Verifier().CheckFieldTokenType(tokens.get());
  literal = p.ExpressionAsString();
  return tokens->FieldName();
}

// --- table options -----------------------------------------------------------------------

void TDataQuery::ParseTextIndex() {
  TExpressionParser& p = Parser();
  // ParseTableOptions tested for TEXT without stepping over it, so that is done here.
  p.NextToken();  // TEXT
  p.ErrorIfNotSymbol("INDEX");
  p.NextToken();
  // The text index is kept apart from FCreateIndexes, in a member of its own that stays null when
  // the clause is absent. Its column list may be empty. STOP WORDS, SPACE CHARS and INCLUDE CHARS
  // follow in this order, each optional and each with a flag that tells a written clause from an
  // untouched default.
  FCreateTextIndex = std::make_unique<TCreateIndex>(this);
  FCreateTextIndex->FTextIndex = true;
  ParseIndexColumns(*FCreateTextIndex, true);
  if (SkipSymbol("STOP")) {
    p.ErrorIfNotSymbol("WORDS");
    p.NextToken();
    // Split at every single blank: two blanks in a row give an empty word.
    SplitTextToStrings(ParseStopWordsText(), " ", FStopWords);
    FStopWordsSet = true;
  }
  if (SkipSymbol("SPACE")) {
    p.ErrorIfNotSymbol("CHARS");
    p.NextToken();
    FSpaceChars = StringToCharSet(ParseCharsText());
    FSpaceCharsSet = true;
  }
  if (SkipSymbol("INCLUDE")) {
    p.ErrorIfNotSymbol("CHARS");
    p.NextToken();
    FIncludeChars = StringToCharSet(ParseCharsText());
    FIncludeCharsSet = true;
  }
}

// USER MAJOR VERSION n | USER MINOR VERSION n.
void TDataQuery::ParseUserVersion() {
  TExpressionParser& p = Parser();
  // Reads at most one version clause and consumes nothing when USER is not next, so
  // ParseTableOptions can call it twice without testing first.
  if (!SkipSymbol("USER")) return;
  // The choice is remembered here because the token is gone by the time the number is stored. When
  // the word is not MAJOR, it has to be MINOR.
  const bool major = p.CheckTokenSymbol("MAJOR");
  if (!major && !p.CheckTokenSymbol("MINOR")) p.ExpectedExpressionError("MAJOR or MINOR");
  p.NextToken();
  p.ErrorIfNotSymbol("VERSION");
  p.NextToken();
  // The limits 0 and 65535 handed to ParseIntegerToken match the uint16_t the result is narrowed
  // to.
  const auto version = static_cast<uint16_t>(ParseIntegerToken("Integer", 0, UINT16_MAX));
  if (major) {
    FUserMajorVersion = version;
    FUserMajorVersionSet = true;
  } else {
    FUserMinorVersion = version;
    FUserMinorVersionSet = true;
  }
}

// In this fixed order, each optional: TEXT INDEX, DESCRIPTION, INDEX PAGE
// SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED WITH, two user versions, LAST
// AUTOINC.
void TDataQuery::ParseTableOptions() {
  TExpressionParser& p = Parser();
  // TEXT, LOCALE and ENCRYPTED are tested with CheckTokenSymbol and left as the current token for
  // their own routines. The clauses read inline use SkipSymbol instead. Since each clause is tried
  // once, in this order, one that stands too early or too late is left unread and stops the caller
  // at its next check.
  if (p.CheckTokenSymbol("TEXT")) ParseTextIndex();
  if (SkipSymbol("DESCRIPTION")) {
    // The text has to be taken before NextToken, which moves on to the next clause.
    FDescription = p.TokenAsString();
    FDescriptionSet = true;
    p.NextToken();
  }
  if (SkipSymbol("INDEX")) {
    p.ErrorIfNotSymbol("PAGE");
    p.NextToken();
    p.ErrorIfNotSymbol("SIZE");
    p.NextToken();
    FIndexPageSize = ParseIntegerToken("Integer", 0, INT32_MAX);
    FIndexPageSizeSet = true;
  }
  if (SkipSymbol("BLOB")) {
    p.ErrorIfNotSymbol("BLOCK");
    p.NextToken();
    p.ErrorIfNotSymbol("SIZE");
    p.NextToken();
    FBlobBlockSize = ParseIntegerToken("Integer", 0, INT32_MAX);
    FBlobBlockSizeSet = true;
  }
  if (p.CheckTokenSymbol("LOCALE")) ParseLocale();
  if (p.CheckTokenSymbol("ENCRYPTED")) ParseEncrypted();
  // Two calls let MAJOR and MINOR stand in either order: USER MINOR VERSION 3 USER MAJOR VERSION 2
  // stores minor 3 in the first call and major 2 in the second. With a single clause the second
  // call does nothing.
  ParseUserVersion();
  ParseUserVersion();
  if (SkipSymbol("LAST")) {
    p.ErrorIfNotSymbol("AUTOINC");
    p.NextToken();
    // Unlike the options above, this one sets no flag of its own; it marks the structure as
    // altered.
    FLastAutoInc = ParseIntegerToken("Integer", 0, INT32_MAX);
    FStructureAltered = true;
  }
}

void TDataQuery::ParseAlterTableOptions() {
  // NOBACKUP comes after the options shared with CREATE TABLE. ParseCreateTable calls
  // ParseTableOptions directly, so there NOBACKUP runs into the check for ")".
  ParseTableOptions();
  if (SkipSymbol("NOBACKUP")) FNoBackups = true;
}

// --- CREATE TABLE and CREATE INDEX ----------------------------------------------------------

void TDataQuery::ParseCreateTable() {
  TExpressionParser& p = Parser();
  ParseIfNotExists(FOnlyIfNotExists);
  FResultTableName = ParseTableName();
  p.ErrorIfNotSkipToken('(');
  // The stop words are tested at the start of a column, that is after "(" or a comma. The same
  // word directly after a type is reached by ParseColumnAttributes instead: in "a INTEGER
  // DESCRIPTION 'x'" the description belongs to a.
  while (!p.CheckToken(')') && !IsAnyWord(p, CREATE_COLUMN_STOPS)) {
    FCreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *FCreateFields.back();
    ParseColumnDefinition(field, true);
    if (!p.CheckToken(',')) ParseColumnAttributes(field);
    // Without a comma the column list is over, and the current token is left for the key clause,
    // the table options or the closing parenthesis.
    if (!p.SkipToken(',')) break;
  }
  // One primary-key clause at most, read before the options. UNIQUE columns have already added
  // their own entries to FCreateIndexes, so the key follows them in the list.
  if (IsAnyWord(p, PRIMARY_KEY_WORDS)) {
    auto index = std::make_unique<TCreateIndex>(this);
    // The position is taken before ParsePrimaryKey moves on, so it points at the first word of the
    // clause.
    index->FLine = p.CurLine();
    index->FColumn = p.CurColumn();
    ParsePrimaryKey(*index);
    FCreateIndexes.push_back(std::move(index));
  }
  // The table options stand inside the parentheses, after the columns and the key, which is why
  // the closing ")" is checked after them.
  ParseTableOptions();
  p.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

// CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] name ON table columns
// [COMPRESS ...] [NOKEYSTATS]. UNIQUE and NOCASE may stand in either order.
void TDataQuery::ParseCreateIndex() {
  TExpressionParser& p = Parser();
  auto created = std::make_unique<TCreateIndex>(this);
  // The reference stays valid after the move below: the object lives on the heap, and the vector
  // takes over the pointer, not the object.
  TCreateIndex& index = *created;
  FCreateIndexes.push_back(std::move(created));
  // Flags found before this call are copied in first, then ParseIndexFlags adds those still
  // standing in the text. With a flag set, INDEX must still follow. With none, INDEX has been read
  // already and the current token is IF or the index name.
  index.FUnique = FUniqueIndex;
  index.FCaseInsensitive = FNoCaseIndex;
  ParseIndexFlags(index);
  if (index.FUnique || index.FCaseInsensitive) {
    p.ErrorIfNotSymbol("INDEX");
    p.NextToken();
  }
  ParseIfNotExists(FOnlyIfNotExists);
  // Here the recorded position is that of the index name, after IF NOT EXISTS, and not that of the
  // opening words.
  index.FLine = p.CurLine();
  index.FColumn = p.CurColumn();
  if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
  index.FIndexName = p.TokenAsString();
  p.NextToken();
  p.ErrorIfNotSymbol("ON");
  p.NextToken();
  FResultTableName = ParseTableName();
  ParseIndexColumns(index, false);
  ParseIndexCompression(index);
  ParseNoKeyStats(index);
  ParseEndOfStatement();
}

// --- ALTER TABLE ------------------------------------------------------------------------------

void TDataQuery::ParseAlterTable() {
  TExpressionParser& p = Parser();
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  auto isItemWord = [&] {
    return p.CheckTokenSymbol("ADD") || p.CheckTokenSymbol("REDEFINE") ||
           p.CheckTokenSymbol("DROP");
  };
  // The items are optional: ALTER TABLE t DESCRIPTION 'x' skips the loop and goes straight to the
  // table options.
  while (isItemWord()) {
    if (p.CheckTokenSymbol("DROP")) {
      // ParseAlterDrop steps over DROP itself and notes its position, so the word is left in
      // place.
      ParseAlterDrop();
    } else {
      const bool add = p.CheckTokenSymbol("ADD");
      // Taken before NextToken, so a key item carries the position of its ADD or REDEFINE. Column
      // items do not use it.
      const int32_t line = p.CurLine();
      const int32_t column = p.CurColumn();
      p.NextToken();
      if (IsAnyWord(p, PRIMARY_KEY_WORDS)) {
        auto index = std::make_unique<TCreateIndex>(this);
        // One of the two flags is set for each key item read here. A dropped key carries
        // FDropIndex instead, set in ParseAlterDrop.
        index->FAddIndex = add;
        index->FRedefineIndex = !add;
        index->FLine = line;
        index->FColumn = column;
        ParsePrimaryKey(*index);
        FCreateIndexes.push_back(std::move(index));
      } else {
        ParseAlterColumnItem(add);
      }
    }
    // A "," followed by anything but another item ends the items.
    if (!p.SkipToken(',')) break;
  }
  // In "ADD PRIMARY KEY (x), DESCRIPTION 'y' NOBACKUP" the comma has been consumed and DESCRIPTION
  // is no item word, so the loop ended and the options start at DESCRIPTION.
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

// ADD [COLUMN] [IF NOT EXISTS] name type [AT n] [attributes], or
// REDEFINE [COLUMN] [IF EXISTS] name [type] [new-name [type]] [AT n]
// [attributes].
void TDataQuery::ParseAlterColumnItem(bool add) {
  TExpressionParser& p = Parser();
  FCreateFields.push_back(std::make_unique<TCreateField>(this));
  TCreateField& field = *FCreateFields.back();
  field.FAddField = add;
  field.FRedefineField = !add;
  SkipSymbol("COLUMN");
  if (add) {
    // The flag goes to the column, not to the query: ALTER TABLE IF EXISTS and ADD COLUMN IF NOT
    // EXISTS are recorded separately.
    ParseIfNotExists(field.FOnlyIfNotExists);
    // ADD and CREATE TABLE pass true, as a type has to follow the name; REDEFINE passes false, as
    // it may be left out.
    ParseColumnDefinition(field, true);
  } else {
    ParseIfExists(field.FOnlyIfExists);
    ParseColumnDefinition(field, false);
    // Whatever is left that is no separator, no end and no stop word is the new name. "REDEFINE a
    // b VARCHAR(20)" comes back here at b, and the second call fills FNewFieldName and the length.
    // After "REDEFINE c VARCHAR(5)," the comma is next and no new name is read. NOBACKUP, LAST and
    // other table options are stop words because they may follow the last item without a comma.
    if (!p.CheckToken(',') && !p.CheckToken(';') && p.Token() != tkEndOfText &&
        !IsAnyWord(p, REDEFINE_STOPS)) {
      ParseColumnDefinition(field, false);
    }
  }
  // The comma is left for the loop in ParseAlterTable, which uses it to go on to the next item.
  if (p.CheckToken(',')) return;
  // AT comes before the attributes, as in "x INTEGER AT 2 NOT NULL".
  if (SkipSymbol("AT"))
    field.FAtPos = static_cast<uint16_t>(ParseIntegerToken("Integer", 0, UINT16_MAX));
  ParseColumnAttributes(field);
}

// DROP [CONSTRAINT name] PRIMARY KEY | DROP [COLUMN] [IF EXISTS] name.
void TDataQuery::ParseAlterDrop() {
  TExpressionParser& p = Parser();
  const int32_t line = p.CurLine();
  const int32_t column = p.CurColumn();
  p.NextToken();  // DROP
  // PRIMARY or CONSTRAINT after DROP selects the key. The entry made for it carries the drop flag
  // and the position, with an empty column list and no name.
  if (p.CheckTokenSymbol("CONSTRAINT") || p.CheckTokenSymbol("PRIMARY")) {
    auto index = std::make_unique<TCreateIndex>(this);
    index->FDropIndex = true;
    index->FLine = line;
    index->FColumn = column;
    if (SkipSymbol("CONSTRAINT")) p.NextToken();
    p.ErrorIfNotSymbol("PRIMARY");
    p.NextToken();
    p.ErrorIfNotSymbol("KEY");
    p.NextToken();
    FCreateIndexes.push_back(std::move(index));
    return;
  }
  // A dropped column joins FCreateFields beside added and redefined ones, so column items keep
  // their order. Key items go to FCreateIndexes, so the two lists do not show how columns and keys
  // were mixed in the text.
  FCreateFields.push_back(std::make_unique<TCreateField>(this));
  TCreateField& field = *FCreateFields.back();
  field.FDropField = true;
  SkipSymbol("COLUMN");
  ParseIfExists(field.FOnlyIfExists);
  field.FFieldName = ParseColumnName(field.FExpressionTokens, field.FExpressionLiteral);
}

// --- maintenance statements ----------------------------------------------------------------

// EMPTY, VERIFY, UPGRADE and DROP TABLE: [IF EXISTS] table-name.
void TDataQuery::ParseSimpleTableStatement() {
  // One routine can serve the four statements because their remaining text is the same; nothing
  // stored here tells them apart.
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  ParseEndOfStatement();
}

void TDataQuery::ParseRepairTable() {
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  if (SkipSymbol("FORCEINDEXREBUILD")) FForceIndexRebuild = true;
  ParseEndOfStatement();
}

void TDataQuery::ParseOptimizeTable() {
  TExpressionParser& p = Parser();
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  // Without ON the index name is not touched, so FResultIndexName keeps its initial value.
  if (SkipSymbol("ON")) {
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
    FResultIndexName = p.TokenAsString();
    p.NextToken();
  }
  if (SkipSymbol("NOBACKUP")) FNoBackups = true;
  ParseEndOfStatement();
}

void TDataQuery::ParseRenameTable() {
  TExpressionParser& p = Parser();
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  // TO is required between the two names; IF EXISTS applies to the old one.
  p.ErrorIfNotSymbol("TO");
  p.NextToken();
  FNewResultTableName = ParseTableName();
  ParseEndOfStatement();
}

// DROP INDEX [IF EXISTS] table-name ["." index-name].
void TDataQuery::ParseDropIndex() {
  TExpressionParser& p = Parser();
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  // ParseTableName stops before the dot: "t.i" gives table t and index i. For plain "t" the index
  // name stays empty.
  if (p.SkipToken('.')) {
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
    FResultIndexName = p.TokenAsString();
    p.NextToken();
  }
  ParseEndOfStatement();
}

// EXPORT TABLE ... TO file | IMPORT TABLE ... FROM file, then [DELIMITER c]
// [WITH HEADERS] [COLUMNS (names)] [DATE 'f'] [TIME 'f'] [DECIMAL c].
void TDataQuery::ParseExportImportTable(bool isExport) {
  TExpressionParser& p = Parser();
  // The defaults are set before any clause is read, and DATE or TIME then overwrites its own. An
  // absent clause thus leaves a usable format.
  FDateFormat = "yyyy-mm-dd";
  FTimeFormat = "hh:mm:ss.zzz ampm";
  ParseIfExists(FOnlyIfExists);
  FResultTableName = ParseTableName();
  if (SkipSymbol("EXCLUSIVE")) FResultExclusive = true;
  p.ErrorIfNotSymbol(isExport ? "TO" : "FROM");
  p.NextToken();
  // The file name has to be a symbol token, so a path is written in brackets or double quotes, as
  // in [C:\out.csv] or "in.csv". The date and time formats below have to be string tokens.
  if (!p.TokenIsSymbol()) p.ExpectedExpressionError("file name");
  FResultFile = p.TokenAsString();
  p.NextToken();
  if (SkipSymbol("DELIMITER")) FDelimiter = ParseDelimiterChar();
  if (SkipSymbol("WITH")) {
    p.ErrorIfNotSymbol("HEADERS");
    p.NextToken();
    FHeaders = true;
  }
  if (SkipSymbol("COLUMNS")) {
    p.ErrorIfNotSkipToken('(');
    do {
      if (!p.TokenIsSymbol()) p.ExpectedExpressionError("column name");
      // The list is created with the first name, so a null FFields means that no COLUMNS clause
      // was written.
      if (!FFields) FFields = std::make_unique<std::vector<AnsiString>>();
      FFields->push_back(p.TokenAsString());
      p.NextToken();
    } while (p.SkipToken(','));
    p.ErrorIfNotSkipToken(')');
  }
  if (SkipSymbol("DATE")) {
    if (!p.TokenIsString()) p.ExpectedExpressionError("date format string");
    FDateFormat = p.TokenAsString();
    p.NextToken();
  }
  if (SkipSymbol("TIME")) {
    if (!p.TokenIsString()) p.ExpectedExpressionError("time format string");
    FTimeFormat = p.TokenAsString();
    p.NextToken();
  }
  if (SkipSymbol("DECIMAL")) FDecSeparator = ParseDecimalChar();
  ParseEndOfStatement();
}

// --- transactions ------------------------------------------------------------------------------

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& p = Parser();
  if (SkipSymbol("WITH")) {
    // Created when WITH is read, so a null pointer stands for START TRANSACTION without a table
    // list. At least one table has to follow WITH.
    FTransactionTables = std::make_unique<std::vector<AnsiString>>();
    do {
      FTransactionTables->push_back(ParseTableName());
    } while (p.SkipToken(','));
  }
  ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
  // WORK is accepted and leaves no trace in the query.
  SkipSymbol("WORK");
  ParseEndOfStatement();
}

void TDataQuery::ParseCommit() {
  SkipSymbol("WORK");
  // The same flag is set by the COMMIT ... FLUSH clause of INSERT and UPDATE.
  if (SkipSymbol("FLUSH")) FCommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace korval
