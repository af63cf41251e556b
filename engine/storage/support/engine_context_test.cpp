/*
 * Checks that installing a context hands back the previous one, and that with none installed all
 * four services read as null.
 */
#include "engine/storage/support/engine_context.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

TEST(EngineContext, InstallingReturnsThePreviousContext) {
  // Remembers whatever was installed before, so that the last exchange can put it back.
  const TEngineContext* outer = InstallEngineContext(nullptr);
  const TEngineContext& none = ActiveEngineContext();
  EXPECT_EQ(none.Errors, nullptr);
  EXPECT_EQ(none.FileRegistry, nullptr);
  EXPECT_EQ(none.Hooks, nullptr);
  EXPECT_EQ(none.Locales, nullptr);

  const TEngineContext first;
  const TEngineContext second;
  EXPECT_EQ(InstallEngineContext(&first), nullptr);
  EXPECT_EQ(&ActiveEngineContext(), &first);
  EXPECT_EQ(InstallEngineContext(&second), &first);
  EXPECT_EQ(&ActiveEngineContext(), &second);
  EXPECT_EQ(InstallEngineContext(outer), &second);
}

}  // namespace
}  // namespace korval
