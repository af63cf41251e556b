// The groups' hash table: numbers in the order keys were first seen, kept
// across the table's growth, and keys told apart by every byte and by their
// length (a key and its prefixes, keys holding zero bytes, the empty key).

#include "engine/sql/statement/group_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korval {
namespace {

TEST(GroupIndex, NumbersKeysInTheOrderFirstSeenThroughGrowth) {
  std::vector<std::string> keys = {"", std::string(1, '\0'), std::string(2, '\0'), "a",
                                   std::string("a\0", 2)};
  // Prefixes of one another, and keys that differ only in their last byte
  // past eight bytes (the hash reads them a word at a time).
  for (int length = 1; length <= 40; ++length) keys.push_back(std::string(length, 'x'));
  for (int i = 0; i < 3000; ++i) keys.push_back("account-" + std::to_string(i));
  for (char last = 'a'; last <= 'z'; ++last) keys.push_back(std::string("12345678abcdefg") + last);
  TGroupIndex index;
  for (size_t n = 0; n < keys.size(); ++n) {
    ASSERT_EQ(index.FindOrAdd(keys[n]), n) << "key " << n;
    // Found again at once, and the first key after every growth.
    ASSERT_EQ(index.FindOrAdd(keys[n]), n) << "key " << n;
    ASSERT_EQ(index.FindOrAdd(keys[0]), 0u) << "after key " << n;
  }
  EXPECT_EQ(index.Count(), keys.size());
  for (size_t n = keys.size(); n-- > 0;) ASSERT_EQ(index.FindOrAdd(keys[n]), n) << "key " << n;
  EXPECT_EQ(index.Count(), keys.size());
}

}  // namespace
}  // namespace korval
