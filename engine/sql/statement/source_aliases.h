#pragma once
// Which source tables an expression draws on, by their correlation names
// (aliases), for ordering joins and placing WHERE conditions.
//
// Alias text: empty (no table), one alias, or several joined by ";".
// Aliases compare without regard to case. An expression is flagged when it
// cannot be given to the tables found: it mixes columns of tables that no
// single table (or join condition) covers, or holds IN (SELECT ...).
//
// A column reference is bound as it is met: the lookup finds the source
// table of the reference's query that has the column, and the reference
// takes that table's alias, the column's number and the table as its data
// source. A reference that belongs to another query which is a sub-select
// without a live result (a column of a canned sub-select's result) counts
// as a constant: it names no table.

#include <functional>
#include <span>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

class TDataQuery;
class TExpToken;
class TSourceCursor;

// The aliases of an alias text while they are compared.
using TSourceAliasStringList = std::vector<rtl::AnsiString>;

// Binds `column` to the table of its query that has it: true with the
// table's alias in `alias` (the column's number and data source set);
// false when no table has the column.
using TSourceColumnLookup = std::function<bool(TExpToken& column, rtl::AnsiString& alias)>;

// The lookup over a query's opened source tables, in their order: a column
// written with an alias is looked for in that table only.
TSourceColumnLookup SourceColumnLookup(std::span<TSourceCursor* const> tables);

// The merge of two alias texts into `result`; true on a conflict (an alias
// of the shorter list missing from the longer, or two different single
// aliases, whose merge then holds both).
bool MergeSourceAliases(const rtl::AnsiString& aliasesA, const rtl::AnsiString& aliasesB,
                        rtl::AnsiString& result);

// The alias text of `expToken` into `aliases` (starting empty); true when
// the expression is flagged. `query` is the query the expression belongs to
// (null: none is told apart).
bool GetExpressionSourceAliases(rtl::AnsiString& aliases, TExpToken* expToken,
                                const TSourceColumnLookup& lookup,
                                const TDataQuery* query = nullptr);

// Whether the condition relates columns of two different tables: a
// comparison, LIKE, IN, BETWEEN or NOT LIKE between column expressions
// whose aliases conflict, anywhere under NOT, AND and OR.
bool ConditionLinksTables(TExpToken* expToken, const TSourceColumnLookup& lookup,
                          const TDataQuery* query = nullptr);

}  // namespace korval
