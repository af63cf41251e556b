#pragma once
// What one raised error records: the names and positions its raiser knew and
// the operating-system and socket numbers pending when it was raised. Plain
// data, below both the messages that are filled from it and the exception
// that carries it.

#include <cstdint>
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

}  // namespace korval
