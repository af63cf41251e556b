#include "engine/storage/values/key_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/engine_context_scope.h"
#include "engine/storage/values/locale_collation.h"

namespace korval {
namespace {

#define A_KATA "\x83\x41"  // ア: trail byte "A"
#define HA "\x83\x6E"      // ハ: trail byte "n"
#define HYO "\x95\x5C"     // 表: trail byte "\"

TEST(CompareKeyBytes, OrderDescendingAndNil) {
  const uint8_t a[] = {0x01, 0x80, 0x00};
  const uint8_t b[] = {0x01, 0x7F, 0xFF};
  EXPECT_EQ(CompareKeyBytes(a, b, 3, false), 1);  // unsigned: 80 > 7F
  EXPECT_EQ(CompareKeyBytes(b, a, 3, false), -1);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareKeyBytes(a, b, 1, false), 0);
  EXPECT_EQ(CompareKeyBytes(a, b, 1, true), 0);  // descending inverts only differences
  EXPECT_EQ(CompareKeyBytes(a, a, 0, false), 0);
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 3, false), 1);
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 3, true), 1);
}

// The word-wise comparison against memcmp's order: every length up to 40
// (whole words, word tails, half words, single bytes), a single difference
// at every position in both directions (bytes differing in the high bit
// among them), at unaligned starts, and runs differing at two positions
// where the first must decide.
TEST(CompareBytesUnsigned, OrderOfMemcmpAtEveryLengthAndPosition) {
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  std::vector<uint8_t> left(48), right(48);
  for (size_t i = 0; i < left.size(); ++i) left[i] = uint8_t(i * 37 + 11);
  const std::pair<uint8_t, uint8_t> differences[] = {{0x00, 0x01}, {0x7F, 0x80}, {0xFE, 0xFF}};
  for (size_t offset : {size_t{0}, size_t{3}}) {
    for (size_t length = 0; length <= 40; ++length) {
      const uint8_t* l = left.data() + offset;
      std::copy(left.begin(), left.end(), right.begin());
      EXPECT_EQ(CompareBytesUnsigned(l, right.data() + offset, length), 0) << length;
      for (size_t at = 0; at < length; ++at) {
        for (const auto& [low, high] : differences) {
          std::copy(left.begin(), left.end(), right.begin());
          uint8_t* r = right.data() + offset;
          const uint8_t saved = left[offset + at];
          left[offset + at] = low;
          r[at] = high;
          if (at + 1 < length) r[length - 1] = uint8_t(l[length - 1] - 1);  // later, opposite
          EXPECT_EQ(CompareBytesUnsigned(l, r, length), sign(std::memcmp(l, r, length)))
              << "length " << length << " at " << at;
          EXPECT_EQ(CompareBytesUnsigned(l, r, length), -1) << "length " << length << " at " << at;
          EXPECT_EQ(CompareBytesUnsigned(r, l, length), 1) << "length " << length << " at " << at;
          left[offset + at] = saved;
        }
      }
    }
  }
}

TEST(CompareLocaleStr, BuiltInLocale) {
  struct Case {
    std::string_view left, right;
    size_t maxLen;
    bool caseInsensitive;
    int expected;
  };
  using namespace std::literals;
  const Case cases[] = {
      {"abc", "ABC", 0, true, 0},
      {"abc", "ABC", 0, false, 1},
      {"ab", "abc", 0, false, -1},  // the terminator is compared
      {"ab", "abc", 0, true, -1},
      {"abc", "ab", 0, false, 1},
      {"ab", "abc", 2, false, 0},  // only the first two bytes
      {"abd", "abc", 2, false, 0},
      {"abd", "abc", 3, false, 1},
      {"ab", "abc", 3, false, -1},
      {"", "", 0, false, 0},
      {"", "a", 0, true, -1},
      {"a\xE0", "a\x7F", 0, false, 1},        // unsigned bytes
      {"ab\0xx"sv, "ab\0yy"sv, 0, false, 0},  // a text ends at its zero byte
      {"ab\0xx"sv, "ab\0yy"sv, 5, false, 0},
      {"ab\0xx"sv, "ab"sv, 0, true, 0},
      // Trail bytes never fold: ハ (83 6E) stays above ク (83 4E).
      {HA, "\x83\x4E", 0, true, 1},
      {A_KATA, "\x83\x61", 0, true, -1},
      // A letter after a double-byte character still folds.
      {HA "a", HA "A", 0, true, 0},
      {HYO "x", HYO "X", 0, true, 0},
      // The same offset can be a trail byte on one side and a letter on the other.
      {"\x83"
       "a",
       "aa", 0, true, 1},
      {"x\x83"
       "a",
       "xA"
       "a",
       0, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareLocaleStr(0, c.left, c.right, c.maxLen, c.caseInsensitive), c.expected)
        << "'" << c.left << "' vs '" << c.right << "' max " << c.maxLen;
  }
}

TEST(CaseMapping, BuiltInLocaleFoldsAsciiLettersOnly) {
  std::string text = "abc" HA "xyz" A_KATA "q" HYO "n";
  LocaleUpperCase(0, text);
  EXPECT_EQ(text, "ABC" HA "XYZ" A_KATA "Q" HYO "N");
  LocaleLowerCase(0, text);
  EXPECT_EQ(text, "abc" HA "xyz" A_KATA "q" HYO "n");
  // Only up to the terminator.
  char buffer[] = {'a', 0, 'b', 'c'};
  LocaleUpperCase(0, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, 4), std::string("A\0bc", 4));
  // A lone lead byte at the end does not swallow anything; a lead byte
  // before a byte that cannot be a trail byte stands alone.
  std::string lone = "a\x83";
  LocaleUpperCase(0, lone);
  EXPECT_EQ(lone, "A\x83");
}

TEST(CharacterHelpers, CharsMbCharsAndSkip) {
  EXPECT_EQ(CompareLocaleChars(0, 'a', 'b'), -1);
  EXPECT_EQ(CompareLocaleChars(0, 0xE0, 0x7F), 1);
  EXPECT_EQ(CompareLocaleChars(0, 'x', 'x'), 0);
  // Locale 0 compares the first bytes only.
  EXPECT_EQ(CompareMBChars(0, A_KATA, HA), 0);
  EXPECT_EQ(CompareMBChars(0, "a", "b"), -1);

  const char* text = HYO "a";
  const char* p = text;
  SkipMBChar(true, p);
  EXPECT_EQ(p, text + 2);
  SkipMBChar(true, p);
  EXPECT_EQ(p, text + 3);
  SkipMBChar(true, p);  // at the terminator: stays
  EXPECT_EQ(p, text + 3);
  p = text;
  SkipMBChar(false, p);
  EXPECT_EQ(p, text + 1);
  const char* lone = "\x83";
  p = lone;
  SkipMBChar(true, p);  // never past the terminator
  EXPECT_EQ(p, lone + 1);
}

TEST(SameLocaleStringLists, PairwiseWithoutCase) {
  const std::vector<std::string> a{"One", "two"};
  const std::vector<std::string> b{"ONE", "Two"};
  const std::vector<std::string> c{"ONE"};
  const std::vector<std::string> d{"ONE", "Three"};
  EXPECT_TRUE(SameLocaleStringLists(0, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, &a, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, nullptr, &a));
  EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
  EXPECT_FALSE(SameLocaleStringLists(0, &a, &c));
  EXPECT_FALSE(SameLocaleStringLists(0, &a, &d));
}

// A collation that orders texts backwards, so that a result can only come
// from it, never from the byte order.
class TReverseCollation : public TLocaleCollation {
public:
  int CompareStr(std::string_view left, std::string_view right, bool) const override {
    LastLeft = std::string(left);
    LastRight = std::string(right);
    const int r = left.compare(right);
    return r < 0 ? 1 : (r > 0 ? -1 : 0);
  }
  int CompareChars(uint8_t left, uint8_t right) const override {
    return left < right ? 1 : (left > right ? -1 : 0);
  }
  void UpperCase(char* text, size_t length) const override { std::fill(text, text + length, 'U'); }
  void LowerCase(char* text, size_t length) const override { std::fill(text, text + length, 'l'); }
  mutable std::string LastLeft, LastRight;
};

class TOneLocaleTable : public TLocaleTable {
public:
  const TLocaleCollation* FindCollation(int32_t localeID) const noexcept override {
    return localeID == 0x411 ? &Collation : nullptr;
  }
  TReverseCollation Collation;
};

TEST(LocaleCollation, ListedLocalesUseTheirCollationUnlistedAreRefused) {
  TOneLocaleTable table;
  std::optional<testing::TEngineContextScope> scope(std::in_place,
                                                    TEngineContext{.Locales = &table});
  EXPECT_EQ(CompareLocaleStr(0x411, "a", "b", 0, false), 1);
  EXPECT_EQ(CompareLocaleStr(0x411, std::string_view("abc\0zz", 6), "abcd", 2, false), 0);
  EXPECT_EQ(table.Collation.LastLeft, "ab");  // cut to MaxLen and at the zero byte
  EXPECT_EQ(table.Collation.LastRight, "ab");
  EXPECT_EQ(CompareLocaleStr(0x411, std::string_view("ab\0zz", 5), "abcd", 0, false), 1);
  EXPECT_EQ(table.Collation.LastLeft, "ab");
  EXPECT_EQ(table.Collation.LastRight, "abcd");
  EXPECT_EQ(CompareLocaleChars(0x411, 'a', 'b'), 1);
  EXPECT_EQ(CompareMBChars(0x411, "\x83\x41", "\x83\x42"), -1);  // trail bytes decide
  EXPECT_EQ(CompareMBChars(0x411, "\x83", "\x83\x42"), -1);      // an ended text first
  std::string text = "abc";
  LocaleUpperCase(0x411, text);
  EXPECT_EQ(text, "UUU");
  // Locale 0 never asks the table.
  EXPECT_EQ(CompareLocaleStr(0, "a", "b", 0, false), -1);

  // An unlisted locale is refused with the locale error, never sorted by bytes.
  auto expectLocaleError = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_CANNOTLOADLDDRV);
    }
  };
  expectLocaleError([] { CompareLocaleStr(0x407, "a", "b", 0, false); });
  expectLocaleError([&] { LocaleUpperCase(0x407, text); });
  EXPECT_EQ(text, "UUU");
  scope.reset();
  expectLocaleError([] { CompareLocaleChars(0x411, 'a', 'b'); });
}

}  // namespace
}  // namespace korval
