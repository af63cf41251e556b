#include "engine/components/query_params.h"

#include <gtest/gtest.h>

#include "engine/components/testing/component_test_support.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/support/data_types.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using fw::TFieldType;

using testing::Message;

std::vector<std::string> Names(const TKORVALParams& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params.fw::TParams::Items(i)->Name());
  return names;
}

// ---------------------------------------------------------------------------
// Cutting scripts

struct TCutCase {
  const char* Name;
  std::string Script;
  std::vector<std::string> Statements;
  std::vector<std::string> Params;  // of the first statement
};

TEST(ParseStatement, CutsScriptsIntoStatementsWithMarkers) {
  const std::vector<TCutCase> table = {
      {"one parameter",
       "Delete From denpyou1 where SNo= :PM1",
       {"Delete From denpyou1 where SNo= ?"},
       {"PM1"}},
      {"two statements", "A :x; B :y", {"A ? ", "B ?"}, {"x"}},
      {"quotes, brackets and comments hide parameters",
       "S ':PM1' \":PM2\" [a:PM3] -- :PM4\n:PM5 /* :PM6 */",
       {"S ':PM1' \":PM2\" [a:PM3] -- :PM4\n? /**/"},
       {"PM5"}},
      {"doubled quotes stay inside", "S 'it'':x' :y", {"S 'it'':x' ?"}, {"y"}},
      {"a lone colon", "S : x", {"S ? x"}, {}},
      {"quoted and bracketed names", "S :\"a b\" :[c d]", {"S ? ?"}, {"a b", "c d"}},
      {"repeated names", "S :a, :A", {"S ?, ?"}, {"a", "A"}},
      {"CR LF and a semicolon in a comment",
       "A -- x;y\r\n:p;\r\nB",
       {"A -- x;y\r\n?\r\n", "B"},
       {"p"}},
      {"Japanese texts and names",
       "Select * From 科目 where 名 = '表:x' and k = :科目コード",
       {"Select * From 科目 where 名 = '表:x' and k = ?"},
       {"科目コード"}},
      {"unterminated quote runs to the end", "S 'abc; :x", {"S 'abc; :x"}, {}},
      {"unterminated block comment", "S /* :x ; y", {"S /*"}, {}},
  };
  for (const TCutCase& c : table) {
    TKORVALParams params;
    TScriptPosition position;
    std::vector<std::string> statements;
    std::vector<std::string> firstParams;
    while (position.Position <= c.Script.size()) {
      statements.push_back(params.ParseStatement(c.Script, position, true));
      if (statements.size() == 1) firstParams = Names(params);
    }
    EXPECT_EQ(statements, c.Statements) << c.Name;
    EXPECT_EQ(firstParams, c.Params) << c.Name;
  }
}

TEST(ParseStatement, TracksLinesAndColumnsInCharacters) {
  TKORVALParams params;
  TScriptPosition position;
  const std::string script = "A;\r\n/* x\r\ny */ 科目;B";
  EXPECT_EQ(params.ParseStatement(script, position, true), "A\r\n/**/ ");
  EXPECT_EQ(position.LastLine, 1);
  EXPECT_EQ(position.Line, 3);
  EXPECT_EQ(position.Column, 6);  // "y */ " before 科目
  EXPECT_EQ(params.ParseStatement(script, position, true), "科目");
  EXPECT_EQ(position.LastLine, 3);
  EXPECT_EQ(position.LastColumn, 6);
  EXPECT_EQ(position.Column, 4);  // counted from where the statement began
  EXPECT_EQ(params.ParseStatement(script, position, true), "B");
  EXPECT_GT(position.Position, script.size());
  // Past the end there is nothing more to cut.
  position.Position = script.size() + 10;
  EXPECT_EQ(params.ParseStatement(script, position, true), "");
  EXPECT_EQ(position.Position, script.size() + 1);
}

TEST(Params, RepeatedNamesShareTheFirstValue) {
  TKORVALParams params;
  TScriptPosition position;
  params.ParseStatement("S :PM1 :pm1", position, true);
  ASSERT_EQ(params.Count(), 2);
  params.ParamByName("pm1")->SetAsInteger(7);
  EXPECT_EQ(params.Items(1), params.Items(0));
  const TEngineParams packed = params.BuildEngineParams();
  ASSERT_EQ(packed.Definitions.size(), 2u);
  EXPECT_EQ(packed.Values, (std::vector<uint8_t>{1, 7, 0, 0, 0, 1, 7, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Packing

struct TPackCase {
  const char* Name;
  std::function<void(TKORVALParam&)> Set;
  uint8_t DataType;
  uint8_t SubType;
  std::vector<uint8_t> Slot;  // flag byte and value
};

TEST(BuildEngineParams, EveryTypePacksToItsGoldenBytes) {
  const rtl::TDateTime april1 = rtl::EncodeDate(2016, 4, 1);
  const int32_t day = rtl::DateTimeToDayNumber(april1);  // 736055
  ASSERT_EQ(day, 736055);
  const std::vector<TPackCase> table = {
      {"string", [](auto& p) { p.SetAsString("001"); }, 1, 0, {1, '0', '0', '1', 0}},
      {"blank string is NULL", [](auto& p) { p.SetAsString("   "); }, 1, 0, {0, 0, 0, 0, 0}},
      {"trailing blanks go", [](auto& p) { p.SetAsString("ab "); }, 1, 0, {1, 'a', 'b', 0, 0}},
      {"CP932 text", [](auto& p) { p.SetAsString("表"); }, 1, 0, {1, 0x95, 0x5C, 0}},
      {"smallint", [](auto& p) { p.SetAsSmallInt(-2); }, 5, 0, {1, 0xFE, 0xFF}},
      {"word", [](auto& p) { p.SetAsWord(0x1234); }, 12, 0, {1, 0x34, 0x12}},
      {"integer", [](auto& p) { p.SetAsInteger(0x01020304); }, 6, 0, {1, 4, 3, 2, 1}},
      {"boolean", [](auto& p) { p.SetAsBoolean(true); }, 4, 0, {1, 1, 0}},
      {"float", [](auto& p) { p.SetAsFloat(1.0); }, 7, 0, {1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"currency",
       [](auto& p) { p.SetAsCurrency(rtl::TCurrency::FromRaw(567500)); },
       7,
       21,
       {1, 0, 0, 0, 0, 0, 0x60, 0x4C, 0x40}},
      {"date", [&](auto& p) { p.SetAsDate(april1 + 0.5); }, 2, 0, {1, 0x37, 0x3B, 0x0B, 0x00}},
      {"time 12:00", [](auto& p) { p.SetAsTime(0.5); }, 10, 0, {1, 0x00, 0x2E, 0x93, 0x02}},
      {"largeint",
       [](auto& p) { p.SetAsLargeInt(-1); },
       18,
       0,
       {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"null integer",
       [](auto& p) {
         p.SetAsInteger(5);
         p.Clear();
       },
       6,
       0,
       {0, 0, 0, 0, 0}},
  };
  for (const TPackCase& c : table) {
    TKORVALParams params;
    TKORVALParam& param = *params.CreateParam(TFieldType::ftUnknown, "P");
    c.Set(param);
    const TEngineParams packed = params.BuildEngineParams();
    ASSERT_EQ(packed.Definitions.size(), 1u) << c.Name;
    const TFieldDefinition& d = packed.Definitions[0];
    EXPECT_EQ(d.FieldNum, 1) << c.Name;
    EXPECT_EQ(d.FieldName, "P") << c.Name;
    EXPECT_EQ(d.DataType, c.DataType) << c.Name;
    EXPECT_EQ(d.SubType, c.SubType) << c.Name;
    EXPECT_EQ(d.Offset, 0) << c.Name;
    EXPECT_EQ(size_t{d.DataSize} + 1, c.Slot.size()) << c.Name;
    EXPECT_EQ(packed.Values, c.Slot) << c.Name;

    // And back: a value comes back as it went (trimmed texts, trimmed).
    if (c.Slot[0] == 0 || std::string(c.Name).find("blanks") != std::string::npos) continue;
    TKORVALParams loaded;
    loaded.LoadEngineParams(packed.Definitions, packed.Values, packed.Blobs);
    ASSERT_EQ(loaded.Count(), 1);
    const TEngineParams again = loaded.BuildEngineParams();
    EXPECT_EQ(again.Values, c.Slot) << c.Name;
  }
}

TEST(BuildEngineParams, DateTimeAndBCDTakeTheirEngineForms) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "T")->SetAsDateTime(rtl::EncodeDate(1, 1, 1));
  params.CreateParam(TFieldType::ftUnknown, "B")->SetAsBCD(rtl::TCurrency::FromRaw(12345));
  const TEngineParams packed = params.BuildEngineParams();
  ASSERT_EQ(packed.Definitions.size(), 2u);
  EXPECT_EQ(packed.Definitions[0].DataType, DATATYPE_TIMESTAMP);
  EXPECT_EQ(packed.Definitions[1].DataType, DATATYPE_BCD);
  EXPECT_EQ(packed.Definitions[1].Decimals, 4);
  EXPECT_EQ(packed.Definitions[1].Offset, 9);
  // Day 1 at midnight: 86400000 ms as a double.
  const std::vector<uint8_t> stamp(packed.Values.begin(), packed.Values.begin() + 9);
  EXPECT_EQ(stamp, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0x70, 0x99, 0x94, 0x41}));
  EXPECT_EQ(packed.Values.size(), 9u + 35u);
  TKORVALParams loaded;
  loaded.LoadEngineParams(packed.Definitions, packed.Values, packed.Blobs);
  EXPECT_EQ(loaded.Items(1)->AsCurrency(), rtl::TCurrency::FromRaw(12345));
  EXPECT_DOUBLE_EQ(loaded.Items(0)->AsDateTime(), rtl::EncodeDate(1, 1, 1));
}

TEST(BuildEngineParams, LongTextsAndBlobsTravelAsCountAndIndex) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "Long")->SetAsString(std::string(600, 'x'));
  params.CreateParam(TFieldType::ftUnknown, "Blob")->SetAsBlob(std::string("\0\1\2", 3));
  params.CreateParam(TFieldType::ftUnknown, "Memo")->SetAsMemo("メモ");
  const TEngineParams packed = params.BuildEngineParams();
  ASSERT_EQ(packed.Blobs.size(), 3u);
  EXPECT_EQ(packed.Definitions[0].DataType, DATATYPE_BLOB);
  EXPECT_EQ(packed.Definitions[0].SubType, SUBTYPE_MEMO);
  EXPECT_EQ(packed.Values, (std::vector<uint8_t>{1, 0x58, 0x02, 0, 0, 0, 0, 0, 0,  //
                                                 1, 3,    0,    0, 0, 1, 0, 0, 0,  //
                                                 1, 4,    0,    0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(packed.Blobs[1], std::string("\0\1\2", 3));
  EXPECT_EQ(packed.Blobs[2], "\x83\x81\x83\x82");
  TKORVALParams loaded;
  loaded.LoadEngineParams(packed.Definitions, packed.Values, packed.Blobs);
  // BLOB values come back as BLOBs, whatever they were.
  EXPECT_EQ(loaded.Items(0)->DataType(), TFieldType::ftBlob);
  EXPECT_EQ(loaded.Items(1)->DataType(), TFieldType::ftBlob);
  EXPECT_EQ(loaded.Items(1)->Value().AsAnsi(), std::string("\0\1\2", 3));
}

TEST(BuildEngineParams, RefusesWhatItCannotPack) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "PM1");
  EXPECT_EQ(Message([&] { params.BuildEngineParams(); }), "No parameter type for parameter 'PM1'");
  params.Clear();
  params.CreateParam(TFieldType::ftUnknown, "Bad")->SetAsString("\xF0\x9F\x98\x80");
  EXPECT_THROW(params.BuildEngineParams(), rtl::EDatabaseError);
  params.Clear();
  for (int i = 0; i < 200; ++i) {
    params.CreateParam(TFieldType::ftUnknown, "P" + std::to_string(i))
        ->SetAsString(std::string(400, 'a'));
  }
  EXPECT_THROW(params.BuildEngineParams(), rtl::EDatabaseError);  // past 65535 bytes
  // Setting the type at run time empties the parameter.
  TKORVALParams one;
  TKORVALParam* p = one.CreateParam(TFieldType::ftUnknown, "P");
  p->SetAsString("001");
  p->SetDataType(TFieldType::ftInteger);
  EXPECT_TRUE(p->IsNull());
}

TEST(LoadEngineParams, HostileBuffersAreRefused) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "A")->SetAsInteger(1);
  params.CreateParam(TFieldType::ftUnknown, "B")->SetAsBlob("xyz");
  const TEngineParams good = params.BuildEngineParams();

  struct THostile {
    const char* Name;
    std::function<void(TEngineParams&)> Damage;
  };
  const std::vector<THostile> table = {
      {"slot past the buffer", [](TEngineParams& p) { p.Definitions[0].Offset = 60000; }},
      {"size past the buffer", [](TEngineParams& p) { p.Definitions[1].DataSize = 200; }},
      {"integer of the wrong size", [](TEngineParams& p) { p.Definitions[0].DataSize = 3; }},
      {"BLOB index out of the list", [](TEngineParams& p) { p.Values[10] = 9; }},
      {"BLOB count past its bytes", [](TEngineParams& p) { p.Values[6] = 200; }},
      {"unknown type", [](TEngineParams& p) { p.Definitions[0].DataType = 99; }},
      {"truncated buffer", [](TEngineParams& p) { p.Values.resize(p.Values.size() - 1); }},
  };
  for (const THostile& h : table) {
    TEngineParams damaged = good;
    h.Damage(damaged);
    TKORVALParams loaded;
    loaded.CreateParam(TFieldType::ftInteger, "Kept");
    EXPECT_THROW(loaded.LoadEngineParams(damaged.Definitions, damaged.Values, damaged.Blobs),
                 rtl::EDatabaseError)
        << h.Name;
    ASSERT_EQ(loaded.Count(), 1) << h.Name;  // left as it was
    EXPECT_EQ(loaded.Items(0)->Name(), "Kept") << h.Name;
  }
  // Every truncation of the value buffer is refused, never read past.
  for (size_t n = 0; n < good.Values.size(); ++n) {
    TKORVALParams loaded;
    EXPECT_THROW(loaded.LoadEngineParams(
                     good.Definitions, std::span<const uint8_t>(good.Values.data(), n), good.Blobs),
                 rtl::EDatabaseError)
        << n;
  }
}

}  // namespace
}  // namespace korval
