// The statements' windows driven through their widgets over a real run of
// the statements period dialog: the screen's tabs and buttons, the footnote
// editor, the print dialog's prints as PDF text, and the inventory. With
// STATEMENTS_SHOTS naming a folder it also saves a PNG of each window and
// the PDF of each print there.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/controls/lib_xgrid.h"
#include "app/reports/statements/footnote.h"
#include "app/reports/statements/kessansyo.h"
#include "app/reports/statements/qt/cyuki_dialog.h"
#include "app/reports/statements/qt/kessansyo_print_dialog.h"
#include "app/reports/statements/qt/kessansyo_window.h"
#include "app/reports/statements/qt/statement_output.h"
#include "app/reports/statements/qt/zaisan_window.h"
#include "app/reports/statements/testing/statements_fixture.h"
#include "app/reports/statements/zaisan.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/report/testing/command_output.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using Print = TkessansyoPForm::TPrint;

// Unset and empty both give null, so callers have a single test for "no pictures wanted".
const char* Shots() {
  const char* folder = std::getenv("STATEMENTS_SHOTS");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// The static initializer runs once per process, so the font is loaded for the first test and stays
// for the others. A font file that is not there gives a negative id; the default font is then kept
// and the tests still run.
void UseJapaneseFont() {
  static const bool done = [] {
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
    if (id >= 0) {
      QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
      font.setPixelSize(13);
      QApplication::setFont(font);
    }
    return true;
  }();
  (void)done;
}

void Shoot(QWidget& widget, const char* name) {
  if (Shots() == nullptr) return;
  // The wait runs the event loop, so that pending layout and paint events are done before the
  // widget is grabbed.
  QTest::qWait(50);
  EXPECT_TRUE(widget.grab().save(QString::fromUtf8(Shots()) + "/" + name + ".png"));
}

// The text of a print as PDF, through pdftotext with the layout kept.
std::string PdfText(TStatementPrint& print, const char* name) {
  // `name` becomes part of the file name in both cases, so it must be usable as one.
  const std::string file = Shots() != nullptr ? std::string(Shots()) + "/" + name + ".pdf"
                                              : fw::testing::TempFileName(name, "pdf");
  EXPECT_GE(WriteStatementPdf(print, QString::fromStdString(file), QString::fromUtf8(name)), 1);
  // The quotes keep a path with blanks in one argument, and the final "-" sends the text to
  // standard output instead of a file.
  const std::string text = fw::testing::CommandOutput("pdftotext -layout '" + file + "' -");
  // A PDF in the shots folder is a result to keep; only the temporary one is deleted.
  if (Shots() == nullptr) std::filesystem::remove(file);
  return text;
}

// The line of `text` that holds `name`.
std::string LineOf(const std::string& text, const std::string& name) {
  // Takes the first occurrence, also when `name` is only part of a longer word, so a caller picks
  // a name that comes first on the line it means.
  const size_t at = text.find(name);
  if (at == std::string::npos) return "(none)";
  // On the first line rfind gives npos, and npos + 1 wraps to 0, the start of the text. In
  // "ab\ncd" the name "cd" is at 3, the newline at 2, so the line begins at 3. Without a closing
  // newline the count is huge and substr stops at the end.
  const size_t begin = text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

// The words of a line, blanks between them collapsed.
std::string Words(const std::string& line) {
  std::string out;
  bool blank = false;
  for (const char c : line) {
    if (c == ' ') {
      // A blank is only remembered here and written before the next other character. Leading
      // blanks are dropped because `out` is still empty, trailing ones because nothing follows: "
      // 現金   130,000 " gives "現金 130,000".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string NoBlanks(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ') out += c;
  }
  // Full-width blanks too.
  for (size_t at; (at = out.find("\u3000")) != std::string::npos;) out.erase(at, 3);
  return out;
}

// Each test starts from work tables that a successful run of the period dialog has filled; the
// figures expected below come from that run.
class StatementsWindowsTest : public testing::TStatementsFixture {
protected:
  void SetUp() override {
    TStatementsFixture::SetUp();
    UseJapaneseFont();
    // A fatal failure in SetUp keeps the test body from running, so no test reads tables that were
    // not made.
    ASSERT_TRUE(RunPeriod());
    // The department name ends the title expected of the statements screen.
    FDM->State().BumonName = "本部";
  }
};

// Checks captions, period and row count of the opened screen, then that the print button passes on
// the index of the tab shown. OpenPrint is replaced before any click, so no print dialog opens and
// the statement numbers are collected instead.
TEST_F(StatementsWindowsTest, TheScreenShowsThreeTabsAndHandsItsPageToThePrint) {
  Tkessansyo1 model(*FDM);
  TKessansyo1Window screen(model, *FDM, FSink);
  std::vector<int32_t> printed;
  screen.OpenPrint = [&](int32_t statement, QWidget*) { printed.push_back(statement); };
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  QTabWidget* pages = screen.Pages();
  EXPECT_EQ(pages->tabText(0).toStdString(), "貸借対照表");
  EXPECT_EQ(pages->tabText(1).toStdString(), "活動計算書(実績比較)");
  EXPECT_EQ(pages->tabText(2).toStdString(), "活動計算書(予算比較)");
  EXPECT_FALSE(pages->isTabVisible(3));
  EXPECT_EQ(screen.windowTitle().toStdString(), "データパス名【" + FRoot + "data/】本部");
  EXPECT_EQ(screen.PeriodFrom()->text().toStdString(), "2025/04/01");
  EXPECT_EQ(screen.Grid(0)->View()->model()->rowCount(), 10);
  Shoot(screen, "kessansyo");
  for (int page : {0, 1, 2}) {
    pages->setCurrentIndex(page);
    QTest::mouseClick(screen.PrintButton(), Qt::LeftButton);
  }
  EXPECT_EQ(printed, (std::vector<int32_t>{0, 1, 2}));
  // Choice 1 of the group must reach the model at once, without any further button.
  screen.ZeroRowsGroup()->Buttons()->button(1)->click();
  EXPECT_EQ(model.ZeroRows(), 1);
  screen.close();
}

// Goes through the whole life of a footnote: the template offered while no footnote is saved, a
// save on close, a save that fails, and a second try from the same window. Printed() is read after
// each step to see what is really on disk.
TEST_F(StatementsWindowsTest, TheFootnoteEditorSavesOnCloseAndStaysOpenWhenItCannot) {
  const TAppState& state = FDM->State();
  // The template is written as Shift_JIS bytes with CR LF; the editor must show it as "注記" with a
  // plain line feed.
  std::ofstream(state.ProgPathName + "cyuki.txt", std::ios::binary)
      << "\x92\x8d\x8b\x4c\r\n";  // "注記" of the template
  const TFootnote footnote(state.DataPathName, state.ProgPathName, state.BumonCode);
  {
    TCyukiDialog editor(footnote, FSink);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.Heading()->text().toStdString(), "貸借対照表の脚注");
    EXPECT_EQ(editor.Memo()->toPlainText().toStdString(), "注記\n");
    editor.Memo()->setPlainText(
        QString::fromUtf8("1. 重要な会計方針\n  棚卸資産は最終仕入原価法による。"));
    Shoot(editor, "cyuki");
    QTest::mouseClick(editor.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
  }
  // The text comes back with its line break and the leading blanks of the second line unchanged.
  EXPECT_EQ(footnote.Printed(), "1. 重要な会計方針\n  棚卸資産は最終仕入原価法による。");

  // The folder refuses the new file: the message, the editor and its text stay.
  std::filesystem::create_directory(footnote.Path() + ".new");
  TCyukiDialog editor(footnote, FSink);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.Memo()->setPlainText(QStringLiteral("changed"));
  QTest::mouseClick(editor.CloseButton(), Qt::LeftButton);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.Memo()->toPlainText().toStdString(), "changed");
  ASSERT_EQ(FSink.Shown.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and leaves the rest of it open.
  EXPECT_EQ(FSink.Shown[0].rfind("脚注を保存できませんでした。", 0), 0u);
  // A failed save must leave the earlier footnote whole, not empty or half written.
  EXPECT_EQ(footnote.Printed(), "1. 重要な会計方針\n  棚卸資産は最終仕入原価法による。");
  std::filesystem::remove(footnote.Path() + ".new");
  // With the obstacle gone, the same click on the same window saves the text that was kept and
  // closes.
  QTest::mouseClick(editor.CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_EQ(footnote.Printed(), "changed");
}

// Prints through the dialog's own buttons and reads the figures back from the PDF text. Output is
// replaced, so no preview opens, and the texts are kept under the title of each print.
TEST_F(StatementsWindowsTest, PrintsAAndTheStandardLayoutShowTheStatementsFigures) {
  const TAppState& state = FDM->State();
  // This footnote lies in the data folder, and its text is looked for in print A further down.
  std::ofstream(state.DataPathName + "cyuki1.txt", std::ios::binary) << "\x92\x8d\x8b\x4c\r\n";
  TkessansyoPForm form(*FDM, FSink);
  TKessansyoPDialog dialog(form, 0);
  std::map<std::string, std::string> texts;
  dialog.Output = [&](TStatementPrint& print, const QString& title) {
    texts[title.toStdString()] = PdfText(print, title.toStdString().c_str());
  };
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  Shoot(dialog, "kessansyo_print");
  // The number typed is that of the first page: the print adds 3 - 1 = 2 to the engine's page
  // number, so page 1 reads "- 3 -".
  dialog.StartPageEdit()->setText(QStringLiteral("3"));
  QTest::mouseClick(dialog.PrintButton(Print::A), Qt::LeftButton);
  QTest::mouseClick(dialog.PrintButton(Print::Standard), Qt::LeftButton);
  const std::string& a = texts.at("印刷Ａ");
  EXPECT_NE(NoBlanks(a).find("貸借対照表"), std::string::npos);
  EXPECT_NE(a.find("特定非営利活動法人みつばち"), std::string::npos);
  // This year, last year and the change: 130,000 - 40,000 = 90,000.
  EXPECT_EQ(Words(LineOf(a, "現金")), "現金 130,000 40,000 90,000");
  EXPECT_NE(a.find("- 3 -"), std::string::npos);
  EXPECT_NE(a.find("注記"), std::string::npos);
  const std::string& standard = texts.at("会計基準様式");
  EXPECT_EQ(Words(LineOf(standard, "現金")), "現金 130,000");
  EXPECT_EQ(Words(LineOf(standard, "資産合計")), "資産合計 130,000");
  EXPECT_EQ(Words(LineOf(standard, "負債及び正味財産合計")), "負債及び正味財産合計 130,000");
  EXPECT_EQ(Words(LineOf(standard, "前期繰越正味財産")), "前期繰越正味財産 40,000");
  // The figures hang together: 40,000 brought forward and 80,000 of this year make net assets of
  // 120,000, and with liabilities of 10,000 the total of 130,000.
  EXPECT_EQ(Words(LineOf(standard, "当期正味財産増減額")), "当期正味財産増減額 80,000");
  // The columns: detail, group and grand amounts stand further right.
  const auto column = [&](const char* name) {
    // The amount is the last thing on its line, so the offset of the last non-blank byte marks
    // where the amount ends.
    const std::string line = LineOf(standard, name);
    return line.find_last_not_of(' ');
  };
  EXPECT_LT(column("現金"), column("前期繰越正味財産"));
  EXPECT_LT(column("前期繰越正味財産"), column("資産合計"));

  // The statement against the budget has no standard layout; the activity
  // statement prints none of the footnote.
  dialog.StatementGroup()->Buttons()->button(2)->click();
  EXPECT_FALSE(dialog.PrintButton(Print::Standard)->isVisible());
  dialog.StatementGroup()->Buttons()->button(1)->click();
  EXPECT_TRUE(dialog.PrintButton(Print::Standard)->isVisible());
  QTest::mouseClick(dialog.PrintButton(Print::Standard), Qt::LeftButton);
  // This is the same map entry that `standard` refers to, overwritten by the second print under
  // that title. The checks of the balance sheet therefore have to stand before this click.
  const std::string& activity = texts.at("会計基準様式");
  EXPECT_NE(activity.find("活動計算書"), std::string::npos);
  EXPECT_EQ(activity.find("注記"), std::string::npos);
  EXPECT_EQ(Words(LineOf(activity, "受取会費")), "受取会費 100,000");
  dialog.close();
}

// Covers two ways for a print to fail: an exception from Output, and a number that is refused
// before Output is reached. After both the button must be usable again.
TEST_F(StatementsWindowsTest, APrintButtonIsEnabledAgainWhateverThePrintEndedWith) {
  TkessansyoPForm form(*FDM, FSink);
  TKessansyoPDialog dialog(form, 0);
  int outputs = 0;
  dialog.Output = [&](TStatementPrint&, const QString&) {
    ++outputs;
    throw std::runtime_error("printer gone");
  };
  // The handler puts the text of an exception into the same list as the sink's messages, so the
  // test goes on without a message box.
  fw::SetDefaultExceptionHandler(
      [&](const std::exception& error) { FSink.Shown.push_back(error.what()); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(dialog.PrintButton(Print::A), Qt::LeftButton);
  EXPECT_EQ(outputs, 1);
  EXPECT_TRUE(dialog.PrintButton(Print::A)->isEnabled());
  dialog.RowHeightEdit()->setText(QStringLiteral("x"));
  QTest::mouseClick(dialog.PrintButton(Print::B), Qt::LeftButton);
  // The count stays at 1: with "x" as the row height no print is made, so there is nothing to hand
  // to Output.
  EXPECT_EQ(outputs, 1);
  EXPECT_TRUE(dialog.PrintButton(Print::B)->isEnabled());
  EXPECT_EQ(FSink.Shown.back(), "「行間隔」には3から30までの整数を入力してください。");
  dialog.close();
}

// Follows the inventory from the grid to the PDF: the cursor's way with Enter, a note added
// through the model's table, and the printed lines and totals.
TEST_F(StatementsWindowsTest, TheInventoryEditsItsLinesAndPrintsThoseWithABalance) {
  Tzaisan model(*FDM, FSink);
  TZaisanWindow window(model, *FDM, FSink);
  std::string text;
  window.Output = [&](TStatementPrint& print, const QString&) { text = PdfText(print, "zaisan"); };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTableView* view = window.Grid()->View();
  // The grid lists all lines of the inventory, also those without a balance that the print leaves
  // out.
  EXPECT_EQ(view->model()->rowCount(), 7);
  // The window opens on the note; Enter then goes to the balance and from there round to the code.
  EXPECT_EQ(view->currentIndex().column(), 2);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(view->currentIndex().column(), 3);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(view->currentIndex().column(), 0);
  {
    korval::TKORVALTable& table = model.Table();
    ASSERT_TRUE(table.FindKey({fw::Variant(std::string("11100"))}));
    table.Edit();
    table.FieldByName("注記")->SetAsString("手許現金");
    // The print reads the inventory with a query of its own, so the note has to be posted to
    // appear in it.
    table.Post();
  }
  Shoot(window, "zaisan");
  // Choice 0 prints page numbers, and only then is the start page field shown.
  window.PageNumbersGroup()->Buttons()->button(0)->click();
  EXPECT_TRUE(window.StartPageEdit()->isVisibleTo(&window));
  QTest::mouseClick(window.PrintButton(), Qt::LeftButton);
  EXPECT_NE(NoBlanks(text).find("財産目録"), std::string::npos);
  EXPECT_NE(text.find("特定非営利活動法人みつばち"), std::string::npos);
  EXPECT_EQ(Words(LineOf(text, "現金")), "現金 手許現金 130,000");
  EXPECT_EQ(Words(LineOf(text, "負債合計")), "負債合計 10,000");
  // Assets of 130,000 less liabilities of 10,000.
  EXPECT_EQ(Words(LineOf(text, "正味財産")), "正味財産 120,000");
  // The heading "資産の部" has no balance, so the print's query drops it.
  EXPECT_EQ(text.find("資産の部"), std::string::npos);
  EXPECT_NE(text.find("- 1 -"), std::string::npos);
  window.close();
}

}  // namespace
}  // namespace app::reports
