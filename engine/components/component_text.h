#pragma once
// Where text and paths cross between the program and the engine.
//
// The program speaks UTF-8 and native paths ("/home/u/books/"); the engine
// speaks CP932 and engine paths ("\home\u\books\"). Every component property
// or argument that reaches the engine goes through these, so a character
// CP932 cannot hold is refused here with a clear message instead of ever
// becoming "?", and limits are counted in CP932 bytes after conversion.

#include <string>
#include <string_view>

#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"

namespace korval {

using rtl::AnsiString;

// UTF-8 to CP932. Raises EDatabaseError naming the character that CP932
// cannot hold.
AnsiString ToEngineText(std::string_view utf8);
// The same into `out`, reusing its storage.
void ToEngineText(std::string_view utf8, AnsiString& out);
// The same into `out`, with room for utf8.size() bytes; returns the number
// of bytes written. Inline: parameters convert a text or two a line.
inline size_t ToEngineText(std::string_view utf8, char* out) {
  try {
    return rtl::Utf8ToCp932(utf8, out);
  } catch (const rtl::EConvertError& e) {
    throw rtl::EDatabaseError(e.Message());
  }
}
// CP932 to UTF-8; never fails (cp932.h).
std::string FromEngineText(std::string_view cp932);

// A native path (UTF-8, "/" separators) as the engine's path ("\"
// separators, CP932). A native name holding "\" or a character CP932 cannot
// hold is refused with EDatabaseError.
AnsiString ToEnginePath(std::string_view native);
// An engine path as a native path: "\" that are not trail bytes become "/".
std::string FromEnginePath(std::string_view enginePath);
// A folder named the way datasets and the session name databases (UTF-8,
// every "/" stored as "\", "/home/u/books/" as "\home\u\books\") as a native
// path again. In UTF-8 a "\" byte is always the character itself.
std::string NativeFromNamePath(std::string_view name);

}  // namespace korval
