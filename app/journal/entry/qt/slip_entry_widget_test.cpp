#include "app/journal/entry/qt/slip_entry_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>

#include "app/journal/entry/testing/entry_fixture.h"
#include "app/journal/slip_buffer.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

using F = TEntryField;

class SlipEntryWidgetTest : public testing::TEntryFixture {
protected:
  void SetUp() override {
    TEntryFixture::SetUp();
    if (HasFatalFailure()) return;
    FPicker.Account.reset();
  }
  void Open(int screenHeight = 1080) {
    FWidget = std::make_unique<TSlipEntryWidget>(*FModel, nullptr, screenHeight);
    FWidget->resize(1900, 1000);
    FWidget->show();
    FWidget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWidget.get()));
    ASSERT_TRUE(FWidget->Setup());
    FSink.Shown.clear();
  }
  void TearDown() override {
    FWidget.reset();
    TEntryFixture::TearDown();
  }

  QWidget* Focused() const { return QApplication::focusWidget(); }
  QLineEdit* Edit(F field, int line = 1) const { return FWidget->Editor({field, line}); }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focused(), key, modifiers);
  }
  void Press(char key) { QTest::keyClick(Focused(), key); }
  // Types into the focused field and presses Enter.
  void TypeEnter(const QString& text) {
    auto* edit = static_cast<QLineEdit*>(Focused());
    edit->clear();
    // Key clicks carry ASCII only; Japanese arrives as from an input method.
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {
      edit->insert(text);
    }
    Press(Qt::Key_Return);
  }
  // One line typed from the debit code to the description.
  void TypeLine(int line, const QString& debit, const QString& amount, const QString& credit,
                const QString& description) {
    Edit(F::LCode, line)->setFocus();
    TypeEnter(debit);
    if (Focused() == Edit(F::LSub, line)) TypeEnter("001");
    TypeEnter(amount);
    if (Focused() == Edit(F::LClass, line)) Press(Qt::Key_Return);
    TypeEnter(credit);
    if (Focused() == Edit(F::RSub, line)) TypeEnter("001");
    TypeEnter("");
    if (Focused() == Edit(F::RClass, line)) Press(Qt::Key_Return);
    TypeEnter(description);
  }
  std::string Text(F field, int line = 1) const { return Edit(field, line)->text().toStdString(); }
  std::string Total(int which) const { return FWidget->TotalLabel(which)->text().toStdString(); }
  std::string Name(F field, int line = 1) const {
    return FWidget->NameLabel({field, line})->text().toStdString();
  }

  std::unique_ptr<TSlipEntryWidget> FWidget;
};

TEST_F(SlipEntryWidgetTest, EnterWalksALineAndFillsNamesAndTotals) {
  Open();
  EXPECT_EQ(FWidget->PanelCount(), 16);
  EXPECT_EQ(Focused(), Edit(F::Day));
  Press(Qt::Key_Return);
  ASSERT_EQ(Focused(), Edit(F::LCode, 1));
  TypeEnter("52100");
  EXPECT_EQ(Name(F::LCode), "消耗品費");
  ASSERT_EQ(Focused(), Edit(F::LAmount, 1));
  QTest::keyClicks(Focused(), "15");
  Press('/');
  Press('.');
  EXPECT_EQ(Text(F::LAmount), "15000");
  Press(Qt::Key_Return);
  ASSERT_EQ(Focused(), Edit(F::LClass, 1));  // the account's default class
  EXPECT_EQ(Text(F::LAmount), "15,000");
  EXPECT_EQ(Edit(F::LAmount)->alignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(Name(F::LClass), "課税");
  Press(Qt::Key_Return);
  ASSERT_EQ(Focused(), Edit(F::RCode, 1));
  TypeEnter("11200");
  ASSERT_EQ(Focused(), Edit(F::RSub, 1));
  TypeEnter("001");
  EXPECT_EQ(Name(F::RSub), "中央銀行");
  ASSERT_EQ(Focused(), Edit(F::RAmount, 1));
  Press(Qt::Key_Return);  // empty: the debit amount
  EXPECT_EQ(Text(F::RAmount), "15,000");
  ASSERT_EQ(Focused(), Edit(F::Teki1, 1));
  TypeEnter("コピー用紙");
  ASSERT_EQ(Focused(), Edit(F::Teki2, 1));
  Press(Qt::Key_Return);
  ASSERT_EQ(Focused(), Edit(F::Bumon, 1));
  EXPECT_EQ(Name(F::Bumon), "本部");
  Press(Qt::Key_Return);
  EXPECT_EQ(Focused(), Edit(F::LCode, 2));
  EXPECT_EQ(Total(0), "15,000");
  EXPECT_EQ(Total(1), "15,000");
  EXPECT_EQ(Total(2), "0");
  // A totalling account is refused: the field is emptied and keeps the focus.
  TypeEnter("90000");
  EXPECT_EQ(Focused(), Edit(F::LCode, 2));
  EXPECT_EQ(Text(F::LCode, 2), "");
  // Arrows: up to the line above, left from the description to the amount.
  Press(Qt::Key_Up);
  EXPECT_EQ(Focused(), Edit(F::LCode, 1));
  Edit(F::Teki1, 1)->setFocus();
  Press(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(Focused(), Edit(F::Teki1, 1));
  Press(Qt::Key_Left);
  EXPECT_EQ(Focused(), Edit(F::RAmount, 1));
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(SlipEntryWidgetTest, YearAndMonthOutOfRangeAreRefusedInPlace) {
  Open();
  Edit(F::Year)->setFocus();
  TypeEnter("3001");
  EXPECT_EQ(Focused(), Edit(F::Year));
  EXPECT_EQ(Text(F::Year), "");
  TypeEnter("2025");
  ASSERT_EQ(Focused(), Edit(F::Month));
  TypeEnter("13");
  EXPECT_EQ(Focused(), Edit(F::Month));
  EXPECT_EQ(Text(F::Month), "");
  Press(Qt::Key_Down);  // leaving an empty month is fine
  EXPECT_EQ(Focused(), Edit(F::Day));
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{
                             "このシステムでは入力できませんのでバージョンアップして下さい。",
                             "もう一度,入れ直してください。"}));
}

TEST_F(SlipEntryWidgetTest, StarAndLineInsertAndDelete) {
  Open();
  TypeLine(1, "52100", "500", "11100", "紙");
  Edit(F::LCode, 2)->setFocus();
  Press('*');
  EXPECT_EQ(Focused(), Edit(F::Teki1, 2));
  EXPECT_EQ(Text(F::LCode, 2), "52100");
  EXPECT_EQ(Text(F::Teki1, 2), "紙");
  EXPECT_EQ(Total(0), "1,000");

  Edit(F::LCode, 2)->setFocus();
  FWidget->InsertButton()->click();
  EXPECT_EQ(Focused(), Edit(F::LCode, 2));
  EXPECT_EQ(Text(F::LCode, 2), "");
  EXPECT_EQ(Text(F::LCode, 3), "52100");
  FWidget->DeleteButton()->click();
  EXPECT_EQ(Focused(), Edit(F::LCode, 2));
  EXPECT_EQ(Text(F::LCode, 2), "52100");

  // Line 20 is reached by scrolling; inserting there is refused.
  Edit(F::LCode, 16)->setFocus();
  for (int i = 0; i < 4; ++i) Press(Qt::Key_Down);
  ASSERT_EQ(FWidget->TopLine(), 5);
  ASSERT_EQ(Focused(), Edit(F::LCode, 20));
  FWidget->InsertButton()->click();
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"これ以上の挿入は出来ません。"});
  EXPECT_EQ(Focused(), Edit(F::LCode, 20));
}

TEST_F(SlipEntryWidgetTest, FormKeysWriteAndWalkTheSlips) {
  Open();
  TypeLine(1, "52100", "800", "11100", "文具");
  Press(Qt::Key_F7);
  ASSERT_TRUE(FSink.Shown.empty()) << FSink.Shown[0];
  EXPECT_EQ(Journal().size(), 1u);
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 2);
  EXPECT_EQ(Text(F::LCode, 1), "");
  EXPECT_EQ(FWidget->ModeLabel()->text().toStdString(), "新規登録モード");

  Press(Qt::Key_PageUp);
  EXPECT_EQ(FWidget->ModeLabel()->text().toStdString(), "訂正モード");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);
  EXPECT_EQ(Text(F::LAmount, 1), "800");
  EXPECT_EQ(Name(F::LCode), "消耗品費");
  Press(Qt::Key_PageDown);
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);  // the last slip
  // "伝票複写" turns the slip on the screen into a new one.
  FSink.Answer = fw::TMsgButton::Yes;
  FWidget->CopyButton()->click();
  EXPECT_EQ(FWidget->ModeLabel()->text().toStdString(), "新規登録モード");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 2);
  EXPECT_EQ(Text(F::LAmount, 1), "800");
  EXPECT_FALSE(FWidget->InsertButton()->isVisible());
  // "伝票番号検索" opens a slip by its number.
  FWidget->SearchEdit()->setText("1");
  QTest::keyClick(FWidget->SearchEdit(), Qt::Key_Return);
  EXPECT_EQ(FWidget->ModeLabel()->text().toStdString(), "訂正モード");
  Press(Qt::Key_F5);
  EXPECT_EQ(FWidget->ModeLabel()->text().toStdString(), "新規登録モード");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 2);
  EXPECT_EQ(Text(F::LAmount, 1), "");
  EXPECT_EQ(Focused(), Edit(F::Day));
}

// The pickers as modal windows that take any Return, held or not, as the
// choice of their current row.
class TWindowPicker : public testing::TFakePicker {
public:
  std::optional<std::string> PickAccount(const std::string& start) override {
    Show();
    return TFakePicker::PickAccount(start);
  }
  std::optional<std::string> PickSubAccount(const std::string& account,
                                            const std::string& start) override {
    Show();
    return TFakePicker::PickSubAccount(account, start);
  }
  std::optional<std::string> PickLearnedDebit() override {
    Show();
    return TFakePicker::PickLearnedDebit();
  }
  std::optional<std::string> PickLearnedCredit(const std::string& debit) override {
    Show();
    return TFakePicker::PickLearnedCredit(debit);
  }
  std::optional<std::string> PickDescription(const std::string& l, const std::string& r) override {
    Show();
    return TFakePicker::PickDescription(l, r);
  }

  // Chooses as soon as shown (no key needed).
  bool ChooseAtOnce = false;
  // Runs once the window has closed, before the choice is handed back:
  // where keys still on their way reach the page again.
  std::function<void()> Closed;

private:
  void Show() {
    QDialog dialog(QApplication::activeWindow());
    auto* layout = new QVBoxLayout(&dialog);
    auto* choose = new QPushButton(QStringLiteral("選択"), &dialog);
    choose->setDefault(true);
    layout->addWidget(new QLineEdit(&dialog));
    layout->addWidget(choose);
    QObject::connect(choose, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (ChooseAtOnce) QTimer::singleShot(0, &dialog, &QDialog::accept);
    dialog.exec();
    if (Closed) Closed();
  }
};

class SlipEntryPickerWindowTest : public SlipEntryWidgetTest {
protected:
  void SetUp() override {
    SlipEntryWidgetTest::SetUp();
    if (HasFatalFailure()) return;
    FWindows.LearnedDebit = "11200";
    FWindows.SubAccount = "001";
    FWindows.Account = "11100";
    FWindows.LearnedCredit = "11100";
    FWindows.LearnedFor = "11200";
    FModel->SetPicker(&FWindows);
  }
  void TearDown() override {
    FModel->SetPicker(&FPicker);
    SlipEntryWidgetTest::TearDown();
  }
  // The page's window active again after a picker's window closed.
  void Reactivate() {
    FWidget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWidget.get()));
  }
  // Line 2 onwards as a new slip has them.
  void ExpectOnlyLineOneTyped() {
    const std::vector<TSlipLine> lines = FModel->Lines();
    ASSERT_EQ(lines.size(), 20u);
    for (size_t i = 1; i < lines.size(); ++i)
      EXPECT_FALSE(lines[i].HasContent()) << "line " << i + 1;
  }

  TWindowPicker FWindows;
};

// Return held down: the repeats the window system sends after the press
// take no step, so a held key cannot walk on through the pickers and fill
// line after line with the rows they stand on.
TEST_F(SlipEntryPickerWindowTest, HeldReturnRepeatsTakeNoStep) {
  Open();
  FWindows.ChooseAtOnce = true;
  Edit(F::LCode, 1)->setFocus();
  for (int i = 0; i < 5; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QApplication::sendEvent(Edit(F::LCode, 1), &repeat);
  }
  EXPECT_TRUE(FWindows.Asked.empty());
  EXPECT_EQ(Text(F::LCode, 1), "");
  // A press takes one step, its picker included.
  Press(Qt::Key_Return);
  Reactivate();
  EXPECT_EQ(FWindows.Asked, std::vector<std::string>{"learned-debit"});
  EXPECT_EQ(Text(F::LCode, 1), "11200");
  EXPECT_EQ(Focused(), Edit(F::LSub, 1));
  for (int i = 0; i < 5; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QApplication::sendEvent(Edit(F::LSub, 1), &repeat);
  }
  EXPECT_EQ(FWindows.Asked.size(), 1u);
  EXPECT_EQ(Focused(), Edit(F::LSub, 1));
  ExpectOnlyLineOneTyped();
}

// Keys reaching the page while a picker's choice is still on its way (the
// window closed, the field not yet told) start nothing: not a second
// Enter on the same field, not a new slip the first would then write into.
TEST_F(SlipEntryPickerWindowTest, KeysArrivingAsAPickerClosesStartNothing) {
  Open();
  const int32_t number = FBuffer->State().CurDenpyoNo;
  FWindows.ChooseAtOnce = true;
  int arrivals = 0;
  FWindows.Closed = [&] {
    if (arrivals++ > 0) return;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F5, Qt::Key_Return}) {
      QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(FWidget->focusWidget(), &event);
    }
  };
  Edit(F::LCode, 1)->setFocus();
  Press(Qt::Key_Return);
  Reactivate();
  EXPECT_EQ(FWindows.Asked, std::vector<std::string>{"learned-debit"});
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, number);
  EXPECT_EQ(Text(F::LCode, 1), "11200");
  EXPECT_EQ(Focused(), Edit(F::LSub, 1));
  ExpectOnlyLineOneTyped();
  // F5 once the step is over: a new slip with no line of this one.
  FWindows.Closed = nullptr;
  Press(Qt::Key_F5);
  EXPECT_EQ(Text(F::LCode, 1), "");
  EXPECT_FALSE(FModel->Lines()[0].HasContent());
}

// F5 on a slip filled to its last line, with a field still being typed:
// the new slip shows no line of the abandoned one.
TEST_F(SlipEntryWidgetTest, F5ShowsAnEmptySlipAfterAFullAbandonedOne) {
  Open();
  for (int line = 1; line <= 20; ++line) {
    FModel->SetText({F::LCode, line}, "11100");
    FModel->SetText({F::LAmount, line}, "100");
    FModel->SetText({F::Teki1, line}, "現金");
  }
  FWidget->Refresh();
  Edit(F::Teki1, 16)->setFocus();
  QTest::keyClicks(Focused(), "x");
  Press(Qt::Key_F5);
  EXPECT_EQ(Focused(), Edit(F::Day));
  for (int line = 1; line <= FWidget->PanelCount(); ++line) {
    for (F field : {F::LCode, F::LAmount, F::Teki1})
      EXPECT_EQ(Text(field, line), "") << "line " << line;
  }
  for (const TSlipLine& line : FModel->Lines()) EXPECT_FALSE(line.HasContent()) << line.SuB_No;
}

TEST_F(SlipEntryWidgetTest, ARefusedDepartmentRestoresThePreviousChoice) {
  SetNumbering(1);
  Open();
  QComboBox* box = FWidget->DepartmentBox();
  ASSERT_TRUE(box->isVisible());
  EXPECT_FALSE(Edit(F::Bumon, 1)->isVisible());
  EXPECT_FALSE(FWidget->DepartmentList()->isVisible());
  ASSERT_EQ(box->currentData().toInt(), 1);
  TypeLine(1, "52100", "900", "11100", "");
  emit box->activated(box->findData(3));
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"ここは入力部門ではないので、選択できません。"});
  EXPECT_EQ(box->currentData().toInt(), 1);
  EXPECT_EQ(Text(F::LAmount, 1), "900");
  box->setCurrentIndex(box->findData(2));
  emit box->activated(box->findData(2));
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 20001);
  EXPECT_EQ(Text(F::LAmount, 1), "");
}

TEST_F(SlipEntryWidgetTest, TheBudgetPopupFollowsAnAcceptedAccountAndAnyKeyClosesIt) {
  AddJournalLine(1, 1, 1, "52100", "11100", 30000);
  Open();
  FModel->BudgetPopupOn = true;
  QStringList shown;
  QTimer::singleShot(0, [&] {
    QWidget* popup = QApplication::activeModalWidget();
    if (popup == nullptr) return;
    for (const QLabel* label : popup->findChildren<QLabel*>()) shown << label->text();
    QTest::keyClick(popup, Qt::Key_A);
  });
  Edit(F::LCode, 1)->setFocus();
  TypeEnter("52100");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The offscreen platform has no window manager to hand the activation
  // back after a modal dialog.
  FWidget->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FWidget.get()));
  EXPECT_EQ(Focused(), Edit(F::LAmount, 1));
  for (const char* text :
       {"  1 本部", "52100 消耗品費", "予　　　算", "100,000", "30,000", "70,000"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(text)))
        << text << " in " << shown.join("|").toStdString();
}

// With MITSUBACHI_SCREENSHOT_DIR naming a folder, the page is saved there
// as PNG pictures at full-HD size in both modes, to be looked at.
TEST_F(SlipEntryWidgetTest, Screenshots) {
  const char* folder = std::getenv("MITSUBACHI_SCREENSHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "MITSUBACHI_SCREENSHOT_DIR not set";
  Open();
  FWidget->resize(1920, 1080);
  TypeLine(1, "52100", "1234567", "11100", "コピー用紙・トナー購入（事務所用）");
  TypeLine(2, "51200", "250000", "11200", "事務所家賃　十二月分");
  TypeLine(3, "51100", "8800", "11100", "電気料金");
  Edit(F::Day)->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(FWidget->grab().save(QString(folder) + "/entry_new.png"));
  Press(Qt::Key_F7);
  ASSERT_TRUE(FSink.Shown.empty()) << FSink.Shown[0];
  Press(Qt::Key_PageUp);
  QApplication::processEvents();
  ASSERT_TRUE(FWidget->grab().save(QString(folder) + "/entry_correction.png"));
}

}  // namespace
}  // namespace app::journal
