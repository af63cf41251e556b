// The indexes of a canned result's table: the primary index in ORDER BY (or
// GROUP BY) order, "GroupBy" and "Distinct". The rows a SELECT answers come
// in the order its primary index walks, under the engine's key rules for
// CP932 texts, NULLs and every column type, and each group or distinct row
// is found again through its index.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/sql/statement/result_record.h"
#include "engine/sql/statement/result_table.h"
#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/key_layout.h"

namespace korval {
namespace {

// A value as text, booleans as "T" and "F".
std::string Text(const TResultValue& v) {
  if (v.DataType == DATATYPE_BOOLEAN && !v.IsNull && v.Bytes.size() >= 2)
    return v.Bytes[0] != 0 || v.Bytes[1] != 0 ? "T" : "F";
  return testing::ValueText(v);
}

using Lines = std::vector<std::string>;
using testing::TStatementWorld;

class ResultTableIndexes : public ::testing::Test {
protected:
  ResultTableIndexes() {
    W.Exec("CREATE TABLE kaiin (code INTEGER, name VARCHAR(12), amount FLOAT, flag BOOLEAN)");
    const char* rows[] = {"1, 'ア', 1.5, TRUE", "2, 'a', NULL, FALSE", "3, 'B', -2, TRUE",
                          "4, '_x', 1.5, NULL", "5, NULL, 0.25, TRUE", "6, 'ｱ', -3, FALSE",
                          "7, 'ア', 1.5, TRUE", "8, 'A', NULL, FALSE", "9, 'ab', 4, NULL"};
    for (const char* row : rows)
      W.Exec(std::string("INSERT INTO kaiin (code, name, amount, flag) VALUES (") + row + ")");
  }

  // One record of the result table as "a|b|c" (UTF-8).
  static std::string RecordLine(TDataCursor& cursor, const uint8_t* record) {
    std::string line;
    for (uint16_t c = 1; c <= cursor.FieldCount(); ++c) {
      const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(c);
      TExpToken value;
      value.SetDataSize(field.DataSize);
      value.SetDataType(field.DataType);
      value.SetSubType(field.SubType);
      ReadFieldIntoToken(field, record, value);
      line += (c > 1 ? "|" : "") + Text(TakeValue(value));
    }
    return rtl::Cp932ToUtf8(line);
  }

  // The result table's records in the order of index `indexPos`.
  static Lines Walk(TDataCursor& cursor, uint8_t indexPos) {
    cursor.Indexes().SetIndexPos(indexPos);
    cursor.Navigation().SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    Lines lines;
    while (cursor.Navigation().GetNextRecord(record.data()) == 0)
      lines.push_back(RecordLine(cursor, record.data()));
    cursor.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    return lines;
  }

  static Lines Answer(const TSelectResult& result) {
    Lines lines;
    for (const auto& row : result.Rows) {
      std::string line;
      for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + Text(v);
      lines.push_back(rtl::Cp932ToUtf8(line));
    }
    return lines;
  }

  // The names of the result table's secondary indexes, and the primary
  // index's key fields (RecordID as 0).
  static std::string IndexShape(TDataCursor& cursor) {
    std::string shape = "(";
    const TIndexDefinition& primary = cursor.Indexes().GetIndexDefinition(PRIMARY_INDEX_POS);
    for (size_t k = 0; k < primary.KeyFieldCount; ++k) {
      const uint16_t field = primary.KeyFields[k];
      shape += (k > 0 ? "," : "") +
               (field == RECORDID_FIELD ? std::string("id") : std::to_string(field)) +
               (primary.KeyDescendingFields[k] ? "d" : "");
    }
    shape += primary.KeyCaseInsensitive ? ")i" : ")";
    for (uint8_t pos = 1; pos <= cursor.DataTable()->IndexCount(); ++pos)
      shape += " " + cursor.Indexes().GetIndexDefinition(pos).IndexName;
    return shape;
  }

  TStatementWorld W;
};

TEST_F(ResultTableIndexes, RowsComeInThePrimaryIndexOrder) {
  const struct {
    const char* sql;
    Lines rows;
    const char* shape;
  } cases[] = {
      // ASCII letters fold, trail bytes and half-width katakana do not.
      {"SELECT name FROM kaiin ORDER BY name NOCASE",
       {"-", "a", "A", "ab", "B", "_x", "ア", "ア", "ｱ"},
       "(1,id)i"},
      {"SELECT name, code FROM kaiin ORDER BY name DESC, code",
       {"ｱ|6", "ア|1", "ア|7", "ab|9", "a|2", "_x|4", "B|3", "A|8", "-|5"},
       "(1d,2,id)"},
      {"SELECT flag, amount FROM kaiin WHERE code < 9 ORDER BY flag, amount DESC, 1",
       {"-|1.5", "F|-3", "F|-", "F|-", "T|1.5", "T|1.5", "T|0.25", "T|-2"},
       "(1,2d,1,id)"},
      {"SELECT amount, COUNT(*) FROM kaiin GROUP BY amount",
       {"-|2", "-3|1", "-2|1", "0.25|1", "1.5|3", "4|1"},
       "(1,id) GroupBy"},
      {"SELECT flag, SUM(amount) FROM kaiin GROUP BY flag ORDER BY 2 DESC",
       {"-|5.5", "T|1.25", "F|-3"},
       "(2d,id) GroupBy"},
      {"SELECT DISTINCT name, amount FROM kaiin",
       {"ア|1.5", "a|-", "B|-2", "_x|1.5", "-|0.25", "ｱ|-3", "A|-", "ab|4"},
       "(id) Distinct"},
      {"SELECT DISTINCT flag FROM kaiin ORDER BY flag DESC", {"T", "F", "-"}, "(1d,id) Distinct"},
      // An order over something that is no result column: RecordID; the
      // booleans ordered by value there too.
      {"SELECT code FROM kaiin WHERE code < 5 ORDER BY flag, code", {"4", "2", "1", "3"}, "(id)"},
      {"SELECT code FROM kaiin WHERE code < 5 ORDER BY amount, code", {"2", "3", "1", "4"}, "(id)"},
  };
  for (const auto& c : cases) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(c.sql));
    TSingleTableSelect select(statement, W.Directory());
    EXPECT_EQ(Answer(select.Execute()), c.rows) << c.sql;
    TDataCursor& result = *select.ResultCursor();
    EXPECT_EQ(IndexShape(result), c.shape) << c.sql;
    EXPECT_EQ(Walk(result, PRIMARY_INDEX_POS), c.rows) << c.sql;
  }
}

TEST_F(ResultTableIndexes, GroupsAndDistinctRowsAreFoundThroughTheirIndex) {
  const struct {
    const char* sql;
    const char* index;
    int32_t rows;
  } cases[] = {
      {"SELECT name, flag, COUNT(*) FROM kaiin GROUP BY name, flag", "GroupBy", 8},
      {"SELECT amount, MAX(name) FROM kaiin GROUP BY amount ORDER BY 2", "GroupBy", 6},
      {"SELECT DISTINCT name, amount, flag FROM kaiin ORDER BY amount", "Distinct", 8},
  };
  for (const auto& c : cases) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(c.sql));
    TSingleTableSelect select(statement, W.Directory());
    EXPECT_EQ(select.Execute().Rows.size(), static_cast<size_t>(c.rows)) << c.sql;
    TDataCursor& result = *select.ResultCursor();
    // Every record, looked up by its key in the index, is found: itself,
    // since no two records are alike.
    result.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    result.Navigation().SetToBegin();
    std::vector<uint8_t> record(result.RecordSize(), 0);
    std::vector<std::vector<uint8_t>> records;
    std::set<std::string> lines;
    while (result.Navigation().GetNextRecord(record.data()) == 0) {
      records.push_back(record);
      lines.insert(RecordLine(result, record.data()));
    }
    ASSERT_EQ(records.size(), static_cast<size_t>(c.rows)) << c.sql;
    EXPECT_EQ(lines.size(), records.size()) << c.sql;
    result.Indexes().SetIndexName(c.index);
    std::vector<uint8_t> found(result.RecordSize(), 0);
    for (const auto& r : records) {
      ASSERT_TRUE(result.Search().ExactFind(r.data(), found.data()))
          << c.sql << " " << RecordLine(result, r.data());
      EXPECT_EQ(RecordLine(result, found.data()), RecordLine(result, r.data())) << c.sql;
    }
    EXPECT_TRUE(result.Indexes().IndexName() == c.index) << c.sql;
  }
}

// A result without ORDER BY or GROUP BY keeps its rows by RecordID alone,
// an index loaded from each record's ID and number. Over many leaves (at
// most 453 keys of 5 bytes fit a page of 4096) it is a sound tree with an
// internal root, in a fresh table and in the same table refilled: each
// record found by its ID, walks both ways in the order the rows were
// stored.
TEST_F(ResultTableIndexes, AResultByRecordIDIsASoundTreeOfManyLeaves) {
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(
      "SELECT a.code, b.code, c.name, d.amount FROM kaiin a, kaiin b, kaiin c, kaiin d");
  TSingleTableSelect select(statement, W.Directory());
  for (const char* run : {"fresh", "refilled"}) {
    ASSERT_EQ(select.Execute().Rows.size(), 6561u) << run;
    TDataCursor& result = *select.ResultCursor();
    ASSERT_EQ(IndexShape(result), "(id)") << run;
    TCursorPages pages(*result.DataTable(), &result, CursorErrorNames(result));
    pages.SelectIndexPos(PRIMARY_INDEX_POS);
    TIndexTree tree(pages, result.DataTable()->IndexPageSize());
    const int32_t root = pages.GetRootPageNumber();
    TPage* rootPage = nullptr;
    ASSERT_TRUE(pages.GetPage(root, rootPage)) << run;
    EXPECT_FALSE(rootPage->IsLeaf()) << run;
    pages.PutPage(rootPage);
    EXPECT_TRUE(tree.VerifyIndexPage(root, nullptr, std::nullopt)) << run;

    const int32_t count = result.DataTable()->PhysicalRecordsUsed();
    ASSERT_EQ(count, 6561) << run;
    std::vector<uint8_t> record(result.RecordSize(), 0);
    uint8_t key[RECORDID_KEY_SIZE];
    for (int32_t n = 1; n <= count; ++n) {
      ASSERT_TRUE(result.GetRecord(n, false, DirectionNone, record.data(), false));
      BuildRecordIDKey(GetRecordID(record.data()), key);
      ASSERT_TRUE(tree.FindKeyForRecord(key, n)) << run << " record " << n;
    }
    std::vector<int32_t> forward, backward;
    result.Navigation().SetToBegin();
    while (result.Navigation().GetNextRecord(record.data()) == 0)
      forward.push_back(result.Navigation().PhysicalRecordNumber());
    result.Navigation().SetToEnd();
    while (result.Navigation().GetPriorRecord(record.data()) == 0)
      backward.insert(backward.begin(), result.Navigation().PhysicalRecordNumber());
    std::vector<int32_t> stored(static_cast<size_t>(count));
    std::iota(stored.begin(), stored.end(), 1);
    EXPECT_EQ(forward, stored) << run;
    EXPECT_EQ(backward, stored) << run;
  }
}

// A second execution fills the private table of the first again, emptied:
// what a reader set on it (an order, a filter) goes with the old rows.
TEST_F(ResultTableIndexes, AnExecutionRefillsThePrivateTable) {
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("SELECT flag, COUNT(*) FROM kaiin GROUP BY flag");
  TSingleTableSelect select(statement, W.Directory());
  EXPECT_EQ(Answer(select.Execute()), (Lines{"-|2", "F|3", "T|4"}));
  TDataCursor* result = select.ResultCursor();
  result->Indexes().SetIndexName("GroupBy");
  result->Filtering().ActivateFilter(result->Filtering().AddFilter({.FilterExpr = "flag = TRUE"}));
  EXPECT_EQ(result->Counts().RecordCount(), 1);
  W.Exec("INSERT INTO kaiin (code, name, amount, flag) VALUES (10, 'z', 7, TRUE)");
  const Lines rows{"-|2", "F|3", "T|5"};
  EXPECT_EQ(Answer(select.Execute()), rows);
  ASSERT_EQ(select.ResultCursor(), result);
  EXPECT_EQ(result->Indexes().IndexPos(), PRIMARY_INDEX_POS);
  EXPECT_EQ(result->Counts().RecordCount(), 3);
  EXPECT_EQ(IndexShape(*result), "(1,id) GroupBy");
  EXPECT_EQ(Walk(*result, PRIMARY_INDEX_POS), rows);
  EXPECT_EQ(Walk(*result, 1), rows);
}

// A refilled private table's cursor reads its new rows from the first,
// whatever a reader left on it (a range, a place at its end): when the
// statement runs again, and when another run of it takes the table up as
// the session's spare.
TEST_F(ResultTableIndexes, ARefilledTableIsReadFromItsFirstRow) {
  // A range over the primary index (flag, then RecordID) to the TRUE
  // group, the cursor at its end.
  const auto leaveRangeAtEnd = [](TDataCursor& result) {
    std::vector<uint8_t> record(result.RecordSize(), 0);
    result.Navigation().SetToEnd();
    ASSERT_EQ(result.Navigation().GetPriorRecord(record.data()), 0);
    result.Ranges().SetIndexRange(PRIMARY_INDEX_POS, record.data(), 1);
    EXPECT_EQ(result.Counts().RecordCount(), 1);
    result.Navigation().SetToEnd();
  };
  // The rows read on from where the cursor stands.
  const auto readOn = [](TDataCursor& result) {
    std::vector<uint8_t> record(result.RecordSize(), 0);
    Lines lines;
    while (result.Navigation().GetNextRecord(record.data()) == 0)
      lines.push_back(RecordLine(result, record.data()));
    return lines;
  };
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("SELECT flag, COUNT(*) FROM kaiin GROUP BY flag");
  TDataCursor* kept = nullptr;
  {
    TSingleTableSelect select(statement, W.Directory());
    select.Execute();
    TDataCursor* result = select.ResultCursor();
    leaveRangeAtEnd(*result);
    W.Exec("INSERT INTO kaiin (code, name, amount, flag) VALUES (10, 'z', 7, TRUE)");
    const Lines rows{"-|2", "F|3", "T|5"};
    EXPECT_EQ(Answer(select.Execute()), rows);
    ASSERT_EQ(select.ResultCursor(), result);
    EXPECT_FALSE(result->Ranges().RangeInEffect());
    EXPECT_EQ(readOn(*result), rows);
    leaveRangeAtEnd(*result);
    kept = result;
  }
  W.Exec("INSERT INTO kaiin (code, name, amount, flag) VALUES (11, 'y', 8, FALSE)");
  TSingleTableSelect again(statement, W.Directory());
  const Lines rows{"-|2", "F|4", "T|5"};
  EXPECT_EQ(Answer(again.Execute()), rows);
  TDataCursor* result = again.ResultCursor();
  ASSERT_EQ(result, kept);
  EXPECT_FALSE(result->Ranges().RangeInEffect());
  EXPECT_EQ(result->Counts().RecordCount(), 3);
  EXPECT_EQ(readOn(*result), rows);
}

// The private table is filled in order with its keys loaded afterwards; an
// INTO table through the record writer. Both hold the same: every record
// byte for byte (status, number, RecordID, hash, values, memo references),
// the counters, and each index's order of records. A refill stores the
// same again (memos aside: the emptied BLOB file numbers its blocks on).
TEST_F(ResultTableIndexes, ThePrivateTableHoldsWhatTheWriterStores) {
  W.Exec("CREATE TABLE memo (code INTEGER, note MEMO)");
  for (const char* row : {"1, 'mochi'", "2, NULL", "3, ''", "4, 'hie'"})
    W.Exec(std::string("INSERT INTO memo (code, note) VALUES (") + row + ")");
  W.Exec("UPDATE memo SET note = note || '" + std::string(900, 'x') + "' WHERE code = 4");
  // Enough rows to fill groups of hashed records and leave some over.
  W.Exec("CREATE TABLE entries (code INTEGER, name VARCHAR(12))");
  for (int code = 1; code <= 70; ++code)
    W.Exec("INSERT INTO entries (code, name) VALUES (" + std::to_string(code) + ", 'line " +
           std::to_string(code % 9) + "')");
  // The records by number, then each index's walk as record numbers.
  const auto image = [](TDataCursor& cursor) {
    std::vector<std::vector<uint8_t>> lines;
    const size_t length = cursor.DataTable()->RecordLength();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    for (int32_t n = 1; n <= cursor.DataTable()->PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(cursor.GetRecord(n, false, DirectionNone, record.data(), false));
      lines.emplace_back(record.begin(), record.begin() + static_cast<ptrdiff_t>(length));
    }
    const TTableCounters counters = cursor.DataTable()->Counters();
    lines.push_back({static_cast<uint8_t>(counters.RecordCount),
                     static_cast<uint8_t>(counters.LastRecordID),
                     static_cast<uint8_t>(counters.NextFreeRecord)});
    for (uint8_t pos = 0; pos <= cursor.DataTable()->IndexCount(); ++pos) {
      cursor.Indexes().SetIndexPos(pos);
      lines.emplace_back();
      for (cursor.Navigation().SetToBegin(); cursor.Navigation().GetNextRecord(record.data()) == 0;)
        lines.back().push_back(static_cast<uint8_t>(cursor.Navigation().PhysicalRecordNumber()));
    }
    cursor.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    return lines;
  };
  const struct {
    const char* sql;
    const char* into;
  } cases[] = {
      {"SELECT name, code FROM kaiin ORDER BY name DESC NOCASE",
       "SELECT name, code INTO kept FROM kaiin ORDER BY name DESC NOCASE"},
      {"SELECT flag, name, SUM(amount) FROM kaiin GROUP BY flag, name",
       "SELECT flag, name, SUM(amount) INTO kept FROM kaiin GROUP BY flag, name"},
      {"SELECT DISTINCT amount, flag FROM kaiin ORDER BY flag",
       "SELECT DISTINCT amount, flag INTO kept FROM kaiin ORDER BY flag"},
      {"SELECT note, code FROM memo ORDER BY code DESC",
       "SELECT note, code INTO kept FROM memo ORDER BY code DESC"},
      {"SELECT code FROM kaiin WHERE code > 100",
       "SELECT code INTO kept FROM kaiin WHERE code > 100"},
      // Records are hashed in groups: counts that fill a group or leave
      // some over.
      {"SELECT code, name FROM kaiin ORDER BY code TOP 4",
       "SELECT code, name INTO kept FROM kaiin ORDER BY code TOP 4"},
      {"SELECT code, name FROM kaiin ORDER BY code TOP 1",
       "SELECT code, name INTO kept FROM kaiin ORDER BY code TOP 1"},
      {"SELECT code, name FROM kaiin ORDER BY code TOP 3",
       "SELECT code, name INTO kept FROM kaiin ORDER BY code TOP 3"},
      {"SELECT name, code FROM entries ORDER BY code TOP 18",
       "SELECT name, code INTO kept FROM entries ORDER BY code TOP 18"},
      {"SELECT name, amount FROM kaiin ORDER BY code TOP 6",
       "SELECT name, amount INTO kept FROM kaiin ORDER BY code TOP 6"},
      {"SELECT code, name FROM kaiin ORDER BY code DESC TOP 7",
       "SELECT code, name INTO kept FROM kaiin ORDER BY code DESC TOP 7"},
      {"SELECT name, code FROM entries ORDER BY code TOP 32",
       "SELECT name, code INTO kept FROM entries ORDER BY code TOP 32"},
      {"SELECT name, code FROM entries ORDER BY code DESC TOP 33",
       "SELECT name, code INTO kept FROM entries ORDER BY code DESC TOP 33"},
      {"SELECT code, name FROM entries WHERE code > 3",
       "SELECT code, name INTO kept FROM entries WHERE code > 3"},
      // Ties, NULLs, CP932 texts, descending and mixed types in one key.
      {"SELECT amount, name, flag FROM kaiin ORDER BY amount DESC, name",
       "SELECT amount, name, flag INTO kept FROM kaiin ORDER BY amount DESC, name"},
      {"SELECT name, amount FROM kaiin ORDER BY name, amount DESC NOCASE",
       "SELECT name, amount INTO kept FROM kaiin ORDER BY name, amount DESC NOCASE"},
      {"SELECT flag, code * 1.5, name FROM kaiin ORDER BY 1, 2 DESC",
       "SELECT flag, code * 1.5, name INTO kept FROM kaiin ORDER BY 1, 2 DESC"},
      {"SELECT name, COUNT(*) FROM kaiin GROUP BY name ORDER BY 2 DESC, 1",
       "SELECT name, COUNT(*) INTO kept FROM kaiin GROUP BY name ORDER BY 2 DESC, 1"},
      {"SELECT name, code FROM kaiin ORDER BY name NOCASE TOP 5",
       "SELECT name, code INTO kept FROM kaiin ORDER BY name NOCASE TOP 5"},
  };
  for (const auto& c : cases) {
    TQueryStatement privately(W.Database());
    privately.PrepareStatement(c.sql);
    TSingleTableSelect filled(privately, W.Directory());
    const Lines rows = Answer(filled.Execute());
    const auto stored = image(*filled.ResultCursor());
    EXPECT_EQ(filled.ResultCursor()->OpenBlobs().NumObjects(), 0) << c.sql;
    TQueryStatement into(W.Database());
    into.PrepareStatement(c.into);
    TSingleTableSelect written(into, W.Directory());
    EXPECT_EQ(Answer(written.Execute()), rows) << c.sql;
    EXPECT_EQ(stored, image(*written.ResultCursor())) << c.sql;
    EXPECT_EQ(Answer(filled.Execute()), rows) << c.sql;
    if (filled.ResultCursor()->Definitions().GetBlobFieldCount() == 0) {
      EXPECT_EQ(image(*filled.ResultCursor()), stored) << c.sql;
    }
  }
}

// The keys built to order a result's rows load the primary index of its
// table: the tree is sound and holds, for each record, the key the index
// builds from the record itself, whatever the key's columns.
TEST_F(ResultTableIndexes, TheOrderingsKeysLoadThePrimaryIndex) {
  const char* cases[] = {
      "SELECT name, code FROM kaiin ORDER BY name DESC, code",
      "SELECT name, amount FROM kaiin ORDER BY name, amount DESC NOCASE",
      "SELECT flag, amount, name FROM kaiin ORDER BY flag DESC, amount, name NOCASE",
      "SELECT amount, COUNT(*) FROM kaiin GROUP BY amount ORDER BY 2 DESC, 1",
      "SELECT name, code FROM kaiin ORDER BY name TOP 4",
  };
  for (const char* sql : cases) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(sql));
    TSingleTableSelect select(statement, W.Directory());
    for (const char* run : {"fresh", "refilled"}) {
      const TSelectResult answer = select.Execute();
      // The ordering built the keys, so they were there to be taken.
      EXPECT_EQ(answer.PrimaryKeys.size(), answer.Rows.size()) << sql << " " << run;
      TDataCursor& result = *select.ResultCursor();
      TCursorPages pages(*result.DataTable(), &result, CursorErrorNames(result));
      pages.SelectIndexPos(PRIMARY_INDEX_POS);
      TIndexTree tree(pages, result.DataTable()->IndexPageSize());
      EXPECT_TRUE(tree.VerifyIndexPage(pages.GetRootPageNumber(), nullptr, std::nullopt))
          << sql << " " << run;
      const TIndexDefinition& primary = result.Indexes().GetIndexDefinition(PRIMARY_INDEX_POS);
      const auto& fields = result.DataTable()->Fields();
      std::vector<uint8_t> record(result.RecordSize(), 0);
      std::vector<uint8_t> key(primary.KeySize);
      for (int32_t n = 1; n <= result.DataTable()->PhysicalRecordsUsed(); ++n) {
        ASSERT_TRUE(result.GetRecord(n, false, DirectionNone, record.data(), false));
        BuildIndexKey(primary, fields, result.DataTable()->LocaleID(), record.data(), key);
        EXPECT_TRUE(tree.FindKeyForRecord(key.data(), n)) << sql << " " << run << " " << n;
      }
      EXPECT_EQ(Walk(result, PRIMARY_INDEX_POS), Answer(answer)) << sql << " " << run;
    }
  }
}

// Rows appended with the keys of their order given: while the RecordIDs
// rise the keys load as they come; once the table's last ID wraps past the
// largest, rows of equal values stand by ID in the index as when the table
// builds the keys itself.
TEST_F(ResultTableIndexes, GivenKeysOfWrappedIDsAreSortedByID) {
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("SELECT name, code FROM kaiin ORDER BY name");
  TSingleTableSelect select(statement, W.Directory());
  const TSelectResult answer = select.Execute();
  ASSERT_EQ(answer.PrimaryKeys.size(), answer.Rows.size());
  const Lines ordered = Answer(answer);
  // The two rows of one name stand next to each other: the IDs wrap
  // between them.
  const auto tie = std::adjacent_find(ordered.begin(), ordered.end(),
                                      [](const std::string& a, const std::string& b) {
                                        return a.substr(0, a.find('|')) == b.substr(0, b.find('|'));
                                      });
  ASSERT_NE(tie, ordered.end());
  const auto beforeTie = static_cast<int32_t>(tie - ordered.begin());
  TDataCursor& result = *select.ResultCursor();
  const auto refill = [&](const TResultKeys* keys) {
    EmptyTable(result);
    result.DataTable()->ChangeCounters(
        [&](TTableCounters& c) { c.LastRecordID = INT32_MAX - 1 - beforeTie; });
    ASSERT_TRUE(TResultAppender::Fits(result));
    TResultAppender appender(result, answer.Rows.size(), keys);
    std::vector<uint8_t> blank(result.RecordSize(), 0);
    result.Writer().InitRecord(blank.data());
    std::vector<const TFieldDefinition*> fields;
    for (uint16_t c = 1; c <= result.FieldCount(); ++c)
      fields.push_back(&result.Definitions().GetFieldDefinition(c));
    TResultRecordWriter writer(fields, blank);
    std::vector<uint8_t> record;
    for (const auto& row : answer.Rows) {
      record = blank;
      for (size_t c = 0; c < row.size(); ++c)
        if (!row[c].IsNull) writer.Put(c, record.data(), row[c]);
      appender.Append(record.data());
    }
    appender.Finish();
    result.Changes().ForceRefreshBeforePlacing();
  };
  Lines expected = ordered;
  std::swap(expected[static_cast<size_t>(beforeTie)], expected[static_cast<size_t>(beforeTie) + 1]);
  refill(&answer.PrimaryKeys);
  EXPECT_EQ(Walk(result, PRIMARY_INDEX_POS), expected);
  refill(nullptr);
  EXPECT_EQ(Walk(result, PRIMARY_INDEX_POS), expected);
}

// The plan tells the result's shape: the grouping's columns, HAVING, the
// order of the result table's indexes, a merge.
TEST_F(ResultTableIndexes, ThePlanTellsTheResultsShape) {
  const struct {
    const char* sql;
    std::vector<std::string> lines;  // in this order
  } cases[] = {
      {"SELECT flag, name, COUNT(code) FROM kaiin GROUP BY flag, name HAVING COUNT(code) > 1",
       {"Result set will consist of one or more grouped rows", "",
        "Result set will be grouped by the following column(s) using a temporary index:", "",
        "flag", "name", "", "The expression:", "", "COUNT(code) > 1", "",
        "will be applied to each grouped row in the result set after the result set is "
        "generated",
        "", "Result set will be ordered by the temporary index created for the grouping"}},
      {"SELECT COUNT(*) FROM kaiin", {"Result set will consist of one grouped row"}},
      {"SELECT code FROM kaiin UNION SELECT code FROM kaiin ORDER BY code DESC",
       {"Result set will consist of one or more rows", "",
        "Result set will be ordered by the following column(s) using a case-sensitive "
        "temporary index:",
        "", "code DESC", "",
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index"}},
  };
  for (const auto& c : cases) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(c.sql);
    statement.Plan().SetEnabled(true);
    TSingleTableSelect select(statement, W.Directory());
    select.Execute();
    // Without the line ends' CR, long lines joined where the writer wrapped
    // them (after a blank).
    std::string plan;
    for (const char ch : std::string(statement.Plan().Text()))
      if (ch != '\r') plan += ch;
    for (size_t at; (at = plan.find(" \n")) != std::string::npos;) plan.replace(at, 2, " ");
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_NE(plan.find(expected), std::string::npos) << c.sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace korval
