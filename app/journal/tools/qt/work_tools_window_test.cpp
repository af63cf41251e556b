// The "補助作業" form offscreen: typed fields reach the tools, a change
// closes the form, a refusal keeps it open with the journal untouched.
#include "app/journal/tools/qt/work_tools_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "app/journal/csv/qt/slip_csv_dialogs.h"
#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/journal_load.h"
#include "app/journal/tools/work_options.h"
#include "app/journal/tools/work_tools.h"
#include "app/shell/accounts/qt/kamoku_view_window.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

class WorkToolsWindowTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    FDM->State().BumonMode = 0;
    AddJournalLine(7, 1, 1);
    AddJournalLine(3, 1, 2);
  }
  static std::string FromQ(const QString& text) { return text.toStdString(); }
  static void Type(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }
};

TEST_F(WorkToolsWindowTest, ButtonsRunTheToolsAndCloseAfterAChange) {
  {
    TWorkToolsWindow form(*FDM, FSink, {});
    form.show();
    if (const char* folder = std::getenv("JOURNAL_SCREENSHOTS")) {
      form.grab().save(QString::fromStdString(std::string(folder) + "/work_tools.png"));
    }
    EXPECT_TRUE(form.WholeNumbering()->isChecked());
    EXPECT_TRUE(form.MoveSource()->isVisibleTo(&form));
    Type(form.DeleteFrom(), "a");
    Type(form.DeleteTo(), "3");
    form.DeleteButton()->click();
    EXPECT_EQ(form.result(), 0);
    EXPECT_NE(FSink.Shown.back().find("数値"), std::string::npos);
    EXPECT_EQ(Journal().size(), 2u);
    form.RenumberButton()->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
  }
  // Both slips are of one day: the older number comes first.
  EXPECT_EQ(Journal(), (testing::TRows{"1|1|52100||1000|11100||1000|既存3|2||",
                                       "2|1|52100||1000|11100||1000|既存7|1||"}));
  // The department change moves slip 1 of department 2 to 3 and renumbers.
  FDM->Data().Execute("UPDATE BUMON SET F1 = 1");
  TWorkToolsWindow form(*FDM, FSink, {});
  Type(form.MoveFrom(), "1");
  Type(form.MoveTo(), "2");
  form.MoveSource()->setCurrentIndex(3);  // item i is department i - 1
  form.MoveTarget()->setCurrentIndex(4);
  form.MoveButton()->click();
  EXPECT_EQ(form.result(), int(QDialog::Accepted));
  EXPECT_EQ(Journal(), (testing::TRows{"1|1|52100||1000|11100||1000|既存3|3||",
                                       "2|1|52100||1000|11100||1000|既存7|1||"}));
}

TEST_F(WorkToolsWindowTest, LearningScopeIsKeptWhenTheFormCloses) {
  {
    TWorkToolsWindow form(*FDM, FSink, {});
    EXPECT_FALSE(form.LearnPerDepartment()->isChecked());
    form.LearnPerDepartment()->setChecked(true);
    form.reject();
  }
  EXPECT_EQ(TWorkOptions(*FDM).LearningScope, 1);
  TWorkToolsWindow again(*FDM, FSink, {});
  EXPECT_TRUE(again.LearnPerDepartment()->isChecked());
}

// The loader's folder and period come back the next time the form opens.
TEST_F(WorkToolsWindowTest, LoaderFolderAndPeriodAreKept) {
  {
    TWorkToolsWindow form(*FDM, FSink, {});
    Type(form.LoadFolder(), "/books/2024/");
    Type(form.LoadFromDate(), "2024/04/01");
    Type(form.LoadToDate(), "2024/09/30");
    form.reject();
  }
  TWorkToolsWindow form(*FDM, FSink, {});
  EXPECT_EQ(form.LoadFolder()->text().toStdString(), "/books/2024/");
  EXPECT_EQ(form.LoadFromDate()->text().toStdString(), "2024/04/01");
  EXPECT_EQ(form.LoadToDate()->text().toStdString(), "2024/09/30");
}

// "表示科目の設定" opens the account display screen; the loader's help
// label says the document is not shipped.
TEST_F(WorkToolsWindowTest, OpensTheAccountDisplayAndExplainsTheMissingManual) {
  TWorkToolsWindow form(*FDM, FSink, {});
  std::string opened;
  form.RunForm = [&opened](QDialog& dialog) {
    if (dynamic_cast<accounts::TKamokuViewWindow*>(&dialog)) opened = FromQ(dialog.windowTitle());
  };
  form.show();
  form.AccountViewButton()->click();
  EXPECT_EQ(opened, "科目表示選択");
  const size_t before = FSink.Shown.size();
  QTest::mouseDClick(form.LoadManual(), Qt::LeftButton);
  ASSERT_EQ(FSink.Shown.size(), before + 1);
  EXPECT_EQ(FSink.Shown.back(), work_text::NO_LOAD_MANUAL);
}

TEST_F(WorkToolsWindowTest, BadDatesAndFoldersAreRefusedWithTheFieldNamed) {
  TWorkToolsWindow form(*FDM, FSink, [&](bool, bool) { return FRoot + "nowhere"; });
  const std::vector<char> before = JournalBytes();
  Type(form.LoadFromDate(), "2025/13/01");
  form.LoadButton()->click();
  EXPECT_EQ(FSink.Shown.back(), "期間指定の開始の日付が正しくありません。（例　2025/04/01）");
  Type(form.LoadFromDate(), "2025/04/01");
  Type(form.LoadFolder(), (FRoot + "nowhere").c_str());
  form.LoadButton()->click();
  EXPECT_EQ(FSink.Shown.back(), load_text::NO_FOLDER);
  Type(form.GroupFrom(), "x");
  Type(form.GroupTo(), "2");
  form.GroupButton()->click();
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(JournalBytes(), before);
}

// The CSV forms open from the tools: the range form from its section for
// the current department, the slip import from a button that a double
// click on the blank label at the foot shows and hides.
TEST_F(WorkToolsWindowTest, OpensTheCsvFormsForTheCurrentDepartment) {
  FDM->State().BumonName = "本部";
  TWorkToolsWindow form(*FDM, FSink, {});
  std::vector<std::string> opened;
  form.RunForm = [&opened](QDialog& dialog) {
    dialog.show();  // the forms read their department when shown
    if (auto* out = dynamic_cast<TCSV_OutDialog*>(&dialog)) {
      opened.push_back("out:" + out->DepartmentName().text().toStdString());
    } else if (dynamic_cast<TCSV_denpyoDialog*>(&dialog)) {
      opened.push_back("slips");
    }
    dialog.close();
  };
  form.show();
  form.CsvButton()->click();
  EXPECT_FALSE(form.CsvSlipsButton()->isVisible());
  QTest::mouseDClick(form.CsvSlipsSwitch(), Qt::LeftButton);
  ASSERT_TRUE(form.CsvSlipsButton()->isVisible());
  form.CsvSlipsButton()->click();
  QTest::mouseDClick(form.CsvSlipsSwitch(), Qt::LeftButton);
  EXPECT_FALSE(form.CsvSlipsButton()->isVisible());
  EXPECT_EQ(opened, (std::vector<std::string>{"out:本部", "slips"}));
}

}  // namespace
}  // namespace app::journal
