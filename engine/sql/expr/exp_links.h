#pragma once
// What the expression engine asks of the layers above it. The expression
// library sits below the cursors and the SQL statements, so it declares these
// small interfaces and the higher layers implement them: a statement handle
// implements TExpStatementLink for its parser, a cursor implements
// TExpTextSearcher for the full-text functions of its filters.

#include <cstdint>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TExpToken;

// The statement that owns a parser. Queries are passed as the opaque object
// contexts the parser copies into its tokens (TExpToken::SourceObject).
class TExpStatementLink {
public:
  // A parameter token ("?") the parser has made: appended to the statement's
  // list of constant parameters, so parameters are numbered in text order.
  // The parser's tree keeps owning the token.
  virtual void AddConstantParameter(TExpToken* token) = 0;

  // A new query of the statement for a sub-select: added to the
  // sub-queries of `callingQuery` (which then owns it), wanting a live
  // result and marked as a sub-select.
  virtual void* CreateSubSelectQuery(void* callingQuery) = 0;

  // Parses one SELECT statement into `subQuery` from the statement's parser,
  // starting at its current token "SELECT" and leaving it on the first token
  // after the statement. The parser's object context is `subQuery` for the
  // duration of the call. Returns the statement's text.
  virtual AnsiString ParseSubSelectQuery(void* subQuery, void* callingQuery) = 0;

protected:
  ~TExpStatementLink() = default;
};

// The full-text search of the cursor that supplies a column's value, used by
// TEXTSEARCH and TEXTOCCURS.
class TExpTextSearcher {
public:
  // True when every search word occurs in the value after the column's
  // text-index filtering (a trailing "*" matches a prefix; stop words are
  // skipped); false at the first missing word.
  virtual bool TextSearch(uint16_t fieldNum, const AnsiString& fieldName, const char* searchWords,
                          int32_t searchWordsSize, const char* valueWords,
                          int32_t valueWordsSize) = 0;
  // The total number of matches of the search words in the value.
  virtual uint32_t TextOccurs(uint16_t fieldNum, const AnsiString& fieldName,
                              const char* searchWords, int32_t searchWordsSize,
                              const char* valueWords, int32_t valueWordsSize) = 0;

protected:
  ~TExpTextSearcher() = default;
};

}  // namespace korval
