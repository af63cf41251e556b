#pragma once
// Text helpers that the controls and the forms share. Texts are UTF-8;
// lengths and positions count code points (1-based positions), never bytes.
// A blank is U+0020, a full-width blank U+3000.

#include <string>
#include <string_view>

namespace app {

// UTF-8 <-> code points. A malformed byte decodes to U+FFFD.
std::u32string ToUtf32(std::string_view utf8);
std::string ToUtf8(std::u32string_view text);
// Number of code points of UTF-8 text.
size_t CharLength(std::string_view utf8);
// The first `count` code points (all of them when the text is shorter).
std::string LeftChars(std::string_view utf8, size_t count);
// The last `count` code points.
std::string RightChars(std::string_view utf8, size_t count);

// The first `maxBytes` bytes of CP932 text, one fewer when the last one
// would split a double-byte character, as UTF-8.
std::string LeftStrMbcs(std::string_view cp932, size_t maxBytes);

// Every blank and every full-width blank deleted.
std::string RemoveAllSpaces(std::string_view s);
// Full-width blanks become blanks; then characters up to U+0020 are trimmed
// from both ends.
std::string NormalizeSpacesTrim(std::string_view s);
std::string StripSpaces(std::string_view s);

// Position of the first `sub` in `s`; 0 when absent or either is empty.
int PosSafe(std::string_view sub, std::string_view s);
// Removes `sub` until none is left, searching from the start after each
// removal (pieces that meet and form `sub` go too).
std::string DeleteSubStr(std::string_view sub, std::string_view s);
// Replaces `oldText` by `newText`, searching from the start after each
// replacement until none is left. When `newText` contains `oldText` that
// would never end, so then the text is replaced in one left-to-right pass.
std::string ReplaceSubStr(std::string_view s, std::string_view oldText, std::string_view newText);
// Blanks and full-width blanks removed at the left end when `side` is empty
// or holds "L"/"l", at the right end when it is empty or holds "R"/"r".
std::string TrimBlanks(std::string_view s, std::string_view side = {});

// False for U+0000-U+007E and the half-width katakana U+FF61-U+FF9F.
bool IsDoubleByteChar(char32_t ch) noexcept;
std::string DeleteDoubleByteChars(std::string_view s);
// Each double-byte character becomes one blank, so positions are kept.
std::string BlankDoubleByteChars(std::string_view s);
// "-" first when the text holds one anywhere, then its ASCII digits in order
// and its first "."; "0" when that leaves nothing or a lone "-".
std::string CleanNumberText(std::string_view s);

std::string HiraganaToKatakana(std::string_view s);
// Mode 1: ASCII only; 2: katakana only; anything else: both.
std::string HalfToFullWidth(std::string_view s, int mode);
std::string FullToHalfWidth(std::string_view s, int mode);

}  // namespace app
