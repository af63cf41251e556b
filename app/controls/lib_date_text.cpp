#include "app/controls/lib_date_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/controls/lib_date_utils.h"
#include "app/controls/lib_text_utils.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/japanese_era.h"

namespace app {

namespace {

constexpr int FIRST_YEAR = 1868;
constexpr int LAST_YEAR = 2087;

bool YearInRange(int year) { return year >= FIRST_YEAR && year <= LAST_YEAR; }

// The era letters and the year before each era's first year. The first
// group that has a character in the text decides.
struct TEraLetters {
  std::u32string_view Letters;
  int Offset;
};
constexpr TEraLetters ERA_LETTERS[] = {
    {U"Ｈｈ平Hh", 1988}, {U"Ｓｓ昭Ss", 1925}, {U"Ｔｔ大Tt", 1911},
    {U"Ｍｍ明Mm", 1867}, {U"Ｒｒ令Rr", 2018},
};

int EraOffsetOf(const std::u32string& value) {
  for (const TEraLetters& era : ERA_LETTERS) {
    if (value.find_first_of(era.Letters) != std::u32string::npos) return era.Offset;
  }
  return 0;
}

// The year before the first year of the era in force on `today`.
int TodayEraOffset(rtl::TDateTime today) {
  const rtl::TJapaneseEra* era = rtl::FindJapaneseEra(rtl::DateTimeToDayNumber(today));
  return era != nullptr ? era->StartYear - 1 : 1988;
}

int Number(std::string_view digits) {
  int value = 0;
  for (char ch : digits) value = value * 10 + (ch - '0');
  return value;
}

std::string DateText(int year, int month, int day) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", year, month, day);
  return buffer;
}

bool Has(std::string_view picture, char lower) {
  return picture.find(lower) != std::string_view::npos ||
         picture.find(rtl::AsciiUpper(lower)) != std::string_view::npos;
}

struct TParts {
  int Y = 0;
  int M = 0;
  int D = 0;
};

// Digits typed without separators: yymmdd with an era letter; yyyymmdd or,
// when that is no year of the calendar, yymmdd without.
TParts SplitDigits(std::string s, size_t count, bool era) {
  TParts p;
  if (era) {
    s += "000000";
    return {Number(s.substr(0, 2)), Number(s.substr(2, 2)), Number(s.substr(4, 2))};
  }
  s += "00000000";
  p = {Number(s.substr(0, 4)), Number(s.substr(4, 2)), Number(s.substr(6, 2))};
  if (count < 4 || !YearInRange(p.Y)) {
    p = {Number(s.substr(0, 2)), Number(s.substr(2, 2)), Number(s.substr(4, 2))};
  }
  return p;
}

}  // namespace

TCheckedDate ChkDate(int year, int month, int day) {
  TCheckedDate result;
  result.Valid = year != 0 || month != 0 || day != 0;
  if (!YearInRange(year)) {
    result.Error = true;
    year = 1867;
    month = 12;
    day = 31;
  }
  if (month > 12 || day > 31) result.Error = true;
  month = std::clamp(month, 1, 12);
  day = std::clamp(day, 1, 31);
  rtl::TDateTime date = 0;
  while (!rtl::TryEncodeDate(year, month, day, date) && day > 25) {
    result.Error = true;
    --day;
  }
  result.Date = date;
  return result;
}

TParsedDate DateStr(std::string_view value, std::string_view picture, TYearStyle style,
                    rtl::TDateTime today) {
  const std::u32string typed = ToUtf32(value);
  int era = EraOffsetOf(typed);
  const int todayEra = style == TYearStyle::Western ? 2000 : TodayEraOffset(today);
  uint16_t ty = 0, tm = 0, td = 0;
  rtl::DecodeDate(today, ty, tm, td);
  const std::string todayText = DateText(ty, tm, td);

  // The digit runs of the text with its double-byte characters blanked.
  const std::string b = BlankDoubleByteChars(value);
  std::vector<std::string> runs;
  std::string digits;
  for (size_t i = 0; i < b.size(); ++i) {
    const bool digit = b[i] >= '0' && b[i] <= '9';
    if (!digit) continue;
    if (i == 0 || !(b[i - 1] >= '0' && b[i - 1] <= '9')) runs.emplace_back();
    runs.back() += b[i];
    digits += b[i];
  }
  const size_t n = runs.size();
  const size_t count = digits.size();
  if (count == 1) digits = "0" + digits;

  TParts p;
  if (n >= 1) p.Y = Number(runs[0].substr(0, 4));
  if (n >= 2) p.M = Number(runs[1].substr(0, 2));
  if (n >= 3) p.D = Number(runs[2].substr(0, 2));
  if (n == 1) p = SplitDigits(digits, count, era > 0);

  const bool hasM = Has(picture, 'm');
  const bool hasD = Has(picture, 'd');
  // No year of the calendar and no era: the numbers were typed from the
  // right (day, month and day, ...).
  if (era == 0 && !YearInRange(p.Y)) {
    if (hasM && p.M == 0) {
      p.M = p.Y;
      p.Y = 0;
    }
    if (hasD) {
      if (p.D == 0) {
        p.D = p.M;
        p.M = p.Y;
        p.Y = 0;
      }
      if (n == 3 && p.Y == 0 && p.M != 0) p.Y = todayEra;
    } else if (hasM && n == 2 && p.Y == 0 && p.M != 0) {
      p.Y = todayEra;
    }
  }

  if (!b.empty()) {
    if (p.D == 0 && hasD) p.D = td;
    if (p.M == 0 && hasM) p.M = tm;
    if (p.Y == 0) {
      p.Y = ty;
      if (p.M == 0 && b[0] != '/' && b[0] != '-') p.Y = 2000;
    }
    // Relative entry: a leading "-" looks back, "/" ahead, by a month when
    // the day was typed alone, by a year when month and day were.
    int k = 0;
    const char lead = b[0];
    if (lead == '-' || lead == '/') {
      const int sign = lead == '-' ? -1 : 1;
      if (hasD && n == 1) k = sign;
      if (hasD && n == 2) k = 2 * sign;
      if (!hasD && hasM && n == 1) k = 2 * sign;
    }
    const bool doubled = b.size() >= 2 && b[1] == lead;
    const std::string typedDate = MakeValidDate(p.Y, p.M, p.D);
    if (k < 0 && (doubled || typedDate > todayText)) {
      if (k == -1 && --p.M < 1) {
        p.M = 12;
        --p.Y;
      }
      if (k == -2) --p.Y;
    } else if (k > 0 && (doubled || todayText > typedDate)) {
      if (k == 1 && ++p.M > 12) {
        p.M = 1;
        ++p.Y;
      }
      if (k == 2) ++p.Y;
    }
  }

  if (p.Y >= 100) {
    era = 0;
  } else if (era == 0 && p.Y > 0) {
    era = style == TYearStyle::Western ? (p.Y < 88 ? 2000 : 1900) : todayEra;
  }
  TParsedDate result;
  result.Checked = ChkDate(p.Y + era, p.M, p.D);
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(result.Checked.Date, y, m, d);
  result.Text = DateText(y, m, d);
  return result;
}

}  // namespace app
