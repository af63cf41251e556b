#pragma once
// Calls of the custom functions that the application registers with the
// engine.
//
// The arguments travel in one parameter record, described by one field
// definition per argument:
//
//   per argument, one after the other (no padding):
//     +0  1 byte   null flag: 1 the argument has a value, 0 NULL
//     +1  n bytes  the value as the parameter view gives it
//                  (ExpParamView): fixed-width values and strings of up to
//                  513 bytes as their bytes; longer strings (as memos) and
//                  BLOBs as a 32-bit little-endian length and a pointer
//
// Definition i (FieldNum i + 1): Offset = the record offset of the null
// flag; DataType, SubType, DataSize, DataDecimals from the parameter view;
// FieldName "<table>_<column>_<i + 1>" for a column argument (the table's
// name, else the column's qualifier; cut to 60 bytes without splitting a
// character), "Param_<i + 1>" otherwise. Offsets and the record size are
// 16-bit, so a record holds at most 65535 bytes.
//
// A string argument loses its trailing blanks (unless it is a fixed-length
// string) and counts as NULL when nothing is left.

#include <cstdint>
#include <vector>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {

class TExpEvaluator;

// Slots of the definition array handed to the function hook.
constexpr size_t EXP_CUSTOM_PARAM_SLOTS = 1024;
constexpr int32_t EXP_CUSTOM_RECORD_LIMIT = 65535;
constexpr size_t EXP_CUSTOM_PARAM_NAME_WIDTH = 60;

struct TCustomFunctionParams {
  std::vector<TFieldDefinition> Definitions;
  // EXP_CUSTOM_PARAM_SLOTS entries; null past the arguments.
  std::vector<const TFieldDefinition*> DefinitionSlots;
  std::vector<uint8_t> Record;
};

// Builds the definitions and the record of the node's first `count`
// arguments (already evaluated). False when an argument slot is missing or
// the record would pass EXP_CUSTOM_RECORD_LIMIT bytes.
bool BuildCustomFunctionParams(const TExpToken& node, int32_t count, TCustomFunctionParams& params);

// Looks the function up by the node's literal (once; the node keeps the
// definition), evaluates its arguments in order and calls it through the
// engine's function hook. The node becomes the result's bytes, or NULL when
// the hook gives none, the call raises, or the parameters do not fit.
void EvaluateCustomFunction(TExpToken& node, TExpEvaluator& evaluator);

}  // namespace korval
