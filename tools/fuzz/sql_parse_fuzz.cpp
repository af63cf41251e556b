// Fuzz target of the SQL statement parser.
//
// Input: the statement text. Every text must either parse or fail with an
// engine error (the parse error 11949, or the statement layer's own codes);
// any other exception, a crash, a leak or undefined behaviour is a finding.
// A text that parses is read a second time through a new handle with line
// and column offsets, and must give the same statement kind. A SELECT is
// then executed over a small in-memory table (named by any name), canned and
// with a live result asked for: it must answer or refuse with an engine
// error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/storage/errors/engine_error.h"

namespace {

using namespace korval;

// The kind of a parsed text; 0 when the parser refused it.
uint8_t Parse(std::string_view text, int32_t line, int32_t column) {
  TQueryStatement statement(TStatementSettings{"FUZZ"});
  try {
    statement.PrepareStatement(text, line, column);
  } catch (const EKORVALEngineError&) {
    return 0;
  }
  return statement.StatementKind();
}

// Executes a SELECT over the table "num INTEGER, name STRING(10), amount
// FLOAT" of four rows (one with blanks), indexed on num and name.
void Execute(std::string_view text, bool live) {
  using namespace korval::testing;
  TFakeTable table({Field("num", DATATYPE_INTEGER), Field("name", DATATYPE_STRING, 10),
                    Field("amount", DATATYPE_FLOAT)},
                   {{"ByNum", {1}, false, false, {}}, {"ByName", {2}, false, true, {}}});
  const double amounts[] = {1.5, -2, 1e300, 0};
  for (int32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> amount(8);
    std::memcpy(amount.data(), &amounts[i], 8);
    table.AddRecord({Int32Bytes(i * 7 - 3), TextBytes(i == 1 ? "kome" : "awa"), amount});
  }
  table.AddRecord({{}, {}, {}});
  TFakeDirectory directory(&table);
  TQueryStatement statement(TStatementSettings{"FUZZ"});
  try {
    statement.SetWantLiveResult(live);
    statement.PrepareStatement(text);
    if (statement.StatementKind() != skSelect) return;
    TSingleTableSelect select(statement, directory);
    select.Execute();
    select.Execute();  // bound trees run again
  } catch (const EKORVALEngineError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint8_t kind = Parse(text, 1, 1);
  if (kind != 0 && Parse(text, 7, 30) != kind) std::abort();
  if (kind == skSelect) {
    Execute(text, false);
    Execute(text, true);
  }
  return 0;
}
