// The cash book window wired to its model over real books, offscreen: the
// header and grid after opening, the buttons and Enter reaching the model,
// the footer figures and the printout. With CASHBOOK_SHOTS set to a folder
// the window is saved there as a PNG.
#include "app/journal/cashbook/qt/input4_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdlib>

#include "app/controls/lib_xgrid.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

// Seeds four journal lines around cash account 11100. With 11100 on the left a line is a receipt,
// on the right a payment, and the other side is the counter account the grid shows.
class Input4WindowTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FDM->State().BumonNo = 1;
    FDM->State().BumonCode = "1";
    FDM->State().BumonMode = 1;
    // The tests work with these two accounts: the window opens on 11100, and the second test
    // switches to 11200.
    FDM->Data().Execute("UPDATE kamoku SET FlgG = 1 WHERE code = '11100' OR code = '11200'");
    const rtl::TDateTime today = rtl::Date();
    auto journal = Open(FDM->Data(), "denpyou1");
    const struct {
      int SNo, Sub;
      const char *L, *R;
      int64_t Yen;
      const char* Text;
    } lines[] = {{10001, 1, "11100", "51200", 1'500'000'000, "会費収入"},
                 {10002, 1, "52100", "11100", 12'345, "文具"},
                 {10002, 2, "51200", "11100", 80'000, "家賃"},
                 {10003, 1, "11100", "52100", 1'000'000'000, "寄付金"}};
    for (const auto& l : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(l.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(l.Sub);
      // Dated relative to today so that the rows do not age. The expected count of 4 needs this
      // day to lie within the period the window opens with.
      journal->FieldByName("hizuke")->SetAsDateTime(today - 3);
      journal->FieldByName("Lcode")->SetAsString(l.L);
      journal->FieldByName("Rcode")->SetAsString(l.R);
      // Both sides carry the same amount. The two large receipts each fit a signed 32-bit integer,
      // but their sum of 2,500,000,000 does not, so the balance check also covers wide amounts.
      journal->FieldByName("Lkingaku")->SetAsString(std::to_string(l.Yen));
      journal->FieldByName("Rkingaku")->SetAsString(std::to_string(l.Yen));
      journal->FieldByName("tekiyou1")->SetAsString(l.Text);
      journal->FieldByName("FlgT")->SetAsInteger(1);
      journal->Post();
    }
  }
};

TEST_F(Input4WindowTest, OpensOnTheCashAccountAndRunsTheButtons) {
  TInput4Window window(*FDM, FSink);
  // Attached before Open so that it also watches the rows being loaded. In this mode a broken
  // model rule is logged as a warning and does not abort the run.
  QAbstractItemModelTester tester(&window.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  window.Open();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.setWindowState(Qt::WindowNoState);
  // The columns are 1400 wide in all, so at this width every cell, including the one clicked
  // later, is in view without scrolling.
  window.resize(1700, 560);
  EXPECT_EQ(window.DepartmentList().currentText().toStdString(), "本部");
  EXPECT_EQ(window.DepartmentList().itemText(0).toStdString(), "自動按分");
  EXPECT_EQ(window.AccountList().currentText().toStdString(), "現金");
  EXPECT_EQ(window.CountLabel().text().toStdString(), "4");
  fw::TDataSetModel& grid = window.Grid().Model();
  EXPECT_EQ(grid.data(grid.index(0, ColCounterName)).toString().toStdString(), "賃借料");
  EXPECT_EQ(grid.data(grid.index(0, ColReceipt)).toString().toStdString(), "1,500,000,000");

  window.BalanceButton().click();
  // 1,500,000,000 + 1,000,000,000 received, 12,345 + 80,000 = 92,345 paid; with nothing carried
  // over, 2,499,907,655 remains.
  EXPECT_EQ(window.ReceiptsLabel().text().toStdString(), "2,500,000,000");
  EXPECT_EQ(window.PaymentsLabel().text().toStdString(), "92,345");
  EXPECT_EQ(window.OpeningLabel().text().toStdString(), "0");
  EXPECT_EQ(window.ClosingLabel().text().toStdString(), "2,499,907,655");

  if (const char* shots = std::getenv("CASHBOOK_SHOTS")) {
    window.grab().save(QString::fromStdString(std::string(shots) + "/cash_book.png"));
  }

  // A new slip: the row after the department's last, the cursor on the date.
  window.NewSlipButton().click();
  EXPECT_EQ(window.CountLabel().text().toStdString(), "5");
  EXPECT_EQ(window.Model().WorkTable().FieldByName("SNo")->AsInteger(), 10004);
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), ColDate);
  // Enter on the counter account takes a typed code and moves to the amount.
  window.Model().WorkTable().Edit();
  window.Model().WorkTable().FieldByName("BCode")->SetAsString("52100");
  window.Model().WorkTable().Post();
  // The row was already counted when the slip was made, so posting it leaves the count at 5.
  EXPECT_EQ(window.CountLabel().text().toStdString(), "5");
  window.Model().WorkTable().Edit();
  window.Grid().View()->setCurrentIndex(grid.index(grid.CurrentRow(), ColCounter));
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  // For 52100 the cursor passes over the sub-account and receipt columns and goes straight to the
  // payment.
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), ColPayment);
  // A click on a name moves on to the cell beside it.
  const QRect name =
      window.Grid().View()->visualRect(grid.index(grid.CurrentRow(), ColCounterName));
  // visualRect gives viewport coordinates, so the click must be sent to the viewport and not to
  // the view.
  QTest::mouseClick(window.Grid().View()->viewport(), Qt::LeftButton, {}, name.center());
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), ColSub);
  // An incomplete row keeps the window open.
  FSink.Shown.clear();
  // The new row has a counter account but no amount yet, so putdata refuses it. The messages were
  // cleared before, so the last one shown belongs to this click.
  window.CloseButton().click();
  EXPECT_TRUE(window.isVisible());
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_EQ(FSink.Shown.back(), "10004-1は伝票が不備です。");

  window.Model().WorkTable().Edit();
  // The row is left in edit state without a Post; the printout below has to take the pending
  // amount in by itself.
  window.Model().WorkTable().FieldByName("Okingaku")->SetAsString("500");
  size_t printed = 0;
  // Stands in for the modal preview, whose exec would block the test.
  window.OnPreview = [&printed](TCashBookReport& report) { printed = report.RowCount(); };
  window.PrintButton().click();
  EXPECT_EQ(printed, 5u);
  // 92,345 from before plus the new 500.
  EXPECT_EQ(window.PaymentsLabel().text().toStdString(), "92,845");
  window.CloseButton().click();
  EXPECT_FALSE(window.isVisible());
  // As a payment, the counter account 52100 stands on the left and cash 11100 on the right, with
  // 500 on both sides.
  EXPECT_EQ(Journal().back(), "10004|1|52100||500|11100||500||1||");
}

TEST_F(Input4WindowTest, ChangingTheAccountReloadsTheGrid) {
  TInput4Window window(*FDM, FSink);
  window.Open();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int bank = window.AccountList().findData(QStringLiteral("11200"));
  ASSERT_GE(bank, 0);
  window.AccountList().setCurrentIndex(bank);
  // Setting the index from code does not emit activated, so the signal is sent by hand to act as
  // the user's choice.
  emit window.AccountList().activated(bank);
  EXPECT_EQ(window.Model().Account(), "11200");
  EXPECT_EQ(window.Model().SubAccount(), "001");
  EXPECT_EQ(window.SubAccountList().currentText().toStdString(), "中央銀行");
  // None of the seeded lines touches 11200, so the grid is empty after the switch.
  EXPECT_EQ(window.CountLabel().text().toStdString(), "0");
}

}  // namespace
}  // namespace app::journal
