/*
 * Matches with two cursors, one in the text and one in the mask. Each round ParseToken reads the
 * mask element under the mask cursor, and SameChar compares a literal with the text character. On
 * a mismatch the loop returns to the latest run wildcard. The whole state is a few positions, so
 * nothing is allocated.
 */
#include "engine/storage/support/mask_match.h"

#include <cstddef>
#include <cstdint>

#include "engine/storage/support/char_sets.h"

namespace korval {

namespace {

inline size_t CharLen(std::string_view s, size_t i) noexcept { return rtl::CharSizeAt(s, i); }

enum class TTokenKind { Run, One, Literal };

struct TMaskToken {
  TTokenKind Kind;
  size_t LiteralPos;  // position of the literal character in the mask
  size_t LiteralLen;
  size_t Next;  // mask position after the token
};

// `pos` must lie inside the mask. The escape is tested before the wildcards, so "50\%" with escape
// "\" gives at position 2 a literal "%" at 3 and Next 4.
inline TMaskToken ParseToken(std::string_view mask, size_t pos, bool sqlMode,
                             std::string_view escape) noexcept {
  const size_t maskSize = mask.size();
  if (!escape.empty() && mask.compare(pos, escape.size(), escape) == 0 &&
      pos + escape.size() < maskSize) {
    const size_t literal = pos + escape.size();
    const size_t len = CharLen(mask, literal);
    return {TTokenKind::Literal, literal, len, literal + len};
  }
  const char c = mask[pos];
  if (c == (sqlMode ? '%' : '*')) return {TTokenKind::Run, 0, 0, pos + 1};
  if (sqlMode && c == '_') return {TTokenKind::One, 0, 0, pos + 1};
  const size_t len = CharLen(mask, pos);
  return {TTokenKind::Literal, pos, len, pos + len};
}

inline bool SameChar(std::string_view mask, size_t maskPos, size_t maskLen, std::string_view text,
                     size_t textPos, size_t textLen, bool caseSensitive) noexcept {
  if (maskLen != textLen) return false;
  if (maskLen == 2) return mask[maskPos] == text[textPos] && mask[maskPos + 1] == text[textPos + 1];
  const uint8_t a = static_cast<uint8_t>(mask[maskPos]);
  const uint8_t b = static_cast<uint8_t>(text[textPos]);
  return caseSensitive ? a == b : rtl::AsciiUpper(a) == rtl::AsciiUpper(b);
}

}  // namespace

bool MatchesMask(std::string_view text, std::string_view mask, bool sqlMode,
                 std::string_view escapeChar, bool caseSensitive) noexcept {
  // The escape is one character; ignore anything after it.
  if (!escapeChar.empty()) escapeChar = escapeChar.substr(0, CharLen(escapeChar, 0));

  constexpr size_t npos = static_cast<size_t>(-1);
  size_t ti = 0, mi = 0;
  size_t runMask = npos;  // mask position after the last run wildcard
  size_t runText = 0;     // text position that run wildcard resumes from
  const size_t textSize = text.size(), maskSize = mask.size();

  for (;;) {
    if (mi < maskSize) {
      const TMaskToken token = ParseToken(mask, mi, sqlMode, escapeChar);
      if (token.Kind == TTokenKind::Run) {
        // Only the latest run is remembered: whatever an earlier run could still take, this one
        // can take instead.
        runMask = token.Next;
        runText = ti;
        mi = token.Next;
        continue;
      }
      if (ti < textSize) {
        const size_t len = CharLen(text, ti);
        if (token.Kind == TTokenKind::One ||
            SameChar(mask, token.LiteralPos, token.LiteralLen, text, ti, len, caseSensitive)) {
          ti += len;
          mi = token.Next;
          continue;
        }
      }
    } else if (ti == textSize) {
      return true;
    }
    // Mismatch: let the last run wildcard take one more character.
    if (runMask == npos || runText >= textSize) return false;
    // Also reached when the mask ends before the text. "abcbc" against "a*bc" first matches "bc"
    // at 1 and has text left; the run grows to 2, then 3, where "bc" ends the text.
    runText += CharLen(text, runText);
    ti = runText;
    mi = runMask;
  }
}

}  // namespace korval
