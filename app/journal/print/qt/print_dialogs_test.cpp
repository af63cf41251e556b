// The two print dialogs driven through their widgets over small books:
// what they show for each layout, order and department, a field that is
// no number, a printout handed to the preview, the options kept on
// closing. SLIP_DIALOG_SHOTS=<folder> saves a picture of each dialog.
#include "app/journal/print/qt/print_dialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <string>

#include "app/journal/print/testing/print_books.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/report/report.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal::print {
namespace {

using testing::Day;

class PrintDialogsTest : public testing::TPrintBooks {
protected:
  void SetUp() override {
    TPrintBooks::SetUp();
    AddLines(
        {{12, Day(5, 1), "51100", "21100", 1000, 1}, {13, Day(5, 2), "11100", "41100", 2000, 1}});
    FDM->State().BumonNo = 1;
    FDM->State().BumonCode = "1";
  }

  // Counts the printouts handed to the preview.
  TShowReport Counting() {
    return [this](fw::TReport& report, const QString& title, QWidget*) {
      ++FShown;
      FTitle = title.toStdString();
      FPages = int(report.Pages().size());
    };
  }

  void Shot(QWidget& dialog, const char* name) {
    if (const char* folder = std::getenv("SLIP_DIALOG_SHOTS")) {
      dialog.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }
  }

  int FShown = 0;
  int FPages = 0;
  std::string FTitle;
};

TEST_F(PrintDialogsTest, TheSlipPrintShowsTheOptionsOfItsLayoutOrderAndDepartment) {
  TInput3Pform model(*FDM, FSink);
  TInput3PformDialog dialog(model);
  dialog.ShowReport = Counting();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "印刷する伝票番号の範囲");
  EXPECT_EQ(dialog.size(), QSize(480, 700));
  ASSERT_EQ(dialog.LayoutBox()->count(), 8);
  EXPECT_EQ(dialog.LayoutBox()->itemText(7).toStdString(), "７仕訳／頁　B4判用紙（２伝票）");
  ASSERT_EQ(dialog.DepartmentBox()->count(), 5);
  EXPECT_EQ(dialog.DepartmentBox()->itemText(0).toStdString(), "自動按分");
  EXPECT_EQ(dialog.DepartmentBox()->currentIndex(), 2);  // 本部, department 1
  Shot(dialog, "input3pform");

  struct TCase {
    int Layout;
    bool Counterpart, Receipt, ByKind;
  };
  for (const TCase& c :
       {TCase{0, false, false, true}, TCase{2, false, true, true}, TCase{5, false, false, true},
        TCase{6, true, false, false}, TCase{7, false, false, false}}) {
    dialog.LayoutBox()->setCurrentIndex(c.Layout);
    EXPECT_EQ(dialog.CounterpartGroup()->isVisible(), c.Counterpart) << c.Layout;
    EXPECT_EQ(dialog.ReceiptGroup()->isVisible(), c.Receipt) << c.Layout;
    EXPECT_EQ(dialog.ByKindGroup()->isVisible(), c.ByKind) << c.Layout;
  }
  // The range follows the order.
  EXPECT_TRUE(dialog.PeriodGroup()->isVisible());
  EXPECT_FALSE(dialog.NumberGroup()->isVisible());
  dialog.OrderGroup()->Buttons()->button(1)->click();
  EXPECT_FALSE(dialog.PeriodGroup()->isVisible());
  EXPECT_TRUE(dialog.NumberGroup()->isVisible());
  // "自動按分" only for a summary (and the first two items).
  EXPECT_FALSE(dialog.ApportionGroup()->isVisible());
  dialog.DepartmentBox()->setCurrentIndex(1);
  emit dialog.DepartmentBox()->activated(1);
  EXPECT_TRUE(dialog.ApportionGroup()->isVisible());
  EXPECT_EQ(FDM->State().BumonKind, 0);
  dialog.reject();
}

TEST_F(PrintDialogsTest, TheSlipPrintRefusesANumberAndPreviewsARange) {
  TInput3Pform model(*FDM, FSink);
  TInput3PformDialog dialog(model);
  dialog.ShowReport = Counting();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.LayoutBox()->setCurrentIndex(3);
  dialog.OrderGroup()->Buttons()->button(1)->click();
  dialog.FirstNo()->setText("１２");
  dialog.LastNo()->setText("13");
  QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FShown, 0);
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "開始伝票番号は 0 以上の整数で入力してください。");

  dialog.FirstNo()->setText("12");
  QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FShown, 1);
  EXPECT_EQ(FTitle, "印刷する伝票番号の範囲");
  EXPECT_EQ(FPages, 1);
  dialog.accept();
  EXPECT_EQ(Regist("P1"), 3);
  EXPECT_EQ(Regist("P2"), 1);
}

TEST_F(PrintDialogsTest, TheJournalBookPreviewsThePeriodAndKeepsItsOptions) {
  TInput3Pform2 model(*FDM, FSink);
  TInput3Pform2Dialog dialog(model);
  dialog.ShowReport = Counting();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "仕訳日記帳の集計期間");
  Shot(dialog, "input3pform2");
  dialog.From().Fields[1]->setText("5");
  dialog.From().Fields[2]->setText("1");
  dialog.To().Fields[1]->setText("4");
  dialog.To().Fields[2]->setText("31");
  QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FShown, 0);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"集計期間の終了日付に誤りがあります。"});
  dialog.To().Fields[1]->setText("5");
  dialog.PagingGroup()->Buttons()->button(1)->click();
  QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FShown, 1);
  dialog.reject();
  EXPECT_EQ(Regist("P3"), 1);
}

// A typed day rechecks both dates at once: a day the month does not have is
// named when its digits are complete, a day still being typed is not.
TEST_F(PrintDialogsTest, TheJournalBookChecksBothDatesWhenADayIsTyped) {
  TInput3Pform2 model(*FDM, FSink);
  TInput3Pform2Dialog dialog(model);
  dialog.ShowReport = Counting();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto type = [](QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
  };
  dialog.From().Fields[0]->setText("2025");
  dialog.From().Fields[1]->setText("4");
  dialog.To().Fields[0]->setText("2025");
  dialog.To().Fields[1]->setText("6");
  dialog.To().Fields[2]->setText("30");
  type(dialog.From().Fields[2], "3");  // may still become 30
  EXPECT_TRUE(FSink.Shown.empty());
  type(dialog.From().Fields[2], "31");
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"集計期間の開始日付に誤りがあります。"});
  FSink.Shown.clear();
  type(dialog.From().Fields[2], "30");
  EXPECT_TRUE(FSink.Shown.empty());
  // The other date is checked too when this one's day changes.
  dialog.To().Fields[2]->setText("31");
  type(dialog.From().Fields[2], "1");
  type(dialog.From().Fields[2], "5");
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"集計期間の終了日付に誤りがあります。"});
  FSink.Shown.clear();
  // A one-digit day is checked when the field is left.
  dialog.To().Fields[2]->setText("30");
  type(dialog.To().Fields[2], "0");
  EXPECT_TRUE(FSink.Shown.empty());
  dialog.To().Fields[1]->setFocus();
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"集計期間の終了日付に誤りがあります。"});
  EXPECT_EQ(FShown, 0);
  dialog.reject();
}

}  // namespace
}  // namespace app::journal::print
