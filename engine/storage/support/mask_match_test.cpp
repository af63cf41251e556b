#include "engine/storage/support/mask_match.h"

#include <gtest/gtest.h>

#include <string>

namespace korval {
namespace {

struct MaskCase {
  const char* text;
  const char* mask;
  bool sqlMode;
  const char* escape;
  bool caseSensitive;
  bool matches;
};

// CP932 characters whose trail bytes look like ASCII characters.
#define A_KATA "\x83\x41"  // ア (trail "A")
#define SO "\x83\x5C"      // ソ (trail "\")
#define YO "\x97\x5D"      // 余 (trail "]")
#define HYO "\x95\x5C"     // 表 (trail "\")
#define BAR "\x81\x5B"     // ー (trail "[")
#define KU "\x83\x4E"      // ク (trail "N")
#define HA "\x83\x6E"      // ハ (trail "n")

TEST(MatchesMask, FileMode) {
  const MaskCase cases[] = {
      {"Customer.dat", "*.dat", false, "", false, true},
      {"Customer.dat", "C*", false, "", false, true},
      {"Customer.dat", "?ustomer.dat", false, "", false, false},  // no single wildcard
      {"Customer.dat", "*", false, "", false, true},
      {"", "*", false, "", false, true},
      {"", "", false, "", false, true},
      {"a", "", false, "", false, false},
      {"", "a", false, "", false, false},
      {"CUSTOMER.DAT", "customer.dat", false, "", false, true},
      {"CUSTOMER.DAT", "customer.dat", false, "", true, false},
      {"abc", "a*c", false, "", true, true},
      {"abcbc", "a*bc", false, "", true, true},
      {"abcbd", "a*bc", false, "", true, false},
      {"ab", "a**b", false, "", true, true},
      {"a%b", "a%b", false, "", true, true},  // "%" is literal in file mode
      {"axb", "a%b", false, "", true, false},
      {"a_b", "a_b", false, "", true, true},  // "_" is literal in file mode
      {"axb", "a_b", false, "", true, false},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MatchesMask(c.text, c.mask, c.sqlMode, c.escape, c.caseSensitive), c.matches)
        << "text '" << c.text << "' mask '" << c.mask << "'";
  }
}

TEST(MatchesMask, SqlMode) {
  const MaskCase cases[] = {
      {"abc", "a_c", true, "", true, true},
      {"ac", "a_c", true, "", true, false},
      {"abbc", "a_c", true, "", true, false},
      {"abc", "%", true, "", true, true},
      {"", "%", true, "", true, true},
      {"abc", "abc%", true, "", true, true},
      {"abc", "abc%%", true, "", true, true},  // trailing runs match nothing too
      {"", "%%", true, "", true, true},
      {"", "_", true, "", true, false},
      {"abc", "%b%", true, "", true, true},
      {"abc", "%d%", true, "", true, false},
      {"Hello", "h%O", true, "", false, true},
      {"Hello", "h%O", true, "", true, false},
      {"a*c", "a*c", true, "", true, true},  // "*" is literal in SQL mode
      {"abc", "a*c", true, "", true, false},
      // Escapes.
      {"50%", "50\\%", true, "\\", true, true},
      {"500", "50\\%", true, "\\", true, false},
      {"50%x", "50\\%", true, "\\", true, false},
      {"a_b", "a\\_b", true, "\\", true, true},
      {"axb", "a\\_b", true, "\\", true, false},
      {"a\\", "a\\", true, "\\", true, true},  // escape at the end is literal
      {"a\\b", "a\\\\b", true, "\\", true, true},
      {"50%", "50!%", true, "!", true, true},
      {"a!", "a!!", true, "!", true, true},
      {"50%", "50%", true, "", true, true},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MatchesMask(c.text, c.mask, c.sqlMode, c.escape, c.caseSensitive), c.matches)
        << "text '" << c.text << "' mask '" << c.mask << "' escape '" << c.escape << "'";
  }
}

TEST(MatchesMask, DoubleByteCharactersAreOneCharacter) {
  const MaskCase cases[] = {
      // A search for "A" must not match the trail byte of ア.
      {A_KATA, "%A%", true, "", false, false},
      {A_KATA, "%a%", true, "", false, false},
      {"x" A_KATA "A", "%A", true, "", true, true},
      {A_KATA, "_", true, "", true, true},  // one character, two bytes
      {A_KATA, "__", true, "", true, false},
      {A_KATA A_KATA, "_" A_KATA, true, "", true, true},
      // A trail byte "\" is not the escape character.
      {SO "%", SO "%", true, "\\", true, true},
      {SO "abc", SO "%", true, "\\", true, true},
      {HYO "x", HYO "_", true, "\\", true, true},
      // Mask trail bytes that look like wildcards or escapes stay literal.
      {"[" YO "]", "[" YO "]", true, "", true, true},
      {"[" YO "]", "[" YO "%", true, "", true, true},
      // A lead byte and "_" (a valid trail byte) are one literal character.
      {"\x97_", "\x97_", true, "", true, true},
      {"\x97\x41", "\x97_", true, "", true, false},
      // A lead byte before "%" (no trail byte) is a character of its own.
      {"\x97"
       "0yz",
       "\x97%", true, "", true, true},
      {"\x97_", "\x97%", true, "", true, false},
      // Trail bytes never fold: ク (83 4E) and 83 6E are different characters.
      {KU, HA, true, "", false, false},
      {KU, KU, true, "", false, true},
      // A double-byte escape character.
      {"50%", "50" BAR "%", true, BAR, true, true},
      // File mode steps by character too.
      {"C:\\" HYO "\\", "*" HYO "\\", false, "", false, true},
      {HYO, "*\\", false, "", false, false},
      // A lone lead byte at the end of the text is a character of its own.
      {"ab\x83", "ab_", true, "", true, true},
      {"ab\x83", "ab%", true, "", true, true},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MatchesMask(c.text, c.mask, c.sqlMode, c.escape, c.caseSensitive), c.matches)
        << "mask '" << c.mask << "'";
  }
}

TEST(MatchesMask, MegabyteTextDoesNotExhaustTheStack) {
  std::string text(1 << 20, 'a');
  EXPECT_TRUE(MatchesMask(text, "%", true, "", true));
  EXPECT_TRUE(MatchesMask(text, "%a", true, "", true));
  EXPECT_TRUE(MatchesMask(text, "a%a%a", true, "", true));
  EXPECT_FALSE(MatchesMask(text, "%b", true, "", true));
  EXPECT_FALSE(MatchesMask(text, "*b*", false, "", false));
  text.push_back('b');
  EXPECT_TRUE(MatchesMask(text, "*b", false, "", false));
  EXPECT_TRUE(MatchesMask(text, "%a_", true, "", true));
  EXPECT_FALSE(MatchesMask(text, "a*a", false, "", true));
  std::string kana;
  for (int i = 0; i < (1 << 19); ++i) kana += A_KATA;
  EXPECT_TRUE(MatchesMask(kana, "%" A_KATA, true, "", false));
  EXPECT_FALSE(MatchesMask(kana, "%A%", true, "", false));
}

}  // namespace
}  // namespace korval
