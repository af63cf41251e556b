/*
 * Walks expression trees to find which source tables they draw on, and binds column references on
 * the way. GetExpressionSourceAliases and ConditionLinksTables each set up a TAliasWalk for one
 * call; Walk gathers alias texts from the leaves up, and Links searches for a condition whose
 * sides come from different tables, using Walk for each side. MergeSourceAliases joins the texts
 * and decides what is a conflict. The lookup made by SourceColumnLookup writes into the tokens it
 * is given, so both calls can change the tree. The source cursors must be open before that lookup
 * is used.
 */
#include "engine/sql/statement/source_aliases.h"

#include <algorithm>
#include <string_view>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/source_tables.h"
#include "engine/sql/statement/sql_elements.h"

namespace korval {

using rtl::AnsiString;

namespace {

TSourceAliasStringList SplitAliases(const AnsiString& text) {
  TSourceAliasStringList list;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    list.push_back(text.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start));
    if (end == AnsiString::npos) break;
    start = end + 1;
  }
  std::sort(list.begin(), list.end(), [](const AnsiString& a, const AnsiString& b) {
    return rtl::CompareTextMbcs(a, b) < 0;
  });
  return list;
}

// Every alias of `part` is one of `whole`.
bool Covers(const TSourceAliasStringList& whole, const TSourceAliasStringList& part) {
  return std::all_of(part.begin(), part.end(), [&](const AnsiString& alias) {
    return std::any_of(whole.begin(), whole.end(),
                       [&](const AnsiString& w) { return rtl::SameTextMbcs(w, alias); });
  });
}

bool IsComparison(const TExpToken& token) {
  // The range test rests on the order of the operator enumeration: whatever lies from eoEQ to eoLE
  // counts as a comparison here.
  return (token.TokenType() == etBINARY || token.TokenType() == etCOMPARE) &&
         token.TokenOperator() >= eoEQ && token.TokenOperator() <= eoLE;
}

// A reference to the result of a canned sub-select other than `query`.
bool IsCannedSubSelectColumn(const TExpToken& token, const TDataQuery* query) {
  const auto* owner = dynamic_cast<const TDataQuery*>(token.SourceObject());
  // With a null `query` no owner is exempt, so a column of whichever canned sub-select counts as a
  // constant.
  return owner != nullptr && owner != query && owner->FSubSelectType == stSubSelect &&
         !owner->FWantLiveResult;
}

struct TAliasWalk {
  const TSourceColumnLookup& Lookup;
  const TDataQuery* Query;

  // The aliases of `token` into `aliases`; true when flagged.
  bool Walk(AnsiString& aliases, TExpToken* token) const {
    // Token types not handled below rely on this: they return with an empty text.
    aliases.clear();
    if (token == nullptr) return false;
    switch (token->TokenType()) {
      case etUNARY:
        return Walk(aliases, token->LeftExpToken());
      case etBINARY:
      case etCOMPARE:
        return Binary(aliases, *token);
      case etEXTBINARY:
      case etFUNC:
        return Arguments(aliases, *token);
      case etFIELD:
        Column(aliases, *token);
        return false;
      case etCONST:
        aliases = token->SourceAlias();
        return false;
      default:
        return false;
    }
  }

  bool Binary(AnsiString& aliases, TExpToken& token) const {
    AnsiString left;
    AnsiString right;
    const bool leftFlagged = Walk(left, token.LeftExpToken());
    const bool rightFlagged = Walk(right, token.RightExpToken());
    // A flagged side ends the work before the merge, so `aliases` stays empty: in a.x + b.y = 3
    // the sum is flagged and the comparison passes that on.
    if (leftFlagged || rightFlagged) return true;
    const bool conflict = MergeSourceAliases(left, right, aliases);
    // A comparison between two tables' columns is a join condition: it
    // belongs to both tables.
    if (IsComparison(token) && ExpressionReferencesFields(token.LeftExpToken()) &&
        ExpressionReferencesFields(token.RightExpToken()))
      return false;
    return conflict;
  }

  bool Arguments(AnsiString& aliases, TExpToken& token) const {
    // IN (SELECT ...) is answered by another query.
    if (token.TokenOperator() == eoSUBIN || token.TokenOperator() == eoNOTSUBIN) return true;
    AnsiString first;
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      AnsiString own;
      if (Walk(own, token.GetArgumentExpToken(i))) return true;
      if (own.empty()) continue;
      if (first.empty()) {
        first = own;
        aliases = own;
        continue;
      }
      if (MergeSourceAliases(first, own, aliases)) return true;
    }
    return false;
  }

  void Column(AnsiString& aliases, TExpToken& token) const {
    if (IsCannedSubSelectColumn(token, Query)) return;
    AnsiString alias;
    // A failed lookup leaves the alias the reference was written with, so c.w still names c when
    // no table has it.
    if (Lookup && Lookup(token, alias)) token.SetSourceAlias(alias);
    aliases = token.SourceAlias();
  }

  // The aliases of two column expressions conflict.
  bool Conflict(TExpToken* a, TExpToken* b) const {
    AnsiString aliasesA;
    AnsiString aliasesB;
    AnsiString merged;
    // The flags of the two walks are dropped; only the texts count, and an empty one conflicts
    // with nothing.
    Walk(aliasesA, a);
    Walk(aliasesB, b);
    return MergeSourceAliases(aliasesA, aliasesB, merged);
  }

  bool Links(TExpToken* token) const {
    if (token == nullptr) return false;
    if (token->TokenType() == etUNARY) return Links(token->LeftExpToken());
    const TExpOperator op = token->TokenOperator();
    if (token->TokenType() == etBINARY && (op == eoAND || op == eoOR))
      return Links(token->LeftExpToken()) || Links(token->RightExpToken());
    if (IsComparison(*token)) {
      return ExpressionReferencesFields(token->LeftExpToken()) &&
             ExpressionReferencesFields(token->RightExpToken()) &&
             Conflict(token->LeftExpToken(), token->RightExpToken());
    }
    if (token->TokenType() != etEXTBINARY || token->ArgumentCount() < 2) return false;
    TExpToken* tested = token->GetArgumentExpToken(0);
    if (!ExpressionReferencesFields(tested)) return false;
    if (op == eoLIKE) {
      TExpToken* pattern = token->GetArgumentExpToken(1);
      return ExpressionReferencesFields(pattern) && Conflict(tested, pattern);
    }
    // The values are compared with the tested one, not with each other: in a.x IN (3, b.y) the 3
    // is passed over and b against a gives the link.
    for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
      TExpToken* other = token->GetArgumentExpToken(i);
      if (ExpressionReferencesFields(other) && Conflict(tested, other)) return true;
    }
    return false;
  }
};

}  // namespace

TSourceColumnLookup SourceColumnLookup(std::span<TSourceCursor* const> tables) {
  // Only the span is captured, so the array of cursor pointers must outlive the lookup. A bare
  // column found in several tables goes to the first.
  return [tables](TExpToken& column, AnsiString& alias) {
    for (TSourceCursor* table : tables) {
      if (!TSourceCursor::LookUpColumn(table, column)) continue;
      alias = table->Table().FAliasName;
      return true;
    }
    return false;
  };
}

bool MergeSourceAliases(const AnsiString& aliasesA, const AnsiString& aliasesB,
                        AnsiString& result) {
  if (aliasesA.empty() || aliasesB.empty()) {
    result = aliasesA.empty() ? aliasesB : aliasesA;
    return false;
  }
  if (aliasesA.find(';') == AnsiString::npos && aliasesB.find(';') == AnsiString::npos) {
    if (rtl::SameTextMbcs(aliasesA, aliasesB)) {
      result = aliasesA;
      return false;
    }
    result = aliasesA + ";" + aliasesB;
    return true;
  }
  const TSourceAliasStringList a = SplitAliases(aliasesA);
  const TSourceAliasStringList b = SplitAliases(aliasesB);
  // On equal sizes A is the whole, and its spelling and order are kept: "a;b" with "b;a" gives
  // "a;b", while "a" with "b;A" gives "b;A".
  const bool bigger = b.size() > a.size();
  if (bigger ? Covers(b, a) : Covers(a, b)) {
    result = bigger ? aliasesB : aliasesA;
    return false;
  }
  result.clear();
  return true;
}

bool GetExpressionSourceAliases(AnsiString& aliases, TExpToken* expToken,
                                const TSourceColumnLookup& lookup, const TDataQuery* query) {
  return TAliasWalk{lookup, query}.Walk(aliases, expToken);
}

bool ConditionLinksTables(TExpToken* expToken, const TSourceColumnLookup& lookup,
                          const TDataQuery* query) {
  return TAliasWalk{lookup, query}.Links(expToken);
}

}  // namespace korval
