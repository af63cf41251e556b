#pragma once
// The record test of a callback filter, and what adding a filter takes
// (TCursorFiltering::AddFilter).

#include <cstdint>
#include <string_view>

namespace korval {

class TDataCursor;
class TExpToken;

// True when the record passes. `recordBuffer` is a record buffer of the
// cursor (RecordSize bytes).
using pFilterFunction = bool (*)(void* clientData, TDataCursor* cursor, int32_t recordSize,
                                 const uint8_t* recordBuffer, int32_t recordNum);

// A filter to add: the text FilterExpr, else the prepared tree NextToken,
// else the record test FilterCallback; and how it runs.
struct TFilterRequest {
  // Given to the record test.
  void* ClientData = nullptr;
  // Parsed and checked when not empty.
  std::string_view FilterExpr = {};
  // Owned by the filter with FreeTokens (a parsed text always is).
  TExpToken* NextToken = nullptr;
  bool FreeTokens = false;
  pFilterFunction FilterCallback = nullptr;
  // The filter starts from the records of the filters before it.
  bool UseExisting = false;
  // The optimiser weighs the costs of the filter's parts.
  bool CalculateCosts = false;
  // The text's comparisons of strings ignore case; no "abc*" prefix
  // matching.
  bool CaseInsensitive = false;
  bool NoPartialMatch = false;
};

}  // namespace korval
