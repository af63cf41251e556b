#pragma once
// Changes of many journal lines at once. Every change reads the journal
// first and collects, per line, its key (SNo, Sub_No) and the values it
// gets; only then are those lines changed, in one transaction of the data
// folder. So a change never walks a selection that its own writes move
// lines out of, and a failure part way leaves every line as it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}

namespace app::journal {

// One line's new values: column name and text (nothing: the column is
// emptied).
struct TLineChange {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> Values;
};

// Decides the change of the journal's current line; nothing when the line
// stays.
using TLineRule = std::function<std::optional<TLineChange>(korval::TKORVALTable& journal)>;

class TJournalChanges {
public:
  TJournalChanges(const TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // The changes `rule` gives, read over the whole journal.
  std::vector<TLineChange> Collect(const TLineRule& rule) const;
  // Writes `changes` in one transaction; false, with a message shown and
  // nothing changed, on a failure.
  bool Apply(const std::vector<TLineChange>& changes);
  // Collect, then Apply; the number of lines changed, or nothing.
  std::optional<int32_t> Run(const TLineRule& rule);

  // Before each line is changed (tests inject failures through it).
  std::function<void(int32_t index)> OnChange;

private:
  const TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::journal
