#pragma once
// TKorvalVup: carries the books of an older release into the current
// ones. Every table file of the data and work folders still in the engine's
// "3.00" format is upgraded, the folder's tables are brought to the current
// schema, and the oldest department layout is converted: ratios kept in the
// chart of accounts ("kamoku"."A00" the total, "A01", "A02", … the
// departments in code order) move into "anbunwari", and "BUMON"."F1", which
// held the totalling level, becomes "F1" (1 for an input department) and
// "F4" (the level).
//
// The conversion is chosen by the layout itself, not by the file format:
// "anbunwari" without rows while departments after the pseudo-department
// have no level in "F4". So an upgrade cut off after the file format
// changed still converts on the next run. The row changes run in one
// transaction: a failure leaves the old layout whole.

#include <string>
#include <vector>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
}

namespace app {

class TKorvalVup {
public:
  TKorvalVup(korval::TKORVALDatabase& program, korval::TKORVALDatabase& data,
             korval::TKORVALDatabase& work, fw::TMessageSink& sink) noexcept
      : FProgram(program), FData(data), FWork(work), FSink(sink) {}

  // Upgrades both folders and converts the old layout. Engine errors reach
  // the caller; tables upgraded before one stay upgraded.
  void KorvalVUP2();

  // Whether the data folder's departments and ratios are of the old layout.
  bool OldLayout() const;

private:
  void UpgradeFolder(korval::TKORVALDatabase& database, bool dropWorkJournal);
  void ConvertLayout();

  korval::TKORVALDatabase& FProgram;
  korval::TKORVALDatabase& FData;
  korval::TKORVALDatabase& FWork;
  fw::TMessageSink& FSink;
};

}  // namespace app
