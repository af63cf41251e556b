/*
 * Runs one custom function node: its arguments are evaluated in place, their values packed one
 * behind another into a byte buffer, and the buffer and its descriptions handed to a hook whose
 * result bytes are copied back into the node. Packing reads the values the arguments hold, so
 * evaluation has to come first. The pointers given to the hook lead into a local parameter object
 * and end with it. Each early return leaves the node NULL.
 */
#include "engine/expr/eval/exp_custom_function.h"

#include <cstring>
#include <string>

#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/codec/engine_hooks.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

AnsiString ParamName(const TExpToken& arg, int32_t number) {
  if (arg.TokenType() != etFIELD) return "Param_" + std::to_string(number);
  const AnsiString table =
      arg.DataSource() != nullptr ? arg.DataSource()->TableName() : arg.SourceAlias();
  return rtl::LeftStrMbcs(table + "_" + arg.FieldName() + "_" + std::to_string(number),
                          EXP_CUSTOM_PARAM_NAME_WIDTH);
}

}  // namespace

bool BuildCustomFunctionParams(const TExpToken& node, int32_t count,
                               TCustomFunctionParams& params) {
  // Sized once before the loop: DefinitionSlots keeps pointers to these elements, which a later
  // growth would leave dangling.
  params.Definitions.assign(static_cast<size_t>(std::max(count, 0)), TFieldDefinition());
  params.DefinitionSlots.assign(EXP_CUSTOM_PARAM_SLOTS, nullptr);
  params.Record.clear();
  // A negative count turns into a huge size_t here and is refused as well.
  if (static_cast<size_t>(count) > EXP_CUSTOM_PARAM_SLOTS) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TExpToken* arg = node.GetArgumentExpToken(i);
    if (arg == nullptr) return false;
    const TExpParamView view = ExpParamView(*arg);
    const size_t offset = params.Record.size();
    // Also keeps Offset and DataSize within their 16-bit fields. An argument of 4 bytes followed
    // by one of 11 gives offsets 0 and 5 and a record of 17 bytes.
    if (offset + 1 + static_cast<size_t>(view.DataSize) > EXP_CUSTOM_RECORD_LIMIT) return false;
    TFieldDefinition& def = params.Definitions[static_cast<size_t>(i)];
    def.FieldNum = static_cast<uint16_t>(i + 1);
    def.FieldName = ParamName(*arg, i + 1);
    def.DataType = view.DataType;
    def.SubType = view.SubType;
    def.DataSize = static_cast<uint16_t>(view.DataSize);
    def.DataDecimals = arg->DataDecimals();
    def.Offset = static_cast<uint16_t>(offset);
    params.DefinitionSlots[static_cast<size_t>(i)] = &def;

    params.Record.resize(offset + 1 + static_cast<size_t>(view.DataSize), 0);
    // Taken after the resize, which may move the buffer.
    uint8_t* slot = params.Record.data() + offset;
    bool hasValue = !arg->IsNull();
    if (view.DataType == DATATYPE_STRING) {
      std::string_view text = TokenText(*arg);
      // One byte of DataSize stays zero as terminator: with DataSize 11 at most 10 bytes are
      // copied. The cut comes before the blanks are stripped.
      text =
          text.substr(0, std::min<size_t>(text.size(), view.DataSize > 0 ? view.DataSize - 1 : 0));
      if (view.SubType != SUBTYPE_FIXEDCHAR) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      if (!text.empty()) std::memcpy(slot + 1, text.data(), text.size());
      hasValue = hasValue && !text.empty();
    } else {
      WriteExpParamValue(view, slot + 1);
    }
    slot[0] = hasValue ? 1 : 0;
  }
  return true;
}

void EvaluateCustomFunction(TExpToken& node, TExpEvaluator& evaluator) {
  TEngineHooks* hooks = evaluator.Context().Hooks;
  if (hooks == nullptr) hooks = ActiveEngineHooks();
  // A failed lookup leaves the definition null, so the next evaluation asks the hooks again.
  if (hooks != nullptr && node.FunctionDefinition() == nullptr)
    node.SetFunctionDefinition(hooks->GetFunctionDefinitionByName(node.TokenLiteral()));
  const TFunctionDefinition* definition = node.FunctionDefinition();
  if (hooks == nullptr || definition == nullptr) {
    SetNullValue(node);
    return;
  }
  // Arguments beyond the declared count are neither evaluated nor passed. A missing one is skipped
  // in the loop and then refused by BuildCustomFunctionParams.
  const int32_t count = std::min<int32_t>(definition->ParamCount, node.ArgumentCount());
  for (int32_t i = 0; i < count; ++i) {
    if (TExpToken* arg = node.GetArgumentExpToken(i)) evaluator.Evaluate(*arg);
  }
  TCustomFunctionParams params;
  if (!BuildCustomFunctionParams(node, count, params)) {
    SetNullValue(node);
    return;
  }
  const AnsiString name = rtl::UpperCaseMbcs(node.TokenLiteral());
  TCustomFunctionCall call;
  call.FunctionName = name;
  call.ParamCount = static_cast<uint8_t>(count);
  call.ParamDefinitions = params.DefinitionSlots.data();
  call.ParamValues = params.Record.data();
  call.ResultType = node.DataType();
  call.ResultSubType = node.SubType();
  try {
    // The function hook belongs to the application; its failures make the
    // result NULL and go no further.
    hooks->CustomFunction(call);
  } catch (...) {
    SetNullValue(node);
    return;
  }
  if (call.Result == nullptr || call.ResultSize < 0) {
    SetNullValue(node);
    return;
  }
  // The size is set before Value() is taken for the copy.
  node.SetDataSize(call.ResultSize);
  if (call.ResultSize > 0)
    std::memcpy(node.Value(), call.Result.get(), static_cast<size_t>(call.ResultSize));
}

}  // namespace korval
