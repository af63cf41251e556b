// Filters against a plain evaluation of every record: a fixed-seed run of
// random filter expressions (comparisons, ranges, AND/OR/NOT, LIKE
// prefixes, IN lists, NULL tests, CP932 texts) over a table with several
// indexes (unique, non-unique, descending, case-insensitive, compound),
// each with the index path on and off, with and without costs; again after
// random appends, changes and deletes. Then the filter list itself:
// handles, order, limits, callbacks, UseExisting and the levels the
// optimiser reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/cursor/testing/filter_test_support.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/values/exp_values.h"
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

const char* const NAME_PARTS[] = {"A", "B", "a", "b", "\x82\xa0", "\x83\x41", "\x95\x5c", "C"};
const char* const TEXT_CONSTANTS[] = {"A",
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
    for (int i = 0; i < count; ++i) name += NAME_PARTS[Pick(8)];
    return name.substr(0, 5);  // never a split character: every part is 1 or 2 bytes
  }
  std::vector<std::vector<uint8_t>> RandomValues() {
    static const double AMOUNTS[] = {-2.5, 0.0, 1.0, 3.25, 100.0, -0.0};
    std::vector<std::vector<uint8_t>> values(6);
    int32_t id;
    do id = Pick(600) - 100;
    while (!FIDs.insert(id).second);
    values[0] = Int32Bytes(id);
    std::string name = RandomName();
    // Cut at a character boundary within the field's 5 bytes.
    if (!name.empty()) values[1] = TextBytes(name);
    if (Pick(6) != 0) values[2] = DoubleBytes(AMOUNTS[Pick(6)]);
    if (Pick(6) != 0) values[3] = Int32Bytes(738000 + Pick(40));
    if (Pick(6) != 0) values[4] = Int16Bytes(static_cast<int16_t>(Pick(6)));
    values[5] = Int16Bytes(static_cast<int16_t>(Pick(2)));
    return values;
  }
  void AddRandomRecord() { FTable.AddRecord(RandomValues()); }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

  // --- random expressions -------------------------------------------------
  std::string Text() { return std::string("'") + TEXT_CONSTANTS[Pick(13)] + "'"; }
  std::string Op() {
    static const char* const OPS[] = {"=", "<>", "<", ">", "<=", ">="};
    return OPS[Pick(6)];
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
        return "Name LIKE '" + std::string(NAME_PARTS[Pick(8)]) + "%'";
      case 4:
        // Patterns the optimiser leaves to LIKE itself (a leading '%' or
        // '_') and prefixes it turns into comparisons, NOT LIKE and escaped.
        switch (Pick(5)) {
          case 0:
            return "Name LIKE '%" + std::string(NAME_PARTS[Pick(8)]) + "'";
          case 1:
            return "Name NOT LIKE '" + std::string(NAME_PARTS[Pick(8)]) + "%'";
          case 2:
            return "Name NOT LIKE '%" + std::string(NAME_PARTS[Pick(8)]) + "_'";
          case 3:
            return "Name LIKE '" + std::string(NAME_PARTS[Pick(8)]) + "!%%' ESCAPE '!'";
          default:
            return "Name LIKE '_" + std::string(NAME_PARTS[Pick(8)]) + "%'";
        }
      case 5: {
        static const char* const AMOUNTS[] = {"-2.5", "0", "1", "3.25", "100", "2"};
        return "Amount " + Op() + " " + AMOUNTS[Pick(6)];
      }
      case 6:
        return "Kind " + Op() + " " + Number(-1, 7);
      case 7:
        return "ID IN (" + Number(-100, 600) + ", " + Number(-100, 600) + ", " + Number(-100, 600) +
               ")";
      case 8:
        return "Name IN (" + Text() + ", " + Text() + ")";
      case 9: {
        static const char* const FIELDS[] = {"Name", "Amount", "Day", "Kind", "ID"};
        return std::string(FIELDS[Pick(5)]) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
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
  std::set<int32_t> Expected(const std::string& text) {
    return testing::PlainFilterRecords(*FCursor, *FFilters, text);
  }
  static std::set<int32_t> Bits(const TDataBitmap& bitmap) {
    return testing::BitmapRecords(bitmap);
  }
  TOptimizeLevel Check(const std::string& text) {
    return testing::CheckFilterModes(*FFilters, text, Expected(text));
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

// Text comparisons decided on the stored bytes, against the evaluator: a
// filter that ignores case selects with = and <> what UPPER on both sides
// selects (LIKE keeps to case either way), a case-sensitive one what it
// says, over names whose trail bytes are ASCII
// letters (ア 0x83 0x41, ャ 0x83 0x62), full-width and half-width kana
// (カ 0x83 0x4A, ｶ 0xB6), letters of both cases, NULL and empty names and
// constants longer than the field.
TEST_F(CursorFilters, TextComparisonsOnBytesMatchTheEvaluator) {
  for (const char* name : {"\xb6", "\x83\x4a", "\x83\x62",
                           "\x83\x41"
                           "a",
                           "\x83\x41"
                           "A",
                           "ab", "Ab", "aB\x83\x41",
                           "\x95\x5c"
                           "b",
                           "\xb6\xde"
                           "a"}) {
    std::vector<std::vector<uint8_t>> values(6);
    values[0] = Int32Bytes(1000 + static_cast<int32_t>(FIDs.size()));
    FIDs.insert(1000 + static_cast<int32_t>(FIDs.size()));
    values[1] = TextBytes(name);
    values[5] = Int16Bytes(0);
    FTable.AddRecord(values);
  }
  const char* const constants[] = {"a",
                                   "A",
                                   "ab",
                                   "AB",
                                   "\x83\x41",
                                   "\x83\x61",
                                   "\x83\x62",
                                   "\x83\x41"
                                   "a",
                                   "\xb6",
                                   "\x83\x4a",
                                   "\x95\x5c",
                                   "aB\x83\x41",
                                   "",
                                   "ABCDEFGH",
                                   "\xb6\xde"};
  for (const char* constant : constants) {
    const std::string c = std::string("'") + constant + "'";
    const std::string p = std::string("'") + constant + "%'";
    const std::pair<std::string, std::string> cases[] = {
        {"Name = " + c, "UPPER(Name) = UPPER(" + c + ")"},
        {"Name <> " + c, "UPPER(Name) <> UPPER(" + c + ")"},
        {"(Name = " + c + ") OR (ID < 0)", "(UPPER(Name) = UPPER(" + c + ")) OR (ID < 0)"},
        {"Name LIKE " + p, "Name LIKE " + p},
        {"Name NOT LIKE " + p, "Name NOT LIKE " + p}};
    for (const auto& [text, upper] : cases) {
      testing::CheckFilterModes(*FFilters, text, Expected(text));
      SCOPED_TRACE("ignoring case");
      testing::CheckFilterModes(*FFilters, text, Expected(upper), true);
      if (HasFailure()) return;
    }
  }
}

// The levels the optimiser reports, and what each selects.
TEST_F(CursorFilters, ReportsOptimizeLevels) {
  const struct {
    const char* text;
    TOptimizeLevel level;
  } cases[] = {
      {"ID = 5", olFull},                         // indexed
      {"Flag = TRUE", olNone},                    // no index starts with Flag
      {"UPPER(Name) = UPPER('ab')", olFull},      // the case-insensitive index
      {"Name = 'ab'", olFull},                    // the case-sensitive one
      {"NOT (ID = 5)", olPartial},                // a complement of a range
      {"(ID = 1) AND (Flag = TRUE)", olPartial},  // one side indexed
      {"(ID = 1) OR (Flag = TRUE)", olNone},      // one side needs every record
      {"(ID = 1) OR (Kind = 2)", olFull},
      {"Name NOT LIKE 'a%'", olPartial},  // prefix complement
      {"1 = 1", olFull},
      {"ID IN (1, 2)", olFull},
      {"ID BETWEEN 1 AND 9", olFull},
      {"Name LIKE 'a%'", olFull},  // a prefix range
      {"Name LIKE '%a'", olNone},
      {"ID = 2.5", olNone},           // does not fit the field
      {"Name = 'ABCDEFGH'", olNone},  // longer than the field
      {"Name < ''", olNone},          // blank texts order as empty ones
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.text), c.level) << c.text;
  }
  EXPECT_EQ(Expected("1 = 1").size(), 300u);
  EXPECT_TRUE(Expected("1 = 0").empty());

  // The cursor's level: the AND of every filter's, active or not.
  EXPECT_EQ(FFilters->GetFilterOptimizeLevel(), olNone);
  FFilters->AddFilter({.FilterExpr = "ID = 5"});
  EXPECT_EQ(FFilters->GetFilterOptimizeLevel(), olFull);
  FFilters->AddFilter({.FilterExpr = "Flag = TRUE"});
  EXPECT_EQ(FFilters->GetFilterOptimizeLevel(), olPartial);
}

// Fully indexed filters read no record; with costs, a condition that
// selects half the table under one that selects a single record is tested
// on that record instead of walked, and the cheaper condition goes first.
TEST_F(CursorFilters, IndexPathsReadNoRecordsAndCostsDemote) {
  const int32_t before = FTable.RecordReads();
  const int32_t h =
      FFilters->AddFilter({.FilterExpr = "(ID IN (1, 2, 3)) OR (Kind BETWEEN 1 AND 2)"});
  FFilters->ActivateFilter(h);
  EXPECT_EQ(FTable.RecordReads(), before);
  FFilters->DropFilter(h);

  const int32_t costed =
      FFilters->AddFilter({.FilterExpr = "(Amount >= 0) AND (ID = 7)", .CalculateCosts = true});
  TFilter& filter = FFilters->FindFilter(costed);
  EXPECT_TRUE(filter.Rewritten());
  ASSERT_NE(filter.FilterTokens()->LeftExpToken(), nullptr);
  EXPECT_EQ(filter.FilterTokens()->LeftExpToken()->LeftExpToken()->FieldName(), "ID");
  EXPECT_EQ(filter.FilterTokens()->RightExpToken()->OptimizeLevel(), olNone);
  EXPECT_EQ(filter.OptimizeLevel(), olPartial);
  const int32_t reads = FTable.RecordReads();
  FFilters->ActivateFilter(costed);
  EXPECT_LE(FTable.RecordReads() - reads, 1);
  EXPECT_EQ(Bits(FFilters->FilterBitmap()), Expected("(Amount >= 0) AND (ID = 7)"));
}

// The trees one walk of one index's key range answers, without a bitmap
// of the table or a record read, and those left to the evaluation; every
// Check compares what a walk gives with the plain evaluation. Past its
// limit the walk gives up.
TEST_F(CursorFilters, OneIndexKeyRangesAreWalked) {
  const struct {
    const char* text;
    bool walked;
  } cases[] = {
      {"ID = 5", true},
      {"ID >= 10", true},
      {"(ID >= 10) AND (ID < 40)", true},
      {"(ID < 300) AND ((ID > 10) AND (ID <= 200))", true},
      {"(ID >= 40) AND (ID < 10)", true},  // an empty range
      {"ID BETWEEN 1 AND 9", true},
      {"Day <= '2021-08-10'", true},  // a descending index
      {"Name = 'ab'", true},
      {"(ID >= 10) AND (Kind = 2)", false},  // two indexes
      {"(ID > 10) AND (ID <> 50)", false},   // <> is two ranges
      {"(ID = 1) OR (ID = 2)", false},
      {"ID IN (1, 2)", false},
      {"NOT (ID = 5)", false},
      {"(ID = 1) AND (Flag = TRUE)", false},  // a record test
      {"Flag = TRUE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Check(c.text);
    const int32_t h = FFilters->AddFilter({.FilterExpr = c.text, .FreeTokens = true});
    const int32_t reads = FTable.RecordReads();
    std::vector<int32_t> records;
    EXPECT_EQ(FFilters->FindFilter(h).FewRangeRecords(SIZE_MAX, records), c.walked);
    EXPECT_EQ(FTable.RecordReads(), reads);
    if (!c.walked) {
      EXPECT_TRUE(records.empty());
    }
    FFilters->DropFilter(h);
  }
  const int32_t h = FFilters->AddFilter({.FilterExpr = "ID >= -200", .FreeTokens = true});
  std::vector<int32_t> records;
  EXPECT_FALSE(FFilters->FindFilter(h).FewRangeRecords(299, records));
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(FFilters->FindFilter(h).FewRangeRecords(300, records));
  EXPECT_EQ(records.size(), 300u);
}

TEST_F(CursorFilters, HandlesOrderAndErrors) {
  const auto add = [&](const char* text, bool useExisting = false) {
    return FFilters->AddFilter({.FilterExpr = text, .UseExisting = useExisting});
  };
  EXPECT_EQ(add("ID > 1"), 1);
  EXPECT_EQ(add("ID > 2", true), 2);
  EXPECT_EQ(add("ID > 3"), 3);
  // Plain filters before those that start from earlier results.
  std::vector<int32_t> order;
  for (const auto& f : FFilters->Filters()) order.push_back(f->Handle());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2}));
  FFilters->DropFilter(1);
  EXPECT_EQ(add("ID > 4"), 1);  // the lowest free handle

  const auto code = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const EKORVALEngineError& e) {
      return static_cast<int>(e.ErrorCode());
    }
    return 0;
  };
  EXPECT_EQ(code([&] { FFilters->FindFilter(99); }), KORVAL_NOSUCHFILTER);
  EXPECT_EQ(code([&] { FFilters->ActivateFilter(99); }), KORVAL_NOSUCHFILTER);
  EXPECT_EQ(code([&] { add("ID +"); }), KORVAL_INVALIDFILTER);
  EXPECT_EQ(code([&] { add("ID = 1 2"); }), KORVAL_INVALIDFILTER);  // tokens left over
  EXPECT_EQ(code([&] { add("ID + 1"); }), KORVAL_INVALIDFILTER);    // not boolean
  EXPECT_EQ(code([&] { add("Nothing = 1"); }), KORVAL_INVALIDFILTER);
  EXPECT_EQ(code([&] { FFilters->AddFilter({}); }), KORVAL_INVALIDFILTER);
  FFilters->DropFilter(0);
  for (int i = 0; i < 64; ++i) add("ID > 0");
  EXPECT_EQ(code([&] { add("ID > 0"); }), KORVAL_INTERNALLIMIT);
  EXPECT_EQ(FFilters->Count(), 64u);
}

// A callback that passes even IDs and counts its calls.
struct TEvenIDs {
  int Calls = 0;
  static bool Test(void* self, TDataCursor*, int32_t, const uint8_t* record, int32_t) {
    ++static_cast<TEvenIDs*>(self)->Calls;
    return DecodeFixed32(record + 1 + 24 + 1) % 2 == 0;
  }
};

TEST_F(CursorFilters, CallbacksCombineWithExpressions) {
  const uint16_t idOffset = FCursor->Definitions().GetPhysicalFieldDefinition(ID).Offset;
  ASSERT_EQ(idOffset, 25);  // the callback above reads the ID there
  TEvenIDs even;
  const int32_t expression = FFilters->AddFilter({.FilterExpr = "ID > 250"});
  // Starting from the expression's result, the callback is asked only
  // about the records that passed it.
  const int32_t callback = FFilters->AddFilter(
      {.ClientData = &even, .FilterCallback = &TEvenIDs::Test, .UseExisting = true});
  EXPECT_TRUE(FFilters->FindFilter(callback).IsCallbackFilter());
  EXPECT_EQ(FFilters->FindFilter(callback).OptimizeLevel(), olNone);
  FFilters->ActivateFilter(0);
  const std::set<int32_t> above = Expected("ID > 250");
  std::set<int32_t> both;
  for (int32_t n : Expected("(ID > 250) AND (ID MOD 2 = 0)")) both.insert(n);
  EXPECT_EQ(even.Calls, static_cast<int>(above.size()));
  EXPECT_EQ(Bits(FFilters->FilterBitmap()), both);
  EXPECT_TRUE(FFilters->HasActiveCallbackFilter());

  // Dropping the callback leaves the expression's records, read again
  // from nothing.
  const int32_t reads = FTable.RecordReads();
  FFilters->DropFilter(callback);
  EXPECT_EQ(FTable.RecordReads(), reads);
  EXPECT_EQ(Bits(FFilters->FilterBitmap()), above);
  FFilters->DeactivateFilter(expression);
  EXPECT_EQ(FFilters->FilterRecordCount(), 300);
}

struct TIDsBelow {
  int32_t Limit = 0;
  static bool Test(void* self, TDataCursor*, int32_t, const uint8_t* record, int32_t) {
    return static_cast<int32_t>(DecodeFixed32(record + 1 + 24 + 1)) <
           static_cast<TIDsBelow*>(self)->Limit;
  }
};

// A callback's answer may change while the table does not: under strict
// change detection every read lock tests the records again; an expression
// filter's records are not read again.
TEST_F(CursorFilters, CallbackFiltersAreTestedAgainAtEveryReadLock) {
  FDirectory.FStrict = true;
  FCursor->Indexes().SetIndexPos(3);
  TIDsBelow below{100};
  const int32_t expression = FCursor->Filtering().AddFilter({.FilterExpr = "ID >= 0"});
  FCursor->Filtering().ActivateFilter(expression);
  // SetToBegin reads the record it stands on, not the table.
  const int32_t reads = FTable.RecordReads();
  FCursor->Navigation().SetToBegin();
  EXPECT_LT(FTable.RecordReads() - reads, 10);
  const int32_t callback = FCursor->Filtering().AddFilter(
      {.ClientData = &below, .FilterCallback = &TIDsBelow::Test, .UseExisting = true});
  FCursor->Filtering().ActivateFilter(callback);
  const auto count = [&](const char* text) { return static_cast<int32_t>(Expected(text).size()); };
  EXPECT_EQ(FCursor->Counts().RecordCount(), count("(ID >= 0) AND (ID < 100)"));
  below.Limit = 250;
  FCursor->Navigation().SetToBegin();
  EXPECT_EQ(FCursor->Counts().RecordCount(), count("(ID >= 0) AND (ID < 250)"));
  // Without strict change detection no read lock is taken: the result stays
  // until the filters are evaluated again.
  FDirectory.FStrict = false;
  below.Limit = 50;
  FCursor->Navigation().SetToBegin();
  EXPECT_EQ(FCursor->Counts().RecordCount(), count("(ID >= 0) AND (ID < 250)"));
  FCursor->Filtering().DeactivateFilter(callback);
  FCursor->Filtering().ActivateFilter(callback);
  EXPECT_EQ(FCursor->Counts().RecordCount(), count("(ID >= 0) AND (ID < 50)"));
}

// A prepared tree the caller keeps names the filters as its fields' data
// source only while the filter lives.
TEST_F(CursorFilters, KeptTreesForgetTheFilters) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  verifier.SetFieldCallback(FCursor.get(), &testing::LookUpCursorField);
  TExpTreePtr tree = parser.ParseCompleteExpression("ID + 0 > 10", {pmAllowExtPredicates});
  verifier.VerifyExpression(tree.get(), true, false);
  const TExpToken* field = tree->LeftExpToken()->LeftExpToken();
  ASSERT_EQ(field->TokenType(), etFIELD);
  const int32_t h = FFilters->AddFilter({.NextToken = tree.get()});
  FFilters->ActivateFilter(h);
  EXPECT_EQ(FFilters->FilterRecordCount(), static_cast<int32_t>(Expected("ID > 10").size()));
  EXPECT_NE(field->DataSource(), nullptr);
  FFilters->DropFilter(h);
  EXPECT_EQ(field->DataSource(), nullptr);
}

// One record changed or deleted: the filters' bits follow it without an
// evaluation of the table.
TEST_F(CursorFilters, OneRecordMaintenance) {
  const int32_t h = FFilters->AddFilter({.FilterExpr = "ID >= 0"});
  FFilters->ActivateFilter(h);
  const int32_t count = FFilters->FilterRecordCount();
  std::vector<uint8_t> record(FCursor->RecordSize());
  int32_t n = 1;
  while (true) {
    FCursor->GetRecord(n, false, DirectionNone, record.data(), false);
    if (DecodeFixed32(record.data() + 26) < 0x80000000u) break;  // ID >= 0
    ++n;
  }
  uint8_t negative[4];
  EncodeFixed32(negative, static_cast<uint32_t>(-7));
  FCursor->Values().PutField(ID, record.data(), negative);
  EXPECT_FALSE(FFilters->VerifyRecordInFilters(n, record.data()));
  EXPECT_EQ(FFilters->FilterRecordCount(), count - 1);
  FFilters->UpdateRecordInFilters(n, record.data());
  EXPECT_EQ(FFilters->FilterRecordCount(), count - 1);
  EncodeFixed32(negative, 7u);
  FCursor->Values().PutField(ID, record.data(), negative);
  EXPECT_TRUE(FFilters->VerifyRecordInFilters(n, record.data()));
  EXPECT_EQ(FFilters->FilterRecordCount(), count);
  FFilters->DeleteRecordFromFilters(n);
  EXPECT_EQ(FFilters->FilterRecordCount(), count - 1);
}

class EmptyTableFilters : public testing::FakeCursorTest<> {
protected:
  EmptyTableFilters() : FakeCursorTest(Fields(), Indexes()) {}
};

TEST_F(EmptyTableFilters, SelectNothingAndReadNothing) {
  auto cursor = Open();
  TCursorFilters filters(*cursor);
  const int32_t h = filters.AddFilter({.FilterExpr = "NOT (ID = 1)", .CalculateCosts = true});
  filters.ActivateFilter(h);
  EXPECT_EQ(filters.FilterRecordCount(), 0);
  EXPECT_EQ(FTable.RecordReads(), 0);
}

// Key stepping and filling on an integer and a descending index.
TEST(FilterKeyRanges, StepsCarryAndMirror) {
  std::vector<TFieldDefinition> fields = Fields();
  LayOutFields(fields);
  TIndexDefinition index;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = ID;
  index.KeyUnique = true;
  index.KeySize = 5;
  TFilterKeyRanges keys(index, 1, fields, 0);
  // > 255: 80 00 00 FF steps to 80 00 01 00.
  TKeyBuffer begin{};
  TKeyBuffer end{};
  begin = {1, 0x80, 0x00, 0x00, 0xFF};
  keys.BuildFilterRangeKeys(eoGT, DATATYPE_INTEGER, false, false, end.data(), begin.data(), 0, 4);
  EXPECT_EQ(std::vector<uint8_t>(begin.begin(), begin.begin() + 5),
            (std::vector<uint8_t>{1, 0x80, 0x00, 0x01, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(end.begin(), end.begin() + 5),
            (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF}));
  // < the lowest value: nothing lies below it.
  begin = {1, 0, 0, 0, 0};
  end.fill(0);
  keys.BuildFilterRangeKeys(eoLT, DATATYPE_INTEGER, false, false, end.data(), begin.data(), 0, 4);
  EXPECT_GT(keys.CompareKeys(begin.data(), end.data()), 0);

  // On a descending index > becomes the keys before the value's.
  index.KeyDescendingFields[0] = true;
  TFilterKeyRanges down(index, 1, fields, 0);
  begin = {1, 0x80, 0x00, 0x00, 0x05};
  end.fill(0);
  down.BuildFilterRangeKeys(eoGT, DATATYPE_INTEGER, false, false, end.data(), begin.data(), 0, 4);
  EXPECT_EQ(std::vector<uint8_t>(end.begin(), end.begin() + 5),
            (std::vector<uint8_t>{1, 0x80, 0x00, 0x00, 0x06}));
  EXPECT_LT(down.CompareKeys(begin.data(), end.data()), 0);
}

// A parameter constant takes its expression's new value, and the filter
// is evaluated again with it.
TEST_F(CursorFilters, ResetFilterGivesParametersNewValues) {
  const int32_t h = FFilters->AddFilter({.FilterExpr = "ID = -1000"});
  FFilters->ActivateFilter(h);
  EXPECT_EQ(FFilters->FilterRecordCount(), 0);
  TExpToken* constant = FFilters->FindFilter(h).FilterTokens()->RightExpToken();
  ASSERT_EQ(constant->TokenType(), etCONST);
  TExpressionParser parser;
  TExpressionVerifier verifier;
  int32_t wanted = 0;
  std::vector<uint8_t> record(FCursor->RecordSize());
  FCursor->GetRecord(5, false, DirectionNone, record.data(), false);
  wanted = static_cast<int32_t>(DecodeFixed32(record.data() + 26));
  TExpTreePtr parameter =
      parser.ParseCompleteExpression(std::to_string(wanted - 2) + " + 2", {pmAllowExtPredicates});
  verifier.VerifyExpression(parameter.get(), false, false);
  constant->SetParamExpToken(parameter.get());
  FFilters->ResetFilter(h, nullptr, nullptr, 0);
  EXPECT_EQ(Bits(FFilters->FilterBitmap()), std::set<int32_t>{5});
  constant->SetParamExpToken(nullptr);
}

// The cursor's own order through its filters: every index and physical
// order read both ways against the plain evaluation, and again after the
// cursor appended, changed and deleted records with the filter active.
class CursorFilterNavigation : public CursorFilters {
protected:
  static constexpr uint8_t ORDERS[] = {PHYSICAL_ORDER_POS, 0, 1, 2, 3, 4, 5, 6};

  std::vector<int32_t> RecordIDs(const std::set<int32_t>& numbers) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(FCursor->RecordSize());
    for (int32_t n : numbers) {
      FCursor->GetRecord(n, false, DirectionNone, record.data(), false);
      ids.push_back(GetRecordID(record.data()));
    }
    return ids;
  }
  // The order's RecordIDs without filters, kept to those in `wanted`.
  std::vector<int32_t> OrderOf(uint8_t order, const std::vector<int32_t>& wanted) {
    FPlain->Indexes().SetIndexPos(order);
    std::vector<int32_t> all = testing::ReadForward(*FPlain);
    std::set<int32_t> keep(wanted.begin(), wanted.end());
    std::vector<int32_t> result;
    for (int32_t id : all)
      if (keep.count(id) != 0) result.push_back(id);
    return result;
  }
  void CheckOrders(const std::string& text) {
    const std::vector<int32_t> wanted = RecordIDs(Expected(text));
    for (uint8_t order : ORDERS) {
      SCOPED_TRACE(int(order));
      FCursor->Indexes().SetIndexPos(order);
      const std::vector<int32_t> expected = OrderOf(order, wanted);
      EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(expected.size()));
      EXPECT_EQ(testing::ReadForward(*FCursor), expected);
      std::vector<int32_t> backward(expected.rbegin(), expected.rend());
      EXPECT_EQ(testing::ReadBackward(*FCursor), backward);
      // At the edges: the first and the last record, and nothing beyond.
      std::vector<uint8_t> record(FCursor->RecordSize());
      FCursor->Navigation().SetToBegin();
      if (expected.empty()) {
        EXPECT_NE(FCursor->Navigation().GetNextRecord(record.data()), 0);
      } else {
        ASSERT_EQ(FCursor->Navigation().GetNextRecord(record.data()), 0);
        EXPECT_EQ(GetRecordID(record.data()), expected.front());
        EXPECT_NE(FCursor->Navigation().GetPriorRecord(record.data()), 0);
        FCursor->Navigation().SetToEnd();
        ASSERT_EQ(FCursor->Navigation().GetPriorRecord(record.data()), 0);
        EXPECT_EQ(GetRecordID(record.data()), expected.back());
        EXPECT_NE(FCursor->Navigation().GetNextRecord(record.data()), 0);
      }
      if (order != PHYSICAL_ORDER_POS) CheckRecordNumbers(expected);
    }
  }
  // Record numbers count the records the filters keep (1 … RecordCount in
  // the order), both read off the cursor and taken by SetToRecordNumber;
  // a filter key list holds the keys of exactly those records, in order.
  void CheckRecordNumbers(const std::vector<int32_t>& expected) {
    std::vector<uint8_t> record(FCursor->RecordSize());
    std::vector<uint8_t> key(FCursor->Keys().KeySize());
    const bool keyList = FCursor->Filtering().FilterKeyCount() != 0;
    if (keyList) {
      EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), expected.size());
    }
    const int32_t n = static_cast<int32_t>(expected.size());
    FCursor->Navigation().SetToBegin();
    // Off either end the cursor stands at BOF (EOF) on the first (last).
    EXPECT_TRUE(FCursor->IsBOF());
    if (n > 0) {
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), 1);
    }
    int32_t k = 0;
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0) {
      ++k;
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), k);
      if (!keyList) continue;
      FCursor->Keys().GetKeyValues(record.data(), key.data());
      int32_t index = -1;
      EXPECT_TRUE(FCursor->Filtering().FindFilterKey(key.data(), index));
      EXPECT_EQ(index, k - 1);
    }
    EXPECT_EQ(k, n);
    if (n == 0) return;
    EXPECT_TRUE(FCursor->IsEOF());
    EXPECT_EQ(FCursor->Navigation().RecordNumber(), n);
    FCursor->Navigation().SetToEnd();
    while (FCursor->Navigation().GetPriorRecord(record.data()) == 0)
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), k--);
    EXPECT_EQ(k, 0);
    for (int32_t value : {0, 1, 2, n / 2, n - 1, n, n + 1}) {
      SCOPED_TRACE(value);
      const bool inside = value >= 1 && value <= n;
      EXPECT_EQ(FCursor->Navigation().SetToRecordNumber(value), inside);
      // Off either end the cursor stands at BOF (EOF) on the first (last).
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), std::clamp(value, 1, n));
      if (inside) {
        ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
        EXPECT_EQ(GetRecordID(record.data()), expected[value - 1]);
      }
      EXPECT_EQ(FCursor->IsBOF(), value < 1);
      EXPECT_EQ(FCursor->IsEOF(), value > n);
    }
  }
  // Random values as PutField takes them: texts terminated.
  std::vector<std::vector<uint8_t>> FieldValues() {
    auto values = RandomValues();
    if (!values[NAME - 1].empty()) values[NAME - 1].push_back(0);
    return values;
  }
  // Appends, changes and deletes through the filtered cursor.
  void ChangeThroughCursor() {
    FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    std::vector<uint8_t> record(FCursor->RecordSize());
    for (int k = 0; k < 12; ++k) {
      FCursor->Writer().InitRecord(record.data());
      const auto values = FieldValues();
      for (uint16_t f = 1; f <= 6; ++f)
        FCursor->Values().PutField(f, record.data(),
                                   values[f - 1].empty() ? nullptr : values[f - 1].data());
      FCursor->Writer().AppendRecord(record.data());
    }
    for (int k = 0; k < 8 && FCursor->Counts().RecordCount() > 0; ++k) {
      FCursor->Navigation().SetToBegin();
      FCursor->Navigation().MoveBy(1 + Pick(FCursor->Counts().RecordCount()));
      if (FCursor->Navigation().GetCurrentRecord(record.data()) != 0) continue;
      if (k % 2 != 0 && FCursor->Navigation().GetCurrentRecord(record.data(), true) != 0) continue;
      if (k % 2 == 0) {
        FCursor->Writer().DeleteRecord(record.data());
      } else {
        const auto values = FieldValues();
        for (uint16_t f = 2; f <= 6; ++f)
          FCursor->Values().PutField(f, record.data(),
                                     values[f - 1].empty() ? nullptr : values[f - 1].data());
        FCursor->Writer().ModifyRecord(record.data());
      }
    }
  }

  std::unique_ptr<TDataCursor> FPlain = Open();
};

TEST_F(CursorFilterNavigation, EveryOrderBothWaysAndAfterChanges) {
  for (int i = 0; i < 60; ++i) {
    const std::string text = Expression(2);
    SCOPED_TRACE(text);
    const int32_t h =
        FCursor->Filtering().AddFilter({.FilterExpr = text, .CalculateCosts = i % 2 == 0});
    FCursor->Filtering().ActivateFilter(h);
    CheckOrders(text);
    if (i % 4 == 0) {
      ChangeThroughCursor();
      CheckOrders(text);
    }
    FCursor->Filtering().DropFilter(h);
    if (HasFailure()) return;
  }
  // Without filters every record is back.
  FCursor->Indexes().SetIndexPos(0);
  EXPECT_EQ(FCursor->Counts().RecordCount(), FCursor->Counts().TotalRecordCount());
}

// A filter that keeps at most 1 % of the record slots keeps the sorted
// keys of its records; the cursor's own writes keep them current.
TEST_F(CursorFilterNavigation, FilterKeyListFollowsWrites) {
  std::vector<int32_t> ids(FIDs.begin(), FIDs.end());
  const auto inList = [&](size_t count) {
    std::string text = "ID IN (";
    for (size_t i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(ids[i * 7]);
    return text + ")";
  };
  FCursor->Indexes().SetIndexPos(1);
  // 4 of 300 is above the share; 3 of 300 is at it.
  int32_t h = FCursor->Filtering().AddFilter({.FilterExpr = inList(4)});
  FCursor->Filtering().ActivateFilter(h);
  EXPECT_EQ(FCursor->Counts().RecordCount(), 4);
  EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), 0u);
  FCursor->Filtering().DropFilter(h);
  const std::string text = inList(3);
  h = FCursor->Filtering().AddFilter({.FilterExpr = text});
  FCursor->Filtering().ActivateFilter(h);
  EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), 3u);
  CheckOrders(text);

  std::vector<uint8_t> record(FCursor->RecordSize());
  const auto check = [&](const char* step, size_t keys) {
    SCOPED_TRACE(step);
    FCursor->Indexes().SetIndexPos(1);
    EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), keys);
    CheckRecordNumbers(OrderOf(1, RecordIDs(Expected(text))));
  };
  const auto edit = [&](int32_t recordNumber, bool lockIt) {
    FCursor->Indexes().SetIndexPos(1);
    ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(recordNumber));
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), lockIt), 0);
  };
  // A changed key moves its entry.
  edit(1, true);
  FCursor->Values().PutField(NAME, record.data(), reinterpret_cast<const uint8_t*>("zz"));
  FCursor->Writer().ModifyRecord(record.data());
  check("modified", 3);
  // A deleted record leaves the list; an appended one that passes joins it.
  edit(2, false);
  const int32_t id = static_cast<int32_t>(DecodeFixed32(record.data() + 26));
  FCursor->Writer().DeleteRecord(record.data());
  check("deleted", 2);
  FCursor->Writer().InitRecord(record.data());
  const auto idBytes = Int32Bytes(id);
  FCursor->Values().PutField(ID, record.data(), idBytes.data());
  FCursor->Values().PutField(NAME, record.data(), reinterpret_cast<const uint8_t*>("\x82\xa0"));
  FCursor->Writer().AppendRecord(record.data());
  check("appended", 3);
  // A record changed so that it no longer passes leaves the list.
  edit(3, true);
  const auto outside = Int32Bytes(100000);
  FCursor->Values().PutField(ID, record.data(), outside.data());
  FCursor->Writer().ModifyRecord(record.data());
  check("left", 2);
  // Another index builds the list anew; a range has none.
  FCursor->Indexes().SetIndexPos(4);
  EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), 2u);
  CheckRecordNumbers(OrderOf(4, RecordIDs(Expected(text))));
  FCursor->Ranges().SetRange(false, nullptr, 0, nullptr, 0);
  EXPECT_EQ(FCursor->Filtering().FilterKeyCount(), 0u);
}

}  // namespace
}  // namespace korval
