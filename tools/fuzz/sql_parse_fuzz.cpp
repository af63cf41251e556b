// Fuzz target of the SQL statement parser.
//
// Input: the statement text. Every text must either parse or fail with an
// engine error (the parse error 11949, or the statement layer's own codes);
// any other exception, a crash, a leak or undefined behaviour is a finding.
// A text that parses is read a second time through a new handle with line
// and column offsets, and must give the same statement kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/sql/statement/query_statement.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint8_t kind = Parse(text, 1, 1);
  if (kind != 0 && Parse(text, 7, 30) != kind) std::abort();
  return 0;
}
