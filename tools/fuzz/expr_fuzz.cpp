// Fuzz target of the expression parser and type checker.
//
// Input: one byte of switches, then the text. The low six bits of the first
// byte are the parse options; bit 6 gives the parser a statement that parses
// sub-selects and takes parameters; bit 7 reads a column type instead of an
// expression. Every text must either parse or fail with the parser's engine
// error (or, for "#" without digits, the runtime's conversion error). A parsed
// tree is then type checked against columns whose type the first letter of
// their name gives; it must either check or fail with the checker's engine
// error, and the checked tree must copy to an equal tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/sql/expr/exp_checker.h"
#include "engine/sql/expr/exp_parser.h"
#include "engine/sql/expr/exp_tree.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/rtl/exceptions.h"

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

bool FuzzFunctions(void*, TFunctionDefinitionList& defs, uint16_t) {
  auto add = [&](const char* name, uint8_t type, uint8_t params) {
    auto d = std::make_unique<TFunctionDefinition>();
    d->FunctionName = name;
    d->ResultType = type;
    d->ParamCount = params;
    defs.push_back(std::move(d));
  };
  add("F0", 6, 0);
  add("F2", 1, 2);
  return true;
}

const TEngineHooks& Hooks() {
  static TEngineHooks* hooks = [] {
    auto* h = new TEngineHooks();
    h->SetGetCustomFunctionsCallback(nullptr, FuzzFunctions);
    h->LoadFunctionDefinitions();
    return h;
  }();
  return *hooks;
}

// Columns: the first letter of the name gives the type (i integer, s string,
// d date, t time, f float, m money, b boolean, n BCD, w word, l largeint,
// x memo, y bytes); names starting with another letter do not exist.
bool LookUpColumn(void*, TExpToken& token) {
  const AnsiString& name = token.FieldName();
  const char first = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
  struct TColumn {
    char Letter;
    uint8_t DataType, SubType;
    int32_t DataSize;
  };
  static constexpr TColumn kColumns[] = {
      {'i', 6, 0, 4},  {'s', 1, 0, 21}, {'d', 2, 0, 4},  {'t', 10, 0, 4},
      {'f', 7, 0, 8},  {'m', 7, 21, 8}, {'b', 4, 0, 2},  {'n', 8, 0, 34},
      {'w', 12, 0, 2}, {'l', 18, 0, 8}, {'x', 3, 22, 0}, {'y', 9, 0, 8},
  };
  for (const TColumn& c : kColumns) {
    if (c.Letter != first) continue;
    token.SetFieldNumber(static_cast<uint16_t>(&c - kColumns + 1));
    token.SetDataType(c.DataType);
    token.SetSubType(c.SubType);
    token.SetDataSize(c.DataSize);
    return true;
  }
  return false;
}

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
  p.SetFunctionSource(&Hooks());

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
      verifier.SetFieldCallback(nullptr, LookUpColumn);
      verifier.SetFunctionSource(&Hooks());
      verifier.VerifyExpression(tree.get(), true, (switches & 0x20) != 0);
      TExpTreePtr copy(CopyExpressionTree(tree.get()));
      if (!ExpressionTreesEqual(tree.get(), copy.get())) __builtin_trap();
    }
  } catch (const EKORVALEngineError&) {
  } catch (const rtl::EConvertError&) {}
  return 0;
}
