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
    return TErrorContext{e.ErrorCode(), e.OSErrorCode(), e.OSErrno(), e.SocketErrorCode(), {}};
  }
  ADD_FAILURE() << "no engine error raised";
  return {};
}

// A file call (or a socket) fails in one thread; before that thread raises,
// another thread raises an error of its own. Each error carries its own
// thread's failure.
TEST(ErrorContext, PendingErrorsStayWithTheThreadThatFailed) {
  TEngineErrors errors;
  ASSERT_EQ(errors.OSError(ENOENT), KORVAL_OSENOENT);
  errors.SetPendingSocketError(ECONNREFUSED);

  TErrorContext other;
  TErrorContext otherWithItsOwn;
  std::thread thread([&] {
    other = ContextOf([&] { errors.RaiseError(KORVAL_KEYVIOL); });
    errors.OSError(EXDEV);
    errors.SetPendingSocketError(ETIMEDOUT);
    otherWithItsOwn = ContextOf([&] { errors.RaiseError(KORVAL_OSENOTSAM); });
  });
  thread.join();
  EXPECT_EQ(other.OSErrorNumber, 0);
  EXPECT_EQ(other.OSErrno, 0);
  EXPECT_EQ(other.SocketErrorNumber, 0);
  EXPECT_EQ(otherWithItsOwn.OSErrorNumber, KORVAL_OSENOTSAM);
  EXPECT_EQ(otherWithItsOwn.OSErrno, EXDEV);
  EXPECT_EQ(otherWithItsOwn.SocketErrorNumber, ETIMEDOUT);

  const TErrorContext mine = ContextOf([&] { errors.RaiseError(KORVAL_OSENOENT); });
  EXPECT_EQ(mine.OSErrorNumber, KORVAL_OSENOENT);
  EXPECT_EQ(mine.OSErrno, ENOENT);
  EXPECT_EQ(mine.SocketErrorNumber, ECONNREFUSED);
}

// A failure recorded on one context is not taken by a raise on another.
TEST(ErrorContext, PendingErrorsBelongToTheirContext) {
  TEngineErrors first;
  TEngineErrors second;
  first.OSError(EACCES);
  first.SetPendingSocketError(ECONNRESET);
  const TErrorContext elsewhere = ContextOf([&] { second.RaiseError(KORVAL_READERR); });
  EXPECT_EQ(elsewhere.OSErrorNumber, 0);
  EXPECT_EQ(elsewhere.SocketErrorNumber, 0);
  second.OSError(ENOSPC);
  const TErrorContext here = ContextOf([&] { second.RaiseError(KORVAL_OSUNKNOWN); });
  EXPECT_EQ(here.OSErrorNumber, KORVAL_OSUNKNOWN);
  EXPECT_EQ(here.OSErrno, ENOSPC);
}

}  // namespace
}  // namespace korval
