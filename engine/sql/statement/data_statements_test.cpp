// INSERT, UPDATE and DELETE on real tables: rows affected, values and
// their conversions, key columns changed once, the statement's own
// transaction (whole without COMMIT INTERVAL, committed at the intervals
// with one), the caller's transaction and the transaction statements.

#include "engine/sql/statement/data_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

const std::string EXECUTION = "KORVAL Engine Error # 11950 SQL execution error - ";
const std::string INJECTED = "SQL execution error - injected fault";

class DataStatements : public ::testing::Test {
protected:
  DataStatements() {
    W.Exec(
        "CREATE TABLE t (id INTEGER, code VARCHAR(5), amount MONEY, d DATE, "
        "PRIMARY KEY (id))");
    W.Exec("CREATE INDEX ByCode ON t (code, id)");
    W.Exec("CREATE INDEX ByAmount ON t (amount)");
  }

  void Fill(int n) {
    for (int i = 1; i <= n; ++i) {
      W.Exec("INSERT INTO t (id, code, amount, d) VALUES (" + std::to_string(i) + ", 'c" +
             std::to_string(i % 3) + "', " + std::to_string(i * 100) + ", '2024-04-0" +
             std::to_string(1 + i % 9) + "')");
    }
  }

  // The message of the engine error `sql` raises (empty when none).
  std::string ErrorOf(const std::string& sql, int32_t* code = nullptr) {
    try {
      W.Exec(sql);
    } catch (const EKORVALEngineError& e) {
      if (code != nullptr) *code = e.ErrorCode();
      return e.Message();
    }
    return {};
  }

  Lines All() { return W.Rows("SELECT id, code, amount, d FROM t ORDER BY id"); }

  testing::TStatementWorld W;
};

TEST_F(DataStatements, InsertValuesConvertsAndCounts) {
  EXPECT_EQ(W.Exec("INSERT INTO t VALUES (7, 'abc', 12.5, '2024-05-06')"), 1);
  EXPECT_EQ(W.Exec("INSERT INTO t (code, id) VALUES ('x' + 'y', 3 * 3)"), 1);
  // An integer into MONEY, a text cut to the column's width.
  EXPECT_EQ(W.Exec("INSERT INTO t (id, amount, code) VALUES (2, 40, 'abcdefgh')"), 1);
  EXPECT_EQ(All(), (Lines{"2|abcde|40|-", "7|abc|12.5|2024-05-06", "9|xy|-|-"}));
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DataStatements, RefusesBadColumnsAndValues) {
  int32_t code = 0;
  EXPECT_NE(ErrorOf("INSERT INTO t (id, code) VALUES (1)", &code)
                .find("The number of columns must match match the number of values"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  EXPECT_NE(ErrorOf("INSERT INTO t (id) VALUES (1, 2)")
                .find("The number of columns must match match the number of values"),
            std::string::npos);
  EXPECT_NE(ErrorOf("INSERT INTO t (id, nothere) VALUES (1, 2)", &code), "");
  EXPECT_EQ(code, 11949);
  // Values of INSERT ... VALUES read no column.
  EXPECT_NE(ErrorOf("INSERT INTO t (id, amount) VALUES (1, id)", &code), "");
  EXPECT_EQ(code, 11949);
  // A SELECT is not run as a change.
  EXPECT_NE(ErrorOf("SELECT id FROM t", &code), "");
  EXPECT_EQ(code, 11950);
  // A key violation leaves the table as it was.
  W.Exec("INSERT INTO t (id) VALUES (1)");
  EXPECT_NE(ErrorOf("INSERT INTO t (id) VALUES (1)", &code), "");
  EXPECT_EQ(All(), (Lines{"1|-|-|-"}));
}

TEST_F(DataStatements, TypeMismatchNamesColumnAndValue) {
  W.Exec("INSERT INTO t (id, code) VALUES (1, 'x')");
  for (const char* sql : {"INSERT INTO t (id) VALUES (1e20)", "UPDATE t SET id = id + 1e20"}) {
    int32_t code = 0;
    const std::string message = ErrorOf(sql, &code);
    EXPECT_EQ(code, 11950) << message;
    EXPECT_NE(message.find("Internal error: type mismatch between column id and constant value "),
              std::string::npos)
        << message;
  }
  EXPECT_EQ(All(), (Lines{"1|x|-|-"}));
}

// A BLOB column takes the value's bytes; UPDATE replaces them, NULL
// empties them.
TEST_F(DataStatements, BlobColumnsTakeTheirBytes) {
  W.Exec("CREATE TABLE b (id INTEGER, m MEMO, g BLOB, PRIMARY KEY (id))");
  W.Exec("INSERT INTO b VALUES (1, 'hello memo', NULL)");
  W.Exec("INSERT INTO b (id) VALUES (2)");
  auto contents = [&](int32_t id) {
    auto cursor = W.Cursor("b", false);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    std::string text;
    cursor->Navigation().SetToBegin();
    while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
      uint8_t key[4];
      bool blank = false;
      cursor->Values().GetField(1, record.data(), key, blank);
      if (static_cast<int32_t>(DecodeFixed32(key)) != id) continue;
      for (uint16_t field : {uint16_t{2}, uint16_t{3}}) {
        cursor->Blobs().OpenBlob(field, record.data(), TBlobOpenMode::ReadOnly, false);
        const int32_t size = cursor->Blobs().GetBlobSize(field, record.data(), false);
        std::string bytes(static_cast<size_t>(size), '\0');
        cursor->Blobs().GetBlob(field, record.data(), 0, size,
                                reinterpret_cast<uint8_t*>(bytes.data()), false);
        cursor->Blobs().FreeBlob(field, record.data(), false);
        text += "[" + bytes + "]";
      }
    }
    return text;
  };
  EXPECT_EQ(contents(1), "[hello memo][]");
  EXPECT_EQ(contents(2), "[][]");
  EXPECT_EQ(W.Exec("UPDATE b SET m = 'hi', g = NULL WHERE id = 1"), 1);
  EXPECT_EQ(contents(1), "[hi][]");
  EXPECT_EQ(W.Exec("UPDATE b SET m = 'zz'"), 2);
  EXPECT_EQ(contents(2), "[zz][]");
  EXPECT_EQ(W.Exec("UPDATE b SET m = NULL WHERE id = 1"), 1);
  EXPECT_EQ(contents(1), "[][]");
  // Values read BLOB columns: the memo grows instead of being lost.
  EXPECT_EQ(W.Exec("UPDATE b SET m = m + '!' WHERE id = 2"), 1);
  EXPECT_EQ(contents(2), "[zz!][]");
  // INSERT ... SELECT copies a memo.
  EXPECT_EQ(W.Exec("INSERT INTO b (id, m) SELECT id + 10, m FROM b WHERE id = 2"), 1);
  EXPECT_EQ(contents(12), "[zz!][]");
  EXPECT_TRUE(W.Consistent("b"));
}

// LIST joins the memos of each group with its separator.
TEST_F(DataStatements, ListJoinsTheMemosOfAGroup) {
  W.Exec("CREATE TABLE n (id INTEGER, grp INTEGER, m MEMO, PRIMARY KEY (id))");
  W.Exec("INSERT INTO n VALUES (1, 1, 'a')");
  W.Exec("INSERT INTO n VALUES (2, 1, 'b')");
  W.Exec("INSERT INTO n VALUES (3, 2, 'c')");
  EXPECT_EQ(W.Rows("SELECT grp, LIST(m, ';') FROM n GROUP BY grp ORDER BY grp"),
            (Lines{"1|a;b", "2|c"}));
}

// The walked order is the key being changed: every row still changes once.
TEST_F(DataStatements, UpdateOfKeyColumnsChangesEachRowOnce) {
  Fill(10);
  EXPECT_EQ(W.Exec("UPDATE t SET amount = amount + 1"), 10);
  EXPECT_EQ(W.Exec("UPDATE t SET id = id + 1000"), 10);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t ORDER BY id"),
            (Lines{"1001|101", "1002|201", "1003|301", "1004|401", "1005|501", "1006|601",
                   "1007|701", "1008|801", "1009|901", "1010|1001"}));
  EXPECT_EQ(W.Exec("UPDATE t SET code = code + 'z', amount = amount + 1 WHERE id > 1008"), 2);
  EXPECT_EQ(W.Rows("SELECT id, code, amount FROM t WHERE id > 1008 ORDER BY id"),
            (Lines{"1009|c0z|902", "1010|c1z|1002"}));
  // Every value reads the row as it was before the statement changed it.
  W.Exec("UPDATE t SET code = 'q', amount = id + amount WHERE id = 1002");
  EXPECT_EQ(W.Rows("SELECT id, code, amount FROM t WHERE id = 1002"), (Lines{"1002|q|1203"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// Rows built ahead whose assigned columns no key is built from are written
// without looking at the indexes; a column next to a key's, or in one, still
// moves its rows in every index. Each statement over more rows than a batch.
TEST_F(DataStatements, UpdateBesideAndInKeyColumnsKeepsEveryIndexWhole) {
  W.Exec(
      "CREATE TABLE u (id INTEGER, a SMALLINT, k SMALLINT, b SMALLINT, c VARCHAR(3), "
      "PRIMARY KEY (id))");
  W.Exec("CREATE INDEX ByK ON u (k)");
  W.Exec("CREATE INDEX ByCB ON u (c, b)");
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i);
    W.Exec("INSERT INTO u VALUES (" + n + ", " + n + ", " + std::to_string(100 - i) + ", " + n +
           ", 'x" + std::to_string(i % 4) + "')");
  }
  struct TCase {
    const char* Set;
    const char* Row;  // the row of id 7 afterwards
  };
  const TCase cases[] = {
      {"a = a + 1", "7|8|93|7|x3"},        // beside the key of ByK
      {"k = k + 1", "7|8|94|7|x3"},        // the key of ByK
      {"b = b * 2", "7|8|94|14|x3"},       // the second field of ByCB
      {"a = 0, k = NULL", "7|0|-|14|x3"},  // a key field's null byte alone
      {"c = 'y', a = a + 2", "7|2|-|14|y"}, {"k = id, a = k", "7|-|7|14|y"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set);
    EXPECT_EQ(W.Exec(std::string("UPDATE u SET ") + c.Set), 40);
    EXPECT_EQ(W.Rows("SELECT id, a, k, b, c FROM u WHERE id = 7"), (Lines{c.Row}));
    EXPECT_TRUE(W.Consistent("u"));
  }
  EXPECT_EQ(W.Rows("SELECT id FROM u WHERE k = 7"), (Lines{"7"}));
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM u WHERE c = 'y' AND b = 14"), (Lines{"1"}));
}

// The rows a WHERE on another index than the records' order finds lie
// scattered over the file: runs of neighbours, rows a few records apart and
// far apart, the last record among them. Updating them, beside every key
// and then in the key the WHERE reads by, changes each once and no other,
// and keeps every index whole.
TEST_F(DataStatements, UpdateOfScatteredRowsChangesEachOnce) {
  W.Exec("CREATE TABLE w (id INTEGER, day INTEGER, amount INTEGER, PRIMARY KEY (id))");
  W.Exec("CREATE INDEX ByDay ON w (day, id)");
  const auto chosen = [](int i) {
    return (i >= 10 && i <= 30) || (i > 40 && i <= 90 && i % 3 == 0) ||
           (i > 90 && i <= 200 && i % 13 == 0) || i >= 238;
  };
  Lines changed, kept;
  for (int i = 1; i <= 240; ++i) {
    const std::string n = std::to_string(i);
    W.Exec("INSERT INTO w VALUES (" + n + ", " + std::to_string(chosen(i) ? 1 : 2 + i % 7) + ", " +
           n + ")");
    if (chosen(i))
      changed.push_back(n + "|" + std::to_string(2 * (i + 1)));
    else
      kept.push_back(n + "|" + n);
  }
  const auto count = static_cast<int32_t>(changed.size());
  EXPECT_EQ(W.Exec("UPDATE w SET amount = amount + 1 WHERE day = 1"), count);
  EXPECT_TRUE(W.Consistent("w"));
  EXPECT_EQ(W.Exec("UPDATE w SET day = day + 100, amount = amount * 2 WHERE day >= 1 AND day < 2"),
            count);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM w WHERE day = 101 ORDER BY id"), changed);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM w WHERE day < 100 ORDER BY id"), kept);
  EXPECT_TRUE(W.Consistent("w"));
}

// A value of the column's own type is stored as it is, one of another type
// converted: each column type both ways, the other columns untouched.
TEST_F(DataStatements, UpdateStoresEachTypeFromItsOwnAndOtherTypes) {
  W.Exec(
      "CREATE TABLE v (id INTEGER, s SMALLINT, i INTEGER, f FLOAT, m MONEY, n DECIMAL(10,2), "
      "d DATE, t TIME, ts TIMESTAMP, b BOOLEAN, c VARCHAR(4), PRIMARY KEY (id))");
  const std::string insert =
      "INSERT INTO v VALUES (1, -7, 70000, 2.5, 12.25, 3.75, '2024-02-29', '13:45:10', "
      "'2024-02-29 13:45:10', TRUE, 'ab')";
  W.Exec(insert);
  const std::string before =
      "1|-7|70000|2.5|12.25|3.75|2024-02-29|13:45:10|2024-02-29 13:45:10|"
      "True|ab";
  const char* const columns =
      "SELECT id, s, i, f, m, n, d, CAST(t AS VARCHAR(20)), CAST(ts AS VARCHAR(30)), "
      "CAST(b AS VARCHAR(5)), c FROM v";
  ASSERT_EQ(W.Rows(columns), (Lines{before}));
  struct TCase {
    const char* Set;
    const char* Row;
  };
  const TCase cases[] = {
      // Each column from itself: the row reads as before.
      {"s = s, i = i, f = f, m = m, n = n, d = d, t = t, ts = ts, b = b, c = c", nullptr},
      {"s = s - 1, i = i * 2",
       "1|-8|140000|2.5|12.25|3.75|2024-02-29|13:45:10|2024-02-29 13:45:10|"
       "True|ab"},
      {"f = f * 2, m = m + 1",
       "1|-7|70000|5|13.25|3.75|2024-02-29|13:45:10|2024-02-29 13:45:10|"
       "True|ab"},
      {"d = d + 1, b = FALSE",
       "1|-7|70000|2.5|12.25|3.75|2024-03-01|13:45:10|2024-02-29 13:45:10|"
       "False|ab"},
      // From another type.
      {"s = i - 69990, i = s, f = m, m = i",
       "1|10|-7|12.25|70000|3.75|2024-02-29|13:45:10|"
       "2024-02-29 13:45:10|True|ab"},
      {"n = m, m = n, c = 'xyz'",
       "1|-7|70000|2.5|3.75|12.25|2024-02-29|13:45:10|"
       "2024-02-29 13:45:10|True|xyz"},
      {"i = NULL, d = NULL", "1|-7|-|2.5|12.25|3.75|-|13:45:10|2024-02-29 13:45:10|True|ab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set);
    W.Exec("DELETE FROM v");
    W.Exec(insert);
    EXPECT_EQ(W.Exec(std::string("UPDATE v SET ") + c.Set + " WHERE id = 1"), 1);
    EXPECT_EQ(W.Rows(columns), (Lines{c.Row != nullptr ? c.Row : before}));
  }
  EXPECT_TRUE(W.Consistent("v"));
}

TEST_F(DataStatements, DeleteCountsAndKeepsIndexes) {
  Fill(12);
  EXPECT_EQ(W.Exec("DELETE FROM t WHERE code = 'c1'"), 4);
  EXPECT_EQ(W.Exec("DELETE FROM t WHERE id > 100"), 0);
  EXPECT_EQ(W.Exec("DELETE FROM t"), 8);
  EXPECT_TRUE(All().empty());
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DataStatements, InsertSelectCopiesRows) {
  Fill(6);
  W.Exec("CREATE TABLE u (id INTEGER, code VARCHAR(5), PRIMARY KEY (id))");
  EXPECT_EQ(W.Exec("INSERT INTO u SELECT id + 10, code FROM t WHERE amount >= 400"), 3);
  EXPECT_EQ(W.Exec("INSERT INTO u (code, id) SELECT code, id FROM t WHERE id = 1"), 1);
  EXPECT_EQ(W.Rows("SELECT id, code FROM u ORDER BY id"),
            (Lines{"1|c1", "14|c1", "15|c2", "16|c0"}));
  EXPECT_NE(ErrorOf("INSERT INTO u SELECT id FROM t")
                .find("The number of columns must match match the number of values"),
            std::string::npos);
  EXPECT_TRUE(W.Consistent("u"));
}

// A trigger that fails at the n-th call of one kind of write.
struct TFailingTrigger {
  int Calls = 0;
  int FailAt = 0;
  static bool Fire(void* self, uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                   uint8_t*, uint8_t*) {
    auto& t = *static_cast<TFailingTrigger*>(self);
    if (++t.Calls == t.FailAt) RaiseError(KORVAL_SQLEXEC, TErrorNames().Text(INJECTED));
    return true;
  }
};

TEST_F(DataStatements, FailurePartWayLeavesTableAsItWas) {
  Fill(20);
  const Lines before = All();
  // A key violation at the second changed row.
  EXPECT_NE(ErrorOf("UPDATE t SET id = 100 WHERE id > 5"), "");
  EXPECT_EQ(All(), before);
  // Faults injected in the middle of a DELETE and of an UPDATE of every row.
  TFailingTrigger trigger;
  W.World().Engine().Hooks().SetTriggerCallback(&trigger, &TFailingTrigger::Fire);
  for (const char* sql : {"DELETE FROM t", "UPDATE t SET code = 'zz', id = id + 1000",
                          "INSERT INTO t SELECT id + 500, code, amount, d FROM t"}) {
    SCOPED_TRACE(sql);
    trigger = {.Calls = 0, .FailAt = 23};
    EXPECT_NE(ErrorOf(sql).find(INJECTED), std::string::npos);
    EXPECT_GT(trigger.Calls, 20);
    EXPECT_EQ(All(), before);
    EXPECT_TRUE(W.Consistent("t"));
  }
  W.World().Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
  EXPECT_FALSE(W.Database().InTransaction());
}

// The held write an UPDATE's rows built ahead go through, on a cursor of
// its own: it leaves the cursor on the record as stored with no edit
// begun, also after a failed one left its edit; a failed one leaves the
// edit begun on the image (current and before-image) for the cancel, as a
// failed ModifyRecord does; a record the transaction does not hold is left
// to the ordinary edit.
TEST_F(DataStatements, AHeldWriteEndsItsEditOrLeavesItForTheCancel) {
  Fill(3);
  TDataCursor cursor(W.Directory());
  cursor.Naming().SetTableName("t");
  cursor.OpenCursor();
  const size_t size = cursor.RecordSize();
  using Bytes = std::vector<uint8_t>;
  const auto image = [&](int32_t number) {
    cursor.Navigation().SetCurrentRecord(number);
    const uint8_t* current = cursor.GetCurrentRecordBuffer();
    return Bytes(current, current + size);
  };
  TMD5Digest hash;
  // `record` with id `id`, and `hash` set to its hash.
  const auto withId = [&](const Bytes& record, int32_t id) {
    Bytes built = record;
    cursor.Values().PutField(1, built.data(), reinterpret_cast<const uint8_t*>(&id));
    hash = cursor.Writer().CalcRecordHash(built.data());
    return built;
  };
  const auto isClear = [&](const uint8_t* record) {
    return std::all_of(record, record + size, [](uint8_t b) { return b == 0; });
  };
  W.Database().StartTransaction({"t"});
  cursor.Changes().SetNoCursorChangeDetection(true);
  const int32_t held[] = {1, 2};
  cursor.Writer().LockRecordsAhead(held);
  const Bytes first = image(1), second = image(2), third = image(3);

  Bytes built = withId(second, 3);  // the key record 3 holds
  EXPECT_THROW(cursor.Writer().ModifyHeldRecord(2, second.data(), built.data(), {&hash, true}),
               EKORVALEngineError);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), cursor.GetCurrentRecordBuffer()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), cursor.GetLastRecordBuffer()));

  // Again with a free key, the failed edit not cancelled.
  built = withId(second, 20);
  ASSERT_TRUE(cursor.Writer().ModifyHeldRecord(2, second.data(), built.data(), {&hash, true}));
  EXPECT_TRUE(std::equal(built.begin(), built.end(), cursor.GetCurrentRecordBuffer()));
  EXPECT_EQ(GetRecordNo(cursor.GetCurrentRecordBuffer()), 2);
  EXPECT_TRUE(isClear(cursor.GetLastRecordBuffer()));

  // A move elsewhere, which also ends the table's read lock that the
  // write's own reads may keep.
  image(3);
  built = withId(first, 3);
  EXPECT_THROW(cursor.Writer().ModifyHeldRecord(1, first.data(), built.data(), {&hash, true}),
               EKORVALEngineError);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), cursor.GetCurrentRecordBuffer()));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), cursor.GetLastRecordBuffer()));
  cursor.Writer().CancelRecord();
  EXPECT_TRUE(isClear(cursor.GetLastRecordBuffer()));

  image(1);
  built = withId(third, 30);
  EXPECT_FALSE(cursor.Writer().ModifyHeldRecord(3, third.data(), built.data(), {&hash, true}));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), cursor.GetCurrentRecordBuffer()));
  W.Database().CommitTransaction();
  cursor.CloseCursor(false);
  EXPECT_EQ(All(), (Lines{"1|c1|100|2024-04-02", "3|c0|300|2024-04-04", "20|c2|200|2024-04-03"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// An UPDATE builds its new records a few rows ahead of their writes. A
// trigger of one row's write that changes a later row of the same statement
// must leave that row's value computed from the row as it reads when its
// turn comes, not as it read before.
struct TChangingTrigger {
  testing::TStatementWorld* World = nullptr;
  std::string Sql;
  bool Done = false;
  static bool Fire(void* self, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                   uint8_t*, uint8_t*) {
    auto& t = *static_cast<TChangingTrigger*>(self);
    if (type != TRIGGER_AFTERUPDATE || t.Done) return false;
    t.Done = true;
    t.World->Exec(t.Sql);
    return true;
  }
};

TEST_F(DataStatements, UpdateReadsRowsChangedByAnEarlierRowsTrigger) {
  Fill(12);
  TChangingTrigger trigger;
  trigger.World = &W;
  W.World().Engine().Hooks().SetTriggerCallback(&trigger, &TChangingTrigger::Fire);
  // Rows 3 and 11: in the group of the first row written and in the next.
  for (const char* sql : {"UPDATE t SET amount = 7000 WHERE id = 3",
                          "UPDATE t SET amount = 9000 WHERE id = 11"}) {
    SCOPED_TRACE(sql);
    trigger.Sql = sql;
    trigger.Done = false;
    EXPECT_EQ(W.Exec("UPDATE t SET amount = amount + 1"), 12);
    EXPECT_TRUE(trigger.Done);
  }
  W.World().Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id IN (1, 3, 11) ORDER BY id"),
            (Lines{"1|102", "3|7002", "11|9001"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// While program code runs for a row of an UPDATE (its trigger after the
// write, its error hook after a failed one), the row's record is in use by
// the statement's edit: another cursor of the same database is refused its
// lock, as for any edit. The statement's rows, locked ahead, are otherwise
// left among its transaction's locks through their writes.
struct TRecordLockProbe {
  TCursorDirectory* Directory = nullptr;
  int Calls = 0;
  int Refused = 0;
  void Probe(int32_t recordNumber) {
    ++Calls;
    TDataCursor other(*Directory);
    other.Naming().SetTableName("t");
    other.OpenCursor();
    try {
      other.Writer().LockRecord(recordNumber);
      other.Writer().UnlockRecord(recordNumber);
    } catch (const EKORVALEngineError& e) {
      if (e.ErrorCode() == KORVAL_RECLOCKFAILED) ++Refused;
    }
    other.CloseCursor(false);
  }
  static bool Trigger(void* self, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                      int32_t recordNumber, uint8_t*, uint8_t*) {
    if (type != TRIGGER_AFTERUPDATE) return false;
    static_cast<TRecordLockProbe*>(self)->Probe(recordNumber);
    return true;
  }
  static bool Error(void* self, uint8_t, TDataSession*, TDataDirectory*, TDataCursor*,
                    int32_t recordNumber, uint8_t*, const std::exception&, uint8_t&) {
    static_cast<TRecordLockProbe*>(self)->Probe(recordNumber);
    return true;
  }
};

TEST_F(DataStatements, ProgramCodeOfARowFindsItsRecordInUse) {
  Fill(6);
  TEngineHooks& hooks = W.World().Engine().Hooks();
  TRecordLockProbe probe{.Directory = &W.Directory()};
  hooks.SetTriggerCallback(&probe, &TRecordLockProbe::Trigger);
  EXPECT_EQ(W.Exec("UPDATE t SET amount = amount + 1 WHERE id = 2"), 1);
  hooks.SetTriggerCallback(nullptr, nullptr);
  hooks.SetErrorCallback(&probe, &TRecordLockProbe::Error);
  EXPECT_NE(ErrorOf("UPDATE t SET id = 1 WHERE id = 3"), "");
  hooks.SetErrorCallback(nullptr, nullptr);
  EXPECT_EQ(probe.Calls, 2);
  EXPECT_EQ(probe.Refused, 2);
  // Without program code, no lock is left behind either.
  EXPECT_EQ(W.Exec("UPDATE t SET amount = amount + 1"), 6);
  probe = {.Directory = &W.Directory()};
  for (int32_t n = 1; n <= 6; ++n) probe.Probe(n);
  EXPECT_EQ(probe.Refused, 0);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id <= 3 ORDER BY id"),
            (Lines{"1|101", "2|202", "3|301"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// The same for the statement's progress callback: program code that may
// change a row the statement has read but not yet written.
TEST_F(DataStatements, UpdateReadsRowsChangedByItsProgressCallback) {
  Fill(12);
  struct TChange {
    testing::TStatementWorld* World = nullptr;
    std::string Sql;
    bool Done = false;
  } change;
  change.World = &W;
  for (const char* sql : {"UPDATE t SET amount = 7000 WHERE id = 3",
                          "UPDATE t SET amount = 9000 WHERE id = 11"}) {
    SCOPED_TRACE(sql);
    change.Sql = sql;
    change.Done = false;
    TQueryStatement statement(W.Database());
    statement.Callbacks().AbortProgress = {[](void* data, uint16_t, bool&) {
                                             auto& c = *static_cast<TChange*>(data);
                                             if (c.Done) return;
                                             c.Done = true;
                                             c.World->Exec(c.Sql);
                                           },
                                           &change};
    statement.PrepareStatement("UPDATE t SET amount = amount + 1");
    EXPECT_EQ(W.Run(statement), 12);
    EXPECT_TRUE(change.Done);
  }
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id IN (1, 3, 11) ORDER BY id"),
            (Lines{"1|102", "3|7002", "11|9001"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// The rows an UPDATE reads in its own transaction are the ones another
// process left, however much of the table this process read and cached
// before: the transaction's start finds the other's change. Rows in more
// than one group of rows built ahead, each group read ahead of its writes.
TEST_F(DataStatements, UpdateReadsRowsAnotherProcessChanged) {
  Fill(40);
  TQueryStatement update(W.Database());
  update.PrepareStatement("UPDATE t SET amount = amount + 1 WHERE id > 10");
  EXPECT_EQ(W.Run(update), 30);
  ASSERT_EQ(testing::RunInChild([&] {
              testing::TDatabaseWorld world(W.Folder());
              std::unique_ptr<TDataDirectory> database = world.Open();
              TStorageDirectory directory(*database);
              TQueryStatement change(*database);
              change.PrepareStatement(
                  "UPDATE t SET amount = 7000 WHERE id = 12 OR id = 39 OR id = 40");
              const int32_t changed = ExecuteNonSelectStatement(change, directory);
              change.PrepareStatement("DELETE FROM t WHERE id = 30");
              return changed == 3 && ExecuteNonSelectStatement(change, directory) == 1 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(W.Run(update), 29);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id IN (11, 12, 29, 30, 31, 39, 40) ORDER BY id"),
            (Lines{"11|1102", "12|7001", "29|2902", "31|3102", "39|7001", "40|7001"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// The same for a DELETE, whose rows are read straight from the table in its
// own transaction too: another process changed a row into the range, deleted
// one and appended one into the slot it freed, all cached here before.
TEST_F(DataStatements, DeleteReadsRowsAnotherProcessChanged) {
  Fill(40);
  ASSERT_EQ(All().size(), 40u);
  ASSERT_EQ(testing::RunInChild([&] {
              testing::TDatabaseWorld world(W.Folder());
              std::unique_ptr<TDataDirectory> database = world.Open();
              TStorageDirectory directory(*database);
              int32_t changed = 0;
              for (const char* sql :
                   {"UPDATE t SET amount = 7000 WHERE id = 12", "DELETE FROM t WHERE id = 30",
                    "INSERT INTO t (id, code, amount) VALUES (41, 'n', 4100)"}) {
                TQueryStatement change(*database);
                change.PrepareStatement(sql);
                changed += ExecuteNonSelectStatement(change, directory);
              }
              return changed == 3 ? 0 : 1;
            }),
            0);
  TQueryStatement remove(W.Database());
  remove.PrepareStatement("DELETE FROM t WHERE amount >= 3000");
  EXPECT_EQ(W.Run(remove), 12);
  EXPECT_EQ(W.Rows("SELECT COUNT(*), SUM(id) FROM t"), (Lines{"28|423"}));
  EXPECT_EQ(W.Rows("SELECT id FROM t WHERE id IN (11, 12, 13, 29, 30, 31, 41)"),
            (Lines{"11", "13", "29"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// The rows of a statement in its own transaction are locked for it: a row
// that another database holds fails the statement with the table as it
// was (but for the intervals it committed), and no lock outlives the
// statement, whether it failed, committed once or at its intervals.
TEST_F(DataStatements, RowLocksEndWithTheStatement) {
  Fill(20);
  const Lines before = All();
  std::unique_ptr<TDataDirectory> otherDatabase = W.World().Open();
  TStorageDirectory otherDirectory(*otherDatabase);
  TDataCursor other(otherDirectory);
  other.Naming().SetTableName("t");
  other.OpenCursor();
  // Records 1 to 20 (ids 1 to 20, appended in order).
  const auto othersCanLockAll = [&] {
    for (int32_t n = 1; n <= 20; ++n) {
      try {
        other.Writer().LockRecord(n);
      } catch (const EKORVALEngineError&) {
        return false;
      }
      other.Writer().UnlockRecord(n);
    }
    return true;
  };
  other.Writer().LockRecord(15);
  for (const char* sql : {"UPDATE t SET amount = amount + 1 WHERE id > 5",
                          "DELETE FROM t WHERE id > 5", "DELETE FROM t WHERE id = 15"}) {
    SCOPED_TRACE(sql);
    int32_t code = 0;
    EXPECT_NE(ErrorOf(sql, &code), "");
    EXPECT_EQ(code, KORVAL_RECLOCKFAILED);
    EXPECT_EQ(All(), before);
    EXPECT_FALSE(W.Database().InTransaction());
  }
  // With a commit interval the rows are locked one by one: the intervals
  // before the held row are committed when it fails.
  int32_t code = 0;
  EXPECT_NE(ErrorOf("UPDATE t SET amount = amount + 1 WHERE id > 5 COMMIT INTERVAL 4", &code), "");
  EXPECT_EQ(code, KORVAL_RECLOCKFAILED);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id >= 12 AND id <= 15 ORDER BY id"),
            (Lines{"12|1201", "13|1301", "14|1400", "15|1500"}));
  other.Writer().UnlockRecord(15);
  EXPECT_TRUE(othersCanLockAll());
  EXPECT_EQ(W.Exec("UPDATE t SET amount = amount + 1 WHERE id > 5"), 15);
  EXPECT_TRUE(othersCanLockAll());
  EXPECT_EQ(W.Exec("DELETE FROM t WHERE id > 5 COMMIT INTERVAL 4"), 15);
  EXPECT_TRUE(othersCanLockAll());
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE id >= 4 ORDER BY id"),
            (Lines{"4|400", "5|500"}));
  other.CloseCursor(false);
  EXPECT_TRUE(W.Consistent("t"));
}

// With COMMIT INTERVAL the rows of the intervals already committed stay.
TEST_F(DataStatements, CommitIntervalKeepsCommittedRows) {
  Fill(20);
  TFailingTrigger trigger{.Calls = 0, .FailAt = 0};
  W.World().Engine().Hooks().SetTriggerCallback(&trigger, &TFailingTrigger::Fire);
  // Two triggers (before and after) per deleted row: the 8th row fails.
  trigger.FailAt = 15;
  EXPECT_NE(ErrorOf("DELETE FROM t WHERE id <= 10 COMMIT INTERVAL 3").find(INJECTED),
            std::string::npos);
  W.World().Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
  EXPECT_EQ(W.Rows("SELECT id FROM t WHERE id <= 10 ORDER BY id"), (Lines{"7", "8", "9", "10"}));
  EXPECT_EQ(W.Exec("DELETE FROM t WHERE id <= 10 COMMIT INTERVAL 3 FLUSH"), 4);
  EXPECT_TRUE(W.Consistent("t"));
}

// Progress reaches the handle; an abort keeps only the committed intervals.
TEST_F(DataStatements, ProgressAndAbort) {
  Fill(25);
  struct TSeen {
    std::vector<int> Percents;
    int AbortAt = 1000;
  } seen;
  auto run = [&](const std::string& sql) {
    TQueryStatement statement(W.Database());
    statement.Callbacks().AbortProgress = {[](void* data, uint16_t percent, bool& abort) {
                                             auto& s = *static_cast<TSeen*>(data);
                                             s.Percents.push_back(percent);
                                             abort = percent >= s.AbortAt;
                                           },
                                           &seen};
    statement.PrepareStatement(sql);
    return W.Run(statement);
  };
  seen.AbortAt = 60;
  EXPECT_EQ(run("DELETE FROM t COMMIT INTERVAL 10"), 10);
  EXPECT_GE(seen.Percents.back(), 60);
  EXPECT_LT(seen.Percents.back(), 100);
  EXPECT_EQ(All().size(), 15u);
  EXPECT_FALSE(W.Database().InTransaction());
  seen = {};
  EXPECT_EQ(run("UPDATE t SET amount = 0"), 15);
  EXPECT_TRUE(std::is_sorted(seen.Percents.begin(), seen.Percents.end()));
  EXPECT_EQ(seen.Percents.back(), 100);
  EXPECT_TRUE(W.Consistent("t"));
}

// The callback hears of the rows done each time their percent (rounded
// down) has grown by the session's step since it last heard, and of 100 at
// the end when it has not yet. Seven rows are 14, 28, 42, 57, 71, 85 and 100
// percent; twenty and ten rows reach each step of 10 exactly on a row.
TEST_F(DataStatements, ProgressIsReportedAtEachStepOfTheRowsDone) {
  Fill(20);
  struct Case {
    const char* Sql;
    int32_t Rows;
    uint16_t Progress;  // reports wanted: a step of 100 / Progress percent
    std::vector<int> Percents;
  };
  const char* seven = "UPDATE t SET amount = amount + 1 WHERE id <= 7";
  const Case cases[] = {
      {seven, 7, 10, {14, 28, 42, 57, 71, 85, 100}},
      {seven, 7, 3, {42, 85, 100}},  // steps of 33
      {seven, 7, 2, {57, 100}},      // the end reports 100
      {seven, 7, 1, {100}},
      {"UPDATE t SET amount = amount + 1", 20, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"UPDATE t SET amount = amount + 1", 20, 3, {35, 70, 100}},
      {"DELETE FROM t WHERE id > 100", 0, 10, {100}},  // no rows: the end alone
      {"DELETE FROM t WHERE id > 10", 10, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sql) + ", progress " + std::to_string(c.Progress));
    W.Database().DataSession().SetProgress(c.Progress);
    std::vector<int> percents;
    TQueryStatement statement(W.Database());
    statement.Callbacks().AbortProgress = {
        [](void* data, uint16_t percent, bool&) {
          static_cast<std::vector<int>*>(data)->push_back(percent);
        },
        &percents};
    statement.PrepareStatement(c.Sql);
    EXPECT_EQ(W.Run(statement), c.Rows);
    EXPECT_EQ(percents, c.Percents);
  }
}

// UPDATE ... FROM and DELETE over joined tables: each combination counts,
// UPDATE keeps the last partner's values, DELETE removes a row once.
TEST_F(DataStatements, JoinedChanges) {
  Fill(6);  // ids 1..6, codes c1 c2 c0 c1 c2 c0, amounts 100 .. 600
  W.Exec("CREATE TABLE acc (id INTEGER, code VARCHAR(5), rate INTEGER, PRIMARY KEY (id))");
  W.Exec("INSERT INTO acc VALUES (1, 'c0', 2)");
  W.Exec("INSERT INTO acc VALUES (2, 'c1', 3)");
  W.Exec("INSERT INTO acc VALUES (3, 'c1', 5)");
  EXPECT_EQ(W.Exec("UPDATE t SET amount = amount * a.rate FROM t, acc a "
                   "WHERE t.code = a.code AND a.rate < 4"),
            4);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t ORDER BY id"),
            (Lines{"1|300", "2|200", "3|600", "4|1200", "5|500", "6|1200"}));
  // Two partners for the c1 rows: changed twice, the last one's value stays.
  EXPECT_EQ(W.Exec("UPDATE t SET amount = acc.rate FROM t JOIN acc ON t.code = acc.code "
                   "WHERE t.code = 'c1'"),
            4);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t WHERE code = 'c1' ORDER BY id"),
            (Lines{"1|5", "4|5"}));
  // A LEFT OUTER JOIN gives the rows without a partner a NULL one.
  EXPECT_EQ(W.Exec("UPDATE t SET amount = 0 FROM t LEFT JOIN acc a ON t.code = a.code "
                   "WHERE a.code IS NULL"),
            2);
  EXPECT_EQ(W.Rows("SELECT id FROM t WHERE amount = 0 ORDER BY id"), (Lines{"2", "5"}));
  EXPECT_EQ(W.Exec("DELETE FROM t, acc WHERE t.code = acc.code AND acc.rate > 2"), 2);
  EXPECT_EQ(W.Rows("SELECT id FROM t ORDER BY id"), (Lines{"2", "3", "5", "6"}));
  int32_t code = 0;
  EXPECT_NE(ErrorOf("UPDATE t SET a.rate = 1 FROM t, acc a", &code)
                .find("Only columns from the table being updated can be assigned a value"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  EXPECT_NE(ErrorOf("UPDATE t SET amount = 1 FROM t RIGHT JOIN acc ON t.code = acc.code", &code)
                .find("acc table cannot be the target of a RIGHT OUTER JOIN"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  // After a comma too, when its ON names the target's part and not its own.
  code = 0;
  EXPECT_NE(ErrorOf("DELETE FROM t, acc a RIGHT JOIN acc b ON t.code = b.code", &code)
                .find("acc table cannot be the target of a RIGHT OUTER JOIN"),
            std::string::npos);
  EXPECT_EQ(code, 11949);
  // A RIGHT OUTER JOIN after a comma turns within its part: the target
  // still drives, each account b with its a of the next rate or a NULL one.
  EXPECT_EQ(W.Exec("UPDATE t SET amount = 9 FROM t, acc a RIGHT JOIN acc b "
                   "ON a.rate = b.rate + 1 WHERE t.code = b.code AND a.id IS NOT NULL"),
            2);
  EXPECT_EQ(W.Exec("DELETE FROM t, acc a RIGHT JOIN acc b ON a.rate = b.rate + 1 "
                   "WHERE t.code = 'c2' AND a.id IS NULL"),
            2);
  EXPECT_EQ(W.Rows("SELECT id, amount FROM t ORDER BY id"), (Lines{"3|9", "6|9"}));
  EXPECT_TRUE(W.Consistent("t"));
}

// A prepared statement runs again with new parameter values.
TEST_F(DataStatements, RunsAgainWithNewParameters) {
  Fill(9);
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("DELETE FROM t WHERE id >= ? AND id < ?");
  TDataChangeStatement change(statement, W.Directory());
  auto run = [&](int32_t from, int32_t to) {
    TFieldDefinition fields[2];
    uint8_t buffer[10] = {};
    for (int i = 0; i < 2; ++i) {
      fields[i].DataType = DATATYPE_INTEGER;
      fields[i].DataSize = 4;
      fields[i].Offset = static_cast<uint16_t>(i * 5);
      buffer[i * 5] = 1;
      EncodeFixed32(&buffer[i * 5 + 1], static_cast<uint32_t>(i == 0 ? from : to));
    }
    const TFieldDefinition* pointers[] = {&fields[0], &fields[1]};
    statement.SetStatementParameters(2, pointers, buffer);
    return change.Execute();
  };
  EXPECT_EQ(run(2, 4), 2);
  EXPECT_EQ(run(7, 20), 3);
  EXPECT_EQ(run(1, 20), 4);
  EXPECT_TRUE(All().empty());
}

// A statement whose binding failed binds again at its next execution.
TEST_F(DataStatements, BindsAgainAfterAFailure) {
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("INSERT INTO later (x, y) VALUES (1, 'a')");
  TDataChangeStatement change(statement, W.Directory());
  EXPECT_THROW(change.Execute(), EKORVALEngineError);
  W.Exec("CREATE TABLE later (x INTEGER, y VARCHAR(3))");
  EXPECT_EQ(change.Execute(), 1);
  EXPECT_EQ(change.Execute(), 1);
  EXPECT_EQ(W.Rows("SELECT x, y FROM later"), (Lines{"1|a", "1|a"}));
}

// A table of a folder that holds none fails, never taken for the table
// of the same name here; a table never moves to another folder.
TEST_F(DataStatements, TablesElsewhereAreNeverTheTablesHere) {
  Fill(3);
  for (const char* sql : {"DELETE FROM \"nofolder\\t\"", "INSERT INTO \"/nofolder/x/t\" VALUES (1)",
                          "DROP TABLE \"nofolder\\t\"", "RENAME TABLE t TO \"other\\u\""}) {
    int32_t code = 0;
    EXPECT_NE(ErrorOf(sql, &code), "") << sql;
    EXPECT_NE(code, 0) << sql;
  }
  EXPECT_EQ(All().size(), 3u);
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DataStatements, CallersTransactionIsLeftToTheCaller) {
  Fill(5);
  EXPECT_EQ(W.Exec("START TRANSACTION"), 0);
  EXPECT_EQ(W.Exec("DELETE FROM t"), 5);
  EXPECT_TRUE(W.Database().InTransaction());
  EXPECT_EQ(W.Exec("INSERT INTO t (id) VALUES (99)"), 1);
  W.Exec("ROLLBACK");
  EXPECT_EQ(All().size(), 5u);
  W.Exec("START TRANSACTION");
  W.Exec("DELETE FROM t WHERE id = 1");
  W.Exec("COMMIT FLUSH");
  EXPECT_FALSE(W.Database().InTransaction());
  EXPECT_EQ(All().size(), 4u);
  EXPECT_TRUE(W.Consistent("t"));
}

TEST_F(DataStatements, TransactionStatementsRefuseWrongState) {
  const std::string name = W.Database().GetProperDataDirectoryName();
  EXPECT_EQ(ErrorOf("COMMIT"), EXECUTION + "No transaction in progress for " + name + " database");
  EXPECT_EQ(ErrorOf("ROLLBACK"),
            EXECUTION + "No transaction in progress for " + name + " database");
  W.Exec("START TRANSACTION");
  EXPECT_EQ(ErrorOf("START TRANSACTION"),
            EXECUTION + "Transaction already in progress for " + name + " database");
  W.Exec("ROLLBACK");
}

}  // namespace
}  // namespace korval
