/*
 * Throws derived exceptions and catches them by a base type; the UTF-8 message must come back
 * unchanged from what() and Message().
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, HierarchyAndMessage) {
  try {
    throw rtl::EDatabaseError("表がありません");
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "表がありません");
    EXPECT_EQ(e.Message(), "表がありません");
  }
  EXPECT_THROW(throw rtl::EAbort(), std::exception);
  EXPECT_THROW(throw rtl::EConvertError("'x' is not a valid integer value"), rtl::Exception);
}

}  // namespace
