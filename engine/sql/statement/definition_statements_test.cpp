// The table statements on real folders: the program's three creation
// scripts run as statements (twice: the second run changes nothing), the
// later columns added with ALTER TABLE, and each table statement with its
// IF EXISTS / IF NOT EXISTS forms, refusals and reported row counts.

#include "engine/sql/statement/definition_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/maintenance/testing/old_format_tables.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/sql/statement/testing/schema_scripts.h"
#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/errors/engine_error.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;
using testing::TStatementWorld;
using testing::TTable;

// The message of the engine error `sql` raises (empty when none).
std::string ErrorOf(TStatementWorld& w, const std::string& sql, int32_t* code = nullptr) {
  // Only an engine error is turned into text; another exception passes through and fails the test.
  // `code` is written only when an engine error is raised, so after a successful statement it
  // still holds the value of an earlier call.
  try {
    w.Exec(sql);
  } catch (const EKORVALEngineError& e) {
    if (code != nullptr) *code = e.ErrorCode();
    return e.Message();
  }
  return {};
}

// Opens a new cursor at each call, so the result is the definition the table has now, after the
// statements run so far. The cursor is local and is gone before the caller's next statement. The
// name comes in as UTF-8 and is converted because table names are looked up in code page 932.
TTableDefinition DefinitionOf(TStatementWorld& w, const std::string& utf8Table) {
  auto cursor = w.Cursor(rtl::Utf8ToCp932(utf8Table), false);
  cursor->OpenCursor();
  return GetTableDefinition(*cursor);
}

// Field 1 (an integer) of each record in physical order.
std::vector<int32_t> PhysicalOrder(TStatementWorld& w, const std::string& table) {
  auto cursor = w.Cursor(table, false);
  cursor->OpenCursor();
  // Physical order is chosen before moving to the beginning, so the walk follows the place of the
  // records in the table and not a key. This is what lets OPTIMIZE TABLE be checked.
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  std::vector<uint8_t> record(cursor->RecordSize());
  std::vector<int32_t> values;
  cursor->Navigation().SetToBegin();
  // Zero means that a record was read into the buffer; another result ends the walk. The blank
  // flag is not looked at, so this fits columns filled in every row, such as the key `a` of `t`.
  while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
    uint8_t value[4];
    bool blank = false;
    cursor->Values().GetField(1, record.data(), value, blank);
    values.push_back(static_cast<int32_t>(DecodeFixed32(value)));
  }
  return values;
}

// The indexes of a table are created right after it and in the order listed, so entry i of the
// script lands in secondary slot i + 1, which CheckScript relies on.
void RunScript(TStatementWorld& w, const std::vector<TTable>& script) {
  for (const TTable& table : script) {
    w.Exec(testing::CreateTableText(table));
    for (const auto& index : table.Indexes) w.Exec(testing::CreateIndexText(table, index));
  }
}

void CheckScript(const std::vector<TTable>& script) {
  TStatementWorld w;
  RunScript(w, script);
  // The image is taken before the definitions are read, so the comparison at the end covers the
  // opened cursors as well as the second run.
  const testing::TFolderImage first = testing::TableFiles(w.Folder());
  for (const TTable& table : script) {
    SCOPED_TRACE(table.Name);
    const TTableDefinition d = DefinitionOf(w, table.Name);
    const auto columns = testing::Columns(table.Columns);
    // A hard stop, because the loop below indexes the table's fields by the script's column count.
    ASSERT_EQ(d.Fields.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto type = testing::ExpectedType(columns[i].Type);
      EXPECT_EQ(d.Fields[i].FieldName, rtl::Utf8ToCp932(columns[i].Name));
      EXPECT_EQ(d.Fields[i].DataType, type.DataType);
      EXPECT_EQ(d.Fields[i].SubType, type.SubType);
    }
    const auto key = testing::Words(table.Key);
    const TIndexDefinition& primary = d.Indexes[PRIMARY_INDEX_POS];
    // A key that is just RecordID gives the automatic primary index, so there are no named key
    // columns to compare. Other keys are compared column by column, in order.
    if (key == std::vector<std::string>{"RecordID"}) {
      EXPECT_TRUE(IsAutomaticPrimaryIndex(primary));
    } else {
      ASSERT_EQ(primary.KeyFieldCount, key.size());
      // Key columns are stored as field numbers from 1: a stored 2 means d.Fields[1]. A stored 0
      // would wrap to a huge position, for which at() throws instead of reading a wrong field.
      for (size_t i = 0; i < key.size(); ++i)
        EXPECT_EQ(d.Fields.at(primary.KeyFields[i] - 1u).FieldName, key[i]);
    }
    EXPECT_EQ(primary.KeyCompressionType, table.CompressFull ? KEYCOMPRESS_BOTH : KEYCOMPRESS_NONE);
    // IndexCount counts the secondary indexes only. The primary index has its own slot in front of
    // them, hence the i + 1 below.
    ASSERT_EQ(d.IndexCount, table.Indexes.size());
    for (size_t i = 0; i < table.Indexes.size(); ++i) {
      EXPECT_EQ(d.Indexes[i + 1].IndexName, table.Indexes[i].Name);
      EXPECT_EQ(d.Indexes[i + 1].KeyFieldCount, testing::Words(table.Indexes[i].Columns).size());
    }
    // With no table options in the script the locale stays 0 and the user major version starts at
    // 1.
    EXPECT_EQ(d.LocaleID, 0);
    EXPECT_EQ(d.UserMajorVersion, 1);
  }
  // The scripts are run at every opening of the books: a second run
  // touches nothing.
  RunScript(w, script);
  EXPECT_EQ(testing::TableFiles(w.Folder()), first);
}

TEST(DefinitionScripts, ProgramFolder) { CheckScript(testing::PROGRAM_FOLDER); }
TEST(DefinitionScripts, DataFolder) { CheckScript(testing::DATA_FOLDER); }
TEST(DefinitionScripts, WorkFolder) { CheckScript(testing::WORK_FOLDER); }

// The later columns: FlgM, FlgN, FlgP at the end of the account tables, and
// the guarded form on kamoku3, which changes nothing the second time.
TEST(DefinitionScripts, LaterColumnsKeepRowsAndIndexes) {
  TStatementWorld w;
  RunScript(w, testing::DATA_FOLDER);
  // The row goes in before the columns are added, so the ALTER TABLE has to carry existing data
  // into the new record layout.
  w.Exec("INSERT INTO kamoku (code, \"科目名\", FlgC, FlgB) VALUES ('111', '現金', 1, 2)");
  w.Exec("ALTER TABLE \"kamoku\" ADD \"FlgM\" INTEGER, ADD \"FlgN\" INTEGER, ADD \"FlgP\" INTEGER");
  const TTableDefinition d = DefinitionOf(w, "kamoku");
  // The script's 68 columns plus the three added make 71, and the last one, FlgP, is at position
  // 70.
  ASSERT_EQ(d.Fields.size(), 71u);
  EXPECT_EQ(d.Fields[70].FieldName, "FlgP");
  EXPECT_EQ(d.IndexCount, 2);
  // A column added to an existing row is blank, shown as "-", while the older values are
  // unchanged.
  EXPECT_EQ(w.Rows("SELECT code, \"科目名\", FlgC, FlgM FROM kamoku"), (Lines{"111|現金|1|-"}));
  EXPECT_TRUE(w.Consistent("kamoku"));
  const std::string guarded =
      "ALTER TABLE IF EXISTS \"kamoku3\" ADD IF NOT EXISTS \"FlgK\" SMALLINT, "
      "ADD IF NOT EXISTS \"FlgL\" SMALLINT, ADD IF NOT EXISTS \"FlgM\" SMALLINT";
  const testing::TFolderImage before = testing::TableFiles(w.Folder());
  w.Exec(guarded);
  EXPECT_EQ(testing::TableFiles(w.Folder()), before);
  // Passes by raising nothing: without IF EXISTS a missing table would be an error.
  w.Exec("ALTER TABLE IF EXISTS nothere ADD x INTEGER");
}

class DefinitionStatements : public ::testing::Test {
protected:
  // Five rows for each test: a runs from 1 to 5, b from b5 down to b1 and c from 10 to 50. Since b
  // runs against a, the order by ByB is the reverse of the order by a, and the two can be told
  // apart.
  DefinitionStatements() {
    W.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), c MONEY, PRIMARY KEY (a))");
    W.Exec("CREATE INDEX ByB ON t (b)");
    for (int i = 1; i <= 5; ++i)
      W.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'b" + std::to_string(6 - i) + "', " +
             std::to_string(i * 10) + ")");
  }

  TStatementWorld W;
};

TEST_F(DefinitionStatements, CreateTableKeys) {
  // No key: the automatic primary index. The PRIMARY KEY is the primary
  // index also when a UNIQUE column comes first.
  W.Exec("CREATE TABLE k1 (x INTEGER, y INTEGER)");
  EXPECT_TRUE(IsAutomaticPrimaryIndex(DefinitionOf(W, "k1").Indexes[0]));
  W.Exec("CREATE TABLE k2 (x INTEGER UNIQUE, y INTEGER, PRIMARY KEY (y DESC))");
  const TTableDefinition k2 = DefinitionOf(W, "k2");
  // y is the second column, so its field number is 2. The UNIQUE column x, although written first,
  // moves to secondary slot 1 and gives the index its name.
  EXPECT_EQ(k2.Indexes[0].KeyFields[0], 2);
  EXPECT_TRUE(k2.Indexes[0].KeyDescendingFields[0]);
  EXPECT_EQ(k2.IndexCount, 1);
  EXPECT_EQ(k2.Indexes[1].KeyFields[0], 1);
  EXPECT_EQ(k2.Indexes[1].IndexName, "x");
  // Without a PRIMARY KEY the first UNIQUE column is the primary index.
  W.Exec("CREATE TABLE k5 (x INTEGER, y INTEGER UNIQUE, z INTEGER UNIQUE)");
  const TTableDefinition k5 = DefinitionOf(W, "k5");
  EXPECT_EQ(k5.Indexes[0].KeyFields[0], 2);
  EXPECT_EQ(k5.Indexes[1].KeyFields[0], 3);
  W.Exec("CREATE TABLE k3 (x INTEGER, PRIMARY KEY (recordid))");
  EXPECT_TRUE(IsAutomaticPrimaryIndex(DefinitionOf(W, "k3").Indexes[0]));
  int32_t code = 0;
  // When no error is raised ErrorOf returns an empty string, in which find also gives npos, so a
  // wrongly accepted statement fails here too.
  EXPECT_NE(ErrorOf(W, "CREATE TABLE k4 (x INTEGER, PRIMARY KEY (z))", &code)
                .find("Expected column name but instead found z"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  EXPECT_NE(ErrorOf(W, "CREATE TABLE k1 (x INTEGER)", &code), "");
  EXPECT_EQ(code, KORVAL_TABLEEXISTS);
  // The statement names a different column on purpose: k1 keeping its two fields shows that the
  // existing table was neither replaced nor changed.
  EXPECT_EQ(W.Exec("CREATE TABLE IF NOT EXISTS k1 (z INTEGER)"), 0);
  EXPECT_EQ(DefinitionOf(W, "k1").Fields.size(), 2u);
}

// Every table option of CREATE TABLE reaches the table.
TEST_F(DefinitionStatements, CreateTableOptions) {
  W.Exec(
      "CREATE TABLE o (a INTEGER, b VARCHAR(20) DESCRIPTION 'B' NOT NULL DEFAULT 'x' "
      "CHARCASE UPPER, c DECIMAL(10,2), e INT IDENTITY, PRIMARY KEY (a DESC) COMPRESS FULL "
      "NOKEYSTATS TEXT INDEX (b) STOP WORDS 'x y' SPACE CHARS ',.' INCLUDE CHARS '-' "
      "DESCRIPTION 'tab' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
      "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 7)");
  const TTableDefinition d = DefinitionOf(W, "o");
  ASSERT_EQ(d.Fields.size(), 4u);
  EXPECT_EQ(d.Fields[1].Description, "B");
  EXPECT_TRUE(d.Fields[1].Required);
  EXPECT_EQ(d.Fields[1].Default, "x");
  EXPECT_EQ(d.Fields[2].DataType, DATATYPE_BCD);
  EXPECT_EQ(d.Fields[2].Decimals, 2);
  EXPECT_EQ(d.Fields[3].SubType, SUBTYPE_AUTOINC);
  EXPECT_TRUE(d.Indexes[0].KeyDescending);
  EXPECT_TRUE(d.Indexes[0].NoKeyStatistics);
  // The text index has a slot of its own, apart from the primary and secondary indexes; field 2 is
  // b.
  EXPECT_EQ(d.Indexes[FULLTEXT_INDEX_POS].KeyFields[0], 2);
  EXPECT_EQ(d.Description, "tab");
  EXPECT_EQ(d.IndexPageSize, 8192);
  EXPECT_EQ(d.BlobBlockSize, 1024);
  EXPECT_EQ(d.UserMajorVersion, 2);
  EXPECT_EQ(d.UserMinorVersion, 3);
  EXPECT_EQ(d.LastAutoIncID, 7);
  ASSERT_TRUE(d.StopWords.has_value());
  EXPECT_EQ(*d.StopWords, (std::vector<AnsiString>{"x", "y"}));
  EXPECT_TRUE(d.SpaceChars.Contains(',') && d.IncludeChars.Contains('-'));
  W.Exec("INSERT INTO o (a, b) VALUES (1, 'word other')");
  // LAST AUTOINC 7 is the last number given out, so the first row gets 8. CHARCASE UPPER changes
  // the text when it is stored.
  EXPECT_EQ(W.Rows("SELECT a, b, e FROM o"), (Lines{"1|WORD OTHER|8"}));
  EXPECT_TRUE(W.Consistent("o"));
}

TEST_F(DefinitionStatements, CreateAndDropIndexes) {
  int32_t code = 0;
  EXPECT_NE(ErrorOf(W, "CREATE INDEX ByZ ON t (z)", &code)
                .find("Expected column name but instead found z"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  // The index name alone decides: ByB exists, so asking for it on c does nothing and its key stays
  // field 2, which is b.
  W.Exec("CREATE INDEX IF NOT EXISTS ByB ON t (c)");
  EXPECT_EQ(DefinitionOf(W, "t").Indexes[1].KeyFields[0], 2);
  W.Exec("CREATE UNIQUE INDEX ByC ON t (c DESC)");
  EXPECT_EQ(DefinitionOf(W, "t").IndexCount, 2);
  EXPECT_TRUE(W.Consistent("t"));
  W.Exec("DROP INDEX t.ByB");
  W.Exec("DROP INDEX IF EXISTS t.ByB");
  EXPECT_NE(ErrorOf(W, "DROP INDEX t.ByB", &code), "");
  EXPECT_EQ(DefinitionOf(W, "t").IndexCount, 1);
  // Dropping the primary index leaves the table with the automatic one, so a table is not left
  // without a primary index.
  W.Exec("DROP INDEX t.PRIMARY");
  EXPECT_TRUE(IsAutomaticPrimaryIndex(DefinitionOf(W, "t").Indexes[0]));
  // The automatic primary index stays.
  const testing::TFolderImage before = testing::TableFiles(W.Folder());
  W.Exec("DROP INDEX IF EXISTS t.PRIMARY");
  EXPECT_EQ(testing::TableFiles(W.Folder()), before);
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DefinitionStatements, AlterColumnsAndKeys) {
  // AT 1 puts n in front of a. A position past the end, here 99, means the last place, so the
  // columns become n, a, b, c, z.
  W.Exec("ALTER TABLE t ADD n INTEGER AT 1, ADD z SMALLINT AT 99");
  TTableDefinition d = DefinitionOf(W, "t");
  ASSERT_EQ(d.Fields.size(), 5u);
  EXPECT_EQ(d.Fields[0].FieldName, "n");
  EXPECT_EQ(d.Fields[4].FieldName, "z");
  EXPECT_EQ(W.Rows("SELECT a, b, n FROM t WHERE a = 2"), (Lines{"2|b4|-"}));
  int32_t code = 0;
  EXPECT_NE(ErrorOf(W, "ALTER TABLE t ADD b INTEGER", &code).find("Duplicate b column not allowed"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  EXPECT_NE(ErrorOf(W, "ALTER TABLE t DROP nothere").find("Expected column name"),
            std::string::npos);
  // The items work on the result of the ones before them. From n, a, b, c, z the rename gives n,
  // a, b, amount, z, the drop leaves n, a, b, amount, and moving n to place 4 gives a, b, amount,
  // n.
  W.Exec("ALTER TABLE t REDEFINE c amount MONEY, DROP z, REDEFINE n AT 4");
  d = DefinitionOf(W, "t");
  ASSERT_EQ(d.Fields.size(), 4u);
  EXPECT_EQ(d.Fields[2].FieldName, "amount");
  EXPECT_EQ(d.Fields[3].FieldName, "n");
  EXPECT_EQ(W.Rows("SELECT amount FROM t WHERE a = 3"), (Lines{"30"}));
  EXPECT_NE(ErrorOf(W, "ALTER TABLE t ADD PRIMARY KEY (b)")
                .find("Cannot REDEFINE an existing primary index using the ADD keyword"),
            std::string::npos);
  // The order matters: ADD PRIMARY KEY is refused while the table has a primary key of its own, as
  // just shown, so the DROP has to come first. ByB stays as the one secondary index.
  W.Exec("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  d = DefinitionOf(W, "t");
  EXPECT_EQ(d.Fields.at(d.Indexes[0].KeyFields[0] - 1u).FieldName, "b");
  EXPECT_EQ(d.IndexCount, 1);
  // Table options alone; a statement without changes touches nothing.
  W.Exec("ALTER TABLE t DESCRIPTION 'new' USER MAJOR VERSION 5");
  d = DefinitionOf(W, "t");
  EXPECT_EQ(d.Description, "new");
  EXPECT_EQ(d.UserMajorVersion, 5);
  const testing::TFolderImage before = testing::TableFiles(W.Folder());
  // Both items fall away, since b exists and nothere does not, and with nothing left to change the
  // files must stay byte for byte the same.
  W.Exec("ALTER TABLE t ADD IF NOT EXISTS b INTEGER, REDEFINE IF EXISTS nothere INTEGER");
  EXPECT_EQ(testing::TableFiles(W.Folder()), before);
  // A UNIQUE column inside ADD keeps the primary key and adds its index.
  W.Exec("ALTER TABLE t ADD u INTEGER UNIQUE");
  d = DefinitionOf(W, "t");
  EXPECT_EQ(d.Fields.at(d.Indexes[0].KeyFields[0] - 1u).FieldName, "b");
  // ByB keeps slot 1 and the new unique index takes the next one, slot 2.
  EXPECT_EQ(d.IndexCount, 2);
  EXPECT_EQ(d.Indexes[2].IndexName, "u");
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DefinitionStatements, TableStatementsReportRows) {
  EXPECT_EQ(W.Exec("OPTIMIZE TABLE t ON ByB NOBACKUP"), 5);
  // Rows are rewritten in ByB order, b1 to b5, and b1 belongs to a = 5, so the values of a come
  // out from 5 down to 1.
  EXPECT_EQ(PhysicalOrder(W, "t"), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  const std::string file = W.Folder().Engine("t.txt");
  EXPECT_EQ(W.Exec("EXPORT TABLE t TO \"" + file + "\" WITH HEADERS"), 5);
  W.Exec("CREATE TABLE t2 (a INTEGER, b VARCHAR(10), c MONEY)");
  // The header line is written by the export and skipped by the import, so neither count includes
  // it. Both statements need the same WITH HEADERS.
  EXPECT_EQ(W.Exec("IMPORT TABLE t2 FROM \"" + file + "\" WITH HEADERS"), 5);
  EXPECT_EQ(W.Rows("SELECT a, b, c FROM t2 ORDER BY a"),
            W.Rows("SELECT a, b, c FROM t ORDER BY a"));
  EXPECT_EQ(W.Exec("EMPTY TABLE t2"), 5);
  EXPECT_TRUE(W.Rows("SELECT a FROM t2").empty());
  W.Exec("RENAME TABLE t2 TO t3");
  EXPECT_EQ(W.Exec("VERIFY TABLE t3"), 0);
  EXPECT_EQ(W.Exec("REPAIR TABLE t3 FORCEINDEXREBUILD"), 0);
  W.Exec("DROP TABLE t3");
  W.Exec("DROP TABLE IF EXISTS t3");
  W.Exec("EMPTY TABLE IF EXISTS t3");
  int32_t code = 0;
  EXPECT_NE(ErrorOf(W, "DROP TABLE t3", &code), "");
}

// UPGRADE TABLE brings a table of an older format to the current one,
// logging through the handle; a current table is left as it is.
TEST_F(DefinitionStatements, UpgradeTable) {
  testing::TOldJournalSpec spec;
  spec.Version = 5;
  spec.Rows = testing::OldJournalRows(20);
  const testing::TOldTableBytes old = testing::MakeOldJournalTable(spec);
  // The old table's files are put in the folder while the database is closed, and the engine meets
  // them only after it is reopened.
  W.Close();
  W.Folder().WriteNative("old.dat", old.Data);
  W.Folder().WriteNative("old.idx", old.Index);
  W.Folder().WriteNative("old.blb", old.Blob);
  W.Reopen();
  std::vector<std::string> log;
  // Each call uses a statement of its own, with the log callback set before it is prepared and
  // run. The callback writes through a pointer to `log`, which therefore has to outlive the
  // statement.
  auto upgrade = [&](const char* sql) {
    TQueryStatement statement(W.Database());
    statement.Callbacks().Log = {[](void* data, std::string_view line) {
                                   static_cast<std::vector<std::string>*>(data)->emplace_back(line);
                                   return true;
                                 },
                                 &log};
    statement.PrepareStatement(sql);
    return W.Run(statement);
  };
  EXPECT_EQ(upgrade("UPGRADE TABLE old"), 0);
  ASSERT_FALSE(log.empty());
  // Only the start of the line is compared, because the time of the run follows it.
  EXPECT_TRUE(log.back().starts_with("Upgrade of table old to version 4.00 completed at "));
  EXPECT_EQ(W.Rows("SELECT * FROM old").size(), 16u);  // every fifth row was deleted
  EXPECT_TRUE(W.Consistent("old"));
  const testing::TFolderImage before = testing::TableFiles(W.Folder());
  // Emptied so that the lines checked next can only come from the second upgrade, which logs even
  // though it leaves the files unchanged.
  log.clear();
  EXPECT_EQ(upgrade("UPGRADE TABLE t"), 0);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(testing::TableFiles(W.Folder()), before);
  EXPECT_EQ(upgrade("UPGRADE TABLE IF EXISTS nothere"), 0);
}

// The maintenance work reports through the handle's callbacks.
TEST_F(DefinitionStatements, CallbacksReachTheHandle) {
  std::vector<std::string> log;
  TQueryStatement statement(W.Database());
  statement.Callbacks().Log = {[](void* data, std::string_view line) {
                                 static_cast<std::vector<std::string>*>(data)->emplace_back(line);
                                 return true;
                               },
                               &log};
  statement.PrepareStatement("VERIFY TABLE t");
  W.Run(statement);
  // VERIFY TABLE on a sound table still logs, so an empty list would mean that the handle's
  // callback did not reach the maintenance work.
  EXPECT_FALSE(log.empty());
}

}  // namespace
}  // namespace korval
