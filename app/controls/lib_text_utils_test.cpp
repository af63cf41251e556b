/*
 * Checks the text helpers with literal inputs and expected results: cutting by CP932 bytes,
 * removing blanks, searching from one, repeated replacement, cleaning numbers and converting
 * widths. The cases share no state, so their order does not matter. Only the byte-cutting case
 * feeds CP932 in; its results are compared with the same UTF-8 literals as elsewhere.
 */
#include "app/controls/lib_text_utils.h"

#include <gtest/gtest.h>

#include "platform/rtl/cp932.h"

namespace app {
namespace {

TEST(LibTextUtils, LeftStrMbcsNeverSplitsADoubleByteCharacter) {
  const std::string abc = rtl::Utf8ToCp932("ＡＢＣ");
  ASSERT_EQ(abc.size(), 6u);
  // Each letter takes two bytes, so a limit of 3 falls inside Ｂ and the whole letter is dropped.
  EXPECT_EQ(LeftStrMbcs(abc, 3), "Ａ");
  EXPECT_EQ(LeftStrMbcs(abc, 4), "ＡＢ");
  // One byte each for a and ｱ leaves one byte, too little for 表.
  EXPECT_EQ(LeftStrMbcs(rtl::Utf8ToCp932("aｱ表b"), 3), "aｱ");
  EXPECT_EQ(LeftStrMbcs(abc, 0), "");
}

TEST(LibTextUtils, BlanksAreRemovedNormalisedAndTrimmed) {
  EXPECT_EQ(RemoveAllSpaces(" a　b c　"), "abc");
  EXPECT_EQ(StripSpaces(" a　b c　"), "abc");
  EXPECT_EQ(NormalizeSpacesTrim("　\t a　b \r\n"), "a b");
  struct Case {
    const char* side;
    const char* expected;
  };
  // An empty side trims both ends, and the letter's case is ignored.
  const Case cases[] = {{"", "ａ"}, {"R", "　ａ"}, {"r", "　ａ"}, {"L", "ａ　 "}, {"LR", "ａ"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks("　ａ　 ", c.side), c.expected) << c.side;
  }
}

TEST(LibTextUtils, PosSafeCountsCharactersFromOne) {
  EXPECT_EQ(PosSafe("円", "¥9,870円"), 7);
  EXPECT_EQ(PosSafe("b", "abc"), 2);
  EXPECT_EQ(PosSafe("", "abc"), 0);
  EXPECT_EQ(PosSafe("a", ""), 0);
  EXPECT_EQ(PosSafe("x", "abc"), 0);
}

TEST(LibTextUtils, DeleteAndReplaceSearchAgainFromTheStart) {
  EXPECT_EQ(DeleteSubStr("ab", "aabbc"), "c");  // "a[ab]b" leaves "ab", removed too
  EXPECT_EQ(DeleteSubStr("", "abc"), "abc");
  // The first replacement leaves "ab", which is found again and becomes "a"; a single pass would
  // stop at "ab".
  EXPECT_EQ(ReplaceSubStr("abb", "ab", "a"), "a");
  EXPECT_EQ(ReplaceSubStr("a　b　　c", "　　", "　"), "a　b　c");
  EXPECT_EQ(ReplaceSubStr("abc", "", "x"), "abc");
}

TEST(LibTextUtils, ReplacementHoldingTheOldTextIsOnePassInsteadOfEndless) {
  EXPECT_EQ(ReplaceSubStr("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(ReplaceSubStr("株式会社", "会社", "会社名"), "株式会社名");
}

TEST(LibTextUtils, DoubleByteCharactersAreDeletedOrBlankedByPosition) {
  EXPECT_FALSE(IsDoubleByteChar(U'~'));
  EXPECT_FALSE(IsDoubleByteChar(U'ｱ'));
  EXPECT_FALSE(IsDoubleByteChar(U'\uFF9F'));
  EXPECT_TRUE(IsDoubleByteChar(U'\u007F'));
  EXPECT_TRUE(IsDoubleByteChar(U'¥'));
  EXPECT_TRUE(IsDoubleByteChar(U'あ'));
  EXPECT_EQ(DeleteDoubleByteChars("aあｱ１b"), "aｱb");
  EXPECT_EQ(BlankDoubleByteChars("aあｱ１b"), "a ｱ b");
}

TEST(LibTextUtils, CleanNumberText) {
  // A minus anywhere moves to the front, only the first point stays, full-width digits are
  // dropped, and text without digits gives 0.
  const std::pair<const char*, const char*> cases[] = {
      {"¥9,870円", "9870"}, {"12-3", "-123"}, {"1.2.3", "1.23"}, {"", "0"},
      {"-", "0"},           {"１２3", "3"},   {"-.5", "-.5"},    {"abc", "0"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(CleanNumberText(input), expected) << input;
}

TEST(LibTextUtils, WidthConversions) {
  // The mode works as flags: 1 for ASCII, 2 for kana, 3 for both. ﾊ and its mark ﾟ merge into one
  // パ.
  EXPECT_EQ(HalfToFullWidth("ﾊﾟｿｺﾝ-1", 3), "パソコン―１");
  EXPECT_EQ(HalfToFullWidth("ｶﾞﾂﾞﾊﾞﾋﾟｳﾞｱﾟ", 3), "ガヅバピウ゛ア゜");
  EXPECT_EQ(HalfToFullWidth(R"(a "'\)", 3), "ａ　″′￥");
  EXPECT_EQ(HalfToFullWidth("aｱ", 1), "ａｱ");
  EXPECT_EQ(HalfToFullWidth("aｱ", 2), "aア");
  EXPECT_EQ(HalfToFullWidth("｡｢｣､･ｦｧｯｰﾝ", 3), "。「」、・ヲァッーン");
  EXPECT_EQ(FullToHalfWidth("ガ", 3), "ｶﾞ");
  EXPECT_EQ(FullToHalfWidth("パソコン―１", 3), "ﾊﾟｿｺﾝ-1");
  EXPECT_EQ(FullToHalfWidth("ヮヰヱヴヵヶ", 3), "ヮヰヱヴヵヶ");
  EXPECT_EQ(FullToHalfWidth("＂＇－＼", 3), "＂＇－＼");
  EXPECT_EQ(FullToHalfWidth("　〜−″′￥＠｜", 3), R"( ~-"'\@|)");
  EXPECT_EQ(FullToHalfWidth("ＡガＡ", 1), "AガA");
  EXPECT_EQ(FullToHalfWidth("ＡガＡ", 2), "ＡｶﾞＡ");
  EXPECT_EQ(HiraganaToKatakana("ぁあんゔ漢"), "ァアンゔ漢");
}

TEST(LibTextUtils, Utf8DecodingCountsCodePoints) {
  EXPECT_EQ(CharLength("a表ｱ𠮷"), 4u);
  EXPECT_EQ(LeftChars("a表ｱ", 2), "a表");
  EXPECT_EQ(RightChars("a表ｱ", 2), "表ｱ");
  // 0xFF cannot occur in UTF-8, so it decodes to the replacement character.
  EXPECT_EQ(ToUtf8(ToUtf32("\xff")), "\uFFFD");
}

}  // namespace
}  // namespace app
