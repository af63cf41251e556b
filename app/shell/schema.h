#pragma once
// Every table the program creates in its three folders, as data: the
// columns in order with their types and sizes, the primary key, the further
// indexes and the key compression. The creation statements and the tests
// of the created layout both read these definitions, so the layout is
// written down once.
//
// Every table is created with LOCALE CODE 0 (plain byte order) and USER
// MAJOR VERSION 1. A key of "RecordID" makes the engine's record number the
// primary key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class TSchemaFolder : uint8_t { Program, Data, Work };

// Column type codes of the short form: I INTEGER, S SMALLINT, M MONEY,
// F FLOAT, D DATE, B BOOLEAN, L BLOB, A AUTOINC, Vn VARCHAR(n), Cn CHAR(n).
struct TSchemaColumn {
  std::string Name;  // UTF-8
  char Type = 'I';
  int Size = 0;  // characters of VARCHAR and CHAR, else 0
};

struct TSchemaIndex {
  const char* Name;
  const char* Columns;  // blank-separated
};

struct TSchemaTable {
  const char* Name;
  // Short form: groups "name name ... TYPE" separated by ";". "PM1-15",
  // "FlgA-L" and "A00-25" stand for runs of names; "@J", "@F", "@G", "@H",
  // "@HEADER" and "@B" insert the shared column blocks.
  const char* Columns;
  const char* Key;  // blank-separated
  bool CompressFull = false;
  std::vector<TSchemaIndex> Indexes = {};
  // Columns that later versions added at the end with ALTER TABLE; a new
  // table is created with them.
  const char* Added = nullptr;
};

// The tables of one folder's creation script, in script order.
const std::vector<TSchemaTable>& SchemaTables(TSchemaFolder folder);
// The table of that name (ASCII letters folded); null when the folder has
// none.
const TSchemaTable* FindSchemaTable(TSchemaFolder folder, std::string_view name);

// The columns of `table` in order, the added ones last.
std::vector<TSchemaColumn> SchemaColumns(const TSchemaTable& table);
// The columns of a short form.
std::vector<TSchemaColumn> ExpandColumns(std::string_view shortForm);
std::vector<std::string> KeyColumns(const TSchemaTable& table);
std::vector<std::string> IndexColumns(const TSchemaIndex& index);

// The SQL type of a column ("VARCHAR(40)").
std::string SqlType(const TSchemaColumn& column);
// The statements that create `table` when it is missing: CREATE TABLE IF
// NOT EXISTS, then CREATE INDEX IF NOT EXISTS for each further index.
std::vector<std::string> CreateStatements(const TSchemaTable& table);
// Double quotes around a name, inner ones doubled.
std::string QuoteName(std::string_view name);

}  // namespace app
