#pragma once
// Engine paths and native paths.
//
// Inside the engine a path is Windows-shaped CP932 text: "\" separates, a
// folder string ends in "\". The file system wants UTF-8 with "/". This is
// the only place that converts between the two:
//
//   engine  "\home\u\決算表\"  (表 is 0x95 0x5C: its trail byte is no separator)
//   native  "/home/u/決算表/"
//
// Linux compares names with regard to case, the engine does not. A name is
// therefore resolved to its spelling on disk before it is used: each
// component that does not exist as spelled is looked up in its folder,
// comparing CP932 forms with ASCII letters folded (never trail bytes). One
// match is used; two or more are an error; none leaves the rest of the path
// as given, so that new files are created with the spelling asked for.
//
// Failures leave a POSIX errno as the thread's last operating-system error
// (os_last_error.h):
//   EILSEQ    a name that cannot cross between CP932 and UTF-8 unchanged, a
//             native name holding "\" (or a character CP932 writes as 0x5C),
//             or a NUL byte inside an engine name;
//   ENOTUNIQ  two or more names on disk match one name without regard to case.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

inline constexpr std::string_view ExtensionDelimiter = ".";
inline constexpr std::string_view PathDelimiterText = "\\";
inline constexpr std::string_view AltPathDelimiterText = "/";
inline constexpr std::string_view DriveDelimiterText = ":";

// Engine path to native path, spelling unchanged: every "\" that is not a
// trail byte becomes "/". False (EILSEQ) for a NUL byte, or bytes that do not
// name one definite character (a lone lead byte, an unassigned pair).
bool ToNativePath(std::string_view path, std::string& native);

// Native path to engine path: "/" becomes "\". False (EILSEQ) when the name
// is not UTF-8 that CP932 can hold, or would put a "\" byte into the engine
// name that is not a separator (a "\" or a yen sign in a native name).
bool FromNativePath(std::string_view native, AnsiString& path);

// Engine path to native path, each component spelled as on disk (see above).
// False on a conversion failure or an ambiguous component.
bool ResolveNativePath(std::string_view path, std::string& native);

// Engine path to engine path spelled as on disk: the key under which the
// engine registers an open file, so that names differing only in case share
// one file object and two folders differing only in case never do.
bool ResolveFileName(std::string_view path, AnsiString& resolved);

// What resolving found at a name (following links).
enum class TPathKind : uint8_t {
  Missing,  // nothing, or a link to nothing
  File,     // anything that is not a folder
  Folder,
};

// A name resolved once, with what was found there.
struct TResolvedPath {
  AnsiString Name;  // the engine path spelled as on disk (ResolveFileName)
  TPathKind Kind = TPathKind::Missing;
};

// ResolveFileName that also tells what is at the name. A name spelled as on
// disk costs one stat and nothing more.
bool ResolvePath(std::string_view path, TResolvedPath& resolved);

// An engine path that is spelled as on disk already (ResolvePath). The file
// calls that take one only convert it to the native form and ask the file
// system nothing about its spelling: the file registry resolves a name once
// per open and passes this down.
struct TResolvedName {
  std::string_view Path;
};

// Windows file-search masks over CP932 names, without regard to case:
// "*" any run of characters, "?" exactly one character; a mask ending in ".*"
// also matches the name without extension, so "*.*" matches every name.
// Wildcards and the characters around them are whole CP932 characters.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// The process's current folder as an engine path, without a trailing "\"
// (the root is "\"). Empty on failure.
AnsiString GetCurrentDirectoryText();

// The session's temporary folder as an engine path ending in "\":
// $XDG_CACHE_HOME/mitsubachi/tmp/ (default ~/.cache/mitsubachi/tmp/), created
// on demand with mode 0700 and kept private to this user. Empty on failure.
AnsiString GetTempDirectory();

}  // namespace korval
