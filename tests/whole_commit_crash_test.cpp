// Whole commits across crashes and power loss, through the table cursors.
//
// Three tables "t1", "t2", "t3" (ID integer with a unique index, Name with a
// non-unique one, Ver integer, Note memo in 128-byte BLOB blocks). Commit k
// does the same in each of them, in one transaction (restricted on odd k,
// unrestricted on even k): it appends ID k, rewrites ID k-1 (new name, Ver
// and note) and deletes ID k-W, W being the window of the run. After commit
// c every table therefore holds exactly IDs max(1, c-W+1) … c, ID n with Ver
// min(n + 1, c) and the name and note that version gives it, so any table
// names the one commit it shows.
//
// A check (in a process of its own, which opens the folder as a database
// and so rolls back what a cut-off commit left) reads every table in
// physical order and in both index orders, forward and backward: each order
// holds the same records, in key order, the same backward; the header's
// record count agrees; every note reads back whole from its BLOB chain; and
// the records are exactly those of one commit. The three tables must show
// the same commit: the transaction is wholly there or wholly absent.
//
//   Killed       a writer process (files opened after the fork) commits
//                until it is killed with SIGKILL at a random moment; its
//                last reported commit must be there (the system's cache
//                survives), the one in flight wholly or not at all.
//   PowerLoss    tables of a wide window (index pages split, deleted notes'
//                BLOB blocks reused) go on committing in this process,
//                forced, through the engine's own sync calls, until the power
//                goes at a random step (testing/power_loss.h: names not
//                synced are lost, writes not synced are kept, lost or torn
//                at sector boundaries). Some rounds force each write of the
//                session too, some keep most of each transaction in its
//                spill file. Every commit that returned must be there.
//
// KORVAL_CRASH_ROUNDS sets the rounds of each (default 12, 6 under the
// sanitizers); KORVAL_CRASH_SEED another first seed of the power losses
// (each round's seed is printed with its failures). The figures are printed
// at the end of each test.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/memo_lines_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/cache/journal_format.h"
#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_calls.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/kill_test_support.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/power_loss.h"

namespace korval {
namespace {

using testing::TDatabaseWorld;
using testing::TTestFolder;

using testing::LINE_ID;
using testing::LINE_NAME;
using testing::LINE_NOTE;
using testing::LINE_VER;
using testing::LINES_BY_ID;
using testing::LINES_BY_NAME;
const char* const kTables[] = {"t1", "t2", "t3"};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

int Rounds() {
  const char* text = std::getenv("KORVAL_CRASH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : Sanitized ? 6 : 12;
}

uint32_t FirstSeed() {
  const char* text = std::getenv("KORVAL_CRASH_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20261214;
}

// ---------------------------------------------------------------------------
// What commit c leaves

int32_t VerAfter(int32_t id, int32_t c) { return std::min(id + 1, c); }
std::string NameOf(int32_t id, int32_t ver) {
  return "N" + std::to_string((id * 37 + ver * 11) % 50);
}
std::string NoteOf(int32_t id, int32_t ver) {
  std::string note(static_cast<size_t>((id * 131 + ver * 17) % 700), ' ');
  for (size_t i = 0; i < note.size(); ++i) note[i] = static_cast<char>('a' + (id + ver + i) % 26);
  return note;
}

void CreateTables(const TTestFolder& folder) {
  TDatabaseWorld world(folder);
  auto db = world.Open();
  for (const char* name : kTables)
    db->CloseDataTable(db->CreateDataTable(name, false, testing::MemoLinesTable(12, 1024, 128)),
                       {});
}

// One process's database and a cursor on each table.
class TSlipTables {
public:
  // `smallCaches`: caches of four records and two index pages, and no
  // margin, so that a transaction keeps most of what it changes in its
  // spill file.
  explicit TSlipTables(const TTestFolder& folder, bool forceEachWrite = false, int32_t window = 3,
                       bool smallCaches = false)
      : FWorld(folder), FWindow(window) {
    FWorld.Session().SetForceBufferFlush(forceEachWrite);
    if (smallCaches) {
      TEngineSettings settings = FWorld.Engine().Settings();
      settings.MaxDataBufferCount = 4;
      settings.MaxIndexBufferCount = 2;
      settings.TransactionCacheMargin = 0;
      FWorld.Engine().SetSettings(settings);
    }
    FDatabase = FWorld.Open();
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    for (const char* name : kTables) {
      FCursors.push_back(std::make_unique<TDataCursor>(*FDirectory));
      FCursors.back()->Naming().SetTableName(name);
      FCursors.back()->OpenCursor();
    }
  }
  ~TSlipTables() {
    FCursors.clear();
    FDirectory.reset();
    FDatabase.reset();
  }

  TDataDirectory& Database() { return *FDatabase; }
  // The changes of commit k, in the running transaction.
  void Change(int32_t k) {
    for (auto& cursor : FCursors) {
      Append(*cursor, k);
      if (k - 1 >= 1) Modify(*cursor, k - 1, k);
      if (k - FWindow >= 1) Delete(*cursor, k - FWindow);
    }
  }

  // Commit k of the header comment.
  void Commit(int32_t k, bool forced) {
    FDatabase->StartTransaction(k % 2 == 1 ? std::vector<AnsiString>{"t1", "t2", "t3"}
                                           : std::vector<AnsiString>{});
    try {
      Change(k);
      FDatabase->CommitTransaction({.ForceFlush = forced});
    } catch (...) {
      try {
        FDatabase->RollbackTransaction();
      } catch (...) {}
      throw;
    }
  }

  // The commit table `t` shows, after checking it whole; -1 when it is not
  // whole (what is wrong goes to `why`).
  int32_t Check(size_t t, std::string& why) {
    TDataCursor& c = *FCursors[t];
    struct TRow {
      int32_t RecordID, ID, Ver;
      std::string Name;
    };
    std::vector<uint8_t> record(c.RecordSize());
    auto row = [&] {
      TRow r{GetRecordID(record.data()), 0, 0, ""};
      bool blank = true;
      uint8_t bytes[4];
      c.Values().GetField(LINE_ID, record.data(), bytes, blank);
      r.ID = static_cast<int32_t>(DecodeFixed32(bytes));
      c.Values().GetField(LINE_VER, record.data(), bytes, blank);
      r.Ver = static_cast<int32_t>(DecodeFixed32(bytes));
      char name[13] = {};
      c.Values().GetField(LINE_NAME, record.data(), reinterpret_cast<uint8_t*>(name), blank);
      r.Name = blank ? "" : name;
      return r;
    };
    std::vector<TRow> physical;
    c.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    c.Navigation().SetToBegin();
    while (c.Navigation().GetNextRecord(record.data()) == 0) physical.push_back(row());
    std::vector<int32_t> ids;
    for (const TRow& r : physical) ids.push_back(r.RecordID);
    std::sort(ids.begin(), ids.end());
    if (c.Counts().RecordCount() != static_cast<int32_t>(physical.size())) {
      why = "header count " + std::to_string(c.Counts().RecordCount()) + " for " +
            std::to_string(physical.size()) + " records";
      return -1;
    }
    // Every index holds the same records, in key order, both ways.
    for (uint8_t order : {LINES_BY_NAME, LINES_BY_ID}) {
      c.Indexes().SetIndexPos(order);
      std::vector<TRow> forward;
      c.Navigation().SetToBegin();
      while (c.Navigation().GetNextRecord(record.data()) == 0) forward.push_back(row());
      std::vector<TRow> backward;
      c.Navigation().SetToEnd();
      while (c.Navigation().GetPriorRecord(record.data()) == 0) backward.push_back(row());
      std::vector<int32_t> seen;
      for (size_t i = 0; i < forward.size(); ++i) {
        seen.push_back(forward[i].RecordID);
        if (i > 0 && (order == LINES_BY_ID ? forward[i - 1].ID >= forward[i].ID
                                           : forward[i - 1].Name > forward[i].Name)) {
          why = "index " + std::to_string(order) + " out of order";
          return -1;
        }
      }
      std::sort(seen.begin(), seen.end());
      if (seen != ids || backward.size() != forward.size() ||
          !std::equal(forward.begin(), forward.end(), backward.rbegin(),
                      [](const TRow& a, const TRow& b) { return a.RecordID == b.RecordID; })) {
        why = "index " + std::to_string(order) + " holds other records than the table";
        return -1;
      }
    }
    // Exactly the records of one commit, each note whole.
    int32_t commit = 0;
    for (const TRow& r : physical) commit = std::max(commit, r.ID);
    std::vector<int32_t> expected;
    for (int32_t id = std::max(1, commit - FWindow + 1); id <= commit; ++id) expected.push_back(id);
    std::vector<int32_t> present;
    for (const TRow& r : physical) present.push_back(r.ID);
    std::sort(present.begin(), present.end());
    if (present != expected) {
      why = "records of no single commit (highest ID " + std::to_string(commit) + ")";
      return -1;
    }
    c.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    c.Navigation().SetToBegin();
    while (c.Navigation().GetNextRecord(record.data()) == 0) {
      const TRow r = row();
      const int32_t ver = VerAfter(r.ID, commit);
      if (r.Ver != ver || r.Name != NameOf(r.ID, ver)) {
        why = "ID " + std::to_string(r.ID) + " has version " + std::to_string(r.Ver) +
              " after commit " + std::to_string(commit);
        return -1;
      }
      const int32_t size =
          c.Blobs().OpenBlob(LINE_NOTE, record.data(), TBlobOpenMode::ReadOnly, false);
      std::string note(static_cast<size_t>(std::max(size, 0)), '\0');
      if (size > 0)
        c.Blobs().GetBlob(LINE_NOTE, record.data(), 0, size,
                          reinterpret_cast<uint8_t*>(note.data()), false);
      c.Blobs().FreeBlob(LINE_NOTE, record.data(), false);
      if (note != NoteOf(r.ID, ver)) {
        why = "note of ID " + std::to_string(r.ID) + " is not whole";
        return -1;
      }
    }
    return commit;
  }

private:
  void Fill(TDataCursor& c, uint8_t* record, int32_t id, int32_t ver) {
    testing::FillMemoLine(c, record, id, ver, NameOf(id, ver), NoteOf(id, ver));
  }
  void Append(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.Writer().InitRecord(record.data());
    Fill(c, record.data(), id, id);
    c.Writer().AppendRecord(record.data());
    c.Blobs().FreeBlob(LINE_NOTE, record.data(), false);
  }
  void Seek(TDataCursor& c, int32_t id, std::vector<uint8_t>& record, bool lock) {
    if (!testing::SeekMemoLine(c, id, record, lock))
      throw std::runtime_error("cannot read ID " + std::to_string(id));
  }
  void Modify(TDataCursor& c, int32_t id, int32_t ver) {
    std::vector<uint8_t> record;
    Seek(c, id, record, true);
    Fill(c, record.data(), id, ver);
    c.Writer().ModifyRecord(record.data());
    c.Blobs().FreeBlob(LINE_NOTE, record.data(), false);
  }
  void Delete(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> record;
    Seek(c, id, record, false);
    c.Writer().DeleteRecord(record.data());
  }

  TDatabaseWorld FWorld;
  int32_t FWindow;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::vector<std::unique_ptr<TDataCursor>> FCursors;
};

// The check of the header comment, in a child process: the commit each
// table shows, or -1 each with the reason printed.
std::vector<int32_t> CheckInChild(const TTestFolder& folder, int32_t window = 3) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int32_t shown[3] = {-2, -2, -2};
    try {
      TSlipTables tables(folder, false, window);
      for (size_t t = 0; t < 3; ++t) {
        std::string why;
        shown[t] = tables.Check(t, why);
        if (shown[t] < 0) std::fprintf(stderr, "table %s: %s\n", kTables[t], why.c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "check: %s\n", e.what());
    }
    const bool sent = write(fds[1], shown, sizeof shown) == sizeof shown;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  std::vector<int32_t> shown(3, -2);
  if (read(fds[0], shown.data(), 3 * sizeof(int32_t)) != 3 * sizeof(int32_t)) shown.assign(3, -3);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return shown;
}

// Whether the folder holds a whole journal, which the next open rolls back.
bool HoldsWholeJournal(const TTestFolder& folder) {
  for (int32_t slot = 0; slot < JournalSlotCount; ++slot) {
    std::ifstream in(folder.Native(TRollbackJournal::SlotName("", slot)), std::ios::binary);
    std::vector<uint8_t> header(JOURNAL_HEADER_AREA_SIZE);
    if (in.read(reinterpret_cast<char*>(header.data()), JOURNAL_HEADER_AREA_SIZE) &&
        DecodeJournalHeaders(header))
      return true;
  }
  return false;
}

// Counts of a run, printed at its end.
struct TFigures {
  int Cuts = 0, Checks = 0, Whole = 0, Torn = 0, Lost = 0, RolledBack = 0;
  void Judge(const std::vector<int32_t>& shown, int32_t committed, int round,
             const std::string& where = {}) {
    ++Cuts;
    Checks += static_cast<int>(shown.size());
    const bool same =
        std::all_of(shown.begin(), shown.end(), [&](int32_t c) { return c == shown[0] && c >= 0; });
    if (!same) {
      ++Torn;
      ADD_FAILURE() << "round " << round << where << ": tables show commits " << shown[0] << ", "
                    << shown[1] << ", " << shown[2] << " after commit " << committed;
      return;
    }
    if (shown[0] < committed) {
      ++Lost;
      ADD_FAILURE() << "round " << round << where << ": commit " << committed
                    << " returned, tables show " << shown[0];
      return;
    }
    EXPECT_LE(shown[0], committed + 1) << "round " << round << where;
    ++Whole;
  }
  void Print(const char* what) const {
    std::printf(
        "%s: %d cuts (%d left a journal that the next open rolled back), %d table checks, "
        "whole %d, torn: %d, lost commits: %d\n",
        what, Cuts, RolledBack, Checks, Whole, Torn, Lost);
  }
};

// A transaction that appends, rewrites notes in place and deletes writes no
// byte of any table file before its commit (the BLOB chains included), so a
// rollback leaves every file as it was.
TEST(WholeCommitCrash, ATransactionWritesNothingBeforeItsCommit) {
  TTestFolder folder;
  CreateTables(folder);
  TSlipTables tables(folder);
  for (int32_t k = 1; k <= 6; ++k) tables.Commit(k, false);
  const testing::TFolderImage before = testing::ReadTableFiles(folder);
  tables.Database().StartTransaction();
  tables.Change(7);
  for (const auto& [name, bytes] : testing::ReadTableFiles(folder))
    EXPECT_TRUE(bytes == before.at(name)) << name << " written before the commit";
  tables.Database().RollbackTransaction();
  for (const auto& [name, bytes] : testing::ReadTableFiles(folder))
    EXPECT_TRUE(bytes == before.at(name)) << name << " changed by the rollback";
  std::string why;
  for (size_t t = 0; t < 3; ++t) EXPECT_EQ(tables.Check(t, why), 6) << why;
}

TEST(WholeCommitCrash, AWriterKilledAtRandomLeavesEveryTransactionWholeOrAbsent) {
  std::mt19937 random(20261213);
  TFigures figures;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    TTestFolder folder;
    CreateTables(folder);
    std::string failure;
    const int32_t committed = testing::KillWriterAtRandom(
        [&](int reportFd) {
          try {
            TSlipTables tables(folder);
            for (int32_t k = 1;; ++k) {
              tables.Commit(k, false);
              if (!testing::ReportCommit(reportFd, k)) _exit(92);
            }
          } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
          }
          _exit(93);
        },
        random, 80000, failure);
    ASSERT_GE(committed, 0) << failure;
    figures.RolledBack += HoldsWholeJournal(folder) ? 1 : 0;
    figures.Judge(CheckInChild(folder), committed, round);
  }
  figures.Print("killed writers");
}

// ---------------------------------------------------------------------------
// Power loss at the seam

// The window of the power-loss runs: about 150 lines a table splits every
// index into several pages; each commit deletes a line whose note's BLOB
// blocks the next appends reuse.
constexpr int32_t WideWindow = 150;

// The folder's files but the journal slots (idle once their commits ended):
// the tables after `commits` commits of the wide window, made once.
const testing::TFolderImage& GrownTables(int32_t commits) {
  static const testing::TFolderImage image = [commits] {
    TTestFolder folder;
    CreateTables(folder);
    {
      TSlipTables tables(folder, false, WideWindow);
      for (int32_t k = 1; k <= commits; ++k) tables.Commit(k, false);
    }
    testing::TFolderImage files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("korval.j")) files[name] = folder.ReadNative(name);
    }
    return files;
  }();
  return image;
}

TEST(WholeCommitCrash, PowerLossAfterForcedCommitsLosesNoneAndTearsNone) {
  constexpr int32_t Grown = WideWindow + 30;
  const testing::TFolderImage& grown = GrownTables(Grown);
  ASSERT_GT(grown.at("t1.idx").size(), 12u * 1024) << "the indexes hold one page each";
  const uint32_t firstSeed = FirstSeed();
  TFigures figures;
  const int rounds = Rounds();
  int steps = 0, returned = 0;
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = firstSeed + static_cast<uint32_t>(round);
    const std::string where = " (seed " + std::to_string(seed) + ")";
    std::mt19937 random(seed);
    TTestFolder folder;
    for (const auto& [name, bytes] : grown) folder.WriteNative(name, bytes);
    int32_t committed = Grown;
    {
      testing::TPowerLoss power(folder.Native(), static_cast<uint32_t>(random()));
      {
        // Forced commits; odd rounds also force each write of the session,
        // every third spills. The first commit makes the journal's slot
        // file.
        std::unique_ptr<TSlipTables> tables;
        try {
          tables =
              std::make_unique<TSlipTables>(folder, round % 2 == 1, WideWindow, round % 3 == 2);
          power.CutAtStep(std::uniform_int_distribution<int>(1, 320)(random));
          for (int32_t k = Grown + 1; k < Grown + 1000; ++k) {
            tables->Commit(k, true);
            committed = k;
          }
        } catch (const std::exception& e) {
          // The power went: the writer stops where it stands.
          if (!power.PowerOff()) ADD_FAILURE() << "round " << round << where << ": " << e.what();
        }
        ASSERT_TRUE(power.PowerOff()) << "round " << round << where << " ended before the cut";
        try {
          tables.reset();
        } catch (...) {}
      }
      steps += power.Steps();
      returned += committed - Grown;
      power.Apply();
    }
    figures.RolledBack += HoldsWholeJournal(folder) ? 1 : 0;
    figures.Judge(CheckInChild(folder, WideWindow), committed, round, where);
  }
  figures.Print("power losses");
  std::printf(
      "power losses: after tables grown by %d commits, %d commits returned and %d steps taken "
      "before the cuts\n",
      Grown, returned, steps);
}

}  // namespace
}  // namespace korval
