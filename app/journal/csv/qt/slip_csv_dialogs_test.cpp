// The CSV dialogs wired to their models over real books, offscreen: the
// export and import buttons with the file dialogs replaced, the mode kept
// in the settings, Enter between the number fields, and the entry import
// closing its dialog. With CSV_SHOTS set to a folder the dialogs are saved
// there as PNGs.
#include "app/journal/csv/qt/slip_csv_dialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/journal/testing/journal_fixture.h"
#include "platform/rtl/cp932.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

class SlipCsvDialogsTest : public testing::TJournalFixture {
protected:
  // Does nothing unless CSV_SHOTS is set. The result of the save is ignored, so a picture that
  // cannot be written does not fail a test.
  void Shoot(QWidget& widget, const char* name) {
    if (const char* shots = std::getenv("CSV_SHOTS")) {
      widget.grab().save(QString::fromStdString(std::string(shots) + "/" + name));
    }
  }
};

TEST_F(SlipCsvDialogsTest, ExportAndImportThroughTheButtons) {
  // Mode 1 makes the department name visible and lets the import take only lines whose department
  // equals aBID.
  FDM->State().BumonMode = 1;
  AddJournalLine(10001, 1, 1);
  AddJournalLine(10001, 2, 1);
  TCSV_Out model(*FDM, FSink);
  model.aBID = "1";
  model.aBBID = 1;
  model.aBumonmei = "本部";
  const std::string file = FRoot + "Denpyo.CSV";
  {
    TCSV_OutDialog dialog(model);
    // Export and import share one path, so the import reads back exactly what the export wrote.
    dialog.ChooseSaveFile = dialog.ChooseOpenFile = [&file] { return file; };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.AppendOption().isChecked());  // a new settings row
    EXPECT_TRUE(dialog.DepartmentName().isVisible());
    EXPECT_EQ(dialog.DepartmentName().text().toStdString(), "本部");
    Shoot(dialog, "csv_out.png");

    QTest::keyClicks(&dialog.FromEdit(), "10001");
    // Return must move the focus and do nothing else; the export starts only with the click below.
    QTest::keyClick(&dialog.FromEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.ToEdit().hasFocus());
    QTest::keyClicks(&dialog.ToEdit(), "10001");
    dialog.ExportButton().click();
    EXPECT_EQ(FSink.Shown.back(), "ＣＳＶ出力が完了しました。");
    ASSERT_TRUE(std::filesystem::exists(file));

    dialog.AppendOption().click();
    dialog.ImportButton().click();
    EXPECT_EQ(FSink.Shown.back(), " 2 件の仕訳を読込見ました。");
    // Two lines were there and two are appended. Both carried slip 10001 in the file, so they form
    // one new slip, 10002, with line numbers 1 and 2.
    EXPECT_EQ(Journal().size(), 4u);
    EXPECT_EQ(Journal().back().substr(0, 8), "10002|2|");

    dialog.OverwriteOption().click();
    // accept() runs done(), which stores the mode selected just before.
    dialog.accept();
  }
  // A new model starts with APPEND, so OVERWRITE can only have come from the stored settings row.
  TCSV_Out again(*FDM, FSink);
  again.FormActivate();
  EXPECT_EQ(again.Mode, TCSV_Out::OVERWRITE);
}

TEST_F(SlipCsvDialogsTest, TheEntryImportClosesItsDialog) {
  // Must be set before the dialog is shown, because the first show picks the starting item from
  // it.
  FDM->State().BumonCode = "2";
  const std::string file = FRoot + "in.CSV";
  {
    // The title line is passed over. The data line ends in a comma, so its read marker is present
    // but empty and the line is taken.
    const std::string bytes = rtl::Utf8ToCp932(
        "部門,部門名,日付,借方,借方名,借方金額,貸方,貸方名,貸方金額,摘要,読込列\r\n"
        "2,事業A,2025/05/01,52100,消耗品費,500,11100,現金,500,文具,\r\n");
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  TCSV_denpyo model(*FDM, FSink);
  TCSV_denpyoDialog dialog(model);
  dialog.ChooseOpenFile = [&file] { return file; };
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.DepartmentList().currentText().toStdString(), "事業A");
  Shoot(dialog, "csv_denpyo.png");
  dialog.RunButton().click();
  EXPECT_EQ(FSink.Shown.back(), "仕訳件数【1】のデータ読込が完了しました。");
  // A successful import accepts the dialog without a click on the close button.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  // The first free slip number is 1, the sub-account codes stay empty, and the department is the
  // chosen item, 2.
  EXPECT_EQ(Journal(), testing::TRows{"1|1|52100||500|11100||500|文具|2||"});
}

}  // namespace
}  // namespace app::journal
