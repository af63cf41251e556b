// TEXTSEARCH in filters, answered from the full-text index, against a test
// of every record: a fixed-seed run of random searches (whole words, prefixes,
// stop words, CP932 words; = TRUE and = FALSE; combined with other
// conditions) over a real table whose string and memo fields are
// text-indexed, with the index path on and off; again after appends,
// changes and deletes. TEXTOCCURS reaches the table's text parameters.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/filter_test_support.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

using testing::MakeDefinition;
using testing::MakeField;
using testing::SetIndex;
using testing::TMaintenanceWorld;

// Builds one table in the fixture's constructor and then, for each filter text, compares the
// record numbers that Expected returns with those the filter finds through Check. Pick is the
// single source of chance: Words and PutValues use it for the data, Search, Atom and Expression
// for the filters. Adding or dropping one draw therefore changes the records and expressions that
// follow it. The tests with fixed filters start from the same 150 records and also pin the
// optimize level, a word scan done by hand, and the state after a record is removed.
constexpr uint16_t CODE = 1, NAME = 2, MEMO = 3, NOTE = 4;

// Words of the values: stop words among them, words that begin alike,
// CP932 words (会計, 会議, 計算, half-width ｶﾅ).
const char* const WORDS[] = {"apple",
                             "Apricot",
                             "banana",
                             "band",
                             "the",
                             "and",
                             "cat",
                             "data",
                             "DATUM",
                             "database",
                             "\x89\xef\x8c\x76",
                             "\x89\xef\x8b\x63",
                             "\x8c\x76\x8e\x5a",
                             "\xb6\xc5",
                             "x"};
// Words of the searches: the value words, prefixes, and words no value holds.
const char* const SEARCH_WORDS[] = {
    "apple", "APPLE", "ap*", "a*",    "th*", "the",       "band",
    "ban*",  "cat",   "da*", "datu*", "dog", "\x89\xef*", "\x89\xef\x8c\x76",
    "\xb6*", "x",     "and", "*",     "zz*"};

class TextSearchFilters : public ::testing::Test {
protected:
  TextSearchFilters() {
    TTableDefinition d =
        MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 40),
                        MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO),
                        MakeField("note", DATATYPE_STRING, 20)});
    SetIndex(d, 1, "ByCode", {CODE}, true);
    const uint16_t textFields[] = {NAME, MEMO};
    // Only name and memo are indexed. The note field stays outside so that searches in it have to
    // be answered from the records.
    d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(textFields);
    d.IndexPageSize = 1024;
    // Eight words of up to 8 bytes with seven two-byte separators reach 78 bytes, so a long memo
    // does not fit in one block of 64.
    d.BlobBlockSize = 64;
    FWorld.Create("t", d);
    FCursor = FWorld.Cursor("t");
    FCursor->OpenCursor();
    for (int i = 0; i < 150; ++i) Append();
    FFilters = std::make_unique<TCursorFilters>(*FCursor);
  }

  // Both bounds are inclusive, so Pick(3) gives 0, 1 or 2; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  // The count runs from 0 to most, so an empty text is a regular result and puts empty fields into
  // the table.
  std::string Words(int most) {
    std::string text;
    const int count = Pick(most + 1);
    for (int i = 0; i < count; ++i)
      text += std::string(i ? (Pick(2) ? " " : ", ") : "") + WORDS[Pick(std::size(WORDS))];
    return text;
  }
  void PutValues(uint8_t* record) {
    // Four words of at most 8 bytes and three separators make 38 bytes, and the two words of note
    // make 18. The cuts at 39 and 19 therefore act only if longer entries join WORDS.
    const std::string name = Words(4).substr(0, 39);
    FCursor->Values().PutField(NAME, record, reinterpret_cast<const uint8_t*>(name.c_str()));
    const std::string note = Words(2).substr(0, 19);
    FCursor->Values().PutField(NOTE, record, reinterpret_cast<const uint8_t*>(note.c_str()));
    FCursor->Blobs().OpenBlob(MEMO, record, TBlobOpenMode::ReadWrite, false);
    // A record being changed still has its old memo. Emptying it first keeps a shorter text from
    // leaving old bytes behind, and leaves the memo empty when Words returns nothing.
    FCursor->Blobs().TruncateBlob(MEMO, record, 0, false);
    const std::string memo = Words(8);
    if (!memo.empty())
      FCursor->Blobs().PutBlob(MEMO, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                               static_cast<int32_t>(memo.size()), false);
  }
  void Append() {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    uint8_t code[4];
    // Codes count up from 1 and are not reused after deletes, so each appended record has its own.
    EncodeFixed32(code, static_cast<uint32_t>(++FLastCode));
    FCursor->Values().PutField(CODE, record.data(), code);
    PutValues(record.data());
    FCursor->Writer().AppendRecord(record.data());
    // PutValues opened the memo on this buffer; it is released only once the record has been
    // written.
    FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
  }
  // Appends, changes and deletes at random records.
  void ChangeTable() {
    for (int i = 0; i < 10; ++i) Append();
    FCursor->Indexes().SetIndexPos(1);
    std::vector<uint8_t> record(FCursor->RecordSize());
    for (int i = 0; i < 16; ++i) {
      // The count is asked again on each turn because deletes shrink it. Turns 0, 3, 6, 9, 12 and
      // 15 delete, so one call makes 10 appends, 6 deletes and 10 changes: 150 records become 154.
      ASSERT_TRUE(
          FCursor->Navigation().SetToRecordNumber(1 + Pick(FCursor->Counts().RecordCount())));
      if (i % 3 == 0) {
        ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
        FCursor->Writer().DeleteRecord(record.data());
        continue;
      }
      ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
      PutValues(record.data());
      FCursor->Writer().ModifyRecord(record.data());
      FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
    }
  }

  std::string Search() {
    std::string text;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i)
      text += std::string(i ? " " : "") + SEARCH_WORDS[Pick(std::size(SEARCH_WORDS))];
    return text;
  }
  std::string Atom() {
    static const char* const FIELDS[] = {"name", "memo", "note"};
    // One draw in four lets note into the choice, which gives it 1 in 12 of the calls. The call is
    // built before the switch, so its draws are spent even when the chosen case does not use it.
    const std::string call =
        "TEXTSEARCH('" + Search() + "' IN " + FIELDS[Pick(Pick(4) == 0 ? 3 : 2)] + ")";
    switch (Pick(6)) {
      case 0:
        return call + " = FALSE";
      case 1:
        return call + " <> TRUE";
      case 2:
        return "code > " + std::to_string(Pick(150));
      case 3:
        return "TEXTOCCURS('" + Search() + "' IN name) >= " + std::to_string(Pick(3));
      default:
        return call;
    }
  }
  // Depth 0 ends the recursion with an atom, and a third of the deeper calls end there too. Depth
  // 2 thus gives at most four atoms. AND is drawn twice as often as OR or NOT, and the parentheses
  // keep the drawn nesting whatever the operators' precedence.
  std::string Expression(int depth) {
    if (depth == 0 || Pick(3) == 0) return Atom();
    switch (Pick(4)) {
      case 0:
        return "NOT (" + Expression(depth - 1) + ")";
      case 1:
        return "(" + Expression(depth - 1) + ") OR (" + Expression(depth - 1) + ")";
      default:
        return "(" + Expression(depth - 1) + ") AND (" + Expression(depth - 1) + ")";
    }
  }

  std::set<int32_t> Expected(const std::string& text) {
    return testing::PlainFilterRecords(*FCursor, *FFilters, text);
  }
  // The expected set is computed anew on each call, so a check after ChangeTable is held against
  // the changed records. The level is returned for the caller to judge.
  TOptimizeLevel Check(const std::string& text) {
    return testing::CheckFilterModes(*FFilters, text, Expected(text));
  }

  // The order matters: members are destroyed from the last to the first, so the filters go before
  // the cursor they refer to, and the cursor before the world that made it.
  TMaintenanceWorld FWorld;
  std::unique_ptr<TDataCursor> FCursor;
  std::unique_ptr<TCursorFilters> FFilters;
  std::mt19937 FRandom{20261214};
  int32_t FLastCode = 0;
};

TEST_F(TextSearchFilters, IndexAnswersAsEveryRecordTested) {
  int indexed = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 120; ++i) {
      // Counts the expressions for which some level of index use was reported. The final check
      // wants more than 100 of the 360, or the test could pass without exercising the index.
      if (Check(Expression(2)) != olNone) ++indexed;
      // Stops at the first expression that fails, before the table changes again.
      if (HasFailure()) return;
    }
    ChangeTable();
  }
  EXPECT_GT(indexed, 100);
}

TEST_F(TextSearchFilters, LevelsAndSelections) {
  struct TCase {
    const char* Text;
    TOptimizeLevel Level;
  };
  const TCase cases[] = {
      {"TEXTSEARCH('apple' IN name)", olFull},
      {"TEXTSEARCH('da* cat' IN memo) = FALSE", olFull},
      // Only the full-text index's fields.
      {"TEXTSEARCH('apple' IN note)", olNone},
      // A prefix that a stop word begins ("THE") is tested on the records.
      {"TEXTSEARCH('th*' IN name)", olNone},
      // Stop words alone select nothing, from the index and on the records.
      {"TEXTSEARCH('the and' IN name)", olFull},
      {"TEXTOCCURS('apple' IN name) > 0", olNone},
  };
  for (const TCase& c : cases) EXPECT_EQ(Check(c.Text), c.Level) << c.Text;
  EXPECT_TRUE(Expected("TEXTSEARCH('the and' IN name)").empty());
  // A search of stop words alone is false for each record, so its negation has to keep the whole
  // table.
  EXPECT_EQ(Expected("TEXTSEARCH('the and' IN name) = FALSE").size(),
            static_cast<size_t>(FCursor->Counts().TotalRecordCount()));
  // The record test and the index agree with a plain reading of the words.
  std::set<int32_t> withApple;
  std::vector<uint8_t> record(FCursor->RecordSize());
  // Nothing is deleted in this test, so the slots are read in turn without a check for deleted
  // records.
  for (int32_t n = 1; n <= FCursor->DataTable()->PhysicalRecordsUsed(); ++n) {
    FCursor->GetRecord(n, false, DirectionNone, record.data(), false);
    const std::string name(reinterpret_cast<const char*>(record.data()) +
                           FCursor->Definitions().GetPhysicalFieldDefinition(NAME).Offset + 1);
    // Accepts only whole words: both separators end in a blank, and a word is followed by a blank,
    // a comma or the end. In "band, apple cat" the match at 6 has blanks at 5 and 11.
    for (size_t at = name.find("apple"); at != std::string::npos; at = name.find("apple", at + 1))
      if ((at == 0 || name[at - 1] == ' ') &&
          (at + 5 == name.size() || name[at + 5] == ' ' || name[at + 5] == ','))
        withApple.insert(n);
  }
  EXPECT_FALSE(withApple.empty());
  EXPECT_EQ(Expected("TEXTSEARCH('apple' IN name)"), withApple);
}

// Removing a record outright takes it out of every index, the full-text
// index included, and frees its slot; the index position stays.
TEST_F(TextSearchFilters, RemovedRecordLeavesEveryIndex) {
  FCursor->Indexes().SetIndexPos(1);
  const std::set<int32_t> before = Expected("TEXTSEARCH('ap*' IN memo)");
  ASSERT_FALSE(before.empty());
  // The set is ordered, so this is the lowest matching record number.
  const int32_t number = *before.begin();
  const int32_t total = FCursor->Counts().TotalRecordCount();
  FCursor->Writer().RemoveRecord(number,
                                 static_cast<uint8_t>(FCursor->DataTable()->IndexCount() + 1));
  EXPECT_EQ(FCursor->Indexes().IndexPos(), 1);
  EXPECT_EQ(FCursor->Counts().TotalRecordCount(), total - 1);
  EXPECT_EQ(FCursor->DataTable()->Counters().NextFreeRecord, number);
  std::set<int32_t> after = before;
  after.erase(number);
  // The full level matters here: the removed record must be missing from the index's own answer.
  EXPECT_EQ(Check("TEXTSEARCH('ap*' IN memo)"), olFull);
  EXPECT_EQ(Expected("TEXTSEARCH('ap*' IN memo)"), after);
  // Nothing was refreshed; a new order shows the table as it is.
  for (uint8_t pos : {uint8_t{0}, uint8_t{1}}) {
    FCursor->Indexes().SetIndexPos(pos);
    EXPECT_EQ(FCursor->Counts().RecordCount(), total - 1);
    std::vector<uint8_t> record(FCursor->RecordSize());
    FCursor->Navigation().SetToBegin();
    // GetNextRecord returns 0 for as long as it delivers a record, so the loop walks the whole
    // order.
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0)
      EXPECT_NE(GetRecordNo(record.data()), number);
  }
  // Gone already.
  EXPECT_EQ(testing::ErrorCodeOf([&] { FCursor->Writer().RemoveRecord(number, uint8_t{1}); }),
            KORVAL_KEYORRECDELETED);
}

}  // namespace
}  // namespace korval
