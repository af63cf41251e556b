/*
 * Checks how scripts are cut into statements, how parameter values are packed into engine slots
 * and read back, and how streams and the stored "Data" form carry them. Values go through
 * BuildEngineParams into LoadEngineParams, or through WriteData into ReadData, and are compared
 * after both ways. Golden byte lists pin the layout as well, because a mistake made alike in both
 * directions would survive a round trip. A further group packs one collection again and again,
 * often into one TEngineParams, because names, holders and definitions are kept between packings
 * and could go stale. The tests of damaged input also check that the target collection keeps what
 * it had.
 */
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

// Reads through the base class's Items, because TKORVALParams::Items gives the first parameter of
// a repeated name. For "S :a, :A" that would list "a" twice, where this lists "a" and "A".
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
  // Names as they stand in the script, without the colon and without quotes or brackets, repeated
  // ones included.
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
    // Position is 1-based, so a value equal to the script's size still points at a last byte to
    // cut; the loop ends once it is size + 1.
    while (position.Position <= c.Script.size()) {
      statements.push_back(params.ParseStatement(c.Script, position, true));
      // The names are taken right after the first cut, because doCreate empties the collection on
      // the next call. After "A :x; B :y" has been cut to the end, only "y" would be left.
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
  // The statement with its semicolon is three characters, so the column goes from 1 to 4. Counting
  // UTF-8 bytes would give 8, since each of the two kanji takes three.
  EXPECT_EQ(position.Column, 4);  // counted from where the statement began
  EXPECT_EQ(params.ParseStatement(script, position, true), "B");
  EXPECT_GT(position.Position, script.size());
  // Past the end there is nothing more to cut.
  position.Position = script.size() + 10;
  EXPECT_EQ(params.ParseStatement(script, position, true), "");
  // A position beyond the end is pulled back to size + 1, the same place a normal last cut
  // reaches, so a loop on Position ends either way.
  EXPECT_EQ(position.Position, script.size() + 1);
}

TEST(Params, RepeatedNamesShareTheFirstValue) {
  TKORVALParams params;
  TScriptPosition position;
  params.ParseStatement("S :PM1 :pm1", position, true);
  ASSERT_EQ(params.Count(), 2);
  params.ParamByName("pm1")->SetAsInteger(7);
  // Names match without regard to case, so index 1 leads to the very same object as index 0, not
  // to an equal copy.
  EXPECT_EQ(params.Items(1), params.Items(0));
  const TEngineParams packed = params.BuildEngineParams();
  ASSERT_EQ(packed.Definitions.size(), 2u);
  // The second parameter was never given a value of its own. Its five bytes, flag and 32-bit
  // integer, are packed from the first one, so both places carry 7.
  EXPECT_EQ(packed.Values, (std::vector<uint8_t>{1, 7, 0, 0, 0, 1, 7, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Packing

struct TPackCase {
  // More than a label: the round trip below is skipped for a name that contains "blanks", so
  // renaming a case can change what is checked.
  const char* Name;
  std::function<void(TKORVALParam&)> Set;
  uint8_t DataType;
  uint8_t SubType;
  // One byte longer than the definition's DataSize, which leaves out the flag: an integer has
  // DataSize 4 and five bytes here.
  std::vector<uint8_t> Slot;  // flag byte and value
};

TEST(BuildEngineParams, EveryTypePacksToItsGoldenBytes) {
  const rtl::TDateTime april1 = rtl::EncodeDate(2016, 4, 1);
  const int32_t day = rtl::DateTimeToDayNumber(april1);  // 736055
  ASSERT_EQ(day, 736055);
  // Multi-byte values stand lowest byte first. Day 736055 is 0x000B3B37, so it reads 37 3B 0B 00,
  // and the half day added to the date is dropped. Noon is 43200000 ms, 0x02932E00, so it reads 00
  // 2E 93 02. Raw currency counts ten-thousandths, which makes 567500 the value 56.75. The slot of
  // a trimmed text keeps its untrimmed size: "ab " has DataSize 4, with the blank's place zeroed.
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
         // Setting a value first gives the parameter its type, and Clear keeps that type. A
         // parameter that never had one could not be packed at all, not even as NULL.
         p.SetAsInteger(5);
         p.Clear();
       },
       6,
       0,
       {0, 0, 0, 0, 0}},
  };
  for (const TPackCase& c : table) {
    TKORVALParams params;
    // Created without a type, so the type the engine sees comes from the setter that the case
    // calls.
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
    // Cases that pack to NULL or lose blanks are left out above. "ab " fills a slot sized for
    // three characters, but comes back as "ab" and would then pack one byte shorter.
    TKORVALParams loaded;
    loaded.LoadEngineParams(packed.Definitions, packed.Values, packed.Blobs);
    ASSERT_EQ(loaded.Count(), 1);
    const TEngineParams again = loaded.BuildEngineParams();
    EXPECT_EQ(again.Values, c.Slot) << c.Name;
  }

  // One parameter set to each case in turn, forwards and back, packed into
  // the same buffers every time: what the last packing worked out for
  // another type or value must not leak into the next.
  TKORVALParams params;
  TKORVALParam& param = *params.CreateParam(TFieldType::ftUnknown, "P");
  TEngineParams packed;
  // The second pass walks the table backwards, so neighbouring cases follow each other in both
  // orders: word after smallint, then smallint after word. At the turn the last case is packed
  // twice running, which covers a repeat of the same type.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < table.size(); ++k) {
      const TPackCase& c = table[pass == 0 ? k : table.size() - 1 - k];
      c.Set(param);
      params.BuildEngineParams(packed);
      ASSERT_EQ(packed.Definitions.size(), 1u) << c.Name;
      EXPECT_EQ(packed.Definitions[0].DataType, c.DataType) << c.Name;
      EXPECT_EQ(packed.Definitions[0].SubType, c.SubType) << c.Name;
      EXPECT_EQ(size_t{packed.Definitions[0].DataSize} + 1, c.Slot.size()) << c.Name;
      EXPECT_EQ(packed.Values, c.Slot) << c.Name;
    }
  }
}

TEST(BuildEngineParams, DateTimeAndBCDTakeTheirEngineForms) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "T")->SetAsDateTime(rtl::EncodeDate(1, 1, 1));
  // Raw 12345 is 1.2345, which uses all four decimal places that the definition reports.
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
  // The date-time slot takes 1 + 8 bytes and the BCD slot 1 + 34, so the second starts at offset 9
  // and the buffer ends at 44.
  EXPECT_EQ(packed.Values.size(), 9u + 35u);
  TKORVALParams loaded;
  loaded.LoadEngineParams(packed.Definitions, packed.Values, packed.Blobs);
  EXPECT_EQ(loaded.Items(1)->AsCurrency(), rtl::TCurrency::FromRaw(12345));
  EXPECT_DOUBLE_EQ(loaded.Items(0)->AsDateTime(), rtl::EncodeDate(1, 1, 1));
}

TEST(BuildEngineParams, LongTextsAndBlobsTravelAsCountAndIndex) {
  TKORVALParams params;
  // Above the 512 bytes a string slot may hold, so the text moves to the BLOB list and its
  // definition becomes a memo, though the parameter was set as a string.
  params.CreateParam(TFieldType::ftUnknown, "Long")->SetAsString(std::string(600, 'x'));
  // The length is given because the bytes begin with zero; built from the literal alone, the
  // string would be empty.
  params.CreateParam(TFieldType::ftUnknown, "Blob")->SetAsBlob(std::string("\0\1\2", 3));
  params.CreateParam(TFieldType::ftUnknown, "Memo")->SetAsMemo("メモ");
  const TEngineParams packed = params.BuildEngineParams();
  ASSERT_EQ(packed.Blobs.size(), 3u);
  EXPECT_EQ(packed.Definitions[0].DataType, DATATYPE_BLOB);
  EXPECT_EQ(packed.Definitions[0].SubType, SUBTYPE_MEMO);
  // Each slot is a flag, a 32-bit count and a 32-bit index, nine bytes in all. The count 600 is
  // 0x0258, written 58 02 00 00. The indexes 0, 1 and 2 follow the order of the parameters. The
  // memo counts 4 because its two characters take two bytes each in CP932, not the three of UTF-8.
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

// A parameter set again and again, as a form sets one line after another:
// each packing carries the value and the name it has now, whatever it held
// before (a longer text, CP932 bytes, a number) and however it was renamed.
TEST(BuildEngineParams, ARenamedParameterSetAgainPacksItsNewNameAndValue) {
  TKORVALParams params;
  TKORVALParam* p = params.CreateParam(TFieldType::ftUnknown, "摘要");
  TKORVALParams other;
  other.CreateParam(TFieldType::ftString, "Copied")->SetAsString("x");
  // The name, "=", and the value's slot (a text's with its zero byte).
  const auto pack = [&] {
    // Packs into a new TEngineParams on every call, so anything stale could only come from the
    // parameters themselves, such as a kept engine name. Adding 1 to the offset steps over the
    // null flag.
    const TEngineParams packed = params.BuildEngineParams();
    const TFieldDefinition& d = packed.Definitions.at(0);
    const auto* slot = packed.Values.data() + d.Offset + 1;
    return d.FieldName + "=" + std::string(slot, slot + d.DataSize);
  };
  p->SetAsString("会費収入 1234");
  EXPECT_EQ(pack(), ToEngineText("摘要=会費収入 1234") + std::string(1, '\0'));
  // No packing happens between these two calls, so the CP932 value is replaced before it is ever
  // packed and must leave no trace in the text that follows.
  p->SetValue(fw::Variant::FromAnsi("\x83\x81"));
  p->SetAsString("ab");
  EXPECT_EQ(pack(), ToEngineText("摘要=ab") + std::string(1, '\0'));
  p->SetName("Tekiyou1");
  p->SetAsInteger(7);
  // The length is explicit because the integer's upper bytes are zeros: nine characters up to and
  // including "=", then four value bytes, make 13.
  EXPECT_EQ(pack(), std::string("Tekiyou1=\x07\0\0\0", 13));
  p->SetAsString("メ");
  EXPECT_EQ(pack(), std::string("Tekiyou1=\x83\x81\0", 12));
  // Assign brings the other parameter's name along with its type and value, so the engine name has
  // to be renewed although SetName was not called.
  p->Assign(*other.Items(0));
  EXPECT_EQ(pack(), std::string("Copied=x\0", 9));
  EXPECT_EQ(p->Value().AsString(), "x");
}

// One buffer packed again after renames to names of the same length that
// differ in one byte only (first, middle or last), for every name length.
TEST(BuildEngineParams, AReusedBufferTakesEveryRename) {
  TKORVALParams params;
  TKORVALParam* p = params.CreateParam(TFieldType::ftUnknown, "x");
  p->SetAsInteger(1);
  TEngineParams packed;
  for (size_t length = 1; length <= 20; ++length) {
    const std::string base(length, 'a');
    // For length 5 the changed byte is at 0, 2 or 4, which shows up a comparison of names that
    // skips the start, the middle or the end. For length 1 the three places fall together.
    for (const size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string changed = base;
      changed[at] = 'b';
      // Going to the changed name and back again makes both directions count. The first base also
      // follows a base of the same length, except where the length has just grown, so an unchanged
      // name is packed as well.
      for (const std::string& name : {base, changed, base}) {
        p->SetName(name);
        params.BuildEngineParams(packed);
        ASSERT_EQ(packed.Definitions.at(0).FieldName, name) << length << " " << at;
      }
    }
  }
}

// One buffer and one collection packed round after round, as a form packs
// line after line, give what a fresh collection packs into a fresh buffer:
// every byte of every slot is written (nothing stale from a longer value,
// a text, a BLOB or another type before it), and a change of the collection
// (a rename onto an earlier name, an added or a removed parameter) is seen.
TEST(BuildEngineParams, AReusedBufferPacksWhatAFreshOneDoes) {
  const auto fresh = [](const TKORVALParams& params) {
    TKORVALParams copy;
    // Uses Item, not Items, so a repeated name is copied with its own parameter rather than with
    // the first one's value. The copy then has to find the holders by itself, with nothing kept
    // from earlier packings.
    for (int i = 0; i < params.Count(); ++i) copy.AddItem()->Assign(*params.Item(i));
    return copy.BuildEngineParams();
  };
  const auto same = [](const TEngineParams& a, const TEngineParams& b) {
    // Values and BLOBs are compared whole, so a leftover byte in a NULL slot or behind a shortened
    // text counts as a difference too.
    if (a.Values != b.Values || a.Blobs != b.Blobs) return false;
    if (a.Definitions.size() != b.Definitions.size()) return false;
    for (size_t i = 0; i < a.Definitions.size(); ++i) {
      const TFieldDefinition& x = a.Definitions[i];
      const TFieldDefinition& y = b.Definitions[i];
      if (x.FieldNum != y.FieldNum || x.FieldName != y.FieldName || x.DataType != y.DataType ||
          x.SubType != y.SubType || x.Length != y.Length || x.DataSize != y.DataSize ||
          x.Offset != y.Offset || x.Decimals != y.Decimals || x.DataDecimals != y.DataDecimals)
        return false;
    }
    return true;
  };
  TKORVALParams params;
  const char* names[] = {"SNo", "Tekiyou", "Kingaku", "Code", "Fixed"};
  for (const char* name : names) params.CreateParam(TFieldType::ftUnknown, name);
  // Fixed-char texts keep their trailing blanks, so "A  " must pack with both of them, unlike the
  // ordinary strings beside it.
  params.Items(4)->SetDataType(TFieldType::ftFixedChar);
  struct TRound {
    const char* What;
    std::function<void(TKORVALParams&)> Set;
  };
  // The rounds build on each other: each one changes the collection the last one left, so their
  // order matters. Renaming Code to "sno" makes it a repeat of SNo, and its place then packs SNo's
  // value until SNo is deleted.
  const std::vector<TRound> rounds = {
      {"first values",
       [](TKORVALParams& p) {
         p.Items(0)->SetAsInteger(1);
         p.Items(1)->SetAsString("会費収入 1234");
         p.Items(2)->SetAsCurrency(rtl::TCurrency::FromRaw(567500));
         p.Items(3)->SetAsString("1000");
         p.Items(4)->SetValue(fw::Variant(std::string("A  ")));
       }},
      {"shorter texts, trailing blanks",
       [](TKORVALParams& p) {
         p.Items(1)->SetAsString("普通  ");
         p.Items(3)->SetAsString("   ");
       }},
      {"nulls",
       [](TKORVALParams& p) {
         p.Items(0)->Clear();
         p.Items(1)->Clear();
       }},
      {"a long text as a memo",
       [](TKORVALParams& p) {
         p.Items(0)->SetAsInteger(-5);
         p.Items(1)->SetAsString(std::string(600, 'x'));
       }},
      {"CP932 bytes, a BLOB, a float",
       [](TKORVALParams& p) {
         p.Items(1)->SetValue(fw::Variant::FromAnsi("\x83\x81 "));
         p.Items(3)->SetAsBlob(std::string("\0\1", 2));
         p.Items(2)->SetAsFloat(0.5);
       }},
      {"a text where a number was",
       [](TKORVALParams& p) {
         p.Items(0)->SetAsString("７");
         p.Items(1)->SetAsString("a");
         p.Items(3)->SetAsString("1001");
       }},
      {"a rename onto an earlier name",
       [](TKORVALParams& p) { p.fw::TParams::Items(3)->SetName("sno"); }},
      {"an added parameter",
       [](TKORVALParams& p) { p.CreateParam(TFieldType::ftDate, "Day")->SetAsDate(45000); }},
      {"a removed parameter", [](TKORVALParams& p) { p.Delete(0); }},
      {"the first values again",
       [](TKORVALParams& p) {
         // Deleting SNo moved the others down by one: index 0 is now Tekiyou and index 2 the
         // parameter renamed to "sno". With no earlier parameter of that name left, it holds its
         // own value again.
         p.Items(0)->SetAsString("会費収入 1234");
         p.Items(2)->SetAsString("1000");
       }},
  };
  TEngineParams packed;
  for (const TRound& round : rounds) {
    round.Set(params);
    params.BuildEngineParams(packed);
    EXPECT_TRUE(same(packed, fresh(params))) << round.What;
  }
}

// Packing again into the same TEngineParams writes only what changed: a
// copy, a fresh one (perhaps where a freed one was), one another collection
// packed into meanwhile, or one whose edits the caller declared, is written
// whole.
TEST(BuildEngineParams, OnlyTheSamePackingIsWrittenInPart) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "SNo")->SetAsInteger(1);
  params.CreateParam(TFieldType::ftUnknown, "Tekiyou")->SetAsString("会費");
  TKORVALParams other;
  other.CreateParam(TFieldType::ftUnknown, "Kingaku")->SetAsFloat(2.5);
  other.CreateParam(TFieldType::ftUnknown, "Hizuke")->SetAsDate(45000);
  const auto names = [](const TEngineParams& p) {
    std::string all;
    for (const TFieldDefinition& d : p.Definitions) {
      all +=
          d.FieldName + ":" + std::to_string(d.FieldNum) + ":" + std::to_string(d.DataType) + " ";
    }
    return all;
  };
  const std::string mine = names(params.BuildEngineParams());
  const std::string theirs = names(other.BuildEngineParams());
  TEngineParams packed;
  params.BuildEngineParams(packed);
  // A copy with edited definitions.
  TEngineParams copy = packed;
  copy.Definitions[0].FieldName = "zz";
  copy.Definitions[1].DataType = DATATYPE_BLOB;
  // Copying a TEngineParams sets the copy's Layout.Value to 0, so these definitions are written
  // whole. If the number were copied too, the edited name and type would pass for current and
  // stay.
  params.BuildEngineParams(copy);
  EXPECT_EQ(names(copy), mine);
  // Edits declared.
  packed.Definitions[1].FieldName = "zz";
  packed.Definitions[0].FieldNum = 9;
  // Definitions edited in place cannot be noticed by the packing, so the caller has to reset this
  // number. Left as it was, it would claim that the edited entries are still the ones last
  // written.
  packed.Layout.Value = 0;
  params.BuildEngineParams(packed);
  EXPECT_EQ(names(packed), mine);
  // Another collection in between.
  other.BuildEngineParams(packed);
  EXPECT_EQ(names(packed), theirs);
  params.BuildEngineParams(packed);
  EXPECT_EQ(names(packed), mine);
  // Fresh ones, one after another freed.
  for (int round = 0; round < 3; ++round) {
    // Each round's object may lie at the address of the one just destroyed, so an address cannot
    // tell whether the definitions are already written; the new object's Layout.Value of 0 does.
    TEngineParams fresh;
    params.BuildEngineParams(fresh);
    EXPECT_EQ(names(fresh), mine) << round;
  }
}

TEST(BuildEngineParams, RefusesWhatItCannotPack) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "PM1");
  EXPECT_EQ(Message([&] { params.BuildEngineParams(); }), "No parameter type for parameter 'PM1'");
  // Also once its form was worked out for a type, into a reused buffer.
  TEngineParams reused;
  params.Items(0)->SetAsInteger(5);
  params.BuildEngineParams(reused);
  params.Items(0)->SetDataType(TFieldType::ftUnknown);
  EXPECT_EQ(Message([&] { params.BuildEngineParams(reused); }),
            "No parameter type for parameter 'PM1'");
  params.Clear();
  params.CreateParam(TFieldType::ftUnknown, "Bad")->SetAsString("\xF0\x9F\x98\x80");
  EXPECT_THROW(params.BuildEngineParams(), rtl::EDatabaseError);
  params.Clear();
  // Each text takes 402 bytes, one flag, 400 characters and a zero byte, so 200 of them come to
  // 80400. The count stays well below 1024, so it is the byte limit that refuses them.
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
  // Fourteen bytes that the cases below damage by position: A has its flag at 0 and its integer at
  // 1 to 4; B has its flag at 5, its count at 6 to 9 and its BLOB index at 10 to 13. Values[6] and
  // Values[10] are thus the low bytes of the count and the index.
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
    // Every case starts from a new copy of the good form, so the exception can only come from that
    // one damage.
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

TEST(ParamStreams, ValuesGoOutAsCP932AndComeBackWhole) {
  TKORVALParams params;
  TKORVALParam& memo = *params.CreateParam(TFieldType::ftMemo, "Tekiyou");
  memo.SetAsMemo("会費 2026年");
  fw::TMemoryStream stream;
  stream.WriteBuffer(std::vector<uint8_t>(40, 'x'));  // written over from position 0
  memo.SaveToStream(stream);
  const std::string cp932 = rtl::Utf8ToCp932("会費 2026年");
  EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().begin() + cp932.size()), cp932);

  TKORVALParam& blob = *params.CreateParam(TFieldType::ftUnknown, "Image");
  // Cuts off what is left of the 40 filler bytes. LoadFromStream takes the whole stream, so they
  // would otherwise become part of the memo.
  stream.SetSize(static_cast<int64_t>(cp932.size()));
  stream.SetPosition(3);  // read from position 0 whatever the position
  blob.LoadFromStream(stream, TFieldType::ftMemo);
  EXPECT_EQ(blob.DataType(), TFieldType::ftMemo);
  EXPECT_EQ(blob.AsString(), "会費 2026年");

  // Raw bytes (a zero and a lone lead byte among them) survive a file.
  testing::TTestFolder folder;
  const std::string bytes("\x00\x81\xFFpng", 6);
  blob.SetAsBlob(bytes);
  blob.SaveToFile(folder.Native("image.bin"));
  EXPECT_EQ(folder.ReadNative("image.bin"), bytes);
  TKORVALParam& copy = *params.CreateParam(TFieldType::ftUnknown, "Copy");
  copy.LoadFromFile(folder.Native("image.bin"), TFieldType::ftBlob);
  EXPECT_EQ(copy.Value(), blob.Value());
  // Checks only that a missing file raises an error with some text, not how it is worded.
  EXPECT_NE(Message([&] { copy.LoadFromFile(folder.Native("none.bin"), TFieldType::ftBlob); }), "");
}

// ---------------------------------------------------------------------------
// The stored "Data" property

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

TEST(ParamsData, EveryTypeComesBackFromTheStoredForm) {
  const rtl::TDateTime april1 = rtl::EncodeDate(2016, 4, 1);
  TKORVALParams params;
  const auto add = [&](const char* name) {
    return params.CreateParam(TFieldType::ftUnknown, name);
  };
  add("SNo")->SetAsInteger(-7);
  add("Tekiyou")->SetAsString("会費 ");  // the blank stays: no packing here
  add("Long")->SetAsString(std::string(600, 'x') + "表");
  add("Small")->SetAsSmallInt(-2);
  add("Word")->SetAsWord(65535);
  add("Flag")->SetAsBoolean(true);
  add("Float")->SetAsFloat(0.1);
  add("Money")->SetAsCurrency(rtl::TCurrency::FromRaw(567500));
  add("BCD")->SetAsBCD(rtl::TCurrency::FromRaw(-1234567));
  add("Date")->SetAsDate(april1);
  add("Time")->SetAsTime(0.25);
  add("Stamp")->SetAsDateTime(april1 + 0.75);
  add("Large")->SetAsLargeInt(INT64_MIN);
  add("Memo")->SetAsMemo("メモ\r\n二行目");
  add("Blob")->SetAsBlob(std::string("\x00\x81\xFFpng", 6));
  params.CreateParam(TFieldType::ftVarBytes, "Bytes")
      ->SetValue(fw::Variant(fw::Variant::TBytes{0, 0x81, 0xFF}));
  params.CreateParam(TFieldType::ftFixedChar, "Fixed")->SetValue(fw::Variant(std::string("A  ")));
  params.CreateParam(TFieldType::ftDate, "Null");  // typed, null, not bound
  add("Untyped");
  add("Cleared")->SetAsInteger(5);
  params.Items(params.Count() - 1)->Clear();  // null but bound

  fw::TMemoryStream stream;
  params.WriteData(stream);
  stream.SetPosition(0);
  TKORVALParams loaded;
  // Reading must replace this parameter, not add to it; if it stayed, the count below would be one
  // too high.
  loaded.CreateParam(TFieldType::ftInteger, "Old")->SetAsInteger(1);
  loaded.ReadData(stream);
  // Reading has to end exactly behind the last Bound byte; a size misread by one parameter would
  // show here or in the parameters after it.
  EXPECT_EQ(stream.Position(), stream.Size());
  ASSERT_EQ(loaded.Count(), params.Count());
  for (int i = 0; i < params.Count(); ++i) {
    const TKORVALParam& a = *params.Items(i);
    const TKORVALParam& b = *loaded.Items(i);
    SCOPED_TRACE(a.Name());
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.DataType(), a.DataType());
    EXPECT_EQ(b.IsNull(), a.IsNull());
    EXPECT_EQ(b.Bound(), a.Bound());
    EXPECT_EQ(b.AsString(), a.AsString());
    // The value bytes are compared only where there is a value: an untyped parameter is stored
    // without size and value, and a null one gives nothing but zeros.
    if (!a.IsNull() && a.DataType() != TFieldType::ftUnknown) {
      EXPECT_EQ(b.GetData(), a.GetData());
    }
  }
  EXPECT_EQ(loaded.ParamByName("Large")->AsLargeInt(), INT64_MIN);
  EXPECT_EQ(loaded.ParamByName("BCD")->AsCurrency(), rtl::TCurrency::FromRaw(-1234567));
  EXPECT_DOUBLE_EQ(loaded.ParamByName("Stamp")->AsDateTime(), april1 + 0.75);
  // A memo keeps its type and its text, without the stored zero byte.
  EXPECT_EQ(loaded.ParamByName("Memo")->AsString(), "メモ\r\n二行目");
}

TEST(ParamsData, GoldenBytesAndDamagedFormsRefused) {
  TKORVALParams params;
  params.CreateParam(TFieldType::ftUnknown, "A")->SetAsInteger(7);
  params.CreateParam(TFieldType::ftString, "表");  // null, not bound
  fw::TMemoryStream stream;
  params.WriteData(stream);
  const std::vector<uint8_t> golden = Bytes({
      2, 0, 0, 0,                             // count
      1, 0, 0, 0, 'A',  3,    4, 0, 0, 0,     // name, ftInteger, size
      7, 0, 0, 0, 0,    1,                    // value, not null, bound
      2, 0, 0, 0, 0x95, 0x5C, 1, 1, 0, 0, 0,  // "表" in CP932, ftString, size
      0, 1, 0,                                // empty text, null, not bound
  });
  EXPECT_EQ(stream.Data(), golden);

  // A null date of an old form holds zeros where no day 0 exists.
  const std::vector<uint8_t> nullDate =
      Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'D', 9, 4, 0, 0, 0, 0, 0, 0, 0, 1, 1});
  // Some cases differ from a good form in one point only. The day 0 case is nullDate with its null
  // byte at 0, and the last case is nullDate without its final byte. The 3-byte integer is
  // complete otherwise, so just the mismatch of size and type can refuse it.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged = {
      {"empty", {}},
      {"count beyond the bytes", Bytes({200, 0, 0, 0, 1, 0, 0, 0, 'A', 0, 0, 0})},
      {"name beyond the bytes", Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0, 0})},
      {"no such type", Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'A', 200, 0, 0, 0, 0, 0, 0})},
      {"integer of 3 bytes", Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'A', 3, 3, 0, 0, 0, 7, 0, 0, 0, 1})},
      {"value beyond the bytes", Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'A', 3, 9, 0, 0, 0, 7, 0, 0, 0})},
      {"day 0 that is not null",
       Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'D', 9, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"no Bound byte", std::vector<uint8_t>(nullDate.begin(), nullDate.end() - 1)},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    TKORVALParams target;
    target.CreateParam(TFieldType::ftInteger, "Keep")->SetAsInteger(1);
    fw::TMemoryStream input;
    input.WriteBuffer(bytes);
    input.SetPosition(0);
    EXPECT_THROW(target.ReadData(input), rtl::EDatabaseError);
    ASSERT_EQ(target.Count(), 1);
    EXPECT_EQ(target.Items(0)->Name(), "Keep");
    // The old value is checked as well as the name, so a reader that emptied or overwrote the
    // collection before finding the damage would fail.
    EXPECT_EQ(target.Items(0)->AsInteger(), 1);
  }
  TKORVALParams target;
  fw::TMemoryStream input;
  input.WriteBuffer(nullDate);
  input.SetPosition(0);
  target.ReadData(input);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.Items(0)->DataType(), TFieldType::ftDate);
  EXPECT_TRUE(target.Items(0)->IsNull());
  EXPECT_TRUE(target.Items(0)->Bound());
}

TEST(ParamsIsEqual, ComparesNamesTypesValuesNullsAndBound) {
  const auto make = [](const std::function<void(TKORVALParams&)>& change) {
    auto params = std::make_unique<TKORVALParams>();
    params->CreateParam(TFieldType::ftInteger, "SNo")->SetAsInteger(7);
    params->CreateParam(TFieldType::ftString, "Tekiyou")->SetAsString("会費");
    params->CreateParam(TFieldType::ftString, "Memo");  // null
    if (change) change(*params);
    return params;
  };
  const auto base = make(nullptr);
  EXPECT_TRUE(base->IsEqual(*make(nullptr)));
  // Each change is meant to leave the rest alike. The variant type case keeps the number 7 but
  // holds it as a 64-bit integer. The null case sets an empty text, which the engine form would
  // send as NULL too, yet the two parameters are not equal here.
  const std::vector<std::pair<const char*, std::function<void(TKORVALParams&)>>> differences = {
      {"value", [](TKORVALParams& p) { p.Items(0)->SetAsInteger(8); }},
      {"variant type", [](TKORVALParams& p) { p.Items(0)->SetValue(fw::Variant(int64_t{7})); }},
      {"name case", [](TKORVALParams& p) { p.Items(1)->SetName("tekiyou"); }},
      {"data type", [](TKORVALParams& p) { p.Items(2)->SetDataType(TFieldType::ftMemo); }},
      {"null", [](TKORVALParams& p) { p.Items(2)->SetAsString(""); }},
      {"bound", [](TKORVALParams& p) { p.Items(1)->SetBound(!p.Items(1)->Bound()); }},
      {"count", [](TKORVALParams& p) { p.CreateParam(TFieldType::ftInteger, "X"); }},
  };
  for (const auto& [what, change] : differences) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(base->IsEqual(*make(change)));
    // Asked from the other side too, because a comparison that walks only its own parameters would
    // miss an extra one in the argument.
    EXPECT_FALSE(make(change)->IsEqual(*base));
  }
}

}  // namespace
}  // namespace korval
