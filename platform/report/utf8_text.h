#pragma once
// The character classes that line breaking and vertical text need. Stepping
// through UTF-8 text by code point is the runtime library's (rtl/utf8.h).

namespace fw {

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
