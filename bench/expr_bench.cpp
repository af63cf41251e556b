// Parsing and type checking speed of expression texts: a typical filter of
// the bookkeeping program (parsed, and parsed and checked as a cursor does),
// a select list with functions, and a long OR chain.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/rtl/cp932.h"

namespace {

using namespace korval;

// Texts are built once, in CP932 where they hold Japanese, and then parsed again in each round.
// ParseLoop covers the benchmarks that only parse; the checking benchmark has its own loop, which
// also runs a verifier over each new tree. The verifier asks LookUpJournalColumn for the type and
// size of the columns, so no table has to be opened. The option sets decide which syntax the
// parser accepts: this one is for filters, the next for the select list.
const TParseOptions FILTER_OPTIONS{pmAllowExtPredicates};
const TParseOptions SQL_OPTIONS{pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters,
                                pmAllowTableQualifier};

void ParseLoop(benchmark::State& state, const std::string& text, TParseOptions options) {
  // One parser serves all rounds, so its construction is not timed.
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_INVALIDFILTER);
  parser.SetErrorContext("filter expression");
  for (auto _ : state) {
    // The tree pointer lives for one round, so giving up the tree is timed along with building it.
    TExpTreePtr tree = parser.ParseCompleteExpression(text, options);
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseTypicalFilter(benchmark::State& state) {
  const std::string text = rtl::Utf8ToCp932(
      "(hizuke >= '2024-04-01') AND (hizuke <= '2025-03-31') AND (FlgT = 3) "
      "AND ((Lcode = '4110') OR (Rcode = '4110')) AND [摘要] LIKE '%会費%'");
  ParseLoop(state, text, FILTER_OPTIONS);
}

// The journal table's columns the typical filter names.
bool LookUpJournalColumn(void*, TExpToken& token) {
  const AnsiString& name = token.FieldName();
  if (name == "hizuke") {
    token.SetDataType(2);
    token.SetDataSize(4);
  } else if (name == "FlgT") {
    token.SetDataType(5);
    token.SetDataSize(2);
  } else {
    // Any other name counts as text: 6 bytes for the two account codes and 41 for the rest, which
    // is how [摘要] gets its type.
    token.SetDataType(1);
    token.SetDataSize(name == "Lcode" || name == "Rcode" ? 6 : 41);
  }
  // Each column gets the same number and no name is refused. That is enough here, since no record
  // is ever read.
  token.SetFieldNumber(1);
  return true;
}

void BM_ParseAndCheckTypicalFilter(benchmark::State& state) {
  const std::string text = rtl::Utf8ToCp932(
      "(hizuke >= '2024-04-01') AND (hizuke <= '2025-03-31') AND (FlgT = 3) "
      "AND ((Lcode = '4110') OR (Rcode = '4110')) AND [摘要] LIKE '%会費%'");
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_INVALIDFILTER);
  parser.SetErrorContext("filter expression");
  TExpressionVerifier verifier;
  verifier.SetErrorCode(KORVAL_INVALIDFILTER);
  verifier.SetErrorContext("filter expression");
  // The callback ignores its first argument, so no context object is needed.
  verifier.SetFieldCallback(nullptr, LookUpJournalColumn);
  for (auto _ : state) {
    TExpTreePtr tree = parser.ParseCompleteExpression(text, FILTER_OPTIONS);
    // Checks a newly parsed tree each round, never one it has already been through.
    verifier.VerifyExpression(tree.get(), true, false);
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseSelectList(benchmark::State& state) {
  // Uses both forms of IF, with THEN and ELSE and with commas, plus aggregates, table qualifiers
  // and a parameter, which is why it needs SQL_OPTIONS.
  const std::string text =
      "SUM(IF(d.Lcode = k.code THEN d.Lkingaku ELSE 0)) - SUM(IF(d.Rcode = k.code, d.Rkingaku, 0)) "
      "+ CAST(SUBSTRING(k.name FROM 1 FOR 10) AS VARCHAR(10)) || UPPER(TRIM(BOTH ' ' FROM k.kana)) "
      "+ EXTRACT(MONTH FROM d.hizuke) * ?";
  ParseLoop(state, text, SQL_OPTIONS);
}

void BM_ParseLongOrChain(benchmark::State& state) {
  std::string text = "SNo = 1";
  // The argument is the number of comparisons: 3 gives "SNo = 1 OR SNo = 2 OR SNo = 3". No
  // parentheses are added, so the grouping is left to the parser.
  for (int i = 2; i <= state.range(0); ++i) text += " OR SNo = " + std::to_string(i);
  ParseLoop(state, text, FILTER_OPTIONS);
}

}  // namespace

BENCHMARK(BM_ParseTypicalFilter);
BENCHMARK(BM_ParseAndCheckTypicalFilter);
BENCHMARK(BM_ParseSelectList);
// The growing lengths show whether parse time rises in step with the chain.
BENCHMARK(BM_ParseLongOrChain)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
