// Evaluation speed of prepared filter expressions, per record: the journal
// line filter of a fiscal year and one account, and LIKE over texts of 1 KB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/rtl/date_time.h"

namespace {

using namespace korval;

// A journal line as the filter sees it.
struct TJournalLine {
  int32_t Hizuke = 0;  // day number
  int32_t Karikata = 0;
  int32_t Kasikata = 0;
  std::string Tekiyou;
};

// Binds a column name by setting its number, type and size on the token. The numbers 1 to 4 must
// agree with the switch in TLineReader::ReadFieldValue, so a new column changes both. Names other
// than the first three become the text column.
bool LookUpColumn(void*, TExpToken& token) {
  const AnsiString& name = token.FieldName();
  if (name == "hizuke") {
    token.SetFieldNumber(1);
    token.SetDataType(DATATYPE_DATE);
    token.SetDataSize(4);
  } else if (name == "karikata" || name == "kasikata") {
    token.SetFieldNumber(name == "karikata" ? 2 : 3);
    token.SetDataType(DATATYPE_INTEGER);
    token.SetDataSize(4);
  } else {
    token.SetFieldNumber(4);
    token.SetDataType(DATATYPE_STRING);
    token.SetDataSize(1025);
  }
  return true;
}

// Reads the columns of the TJournalLine the record buffer points at.
class TLineReader : public TExpFieldValues {
public:
  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override {
    // The buffer is no packed record but the address of a TJournalLine object, std::string
    // included, which must stay alive while the filter is evaluated.
    const auto& line = *reinterpret_cast<const TJournalLine*>(recordBuffer);
    switch (token.FieldNumber()) {
      case 1:
        WriteValueBits(token, static_cast<uint32_t>(line.Hizuke), 4);
        break;
      case 2:
        WriteValueBits(token, static_cast<uint32_t>(line.Karikata), 4);
        break;
      case 3:
        WriteValueBits(token, static_cast<uint32_t>(line.Kasikata), 4);
        break;
      default:
        WriteText(token, line.Tekiyou);
        break;
    }
  }
};

// Each stage needs the one before: parsing gives the tree, verifying resolves its columns through
// LookUpColumn, and the optimizer builds the tree returned. The benchmarks call this before their
// loops, so it is not timed.
TExpTreePtr PreparedFilter(const std::string& text) {
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_INVALIDFILTER);
  TExpressionVerifier verifier;
  verifier.SetErrorCode(KORVAL_INVALIDFILTER);
  verifier.SetFieldCallback(nullptr, LookUpColumn);
  TExpTreePtr tree = parser.ParseCompleteExpression(text, TParseOptions{pmAllowExtPredicates});
  verifier.VerifyExpression(tree.get(), true, false);
  return BuildOptimizedExpression(*tree, TExpEvaluationContext{}, TExpOptimizeOptions{});
}

std::vector<TJournalLine> JournalLines() {
  std::vector<TJournalLine> lines(64);
  int32_t day = 0;
  rtl::TryEncodeDayNumber(2024, 1, 1, day);
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].Hizuke = day + static_cast<int32_t>(i * 11);
    lines[i].Karikata = i % 3 == 0 ? 100 : 200 + static_cast<int32_t>(i);
    lines[i].Kasikata = i % 5 == 0 ? 100 : 300 + static_cast<int32_t>(i);
  }
  return lines;
}

void BM_EvaluateJournalFilter(benchmark::State& state) {
  TExpTreePtr filter = PreparedFilter(
      "hizuke >= '2024-04-01' AND hizuke <= '2025-03-31' AND (karikata = 100 OR kasikata = 100)");
  const std::vector<TJournalLine> lines = JournalLines();
  TLineReader reader;
  size_t i = 0;
  int64_t matches = 0;
  for (auto _ : state) {
    // The mask works as a wrap because JournalLines returns 64 lines, a power of two.
    const TJournalLine& line = lines[i++ & 63];
    // The context holds the record's address, hence a new evaluator per record; the result is left
    // in the filter's root for ReadWord.
    TExpEvaluator(
        TExpEvaluationContext{reinterpret_cast<const uint8_t*>(&line), &reader, 0, nullptr})
        .Evaluate(*filter);
    matches += ReadWord(*filter);
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateJournalFilter);

// A 1 KB description with the searched word near its end.
std::string LongText() {
  // Each round adds 13 bytes: 77 rounds make 1001, and the word brings 1007, within the 1025
  // declared for the column.
  std::string text;
  while (text.size() < 1000) text += "\x89\xEF\x94\xEF abc def ";  // 会費
  return text + "needle";
}

void BM_MatchLike1KB(benchmark::State& state) {
  const std::string text = LongText();
  for (auto _ : state) {
    // Calls the matcher without a tree or column read; BM_EvaluateLikeFilter1KB measures the same
    // match with both.
    benchmark::DoNotOptimize(MatchLikePattern(0, text, "%needle%", {}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MatchLike1KB);

void BM_EvaluateLikeFilter1KB(benchmark::State& state) {
  TExpTreePtr filter = PreparedFilter("tekiyou LIKE '%needle%'");
  std::vector<TJournalLine> lines(1);
  lines[0].Tekiyou = LongText();
  TLineReader reader;
  for (auto _ : state) {
    TExpEvaluator(
        TExpEvaluationContext{reinterpret_cast<const uint8_t*>(&lines[0]), &reader, 0, nullptr})
        .Evaluate(*filter);
    benchmark::DoNotOptimize(ReadWord(*filter));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines[0].Tekiyou.size()));
}
BENCHMARK(BM_EvaluateLikeFilter1KB);

}  // namespace
