/*
 * Builds the Japanese default formats as a plain value and keeps one process-wide copy made from
 * them. Names are stored as CP932 bytes, so they must not be handled as UTF-8. The shared copy is
 * handed out by reference, while the builder returns a fresh value that edits to the shared one do
 * not reach.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

namespace {

// CP932 spellings of the Japanese names.
constexpr const char NEN[] = "\x94\x4e";            // 年
constexpr const char TSUKI[] = "\x8c\x8e";          // 月
constexpr const char NICHI[] = "\x93\xfa";          // 日
constexpr const char YOUBI[] = "\x97\x6a\x93\xfa";  // 曜日

}  // namespace

TFormatSettings JapaneseFormatSettings() {
  TFormatSettings s;
  s.CurrencyString = "\x5c";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 1;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 0;
  s.DateSeparator = '/';
  s.ShortDateFormat = "yyyy/MM/dd";
  // The quotes set the CP932 names apart from the date letters; the result reads yyyy'年'M'月'd'日'.
  s.LongDateFormat = std::string("yyyy'") + NEN + "'M'" + TSUKI + "'d'" + NICHI + "'";
  s.TimeSeparator = ':';
  s.TimeAMString = "\x8c\xdf\x91\x4f";  // 午前
  s.TimePMString = "\x8c\xdf\x8c\xe3";  // 午後
  s.ShortTimeFormat = "h:mm";
  s.LongTimeFormat = "h:mm:ss";
  for (int m = 0; m < 12; ++m) {
    s.ShortMonthNames[m] = std::to_string(m + 1) + TSUKI;
    s.LongMonthNames[m] = s.ShortMonthNames[m];
  }
  static constexpr const char* DAYS[7] = {"\x93\xfa", "\x8c\x8e", "\x89\xce", "\x90\x85",
                                          "\x96\xd8", "\x8b\xe0", "\x93\x79"};
  for (int d = 0; d < 7; ++d) {
    s.ShortDayNames[d] = DAYS[d];
    s.LongDayNames[d] = std::string(DAYS[d]) + YOUBI;
  }
  s.ListSeparator = ',';
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

TFormatSettings& FormatSettings() {
  // Built on the first call, so static initialisers elsewhere can already use it.
  static TFormatSettings settings = JapaneseFormatSettings();
  return settings;
}

}  // namespace rtl
