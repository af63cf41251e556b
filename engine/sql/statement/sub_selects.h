#pragma once
// TSubSelects: the sub-selects in the conditions of one statement while it
// is executed: IN (SELECT ...), NOT IN (SELECT ...), EXISTS (SELECT ...)
// and NOT EXISTS (SELECT ...).
//
// Each sub-select runs as a SELECT of its own (single_select.h) whose rows
// are kept in memory. IN asks whether the tested value equals the first
// column of one of its rows, by the engine's "=" (so NULL matches NULL);
// NOT IN is its negation; EXISTS asks whether there is a row. An IN
// sub-select has one column; an EXISTS sub-select any number.
//
// Correlation. A sub-select may name columns of the statement directly
// around it: a name that no table of the sub-select has (or a correlation
// name that none of them carries) is bound to the outer statement's column
// and stands in the sub-select as a constant, set from the outer row before
// a test. A sub-select without such names runs once per execution of the
// statement; one with them runs again whenever the outer values it reads
// differ from those of its last run. The sub-select's own conditions thus
// see plain constants, and its tables' indexes serve them.
//
// The statement's row limit and its abort-progress callback do not reach a
// sub-select's runs; the plan shows the first run of each execution.

#include <memory>
#include <vector>

#include "engine/expr/front/exp_checker.h"

namespace korval {

class TCursorDirectory;
class TDataQuery;
class TExpFieldValues;
class TExpToken;
class TQueryStatement;

class TSubSelects {
public:
  // `query` is the statement whose conditions hold the sub-selects (its
  // FSubQueries); `outerValues` reads its columns on the row being tested.
  // All of them outlive this object.
  TSubSelects(TQueryStatement& statement, TCursorDirectory& directory, TDataQuery& query,
              TExpFieldValues& outerValues, int32_t localeID);
  ~TSubSelects();
  TSubSelects(const TSubSelects&) = delete;
  TSubSelects& operator=(const TSubSelects&) = delete;

  // Whether the query has sub-selects in its conditions.
  static bool Any(const TDataQuery& query);

  // Prepares every sub-select, its outer names bound through the verifier's
  // column lookup as it stands now (the outer statement's). Then that
  // lookup is wrapped: a sub-select's holder gets the type of its first
  // column, every other column passes on to the outer lookup.
  void Bind(TExpressionVerifier& verifier);

  // A new execution of the statement: every sub-select runs again.
  void Reset() noexcept;

private:
  class TRun;
  static bool LookUp(void* self, TExpToken& token);
  static bool LookUpOuter(void* self, TExpToken& token);

  TQueryStatement& FStatement;
  TCursorDirectory& FDirectory;
  TDataQuery& FQuery;
  TExpFieldValues& FOuterValues;
  int32_t FLocaleID;
  void* FOuterData = nullptr;
  pVerifyFieldCallback FOuterLookUp = nullptr;
  TRun* FBinding = nullptr;  // the sub-select being bound
  std::vector<std::unique_ptr<TRun>> FRuns;
};

}  // namespace korval
