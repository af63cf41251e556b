#pragma once
// CP932 text: the byte strings the engine keeps, and their conversion to and
// from the UTF-8 text of the program and the file system.
//
// Inside the engine every string is CP932 (Windows Shift-JIS): a character is
// one byte, or a lead byte (0x81-0x9F, 0xE0-0xFC) followed by a trail byte
// (0x40-0x7E, 0x80-0xFC). Trail bytes overlap ASCII (表 is 0x95 0x5C), so code
// that looks for an ASCII byte inside such text must step by character, never
// by byte.
//
// A lead byte that is not followed by a trail byte (it ends the text, or the
// next byte is below 0x40, 0x7F, or above 0xFC) is a "lone lead byte": a
// character of one byte. Stepping, counting and conversion all agree on this.
//
// Decoding (Cp932ToUtf8) never fails, because stored values may hold any byte.
// Every assigned code gives its one Windows code point (0x5C is U+005C, 0x7E
// is U+007E, 0x8160 is U+FF5E, 0x817C U+FF0D, 0x8161 U+2225, 0x8191 U+FFE0,
// 0x8192 U+FFE1, 0x81CA U+FFE2; the user-defined area 0xF040-0xF9FC is
// U+E000-U+E757). The bytes CP932 leaves undefined decode to fixed code points
// that encode back to the very same bytes:
//   0x80                 U+0080
//   0xA0                 U+F8F0
//   0xFD, 0xFE, 0xFF     U+F8F1, U+F8F2, U+F8F3
//   lone lead byte L     U+F700 + L   (U+F781-U+F79F, U+F7E0-U+F7FC)
// A lead byte with a trail byte that CP932 does not assign decodes to U+30FB
// (・, which encodes as 0x8145), as the Windows code page does.
//
// Encoding (Utf8ToCp932) takes text from outside. A character that CP932 holds
// twice gets its one canonical code, the one Windows chooses: the JIS row-2
// form before NEC row 13 (∵ is 0x81E6, ≒ 0x81E0, ￢ 0x81CA), NEC row 13
// before the IBM extension (① 0x8740, Ⅰ 0x8754), and the IBM extension before
// the NEC-selected copy in 0xED40-0xEEFC (髙 0xFBFC, ⅰ 0xFA40).
//
// So decoding and encoding again gives the same bytes back for every input
// except an unassigned pair (0x8145, above) and these 398 codes, which come
// back as the canonical code of their character, as on Windows:
//   NEC row 13 copies of JIS row 2 (9): 0x8790 0x8791 0x8792 0x8795 0x8796
//     0x8797 0x879A 0x879B 0x879C give 0x81E0 0x81DF 0x81E7 0x81E3 0x81DB
//     0x81DA 0x81E6 0x81BF 0x81BE.
//   IBM extension copies (15): 0xFA4A-0xFA53 (Ⅰ-Ⅹ) give 0x8754-0x875D;
//     0xFA54 ￢ 0x81CA, 0xFA58 ㈱ 0x878A, 0xFA59 № 0x8782, 0xFA5A ℡ 0x8784,
//     0xFA5B ∵ 0x81E6.
//   The whole NEC-selected IBM extension (374): the n-th code of
//     0xED40-0xEEEC gives the n-th code of 0xFA5C-0xFC4B (codes counted over
//     the trail bytes 0x40-0x7E, 0x80-0xFC; 0xED40 纊 gives 0xFA5C, 0xEEEC
//     0xFC4B); 0xEEEF-0xEEF8 (ⅰ-ⅹ) give 0xFA40-0xFA49; 0xEEF9 ￢ gives
//     0x81CA; 0xEEFA-0xEEFC give 0xFA55-0xFA57.
// Stored bytes are never re-encoded: only text that leaves the engine and
// comes back (a name shown and typed again) can change this way. Besides the
// decoded forms, the JIS code points U+301C, U+2212, U+2016, U+00A2, U+00A3,
// U+00AC are accepted as 0x8160, 0x817C, 0x8161, 0x8191, 0x8192, 0x81CA, and
// U+00A5, U+203E as 0x5C, 0x7E. Every other character is refused with an
// EConvertError that names it, as is malformed UTF-8, and a lone-lead code
// point followed by a character whose first byte would pair up with it (the
// bytes would then read back as another character).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/ascii.h"  // AsciiUpper, AsciiLower: the folding of single bytes

namespace rtl {

// A byte string in code page 932. The alias only documents intent.
using AnsiString = std::string;

// Makes `to` the bytes `from` in its own storage. Appending to the emptied
// string is the short way (assign's general step costs several times a
// short copy), unless `from` lies in `to` (emptying it would change `from`).
inline void AssignBytes(std::string& to, std::string_view from) {
  const auto at = reinterpret_cast<uintptr_t>(from.data());
  const auto start = reinterpret_cast<uintptr_t>(to.data());
  if (at < start || at > start + to.size()) {
    to.clear();
    to.append(from);
  } else {
    to.assign(from);
  }
}

constexpr bool IsLeadByte(uint8_t b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// True when `b` may follow a lead byte as the second byte of a character.
constexpr bool IsTrailByte(uint8_t b) noexcept { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Size in bytes (1 or 2) of the character that starts at `index`. A lead byte
// in the last position, or not followed by a trail byte, is a character of its
// own (size 1). `index` must be below text.size(). Inline: matchers, case
// mapping and path helpers step through every byte of their texts.
inline size_t CharSizeAt(std::string_view text, size_t index) noexcept {
  return IsLeadByte(static_cast<uint8_t>(text[index])) && index + 1 < text.size() &&
                 IsTrailByte(static_cast<uint8_t>(text[index + 1]))
             ? 2
             : 1;
}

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

// Number of characters of CP932 text (a lone lead byte counts one). Equals the
// number of code points Cp932ToUtf8 gives for the same text.
size_t CharCount(std::string_view text) noexcept;

// Stored bytes to UTF-8. Never fails: bytes that CP932 leaves undefined and
// lone lead bytes map to fixed code points that encode back to the same bytes.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 from outside (typing, files, names) to CP932. Throws EConvertError
// naming the character when one cannot be held in CP932, or when the UTF-8 is
// malformed; nothing is ever replaced silently.
AnsiString Utf8ToCp932(std::string_view utf8);
// The same into `out`, whose storage is reused (a caller converting many
// values in a loop allocates once). On failure `out` is empty.
void Utf8ToCp932(std::string_view utf8, AnsiString& out);
// The same into `out`, which has room for utf8.size() bytes (no character
// takes more bytes in CP932 than in UTF-8); returns the number of bytes
// written. On failure the bytes at `out` are undefined.
size_t Utf8ToCp932(std::string_view utf8, char* out);

// As Utf8ToCp932, but reports failure by result instead of by exception.
// On failure `out` is left unchanged.
bool TryUtf8ToCp932(std::string_view utf8, AnsiString& out);

// Case folding of CP932 text: ASCII letters of single-byte characters only;
// trail bytes (ソ is 0x83 0x5C, ア 0x83 0x41) and all other bytes stay as they
// are.
AnsiString UpperCaseMbcs(std::string_view text);
AnsiString LowerCaseMbcs(std::string_view text);

// Comparison ignoring the case of ASCII letters (folded to upper case), byte
// order otherwise; a trail byte is never folded. CompareTextMbcs returns a
// -1, 0 or 1; a proper prefix sorts first.
int CompareTextMbcs(std::string_view a, std::string_view b) noexcept;
bool SameTextMbcs(std::string_view a, std::string_view b) noexcept;

}  // namespace rtl
