#pragma once
// What the two print dialogs share: the typed date and number fields,
// checked as whole numbers in range before anything is printed, and the
// period in the work folder's "Head" ("自期日", "至期日").

#include <cstdint>
#include <optional>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal::print {

// The whole number a field holds, within [low, high]; none for anything
// else (blank, signs and digits only, leading and trailing blanks allowed).
std::optional<int32_t> WholeNumber(const std::string& text, int32_t low, int32_t high);

// One date as its year (1990-2999), month and day fields.
struct TDateTexts {
  std::string Year, Month, Day;
  static TDateTexts Of(rtl::TDateTime date);
  // None when a field is no whole number in range or the day is not in
  // the month.
  std::optional<rtl::TDateTime> ToDate() const;
};

// Shows "<field>に誤りがあります。" and returns false when `date` names no date.
bool CheckDate(const TDateTexts& date, const char* field, fw::TMessageSink& sink,
               rtl::TDateTime& out);
// Shows "<field>は 0 以上の整数で入力してください。" and returns false when
// `text` is no slip number.
bool CheckSlipNumber(const std::string& text, const char* field, fw::TMessageSink& sink,
                     int32_t& out);

struct TPeriod {
  rtl::TDateTime From = 0, To = 0;
};
// The work folder's period; the fiscal year when none is stored.
TPeriod ReadPeriod(TDM& dm);
// Writes the period; `stripFacility` removes every blank of "施設名".
void WritePeriod(const TDM& dm, const TPeriod& period, bool stripFacility);

}  // namespace app::journal::print
