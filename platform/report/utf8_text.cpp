#include "platform/report/utf8_text.h"

namespace fw {

TCodePoint DecodeUtf8At(std::string_view text, size_t index) noexcept {
  const auto b0 = static_cast<unsigned char>(text[index]);
  if (b0 < 0x80) return {b0, 1};
  size_t size = 0;
  char32_t value = 0;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4;
    value = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (index + size > text.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[index + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, size};
}

bool IsWideChar(char32_t c) noexcept {
  if (c < 0x1100) return false;
  if (c >= 0xFF61 && c <= 0xFF9F) return false;  // half-width katakana
  if (c >= 0xFFE8 && c <= 0xFFEE) return false;  // half-width forms
  // Private-use code points stand for bytes the code page leaves undefined.
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  return true;
}

bool IsCjkBreakable(char32_t c) noexcept {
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
