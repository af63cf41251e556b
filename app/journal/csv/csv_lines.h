#pragma once
// Reading the journal's CSV files: the whole file is read and checked
// before any line reaches a table. Files are CP932 (a UTF-8 file that
// starts with a byte-order mark is read too); a file in another encoding
// is refused as a whole. The first line holds the column titles and is
// passed over; reading ends at the end of the file or at an empty line.
// Within a line a value in double quotes keeps its commas out of the
// split and then loses them, two quotes inside standing for one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {
class TField;
}

namespace app::journal {

// One data line: its number in the file (the title line is 1) and values.
struct TCsvLine {
  int32_t Number = 0;
  std::vector<std::string> Values;
};

// The limits every line read must hold: characters of a line without its
// double quotes, characters of one value.
constexpr size_t CSV_LINE_LIMIT = 501;
constexpr size_t CSV_VALUE_LIMIT = 100;

struct TCsvRead {
  std::vector<TCsvLine> Lines;
  // Why the file cannot be read, naming the line; empty when it can.
  std::string Refusal;
};

// The data lines of the file's bytes; `valueLimit` 0: values unlimited
// (the line limit still holds).
TCsvRead ReadCsvLines(std::string_view bytes, size_t valueLimit);
// The same from a file.
TCsvRead ReadCsvFile(const std::string& fileName, size_t valueLimit);

// Whether `text` can be stored in `field` (empty is null).
bool StoresAs(const fw::TField& field, const std::string& text);

// "N行目" for messages.
std::string LineName(int32_t number);

}  // namespace app::journal
