// The program's three creation scripts (program, data and work folder) read
// by the statement parser: every CREATE TABLE and CREATE INDEX statement
// parses, in CP932, into its columns with their types and lengths, its key,
// its key compression and its table options.
//
// Each table is written down once below in a short form; the statements are
// generated from it, and the column count of each table is checked against
// the count the layout states, so a slip in the short form shows.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/testing/schema_scripts.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

using namespace testing;

std::unique_ptr<TQueryStatement> PrepareUtf8(const std::string& utf8) {
  auto statement = std::make_unique<TQueryStatement>();
  statement->PrepareStatement(rtl::Utf8ToCp932(utf8));
  return statement;
}

void CheckScript(const std::vector<TTable>& script) {
  for (const TTable& table : script) {
    SCOPED_TRACE(table.Name);
    const std::vector<TColumn> columns = Columns(table.Columns);
    ASSERT_EQ(static_cast<int>(columns.size()), table.Count);
    std::unique_ptr<TQueryStatement> s;
    ASSERT_NO_THROW(s = PrepareUtf8(CreateTableText(table)));
    const TDataQuery& q = *s->DataQuery();
    EXPECT_EQ(s->StatementKind(), skCreateTable);
    EXPECT_EQ(q.FResultTableName, table.Name);
    EXPECT_TRUE(q.FOnlyIfNotExists);
    ASSERT_EQ(q.FCreateFields.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      const TCreateField& f = *q.FCreateFields[i];
      const TExpectedType t = ExpectedType(columns[i].Type);
      EXPECT_EQ(f.FFieldName, rtl::Utf8ToCp932(columns[i].Name));
      EXPECT_EQ(f.FDataType, t.DataType) << columns[i].Name;
      EXPECT_EQ(f.FSubType, t.SubType) << columns[i].Name;
      EXPECT_EQ(f.FLength, t.Length) << columns[i].Name;
    }
    ASSERT_EQ(q.FCreateIndexes.size(), 1u);
    const TCreateIndex& key = *q.FCreateIndexes[0];
    EXPECT_TRUE(key.FIndexName.empty());
    EXPECT_EQ(key.FCompressionLevel, table.CompressFull ? icFull : icNone);
    const std::vector<std::string> keyNames = Words(table.Key);
    ASSERT_EQ(key.FFieldsList.size(), keyNames.size());
    for (size_t i = 0; i < keyNames.size(); ++i) {
      EXPECT_EQ(key.FFieldsList[i]->FFieldName, keyNames[i]);
    }
    EXPECT_TRUE(q.FLocaleIDSet);
    EXPECT_EQ(q.FLocaleID, 0);
    EXPECT_TRUE(q.FUserMajorVersionSet);
    EXPECT_EQ(q.FUserMajorVersion, 1);

    for (const TIndex& index : table.Indexes) {
      const std::string sql = CreateIndexText(table, index);
      std::unique_ptr<TQueryStatement> i;
      ASSERT_NO_THROW(i = PrepareUtf8(sql)) << sql;
      const TCreateIndex& created = *i->DataQuery()->FCreateIndexes.at(0);
      EXPECT_EQ(created.FIndexName, index.Name);
      EXPECT_EQ(i->TableName(), table.Name);
      EXPECT_EQ(created.FFieldsList.size(), Words(index.Columns).size());
    }
  }
}

TEST(SchemaScripts, ProgramFolder) { CheckScript(PROGRAM_FOLDER); }
TEST(SchemaScripts, DataFolder) { CheckScript(DATA_FOLDER); }
TEST(SchemaScripts, WorkFolder) { CheckScript(WORK_FOLDER); }

// The columns added later: ALTER TABLE at the end of the account tables, and
// the guarded form for kamoku3.
TEST(SchemaScripts, LaterColumns) {
  auto a = PrepareUtf8(
      "ALTER TABLE \"kamoku\" ADD \"FlgM\" INTEGER, ADD \"FlgN\" INTEGER, ADD \"FlgP\" INTEGER");
  EXPECT_EQ(a->DataQuery()->FCreateFields.size(), 3u);
  auto b = PrepareUtf8(
      "ALTER TABLE IF EXISTS \"kamoku3\" ADD IF NOT EXISTS \"FlgK\" SMALLINT, "
      "ADD IF NOT EXISTS \"FlgL\" SMALLINT, ADD IF NOT EXISTS \"FlgM\" SMALLINT");
  const TDataQuery& q = *b->DataQuery();
  EXPECT_TRUE(q.FOnlyIfExists);
  ASSERT_EQ(q.FCreateFields.size(), 3u);
  for (const auto& f : q.FCreateFields) {
    EXPECT_TRUE(f->FAddField && f->FOnlyIfNotExists);
    EXPECT_EQ(f->FDataType, DATATYPE_SMALLINT);
  }
}

}  // namespace
}  // namespace korval
