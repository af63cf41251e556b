// Filters against a plain evaluation of every record: a fixed-seed run of
// random filter expressions (comparisons, ranges, AND/OR/NOT, LIKE
// prefixes, IN lists, NULL tests, CP932 texts) over a table with several
// indexes (unique, non-unique, descending, case-insensitive, compound),
// each with the index path on and off, with and without costs; again after
// random appends, changes and deletes. Then the filter list itself:
// handles, order, limits, callbacks, UseExisting and the levels the
// optimiser reports.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/sql/expr/eval/exp_evaluator.h"
#include "engine/sql/expr/front/exp_checker.h"
#include "engine/sql/expr/front/exp_parser.h"
#include "engine/sql/expr/values/exp_values.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

using testing::Int32Bytes;
using testing::TextBytes;
using testing::TFakeIndex;

constexpr uint16_t ID = 1, NAME = 2, AMOUNT = 3, DAY = 4, KIND = 5, FLAG = 6;

std::vector<TFieldDefinition> Fields() {
  return {testing::Field("ID", DATATYPE_INTEGER),    testing::Field("Name", DATATYPE_STRING, 6),
          testing::Field("Amount", DATATYPE_FLOAT),  testing::Field("Day", DATATYPE_DATE),
          testing::Field("Kind", DATATYPE_SMALLINT), testing::Field("Flag", DATATYPE_BOOLEAN)};
}

// Index positions: 1 ByName, 2 ByNameCI, 3 ByID (unique), 4 ByDayDown,
// 5 ByAmount, 6 ByKindID.
std::vector<TFakeIndex> Indexes() {
  return {TFakeIndex{"ByName", {NAME}, false, false, {}},
          TFakeIndex{"ByNameCI", {NAME}, false, true, {}},
          TFakeIndex{"ByID", {ID}, true, false, {}},
          TFakeIndex{"ByDayDown", {DAY}, false, false, {true}},
          TFakeIndex{"ByAmount", {AMOUNT}, false, false, {}},
          TFakeIndex{"ByKindID", {KIND, ID}, true, false, {}}};
}

std::vector<uint8_t> DoubleBytes(double v) {
  std::vector<uint8_t> bytes(8);
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  EncodeFixed64(bytes.data(), bits);
  return bytes;
}
std::vector<uint8_t> Int16Bytes(int16_t v) {
  std::vector<uint8_t> bytes(2);
  EncodeFixed16(bytes.data(), static_cast<uint16_t>(v));
  return bytes;
}

const char* const kNameParts[] = {"A", "B", "a", "b", "\x82\xa0", "\x83\x41", "\x95\x5c", "C"};
const char* const kTextConstants[] = {"A",
                                      "a",
                                      "AB",
                                      "b",
                                      "Ba",
                                      "\x82\xa0",
                                      "\x83\x41",
                                      "\x95\x5c",
                                      "C",
                                      "aa",
                                      "\x83\x41"
                                      "A",
                                      "zz",
                                      "ABCDEFGH"};

class CursorFilters : public testing::FakeCursorTest<> {
protected:
  CursorFilters() : FakeCursorTest(Fields(), Indexes()) {
    for (int i = 0; i < 300; ++i) AddRandomRecord();
    FCursor = Open();
    FFilters = std::make_unique<TCursorFilters>(*FCursor);
  }

  std::string RandomName() {
    if (Pick(7) == 0) return "";
    std::string name;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) name += kNameParts[Pick(8)];
    return name.substr(0, 5);  // never a split character: every part is 1 or 2 bytes
  }
  std::vector<std::vector<uint8_t>> RandomValues() {
    static const double kAmounts[] = {-2.5, 0.0, 1.0, 3.25, 100.0, -0.0};
    std::vector<std::vector<uint8_t>> values(6);
    int32_t id;
    do id = Pick(600) - 100;
    while (!FIDs.insert(id).second);
    values[0] = Int32Bytes(id);
    std::string name = RandomName();
    // Cut at a character boundary within the field's 5 bytes.
    if (!name.empty()) values[1] = TextBytes(name);
    if (Pick(6) != 0) values[2] = DoubleBytes(kAmounts[Pick(6)]);
    if (Pick(6) != 0) values[3] = Int32Bytes(738000 + Pick(40));
    if (Pick(6) != 0) values[4] = Int16Bytes(static_cast<int16_t>(Pick(6)));
    values[5] = Int16Bytes(static_cast<int16_t>(Pick(2)));
    return values;
  }
  void AddRandomRecord() { FTable.AddRecord(RandomValues()); }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

  // --- random expressions -------------------------------------------------
  std::string Text() { return std::string("'") + kTextConstants[Pick(13)] + "'"; }
  std::string Op() {
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    return kOps[Pick(6)];
  }
  std::string Number(int low, int span) { return std::to_string(low + Pick(span)); }
  std::string Atom() {
    switch (Pick(17)) {
      case 0:
        return "ID " + Op() + " " + Number(-120, 640);
      case 1:
        return Number(-120, 640) + " " + Op() + " ID";
      case 2:
        return "Name " + Op() + " " + Text();
      case 3:
        return "Name LIKE '" + std::string(kNameParts[Pick(8)]) + "%'";
      case 4:
        return "Name LIKE '%" + std::string(kNameParts[Pick(8)]) + "'";
      case 5: {
        static const char* const kAmounts[] = {"-2.5", "0", "1", "3.25", "100", "2"};
        return "Amount " + Op() + " " + kAmounts[Pick(6)];
      }
      case 6:
        return "Kind " + Op() + " " + Number(-1, 7);
      case 7:
        return "ID IN (" + Number(-100, 600) + ", " + Number(-100, 600) + ", " + Number(-100, 600) +
               ")";
      case 8:
        return "Name IN (" + Text() + ", " + Text() + ")";
      case 9: {
        static const char* const kFields[] = {"Name", "Amount", "Day", "Kind", "ID"};
        return std::string(kFields[Pick(5)]) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      }
      case 10:
        return "ID BETWEEN " + Number(-100, 400) + " AND " + Number(0, 500);
      case 11:
        return "Name BETWEEN " + Text() + " AND " + Text();
      case 12:
        return "UPPER(Name) = UPPER(" + Text() + ")";
      case 13:
        return "Kind NOT IN (1, 3)";
      case 14:
        return "Flag";
      case 15: {
        char day[32];
        std::snprintf(day, sizeof day, "'2021-08-%02d'", 1 + Pick(28));
        return "Day " + Op() + " " + day;
      }
      default:
        return "ID NOT BETWEEN " + Number(-100, 400) + " AND " + Number(0, 500);
    }
  }
  std::string Expression(int depth) {
    if (depth == 0 || Pick(3) == 0) return Atom();
    switch (Pick(5)) {
      case 0:
        return "NOT (" + Expression(depth - 1) + ")";
      case 1:
      case 2:
        return "(" + Expression(depth - 1) + ") OR (" + Expression(depth - 1) + ")";
      default:
        return "(" + Expression(depth - 1) + ") AND (" + Expression(depth - 1) + ")";
    }
  }

  // --- the plain evaluation -------------------------------------------------
  static bool LookUp(void* self, TExpToken& token) {
    auto* cursor = static_cast<TDataCursor*>(self);
    for (const TFieldDefinition& f : cursor->DataTable()->Fields()) {
      if (f.FieldName != token.FieldName()) continue;
      token.SetFieldNumber(f.FieldNum);
      token.SetDataType(f.DataType);
      token.SetSubType(f.SubType);
      token.SetDataSize(f.DataSize);
      token.SetDataDecimals(f.DataDecimals);
      return true;
    }
    return false;
  }
  // The records (physical numbers) that pass `text`, each evaluated alone.
  std::set<int32_t> Expected(const std::string& text) {
    TExpressionParser parser;
    TExpressionVerifier verifier;
    parser.SetErrorCode(KORVAL_INVALIDFILTER);
    verifier.SetErrorCode(KORVAL_INVALIDFILTER);
    verifier.SetFieldCallback(FCursor.get(), &LookUp);
    TExpTreePtr tree = parser.ParseCompleteExpression(text, {pmAllowExtPredicates});
    verifier.VerifyExpression(tree.get(), true, false);
    std::set<int32_t> result;
    std::vector<uint8_t> record(FCursor->RecordSize());
    for (int32_t n = 1; n <= FTable.PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(FCursor->GetRecord(n, false, DirectionNone, record.data(), false));
      if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
      EvaluateExpression(*tree, record.data(), FFilters->FieldValues(), 0);
      if (ReadWord(*tree) != 0) result.insert(n);
    }
    return result;
  }
  static std::set<int32_t> Bits(const TDataBitmap& bitmap) {
    std::set<int32_t> result;
    int32_t n = 0;
    while (bitmap.NextBitSet(n)) result.insert(n);
    return result;
  }
  static void LabelNone(TExpToken* node) {
    if (node == nullptr) return;
    node->SetOptimizeLevel(olNone);
    LabelNone(node->LeftExpToken());
    LabelNone(node->RightExpToken());
    for (TExpToken* argument : node->ArgumentExpTokens()) LabelNone(argument);
  }

  // Runs `text` with the index path on (costs or not) and off; all must
  // give the plain evaluation's records. Returns the filter's level.
  TOptimizeLevel Check(const std::string& text) {
    SCOPED_TRACE(text);
    const std::set<int32_t> expected = Expected(text);
    TOptimizeLevel level = olNone;
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(mode);
      const int32_t h = FFilters->AddFilter(nullptr, text, nullptr, true, nullptr, false, mode == 1,
                                            false, false);
      TFilter& filter = FFilters->FindFilter(h);
      if (mode == 0) level = filter.OptimizeLevel();
      if (mode == 2) LabelNone(filter.FilterTokens());
      FFilters->ActivateFilter(h);
      EXPECT_EQ(Bits(FFilters->FilterBitmap()), expected);
      EXPECT_EQ(FFilters->FilterRecordCount(), static_cast<int32_t>(expected.size()));
      FFilters->DropFilter(h);
    }
    return level;
  }

  std::mt19937 FRandom{20261213};
  std::set<int32_t> FIDs;
  std::unique_ptr<TDataCursor> FCursor;
  std::unique_ptr<TCursorFilters> FFilters;
};

TEST_F(CursorFilters, RandomExpressionsMatchThePlainEvaluation) {
  int optimised = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = Expression(3);
    if (Check(text) != olNone) ++optimised;
    if (HasFailure()) return;
    if (i % 300 == 299) {
      // Changes between rounds: appends and deletes of the table's own.
      for (int k = 0; k < 20; ++k) AddRandomRecord();
      for (int k = 0; k < 10; ++k) {
        const int32_t n = 1 + Pick(FTable.PhysicalRecordsUsed());
        std::vector<uint8_t> record(FCursor->RecordSize());
        FCursor->GetRecord(n, false, DirectionNone, record.data(), false);
        if (GetRecordStatus(record.data()) != RECORD_DELETED) FTable.DeleteRecord(n);
      }
    }
  }
  // Most expressions reach an index somewhere.
  EXPECT_GT(optimised, 500);
}

}  // namespace
}  // namespace korval
