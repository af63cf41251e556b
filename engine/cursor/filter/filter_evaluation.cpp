// TFilter: one filter's tree evaluated node by node over record bitmaps.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

// A conjunction the filter splits into its parts (a text search's AND is
// one condition).
bool IsAndChain(const TExpToken* c) noexcept {
  // Both sides are checked for null here because EvaluateConjuncts and TreeRange go straight into
  // them once this answers true.
  return c->TokenType() == etBINARY && c->TokenOperator() == eoAND &&
         c->LeftExpToken() != nullptr && c->RightExpToken() != nullptr &&
         !IsTextSearchFunction(c->LeftExpToken());
}

}  // namespace

// A filter has a callback or a token tree, not both: when the request carries a callback, the tree
// pointer is left null and nothing is freed, even if FreeTokens is set. Later methods tell the two
// kinds apart by FIsCallbackFilter and treat a null tree as a filter without a condition.
TFilter::TFilter(TCursorFilters& owner, int32_t handle, const TFilterRequest& request)
    : FOwner(owner),
      FHandle(handle),
      FFreeFilterTokens(request.FreeTokens && request.FilterCallback == nullptr),
      FFilterExpr(request.FilterExpr),
      FFilterTokens(request.FilterCallback == nullptr ? request.NextToken : nullptr),
      FClientData(request.ClientData),
      FCallbackFunction(request.FilterCallback),
      FIsCallbackFilter(request.FilterCallback != nullptr),
      FUseExistingBitmaps(request.UseExisting) {
  if (FIsCallbackFilter || FFilterTokens == nullptr) return;
  const bool costs = request.CalculateCosts;
  FOptimizeLevel = GetExpressionOptimizeLevel(FOwner, FFilterTokens, costs);
  FRewritten = RewriteExpression(FFilterTokens, costs);
  // The first level described the tree before the rewrite, so it is worked out again on the tree
  // that will really be evaluated.
  if (FRewritten) FOptimizeLevel = GetExpressionOptimizeLevel(FOwner, FFilterTokens, costs);
}

// An owned tree dies with the filter. A tree that stays with its caller lives on, so the owner is
// told to drop what it holds for that tree instead.
TFilter::~TFilter() {
  if (FFreeFilterTokens)
    FreeExpressionTree(FFilterTokens);
  else
    FOwner.ForgetDataSource(FFilterTokens);
}

// Rebuilds the whole bitmap. A callback can't be answered from an index, so it means a scan at
// each update; a filter with neither callback nor tree leaves the bitmap as it was.
void TFilter::Update(TExpOperator upperOperator) {
  if (FIsCallbackFilter) {
    FOptimizeLevel = olNone;
    FOwner.ScanFilterRecords(FFilterBitmap, nullptr, FCallbackFunction, FClientData, upperOperator);
    return;
  }
  if (FFilterTokens != nullptr) EvaluateToken(FFilterBitmap, *FFilterTokens, upperOperator);
}

// Works out again the constants that stand for a parameter expression, using the current field
// values. Key ranges are built from these constants, so the bitmap keeps its old answer until
// Update runs again.
void TFilter::ResetFilterExpression(const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                                    int32_t localeID) {
  TExpEvaluationContext context;
  context.RecordBuffer = nullptr;
  context.FieldValues = fieldValues;
  context.LocaleID = localeID;
  const auto reset = [&](const auto& self, TExpToken* node) -> void {
    if (node == nullptr) return;
    switch (node->TokenType()) {
      case etUNARY:
        self(self, node->LeftExpToken());
        break;
      case etBINARY:
        self(self, node->LeftExpToken());
        self(self, node->RightExpToken());
        break;
      case etEXTBINARY:
      case etFUNC:
        for (TExpToken* argument : node->ArgumentExpTokens()) self(self, argument);
        break;
      case etCONST:
        if (node->ParamExpToken() != nullptr) {
          TExpTreePtr value = EvaluateToConstantToken(*node, *node->ParamExpToken(), context);
          // When the expression gives no value, the constant keeps the one it had.
          if (value != nullptr) {
            // The new value is first converted into a token of the constant's own type, subtype,
            // size and decimals, so the node keeps the type the rest of the tree was set up for,
            // whatever type the expression returned.
            TExpToken converted;
            converted.SetDataType(node->DataType());
            converted.SetSubType(node->SubType());
            converted.SetDataSize(node->DataSize());
            converted.SetDataDecimals(node->DataDecimals());
            AssignConvertedValue(converted, *value);
            CopyExpValue(*node, converted);
          }
        }
        break;
      default:
        break;
    }
  };
  (void)recordBuffer;  // handed down the walk only; the field values supply columns
  reset(reset, FFilterTokens);
}

bool TFilter::TestRecord(const uint8_t* recordBuffer, int32_t recordNumber) {
  return FOwner.EvaluateFilterRecord(recordBuffer, recordNumber, FCallbackFunction, FClientData,
                                     FFilterTokens);
}

// Tests one record and brings its bit up to date, without touching the bits of others. Record
// numbers start at 1, and a number outside 1 to the physical record count gives false.
bool TFilter::VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
  const int32_t used = FOwner.PhysicalRecordsUsed();
  // The bitmap is resized before any bit is touched: when the table has grown from 10 to 11
  // records, record 11 has no bit until this runs.
  if (FFilterBitmap.BitCount() != used) FFilterBitmap.SetBitCount(used);
  if (recordNumber < 1 || recordNumber > used) return false;
  // The bit is on while the test runs and is taken back when the record fails. A filter with
  // neither callback nor tree passes no record here.
  FFilterBitmap.SetBit(recordNumber);
  const bool passes =
      (FIsCallbackFilter || FFilterTokens != nullptr) && TestRecord(recordBuffer, recordNumber);
  if (!passes) FFilterBitmap.ClearBit(recordNumber);
  return passes;
}

// The bitmap may be shorter than the table, since it is not resized here; a record beyond its end
// has no bit to clear.
void TFilter::DeleteRecord(int32_t recordNumber) {
  if (recordNumber >= 1 && recordNumber <= FFilterBitmap.BitCount())
    FFilterBitmap.ClearBit(recordNumber);
}

// ---------------------------------------------------------------------------
// Nodes

void TFilter::EvaluateToken(TDataBitmap& bitmap, TExpToken& node, TExpOperator upper) {
  // Leaves in the bitmap the records that pass this node, by the cheapest of three ways: one
  // evaluation for a node without fields, an index, or a scan. `upper` is the operator above the
  // node. Under AND the incoming bits are the records still in play.
  if (bitmap.BitCount() == 0) return;
  if (!ExpressionReferencesFields(&node)) {
    EvaluateExpression(node, nullptr, FOwner.FieldValues(), FOwner.LocaleID());
    if (ReadWord(node) == 0) {
      // A condition without fields has one answer for all records, so false empties the bitmap.
      // True under AND changes nothing, as the incoming bits are already the answer; elsewhere
      // each slot is set and the deleted ones are taken out again.
      bitmap.ClearBits();
    } else if (upper != eoAND) {
      bitmap.SetBits();
      FOwner.ClearDeletedBits(bitmap);
    }
    return;
  }
  // EvaluateOptimized returns false before it writes to the bitmap, so the scan still starts from
  // the caller's bits.
  if (node.OptimizeLevel() != olNone && EvaluateOptimized(bitmap, node)) return;
  FOwner.ScanFilterRecords(bitmap, &node, nullptr, nullptr, upper);
}

// False when the node has no index path after all (a scan follows).
bool TFilter::EvaluateOptimized(TDataBitmap& bitmap, TExpToken& node) {
  const TExpOperator op = node.TokenOperator();
  switch (node.TokenType()) {
    case etUNARY: {
      if (node.LeftExpToken() == nullptr) return false;
      TDataBitmap work;
      work.Assign(bitmap);
      if (op == eoNOT) {
        // The operand is worked out on a copy and then flipped. Flipping also turns on the slots
        // of deleted records, which is why they are cleared afterwards. It can bring back records
        // an enclosing AND had dropped too; EvaluateConjuncts removes those by ANDing with its own
        // bitmap.
        EvaluateToken(work, *node.LeftExpToken(), eoNOT);
        work.NotBits();
        FOwner.ClearDeletedBits(work);
      } else if (op == eoMINUS || op == eoPLUS) {
        EvaluateToken(work, *node.LeftExpToken(), op);
      } else {
        return false;
      }
      bitmap.Assign(work);
      return true;
    }
    case etBINARY:
      if (IsTextSearchFunction(node.LeftExpToken())) {
        TTextSearchCondition condition;
        if (!SelectTextSearchIndex(FOwner, node, condition)) return false;
        EvaluateTextSearch(bitmap, condition);
        return true;
      }
      if (op == eoAND || op == eoOR) {
        if (node.LeftExpToken() == nullptr || node.RightExpToken() == nullptr) return false;
        if (op == eoAND) {
          EvaluateConjuncts(bitmap, node);
          return true;
        }
        TDataBitmap left;
        left.Assign(bitmap);
        EvaluateToken(left, *node.LeftExpToken(), op);
        TDataBitmap right;
        if (op == eoAND) {
          left.AndBits(bitmap);
          right.Assign(left);
          EvaluateToken(right, *node.RightExpToken(), eoAND);
          right.AndBits(left);
        } else {
          // The right side of an OR starts with all bits on, not from the left side's answer: a
          // record the left side refused must still be able to pass by the right one.
          right.SetBitCount(bitmap.BitCount());
          right.SetBits();
          EvaluateToken(right, *node.RightExpToken(), eoOR);
          right.OrBits(left);
        }
        bitmap.Assign(right);
        return true;
      }
      [[fallthrough]];
    case etCOMPARE:
    case etEXTBINARY: {
      TIndexCondition condition;
      // Besides finding the field, this makes the matching index the current one, which the range
      // methods then reach through FOwner.Index(). A failure means no index fits and the caller
      // scans.
      if (!SelectConditionIndex(FOwner, node, condition)) return false;
      const TFieldDefinition& field = *condition.Field;
      if (node.TokenType() != etEXTBINARY) {
        EvaluateRange(bitmap, op, static_cast<uint16_t>(node.CompareMode().PartialLength),
                      node.RightExpToken(), field);
        return true;
      }
      if (op == eoBETWEEN || op == eoNOTBETWEEN) {
        EvaluateBetween(bitmap, op, field, *node.GetArgumentExpToken(1),
                        *node.GetArgumentExpToken(2));
        return true;
      }
      // IN: the items' ranges ORed; NOT IN: the items' complements ANDed.
      TDataBitmap work;
      // EvaluateRange takes the size of its result from the bitmap it is given, so the work bitmap
      // needs its bit count first.
      work.SetBitCount(bitmap.BitCount());
      // Argument 0 is the tested operand and the items follow it. X IN (3, 5) takes the records
      // equal to 3, then ORs in those equal to 5; X NOT IN (3, 5) takes those other than 3 and
      // ANDs them with those other than 5.
      for (int32_t i = 1; i < node.ArgumentCount(); ++i) {
        EvaluateRange(work, op == eoIN ? eoEQ : eoNE, 0, node.GetArgumentExpToken(i), field);
        if (i == 1)
          bitmap.Assign(work);
        else if (op == eoIN)
          bitmap.OrBits(work);
        else
          bitmap.AndBits(work);
      }
      return true;
    }
    default:
      return false;
  }
}

// The records holding every search word, from the full-text index's keys
// (or those without them); deleted record slots never pass.
void TFilter::EvaluateTextSearch(TDataBitmap& bitmap, const TTextSearchCondition& condition) {
  const std::optional<std::vector<int32_t>> records =
      FOwner.SearchTextIndex(*condition.Field, condition.SearchText);
  // No answer and an empty answer differ: without a list every record counts as matching, while an
  // empty list matches none. A negated condition turns both round in the step below.
  if (records) {
    bitmap.ClearBits();
    for (int32_t n : *records)
      if (n >= 1 && n <= bitmap.BitCount()) bitmap.SetBit(n);
  } else {
    bitmap.SetBits();
  }
  if (!condition.Matching) bitmap.NotBits();
  FOwner.ClearDeletedBits(bitmap);
}

// Answers one comparison with a constant from the current index, so SelectConditionIndex must have
// run first. The constant becomes a key, the key becomes one or two key ranges, and the records in
// them become bits.
void TFilter::EvaluateRange(TDataBitmap& bitmap, TExpOperator op, uint16_t partialLength,
                            const TExpToken* constant, const TFieldDefinition& field) {
  TFilterIndex& index = FOwner.Index();
  const TFilterKeyRanges& keys = index.Keys();
  const bool isString = field.DataType == DATATYPE_STRING;
  const bool isNull = constant == nullptr || constant->IsNull();
  // Nothing is greater or less than NULL in a non-string field, and no string is below it. A
  // string greater than NULL goes on and finds the non-null keys.
  if (isNull && ((!isString && (op == eoGT || op == eoLT)) || (isString && op == eoLT))) {
    bitmap.ClearBits();
    return;
  }
  const int32_t width = GetFieldKeySize(field);
  TKeyBuffer prefix;
  FOwner.ConstantKey(field, constant, prefix.data());
  const auto range = [&](TExpOperator rangeOp, bool includeNulls, uint16_t partial,
                         TDataBitmap& into) {
    // Each call works on a copy, because building a range overwrites the begin key and the
    // not-equal case needs the constant twice.
    TKeyBuffer begin = prefix;
    TKeyBuffer end{};
    keys.BuildFilterRangeKeys(rangeOp, field.DataType, includeNulls, isNull, end.data(),
                              begin.data(), partial, width);
    into.SetBitCount(bitmap.BitCount());
    index.BuildRangeBitmap(begin.data(), end.data(), into);
  };
  if (op == eoNE && !isNull && partialLength > 0) {
    // Every live record that does not start with the prefix, blanks too.
    range(eoNE, false, partialLength, bitmap);
    // For a non-null constant, the not-equal range covers the keys that do start with the prefix;
    // the complement is the answer.
    bitmap.NotBits();
    FOwner.ClearDeletedBits(bitmap);
    return;
  }
  if (op == eoNE && !isNull) {
    TDataBitmap above;
    // Not equal is the union of below and above, with null keys let in: X <> 5 also returns the
    // records where X is null.
    range(eoLT, true, 0, bitmap);
    range(eoGT, true, 0, above);
    bitmap.OrBits(above);
    return;
  }
  range(op, false, partialLength, bitmap);
}

// An AND chain: its conditions in an order of their own, which gives the
// same records (each condition is tested over the records the others kept):
// the key ranges first, those of one index intersected into one walk (a
// date from one day to another), then the other index answers, then the
// conditions read from the records, over what the index answers left. A
// condition inside an AND the optimiser could not label at all stays with
// its AND, which is then one test of each record.
void TFilter::EvaluateConjuncts(TDataBitmap& bitmap, TExpToken& node) {
  // `conditions` make the result; `narrowing` are key ranges inside an
  // unlabelled AND, which is tested whole: they only narrow the records its
  // test reads (the test gives them their answer again).
  std::vector<TExpToken*> conditions;
  std::vector<TExpToken*> narrowing;
  const auto inner = [&](const auto& self, TExpToken* c) -> void {
    if (IsAndChain(c)) {
      self(self, c->LeftExpToken());
      self(self, c->RightExpToken());
    } else if (c->OptimizeLevel() == olFull) {
      // Only fully indexed parts are of use here, since the AND they belong to is still tested
      // whole later.
      narrowing.push_back(c);
    }
  };
  const auto collect = [&](const auto& self, TExpToken* c) -> void {
    // A labelled AND is split into its parts; an unlabelled one becomes a single condition, and
    // its indexed parts are noted separately.
    if (IsAndChain(c) && c->OptimizeLevel() != olNone) {
      self(self, c->LeftExpToken());
      self(self, c->RightExpToken());
      return;
    }
    conditions.push_back(c);
    if (IsAndChain(c)) inner(inner, c);
  };
  collect(collect, node.LeftExpToken());
  collect(collect, node.RightExpToken());

  TDataBitmap work;
  const auto narrow = [&](const auto& evaluate) {
    // Each condition works on a copy that is then ANDed back, so it may set bits the earlier
    // conditions had cleared without letting those records in again.
    work.Assign(bitmap);
    evaluate(work);
    work.AndBits(bitmap);
    bitmap.Assign(work);
  };
  // Key ranges, one walk per index.
  std::vector<TKeyRange> ranges;
  std::vector<TExpToken*> rest;
  for (TExpToken* c : narrowing) conditions.insert(conditions.begin(), c);
  for (TExpToken* c : conditions) {
    TKeyRange range;
    if (!SingleRange(*c, range.Begin, range.End)) {
      // A narrowing part that turns out not to be one key range can be dropped, because its AND
      // tests it anyway. Any other condition must go to `rest`, or it would be lost from the
      // result.
      if (std::find(narrowing.begin(), narrowing.end(), c) == narrowing.end()) rest.push_back(c);
      continue;
    }
    // SingleRange has just made this range's index current. IntersectRange compares keys through
    // the current index, so the merge has to happen before the next condition selects another one.
    range.IndexPos = FOwner.Index().IndexPos();
    auto same = std::find_if(ranges.begin(), ranges.end(),
                             [&](const TKeyRange& r) { return r.IndexPos == range.IndexPos; });
    if (same == ranges.end())
      ranges.push_back(range);
    else
      IntersectRange(*same, range);
  }
  for (const TKeyRange& range : ranges)
    narrow([&](TDataBitmap& into) {
      // The loop above leaves the index of its last condition selected, so each walk selects its
      // own again. Two ranges that don't overlap end up with begin above end, which
      // BuildRangeBitmap answers with no records.
      FOwner.Index().SelectIndexPos(range.IndexPos);
      FOwner.Index().BuildRangeBitmap(range.Begin.data(), range.End.data(), into);
    });
  // Conditions answered by an index go first, so that the ones that read records have fewer left
  // to read. Within each group the written order stays.
  std::stable_partition(rest.begin(), rest.end(),
                        [](const TExpToken* c) { return c->OptimizeLevel() == olFull; });
  for (TExpToken* c : rest) narrow([&](TDataBitmap& into) { EvaluateToken(into, *c, eoAND); });
}

// `range` narrowed to the keys `other` (of the same index, the current
// one) holds too.
void TFilter::IntersectRange(TKeyRange& range, const TKeyRange& other) {
  // Keys are compared by the index's own order, not as plain bytes. D >= 10 merged with D <= 20
  // keeps its begin at 10, the higher of the two, and takes the end at 20, the lower.
  const TFilterKeyRanges& keys = FOwner.Index().Keys();
  if (keys.CompareKeys(other.Begin.data(), range.Begin.data()) > 0) range.Begin = other.Begin;
  if (keys.CompareKeys(other.End.data(), range.End.data()) < 0) range.End = other.End;
}

// Reduces a whole tree of ANDs to one key range, or returns false when a part is no single range
// or lies on another index. After a false, `range` may be half filled and must not be used.
bool TFilter::TreeRange(TExpToken& node, TKeyRange& range) {
  if (!IsAndChain(&node)) {
    if (!SingleRange(node, range.Begin, range.End)) return false;
    range.IndexPos = FOwner.Index().IndexPos();
    return true;
  }
  TKeyRange right;
  // The right side is resolved last and must be on the same index as the left, so the current
  // index is the proper one for the comparison in IntersectRange.
  if (!TreeRange(*node.LeftExpToken(), range) || !TreeRange(*node.RightExpToken(), right) ||
      right.IndexPos != range.IndexPos)
    return false;
  IntersectRange(range, right);
  return true;
}

// Lists the matching records in ascending order without a bitmap, when the filter is one key range
// holding at most `limit` of them. True with an empty list means no match; false means the caller
// has to go another way.
bool TFilter::FewRangeRecords(size_t limit, std::vector<int32_t>& records) {
  records.clear();
  if (FIsCallbackFilter || FFilterTokens == nullptr || FOptimizeLevel != olFull) return false;
  TKeyRange range;
  if (!TreeRange(*FFilterTokens, range)) return false;
  TFilterIndex& index = FOwner.Index();
  index.SelectIndexPos(range.IndexPos);
  index.CollectRangeRecords(range.Begin.data(), range.End.data(), limit, records);
  // The walk in CollectRangeRecords goes one record past the limit before it stops. With a limit
  // of 100, a list of 101 shows there are too many.
  if (records.size() > limit) {
    records.clear();
    return false;
  }
  // An index holds one key a record; records appended in key order come
  // out of the walk in order already.
  if (!std::is_sorted(records.begin(), records.end())) std::sort(records.begin(), records.end());
  return true;
}

// The bounds of a fully indexed condition that is one key range: =, <, >,
// <=, >= or BETWEEN against constants that are not NULL.
bool TFilter::SingleRange(TExpToken& node, TKeyBuffer& begin, TKeyBuffer& end) {
  if (node.OptimizeLevel() != olFull) return false;
  const TExpOperator op = node.TokenOperator();
  // The test relies on the operators from eoEQ to eoLE being consecutive values, with eoNE the one
  // in between to leave out, as it takes two ranges or a complement.
  const bool comparison = (node.TokenType() == etBINARY || node.TokenType() == etCOMPARE) &&
                          op >= eoEQ && op <= eoLE && op != eoNE;
  const bool between = node.TokenType() == etEXTBINARY && op == eoBETWEEN;
  if (!comparison && !between) return false;
  TIndexCondition condition;
  if (!SelectConditionIndex(FOwner, node, condition)) return false;
  const TFieldDefinition& field = *condition.Field;
  const TExpToken* low = between ? node.GetArgumentExpToken(1) : node.RightExpToken();
  const TExpToken* high = between ? node.GetArgumentExpToken(2) : nullptr;
  // NULL constants have rules of their own in EvaluateRange and EvaluateBetween, so they are left
  // to those.
  if (low->IsNull() || (high != nullptr && high->IsNull())) return false;
  FOwner.ConstantKey(field, low, begin.data());
  // The end bound's key width is written whole below: a BETWEEN's from its
  // constant, any other's from the begin bound or as the highest key.
  if (high != nullptr) FOwner.ConstantKey(field, high, end.data());
  FOwner.Index().Keys().BuildFilterRangeKeys(
      op, field.DataType, false, false, end.data(), begin.data(),
      between ? 0 : static_cast<uint16_t>(node.CompareMode().PartialLength),
      GetFieldKeySize(field));
  return true;
}

void TFilter::EvaluateBetween(TDataBitmap& bitmap, TExpOperator op, const TFieldDefinition& field,
                              const TExpToken& low, const TExpToken& high) {
  TFilterIndex& index = FOwner.Index();
  const TFilterKeyRanges& keys = index.Keys();
  const bool isString = field.DataType == DATATYPE_STRING;
  // With one bound null in a non-string field there is no answer to give, and NOT BETWEEN yields
  // no records either.
  if (!isString && low.IsNull() != high.IsNull()) {
    bitmap.ClearBits();
    return;
  }
  const int32_t width = GetFieldKeySize(field);
  TKeyBuffer lowKey;
  TKeyBuffer highKey;
  FOwner.ConstantKey(field, &low, lowKey.data());
  FOwner.ConstantKey(field, &high, highKey.data());
  // NOT BETWEEN 10 AND 20 is the keys below 10 ORed with those above 20. Null keys are let in, so
  // records with a null field pass.
  if (op == eoNOTBETWEEN) {
    TKeyBuffer begin = lowKey;
    TKeyBuffer end{};
    keys.BuildFilterRangeKeys(eoLT, field.DataType, true, false, end.data(), begin.data(), 0,
                              width);
    index.BuildRangeBitmap(begin.data(), end.data(), bitmap);
    TDataBitmap above;
    above.SetBitCount(bitmap.BitCount());
    // The first range has overwritten both buffers, so they are set up afresh for the second.
    begin = highKey;
    end.fill(0);
    keys.BuildFilterRangeKeys(eoGT, field.DataType, true, false, end.data(), begin.data(), 0,
                              width);
    index.BuildRangeBitmap(begin.data(), end.data(), above);
    bitmap.OrBits(above);
    return;
  }
  const bool bothNull = low.IsNull() && high.IsNull();
  // Bounds the wrong way round, such as BETWEEN 20 AND 10, give a begin key above the end key and
  // so no records. Two null bounds find the null keys.
  keys.BuildFilterRangeKeys(eoBETWEEN, field.DataType, false, bothNull, highKey.data(),
                            lowKey.data(), 0, width);
  index.BuildRangeBitmap(lowKey.data(), highKey.data(), bitmap);
}

}  // namespace korval
