// Cursors writing one table from several real processes. Every child opens
// its own engine, database and cursor after the fork (inherited descriptors
// would share the parent's locks and prove nothing); steps are handed over
// through pipes whose waits are bounded, and a child's exit code names the
// step where it stopped.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_fault_injection.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TDatabaseWorld;
using testing::TSignalPipe;
using testing::TTestFolder;

constexpr int OK = 0;
constexpr uint8_t BY_NAME = 1;  // Name, not unique
constexpr uint8_t BY_ID = 2;    // ID, unique
constexpr uint8_t ORDERS[] = {PRIMARY_INDEX_POS, BY_NAME, BY_ID, PHYSICAL_ORDER_POS};

TIndexDefinition Index(const char* name, uint16_t field, bool unique,
                       std::span<const TFieldDefinition> fields) {
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : KEY_SUFFIX_SIZE));
  return d;
}

// ID integer, Name string(10), Val integer; indexes ByName and ByID. Small
// index pages, so that the stress run splits them.
void CreateTable(TDataDirectory& database) {
  TTableCreateParams p;
  p.Fields.resize(3);
  const char* names[] = {"ID", "Name", "Val"};
  for (size_t i = 0; i < 3; ++i) {
    p.Fields[i].FieldName = names[i];
    p.Fields[i].DataType = i == 1 ? DATATYPE_STRING : DATATYPE_INTEGER;
  }
  p.Fields[1].Length = 10;
  LayOutFields(p.Fields);
  p.SecondaryIndexes = {Index("ByName", 2, false, p.Fields), Index("ByID", 1, true, p.Fields)};
  p.IndexPageSize = 1024;
  database.CloseDataTable(database.CreateDataTable("kamoku", false, p), {});
}

// `value` in decimal, zero-padded to `width` digits (names that sort as
// their numbers).
std::string Padded(int32_t value, size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// A record as the test sees it.
struct TRow {
  int32_t RecordID = 0;
  int32_t ID = 0;
  std::string Name;
  int32_t Val = 0;
};

// One process's engine, session, database and cursor on "kamoku". A patient
// process waits long for the table and lock-file locks (the stress run); an
// impatient one gives up after two retries 1 ms apart.
class TProcessCursor {
public:
  // `dataCacheBytes` (not 0) limits the data cache, and with it the
  // read-ahead window; `indexCacheBytes` (not 0) the index cache.
  TProcessCursor(const TTestFolder& folder, TLockProtocol protocol, bool patient = false,
                 int32_t dataCacheBytes = 0, int32_t indexCacheBytes = 0)
      : FWorld(folder) {
    FWorld.Session().SetLockProtocol(protocol);
    if (dataCacheBytes != 0) {
      TEngineSettings settings = FWorld.Engine().Settings();
      settings.MaxDataBufferSize = dataCacheBytes;
      FWorld.Engine().SetSettings(settings);
    }
    if (indexCacheBytes != 0) {
      TEngineSettings settings = FWorld.Engine().Settings();
      settings.MaxIndexBufferSize = indexCacheBytes;
      FWorld.Engine().SetSettings(settings);
    }
    TLockFileTimings timings = testing::TLockTestEngine::ShortTimings();
    if (patient) {
      FWorld.Session().SetLockRetries(250);
      FWorld.Session().SetLockWait(2);
      timings = TLockFileTimings{};
      TEngineSettings settings = FWorld.Engine().Settings();
      settings.ReadLockRetries = settings.WriteLockRetries = settings.TransLockRetries = 5000;
      FWorld.Engine().SetSettings(settings);
    }
    FDatabase = std::make_unique<TDataDirectory>(FWorld.Session(), "db", folder.Engine(),
                                                 SharedDirectoryTables(), timings);
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->Naming().SetTableName("kamoku");
    FCursor->OpenCursor();
  }
  ~TProcessCursor() {
    FCursor.reset();
    FDirectory.reset();
  }

  // Another cursor on the same database object, so on the same shared
  // table object; a source table's opens in physical order.
  std::unique_ptr<TDataCursor> AnotherCursor(bool sourceTable = false) {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->Naming().SetTableName("kamoku");
    cursor->Mode().SourceTable = sourceTable;
    cursor->OpenCursor();
    return cursor;
  }

  // Changes this process's engine settings.
  void ChangeSettings(const std::function<void(TEngineSettings&)>& change) {
    TEngineSettings settings = FWorld.Engine().Settings();
    change(settings);
    FWorld.Engine().SetSettings(settings);
  }

  TDataCursor& operator*() { return *FCursor; }
  TDataCursor* operator->() { return FCursor.get(); }
  TDataDirectory& Database() { return *FDatabase; }
  TDataSession& Session() { return FWorld.Session(); }

  std::vector<uint8_t> Record(int32_t id, const std::string& name, int32_t val) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    SetValues(record, id, name, val);
    return record;
  }
  void SetValues(std::vector<uint8_t>& record, int32_t id, const std::string& name, int32_t val) {
    FCursor->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    FCursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    FCursor->Values().PutField(3, record.data(), reinterpret_cast<const uint8_t*>(&val));
  }
  void Append(int32_t id, const std::string& name, int32_t val) {
    std::vector<uint8_t> record = Record(id, name, val);
    FCursor->Writer().AppendRecord(record.data());
  }
  // 0, or the code of the error that stopped the append.
  int32_t AppendCode(int32_t id) {
    try {
      Append(id, "X", 0);
    } catch (const EKORVALEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  TRow Row(const uint8_t* record) {
    TRow row;
    row.RecordID = GetRecordID(record);
    bool blank = true;
    FCursor->Values().GetField(1, record, reinterpret_cast<uint8_t*>(&row.ID), blank);
    char name[11] = {};
    FCursor->Values().GetField(2, record, reinterpret_cast<uint8_t*>(name), blank);
    row.Name = blank ? "" : name;
    FCursor->Values().GetField(3, record, reinterpret_cast<uint8_t*>(&row.Val), blank);
    return row;
  }

  // Positions on the record with `id` (ByID order) and reads it into
  // `record`; false when there is none.
  bool GoTo(int32_t id, std::vector<uint8_t>& record) {
    FCursor->Indexes().SetIndexPos(BY_ID);
    record = Record(id, "", 0);
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    FCursor->Keys().GetKeyValues(record.data(), key.data());
    if (!FCursor->Keys().SeekKey(key.data(), false, false)) return false;
    // A seek moves the position; the record is read by the refresh.
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    return FCursor->Navigation().GetCurrentRecord(record.data()) == 0;
  }

  // Reads the record with `id` and begins its edit: 0, or the error code
  // the edit start raised.
  int32_t BeginEdit(int32_t id, std::vector<uint8_t>& record) {
    if (!GoTo(id, record)) return KORVAL_NOCURRREC;
    try {
      FCursor->Navigation().GetCurrentRecord(record.data(), true);
    } catch (const EKORVALEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  // The next record of a forward walk, added to `rows`; false at the end.
  bool StepInto(std::vector<TRow>& rows) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    if (FCursor->Navigation().GetNextRecord(record.data()) != 0) return false;
    rows.push_back(Row(record.data()));
    return true;
  }

  // The records of an order, walked forward.
  std::vector<TRow> Walk(uint8_t order) {
    FCursor->Indexes().SetIndexPos(order);
    std::vector<TRow> rows;
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Navigation().SetToBegin();
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0)
      rows.push_back(Row(record.data()));
    return rows;
  }
  std::vector<int32_t> WalkBackward(uint8_t order) {
    FCursor->Indexes().SetIndexPos(order);
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Navigation().SetToEnd();
    while (FCursor->Navigation().GetPriorRecord(record.data()) == 0)
      ids.push_back(GetRecordID(record.data()));
    std::reverse(ids.begin(), ids.end());
    return ids;
  }

private:
  TDatabaseWorld FWorld;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::unique_ptr<TDataCursor> FCursor;
};

std::vector<int32_t> RecordIDs(const std::vector<TRow>& rows) {
  std::vector<int32_t> ids;
  for (const TRow& row : rows) ids.push_back(row.RecordID);
  return ids;
}

// Walks every index both ways and checks it against the records in physical
// order: the same count as the table's, every record once, in the index's
// order. `byID` receives the records by ID.
void CheckEveryIndex(TProcessCursor& cursor, std::map<int32_t, TRow>& byID) {
  cursor->Changes().Refresh();
  const std::vector<TRow> physical = cursor.Walk(PHYSICAL_ORDER_POS);
  std::map<int32_t, TRow> byRecordID;
  for (const TRow& row : physical) {
    EXPECT_TRUE(byRecordID.emplace(row.RecordID, row).second) << row.RecordID;
    EXPECT_TRUE(byID.emplace(row.ID, row).second) << row.ID;
  }
  for (uint8_t order : ORDERS) {
    SCOPED_TRACE(int(order));
    const std::vector<TRow> rows = cursor.Walk(order);
    EXPECT_EQ(cursor->Counts().RecordCount(), static_cast<int32_t>(physical.size()));
    ASSERT_EQ(rows.size(), physical.size()) << "records reachable through the order";
    EXPECT_EQ(cursor.WalkBackward(order), RecordIDs(rows));
    std::set<int32_t> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(seen.insert(rows[i].RecordID).second) << "twice: " << rows[i].RecordID;
      const auto stored = byRecordID.find(rows[i].RecordID);
      ASSERT_NE(stored, byRecordID.end()) << rows[i].RecordID;
      // The index leads to the record as stored, not to a stale copy.
      EXPECT_EQ(rows[i].ID, stored->second.ID);
      EXPECT_EQ(rows[i].Name, stored->second.Name);
      if (i == 0) continue;
      const TRow& prior = rows[i - 1];
      if (order == PRIMARY_INDEX_POS) {
        EXPECT_LT(prior.RecordID, rows[i].RecordID);
      } else if (order == BY_ID) {
        EXPECT_LT(prior.ID, rows[i].ID);
      } else if (order == BY_NAME) {
        EXPECT_LE(prior.Name, rows[i].Name);
      }
    }
  }
}

std::map<int32_t, TRow> CheckedRows(TProcessCursor& cursor) {
  std::map<int32_t, TRow> rows;
  CheckEveryIndex(cursor, rows);
  return rows;
}

// Appends the records with IDs 1 … count, named "N0001" …, values 0.
void Fill(const TTestFolder& folder, int32_t count) {
  {
    TDatabaseWorld world(folder);
    CreateTable(*world.Open());
  }
  TProcessCursor cursor(folder, lpPessimistic);
  for (int32_t id = 1; id <= count; ++id) cursor.Append(id, "N" + Padded(id, 4), 0);
}

// Gives each record's key to another: the record with ID `from` gets ID
// `to`, named "M" and its old ID. 0 when every move was made.
int MoveKeys(TProcessCursor& cursor, const std::vector<std::pair<int32_t, int32_t>>& moves) {
  std::vector<uint8_t> mine;
  for (const auto& [from, to] : moves) {
    if (cursor.BeginEdit(from, mine) != 0) return 1;
    cursor.SetValues(mine, to, "M" + Padded(from, 4), 0);
    cursor->Writer().ModifyRecord(mine.data());
  }
  return OK;
}

// ---------------------------------------------------------------------------

// The IDs an order holds, walked forward.
std::vector<int32_t> IDsOf(TProcessCursor& cursor, uint8_t order) {
  std::vector<int32_t> ids;
  for (const TRow& row : cursor.Walk(order)) ids.push_back(row.ID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// An append whose flush fails on a full disk, on the data file or on the
// index file: the same record appended again and the appends after it
// succeed (no duplicate key left behind by the failed one), and their
// records and keys reach the disk, for this process and for another that
// opens the table afterwards. A failure on the index file finds the failed
// record's bytes already in the data file: the rollback journal puts them
// back, so no record without its keys is left in the physical order either.
TEST(CursorMultiprocess, AppendsAfterAFailedFlushReachTheDiskWithTheirKeys) {
  for (const std::string failing : {"kamoku.dat", "kamoku.idx"}) {
    SCOPED_TRACE(failing);
    TTestFolder folder;
    Fill(folder, 5);
    testing::TOSFaultInjector faults;  // armed before the files open
    TProcessCursor cursor(folder, lpPessimistic);
    faults.FailWritesTo(failing);
    EXPECT_EQ(cursor.AppendCode(100), KORVAL_WRITEERR);
    faults.FailWritesTo("");
    ASSERT_GT(faults.FailedWrites(), 0);
    std::vector<int32_t> expected{1, 2, 3, 4, 5};
    for (int32_t id = 100; id <= 140; ++id) {
      ASSERT_EQ(cursor.AppendCode(id), 0) << id;
      expected.push_back(id);
    }
    const auto check = [&](TProcessCursor& c) {
      c->Changes().Refresh();
      for (uint8_t order : {PRIMARY_INDEX_POS, BY_NAME, BY_ID})
        if (IDsOf(c, order) != expected) return 10 + order;
      if (IDsOf(c, PHYSICAL_ORDER_POS) != expected) return 2;
      return c->Counts().RecordCount() == static_cast<int32_t>(IDsOf(c, PHYSICAL_ORDER_POS).size())
                 ? OK
                 : 3;
    };
    EXPECT_EQ(check(cursor), OK);
    EXPECT_EQ(RunInChild([&] {
                TProcessCursor other(folder, lpPessimistic);
                return check(other);
              }),
              OK);
  }
}

// Optimistic: the edit takes no lock, so another process changes the record
// meanwhile; the write then fails and leaves the other's record and keys.
TEST(CursorMultiprocess, OptimisticWriteFailsAfterAnotherProcessChangedTheRecord) {
  TTestFolder folder;
  Fill(folder, 20);
  TProcessCursor cursor(folder, lpOptimistic);
  std::vector<uint8_t> record;
  ASSERT_EQ(cursor.BeginEdit(7, record), 0);
  EXPECT_FALSE(cursor->Writer().RecordIsLocked());

  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              std::vector<uint8_t> mine;
              if (other.BeginEdit(7, mine) != 0) return 1;
              other.SetValues(mine, 7, "CHILD", 2);
              other->Writer().ModifyRecord(mine.data());
              return OK;
            }),
            OK);

  // A new ID and name: keys of both indexes would move.
  cursor.SetValues(record, 700, "PARENT", 3);
  try {
    cursor->Writer().ModifyRecord(record.data());
    ADD_FAILURE() << "the write went through";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_KEYORRECDELETED);
  }
  EXPECT_FALSE(cursor->Writer().RecordIsLocked());

  const std::map<int32_t, TRow> rows = CheckedRows(cursor);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.count(700), 0u);
  EXPECT_EQ(rows.at(7).Name, "CHILD");
  EXPECT_EQ(rows.at(7).Val, 2);
  std::vector<uint8_t> found;
  EXPECT_FALSE(cursor.GoTo(700, found));
  // Another process sees the same.
  EXPECT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              std::vector<uint8_t> mine;
              if (!other.GoTo(7, mine)) return 1;
              return other.Row(mine.data()).Name == "CHILD" && !other.GoTo(700, mine) ? OK : 2;
            }),
            OK);
}

// Pessimistic: the edit start locks the record; while another process holds
// it the start fails after the session's retries, and once the holder has
// written and let go it succeeds. A copy read before the holder's write is
// stale: the lock's change detection brings the cursor's record up to date
// and the start refuses the old copy (the caller re-reads), leaving nothing
// locked. Without strict change detection a process serves its cached
// blocks until its next lock or cache miss, so the holder refreshes before
// it looks at the parent's change.
TEST(CursorMultiprocess, PessimisticEditWaitsForTheHoldersRelease) {
  TTestFolder folder;
  Fill(folder, 20);
  TSignalPipe locked, release, released, finish;
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int result = 99;
    try {
      TProcessCursor other(folder, lpPessimistic);
      std::vector<uint8_t> mine;
      result = 1;
      if (other.BeginEdit(7, mine) != 0 || !other->Writer().RecordIsLocked()) _exit(result);
      locked.Signal();
      result = 2;
      if (!release.Wait()) _exit(result);
      other.SetValues(mine, 7, "HOLDER", 5);
      other->Writer().ModifyRecord(mine.data());
      released.Signal();
      // Alive until the parent has written: its edit must not owe its lock
      // to this process's end.
      result = 3;
      if (!finish.Wait()) _exit(result);
      result = 4;
      other->Changes().Refresh();
      if (!other.GoTo(7, mine)) _exit(result);
      const TRow row = other.Row(mine.data());
      result = row.Name == "PARENT" && row.Val == 6 ? OK : 5;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "holder: %s\n", e.what());
      result = 98;
    }
    _exit(result);
  }

  TProcessCursor cursor(folder, lpPessimistic);
  ASSERT_TRUE(locked.Wait());
  std::vector<uint8_t> record;
  EXPECT_EQ(cursor.BeginEdit(7, record), KORVAL_RECLOCKFAILED);
  EXPECT_FALSE(cursor->Writer().RecordIsLocked());
  // Other records stay free.
  ASSERT_EQ(cursor.BeginEdit(8, record), 0);
  cursor->Writer().CancelRecord();

  release.Signal();
  ASSERT_TRUE(released.Wait());
  // Reading without a lock still serves the copy cached before the write.
  ASSERT_TRUE(cursor.GoTo(7, record));
  EXPECT_EQ(cursor.Row(record.data()).Name, "N0007");
  EXPECT_EQ(cursor.BeginEdit(7, record), KORVAL_KEYORRECDELETED);
  EXPECT_FALSE(cursor->Writer().RecordIsLocked());
  ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
  EXPECT_EQ(cursor.Row(record.data()).Name, "HOLDER");
  ASSERT_EQ(cursor.BeginEdit(7, record), 0);
  EXPECT_TRUE(cursor->Writer().RecordIsLocked());
  EXPECT_EQ(cursor.Row(record.data()).Name, "HOLDER");
  cursor.SetValues(record, 7, "PARENT", 6);
  cursor->Writer().ModifyRecord(record.data());
  EXPECT_FALSE(cursor->Writer().RecordIsLocked());
  finish.Signal();
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == OK) << status;
  const std::map<int32_t, TRow> rows = CheckedRows(cursor);
  EXPECT_EQ(rows.at(7).Name, "PARENT");
}

// A transaction of another process that modified more than a thousand
// records under record locks holds every record of the table: an edit of a
// record it never touched is refused here, reads go on and show the
// records as last committed; once it has committed (or rolled back) the
// edit goes through.
TEST(CursorMultiprocess, ATransactionModifyingManyRecordsRefusesEveryEditElsewhere) {
  constexpr int32_t Records = 1010;
  TTestFolder folder;
  Fill(folder, Records);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TSignalPipe modified, tried, ended;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      int result = 99;
      try {
        TProcessCursor other(folder, lpPessimistic);
        other.Database().StartTransaction();
        std::vector<uint8_t> mine;
        result = 1;
        for (int32_t id = 1; id <= Records - 5; ++id) {
          if (other.BeginEdit(id, mine) != 0) _exit(result);
          other.SetValues(mine, id, "W" + Padded(id, 4), commit ? 1 : 2);
          other->Writer().ModifyRecord(mine.data());
        }
        modified.Signal();
        result = 2;
        if (!tried.Wait()) _exit(result);
        if (commit)
          other.Database().CommitTransaction();
        else
          other.Database().RollbackTransaction();
        ended.Signal();
        result = OK;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        result = 98;
      }
      _exit(result);
    }
    TProcessCursor cursor(folder, lpPessimistic);
    ASSERT_TRUE(modified.Wait());
    std::vector<uint8_t> record;
    EXPECT_EQ(cursor.BeginEdit(Records, record), KORVAL_RECLOCKFAILED);
    EXPECT_FALSE(cursor->Writer().RecordIsLocked());
    ASSERT_TRUE(cursor.GoTo(3, record));
    EXPECT_EQ(cursor.Row(record.data()).Val, commit ? 0 : 1);
    tried.Signal();
    ASSERT_TRUE(ended.Wait());
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == OK) << status;
    ASSERT_EQ(cursor.BeginEdit(Records, record), 0);
    cursor->Writer().CancelRecord();
    ASSERT_TRUE(cursor.GoTo(3, record));
    EXPECT_EQ(cursor.Row(record.data()).Val, 1);
  }
}

// A read lock taken between operations does not outlive the cursor's next
// write. Each step leaves the cursor between operations after taking the
// table read lock (a cache miss keeps it for the block it reads); the
// cursor's own next write gets its write lock, and afterwards so does a
// writer of another database object (excluded as another process would be).
TEST(CursorMultiprocess, NoReadLockOutlivesTheCursorsNextWrite) {
  const std::pair<const char*, void (*)(TProcessCursor&)> steps[] = {
      {"a cache miss outside an operation",
       [](TProcessCursor& a) {
         a->Indexes().SetIndexPos(BY_ID);
         std::vector<uint8_t> record = a.Record(999, "", 0);
         std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
         a->Keys().GetKeyValues(record.data(), key.data());
         a->Writer().FreeBuffers({});
         a->Keys().SeekKey(key.data(), false, false);
       }},
      {"a record lock outside an operation",
       [](TProcessCursor& a) {
         a->Navigation().SetToBegin();
         a->Navigation().GetNextRecord(nullptr);
         a->Writer().LockRecord(GetRecordNo(a->GetCurrentRecordBuffer()));
       }},
  };
  TTestFolder folder;
  Fill(folder, 5);
  int32_t id = 100;
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    TProcessCursor a(folder, lpOptimistic);
    TProcessCursor b(folder, lpOptimistic);
    step(a);
    EXPECT_EQ(a.AppendCode(++id), 0);
    EXPECT_EQ(b.AppendCode(++id), 0);
  }
}

// A cursor's read lock stays until that cursor lets it go, whatever else
// takes and releases the table read lock meanwhile (another cursor of the
// same table object writing puts the byte aside for its write lock only):
// writers of other processes stay out.
TEST(CursorMultiprocess, AReadLockStaysUntilItsHolderLetsGo) {
  TTestFolder folder;
  Fill(folder, 5);
  TProcessCursor a(folder, lpOptimistic);
  const std::unique_ptr<TDataCursor> second = a.AnotherCursor();
  TProcessCursor b(folder, lpOptimistic);
  int32_t id = 100;
  const std::pair<const char*, std::function<void()>> meanwhile[] = {
      {"another cursor of the table object refreshes", [&] { second->Changes().Refresh(); }},
      {"the holder refreshes", [&] { a->Changes().Refresh(); }},
      {"another cursor of the table object appends",
       [&] {
         std::vector<uint8_t> record = a.Record(++id, "X", 0);
         second->Writer().AppendRecord(record.data());
       }},
  };
  for (const auto& [name, step] : meanwhile) {
    SCOPED_TRACE(name);
    a->Changes().ReadLockTable();
    step();
    EXPECT_EQ(b.AppendCode(++id), KORVAL_WRITELOCK);
    a->Changes().ReadUnlockTable();
    EXPECT_EQ(b.AppendCode(id), 0);
  }
}

// Physical order counts its live records when first read, not when the
// order is entered. Two cursors of one process open in physical order (one
// with a filter installed first); one reads the order at once, the other
// not until another process has appended and deleted records. Their
// filtered walks, and after the filter is dropped their walks both ways and
// counts, are the same before and after a refresh shows them the changes.
TEST(CursorMultiprocess, PhysicalOrderReadLateMatchesOneReadAtOnce) {
  // The record IDs of `cursor`'s order as it stands, without selecting it
  // anew.
  const auto walk = [](TDataCursor& cursor, bool forward) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    if (forward)
      cursor.Navigation().SetToBegin();
    else
      cursor.Navigation().SetToEnd();
    while ((forward ? cursor.Navigation().GetNextRecord(record.data())
                    : cursor.Navigation().GetPriorRecord(record.data())) == 0)
      ids.push_back(GetRecordID(record.data()));
    if (!forward) std::reverse(ids.begin(), ids.end());
    return ids;
  };
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    TTestFolder folder;
    Fill(folder, 30);
    TProcessCursor process(folder, lpPessimistic);
    std::unique_ptr<TDataCursor> late = process.AnotherCursor(true);
    std::unique_ptr<TDataCursor> early = process.AnotherCursor(true);
    int32_t lateFilter = 0;
    int32_t earlyFilter = 0;
    for (TDataCursor* cursor : {late.get(), early.get()}) {
      if (!filtered) continue;
      const int32_t handle = cursor->Filtering().AddFilter({.FilterExpr = "Val = 0"});
      cursor->Filtering().ActivateFilter(handle);
      (cursor == early.get() ? earlyFilter : lateFilter) = handle;
    }
    EXPECT_EQ(early->Counts().RecordCount(), 30);
    ASSERT_EQ(RunInChild([&] {
                TProcessCursor other(folder, lpPessimistic);
                for (int32_t id = 101; id <= 110; ++id) other.Append(id, "OTHER", id);
                std::vector<uint8_t> record;
                for (const int32_t id : {3, 17, 30, 105}) {
                  if (!other.GoTo(id, record)) return 1;
                  other->Writer().DeleteRecord(record.data());
                }
                return other->Counts().RecordCount() == 36 ? OK : 2;
              }),
              OK);

    const auto same = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(walk(*late, true), walk(*early, true));
      EXPECT_EQ(walk(*late, false), walk(*early, false));
      EXPECT_EQ(late->Counts().RecordCount(), early->Counts().RecordCount());
    };
    if (filtered) {
      same("filtered");
      late->Filtering().DropFilter(lateFilter);
      early->Filtering().DropFilter(earlyFilter);
    }
    same("before the refresh");
    late->Changes().Refresh();
    early->Changes().Refresh();
    same("after the refresh");
    EXPECT_EQ(late->Counts().RecordCount(), 36);
  }
}

// A second process appends through its own cursor; the first cursor sees
// nothing until its next lock, then every record in every order, and its
// own append (whose write lock is that next lock) takes a new slot instead
// of one of the other's.
TEST(CursorMultiprocess, AnotherProcessesAppendsAreSeenAfterTheNextLock) {
  TTestFolder folder;
  Fill(folder, 20);
  TProcessCursor cursor(folder, lpPessimistic);
  cursor->Indexes().SetIndexPos(BY_ID);
  EXPECT_EQ(cursor->Counts().RecordCount(), 20);

  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpPessimistic);
              for (int32_t id = 101; id <= 130; ++id) other.Append(id, "OTHER", id);
              return other->Counts().RecordCount() == 50 ? OK : 1;
            }),
            OK);
  EXPECT_EQ(cursor->Counts().RecordCount(), 20);

  cursor.Append(200, "MINE", 1);
  EXPECT_EQ(cursor->Counts().RecordCount(), 51);
  const std::map<int32_t, TRow> rows = CheckedRows(cursor);
  ASSERT_EQ(rows.size(), 51u);
  for (int32_t id = 101; id <= 130; ++id) {
    ASSERT_EQ(rows.count(id), 1u) << id;
    EXPECT_EQ(rows.at(id).Name, "OTHER");
    EXPECT_EQ(rows.at(id).Val, id);
  }
  EXPECT_EQ(rows.at(200).Name, "MINE");
  // The record IDs are distinct and the latest append has the highest.
  EXPECT_EQ(rows.at(200).RecordID, 51);
}

// The system calls a cached read could make: range locks (the table's read
// lock), reads of the files and the look for crashed commits.
struct TReadCalls {
  static inline int Count = 0;
  testing::TOSCallsOverride Override;
  TReadCalls() {
    Count = 0;
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      ++Count;
      return Saved().OFDLock(fd, request);
    };
    OSCalls().PRead = [](int fd, void* buffer, size_t count, off_t offset) {
      ++Count;
      return Saved().PRead(fd, buffer, count, offset);
    };
    OSCalls().Stat = [](const char* path, struct stat* st) {
      ++Count;
      return Saved().Stat(path, st);
    };
    OSCalls().FStatAt = [](int dirFd, const char* name, struct stat* st, int flags) {
      ++Count;
      return Saved().FStatAt(dirFd, name, st, flags);
    };
    SavedCalls = &Override.Saved();
  }
  static const TOSCalls& Saved() { return *SavedCalls; }
  static inline const TOSCalls* SavedCalls = nullptr;
};

// Another process changes record 1's value to `val` (and commits: a write
// outside a transaction).
int ChangeElsewhere(const TTestFolder& folder, int32_t val) {
  return RunInChild([&] {
    TProcessCursor other(folder, lpPessimistic);
    std::vector<uint8_t> mine;
    if (other.BeginEdit(1, mine) != 0) return 1;
    other.SetValues(mine, 1, "N0001", val);
    other->Writer().ModifyRecord(mine.data());
    return OK;
  });
}

int32_t ValueInWalk(TProcessCursor& cursor) {
  for (const TRow& row : cursor.Walk(BY_ID))
    if (row.ID == 1) return row.Val;
  return -1;
}

// The first record's value, read as a statement reads its first row:
// forward, from the file's staged bytes or the cache.
int32_t FirstValue(TProcessCursor& cursor) {
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  cursor->Navigation().SetToBegin();
  std::vector<TRow> rows;
  return cursor.StepInto(rows) ? rows.front().Val : -1;
}

// Records a statement reads, in a table its cache mostly holds, are kept:
// read again, they cost no system call at all. Another process's
// commit still shows where the read protocol says: without strict change
// detection at this process's next check (a statement's read lock, a record
// lock, a read that goes to the file), with it at the very next read.
TEST(CursorMultiprocess, CachedReadsMakeNoSystemCallAndAnotherCommitShowsAtTheNextCheck) {
  TTestFolder folder;
  // Filled elsewhere: nothing of the table is cached here yet.
  ASSERT_EQ(RunInChild([&] {
              Fill(folder, 20);
              return OK;
            }),
            OK);
  // A small data cache: its read-ahead covers a record or two.
  TProcessCursor cursor(folder, lpPessimistic, false, 1024);
  ASSERT_EQ(FirstValue(cursor), 0);
  // This process's own write of another record ends the file's staged
  // bytes, which held record 1 as well.
  std::vector<uint8_t> other;
  ASSERT_EQ(cursor.BeginEdit(15, other), 0);
  cursor.SetValues(other, 15, "N0015", 1);
  cursor->Writer().ModifyRecord(other.data());
  {
    TReadCalls calls;
    EXPECT_EQ(FirstValue(cursor), 0);
    EXPECT_EQ(TReadCalls::Count, 0);
  }

  ASSERT_EQ(ChangeElsewhere(folder, 77), OK);
  cursor->Changes().Refresh();
  EXPECT_EQ(FirstValue(cursor), 77);
  EXPECT_EQ(ValueInWalk(cursor), 77);

  // Strict: every read operation checks first, cached or not.
  cursor.Session().SetStrictChangeDetection(true);
  EXPECT_EQ(ValueInWalk(cursor), 77);
  ASSERT_EQ(ChangeElsewhere(folder, 88), OK);
  EXPECT_EQ(ValueInWalk(cursor), 88);
}

// A look-up in a table that a large cache holds whole keeps the whole read
// around the record it found: a walk over its neighbours afterwards makes
// no system call. Another process's commit to one of those neighbours, which
// this process never asked for by itself, still shows at the next check.
TEST(CursorMultiprocess, NeighboursKeptWithALookUpShowAnotherCommitAtTheNextCheck) {
  TTestFolder folder;
  ASSERT_EQ(RunInChild([&] {
              Fill(folder, 20);
              return OK;
            }),
            OK);
  TProcessCursor cursor(folder, lpPessimistic, false, 4 << 20);
  ASSERT_EQ(FirstValue(cursor), 0);
  // This process's own write ends the staged bytes of that read: what the
  // walk below finds without a read, the cache kept.
  std::vector<uint8_t> last;
  ASSERT_EQ(cursor.BeginEdit(20, last), 0);
  cursor.SetValues(last, 20, "N0020", 2);
  cursor->Writer().ModifyRecord(last.data());
  auto valueOf = [&](int32_t id) {
    for (const TRow& row : cursor.Walk(PHYSICAL_ORDER_POS))
      if (row.ID == id) return row.Val;
    return -1;
  };
  {
    TReadCalls calls;
    EXPECT_EQ(valueOf(15), 0);
    EXPECT_EQ(TReadCalls::Count, 0);
  }

  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpPessimistic);
              std::vector<uint8_t> mine;
              if (other.BeginEdit(15, mine) != 0) return 1;
              other.SetValues(mine, 15, "N0015", 55);
              other->Writer().ModifyRecord(mine.data());
              return OK;
            }),
            OK);
  cursor->Changes().Refresh();
  EXPECT_EQ(FirstValue(cursor), 0);
  EXPECT_EQ(valueOf(15), 55);
}

// Each check copies the data header from a mapping of the file's first
// page. Another process changes a record and appends one (the file grows
// under the mapping) between this cursor's reads, round after round: each
// round's read lock finds the change, and the reads show it.
TEST(CursorMultiprocess, EveryRoundOfAnotherProcessesChangesShowsAtTheNextReadLock) {
  TTestFolder folder;
  Fill(folder, 20);
  TProcessCursor cursor(folder, lpPessimistic);
  cursor->Indexes().SetIndexPos(BY_ID);
  ASSERT_EQ(CheckedRows(cursor).size(), 20u);
  for (int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(RunInChild([&] {
                TProcessCursor other(folder, lpOptimistic);
                std::vector<uint8_t> mine;
                if (other.BeginEdit(1, mine) != 0) return 1;
                other.SetValues(mine, 1, "N0001", round);
                other->Writer().ModifyRecord(mine.data());
                other.Append(100 + round, "OTHER", round);
                return OK;
              }),
              OK);
    cursor->Changes().Refresh();
    EXPECT_EQ(cursor->Counts().RecordCount(), 20 + round);
    const std::map<int32_t, TRow> rows = CheckedRows(cursor);
    ASSERT_EQ(rows.size(), static_cast<size_t>(20 + round));
    EXPECT_EQ(rows.at(1).Val, round);
    EXPECT_EQ(rows.at(100 + round).Name, "OTHER");
  }
}

// Reads the next block of up to `wanted` records and adds them to `rows`;
// the block's result code.
uint16_t ReadBlock(TProcessCursor& cursor, int32_t wanted, std::vector<TRow>& rows) {
  const size_t size = static_cast<size_t>(cursor->RecordSize());
  std::vector<uint8_t> records(size * static_cast<size_t>(wanted));
  std::vector<uint8_t> bookmarks(static_cast<size_t>(cursor->Bookmarks().GetBookmarkSize()) *
                                 static_cast<size_t>(wanted));
  int32_t count = wanted;
  const uint16_t code =
      cursor->Navigation().ReadNextRecordBlock(count, records.data(), bookmarks.data());
  for (int32_t i = 0; i < count; ++i) rows.push_back(cursor.Row(&records[i * size]));
  return code;
}

// Record blocks over a range walk the leaf they hold and check the range on
// the leaf's keys. Another process gives keys of that leaf to other records
// between two blocks (each key stays where it was in the leaf), beyond the
// records the small data cache read ahead. The next block finds the change
// at its first miss: records read from then on are checked as now stored
// (those moved out of the range are left out), and the leaf is walked as now
// stored (its keys lead to the records that have them now).
TEST(CursorMultiprocess, RecordBlocksOverARangeFollowAnotherProcessesChange) {
  TTestFolder folder;
  Fill(folder, 400);
  TProcessCursor cursor(folder, lpPessimistic, false, 2048);
  cursor->Indexes().SetIndexPos(BY_ID);
  const std::vector<uint8_t> low = cursor.Record(1, "", 0);
  const std::vector<uint8_t> high = cursor.Record(300, "", 0);
  cursor->Ranges().SetRange(false, low.data(), 1, high.data(), 1);
  cursor->Navigation().SetToBegin();
  std::vector<TRow> rows;
  const auto readBlock = [&](int32_t wanted) { return ReadBlock(cursor, wanted, rows); };
  ASSERT_EQ(readBlock(10), 0);

  // Keys 11 … 20 and 30 go to the records 361 … 370 and 380; their records
  // leave the range.
  std::vector<std::pair<int32_t, int32_t>> moves;
  for (int32_t id = 11; id <= 20; ++id)
    moves.insert(moves.end(), {{id, 1000 + id}, {350 + id, id}});
  moves.insert(moves.end(), {{30, 1030}, {380, 30}});
  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              return MoveKeys(other, moves);
            }),
            OK);

  while (readBlock(20) == 0) {}
  std::set<int32_t> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i].ID >= 1 && rows[i].ID <= 300) << rows[i].ID;
    if (i > 0) {
      EXPECT_LT(rows[i - 1].ID, rows[i].ID);
    }
    ids.insert(rows[i].ID);
  }
  for (int32_t id = 21; id <= 300; ++id) EXPECT_EQ(ids.count(id), 1u) << id;
  const auto thirty =
      std::find_if(rows.begin(), rows.end(), [](const TRow& r) { return r.ID == 30; });
  ASSERT_NE(thirty, rows.end());
  EXPECT_EQ(thirty->Name, "M0380");
}

// A walk one record at a time takes its leaves in file order, staged pages
// serving without a check as cached ones would. Another process moves keys
// of leaves the walk has not reached to the end of the order: the walk finds
// the change at a later check and shows the order as now stored, every key
// once (small index pages and cache, so the walk crosses many leaves).
TEST(CursorMultiprocess, AWalkAcrossLeavesInFileOrderFollowsAnotherProcessesChange) {
  TTestFolder folder;
  Fill(folder, 400);
  TProcessCursor cursor(folder, lpPessimistic, false, 0, 4 * 1024);
  cursor->Indexes().SetIndexPos(BY_ID);
  cursor->Navigation().SetToBegin();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  std::vector<int32_t> ids;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
    ids.push_back(cursor.Row(record.data()).ID);
  }
  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              std::vector<uint8_t> mine;
              for (const int32_t id : {150, 300, 350}) {
                if (other.BeginEdit(id, mine) != 0) return 1;
                other.SetValues(mine, 1000 + id, "M" + Padded(id, 4), 0);
                other->Writer().ModifyRecord(mine.data());
              }
              return OK;
            }),
            OK);
  while (cursor->Navigation().GetNextRecord(record.data()) == 0)
    ids.push_back(cursor.Row(record.data()).ID);
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 400; ++id)
    if (id != 150 && id != 300 && id != 350) expected.push_back(id);
  expected.insert(expected.end(), {1150, 1300, 1350});
  EXPECT_EQ(ids, expected);
}

// A forward walk in file order takes the records after the one it read
// from the data file's staged bytes, while nothing of this process could
// have changed them. Another cursor of the same database writes records
// ahead of the walk (the next one, one in the same staged stretch, one
// further on): the walk shows each as written, in index and physical order.
TEST(CursorMultiprocess, AWalkShowsThisProcessesWritesAheadOfIt) {
  TTestFolder folder;
  Fill(folder, 400);
  for (const uint8_t order : {PRIMARY_INDEX_POS, PHYSICAL_ORDER_POS}) {
    SCOPED_TRACE(int(order));
    TProcessCursor cursor(folder, lpPessimistic);
    std::unique_ptr<TDataCursor> other = cursor.AnotherCursor();
    other->Indexes().SetIndexPos(BY_ID);
    cursor->Indexes().SetIndexPos(order);
    cursor->Navigation().SetToBegin();
    std::vector<TRow> rows;
    const auto step = [&] { return cursor.StepInto(rows); };
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(step());
    for (const int32_t id : {11, 14, 300}) {
      std::vector<uint8_t> mine = cursor.Record(id, "", 0);
      std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
      other->Keys().GetKeyValues(mine.data(), key.data());
      ASSERT_TRUE(other->Keys().SeekKey(key.data(), false, false));
      ASSERT_EQ(other->Navigation().GetCurrentRecord(mine.data()), 0);
      ASSERT_EQ(other->Navigation().GetCurrentRecord(mine.data(), true), 0);
      const int32_t val = 1000 + id;
      other->Values().PutField(3, mine.data(), reinterpret_cast<const uint8_t*>(&val));
      other->Writer().ModifyRecord(mine.data());
      // Half-way: the walk steps on between two writes.
      if (id == 11) {
        ASSERT_TRUE(step());
      }
    }
    while (step()) {}
    ASSERT_EQ(rows.size(), 400u);
    for (const TRow& row : rows) {
      const bool written = row.ID == 11 || row.ID == 14 || row.ID == 300;
      EXPECT_EQ(row.Val, written ? 1000 + row.ID : 0) << row.ID;
    }
  }
}

// Past its trusted window a walk through staged records looks at the data
// header's stamp where it took the read lock. A writer of another database
// object (excluded as another process would be) holds the write lock: the
// walk goes on through the records it read before, without waiting for the
// lock, as it would have after a check just before the writer began. Once
// the writer has finished a change, the walk's next look finds the new
// stamp, the check drops the staged records, and those ahead show the
// change (a small data cache: a window of a few records).
TEST(CursorMultiprocess, AWalkPastItsTrustedWindowLooksForFinishedChanges) {
  TTestFolder folder;
  Fill(folder, 400);
  TProcessCursor cursor(folder, lpPessimistic, false, 1024);
  TProcessCursor writer(folder, lpPessimistic);
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  cursor->Navigation().SetToBegin();
  std::vector<TRow> rows;
  const auto step = [&] { return cursor.StepInto(rows); };
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(step());

  writer->Writer().WriteLockTable();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(step());
  writer->Writer().WriteUnlockTable();

  std::vector<uint8_t> mine;
  ASSERT_EQ(writer.BeginEdit(300, mine), 0);
  writer.SetValues(mine, 300, "N0300", 1300);
  writer->Writer().ModifyRecord(mine.data());
  while (step()) {}
  ASSERT_EQ(rows.size(), 400u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].ID, static_cast<int32_t>(i) + 1);
    EXPECT_EQ(rows[i].Val, rows[i].ID == 300 ? 1300 : 0) << rows[i].ID;
  }
}

// A forward block takes its records from a run read once. The run read
// from cached blocks only has no change check; when a later step of the
// same block misses an index page and finds another process's change, the
// records still to come are read as now stored, not from the run.
TEST(CursorMultiprocess, ARecordRunReadBeforeAChangeIsFoundIsNotServedAfterIt) {
  TTestFolder folder;
  Fill(folder, 400);
  // Every data block fits the cache; the index cache holds one page.
  TProcessCursor cursor(folder, lpPessimistic, false, 1 << 20, 1);
  // A backward walk takes the data blocks into the cache.
  ASSERT_EQ(cursor.WalkBackward(PHYSICAL_ORDER_POS).size(), 400u);
  cursor->Indexes().SetIndexPos(BY_ID);
  cursor->Counts().SetReadAheadRecords(400);
  cursor->Navigation().SetToBegin();
  std::vector<TRow> rows;
  ASSERT_EQ(ReadBlock(cursor, 1, rows), 0);

  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpPessimistic);
              std::vector<uint8_t> mine;
              if (other.BeginEdit(350, mine) != 0) return 1;
              other.SetValues(mine, 350, "N0350", 777);
              other->Writer().ModifyRecord(mine.data());
              return OK;
            }),
            OK);

  while (ReadBlock(cursor, 400, rows) == 0) {}
  ASSERT_EQ(rows.size(), 400u);
  EXPECT_EQ(rows[349].ID, 350);
  EXPECT_EQ(rows[349].Val, 777);
}

// A forward walk of an index written in key order reads the leaves after
// the one it steps onto in the same read and keeps them aside. Between two
// record blocks another writer (another process, or another engine of this
// process with a cache of its own) gives keys of those leaves to other
// records; the next block finds the change at its first miss and walks the
// leaves as now stored, not as read ahead.
TEST(CursorMultiprocess, LeavesReadAheadGiveWayToAnotherWritersChange) {
  TTestFolder folder;
  Fill(folder, 3000);
  // Key 1000 goes to the end; record 2500 takes key 1000.
  const std::vector<std::pair<int32_t, int32_t>> moves = {{1000, 5000}, {2500, 1000}};
  for (const bool inChild : {true, false}) {
    SCOPED_TRACE(inChild ? "another process" : "another engine");
    // An index cache of one page: every leaf comes from the file or from
    // what a read kept aside.
    TProcessCursor cursor(folder, lpPessimistic, false, 0, 1);
    cursor->Indexes().SetIndexPos(BY_ID);
    cursor->Navigation().SetToBegin();
    std::vector<TRow> rows;
    ASSERT_EQ(ReadBlock(cursor, 300, rows), 0);
    if (inChild) {
      ASSERT_EQ(RunInChild([&] {
                  TProcessCursor other(folder, lpOptimistic);
                  return MoveKeys(other, moves);
                }),
                OK);
    } else {
      TProcessCursor other(folder, lpOptimistic);
      ASSERT_EQ(MoveKeys(other, moves), OK);
    }
    while (ReadBlock(cursor, 200, rows) == 0) {}
    ASSERT_EQ(rows.size(), 3000u);
    for (size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1].ID, rows[i].ID) << i;
    EXPECT_EQ(rows[999].ID, 1000);
    EXPECT_EQ(rows[999].Name, "M2500");
    EXPECT_EQ(rows.back().ID, 5000);
    EXPECT_EQ(rows.back().Name, "M1000");
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TRow& r) { return r.ID == 2500; }),
              0);
    // The moves undone, for the next case.
    std::vector<uint8_t> mine;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      ASSERT_EQ(cursor.BeginEdit(it->second, mine), 0);
      cursor.SetValues(mine, it->first, "N" + Padded(it->first, 4), 0);
      cursor->Writer().ModifyRecord(mine.data());
    }
  }
}

// A filtered walk in one record block meets another process's changes at
// its first cache miss: the records changed so that the filter no longer
// keeps them are left out, and they leave the count and the filter key list
// (which serves the walk and the record numbers), so that the block's last
// record is numbered as the count says.
TEST(CursorMultiprocess, RecordsChangedOutOfAFilterLeaveItsCountAndKeyList) {
  TTestFolder folder;
  Fill(folder, 400);
  TProcessCursor cursor(folder, lpPessimistic, false, 2048);
  // Every filtered order keeps its key list, however many records pass.
  cursor.ChangeSettings([](TEngineSettings& s) { s.FilterIndexThreshhold = 100; });
  cursor->Indexes().SetIndexPos(BY_ID);
  const int32_t filter = cursor->Filtering().AddFilter({.FilterExpr = "Val = 0"});
  cursor->Filtering().ActivateFilter(filter);
  cursor->Navigation().SetToBegin();
  std::vector<TRow> rows;
  const auto readBlock = [&](int32_t wanted) { return ReadBlock(cursor, wanted, rows); };
  ASSERT_EQ(readBlock(10), 0);
  ASSERT_EQ(cursor->Counts().RecordCount(), 400);

  // 150 and 300 leave the filter; 200 changes and stays in it.
  const std::vector<std::pair<int32_t, int32_t>> values = {{150, 9}, {200, 0}, {300, 9}};
  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              std::vector<uint8_t> mine;
              for (const auto& [id, val] : values) {
                if (other.BeginEdit(id, mine) != 0) return 1;
                other.SetValues(mine, id, "C" + Padded(id, 4), val);
                other->Writer().ModifyRecord(mine.data());
              }
              return OK;
            }),
            OK);

  // The rest in one block: the records 11 ... 400 the filter still keeps.
  ASSERT_EQ(readBlock(388), 0);
  ASSERT_EQ(rows.size(), 398u);
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 400; ++id)
    if (id != 150 && id != 300) expected.push_back(id);
  std::vector<int32_t> ids;
  for (const TRow& row : rows) {
    ids.push_back(row.ID);
    EXPECT_EQ(row.Val, 0) << row.ID;
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(rows[198].Name, "C0200");
  EXPECT_EQ(cursor->Counts().RecordCount(), 398);
  EXPECT_EQ(cursor->Navigation().RecordNumber(), 398);
}

// A filter that no index serves reads every record once; the records it
// passes are taken from that read by the record blocks that follow, as
// long as nothing has changed the table. Changes of another process (found
// by the blocks' change checks, between two blocks and before the first,
// a block checking again wherever the last one stopped),
// of another cursor of this process and of the cursor itself are read as
// stored, in physical order and in an index order.
TEST(CursorMultiprocess, RecordsAFilterScanKeptGiveWayToEveryChange) {
  TTestFolder folder;
  Fill(folder, 400);
  TProcessCursor cursor(folder, lpPessimistic);
  const auto modify = [&](TProcessCursor& writer, int32_t id, int32_t val) {
    std::vector<uint8_t> mine;
    if (writer.BeginEdit(id, mine) != 0) return false;
    writer.SetValues(mine, id, "C" + Padded(id, 4), val);
    writer->Writer().ModifyRecord(mine.data());
    return true;
  };
  const auto otherProcess = [&](int32_t id, int32_t val) {
    return RunInChild([&] {
      TProcessCursor other(folder, lpOptimistic);
      return modify(other, id, val) ? OK : 1;
    });
  };
  for (const uint8_t order : {PHYSICAL_ORDER_POS, BY_ID}) {
    SCOPED_TRACE(int(order));
    cursor->Indexes().SetIndexPos(order);
    const int32_t filter = cursor->Filtering().AddFilter({.FilterExpr = "Val < 50"});
    cursor->Filtering().ActivateFilter(filter);
    const int32_t base = order == BY_ID ? 10 : 0;
    // Before the first block, and between two blocks past what the first
    // one read.
    ASSERT_EQ(otherProcess(100, base + 1), OK);
    cursor->Navigation().SetToBegin();
    std::vector<TRow> rows;
    ASSERT_EQ(ReadBlock(cursor, 10, rows), 0);
    ASSERT_EQ(otherProcess(350, base + 2), OK);
    while (ReadBlock(cursor, 50, rows) == 0) {}
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows[99].Val, base + 1);
    EXPECT_EQ(rows[349].Val, base + 2);
    EXPECT_EQ(rows[349].Name, "C0350");
    // Between two blocks only, inside the stretch the first block's check
    // covered: the next block checks again before it serves a kept record.
    cursor->Filtering().ActivateFilter(filter);
    cursor->Navigation().SetToBegin();
    rows.clear();
    ASSERT_EQ(ReadBlock(cursor, 10, rows), 0);
    ASSERT_EQ(otherProcess(150, base + 5), OK);
    ASSERT_EQ(otherProcess(360, base + 6), OK);
    while (ReadBlock(cursor, 50, rows) == 0) {}
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows[149].Val, base + 5);
    EXPECT_EQ(rows[359].Val, base + 6);

    // Another cursor of this process, then the cursor itself.
    const auto readAll = [&] {
      cursor->Indexes().SetIndexPos(order);
      cursor->Navigation().SetToBegin();
      rows.clear();
      while (ReadBlock(cursor, 64, rows) == 0) {}
      return rows.size();
    };
    cursor->Filtering().ActivateFilter(filter);
    auto another = cursor.AnotherCursor();
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    another->Indexes().SetIndexPos(BY_ID);
    another->Navigation().SetToBegin();
    for (int32_t k = 0; k < 200; ++k)
      ASSERT_EQ(another->Navigation().GetNextRecord(record.data()), 0);
    another->Navigation().GetCurrentRecord(record.data(), true);
    const int32_t val = base + 3;
    another->Values().PutField(3, record.data(), reinterpret_cast<const uint8_t*>(&val));
    another->Writer().ModifyRecord(record.data());
    another.reset();
    ASSERT_EQ(readAll(), 400u);
    EXPECT_EQ(rows[199].Val, base + 3);
    cursor->Filtering().ActivateFilter(filter);
    ASSERT_TRUE(modify(cursor, 300, base + 4));
    ASSERT_EQ(readAll(), 400u);
    EXPECT_EQ(rows[299].Val, base + 4);
    cursor->Filtering().DropFilter(filter);
  }
}

// A filter an index serves is evaluated again from the index as now
// stored: a key changed by another process (found at the walk's first
// miss), by another cursor of this process or by the cursor itself leaves
// the count and the records the filter lets through.
TEST(CursorMultiprocess, AFilterOnAnIndexFollowsEveryChangeOfItsKeys) {
  TTestFolder folder;
  Fill(folder, 400);
  // The index cache holds one page: every walk of the filter reads its
  // pages from the file.
  TProcessCursor cursor(folder, lpPessimistic, false, 0, 1);
  const int32_t filter =
      cursor->Filtering().AddFilter({.FilterExpr = "(ID >= 100) AND (ID < 300)"});
  const auto ids = [&] {
    cursor->Filtering().ActivateFilter(filter);
    std::vector<TRow> rows;
    cursor->Navigation().SetToBegin();
    while (ReadBlock(cursor, 64, rows) == 0) {}
    std::set<int32_t> found;
    for (const TRow& row : rows) found.insert(row.ID);
    EXPECT_EQ(cursor->Counts().RecordCount(), static_cast<int32_t>(found.size()));
    return found;
  };
  const auto moveID = [](TProcessCursor& writer, int32_t from, int32_t to) {
    std::vector<uint8_t> mine;
    if (writer.BeginEdit(from, mine) != 0) return false;
    writer.SetValues(mine, to, "M" + Padded(from, 4), 0);
    writer->Writer().ModifyRecord(mine.data());
    return true;
  };
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  ASSERT_EQ(ids().size(), 200u);
  ASSERT_EQ(ids().size(), 200u);

  ASSERT_EQ(RunInChild([&] {
              TProcessCursor other(folder, lpOptimistic);
              return moveID(other, 150, 1150) ? OK : 1;
            }),
            OK);
  std::set<int32_t> found = ids();
  EXPECT_EQ(found.size(), 199u);
  EXPECT_EQ(found.count(150), 0u);

  auto another = cursor.AnotherCursor();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  another->Indexes().SetIndexPos(BY_ID);
  another->Navigation().SetToBegin();
  for (int32_t k = 0; k < 199; ++k)
    ASSERT_EQ(another->Navigation().GetNextRecord(record.data()), 0);
  another->Navigation().GetCurrentRecord(record.data(), true);
  ASSERT_EQ(cursor.Row(record.data()).ID, 200);
  const int32_t moved = 1200;
  another->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&moved));
  another->Writer().ModifyRecord(record.data());
  another.reset();
  found = ids();
  EXPECT_EQ(found.size(), 198u);
  EXPECT_EQ(found.count(200), 0u);

  ASSERT_TRUE(moveID(cursor, 120, 1120));
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  found = ids();
  EXPECT_EQ(found.size(), 197u);
  EXPECT_EQ(found.count(120), 0u);
}

// Record blocks in physical order copy each run of records the order keeps
// one after another in one piece, with or without a filter (here one an
// index serves). Between two blocks another writer (another process, or
// another engine of this process) changes, deletes and moves out of the
// filter records beyond what the small data cache trusts; the next block
// finds the change and delivers those records as now stored.
TEST(CursorMultiprocess, RunsOfKeptRecordsFollowAnotherWritersChangeBetweenBlocks) {
  struct TCase {
    const char* Filter;  // nullptr: none
    int32_t FirstID;
    int32_t EndID;  // past the last ID kept
  };
  for (const TCase& c : {TCase{"(ID >= 100) AND (ID < 300)", 100, 300}, TCase{nullptr, 1, 401}}) {
    for (const bool inChild : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (c.Filter != nullptr ? c.Filter : "no filter") << ", "
                                        << (inChild ? "another process" : "another engine"));
      TTestFolder folder;
      Fill(folder, 400);
      TProcessCursor cursor(folder, lpPessimistic, false, 2048);
      cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
      if (c.Filter != nullptr)
        cursor->Filtering().ActivateFilter(cursor->Filtering().AddFilter({.FilterExpr = c.Filter}));
      cursor->Navigation().SetToBegin();
      std::vector<TRow> rows;
      ASSERT_EQ(ReadBlock(cursor, 10, rows), 0);

      const auto change = [](TProcessCursor& writer) {
        std::vector<uint8_t> mine;
        if (writer.BeginEdit(150, mine) != 0) return 1;
        writer.SetValues(mine, 150, "C0150", 777);
        writer->Writer().ModifyRecord(mine.data());
        if (!writer.GoTo(200, mine)) return 2;
        writer->Writer().DeleteRecord(mine.data());
        return MoveKeys(writer, {{250, 1250}}) == OK ? OK : 3;
      };
      if (inChild) {
        ASSERT_EQ(RunInChild([&] {
                    TProcessCursor other(folder, lpOptimistic);
                    return change(other);
                  }),
                  OK);
      } else {
        TProcessCursor other(folder, lpOptimistic);
        ASSERT_EQ(change(other), OK);
      }

      while (ReadBlock(cursor, 64, rows) == 0) {}
      std::vector<int32_t> expected;
      for (int32_t id = c.FirstID; id < c.EndID; ++id)
        if (id != 200) expected.push_back(id == 250 ? 1250 : id);
      if (c.Filter != nullptr) std::erase(expected, 1250);
      std::vector<int32_t> ids;
      for (const TRow& row : rows) ids.push_back(row.ID);
      EXPECT_EQ(ids, expected);
      const auto changed =
          std::find_if(rows.begin(), rows.end(), [](const TRow& r) { return r.ID == 150; });
      ASSERT_NE(changed, rows.end());
      EXPECT_EQ(changed->Val, 777);
      EXPECT_EQ(changed->Name, "C0150");
      EXPECT_EQ(cursor->Counts().RecordCount(), static_cast<int32_t>(expected.size()));
    }
  }
}

// Four processes append and modify the same records for a bounded time;
// then every index is walked against the records. Each child appends IDs of
// its own range, so the set of IDs is known exactly; a modify changes the
// name (a key of ByName) and the value. A write that finds a lock held or
// the record changed is a conflict, not a failure; every child must append
// and modify, and none may fail. With `bothProtocols` the odd children lock
// their edits pessimistically. KORVAL_STRESS_SECONDS, when set, shortens the
// run to that many seconds.
void RunFourWriters(bool bothProtocols, int runSeconds) {
  constexpr int CHILDREN = 4;
  constexpr int32_t INITIAL = 40;
  constexpr int32_t ID_RANGE = 10000000;  // child k appends IDs k * ID_RANGE + 1 …
  if (const char* limit = std::getenv("KORVAL_STRESS_SECONDS"))
    runSeconds = std::clamp(std::atoi(limit), 1, runSeconds);
  const auto runTime = std::chrono::seconds(runSeconds);
  TTestFolder folder;
  Fill(folder, INITIAL);

  TSignalPipe start;
  std::vector<pid_t> children;
  for (int k = 1; k <= CHILDREN; ++k) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int result = 99;
      int32_t appended = 0, modified = 0, conflicts = 0;
      std::string failure;
      try {
        TProcessCursor cursor(folder, bothProtocols && k % 2 == 1 ? lpPessimistic : lpOptimistic,
                              true);
        std::mt19937 random(static_cast<unsigned>(k));
        result = 1;
        if (!start.Wait()) _exit(result);
        result = 2;
        const auto end = std::chrono::steady_clock::now() + runTime;
        while (std::chrono::steady_clock::now() < end) {
          try {
            if (random() % 3 == 0) {
              cursor.Append(k * ID_RANGE + appended + 1,
                            "A" + Padded(k * ID_RANGE + appended + 1, 8), k);
              ++appended;
              continue;
            }
            // Any existing ID: the initial ones or some child's appends.
            const int owner = static_cast<int>(random() % (CHILDREN + 1));
            const int32_t id = owner == 0
                                   ? 1 + static_cast<int32_t>(random() % INITIAL)
                                   : owner * ID_RANGE + 1 + static_cast<int32_t>(random() % 50);
            std::vector<uint8_t> record;
            const int32_t code = cursor.BeginEdit(id, record);
            if (code == KORVAL_NOCURRREC) continue;  // not appended (yet)
            if (code != 0) {
              if (code != KORVAL_RECLOCKFAILED && code != KORVAL_KEYORRECDELETED)
                throw std::runtime_error("edit start: error " + std::to_string(code));
              ++conflicts;
              continue;
            }
            const int32_t tag = k * 100000 + static_cast<int32_t>(random() % 100000);
            cursor.SetValues(record, id, "M" + Padded(tag, 6), k * 1000 + modified);
            cursor->Writer().ModifyRecord(record.data());
            ++modified;
          } catch (const EKORVALEngineError& e) {
            if (e.ErrorCode() != KORVAL_RECLOCKFAILED && e.ErrorCode() != KORVAL_KEYORRECDELETED &&
                e.ErrorCode() != KORVAL_LOCKED) {
              failure = e.what();
              throw;
            }
            cursor->Writer().CancelRecord();
            ++conflicts;
          }
        }
        result = OK;
      } catch (const std::exception& e) {
        if (failure.empty()) failure = e.what();
      } catch (...) {}
      FILE* out = std::fopen(folder.Native("result" + std::to_string(k)).c_str(), "w");
      if (out != nullptr) {
        std::fprintf(out, "%d %d %d %s", appended, modified, conflicts, failure.c_str());
        std::fclose(out);
      }
      _exit(result);
    }
    children.push_back(pid);
  }
  for (int k = 0; k < CHILDREN; ++k) start.Signal();
  std::map<int, int32_t> appended;
  for (int k = 1; k <= CHILDREN; ++k) {
    int status = 0;
    ASSERT_EQ(waitpid(children[k - 1], &status, 0), children[k - 1]);
    const std::string result = folder.ReadNative("result" + std::to_string(k));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == OK) << k << ": " << result;
    int32_t a = 0, m = 0, c = 0;
    ASSERT_EQ(std::sscanf(result.c_str(), "%d %d %d", &a, &m, &c), 3) << result;
    appended[k] = a;
    std::printf("child %d: %d appends, %d modifies, %d conflicts\n", k, a, m, c);
    EXPECT_GT(a, 0) << k;
    EXPECT_GT(m, 0) << k;
  }

  TProcessCursor cursor(folder, lpPessimistic);
  const std::map<int32_t, TRow> rows = CheckedRows(cursor);
  std::set<int32_t> expected;
  for (int32_t id = 1; id <= INITIAL; ++id) expected.insert(id);
  for (const auto& [k, count] : appended)
    for (int32_t n = 1; n <= count; ++n) expected.insert(k * ID_RANGE + n);
  std::set<int32_t> ids;
  for (const auto& [id, row] : rows) ids.insert(id);
  EXPECT_EQ(ids, expected);
}

TEST(CursorMultiprocess, FourOptimisticWritersLeaveEveryIndexWhole) { RunFourWriters(false, 10); }

TEST(CursorMultiprocess, FourWritersOfBothProtocolsLeaveEveryIndexWhole) {
  RunFourWriters(true, 60);
}

// A cursor walks through the table to its end and another process then
// changes or deletes record 7 and commits. The cursor moves back to record
// 7; without strict change detection the move may serve the copy it cached
// on the way. An edit of a stale copy is refused with 8708 (at the start
// under the pessimistic protocol, whose lock finds the change; at the post
// under the optimistic one), leaves no lock, writes nothing and keeps the
// cursor where the change put it: on record 7, now read as stored, whose
// edit then goes through; a deleted record 7 is gone from every order.
TEST(CursorMultiprocess, AnEditOfACopyReadBeforeAnotherProcessesChangeIsRefusedOnce) {
  enum TMove { mvSeek, mvWalkBack, mvBookmark };
  const std::pair<const char*, TMove> moves[] = {
      {"seek", mvSeek}, {"walk", mvWalkBack}, {"bookmark", mvBookmark}};
  for (const int32_t records : {20, 400})
    for (const uint8_t order : {PHYSICAL_ORDER_POS, PRIMARY_INDEX_POS, BY_ID})
      for (const bool deleteIt : {false, true})
        for (const TLockProtocol protocol : {lpPessimistic, lpOptimistic})
          for (const auto& [moveName, move] : moves) {
            // The larger table is changed inside a transaction.
            const bool inTransaction = records == 400;
            SCOPED_TRACE(
                std::to_string(records) + " records, order " + std::to_string(order) +
                (deleteIt ? ", deleted" : ", changed") + (inTransaction ? ", transaction" : "") +
                (protocol == lpOptimistic ? ", optimistic, " : ", pessimistic, ") + moveName);
            TTestFolder folder;
            Fill(folder, records);
            TProcessCursor cursor(folder, protocol);
            cursor->Indexes().SetIndexPos(order);
            std::vector<uint8_t> record(cursor->RecordSize(), 0);
            std::vector<uint8_t> bookmark(cursor->Bookmarks().GetBookmarkSize(), 0);
            cursor->Navigation().SetToBegin();
            while (cursor->Navigation().GetNextRecord(record.data()) == 0)
              if (cursor.Row(record.data()).ID == 7)
                cursor->Bookmarks().GetBookmark(bookmark.data());

            ASSERT_EQ(RunInChild([&] {
                        TProcessCursor other(folder, lpPessimistic);
                        if (inTransaction) other.Database().StartTransaction();
                        std::vector<uint8_t> mine;
                        if (!other.GoTo(7, mine)) return 1;
                        if (deleteIt) {
                          other->Writer().DeleteRecord(mine.data());
                        } else {
                          if (other.BeginEdit(7, mine) != 0) return 2;
                          other.SetValues(mine, 7, "CHILD", 70);
                          other->Writer().ModifyRecord(mine.data());
                        }
                        if (inTransaction) other.Database().CommitTransaction();
                        return OK;
                      }),
                      OK);

            bool there = true;
            switch (move) {
              case mvSeek:
                there = cursor.GoTo(7, record);
                break;
              case mvWalkBack:
                there = false;
                while (!there && cursor->Navigation().GetPriorRecord(record.data()) == 0)
                  there = cursor.Row(record.data()).RecordID == 7;
                break;
              case mvBookmark:
                there = cursor->Bookmarks().SetToBookmark(bookmark.data(), false) &&
                        cursor->Navigation().GetCurrentRecord(record.data()) == 0;
                break;
            }
            if (!deleteIt) {
              ASSERT_TRUE(there);
            }
            if (there) {
              ASSERT_EQ(cursor.Row(record.data()).ID, 7);
              const bool stale = cursor.Row(record.data()).Name != (deleteIt ? "" : "CHILD");
              // An edit of what the cursor shows: 0, or the code that refused it.
              const auto edit = [&]() -> int32_t {
                try {
                  cursor->Navigation().GetCurrentRecord(record.data(), true);
                  cursor.SetValues(record, 7, "PARENT", 71);
                  cursor->Writer().ModifyRecord(record.data());
                } catch (const EKORVALEngineError& e) {
                  cursor->Writer().CancelRecord();
                  return e.ErrorCode();
                }
                return 0;
              };
              const int32_t code = edit();
              EXPECT_EQ(code, stale ? KORVAL_KEYORRECDELETED : 0);
              EXPECT_FALSE(cursor->Writer().RecordIsLocked());
              if (code != 0) {
                const uint16_t read = cursor->Navigation().GetCurrentRecord(record.data());
                if (deleteIt) {
                  EXPECT_TRUE(read != 0 || cursor.Row(record.data()).ID != 7);
                } else {
                  ASSERT_EQ(read, 0);
                  EXPECT_EQ(cursor.Row(record.data()).Name, "CHILD");
                  EXPECT_EQ(edit(), 0);
                }
              }
            }
            const std::map<int32_t, TRow> rows = CheckedRows(cursor);
            EXPECT_EQ(rows.size(), static_cast<size_t>(deleteIt ? records - 1 : records));
            if (deleteIt) {
              EXPECT_EQ(rows.count(7), 0u);
            } else {
              EXPECT_EQ(rows.at(7).Name, "PARENT");
            }
          }
}

}  // namespace
}  // namespace korval
