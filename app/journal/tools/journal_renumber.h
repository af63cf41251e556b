#pragma once
// Renumbering the journal "denpyou1" by date. The lines are read in
// (hizuke, SNo, Sub_No) order and written into the scratch table "WTBL7"
// of the data folder, which then takes the journal's place (TTableSwap):
// until that exchange the journal is not touched, so a failure at any step
// leaves it as it was.
//
// A new slip begins at every line whose SNo or date differs from the
// previous line's (of the same department, when numbering per department);
// its lines are numbered 1, 2, 3 ... in order. Whole numbering gives the
// slips 1, 2, 3 ...; per department, department d's slips get d*10000+1,
// +2, ... and the common lines (department 0) 990001 upwards. Every line
// reaches the new table, whatever its department.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/journal/tools/table_swap.h"
#include "platform/rtl/date_time.h"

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

inline constexpr const char* SCRATCH_JOURNAL = "WTBL7";

// Gives each line, in the order read, its new slip and line number.
class TSlipRenumberer {
public:
  explicit TSlipRenumberer(bool perDepartment) noexcept : FPerDepartment(perDepartment) {}

  // The first number of department `department`'s slips.
  static int32_t FirstNumber(bool perDepartment, int32_t department) noexcept;

  // (SNo, Sub_No) of the next line.
  std::pair<int32_t, int32_t> Next(int32_t department, int32_t sno, rtl::TDateTime date);
  int32_t Slips() const noexcept { return FSlips; }

private:
  struct TRun {
    int32_t SNo = 0;
    rtl::TDateTime Date = 0;
    int32_t Number = 0;
    int32_t Line = 0;
  };
  bool FPerDepartment;
  std::map<int32_t, TRun> FRuns;
  int32_t FSlips = 0;
};

enum class TRenumberStep : uint8_t {
  CreateScratch,  // "WTBL7" made anew with the journal's layout
  CopyLine,       // before each line is written into "WTBL7"
  Check,          // the lines counted before the exchange
};

// "WTBL7" made anew in the data folder with the layout and indexes of
// "denpyou1", open.
std::unique_ptr<korval::TKORVALTable> CreateScratchJournal(const TDM& dm);

class TJournalRenumber {
public:
  TJournalRenumber(const TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // Renumbers the journal; false, with a message shown and the journal
  // unchanged, when it could not be done.
  bool Run(bool perDepartment);

  int32_t Lines() const noexcept { return FLines; }
  int32_t Slips() const noexcept { return FSlips; }

  std::function<void(TRenumberStep)> OnStep;
  std::function<void(TSwapStep)> OnSwapStep;

private:
  void Step(TRenumberStep step) {
    if (OnStep) OnStep(step);
  }

  const TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FLines = 0;
  int32_t FSlips = 0;
};

// Exchanges the journal for the filled, closed scratch journal (and any
// further pairs); false, with a message shown, when the journal stayed.
// Set-aside copies that could not be dropped are named but do not fail it.
bool SwapInScratch(const TDM& dm, fw::TMessageSink& sink, const std::vector<TSwapPair>& pairs,
                   const std::function<void(TSwapStep)>& onStep);

// Drops "WTBL7" (and `others`) when they exist; errors are swallowed (they
// are only scratch).
void DropScratch(const TDM& dm, const std::vector<std::string>& others = {}) noexcept;

}  // namespace app::journal
