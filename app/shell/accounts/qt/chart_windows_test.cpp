// The chart windows' wiring under an offscreen platform, their grid models
// under QAbstractItemModelTester, and the two lists written as PDF. With
// ACCOUNTS_SHOTS set to a folder, the windows are also saved there as PNG
// and the lists as PDF for looking at.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdlib>
#include <fstream>

#include "app/controls/lib_xgrid.h"
#include "app/shell/accounts/account_view.h"
#include "app/shell/accounts/chart_form.h"
#include "app/shell/accounts/chart_prints.h"
#include "app/shell/accounts/chart_propagation.h"
#include "app/shell/accounts/qt/account_tools_windows.h"
#include "app/shell/accounts/qt/chart_list_output.h"
#include "app/shell/accounts/qt/kamoku_view_window.h"
#include "app/shell/accounts/qt/kamoku_window.h"
#include "app/shell/accounts/sub_accounts.h"
#include "app/shell/accounts/template_charts.h"
#include "app/shell/accounts/testing/accounts_fixture.h"
#include "app/shell/table_copy.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::accounts {
namespace {

using testing::AccountsFixture;

class ChartWindowsTest : public AccountsFixture {
protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    AddDepartments(4);
    // The shipped chart with restricted net assets: red rows with
    // sub-accounts, a blue transfer row.
    ASSERT_TRUE(TShippedTemplates().Fetch(1, DataDir()));
    auto kamoku = FDM->NewTable(FDM->Data(), "kamoku");
    auto hojo = FDM->NewTable(FDM->Data(), "hojokamoku");
    ASSERT_TRUE(ImportCsvToTable(DataDir() + "kamoku.csv", *kamoku, 0, FSink));
    ASSERT_TRUE(ImportCsvToTable(DataDir() + "hojokamoku.csv", *hojo, 0, FSink));
  }
  static const char* Shots() { return std::getenv("ACCOUNTS_SHOTS"); }
  void Shoot(QWidget& window, const char* name) {
    if (Shots() == nullptr) return;
    window.resize(1400, 860);
    window.show();
    QTest::qWait(50);
    window.grab().save(QString(Shots()) + "/" + name + ".png");
  }
};

TEST_F(ChartWindowsTest, ChartWindowWiring) {
  TKamokuWindow window(*FDM, FSink);
  ASSERT_TRUE(window.Activate());
  QAbstractItemModelTester tester(&window.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  window.show();
  Shoot(window, "kamoku");
  EXPECT_EQ(window.windowTitle().toStdString(), "データパス名【" + DataDir() + "】");
  korval::TKORVALTable& kamoku = window.Form().Kamoku();
  // The sub-account panel follows "FlgD" of the current row.
  ASSERT_TRUE(kamoku.FindKey({fw::Variant("11200")}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.SubAccountPanel().isVisible());
  ASSERT_TRUE(kamoku.FindKey({fw::Variant("11100")}));
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.SubAccountPanel().isVisible());
  // Enter walks the columns and wraps after "FlgH" and the last column.
  window.Grid().View()->setCurrentIndex(
      window.Grid().Model().index(window.Grid().Model().CurrentRow(), 7));
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), 8);
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), 0);
  EXPECT_EQ(kamoku.FieldByName("code")->AsString(), "11200");
  EXPECT_EQ(TKamokuWindow::EnterTarget(9), (std::pair{1, 0}));
  ASSERT_TRUE(kamoku.FindKey({fw::Variant("11100")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(RowTint(1, 0), TRowTint::Red);
  EXPECT_EQ(RowTint(1, 920), TRowTint::Blue);
  EXPECT_EQ(RowTint(0, 11), TRowTint::Blue);
  EXPECT_EQ(RowTint(0, 1), TRowTint::None);

  // The maintenance buttons appear only after the warning.
  EXPECT_FALSE(window.MaintenancePanel().isVisible());
  QTest::mouseDClick(&window.MaintenanceLabel(), Qt::LeftButton);
  EXPECT_TRUE(window.MaintenancePanel().isVisible());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0].rfind("このボタンは、隠し機能です。", 0), 0u);

  // A four-character code typed into the grid is refused: message, the
  // row stays in edit, the window stays.
  FSink.Shown.clear();
  kamoku.Append();
  auto& model = window.Grid().Model();
  model.setData(model.index(model.CurrentRow(), 0), "1110");
  model.setData(model.index(model.CurrentRow(), 1), "新科目");
  window.Grid().Model().SetCurrentRow(0);
  // Named as typed; leaving the row without a code is refused as well.
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_NE(FSink.Shown[0].find("「1110」"), std::string::npos);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(fw::IsEditMode(kamoku.State()));
  kamoku.Cancel();

  window.accept();
  // Closing brought the department copies in line: departments 0-3, 999, 1000.
  EXPECT_EQ(Rows(FDM->Data(), "Mkamoku", {"code"}).count("11200"), 6u);
}

// Each step of the guide note reads on one line of the note: no sentence
// broken by the note's width, no "。" or "す" left alone on a line.
TEST_F(ChartWindowsTest, GuideNoteShowsEachStepWhole) {
  TKamokuWindow window(*FDM, FSink);
  ASSERT_TRUE(window.Activate());
  window.show();
  QCoreApplication::processEvents();
  QPlainTextEdit* guide = nullptr;
  for (QPlainTextEdit* note : window.findChildren<QPlainTextEdit*>()) {
    if (note->toPlainText().startsWith("【小科目の設定】")) guide = note;
  }
  ASSERT_NE(guide, nullptr);
  int steps = 0;
  for (QTextBlock block = guide->document()->begin(); block.isValid(); block = block.next()) {
    const QString line = block.text();
    SCOPED_TRACE(line.toStdString());
    if (line.isEmpty()) continue;
    EXPECT_GT(line.size(), 1) << "a fragment alone on its line";
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_EQ(block.layout()->lineCount(), 1) << "wrapped by the note's width";
    if (line.startsWith("①") || line.startsWith("②")) {
      ++steps;
      EXPECT_TRUE(line.endsWith("。"));
    }
  }
  EXPECT_EQ(steps, 4);
}

TEST_F(ChartWindowsTest, TemplateChartWindowHidesWhatConcernsTheBooks) {
  TShippedTemplates shipped;
  ASSERT_TRUE(
      BuildTemplateCharts(FDM->State().ProgPathName, FDM->Data().SessionName(), shipped, FSink));
  const std::string folder = FDM->State().ProgPathName + "KM/Data1/";
  TKamokuWindow window(*FDM, FSink, folder);
  ASSERT_TRUE(window.Activate());
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), "データパス名【" + folder + "】");
  korval::TKORVALTable& kamoku = window.Form().Kamoku();
  ASSERT_TRUE(kamoku.FindKey({fw::Variant("11200")}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.SubAccountPanel().isVisible());
  EXPECT_FALSE(window.DepartmentNamesButton().isVisible());
  EXPECT_FALSE(window.MaintenanceLabel().isVisible());
  window.accept();
  // The books' department copies are not made from a template.
  EXPECT_TRUE(Rows(FDM->Data(), "Mkamoku", {"code"}).empty());
}

TEST_F(ChartWindowsTest, DamagedChartLeavesTheWindowWithAMessage) {
  {
    std::ofstream file(DataDir() + "kamoku.dat", std::ios::binary | std::ios::trunc);
    file << std::string(300, '\x5a');
  }
  TKamokuWindow window(*FDM, FSink);
  window.show();
  EXPECT_FALSE(window.Activate());
  EXPECT_EQ(FSink.Shown.size(), 1u);
  EXPECT_TRUE(window.isVisible());
  window.reject();
  EXPECT_FALSE(std::filesystem::exists(DataDir() + "Mkamoku.dat") &&
               !Rows(FDM->Data(), "Mkamoku", {"code"}).empty());
}

TEST_F(ChartWindowsTest, ViewWindowLabelsAndTogglesByDoubleClick) {
  TKamokuViewWindow window(*FDM, FSink);
  window.Activate();
  QAbstractItemModelTester tester(&window.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  window.show();
  auto& model = window.Grid().Model();
  EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString().toStdString(), "自動按分科目");
  EXPECT_EQ(model.headerData(6, Qt::Horizontal).toString().toStdString(), "部門1");
  EXPECT_EQ(model.Columns()[5 + 4].Width, 0);  // past the 4 departments
  ASSERT_TRUE(window.View().Table().FindKey({fw::Variant("11100")}));
  QCoreApplication::processEvents();
  const QModelIndex cell = model.index(model.CurrentRow(), 6);
  window.Grid().View()->setCurrentIndex(cell);
  EXPECT_EQ(window.DepartmentName().text().toStdString(), "部門1");
  emit window.Grid().View()->doubleClicked(cell);
  EXPECT_EQ(window.View().Table().FieldByName("B01")->AsInteger(), 1);
  EXPECT_EQ(TKamokuViewWindow::DepartmentColumn(4), -1);
  Shoot(window, "kamoku_view");
  window.accept();
}

TEST_F(ChartWindowsTest, SmallWindowsDriveTheirModels) {
  {
    THojokamokuWindow list(*FDM, "11200", FSink);
    QAbstractItemModelTester tester(&list.Grid().Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(list.List().Table().FieldByName("補助科目名")->AsString(), "○○銀行");
    // "1000" typed into the code column is emptied, not cut to "100".
    auto& model = list.Grid().Model();
    list.List().Table().Append();
    model.setData(model.index(model.CurrentRow(), 0), "1000");
    EXPECT_EQ(list.List().Table().FieldByName("hojo_CD")->AsString(), "");
    list.List().Table().Cancel();
    Shoot(list, "hojokamoku");
    list.accept();
  }
  {
    TKamokuHojoWindow names(*FDM, "11200");
    EXPECT_EQ(names.Departments().count(), 4);
    EXPECT_EQ(names.Departments().currentIndex(), 1);
    names.accept();
  }
  TRenumberWindow renumber(*FDM, FSink);
  EXPECT_EQ(renumber.Step().text().toStdString(), "10");
  renumber.OldStart().setText("10000");
  renumber.OldEnd().setText("99999");
  renumber.NewStart().setText("50");  // fewer than the 98 accounts
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_FALSE(renumber.Execute());
  EXPECT_EQ(FSink.Shown.back().rfind("開始番号は最低でも", 0), 0u);
  Shoot(renumber, "renumber");
}

// Types `text` into a new editor of the grid's current cell and presses
// Enter there, as the user does.
void TypeAndEnter(TLibXGrid& grid, const QString& text) {
  QTableView& view = *grid.View();
  QCoreApplication::processEvents();  // the grid settles first, as before a user types
  view.edit(view.currentIndex());
  auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(view.currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  editor->insert(text);  // as typed through the input method
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
}

TEST_F(ChartWindowsTest, SubAccountListWalksByEnterAndAddsByDown) {
  THojokamokuWindow list(*FDM, "44100", FSink);
  list.show();
  QCoreApplication::processEvents();  // the grid settles its rows
  QTableView& view = *list.Grid().View();
  korval::TKORVALTable& table = list.List().Table();
  const auto cell = [&] {
    return table.FieldByName("hojo_CD")->AsString() + "/" +
           std::to_string(view.currentIndex().column());
  };
  view.setCurrentIndex(list.Grid().Model().index(0, 0));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(cell(), "001/1");
  // A name typed and ended by Enter is stored in its own row; the cell
  // goes to the next row's code.
  TypeAndEnter(list.Grid(), "本部事業");
  EXPECT_EQ(cell(), "002/0");
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(cell(), "002/0");  // nothing after the last row
  // Down past the last row adds one; its code and name are typed.
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(table.State(), fw::TDataSetState::dsInsert);
  EXPECT_EQ(view.currentIndex().column(), 0);
  TypeAndEnter(list.Grid(), "003");
  EXPECT_EQ(view.currentIndex().column(), 1);
  TypeAndEnter(list.Grid(), "新規事業");
  EXPECT_EQ(table.State(), fw::TDataSetState::dsBrowse);
  list.accept();
  EXPECT_EQ(Rows(FDM->Data(), "hojokamoku", {"kamoku_CD", "hojo_CD", "補助科目名"}),
            (std::multiset<std::string>{"11200|001|○○銀行", "21400|001|○○銀行", "22100|001|○○銀行",
                                        "44100|001|本部事業", "44100|002|△△事業",
                                        "44100|003|新規事業", "71300|901|指定正味財産"}));
}

TEST_F(ChartWindowsTest, DepartmentNamesWalkDownByEnter) {
  TChartPropagation(FDM->Data()).Run(false);
  TKamokuHojoWindow names(*FDM, "44100");
  names.show();
  QCoreApplication::processEvents();
  QTableView& view = *names.Grid().View();
  korval::TKORVALTable& table = names.Names().Table();
  view.setCurrentIndex(names.Grid().Model().index(0, 1));
  TypeAndEnter(names.Grid(), "部門の事業");
  EXPECT_EQ(table.FieldByName("hojo_CD")->AsString(), "002");
  EXPECT_EQ(view.currentIndex().column(), 1);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(table.FieldByName("hojo_CD")->AsString(), "002");
  EXPECT_EQ(table.State(), fw::TDataSetState::dsBrowse);  // no row added
  names.accept();
  const auto rows =
      Rows(FDM->Data(), "Mhojokamoku", {"B_ID", "kamoku_CD", "hojo_CD", "補助科目名"});
  EXPECT_EQ(rows.count("1|44100|001|部門の事業"), 1u);
  EXPECT_EQ(rows.count("2|44100|001|○○事業"), 1u);
}

TEST_F(ChartWindowsTest, BothListsWriteAsPdf) {
  const std::string folder = Shots() != nullptr ? std::string(Shots()) + "/" : FRoot;
  auto accounts = MakeAccountList(FDM->Data());
  EXPECT_EQ(accounts->Rows->RowCount(), 98u);
  EXPECT_GE(WriteChartListPdf(*accounts, QString::fromStdString(folder + "accounts.pdf"),
                              "総勘定科目の一覧表"),
            2);
  auto subs = MakeSubAccountList(FDM->Data());
  ASSERT_EQ(subs->Rows->RowCount(), 6u);
  subs->Rows->First();
  EXPECT_EQ(subs->Rows->FieldValue("科目名").AsText(), "　　普通預金");
  EXPECT_EQ(WriteChartListPdf(*subs, QString::fromStdString(folder + "sub_accounts.pdf"),
                              "補助科目の一覧表"),
            1);
  EXPECT_GT(QFile(QString::fromStdString(folder + "accounts.pdf")).size(), 1000);
}

}  // namespace
}  // namespace app::accounts
