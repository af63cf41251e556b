#include "platform/rtl/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/ascii.h"

namespace rtl {
namespace {

// Each case: the bytes, and the code point and size stepping takes first.
TEST(Utf8Test, DecodesWellFormedSequencesAndTakesAnyOtherByteAsOneReplacement) {
  struct TCase {
    std::string Bytes;
    char32_t Value;
    size_t Size;
  };
  const TCase cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE4\xBC\x9A", U'\u4F1A', 3},
      {"\xF0\x9F\x90\x9D", U'\U0001F41D', 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},      // a real U+FFFD keeps its three bytes
      {"\xC0\x80", 0xFFFD, 1},          // overlong
      {"\xE0\x80\x80", 0xFFFD, 1},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\xE4\xBC", 0xFFFD, 1},          // cut short
      {"\x80", 0xFFFD, 1},              // stray continuation byte
      {"\xFF", 0xFFFD, 1},
  };
  for (const TCase& c : cases) {
    const TCodePoint cp = DecodeUtf8At(c.Bytes, 0);
    EXPECT_EQ(cp.Value, c.Value) << c.Bytes;
    EXPECT_EQ(cp.Size, c.Size) << c.Bytes;
  }
  EXPECT_EQ(Utf8CharCount("a\xE4\xBC\x9A\xC0\x80z"), 5u);
}

TEST(Utf8Test, AppendingEveryLengthDecodesBack) {
  for (char32_t value :
       {U'\0', U'~', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string out = "x";
    AppendUtf8(out, value);
    const TCodePoint cp = DecodeUtf8At(out, 1);
    EXPECT_EQ(cp.Value, value);
    EXPECT_EQ(cp.Size, out.size() - 1);
  }
}

TEST(AsciiTest, FoldsAsciiLettersOnly) {
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(AsciiUpper(b), lower ? c - 0x20 : c) << c;
    EXPECT_EQ(AsciiLower(b), upper ? c + 0x20 : c) << c;
  }
  EXPECT_TRUE(SameTextAscii("TrUe", "TRUE"));
  EXPECT_FALSE(SameTextAscii("TRUE", "TRUE "));
  EXPECT_FALSE(SameTextAscii("\x83\x5C", "\x83\x7C"));  // no fold outside the letters
}

}  // namespace
}  // namespace rtl
