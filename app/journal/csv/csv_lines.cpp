/*
 * Turns the bytes of a CSV file into numbered lines of values, or refuses the whole file with a
 * message for the user. The encoding is settled first and the text brought to UTF-8; then it is
 * cut into lines, checked against the length limits and split. A refused read carries no lines, so
 * callers look at Refusal first. StoresAs is a separate check of whether one value's text suits a
 * given field.
 */
#include "app/journal/csv/csv_lines.h"

#include <fstream>
#include <iterator>

#include "app/shell/table_copy.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/int_text.h"

namespace app::journal {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Whether every byte belongs to a CP932 character: ASCII, half-width kana,
// or a lead byte with its trail byte.
bool IsCp932(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    // A lead byte at the very end has no trail byte and fails the check.
    if (!rtl::IsLeadByte(b) || i + 1 >= bytes.size() || !rtl::IsTrailByte(uint8_t(bytes[i + 1]))) {
      return false;
    }
    ++i;
  }
  return true;
}

// Whether the bytes are UTF-8 with at least one character past ASCII: such
// a file would read as CP932 only by chance, and then wrongly.
bool LooksLikeUtf8(std::string_view bytes) {
  bool wide = false;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = uint8_t(bytes[i]);
    size_t n = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3;
    } else {
      return false;
    }
    // n is the number of continuation bytes the first byte announces. "あ" is E3 81 82: E3 gives n
    // = 2, both followers match 10xxxxxx, and i moves on by 3.
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= bytes.size() || (uint8_t(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    wide = true;
    i += n + 1;
  }
  return wide;
}

size_t Characters(std::string_view utf8) {
  size_t count = 0;
  // Continuation bytes are left out, so the three bytes of "あ" count as one character.
  for (const char c : utf8) count += (uint8_t(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::string LineName(int32_t number) { return std::to_string(number) + "行目"; }

TCsvRead ReadCsvLines(std::string_view bytes, size_t valueLimit) {
  TCsvRead read;
  std::string text;
  // The mark alone settles the encoding; the CP932 tests are for files without it.
  if (bytes.starts_with(UTF8_BOM)) {
    text = bytes.substr(UTF8_BOM.size());
  } else if (!IsCp932(bytes) || LooksLikeUtf8(bytes)) {
    read.Refusal = "ファイルの文字コードがシフトJIS（CP932）ではありませんので、読み込めません。";
    return read;
  } else {
    text = rtl::Cp932ToUtf8(bytes);
  }
  size_t start = 0;
  int32_t number = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    // CR LF counts as one line end. Otherwise the LF would look like an empty line and stop the
    // reading below.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
    // The title line is counted too, so the first data line is number 2, as in an editor.
    if (++number == 1) continue;  // the titles
    // The first empty line ends the data; whatever follows is ignored without a refusal.
    if (line.empty()) break;
    size_t quotes = 0;
    for (const char c : line) quotes += c == '"';
    // Quote marks do not count towards the limit.
    if (Characters(line) - quotes > CSV_LINE_LIMIT) {
      read.Refusal = LineName(number) + "が" + std::to_string(CSV_LINE_LIMIT) +
                     "文字を超えますので、読み込めません。";
      read.Lines.clear();
      return read;
    }
    TCsvLine parsed{number, SplitCsvLine(line)};
    // A valueLimit of 0 switches the check of single values off.
    if (valueLimit > 0) {
      for (const std::string& value : parsed.Values) {
        if (Characters(value) > valueLimit) {
          read.Refusal = LineName(number) + "に" + std::to_string(valueLimit) +
                         "文字を超える項目がありますので、読み込めません。";
          read.Lines.clear();
          return read;
        }
      }
    }
    read.Lines.push_back(std::move(parsed));
  }
  return read;
}

TCsvRead ReadCsvFile(const std::string& fileName, size_t valueLimit) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    TCsvRead read;
    read.Refusal = "ファイル「" + fileName + "」を開けません。";
    return read;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return ReadCsvLines(bytes, valueLimit);
}

bool StoresAs(const fw::TField& field, const std::string& text) {
  if (text.empty()) return true;
  switch (field.DataType()) {
    case fw::TFieldType::ftSmallint:
    case fw::TFieldType::ftInteger:
    case fw::TFieldType::ftWord:
    case fw::TFieldType::ftAutoInc: {
      int32_t value = 0;
      return rtl::TryStrToInt(text, value);
    }
    case fw::TFieldType::ftCurrency:
    case fw::TFieldType::ftBCD: {
      rtl::TCurrency value;
      return rtl::TryStrToCurr(text, value);
    }
    case fw::TFieldType::ftDate:
    case fw::TFieldType::ftDateTime: {
      rtl::TDateTime value = 0;
      return rtl::TryStrToDate(text, value) || rtl::TryStrToDateTime(text, value);
    }
    case fw::TFieldType::ftString:
    case fw::TFieldType::ftFixedChar: {
      rtl::AnsiString bytes;
      // The size is counted in CP932 bytes, not characters: a field of size 10 holds five two-byte
      // characters. Text with no CP932 form is refused.
      return rtl::TryUtf8ToCp932(text, bytes) && int(bytes.size()) <= field.Size();
    }
    default:
      return false;
  }
}

}  // namespace app::journal
