#pragma once
// Stepping through UTF-8 text by code point, and the character classes that
// line breaking and vertical text need. The runtime library converts and
// counts UTF-8 but does not hand out code points one by one.

#include <cstddef>
#include <string_view>

namespace fw {

// The code point that starts at `index` and its length in bytes. A malformed
// byte is taken as one character U+FFFD of one byte, so stepping always ends.
struct TCodePoint {
  char32_t Value = 0;
  size_t Size = 1;
};
TCodePoint DecodeUtf8At(std::string_view text, size_t index) noexcept;

// Characters shown one em wide: CJK ideographs, kana, full-width forms and
// symbols (the half-width katakana U+FF61-U+FF9F are narrow).
bool IsWideChar(char32_t c) noexcept;

// A character between which and its neighbours a line may break without a
// blank: ideographs, kana and full-width forms.
bool IsCjkBreakable(char32_t c) noexcept;

// In vertical text these are turned 90 degrees instead of set upright: the
// prolonged sound mark, dashes, brackets and every narrow character (letters
// and digits of half width).
bool TurnsInVerticalText(char32_t c) noexcept;

}  // namespace fw
