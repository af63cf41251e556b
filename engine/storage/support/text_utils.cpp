/*
 * Text, path and SQL literal helpers for byte strings in which a character may take two bytes.
 * Lengths and counts are in bytes, and the positions of CopyAnsi, PosAnsi and LastPosAnsi start at
 * 1. Searches step with rtl::CharSizeAt, so that a trail byte is not taken for a backslash or a
 * letter. The path functions build on three local scanners: TrimView, LastDelimiter and
 * TrailingBackslashRun.
 */
#include "engine/storage/support/text_utils.h"

#include <algorithm>

#include "engine/storage/support/char_sets.h"

namespace korval {

namespace {

constexpr size_t npos = std::string_view::npos;

// Index of the last character of `text` that is one of `delims` (ASCII
// bytes), stepping by character; npos when none.
size_t LastDelimiter(std::string_view text, std::string_view delims) noexcept {
  // A text without any of the bytes has none of the characters: no need to
  // step through it (the usual plain table or file name). The few
  // delimiters are compared in place; a search call per byte costs more.
  const auto isDelimiter = [delims](char c) {
    return std::any_of(delims.begin(), delims.end(), [c](char d) { return c == d; });
  };
  if (std::none_of(text.begin(), text.end(), isDelimiter)) return npos;
  size_t found = npos;
  // In the bytes 95 5C 5C the first 5C is a trail byte and is stepped over, so a search for "\"
  // finds index 2.
  for (size_t i = 0; i < text.size(); i += rtl::CharSizeAt(text, i)) {
    if (delims.find(text[i]) != npos && rtl::CharSizeAt(text, i) == 1) found = i;
  }
  return found;
}

// Index where the trailing run of single-byte "\" characters starts
// (text.size() when the text does not end with one).
size_t TrailingBackslashRun(std::string_view text) noexcept {
  // Scans from the front because a final 5C byte alone does not tell whether it is a backslash or
  // a trail byte. For "a\\" with two backslashes the run starts at 1; for 95 5C there is none and
  // the result is 2.
  size_t runStart = 0;
  bool inRun = false;
  for (size_t i = 0; i < text.size();) {
    const size_t len = rtl::CharSizeAt(text, i);
    if (len == 1 && text[i] == '\\') {
      if (!inRun) runStart = i;
      inRun = true;
    } else {
      inRun = false;
    }
    i += len;
  }
  return inRun ? runStart : text.size();
}

// Drops control characters as well as spaces. Trail bytes are 0x40 or above, so trimming by byte
// from the end cannot cut a character in half. The result points into the caller's text.
std::string_view TrimView(std::string_view text) noexcept {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// `length` is a minimum: a longer text comes back uncut, and a length of 0 or below adds nothing.
// "5" to length 3 with "0" gives "005".
std::string PadLeftAnsi(std::string_view text, int32_t length, char ch) {
  std::string result;
  if (length > 0 && text.size() < static_cast<size_t>(length)) {
    result.assign(static_cast<size_t>(length) - text.size(), ch);
  }
  result.append(text);
  return result;
}

std::string PadRightAnsi(std::string_view text, int32_t length, char ch) {
  std::string result(text);
  if (length > 0 && text.size() < static_cast<size_t>(length)) {
    result.append(static_cast<size_t>(length) - text.size(), ch);
  }
  return result;
}

std::string ReplicateAnsi(std::string_view text, int32_t count) {
  std::string result;
  if (count <= 0) return result;
  result.reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) result.append(text);
  return result;
}

std::string LeftStrAnsi(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  return std::string(text.substr(0, static_cast<size_t>(count)));
}

std::string RightStrAnsi(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  // Limiting the count to the text's size keeps the subtraction below from wrapping.
  const size_t n = std::min(text.size(), static_cast<size_t>(count));
  return std::string(text.substr(text.size() - n));
}

std::string CopyAnsi(std::string_view text, int32_t from, int32_t count) {
  // A start below 1 moves to 1 without shortening `count`: from -2, count 2, "abcd" gives "ab". A
  // count running past the end is cut by substr.
  if (from < 1) from = 1;
  if (count <= 0 || static_cast<size_t>(from) > text.size()) return {};
  return std::string(text.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(count)));
}

int32_t PosAnsi(std::string_view sub, std::string_view text) noexcept {
  if (sub.empty() || sub.size() > text.size()) return 0;
  // Compares only where a character starts, so "A" is not found in the bytes 83 41. The result is
  // a byte position plus 1, which leaves 0 free to mean not found.
  for (size_t i = 0; i + sub.size() <= text.size(); i += rtl::CharSizeAt(text, i)) {
    if (text.compare(i, sub.size(), sub) == 0) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

int32_t LastPosAnsi(std::string_view sub, std::string_view text) noexcept {
  if (sub.empty() || sub.size() > text.size()) return 0;
  int32_t found = 0;
  // Advances by one character even after a match, so overlapping matches count: "aa" in "aaa"
  // gives 2.
  for (size_t i = 0; i + sub.size() <= text.size(); i += rtl::CharSizeAt(text, i)) {
    if (text.compare(i, sub.size(), sub) == 0) found = static_cast<int32_t>(i + 1);
  }
  return found;
}

void NextDelimitedPiece(std::string& text, std::string_view delimiter, std::string& piece) {
  const int32_t pos = PosAnsi(delimiter, text);
  // No delimiter left, or an empty one: the whole text is the piece. The clear is needed because a
  // moved-from string has no guaranteed content, and SplitTextToStrings stops on an empty rest.
  if (pos == 0) {
    piece = std::move(text);
    text.clear();
    return;
  }
  piece.assign(text, 0, static_cast<size_t>(pos) - 1);
  text.erase(0, static_cast<size_t>(pos) - 1 + delimiter.size());
}

void SplitTextToStrings(std::string_view text, std::string_view delimiter,
                        std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  std::string piece;
  // Ends when nothing is left, so a delimiter at the very end adds no empty piece, while two in a
  // row do: "a;;b;" gives "a", "" and "b".
  while (!rest.empty()) {
    NextDelimitedPiece(rest, delimiter, piece);
    list.push_back(piece);
  }
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result(text);
  const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  result.erase(std::remove_if(result.begin(), result.end(), isBreak), result.end());
  return result;
}

std::string UndoubleQuotes(char quoteChar, std::string_view text) {
  std::string result(text);
  // Any `quoteChar` other than the two quote characters means that doubled quotes of both kinds
  // are reduced.
  const bool both = quoteChar != '"' && quoteChar != '\'';
  // Quotes are ASCII below 0x40, so they are never trail bytes.
  for (size_t i = result.size(); i >= 2;) {
    const char c = result[i - 1];
    const bool isQuote = both ? (c == '"' || c == '\'') : c == quoteChar;
    if (isQuote && result[i - 2] == c) {
      result.erase(i - 1, 1);
      // Steps past both quotes of the pair, so each pair is reduced once: four quotes become two,
      // and three also become two.
      i -= 2;
    } else {
      --i;
    }
  }
  return result;
}

// Control characters leave the quotes as character codes: "a", byte 13, "b" becomes 'a'+#13+'b'.
// An empty text gives ''.
std::string QuotedSQLLiteral(std::string_view text) {
  std::string result = "'";
  bool open = true;  // inside a quoted run
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up do not count as negative and land among the control
    // characters.
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 32) {
      if (open) result += "'";
      result += "+#";
      result += std::to_string(b);
      open = false;
      continue;
    }
    if (!open) {
      result += "+'";
      open = true;
    }
    if (c == '\'') result += '\'';
    result += c;
  }
  if (open) result += "'";
  return result;
}

std::string TrimAnsi(std::string_view text) { return std::string(TrimView(text)); }

std::string SlashesToBackslashes(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '/', '\\');  // "/" is never a trail byte
  return result;
}

std::string ExtractFileNameAnsi(std::string_view name) {
  const size_t pos = LastDelimiter(name, "\\:");
  return std::string(pos == npos ? name : name.substr(pos + 1));
}

std::string ExtractFileExtAnsi(std::string_view name) {
  // "\" and ":" are searched too, so a dot in a folder name is not taken for an extension: "a.b\c"
  // has none.
  const size_t pos = LastDelimiter(name, ".\\:");
  if (pos == npos || name[pos] != '.') return {};
  return std::string(name.substr(pos));
}

std::string RemoveFileExtension(std::string_view name, std::string_view ext) {
  const size_t pos = LastDelimiter(name, ".\\");
  if (pos == npos || name[pos] != '.') return std::string(name);
  // `ext` includes its dot. When empty it lets any extension go; otherwise a different one stays
  // on the name.
  if (!ext.empty() && !rtl::SameTextMbcs(name.substr(pos), ext)) return std::string(name);
  return std::string(name.substr(0, pos));
}

std::string ReplaceFileExtension(std::string_view name, std::string_view oldExt,
                                 std::string_view newExt) {
  const std::string_view trimmed = TrimView(name);
  const std::string ext = ExtractFileExtAnsi(trimmed);
  std::string result(trimmed);
  // `newExt` is appended either way: "t.dat" with old ".idx" and new ".bak" becomes "t.dat.bak".
  if (rtl::SameTextMbcs(ext, oldExt)) result.resize(result.size() - ext.size());
  result.append(newExt);
  return result;
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result(TrimView(path));
  // A run starting at the text's size means no trailing backslash. An empty path stays empty
  // instead of turning into "\".
  if (!result.empty() && TrailingBackslashRun(result) == result.size()) result += '\\';
  return result;
}

std::string StripLeadingBackslash(std::string_view path) {
  std::string_view view = TrimView(path);
  if (!view.empty() && view.front() == '\\') view.remove_prefix(1);
  return std::string(view);
}

std::string StripTrailingBackslash(std::string_view path) {
  std::string_view view = TrimView(path);
  // Takes off one backslash of the run, unlike StripTrailingBackslashes, which takes them all.
  if (TrailingBackslashRun(view) < view.size()) view.remove_suffix(1);
  return std::string(view);
}

// The front byte always starts a character, so this end needs no stepping.
std::string StripLeadingBackslashes(std::string_view path) {
  std::string_view view = TrimView(path);
  while (!view.empty() && view.front() == '\\') view.remove_prefix(1);
  return std::string(view);
}

std::string StripTrailingBackslashes(std::string_view path) {
  return std::string(TrailingBackslashesStripped(path));
}

// The view refers to the caller's characters and must not outlive them.
std::string_view TrailingBackslashesStripped(std::string_view path) noexcept {
  std::string_view view = TrimView(path);
  return view.substr(0, TrailingBackslashRun(view));
}

std::string StripOuterBackslashes(std::string_view path) {
  std::string_view view = TrimView(path);
  while (!view.empty() && view.front() == '\\') view.remove_prefix(1);
  return std::string(view.substr(0, TrailingBackslashRun(view)));
}

bool HasPathDelimiters(std::string_view name) noexcept {
  return LastDelimiter(name, ":\\") != npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return rtl::SameTextMbcs(StripOuterBackslashes(name), "Memory");
}

std::string TableNameFromFileName(std::string_view path, std::string_view ext) {
  // A plain name (no folder, drive or extension) is its own table name; it
  // is the usual case, and the test needs no stepping by character, since
  // ":" and "." are never trail bytes and a trail "\\" only sends the name
  // the long way.
  const auto tidy = [](char c) { return c == '.' || c == '\\' || c == ':'; };
  if (std::none_of(path.begin(), path.end(), tidy)) return std::string(path);
  // The folder goes first, then the extension: "C:\db\t.dat" with ".dat" becomes "t.dat", then
  // "t".
  return RemoveFileExtension(ExtractFileNameAnsi(path), ext);
}

}  // namespace korval
