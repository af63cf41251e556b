#pragma once
// EKORVALEngineError: the one exception by which engine failures travel.
//
// It carries the code and a copy of the last-error context taken when the
// error was raised. The engine's own message is CP932 text ("KORVAL Engine
// Error # 9729 Duplicate key found ..."); what()/Message() give the same text
// in UTF-8 for the program.

#include <cstdint>
#include <exception>

#include "engine/storage/errors/error_record.h"
#include "platform/rtl/exceptions.h"

namespace korval {

class EKORVALEngineError : public rtl::EDatabaseError {
public:
  // Builds the message from the code and the context's text for it.
  EKORVALEngineError(uint16_t errorCode, const TErrorContext& context);

  uint16_t ErrorCode() const noexcept { return FErrorCode; }
  // Engine code of the operating-system error recorded with the error.
  int32_t OSErrorCode() const noexcept { return FContext.OSErrorNumber; }
  // The raw errno behind OSErrorCode (0 when none was recorded).
  int32_t OSErrno() const noexcept { return FContext.OSErrno; }
  int32_t SocketErrorCode() const noexcept { return FContext.SocketErrorNumber; }
  const AnsiString& ErrorRemoteName() const noexcept { return FContext.Names.RemoteName; }
  const AnsiString& ErrorUserName() const noexcept { return FContext.Names.UserName; }
  const AnsiString& ErrorDatabaseName() const noexcept { return FContext.Names.DatabaseName; }
  const AnsiString& ErrorTableName() const noexcept { return FContext.Names.TableName; }
  const AnsiString& ErrorFieldName() const noexcept { return FContext.Names.FieldName; }
  const AnsiString& ErrorIndexName() const noexcept { return FContext.Names.IndexName; }
  // The raiser's detail text, whole (the message itself is cut).
  const AnsiString& ErrorMessage() const noexcept { return FContext.Names.Message; }
  const AnsiString& ErrorProcedureName() const noexcept { return FContext.Names.ProcedureName; }
  const AnsiString& ErrorEventName() const noexcept { return FContext.Names.EventName; }
  int32_t ErrorLine() const noexcept { return FContext.Names.Line; }
  int32_t ErrorColumn() const noexcept { return FContext.Names.Column; }
  int32_t ErrorSessionID() const noexcept { return FContext.Names.SessionID; }

  // The message in CP932, as the engine shows it.
  const AnsiString& AnsiMessage() const noexcept { return FAnsiMessage; }

private:
  uint16_t FErrorCode;
  TErrorContext FContext;
  AnsiString FAnsiMessage;
};

// The code of an engine error; KORVAL_OSUNKNOWN (11047) for any other
// exception, out of memory included. Code that must not let an exception
// escape uses it to turn the exception into a code.
uint16_t ConvertExceptionToCode(const std::exception& e) noexcept;

}  // namespace korval
