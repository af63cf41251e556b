// Record writing: defaults, validity limits and their error texts,
// counters, the three writes with their triggers and error hook, both lock
// protocols between two cursors, the cursor's lock operations, and a
// model-checked run of random appends, modifies and deletes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/value_conversions.h"
#include "engine/storage/values/value_text.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using testing::Raised;
using testing::TFakeDirectory;
using testing::TFakeIndex;
using testing::TFakeTable;
using testing::TRaised;

// Lets a test match the fixed part of an error text without tying itself to whatever else the
// message holds. The comparison is exact, so case and quotes in the expected part matter.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using testing::Field;

// The directory with a lock protocol of the test's choosing.
class TWriteDirectory : public TFakeDirectory {
public:
  using TFakeDirectory::TFakeDirectory;
  // Returns the field as it stands at the call, so a test picks the protocol by assigning
  // FProtocol before it opens its cursors.
  TLockProtocol LockProtocol() const override { return FProtocol; }
  // Pessimistic unless a test says otherwise, so an edit begun in a test that leaves this field
  // alone locks its record at once.
  TLockProtocol FProtocol = lpPessimistic;
};

// A cursor open on the directory's table.
std::unique_ptr<TDataCursor> OpenOn(TWriteDirectory& directory, TCursorMode mode = {}) {
  return testing::OpenCursorOn(directory, mode);
}

// ID integer (unique index ByID), Name string(10) (index ByName), Val
// integer, Seq auto-increment.
std::vector<TFieldDefinition> WriteFields() {
  // Fields are numbered from 1 in this order: ID is 1, Name 2, Val 3 and Seq 4. The index field
  // lists and the numbers passed to PutField, GetField and IntField in these tests rest on that,
  // so a field put in between shifts them all.
  return {Field("ID", DATATYPE_INTEGER), Field("Name", DATATYPE_STRING, 10),
          Field("Val", DATATYPE_INTEGER), Field("Seq", DATATYPE_INTEGER, 0, SUBTYPE_AUTOINC)};
}

class CursorWriting : public testing::FakeCursorTest<TWriteDirectory> {
protected:
  // The TFakeIndex values are the name, the field numbers, unique, case-insensitive and the list
  // of descending flags. By default ByName may hold equal names while ByID refuses a second record
  // with the same ID, and the tests of duplicates rely on the latter.
  explicit CursorWriting(
      std::vector<TFieldDefinition> fields = WriteFields(),
      std::vector<TFakeIndex> indexes = {TFakeIndex{"ByName", {2}, false, false, {}},
                                         TFakeIndex{"ByID", {1}, true, false, {}}})
      : FakeCursorTest(std::move(fields), std::move(indexes)) {}

  // A record of `cursor` with ID, Name (nullopt: blank) and Val.
  std::vector<uint8_t> Record(TDataCursor& cursor, int32_t id, std::optional<std::string> name,
                              std::optional<int32_t> val = std::nullopt) {
    // InitRecord runs before the values go in, so a field that SetValues does not write keeps what
    // InitRecord gave it. For Seq that is blank, which is what makes the append draw a number from
    // the table's counter.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Writer().InitRecord(record.data());
    SetValues(cursor, record, id, std::move(name), val);
    return record;
  }
  // Writes ID, Name and Val and leaves Seq alone, so an edit made through it keeps the
  // auto-increment value already in the record. PutField takes a pointer to the raw value, and a
  // null pointer blanks the field, which is how nullopt for Name or Val gets into the record.
  static void SetValues(TDataCursor& cursor, std::vector<uint8_t>& record, int32_t id,
                        std::optional<std::string> name, std::optional<int32_t> val) {
    cursor.Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    cursor.Values().PutField(2, record.data(),
                             name ? reinterpret_cast<const uint8_t*>(name->c_str()) : nullptr);
    cursor.Values().PutField(3, record.data(),
                             val ? reinterpret_cast<const uint8_t*>(&*val) : nullptr);
  }
  // A blank field comes back as -1, so a test can tell blank from zero in one comparison. It works
  // because these tests store no -1 in the fields they read through it.
  static int32_t IntField(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum) {
    int32_t value = 0;
    bool blank = true;
    cursor.Values().GetField(fieldNum, record, reinterpret_cast<uint8_t*>(&value), blank);
    return blank ? -1 : value;
  }
  // Reads the current record and begins its edit.
  static uint16_t BeginEdit(TDataCursor& cursor, std::vector<uint8_t>& record) {
    // The plain read takes no lock; the second call, with true, begins the edit and locks the
    // record under the pessimistic protocol. If the plain read fails, its code is returned and no
    // edit begins. A refused lock is raised as an exception and so does not come back as a code.
    const uint16_t code = cursor.Navigation().GetCurrentRecord(record.data());
    return code != 0 ? code : cursor.Navigation().GetCurrentRecord(record.data(), true);
  }
  // Record IDs of the current order, walked forward (or backward).
  static std::vector<int32_t> Walk(TDataCursor& cursor, bool forward) {
    // Walking moves the cursor and leaves it past the last or before the first record, so a caller
    // that needs a position must seek again. The backward list is turned round at the end, so both
    // directions compare with one expected list. The loops stop at any code other than 0, so an
    // error shows up as a list that is too short.
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    if (forward) {
      cursor.Navigation().SetToBegin();
      while (cursor.Navigation().GetNextRecord(record.data()) == 0)
        ids.push_back(GetRecordID(record.data()));
    } else {
      cursor.Navigation().SetToEnd();
      while (cursor.Navigation().GetPriorRecord(record.data()) == 0)
        ids.push_back(GetRecordID(record.data()));
      std::reverse(ids.begin(), ids.end());
    }
    return ids;
  }
};

// ---------------------------------------------------------------------------
// Defaults and limits

std::vector<TFieldDefinition> DefaultFields() {
  std::vector<TFieldDefinition> fields = {
      Field("S", DATATYPE_STRING, 12), Field("G", DATATYPE_STRING, 38),
      Field("D", DATATYPE_DATE),       Field("B", DATATYPE_BOOLEAN),
      Field("I", DATATYPE_INTEGER),    Field("F", DATATYPE_FLOAT),
      Field("T", DATATYPE_TIME),       Field("L", DATATYPE_LARGEINT),
      Field("Y", DATATYPE_BYTES, 4),   Field("N", DATATYPE_INTEGER),
      Field("C", DATATYPE_BCD, 0)};
  // The text at place i belongs to the field at place i, so both lists must keep the same length
  // and order.
  const char* defaults[] = {
      "\x8E\x91\x8B\xE0", "current_guid", "2024-04-01", "TRUE", "-7", "1.5", "09:30",
      "5000000000",       "AB",           "",           "12.34"};
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Default = defaults[i];
  // Place 10 counted from zero is field C, the BCD one. With two decimals the default 12.34 is
  // kept whole.
  fields[10].Decimals = 2;
  return fields;
}

class CursorDefaults : public CursorWriting {
protected:
  // Passes fields but no indexes, so the default indexes stay and lie on other data here: ByID
  // covers field 1, which is S, and ByName covers field 2, which is G.
  CursorDefaults() : CursorWriting(DefaultFields()) {}
};

TEST_F(CursorDefaults, InitRecordStoresEveryDefaultInItsFieldsForm) {
  auto cursor = Open();
  // The buffer starts full of 0xEE, so a byte that InitRecord should set but leaves alone shows up
  // as a wrong value instead of passing as zero.
  std::vector<uint8_t> record(cursor->RecordSize(), 0xEE);
  cursor->Writer().InitRecord(record.data());
  // Reads one field into a zeroed buffer of at least 40 bytes, so the 38 characters of G still
  // have a zero after them when they are read as a C string. Field 10 has no default and is the
  // one allowed to be blank. The returned vector lives until the end of the full expression, which
  // is long enough for the data() calls below.
  const auto field = [&](uint16_t n, size_t size) {
    std::vector<uint8_t> value(std::max<size_t>(size, 40), 0);
    bool blank = true;
    cursor->Values().GetField(n, record.data(), value.data(), blank);
    EXPECT_FALSE(blank && n != 10) << n;
    return value;
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field(1, 12).data())), "\x8E\x91\x8B\xE0");
  // The value of a generated GUID cannot be known beforehand, so its length of 38 characters is
  // what gets checked.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field(2, 38).data())).size(), 38u);
  // A date is held as a day number, so the expected value comes from the same calendar function
  // instead of a number written out here.
  int32_t day = 0;
  ASSERT_TRUE(rtl::TryEncodeDayNumber(2024, 4, 1, day));
  EXPECT_EQ(DecodeFixed32(field(3, 4).data()), static_cast<uint32_t>(day));
  EXPECT_EQ(field(4, 2)[0], 1);
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(field(5, 4).data())), -7);
  double f = 0;
  std::memcpy(&f, field(6, 8).data(), 8);
  EXPECT_EQ(f, 1.5);
  // A time is held as milliseconds since midnight: 09:30 is 9.5 hours, and 9.5 * 3600 * 1000 gives
  // 34200000.
  EXPECT_EQ(DecodeFixed32(field(7, 4).data()), 34200000u);
  // The default is larger than 32 bits can hold, so a conversion by way of a 32-bit integer would
  // fail here.
  EXPECT_EQ(static_cast<int64_t>(DecodeFixed64(field(8, 8).data())), 5000000000);
  // Bytes: the text's bytes padded with zeros, never leftover memory.
  const std::vector<uint8_t> bytes = field(9, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{'A', 'B', 0, 0}));
  // Starts as false so that GetField itself has to report the blank. The null destination asks for
  // the flag without the value.
  bool blank = false;
  cursor->Values().GetField(10, record.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  // Both sides are turned into currency values, so the test does not depend on how the BCD field
  // lays out its digits.
  EXPECT_EQ(BCDValueToCurrency(field(11, 34).data()), ParseAnsiCurrency("12.34"));
}

// One append to a table with a single field V. Value holds the raw bytes in the field's stored
// form, and Code is the error expected, with 0 for an append that goes through.
struct TLimitCase {
  const char* Name;
  TFieldDefinition Definition;
  std::vector<uint8_t> Value;  // empty: blank
  int32_t Code;
};

// Gives the memory image of a value, so the type named at the call must have the field's size: a
// boolean is passed as uint16_t and a date or time as int32_t.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Works on its own copy of the definition and returns it, so a case in the table below can be
// written as one expression.
TFieldDefinition Limited(TFieldDefinition f, const char* min, const char* max, bool required) {
  f.Minimum = min;
  f.Maximum = max;
  f.Required = required;
  return f;
}

TEST(CursorLimits, RequiredMinimumAndMaximumRaiseTheirTextsAndWriteNothing) {
  // The first day of 2000 lies before today whenever the test runs, so the CURRENT_DATE case needs
  // no clock of its own.
  int32_t day2000 = 0;
  ASSERT_TRUE(rtl::TryEncodeDayNumber(2000, 1, 1, day2000));
  // Blank values differ by type: a blank integer skips the comparison, while a blank string is
  // compared and falls below "a". The large integers guard against 32-bit arithmetic: 5000000000
  // cut to 32 bits is 705032704, and 4000000000 would then be refused although it lies under the
  // limit. A comparison with NaN is false, so a check that merely asked whether the value is less
  // than the minimum would let NaN through.
  const std::vector<TLimitCase> cases = {
      {"required blank", Limited(Field("V", DATATYPE_INTEGER), "", "", true), {}, KORVAL_REQDERR},
      {"int below", Limited(Field("V", DATATYPE_INTEGER), "10", "", false), Bytes<int32_t>(5),
       KORVAL_MINVALERR},
      {"int inside", Limited(Field("V", DATATYPE_INTEGER), "10", "20", false), Bytes<int32_t>(15),
       0},
      {"int above", Limited(Field("V", DATATYPE_INTEGER), "10", "20", false), Bytes<int32_t>(21),
       KORVAL_MAXVALERR},
      {"blank int not compared", Limited(Field("V", DATATYPE_INTEGER), "10", "", false), {}, 0},
      {"blank string below one character",
       Limited(Field("V", DATATYPE_STRING, 8), "a", "", false),
       {},
       KORVAL_MINVALERR},
      {"boolean minimum FALSE rejects TRUE",
       Limited(Field("V", DATATYPE_BOOLEAN), "FALSE", "", false), Bytes<uint16_t>(1),
       KORVAL_MINVALERR},
      {"time maximum 17:00 accepts 09:30", Limited(Field("V", DATATYPE_TIME), "", "17:00", false),
       Bytes<int32_t>(34200000), 0},
      {"largeint maximum", Limited(Field("V", DATATYPE_LARGEINT), "", "5000000000", false),
       Bytes<int64_t>(4000000000), 0},
      {"largeint above", Limited(Field("V", DATATYPE_LARGEINT), "", "5000000000", false),
       Bytes<int64_t>(6000000000), KORVAL_MAXVALERR},
      {"date minimum CURRENT_DATE is today",
       Limited(Field("V", DATATYPE_DATE), "CURRENT_DATE", "", false), Bytes<int32_t>(day2000),
       KORVAL_MINVALERR},
      {"float NaN fails a minimum", Limited(Field("V", DATATYPE_FLOAT), "0", "", false),
       Bytes<double>(std::nan("")), KORVAL_MINVALERR},
  };
  for (const TLimitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own table, so the counts checked below start at zero. The directory
    // points at the table and the cursor works on the directory; declared in this order, they are
    // destroyed in reverse, the cursor first.
    TFakeTable table({c.Definition}, {});
    TWriteDirectory directory(&table);
    auto opened = OpenOn(directory);
    TDataCursor& cursor = *opened;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Writer().InitRecord(record.data());
    if (!c.Value.empty()) {
      // PutField receives a pointer without a length and reads as many bytes as the field needs.
      // Padding the copy to 16 bytes covers the widest value in the list, which has 8. A case
      // without a value skips this block, and the field stays blank as InitRecord left it.
      std::vector<uint8_t> value = c.Value;
      value.resize(16, 0);
      cursor.Values().PutField(1, record.data(), value.data());
    }
    // Raised catches the engine error and hands back its code and message. For a call that throws
    // nothing the code is 0, so accepted and refused cases share one comparison.
    const TRaised raised = Raised([&] { cursor.Writer().AppendRecord(record.data()); });
    EXPECT_EQ(raised.Code, c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(table.Counters().RecordCount, 1);
      continue;
    }
    const char* texts[] = {"A value must be provided for the field 'V' in the table 'kamoku'",
                           "The value for the field 'V' in the table 'kamoku' is below the "
                           "minimum allowable value",
                           "The value for the field 'V' in the table 'kamoku' is above the "
                           "maximum allowable value"};
    const char* text = c.Code == KORVAL_REQDERR     ? texts[0]
                       : c.Code == KORVAL_MINVALERR ? texts[1]
                                                    : texts[2];
    EXPECT_TRUE(Contains(raised.Message, text)) << raised.Message;
    // A refused value must stop the append before the record write and must leave no lock behind.
    // The four checks cover the record count, the writes made, the record locks and the depth of
    // the write lock.
    EXPECT_EQ(table.Counters().RecordCount, 0);
    EXPECT_EQ(table.RecordWrites(), 0);
    EXPECT_EQ(table.Locks().LockedRecordCount(), 0);
    EXPECT_EQ(table.Locks().WriteLockDepth(), 0);
  }
}

// ---------------------------------------------------------------------------
// Counters

TEST_F(CursorWriting, AutoIncrementFillsBlanksFromTheCounterAndFollowsSuppliedValues) {
  auto cursor = Open();
  // The counter stands at the largest 32-bit value, where adding one would overflow. The next
  // number is expected to start again at 1, and the counter itself must follow to 1.
  FTable.ChangeCounters([](TTableCounters& c) { c.LastAutoIncID = INT32_MAX; });
  auto record = Record(*cursor, 1, "A");
  cursor->Writer().AppendRecord(record.data());
  EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 4), 1);
  EXPECT_EQ(FTable.Counters().LastAutoIncID, 1);

  // The counter is at 10 when the caller supplies 500. The supplied value is stored as given and
  // the counter moves up to it, so the next blank gets 501 and not 11.
  FTable.ChangeCounters([](TTableCounters& c) { c.LastAutoIncID = 10; });
  record = Record(*cursor, 2, "B");
  const int32_t supplied = 500;
  cursor->Values().PutField(4, record.data(), reinterpret_cast<const uint8_t*>(&supplied));
  cursor->Writer().AppendRecord(record.data());
  EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 4), 500);
  record = Record(*cursor, 3, "C");
  cursor->Writer().AppendRecord(record.data());
  EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 4), 501);
  // The session's last auto-increment value must follow the record just written too, not just the
  // counter in the table.
  EXPECT_EQ(FDirectory.FSessionLastAutoInc, 501);
  // RecordIDs count on; the hash covers the field area.
  EXPECT_EQ(FTable.Counters().LastRecordID, 3);
  EXPECT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), 3);
  EXPECT_EQ(GetRecordHash(FTable.Record(3).data()),
            cursor->Writer().CalcRecordHash(cursor->GetCurrentRecordBuffer()));
}

// ---------------------------------------------------------------------------
// The writes

TEST_F(CursorWriting, DuplicateKeysNameTheIndexAndLeaveTheTableAsItWas) {
  auto cursor = Open();
  auto record = Record(*cursor, 7, "A");
  cursor->Writer().AppendRecord(record.data());
  // The same ID under another name: ByName would accept it, so ByID is the one index that can
  // refuse it.
  record = Record(*cursor, 7, "B");
  TRaised raised = Raised([&] { cursor->Writer().AppendRecord(record.data()); });
  EXPECT_EQ(raised.Code, KORVAL_KEYVIOL);
  EXPECT_TRUE(
      Contains(raised.Message, "Duplicate key found in the index 'ByID' of the table 'kamoku'"));
  // A name for errors given after the first writes is the one they carry.
  cursor->Naming().SetErrorTableName("journal");
  raised = Raised([&] { cursor->Writer().AppendRecord(record.data()); });
  EXPECT_TRUE(Contains(raised.Message, "in the index 'ByID' of the table 'journal'"))
      << raised.Message;
  cursor->Naming().SetErrorTableName("");

  // The primary index: a RecordID given by the caller.
  cursor->Writer().SetSuppressRecordIDs(true);
  // ID 8 is free, so the RecordID 1 put into the buffer is the one key that collides. With
  // RecordIDs suppressed the append keeps the caller's number instead of drawing the next one, so
  // the collision reaches the primary index.
  record = Record(*cursor, 8, "B");
  PutRecordID(1, record.data());
  raised = Raised([&] { cursor->Writer().AppendRecord(record.data()); });
  EXPECT_EQ(raised.Code, KORVAL_KEYVIOL);
  EXPECT_TRUE(Contains(raised.Message, "in the index 'Primary' of the table 'kamoku'"));
  // Three refused appends later the table still has one record in one slot, so a refused append
  // must not take a slot either.
  EXPECT_EQ(FTable.Counters().RecordCount, 1);
  EXPECT_EQ(FTable.PhysicalRecordsUsed(), 1);
  EXPECT_EQ(FTable.Locks().LockedRecordCount(), 0);
  EXPECT_EQ(FTable.Locks().WriteLockDepth(), 0);
}

// An append whose key a unique index holds already is refused before
// anything changes, whichever index holds it: the primary index as the only
// unique one, a case-insensitive and a descending unique index. The error
// names the index; every order keeps its records, the counts and locks are
// as before, and the next append goes in.
TEST_F(CursorWriting, AnAppendOfAHeldKeyChangesNothingWhicheverIndexHoldsIt) {
  struct TCase {
    const char* Index;  // the index that holds the key
    std::vector<TFakeIndex> Indexes;
    int32_t Id;
    const char* Name;
  };
  // The table holds 1/A, 2/B and 3/C, and each case collides in one index. For Primary both 9 and
  // Q are free, and the RecordID 2 put in further down does it. For ByName "b" equals "B" because
  // that index ignores case, while ID 9 is free. For ByID the ID 2 is held in a descending index,
  // and the name Q is free.
  const std::vector<TCase> cases = {
      {"Primary", {{"ByName", {2}, false, false, {}}}, 9, "Q"},
      {"ByName", {{"ByName", {2}, true, true, {}}, {"ByID", {1}, false, false, {}}}, 9, "b"},
      {"ByID", {{"ByID", {1}, true, false, {true}}}, 2, "Q"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    TFakeTable table(WriteFields(), c.Indexes);
    TWriteDirectory directory(&table);
    auto cursor = OpenOn(directory);
    for (int32_t id : {1, 2, 3}) {
      auto record = Record(*cursor, id, std::string(1, char('A' + id - 1)));
      cursor->Writer().AppendRecord(record.data());
    }
    std::vector<std::string> orders = {""};
    for (const TFakeIndex& index : c.Indexes) orders.push_back(index.Name);
    // Collects the records of the primary order and of each index of the case. It changes the
    // active index as it goes, so the append that follows runs with the last of these orders
    // active and the cursor at its end.
    const auto walks = [&] {
      std::vector<std::vector<int32_t>> all;
      for (const std::string& order : orders) {
        cursor->Indexes().SetIndexName(order.c_str());
        all.push_back(Walk(*cursor, true));
      }
      return all;
    };
    const auto before = walks();
    auto record = Record(*cursor, c.Id, c.Name);
    // The primary index holds a RecordID the caller gives.
    cursor->Writer().SetSuppressRecordIDs(std::string(c.Index) == "Primary");
    if (std::string(c.Index) == "Primary") PutRecordID(2, record.data());
    const TRaised raised = Raised([&] { cursor->Writer().AppendRecord(record.data()); });
    // Switched off again at once, so the append of record 4 below draws its own RecordID. The
    // order setting stays as walks() left it.
    cursor->Writer().SetSuppressRecordIDs(false);
    EXPECT_EQ(raised.Code, KORVAL_KEYVIOL);
    EXPECT_TRUE(Contains(raised.Message, std::string("Duplicate key found in the index '") +
                                             c.Index + "' of the table 'kamoku'"))
        << raised.Message;
    EXPECT_EQ(walks(), before);
    EXPECT_EQ(table.Counters().RecordCount, 3);
    EXPECT_EQ(table.PhysicalRecordsUsed(), 3);
    EXPECT_EQ(table.Locks().LockedRecordCount(), 0);
    EXPECT_EQ(table.Locks().WriteLockDepth(), 0);
    // ID 4 and name D are free in all three cases, so this append shows that the refusal left
    // nothing behind that blocks later work. All the orders must then list four records, which
    // also catches an index that missed the new key.
    record = Record(*cursor, 4, "D");
    cursor->Writer().AppendRecord(record.data());
    for (const auto& ids : walks()) EXPECT_EQ(ids.size(), 4u);
  }
}

// After an append the cursor stands on the new record, numbered by its
// place in the order: in every order of arrival, on a unique and on a
// non-unique index, through leaf splits and a tree of three levels.
TEST_F(CursorWriting, AnAppendStandsOnTheNewRecordAtItsPlaceInTheOrder) {
  // Enough records to split leaves and to reach the third tree level; a much smaller number would
  // leave those paths untested. With five names taken in turn, each name occurs 300 times, so
  // equal keys in ByName run on for long stretches.
  constexpr int32_t Count = 1500;
  const std::vector<std::string> names = {"D", "B", "E", "A", "C"};
  struct TCase {
    const char* Index;
    const char* Arrival;
  };
  const TCase cases[] = {{"ByID", "ascending"},
                         {"ByID", "descending"},
                         {"ByID", "shuffled"},
                         {"ByName", "ascending"},
                         {"ByName", "shuffled"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + c.Arrival);
    TFakeTable table(WriteFields(), {TFakeIndex{"ByName", {2}, false, false, {}},
                                     TFakeIndex{"ByID", {1}, true, false, {}}});
    TWriteDirectory directory(&table);
    auto cursor = OpenOn(directory);
    cursor->Indexes().SetIndexName(c.Index);
    std::vector<int32_t> ids(Count);
    for (int32_t i = 0; i < Count; ++i) ids[i] = i;
    if (std::string(c.Arrival) == "descending") std::reverse(ids.begin(), ids.end());
    // The seed is constant, so the shuffled arrival repeats from run to run and the append number
    // in a failure message can be found again.
    if (std::string(c.Arrival) == "shuffled") std::shuffle(ids.begin(), ids.end(), std::mt19937(9));
    // The order's keys so far: (name, RecordID) or ID.
    std::vector<std::pair<std::string, int32_t>> order;
    for (int32_t n = 0; n < Count; ++n) {
      const int32_t id = ids[n];
      const std::string& name = names[static_cast<size_t>(id) % names.size()];
      auto record = Record(*cursor, id, name);
      cursor->Writer().AppendRecord(record.data());
      // The model key follows the index. For ByID the text is the same throughout and the ID
      // decides. For ByName equal names are told apart by the RecordID, which is n + 1 because
      // nothing is deleted.
      const std::pair<std::string, int32_t> key =
          std::string(c.Index) == "ByID" ? std::pair{std::string(), id} : std::pair{name, n + 1};
      const auto at = std::lower_bound(order.begin(), order.end(), key);
      // Record numbers start at 1, hence the added one. With ascending arrival on ByName the first
      // five names D, B, E, A, C get the ranks 1, 1, 3, 1 and 3. The rank must be taken before the
      // insert, which makes the iterator invalid.
      const int32_t rank = static_cast<int32_t>(at - order.begin()) + 1;
      order.insert(at, key);
      ASSERT_EQ(cursor->Navigation().RecordNumber(), rank) << "append " << n;
      ASSERT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), n + 1) << "append " << n;
      ASSERT_FALSE(cursor->IsBOF() || cursor->IsEOF()) << "append " << n;
    }
  }

  // Keys repeated past the unique check: the cursor stands where a seek for
  // the key lands, so going to another order and back leaves it there.
  auto cursor = Open();
  cursor->Indexes().SetIndexName("ByID");
  for (int32_t id : {5, 3, 5, 5, 3, 9, 5}) {
    auto record = Record(*cursor, id, "A");
    // Skipping the key checks lets the repeated 5 and 3 into the unique index, which would
    // otherwise refuse them with KORVAL_KEYVIOL.
    cursor->Writer().AppendRecord(record.data(), {.SkipKeyChecks = true});
    // Both numbers are noted before the change of order. The record number alone could match by
    // chance on another record with the same ID, so the physical number pins down the record
    // itself.
    const int32_t number = cursor->Navigation().RecordNumber();
    const int32_t physical = cursor->Navigation().PhysicalRecordNumber();
    EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 1), id);
    cursor->Indexes().SetIndexName("ByName");
    cursor->Indexes().SetIndexName("ByID");
    EXPECT_EQ(cursor->Navigation().RecordNumber(), number) << id;
    EXPECT_EQ(cursor->Navigation().PhysicalRecordNumber(), physical) << id;
  }
}

// After each append the cursor answers as a seek to the new record would:
// its rank in the order, its physical number, the record, the count, and
// its neighbours both ways (checked every third append, so that the appends
// between find the position's copy of the leaf as the last one left it).
// Names repeat, so the non-unique order keeps equal keys in RecordID
// order; in a range or under a filter only the records shown count.
TEST_F(CursorWriting, AnAppendAnswersAsASeekToTheNewRecord) {
  constexpr int32_t Count = 700;
  // B stands three times in the list, so 300 of the 700 records carry it and the equal keys fill a
  // good part of the order. A and E fall outside the range from B to D, which leaves 500 records
  // inside it.
  const std::vector<std::string> names = {"D", "B", "E", "A", "C", "B", "B"};
  struct TCase {
    const char* What;
    const char* Index;  // nullptr: physical order
    bool Range;         // ByName from "B" to "D"
    bool Filter;        // odd RecordIDs only
  };
  const TCase cases[] = {{"physical", nullptr, false, false},
                         {"unique", "ByID", false, false},
                         {"equal keys", "ByName", false, false},
                         {"equal keys in a range", "ByName", true, false},
                         {"equal keys in a range under a filter", "ByName", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeTable table(WriteFields(), {TFakeIndex{"ByName", {2}, false, false, {}},
                                     TFakeIndex{"ByID", {1}, true, false, {}}});
    TWriteDirectory directory(&table);
    auto cursor = OpenOn(directory);
    if (c.Index == nullptr)
      cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    else
      cursor->Indexes().SetIndexName(c.Index);
    // Restates the range and the filter for the model. Both bounds belong to the range, and the
    // filter keeps odd RecordIDs. Changing the range or the callback below means changing this as
    // well.
    const auto shown = [&](const std::string& name, int32_t recordID) {
      return (!c.Range || (name >= "B" && name <= "D")) && (!c.Filter || recordID % 2 == 1);
    };
    if (c.Filter) {
      // The lambda captures nothing, which is what allows it to become a plain function pointer.
      // AddFilter returns the handle that ActivateFilter needs.
      const pFilterFunction odd = [](void*, TDataCursor*, int32_t, const uint8_t* record,
                                     int32_t) { return GetRecordID(record) % 2 == 1; };
      cursor->Filtering().ActivateFilter(cursor->Filtering().AddFilter({.FilterCallback = odd}));
    }
    if (c.Range) {
      // The bounds are passed as whole records, of which ByName reads the name, so the ID 0 in
      // them is mere filler. Both temporary records live until SetRange returns.
      cursor->Ranges().SetRange(false, Record(*cursor, 0, "B").data(), 1,
                                Record(*cursor, 0, "D").data(), 1);
    }
    std::vector<int32_t> ids(Count);
    // 389 and 700 have no common factor, so each ID from 0 to 699 comes up once: 0, 389, 78, 467
    // and so on. Neighbouring appends thus land far apart in ByID, without any need for a random
    // generator.
    for (int32_t i = 0; i < Count; ++i) ids[i] = (i * 389) % Count;  // spread over the keys
    // The order as keys: (name or empty, ID or RecordID), with the RecordID.
    std::vector<std::pair<std::pair<std::string, int32_t>, int32_t>> order;
    std::vector<uint8_t> read(cursor->RecordSize(), 0);
    for (int32_t n = 0; n < Count; ++n) {
      SCOPED_TRACE(n);
      const int32_t id = ids[n];
      const int32_t recordID = n + 1;
      const std::string& name = names[static_cast<size_t>(id) % names.size()];
      auto record = Record(*cursor, id, name);
      cursor->Writer().AppendRecord(record.data());
      // A record outside the range or the filter is still written, but has no place in the order
      // shown. The checks below would not apply to it, and the model leaves it out.
      if (!shown(name, recordID)) continue;
      // In physical order the RecordID stands in for the slot, since both count up together when
      // nothing is deleted. The RecordID is carried along as the second half of each entry, so the
      // neighbours can be checked by it in all the orders.
      const std::pair<std::string, int32_t> key =
          c.Index == nullptr                   ? std::pair{std::string(), recordID}
          : std::string(c.Index) == "ByID" ? std::pair{std::string(), id}
                                               : std::pair{name, recordID};
      const auto at = std::lower_bound(order.begin(), order.end(), std::pair{key, recordID});
      const auto rank = static_cast<int32_t>(at - order.begin());
      order.insert(at, {key, recordID});
      ASSERT_FALSE(cursor->IsBOF() || cursor->IsEOF());
      // (A physical order leaves its sequence number to be counted again.)
      if (c.Index != nullptr) {
        ASSERT_EQ(cursor->Navigation().RecordNumber(), rank + 1);
      }
      // No record is deleted in this run, so no slot comes free and append n takes slot n + 1.
      ASSERT_EQ(cursor->Navigation().PhysicalRecordNumber(), n + 1);
      ASSERT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), recordID);
      ASSERT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 1), id);
      if (!c.Filter) {
        ASSERT_EQ(cursor->Counts().RecordCount(), static_cast<int32_t>(order.size()));
      }
      if (n % 3 != 0) continue;
      // The model entry at place rank is the new record. On the last one the step forward must
      // give KORVAL_EOF; otherwise it gives the entry at rank + 1. In both cases the first step
      // back returns to the new record and the second goes to the one before it, or gives
      // KORVAL_BOF when rank is 0.
      const bool last = rank + 1 == static_cast<int32_t>(order.size());
      ASSERT_EQ(cursor->Navigation().GetNextRecord(read.data()), last ? KORVAL_EOF : 0);
      if (!last) {
        ASSERT_EQ(GetRecordID(read.data()), order[rank + 1].second);
      }
      ASSERT_EQ(cursor->Navigation().GetPriorRecord(read.data()), 0);
      ASSERT_EQ(GetRecordID(read.data()), recordID);
      ASSERT_EQ(cursor->Navigation().GetPriorRecord(read.data()), rank == 0 ? KORVAL_BOF : 0);
      if (rank > 0) {
        ASSERT_EQ(GetRecordID(read.data()), order[rank - 1].second);
      }
    }
    // Counts the records shown after the last append, which also covers those whose neighbours
    // were not visited on the way.
    ASSERT_EQ(Walk(*cursor, true).size(), order.size());
  }
}

TEST_F(CursorWriting, AFailedRecordWriteTakesBackTheKeysAlreadyChanged) {
  auto cursor = Open();
  auto record = Record(*cursor, 1, "A");
  cursor->Writer().AppendRecord(record.data());
  // Makes the coming record write fail. Records 1 and 2 differ in ID and name, so a key of record
  // 2 left in one of the three orders would show up as a second entry in the walk.
  FTable.FailNextPutRecord();
  record = Record(*cursor, 2, "B");
  EXPECT_EQ(Raised([&] { cursor->Writer().AppendRecord(record.data()); }).Code, KORVAL_WRITEERR);
  for (const char* index : {"", "ByName", "ByID"}) {
    cursor->Indexes().SetIndexName(index);
    EXPECT_EQ(Walk(*cursor, true), std::vector<int32_t>{1}) << index;
  }
  EXPECT_EQ(FTable.Counters().RecordCount, 1);

  // A modify whose record write fails keeps the old keys.
  cursor->Indexes().SetIndexName("ByID");
  cursor->Navigation().SetToBegin();
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  // Changes both indexed fields, so ByName and ByID each have a key to put back after the failure.
  SetValues(*cursor, record, 9, "Z", 1);
  FTable.FailNextPutRecord();
  EXPECT_EQ(Raised([&] { cursor->Writer().ModifyRecord(record.data()); }).Code, KORVAL_WRITEERR);
  // A modify that raises keeps its edit open and its record locked, so the caller has to cancel
  // before the lock goes.
  cursor->Writer().CancelRecord();
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
  std::vector<uint8_t> key = Record(*cursor, 1, "A");
  // ByID is still the active index from the step above. The old ID 1 must be found and the new ID
  // 9 must not, which shows that the old key is back and the new one is gone.
  EXPECT_TRUE(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr));
  SetValues(*cursor, key, 9, "Z", 1);
  EXPECT_FALSE(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr));
}

// Nine indexes whose keys all change: a failed record write takes back
// more key changes than a write keeps in place, and the undone list is let
// go whole (a failed and a committed write alike).
class CursorWritingManyIndexes : public CursorWriting {
protected:
  CursorWritingManyIndexes()
      : CursorWriting(WriteFields(), {TFakeIndex{"ByID", {1}, true, false, {}},
                                      TFakeIndex{"ByName", {2}, false, false, {}},
                                      TFakeIndex{"ByVal", {3}, false, false, {}},
                                      TFakeIndex{"ByValID", {3, 1}, true, false, {}},
                                      TFakeIndex{"ByNameVal", {2, 3}, false, false, {}},
                                      TFakeIndex{"ByIDName", {1, 2}, true, false, {}},
                                      TFakeIndex{"ByValName", {3, 2}, false, false, {}},
                                      TFakeIndex{"ByNameID", {2, 1}, true, false, {}},
                                      TFakeIndex{"ByIDVal", {1, 3}, true, false, {}}}) {}
};

TEST_F(CursorWritingManyIndexes, AFailedModifyTakesBackEveryChangedKey) {
  const char* const indexes[] = {"ByID",     "ByName",    "ByVal",    "ByValID", "ByNameVal",
                                 "ByIDName", "ByValName", "ByNameID", "ByIDVal"};
  auto cursor = Open();
  for (int32_t id : {1, 2}) {
    // Record 1 gets 1/A/10 and record 2 gets 2/M/20, so record 1 is first in all nine indexes. The
    // new values 9/Z/90 lie above those of record 2 in each field, which lets one expected list
    // serve for all the indexes.
    auto record = Record(*cursor, id, id == 1 ? "A" : "M", id * 10);
    cursor->Writer().AppendRecord(record.data());
  }
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  // The failing run has to come first: it leaves record 1 with its old values, so the second run
  // starts from the same state and finds it again as the first in ByID.
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failed write" : "written");
    cursor->Indexes().SetIndexName("ByID");
    cursor->Navigation().SetToBegin();
    ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
    ASSERT_EQ(BeginEdit(*cursor, record), 0);
    // Every key moves from before record 2's to after it.
    SetValues(*cursor, record, 9, "Z", 90);
    if (fails) {
      FTable.FailNextPutRecord();
      EXPECT_EQ(Raised([&] { cursor->Writer().ModifyRecord(record.data()); }).Code,
                KORVAL_WRITEERR);
      cursor->Writer().CancelRecord();
    } else {
      cursor->Writer().ModifyRecord(record.data());
    }
    // The walk gives RecordIDs. After the failure they stay 1, 2; after the written modify record
    // 1 comes last, so they read 2, 1.
    for (const char* index : indexes) {
      cursor->Indexes().SetIndexName(index);
      EXPECT_EQ(Walk(*cursor, true),
                (fails ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 1}))
          << index;
    }
  }
}

TEST_F(CursorWriting, DeleteNeedsACurrentRecordThatNobodyChanged) {
  auto cursor = Open();
  // The buffer is filled with 0xAA to prove that a delete without a current record zeroes it, as
  // checked below. The error comes before the write lock is taken, so the lock counter stays at 0.
  std::vector<uint8_t> record(cursor->RecordSize(), 0xAA);
  TRaised raised = Raised([&] { cursor->Writer().DeleteRecord(record.data()); });
  EXPECT_EQ(raised.Code, KORVAL_NOCURRREC);
  EXPECT_TRUE(Contains(raised.Message, "No current record in the table 'kamoku'"))
      << raised.Message;
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  EXPECT_EQ(FTable.Locks().WriteLocks(), 0);

  record = Record(*cursor, 1, "A");
  cursor->Writer().AppendRecord(record.data());
  record = Record(*cursor, 2, "B");
  cursor->Writer().AppendRecord(record.data());
  // Both cursors stand on record 1 when the second one deletes it. The first still holds its copy,
  // so its own delete has to notice the change and report KORVAL_KEYORRECDELETED instead of
  // freeing the slot twice.
  auto other = Open();
  other->Navigation().SetToBegin();
  std::vector<uint8_t> read(cursor->RecordSize(), 0);
  ASSERT_EQ(other->Navigation().GetNextRecord(read.data()), 0);
  cursor->Navigation().SetToBegin();
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  other->Writer().DeleteRecord(read.data());
  // After a delete the cursor stands on the record that followed, here record 2.
  EXPECT_EQ(GetRecordID(other->GetCurrentRecordBuffer()), 2);
  raised = Raised([&] { cursor->Writer().DeleteRecord(record.data()); });
  EXPECT_EQ(raised.Code, KORVAL_KEYORRECDELETED);
  EXPECT_EQ(FTable.Locks().LockedRecordCount(), 0);
  EXPECT_EQ(FTable.Locks().WriteLockDepth(), 0);
  EXPECT_EQ(FTable.Counters().RecordCount, 1);

  // The slot goes onto the free chain and the next append takes it.
  EXPECT_EQ(FTable.Counters().NextFreeRecord, 1);
  record = Record(*cursor, 3, "C");
  cursor->Writer().AppendRecord(record.data());
  EXPECT_EQ(cursor->Navigation().PhysicalRecordNumber(), 1);
  // Slot 1 was the one entry in the chain, so taking it leaves the chain empty. The table still
  // uses two slots, now for RecordIDs 3 and 2.
  EXPECT_EQ(FTable.Counters().NextFreeRecord, 0);
  EXPECT_EQ(FTable.PhysicalRecordsUsed(), 2);
}

TEST_F(CursorWriting, ModifyLeavesUnchangedKeysAloneAndMovesChangedOnes) {
  auto cursor = Open();
  auto record = Record(*cursor, 1, "A", 5);
  cursor->Writer().AppendRecord(record.data());
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  // The count of index header flushes tells whether a modify touched any index. Val lies in no
  // index, so changing it from 5 to 6 must leave the count where it is, while the record on the
  // table takes the new value.
  const int32_t indexFlushes = FTable.Flushing().IndexHeaderFlushes();
  SetValues(*cursor, record, 1, "A", 6);
  cursor->Writer().ModifyRecord(record.data());
  EXPECT_EQ(FTable.Flushing().IndexHeaderFlushes(), indexFlushes);
  EXPECT_EQ(IntField(*cursor, FTable.Record(1).data(), 3), 6);
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));

  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  SetValues(*cursor, record, 4, "\x83\x41", 6);
  cursor->Writer().ModifyRecord(record.data());
  // ID and Name change together and two indexes move a key, yet the index header is flushed once
  // for the whole write.
  EXPECT_EQ(FTable.Flushing().IndexHeaderFlushes(), indexFlushes + 1);
  cursor->Indexes().SetIndexName("ByName");
  // The key record carries ID 0, which does not matter because ByName reads the name alone. The
  // seek must land on RecordID 1, so the moved key still points at the same record.
  std::vector<uint8_t> key = Record(*cursor, 0, "\x83\x41");
  EXPECT_TRUE(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr));
  EXPECT_EQ(GetRecordID(cursor->GetCurrentRecordBuffer()), 1);
  // Without an edit begun there is nothing to write.
  EXPECT_EQ(Raised([&] { cursor->Writer().ModifyRecord(record.data()); }).Code, KORVAL_NOCURRREC);
}

// A modify that gives the record the bytes it holds writes no record; the
// flush that moves the header's stamp runs all the same.
TEST_F(CursorWriting, AModifyToTheValuesTheRecordHoldsWritesNoRecord) {
  auto cursor = Open();
  auto record = Record(*cursor, 1, "A", 5);
  cursor->Writer().AppendRecord(record.data());
  struct Case {
    const char* what;
    int32_t val;
    int32_t writes;
  };
  // The cases build on one another and must stay in this order. The record starts with 5, so
  // writing 5 again costs no record write, 6 costs one, and 6 once more costs none.
  const Case cases[] = {{"the same value", 5, 0}, {"a new value", 6, 1}, {"that value again", 6, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(BeginEdit(*cursor, record), 0) << c.what;
    SetValues(*cursor, record, 1, "A", c.val);
    const int32_t writes = FTable.RecordWrites();
    const int32_t flushes = FTable.Flushing().Flushes();
    cursor->Writer().ModifyRecord(record.data());
    EXPECT_EQ(FTable.RecordWrites() - writes, c.writes) << c.what;
    EXPECT_EQ(FTable.Flushing().Flushes(), flushes + 1) << c.what;
    EXPECT_EQ(IntField(*cursor, FTable.Record(1).data(), 3), c.val) << c.what;
    EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 3), c.val) << c.what;
  }
}

TEST_F(CursorWriting, ExclusiveCursorsTakeNoLocksAndOnlyAdvanceTheStamps) {
  TCursorMode exclusive;
  exclusive.Exclusive = true;
  auto cursor = Open(exclusive);
  auto record = Record(*cursor, 1, "A");
  cursor->Writer().AppendRecord(record.data());
  // An exclusive cursor has nobody to lock out. The append therefore takes no write lock and
  // flushes nothing, but still advances the stamps once.
  EXPECT_EQ(FTable.Locks().WriteLocks(), 0);
  EXPECT_EQ(FTable.Flushing().Flushes(), 0);
  EXPECT_EQ(FTable.Flushing().StampUpdates(), 1);
  // An explicit flush with both headers forced does reach the table, even on an exclusive cursor.
  cursor->Writer().FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true}, true);
  EXPECT_EQ(FTable.Flushing().Flushes(), 1);
  // Locking the table raises no error in exclusive mode and leaves no lock to be seen afterwards.
  cursor->Writer().LockTable();
  EXPECT_FALSE(cursor->Writer().TableIsLocked());
  // A semaphore can be held once. The second request for number 3 is refused although the same
  // cursor holds it, and one unlock gives it back.
  EXPECT_TRUE(cursor->Writer().LockSemaphore(3));
  EXPECT_FALSE(cursor->Writer().LockSemaphore(3));
  EXPECT_TRUE(cursor->Writer().UnlockSemaphore(3));
}

TEST_F(CursorWriting, TableLocksOfTwoCursorsOnOneTable) {
  auto first = Open();
  auto second = Open();
  first->Writer().LockTable();
  // The lock is visible through the other cursor, and that cursor's own request is refused with an
  // error.
  EXPECT_TRUE(second->Writer().TableIsLocked());
  const TRaised raised = Raised([&] { second->Writer().LockTable(); });
  EXPECT_EQ(raised.Code, KORVAL_LOCKED);
  EXPECT_TRUE(Contains(raised.Message, "Cannot lock the table 'kamoku'")) << raised.Message;
  first->Writer().UnlockTable();
  // Passes without an exception, which shows that the first cursor's unlock really released the
  // table.
  second->Writer().LockTable();
  second->Writer().UnlockTable();
}

// A table inside a transaction: writers run change detection instead of
// taking the write lock.
class TTransactionTable : public TFakeTable {
public:
  using TFakeTable::TFakeTable;
  // Answers true for the whole life of the table, so its writes all go the way of a transaction,
  // without a begin or commit in the test.
  bool InTransaction() const override { return true; }
};

TEST(CursorTransaction, WritesInsideATransactionTakeNoWriteLockButSeeOtherChanges) {
  TTransactionTable table(WriteFields(), {TFakeIndex{"ByID", {1}, true, false, {}}});
  TWriteDirectory directory(&table);
  auto opened = OpenOn(directory);
  TDataCursor& cursor = *opened;
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Writer().InitRecord(record.data());
  const int32_t id = 1;
  // Sets the ID and leaves the other fields as InitRecord made them, which is enough for the one
  // index on this table.
  cursor.Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
  cursor.Writer().AppendRecord(record.data());
  EXPECT_EQ(table.Locks().WriteLocks(), 0);
  EXPECT_EQ(table.Counters().RecordCount, 1);

  // Another writer's change: the delete sees it before comparing.
  ASSERT_EQ(cursor.Navigation().GetCurrentRecord(record.data()), 0);
  table.TouchRecord(1);
  table.ChangeStamps();
  EXPECT_EQ(Raised([&] { cursor.Writer().DeleteRecord(record.data()); }).Code,
            KORVAL_KEYORRECDELETED);
  // Reading again replaces the old copy, so the second delete compares equal and goes through. The
  // write lock counter stays at 0 over all the writes of this test.
  ASSERT_EQ(cursor.Navigation().GetCurrentRecord(record.data()), 0);
  cursor.Writer().DeleteRecord(record.data());
  EXPECT_EQ(table.Counters().RecordCount, 0);
  EXPECT_EQ(table.Locks().WriteLocks(), 0);
}

// After a modify the cursor stands on the record written, with the sequence
// number and neighbours a seek for its key gives: whether the write changed
// the order's key, another index's key or none, and when another cursor
// changed the order between the cursor's seek and its write (inside a
// transaction, where that change moves no stamps).
TEST_F(CursorWriting, AModifyStandsWhereASeekForItsKeyLands) {
  struct TCase {
    const char* Name;
    int32_t NewID;        // the record's new ID (its key in ByID)
    const char* NewName;  // its new Name (its key in ByName)
    int32_t OtherID;      // > 0: another cursor appends this ID before the write
  };
  // The record is ID 2000 of 0, 2, … 3998, in a leaf of its own far from
  // ID 7's.
  const TCase cases[] = {{"values only", 2000, "N", 0},
                         {"another index's key", 2000, "Z", 0},
                         {"the order's key", 3001, "N", 0},
                         {"values only, another append before", 2000, "N", 7},
                         {"another index's key, another append before", 2000, "A", 7}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTransactionTable table(WriteFields(), {TFakeIndex{"ByName", {2}, false, false, {}},
                                            TFakeIndex{"ByID", {1}, true, false, {}}});
    TWriteDirectory directory(&table);
    auto cursor = OpenOn(directory);
    auto other = OpenOn(directory);
    cursor->Indexes().SetIndexName("ByID");
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < 4000; id += 2) {
      auto record = Record(*cursor, id, "N", id);
      cursor->Writer().AppendRecord(record.data());
      ids.push_back(id);
    }
    std::vector<uint8_t> key = Record(*cursor, 2000, std::nullopt);
    ASSERT_TRUE(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr));
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    ASSERT_EQ(BeginEdit(*cursor, record), 0);
    // This append falls between the edit's start and its write. The position the first cursor
    // remembers is then one too low, and the modify has to find its place anew.
    if (c.OtherID > 0) {
      auto added = Record(*other, c.OtherID, "B");
      other->Writer().AppendRecord(added.data());
      ids.push_back(c.OtherID);
    }
    SetValues(*cursor, record, c.NewID, c.NewName, 1);
    cursor->Writer().ModifyRecord(record.data());
    // Taking 2000 out and putting the new ID in gives the right list for all the cases, also when
    // the ID has not changed.
    std::erase(ids, 2000);
    ids.push_back(c.NewID);
    std::sort(ids.begin(), ids.end());
    // The record is neither first nor last in any case, so the entries before and after this
    // iterator exist and may be read below.
    const auto at = std::find(ids.begin(), ids.end(), c.NewID);
    EXPECT_EQ(cursor->Navigation().RecordNumber(), at - ids.begin() + 1);
    EXPECT_EQ(IntField(*cursor, cursor->GetCurrentRecordBuffer(), 1), c.NewID);
    // One step forward and two back visit the next record, the record itself and the one before
    // it. The record number has to follow along, from rank + 1 down to rank - 1.
    ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
    EXPECT_EQ(IntField(*cursor, record.data(), 1), *(at + 1));
    EXPECT_EQ(cursor->Navigation().RecordNumber(), at - ids.begin() + 2);
    ASSERT_EQ(cursor->Navigation().GetPriorRecord(record.data()), 0);
    ASSERT_EQ(cursor->Navigation().GetPriorRecord(record.data()), 0);
    EXPECT_EQ(IntField(*cursor, record.data(), 1), *(at - 1));
    EXPECT_EQ(cursor->Navigation().RecordNumber(), at - ids.begin());
  }
}

// ---------------------------------------------------------------------------
// Lock protocols

TEST_F(CursorWriting, PessimisticEditsLockTheRecordAgainstAnotherCursor) {
  auto first = Open();
  auto record = Record(*first, 1, "A");
  first->Writer().AppendRecord(record.data());
  auto second = Open();
  // The second cursor reads the record before the first begins its edit. Reading takes no lock, so
  // the conflict arises when the second cursor wants to edit or delete.
  second->Navigation().SetToBegin();
  std::vector<uint8_t> read(second->RecordSize(), 0);
  ASSERT_EQ(second->Navigation().GetNextRecord(read.data()), 0);

  ASSERT_EQ(BeginEdit(*first, record), 0);
  EXPECT_TRUE(first->Writer().RecordIsLocked());
  const TRaised raised = Raised([&] { BeginEdit(*second, read); });
  EXPECT_EQ(raised.Code, KORVAL_RECLOCKFAILED);
  EXPECT_TRUE(Contains(raised.Message, "Cannot lock record in the table 'kamoku'"))
      << raised.Message;
  // A delete needs the record lock as well and is refused for the same reason. The refused delete
  // must also give back the write lock, or the first cursor's modify below could not go on
  // undisturbed.
  EXPECT_EQ(Raised([&] { second->Writer().DeleteRecord(read.data()); }).Code, KORVAL_RECLOCKFAILED);
  EXPECT_EQ(FTable.Locks().WriteLockDepth(), 0);

  SetValues(*first, record, 1, "B", std::nullopt);
  // A successful modify ends the edit and releases the record lock, so the second cursor's next
  // attempt to edit gets through.
  first->Writer().ModifyRecord(record.data());
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
  ASSERT_EQ(BeginEdit(*second, read), 0);
  EXPECT_EQ(IntField(*second, read.data(), 1), 1);
  second->Writer().CancelRecord();
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
}

TEST_F(CursorWriting, OptimisticWriteFailsWhenAnotherWriterChangedTheRecord) {
  // Set before either cursor opens, so both work under the optimistic protocol.
  FDirectory.FProtocol = lpOptimistic;
  auto first = Open();
  auto record = Record(*first, 1, "A");
  first->Writer().AppendRecord(record.data());
  auto second = Open();
  second->Navigation().SetToBegin();
  std::vector<uint8_t> read(second->RecordSize(), 0);
  ASSERT_EQ(second->Navigation().GetNextRecord(read.data()), 0);

  ASSERT_EQ(BeginEdit(*first, record), 0);
  // Under this protocol an edit holds no lock, so both cursors can have the same record in edit at
  // once. The conflict is found at the write.
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
  ASSERT_EQ(BeginEdit(*second, read), 0);
  SetValues(*second, read, 1, "Second", 2);
  second->Writer().ModifyRecord(read.data());
  const std::vector<uint8_t> written = FTable.Record(1);

  SetValues(*first, record, 1, "First", 3);
  // The second cursor has written since, so the record no longer matches the one the first cursor
  // began its edit with, and the write is refused.
  EXPECT_EQ(Raised([&] { first->Writer().ModifyRecord(record.data()); }).Code,
            KORVAL_KEYORRECDELETED);
  // Compares all the bytes of the stored record, so the refused write must not have changed a
  // single field or part of the record header.
  EXPECT_EQ(FTable.Record(1), written);
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(1));
  EXPECT_EQ(FTable.Locks().WriteLockDepth(), 0);
}

// ---------------------------------------------------------------------------
// Record blocks

// Packed values of ID, Name (nullopt: blank), Val (blank) and Seq (blank).
std::vector<uint8_t> Packed(TDataCursor& cursor, int32_t id, std::optional<std::string> name) {
  // Each field takes one flag byte and then DataSize bytes of value, in the order of the field
  // positions. A flag of 1 marks a value and 0 a blank, and a blank field still takes up its full
  // size. The name is copied with its closing zero, so its length plus one must fit into DataSize.
  std::vector<uint8_t> packed;
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const size_t size = cursor.Definitions().GetFieldDefinitionByPos(pos).DataSize;
    std::vector<uint8_t> value(1 + size, 0);
    if (pos == 1) {
      value[0] = 1;
      std::memcpy(value.data() + 1, &id, 4);
    } else if (pos == 2 && name) {
      value[0] = 1;
      std::memcpy(value.data() + 1, name->c_str(), name->size() + 1);
    }
    packed.insert(packed.end(), value.begin(), value.end());
  }
  return packed;
}

TEST_F(CursorWriting, RecordBlocksReportEachOutcomeInTheRecord) {
  auto cursor = Open();
  // In physical order a bookmark starts with the physical record number as a 32-bit value, so the
  // test can read bookmarks and also build its own.
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  std::vector<uint8_t> bookmark(PHYSICAL_BOOKMARK_SIZE, 0);
  // Starts at -1, a count no call should give, so the first call has to set it.
  int32_t count = -1;
  for (int32_t id : {1, 2, 3}) {
    cursor->Writer().InitRecord(record.data());
    cursor->Writer().AddRecordBlock(count, Packed(*cursor, id, "\x8E\x91").data(), record.data(),
                                    bookmark.data());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(GetRecordStatus(record.data()), RECORD_LIVE);
    // The table starts empty, so the IDs 1, 2 and 3 go into the slots with the same numbers and
    // the bookmark can be compared with the ID.
    EXPECT_EQ(DecodeFixed32(bookmark.data()), static_cast<uint32_t>(id));
  }
  // A duplicate key is reported, not raised.
  cursor->Writer().InitRecord(record.data());
  cursor->Writer().AddRecordBlock(count, Packed(*cursor, 2, std::nullopt).data(), record.data(),
                                  bookmark.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetRecordStatus(record.data()), RECORD_FAILED);
  // For a failed record the place of the record number carries the error code, so the status has
  // to be read before the number is taken for a slot.
  EXPECT_EQ(GetRecordNo(record.data()), KORVAL_KEYVIOL);
  EXPECT_EQ(FTable.Counters().RecordCount, 3);

  // Update record 2 from the record as read.
  EncodeFixed32(bookmark.data(), 2);
  ASSERT_TRUE(cursor->Bookmarks().SetToBookmark(bookmark.data(), false));
  ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
  cursor->Writer().UpdateRecordBlock(count, Packed(*cursor, 20, "B").data(), record.data(),
                                     bookmark.data());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetRecordStatus(record.data()), RECORD_LIVE);
  // The packed values replace the ID 2 with 20 in slot 2. The record stays in its slot, and the
  // lock taken for the update has been released.
  EXPECT_EQ(IntField(*cursor, FTable.Record(2).data(), 1), 20);
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));

  // Delete records 1 and 3; a bookmark of a record already gone.
  std::vector<uint8_t> records(3 * record.size(), 0);
  std::vector<uint8_t> bookmarks(3 * PHYSICAL_BOOKMARK_SIZE, 0);
  for (int32_t k = 0; k < 3; ++k) {
    // Gives slots 1, 3 and 5 for k = 0, 1 and 2. Slot 5 does not exist, so the third round reads
    // no record, and its bookmark is overwritten after the loop.
    EncodeFixed32(bookmarks.data() + k * PHYSICAL_BOOKMARK_SIZE, static_cast<uint32_t>(2 * k + 1));
    if (k == 2) continue;
    ASSERT_TRUE(
        cursor->Bookmarks().SetToBookmark(bookmarks.data() + k * PHYSICAL_BOOKMARK_SIZE, false));
    ASSERT_EQ(cursor->Navigation().GetCurrentRecord(records.data() + k * record.size()), 0);
  }
  // The third bookmark names slot 1 again, which the same call deletes as its first entry. By the
  // time the third entry is reached the record is gone, so the count is 2 and not 3.
  EncodeFixed32(bookmarks.data() + 2 * PHYSICAL_BOOKMARK_SIZE, 1);
  cursor->Writer().DeleteRecordBlock(3, count, records.data(), bookmarks.data());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(GetRecordStatus(records.data()), RECORD_DELETED);
  // RECORD_DELETED stands both for a record just deleted and for one that was gone already. The
  // error code in the record number tells the two apart.
  EXPECT_EQ(GetRecordStatus(records.data() + 2 * record.size()), RECORD_DELETED);
  EXPECT_EQ(GetRecordNo(records.data() + 2 * record.size()), KORVAL_KEYORRECDELETED);
  // What remains is the record in slot 2, which now has ID 20.
  EXPECT_EQ(FTable.Counters().RecordCount, 1);

  // Updating a record that is gone.
  EncodeFixed32(bookmark.data(), 1);
  cursor->Writer().UpdateRecordBlock(count, Packed(*cursor, 5, "C").data(), record.data(),
                                     bookmark.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetRecordStatus(record.data()), RECORD_DELETED);
  EXPECT_EQ(GetRecordNo(record.data()), KORVAL_KEYORRECDELETED);
}

// ---------------------------------------------------------------------------
// Triggers and the error hook

// An after-insert trigger that overwrites the record buffer it is given
// (the cursor's current record) with 0xEE bytes.
bool ScribbleAfterInsert(void*, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor* cursor,
                         int32_t, uint8_t* recordBuffer, uint8_t*) {
  if (type == TRIGGER_AFTERINSERT) std::fill_n(recordBuffer, cursor->RecordSize(), uint8_t{0xEE});
  return true;
}

// After an append the cursor's current record is the record as the table
// stores it, numbered by its slot, whatever a trigger did to the buffer.
TEST_F(CursorWriting, AnAppendLeavesTheStoredRecordCurrent) {
  for (const bool scribble : {false, true}) {
    SCOPED_TRACE(scribble ? "scribbling trigger" : "no trigger");
    TFakeTable table(WriteFields(), {TFakeIndex{"ByName", {2}, false, false, {}},
                                     TFakeIndex{"ByID", {1}, true, false, {}}});
    TWriteDirectory directory(&table);
    if (scribble) directory.FHooks.SetTriggerCallback(nullptr, ScribbleAfterInsert);
    auto cursor = OpenOn(directory);
    cursor->Indexes().SetIndexName("ByID");
    for (int32_t id : {4, 2, 9}) {
      auto record = Record(*cursor, id, "A", id * 10);
      cursor->Writer().AppendRecord(record.data());
      // Nothing is deleted here, so the number of slots in use is also the slot of the record just
      // appended.
      const int32_t slot = table.PhysicalRecordsUsed();
      std::vector<uint8_t> stored = table.Record(slot);
      // The cursor's current record carries its slot number, so the number is put into the table's
      // copy before all the bytes are compared.
      PutRecordNo(slot, stored.data());
      const uint8_t* current = cursor->GetCurrentRecordBuffer();
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), current)) << "id " << id;
      EXPECT_EQ(IntField(*cursor, current, 3), id * 10);
    }
  }
}

// Both callbacks get the address of this log as their client data, so it has to outlive the
// cursors that can call them.
struct TTriggerLog {
  // The trigger type and the record number it was called with, in the order of the calls.
  std::vector<std::pair<uint8_t, int32_t>> Triggers;
  std::vector<uint8_t> Responses;  // answers to give, in turn
  std::vector<uint8_t> ErrorTypes;
  std::function<void(uint8_t*)> Mend;  // what the error hook does to the buffer
};

bool LogTrigger(void* clientData, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                int32_t recordNumber, uint8_t*, uint8_t*) {
  // Always lets the write go on and records each call, including those that a retry makes a second
  // time.
  static_cast<TTriggerLog*>(clientData)->Triggers.emplace_back(type, recordNumber);
  return true;
}

// Notes the error type, lets Mend change the record buffer and then takes the next answer from the
// front of the list. With no answers left the response keeps the value the caller passed in, which
// the tests below see end in the error being raised.
bool AnswerError(void* clientData, uint8_t errorType, TDataSession*, TDataDirectory*, TDataCursor*,
                 int32_t, uint8_t* record, const std::exception&, uint8_t& response) {
  auto* log = static_cast<TTriggerLog*>(clientData);
  log->ErrorTypes.push_back(errorType);
  if (log->Mend) log->Mend(record);
  if (!log->Responses.empty()) {
    response = log->Responses.front();
    log->Responses.erase(log->Responses.begin());
  }
  return true;
}

TEST_F(CursorWriting, TriggersFireAroundEachWriteInOrder) {
  TTriggerLog log;
  FDirectory.FHooks.SetTriggerCallback(&log, LogTrigger);
  auto cursor = Open();
  auto record = Record(*cursor, 1, "A");
  cursor->Writer().AppendRecord(record.data());
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  // The record goes back with the values just read. Both update triggers fire all the same, so
  // they do not depend on whether any field has changed.
  cursor->Writer().ModifyRecord(record.data());
  cursor->Writer().DeleteRecord(record.data());
  using P = std::pair<uint8_t, int32_t>;
  // Before an insert the record has no slot yet, so its trigger gets -1. The other five get slot
  // 1.
  EXPECT_EQ(log.Triggers, (std::vector<P>{{TRIGGER_BEFOREINSERT, -1},
                                          {TRIGGER_AFTERINSERT, 1},
                                          {TRIGGER_BEFOREUPDATE, 1},
                                          {TRIGGER_AFTERUPDATE, 1},
                                          {TRIGGER_BEFOREDELETE, 1},
                                          {TRIGGER_AFTERDELETE, 1}}));
  log.Triggers.clear();
  cursor->Writer().SetSuppressTriggers(true);
  record = Record(*cursor, 2, "B");
  cursor->Writer().AppendRecord(record.data());
  EXPECT_TRUE(log.Triggers.empty());
}

// Triggers and error answers logged; records with IDs 1 … n appended.
class CursorHooks : public CursorWriting {
protected:
  std::unique_ptr<TDataCursor> OpenWithRecords(int32_t n) {
    FDirectory.FHooks.SetTriggerCallback(&FLog, LogTrigger);
    FDirectory.FHooks.SetErrorCallback(&FLog, AnswerError);
    auto cursor = Open();
    for (int32_t id = 1; id <= n; ++id) {
      // Record 1 is named B and record 2 is named C, since the letter is counted from A plus the
      // ID.
      auto record = Record(*cursor, id, std::string(1, static_cast<char>('A' + id)));
      cursor->Writer().AppendRecord(record.data());
    }
    // Drops the triggers of the setup appends, so a test compares just those of its own writes.
    FLog.Triggers.clear();
    return cursor;
  }
  TTriggerLog FLog;
};

TEST_F(CursorHooks, TheErrorHookRaisesAbortsOrRetries) {
  auto cursor = OpenWithRecords(1);
  TTriggerLog& log = FLog;
  std::vector<uint8_t> record;

  // Retry once: the write runs again from its before-trigger (and fails
  // again on the same duplicate); then the answer 0 raises.
  record = Record(*cursor, 1, "B");
  log.Responses = {ERRORRESPONSE_RETRY};
  EXPECT_EQ(Raised([&] { cursor->Writer().AppendRecord(record.data()); }).Code, KORVAL_KEYVIOL);
  // Two before-insert triggers and no after-insert: neither attempt got as far as a written
  // record. The single retry answer is used up by the first error.
  EXPECT_EQ(log.Triggers.size(), 2u);
  EXPECT_EQ(log.ErrorTypes, (std::vector<uint8_t>{ERRORTYPE_INSERT, ERRORTYPE_INSERT}));

  // A retry that succeeds: the first record write fails, the second holds.
  FTable.FailNextPutRecord();
  log.Responses = {ERRORRESPONSE_RETRY};
  record = Record(*cursor, 2, "B");
  cursor->Writer().AppendRecord(record.data());
  EXPECT_EQ(FTable.Counters().RecordCount, 2);

  log.Responses = {ERRORRESPONSE_ABORT};
  record = Record(*cursor, 1, "C");
  // An abort gives rtl::EAbort in place of the engine's own error, and like a raised error it
  // leaves the record count as it was.
  EXPECT_THROW(cursor->Writer().AppendRecord(record.data()), rtl::EAbort);
  EXPECT_EQ(FTable.Counters().RecordCount, 2);

  log.ErrorTypes.clear();
  std::vector<uint8_t> stale(cursor->RecordSize(), 0);
  cursor->Navigation().SetToBegin();
  ASSERT_EQ(cursor->Navigation().GetNextRecord(stale.data()), 0);
  // The copy in the buffer supplies the slot to touch. The stored record then differs from what
  // the cursor read, so the delete fails its comparison and the hook is called with the delete
  // type.
  FTable.TouchRecord(GetRecordNo(stale.data()));
  FTable.ChangeStamps();
  log.Responses = {ERRORRESPONSE_ABORT};
  EXPECT_THROW(cursor->Writer().DeleteRecord(stale.data()), rtl::EAbort);
  EXPECT_EQ(log.ErrorTypes, (std::vector<uint8_t>{ERRORTYPE_DELETE}));
  // Answering abort must not leave the record locked: the delete releases its lock on this way out
  // too.
  EXPECT_EQ(FTable.Locks().LockedRecordCount(), 0);
}

TEST_F(CursorHooks, AFailedModifyKeepsTheEditForARetryOrCancel) {
  auto cursor = OpenWithRecords(2);
  TTriggerLog& log = FLog;
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  cursor->Navigation().SetToEnd();
  ASSERT_EQ(cursor->Navigation().GetPriorRecord(record.data()), 0);

  // The record write fails once; the retry runs from the before-trigger
  // with the edit's before-image and succeeds.
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  SetValues(*cursor, record, 3, "C", 1);
  FTable.FailNextPutRecord();
  log.Responses = {ERRORRESPONSE_RETRY};
  cursor->Writer().ModifyRecord(record.data());
  using P = std::pair<uint8_t, int32_t>;
  // The trigger after the update fires once, for the attempt that succeeded, while the one before
  // it fires for both attempts.
  EXPECT_EQ(log.Triggers,
            (std::vector<P>{
                {TRIGGER_BEFOREUPDATE, 2}, {TRIGGER_BEFOREUPDATE, 2}, {TRIGGER_AFTERUPDATE, 2}}));
  EXPECT_EQ(log.ErrorTypes, (std::vector<uint8_t>{ERRORTYPE_UPDATE}));
  EXPECT_EQ(IntField(*cursor, FTable.Record(2).data(), 1), 3);
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));

  // A duplicate: the edit and its lock stay until the caller cancels.
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  // ID 1 belongs to the other record, so ByID refuses the write. The answers are used up by now,
  // so the hook lets the error be raised.
  SetValues(*cursor, record, 1, "C", 1);
  EXPECT_EQ(Raised([&] { cursor->Writer().ModifyRecord(record.data()); }).Code, KORVAL_KEYVIOL);
  EXPECT_TRUE(FTable.Locks().RecordIsLocked(2));
  // The last record buffer keeps the state from before the edit, with its slot number, as long as
  // the edit is open. Cancelling sets that number to 0 and releases the lock.
  EXPECT_EQ(GetRecordNo(cursor->GetLastRecordBuffer()), 2);
  cursor->Writer().CancelRecord();
  EXPECT_FALSE(FTable.Locks().RecordIsLocked(2));
  EXPECT_EQ(GetRecordNo(cursor->GetLastRecordBuffer()), 0);
}

TEST_F(CursorHooks, ARetryAfterTheErrorHookMendedTheBufferHashesItAgain) {
  auto cursor = OpenWithRecords(2);
  // No trigger: a trigger's run alone already drops a hash the caller gave.
  FDirectory.FHooks.SetTriggerCallback(nullptr, nullptr);
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  cursor->Navigation().SetToEnd();
  ASSERT_EQ(cursor->Navigation().GetPriorRecord(record.data()), 0);
  ASSERT_EQ(BeginEdit(*cursor, record), 0);
  SetValues(*cursor, record, 3, "C", 1);
  // This hash belongs to the buffer with ID 3 and name C. The hook changes the buffer to ID 4 and
  // name D before the retry, so storing the given hash would leave it out of step with the fields.
  const TMD5Digest given = cursor->Writer().CalcRecordHash(record.data());
  FTable.FailNextPutRecord();
  FLog.Responses = {ERRORRESPONSE_RETRY};
  // SetValues works on a vector, so the hook copies the raw buffer, changes the copy and writes it
  // back. The lambda refers to local variables of this test and so must not be called after the
  // test body ends.
  FLog.Mend = [&](uint8_t* buffer) {
    std::vector<uint8_t> mended(buffer, buffer + record.size());
    SetValues(*cursor, mended, 4, "D", 1);
    std::memcpy(buffer, mended.data(), mended.size());
  };
  cursor->Writer().ModifyRecord(record.data(), {}, &given);
  const std::vector<uint8_t> stored = FTable.Record(2);
  EXPECT_EQ(IntField(*cursor, stored.data(), 1), 4);
  // Works the hash out afresh from the stored fields, so a hash kept from before the change would
  // not match.
  EXPECT_EQ(GetRecordHash(stored.data()), cursor->Writer().CalcRecordHash(stored.data()));
}

TEST(CursorRecordHash, LeavesHiddenFieldsOutOfResultSetRecords) {
  std::vector<TFieldDefinition> fields = {Field("A", DATATYPE_INTEGER),
                                          Field("H", DATATYPE_INTEGER)};
  fields[1].Hidden = true;
  TFakeTable table(fields, {});
  TWriteDirectory directory(&table);
  TCursorMode resultSet;
  resultSet.ResultSet = true;
  auto opened = OpenOn(directory, resultSet);
  TDataCursor& cursor = *opened;
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Writer().InitRecord(record.data());
  const int32_t one = 1;
  const int32_t two = 2;
  // Written by physical number, so that the hidden field H can be set as well.
  cursor.Values().PutPhysicalField(1, record.data(), reinterpret_cast<const uint8_t*>(&one));
  const TMD5Digest before = cursor.Writer().CalcRecordHash(record.data());
  cursor.Values().PutPhysicalField(2, record.data(), reinterpret_cast<const uint8_t*>(&two));
  EXPECT_EQ(cursor.Writer().CalcRecordHash(record.data()), before);
  // Changing the visible field must change the hash. Without this check a hash that ignored all
  // the fields would pass too.
  cursor.Values().PutPhysicalField(1, record.data(), reinterpret_cast<const uint8_t*>(&two));
  EXPECT_NE(cursor.Writer().CalcRecordHash(record.data()), before);
}

// ---------------------------------------------------------------------------
// Model check

struct TModelRecord {
  int32_t ID = 0;
  std::optional<std::string> Name;
  std::optional<int32_t> Val;
  // The physical number the engine gave the record. It gives the expected physical order and stays
  // the same through modifies.
  int32_t Slot = 0;
};

TEST_F(CursorWriting, RandomWritesMatchAModelInEveryOrder) {
  // The seed is constant, so a failure comes back in the same batch on the next run.
  std::mt19937 random(20240401);
  const std::vector<std::string> names = {"\x8E\x91\x8B\xE0", "\x83\x41",  "A", "a",
                                          "\x8A\xBF",         "Z\x83\x5C", "",  "b\x88\x9F"};
  auto cursor = Open();
  std::map<int32_t, TModelRecord> model;  // by RecordID
  int32_t nextRecordID = 0;
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  // n must not be 0. The pick from the model is reached with records in it, because an empty model
  // forces an append.
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const auto randomName = [&]() -> std::optional<std::string> {
    // Of the nine numbers drawn, the last one and the empty text in the list both give a blank
    // name, so blanks come up about twice in nine.
    const size_t i = pick(names.size() + 1);
    if (i == names.size() || names[i].empty()) return std::nullopt;
    return names[i];
  };
  // RecordIDs start at 1, so 0 as the exception leaves no record out, which is what an append
  // needs. A modify passes its own RecordID, since keeping its ID is no duplicate.
  const auto idTaken = [&](int32_t id, int32_t except) {
    return std::any_of(model.begin(), model.end(),
                       [&](const auto& e) { return e.second.ID == id && e.first != except; });
  };
  // Leaves ByID active and the record read into the shared buffer. An ASSERT inside a lambda
  // returns from the lambda alone, so a failure here is reported but does not stop the step that
  // called it.
  const auto positionOn = [&](const TModelRecord& m) {
    cursor->Indexes().SetIndexName("ByID");
    std::vector<uint8_t> key = Record(*cursor, m.ID, std::nullopt);
    ASSERT_TRUE(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr));
    ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
  };

  for (int batch = 0; batch < 12; ++batch) {
    for (int step = 0; step < 25; ++step) {
      // Appends outweigh the rest, so the table grows while slots are reused.
      const size_t roll = pick(6);
      // Rolls 0 to 2 append, 3 and 4 modify, and 5 deletes, which gives 3 : 2 : 1. An empty table
      // forces an append whatever the roll.
      const size_t action = model.empty() || roll < 3 ? 0 : roll < 5 ? 1 : 2;
      if (action == 0) {
        // With 60 possible IDs collisions become common as the table fills, so refused writes mix
        // with those that succeed. Values inside braces are evaluated from left to right, which
        // keeps the random numbers in a defined order.
        TModelRecord m{static_cast<int32_t>(pick(60)), randomName(),
                       pick(4) == 0 ? std::nullopt : std::optional<int32_t>(pick(100))};
        record = Record(*cursor, m.ID, m.Name, m.Val);
        if (idTaken(m.ID, 0)) {
          EXPECT_EQ(Raised([&] { cursor->Writer().AppendRecord(record.data()); }).Code,
                    KORVAL_KEYVIOL);
          // The model's RecordID counter is not advanced for a refused append. If the engine used
          // up a number here, the comparison of the primary order at the end of the batch would
          // fail.
          continue;
        }
        cursor->Writer().AppendRecord(record.data());
        // The append leaves the slot number in the caller's buffer, and the model takes it from
        // there.
        m.Slot = GetRecordNo(record.data());
        model[++nextRecordID] = m;
        continue;
      }
      auto it = std::next(model.begin(), static_cast<ptrdiff_t>(pick(model.size())));
      positionOn(it->second);
      if (action == 1) {
        ASSERT_EQ(BeginEdit(*cursor, record), 0);
        // Works on a copy, so a refused modify leaves the model as it was. Slot and RecordID carry
        // over, since a modify moves neither.
        TModelRecord changed = it->second;
        changed.ID = pick(2) == 0 ? changed.ID : static_cast<int32_t>(pick(60));
        changed.Name = randomName();
        changed.Val = pick(4) == 0 ? std::nullopt : std::optional<int32_t>(pick(100));
        SetValues(*cursor, record, changed.ID, changed.Name, changed.Val);
        if (idTaken(changed.ID, it->first)) {
          EXPECT_EQ(Raised([&] { cursor->Writer().ModifyRecord(record.data()); }).Code,
                    KORVAL_KEYVIOL);
          // A refused modify keeps the edit and its lock. Without the cancel the check for locked
          // records after the batch would fail.
          cursor->Writer().CancelRecord();
          continue;
        }
        cursor->Writer().ModifyRecord(record.data());
        it->second = changed;
      } else {
        cursor->Writer().DeleteRecord(record.data());
        model.erase(it);
      }
    }
    ASSERT_EQ(FTable.Locks().LockedRecordCount(), 0);
    ASSERT_EQ(FTable.Locks().WriteLockDepth(), 0);
    ASSERT_EQ(cursor->Counts().TotalRecordCount(), static_cast<int32_t>(model.size()));

    // Every order, both ways.
    std::vector<std::pair<int32_t, TModelRecord>> rows(model.begin(), model.end());
    // Sorts the same rows anew for each order and gives back their RecordIDs. The comparisons
    // leave no ties, since slot, RecordID and ID are unique and the name order ends with the
    // RecordID, so an unstable sort is enough.
    const auto expect = [&](auto less) {
      std::sort(rows.begin(), rows.end(), less);
      std::vector<int32_t> ids;
      for (const auto& row : rows) ids.push_back(row.first);
      return ids;
    };
    const std::vector<int32_t> physical =
        expect([](const auto& a, const auto& b) { return a.second.Slot < b.second.Slot; });
    const std::vector<int32_t> primary =
        expect([](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<int32_t> byID =
        expect([](const auto& a, const auto& b) { return a.second.ID < b.second.ID; });
    // Blank names come first, then the names by their bytes, with a shorter name before a longer
    // one that begins with it, and equal names by RecordID. Thus "A" (0x41) comes before "a"
    // (0x61), and memcmp compares bytes as unsigned, so those from 0x80 up sort last.
    const std::vector<int32_t> byName = expect([](const auto& a, const auto& b) {
      const auto key = [](const auto& row) {
        return std::make_tuple(row.second.Name.has_value(), row.second.Name.value_or(""),
                               row.first);
      };
      const auto ka = key(a);
      const auto kb = key(b);
      if (std::get<0>(ka) != std::get<0>(kb)) return std::get<0>(ka) < std::get<0>(kb);
      const std::string& na = std::get<1>(ka);
      const std::string& nb = std::get<1>(kb);
      const int c = std::memcmp(na.data(), nb.data(), std::min(na.size(), nb.size()));
      if (c != 0) return c < 0;
      if (na.size() != nb.size()) return na.size() < nb.size();
      return std::get<2>(ka) < std::get<2>(kb);
    });
    const std::vector<std::pair<const char*, const std::vector<int32_t>*>> orders = {
        {"", &primary}, {"ByName", &byName}, {"ByID", &byID}};
    for (const auto& [name, ids] : orders) {
      cursor->Indexes().SetIndexName(name);
      // Walk turns the backward list round, so both directions are held against the same list.
      // This catches an order whose links agree in one direction only.
      ASSERT_EQ(Walk(*cursor, true), *ids) << "batch " << batch << " " << name;
      ASSERT_EQ(Walk(*cursor, false), *ids) << "batch " << batch << " " << name;
    }
    // Physical order is chosen by position and not by name, so it stands apart from the loop.
    // Slots taken again after a delete make it differ from the order of the RecordIDs.
    cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    ASSERT_EQ(Walk(*cursor, true), physical) << "batch " << batch;
    ASSERT_EQ(Walk(*cursor, false), physical) << "batch " << batch;

    // Seeks: every ID in 0 … 59 is found exactly when the model holds it,
    // with the model's values.
    cursor->Indexes().SetIndexName("ByID");
    for (int32_t id = 0; id < 60; ++id) {
      // The IDs not in the model matter as much as those in it: a key left behind by a delete, or
      // by a modify that changed the ID, would be found here.
      std::vector<uint8_t> key = Record(*cursor, id, std::nullopt);
      const auto found = std::find_if(model.begin(), model.end(),
                                      [&](const auto& e) { return e.second.ID == id; });
      ASSERT_EQ(cursor->Search().Find(false, key.data(), 1, false, 0, nullptr),
                found != model.end())
          << id;
      if (found == model.end()) continue;
      const uint8_t* current = cursor->GetCurrentRecordBuffer();
      EXPECT_EQ(GetRecordID(current), found->first);
      // A blank Val reads as -1 on both sides. The model's values run from 0 to 99, so the two
      // cannot be confused.
      EXPECT_EQ(IntField(*cursor, current, 3), found->second.Val.value_or(-1));
    }
  }
  // The run reused slots and kept a table of some size.
  EXPECT_GT(nextRecordID, FTable.PhysicalRecordsUsed());
  EXPECT_GT(model.size(), 10u);
}

}  // namespace
}  // namespace korval
