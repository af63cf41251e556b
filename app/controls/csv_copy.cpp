/*
 * Turns grid values into the text and bytes of a copy file, and back. Writing runs CopyLine for a
 * row and then EncodeCopyFile for the file; reading runs DecodeTextLines and then SplitCopyLine,
 * which leaves the splitting to SplitCommaText. Between these steps the text is UTF-8. The
 * functions share no state.
 */
#include "app/controls/csv_copy.h"

#include <QString>

#include "platform/rtl/cp932.h"

namespace app {

namespace {

// Stands for a blank while a line is split as comma text, where a blank
// would end an item.
constexpr std::string_view BLANK_PLACEHOLDER = "!#$%&()=~|";

// The cast keeps UTF-8 bytes from 0x80 up from passing as blanks where char is signed. NUL is no
// blank here, though TrimControls drops it.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

// The search resumes behind the match in the source, so inserted text is not searched again.
// `from` must not be empty, or the search would stand still.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  result.append(text.substr(start));
  return result;
}

void AppendUtf16Le(std::string& out, const QString& text) {
  for (const QChar ch : text) {
    out.push_back(static_cast<char>(ch.unicode() & 0xFF));
    out.push_back(static_cast<char>(ch.unicode() >> 8));
  }
}

// Bytes 42 30 read little-endian give U+3042. An odd last byte is dropped.
QString FromUtf16(std::string_view bytes, bool bigEndian) {
  QString text;
  text.reserve(qsizetype(bytes.size() / 2));
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
    text.append(QChar(char16_t(lo | (hi << 8))));
  }
  return text;
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

std::string CopyLine(const std::vector<TCopyCell>& cells, std::string_view separator) {
  std::string line;
  for (const TCopyCell& cell : cells) {
    // The column number decides, not the place in the list: columns 0 and 2 give one separator
    // between them, with no gap for column 1.
    if (cell.Column > 0) line.append(separator);
    if (!cell.Value) continue;
    line.push_back('"');
    line.append(ReplaceAll(*cell.Value, "\"", "\"\""));
    line.push_back('"');
  }
  return line;
}

std::string EncodeCopyFile(const std::vector<std::string>& lines) {
  std::string bytes = "\xFF\xFE";
  for (const std::string& line : lines) {
    AppendUtf16Le(bytes, QString::fromUtf8(line.data(), qsizetype(line.size())));
    AppendUtf16Le(bytes, QStringLiteral("\r\n"));
  }
  return bytes;
}

std::vector<std::string> DecodeTextLines(std::string_view bytes) {
  std::string text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = std::string(bytes.substr(3));
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = ToUtf8(FromUtf16(bytes.substr(2), false));
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = ToUtf8(FromUtf16(bytes.substr(2), true));
  } else {
    text = rtl::Cp932ToUtf8(bytes);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Splitting waits until the text is UTF-8, because in UTF-16 a byte 0A can be half of another
    // character.
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < text.size() && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          // "a""b" in the text gives a"b. A quote that is never closed takes the rest of the text.
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const size_t start = p;
      while (p < text.size() && !IsBlank(text[p]) && text[p] != ',') ++p;
      item = std::string(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < text.size() && text[p] == ',') {
      // The loop ends with the text, so "a," would lose its second, empty item without this. In
      // "a,,b" the empty item comes from the unquoted branch, which stops at once on the comma.
      if (p + 1 == text.size()) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

std::vector<std::string> SplitCopyLine(std::string_view line) {
  std::string text(line);
  // This must come before the split: a TAB counts as a blank there, and two in a row would lose
  // the empty value between them.
  if (text.find('\t') != std::string::npos) text = ReplaceAll(text, "\t", ",");
  std::vector<std::string> items = SplitCommaText(ReplaceAll(text, " ", BLANK_PLACEHOLDER));
  for (std::string& item : items) item = ReplaceAll(item, BLANK_PLACEHOLDER, " ");
  return items;
}

// Text of blanks alone gives an empty string, as `first` then reaches `last`.
std::string TrimControls(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

}  // namespace app
