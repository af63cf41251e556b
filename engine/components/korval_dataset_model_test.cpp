// The table component against a plain model: random moves, key searches,
// edits, inserts and deletes, with a filter and a range switched on and off,
// checked after every step (fixed seed). Then two processes editing one
// journal line under both lock protocols, and a record of the largest size
// with calculated fields behind it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/components/korval_table.h"
#include "engine/components/testing/journal_table_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/dataset/field_kinds.h"

namespace korval {
namespace {

using fw::Variant;

// The journal as the model keeps it: amount by (SNo, Sub_No), in key order.
struct TJournalModel {
  std::map<std::pair<int, int>, int> Rows;
  bool Filtering = false;  // Lkingaku >= 50
  bool Ranging = false;    // SNo 3 .. 6
  std::pair<int, int> Current{0, 0};

  // Both switches must let a line through. With both on, (4, 2) at amount 50 shows, the same line
  // at 49 is hidden by the filter, and (7, 1) at 90 is hidden by the range.
  bool Visible(const std::pair<int, int>& key, int amount) const {
    if (Filtering && amount < 50) return false;
    if (Ranging && (key.first < 3 || key.first > 6)) return false;
    return true;
  }
  // The map sorts pairs by SNo and then Sub_No, so the result is already in key order and an
  // entry's index plus one is the RecNo the table should report.
  std::vector<std::pair<int, int>> VisibleKeys() const {
    std::vector<std::pair<int, int>> keys;
    for (const auto& [key, amount] : Rows) {
      if (Visible(key, amount)) keys.push_back(key);
    }
    return keys;
  }
};

class DataSetModelOverEngineTable : public testing::TJournalFixture {
protected:
  // Compares count, emptiness and current line with the model. The model does not predict which
  // line the table stands on after a move. The check asks that it be a visible one, with the
  // matching RecNo and amount.
  void Check(TKORVALTable& table, const TJournalModel& model, const std::string& step) {
    SCOPED_TRACE(step);
    const std::vector<std::pair<int, int>> keys = model.VisibleKeys();
    ASSERT_EQ(table.RecordCount(), int(keys.size()));
    ASSERT_EQ(table.IsEmpty(), keys.empty());
    // An empty view has no line to look up, so the key field must read null and the position
    // checks below are skipped.
    if (keys.empty()) {
      ASSERT_TRUE(table.FieldByName("SNo")->IsNull());
      return;
    }
    const std::pair<int, int> current{SNo(table), SubNo(table)};
    const auto at = std::find(keys.begin(), keys.end(), current);
    ASSERT_TRUE(at != keys.end()) << current.first << "-" << current.second;
    // RecNo counts from 1 within the visible lines. With (1, 2) and (3, 1) visible, standing on
    // (3, 1) gives index 1 and RecNo 2.
    ASSERT_EQ(table.RecNo(), int(at - keys.begin()) + 1);
    ASSERT_EQ(table.FieldByName("Lkingaku")->AsInteger(), model.Rows.at(current));
  }

  // The whole visible order, both ways, against the model.
  void CheckWalk(TKORVALTable& table, const TJournalModel& model, const std::string& step) {
    SCOPED_TRACE(step + " walk");
    const std::vector<std::pair<int, int>> keys = model.VisibleKeys();
    std::vector<std::pair<int, int>> seen;
    // The walk moves the table itself, so the current line is a different one afterwards. Check
    // still holds then, since it accepts any visible line.
    for (table.First(); !table.Eof(); table.Next()) seen.push_back({SNo(table), SubNo(table)});
    ASSERT_EQ(seen, keys);
    seen.clear();
    for (table.Last(); !table.Bof(); table.Prior()) seen.push_back({SNo(table), SubNo(table)});
    // The way back collects the keys from last to first, so they are turned round before the
    // comparison.
    std::reverse(seen.begin(), seen.end());
    ASSERT_EQ(seen, keys);
  }
};

TEST_F(DataSetModelOverEngineTable, RandomOperationsMatchTheModel) {
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->Open();
  TJournalModel model;
  std::mt19937 random(20261213);
  // Gives 0 to n - 1 for a positive n. The remainder is taken directly from the generator, whose
  // sequence the standard fixes, so a step number in a failure message leads to the same step on
  // another run.
  const auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // Forty draws from 8 x 6 = 48 possible keys. Repeats are skipped, so the table may start with
  // fewer than forty lines.
  for (int i = 0; i < 40; ++i) {
    const std::pair<int, int> key{1 + pick(8), 1 + pick(6)};
    // The test for a repeated key comes before Append, so that no half-finished insert is left
    // open on the table.
    if (model.Rows.count(key) != 0) continue;
    table->Append();
    FillLine(*table, key.first, key.second, 1);
    const int amount = pick(100);
    table->FieldByName("Lkingaku")->SetAsInteger(amount);
    table->Post();
    model.Rows[key] = amount;
  }
  Check(*table, model, "start");
  for (int step = 0; step < 1500; ++step) {
    const std::string what = "step " + std::to_string(step);
    // Taken before the operation, because it tells the cases below whether there is a current line
    // to read, edit or delete.
    const bool empty = model.VisibleKeys().empty();
    switch (pick(12)) {
      case 0:
        table->First();
        break;
      case 1:
        table->Last();
        break;
      case 2:
        // Moves by -4 to 4 lines, zero included. Near the ends this also asks for moves past the
        // first or last line.
        table->MoveBy(pick(9) - 4);
        break;
      case 3: {
        // FindKey on the primary key: found exactly when the line shows.
        const std::pair<int, int> key{1 + pick(8), 1 + pick(6)};
        const auto it = model.Rows.find(key);
        // A line that is stored but hidden by the filter or the range counts as not found.
        const bool shown = it != model.Rows.end() && model.Visible(key, it->second);
        const std::pair<int, int> before{SNo(*table), SubNo(*table)};
        const bool found = table->FindKey({Variant(key.first), Variant(key.second)});
        ASSERT_EQ(found, shown) << what;
        if (found) {
          ASSERT_EQ(SNo(*table), key.first) << what;
          ASSERT_EQ(SubNo(*table), key.second) << what;
        } else if (!empty) {
          // A failed search must leave the table on the line it had. With an empty view there was
          // no such line, so nothing is compared.
          ASSERT_EQ(std::make_pair(SNo(*table), SubNo(*table)), before) << what;
        }
        break;
      }
      case 4:
      case 5: {
        if (empty) break;
        // The key is read before the edit, because the post can push the line out of view. With
        // the filter on, an amount going from 70 to 20 hides it, and the table then shows some
        // other line.
        const std::pair<int, int> key{SNo(*table), SubNo(*table)};
        const int amount = pick(100);
        table->Edit();
        table->FieldByName("Lkingaku")->SetAsInteger(amount);
        // One edit in four is cancelled. The model is left as it was, so Check fails if the
        // cancelled amount still shows.
        if (pick(4) == 0) {
          table->Cancel();
        } else {
          table->Post();
          model.Rows[key] = amount;
        }
        break;
      }
      case 6: {
        const std::pair<int, int> key{1 + pick(8), 1 + pick(6)};
        // The pair is the primary key, so a key already in use is skipped before Insert starts.
        if (model.Rows.count(key) != 0) break;
        const int amount = pick(100);
        table->Insert();
        FillLine(*table, key.first, key.second, 1);
        table->FieldByName("Lkingaku")->SetAsInteger(amount);
        table->Post();
        model.Rows[key] = amount;
        // A new line that the filter or range hides cannot be the current one. In that case the
        // general conditions in Check are the whole test.
        if (model.Visible(key, amount)) {
          ASSERT_EQ(SNo(*table), key.first) << what;
          ASSERT_EQ(SubNo(*table), key.second) << what;
        }
        break;
      }
      case 7: {
        if (empty) break;
        // The model goes first: once Delete returns, the table stands on another line or on none,
        // and the deleted key can no longer be read from it.
        model.Rows.erase({SNo(*table), SubNo(*table)});
        table->Delete();
        break;
      }
      case 8:
        model.Filtering = !model.Filtering;
        // The text is set before the switch, so that the filter already has its expression when it
        // comes on. Switching off leaves the text in place.
        if (model.Filtering) table->SetFilter("Lkingaku >= 50");
        table->SetFilteredValue(model.Filtering);
        break;
      case 9:
        model.Ranging = !model.Ranging;
        if (model.Ranging) {
          // The bounds name the leading key field alone, so all Sub_No values of slips 3 to 6
          // belong to the range, both ends included.
          table->SetRange({Variant(3)}, {Variant(6)});
        } else {
          table->CancelRange();
        }
        break;
      case 10:
        // Nothing else writes to the table here, so a refresh must leave count, order and amounts
        // as the model has them.
        table->Refresh();
        break;
      case 11:
        // A full walk is costly, so it runs in about one step of 120, which is roughly a dozen
        // times in the 1500 steps.
        if (pick(10) == 0) CheckWalk(*table, model, what);
        break;
    }
    Check(*table, model, what);
    // A failed ASSERT inside Check or CheckWalk leaves just that helper. Without this test the
    // loop would run on with table and model already apart.
    if (HasFatalFailure()) return;
  }
  CheckWalk(*table, model, "end");
}

TEST_F(DataSetModelOverEngineTable, DetailFollowsEveryMasterRecord) {
  std::unique_ptr<TKORVALTable> slips = NewTable();
  std::unique_ptr<TKORVALTable> lines = NewTable();
  slips->Open();
  std::map<int, int> linesPerSlip;
  std::mt19937 random(7);
  for (int sno = 1; sno <= 6; ++sno) {
    // Each slip gets one to four lines, so some deletes below can empty a slip.
    linesPerSlip[sno] = 1 + int(random() % 4);
    for (int sub = 1; sub <= linesPerSlip[sno]; ++sub) AppendLine(*slips, sno, sub, 1);
  }
  // The master shows each slip's first line only.
  slips->SetFilter("Sub_No = 1");
  // The filter comes on after the lines are appended, so the appends run on an unfiltered table.
  slips->SetFilteredValue(true);
  fw::TDataSource source;
  source.SetDataSet(slips.get());
  // The link is in place before the detail opens, so its first view is already limited to the
  // master's current slip.
  lines->SetMasterSource(&source);
  lines->SetMasterFields("SNo");
  lines->Open();
  for (slips->First(); !slips->Eof(); slips->Next()) {
    const int sno = SNo(*slips);
    // Each step of the master must have moved the detail to the new slip. The count is checked
    // first, and the walk then shows that the lines belong to it.
    ASSERT_EQ(lines->RecordCount(), linesPerSlip[sno]) << sno;
    int count = 0;
    for (lines->First(); !lines->Eof(); lines->Next()) {
      ASSERT_EQ(SNo(*lines), sno);
      ++count;
    }
    ASSERT_EQ(count, linesPerSlip[sno]);
    // A line deleted through the detail leaves the other slips alone.
    if (sno % 2 == 0) {
      // The first line of the slip is Sub_No 1, which is also the line the master stands on. The
      // master's next step therefore starts from a record that has been deleted through the other
      // table.
      lines->First();
      lines->Delete();
      --linesPerSlip[sno];
      ASSERT_EQ(lines->RecordCount(), linesPerSlip[sno]);
    }
  }
}

// Two processes, each with its own session, edit the same line.
class TwoProcessEdits : public testing::TJournalFixture,
                        public ::testing::WithParamInterface<TLockProtocol> {};

// The parent starts an edit and signals the child, which tries to edit the same line. Under the
// pessimistic protocol the child is refused at once; under the optimistic one it may edit, but its
// post fails because the parent posted first. Either way the child then refreshes, sees the
// parent's text and writes its own, which the parent reads at the end.
TEST_P(TwoProcessEdits, SecondWriterSeesTheFirstOrIsRefused) {
  const TLockProtocol protocol = GetParam();
  {
    std::unique_ptr<TKORVALTable> table = NewTable();
    table->Open();
    AppendLine(*table, 1, 1, 1);
  }
  // The module and the engine are shut down before the fork, so that neither process works with
  // engine state copied from the other. Each opens its own session on the same folder afterwards.
  FModule.reset();
  GetEngineRegistry().SetActive(false);
  // The pipes must exist before the fork for both processes to hold the same ones.
  testing::TSignalPipe toChild, toParent;
  const auto openTable = [&](testing::TDataModule& dm) {
    dm.Session->SetLockProtocol(protocol);
    // One retry and a short wait let a refused lock come back quickly while the other process
    // still holds the line.
    dm.Session->SetLockRetryCount(1);
    dm.Session->SetLockWaitTime(1);
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetDatabaseName("AAA");
    table->SetTableName("denpyou1");
    table->Open();
    return table;
  };
  // Runs in the forked process, where a failed test assertion would not reach the parent. Each
  // step that can fail has its own exit code instead, which the parent reports; 0 means that all
  // went as expected.
  const auto child = [&]() -> int {
    try {
      testing::TDataModule dm(FFolder);
      std::unique_ptr<TKORVALTable> table = openTable(dm);
      // The table is opened before this wait, so the child's copy of the line can be older than
      // the parent's change.
      if (!toChild.Wait()) return 10;
      // The parent is editing the line.
      bool refused = false;
      try {
        table->Edit();
        table->FieldByName("tekiyou1")->SetAsString("子");
      } catch (const EKORVALEngineError&) {
        refused = true;
      }
      // Refusal is expected under the pessimistic protocol and no other. An optimistic edit that
      // is refused, or a pessimistic one that is let through, ends with 11.
      if (refused != (protocol == lpPessimistic)) return 11;
      if (!refused) {
        toParent.Signal();  // let the parent post first
        if (!toChild.Wait()) return 12;
        // The line changed under the edit: the post is refused.
        try {
          table->Post();
          return 13;
        } catch (const EKORVALEngineError&) {}
        // The refused post leaves the edit open, so it is dropped before the refresh.
        table->Cancel();
      } else {
        toParent.Signal();
        if (!toChild.Wait()) return 14;
      }
      // The parent has posted by now in both branches, so the refresh must bring its text, and the
      // edit that follows works on the current line.
      table->Refresh();
      if (table->FieldByName("tekiyou1")->AsString() != "親") return 15;
      table->Edit();
      table->FieldByName("tekiyou1")->SetAsString("子");
      table->Post();
      toParent.Signal();
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
      return 97;
    }
    return 0;
  };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit ends the child without running the test framework's remaining code, exit handlers or
  // buffered output inherited from the parent.
  if (pid == 0) _exit(child());
  // The loop repeats waitpid when a signal interrupts it. Call this once per child: after the
  // child is reaped, waitpid keeps failing and the loop would not end. A child killed by a signal
  // gives -1.
  const auto childResult = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    testing::TDataModule dm(FFolder);
    std::unique_ptr<TKORVALTable> table = openTable(dm);
    table->Edit();
    table->FieldByName("tekiyou1")->SetAsString("親");
    // The signal goes out after Edit, so the child meets an edit that is already under way.
    toChild.Signal();
    if (!toParent.Wait()) {
      ADD_FAILURE() << "child stopped with " << childResult();
      return;
    }
    table->Post();
    toChild.Signal();
    if (!toParent.Wait()) {
      ADD_FAILURE() << "child stopped with " << childResult();
      return;
    }
    table->Refresh();
    EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "子");
  }
  EXPECT_EQ(childResult(), 0);
}

// The table component walks the lines to their end; another process then
// changes or deletes line 7. The component moves back to line 7, whose
// copy it read before the change: the edit (at its start under the
// pessimistic protocol, at the post under the optimistic one) is refused
// with 8708, writes nothing and leaves no lock; after a refresh line 7
// shows as stored and its edit goes through, and a deleted line 7 is gone.
TEST_P(TwoProcessEdits, AnEditOfALineChangedSinceItWasReadIsRefusedUntilARefresh) {
  // Six rounds per protocol, each with a new child: the line is changed or deleted, and the parent
  // comes back to it in one of three ways.
  const TLockProtocol protocol = GetParam();
  enum TMove { mvPrior, mvLocate, mvBookmark };
  const char* const moveNames[] = {"prior", "locate", "bookmark"};
  for (const bool deleteIt : {false, true})
    for (const TMove move : {mvPrior, mvLocate, mvBookmark}) {
      SCOPED_TRACE(std::string(deleteIt ? "deleted, " : "changed, ") + moveNames[move]);
      FModule.reset();
      // The round before left no module, so a new one is made to empty the table and fill it
      // again.
      FModule = std::make_unique<testing::TDataModule>(FFolder);
      {
        std::unique_ptr<TKORVALTable> table = NewTable();
        table->Open();
        while (!table->IsEmpty()) table->Delete();
        for (int sno = 1; sno <= 20; ++sno) AppendLine(*table, sno, 1, 1);
      }
      FModule.reset();
      GetEngineRegistry().SetActive(false);
      testing::TSignalPipe toChild, toParent;
      const auto openTable = [&](testing::TDataModule& dm) {
        dm.Session->SetLockProtocol(protocol);
        dm.Session->SetLockRetryCount(1);
        dm.Session->SetLockWaitTime(1);
        auto table = std::make_unique<TKORVALTable>();
        table->SetSessionName("BBB");
        table->SetDatabaseName("AAA");
        table->SetTableName("denpyou1");
        table->Open();
        return table;
      };
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int result = 0;
        try {
          testing::TDataModule dm(FFolder);
          // The child opens its table after this signal, by which time the parent has read all the
          // lines. The child thus works on the stored line and the parent keeps the older copy.
          if (!toChild.Wait()) _exit(10);
          std::unique_ptr<TKORVALTable> table = openTable(dm);
          if (!table->Locate("SNo", fw::Variant(7), {})) _exit(11);
          if (deleteIt) {
            table->Delete();
          } else {
            table->Edit();
            table->FieldByName("tekiyou1")->SetAsString("子");
            table->Post();
          }
          // Sent after the delete or post has returned, so the parent goes on when the change is
          // already made.
          toParent.Signal();
        } catch (const std::exception& e) {
          fprintf(stderr, "child: %s\n", e.what());
          result = 97;
        }
        _exit(result);
      }
      const auto childResult = [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      };
      {
        testing::TDataModule dm(FFolder);
        std::unique_ptr<TKORVALTable> table = openTable(dm);
        fw::TBookmark seven;
        for (table->First(); !table->Eof(); table->Next())
          if (SNo(*table) == 7) seven = table->Bookmark();
        toChild.Signal();
        ASSERT_TRUE(toParent.Wait()) << "child stopped with " << childResult();
        switch (move) {
          case mvPrior:
            while (!table->Bof() && SNo(*table) != 7) table->Prior();
            break;
          case mvLocate:
            ASSERT_TRUE(table->Locate("SNo", fw::Variant(7), {}));
            break;
          case mvBookmark:
            table->GotoBookmark(seven);
            break;
        }
        ASSERT_EQ(SNo(*table), 7);
        // A move may have read the line again, in which case it shows the child's text and the
        // edit should pass. The expected result follows from what the component shows, not from
        // the move. A deleted line counts as stale, because the child wrote no text to it.
        const bool stale = table->FieldByName("tekiyou1")->AsString() != "子";
        // An edit of the line the component shows: 0, or the code that
        // refused it.
        const auto edit = [&]() -> int {
          try {
            table->Edit();
            table->FieldByName("tekiyou1")->SetAsString("親");
            table->Post();
          } catch (const EKORVALEngineError& e) {
            // Covers a refusal at Edit as well as one at Post, so the table can be refreshed and
            // edited again afterwards.
            table->Cancel();
            return e.ErrorCode();
          }
          return 0;
        };
        const int code = edit();
        EXPECT_EQ(code, stale ? KORVAL_KEYORRECDELETED : 0);
        if (code != 0) {
          table->Refresh();
          if (deleteIt) {
            EXPECT_FALSE(table->Locate("SNo", fw::Variant(7), {}));
          } else {
            ASSERT_TRUE(table->Locate("SNo", fw::Variant(7), {}));
            EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "子");
            // This second edit also shows that the refused one left no lock behind.
            EXPECT_EQ(edit(), 0);
          }
        }
        table->Refresh();
        EXPECT_EQ(table->RecordCount(), deleteIt ? 19 : 20);
        if (!deleteIt) {
          ASSERT_TRUE(table->Locate("SNo", fw::Variant(7), {}));
          // Whichever of the two edits went through, the parent's text is the last one written.
          EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "親");
        }
      }
      EXPECT_EQ(childResult(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(LockProtocols, TwoProcessEdits,
                         ::testing::Values(lpPessimistic, lpOptimistic));

TEST_F(DataSetModelOverEngineTable, LargestRecordWithCalculatedFieldsBehindIt) {
  // 127 texts of 512 bytes: a record of about 65 300 bytes, so that the
  // calculated area and the bookmark lie beyond 65 535.
  std::unique_ptr<TKORVALTable> wide = NewTable("wide");
  // The texts alone take 127 x 512 = 65 024 bytes, so little room is left below 65 535 for
  // anything that follows them.
  for (int i = 0; i < 127; ++i) {
    wide->TableFieldDefs().Add("T" + std::to_string(i), fw::TFieldType::ftString, 512);
  }
  wide->CreateTable();
  fw::TComponent owner;
  // The stored fields are created by hand from the definitions, so that the calculated field can
  // be added beside them before the table opens.
  wide->ReadFieldDefs();
  for (int i = 0; i < wide->FieldDefs().Count(); ++i)
    wide->FieldDefs().Items(i)->CreateField(owner);
  auto* calc = fw::TComponent::Create<fw::TStringField>(owner);
  calc->SetFieldName("Calc");
  calc->SetSize(300);
  calc->SetFieldKind(fw::TFieldKind::fkCalculated);
  calc->SetDataSet(wide.get());
  wide->OnCalcFields = [&](fw::TDataSet& dataSet) {
    // Reads the last text of the record and writes behind the record, so a wrong offset at either
    // place would show. The result has 5 + 200 = 205 characters and fits the field's 300.
    calc->SetAsString("calc:" + dataSet.FieldByName("T126")->AsString());
  };
  wide->Open();
  for (int row = 0; row < 3; ++row) {
    wide->Append();
    // The first and the last text are filled, so both ends of the record carry a value that
    // differs from row to row.
    wide->FieldByName("T0")->SetAsString(std::to_string(row));
    wide->FieldByName("T126")->SetAsString(std::string(200, char('a' + row)));
    wide->Post();
  }
  wide->First();
  for (int row = 0; row < 3; ++row, wide->Next()) {
    ASSERT_EQ(wide->FieldByName("T0")->AsString(), std::to_string(row));
    ASSERT_EQ(calc->AsString(), "calc:" + std::string(200, char('a' + row)));
  }
  wide->First();
  wide->Next();
  // The bookmark is taken on the middle row and used from the last one, so a bookmark that was
  // damaged or ignored would not lead back to row 1.
  const fw::TBookmark second = wide->Bookmark();
  wide->Last();
  wide->GotoBookmark(second);
  EXPECT_EQ(wide->FieldByName("T0")->AsString(), "1");
  // The record's own first field is untouched by the calculated value.
  EXPECT_EQ(wide->FieldByName("T126")->AsString(), std::string(200, 'b'));
  wide->Close();
}

}  // namespace
}  // namespace korval
