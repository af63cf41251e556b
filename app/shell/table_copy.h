#pragma once
// Moves rows between tables and between tables and CSV files: the
// program's one CSV format for accounts, sub-accounts, departments,
// ratios, slips and the ledger.
//
// CSV files are CP932 with CR LF. The first line holds every field's label
// in double quotes; each further line one row, numbers bare and every other
// value in double quotes with inner quotes doubled. The importer also reads
// UTF-8 files that start with a byte-order mark, and lines ended by LF.
//
// Key modes of the copy and the import: 0 no key; 1, 2, 3 the first one,
// two or three values of a row are the key of the target's current index:
// the row found is updated, otherwise a new row is appended.

#include <string>
#include <string_view>
#include <vector>

namespace fw {
class TDataSet;
class TMessageSink;
}  // namespace fw
namespace korval {
class TKORVALQuery;
class TKORVALTable;
}  // namespace korval

namespace app {

// Copies every row of `source` into `target`, value by value in the field
// of the same position, typed (amounts, dates and BLOB images unchanged).
// A missing target is created first with the source's definitions (locale
// 0, user version 1). Mode 0 writes every row over the target's one row.
void CopyTableRows(korval::TKORVALTable& source, korval::TKORVALTable& target, int mode);

// Writes the table as CSV. An existing file is overwritten only when the
// user answers Yes; false when nothing was written.
bool ExportTableCsv(korval::TKORVALTable& table, const std::string& fileName,
                    fw::TMessageSink& sink);
// Writes the query's rows as CSV, overwriting the file.
void ExportQueryCsv(korval::TKORVALQuery& query, const std::string& fileName);

// Loads the rows of a CSV file into the table (nothing when the file does
// not exist). Every line is split and converted before the table changes:
// a line that cannot be read is named with its number and nothing changes
// (false). Mode 0 empties the table first. Values go to the fields the
// first line names when it names only fields of the table, otherwise by
// position (past an auto-increment first field and the file's first value).
// Modes 1-3 update the row whose key the first one to three values give, or,
// when the first line names the fields, the values of the columns it names
// for the current index's key fields; other lines are appended.
bool ImportCsvToTable(const std::string& fileName, korval::TKORVALTable& table, int mode,
                      fw::TMessageSink& sink);

// The lines of a CSV file as UTF-8: a UTF-8 byte-order mark means UTF-8,
// none CP932; CR LF, LF and CR end a line, and a final ending adds none, so
// line n here is line n of the file.
std::vector<std::string> DecodeCsvLines(std::string_view bytes);

// One CSV line split into values: a value that starts with a double quote
// runs to its closing quote, two quotes inside standing for one; commas
// are then removed from every value ("5,678" reads 5678).
std::vector<std::string> SplitCsvLine(std::string_view line);

}  // namespace app
