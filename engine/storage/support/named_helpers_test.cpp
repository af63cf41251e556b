/*
 * Checks the helpers in three groups: flag bits with minima and maxima, then buffers, lists and
 * number texts, then sections and events held through pointers. The cases favour the limits of
 * each type and the calls made without an object.
 */
#include "engine/storage/support/named_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace korval {
namespace {

TEST(NamedHelpers, FlagsMinimaAndMaxima) {
  int32_t flags = 0;
  AssignFlagBit(flags, 3, true);
  AssignFlagBit(flags, 31, true);
  // Bit 3 is 8 and bit 31 is the sign bit, so the word is negative and is compared through a cast.
  EXPECT_EQ(flags, static_cast<int32_t>(0x80000008u));
  EXPECT_TRUE(TestFlagBit(flags, 3));
  EXPECT_TRUE(TestFlagBit(flags, 35));  // modulo 32
  EXPECT_FALSE(TestFlagBit(flags, 4));
  // 35 & 31 is 3, so this clears bit 3 and leaves bit 31.
  AssignFlagBit(flags, 35, false);
  EXPECT_EQ(flags, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(IntegerMax(-1, 3), 3);
  EXPECT_EQ(LargeIntMin(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(WordMax(65535, 1), 65535);
  EXPECT_EQ(SmallIntMin(-32768, 32767), -32768);
  EXPECT_EQ(FloatMax(-1.5, -2.5), -1.5);
  EXPECT_EQ(ByteMin(0, 255), 0);
}

TEST(NamedHelpers, BuffersListsAndTexts) {
  uint8_t fill[4] = {1, 2, 3, 4};
  ZeroFillBytes(fill, 3);
  EXPECT_EQ(fill[2], 0);
  EXPECT_EQ(fill[3], 4);

  int x = 1, y = 2;
  std::vector<int*> source{&x, &y};
  // Two items with room for 50: the copy has to carry the capacity over as well as the items.
  source.reserve(50);
  std::vector<int*> dest{&y};
  CopyPointerList(source, dest);
  EXPECT_EQ(dest, source);
  EXPECT_GE(dest.capacity(), 50u);

  EXPECT_EQ(IntToAnsiStr(-5), "-5");
  EXPECT_EQ(Int64ToAnsiStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FloatToAnsiStr(1.5), "1.5");
}

// The pointer forms of sections and events: what each does with no object,
// and that freeing empties the reference.
TEST(NamedHelpers, SectionsAndEventsThroughPointers) {
  auto section = AllocCriticalSection();
  ASSERT_NE(section, nullptr);
  EnterSection(*section);
  bool otherGotIt = true;
  // Tried from a second thread while this one holds the section. The join comes before the check,
  // so the result is read without a race.
  std::thread([&] { otherGotIt = section->TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveSection(*section);
  FreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);

  auto event = CreateAutoEvent();
  EXPECT_EQ(WaitForEventSignal(event.get(), 0), EventTimedOut) << "created not signalled";
  EXPECT_TRUE(SignalEvent(event.get()));
  EXPECT_EQ(WaitForEventSignal(event.get(), 0), EventSignalled);
  CloseEventHandle(event);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(WaitForEventSignal(nullptr, 0), EventWaitFailed);
  EXPECT_FALSE(SignalEvent(nullptr));
}

}  // namespace
}  // namespace korval
