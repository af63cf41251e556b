#pragma once
// The glue between the slip writer and slip entry's aids:
//   - TSlipLearning is the writer's observer: each committed slip teaches
//     the learning tables its accounts, line by line;
//   - a slip's lines become a journal pattern's lines and back, position
//     for position (line i of the slip is line i of the pattern), so that
//     a pattern's line numbers keep the gaps of the slip it was taken from.

#include <cstdint>
#include <vector>

#include "app/journal/learning/journal_patterns.h"
#include "app/journal/slip_line.h"
#include "app/journal/slip_write_observer.h"

namespace korval {
class TKORVALDatabase;
}
namespace app::journal {
class TSlipBuffer;
}

namespace app {

class TSlipLearning : public journal::ISlipWriteObserver {
public:
  // `work`: the work database holding "WKTBL0" and "WKTBL1".
  explicit TSlipLearning(korval::TKORVALDatabase& work) noexcept : FWork(work) {}

  void SlipWritten(const journal::TSlipLines& stored) override;

private:
  korval::TKORVALDatabase& FWork;
};

// The first `count` lines of a slip as a pattern's lines (entry i from line
// i). Amounts and classes that are not numbers are left empty; the journal
// marks FlgU and FlgV are kept only when set (the journal stores null, not
// 0, on the other lines).
std::vector<TPatternLine> PatternLinesOf(const journal::TSlipLines& lines, int32_t count);

// A pattern's lines pasted into the first `count` lines of a slip: line i
// takes entry i's codes, names, amounts, descriptions, classes, department
// and marks; lines beyond the pattern are emptied. Every line keeps its
// slip number, line number and date, as the slip screen set them.
void PastePatternLines(const std::vector<TPatternLine>& pattern, journal::TSlipLines& lines,
                       int32_t count);

// "選　択" on the slip screen's buffer: the current pattern's lines into the
// buffer's lines (the screen then refills its grid from them).
void SelectPatternInto(TJournalPatterns& patterns, journal::TSlipBuffer& buffer);
// "登　録" from the slip screen's buffer: its lines (the slip as last
// loaded or written) become the current pattern's lines.
void RegisterPatternFrom(TJournalPatterns& patterns, journal::TSlipBuffer& buffer);

}  // namespace app
