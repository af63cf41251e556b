#pragma once
// The text of the grid copy files: lines of TAB-separated values, each in
// double quotes, stored as UTF-16 little-endian with a byte-order mark and
// CR LF after every line. Reading takes the encoding from the byte-order
// mark and splits lines the way the copy's reader splits comma text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One value of a copy line: the grid column it comes from, and its text;
// nullopt (a value that could not be read) writes nothing but keeps the
// separator.
struct TCopyCell {
  int Column = 0;
  std::optional<std::string> Value;
};

// One copy line: each value as "value" with every inner quote doubled, and
// `separator` before every value whose column is above 0, so a line whose
// first column is hidden begins with the separator.
std::string CopyLine(const std::vector<TCopyCell>& cells, std::string_view separator);

// The bytes of a copy file: byte-order mark FF FE, then each UTF-8 line as
// UTF-16LE followed by CR LF.
std::string EncodeCopyFile(const std::vector<std::string>& lines);

// The lines of a text file: a UTF-8, UTF-16LE or UTF-16BE byte-order mark
// picks the encoding, none means CP932. CR LF, LF and CR end a line; a final
// line ending adds no empty line. Text comes back as UTF-8.
std::vector<std::string> DecodeTextLines(std::string_view bytes);

// Splits comma text: items end at "," or at any character up to the blank
// (" " and control characters); an item that starts with a double quote runs
// to the closing quote, two quotes inside standing for one. Blanks around
// items are skipped; a "," at the very end adds an empty item.
std::vector<std::string> SplitCommaText(std::string_view text);

// Splits one line of a copy file into its values: TABs become commas,
// blanks are kept (through a placeholder the splitter does not break on).
std::vector<std::string> SplitCopyLine(std::string_view line);

// The text between the first and last character above the blank (" " and
// control characters), as the copy trims titles and values.
std::string TrimControls(std::string_view text);

}  // namespace app
