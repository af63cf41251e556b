#include "engine/storage/errors/error_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

template <class F>
TErrorContext ContextOf(F&& raise) {
  try {
    raise();
  } catch (const EKORVALEngineError& e) {
    return TErrorContext{e.ErrorCode(), e.OSErrorCode(), e.OSErrno(), 0, {}};
  }
  ADD_FAILURE() << "no engine error raised";
  return {};
}

// A file call fails in one thread; before that thread raises, another thread
// raises an error of its own. Each error carries its own thread's failure.
TEST(ErrorContext, PendingOSErrorStaysWithTheThreadThatFailed) {
  TEngineErrors errors;
  ASSERT_EQ(errors.OSError(ENOENT), KORVAL_OSENOENT);

  TErrorContext other;
  TErrorContext otherWithItsOwn;
  std::thread thread([&] {
    other = ContextOf([&] { errors.RaiseError(KORVAL_KEYVIOL); });
    errors.OSError(EXDEV);
    otherWithItsOwn = ContextOf([&] { errors.RaiseError(KORVAL_OSENOTSAM); });
  });
  thread.join();
  EXPECT_EQ(other.OSErrorNumber, 0);
  EXPECT_EQ(other.OSErrno, 0);
  EXPECT_EQ(otherWithItsOwn.OSErrorNumber, KORVAL_OSENOTSAM);
  EXPECT_EQ(otherWithItsOwn.OSErrno, EXDEV);

  const TErrorContext mine = ContextOf([&] { errors.RaiseError(KORVAL_OSENOENT); });
  EXPECT_EQ(mine.OSErrorNumber, KORVAL_OSENOENT);
  EXPECT_EQ(mine.OSErrno, ENOENT);
}

// A failure recorded on one context is not taken by a raise on another.
TEST(ErrorContext, PendingOSErrorBelongsToItsContext) {
  TEngineErrors first;
  TEngineErrors second;
  first.OSError(EACCES);
  const TErrorContext elsewhere = ContextOf([&] { second.RaiseError(KORVAL_READERR); });
  EXPECT_EQ(elsewhere.OSErrorNumber, 0);
  second.OSError(ENOSPC);
  const TErrorContext here = ContextOf([&] { second.RaiseError(KORVAL_OSUNKNOWN); });
  EXPECT_EQ(here.OSErrorNumber, KORVAL_OSUNKNOWN);
  EXPECT_EQ(here.OSErrno, ENOSPC);
}

}  // namespace
}  // namespace korval
