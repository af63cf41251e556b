#include "engine/sql/statement/join_key_lookup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korval {
namespace {

std::vector<int32_t> Places(std::span<const int32_t> found) { return {found.begin(), found.end()}; }

// Random keys against a plain scan of them: every key, and texts that are
// not there (one byte changed, cut short, grown by a zero byte), finds the
// places of the equal keys in order. Short alphabets and lengths 0 to 19
// make many duplicates and texts that differ in one byte at every place of
// the hashed words.
TEST(JoinKeyLookup, FindsWhatAScanFinds) {
  std::mt19937 random(26);
  for (const int rows : {0, 1, 7, 400, 3000}) {
    std::vector<std::string> texts;
    std::vector<long double> numbers;
    std::vector<bool> nulls;
    TJoinKeyLookup lookup;
    for (int place = 0; place < rows; ++place) {
      std::string text(random() % 20, '\0');
      for (char& c : text) c = static_cast<char>("ab\0\x81\xff"[random() % 5]);
      texts.push_back(text);
      numbers.push_back(static_cast<long double>(static_cast<int>(random() % 50) - 25) / 4);
      nulls.push_back(random() % 10 == 0);
    }
    // The texts in one lookup, the numbers in another, NULLs in both.
    TJoinKeyLookup byNumber;
    for (int place = 0; place < rows; ++place) {
      if (nulls[place]) {
        lookup.AddNull(place);
        byNumber.AddNull(place);
        continue;
      }
      lookup.AddText(texts[place], place);
      byNumber.AddNumber(numbers[place], place);
    }
    lookup.Build();
    byNumber.Build();
    const auto scanText = [&](const std::string& text) {
      std::vector<int32_t> found;
      for (int place = 0; place < rows; ++place)
        if (!nulls[place] && texts[place] == text) found.push_back(place);
      return found;
    };
    std::vector<std::string> probes = {"", "a", "ab", std::string(19, 'b')};
    std::vector<int32_t> nullPlaces;
    for (int place = 0; place < rows; ++place) {
      if (nulls[place]) nullPlaces.push_back(place);
      const std::string& text = texts[place];
      probes.push_back(text);
      probes.push_back(text + '\0');
      if (!text.empty()) {
        probes.push_back(text.substr(0, text.size() - 1));
        std::string changed = text;
        changed[random() % changed.size()] ^= 0x20;
        probes.push_back(changed);
      }
    }
    for (const std::string& probe : probes)
      ASSERT_EQ(Places(lookup.FindText(probe)), scanText(probe)) << rows << " rows";
    for (int n = -30; n <= 30; ++n) {
      const long double value = static_cast<long double>(n) / 4;
      std::vector<int32_t> found;
      for (int place = 0; place < rows; ++place)
        if (!nulls[place] && numbers[place] == value) found.push_back(place);
      ASSERT_EQ(Places(byNumber.FindNumber(value)), found) << rows << " rows";
    }
    EXPECT_EQ(lookup.NullPlaces(), nullPlaces);
    EXPECT_EQ(byNumber.NullPlaces(), nullPlaces);
    EXPECT_TRUE(Places(lookup.FindNumber(0)).empty());
    EXPECT_TRUE(Places(byNumber.FindText("a")).empty());
  }
}

// A lookup cleared and built again holds only the new keys.
TEST(JoinKeyLookup, ClearForgetsTheLastExecution) {
  TJoinKeyLookup lookup;
  lookup.AddText("11110", 0);
  lookup.AddNumber(3, 1);
  lookup.AddNull(2);
  lookup.Build();
  lookup.Clear();
  lookup.AddText("11120", 0);
  lookup.AddText("11120", 1);
  lookup.Build();
  EXPECT_TRUE(lookup.FindText("11110").empty());
  EXPECT_TRUE(lookup.FindNumber(3).empty());
  EXPECT_TRUE(lookup.NullPlaces().empty());
  EXPECT_EQ(Places(lookup.FindText("11120")), (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace korval
