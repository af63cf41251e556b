#pragma once
// TPeriodRun: the calculator steps that a period dialog runs after it has
// stored the period. The totals library implements it; the dialogs only
// order the steps, move the progress bar and report a failure.
//
// Every step returns nothing when it completed, or the Japanese message
// that tells the user why it stopped. The dialog shows that message, keeps
// itself open and stops the run; the work tables are then left half-built
// until the next run (no transaction is taken). A step may also throw; the
// dialog treats the exception's text like a returned message.

#include <optional>
#include <string>

#include "platform/rtl/date_time.h"

namespace app::totals {

// Empty: the step completed; otherwise the message to show.
using TRunError = std::optional<std::string>;

class TPeriodRun {
public:
  virtual ~TPeriodRun() = default;

  // The work journal of the current department.
  virtual TRunError MakeDenpyou() = 0;
  // The internal transactions of a totalling department marked for
  // elimination.
  virtual TRunError NaitoriDenpyou() = 0;
  // The department's accounts copied into the work tables; `flg`: the
  // tables also receive the elimination blocks.
  virtual TRunError CreateTable(bool flg) = 0;
  // Opening balances and the period's debits and credits: fiscal start
  // `kdate`, period `sdate`..`edate`.
  virtual TRunError Calc1(rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                          bool naitoriF) = 0;
  // Balances and level totals.
  virtual TRunError Calc2(bool naitoriF) = 0;
  // Empty amounts of visible rows become 0.
  virtual TRunError CalcC() = 0;
};

}  // namespace app::totals
