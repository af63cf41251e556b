// The three folders' tables on real folders: creation of every table with
// its exact layout, reruns that change nothing, the layout migrations (with
// failures injected at each step), the added columns, the tax-rate seeds and
// the attribute fix-up.
#include "app/shell/make_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/schema.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
namespace {

using korval::TKORVALDatabase;
using korval::TKORVALTable;

// Maps the letters independently of SqlType, so a wrong SQL type in the schema code shows up as a
// mismatch. 'C' has no case of its own and lands in the default, as would a letter not listed.
fw::TFieldType ExpectedType(char code) {
  switch (code) {
    case 'I':
      return fw::TFieldType::ftInteger;
    case 'S':
      return fw::TFieldType::ftSmallint;
    case 'M':
      return fw::TFieldType::ftCurrency;
    case 'F':
      return fw::TFieldType::ftFloat;
    case 'D':
      return fw::TFieldType::ftDate;
    case 'B':
      return fw::TFieldType::ftBoolean;
    case 'L':
      return fw::TFieldType::ftBlob;
    case 'A':
      return fw::TFieldType::ftAutoInc;
    case 'V':
      return fw::TFieldType::ftString;
    default:
      return fw::TFieldType::ftFixedChar;
  }
}

// Builds the form in which the index definitions report their fields: "B_ID" and "code" become
// "B_ID;code".
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
  return text;
}

// Runs TMakeTable on the three databases that TShellFixture supplies and compares the stored
// tables with the schema. FSink collects the messages, so an empty FSink.Shown means that no
// routine reported a failure.
class MakeTableTest : public testing::TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    FMake = std::make_unique<TMakeTable>(*FProgram, *FData, *FWork, FSink);
  }
  void TearDown() override {
    // FMake keeps a reference to FSink and was built on the databases, so it goes before the base
    // class takes them down.
    FMake.reset();
    TShellFixture::TearDown();
  }
  void MakeAll() {
    FMake->MkheadM();
    FMake->MkTableA();
    FMake->MkTableW();
  }
  TKORVALDatabase& DatabaseOf(TSchemaFolder folder) {
    return folder == TSchemaFolder::Program ? *FProgram
           : folder == TSchemaFolder::Data  ? *FData
                                            : *FWork;
  }

  // The stored layout of `name` equals the schema's: columns in order with
  // types and sizes, the primary key, the indexes, locale 0, user version 1.
  void ExpectLayout(TSchemaFolder folder, const TSchemaTable& schema) {
    SCOPED_TRACE(schema.Name);
    std::unique_ptr<TKORVALTable> table = Table(DatabaseOf(folder), schema.Name);
    ASSERT_TRUE(table->Exists());
    table->ReadFieldDefs();
    const std::vector<TSchemaColumn> columns = SchemaColumns(schema);
    korval::TKORVALFieldDefs& defs = table->TableFieldDefs();
    ASSERT_EQ(defs.Count(), int(columns.size()));
    for (int i = 0; i < defs.Count(); ++i) {
      const TSchemaColumn& column = columns[size_t(i)];
      EXPECT_EQ(defs.Items(i)->Name(), column.Name) << i;
      EXPECT_EQ(defs.Items(i)->DataType(), ExpectedType(column.Type)) << column.Name;
      EXPECT_EQ(defs.Items(i)->Size(), column.Size) << column.Name;
    }
    table->UpdateIndexDefs();
    std::vector<std::pair<std::string, std::string>> indexes;  // name, fields
    std::string primary;
    for (int i = 0; i < table->IndexDefs().Count(); ++i) {
      const korval::TKORVALIndexDef* def = table->IndexDefs().Items(i);
      // The primary key is listed among the index definitions, so it is split off here; the others
      // are compared below in the order the schema lists them.
      if ((def->Options() & fw::ixPrimary) != 0) {
        primary = def->Fields();
        // CompressFull governs the primary index alone: CreateStatements gives the secondary
        // indexes COMPRESS NONE whatever it says.
        EXPECT_EQ(def->Compression(), schema.CompressFull ? korval::icFull : korval::icNone);
      } else {
        indexes.push_back({def->Name(), def->Fields()});
      }
    }
    // For tables such as HeadM the key is "RecordID", which is not among the schema's columns and
    // so is not counted in the field check above.
    EXPECT_EQ(primary, Joined(KeyColumns(schema)));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const TSchemaIndex& index : schema.Indexes) {
      expected.push_back({index.Name, Joined(IndexColumns(index))});
    }
    EXPECT_EQ(indexes, expected);
    EXPECT_EQ(table->Info().LocaleID(), 0);
    EXPECT_EQ(table->Info().UserMajorVersion(), 1);
  }

  std::unique_ptr<TMakeTable> FMake;
};

// The column counts the layouts state, written down apart from the schema;
// the account tables carry the three later attribute columns.
TEST_F(MakeTableTest, CreatesEveryTableOfTheThreeFoldersExactly) {
  MakeAll();
  EXPECT_TRUE(FSink.Shown.empty());
  const std::map<std::string, int> program = {{"HeadM", 28}, {"PathRec", 3}, {"Regist", 51}};
  // Data kamoku shows how a count adds up: 2 named columns, 13 from block F, 26 each from A00-25
  // and B00-25, SNo and the 3 added flags make 71.
  const std::map<std::string, int> data = {
      {"BUMON", 23},    {"denpyou1", 17},      {"Head", 45},       {"hojokamoku", 3},
      {"kamoku", 71},   {"kamoku2", 45},       {"kariire", 22},    {"Mhojokamoku", 13},
      {"Mkamoku", 44},  {"Mkamoku2", 41},      {"Regist2", 61},    {"zaisan", 10},
      {"anbunwari", 6}, {"Convhojokamoku", 6}, {"Convkamoku", 12}, {"Convkamoku2", 11},
      {"ConvBUMON", 4}, {"yosancyuki", 22},    {"syohizei", 12},   {"kamoku3", 9}};
  // Work Mkamoku and Mkamoku2 have 41 and 38 columns against 44 and 41 in the data folder, because
  // the work schema gives them no added flags.
  const std::map<std::string, int> work = {
      {"BUMON", 23},       {"denpyou1", 17}, {"denpyou1B", 17}, {"DMem", 23},
      {"DMemH", 3},        {"Fkihonkin", 8}, {"Head", 45},      {"hojokamoku", 12},
      {"InputMoto", 17},   {"kamoku", 43},   {"kamoku2", 40},   {"kessansyo1", 25},
      {"WTBL9", 25},       {"meisaiS", 14},  {"Mkamoku", 41},   {"Mkamoku2", 38},
      {"Mhojokamoku", 13}, {"TEKIYOU", 5},   {"utiwake", 10},   {"utiwake2", 21},
      {"wdenpyo", 22},     {"WK05", 12},     {"wkdenpyo", 28},  {"WKTBL", 15},
      {"WKTBL0", 3},       {"WKTBL1", 4},    {"Wktbl4", 6},     {"WTBL", 10},
      {"WTBL10", 12},      {"WTBL2", 16},    {"WTBL2B", 14},    {"WTBL8", 23},
      {"kamoku3", 9}};
  const std::vector<std::pair<TSchemaFolder, const std::map<std::string, int>*>> folders = {
      {TSchemaFolder::Program, &program},
      {TSchemaFolder::Data, &data},
      {TSchemaFolder::Work, &work}};
  for (const auto& [folder, counts] : folders) {
    // Equal sizes together with the lookup of each name below catch a table missing from either
    // side.
    ASSERT_EQ(SchemaTables(folder).size(), counts->size());
    for (const TSchemaTable& schema : SchemaTables(folder)) {
      ASSERT_EQ(counts->count(schema.Name), 1u) << schema.Name;
      EXPECT_EQ(int(SchemaColumns(schema).size()), counts->at(schema.Name)) << schema.Name;
      ExpectLayout(folder, schema);
    }
  }
  // A few columns checked by hand against the layouts.
  std::unique_ptr<TKORVALTable> head = Table(*FData, "Head");
  head->ReadFieldDefs();
  EXPECT_EQ(head->TableFieldDefs().Items(44)->Name(), "image5");
  EXPECT_EQ(head->TableFieldDefs().Items(44)->DataType(), fw::TFieldType::ftBlob);
  EXPECT_EQ(head->TableFieldDefs().Items(0)->Size(), 100);
  std::unique_ptr<TKORVALTable> wk = Table(*FWork, "wkdenpyo");
  wk->ReadFieldDefs();
  EXPECT_EQ(wk->TableFieldDefs().Items(1)->DataType(), fw::TFieldType::ftFloat);
  EXPECT_EQ(wk->TableFieldDefs().Items(27)->Name(), "naitoriBumonmei");
  std::unique_ptr<TKORVALTable> w10 = Table(*FWork, "WTBL10");
  w10->ReadFieldDefs();
  EXPECT_EQ(w10->TableFieldDefs().Items(0)->DataType(), fw::TFieldType::ftAutoInc);
}

TEST_F(MakeTableTest, ARerunChangesNoFile) {
  MakeAll();
  const auto before = TableFiles();
  // Guards against a snapshot that found no files, which would make the comparison below pass for
  // nothing.
  ASSERT_GT(before.size(), 100u);
  MakeAll();
  EXPECT_EQ(TableFiles(), before);
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(MakeTableTest, AFolderWithOnlyItsHeadIsCompletedWithoutTouchingTheHead) {
  FMake->MkTableA();
  for (const TSchemaTable& schema : SchemaTables(TSchemaFolder::Data)) {
    // Head stays in the current layout, so none of its three checks in MkTableA should fire and
    // rewrite it.
    if (std::string(schema.Name) != "Head") Table(*FData, schema.Name)->DeleteTable();
  }
  {
    std::unique_ptr<TKORVALTable> head = Table(*FData, "Head");
    head->Open();
    head->Append();
    head->FieldByName("法人名")->SetAsString("みつばち会");
    head->Post();
  }
  const auto headFiles = [&] {
    auto files = TableFiles();
    // The pattern keeps the data folder's Head alone: the folder part excludes the work folder's
    // Head, and the dot excludes longer table names.
    std::erase_if(files,
                  [](const auto& f) { return f.first.find("/data/Head.") == std::string::npos; });
    return files;
  };
  const auto before = headFiles();
  ASSERT_FALSE(before.empty());
  FMake->MkTableA();
  EXPECT_EQ(headFiles(), before);
  for (const TSchemaTable& schema : SchemaTables(TSchemaFolder::Data)) {
    EXPECT_TRUE(Table(*FData, schema.Name)->Exists()) << schema.Name;
  }
}

// Work folder: any lost table returns, not only the nine the check names.
TEST_F(MakeTableTest, ALostDescriptionDictionaryComesBack) {
  MakeAll();
  Table(*FWork, "TEKIYOU")->DeleteTable();
  Table(*FWork, "WKTBL1")->DeleteTable();
  // MkTableA is not run again, so the work routine alone has to restore both tables.
  FMake->MkTableW();
  ExpectLayout(TSchemaFolder::Work, *FindSchemaTable(TSchemaFolder::Work, "TEKIYOU"));
  ExpectLayout(TSchemaFolder::Work, *FindSchemaTable(TSchemaFolder::Work, "WKTBL1"));
}

// A table of an older layout: the schema's columns with one left out or
// one resized, created and filled with two rows of typed values.
struct TOldLayout {
  TSchemaFolder Folder;
  const char* Table;
  const char* Column;
  int OldSize;  // 0: the column is left out
};

// Each test here builds an old table with MakeOld, runs a folder routine and checks the result.
// OldColumns supplies one column list to both the filling and the checking, so FillValue can
// regenerate for a given row and index the value that was stored.
class MigrationTest : public MakeTableTest {
protected:
  // A value for column `index` of row `row`, typed.
  static void FillValue(fw::TField& field, const TSchemaColumn& column, int row, int index) {
    // Row 2, column 5 gives 205. The hundreds digit is the row, which keeps the two rows' key
    // values distinct as long as index stays below 100.
    const int number = row * 100 + index;
    switch (column.Type) {
      case 'V':
      case 'C':
        if (column.Name == "法人名") {
          field.SetAsString("みつばち" + std::to_string(row));
        } else {
          field.SetAsString(std::to_string(number).substr(0, size_t(column.Size)));
        }
        break;
      case 'M':
        // For 205 the raw value is 2055000, so the low four digits are in use and their loss would
        // show.
        field.SetAsCurrency(rtl::TCurrency::FromRaw(number * 10000 + 5000));
        break;
      case 'F':
        // A quarter has an exact binary form, so the later comparison needs no tolerance.
        field.SetAsFloat(number + 0.25);
        break;
      case 'D':
        // The remainder keeps the day between 1 and 28, valid in each month: row 1, index 30 gives
        // 3 February 2020.
        field.SetAsDateTime(rtl::EncodeDate(2020, 1 + row, 1 + index % 28));
        break;
      case 'B':
        field.SetAsBoolean((number % 2) == 1);
        break;
      case 'L': {
        std::vector<uint8_t> image(size_t(600 + number));
        // The conversion to uint8_t wraps modulo 256, and number shifts the pattern: for row 1,
        // index 40 the image has 740 bytes and begins 140, 171.
        for (size_t b = 0; b < image.size(); ++b) image[b] = uint8_t(b * 31 + size_t(number));
        field.SetAsBytes(image);
        break;
      }
      default:
        field.SetAsInteger(number);
    }
  }

  std::vector<TSchemaColumn> OldColumns(const TOldLayout& old) {
    std::vector<TSchemaColumn> columns;
    for (TSchemaColumn column : SchemaColumns(*FindSchemaTable(old.Folder, old.Table))) {
      if (column.Name == old.Column) {
        // Leaving a column out shifts the index of those after it; filling and checking both
        // number the columns from this list, so their values still agree.
        if (old.OldSize == 0) continue;
        column.Size = old.OldSize;
      }
      columns.push_back(column);
    }
    return columns;
  }

  // Creates the old table (after the folder holds all others) with two rows.
  void MakeOld(const TOldLayout& old) {
    TKORVALDatabase& database = DatabaseOf(old.Folder);
    Table(database, old.Table)->DeleteTable();
    const TSchemaTable& schema = *FindSchemaTable(old.Folder, old.Table);
    // Only the primary key is declared. The secondary indexes are left off, so ExpectLayout after
    // a migration also proves that they were created.
    std::string sql = "CREATE TABLE " + QuoteName(old.Table) + " (";
    for (const TSchemaColumn& column : OldColumns(old)) {
      sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
    }
    std::string key;
    for (const std::string& name : KeyColumns(schema))
      key += (key.empty() ? "" : ", ") + QuoteName(name);
    sql += "PRIMARY KEY (" + key + ") LOCALE CODE 0 USER MAJOR VERSION 1)";
    database.Execute(sql);
    std::unique_ptr<TKORVALTable> table = Table(database, old.Table);
    table->Open();
    const std::vector<TSchemaColumn> columns = OldColumns(old);
    for (int row = 1; row <= 2; ++row) {
      table->Append();
      for (size_t i = 0; i < columns.size(); ++i) {
        FillValue(*table->FieldByName(columns[i].Name), columns[i], row, int(i));
      }
      table->Post();
    }
  }

  // The rows of the old table, every value kept in the columns that stay.
  void ExpectRowsKept(const TOldLayout& old) {
    std::unique_ptr<TKORVALTable> table = Table(DatabaseOf(old.Folder), old.Table);
    table->Open();
    ASSERT_EQ(table->RecordCount(), 2);
    const std::vector<TSchemaColumn> columns = OldColumns(old);
    table->First();
    for (int row = 1; row <= 2; ++row, table->Next()) {
      for (size_t i = 0; i < columns.size(); ++i) {
        fw::TField* field = table->FindField(columns[i].Name);
        if (field == nullptr) continue;  // a column the new layout dropped
        SCOPED_TRACE(columns[i].Name);
        table->Edit();
        // The stored value must be read before FillValue overwrites the field. Writing the
        // expected value through the same field puts it through the same conversions as the stored
        // one, so the two variants can be compared directly.
        const fw::Variant stored = field->Value();
        FillValue(*field, columns[i], row, int(i));
        EXPECT_TRUE(field->Value() == stored);
        // Drops the trial value, so the check leaves the row unchanged.
        table->Cancel();
      }
    }
  }

  // Proves that a failed migration put the old table back: the column count and sizes are those of
  // the old list, not of the schema, and the rows hold their values.
  void ExpectOldTable(const TOldLayout& old) {
    const std::vector<TSchemaColumn> columns = OldColumns(old);
    std::unique_ptr<TKORVALTable> table = Table(DatabaseOf(old.Folder), old.Table);
    table->ReadFieldDefs();
    ASSERT_EQ(table->TableFieldDefs().Count(), int(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(table->TableFieldDefs().Items(int(i))->Size(), columns[i].Size);
    }
    ExpectRowsKept(old);
  }

  void Run(TSchemaFolder folder) {
    if (folder == TSchemaFolder::Program) FMake->MkheadM();
    if (folder == TSchemaFolder::Data) FMake->MkTableA();
    if (folder == TSchemaFolder::Work) FMake->MkTableW();
  }
};

// Each check in MkheadM, MkTableA and MkTableW has an entry. The check for two sizes of 職印１ is
// listed with both for the data folder's Head, and with 6 alone for the work folder's. A new check
// needs an entry here to be covered.
const TOldLayout OLD_LAYOUTS[] = {
    {TSchemaFolder::Program, "HeadM", "PathName3", 0},
    {TSchemaFolder::Program, "Regist", "S1", 50},
    {TSchemaFolder::Data, "Mkamoku", "SNo", 0},
    {TSchemaFolder::Data, "kamoku", "SNo", 0},
    {TSchemaFolder::Data, "kamoku2", "FlgI", 0},
    {TSchemaFolder::Data, "Head", "職印１", 6},
    {TSchemaFolder::Data, "Head", "職印１", 8},
    {TSchemaFolder::Data, "BUMON", "S5", 0},
    {TSchemaFolder::Data, "zaisan", "kin1", 0},
    {TSchemaFolder::Data, "Head", "法人名", 40},
    {TSchemaFolder::Data, "Head", "image1", 0},
    {TSchemaFolder::Data, "Convkamoku2", "code", 0},
    {TSchemaFolder::Data, "Convkamoku", "FlgF", 0},
    {TSchemaFolder::Work, "TEKIYOU", "BMNFlg", 0},
    {TSchemaFolder::Work, "Head", "職印１", 6},
    {TSchemaFolder::Work, "Head", "法人名", 40},
    {TSchemaFolder::Work, "Head", "image1", 0},
    {TSchemaFolder::Work, "kamoku", "SNo", 0},
    {TSchemaFolder::Work, "Mkamoku", "SNo", 0},
    {TSchemaFolder::Work, "BUMON", "S5", 0},
};

TEST_F(MigrationTest, EachLayoutCheckCarriesAnOldTableIntoTheCurrentLayout) {
  MakeAll();
  for (const TOldLayout& old : OLD_LAYOUTS) {
    SCOPED_TRACE(std::string(old.Table) + " " + old.Column);
    // Replaces one table while the others stay current, so only the check under test can trigger a
    // migration.
    MakeOld(old);
    Run(old.Folder);
    EXPECT_TRUE(FSink.Shown.empty()) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
    ExpectLayout(old.Folder, *FindSchemaTable(old.Folder, old.Table));
    ExpectRowsKept(old);
    // XXXX is the name a table is set aside under during a migration; it must be gone after a
    // successful one.
    EXPECT_FALSE(Table(DatabaseOf(old.Folder), "XXXX")->Exists());
  }
}

// A failure at any step puts the old table back, rows and layout, names
// the table, and leaves no "XXXX" behind; the next run migrates.
TEST_F(MigrationTest, AFailureAtAnyStepLeavesTheOriginalTable) {
  MakeAll();
  const TOldLayout old{TSchemaFolder::Data, "Head", "法人名", 40};
  for (TMigrationStep failing :
       {TMigrationStep::SetAside, TMigrationStep::Create, TMigrationStep::CopyRow}) {
    SCOPED_TRACE(int(failing));
    // Each pass ends with a migrated table, so the old one is built anew.
    MakeOld(old);
    FSink.Shown.clear();
    // The lambda holds failing by reference, which is valid only within this pass; the hook is
    // cleared below before the next one.
    FMake->OnMigrationStep = [&](TMigrationStep step) {
      if (step == failing) throw std::runtime_error("injected");
    };
    FMake->MkTableA();
    // Head is tested by three checks, but only the one for 法人名 matches this old layout, so a
    // single migration fails and a single message appears.
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_NE(FSink.Shown[0].find("「Head」"), std::string::npos) << FSink.Shown[0];
    EXPECT_NE(FSink.Shown[0].find("injected"), std::string::npos);
    EXPECT_FALSE(Table(*FData, "XXXX")->Exists());
    ExpectOldTable(old);
    FMake->OnMigrationStep = nullptr;
    FMake->MkTableA();
    ExpectLayout(TSchemaFolder::Data, *FindSchemaTable(TSchemaFolder::Data, "Head"));
    ExpectRowsKept(old);
  }
}

// A "XXXX" left by a cut-off migration may hold a table's only rows: it is
// never deleted, and the migration waits until it has been looked at.
TEST_F(MigrationTest, ALeftOverSavedCopyIsNeverDeleted) {
  MakeAll();
  const TOldLayout old{TSchemaFolder::Data, "zaisan", "kin1", 0};
  MakeOld(old);
  // Imitates a migration cut off after the table was set aside: the two rows now exist only under
  // XXXX.
  Table(*FData, "zaisan")->RenameTable("XXXX");
  FMake->MkTableA();  // creates an empty "zaisan" in the current layout
  // A second old table is needed to make a migration due again, since the empty one just created
  // passes the check.
  MakeOld(old);
  FSink.Shown.clear();
  FMake->MkTableA();
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_NE(FSink.Shown[0].find("「XXXX」"), std::string::npos);
  std::unique_ptr<TKORVALTable> saved = Table(*FData, "XXXX");
  saved->Open();
  EXPECT_EQ(saved->RecordCount(), 2);
  ExpectOldTable(old);
}

TEST_F(MakeTableTest, LaterColumnsAreAddedAtTheEndKeepingTheRows) {
  MakeAll();
  // An account table (no layout check) and a "kamoku3" of the layouts
  // before the additions.
  Table(*FData, "Mkamoku2")->DeleteTable();
  // Four columns plus FlgM, FlgN and FlgP give seven, so FlgM has index 4 and FlgP index 6. The
  // other columns of the schema stay absent, because only the later flags are added.
  FData->Execute(
      "CREATE TABLE \"Mkamoku2\" (\"B_ID\" SMALLINT, \"SNo\" INTEGER, \"科目名\" VARCHAR(40), "
      "\"FlgA\" SMALLINT, PRIMARY KEY (\"B_ID\", \"SNo\"))");
  FData->Execute("INSERT INTO \"Mkamoku2\" VALUES (1, 7, '現金', 3)");
  Table(*FWork, "kamoku3")->DeleteTable();
  FWork->Execute(
      "CREATE TABLE \"kamoku3\" (\"ID\" INTEGER, \"科目名\" VARCHAR(40), PRIMARY KEY (\"ID\"))");
  FMake->MkTableA();
  FMake->MkTableW();
  EXPECT_TRUE(FSink.Shown.empty());
  std::unique_ptr<TKORVALTable> accounts = Table(*FData, "Mkamoku2");
  accounts->Open();
  ASSERT_EQ(accounts->FieldCount(), 7);
  EXPECT_EQ(accounts->Fields(4)->FieldName(), "FlgM");
  EXPECT_EQ(accounts->Fields(6)->FieldName(), "FlgP");
  EXPECT_EQ(accounts->Fields(6)->DataType(), fw::TFieldType::ftInteger);
  EXPECT_EQ(accounts->FieldByName("科目名")->AsString(), "現金");
  EXPECT_EQ(accounts->FieldByName("FlgA")->AsInteger(), 3);
  std::unique_ptr<TKORVALTable> kamoku3 = Table(*FWork, "kamoku3");
  kamoku3->ReadFieldDefs();
  ASSERT_EQ(kamoku3->TableFieldDefs().Count(), 5);
  EXPECT_EQ(kamoku3->TableFieldDefs().Items(4)->Name(), "FlgM");
  EXPECT_EQ(kamoku3->TableFieldDefs().Items(4)->DataType(), fw::TFieldType::ftSmallint);
}

TEST_F(MakeTableTest, TaxRatesAreSeededOnlyIntoAnEmptyTable) {
  FMake->MkTableA();
  std::unique_ptr<TKORVALTable> rates = Table(*FData, "syohizei");
  rates->Open();
  ASSERT_EQ(rates->RecordCount(), 15);
  struct TRow {
    int ID;
    const char* Name;
    double Rate;
    int Kubun;
    double P1, P2, P3, P4;
  };
  // The samples take the first and last class of one rate and one class of each other rate: ID 12
  // is 10 + kubun 2, and 21 is 20 + kubun 1.
  const TRow rows[] = {{0, "非課税科目", 1.05, 0, 105, 4, 25, 100},
                       {4, "使途不特定の特定収入", 1.05, 4, 105, 4, 25, 100},
                       {12, "課税個別対応科目", 1.08, 2, 108, 6.3, 17, 63},
                       {21, "課税科目", 1.1, 1, 110, 7.8, 22, 78}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.ID);
    ASSERT_TRUE(rates->FindKey({fw::Variant(int32_t(row.ID))}));
    EXPECT_EQ(rates->FieldByName("zeimei")->AsString(), row.Name);
    EXPECT_DOUBLE_EQ(rates->FieldByName("zeiritu")->AsFloat(), row.Rate);
    EXPECT_EQ(rates->FieldByName("kubun")->AsInteger(), row.Kubun);
    EXPECT_DOUBLE_EQ(rates->FieldByName("P1")->AsFloat(), row.P1);
    EXPECT_DOUBLE_EQ(rates->FieldByName("P2")->AsFloat(), row.P2);
    EXPECT_DOUBLE_EQ(rates->FieldByName("P3")->AsFloat(), row.P3);
    EXPECT_DOUBLE_EQ(rates->FieldByName("P4")->AsFloat(), row.P4);
    EXPECT_TRUE(rates->FieldByName("P5")->IsNull());
    EXPECT_TRUE(rates->FieldByName("S1")->IsNull());
  }
  // A table that holds any row is never seeded again.
  rates->First();
  while (rates->RecordCount() > 1) rates->Delete();
  // The row left over is enough for IsEmpty to be false, so the run between Close and Open must
  // add nothing.
  rates->Close();
  FMake->MkTableA();
  rates->Open();
  EXPECT_EQ(rates->RecordCount(), 1);
}

TEST_F(MakeTableTest, AttributeFixUpSetsFlgAFromFlgG) {
  FMake->MkTableA();
  struct TCase {
    const char* FlgG;
    int FlgA;  // after; 5 stands for "left alone"
  };
  const TCase cases[] = {{"112", 0}, {"122", 0}, {"132", 0}, {"111", 8}, {"141", 8},
                         {"121", 6}, {"131", 6}, {"113", 5}, {"0", 5}};
  for (const char* name : {"kamoku", "Mkamoku"}) {
    std::unique_ptr<TKORVALTable> table = Table(*FData, name);
    table->Open();
    int code = 0;
    for (const TCase& c : cases) {
      table->Append();
      // B_ID belongs to the key of Mkamoku and does not exist in kamoku.
      if (std::string(name) == "Mkamoku") table->FieldByName("B_ID")->SetAsInteger(1);
      // The counter gives each case its own code, "1" to "9", and the second loop counts the same
      // way to find the row again.
      table->FieldByName("code")->SetAsString(std::to_string(++code));
      // Stored as a number, while CnvFlgA compares the text of the field, so 112 has to read back
      // as "112".
      table->FieldByName("FlgG")->SetAsInteger(std::stoi(c.FlgG));
      // No rule yields 5, so a 5 after the run means that the row was left alone.
      table->FieldByName("FlgA")->SetAsInteger(5);
      table->Post();
    }
  }
  FMake->CnvFlgA();
  for (const char* name : {"kamoku", "Mkamoku"}) {
    std::unique_ptr<TKORVALTable> table = Table(*FData, name);
    table->Open();
    int code = 0;
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.FlgG);
      ASSERT_TRUE(table->Locate("code", fw::Variant(std::to_string(++code)), {}));
      EXPECT_EQ(table->FieldByName("FlgA")->AsInteger(), c.FlgA);
    }
  }
}

}  // namespace
}  // namespace app
