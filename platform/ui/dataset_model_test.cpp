// The grid model over a dataset: checked by Qt's model tester through every
// kind of change, and against a reference list of rows at every step.

#include "platform/ui/dataset_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

// One record of the reference list: FRows[i] stands for the record with RecNo i + 1.
struct TRow {
  std::string Code;
  int Amount = 0;
};

// "#,##0" written out by hand.
std::string Grouped(int value) {
  // Widened before the sign is turned, because the smallest int has no positive counterpart in
  // int.
  std::string digits = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
  // Works from the right, so earlier insertions do not shift later positions: 1234567 gets commas
  // at 4 and then 1, giving 1,234,567. Three digits or fewer get none.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  return value < 0 ? "-" + digits : digits;
}

// Qt's message handler is a plain function without a context argument, so the list it fills has to
// be reachable without the fixture.
std::vector<std::string>& Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // The model tester is set to report failures as warnings, so a broken model rule ends up in this
  // list.
  if (type != QtDebugMsg && type != QtInfoMsg) Warnings().push_back(text.toStdString());
}

// Holds a dataset, the model over it and FRows, the list of records the dataset should contain.
// Tests change the dataset and then FRows by hand, and CheckWindow compares the two through the
// model. Collected Qt warnings fail the test at teardown.
class DataSetModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    Warnings().clear();
    FOldHandler = qInstallMessageHandler(CollectWarnings);
    FDataSet.FieldDefs().Add("CODE", TFieldType::ftString, 8);
    FDataSet.FieldDefs().Add("AMOUNT", TFieldType::ftInteger);
    // Set before Open and run at each opening, so the format and label are applied again when a
    // test closes and reopens the dataset.
    FDataSet.AfterOpen = [](TDataSet& d) {
      static_cast<TNumericField*>(d.FieldByName("AMOUNT"))->SetDisplayFormat("#,##0");
      d.FieldByName("CODE")->SetDisplayLabel("コード");
    };
    FDataSet.Open();
    SetDefaultExceptionHandler([this](const std::exception& e) { FErrors.push_back(e.what()); });
  }
  void TearDown() override {
    // The handler captures this fixture, so it must be removed before the fixture is destroyed.
    SetDefaultExceptionHandler(nullptr);
    qInstallMessageHandler(FOldHandler);
    // Fails a test whose own checks passed if the model tester complained along the way.
    EXPECT_EQ(Warnings(), std::vector<std::string>{});
  }

  void Fill(int count) {
    // The amounts start at -7000 and rise by 1000, so eight or more rows cover negative, zero and
    // positive values.
    for (int i = 0; i < count; ++i) Append("C" + std::to_string(i), i * 1000 - 7000);
    FDataSet.First();
  }
  void Append(const std::string& code, int amount) {
    FDataSet.Append();
    FDataSet.FieldByName("CODE")->SetAsString(code);
    FDataSet.FieldByName("AMOUNT")->SetAsInteger(amount);
    FDataSet.Post();
    FRows.push_back({code, amount});
  }
  void Attach(int visibleRows) {
    FSource.SetDataSet(&FDataSet);
    FModel.SetDataSource(&FSource);
    FModel.SetVisibleRows(visibleRows);
  }

  // Every cell of the window against the reference rows.
  void CheckWindow(const char* step) {
    SCOPED_TRACE(step);
    if (!FDataSet.Active()) {
      // Only the rows are checked on a closed dataset, since custom columns stay in place without
      // their fields.
      EXPECT_EQ(FModel.rowCount(), 0);
      return;
    }
    const int total = int(FRows.size());
    // Fatal, because the loop below uses the model's row count to index FRows.
    ASSERT_EQ(FModel.rowCount(), std::min(total, FModel.VisibleRows()));
    if (total == 0) return;
    const int current = FModel.CurrentRow();
    ASSERT_GE(current, 0);
    // RecNo counts from 1. With record 10 in window row 2, the window starts at index 10 - 1 - 2 =
    // 7.
    const int first = FDataSet.RecNo() - 1 - current;
    ASSERT_GE(first, 0);
    for (int r = 0; r < FModel.rowCount(); ++r) {
      const TRow& row = FRows[size_t(first + r)];
      EXPECT_EQ(FModel.data(FModel.index(r, 0)).toString().toStdString(), row.Code) << r;
      EXPECT_EQ(FModel.data(FModel.index(r, 1)).toString().toStdString(), Grouped(row.Amount)) << r;
      const QString mark = FModel.headerData(r, Qt::Vertical).toString();
      // Exactly the current row may carry a mark in the vertical header.
      EXPECT_EQ(mark.isEmpty(), r != current) << r;
    }
    EXPECT_EQ(FModel.ScrollPosition(), FDataSet.RecNo());
    EXPECT_EQ(FModel.ScrollMax(), total);
  }

  // Members are destroyed in reverse order, so the tester goes before the model, and the model
  // before its source and dataset.
  testing::TMemoryDataSet FDataSet;
  TDataSource FSource;
  TDataSetModel FModel;
  QAbstractItemModelTester FTester{&FModel,
                                   QAbstractItemModelTester::FailureReportingMode::Warning};
  std::vector<TRow> FRows;
  std::vector<std::string> FErrors;
  QtMessageHandler FOldHandler = nullptr;
};

TEST_F(DataSetModelTest, ColumnsComeFromTheFieldsOrTheGivenList) {
  Fill(3);
  Attach(5);
  ASSERT_EQ(FModel.columnCount(), 2);
  EXPECT_EQ(FModel.headerData(0, Qt::Horizontal).toString(), QString("コード"));
  EXPECT_EQ(FModel.headerData(1, Qt::Horizontal).toString(), QString("AMOUNT"));
  EXPECT_EQ(FModel.data(FModel.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(FModel.Columns()[1].Width, 10 * GRID_CHAR_WIDTH + 4);
  // With an edit format set, the same cell gives "-7,000" for display and "-7000" for editing.
  static_cast<TNumericField*>(FDataSet.FieldByName("AMOUNT"))->SetEditFormat("0");
  EXPECT_EQ(FModel.data(FModel.index(0, 1)).toString(), QString("-7,000"));
  EXPECT_EQ(FModel.data(FModel.index(0, 1), Qt::EditRole).toString(), QString("-7000"));

  // Covers a hidden column with its own title, a read-only one that takes title and width from its
  // field, and one whose field does not exist.
  FModel.SetColumns({{"AMOUNT", "金額", 0}, {"CODE", "", -1, {}, true}, {"MISSING", "x"}});
  ASSERT_EQ(FModel.columnCount(), 3);
  EXPECT_EQ(FModel.Columns()[0].Width, 0);
  EXPECT_EQ(FModel.headerData(0, Qt::Horizontal).toString(), QString("金額"));
  EXPECT_EQ(FModel.headerData(1, Qt::Horizontal).toString(), QString("コード"));
  EXPECT_EQ(FModel.data(FModel.index(1, 0)).toString(), QString("-6,000"));
  EXPECT_EQ(FModel.data(FModel.index(1, 2)).toString(), QString());
  EXPECT_FALSE(FModel.flags(FModel.index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(FModel.flags(FModel.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(FModel.flags(FModel.index(0, 2)) & Qt::ItemIsEditable);
  EXPECT_FALSE(FModel.setData(FModel.index(0, 1), "X"));
  // The column itself still allows editing, so the flag can only disappear through the dataset.
  FDataSet.SetReadOnly(true);
  EXPECT_FALSE(FModel.flags(FModel.index(0, 0)) & Qt::ItemIsEditable);

  // A title cell keeps the header's colour unless its column gives one.
  TGridColumn tinted("CODE", "コード");
  tinted.TitleColor = Qt::yellow;
  FModel.SetColumns({{"AMOUNT", "金額"}, tinted});
  EXPECT_FALSE(FModel.headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
  EXPECT_EQ(FModel.headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
            QColor(Qt::yellow));
}

TEST_F(DataSetModelTest, EditingMarksTheRowLeavingPostsAndEscCancels) {
  Fill(6);
  Attach(4);
  EXPECT_EQ(FModel.headerData(0, Qt::Vertical).toString(),
            QString::fromUtf8(TDataSetModel::BROWSE_MARK));
  // Editing row 2 moves there first.
  ASSERT_TRUE(FModel.setData(FModel.index(2, 1), "1234"));
  EXPECT_EQ(FDataSet.State(), TDataSetState::dsEdit);
  EXPECT_EQ(FModel.CurrentRow(), 2);
  EXPECT_EQ(FModel.headerData(2, Qt::Vertical).toString(),
            QString::fromUtf8(TDataSetModel::EDIT_MARK));
  EXPECT_EQ(FModel.data(FModel.index(2, 1)).toString(), QString("1,234"));
  FModel.SetCurrentRow(0);  // leaving the row posts
  EXPECT_EQ(FDataSet.State(), TDataSetState::dsBrowse);
  // The window still starts at the first record, so window row 2 is also index 2 of the reference
  // list.
  FRows[2].Amount = 1234;
  CheckWindow("posted");

  ASSERT_TRUE(FModel.setData(FModel.index(1, 0), "ZZ"));
  // FRows is left alone: the check below passes only if the old code is back.
  FModel.CancelEdit();
  CheckWindow("cancelled");

  // A text the field refuses goes to the default handler; nothing changes.
  EXPECT_FALSE(FModel.setData(FModel.index(1, 1), "abc"));
  EXPECT_EQ(FErrors.size(), 1u);
  // setData enters edit state before it writes the text, so the refused text leaves an edit open
  // that has to be ended here.
  FModel.CancelEdit();
  CheckWindow("refused");

  FDataSet.Insert();
  EXPECT_EQ(FModel.headerData(FModel.CurrentRow(), Qt::Vertical).toString(),
            QString::fromUtf8(TDataSetModel::INSERT_MARK));
  FModel.CancelEdit();
  CheckWindow("insert cancelled");
}

// A long random walk: scrolls, jumps, window sizes, edits, inserts, deletes,
// cancels, column changes, closing and reopening, all under the tester.
TEST_F(DataSetModelTest, FollowsEveryChangeOfTheDataSet) {
  Fill(40);
  Attach(7);
  CheckWindow("start");
  // A fixed seed repeats the same walk, so a failing step can be reached again with the same
  // standard library.
  std::mt19937 random(20261212);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int step = 0; step < 600; ++step) {
    // Taken before the action, so it is the number of records the step starts with.
    const int total = int(FRows.size());
    const int action = pick(0, 11);
    std::string name = "step " + std::to_string(step) + " action " + std::to_string(action);
    switch (action) {
      case 0:
        FModel.MoveBy(pick(-12, 12));
        break;
      case 1:
        if (pick(0, 1) == 0) {
          FDataSet.First();
        } else {
          FDataSet.Last();
        }
        break;
      case 2:
        FModel.ScrollTo(pick(1, std::max(1, total)));
        break;
      case 3:
        FModel.SetVisibleRows(pick(1, 12));
        break;
      case 4:
        if (FModel.rowCount() > 0) FModel.SetCurrentRow(pick(0, FModel.rowCount() - 1));
        break;
      case 5: {  // edit a cell, then leave the row or post
        // Leaves only the switch; the window is still checked after the step.
        if (FModel.rowCount() == 0) break;
        const int row = pick(0, FModel.rowCount() - 1);
        const int amount = pick(-2000000, 2000000);
        ASSERT_TRUE(FModel.setData(FModel.index(row, 1), QString::number(amount))) << name;
        // Read after setData, which has moved to the edited row, so RecNo now names that record.
        FRows[size_t(FDataSet.RecNo() - 1)].Amount = amount;
        FDataSet.Post();
        break;
      }
      case 6: {  // edit and cancel
        if (FModel.rowCount() == 0) break;
        ASSERT_TRUE(FModel.setData(FModel.index(pick(0, FModel.rowCount() - 1), 0), "XX"));
        FModel.CancelEdit();
        break;
      }
      case 7: {  // insert before the current row
        // Taken before Insert changes the current record. With record 5 current, the new one
        // belongs at index 4, ahead of the old fifth.
        const int at = total == 0 ? 0 : FDataSet.RecNo() - 1;
        const std::string code = "N" + std::to_string(step);
        FDataSet.Insert();
        const int row = FModel.CurrentRow();
        // Both writes aim at the current row, so setData makes no move and the new record stays
        // pending until Post.
        ASSERT_TRUE(FModel.setData(FModel.index(row, 0), QString::fromStdString(code)));
        ASSERT_TRUE(FModel.setData(FModel.index(row, 1), QString::number(step)));
        FDataSet.Post();
        FRows.insert(FRows.begin() + at, {code, step});
        break;
      }
      case 8:
        if (total > 0) {
          // The reference row goes first, because RecNo names the doomed record only until Delete
          // runs.
          FRows.erase(FRows.begin() + (FDataSet.RecNo() - 1));
          FDataSet.Delete();
        }
        break;
      case 9:
        if (pick(0, 1) == 0) {
          FModel.SetColumns({{"CODE"}, {"AMOUNT", "", 0}});
        } else {
          // An empty list returns to one column per visible field.
          FModel.SetColumns({});
        }
        break;
      case 10:
        FDataSet.Close();
        // Checked here as well, since the check after the switch sees the dataset only once it is
        // open again.
        CheckWindow(name.c_str());
        FDataSet.Open();
        break;
      case 11:
        FDataSet.DisableControls();
        FDataSet.MoveBy(pick(-5, 5));
        // The model must show the new position once controls are enabled again, whatever it was
        // told in between.
        FDataSet.EnableControls();
        break;
    }
    CheckWindow(name.c_str());
    // An ASSERT inside CheckWindow leaves only that function, so the walk has to ask for failures
    // itself. It stops at the first bad step, whose name is in the trace.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
  // A step that failed inside the model would have left its message here, even if the window still
  // looked right.
  EXPECT_EQ(FErrors, std::vector<std::string>{});
}

TEST_F(DataSetModelTest, AnEmptyDataSetAndADetachedModelShowNoRows) {
  Attach(5);
  EXPECT_EQ(FModel.rowCount(), 0);
  EXPECT_EQ(FModel.CurrentRow(), -1);
  EXPECT_EQ(FModel.ScrollMax(), 0);
  // Added while the model is attached, so it has to grow from no rows to one by following the
  // dataset.
  Append("A", 1);
  CheckWindow("one row");
  FModel.SetDataSource(nullptr);
  EXPECT_EQ(FModel.rowCount(), 0);
  // No custom columns were set, so without a dataset there are none to show.
  EXPECT_EQ(FModel.columnCount(), 0);
}

}  // namespace
}  // namespace fw
