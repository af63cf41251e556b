#pragma once
// The last-error context: what the engine knows about the failure it raises
// last, and the section that keeps it consistent while an exception copies it.
//
// The engine object owns one TEngineErrors and makes it the active one for
// its lifetime (SetActiveEngineErrors). Code below the engine object raises
// through RaiseError, which always reaches the active context; before any
// engine object exists (tests of the lower layers) a process-wide context
// serves.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// The names and positions a raiser knows about a failure, in the order the
// engine records them. What the raiser does not know stays empty or 0; the
// setters let a call name only what it has:
//   RaiseError(KORVAL_KEYVIOL, TErrorNames().Table(table).Index(index));
struct TErrorNames {
  AnsiString RemoteName;  // server name or address (remote errors)
  AnsiString UserName;    // user name (remote errors)
  AnsiString DatabaseName;
  AnsiString TableName;  // table or file name
  AnsiString FieldName;
  AnsiString IndexName;
  AnsiString Message;        // free text: parser, filter, import, trigger messages
  AnsiString ProcedureName;  // server procedure
  AnsiString EventName;      // scheduled server event
  int32_t Line = 0;          // line in a statement or expression
  int32_t Column = 0;        // column in a statement or expression
  int32_t SessionID = 0;     // session whose lock failed

  TErrorNames& Remote(AnsiString v) {
    RemoteName = std::move(v);
    return *this;
  }
  TErrorNames& User(AnsiString v) {
    UserName = std::move(v);
    return *this;
  }
  TErrorNames& Database(AnsiString v) {
    DatabaseName = std::move(v);
    return *this;
  }
  TErrorNames& Table(AnsiString v) {
    TableName = std::move(v);
    return *this;
  }
  TErrorNames& Field(AnsiString v) {
    FieldName = std::move(v);
    return *this;
  }
  TErrorNames& Index(AnsiString v) {
    IndexName = std::move(v);
    return *this;
  }
  TErrorNames& Text(AnsiString v) {
    Message = std::move(v);
    return *this;
  }
  TErrorNames& Procedure(AnsiString v) {
    ProcedureName = std::move(v);
    return *this;
  }
  TErrorNames& Event(AnsiString v) {
    EventName = std::move(v);
    return *this;
  }
  TErrorNames& Position(int32_t line, int32_t column) {
    Line = line;
    Column = column;
    return *this;
  }
  TErrorNames& Session(int32_t id) {
    SessionID = id;
    return *this;
  }
};

// One recorded error: the code, the operating-system and socket numbers that
// were pending when it was raised, and the names.
struct TErrorContext {
  uint16_t ErrorNumber = 0;
  // Engine code that OSError mapped from the pending operating-system error
  // (11010 ... 11047), 0 when none was pending.
  int32_t OSErrorNumber = 0;
  // The raw errno behind OSErrorNumber, so that the message of an unknown
  // operating-system error can show the system's own number and text.
  int32_t OSErrno = 0;
  int32_t SocketErrorNumber = 0;
  TErrorNames Names;
};

// Engine code of an operating-system error number (errno). The table in the
// definition lists which errno stands for which failure of the file layer.
int32_t OSErrorToEngineCode(int osErrno) noexcept;
// The same for the calling thread's last operating-system error.
int32_t OSErrorToEngineCode() noexcept;

class TEngineErrors {
public:
  TEngineErrors() = default;
  TEngineErrors(const TEngineErrors&) = delete;
  TEngineErrors& operator=(const TEngineErrors&) = delete;

  // Records `names` as the last error, moves the pending operating-system
  // and socket numbers into it, clears them and raises EKORVALEngineError.
  // The exception copies the context while the section is held, so two
  // threads raising at once each get a consistent exception.
  [[noreturn]] void RaiseError(uint16_t errorCode, const TErrorNames& names = {});

  // Maps an operating-system error (errno) to its engine code, keeps both as
  // pending for the calling thread's next RaiseError on this context and
  // returns the engine code. The file layer returns the negated result as its
  // failure code. Pending errors belong to the thread that failed: another
  // thread's raise neither takes nor clears them.
  int32_t OSError(int osErrno);
  // The same for the calling thread's last operating-system error, as the
  // operating-system layer left it.
  int32_t OSError();

  // Pending socket error, set by the remote side; consumed like the
  // operating-system error.
  void SetPendingSocketError(int32_t socketError);

  // The message text of `errorCode` filled from the last error's context, at
  // most 254 bytes and never ending inside a double-byte character.
  AnsiString GetErrorString(uint16_t errorCode) const;

  // A copy of the last error's context.
  TErrorContext LastError() const;

  // The error section, for callers that must read several values at once.
  void LockErrorSection() const { FErrorSection.lock(); }
  void UnlockErrorSection() const { FErrorSection.unlock(); }

private:
  void ClearErrorContext();
  void StoreErrorContext(uint16_t errorCode, const TErrorNames& names);

  mutable std::recursive_mutex FErrorSection;
  int32_t FSocketErrorNumber = 0;
  TErrorContext FLast;
};

// The context engine code raises through.
TEngineErrors& ActiveEngineErrors() noexcept;

// Makes `errors` the active context (nullptr: the process-wide one again) and
// returns the one that was active. The engine object calls it when it is
// created and again, with what it got back, when it is destroyed.
TEngineErrors* SetActiveEngineErrors(TEngineErrors* errors) noexcept;

// RaiseError and OSError on the active context.
[[noreturn]] void RaiseError(uint16_t errorCode, const TErrorNames& names = {});
int32_t OSError(int osErrno);
int32_t OSError();

// The corruption handler of TByteReader (support/coding.h): raises `code` on
// the active context with the names `context` points to (a TErrorNames, or
// nullptr for none).
[[noreturn]] void RaiseCorruptionError(uint16_t code, const void* context);

}  // namespace korval
