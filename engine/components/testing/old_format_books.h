#pragma once
// Test support for the programs above the components: a table of the
// engine's "3.00" file format, written into a folder byte by byte, so that
// their upgrade tests can start from the books of an older release without
// reaching into the cursor's own test writers. Only the column types the
// old books' master tables use are offered.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korval::testing {

enum class TOldColumnType : uint8_t { String, SmallInt, Integer };

struct TOldColumn {
  std::string Name;  // UTF-8; stored in CP932
  TOldColumnType Type = TOldColumnType::Integer;
  uint8_t Length = 0;  // characters of a String column
};

// A value of a row: null, a number, or a text (UTF-8).
using TOldValue = std::variant<std::monostate, int32_t, std::string>;

struct TOldBookTable {
  std::vector<TOldColumn> Columns;
  // The primary index's columns by name; none: the automatic index.
  std::vector<std::string> Key;
  std::vector<std::vector<TOldValue>> Rows;
};

// Writes `folder` + `name` + ".dat" and ".idx" (no BLOB columns, so no
// ".blb"). Throws std::invalid_argument when a row does not fit the
// columns: a wrong count, a value of the wrong kind, a text too long or
// outside CP932, a key column that is not there.
void WriteOldFormatTable(const std::string& folder, const std::string& name,
                         const TOldBookTable& table);

}  // namespace korval::testing
