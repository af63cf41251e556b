// The screens' grid model over an engine table: 100 000 journal lines
// through the table component, paged, jumped through by the scroll bar and
// edited, under Qt's model tester.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/korval_table.h"
#include "engine/components/testing/journal_table_fixture.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_kinds.h"
#include "platform/ui/dataset_model.h"

namespace korval {
namespace {

// Even, so that two lines a slip make 50 000 full slips.
constexpr int32_t LineCount = 100000;

// A function static, because a Qt message handler is a plain function and has no object to store
// into.
std::vector<std::string>& Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) Warnings().push_back(text.toStdString());
}

// Fills the journal table through a cursor before the test, and fails the test if Qt gives a
// warning while it runs. The model tester is set to report through such warnings, so its findings
// count too.
class EngineGridTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    // The list outlives a test; left-over entries would fail the next one.
    Warnings().clear();
    FOldHandler = qInstallMessageHandler(CollectWarnings);
    // Line i: slip i / 2 + 1, line i % 2 + 1, amount i.
    FModule->Databases["AAA"]->Open();
    TStorageDirectory directory(*FModule->Databases["AAA"]->Handle());
    TDataCursor cursor(directory);
    cursor.Naming().SetTableName("denpyou1");
    cursor.Mode().Exclusive = true;
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    // The double takes all eight bytes, the integers the first four.
    uint8_t value[8] = {};
    for (int32_t i = 0; i < LineCount; ++i) {
      cursor.Writer().InitRecord(record.data());
      EncodeFixed32(value, uint32_t(i / 2 + 1));
      cursor.Values().PutField(1, record.data(), value);
      EncodeFixed32(value, uint32_t(i % 2 + 1));
      cursor.Values().PutField(2, record.data(), value);
      EncodeDouble(value, double(i));
      cursor.Values().PutField(5, record.data(), value);
      cursor.Writer().AppendRecord(record.data());
    }
    cursor.Writer().FlushBuffers({}, true);
  }
  void TearDown() override {
    // Put back before the check, so later messages no longer reach the list.
    qInstallMessageHandler(FOldHandler);
    EXPECT_EQ(Warnings(), std::vector<std::string>{});
    TJournalFixture::TearDown();
  }

  // Every row of the window shows the line of its record number.
  void CheckWindow(fw::TDataSetModel& model, TKORVALTable& table, const char* step) {
    SCOPED_TRACE(step);
    const int current = model.CurrentRow();
    ASSERT_GE(current, 0);
    const int first = table.RecNo() - current;
    for (int r = 0; r < model.rowCount(); ++r) {
      const int line = first + r - 1;
      ASSERT_EQ(model.RowRecNo(r), first + r);
      ASSERT_EQ(model.data(model.index(r, 0)).toString().toStdString(),
                std::to_string(line / 2 + 1));
      ASSERT_EQ(model.data(model.index(r, 1)).toString().toStdString(),
                std::to_string(line % 2 + 1));
    }
    EXPECT_EQ(model.ScrollPosition(), table.RecNo());
  }

  QtMessageHandler FOldHandler = nullptr;
};

TEST_F(EngineGridTest, PagesJumpsAndEditsAHundredThousandLines) {
  // Table, source and model are destroyed in reverse order, so each outlives the one set up on it.
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->Open();
  fw::TDataSource source;
  source.SetDataSet(table.get());
  fw::TDataSetModel model;
  // Attached before the data source, so it also watches the model fill.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.SetDataSource(&source);
  model.SetVisibleRows(25);
  ASSERT_EQ(model.rowCount(), 25);
  ASSERT_EQ(model.columnCount(), 6);
  EXPECT_EQ(model.ScrollMax(), LineCount);
  CheckWindow(model, *table, "open");

  for (int page = 0; page < 8; ++page) model.MoveBy(25);
  CheckWindow(model, *table, "paged");
  model.ScrollTo(50000);
  EXPECT_EQ(table->RecNo(), 50000);
  CheckWindow(model, *table, "jumped");
  model.ScrollTo(LineCount);
  EXPECT_TRUE(table->Eof() || table->RecNo() == LineCount);
  CheckWindow(model, *table, "last");
  // Counted from the last record this would lead to record 0; the move has to stop at 1.
  model.MoveBy(-LineCount);
  EXPECT_EQ(table->RecNo(), 1);
  CheckWindow(model, *table, "first again");

  // An edit in the grid is posted to the engine when the row is left.
  model.ScrollTo(77777);
  const int row = model.CurrentRow();
  ASSERT_TRUE(model.setData(model.index(row, 5), QString("グリッドで入力")));
  // Another row of the same window is enough to leave the edited one; from row 0 that is row 1.
  model.SetCurrentRow(row == 0 ? 1 : 0);
  EXPECT_EQ(table->State(), fw::TDataSetState::dsBrowse);
  // Found again by its key, since the row change moved the table off the edited record.
  ASSERT_TRUE(table->FindKey({fw::Variant(77776 / 2 + 1), fw::Variant(77776 % 2 + 1)}));
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "グリッドで入力");
  CheckWindow(model, *table, "edited");
}

}  // namespace
}  // namespace korval
