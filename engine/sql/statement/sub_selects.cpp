// Running the sub-selects of a statement's conditions and answering their
// tests.

#include "engine/sql/statement/sub_selects.h"

#include <algorithm>

#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/grouped_select.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"

namespace korval {

namespace {

bool IsExistsTest(const TExpToken& token) noexcept {
  return token.TokenOperator() == eoSUBEXISTS || token.TokenOperator() == eoNOTSUBEXISTS;
}

// Types whose values order as numbers of one kind (CompareResultValues).
bool IsNumberLikeType(uint8_t type) noexcept {
  return !IsExpTextType(type) && type != DATATYPE_BLOB && type != DATATYPE_BYTES &&
         type != DATATYPE_VARBYTES && type != DATATYPE_UNKNOWN;
}

// The statement's row limit, abort-progress callback and (unless `plan`)
// plan, switched off while a sub-select runs and put back after.
class TQuietStatement {
public:
  TQuietStatement(TQueryStatement& statement, bool plan)
      : FStatement(statement),
        FMaxNumOfRows(statement.MaxNumOfRows()),
        FAbortProgress(statement.Callbacks().AbortProgress),
        FPlan(statement.Plan().Enabled()) {
    statement.SetMaxNumOfRows(-1);
    statement.Callbacks().AbortProgress = {};
    statement.Plan().SetEnabled(FPlan && plan);
  }
  ~TQuietStatement() {
    FStatement.SetMaxNumOfRows(FMaxNumOfRows);
    FStatement.Callbacks().AbortProgress = FAbortProgress;
    FStatement.Plan().SetEnabled(FPlan);
  }
  TQuietStatement(const TQuietStatement&) = delete;
  TQuietStatement& operator=(const TQuietStatement&) = delete;

private:
  TQueryStatement& FStatement;
  int32_t FMaxNumOfRows;
  TCursorCallback<pAbortProgressCallback> FAbortProgress;
  bool FPlan;
};

}  // namespace

// One sub-select: its SELECT, the outer columns it reads, and the rows of
// its last run.
class TSubSelects::TRun final : public TSubSelectAnswer {
public:
  TRun(TSubSelects& owner, TDataQuery& query) : FOwner(owner), FQuery(query) {}

  ~TRun() {
    FQuery.FSubSelectAnswer = nullptr;
    // The statement's trees outlive this run: an outer name becomes a
    // column again, for the next binding to resolve.
    for (TOuterColumn& outer : FOuter) outer.Constant->SetTokenType(etFIELD);
  }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  TDataQuery& Query() const noexcept { return FQuery; }
  TSingleTableSelect& Select() const noexcept { return *FSelect; }

  void Prepare() {
    FSelect = std::make_unique<TSingleTableSelect>(FOwner.FStatement, FOwner.FDirectory, &FQuery);
    FSelect->Prepare();
    // A name standing alone as a condition became "name = TRUE": the
    // constant is now the comparison's left side.
    for (TOuterColumn& outer : FOuter) {
      if (outer.Constant->TokenType() != etCONST && outer.Constant->LeftExpToken() != nullptr)
        outer.Constant = outer.Constant->LeftExpToken();
    }
    FQuery.FSubSelectAnswer = this;
  }

  // An outer name of the sub-select, bound to the outer column `probe`:
  // `token` becomes a constant of the column's type.
  void AddOuterColumn(TExpToken& token, std::unique_ptr<TExpToken> probe) {
    token.SetTokenType(etCONST);
    token.SetDataType(probe->DataType());
    token.SetSubType(probe->SubType());
    token.SetDataSize(probe->DataSize());
    token.SetDataDecimals(probe->DataDecimals());
    token.SetIsNull(true);
    FOuter.push_back({&token, std::move(probe), {}});
  }

  void Reset() noexcept {
    FHasRun = false;
    FPlanned = false;
  }

  bool HasRecords(TExpToken& token) override {
    if (TakeOuterValues() || !FHasRun) Run();
    if (IsExistsTest(token)) return FRowCount > 0;
    const TExpToken* tested = token.GetArgumentExpToken(0);
    return tested != nullptr && Contains(*tested);
  }

private:
  struct TOuterColumn {
    TExpToken* Constant = nullptr;
    std::unique_ptr<TExpToken> Probe;
    TResultValue Last;
  };

  // The outer columns read on the current outer row into the constants;
  // true when one differs from the last run's.
  bool TakeOuterValues() {
    bool changed = false;
    TExpEvaluator evaluator({nullptr, &FOwner.FOuterValues, FOwner.FLocaleID, nullptr});
    for (TOuterColumn& outer : FOuter) {
      evaluator.Evaluate(*outer.Probe);
      TResultValue value = TakeValue(*outer.Probe);
      if (!FHasRun || value.IsNull != outer.Last.IsNull || value.Bytes != outer.Last.Bytes) {
        changed = true;
        outer.Last = std::move(value);
      }
      CopyExpValue(*outer.Constant, *outer.Probe);
    }
    return changed;
  }

  void Run() {
    TSelectResult result;
    {
      // The plan shows an execution's first run of the sub-select.
      TQuietStatement quiet(FOwner.FStatement, !FPlanned);
      FPlanned = true;
      result = FSelect->Execute();
    }
    FRowCount = result.Rows.size();
    FValues.clear();
    if (FSelect->ColumnCount() > 0) {
      for (const std::span<TResultValue> row : result.Rows) FValues.push_back(std::move(row.front()));
      std::sort(FValues.begin(), FValues.end(), [](const TResultValue& a, const TResultValue& b) {
        return CompareResultValues(a, b) < 0;
      });
    }
    FHasRun = true;
  }

  // Whether a row's first column equals `tested` by the engine's "=". Values
  // that order alike (NULL, numbers of the column's own type, texts where
  // bytes decide) are searched for in the sorted values; any other pair is
  // compared row by row.
  bool Contains(const TExpToken& tested) const {
    const TResultValue value = TakeValue(tested);
    const uint8_t columnType = FSelect->ColumnType(0).DataType();
    const bool sorted =
        value.IsNull || (IsNumberLikeType(value.DataType) && value.DataType == columnType) ||
        (IsExpTextType(value.DataType) && IsExpTextType(columnType) && FOwner.FLocaleID == 0);
    if (sorted) {
      const auto at = std::lower_bound(FValues.begin(), FValues.end(), value,
                                       [](const TResultValue& a, const TResultValue& b) {
                                         return CompareResultValues(a, b) < 0;
                                       });
      return at != FValues.end() && CompareResultValues(*at, value) == 0;
    }
    TExpToken member;
    TExpToken equal;
    for (const TResultValue& v : FValues) {
      member.SetDataType(v.DataType);
      PutTokenValue(member, v);
      EvaluateBinaryOperator(eoEQ, tested, member, equal, FOwner.FLocaleID);
      if (!equal.IsNull() && ReadBoolean(equal)) return true;
    }
    return false;
  }

  TSubSelects& FOwner;
  TDataQuery& FQuery;
  std::unique_ptr<TSingleTableSelect> FSelect;
  std::vector<TOuterColumn> FOuter;
  bool FHasRun = false;
  bool FPlanned = false;
  size_t FRowCount = 0;
  std::vector<TResultValue> FValues;  // the first column of every row, sorted
};

TSubSelects::TSubSelects(TQueryStatement& statement, TCursorDirectory& directory, TDataQuery& query,
                         TExpFieldValues& outerValues, int32_t localeID)
    : FStatement(statement),
      FDirectory(directory),
      FQuery(query),
      FOuterValues(outerValues),
      FLocaleID(localeID) {}

TSubSelects::~TSubSelects() = default;

bool TSubSelects::Any(const TDataQuery& query) {
  return std::any_of(query.FSubQueries.begin(), query.FSubQueries.end(),
                     [](const auto& sub) { return sub->FSubSelectType == stSubSelect; });
}

void TSubSelects::Bind(TExpressionVerifier& verifier) {
  FOuterData = verifier.FieldClientData();
  FOuterLookUp = verifier.FieldCallback();
  void* const savedData = verifier.OuterFieldClientData();
  const pVerifyFieldCallback savedLookUp = verifier.OuterFieldCallback();
  struct TRestore {
    TExpressionVerifier& Verifier;
    void* Data;
    pVerifyFieldCallback LookUp;
    TRun*& Binding;
    ~TRestore() {
      Verifier.SetOuterFieldCallback(Data, LookUp);
      Binding = nullptr;
    }
  } restore{verifier, savedData, savedLookUp, FBinding};
  for (const auto& sub : FQuery.FSubQueries) {
    if (sub->FSubSelectType != stSubSelect) continue;
    FRuns.push_back(std::make_unique<TRun>(*this, *sub));
    FBinding = FRuns.back().get();
    verifier.SetOuterFieldCallback(this, &TSubSelects::LookUpOuter);
    FBinding->Prepare();
  }
  // Each preparation set the lookup to its own tables.
  verifier.SetFieldCallback(this, &TSubSelects::LookUp);
  // An IN sub-select gives one value per row.
  VisitExpressionTree(FQuery.FWhereExpressionTokens.get(), [&](TExpToken& node) {
    if (node.TokenOperator() != eoSUBIN && node.TokenOperator() != eoNOTSUBIN) return;
    const TExpToken* holder = node.GetArgumentExpToken(1);
    for (const auto& run : FRuns) {
      if (holder == nullptr || holder->SourceObject() != &run->Query()) continue;
      if (run->Select().ColumnCount() != 1)
        verifier.GeneralError(holder,
                              "The number of columns in an IN sub-query cannot be more than 1");
    }
  });
}

void TSubSelects::Reset() noexcept {
  for (const auto& run : FRuns) run->Reset();
}

bool TSubSelects::LookUp(void* self, TExpToken& token) {
  auto& me = *static_cast<TSubSelects*>(self);
  if (token.FieldName().empty()) {
    for (const auto& run : me.FRuns) {
      if (token.SourceObject() != &run->Query()) continue;
      if (run->Select().ColumnCount() > 0) {
        const TExpToken& column = run->Select().ColumnType(0);
        token.SetDataType(column.DataType());
        token.SetSubType(column.SubType());
        token.SetDataSize(column.DataSize());
        token.SetDataDecimals(column.DataDecimals());
      }
      return true;
    }
  }
  return me.FOuterLookUp != nullptr && me.FOuterLookUp(me.FOuterData, token);
}

bool TSubSelects::LookUpOuter(void* self, TExpToken& token) {
  auto& me = *static_cast<TSubSelects*>(self);
  if (me.FBinding == nullptr || me.FOuterLookUp == nullptr || token.FieldName().empty())
    return false;
  auto probe = std::make_unique<TExpToken>();
  probe->SetTokenType(etFIELD);
  probe->SetFieldName(token.FieldName());
  probe->SetSourceAlias(token.SourceAlias());
  probe->SetTokenLiteral(token.TokenLiteral());
  probe->TextPos().Line = token.TextPos().Line;
  probe->TextPos().Column = token.TextPos().Column;
  if (!me.FOuterLookUp(me.FOuterData, *probe)) return false;
  me.FBinding->AddOuterColumn(token, std::move(probe));
  return true;
}

}  // namespace korval
