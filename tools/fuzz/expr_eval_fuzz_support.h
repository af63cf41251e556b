#pragma once
// The evaluate step of the expression fuzz target: a record of the fuzz
// columns (expr_fuzz_support.h) with values of every type, once with values
// and once blank, evaluated through the checked tree and through its
// prepared form.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"

namespace korval {

// Values by column number (the order of LookUpFuzzColumn), from `seed` so
// the input steers them; every column NULL when `blank`.
class TFuzzRecord : public TExpFieldValues {
public:
  TFuzzRecord(uint64_t seed, bool blank) : FSeed(seed), FBlank(blank) {}

  void ReadFieldValue(const uint8_t*, TExpToken& token) override {
    const int32_t n = static_cast<int32_t>(FSeed % 2001) - 1000;
    token.SetIsNull(FBlank);
    switch (token.DataType()) {
      case DATATYPE_STRING:
      case DATATYPE_BLOB:
        WriteText(token, FBlank ? std::string_view() : Text());
        if (token.DataType() == DATATYPE_BLOB && token.SubType() != SUBTYPE_MEMO)
          token.SetDataSize(token.DataSize() - 1);
        break;
      case DATATYPE_FLOAT:
        WriteDouble(token, n / 8.0);
        break;
      case DATATYPE_BCD:
        StoreCurrency(token, rtl::TCurrency::FromRaw(int64_t{n} * 125), 2);
        break;
      case DATATYPE_BYTES:
        token.SetDataSize(8);
        EncodeFixed64(token.Value(), FSeed);
        break;
      case DATATYPE_DATE:
        WriteValueBits(token, static_cast<uint32_t>(738000 + n), 4);
        break;
      case DATATYPE_TIME:
        WriteValueBits(token, static_cast<uint32_t>((n + 1000) * 43000), 4);
        break;
      default:
        WriteValueBits(token, static_cast<uint64_t>(static_cast<int64_t>(n)),
                       ExpFixedWidth(token.DataType()));
        break;
    }
  }

private:
  std::string_view Text() const {
    static constexpr std::string_view TEXTS[] = {"abc", "\x83\x41\x83\x5F", "a%_b", "", "Z*"};
    return TEXTS[FSeed % 5];
  }
  uint64_t FSeed;
  bool FBlank;
};

// The outcome of one evaluation: the value's bytes with its NULL flag, or
// the kind of error.
inline std::string FuzzOutcome(TExpToken& tree, TFuzzRecord& record) {
  try {
    TExpEvaluator(TExpEvaluationContext{nullptr, &record, 0, nullptr}).Evaluate(tree);
  } catch (const EExpFloatError&) {
    return "float error";
  } catch (const rtl::EConvertError&) {
    return "conversion error";
  } catch (const EKORVALEngineError& e) {
    return "engine error " + std::to_string(e.ErrorCode());
  }
  if (tree.IsNull()) return "NULL";
  const int32_t width = ExpFixedWidth(tree.DataType());
  if (width != 0) return std::string(reinterpret_cast<const char*>(tree.Value()), width);
  return std::string(TokenText(tree));
}

// Evaluates the checked tree and its prepared form over a record with values
// and a blank one; both must give the same outcomes unless the text asks
// for values of the moment (RAND, CURRENT_...).
inline void FuzzEvaluate(TExpToken& tree, std::string_view text, uint64_t seed) {
  TExpTreePtr prepared = BuildOptimizedExpression(
      tree, TExpEvaluationContext{nullptr, nullptr, 0, nullptr}, TExpOptimizeOptions{false, true});
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(rtl::AsciiUpper(static_cast<uint8_t>(c)));
  const bool volatileValues =
      upper.find("RAND") != std::string::npos || upper.find("CURRENT") != std::string::npos;
  for (bool blank : {false, true}) {
    TFuzzRecord record(seed, blank);
    const std::string before = FuzzOutcome(tree, record);
    if (!prepared) continue;
    const std::string after = FuzzOutcome(*prepared, record);
    if (!volatileValues && before != after) {
      std::fprintf(stderr, "prepared tree differs: %s\n", ExpressionToText(prepared.get()).c_str());
      __builtin_trap();
    }
  }
}

}  // namespace korval
