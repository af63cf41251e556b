/*
 * Raises errors through TEngineErrors and checks what the caught exception carries. The names
 * given to the raise, and whatever operating-system or socket error is pending, go into the stored
 * context, and the exception takes its own copy of that. Pending errors are kept per thread and
 * tagged with the object that recorded them, so OSError and the raise that reports it must run on
 * the same thread and the same TEngineErrors.
 */
#include "engine/storage/errors/engine_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/errors/error_messages.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/testing/engine_context_scope.h"

namespace korval {
namespace {

// Runs `raise` and returns the engine error it threw.
template <class F>
EKORVALEngineError Catch(F&& raise) {
  // Returning a copy lets the tests inspect the error after the handler has ended. An exception of
  // another type is not caught here and leaves the helper.
  try {
    raise();
  } catch (const EKORVALEngineError& e) {
    return e;
  }
  // ADD_FAILURE marks the test failed without stopping it, so a value still has to be returned;
  // code 0 with an empty context serves.
  ADD_FAILURE() << "no engine error raised";
  return EKORVALEngineError(0, TErrorContext{});
}

TEST(EngineError, RaiseCarriesTheContextAndTheMessage) {
  TEngineErrors errors;
  const EKORVALEngineError e = Catch([&] {
    errors.RaiseError(KORVAL_TRIGGERERROR, TErrorNames().Table("kamoku").Text("too late"));
  });
  EXPECT_EQ(e.ErrorCode(), 11314);
  EXPECT_EQ(e.AnsiMessage(),
            "KORVAL Engine Error # 11314 An error occurred during a trigger on the table "
            "'kamoku' - too late");
  EXPECT_EQ(e.Message(), e.AnsiMessage());  // ASCII reads the same in UTF-8
  EXPECT_STREQ(e.what(), e.Message().c_str());
  EXPECT_EQ(e.ErrorTableName(), "kamoku");
  EXPECT_EQ(e.ErrorMessage(), "too late");
  EXPECT_EQ(e.ErrorDatabaseName(), "");
  EXPECT_EQ(e.ErrorFieldName(), "");
  EXPECT_EQ(e.ErrorIndexName(), "");
  EXPECT_EQ(e.ErrorRemoteName(), "");
  // OSError was not called on this object, so the raise finds no pending number and stores zeros.
  EXPECT_EQ(e.OSErrorCode(), 0);
  EXPECT_EQ(e.OSErrno(), 0);
  EXPECT_EQ(e.SocketErrorCode(), 0);
  EXPECT_EQ(e.ErrorLine(), 0);
  // The engine keeps the same context for GetErrorString.
  EXPECT_EQ(errors.LastError().ErrorNumber, 11314);
  // GetErrorString formats the stored context alone; the prefix with the error number is added
  // when the exception builds its message.
  EXPECT_EQ(errors.GetErrorString(KORVAL_TRIGGERERROR),
            "An error occurred during a trigger on the table 'kamoku' - too late");
  // It is an EDatabaseError for the program's catch blocks.
  EXPECT_THROW(errors.RaiseError(KORVAL_BOF), rtl::EDatabaseError);
}

TEST(EngineError, JapaneseNamesReachTheProgramAsUtf8) {
  TEngineErrors errors;
  const EKORVALEngineError e = Catch([&] {
    errors.RaiseError(KORVAL_KEYVIOL, TErrorNames()
                                          .Table("\x89\xc8\x96\xda")    // 科目
                                          .Index("\x95\x5c\x96\xbc"));  // 表名
  });
  EXPECT_EQ(
      e.Message(),
      "KORVAL Engine Error # 9729 Duplicate key found in the index '表名' of the table '科目'");
  // The name accessors return the context's bytes unconverted, so the table name is still CP932
  // here although Message() shows it in UTF-8.
  EXPECT_EQ(e.ErrorTableName(), "\x89\xc8\x96\xda");
}

TEST(EngineError, SecondErrorCarriesOnlyItsOwnContext) {
  TEngineErrors errors;
  // The first raise fills database, table, text and position, so that anything left over would
  // show in the second error; its exception is not needed.
  Catch([&] {
    errors.RaiseError(KORVAL_SQLPARSE,
                      TErrorNames().Database("data").Table("t1").Text("bad").Position(3, 9));
  });
  const EKORVALEngineError e =
      Catch([&] { errors.RaiseError(KORVAL_TABLEEXISTS, TErrorNames().Table("t2")); });
  EXPECT_EQ(e.ErrorTableName(), "t2");
  EXPECT_EQ(e.ErrorDatabaseName(), "");
  EXPECT_EQ(e.ErrorMessage(), "");
  EXPECT_EQ(e.ErrorLine(), 0);
  EXPECT_EQ(e.ErrorColumn(), 0);
}

TEST(EngineError, PendingOSErrorIsConsumedByTheNextRaise) {
  TEngineErrors errors;
  // ENOSPC has no case of its own and falls to the catch-all 11047. The raw errno is recorded
  // beside the code, which is what still tells it from other failures sharing that code.
  EXPECT_EQ(errors.OSError(ENOSPC), KORVAL_OSUNKNOWN);
  const EKORVALEngineError first =
      Catch([&] { errors.RaiseError(KORVAL_OSUNKNOWN, TErrorNames().Table("a.dat")); });
  EXPECT_EQ(first.OSErrorCode(), KORVAL_OSUNKNOWN);
  EXPECT_EQ(first.OSErrno(), ENOSPC);
  EXPECT_EQ(first.AnsiMessage(),
            "KORVAL Engine Error # 11047 An unknown operating system error 28 (No space left on "
            "device) occurred with the table or backup file 'a.dat'");
  // The next error finds nothing pending.
  const EKORVALEngineError second =
      Catch([&] { errors.RaiseError(KORVAL_READERR, TErrorNames().Table("a.dat")); });
  EXPECT_EQ(second.OSErrorCode(), 0);
  EXPECT_EQ(second.OSErrno(), 0);

  errors.OSError(ENOENT);
  // Operating-system and socket errors wait in separate slots, so recording one leaves the other,
  // and the single raise below takes both. The socket number is stored as given, while ENOENT is
  // mapped to 11010.
  errors.SetPendingSocketError(104);
  const EKORVALEngineError third =
      Catch([&] { errors.RaiseError(KORVAL_OSENOENT, TErrorNames().Table("b.dat")); });
  EXPECT_EQ(third.OSErrorCode(), KORVAL_OSENOENT);
  EXPECT_EQ(third.OSErrno(), ENOENT);
  EXPECT_EQ(third.SocketErrorCode(), 104);
  EXPECT_EQ(third.AnsiMessage(),
            "KORVAL Engine Error # 11010 Table or backup file 'b.dat' does not exist");
}

TEST(EngineError, MessageIsCutButTheDetailTextIsKept) {
  TEngineErrors errors;
  const std::string detail(400, 'q');
  const EKORVALEngineError e =
      Catch([&] { errors.RaiseError(KORVAL_SQLEXEC, TErrorNames().Text(detail)); });
  const std::string head = "KORVAL Engine Error # 11950 ";
  ASSERT_EQ(e.AnsiMessage().compare(0, head.size(), head), 0);
  // The limit covers the formatted text only. The prefix comes on top of it: 28 bytes for a
  // five-digit code, so the whole message is 28 + MAX_ERROR_STRING_BYTES long.
  EXPECT_EQ(e.AnsiMessage().size(), head.size() + MAX_ERROR_STRING_BYTES);
  EXPECT_EQ(e.ErrorMessage(), detail);
}

TEST(EngineError, CodeWithoutTextStillHasAMessage) {
  TEngineErrors errors;
  const EKORVALEngineError e = Catch([&] { errors.RaiseError(KORVAL_REMOTECALLBACK); });
  // The fallback text replaces only the description; the code itself stays readable in the prefix.
  EXPECT_EQ(e.AnsiMessage(), "KORVAL Engine Error # 11284 An unknown error occurred");
}

TEST(EngineError, SessionLockNamesTheSession) {
  TEngineErrors errors;
  const EKORVALEngineError e =
      Catch([&] { errors.RaiseError(KORVAL_SESSIONLOCK, TErrorNames().Session(7)); });
  EXPECT_EQ(e.AnsiMessage(), "KORVAL Engine Error # 10243 Cannot lock the session (ID: 7)");
  EXPECT_EQ(e.ErrorSessionID(), 7);
}

TEST(EngineError, ConvertExceptionToCode) {
  TEngineErrors errors;
  const EKORVALEngineError e = Catch([&] { errors.RaiseError(KORVAL_KEYVIOL); });
  EXPECT_EQ(ConvertExceptionToCode(e), KORVAL_KEYVIOL);
  EXPECT_EQ(ConvertExceptionToCode(std::bad_alloc()), KORVAL_OSUNKNOWN);
  // This is the base class of the engine error, so the downcast yields null: being a database
  // error is not enough to supply a code.
  EXPECT_EQ(ConvertExceptionToCode(rtl::EDatabaseError("other")), KORVAL_OSUNKNOWN);
  EXPECT_EQ(ConvertExceptionToCode(rtl::EAbort()), KORVAL_OSUNKNOWN);
}

TEST(EngineError, OSErrorMapping) {
  struct TCase {
    int Errno;
    int32_t Code;
  };
  // Several errno values share a code, so the mapping cannot be reversed. The lock results EAGAIN
  // and ENOLCK belong to the catch-all, as do 0, -1 and 99999, which shows that the function
  // accepts any int.
  const TCase cases[] = {
      {ENOENT, KORVAL_OSENOENT},  {ENOTDIR, KORVAL_OSENOENT},    {EMFILE, KORVAL_OSEMFILE},
      {ENFILE, KORVAL_OSEMFILE},  {EACCES, KORVAL_OSEACCES},     {EPERM, KORVAL_OSEACCES},
      {EROFS, KORVAL_OSEACCES},   {EISDIR, KORVAL_OSEACCES},     {EBUSY, KORVAL_OSEACCES},
      {ETXTBSY, KORVAL_OSEACCES}, {EAGAIN, KORVAL_OSUNKNOWN},    {ENOLCK, KORVAL_OSUNKNOWN},
      {EEXIST, KORVAL_OSEACCES},  {EBADF, KORVAL_OSEBADF},       {ENOMEM, KORVAL_OSENOMEM},
      {ENODEV, KORVAL_OSENODEV},  {ENXIO, KORVAL_OSENODEV},      {EXDEV, KORVAL_OSENOTSAM},
      {ENOSPC, KORVAL_OSUNKNOWN}, {EIO, KORVAL_OSUNKNOWN},       {ENAMETOOLONG, KORVAL_OSUNKNOWN},
      {ELOOP, KORVAL_OSUNKNOWN},  {ENOTEMPTY, KORVAL_OSUNKNOWN}, {EINVAL, KORVAL_OSUNKNOWN},
      {0, KORVAL_OSUNKNOWN},      {-1, KORVAL_OSUNKNOWN},        {99999, KORVAL_OSUNKNOWN},
  };
  for (const TCase& t : cases) {
    // Adds the errno to a failure report, since the expectation sits on one line for all rows.
    SCOPED_TRACE(t.Errno);
    EXPECT_EQ(OSErrorToEngineCode(t.Errno), t.Code);
  }
}

// The file layer leaves errno as the thread's last operating-system error;
// OSError picks it up from there, and only the calling thread's.
TEST(EngineError, OSErrorTakesTheThreadsLastError) {
  TEngineErrors errors;
  SetLastOSError(EXDEV);
  std::thread other([] { SetLastOSError(ENOENT); });
  // Joining first makes sure the other thread has already stored ENOENT when this one reads.
  // Otherwise EXDEV could be found merely because the other thread had not run yet.
  other.join();
  EXPECT_EQ(OSErrorToEngineCode(), KORVAL_OSENOTSAM);
  // Reading the last error does not consume it, so this second read still yields EXDEV; it also
  // records it as pending for the raise below.
  EXPECT_EQ(errors.OSError(), KORVAL_OSENOTSAM);
  const EKORVALEngineError e =
      Catch([&] { errors.RaiseError(KORVAL_OSENOTSAM, TErrorNames().Table("x.dat")); });
  EXPECT_EQ(e.OSErrorCode(), KORVAL_OSENOTSAM);
  EXPECT_EQ(e.OSErrno(), EXDEV);
  EXPECT_EQ(e.AnsiMessage(),
            "KORVAL Engine Error # 11025 The table or backup file 'x.dat' has been moved");
}

// Threads raising at once each get the context they raised with.
TEST(EngineError, ConcurrentRaisesStayConsistent) {
  TEngineErrors errors;
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 500;
  // Each thread writes only its own element and the totals are read after the joins, so the
  // counters need no lock.
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      const std::string table = "table" + std::to_string(t);
      // Neighbouring threads raise different codes: 10241 for threads 0 and 2, 10242 for 1 and 3.
      const uint16_t code = static_cast<uint16_t>(KORVAL_LOCKED + t % 2);
      for (int i = 0; i < ROUNDS; ++i) {
        try {
          // Table and code stay the same within a thread, so the round number travels as the line;
          // it would reveal a context left from an earlier round.
          errors.RaiseError(code, TErrorNames().Table(table).Position(i, 0));
        } catch (const EKORVALEngineError& e) {
          // The message is checked as well as the fields because it is formatted from the context
          // separately; both must come from the same raise.
          if (e.ErrorCode() != code || e.ErrorTableName() != table || e.ErrorLine() != i ||
              e.AnsiMessage().find("'" + table + "'") == std::string::npos) {
            ++mismatches[t];
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

TEST(EngineError, RaiseErrorReachesTheActiveContext) {
  // Without an engine object the process-wide context serves.
  Catch([] { RaiseError(KORVAL_EOF, TErrorNames().Table("p")); });
  EXPECT_EQ(ActiveEngineErrors().LastError().Names.TableName, "p");

  // Declared outside the block so that it outlives the scope that points to it and its address can
  // still be compared afterwards.
  TEngineErrors engineOwned;
  {
    const testing::TEngineContextScope scope({.Errors = &engineOwned});
    EXPECT_EQ(&ActiveEngineErrors(), &engineOwned);
    // The free OSError records on the active object, here engineOwned. The raise has to happen
    // inside the same scope: another object would not match the tag and would store zeros.
    OSError(EACCES);
    const EKORVALEngineError e =
        Catch([] { RaiseError(KORVAL_OSEACCES, TErrorNames().Table("q")); });
    EXPECT_EQ(e.OSErrno(), EACCES);
    EXPECT_EQ(engineOwned.LastError().Names.TableName, "q");
  }
  EXPECT_NE(&ActiveEngineErrors(), &engineOwned);
  // The raise inside the scope went to engineOwned alone, so the process-wide context still holds
  // "p" from the first raise.
  EXPECT_EQ(ActiveEngineErrors().LastError().Names.TableName, "p");
}

}  // namespace
}  // namespace korval
