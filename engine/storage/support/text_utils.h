#pragma once
// String and path helpers of the engine.
//
// Texts are CP932 byte strings; lengths, counts and positions are in bytes
// and positions are 1-based (0 = not found). Searches match only where a
// character starts, so a trail byte is never taken for the ASCII byte it
// looks like: in "C:\決算表\" only the first and the last "\" separate (表
// is 95 5C). Engine paths are Windows-shaped: "\" separates and folders end
// in "\".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korval {

// `text` padded on the left (right) with `ch` to at least `length` bytes.
std::string PadLeftAnsi(std::string_view text, int32_t length, char ch);
std::string PadRightAnsi(std::string_view text, int32_t length, char ch);

// `text` repeated `count` times; empty for count <= 0.
std::string ReplicateAnsi(std::string_view text, int32_t count);

// The first (last) `count` bytes; `count` bytes from 1-based `from`. Out of
// range arguments are clamped to the text.
std::string LeftStrAnsi(std::string_view text, int32_t count);
std::string RightStrAnsi(std::string_view text, int32_t count);
std::string CopyAnsi(std::string_view text, int32_t from, int32_t count);

// 1-based position of the first (last) occurrence of `sub` that starts on a
// character boundary; 0 when absent or when `sub` is empty.
int32_t PosAnsi(std::string_view sub, std::string_view text) noexcept;
int32_t LastPosAnsi(std::string_view sub, std::string_view text) noexcept;

// When `delimiter` occurs in `text`: `piece` := the text before it, `text` :=
// the text after it; otherwise `piece` := `text` and `text` := empty.
void NextDelimitedPiece(std::string& text, std::string_view delimiter, std::string& piece);

// Clears `list` and adds the pieces of `text` between delimiters: leading or
// doubled delimiters give empty pieces; a trailing delimiter gives none.
void SplitTextToStrings(std::string_view text, std::string_view delimiter,
                        std::vector<std::string>& list);

// `text` without any CR or LF.
std::string RemoveLineBreaks(std::string_view text);

// Reduces each doubled quote to one, scanning from the end. `quoteChar` '"'
// or '\'' names the quote; any other value undoubles both kinds.
std::string UndoubleQuotes(char quoteChar, std::string_view text);

// An SQL string literal of `text`: quotes doubled, control characters written
// outside the quotes as +#<code>: "it's" gives 'it''s', CR gives ''+#13.
std::string QuotedSQLLiteral(std::string_view text);

// Removes blanks and control characters (bytes up to 32) at both ends.
std::string TrimAnsi(std::string_view text);

// Every "/" becomes "\".
std::string SlashesToBackslashes(std::string_view text);

// The name after the last "\" or ":".
std::string ExtractFileNameAnsi(std::string_view name);
// The extension from the last "." of the file name on, or empty.
std::string ExtractFileExtAnsi(std::string_view name);

// Removes the extension (from the last "." after the last "\"); with a
// non-empty `ext` only when it equals `ext` without regard to case.
std::string RemoveFileExtension(std::string_view name, std::string_view ext);

// Trims `name`; replaces its extension by `newExt` when it equals `oldExt`
// without regard to case, otherwise appends `newExt`.
std::string ReplaceFileExtension(std::string_view name, std::string_view oldExt,
                                 std::string_view newExt);

// Trims; appends "\" unless the result is empty or already ends with one.
std::string AddTrailingBackslash(std::string_view path);
// Trim, then remove one leading (trailing) "\".
std::string StripLeadingBackslash(std::string_view path);
std::string StripTrailingBackslash(std::string_view path);
// Trim, then remove all leading, all trailing, or both.
std::string StripLeadingBackslashes(std::string_view path);
std::string StripTrailingBackslashes(std::string_view path);
// The same as a view into `path`, for a comparison that keeps no copy.
std::string_view TrailingBackslashesStripped(std::string_view path) noexcept;
std::string StripOuterBackslashes(std::string_view path);

// True when the name holds ":" or "\": a path rather than a plain name.
bool HasPathDelimiters(std::string_view name) noexcept;

// True for the in-memory database's name "Memory" (any case, outer
// backslashes ignored).
bool IsMemoryDatabaseName(std::string_view name);

// The file name without folder, and without `ext` when it ends with it.
std::string TableNameFromFileName(std::string_view path, std::string_view ext);

}  // namespace korval
