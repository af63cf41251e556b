// Fuzz target of the expression parser and type checker.
//
// Input: one byte of switches, then the text. The low six bits of the first
// byte are the parse options; bit 6 gives the parser a statement that parses
// sub-selects and takes parameters; bit 7 reads a column type instead of an
// expression. Every text must either parse or fail with the parser's engine
// error. A parsed tree is then type checked against columns whose type the
// first letter of their name gives (expr_fuzz_support.h); it must either
// check or fail with the checker's engine error, and the checked tree must
// copy to an equal tree. The checked tree and its prepared form are then
// evaluated over a record with values and a blank one and must agree
// (expr_eval_fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "tools/fuzz/expr_eval_fuzz_support.h"
#include "tools/fuzz/expr_fuzz_support.h"

namespace {

using namespace korval;

// Reads "SELECT <expression>" as a sub-select and keeps the trees it made.
class TFuzzStatement : public TExpStatementLink {
public:
  TExpressionParser* FParser = nullptr;  // the parser that owns this statement
  ~TFuzzStatement() {
    for (TExpToken*& t : FTrees) FreeExpressionTree(t);
  }
  void AddConstantParameter(TExpToken* token) override { FParameters.push_back(token); }
  TExpObjectContext* CreateSubSelectQuery(TExpObjectContext*) override { return &FQuery; }
  AnsiString ParseSubSelectQuery(TExpObjectContext*, TExpObjectContext*) override {
    FParser->MarkStatement();
    FParser->NextToken();
    TExpTreePtr tree =
        FParser->ParseExpression1(TParseOptions{pmAllowExtPredicates, pmAllowSubSelects});
    FTrees.push_back(tree.release());
    return AnsiString(FParser->StatementAsString());
  }

private:
  struct TQuery : TExpObjectContext {
    bool SubSelectHasRecords(TExpToken&) override { return false; }
  } FQuery;
  std::vector<TExpToken*> FTrees;
  std::vector<TExpToken*> FParameters;
};

// A column definition's token: its size arguments are its own.
struct TFieldToken {
  TExpToken Token;
  ~TFieldToken() {
    for (TExpToken*& a : Token.ArgumentExpTokens()) FreeExpressionTree(a);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t switches = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  TExpressionParser parser;
  TFuzzStatement statement;
  TExpressionParser statementParser(nullptr, &statement);
  statement.FParser = &statementParser;
  TExpressionParser& p = (switches & 0x40) ? statementParser : parser;
  p.SetErrorCode(KORVAL_SQLPARSE);
  p.SetErrorContext("fuzz expression");
  p.SetFunctionSource(&FuzzHooks());

  TParseOptions options;
  for (int bit = 0; bit < 6; ++bit) {
    if (switches & (1u << bit)) options = options.With(static_cast<TParseModifiers>(bit));
  }
  try {
    if (switches & 0x80) {
      TFieldToken field;
      p.SetExpression(text);
      p.NextToken();
      p.ParseDataTypeExpression(field.Token, options, (switches & 1) != 0);
    } else {
      TExpTreePtr tree = p.ParseCompleteExpression(text, options);
      TExpressionVerifier verifier;
      verifier.SetErrorCode(KORVAL_SQLPARSE);
      verifier.SetErrorContext("fuzz expression");
      verifier.SetFieldCallback(nullptr, LookUpFuzzColumn);
      verifier.SetFunctionSource(&FuzzHooks());
      verifier.VerifyExpression(tree.get(), true, (switches & 0x20) != 0);
      TExpTreePtr copy(CopyExpressionTree(tree.get()));
      if (!ExpressionTreesEqual(tree.get(), copy.get())) __builtin_trap();
      FuzzEvaluate(*tree, text, size * 31 + switches);
    }
  } catch (const EKORVALEngineError&) {}
  return 0;
}
