#pragma once
// The chart's close-time upkeep of the books: the per-department copies
// "Mkamoku", "Mkamoku2" and "Mhojokamoku" brought in line with "kamoku",
// "kamoku2" and "hojokamoku" for every department and for the
// apportionment pseudo-department (999) and the total (1000); copies of
// removed accounts and sub-accounts deleted; sub-accounts of accounts that
// no longer keep them removed.
//
// Sub-accounts that lost their account are removed before the
// department copies are matched, so their copies go in the same run. The
// whole run is one transaction of the books: a failure leaves every table
// as it was.

#include <cstdint>
#include <functional>
#include <vector>

namespace korval {
class TKORVALDatabase;
}

namespace app::accounts {

class TChartPropagation {
public:
  // Called with the step (1 accounts, 2 fund-flow accounts, 3
  // sub-accounts), the position and the maximum of the gauge.
  using TProgress = std::function<void(int step, int32_t position, int32_t maximum)>;

  explicit TChartPropagation(korval::TKORVALDatabase& data) noexcept : FData(data) {}

  // `commonNames`: every department uses the chart's sub-account names
  // ("しない"); otherwise a department's own non-empty name of a
  // sub-account below "900" is kept.
  void Run(bool commonNames, const TProgress& progress = {});

private:
  void CopyAccounts(const char* chart, const char* copy, const char* key,
                    const std::vector<int16_t>& departments, int step, const TProgress& progress);
  void CopySubAccounts(bool commonNames, const std::vector<int16_t>& departments,
                       const TProgress& progress);
  std::vector<int16_t> Departments(int32_t& count) const;

  korval::TKORVALDatabase& FData;
  int32_t FCount = 0;
};

}  // namespace app::accounts
