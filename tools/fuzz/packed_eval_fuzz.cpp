// Fuzz target of the evaluator on packed expression trees as a database
// server receives them in filter requests: not type checked, so any node
// may carry any type, size and value bytes.
//
// Input: the bytes of a packed tree. A tree that unpacks is evaluated over a
// record with values and over a blank one (expr_eval_fuzz_support.h); the
// evaluation must end with a value or with one of the evaluator's errors
// (engine error, floating-point error, conversion error), never a fault.
// Then it is prepared and the prepared tree evaluated the same way.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/storage/errors/engine_error.h"
#include "tools/fuzz/expr_eval_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korval;
  TExpToken* tree = nullptr;
  try {
    UnpackExpressionTree(std::span<const uint8_t>(data, size), tree);
  } catch (const EKORVALEngineError&) {
    return 0;
  }
  if (tree == nullptr) return 0;
  TExpTreePtr owned(tree);
  for (bool blank : {false, true}) {
    TFuzzRecord record(size, blank);
    FuzzOutcome(*tree, record);
  }
  TExpTreePtr prepared;
  try {
    prepared = BuildOptimizedExpression(*tree, TExpEvaluationContext{}, TExpOptimizeOptions{});
  } catch (const EKORVALEngineError&) {
    return 0;
  }
  if (!prepared) return 0;
  for (bool blank : {false, true}) {
    TFuzzRecord record(size, blank);
    FuzzOutcome(*prepared, record);
  }
  return 0;
}
