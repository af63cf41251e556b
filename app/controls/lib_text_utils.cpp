/*
 * Decodes UTF-8 to code points, edits those and encodes the result, so trimming, filtering and
 * width conversion do not cut through a multi-byte character. Both width conversions rest on one
 * kana table indexed from U+FF61: half to full looks a letter up by its offset, and full to half
 * uses a map built from that table on first use. Substring search and replacement work on the
 * UTF-8 bytes directly.
 */
#include "app/controls/lib_text_utils.h"

#include <array>
#include <unordered_map>
#include <utility>

#include "platform/rtl/cp932.h"
#include "platform/rtl/utf8.h"

namespace app {

namespace {

constexpr char32_t BLANK = U' ';
constexpr char32_t WIDE_BLANK = U'\u3000';

bool IsBlank(char32_t ch) { return ch == BLANK || ch == WIDE_BLANK; }

template <class Keep>
std::string Filter(std::string_view s, Keep keep) {
  std::u32string out;
  for (char32_t ch : ToUtf32(s)) {
    if (keep(ch)) out += ch;
  }
  return ToUtf8(out);
}

// Half-width katakana U+FF61-U+FF9F and their full-width forms.
constexpr std::array<char32_t, 0x3F> FULL_KANA = {
    U'。', U'「', U'」', U'、', U'・', U'ヲ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ', U'ャ', U'ュ',
    U'ョ', U'ッ', U'ー', U'ア', U'イ', U'ウ', U'エ', U'オ', U'カ', U'キ', U'ク', U'ケ', U'コ',
    U'サ', U'シ', U'ス', U'セ', U'ソ', U'タ', U'チ', U'ツ', U'テ', U'ト', U'ナ', U'ニ', U'ヌ',
    U'ネ', U'ノ', U'ハ', U'ヒ', U'フ', U'ヘ', U'ホ', U'マ', U'ミ', U'ム', U'メ', U'モ', U'ヤ',
    U'ユ', U'ヨ', U'ラ', U'リ', U'ル', U'レ', U'ロ', U'ワ', U'ン', U'゛', U'゜'};
// Entry 0 of FULL_KANA, so the table's order is fixed: ｱ, U+FF71, is at 0x10, which holds ア.
constexpr char32_t HALF_FIRST = 0xFF61;
constexpr char32_t HALF_VOICED = 0xFF9E;       // ﾞ
constexpr char32_t HALF_SEMI_VOICED = 0xFF9F;  // ﾟ

// ｶ-ﾄ take the voiced mark (ｶﾞ ガ ... ﾄﾞ ド), ﾊ-ﾎ both marks.
bool TakesSemi(char32_t half) { return half >= 0xFF8A && half <= 0xFF8E; }
// ｳ is in neither range because ェ, not ヴ, follows ウ in Unicode, so adding one would give the wrong
// letter; ｳﾞ becomes ウ and a separate ゛.
bool TakesVoiced(char32_t half) { return (half >= 0xFF76 && half <= 0xFF84) || TakesSemi(half); }

char32_t HalfAsciiToFull(char32_t ch) {
  switch (ch) {
    case U' ':
      return WIDE_BLANK;
    case U'\\':
      return U'\uFFE5';
    case U'"':
      return U'\u2033';
    case U'\'':
      return U'\u2032';
    case U'-':
      return U'\u2015';
    default:
      // Full-width forms follow ASCII at a fixed distance: A, 0x41, becomes U+FF21.
      return ch + 0xFEE0;
  }
}

// Symbols that come back to ASCII besides the full-width forms.
constexpr std::pair<char32_t, char32_t> FULL_SYMBOLS[] = {
    {U'\u2015', U'-'},  {U'\u2212', U'-'}, {U'\u201C', U'"'}, {U'\u201D', U'"'}, {U'\u2033', U'"'},
    {U'\u2032', U'\''}, {U'\u203E', U'~'}, {U'\u301C', U'~'}, {U'\u3000', U' '}, {U'\uFFE5', U'\\'},
};

// The full-width ASCII forms that map back: all but ＂ ＇ － ＼.
bool FullAsciiToHalf(char32_t ch, char32_t& half) {
  if (ch >= 0xFF01 && ch <= 0xFF5E && ch != 0xFF02 && ch != 0xFF07 && ch != 0xFF0D &&
      ch != 0xFF3C) {
    half = ch - 0xFEE0;
    return true;
  }
  // The table includes the five special forms that HalfAsciiToFull produces, so printable ASCII
  // survives the round trip. The four forms excluded above are not in it and stay unchanged.
  for (const auto& [full, ascii] : FULL_SYMBOLS) {
    if (full == ch) {
      half = ascii;
      return true;
    }
  }
  return false;
}

// Full-width katakana and punctuation to their half-width spelling (one or
// two characters: the letter and its mark).
const std::unordered_map<char32_t, std::u32string>& FullKanaToHalf() {
  static const std::unordered_map<char32_t, std::u32string> map = [] {
    std::unordered_map<char32_t, std::u32string> m;
    for (char32_t i = 0; i < FULL_KANA.size(); ++i) {
      const char32_t half = HALF_FIRST + i;
      m[FULL_KANA[i]] = std::u32string(1, half);
      // Unicode places the voiced letter right after the plain one and the semi-voiced one after
      // that: ハ U+30CF, バ U+30D0, パ U+30D1.
      if (TakesVoiced(half)) m[FULL_KANA[i] + 1] = {half, HALF_VOICED};
      if (TakesSemi(half)) m[FULL_KANA[i] + 2] = {half, HALF_SEMI_VOICED};
    }
    return m;
  }();
  return map;
}

}  // namespace

std::u32string ToUtf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(utf8, i);
    out += cp.Value;
    i += cp.Size;
  }
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) rtl::AppendUtf8(out, cp);
  return out;
}

size_t CharLength(std::string_view utf8) { return rtl::Utf8CharCount(utf8); }

std::string LeftChars(std::string_view utf8, size_t count) {
  // The decoded temporary lives until the end of the full expression, so the view into it is still
  // valid while ToUtf8 reads it.
  return ToUtf8(std::u32string_view(ToUtf32(utf8)).substr(0, count));
}

std::string RightChars(std::string_view utf8, size_t count) {
  const std::u32string text = ToUtf32(utf8);
  // The test also keeps size() - count from wrapping below zero, which would make substr throw.
  return count >= text.size() ? std::string(utf8)
                              : ToUtf8(std::u32string_view(text).substr(text.size() - count));
}

std::string LeftStrMbcs(std::string_view cp932, size_t maxBytes) {
  return rtl::Cp932ToUtf8(rtl::LeftStrMbcs(cp932, maxBytes));
}

std::string RemoveAllSpaces(std::string_view s) {
  return Filter(s, [](char32_t ch) { return !IsBlank(ch); });
}

std::string StripSpaces(std::string_view s) { return RemoveAllSpaces(s); }

std::string NormalizeSpacesTrim(std::string_view s) {
  std::u32string text = ToUtf32(s);
  // Must precede the trim: U+3000 is above 32 and would stop it.
  for (char32_t& ch : text) {
    if (ch == WIDE_BLANK) ch = BLANK;
  }
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] <= 32) ++first;
  while (last > first && text[last - 1] <= 32) --last;
  return ToUtf8(std::u32string_view(text).substr(first, last - first));
}

int PosSafe(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty()) return 0;
  // A byte offset: い in あい is found at 3, the text before it is one character, and the result is
  // 2.
  const size_t at = s.find(sub);
  if (at == std::string_view::npos) return 0;
  return static_cast<int>(CharLength(s.substr(0, at))) + 1;
}

std::string DeleteSubStr(std::string_view sub, std::string_view s) {
  // An empty newText cannot contain a non-empty sub, so ReplaceSubStr rescans: deleting ab from
  // aabb leaves ab, then nothing.
  return ReplaceSubStr(s, sub, {});
}

std::string ReplaceSubStr(std::string_view s, std::string_view oldText, std::string_view newText) {
  std::string text(s);
  // An empty oldText matches without advancing, so the loops below would not end.
  if (oldText.empty()) return text;
  // A rescan would find oldText again inside the inserted newText, so this pass resumes after each
  // match: replacing a by aa turns aba into aabaa.
  if (newText.find(oldText) != std::string_view::npos) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(oldText, from)) != std::string::npos;
         from = at + oldText.size()) {
      out.append(text, from, at - from);
      out += newText;
    }
    out.append(text, from);
    return out;
  }
  // Each round removes one occurrence; text that a replacement creates
  // across its edges is found again from the start.
  for (size_t at; (at = text.find(oldText)) != std::string::npos;) {
    text.replace(at, oldText.size(), newText);
  }
  return text;
}

std::string TrimBlanks(std::string_view s, std::string_view side) {
  // A side with neither letter, such as X, trims nothing.
  const bool left = side.empty() || side.find_first_of("Ll") != std::string_view::npos;
  const bool right = side.empty() || side.find_first_of("Rr") != std::string_view::npos;
  const std::u32string text = ToUtf32(s);
  size_t first = 0;
  size_t last = text.size();
  if (left) {
    while (first < last && IsBlank(text[first])) ++first;
  }
  if (right) {
    while (last > first && IsBlank(text[last - 1])) --last;
  }
  return ToUtf8(std::u32string_view(text).substr(first, last - first));
}

bool IsDoubleByteChar(char32_t ch) noexcept {
  // U+007F, accented Latin letters and the U+FFFD of a malformed byte therefore count as
  // double-byte.
  return !(ch <= 126 || (ch >= 0xFF61 && ch <= 0xFF9F));
}

std::string DeleteDoubleByteChars(std::string_view s) {
  return Filter(s, [](char32_t ch) { return !IsDoubleByteChar(ch); });
}

std::string BlankDoubleByteChars(std::string_view s) {
  std::u32string text = ToUtf32(s);
  for (char32_t& ch : text) {
    if (IsDoubleByteChar(ch)) ch = BLANK;
  }
  return ToUtf8(text);
}

std::string CleanNumberText(std::string_view s) {
  const std::string blanked = BlankDoubleByteChars(s);
  std::string out;
  // 12-3.4.5 gives -123.45: the sign moves to the front and the second point is dropped.
  if (blanked.find('-') != std::string::npos) out += '-';
  bool point = false;
  for (char ch : blanked) {
    if (ch >= '0' && ch <= '9') {
      out += ch;
    } else if (ch == '.' && !point) {
      out += ch;
      point = true;
    }
  }
  if (out.empty() || out == "-") return "0";
  return out;
}

std::string HiraganaToKatakana(std::string_view s) {
  std::u32string text = ToUtf32(s);
  for (char32_t& ch : text) {
    // Katakana lies 0x60 above hiragana in the same order: あ U+3042 becomes ア U+30A2. Characters
    // outside the range pass through.
    if (ch >= 0x3041 && ch <= 0x3093) ch += 0x60;
  }
  return ToUtf8(text);
}

std::string HalfToFullWidth(std::string_view s, int mode) {
  const std::u32string text = ToUtf32(s);
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = text[i];
    if (mode != 2 && ch >= 32 && ch <= 126) {
      out += HalfAsciiToFull(ch);
    } else if (mode != 1 && ch >= HALF_FIRST && ch <= HALF_SEMI_VOICED) {
      const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
      char32_t full = FULL_KANA[ch - HALF_FIRST];
      // ﾊﾟ gives ハ plus 2, パ, and the extra step of i consumes the mark. A mark that no letter
      // takes is converted on its own to ゛ or ゜.
      if (next == HALF_VOICED && TakesVoiced(ch)) {
        full += 1;
        ++i;
      } else if (next == HALF_SEMI_VOICED && TakesSemi(ch)) {
        full += 2;
        ++i;
      }
      out += full;
    } else {
      out += ch;
    }
  }
  return ToUtf8(out);
}

std::string FullToHalfWidth(std::string_view s, int mode) {
  const auto& kana = FullKanaToHalf();
  std::u32string out;
  for (char32_t ch : ToUtf32(s)) {
    char32_t half = 0;
    if (mode != 2 && FullAsciiToHalf(ch, half)) {
      out += half;
      continue;
    }
    if (mode != 1) {
      const auto found = kana.find(ch);
      if (found != kana.end()) {
        // ガ becomes two characters, ｶ and ﾞ, so the result can hold more characters than the
        // input.
        out += found->second;
        continue;
      }
    }
    out += ch;
  }
  return ToUtf8(out);
}

}  // namespace app
