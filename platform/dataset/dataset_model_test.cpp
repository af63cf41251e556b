// Navigation and editing checked against a plain vector: random moves,
// bookmarks, searches, edits, inserts, appends, deletes and cancels, with and
// without a filter, seen through links that show 1, 3 and 5 (or 8) rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

// Id identifies a row for good, while its index in Rows shifts with inserts and deletes.
struct TModelRow {
  int Id;
  int Value;
};

// The reference: the rows in order, the visible ones, the current row and
// the end flags, updated by the rules the dataset promises.
class TModel {
public:
  std::vector<TModelRow> Rows;
  bool Filtering = false;
  int Current = -1;  // index into Rows, -1 when nothing is visible
  bool Bof = true;
  bool Eof = true;

  // Hides multiples of three, zero included: 9 is hidden, 10 shows. The handler in SetFiltering
  // must apply the same rule.
  bool Visible(const TModelRow& row) const { return !Filtering || row.Value % 3 != 0; }
  std::vector<int> VisibleIndexes() const {
    std::vector<int> result;
    for (int i = 0; i < int(Rows.size()); ++i) {
      if (Visible(Rows[size_t(i)])) result.push_back(i);
    }
    return result;
  }
  // Turns an index into Rows into a zero-based place among the visible rows. With rows 1, 4 and 6
  // visible, index 4 gives 1.
  int Position(int index) const {
    const std::vector<int> v = VisibleIndexes();
    return int(std::find(v.begin(), v.end(), index) - v.begin());
  }
  void First() {
    const auto v = VisibleIndexes();
    Current = v.empty() ? -1 : v.front();
    Bof = true;
    Eof = v.empty();
  }
  void Last() {
    const auto v = VisibleIndexes();
    Current = v.empty() ? -1 : v.back();
    Eof = true;
    Bof = v.empty();
  }
  void MoveBy(int distance) {
    // An empty model has both flags set, so this return also keeps the code below from indexing an
    // empty list.
    if ((distance > 0 && Eof) || (distance < 0 && Bof) || distance == 0) return;
    Bof = Eof = false;
    const auto v = VisibleIndexes();
    // Eof needs a step past the end, not just arrival on the last row. With five visible rows and
    // position 3, moving by 1 gives 4 with Eof false; moving by 4 gives 7, which is cut to 4 with
    // Eof true.
    int p = Position(Current) + distance;
    if (p >= int(v.size())) {
      p = int(v.size()) - 1;
      Eof = true;
    }
    if (p < 0) {
      p = 0;
      Bof = true;
    }
    Current = v[size_t(p)];
  }
  // After a change: the row at `index` if visible, else the next visible one
  // at or after `from`, else the last visible one before it.
  void Settle(int index, int from) {
    const auto v = VisibleIndexes();
    // Settling clears both flags unless nothing is visible, even if the row is the first or last.
    Bof = Eof = v.empty();
    Current = -1;
    if (v.empty()) return;
    if (index >= 0 && index < int(Rows.size()) && Visible(Rows[size_t(index)])) {
      Current = index;
      return;
    }
    for (int i : v) {
      if (i >= from) {
        Current = i;
        return;
      }
    }
    Current = v.back();
  }
};

class TRecordingLink : public TDataLink {};

// The parameter tells whether the run starts with the filter on.
class DataSetModelTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    FDataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    FDataSet.FieldDefs().Add("VALUE", TFieldType::ftInteger);
    FDataSet.FieldDefs().Add("NAME", TFieldType::ftString, 12);
    FSource.SetDataSet(&FDataSet);
    FLink1.SetDataSource(&FSource);
    FLink5.SetBufferCount(5);
    FLink5.SetDataSource(&FSource);
    FLink3.SetBufferCount(3);
    FLink3.SetDataSource(&FSource);
    FValueLink.SetFieldName("VALUE");
    // Supplies the pending value when the link is asked to write its data; operation 15 sets
    // FPending beforehand.
    FValueLink.OnUpdateData = [this](TFieldDataLink& link) {
      link.Field()->SetAsInteger(FPending);
    };
    FValueLink.SetDataSource(&FSource);
    FDataSet.Open();
    FId = FDataSet.FieldByName("ID");
    FValue = FDataSet.FieldByName("VALUE");
    // The lower-case name checks that field lookup ignores case.
    FName = FDataSet.FieldByName("name");
  }

  void AddRow(int value) {
    FDataSet.Append();
    FId->SetAsInteger(FNextId);
    FValue->SetAsInteger(value);
    // The name is derived from the id, so the model need not store it and Check can rebuild it.
    FName->SetAsString("行" + std::to_string(FNextId));
    FDataSet.Post();
    FModel.Rows.push_back({FNextId, value});
    ++FNextId;
    FModel.Settle(int(FModel.Rows.size()) - 1, int(FModel.Rows.size()) - 1);
  }

  void SetFiltering(bool on) {
    FModel.Filtering = on;
    if (on) {
      FDataSet.SetOnFilterRecordValue(
          [this](TDataSet&, bool& accept) { accept = FValue->AsInteger() % 3 != 0; });
      FDataSet.SetFilteredValue(true);
    } else {
      FDataSet.SetFilteredValue(false);
    }
    // Switching the filter either way is expected to put the cursor on the first visible row.
    FModel.First();
  }

  // Every observable fact against the model.
  void Check(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(FDataSet.State(), TDataSetState::dsBrowse);
    const std::vector<int> visible = FModel.VisibleIndexes();
    ASSERT_EQ(FDataSet.RecordCount(), int(visible.size()));
    ASSERT_EQ(FDataSet.IsEmpty(), visible.empty());
    ASSERT_EQ(FDataSet.Bof(), FModel.Bof);
    ASSERT_EQ(FDataSet.Eof(), FModel.Eof);
    // Current is -1 here, so the return must come before Rows is indexed.
    if (visible.empty()) {
      ASSERT_TRUE(FId->IsNull());
      ASSERT_EQ(FLink5.RecordCount(), 0);
      return;
    }
    const TModelRow& row = FModel.Rows[size_t(FModel.Current)];
    ASSERT_EQ(FId->AsInteger(), row.Id);
    ASSERT_EQ(FValue->AsInteger(), row.Value);
    ASSERT_EQ(FName->AsString(), "行" + std::to_string(row.Id));
    ASSERT_EQ(FDataSet.RecNo(), FModel.Position(FModel.Current) + 1);
    CheckWindow(FLink1);
    CheckWindow(FLink3);
    CheckWindow(FLink5);
  }

  void CheckWindow(TDataLink& link) {
    const int size = link.BufferCount();
    const std::vector<int> visible = FModel.VisibleIndexes();
    const int rows = link.RecordCount();
    ASSERT_EQ(rows, std::min(size, int(visible.size())));
    const int active = link.ActiveRecord();
    ASSERT_GE(active, 0);
    ASSERT_LT(active, rows);
    // Works out which visible row the window starts at. With the cursor at position 6 and active
    // row 2, the window starts at 4, and five rows cover 4 to 8.
    const int first = FModel.Position(FModel.Current) - active;
    ASSERT_GE(first, 0);
    ASSERT_LE(first + rows, int(visible.size()));
    for (int i = 0; i < rows; ++i) {
      // Moving the link's active record makes the fields read that row. It is restored before the
      // assertion, since a failing ASSERT leaves the function at once.
      link.SetActiveRecord(i);
      const int id = FId->AsInteger();
      link.SetActiveRecord(active);
      ASSERT_EQ(id, FModel.Rows[size_t(visible[size_t(first + i)])].Id) << "row " << i;
    }
  }

  // Declared first and so destroyed last, after the source and links that refer to it.
  TMemoryDataSet FDataSet;
  TDataSource FSource;
  TRecordingLink FLink1;
  TRecordingLink FLink5;
  TRecordingLink FLink3;  // a window inside the dataset's buffers, which it follows
  TFieldDataLink FValueLink;
  int FPending = 0;
  TField* FId = nullptr;
  TField* FValue = nullptr;
  TField* FName = nullptr;
  TModel FModel;
  // Advances when a row is added, not when an insert is cancelled, and never goes back, so ids
  // stay unique after deletes.
  int FNextId = 1;
};

TEST_P(DataSetModelTest, RandomOperationsMatchTheModel) {
  // A fixed seed gives the same sequence on each run, so a failing step number can be reproduced.
  std::mt19937 random(20261212);
  for (int i = 0; i < 12; ++i) AddRow(int(random() % 50));
  SetFiltering(GetParam());
  Check("start");
  // Returns 0 to n - 1. n must not be zero, so callers rule out empty lists first.
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  std::optional<std::pair<TBookmark, int>> saved;  // bookmark and row id
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(19);
    std::string what = std::to_string(step) + " op " + std::to_string(op);
    const bool empty = FModel.VisibleIndexes().empty();
    switch (op) {
      case 0:
        FDataSet.First();
        FModel.First();
        break;
      case 1:
        FDataSet.Last();
        FModel.Last();
        break;
      case 2:
      case 3: {
        // Gives -6 to 6, so moves of zero and moves past either end both occur.
        const int distance = pick(13) - 6;
        FDataSet.MoveBy(distance);
        FModel.MoveBy(distance);
        break;
      }
      case 4:
        FDataSet.Next();
        FModel.MoveBy(1);
        break;
      case 5:
        if (!empty) {
          saved = {FDataSet.Bookmark(), FModel.Rows[size_t(FModel.Current)].Id};
        } else if (saved) {
          // Back to a remembered row when it still shows.
          const auto it = std::find_if(FModel.Rows.begin(), FModel.Rows.end(),
                                       [&](const TModelRow& r) { return r.Id == saved->second; });
          if (it != FModel.Rows.end() && FModel.Visible(*it)) {
            ASSERT_TRUE(FDataSet.BookmarkValid(saved->first));
            FDataSet.GotoBookmark(saved->first);
            FModel.Settle(int(it - FModel.Rows.begin()), 0);
            FModel.Bof = FModel.Eof = false;
          }
        }
        break;
      case 6: {
        if (FModel.Rows.empty()) break;
        // The target comes from all rows, hidden ones included. A hidden row must not be found,
        // and the model then stays put, so Check also proves that a failed search does not move
        // the cursor.
        const TModelRow target = FModel.Rows[size_t(pick(int(FModel.Rows.size())))];
        const bool found = FDataSet.Locate("VALUE;ID", VarArrayOf({target.Value, target.Id}), {});
        const int index = int(std::find_if(FModel.Rows.begin(), FModel.Rows.end(),
                                           [&](const TModelRow& r) { return r.Id == target.Id; }) -
                              FModel.Rows.begin());
        ASSERT_EQ(found, FModel.Visible(target)) << what;
        if (found) {
          FModel.Current = index;
          FModel.Bof = FModel.Eof = false;
        }
        break;
      }
      case 7:
      case 8: {
        // Edit the current value, then post, cancel or leave it to a move.
        if (empty) break;
        const int value = pick(50);
        FDataSet.Edit();
        FValue->SetAsInteger(value);
        const int how = pick(3);
        if (how == 0) {
          FDataSet.Cancel();
          FModel.Settle(FModel.Current, FModel.Current);
          break;
        }
        if (how == 1) {
          FDataSet.Post();
        } else {
          FDataSet.CheckBrowseMode();
        }
        // With the filter on, the new value may hide the row. If row 4 becomes 9, Settle looks
        // from row 5 onward and falls back to the last visible row.
        FModel.Rows[size_t(FModel.Current)].Value = value;
        FModel.Settle(FModel.Current, FModel.Current + 1);
        break;
      }
      case 9:
      case 10: {
        // Insert before the current row, or append; sometimes cancelled.
        const bool append = op == 10 || empty;
        const int value = pick(50);
        const int before = empty ? int(FModel.Rows.size()) : FModel.Current;
        const int current = FModel.Current;
        if (append) {
          FDataSet.Append();
        } else {
          FDataSet.Insert();
        }
        if (pick(4) == 0) {
          FDataSet.Cancel();
          // A cancelled append is expected to end on the last visible row with Eof clear, unlike a
          // call to Last. A cancelled insert goes back to the row it started from.
          if (append) {
            FModel.Last();
            FModel.Bof = FModel.Eof = FModel.VisibleIndexes().empty();
          } else {
            FModel.Settle(current, current);
          }
          break;
        }
        FId->SetAsInteger(FNextId);
        FValue->SetAsInteger(value);
        FName->SetAsString("行" + std::to_string(FNextId));
        // An insert takes the current row's index and pushes that row down: inserting at 4 moves
        // the old row to 5. If the filter hides the new row, settling from at + 1 lands on the old
        // one.
        const int at = append ? int(FModel.Rows.size()) : before;
        FModel.Rows.insert(FModel.Rows.begin() + at, {FNextId, value});
        ++FNextId;
        if (pick(2) == 0) {
          FDataSet.Post();
        } else {
          FDataSet.CheckBrowseMode();
        }
        FModel.Settle(at, at + 1);
        break;
      }
      case 11: {
        if (empty) break;
        const int index = FModel.Current;
        FDataSet.Delete();
        FModel.Rows.erase(FModel.Rows.begin() + index);
        // The following row has slid into the deleted index, so the search starts there and not
        // one further. Deleting the last row falls back to the one before it.
        FModel.Settle(-1, index);
        break;
      }
      case 12: {
        // An unmodified edit is cancelled by CheckBrowseMode.
        if (empty) break;
        FDataSet.Edit();
        FDataSet.CheckBrowseMode();
        // The row stays the same but Bof and Eof are cleared, for instance when Last had set Eof.
        FModel.Settle(FModel.Current, FModel.Current);
        break;
      }
      case 13:
        FDataSet.Prior();
        FModel.MoveBy(-1);
        break;
      case 15: {
        // A control changes the value; the next move writes it and posts.
        if (empty) break;
        FPending = pick(50);
        ASSERT_TRUE(FValueLink.Edit());
        FValueLink.Modified();
        FDataSet.Next();
        // The post settles the cursor before the move itself counts. If the new value hides row 4,
        // the cursor settles on 5 and the move takes it to 6, provided both are visible.
        FModel.Rows[size_t(FModel.Current)].Value = FPending;
        FModel.Settle(FModel.Current, FModel.Current + 1);
        FModel.MoveBy(1);
        break;
      }
      case 16:
        // The widest link grows and shrinks the dataset's buffers.
        FLink5.SetBufferCount(FLink5.BufferCount() == 5 ? 8 : 5);
        break;
      case 17:
        FDataSet.Refresh();
        FModel.Settle(FModel.Current, FModel.Current);
        break;
      case 18: {
        const auto visible = FModel.VisibleIndexes();
        if (visible.empty()) break;
        const int recNo = 1 + pick(int(visible.size()));
        FDataSet.SetRecNo(recNo);
        // Setting the number of the current row is expected to do nothing, so Bof and Eof keep
        // their values; a real jump clears them.
        if (recNo != FModel.Position(FModel.Current) + 1) {
          FModel.Current = visible[size_t(recNo - 1)];
          FModel.Bof = FModel.Eof = false;
        }
        break;
      }
      case 14:
        // Rows the filter hides come back when it is switched off.
        if (GetParam() && pick(4) == 0) SetFiltering(!FModel.Filtering);
        break;
    }
    Check(what);
    // A failed ASSERT in Check leaves just that function, so the loop stops here and the report
    // shows the first step that went wrong.
    if (HasFatalFailure()) return;
  }
}

// The run with false never turns the filter on, because operation 14 tests the parameter.
INSTANTIATE_TEST_SUITE_P(Filter, DataSetModelTest, ::testing::Values(false, true));

}  // namespace
}  // namespace fw
