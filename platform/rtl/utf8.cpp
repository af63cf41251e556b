/*
 * Counts the code points of UTF-8 text by stepping with DecodeUtf8, and appends one code point in
 * one to four bytes according to its size.
 */
#include "platform/rtl/utf8.h"

namespace rtl {

size_t Utf8CharCount(std::string_view utf8) noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  size_t count = 0;
  for (size_t i = 0; i < n; ++count) {
    char32_t cp;
    const size_t len = DecodeUtf8(p + i, n - i, cp);
    // Length 0 means a malformed byte; taking it as one keeps the loop moving, so C0 80 counts as
    // two.
    i += len == 0 ? 1 : len;
  }
  return count;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace rtl
