#pragma once
// One line of the slip being edited, as the slip screen, the journal
// patterns and the writer exchange it: codes, names, amounts and classes as
// text (an empty amount is a null amount; "0" typed is an amount of 0), the
// integer marks as integers. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace app::journal {

struct TSlipLine {
  int32_t SNo = 0;
  int32_t SuB_No = 0;
  rtl::TDateTime hizuke = 0;
  std::string LCode, RCode, LHCode, RHCode;
  std::string Lkingaku, Rkingaku;
  std::string Lkamoku, Rkamoku, LHkamoku, RHkamoku;
  std::string tekiyou1, tekiyou2;
  std::string Bumonmei, naitoriBumonmei;
  std::string LflgS, RflgS;
  std::string flgT;
  int32_t flgU = 0, flgV = 0, flgW = 0;
  int32_t LflgD = 0, RflgD = 0;
  std::string LflgF, RflgF;

  // Written into the journal: an amount on either side or a description.
  bool Stored() const noexcept {
    return !Lkingaku.empty() || !Rkingaku.empty() || !tekiyou1.empty() || !tekiyou2.empty();
  }
  // Anything typed: a code, a sub-account, an amount or a description.
  bool HasContent() const noexcept {
    return Stored() || !LCode.empty() || !RCode.empty() || !LHCode.empty() || !RHCode.empty();
  }
};

// The slip's lines; the first DenpyoMaxLines entries are used.
constexpr int32_t SLIP_LINE_CAPACITY = 101;
using TSlipLines = std::vector<TSlipLine>;

}  // namespace app::journal
