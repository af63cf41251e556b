#pragma once
// What the expression engine asks of the layers above it. The expression
// library sits below the cursors and the SQL statements, so it declares these
// small interfaces and the higher layers implement them: a statement handle
// implements TExpStatementLink for its parser and its queries
// TExpObjectContext; a query's source tables and a filtering cursor implement
// TExpDataSource; whoever evaluates an expression over records supplies
// TExpFieldValues. Tokens hold the data source and object context as
// non-owning pointers (TExpToken::DataSource, TExpToken::SourceObject).

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TExpToken;

// The table that supplies a column's value: a query's source table in SQL,
// the cursor itself in a filter.
class TExpDataSource {
public:
  // The table's name; custom functions see their column arguments named
  // after it.
  virtual AnsiString TableName() const = 0;

  // The last auto-increment value the table's cursor assigned (LASTAUTOINC,
  // IDENT_CURRENT); 0 when the source has none.
  virtual int32_t LastAutoIncValue() = 0;

  // Full-text search in a column's value, used by TEXTSEARCH: true when
  // every search word occurs in the value after the column's text-index
  // filtering (a trailing "*" matches a prefix; stop words are skipped);
  // false at the first missing word, and for a source without a text index.
  virtual bool TextSearch(uint16_t fieldNum, const AnsiString& fieldName,
                          std::string_view searchWords, std::string_view valueWords) = 0;
  // TEXTOCCURS: the total number of matches of the search words in the
  // value; 0 for a source without a text index.
  virtual uint32_t TextOccurs(uint16_t fieldNum, const AnsiString& fieldName,
                              std::string_view searchWords, std::string_view valueWords) = 0;

protected:
  ~TExpDataSource() = default;
};

// The context a token was parsed in (the parser's object context): the query
// being parsed; for the holder of IN (SELECT ...), the sub-query.
class TExpObjectContext {
public:
  // The sub-query of an IN (SELECT ...) node `inToken`, whose tested value
  // (argument 0) has just been evaluated: rebuilds the sub-select's result
  // for that value and tells whether it holds at least one record.
  virtual bool SubSelectHasRecords(TExpToken& inToken) = 0;

protected:
  ~TExpObjectContext() = default;
};

// The statement that owns a parser.
class TExpStatementLink {
public:
  // A parameter token ("?") the parser has made: appended to the statement's
  // list of constant parameters, so parameters are numbered in text order.
  // The parser's tree keeps owning the token.
  virtual void AddConstantParameter(TExpToken* token) = 0;

  // A new query of the statement for a sub-select: added to the
  // sub-queries of `callingQuery` (which then owns it), wanting a live
  // result and marked as a sub-select.
  virtual TExpObjectContext* CreateSubSelectQuery(TExpObjectContext* callingQuery) = 0;

  // Parses one SELECT statement into `subQuery` from the statement's parser,
  // starting at its current token "SELECT" and leaving it on the first token
  // after the statement. The parser's object context is `subQuery` for the
  // duration of the call. Returns the statement's text.
  virtual AnsiString ParseSubSelectQuery(TExpObjectContext* subQuery,
                                         TExpObjectContext* callingQuery) = 0;

protected:
  ~TExpStatementLink() = default;
};

// What LASTAUTOINC and IDENT_CURRENT need of a query: a source table of the
// given name, added to the query's extra tables (which own it), returned as
// the node's data source. The SQL statement layer implements it.
class TExpExtraTableSource {
public:
  virtual TExpDataSource* AddExtraTable(const AnsiString& tableName) = 0;

protected:
  ~TExpExtraTableSource() = default;
};

// Column values while an expression is evaluated over a record.
class TExpFieldValues {
public:
  // Fills `token`'s value, size and null flag with the value of the column
  // it names (FieldNumber, DataSource) in `recordBuffer` (null: the data
  // source's current record). A string gets its text length + 1 as size, a
  // BLOB its length (one more for a memo, whose value ends in a zero byte);
  // a blank column sets the null flag and leaves the stored bytes in the
  // value.
  virtual void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) = 0;

protected:
  ~TExpFieldValues() = default;
};

}  // namespace korval
