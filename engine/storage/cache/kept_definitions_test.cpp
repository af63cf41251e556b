#include "engine/storage/cache/kept_definitions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace korval {
namespace {

constexpr size_t HeaderBytes = 4;
using TKept = TKeptDefinitions<std::array<int, 2>, HeaderBytes>;

const TFileIdentity File{1, 2, 3, 4};
const std::array<uint8_t, HeaderBytes> Header{1, 2, 3, 4};

// A cold open: definitions read, the header read again under the lock, the
// block read again under it (`blockNow`), then confirmed. Returns whether
// the next open of the same file and header is served.
bool KeptAfterColdOpen(const std::vector<uint8_t>& blockThen, const std::vector<uint8_t>& blockNow,
                       const std::array<uint8_t, HeaderBytes>& headerNow) {
  TKept kept;
  EXPECT_EQ(kept.Opened(File, Header), nullptr);
  kept.ReadBytes(blockThen);
  kept.Read({7, 8});
  kept.HeaderRead(headerNow);
  EXPECT_TRUE(kept.NeedsRecheck());
  kept.Recheck(blockNow);
  kept.Confirm();
  const std::array<int, 2>* served = kept.Opened(File, Header);
  if (served != nullptr) {
    EXPECT_EQ(*served, (std::array<int, 2>{7, 8}));
    // A served open reads nothing, so has nothing to check again.
    EXPECT_FALSE(kept.NeedsRecheck());
  }
  return served != nullptr;
}

// Definitions read before the read lock are kept only when both the header
// and the block read the same under it: a writer caught between writing
// its header and its definition block leaves the block differing.
TEST(KeptDefinitionsTest, KeepsWhatAColdOpenReadOnlyWhenHeaderAndBlockStillReadSo) {
  const std::vector<uint8_t> block{9, 9, 9};
  EXPECT_TRUE(KeptAfterColdOpen(block, block, Header));
  EXPECT_FALSE(KeptAfterColdOpen(block, {9, 9, 8}, Header));  // block rewritten
  EXPECT_FALSE(KeptAfterColdOpen(block, {9, 9}, Header));     // block of another size
  EXPECT_FALSE(KeptAfterColdOpen(block, block, {1, 2, 3, 5}));  // header rewritten
}

TEST(KeptDefinitionsTest, ServesOnlyTheSameFileWithTheSameHeader) {
  TKept kept;
  kept.Opened(File, Header);
  const std::vector<uint8_t> block{1};
  kept.ReadBytes(block);
  kept.Read({5, 6});
  kept.HeaderRead(Header);
  kept.Recheck(block);
  kept.Confirm();
  TFileIdentity later = File;
  later.ChangedNanoseconds += 1;
  EXPECT_EQ(kept.Opened(later, Header), nullptr);
  kept.Forget();
  EXPECT_EQ(kept.Opened(File, Header), nullptr);
}

// Definitions are known checked when served only if the open that kept them
// passed the checks, and then in the form the checks left them.
TEST(KeptDefinitionsTest, ServesDefinitionsAsCheckedOnlyWhenTheKeepingOpenPassedTheChecks) {
  const std::vector<uint8_t> block{3};
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    TKept kept;
    kept.Opened(File, Header);
    kept.ReadBytes(block);
    kept.Read({1, 2});
    if (checked) kept.Examined({1, 3});
    kept.HeaderRead(Header);
    kept.Recheck(block);
    kept.Confirm();
    const std::array<int, 2>* served = kept.Opened(File, Header);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(*served, (std::array<int, 2>{1, checked ? 3 : 2}));
    EXPECT_EQ(kept.ServedExamined(), checked);
    // A served open's own checks change nothing kept.
    kept.Examined({4, 4});
    kept.HeaderRead(Header);
    kept.Confirm();
    EXPECT_EQ(*kept.Opened(File, Header), (std::array<int, 2>{1, checked ? 3 : 2}));
    // Another header: nothing served, nothing known.
    const std::array<uint8_t, HeaderBytes> other{1, 2, 3, 5};
    EXPECT_EQ(kept.Opened(File, other), nullptr);
    EXPECT_FALSE(kept.ServedExamined());
  }
}

}  // namespace
}  // namespace korval
