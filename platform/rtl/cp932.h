#pragma once
// CP932 text: the byte strings the engine keeps, and their conversion to and
// from the UTF-8 text of the program and the file system.
//
// Inside the engine every string is CP932 (Windows Shift-JIS): a character is
// one byte, or a lead byte (0x81-0x9F, 0xE0-0xFC) followed by a trail byte.
// Trail bytes overlap ASCII (表 is 0x95 0x5C), so code that looks for an ASCII
// byte inside such text must step by character, never by byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// A byte string in code page 932. The alias only documents intent.
using AnsiString = std::string;

constexpr bool IsLeadByte(uint8_t b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Size in bytes (1 or 2) of the character that starts at `index`. A lead byte
// in the last position is a character of its own (size 1).
size_t CharSizeAt(std::string_view text, size_t index) noexcept;

// Index of the character after the one that starts at `index`.
inline size_t NextCharIndex(std::string_view text, size_t index) noexcept {
  return index + CharSizeAt(text, index);
}

// True when the byte at `index` is the second byte of a double-byte
// character, judged by stepping from the start of the text.
bool IsTrailByteAt(std::string_view text, size_t index) noexcept;

// The longest prefix of at most `maxBytes` bytes that ends on a character
// boundary (a double-byte character that would be cut is left out whole).
size_t LeftBytesMbcs(std::string_view text, size_t maxBytes) noexcept;
AnsiString LeftStrMbcs(std::string_view text, size_t maxBytes);

// Number of characters of CP932 text (a lone trailing lead byte counts one).
size_t CharCount(std::string_view text) noexcept;

// Number of code points of UTF-8 text; a malformed byte counts as one.
size_t Utf8CharCount(std::string_view utf8) noexcept;

// Stored bytes to UTF-8. Never fails: bytes that CP932 leaves undefined and
// lone lead bytes map to fixed code points that encode back to the same bytes.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 from outside (typing, files, names) to CP932. Throws EConvertError
// naming the character when one cannot be held in CP932, or when the UTF-8 is
// malformed; nothing is ever replaced silently.
AnsiString Utf8ToCp932(std::string_view utf8);

// As Utf8ToCp932, but reports failure by result instead of by exception.
bool TryUtf8ToCp932(std::string_view utf8, AnsiString& out);

}  // namespace rtl
