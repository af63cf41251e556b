/*
 * Turns date and time values into text under a format string, and reads them back from text.
 * Writing walks the format once and hands each format letter to a writer found in a table; some
 * writers start a nested walk over a format taken from the settings. Reading passes one cursor
 * through the date steps and then the time steps, and the text counts only if the cursor ends at
 * its end. The throwing functions wrap the Try functions, which set their result only on success.
 */
#include "platform/rtl/date_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/japanese_era.h"

namespace rtl {

namespace {

// Case-insensitive (ASCII letters only) test that `text` starts with `word`
// at `pos`.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
  // The position is compared first, so the unsigned subtraction cannot wrap. An empty word never
  // matches.
  if (word.empty() || pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (AsciiUpper(text[pos + i]) != AsciiUpper(word[i])) return false;
  }
  return true;
}

// Appends one value to the caller's string. Append is the entry, and the writers for c, t and long
// runs of d call it again. Position and 12-hour state belong to each walk, while the decoded date
// and time are shared by all walks. Settings and output are held by reference and must outlive the
// writer.
class TDateTimeWriter {
public:
  TDateTimeWriter(TDateTime value, const TFormatSettings& settings, std::string& out)
      : FValue(value), FSettings(settings), FOut(out) {}

  void Append(std::string_view format) {
    // Nested formats (c, ddddd, t ...) expand at most one level deep, so a
    // setting that names itself cannot recurse without end.
    if (FLevel >= 2) return;
    ++FLevel;
    // The last format letter or other ASCII letter met, which decides what m means: in "hh:mm" the
    // colon leaves it at H, so mm is minutes. A minute run sets it to N, so a further m is a month
    // again, and a double-byte character clears it.
    char lastToken = ' ';
    TScan scan{format};
    while (scan.Pos < format.size()) {
      const char starter = format[scan.Pos];
      // This must come before the table lookup: the second byte of a CP932 character can have the
      // code of an ASCII letter and would be taken for a format letter.
      if (IsLeadByte(static_cast<uint8_t>(starter))) {
        const size_t size = CharSizeAt(format, scan.Pos);
        FOut.append(format.substr(scan.Pos, size));
        scan.Pos += size;
        lastToken = ' ';
        continue;
      }
      ++scan.Pos;
      scan.Starter = starter;
      char token = AsciiUpper(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // The cast keeps the index in 0..255 where char is signed.
      const TWrite write = WRITERS[static_cast<uint8_t>(token)];
      if (write != nullptr) {
        (this->*write)(scan);
      } else {
        FOut.push_back(starter);
      }
    }
    --FLevel;
  }

private:
  // One pass over a format: where it stands, the character just taken, and
  // whether a 12-hour marker has been seen.
  struct TScan {
    std::string_view Format;
    size_t Pos = 0;
    char Starter = 0;
    bool Use12Hour = false;

    // The length of the run of the starter (exactly as written) that began
    // just before Pos; Pos moves past it.
    int Count() {
      int n = 1;
      while (Pos < Format.size() && Format[Pos] == Starter) {
        ++n;
        ++Pos;
      }
      return n;
    }
  };
  using TWrite = void (TDateTimeWriter::*)(TScan&);

  // The writer of each format letter, by character code (null: the
  // character stands for itself); filled from the table of letters below.
  static const std::array<TWrite, 256> WRITERS;

  void WriteYear(TScan& scan) {
    const int n = scan.Count();
    DecodeDateOnce();
    if (n <= 2) {
      // Even a single y gives two digits: 2005 becomes 05.
      AppendNumber(FYear % 100, 2);
    } else {
      AppendNumber(FYear, 4);
    }
  }

  // Era name: "g" its first character, "gg" and more the whole name.
  void WriteEraName(TScan& scan) {
    const int n = scan.Count();
    const TJapaneseEra* era = nullptr;
    int eraYear = 0;
    // With no era for the date nothing is written, but the letters are still used up.
    if (DecodeJapaneseEra(FValue, era, eraYear)) FOut += n == 1 ? era->ShortName : era->Name;
  }

  // Year of the era: "e" without, "ee" with a leading zero.
  void WriteEraYear(TScan& scan) {
    const int n = scan.Count();
    const TJapaneseEra* era = nullptr;
    int eraYear = 0;
    if (DecodeJapaneseEra(FValue, era, eraYear)) AppendNumber(eraYear, n == 2 ? 2 : 1);
  }

  void WriteMonth(TScan& scan) {
    const int n = scan.Count();
    DecodeDateOnce();
    if (n <= 2) {
      AppendNumber(FMonth, n);
    } else if (FMonth >= 1 && FMonth <= 12) {
      // The range test above keeps the index within the twelve names.
      FOut += n == 3 ? FSettings.ShortMonthNames[FMonth - 1] : FSettings.LongMonthNames[FMonth - 1];
    }
  }

  void WriteDay(TScan& scan) {
    const int n = scan.Count();
    if (n <= 2) {
      DecodeDateOnce();
      AppendNumber(FDay, n);
    } else if (n == 3) {
      FOut += FSettings.ShortDayNames[DayOfWeek(FValue) - 1];
    } else if (n == 4) {
      FOut += FSettings.LongDayNames[DayOfWeek(FValue) - 1];
    } else if (n == 5) {
      Append(FSettings.ShortDateFormat);
    } else {
      Append(FSettings.LongDateFormat);
    }
  }

  void WriteHour(TScan& scan) {
    const int n = scan.Count();
    DecodeTimeOnce();
    // A 12-hour marker later in the format (before the next hour letter,
    // outside quotes) switches to the 12-hour clock.
    const std::string_view format = scan.Format;
    bool quoted = false;
    // The marker usually stands after the hour it affects, so the format is read ahead without
    // moving scan.Pos. The first unquoted a ends the search whether or not it begins a marker.
    for (size_t p = scan.Pos; p < format.size(); ++p) {
      const char c = format[p];
      if (IsLeadByte(static_cast<uint8_t>(c))) {
        // Together with the loop's own step this passes both bytes, so a second byte is not read
        // as a letter or quote.
        ++p;
        continue;
      }
      if ((c == 'A' || c == 'a') && !quoted) {
        if (StartsWithNoCase(format, p, "AM/PM") || StartsWithNoCase(format, p, "A/P") ||
            StartsWithNoCase(format, p, "AMPM")) {
          scan.Use12Hour = true;
        }
        break;
      }
      if (c == 'H' || c == 'h') break;
      if (c == '\'' || c == '"') quoted = !quoted;
    }
    int h = FHour;
    // The flag stays set for the rest of this walk, so an hour after the marker is converted too.
    // Hour 0 becomes 12, 12 stays, and 13 becomes 1.
    if (scan.Use12Hour) {
      if (h == 0) {
        h = 12;
      } else if (h > 12) {
        h -= 12;
      }
    }
    AppendNumber(h, std::min(n, 2));
  }

  // A run of a time letter: the part with as many digits as the run, at
  // most `maxDigits`.
  void AppendTimePart(TScan& scan, const uint16_t& part, int maxDigits) {
    const int n = scan.Count();
    // `part` refers to a field of this object, so decoding here fills it before it is read. Passed
    // by value, it would still be the 0 from before decoding.
    DecodeTimeOnce();
    AppendNumber(part, std::min(n, maxDigits));
  }

  void WriteMinute(TScan& scan) { AppendTimePart(scan, FMinute, 2); }

  void WriteSecond(TScan& scan) { AppendTimePart(scan, FSecond, 2); }

  // The run sets a minimum width and cuts nothing off: 5 ms is "5" for z and "005" for zzz, but
  // 123 ms is "123" for both.
  void WriteMsec(TScan& scan) { AppendTimePart(scan, FMsec, 3); }

  void WriteTimeFormat(TScan& scan) {
    const int n = scan.Count();
    Append(n == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat);
  }

  // "AM/PM", "A/P", "AMPM" (the settings' markers), "AAAA" and "AAA" (day
  // names); any other "a" stands for itself.
  void WriteAmPm(TScan& scan) {
    DecodeTimeOnce();
    const std::string_view format = scan.Format;
    // Append has already stepped past the "a", so the marker begins one character back.
    const size_t p = scan.Pos - 1;
    if (StartsWithNoCase(format, p, "AM/PM")) {
      // From noon on, the copy starts after "AM/", so the text keeps the case used in the format:
      // "am/pm" at 15:00 gives "pm".
      FOut.append(format.substr(FHour >= 12 ? p + 3 : p, 2));
      scan.Pos = p + 5;
      scan.Use12Hour = true;
    } else if (StartsWithNoCase(format, p, "A/P")) {
      FOut.append(format.substr(FHour >= 12 ? p + 2 : p, 1));
      scan.Pos = p + 3;
      scan.Use12Hour = true;
    } else if (StartsWithNoCase(format, p, "AMPM")) {
      FOut += FHour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
      scan.Pos = p + 4;
      scan.Use12Hour = true;
    } else if (StartsWithNoCase(format, p, "AAAA")) {
      // AAAA has to be tried before AAA, which would match its first three letters and leave one
      // over.
      FOut += FSettings.LongDayNames[DayOfWeek(FValue) - 1];
      scan.Pos = p + 4;
    } else if (StartsWithNoCase(format, p, "AAA")) {
      FOut += FSettings.ShortDayNames[DayOfWeek(FValue) - 1];
      scan.Pos = p + 3;
    } else {
      FOut.push_back(scan.Starter);
    }
  }

  // "c": the short date, and the long time unless the time is midnight.
  void WriteDateTimeFormat(TScan& scan) {
    // Only moves past the run, so "cc" writes the date and time once.
    scan.Count();
    Append(FSettings.ShortDateFormat);
    DecodeTimeOnce();
    if (FHour != 0 || FMinute != 0 || FSecond != 0) {
      FOut.push_back(' ');
      Append(FSettings.LongTimeFormat);
    }
  }

  void WriteDateSeparator(TScan&) {
    if (FSettings.DateSeparator != '\0') FOut.push_back(FSettings.DateSeparator);
  }

  void WriteTimeSeparator(TScan&) {
    if (FSettings.TimeSeparator != '\0') FOut.push_back(FSettings.TimeSeparator);
  }

  // Text in quotes stands for itself, up to the closing quote or the end.
  void WriteQuoted(TScan& scan) {
    const std::string_view format = scan.Format;
    const size_t start = scan.Pos;
    size_t i = start;
    while (i < format.size() && format[i] != scan.Starter) {
      i += IsLeadByte(static_cast<uint8_t>(format[i])) ? CharSizeAt(format, i) : 1;
    }
    // With no closing quote the rest of the format is copied. The closing quote must be the same
    // character as the opening one, so '"' can stand inside single quotes.
    FOut.append(format.substr(start, (i < format.size() ? i : format.size()) - start));
    if (i < format.size()) ++i;
    scan.Pos = i;
  }

private:
  void AppendNumber(int value, int digits) {
    char buf[16];
    // `digits` is a minimum width filled with zeros, and a longer value is written in full. The
    // callers ask for at most 4, so any int fits the buffer.
    const int n = std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    FOut.append(buf, static_cast<size_t>(n));
  }

  // The date fields are 0 until this has run, so a writer must call it before reading them. FValue
  // is not changed afterwards, which keeps the decoded fields valid in nested walks.
  void DecodeDateOnce() {
    if (FDateDecoded) return;
    DecodeDate(FValue, FYear, FMonth, FDay);
    FDateDecoded = true;
  }

  void DecodeTimeOnce() {
    if (FTimeDecoded) return;
    DecodeTime(FValue, FHour, FMinute, FSecond, FMsec);
    FTimeDecoded = true;
  }

  TDateTime FValue;
  const TFormatSettings& FSettings;
  std::string& FOut;
  int FLevel = 0;
  bool FDateDecoded = false;
  bool FTimeDecoded = false;
  uint16_t FYear = 0, FMonth = 0, FDay = 0;
  uint16_t FHour = 0, FMinute = 0, FSecond = 0, FMsec = 0;
};

// constinit makes the compiler build the table, so it is ready even for code that formats a date
// during static initialisation. Append looks letters up in upper case, so only upper-case entries
// are needed.
constinit const std::array<TDateTimeWriter::TWrite, 256> TDateTimeWriter::WRITERS = [] {
  // Each format letter (upper-cased; "m" after an hour is "n") and its writer.
  struct TLetter {
    char Token;
    TWrite Write;
  };
  constexpr TLetter LETTERS[] = {
      {'Y', &TDateTimeWriter::WriteYear},          {'G', &TDateTimeWriter::WriteEraName},
      {'E', &TDateTimeWriter::WriteEraYear},       {'M', &TDateTimeWriter::WriteMonth},
      {'D', &TDateTimeWriter::WriteDay},           {'H', &TDateTimeWriter::WriteHour},
      {'N', &TDateTimeWriter::WriteMinute},        {'S', &TDateTimeWriter::WriteSecond},
      {'Z', &TDateTimeWriter::WriteMsec},          {'T', &TDateTimeWriter::WriteTimeFormat},
      {'A', &TDateTimeWriter::WriteAmPm},          {'C', &TDateTimeWriter::WriteDateTimeFormat},
      {'/', &TDateTimeWriter::WriteDateSeparator}, {':', &TDateTimeWriter::WriteTimeSeparator},
      {'\'', &TDateTimeWriter::WriteQuoted},       {'"', &TDateTimeWriter::WriteQuoted},
  };
  // Starts with all entries null, which Append takes as "copy the character".
  std::array<TWrite, 256> writers{};
  for (const TLetter& letter : LETTERS) writers[static_cast<uint8_t>(letter.Token)] = letter.Write;
  return writers;
}();

// Parsing: a cursor over the text with the scanning steps shared by dates and
// times. Blanks are the space character only.
class TScanner {
public:
  explicit TScanner(std::string_view text) : FText(text) {}

  bool AtEnd() const { return FPos >= FText.size(); }

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }

  // Up to four digits (a number stops once it reaches 1000); `digits` is
  // how many were read.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    size_t p = FPos;
    int n = 0;
    // Stopping at 1000 keeps n at 9999 or less, so it cannot overflow: "20170105" yields 2017 and
    // leaves "0105". Leading zeros do not bring n nearer the limit but do count in `digits`.
    while (p < FText.size() && FText[p] >= '0' && FText[p] <= '9' && n < 1000) {
      n = n * 10 + (FText[p] - '0');
      ++p;
    }
    // On failure the blanks stay skipped, but value and digits are untouched.
    if (p == FPos) return false;
    digits = static_cast<int>(p - FPos);
    FPos = p;
    value = n;
    return true;
  }

  bool Char(char c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    // Nothing but blanks has been passed, so the caller can go on to try something else at this
    // place.
    return false;
  }

  bool Word(std::string_view word) {
    SkipBlanks();
    if (!StartsWithNoCase(FText, FPos, word)) return false;
    FPos += word.size();
    return true;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
};

enum class TDateOrder { MDY, DMY, YMD };

// The first y, m or d settles the order: "dd/mm/yyyy" gives DMY. A format with none of them counts
// as month first.
TDateOrder GetDateOrder(std::string_view format) {
  for (char c : format) {
    switch (AsciiUpper(c)) {
      case 'Y':
        return TDateOrder::YMD;
      case 'M':
        return TDateOrder::MDY;
      case 'D':
        return TDateOrder::DMY;
      default:
        break;
    }
  }
  return TDateOrder::MDY;
}

bool ScanDate(TScanner& s, const TFormatSettings& settings, TDateTime& result) {
  const TDateOrder order = GetDateOrder(settings.ShortDateFormat);
  int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
  // Two numbers are the least a date can have. A plain time such as "10:30" normally stops here,
  // at the missing date separator.
  if (!(s.Number(n1, l1) && s.Char(settings.DateSeparator) && s.Number(n2, l2))) return false;
  int y = 0, m = 0, d = 0;
  if (s.Char(settings.DateSeparator)) {
    if (!s.Number(n3, l3)) return false;
    int yearDigits = 0;
    switch (order) {
      case TDateOrder::MDY:
        y = n3;
        yearDigits = l3;
        m = n1;
        d = n2;
        break;
      case TDateOrder::DMY:
        y = n3;
        yearDigits = l3;
        m = n2;
        d = n1;
        break;
      case TDateOrder::YMD:
        y = n1;
        yearDigits = l1;
        m = n2;
        d = n3;
        break;
    }
    // The digits written decide, not the value: "05" goes through the window, while "0005" is the
    // year 5.
    if (yearDigits <= 2) {
      y = ExpandTwoDigitYear(y, settings.TwoDigitYearCenturyWindow, CurrentYear());
    }
  } else {
    y = CurrentYear();
    if (order == TDateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  }
  s.Char(settings.DateSeparator);  // a trailing separator is allowed
  // AtEnd does not skip blanks itself, so trailing ones have to be passed here; this also brings
  // the cursor to a following time.
  s.SkipBlanks();
  return TryEncodeDate(y, m, d, result);
}

// baseHour receives the hours to add, 0 or 12. It is left alone when no marker is found, so the
// caller's -1 goes on meaning "none". The plain AM and PM work whatever the settings hold.
bool ScanMarker(TScanner& s, const TFormatSettings& settings, int& baseHour) {
  if ((!settings.TimeAMString.empty() && s.Word(settings.TimeAMString)) || s.Word("AM")) {
    baseHour = 0;
    return true;
  }
  if ((!settings.TimePMString.empty() && s.Word(settings.TimePMString)) || s.Word("PM")) {
    baseHour = 12;
    return true;
  }
  return false;
}

bool ScanTime(TScanner& s, const TFormatSettings& settings, TDateTime& result) {
  int baseHour = -1;
  ScanMarker(s, settings, baseHour);
  int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  if (!s.Number(hour, digits)) return false;
  if (s.Char(settings.TimeSeparator)) {
    if (!s.Number(minute, digits)) return false;
    if (s.Char(settings.TimeSeparator)) {
      if (!s.Number(second, digits)) return false;
      if (s.Char(settings.DecimalSeparator)) {
        // Read as a count of milliseconds, not as a decimal fraction: ".5" is 5 ms.
        if (!s.Number(msec, digits)) return false;
      }
    }
  }
  // A second marker is not read after a leading one, so "AM 10 PM" leaves text over and is refused
  // by the callers.
  if (baseHour < 0) ScanMarker(s, settings, baseHour);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    // 12 counts as 0 before the base is added: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  s.SkipBlanks();
  return TryEncodeTime(hour, minute, second, msec, result);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
  std::string out;
  TDateTimeWriter writer(value, settings, out);
  writer.Append(format.empty() ? std::string_view("C") : format);
  return out;
}

std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("C", value, settings);
}

int ExpandTwoDigitYear(int year, int window, int currentYear) noexcept {
  // The first year of the window. For 2030 and window 50 it is 1980: 79 first becomes 1979, lies
  // before it and moves to 2079, while 80 stays 1980. Window 0 skips the move, so the year stays
  // in the current century.
  const int centuryBase = currentYear - window;
  year += centuryBase / 100 * 100;
  if (window > 0 && year < centuryBase) year += 100;
  return year;
}

bool TryStrToDate(std::string_view text, TDateTime& result) {
  return TryStrToDate(text, result, FormatSettings());
}

bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings) {
  TScanner s(text);
  // Scanned into a local, so the caller's result keeps its value when text is left over after a
  // valid date.
  TDateTime value = 0;
  if (!ScanDate(s, settings, value) || !s.AtEnd()) return false;
  result = value;
  return true;
}

TDateTime StrToDate(std::string_view text) { return StrToDate(text, FormatSettings()); }

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
  TDateTime result = 0;
  if (!TryStrToDate(text, result, settings)) {
    throw EConvertError(Quoted(text) + " is not a valid date");
  }
  return result;
}

bool TryStrToTime(std::string_view text, TDateTime& result) {
  return TryStrToTime(text, result, FormatSettings());
}

bool TryStrToTime(std::string_view text, TDateTime& result, const TFormatSettings& settings) {
  TScanner s(text);
  TDateTime value = 0;
  if (!ScanTime(s, settings, value) || !s.AtEnd()) return false;
  result = value;
  return true;
}

TDateTime StrToTime(std::string_view text) { return StrToTime(text, FormatSettings()); }

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime result = 0;
  if (!TryStrToTime(text, result, settings)) {
    throw EConvertError(Quoted(text) + " is not a valid time");
  }
  return result;
}

bool TryStrToDateTime(std::string_view text, TDateTime& result) {
  return TryStrToDateTime(text, result, FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& result, const TFormatSettings& settings) {
  TScanner s(text);
  TDateTime date = 0;
  TDateTime time = 0;
  // The date must come first. If the text ends after it, time stays 0; otherwise a whole time has
  // to follow and reach the end.
  if (ScanDate(s, settings, date) && (s.AtEnd() || (ScanTime(s, settings, time) && s.AtEnd()))) {
    result = ComposeDateTime(date, time);
    return true;
  }
  // Starts again from the beginning with a new cursor, as the failed attempt may have used up
  // numbers that belong to a time.
  return TryStrToTime(text, result, settings);
}

TDateTime StrToDateTime(std::string_view text) { return StrToDateTime(text, FormatSettings()); }

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime result = 0;
  if (!TryStrToDateTime(text, result, settings)) {
    throw EConvertError(Quoted(text) + " is not a valid date and time");
  }
  return result;
}

}  // namespace rtl
