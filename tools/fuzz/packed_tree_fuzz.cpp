// Fuzz target of the packed expression tree reader.
//
// Input: the bytes of a packed tree, as a database server or a client would
// receive them. Every input must either unpack or fail with the reader's
// engine error; a tree that unpacks must pack to as many bytes as it took
// and read back as an equal tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/sql/expr/exp_tree.h"
#include "engine/storage/errors/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korval;
  TExpToken* tree = nullptr;
  int32_t used = 0;
  try {
    used = UnpackExpressionTree(std::span<const uint8_t>(data, size), tree);
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != EXP_PACK_ERROR_CODE || tree != nullptr) std::abort();
    return 0;
  }
  TExpTreePtr owned(tree);
  std::vector<uint8_t> again;
  if (PackExpressionTree(tree, again) != used) std::abort();
  TExpToken* back = nullptr;
  UnpackExpressionTree(again, back);
  TExpTreePtr ownedBack(back);
  if (!ExpressionTreesEqual(tree, back)) std::abort();
  return 0;
}
