/*
 * Converts slip lines, which hold amounts and classes as text, into pattern lines with optional
 * typed columns and back, and hands the account codes of a written slip to the learning tables.
 * Small helpers do the conversion in pairs, so that a blank text and an empty column stand for
 * each other. Both directions limit themselves to the same number of lines, and the buffer
 * functions at the end only join these conversions to the pattern store.
 */
#include "app/journal/learning/slip_learning.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/journal/learning/learning_tables.h"
#include "app/journal/slip_buffer.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/int_text.h"

namespace app {

namespace {

// Blank and unparsable texts both give an empty value, while "0" gives a real zero amount, so the
// two stay distinct in the pattern.
std::optional<rtl::TCurrency> AmountOf(const std::string& text) {
  rtl::TCurrency value;
  if (text.empty() || !rtl::TryStrToCurr(text, value)) return std::nullopt;
  return value;
}

std::optional<int32_t> IntegerOf(const std::string& text) {
  int32_t value = 0;
  if (text.empty() || !rtl::TryStrToInt(text, value)) return std::nullopt;
  return value;
}

// Zero counts as "not set"; pasting turns the empty value back into 0 with value_or.
std::optional<int32_t> MarkOf(int32_t value) {
  if (value == 0) return std::nullopt;
  return value;
}

std::string TextOf(const std::optional<int32_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

std::string TextOf(const std::optional<rtl::TCurrency>& value) {
  return value ? journal::AmountText(*value) : std::string();
}

// Clamps the count to the lines that exist: of 3 lines, a count of 5 gives 3 and -1 gives 0. The
// negative case must be handled before the cast, which would turn -1 into a huge size.
size_t Used(const journal::TSlipLines& lines, int32_t count) {
  return std::min(lines.size(), size_t(std::max(count, 0)));
}

}  // namespace

void TSlipLearning::SlipWritten(const journal::TSlipLines& stored) {
  std::vector<TLearnedLine> learned;
  learned.reserve(stored.size());
  for (const journal::TSlipLine& line : stored) learned.push_back({line.LCode, line.RCode});
  TLearningTables(FWork).LearnSlip(learned);
}

std::vector<TPatternLine> PatternLinesOf(const journal::TSlipLines& lines, int32_t count) {
  std::vector<TPatternLine> pattern(Used(lines, count));
  for (size_t i = 0; i < pattern.size(); ++i) {
    const journal::TSlipLine& from = lines[i];
    TPatternLine& to = pattern[i];
    to.Lcode = from.LCode;
    to.Rcode = from.RCode;
    to.LHcode = from.LHCode;
    to.RHcode = from.RHCode;
    to.Lkingaku = AmountOf(from.Lkingaku);
    to.Rkingaku = AmountOf(from.Rkingaku);
    to.tekiyou1 = from.tekiyou1;
    to.tekiyou2 = from.tekiyou2;
    to.LflgS = IntegerOf(from.LflgS);
    to.RflgS = IntegerOf(from.RflgS);
    to.FlgT = IntegerOf(from.flgT);
    to.FlgU = MarkOf(from.flgU);
    to.FlgV = MarkOf(from.flgV);
    // Copied as it is, unlike the two marks above: a 0 here is not turned into an empty value.
    to.FlgW = from.flgW;
    to.Lkamoku = from.Lkamoku;
    to.Rkamoku = from.Rkamoku;
    to.LHkamoku = from.LHkamoku;
    to.RHkamoku = from.RHkamoku;
    to.Bumonmei = from.Bumonmei;
  }
  return pattern;
}

void PastePatternLines(const std::vector<TPatternLine>& pattern, journal::TSlipLines& lines,
                       int32_t count) {
  const size_t used = Used(lines, count);
  for (size_t i = 0; i < used; ++i) {
    journal::TSlipLine& to = lines[i];
    // Building on a fresh line clears whatever the old one held, including fields not assigned
    // below. The three identifying fields must be read from the old line before it is replaced.
    journal::TSlipLine line;
    line.SNo = to.SNo;
    line.SuB_No = to.SuB_No;
    line.hizuke = to.hizuke;
    if (i < pattern.size()) {
      const TPatternLine& from = pattern[i];
      line.LCode = from.Lcode;
      line.RCode = from.Rcode;
      line.LHCode = from.LHcode;
      line.RHCode = from.RHcode;
      line.Lkingaku = TextOf(from.Lkingaku);
      line.Rkingaku = TextOf(from.Rkingaku);
      line.tekiyou1 = from.tekiyou1;
      line.tekiyou2 = from.tekiyou2;
      line.LflgS = TextOf(from.LflgS);
      line.RflgS = TextOf(from.RflgS);
      line.flgT = TextOf(from.FlgT);
      line.flgU = from.FlgU.value_or(0);
      line.flgV = from.FlgV.value_or(0);
      line.flgW = from.FlgW.value_or(0);
      line.Lkamoku = from.Lkamoku;
      line.Rkamoku = from.Rkamoku;
      line.LHkamoku = from.LHkamoku;
      line.RHkamoku = from.RHkamoku;
      line.Bumonmei = from.Bumonmei;
    }
    to = std::move(line);
  }
}

void SelectPatternInto(TJournalPatterns& patterns, journal::TSlipBuffer& buffer) {
  // One entry per buffer line is prepared before Select gets the vector; an entry still blank
  // afterwards empties its slip line.
  std::vector<TPatternLine> pattern(size_t(std::max(buffer.MaxLines(), 0)));
  patterns.Select(pattern);
  PastePatternLines(pattern, buffer.Lines(), buffer.MaxLines());
}

void RegisterPatternFrom(TJournalPatterns& patterns, journal::TSlipBuffer& buffer) {
  patterns.Register(PatternLinesOf(buffer.Lines(), buffer.MaxLines()));
}

}  // namespace app
