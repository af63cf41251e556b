/*
 * Sorts code points into classes by fixed ranges and lists. TurnsInVerticalText builds on
 * IsWideChar: a narrow character turns at once, and the switch decides only about wide ones.
 */
#include "platform/report/utf8_text.h"

namespace fw {

bool IsWideChar(char32_t c) noexcept {
  if (c < 0x1100) return false;
  if (c >= 0xFF61 && c <= 0xFF9F) return false;  // half-width katakana
  if (c >= 0xFFE8 && c <= 0xFFEE) return false;  // half-width forms
  // Private-use code points stand for bytes the code page leaves undefined.
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  return true;
}

bool IsCjkBreakable(char32_t c) noexcept {
  // Hangul syllables, from U+AC00 on, lie outside these ranges: they count as wide but offer no
  // line break of their own.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

bool TurnsInVerticalText(char32_t c) noexcept {
  if (!IsWideChar(c)) return true;
  switch (c) {
    case U'ー':
    case U'－':
    case U'―':
    case U'‐':
    case U'～':
    case U'〜':
    case U'…':
    case U'（':
    case U'）':
    case U'［':
    case U'］':
    case U'｛':
    case U'｝':
    case U'〔':
    case U'〕':
    case U'「':
    case U'」':
    case U'『':
    case U'』':
    case U'【':
    case U'】':
    case U'〈':
    case U'〉':
    case U'《':
    case U'》':
    case U'＜':
    case U'＞':
    case U'＝':
      return true;
    default:
      return false;
  }
}

}  // namespace fw
