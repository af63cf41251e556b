#pragma once
// The rows of the work table "WTBL2" as values: what the builders write
// and what the print and the screen read back, in the order written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::reports {

struct TLedgerRow {
  int32_t SNo = 0;
  std::optional<int32_t> DenpyouNo;
  std::optional<rtl::TDateTime> Hizuke;
  std::string Tekiyou1, Tekiyou2, Ahojokamoku;
  std::optional<rtl::TCurrency> Lkingaku, Rkingaku, Zandaka;
  std::string Aitekamoku, AiteCode, Bhojokamoku;
  std::optional<int32_t> Flg, SubNo;
  std::string Bumonmei, Zei;
  std::optional<int32_t> FlgT, FlgU;

  bool operator==(const TLedgerRow&) const = default;
};

// Appends `rows` to "WTBL2" of the work folder.
void WriteLedgerRows(TDM& dm, const std::vector<TLedgerRow>& rows);
// Every row of "WTBL2", in the order written.
std::vector<TLedgerRow> ReadLedgerRows(TDM& dm);

}  // namespace app::reports
