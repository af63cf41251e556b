// SELECT over a real table: live results and writing through them, the
// WHERE served by filters, INTO tables, @@IDENTITY, progress and abort, the
// plan, and how source table names are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/source_tables.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::Field;
using testing::KeyIndex;

// Runs SELECT statements against one small table built by a fixture and compares rows, result
// cursors, plan text and files with expected values. The usual path is Prepare, then a
// TSingleTableSelect over the statement and the fixture's directory, then Execute, whose rows
// become "a|b" lines. A result is either live, a cursor on the source table itself, or canned, a
// table made for the result, and many tests check which one came out. Every fixture test starts
// from the same five rows, while the session's private folder and the engine's file registry are
// state that statements within a test share. Selects borrow their statement, so the statement has
// to outlive them.
constexpr uint16_t NUM_FIELD = 1;
constexpr uint16_t NAME_FIELD = 2;
constexpr uint16_t NOTE_FIELD = 3;

// NULL is written as "-", so it can't be confused with an empty text. Numbers are cast to a whole
// number, which drops a fraction, so the expected lines below use integral values.
std::string Line(std::span<const TResultValue> row) {
  std::string line;
  for (const TResultValue& v : row) {
    if (!line.empty()) line += "|";
    if (v.IsNull)
      line += "-";
    else if (IsExpTextType(v.DataType))
      line += v.Text();
    else
      line += std::to_string(static_cast<long long>(v.Number()));
  }
  return line;
}

// Keeps the rows in the order the result gives them, so comparing two of these lists checks the
// order as well as the content.
std::vector<std::string> Lines(const TSelectResult& result) {
  std::vector<std::string> lines;
  for (const auto& row : result.Rows) lines.push_back(Line(row));
  return lines;
}

using LinesT = std::vector<std::string>;

// The rows are stored as 30, 10, 20, 50, 40, which is neither the order of num nor that of name. A
// result read in physical order can therefore be told from a sorted one, and the two rows named
// kome show how equal names are ordered.
class SelectOnRealTable : public testing::RealCursorTest<> {
protected:
  // The private folder is a subfolder of its own, so a test that lists tmp sees result tables
  // there and none of kamoku's files.
  SelectOnRealTable() {
    OpenDatabase();
    std::filesystem::create_directory(FFolder.Native("tmp"));
    FWorld.Session().SetPrivateDirectory(FFolder.Engine("tmp"));
    TTableCreateParams p =
        testing::TableParams({Field("num", DATATYPE_INTEGER), Field("name", DATATYPE_STRING, 10),
                              Field("note", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    // These two indexes decide what the tests call indexed: a bare num or name can be served by
    // them, while an expression such as num + 0 can't.
    p.SecondaryIndexes = {KeyIndex("ByNum", NUM_FIELD, false, false, p.Fields),
                          KeyIndex("ByName", NAME_FIELD, false, false, p.Fields)};
    // One text index covers both fields, so TEXTSEARCH can be asked IN name as well as IN note.
    const uint16_t textFields[] = {NAME_FIELD, NOTE_FIELD};
    p.FullTextIndex = FullTextIndexDefinition(textFields);
    p.IndexPageSize = 1024;
    // The note of row 20 is 713 bytes long (13 for "uruchi mochi " and 700 x), so it doesn't fit
    // in one block of this size.
    p.BlobBlockSize = 512;
    CreateTable("kamoku", p);
    FCursor = Open("kamoku");
    const struct {
      int32_t num;
      const char* name;
      std::string note;
    } rows[] = {{30, "kome", "mochi gome"},
                {10, "mugi", ""},
                {20, "kome", "uruchi mochi " + std::string(700, 'x')},
                {50, "hie", "hie"},
                {40, "awa", ""}};
    // One buffer serves all five rows, so each turn of the loop has to start it afresh.
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    for (const auto& r : rows) {
      // Clears what the row before left in the buffer. Without it mugi, whose empty note writes
      // nothing, would carry over the note field of the first kome.
      FCursor->Writer().InitRecord(record.data());
      const auto num = testing::Int32Bytes(r.num);
      FCursor->Values().PutField(NUM_FIELD, record.data(), num.data());
      const auto name = testing::TextBytes(r.name, true);
      FCursor->Values().PutField(NAME_FIELD, record.data(), name.data());
      // An empty note is not written at all, so the field stays NULL. Rows 10 and 40 therefore
      // read as "-" and fail note IS NOT NULL.
      if (!r.note.empty()) {
        FCursor->Blobs().OpenBlob(NOTE_FIELD, record.data(), TBlobOpenMode::ReadWrite, false);
        FCursor->Blobs().PutBlob(NOTE_FIELD, record.data(), 0,
                                 reinterpret_cast<const uint8_t*>(r.note.data()),
                                 static_cast<int32_t>(r.note.size()), false);
      }
      // The BLOB is still open while its record is appended and is freed afterwards, with the same
      // record buffer.
      FCursor->Writer().AppendRecord(record.data());
      if (!r.note.empty()) FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
    }
    // The table is closed here, so each test begins with no cursor of the fixture on it.
    FCursor.reset();
  }

  // The wish for a live result is set before the text is prepared. It is a request: a statement
  // whose order or columns rule it out still gives a canned result. The statement lives on the
  // heap, so its address holds while selects refer to it.
  std::unique_ptr<TQueryStatement> Prepare(const std::string& sql, bool live = false) {
    auto statement = std::make_unique<TQueryStatement>(*FDatabase);
    statement->SetWantLiveResult(live);
    statement->PrepareStatement(sql);
    return statement;
  }
};

// All cases ask for a live result. An ascending order served by ByNum or ByName keeps it live,
// even with a computed column such as num * 2, while DESC, TOP, DISTINCT and an order by a
// computed column make it canned.
TEST_F(SelectOnRealTable, LiveWhenAnIndexServesTheOrderAndCannedOtherwise) {
  const struct {
    const char* sql;
    bool live;
    LinesT rows;
  } cases[] = {
      {"SELECT num, name FROM kamoku WHERE num > 15",
       true,
       {"30|kome", "20|kome", "50|hie", "40|awa"}},
      {"SELECT name, num FROM kamoku WHERE name = 'kome' ORDER BY name",
       true,
       {"kome|30", "kome|20"}},
      {"SELECT num FROM kamoku ORDER BY num", true, {"10", "20", "30", "40", "50"}},
      {"SELECT num * 2 AS d FROM kamoku WHERE num < 25 ORDER BY num", true, {"20", "40"}},
      {"SELECT num FROM kamoku ORDER BY num DESC", false, {"50", "40", "30", "20", "10"}},
      {"SELECT num FROM kamoku ORDER BY num TOP 2", false, {"10", "20"}},
      {"SELECT DISTINCT name FROM kamoku ORDER BY name", false, {"awa", "hie", "kome", "mugi"}},
      {"SELECT num, num * -1 AS m FROM kamoku ORDER BY m",
       false,
       {"50|-50", "40|-40", "30|-30", "20|-20", "10|-10"}},
  };
  // Execute comes first: whether the result is live and which cursor holds it are read after it.
  for (const auto& c : cases) {
    auto statement = Prepare(c.sql, true);
    TSingleTableSelect select(*statement, *FDirectory);
    EXPECT_EQ(Lines(select.Execute()), c.rows) << c.sql;
    EXPECT_EQ(select.IsLiveResult(), c.live) << c.sql;
    ASSERT_NE(select.ResultCursor(), nullptr) << c.sql;
    // Checks both directions: a live result's cursor is on kamoku itself, and a canned one's must
    // be on a table of another name.
    EXPECT_EQ(select.ResultCursor()->TableName() == "kamoku", c.live) << c.sql;
    // A live cursor has to count what the WHERE lets through. For num > 15 that is 4, although the
    // table under it holds 5 records.
    EXPECT_EQ(select.ResultCursor()->Counts().RecordCount(), static_cast<int32_t>(c.rows.size()))
        << c.sql;
  }
}

// A private result table kept after its statement serves the session's
// next statement like it while the private folder stays, however its text
// is spelled; a result after the folder moved is made in the new folder.
// The folder moves by name, or, with none named, with the current folder.
TEST_F(SelectOnRealTable, AKeptResultTableServesOnlyInItsPrivateFolder) {
  // A second folder to move to; the fixture made only tmp.
  std::filesystem::create_directory(FFolder.Native("tmp2"));
  const std::filesystem::path start = std::filesystem::current_path();
  const std::string tmp = FFolder.Engine("tmp"), tmp2 = FFolder.Engine("tmp2");
  // A table is taken again when the round before had the same folder reached the same way. A
  // trailing backslash makes no difference, as in the fourth and sixth rounds. The seventh round
  // gets a new table although its folder is still tmp, because the folder is now the current one
  // and no longer a named one. The last round returns to tmp after tmp2 and also starts anew.
  const struct {
    std::string folder;
    bool current;  // the current folder, no private folder named
    bool kept;     // the last statement's result table is taken again
  } rounds[] = {{tmp, false, false},        {tmp, false, true},  {tmp2, false, false},
                {tmp2 + "\\", false, true}, {tmp, false, false}, {tmp + "\\", false, true},
                {tmp, true, false},         {tmp, true, true},   {tmp2, true, false},
                {tmp, true, false}};
  // The result cursor of the round before, held for its address alone. It is compared and never
  // dereferenced, since the cursor may be gone by then.
  const TDataCursor* last = nullptr;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.folder + (r.current ? " (current)" : ""));
    if (r.current) {
      FWorld.Session().SetPrivateDirectory("");
      // The file system call takes the native path, whereas the session takes the engine's
      // spelling. Comparing with tmp is enough here, because the rounds that use the current
      // folder are spelled without a trailing backslash.
      std::filesystem::current_path(r.folder == tmp ? FFolder.Native("tmp")
                                                    : FFolder.Native("tmp2"));
    } else {
      FWorld.Session().SetPrivateDirectory(r.folder);
    }
    auto statement = Prepare("SELECT num FROM kamoku WHERE num > 15 ORDER BY name, num");
    TSingleTableSelect select(*statement, *FDirectory);
    // Names sort as awa, hie, kome, kome and num breaks the tie, giving 40, 50, 20, 30. The rows
    // must be right in every round, whether the table was taken again or made new.
    EXPECT_EQ(Lines(select.Execute()), (LinesT{"40", "50", "20", "30"}));
    ASSERT_FALSE(select.IsLiveResult());
    const TDataCursor* result = select.ResultCursor();
    ASSERT_NE(result, nullptr);
    // Rounds that should get a new table don't assert a different pointer, because a new cursor
    // may be allocated at the address of a freed one. The folder check below covers them.
    if (r.kept) {
      EXPECT_EQ(result, last);
    }
    // Both names lose their trailing backslashes before they are compared, so "tmp2\" and "tmp2"
    // count as the same folder.
    std::string folder = r.folder;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    std::string directory = result->Naming().GetProperDataDirectoryName();
    while (!directory.empty() && directory.back() == '\\') directory.pop_back();
    EXPECT_EQ(directory, folder);
    last = result;
  }
  // The current folder belongs to the whole process, so it is put back for the tests that run
  // after this one.
  std::filesystem::current_path(start);
}

// Modifies a record through the result cursor and reads the change back with a second statement
// while the live result is still open.
TEST_F(SelectOnRealTable, WritesThroughALiveResultReachTheTable) {
  auto statement = Prepare("SELECT name AS n, num FROM kamoku WHERE num >= 40 ORDER BY num", true);
  TSingleTableSelect select(*statement, *FDirectory);
  EXPECT_EQ(Lines(select.Execute()), (LinesT{"awa|40", "hie|50"}));
  TDataCursor& live = *select.ResultCursor();
  // The result's fields are numbered by the select list and carry its aliases, so field 1 is name
  // under the alias n.
  EXPECT_EQ(live.Definitions().GetFieldDefinition(1).FieldName, "n");
  EXPECT_EQ(live.Counts().RecordCount(), 2);
  std::vector<uint8_t> record(live.RecordSize(), 0);
  live.Navigation().SetToBegin();
  // The navigation calls return 0 on success. The first record in num order is awa with 40, and it
  // is read again as the current record before it is changed.
  ASSERT_EQ(live.Navigation().GetNextRecord(record.data()), 0);
  ASSERT_EQ(live.Navigation().GetCurrentRecord(record.data(), true), 0);
  const auto name = testing::TextBytes("kibi", true);
  // Field 1 of the result, not NAME_FIELD: in the table itself name is field 2, and the live
  // cursor has to map one to the other.
  live.Values().PutField(1, record.data(), name.data());
  live.Writer().ModifyRecord(record.data());

  auto check = Prepare("SELECT name FROM kamoku WHERE num = 40");
  TSingleTableSelect reread(*check, *FDirectory);
  EXPECT_EQ(Lines(reread.Execute()), LinesT{"kibi"});
}

// Both conditions select the same rows, 30, 20, 40 in physical order. They differ in how they are
// served: num BETWEEN can use ByNum, while num + 0 has to be computed for each record.
TEST_F(SelectOnRealTable, IndexedConditionsBecomeFiltersAndTheRestAreScanned) {
  for (const char* sql : {"SELECT num FROM kamoku WHERE num BETWEEN 20 AND 40",
                          "SELECT num FROM kamoku WHERE num + 0 BETWEEN 20 AND 40"}) {
    auto statement = Prepare(sql);
    // The plan is switched on before Execute, whose steps and row count are part of the text
    // checked below.
    statement->Plan().SetEnabled(true);
    TSingleTableSelect select(*statement, *FDirectory);
    EXPECT_EQ(Lines(select.Execute()), (LinesT{"30", "20", "40"})) << sql;
    const bool indexed = std::string(sql).find("+ 0") == std::string::npos;
    const std::string plan = statement->Plan().Text();
    EXPECT_NE(plan.find("Result set will be canned"), std::string::npos) << plan;
    // Each plan line is checked for presence in one case and absence in the other, so a plan that
    // printed both would fail.
    EXPECT_EQ(plan.find("OPTIMIZED, covers 3 rows or index keys") != std::string::npos, indexed)
        << plan;
    EXPECT_EQ(
        plan.find("is UN-OPTIMIZED and will be applied to each candidate row") != std::string::npos,
        !indexed)
        << plan;
    EXPECT_NE(plan.find(">>>>> 3 rows affected"), std::string::npos) << plan;
  }
}

// Each execution replaces the last one's filter: a wider condition after a
// narrower one sees every row it names, served by an index or scanned.
TEST_F(SelectOnRealTable, EachExecutionFiltersByItsOwnParameters) {
  for (const char* sql : {"SELECT num FROM kamoku WHERE num > ? ORDER BY num",
                          "SELECT num FROM kamoku WHERE num + 0 > ? ORDER BY num"}) {
    for (const bool live : {false, true}) {
      // One statement and one select serve all three rounds, so a filter left from the round
      // before would show up in the rows.
      auto statement = Prepare(sql, live);
      TFieldDefinition definition = Field("p", DATATYPE_INTEGER);
      definition.DataSize = 4;
      const TFieldDefinition* definitions[] = {&definition};
      TSingleTableSelect select(*statement, *FDirectory);
      // The bounds go from narrow to wide to narrow. After 35 has left two rows, 5 must bring back
      // all five, and 45 must then cut them to one.
      const struct {
        int32_t bound;
        LinesT rows;
      } rounds[] = {{35, {"40", "50"}}, {5, {"10", "20", "30", "40", "50"}}, {45, {"50"}}};
      for (const auto& round : rounds) {
        // The value's layout is a leading byte of 1 followed by the four bytes of the integer,
        // five bytes in all for a DataSize of 4.
        std::vector<uint8_t> buffer{1};
        for (uint8_t b : testing::Int32Bytes(round.bound)) buffer.push_back(b);
        // The buffer and the definitions stay in scope until Execute has returned, so the
        // statement can read them while it runs.
        statement->SetStatementParameters(1, definitions, buffer.data());
        EXPECT_EQ(Lines(select.Execute()), round.rows) << sql << " > " << round.bound;
      }
    }
  }
}

// A canned result keeps its filter from one execution to the next; every
// change to the table, by this process or by another one, shows at the
// next execution: a record added in the range, one moved out of it, one
// deleted, one moved into it.
TEST_F(SelectOnRealTable, RepeatedExecutionsSeeEachChangeToTheTable) {
  // The same select is executed again after every change. The result is canned, so its rows can't
  // follow the table by themselves and have to be made anew.
  auto statement = Prepare("SELECT num FROM kamoku WHERE num BETWEEN 15 AND 45 ORDER BY num");
  TSingleTableSelect select(*statement, *FDirectory);
  ASSERT_EQ(Lines(select.Execute()), (LinesT{"20", "30", "40"}));
  ASSERT_FALSE(select.IsLiveResult());
  // Through a cursor of `directory`: the record of `num` becomes `to` (0:
  // deleted), or a record of `to` is added when `num` is 0. False when
  // there is no record of `num`.
  const auto change = [](TCursorDirectory& directory, int32_t num, int32_t to) {
    // Each change opens a cursor of its own on the given directory, so the same code serves this
    // process and a child process.
    auto cursor = testing::OpenCursorOn(directory, {}, "kamoku");
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    const auto put = [&](int32_t value) {
      const auto bytes = testing::Int32Bytes(value);
      cursor->Values().PutField(NUM_FIELD, record.data(), bytes.data());
    };
    // Zero stands for "no record", which works because no row of this table has num 0. An added
    // record gets its num alone; the other fields stay as InitRecord leaves them.
    if (num == 0) {
      cursor->Writer().InitRecord(record.data());
      put(to);
      cursor->Writer().AppendRecord(record.data());
      return true;
    }
    // The search starts from 0, which differs from num at this point, so at least one record is
    // read. It ends on the first record whose num matches and leaves the cursor there for the
    // delete or the change below.
    for (int32_t value = 0; value != num;) {
      if (cursor->Navigation().GetNextRecord(record.data()) != 0) return false;
      bool blank = false;
      cursor->Values().GetField(NUM_FIELD, record.data(), reinterpret_cast<uint8_t*>(&value),
                                blank);
    }
    if (to == 0) {
      cursor->Writer().DeleteRecord(record.data());
      return true;
    }
    // The record is read again as the current one before it is changed, as in the test that writes
    // through a live result.
    if (cursor->Navigation().GetCurrentRecord(record.data(), true) != 0) return false;
    put(to);
    cursor->Writer().ModifyRecord(record.data());
    return true;
  };
  // The child builds its own world, database and directory and shares no cursor or buffer with
  // this process. Its exit code is 0 when the change was made, which becomes true here.
  const auto changeElsewhere = [&](int32_t num, int32_t to) {
    return testing::RunInChild([&] {
             testing::TDatabaseWorld world{FFolder};
             std::unique_ptr<TDataDirectory> database = world.Open();
             TStorageDirectory directory(*database);
             return change(directory, num, to) ? 0 : 1;
           }) == 0;
  };
  // The steps build on each other. From 20, 30, 40, adding 25 gives four rows, 30 becoming 60
  // leaves the range, 40 is deleted, and 10 becoming 35 enters it, which ends at 20, 25, 35.
  const struct {
    int32_t num, to;
    LinesT rows;
  } steps[] = {{0, 25, {"20", "25", "30", "40"}},
               {30, 60, {"20", "25", "40"}},
               {40, 0, {"20", "25"}},
               {10, 35, {"20", "25", "35"}}};
  // The table's rows as they were, for the next pass.
  const std::pair<int32_t, int32_t> undo[] = {{35, 10}, {0, 40}, {60, 30}, {25, 0}};
  for (const bool otherProcess : {false, true}) {
    for (const auto& step : steps) {
      ASSERT_TRUE(otherProcess ? changeElsewhere(step.num, step.to)
                               : change(*FDirectory, step.num, step.to));
      EXPECT_EQ(Lines(select.Execute()), step.rows)
          << (otherProcess ? "other process: " : "") << step.num << " -> " << step.to;
    }
    // Turns 35 back into 10, adds 40 again, turns 60 back into 30 and deletes 25. The physical
    // order may differ afterwards, but the statement sorts by num, so the second pass can expect
    // the same rows.
    for (const auto& [num, to] : undo) ASSERT_TRUE(change(*FDirectory, num, to));
    ASSERT_EQ(Lines(select.Execute()), (LinesT{"20", "30", "40"}));
  }
}

// A statement reads its source under the read lock its open took, and no
// lock of the table outlives it: after each statement, whether its source
// stays open (prepared, serving a live result) or the statement failed after
// the open, the table's entry holds nothing and another process writes it.
TEST_F(SelectOnRealTable, NoLockOfTheSourceOutlivesAStatement) {
  // The second case expects 6 rows, not 5, because the child of the first case has added one by
  // then. COUNT(*) gives a single row whatever it counts, and the unknown column fails in Execute
  // and not while the statement is prepared.
  const struct {
    const char* sql;
    bool live;
    bool fails;
    size_t rows;
  } cases[] = {
      {"SELECT num FROM kamoku WHERE num = 20", false, false, 1},
      {"SELECT num, name FROM kamoku ORDER BY num", true, false, 6},
      {"SELECT COUNT(*) FROM kamoku WHERE num > 1000", false, false, 1},
      {"SELECT nothing FROM kamoku", false, true, 0},
  };
  // Counts up by one per case, so the children add 1001 to 1004, all above the fixture's values.
  int32_t added = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto statement = Prepare(c.sql, c.live);
    TSingleTableSelect select(*statement, *FDirectory);
    if (c.fails)
      EXPECT_THROW(select.Execute(), EKORVALEngineError);
    else
      EXPECT_EQ(select.Execute().Rows.size(), c.rows);
    // The statement and its select are still in scope here, so this looks at the table's entry
    // while the source may be open.
    TDataDirectoryLocks& locks = FDatabase->Locks();
    const int32_t entry = locks.FindDataTable("kamoku");
    ASSERT_GE(entry, 0);
    EXPECT_EQ(locks.Entry(size_t(entry)).LockStates(), 0);
    ++added;
    // The child opens the table and appends a record. An exit code of 0 shows that this process
    // held nothing that kept it out.
    EXPECT_EQ(testing::RunInChild([&] {
                testing::TDatabaseWorld world{FFolder};
                std::unique_ptr<TDataDirectory> database = world.Open();
                TStorageDirectory directory(*database);
                auto cursor = testing::OpenCursorOn(directory, {}, "kamoku");
                std::vector<uint8_t> record(cursor->RecordSize(), 0);
                cursor->Writer().InitRecord(record.data());
                const auto num = testing::Int32Bytes(added);
                cursor->Values().PutField(NUM_FIELD, record.data(), num.data());
                cursor->Writer().AppendRecord(record.data());
                return 0;
              }),
              0);
  }
  // Every write reached the table.
  auto statement = Prepare("SELECT COUNT(*) FROM kamoku WHERE num > 1000");
  TSingleTableSelect select(*statement, *FDirectory);
  // One record from each of the four cases, including the one whose statement failed.
  EXPECT_EQ(Lines(select.Execute()), LinesT{"4"});
}

// Checks the rows that INTO returns, then the table it leaves behind: its order, its column names
// and the types of its fields.
TEST_F(SelectOnRealTable, IntoWritesTheRowsToANewTableInResultOrder) {
  auto statement = Prepare(
      "SELECT num, name, num * 10 AS big, 'x' || name AS tag INTO kekka FROM kamoku "
      "WHERE num > 15 ORDER BY name DESC, num");
  TSingleTableSelect select(*statement, *FDirectory);
  // The names run downwards, kome, hie, awa, and num orders the two kome as 20 before 30. Row 10
  // fails the WHERE, so mugi is missing.
  const LinesT rows{"20|kome|200|xkome", "30|kome|300|xkome", "50|hie|500|xhie", "40|awa|400|xawa"};
  EXPECT_EQ(Lines(select.Execute()), rows);
  EXPECT_EQ(Lines(select.Execute()), rows);  // a second execution replaces the table
  // Gives up the result's hold on kekka before other statements and a cursor open that table.
  select.ResultCursor()->CloseCursor(false);

  auto reread = Prepare("SELECT * FROM kekka");
  TSingleTableSelect copy(*reread, *FDirectory);
  const TSelectResult result = copy.Execute();
  // This SELECT has no ORDER BY, so equal rows mean that the records were written in the result's
  // order.
  EXPECT_EQ(Lines(result), rows);
  EXPECT_EQ(result.ColumnNames, (std::vector<AnsiString>{"num", "name", "big", "tag"}));
  auto table = Open("kekka");
  // A plain column keeps its type and length, the product is stored as something other than text,
  // and the tag needs room for at least 11 characters: the "x" and the 10 of name.
  EXPECT_EQ(table->Definitions().GetFieldDefinition(2).DataType, DATATYPE_STRING);
  EXPECT_EQ(table->Definitions().GetFieldDefinition(2).Length, 10);
  EXPECT_NE(table->Definitions().GetFieldDefinition(3).DataType, DATATYPE_STRING);
  EXPECT_GE(table->Definitions().GetFieldDefinition(4).Length, 11);
}

TEST_F(SelectOnRealTable, ACannedResultIsATemporaryTableOfThePrivateFolder) {
  auto statement = Prepare("SELECT name, num FROM kamoku WHERE num < 35 ORDER BY num DESC");
  // The table files of the private folder as the engine lists them: those
  // kept in memory too.
  auto tableFiles = [&] {
    std::vector<AnsiString> names;
    // The pattern is asked of the engine's registry and not of the file system, so tables held in
    // memory are counted as well.
    FWorld.Engine().FileRegistry().GetFileNames(false, FFolder.Engine("tmp/*.dat"), false, true,
                                                names);
    int count = static_cast<int>(names.size());
    FWorld.Engine().FileRegistry().GetFileNames(false, FFolder.Engine("tmp/*.idx"), false, true,
                                                names);
    return count + static_cast<int>(names.size());
  };
  {
    // The inner scope ends the select while the statement lives on. The check after it thus shows
    // that the result table goes with the select.
    TSingleTableSelect select(*statement, *FDirectory);
    EXPECT_EQ(Lines(select.Execute()), (LinesT{"kome|30", "kome|20", "mugi|10"}));
    TDataCursor& result = *select.ResultCursor();
    EXPECT_TRUE(result.Mode().Temporary);
    // Messages about a result table call it by its query, with the real table name in brackets.
    EXPECT_EQ(result.Naming().ErrorTableName(), "query (" + result.TableName() + ")");
    EXPECT_EQ(result.Definitions().GetFieldDefinition(1).FieldName, "name");
    std::vector<uint8_t> record(result.RecordSize(), 0);
    result.Navigation().SetToBegin();
    ASSERT_EQ(result.Navigation().GetNextRecord(record.data()), 0);
    std::vector<uint8_t> num(5, 0);
    bool blank = true;
    result.Values().GetField(2, record.data(), num.data(), blank);
    // The cursor reads the table in the result's order. With num DESC the first record under 35 is
    // 30, which is field 2 here because the select list names name first.
    EXPECT_EQ(DecodeFixed32(num.data()), 30u);
    EXPECT_GT(tableFiles(), 0);
  }
  // The statement still exists, yet the folder lists no table file any more.
  EXPECT_EQ(tableFiles(), 0);
}

// A finished statement's private result table, emptied, serves the
// session's next statement whose result is made alike; one of another shape
// gets a table of its own (and is the one kept after it). Each statement
// reads only its own rows, numbered from the first RecordID, and a kept
// table is listed nowhere in the folder.
TEST_F(SelectOnRealTable, AFinishedResultTableServesTheNextStatementOfItsShape) {
  // Counts the data and index files the engine lists in the private folder, with a fresh list of
  // names for each pattern.
  const auto listed = [&] {
    size_t count = 0;
    for (const char* mask : {"tmp/*.dat", "tmp/*.idx"}) {
      std::vector<AnsiString> names;
      FWorld.Engine().FileRegistry().GetFileNames(false, FFolder.Engine(mask), false, true, names);
      count += names.size();
    }
    return count;
  };
  // The sixth case has the same shape as the first four and still gets a new table, because the
  // one-column result in between took the single kept place. The third case has no rows, which
  // checks that an emptied table shows none of the rows before it.
  const struct {
    const char* sql;
    LinesT rows;
    bool sameTable;  // as the statement before
  } cases[] = {
      {"SELECT name, num FROM kamoku WHERE num < 35 ORDER BY num DESC",
       {"kome|30", "kome|20", "mugi|10"},
       false},
      {"SELECT name, num FROM kamoku WHERE num > 35 ORDER BY num DESC", {"hie|50", "awa|40"}, true},
      {"SELECT name, num FROM kamoku WHERE num = 70 ORDER BY num DESC", {}, true},
      {"SELECT name, num FROM kamoku WHERE num = 10 ORDER BY num DESC", {"mugi|10"}, true},
      {"SELECT num FROM kamoku WHERE num > 35 ORDER BY num", {"40", "50"}, false},
      {"SELECT name, num FROM kamoku WHERE num < 25 ORDER BY num DESC",
       {"kome|20", "mugi|10"},
       false},
      // The same columns in the other direction: another primary index.
      {"SELECT name, num FROM kamoku WHERE num < 25 ORDER BY num", {"mugi|10", "kome|20"}, false},
      {"SELECT name, num FROM kamoku WHERE num > 45 ORDER BY num", {"hie|50"}, true},
  };
  // Starts empty, so the first case can't appear to reuse a table.
  AnsiString before;
  for (const auto& c : cases) {
    auto statement = Prepare(c.sql);
    {
      TSingleTableSelect select(*statement, *FDirectory);
      EXPECT_EQ(Lines(select.Execute()), c.rows) << c.sql;
      TDataCursor& result = *select.ResultCursor();
      EXPECT_EQ(result.TableName() == before, c.sameTable) << c.sql;
      before = result.TableName();
      EXPECT_EQ(result.Naming().ErrorTableName(), "query (" + before + ")") << c.sql;
      // While the result is open it shows as one .dat and one .idx file.
      EXPECT_EQ(listed(), 2u) << c.sql;
      // The stored records, as the table's own order reads them.
      std::vector<uint8_t> record(result.RecordSize(), 0);
      // Reads the stored records themselves, because rows left over from the statement before
      // could be missed if only the returned rows were compared.
      result.Navigation().SetToBegin();
      std::vector<int32_t> ids;
      while (result.Navigation().GetNextRecord(record.data()) == 0)
        ids.push_back(GetRecordID(record.data()));
      // The cursor follows the result's order, which need not be the order of the RecordIDs, so
      // they are sorted before the comparison.
      std::sort(ids.begin(), ids.end());
      std::vector<int32_t> expected(c.rows.size());
      // The numbers must be 1 to n for this statement's n rows. If a reused table went on
      // counting, the second case would give 4, 5 in place of 1, 2.
      std::iota(expected.begin(), expected.end(), 1);
      EXPECT_EQ(ids, expected) << c.sql;
    }
    // The select is gone but its table may be kept for the next case, and it must not be listed
    // meanwhile.
    EXPECT_EQ(listed(), 0u) << c.sql;
  }
}

// Every record of a result table in its order, each followed by its note
// (field 3) as stored in the BLOB file.
std::vector<std::vector<uint8_t>> StoredRows(TDataCursor& result) {
  // Returns raw record bytes and not values, so two results compare equal only if their stored
  // form agrees, RecordIDs included.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> record(result.RecordSize(), 0);
  result.Navigation().SetToBegin();
  while (result.Navigation().GetNextRecord(record.data()) == 0) {
    // The bytes are copied before the record buffer is handed to the BLOB calls.
    std::vector<uint8_t> row = record;
    const int32_t size = result.Blobs().OpenBlob(3, record.data(), TBlobOpenMode::ReadOnly, false);
    std::vector<uint8_t> note(static_cast<size_t>(size));
    // A NULL or empty note has size 0 and is not read. The BLOB was opened all the same, so it is
    // freed in either case.
    if (size > 0) result.Blobs().GetBlob(3, record.data(), 0, size, note.data(), false);
    result.Blobs().FreeBlob(3, record.data(), false);
    row.insert(row.end(), note.begin(), note.end());
    rows.push_back(std::move(row));
  }
  return rows;
}

// A result whose files pass the memory they may hold goes to disk as it is
// written and reads back exactly as one kept in memory (of which nothing is
// on disk, not even its names: they are the process's own); freed, neither
// leaves a file in the private folder.
TEST_F(SelectOnRealTable, AResultThatGoesToDiskReadsBackAsOneInMemory) {
  // Looks at the file system itself and not at the engine's registry, since the question is what
  // lies on disk. Each matching file adds 1, and with the flag set empty files don't count.
  const auto tableFiles = [&](bool withBytesOnly) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Native("tmp")))
      count += (entry.path().extension() == ".dat" || entry.path().extension() == ".idx" ||
                entry.path().extension() == ".blb") &&
               (!withBytesOnly || entry.file_size() > 0);
    return count;
  };
  const auto onDisk = [&] { return tableFiles(true); };
  // The budget belongs to the engine's file registry, so its limit is remembered here and restored
  // after the loop.
  TSpillBudget& budget = FWorld.Engine().FileRegistry().SpillBudget();
  const int64_t limit = budget.Limit();
  std::vector<std::vector<uint8_t>> rows[2];
  for (const bool toDisk : {false, true}) {
    // With a limit of 0 no result may stay in memory, so even these four rows go to disk. The
    // first pass keeps the normal limit.
    budget.SetLimit(toDisk ? 0 : limit);
    auto statement = Prepare("SELECT num, name, note FROM kamoku WHERE num > 15 ORDER BY name");
    {
      TSingleTableSelect select(*statement, *FDirectory);
      EXPECT_EQ(Lines(select.Execute()).size(), 4u);
      // Checked while the select still holds the result. In memory there must be no file at all,
      // not even an empty one; on disk there must be files with bytes in them.
      EXPECT_EQ(onDisk() > 0, toDisk);
      EXPECT_EQ(tableFiles(false) > 0, toDisk);
      // The flag serves as the index: rows[0] is the result kept in memory and rows[1] the one on
      // disk.
      rows[toDisk] = StoredRows(*select.ResultCursor());
    }
    EXPECT_EQ(tableFiles(false), 0);
  }
  budget.SetLimit(limit);
  EXPECT_EQ(rows[1], rows[0]);
  // Rules out that the comparison above passed on two empty lists.
  ASSERT_EQ(rows[0].size(), 4u);
  // All memory counted against the budget has been given back once both results are freed.
  EXPECT_EQ(budget.Held(), 0);
}

// Texts land in the result table as the record writer stores them:
// trailing blanks dropped, leading ones kept, an empty text blank, a
// double-byte character whole, the rest of the field zero.
TEST_F(SelectOnRealTable, ResultTextsAreStoredAsTheWriterStoresThem) {
  // The double-byte character stands right before the trailing blank, so dropping the blank must
  // not touch its second byte.
  const std::string wide = "x\x82\xa0 ";  // a double-byte character, then a blank
  auto statement = Prepare("SELECT name || '  ' AS padded, '' AS empty, '" + wide +
                           "' AS wide, ' ' || name AS led FROM kamoku WHERE num = 30");
  TSingleTableSelect select(*statement, *FDirectory);
  ASSERT_EQ(select.Execute().Rows.size(), 1u);
  TDataCursor& result = *select.ResultCursor();
  std::vector<uint8_t> record(result.RecordSize(), 0);
  result.Navigation().SetToBegin();
  ASSERT_EQ(result.Navigation().GetNextRecord(record.data()), 0);
  // "kome" with two blanks comes back as "kome", the empty text as a blank field, and the blank in
  // front of " kome" stays.
  const struct {
    uint16_t field;
    std::string text;  // empty: blank
  } cases[] = {{1, "kome"}, {2, ""}, {3, "x\x82\xa0"}, {4, " kome"}};
  for (const auto& c : cases) {
    const TFieldDefinition& field = result.Definitions().GetFieldDefinition(c.field);
    // The filler is not zero, so the text ends where it should only if GetField wrote the
    // terminator itself. The extra byte leaves room for one after a text that fills the field.
    std::vector<uint8_t> bytes(field.DataSize + 1u, 0xEE);
    bool blank = false;
    result.Values().GetField(c.field, record.data(), bytes.data(), blank);
    EXPECT_EQ(blank, c.text.empty()) << c.field;
    if (!c.text.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), c.text) << c.field;
    }
    // The field's bytes after the text are zero, as the writer leaves them.
    const uint8_t* stored = record.data() + field.Offset + 1;
    // Starts where the expected text ends, which for a blank field means that all of its bytes
    // must be zero.
    EXPECT_TRUE(std::all_of(stored + c.text.size(), stored + field.DataSize, [](uint8_t b) {
      return b == 0;
    })) << c.field;
  }
}

TEST_F(SelectOnRealTable, MemosAreReadWholeAndWrittenToResultTables) {
  // The same text as the fixture's row 20, longer than one BLOB block, so a note cut off at a
  // block would differ.
  const std::string long20 = "uruchi mochi " + std::string(700, 'x');
  // The order of the cases matters: the third creates memos and the fourth reads it. Row 40 has no
  // note and shows as "-" when num selects it, while IS NOT NULL leaves it out.
  const struct {
    const char* sql;
    bool live;
    LinesT rows;
  } cases[] = {
      {"SELECT num, note FROM kamoku WHERE note LIKE '%mochi%' ORDER BY num",
       false,
       {"20|" + long20, "30|mochi gome"}},
      {"SELECT num, note FROM kamoku WHERE num >= 30 ORDER BY num",
       true,
       {"30|mochi gome", "40|-", "50|hie"}},
      {"SELECT num, note INTO memos FROM kamoku WHERE note IS NOT NULL ORDER BY num",
       false,
       {"20|" + long20, "30|mochi gome", "50|hie"}},
      {"SELECT * FROM memos", false, {"20|" + long20, "30|mochi gome", "50|hie"}},
  };
  for (const auto& c : cases) {
    auto statement = Prepare(c.sql, c.live);
    TSingleTableSelect select(*statement, *FDirectory);
    EXPECT_EQ(Lines(select.Execute()), c.rows) << c.sql;
    EXPECT_EQ(select.IsLiveResult(), c.live) << c.sql;
  }
}

// TEXTSEARCH answered by the full-text index (a filter) and tested record
// by record (the OR with an unindexed condition falls back to a scan) must
// agree, live and canned; TEXTOCCURS as a result column reads the table's
// text parameters too.
TEST_F(SelectOnRealTable, TextSearchAgreesWithTheTextIndexWhenScanned) {
  // Several words must all be found in the one field and case is ignored, so "MOCHI gome" finds
  // row 30 alone. "k* mugi" finds none, because no single name holds both. A trailing star matches
  // the start of a word.
  const struct {
    const char* words;
    const char* field;
    LinesT rows;
  } cases[] = {
      {"mochi", "note", {"20", "30"}}, {"MOCHI gome", "note", {"30"}},
      {"mo*", "note", {"20", "30"}},   {"x*", "note", {"20"}},
      {"hie", "note", {"50"}},         {"zz", "note", {}},
      {"kome", "name", {"20", "30"}},  {"k* mugi", "name", {}},
  };
  for (const auto& c : cases) {
    const std::string search = std::string("TEXTSEARCH('") + c.words + "' IN " + c.field + ")";
    for (const bool live : {false, true}) {
      // num + 0 = -1 is true of no row, so the OR changes how the condition is served but not
      // which rows it selects.
      for (const std::string& where : {search, search + " OR num + 0 = -1"}) {
        const std::string sql = "SELECT num FROM kamoku WHERE " + where + " ORDER BY num";
        auto statement = Prepare(sql, live);
        statement->Plan().SetEnabled(true);
        TSingleTableSelect select(*statement, *FDirectory);
        EXPECT_EQ(Lines(select.Execute()), c.rows) << sql << (live ? " live" : "");
        const bool scanned =
            statement->Plan().Text().find("applied to each candidate row") != std::string::npos;
        // The plan has the line about candidate rows just for the OR in a canned result. A live
        // one doesn't print it, although its rows must still agree.
        EXPECT_EQ(scanned, !live && where != search) << sql;
      }
    }
  }
  auto occurs = Prepare(
      "SELECT num, TEXTOCCURS('mochi x*' IN note) AS n, IF(TEXTSEARCH('kome' IN name), 1, 0) AS k "
      "FROM kamoku ORDER BY num");
  TSingleTableSelect select(*occurs, *FDirectory);
  // Row 20 counts 2: one mochi, and one word made of the 700 x that matches x*. Row 30 has mochi
  // once and no word starting with x. Rows without a note give 0 and not NULL.
  EXPECT_EQ(Lines(select.Execute()), (LinesT{"10|0|0", "20|2|1", "30|1|1", "40|0|0", "50|0|0"}));
}

// Over a join, the text functions of either table's columns ask that
// table's text index: the rows match the single table's index-answered ones.
TEST_F(SelectOnRealTable, TextSearchOverAJoinAsksEachTablesTextIndex) {
  // The same searches asked of one table and of a join of the table with itself, once through each
  // alias.
  const struct {
    const char* words;
    const char* field;
  } cases[] = {{"mochi", "note"}, {"MOCHI gome", "note"}, {"x*", "note"},
               {"zz", "note"},    {"kome", "name"},       {"hie", "name"}};
  for (const auto& c : cases) {
    const std::string search = std::string("TEXTSEARCH('") + c.words + "' IN ";
    auto alone = Prepare("SELECT num FROM kamoku WHERE " + search + c.field + ") ORDER BY num");
    // The select is a temporary that ends with this statement. That is fine because Lines has
    // copied the rows into strings by then.
    const LinesT expected = Lines(TSingleTableSelect(*alone, *FDirectory).Execute());
    for (const char* alias : {"a", "b"}) {
      const std::string sql = std::string("SELECT ") + alias +
                              ".num FROM kamoku a JOIN kamoku b ON a.num = b.num WHERE " + search +
                              alias + "." + c.field + ") ORDER BY 1";
      auto joined = Prepare(sql);
      EXPECT_EQ(Lines(TSingleTableSelect(*joined, *FDirectory).Execute()), expected) << sql;
    }
  }
  // b is shifted by 10 against a, so the texts searched belong to another row than a.num. 30 shows
  // the counts of b's 20, which are 2 and 1, and 40 those of b's 30. 10 has no partner and still
  // gives 0 for both and not NULL.
  auto occurs = Prepare(
      "SELECT a.num, TEXTOCCURS('mochi x*' IN b.note) AS n, IF(TEXTSEARCH('kome' IN b.name), 1, "
      "0) AS k FROM kamoku a LEFT JOIN kamoku b ON a.num = b.num + 10 ORDER BY a.num");
  TSingleTableSelect select(*occurs, *FDirectory);
  // a.num 30 meets b.num 20, 20 meets 10; 10 meets none.
  EXPECT_EQ(Lines(select.Execute()), (LinesT{"10|0|0", "20|0|0", "30|2|1", "40|1|1", "50|0|0"}));
}

TEST_F(SelectOnRealTable, RowLimitsStopTheReading) {
  // The handle's limit bounds the rows read: the first two in the table's
  // order (30, 10), then sorted.
  auto limited = Prepare("SELECT num FROM kamoku ORDER BY num DESC");
  // Unlike TOP, which picks from the ordered rows, this limit acts before the sort. TOP 2 with the
  // same order would give 50 and 40.
  limited->SetMaxNumOfRows(2);
  TSingleTableSelect first(*limited, *FDirectory);
  EXPECT_EQ(Lines(first.Execute()), (LinesT{"30", "10"}));

  // TOP over the index that yields the order reads that index.
  auto top = Prepare("SELECT name, num FROM kamoku WHERE num > 10 ORDER BY num TOP 2");
  top->Plan().SetEnabled(true);
  TSingleTableSelect second(*top, *FDirectory);
  EXPECT_EQ(Lines(second.Execute()), (LinesT{"kome|20", "kome|30"}));
  // Confirms that the order came from the index and not from a sort, and the plan text has to name
  // the same index.
  EXPECT_TRUE(second.OrderByExistingIndex());
  EXPECT_NE(top->Plan().Text().find("ordered by the secondary index ByNum"), std::string::npos)
      << top->Plan().Text();
}

// A progress callback that counts its calls in the int passed as client data and returns true
// every time.
bool CountCalls(void* calls, uint16_t) {
  ++*static_cast<int*>(calls);
  return true;
}

// The source cursor's reports reach the handle's callbacks, their answers
// passed back unchanged.
TEST_F(SelectOnRealTable, SourceCursorReportsReachTheHandle) {
  // A live result is needed here, because its cursor is the source cursor whose reports are
  // followed.
  auto statement = Prepare("SELECT num FROM kamoku WHERE num > 15 ORDER BY num", true);
  std::vector<std::string> heard;
  // The callbacks are lambdas without captures that act as plain functions, so the list reaches
  // them through the client data pointer. The text is copied, since the view may not outlast the
  // call.
  statement->Callbacks().Log = {[](void* h, std::string_view text) {
                                  static_cast<std::vector<std::string>*>(h)->emplace_back(text);
                                  return true;
                                },
                                &heard};
  statement->Callbacks().DataLost = {
      [](void* h, uint8_t cause, std::string_view, bool& go, bool& stop) {
        static_cast<std::vector<std::string>*>(h)->push_back("lost " + std::to_string(cause));
        // Both answers are the opposite of what the caller passes in below, so an answer lost on
        // the way back would be noticed.
        go = false;
        stop = true;
        return true;
      },
      &heard};
  TSingleTableSelect select(*statement, *FDirectory);
  select.Execute();
  ASSERT_TRUE(select.IsLiveResult());
  TCursorCallbacks& source = select.ResultCursor()->Callbacks();
  // Makes the cursor itself report, which must arrive in the statement's Log callback.
  select.ResultCursor()->LogMessage("rebuilt");
  bool go = true;
  bool stop = false;
  ASSERT_NE(source.DataLost.Function, nullptr);
  // Calls the source cursor's own callback directly, in place of a real loss of data. Cause 3 has
  // to arrive unchanged, as "lost 3".
  source.DataLost.Function(source.DataLost.ClientData, 3, "kamoku", go, stop);
  EXPECT_EQ(heard, (std::vector<std::string>{"rebuilt", "lost 3"}));
  EXPECT_FALSE(go);
  EXPECT_TRUE(stop);
}

// Saves a canned and a live result and reads the new tables back. For the live one the source
// holds five records, and just the three that pass num > 25 may be written.
TEST_F(SelectOnRealTable, SavingAResultWritesItsRowsOnly) {
  const struct {
    const char* sql;
    bool live;
    const char* table;
    LinesT rows;
  } cases[] = {
      {"SELECT num, name FROM kamoku WHERE num > 25 ORDER BY name",
       false,
       "kopii",
       {"40|awa", "50|hie", "30|kome"}},
      {"SELECT name AS n, num FROM kamoku WHERE num > 25",
       true,
       "kopii2",
       {"kome|30", "hie|50", "awa|40"}},
  };
  for (const auto& c : cases) {
    auto statement = Prepare(c.sql, c.live);
    int calls = 0;
    // Registered before the select is made, so that it is in place when the result is saved.
    statement->Callbacks().Progress = {&CountCalls, &calls};
    TSingleTableSelect select(*statement, *FDirectory);
    EXPECT_EQ(Lines(select.Execute()), c.rows) << c.sql;
    // The empty folder name puts the table where the statement's own tables are, so the plain name
    // finds it again below.
    select.SaveResultToTable("", c.table);
    // Reports are required for the canned result alone; for a live one the test makes no demand.
    if (!c.live) {
      EXPECT_GT(calls, 0) << c.sql;
    }

    auto reread = Prepare(std::string("SELECT * FROM ") + c.table);
    TSingleTableSelect copy(*reread, *FDirectory);
    EXPECT_EQ(Lines(copy.Execute()), c.rows) << c.sql;
  }
  auto unrun = Prepare("SELECT num FROM kamoku");
  TSingleTableSelect nothing(*unrun, *FDirectory);
  // The statement was prepared but never executed, so there is no result to save, and that is an
  // error rather than an empty table.
  EXPECT_THROW(nothing.SaveResultToTable("", "never"), EKORVALEngineError);
}

TEST_F(SelectOnRealTable, LastAutoIncNamesATableOfItsOwn) {
  CreateTable("tsuban", testing::TableParams({Field("id", DATATYPE_INTEGER, 0, SUBTYPE_AUTOINC),
                                              Field("memo", DATATYPE_STRING, 4)}));
  {
    auto numbers = Open("tsuban");
    std::vector<uint8_t> record(numbers->RecordSize(), 0);
    for (int i = 0; i < 3; ++i) {
      // No id is put into the record. The table numbers the three records itself, which makes 3
      // its last value.
      numbers->Writer().InitRecord(record.data());
      numbers->Writer().AppendRecord(record.data());
    }
  }
  for (int round = 0; round < 2; ++round) {  // a second binding of the same trees
    auto statement = Prepare(
        "SELECT LASTAUTOINC('tsuban') AS l, IDENT_CURRENT('tsuban') + num AS c FROM kamoku "
        "WHERE num = 10 AND LASTAUTOINC('tsuban') > 2");
    // Each select binds the same parsed statement again, so the first one must leave it fit for a
    // second.
    for (int binding = 0; binding < 2; ++binding) {
      TSingleTableSelect select(*statement, *FDirectory);
      // The one row is num 10: the last value is 3, and 3 + 10 gives 13. The WHERE uses the
      // function too and passes because 3 > 2.
      EXPECT_EQ(Lines(select.Execute()), LinesT{"3|13"});
    }
  }
  auto missing = Prepare("SELECT LASTAUTOINC('nothing') FROM kamoku");
  TSingleTableSelect none(*missing, *FDirectory);
  // The table name is a text inside the function call. It is looked up when the statement runs, so
  // preparing it succeeds and Execute throws.
  EXPECT_THROW(none.Execute(), EKORVALEngineError);
}

TEST_F(SelectOnRealTable, IdentityAnswersTheSessionsLastAutoIncrement) {
  // The value is set on the session directly, so no table with an autoincrement field is needed.
  // The statement has no FROM either.
  FDatabase->DataSession().SetSessionLastAutoInc(17);
  auto statement = Prepare("SELECT @@IDENTITY");
  TSingleTableSelect select(*statement, *FDirectory);
  const TSelectResult result = select.Execute();
  EXPECT_EQ(result.ColumnNames, std::vector<AnsiString>{"Identity"});
  EXPECT_EQ(Lines(result), LinesT{"17"});
}

// What the abort callback remembers. Calls is at least 1 when it is compared, so a StopAt of 0
// never stops the reading.
struct TAbortAfter {
  int Calls = 0;
  int StopAt = 0;
  std::vector<int> Percents;
};
// The percentage is recorded before the abort is decided, so the report that stops the reading is
// in the list too. The flag is set when wanted and otherwise left as it came.
void AbortAfter(void* clientData, uint16_t percent, bool& abort) {
  auto& state = *static_cast<TAbortAfter*>(clientData);
  state.Percents.push_back(percent);
  if (++state.Calls == state.StopAt) abort = true;
}

TEST_F(SelectOnRealTable, ProgressReachesTheCallerAndAnAbortKeepsTheRowsRead) {
  FDatabase->DataSession().SetProgress(5);  // a report every 20 %
  for (const bool live : {false, true}) {
    TAbortAfter all;
    auto statement = Prepare("SELECT num FROM kamoku", live);
    statement->Callbacks().AbortProgress = {&AbortAfter, &all};
    TSingleTableSelect select(*statement, *FDirectory);
    TSelectResult result = select.Execute();
    EXPECT_FALSE(result.Aborted);
    EXPECT_EQ(result.Rows.size(), 5u);
    // With five rows and five reports each record brings one, in steps of 20. A live reading has
    // to report just as a canned one does.
    EXPECT_EQ(all.Percents, (std::vector<int>{20, 40, 60, 80, 100})) << live;

    TAbortAfter early{0, 2, {}};
    // Replaces the callback for the second execution of the same select, so the first one's
    // counter is not touched again.
    statement->Callbacks().AbortProgress = {&AbortAfter, &early};
    result = select.Execute();
    EXPECT_TRUE(result.Aborted);
    // The abort comes with the second report, at 40 percent. The first row had been taken by then
    // and the second is not added, which leaves one.
    EXPECT_EQ(result.Rows.size(), 1u) << live;
  }
}

// The folder and the table name are split at the last separator. Slashes become backslashes, a
// ".dat" extension is dropped, the in-memory database gets its fixed spelling, and a drive without
// a backslash keeps its colon.
TEST(SourceTableNames, FoldersAndTheInMemoryDatabase) {
  const struct {
    const char* written;
    const char* directory;
    const char* table;
  } cases[] = {
      {"denpyou1", "", "denpyou1"},
      {"denpyou1.dat", "", "denpyou1"},
      {"\\books\\2026\\denpyou1.dat", "\\books\\2026", "denpyou1"},
      {"/books/2026/denpyou1", "\\books\\2026", "denpyou1"},
      {"memory\\kari", "Memory", "kari"},
      {"d:kari", "d:", "kari"},
      {"\\\x95\x5c\\kari", "\\\x95\x5c", "kari"},  // a trail byte 0x5C is no separator
  };
  for (const auto& c : cases) {
    const TSourceTableName name = NameSourceTable(c.written, ".dat");
    EXPECT_EQ(name.DirectoryName, c.directory) << c.written;
    EXPECT_EQ(name.TableName, c.table) << c.written;
  }
}

TEST_F(SelectOnRealTable, ATableInAnotherFolderOpensThroughTheSession) {
  testing::TTestFolder other;
  {
    // The second database is opened through the same session as the first, just to create the
    // table in it.
    TDataDirectory* second =
        static_cast<TDataDirectory*>(FWorld.Session().OpenDataDirectory("", other.Engine()));
    TStorageDirectory view(*second);
    TTableCreateParams p = testing::TableParams({Field("code", DATATYPE_INTEGER)});
    TDirectoryTable* created = second->CreateDataTable("hoka", false, p);
    // The table and then its directory are closed here, so the SELECT below has to open the folder
    // by itself from the path in its text.
    second->CloseDataTable(created, {});
    FWorld.Session().CloseDataDirectory(second);
  }
  AnsiString folder = other.Engine();
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // Quotes keep the path together as one name. The trailing backslashes were removed above, so
  // exactly one stands before hoka, and the alias h replaces the path in the condition.
  auto statement = Prepare("SELECT * FROM \"" + folder + "\\hoka\" h WHERE h.code IS NULL");
  TSingleTableSelect select(*statement, *FDirectory);
  // The new table has no records, so an empty result that doesn't throw shows that it was found
  // and opened.
  EXPECT_TRUE(select.Execute().Rows.empty());
  auto missing = Prepare("SELECT * FROM \"" + folder + "\\nothing\"");
  TSingleTableSelect none(*missing, *FDirectory);
  // The folder exists but the table doesn't, and this becomes an error in Execute, not in Prepare.
  EXPECT_THROW(none.Execute(), EKORVALEngineError);
}

}  // namespace
}  // namespace korval
