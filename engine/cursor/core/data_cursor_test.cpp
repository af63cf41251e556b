// The cursor core and its record reading: lifecycle, names, guards and their
// error texts, field lists and mappings, change detection, field values,
// definition look-ups, the ends of an order and positioning on another
// cursor's record.

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/testing/cursor_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/expr/testing/exp_test_records.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

using testing::Field;
using testing::Int32Bytes;
using testing::Raised;
using testing::TFakeDirectory;
using testing::TFakeIndex;
using testing::TFakeTable;
using testing::TRaised;

// ID integer, Name string(10), Flag boolean, Code fixed string(6), Seq
// auto-increment.
std::vector<TFieldDefinition> TableFields() {
  // A field's number is its place here, counted from 1, and the tests rely on it: ID is 1, Name 2,
  // Flag 3, Code 4, Seq 5. Inserting or reordering a field shifts the index definitions below and
  // the literal field numbers in the tests. With five fields, 6 is the first number that names
  // nothing, until a mapping appends expression fields there.
  return {Field("ID", DATATYPE_INTEGER), Field("Name", DATATYPE_STRING, 10),
          Field("Flag", DATATYPE_BOOLEAN), Field("Code", DATATYPE_STRING, 6, SUBTYPE_FIXEDCHAR),
          Field("Seq", DATATYPE_INTEGER, 0, SUBTYPE_AUTOINC)};
}

std::vector<uint8_t> Text(const std::string& text) { return testing::TextBytes(text, true); }

// Each test gets its own fake directory and fake table from the base class. FTable plays the
// shared table and is changed directly to act as another writer, while FDirectory counts opens,
// closes, registered cursors and transaction checks. Open() makes a cursor on that table, so
// several cursors in one test share the same records.
class CursorCore : public testing::FakeCursorTest<> {
protected:
  // The braces name the key fields by number: ByName is keyed on field 2 (Name) and ByID on field
  // 1 (ID). Tests that pick an order by position use 1 and 2 for these, besides the primary index
  // and the physical order.
  CursorCore()
      : FakeCursorTest(TableFields(), {TFakeIndex{"ByName", {2}, false, false, {}},
                                       TFakeIndex{"ByID", {1}, true, false, {}}}) {}

  // Returns the record number the table gave, 1 for the first record added and counting up from
  // there. Flag gets no value and Seq gets ten times the ID, so Add(7, "Seven") stores Code "AB"
  // and Seq 70. Tests that expect a blank Seq depend on it being filled here.
  int32_t Add(int32_t id, const std::string& name) {
    return FTable.AddRecord({Int32Bytes(id), Text(name), {}, Text("AB"), Int32Bytes(id * 10)});
  }
};

// The setter strips folder and extension, then limits the name to 60 bytes. In the last case 59
// letters and a two-byte character make 61 bytes; a cut at 60 would leave half a character, so the
// whole character goes and 59 bytes remain.
TEST_F(CursorCore, TableNameKeepsTheBareNameCutTo60Bytes) {
  TDataCursor cursor(FDirectory);
  EXPECT_EQ(FDirectory.FCursors, 1);
  cursor.Naming().SetTableName("\\books\\2024\\kamoku.dat");
  EXPECT_EQ(cursor.TableName(), "kamoku");
  cursor.Naming().SetTableName(std::string(70, 'k'));
  EXPECT_EQ(cursor.TableName(), std::string(60, 'k'));
  // A double-byte character across byte 60 is not split.
  cursor.Naming().SetTableName(std::string(59, 'k') + "\x89\xC8");
  EXPECT_EQ(cursor.TableName(), std::string(59, 'k'));
}

// The end flags differ from those of an empty table: with records present, a fresh cursor is at
// BOF but not at EOF. The directory's record of the last open shows which name and mode flags the
// cursor passed on.
TEST_F(CursorCore, OpenStandsBeforeTheFirstRecordOfThePrimaryIndex) {
  Add(5, "B");
  Add(3, "A");
  auto cursor = Open();
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->Indexes().IndexPos(), PRIMARY_INDEX_POS);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  EXPECT_EQ(cursor->Counts().RecordCount(), 2);
  EXPECT_EQ(FDirectory.FLastOpen.TableName, "kamoku");
  EXPECT_TRUE(FDirectory.FLastOpen.Mode.DoHeaderChecks);

  // Opening with SourceTable set starts in physical record order instead of the primary index.
  // Tests of live results depend on this.
  TCursorMode source;
  source.SourceTable = true;
  EXPECT_EQ(Open(source)->Indexes().IndexPos(), PHYSICAL_ORDER_POS);
}

// The directory's close counter shows that the table is given back once per open. A second
// CloseCursor finds the cursor closed and leaves the count at 1; after the reopen the destructor
// closes again, which makes it 2, and also unregisters the cursor.
TEST_F(CursorCore, CloseGivesTheTableBackAndTheCursorCanReopen) {
  auto cursor = Open();
  cursor->CloseCursor(true);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(FDirectory.FCloses, 1);
  EXPECT_TRUE(FDirectory.FLastClose.FreeIfTemporary);
  // Closing clears the field list as well, so a closed cursor reports no fields until the next
  // open builds the list again.
  EXPECT_EQ(cursor->FieldCount(), 0);
  cursor->CloseCursor(true);
  EXPECT_EQ(FDirectory.FCloses, 1);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FieldCount(), 5);
  cursor.reset();
  EXPECT_EQ(FDirectory.FCloses, 2);
  EXPECT_EQ(FDirectory.FCursors, 0);
}

// Order matters: SetDataTable must come before OpenCursor(true), because an open with that flag
// does not ask the directory for a table. FOpens staying at 0 proves that no request was made,
// while the field list is still built from the table that was handed in.
TEST_F(CursorCore, TableCreationOpensOnTheTableItHasMade) {
  TDataCursor cursor(FDirectory);
  cursor.Naming().SetTableName("kamoku");
  cursor.SetDataTable(&FTable);
  cursor.OpenCursor(true);
  EXPECT_TRUE(cursor.IsOpen());
  EXPECT_EQ(FDirectory.FOpens, 0);
  EXPECT_EQ(cursor.FieldCount(), 5);
}

// A callback does not survive a close, so whoever reopens a cursor has to install it again. The
// second LogMessage runs with no function set and must simply do nothing, which the unchanged size
// of the vector shows.
TEST_F(CursorCore, ClosingClearsTheCallbacks) {
  auto cursor = Open();
  std::vector<std::string> logged;
  // The lambda captures nothing and reaches the vector through the client pointer stored beside
  // it. That pointer is not owned, so `logged` has to live for as long as the callback is
  // installed.
  cursor->Callbacks().Log = {[](void* client, std::string_view text) {
                               static_cast<std::vector<std::string>*>(client)->emplace_back(text);
                               return true;
                             },
                             &logged};
  cursor->LogMessage("Record 3 is damaged");
  EXPECT_EQ(logged, std::vector<std::string>{"Record 3 is damaged"});
  cursor->CloseCursor(true);
  cursor->OpenCursor();
  cursor->LogMessage("not logged");
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(cursor->Callbacks().Log.Function, nullptr);
}

// A directory built on a null table has nothing to hand out, so the open raises KORVAL_OSENOENT.
// The cursor must come out closed, not half open, and the error must reach the caller.
TEST_F(CursorCore, FailedOpenLeavesTheCursorClosed) {
  TFakeDirectory missing(nullptr);
  TDataCursor cursor(missing);
  cursor.Naming().SetTableName("kamoku");
  EXPECT_EQ(Raised([&] { cursor.OpenCursor(); }).Code, KORVAL_OSENOENT);
  EXPECT_FALSE(cursor.IsOpen());
}

TEST_F(CursorCore, GuardsRaiseTheirErrorsNamingTheTable) {
  auto cursor = Open();
  // All cases run on one open, non-exclusive cursor, and each call must raise before it changes
  // anything the later cases need. SetTableName("other") is refused on an open cursor, for
  // example, so the following messages still name 'kamoku'. A bad index position is reported in
  // the place of a name, as '7'.
  const struct {
    std::function<void()> Call;
    int32_t Code;
    const char* Text;
  } cases[] = {
      {[&] { cursor->Guards().CheckExclusive(); }, KORVAL_NEEDEXCLACCESS,
       "The table 'kamoku' must be opened exclusively"},
      {[&] { cursor->Guards().CheckNotOpen(); }, KORVAL_TABLEOPEN,
       "The table 'kamoku' is already in use"},
      {[&] { cursor->Naming().SetTableName("other"); }, KORVAL_TABLEOPEN,
       "The table 'kamoku' is already in use"},
      {[&] { cursor->Indexes().SetIndexName("Nope"); }, KORVAL_INVALIDINDEXNAME,
       "Invalid secondary index name 'Nope' specified for the table 'kamoku'"},
      {[&] { cursor->Indexes().SetIndexPos(7); }, KORVAL_INVALIDINDEXNAME,
       "Invalid secondary index name '7' specified for the table 'kamoku'"},
      {[&] { cursor->Definitions().GetFieldDefinitionByPos(6); }, KORVAL_OUTOFRANGE,
       "Invalid field number or name '6' specified for the table 'kamoku'"},
      {[&] { cursor->Definitions().GetFieldDefinitionByName("Missing"); }, KORVAL_OUTOFRANGE,
       "Invalid field number or name 'Missing' specified for the table 'kamoku'"},
  };
  // The expected text is searched for inside the message instead of compared with the whole of it,
  // so wording around it may differ. The code must match exactly.
  for (const auto& c : cases) {
    const TRaised raised = Raised(c.Call);
    EXPECT_EQ(raised.Code, c.Code) << c.Text;
    EXPECT_NE(raised.Message.find(c.Text), std::string::npos) << raised.Message;
  }
  // The passing side of the guards: these calls return without raising. The exclusive mode is
  // assigned between close and reopen, since mode flags may change only while the cursor is
  // closed.
  cursor->Guards().CheckNotReadOnly();
  TCursorMode exclusive;
  exclusive.Exclusive = true;
  cursor->CloseCursor(true);
  cursor->Mode() = exclusive;
  cursor->OpenCursor();
  cursor->Guards().CheckExclusive();
}

// The restriction comes from the table, not from the mode the caller chose: the open copies it
// into the cursor's own ReadOnly flag. CheckNotReadOnly then refuses with an access error.
TEST_F(CursorCore, ReadOnlyTableMakesTheCursorReadOnly) {
  FTable.SetReadOnly(false, true);
  auto cursor = Open();
  EXPECT_TRUE(cursor->Mode().ReadOnly);
  EXPECT_TRUE(cursor->MarkedReadOnly());
  const TRaised raised = Raised([&] { cursor->Guards().CheckNotReadOnly(); });
  EXPECT_EQ(raised.Code, KORVAL_OSEACCES);
  EXPECT_NE(raised.Message.find("Access denied to table or backup file 'kamoku'"),
            std::string::npos);
}

// The error name replaces the table name in messages only; it is not used to open anything. It is
// set after the open on purpose, because the index pages hold names of their own that must follow
// a later change. The second setting brings the table's own name back there too.
TEST_F(CursorCore, ErrorTableNameStandsInErrors) {
  auto cursor = Open();
  cursor->Naming().SetErrorTableName("Result");
  EXPECT_EQ(cursor->Naming().GetProperTableName(), "Result");
  EXPECT_NE(Raised([&] { cursor->Guards().CheckExclusive(); }).Message.find("'Result'"),
            std::string::npos);
  // The index pages' errors too, however the name came after the open.
  EXPECT_EQ(cursor->Pages().ErrorNames().TableName, "Result");
  cursor->Naming().SetErrorTableName("");
  EXPECT_EQ(cursor->Pages().ErrorNames().TableName, "kamoku");
}

TEST_F(CursorCore, CheckTransactionSkipsPureResultSets) {
  auto cursor = Open();
  cursor->Guards().CheckTransaction();
  EXPECT_EQ(FDirectory.FTransactionChecks, 1);
  // ResultSet without SourceTable describes a result that is no live view of a table. Its check
  // returns without asking the directory, so the counter stays at the 1 left by the ordinary
  // cursor.
  TCursorMode result;
  result.ResultSet = true;
  Open(result)->Guards().CheckTransaction();
  EXPECT_EQ(FDirectory.FTransactionChecks, 1);
}

// An origin "table.field" longer than its 100 bytes is cut between
// characters: a two-byte character across the limit goes whole.
TEST(CursorFieldOrigins, AreCutToTheirWidthBetweenCharacters) {
  // The table name and the dot take 61 of the 100 bytes, which leaves 39 for the field. A field of
  // 37 letters and one two-byte character fits exactly; with 38 letters the character would end at
  // byte 101, so it is dropped whole and the origin has 99 bytes. The character's second byte,
  // 0x5c, equals an ASCII backslash, so a scan by single bytes could misread it.
  const std::string table(60, 't');
  const struct {
    std::string field;
    std::string origin;
  } cases[] = {
      {"Name", table + ".Name"},
      {std::string(39, 'f'), table + "." + std::string(39, 'f')},
      {std::string(37, 'f') + "\x95\x5c", table + "." + std::string(37, 'f') + "\x95\x5c"},
      {std::string(38, 'f') + "\x95\x5c", table + "." + std::string(38, 'f')},
      {std::string(39, 'f') + "gg", table + "." + std::string(39, 'f')},
  };
  for (const auto& c : cases) {
    TFieldDefinition field = Field(c.field.c_str(), DATATYPE_INTEGER);
    field.FieldNum = 1;
    TCursorFields fields;
    fields.Build({&field, 1}, 5, {table, "\\books\\"}, false, false);
    EXPECT_EQ(fields.All()[0].FieldOrigin, c.origin) << c.field;
  }
}

// A field list built, cleared (the cursor closed) and built again is the
// list a fresh build makes of the second inputs, whichever of them changed
// and whatever was done to the list in between; built from the same inputs
// it is the list it was. The list is built twice first, as a cursor opened
// again builds it, so that it keeps its inputs.
TEST(CursorFieldList, ABuildAgainEqualsAFreshBuildOfItsInputs) {
  // Holds one value for each argument of Build, so that a case can change a single input and leave
  // the others as they were. RecordLength is 0 until laidOut computes it.
  struct TInputs {
    std::vector<TFieldDefinition> Fields = TableFields();
    uint16_t RecordLength = 0;
    TFieldOrigins Origins{"kamoku", "\\books\\"};
    bool ResultSet = false;
    bool SourceTable = false;
  };
  // Brings the field layout and the record length back into agreement after a change to the
  // fields. The argument is a copy, so `in = laidOut(in)` can read and replace the same object.
  const auto laidOut = [](TInputs inputs) {
    LayOutFields(inputs.Fields);
    inputs.RecordLength = static_cast<uint16_t>(ComputeRecordLength(inputs.Fields));
    return inputs;
  };
  const auto build = [](TCursorFields& list, const TInputs& in) {
    list.Build(in.Fields, in.RecordLength, in.Origins, in.ResultSet, in.SourceTable);
  };
  const TInputs first = laidOut({});
  // Change alters the inputs of the second build, and Touch alters the list itself between the
  // builds. Touch does nothing by default; the cases that use it leave the inputs alone, so their
  // list must come back exactly as first built.
  const struct {
    const char* Name;
    std::function<void(TInputs&)> Change;                      // of the inputs
    std::function<void(TCursorFields&)> Touch = [](auto&) {};  // of the list, while built
  } cases[] = {
      {"nothing", [](TInputs&) {}},
      {"a field renamed", [](TInputs& in) { in.Fields[1].FieldName = "Title"; }},
      {"a field widened",
       [&](TInputs& in) {
         // A longer Name moves the fields behind it and lengthens the record, so the layout has to
         // be computed again. Without that step the inputs would contradict each other and the
         // case would test something a table cannot deliver.
         in.Fields[1].Length = 20;
         in = laidOut(in);
       }},
      {"a field added",
       [&](TInputs& in) {
         // Inserting at the front changes the place of every existing field, so a list that reused
         // kept entries by position would show up here.
         in.Fields.insert(in.Fields.begin(), Field("Added", DATATYPE_INTEGER));
         in = laidOut(in);
       }},
      {"a field dropped",
       [&](TInputs& in) {
         // Removes Seq, the only auto-increment field, and shortens the record.
         in.Fields.pop_back();
         in = laidOut(in);
       }},
      {"a default given", [](TInputs& in) { in.Fields[2].Default = "True"; }},
      {"a field's place looked up", [](TInputs& in) { in.Fields[3].FieldPos = 4; }},
      {"the record longer", [](TInputs& in) { ++in.RecordLength; }},
      {"the table renamed", [](TInputs& in) { in.Origins.TableName = "kamoku2"; }},
      {"the folder moved", [](TInputs& in) { in.Origins.DatabaseOrigin = "\\books\\2025\\"; }},
      {"a result set", [](TInputs& in) { in.ResultSet = true; }},
      {"a source result set",
       [](TInputs& in) {
         in.ResultSet = true;
         in.SourceTable = true;
       }},
      {"a field of the list changed", [](TInputs&) {},
       [](TCursorFields& list) { list.ChangeByPos(2)->FieldName = "Changed"; }},
      {"the list mapped", [](TInputs&) {},
       [](TCursorFields& list) {
         // Takes all fields except the last, so the list is one entry shorter than its inputs when
         // it is built again. The rebuild must restore the missing entry as well as the order.
         std::vector<TFieldDefinition> mapping(list.All().begin(), list.All().end() - 1);
         list.SetMapping(mapping);
       }},
      {"the list mapped by default", [](TInputs&) {},
       [](TCursorFields& list) {
         list.SetDefaultMapping({"other", "\\other\\"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts from a copy of the first inputs, so only what the case names differs. `fresh` is
    // built once, by a list with no history, and is the measure for both rounds below.
    TInputs second = first;
    c.Change(second);
    TCursorFields fresh;
    build(fresh, second);
    // Built again while cleared (a reopen), and while built (a refresh).
    for (const bool cleared : {true, false}) {
      TCursorFields list;
      build(list, first);
      list.Clear();
      build(list, first);  // built again: its inputs are kept from now on
      c.Touch(list);
      // With `cleared` the list goes through the empty state before the second inputs arrive;
      // without it, Build must replace a list that is still filled and perhaps mapped or edited.
      // Both ways have to end in the same result.
      if (cleared) list.Clear();
      build(list, second);
      EXPECT_TRUE(std::ranges::equal(list.All(), fresh.All())) << cleared;
      EXPECT_EQ(list.RecordSize(), fresh.RecordSize());
      EXPECT_EQ(list.HasDefaultValues(), fresh.HasDefaultValues());
      // And once more from the same inputs.
      list.Clear();
      // This build repeats the inputs of the one before, so a list that reuses its kept result
      // must have kept the second inputs and not the first.
      build(list, second);
      EXPECT_TRUE(std::ranges::equal(list.All(), fresh.All())) << cleared;
    }
  }
}

// Look-ups by name ignore case and surrounding blanks: " name " finds Name and "CODE" finds Code.
// The origin entries record where a field came from, here the second field of kamoku in its
// folder, and they are filled for a plain table cursor too.
TEST_F(CursorCore, FieldListCarriesOriginsAndSummaries) {
  auto cursor = Open();
  const TFieldDefinition& name = cursor->Definitions().GetFieldDefinitionByName(" name ");
  EXPECT_EQ(name.FieldOrigin, "kamoku.Name");
  EXPECT_EQ(name.OriginFieldNum, 2);
  EXPECT_EQ(name.FieldDatabaseOrigin, "\\books\\2024\\");
  EXPECT_TRUE(cursor->Fields().HasAutoIncFields());
  EXPECT_FALSE(cursor->Fields().HasValidityChecks());
  EXPECT_TRUE(cursor->Definitions().FieldExists("CODE"));
  EXPECT_FALSE(cursor->Definitions().FieldExists("Other"));
  EXPECT_EQ(cursor->Definitions().GetPhysicalFieldDefinitionForFieldName("Code")->FieldName,
            "Code");
}

TEST_F(CursorCore, ExpressionFieldsLieBehindTheTableRecord) {
  auto cursor = Open();
  const uint16_t length = FTable.RecordLength();
  std::vector<TFieldDefinition> mapping(FTable.Fields().begin(), FTable.Fields().end());
  // Appending to the five table fields makes E1 field 6 and E2 field 7. Neither gets an expression
  // here, as only their place in the record and the write rule are tested.
  TFieldDefinition e1 = Field("E1", DATATYPE_STRING, 10);
  e1.DataSize = 10;
  e1.ExpressionField = true;
  TFieldDefinition e2 = Field("E2", DATATYPE_INTEGER);
  e2.DataSize = 4;
  e2.ExpressionField = true;
  mapping.push_back(e1);
  mapping.push_back(e2);
  cursor->Definitions().SetFieldMapping(mapping);
  // Each expression field takes its data size and one byte more: 10 + 1 = 11 for E1 and 4 + 1 = 5
  // for E2, 16 in all behind the table's record. E1 starts at the table's record length and E2 11
  // bytes later.
  EXPECT_EQ(cursor->RecordSize(), length + 11 + 5);
  EXPECT_EQ(cursor->Definitions().GetFieldDefinitionByName("E1").Offset, length);
  EXPECT_EQ(cursor->Definitions().GetFieldDefinitionByName("E2").Offset, length + 11);
  // A second mapping lays the fields out afresh.
  cursor->Definitions().SetFieldMapping(mapping);
  // The total is still 16 bytes beyond the table's record. Had the second mapping been laid out
  // behind the first, it would be 32, and buffers sized by RecordSize would keep growing.
  EXPECT_EQ(cursor->RecordSize(), length + 16);

  // Expression fields change only when the writer asks for it.
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  const auto seven = Int32Bytes(7);
  // Without the last argument the write is dropped silently: no error is raised and the field
  // still reads as blank. A null value pointer in GetField asks for the blank state alone.
  cursor->Values().PutField(7, record.data(), seven.data());
  bool blank = false;
  cursor->Values().GetField(7, record.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  cursor->Values().PutField(7, record.data(), seven.data(), true);
  cursor->Values().GetField(7, record.data(), nullptr, blank);
  EXPECT_FALSE(blank);
}

TEST_F(CursorCore, ExpressionFieldsFollowTheFieldsTheyAreComputedFrom) {
  Add(5, "Five");
  Add(7, "Seven");
  auto cursor = Open();
  // The expression's columns are numbered as the table's fields.
  testing::TTestRecord columns;
  // Columns are added in the table's field order, so ID becomes 1 and Name 2, the numbers the
  // parsed expressions will use to read the record. Their values here are only placeholders for
  // parsing.
  columns.Add("ID", testing::Int(0));
  columns.Add("Name", testing::Text(""));
  const TExpTreePtr twice = testing::ParseChecked("ID * 2", &columns, false);
  const TExpTreePtr upper = testing::ParseChecked("UPPER(Name)", &columns, false);
  std::vector<TFieldDefinition> mapping(FTable.Fields().begin(), FTable.Fields().end());
  TFieldDefinition e1 = Field("Twice", DATATYPE_INTEGER);
  e1.DataSize = 4;
  e1.ExpressionField = true;
  // The definition holds a bare pointer to the expression tree, which `twice` still owns. The
  // trees must therefore live for as long as the cursor may compute these fields.
  e1.ExpressionTokens = twice.get();
  TFieldDefinition e2 = Field("Upper", DATATYPE_STRING, 10);
  e2.DataSize = 11;
  e2.ExpressionField = true;
  e2.ExpressionTokens = upper.get();
  mapping.push_back(e1);
  mapping.push_back(e2);
  cursor->Definitions().SetFieldMapping(mapping);

  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  std::vector<uint8_t> value(16, 0);
  bool blank = true;
  // Reading a record fills the computed fields as well as the stored ones. ID 5 gives 10 and Name
  // "Five" gives "FIVE"; the next record, with ID 7, must give 14 and not the value left in the
  // buffer.
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  cursor->Values().GetField(6, record.data(), value.data(), blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(DecodeFixed32(value.data()), 10u);
  cursor->Values().GetField(7, record.data(), value.data(), blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(value.data()), "FIVE");
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  cursor->Values().GetField(6, record.data(), value.data(), blank);
  EXPECT_EQ(DecodeFixed32(value.data()), 14u);

  // Writing a field recomputes them; a blank source gives a blank result.
  cursor->Values().PutField(1, record.data(), Int32Bytes(21).data());
  cursor->Values().GetField(6, record.data(), value.data(), blank);
  EXPECT_EQ(DecodeFixed32(value.data()), 42u);
  // A null value makes ID blank. The product then turns blank too, instead of keeping 42 or being
  // computed from zero.
  cursor->Values().PutField(1, record.data(), nullptr);
  cursor->Values().GetField(6, record.data(), value.data(), blank);
  EXPECT_TRUE(blank);
}

TEST_F(CursorCore, FieldValuesFollowTheWritingRules) {
  auto cursor = Open();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  std::vector<uint8_t> value(16, 0);
  bool blank = false;
  // Clears the value buffer first, so bytes from a longer text of an earlier case cannot pass for
  // a result. It also sets `blank` through the captured reference, so it has to run before `blank`
  // is checked.
  const auto readText = [&](uint16_t field) {
    std::fill(value.begin(), value.end(), uint8_t{0});
    cursor->Values().GetField(field, record.data(), value.data(), blank);
    return std::string(reinterpret_cast<const char*>(value.data()));
  };
  // The same record is written over and over, so each case also shows that nothing of the previous
  // value remains. In the last case 9 digits and a two-byte character make 11 bytes for a field of
  // 10; the cut falls inside the character, so only the 9 digits are stored.
  const struct {
    uint16_t Field;
    std::string Given;
    std::string Stored;
    bool Blank;
  } cases[] = {
      {2, "abc  ", "abc", false},                    // trailing blanks go
      {4, "ab  ", "ab  ", false},                    // fixed-length keeps them
      {2, "", "", true},                             // empty is blank
      {2, "   ", "", true},                          // blanks only: blank
      {2, "0123456789AB", "0123456789", false},      // cut to the field's length
      {2, "012345678\x89\xC8", "012345678", false},  // never half a character
  };
  for (const auto& c : cases) {
    cursor->Values().PutField(c.Field, record.data(), Text(c.Given).data());
    EXPECT_EQ(readText(c.Field), c.Stored) << c.Given;
    EXPECT_EQ(blank, c.Blank) << c.Given;
  }
  // A boolean value is two bytes with the low byte first. Any non-zero input is stored as true, so
  // 5 reads back as 1; a null input makes the field blank, and reading it then delivers 0.
  const uint8_t five[2] = {5, 0};
  cursor->Values().PutField(3, record.data(), five);
  cursor->Values().GetField(3, record.data(), value.data(), blank);
  EXPECT_EQ(DecodeFixed16(value.data()), 1);
  cursor->Values().PutField(3, record.data(), nullptr);
  cursor->Values().GetField(3, record.data(), value.data(), blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(DecodeFixed16(value.data()), 0);

  // The RecordID pseudo-field reads the system bytes and is never written.
  PutRecordID(42, record.data());
  // Field 65535 stands outside the field list. Reading it delivers the record's ID from the system
  // bytes, while a write is ignored without an error, so the ID stays 42 after an attempt to store
  // 9.
  cursor->Values().GetField(65535, record.data(), value.data(), blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(DecodeFixed32(value.data()), 42u);
  const auto other = Int32Bytes(9);
  cursor->Values().PutField(65535, record.data(), other.data());
  EXPECT_EQ(GetRecordID(record.data()), 42);
}

// A number that names no field of the list (0, one past the last, the
// highest before the pseudo-fields) is refused by writes and reads alike,
// and the record keeps its bytes.
TEST_F(CursorCore, FieldNumbersOutsideTheListAreRefused) {
  auto cursor = Open();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  // Gives the record some content before the snapshot, so a refused write that cleared or
  // overwrote bytes would be noticed.
  cursor->Values().PutField(1, record.data(), Int32Bytes(7).data());
  const std::vector<uint8_t> before = record;
  const auto value = Int32Bytes(9);
  std::vector<uint8_t> read(16, 0);
  bool blank = false;
  // A null value is tried as well as a real one, because making a field blank is also a write and
  // must pass the same check. With five fields 6 is one past the end.
  for (const uint16_t number : {uint16_t{0}, uint16_t{6}, uint16_t{65533}}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Raised([&] { cursor->Values().PutField(number, record.data(), value.data()); }).Code,
              KORVAL_OUTOFRANGE);
    EXPECT_EQ(Raised([&] { cursor->Values().PutField(number, record.data(), nullptr); }).Code,
              KORVAL_OUTOFRANGE);
    EXPECT_EQ(
        Raised([&] { cursor->Values().GetField(number, record.data(), read.data(), blank); }).Code,
        KORVAL_OUTOFRANGE);
    EXPECT_EQ(record, before);
  }
}

TEST_F(CursorCore, EmptyTableHasNoCurrentRecord) {
  auto cursor = Open();
  // The buffer starts filled with 0xAA so that the later count of zero bytes proves it was
  // cleared. A caller who ignores the return code thus finds an empty record, not stale data.
  std::vector<uint8_t> record(cursor->RecordSize(), 0xAA);
  // Both ends hold at once in an empty order, and this is the only state here in which they do.
  // Asking for the current record gives KORVAL_NOCURRREC, whereas a move forward gives KORVAL_EOF.
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->Counts().RecordCount(), 0);
  EXPECT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), KORVAL_NOCURRREC);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), KORVAL_EOF);
  EXPECT_EQ(std::count(record.begin(), record.end(), 0), record.size());
  EXPECT_EQ(cursor->Navigation().CloneCurrentRecord(record.data()), KORVAL_NOCURRREC);
  EXPECT_FALSE(cursor->Navigation().SetToRecordNumber(1));
}

TEST_F(CursorCore, EndsOfTheOrderAreReturnCodes) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  EXPECT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), KORVAL_BOF);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  // A null buffer moves the cursor without delivering a record. The next call therefore runs past
  // record 2 and reports EOF.
  EXPECT_EQ(cursor->Navigation().GetNextRecord(nullptr), 0);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), KORVAL_EOF);
  EXPECT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), KORVAL_EOF);
  // From behind the end, one step back lands on the last record, not on the one before it.
  EXPECT_EQ(cursor->Navigation().GetPriorRecord(record.data()), 0);
  EXPECT_EQ(GetRecordID(record.data()), 2);
  EXPECT_EQ(GetRecordNo(record.data()), 2);
  // A number outside the order still moves the cursor: 0 leaves it before the first record and 3,
  // one past the last, behind the end. A caller who gets false must not expect the old position.
  EXPECT_FALSE(cursor->Navigation().SetToRecordNumber(0));
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->Navigation().SetToRecordNumber(3));
  EXPECT_TRUE(cursor->IsEOF());
}

TEST_F(CursorCore, CloneCopiesValuesButNotTheAutoIncrementOrSystemBytes) {
  Add(7, "Seven");
  auto cursor = Open();
  cursor->Navigation().GetNextRecord(nullptr);
  // The 0xEE fill makes leftovers visible: the system bytes read as 0 only if the clone really
  // cleared them. Name is copied, but Seq reads as blank although the record stores 70, so the
  // copy does not repeat the source's number.
  std::vector<uint8_t> clone(cursor->RecordSize(), 0xEE);
  EXPECT_EQ(cursor->Navigation().CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(GetRecordID(clone.data()), 0);
  EXPECT_EQ(GetRecordNo(clone.data()), 0);
  std::vector<uint8_t> value(16, 0);
  bool blank = true;
  cursor->Values().GetField(2, clone.data(), value.data(), blank);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(value.data()), "Seven");
  cursor->Values().GetField(5, clone.data(), value.data(), blank);
  EXPECT_TRUE(blank);
}

TEST_F(CursorCore, ChangeDetectionRepositionsUnlessExclusive) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  EXPECT_FALSE(cursor->Changes().PerformChangeDetection());
  // Another process deletes the first record and writes its header.
  FTable.DeleteRecord(1);
  FTable.ChangeStamps();
  EXPECT_TRUE(cursor->Changes().PerformChangeDetection());
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetRecordID(record.data()), 2);
  EXPECT_EQ(cursor->Counts().RecordCount(), 1);
  EXPECT_FALSE(cursor->Changes().PerformChangeDetection());

  // An exclusive cursor reports no change even though the stamps moved.
  TCursorMode exclusive;
  exclusive.Exclusive = true;
  auto alone = Open(exclusive);
  FTable.ChangeStamps();
  EXPECT_FALSE(alone->Changes().PerformChangeDetection());
}

// A record lock resynchronises the cursor also when only its own stamps
// are behind the table's (another cursor of the table object wrote), not
// just when the lock itself reports a change.
TEST_F(CursorCore, ARecordLockCatchesUpWithStampsTheCursorMissed) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  FTable.DeleteRecord(1);
  FTable.ChangeStamps();
  ASSERT_TRUE(cursor->Changes().PerformChangeDetection());
  // After the lock there is nothing left for a further detection to report, and the physical order
  // counts only the one remaining record.
  cursor->Writer().LockRecord(2);
  EXPECT_FALSE(cursor->Changes().PerformChangeDetection());
  EXPECT_EQ(cursor->Counts().RecordCount(), 1);
  cursor->Writer().UnlockRecord(2);
}

// A lock whose resynchronisation fails (the table cannot be read) goes back
// with the error: the caller never learns that it holds it, so nobody would
// release it. The read-lock uses stay balanced.
TEST_F(CursorCore, ALockWhoseResynchronisationFailsIsGivenBack) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  // `lock` takes one kind of lock through the cursor and `held` asks the table's lock object, not
  // the cursor, whether it is still there.
  struct TCase {
    const char* what;
    std::function<void()> lock;
    std::function<bool()> held;
  };
  const TCase cases[] = {
      {"record lock", [&] { cursor->Writer().LockRecord(2); },
       [&] { return FTable.Locks().RecordIsLocked(2); }},
      {"write lock", [&] { cursor->Writer().WriteLockTable(); },
       [&] { return FTable.Locks().WriteLockDepth() != 0; }},
      {"table lock",
       [&] {
         // The table lock learns of the change through its read lock, so the fake is armed to
         // report one. This has to happen inside the case, directly before the call that uses it.
         FTable.ReportChangeOnReadLock();
         cursor->Writer().LockTable();
       },
       [&] { return FTable.Locks().TableIsLocked(); }},
  };
  for (const TCase& c : cases) {
    // Changed stamps force each lock to resynchronise, and the failing reads make that step raise.
    // Reads are restored before the checks, so the next case starts from a working table. The lock
    // and unlock counts are compared every time, as one unmatched read lock would block writers.
    FTable.ChangeStamps();
    FTable.FailReads(true);
    EXPECT_EQ(Raised(c.lock).Code, KORVAL_READERR) << c.what;
    FTable.FailReads(false);
    EXPECT_FALSE(c.held()) << c.what;
    EXPECT_EQ(FTable.ReadLocks(), FTable.ReadUnlocks()) << c.what;
  }
}

TEST_F(CursorCore, StrictChangeDetectionPairsEveryReadLock) {
  Add(1, "A");
  // Strict detection is set before the open, so the open's own reads fall under it as well. The
  // check for more than 0 locks keeps the comparison from passing with no locks taken.
  FDirectory.FStrict = true;
  auto cursor = Open();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  cursor->Navigation().GetNextRecord(record.data());
  cursor->Indexes().SetIndexPos(1);
  cursor->Changes().Refresh();
  EXPECT_GT(FTable.ReadLocks(), 0);
  EXPECT_EQ(FTable.ReadLocks(), FTable.ReadUnlocks());
}

TEST_F(CursorCore, AChangeFoundByTheReadLockResynchronises) {
  Add(1, "A");
  Add(2, "B");
  FDirectory.FStrict = true;
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  FTable.DeleteRecord(1);
  // No stamps are changed here; the only news of the deletion is what the read lock reports.
  // GetNextRecord must act on it before it picks a record, otherwise it would deliver the deleted
  // record 1.
  FTable.ReportChangeOnReadLock();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetRecordID(record.data()), 2);
  EXPECT_EQ(cursor->Counts().RecordCount(), 1);
}

TEST_F(CursorCore, SuppressedChangeDetectionKeepsTheView) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  // While suppressed, a changed stamp is left alone and the count stays at 2. The change is not
  // lost: once detection is allowed again, the next check finds it and counts 3.
  cursor->Changes().SetNoCursorChangeDetection(true);
  FTable.AddRecord({Int32Bytes(3), Text("C")});
  FTable.ChangeStamps();
  cursor->Changes().CheckForChanges();
  EXPECT_EQ(cursor->Counts().RecordCount(), 2);
  cursor->Changes().SetNoCursorChangeDetection(false);
  cursor->Changes().CheckForChanges();
  EXPECT_EQ(cursor->Counts().RecordCount(), 3);
}

TEST_F(CursorCore, SetToDataCursorFindsTheOtherCursorsRecord) {
  // Names repeat on purpose: record 17 has 17 % 5 = 2 and so the name "C", as have records 2, 7,
  // 12, 22 and 27. In the ByName order the key alone cannot tell them apart, so positioning must
  // find the very record and not the first one with that key.
  for (int32_t i = 1; i <= 30; ++i) Add(i * 3, std::string(1, char('A' + i % 5)));
  auto source = Open();
  source->Navigation().SetToRecordNumber(17);
  for (uint8_t order : {uint8_t{0}, uint8_t{1}, uint8_t{2}, PHYSICAL_ORDER_POS}) {
    auto target = Open();
    target->Indexes().SetIndexPos(order);
    target->SetToDataCursor(*source);
    EXPECT_EQ(GetRecordID(target->GetCurrentRecordBuffer()), 17) << int(order);
  }
  // The source's record is gone from the table: not found.
  auto target = Open();
  target->Indexes().SetIndexPos(2);
  // The source does not read again after the deletion, so it still shows record 17 and the target
  // searches for a record that no order holds any more. This raises an error, unlike the ends of
  // an order, which are return codes.
  FTable.DeleteRecord(17);
  const TRaised raised = Raised([&] { target->SetToDataCursor(*source); });
  EXPECT_EQ(raised.Code, KORVAL_RECNOTFOUND);
  EXPECT_NE(raised.Message.find("Record not found in the table 'kamoku'"), std::string::npos);
}

TEST_F(CursorCore, ReadAheadCountsFollowConsecutiveRecords) {
  for (int32_t i = 1; i <= 20; ++i) Add(i, "A");
  auto cursor = Open();
  cursor->Navigation().SetToBegin();
  cursor->Navigation().GetNextRecord(nullptr);
  // The primary index holds records 1, 2, 3, … in order.
  EXPECT_EQ(cursor->Counts().GetReadAheadCount(8, DirectionForward), 8);
  EXPECT_EQ(cursor->Counts().GetReadAheadCount(8, DirectionBackward), 1);
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  cursor->Navigation().SetToBegin();
  cursor->Navigation().GetNextRecord(nullptr);
  EXPECT_EQ(cursor->Counts().CountPhysicalReadAhead(8, DirectionForward), 8);
  EXPECT_EQ(cursor->Counts().CountPhysicalReadAhead(8, DirectionBackward), 1);
}

TEST_F(CursorCore, AnEditStartsOnlyOnTheRecordTheCallerRead) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  // The second argument starts an edit. The buffer is then input as well as output: it holds the
  // record as the caller last read it, which is compared with the table's before the edit may
  // begin. On success the record stays locked until it is written, cancelled or unlocked.
  EXPECT_EQ(cursor->Navigation().GetCurrentRecord(record.data(), true), 0);
  EXPECT_TRUE(FTable.Locks().RecordIsLocked(1));
  EXPECT_EQ(GetRecordID(cursor->GetLastRecordBuffer()), 1);
  cursor->Writer().UnlockRecord(1);

  // Another writer changed the record since the caller read it.
  FTable.TouchRecord(1);
  FTable.ChangeStamps();
  const TRaised raised =
      Raised([&] { cursor->Navigation().GetCurrentRecord(record.data(), true); });
  EXPECT_EQ(raised.Code, KORVAL_KEYORRECDELETED);
  EXPECT_NE(raised.Message.find("Record has been changed or deleted by another user, session, or "
                                "table cursor in the table 'kamoku'"),
            std::string::npos);
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));

  // Gone: the cursor moved on to the next record, which the caller never read.
  ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
  FTable.DeleteRecord(1);
  FTable.ChangeStamps();
  EXPECT_EQ(Raised([&] { cursor->Navigation().GetCurrentRecord(record.data(), true); }).Code,
            KORVAL_KEYORRECDELETED);
  // Both records are checked: the lock must remain neither on the deleted record nor on record 2,
  // to which the cursor moved.
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));
}

TEST_F(CursorCore, AbsoluteBlocksOfALiveResultStartAtTheirOffset) {
  for (int32_t i = 1; i <= 9; ++i) Add(i, "A");
  // Both flags together make a live result, a view of the table itself, which moves in physical
  // record order. The assertion below makes sure the blocks are read that way.
  TCursorMode live;
  live.ResultSet = true;
  live.SourceTable = true;
  auto cursor = Open(live);
  ASSERT_TRUE(cursor->Indexes().GetIsPhysicalNavigation());
  const int32_t size = cursor->RecordSize();
  std::vector<uint8_t> records(size * 3);
  std::vector<uint8_t> bookmarks(4 * 3);
  for (int32_t offset : {1, 2, 5, 7, 9}) {
    // The count goes in as the number of records wanted and comes back as the number delivered, so
    // it is set anew for each offset. Of nine records, offset 7 still gives three (7, 8 and 9) and
    // offset 9 gives only one.
    int32_t count = 3;
    cursor->Navigation().ReadAbsoluteRecordBlock(offset, count, records.data(), bookmarks.data());
    ASSERT_GE(count, 1) << offset;
    EXPECT_EQ(GetRecordID(records.data()), offset) << offset;
    EXPECT_EQ(count, std::min(3, 10 - offset)) << offset;
  }
}

TEST_F(CursorCore, OwnWritesUpdateThePhysicalOrderWithoutARescan) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  // The stamps are left alone, so change detection plays no part: the two refresh calls alone
  // bring the cursor's order up to date. The count goes from 2 to 3 and back to 2, and the walk
  // afterwards meets records 2 and 3.
  const int32_t added = FTable.AddRecord({Int32Bytes(3), Text("C")});
  cursor->Ranges().RefreshRangeAndFilterUpdate(added, FTable.Record(added).data(), nullptr);
  EXPECT_EQ(cursor->Counts().RecordCount(), 3);
  FTable.DeleteRecord(1);
  cursor->Ranges().RefreshRangeAndFilterDelete(1, FTable.Record(1).data());
  EXPECT_EQ(cursor->Counts().RecordCount(), 2);
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  cursor->Navigation().SetToBegin();
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetRecordID(record.data()), 2);
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetRecordID(record.data()), 3);
}

TEST_F(CursorCore, BlobBlockCountsRoundUp) {
  auto cursor = Open();
  // The results fit blocks of 1006 bytes, with the second argument taken off the first: 2012 bytes
  // fill two blocks, one byte more starts a third, and 2013 less 1007 leaves 1006, one block.
  // Nothing left to read still counts as one block.
  EXPECT_EQ(cursor->Counts().GetBlobBlockCount(100, 100), 1);
  EXPECT_EQ(cursor->Counts().GetBlobBlockCount(0, 0), 1);
  EXPECT_EQ(cursor->Counts().GetBlobBlockCount(2013, 0), 3);
  EXPECT_EQ(cursor->Counts().GetBlobBlockCount(2012, 0), 2);
  EXPECT_EQ(cursor->Counts().GetBlobBlockCount(2013, 1007), 1);
  // The setting is an upper limit, not a fixed amount: a request for 3 stays 3, and one for 9 is
  // cut to 4.
  cursor->Counts().SetReadAheadBlocks(4);
  EXPECT_EQ(cursor->Counts().LimitReadAheadBlocks(3), 3);
  EXPECT_EQ(cursor->Counts().LimitReadAheadBlocks(9), 4);
}

TEST_F(CursorCore, SetCurrentRecordTakesARecordByItsNumber) {
  Add(1, "A");
  Add(2, "B");
  auto cursor = Open();
  cursor->Navigation().SetCurrentRecord(2);
  EXPECT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), 2);
  EXPECT_FALSE(cursor->IsBOF() || cursor->IsEOF());
  // Record 3 does not exist. No error is raised; the current record buffer then shows an ID of 0,
  // which is how a caller can tell.
  cursor->Navigation().SetCurrentRecord(3);
  EXPECT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), 0);
}

TEST_F(CursorCore, AnEditOfARecordReadAheadBeginsAsGetCurrentRecordWould) {
  Add(1, "A");
  Add(2, "B");
  Add(3, "C");
  auto cursor = Open();
  cursor->Navigation().SetCurrentRecord(2);
  // The image is copied out because the cursor's own buffer changes with each of the moves below.
  const std::vector<uint8_t> image(cursor->GetCurrentRecordBuffer(),
                                   cursor->GetCurrentRecordBuffer() + cursor->RecordSize());
  // From before the first record and from another record: the record is
  // current, its image the edit's, its lock the edit's.
  for (const bool fromBegin : {true, false}) {
    SCOPED_TRACE(fromBegin);
    if (fromBegin)
      cursor->Navigation().SetToBegin();
    else
      cursor->Navigation().SetCurrentRecord(3);
    // Takes the image the caller already has instead of returning the record again. Wherever the
    // cursor stood, it must end on record 2 with the image as the edit's starting point and the
    // lock held. Cancelling gives the lock back, so the second round can take it anew.
    cursor->Navigation().EditRecordAsRead(2, image.data());
    EXPECT_FALSE(cursor->IsBOF() || cursor->IsEOF());
    EXPECT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), 2);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), cursor->GetLastRecordBuffer()));
    EXPECT_TRUE(FTable.Locks().RecordIsLocked(2));
    cursor->Writer().CancelRecord();
    EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));
  }
  // The edit's write stores the record and gives the lock back.
  cursor->Navigation().EditRecordAsRead(2, image.data());
  // The change is made in a copy, so the image that the edit began with stays as it was.
  std::vector<uint8_t> changed = image;
  cursor->Values().PutField(2, changed.data(), Text("Z").data());
  cursor->Writer().ModifyRecord(changed.data());
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));
  // Reads the record again by its number, so the name checked below comes from the table and not
  // from the edit's buffer. The 11 bytes hold ten characters and the terminator.
  cursor->Navigation().SetCurrentRecord(2);
  std::vector<uint8_t> name(11, 0);
  bool blank = true;
  cursor->Values().GetField(2, cursor->GetCurrentRecordBuffer(), name.data(), blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Z");
}

TEST_F(CursorCore, RecordIDsAndSignaturesWrap) {
  auto cursor = Open();
  // 2147483647 is the largest 32-bit signed number. The next ID is 1, neither a negative number
  // nor 0. The blob signature is asked for twice to show that the wrapped value is stored and
  // counting goes on from it: 1, then 2.
  cursor->Counters().SetLastRecordID(2147483647);
  EXPECT_EQ(cursor->Counters().GetNextRecordID(), 1);
  cursor->Counters().SetLastBlobSignature(2147483647);
  EXPECT_EQ(cursor->Counters().GetNextBlobSignature(), 1);
  EXPECT_EQ(cursor->Counters().GetNextBlobSignature(), 2);
}

}  // namespace
}  // namespace korval
