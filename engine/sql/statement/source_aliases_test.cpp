// The tables an expression draws on, by alias: merging alias texts, the
// aliases and flag of conditions, whether a condition links two tables,
// and references to a canned sub-select's columns.

#include "engine/sql/statement/source_aliases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/sql_elements.h"

namespace korval {
namespace {

TEST(SourceAliases, MergeKeepsTheLongerListOrConflicts) {
  const struct {
    const char* a;
    const char* b;
    const char* merged;
    bool conflict;
  } cases[] = {
      {"", "", "", false},      {"a", "", "a", false},      {"", "b", "b", false},
      {"a", "A", "a", false},   {"a", "b", "a;b", true},    {"a;b", "b;a", "a;b", false},
      {"a;b", "c", "", true},   {"a", "b;A", "b;A", false}, {"a;b;c", "c;a", "a;b;c", false},
      {"a;b", "c;d", "", true}, {"a;b", "a;c", "", true},
  };
  for (const auto& c : cases) {
    // The starting text shows that each path writes the result, also the one that clears it on a
    // conflict.
    AnsiString merged = "junk";
    EXPECT_EQ(MergeSourceAliases(c.a, c.b, merged), c.conflict) << c.a << " + " << c.b;
    EXPECT_EQ(merged, c.merged) << c.a << " + " << c.b;
  }
}

// Two tables: a with columns x and z, b with column y.
bool LookUp(TExpToken& column, AnsiString& alias) {
  const struct {
    const char* alias;
    std::vector<std::string> columns;
  } tables[] = {{"a", {"x", "z"}}, {"b", {"y"}}};
  for (const auto& t : tables) {
    // As in TSourceCursor::LookUpColumn, a written alias rules out the other tables; c.w therefore
    // finds none here and keeps its c.
    if (!column.SourceAlias().empty() && !rtl::SameTextMbcs(column.SourceAlias(), t.alias))
      continue;
    const auto& cols = t.columns;
    const auto found = std::find(cols.begin(), cols.end(), std::string(column.FieldName()));
    if (found == cols.end()) continue;
    // Numbers start at 1: z is at index 1 of a's columns and gets 2, which the binding check below
    // expects.
    column.SetFieldNumber(static_cast<uint16_t>(found - cols.begin() + 1));
    alias = t.alias;
    return true;
  }
  return false;
}

// The returned statement must stay alive while its query and tokens are used: the tests hold only
// references and raw pointers into it.
std::unique_ptr<TQueryStatement> Prepare(const std::string& sql) {
  auto statement = std::make_unique<TQueryStatement>();
  statement->PrepareStatement(sql);
  return statement;
}

// The same two columns give different answers by operator: a.x = b.y is a join condition and is
// not flagged, a.x LIKE b.y goes through the argument walk and is flagged, yet both link. a.x +
// b.y = 3 is flagged but links nothing, as its right side has no column.
TEST(SourceAliases, ConditionsNameTheirTablesAndJoinConditionsLinkThem) {
  const struct {
    const char* where;
    const char* aliases;
    bool flagged;
    bool links;
  } cases[] = {
      {"a.x = b.y", "a;b", false, true},
      {"x = y", "a;b", false, true},  // bare columns found through the lookup
      {"a.x = 5", "a", false, false},
      {"NOT (A.z <> 1)", "a", false, false},
      {"UPPER(a.x) = UPPER(z)", "a", false, false},
      {"a.x + b.y = 3", "", true, false},
      {"a.x IN (b.y, 3)", "", true, true},
      {"a.x IN (3, b.y)", "", true, true},
      {"a.x BETWEEN 1 AND b.y", "", true, true},
      {"a.x LIKE b.y", "", true, true},
      {"a.x = b.y AND a.z = 5", "a;b", false, true},
      {"b.y > 2 OR a.x = b.y", "a;b", false, true},
      {"a.x IN (SELECT w FROM c)", "", true, false},
      {"a.x NOT IN (SELECT w FROM c)", "", true, false},
      {"5 = 5", "", false, false},
  };
  for (const auto& c : cases) {
    auto statement = Prepare(std::string("SELECT * FROM ta a, tb b WHERE ") + c.where);
    TDataQuery& query = *statement->DataQuery();
    TExpToken* where = query.FWhereExpressionTokens.get();
    AnsiString aliases = "junk";
    const bool flagged = GetExpressionSourceAliases(aliases, where, &LookUp, &query);
    EXPECT_EQ(flagged, c.flagged) << c.where;
    // The text of a flagged expression is not compared, as it depends on where the conflict arose:
    // a.x LIKE b.y leaves "a;b", a.x + b.y = 3 leaves nothing.
    if (!c.flagged) {
      EXPECT_EQ(aliases, c.aliases) << c.where;
    }
    // This runs on the tree the call above has already walked; looking a bound column up again by
    // its alias gives the same table.
    EXPECT_EQ(ConditionLinksTables(where, &LookUp, &query), c.links) << c.where;
  }
  // Column references are bound on the way: alias and column number.
  auto statement = Prepare("SELECT * FROM ta a, tb b WHERE z = y");
  TDataQuery& query = *statement->DataQuery();
  AnsiString aliases;
  GetExpressionSourceAliases(aliases, query.FWhereExpressionTokens.get(), &LookUp, &query);
  const TExpToken* z = query.FWhereExpressionTokens->LeftExpToken();
  EXPECT_EQ(z->SourceAlias(), "a");
  EXPECT_EQ(z->FieldNumber(), 2);
}

TEST(SourceAliases, ACannedSubSelectsColumnCountsAsAConstant) {
  auto statement = Prepare("SELECT * FROM ta a WHERE a.x IN (SELECT c.w FROM tc c)");
  TDataQuery& outer = *statement->DataQuery();
  ASSERT_EQ(outer.FSubQueries.size(), 1u);
  TDataQuery& sub = *outer.FSubQueries[0];
  TExpToken* column = sub.FResultFields[0]->FExpressionTokens.get();
  AnsiString aliases;
  // A live sub-select's column names its table, seen from either query.
  EXPECT_FALSE(GetExpressionSourceAliases(aliases, column, &LookUp, &outer));
  EXPECT_EQ(aliases, "c");
  // Only this setting changes. The token still carries its alias c, but the walk returns before
  // reading it when the sub-select is canned and the outer query asks.
  sub.FWantLiveResult = false;
  EXPECT_FALSE(GetExpressionSourceAliases(aliases, column, &LookUp, &outer));
  EXPECT_EQ(aliases, "");
  // Asked from the sub-select itself, the column is its own and names its table again.
  EXPECT_FALSE(GetExpressionSourceAliases(aliases, column, &LookUp, &sub));
  EXPECT_EQ(aliases, "c");
}

}  // namespace
}  // namespace korval
