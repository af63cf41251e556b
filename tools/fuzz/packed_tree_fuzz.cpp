// Fuzz target of the packed expression tree reader and of the type checker
// on what it reads.
//
// Input: the bytes of a packed tree, as a database server or a client would
// receive them. Every input must either unpack or fail with the reader's
// engine error; a tree that unpacks must pack to as many bytes as it took
// and read back as an equal tree. The type checker must then take it
// without fault: it checks or fails with its engine error (with the boolean
// transformation when the input's length is odd, unknown types allowed when
// its second bit is set).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "tools/fuzz/expr_fuzz_support.h"

namespace {

using namespace korval;

// The tables LASTAUTOINC and IDENT_CURRENT name.
class TFuzzTables : public TExpExtraTableSource, public TExpDataSource {
public:
  TExpDataSource* AddExtraTable(const AnsiString&) override { return this; }
  AnsiString TableName() const override { return "fuzz"; }
  int32_t LastAutoIncValue() override { return 0; }
  bool TextSearch(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return false;
  }
  uint32_t TextOccurs(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return 0;
  }
};

void CheckTypes(TExpToken* tree, size_t size) {
  static TFuzzTables tables;
  TExpressionVerifier verifier;
  verifier.SetErrorCode(KORVAL_SQLPARSE);
  verifier.SetErrorContext("fuzz expression");
  verifier.SetFieldCallback(nullptr, LookUpFuzzColumn);
  verifier.SetFunctionSource(&FuzzHooks());
  verifier.SetExtraTableSource(&tables);
  try {
    verifier.VerifyExpression(tree, (size & 1) != 0, (size & 2) != 0);
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_SQLPARSE) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  CheckTypes(tree, size);
  return 0;
}
