/*
 * Builds the menu window and ties it to its model in both directions. Clicks, page changes, grid
 * focus and closing go to FModel; the model answers through the TMainView methods, and Refresh
 * copies its texts and button states into the widgets. Buttons are known by their caption, which
 * is the key in FButtons and the argument of the model's calls. Start has to succeed before page
 * changes reach the model.
 */
#include "app/shell/startup/qt/main_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/lib_grid.h"
#include "app/shell/data_module.h"
#include "app/shell/startup/screen_registry.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/data_link.h"

namespace app {

namespace {

constexpr const char* AUXILIARY_NOTE1 =
    "前年度の会計が確定するまではそのまま新年度の仕訳を入力してください。\n"
    "前年度の会計が確定したら、新年度更新処理を実行してください。";
constexpr const char* AUXILIARY_NOTE2 =
    "データが何らかの原因で破損した場合、この処理を実行すると修復される場合もあります。\n"
    "この処理を実行する場合は、一旦ソフトを終了して再起動した直後に実行してください。";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TMainWindow::TMainWindow(TDM& dm, fw::TMessageSink& sink, const TScreenRegistry& screens,
                         QWidget* parent)
    : QWidget(parent), FDM(dm), FBumonSource(std::make_unique<fw::TDataSource>()) {
  // The model gets this window as its view while FPages and the labels are still null, so it has
  // to be made first but must not call back yet.
  FModel = std::make_unique<Tmain>(dm, sink, screens, *this);
  FBumonSource->SetDataSet(&dm.BumonTB());
  setWindowTitle(Text(Tmain::ApplicationTitle));

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  auto* title = new QLabel(Text(Tmain::PanelTitle), this);
  QFont titleFont = title->font();
  titleFont.setPointSize(titleFont.pointSize() + 8);
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title);
  header->addStretch();
  auto* updated = new QLabel(Text(Tmain::UpdateDateText), this);
  updated->setObjectName("L3");
  header->addWidget(updated);
  layout->addLayout(header);
  FL1 = new QLabel(this);
  FL1->setObjectName("L1");
  QFont nameFont = FL1->font();
  nameFont.setPointSize(nameFont.pointSize() + 3);
  FL1->setFont(nameFont);
  layout->addWidget(FL1);
  FLabelPath = new QLabel(this);
  FLabelPath->setObjectName("LabelPath");
  layout->addWidget(FLabelPath);

  FPages = new QTabWidget(this);
  for (TMainPage page : {TMainPage::Initial, TMainPage::Main, TMainPage::Auxiliary}) {
    FPages->addTab(BuildPage(page), Text(PageTitles[int(page)]));
  }
  // Selected before the signal is connected, so neither this call nor the first addTab runs the
  // model's page change.
  FPages->setCurrentIndex(int(TMainPage::Main));
  layout->addWidget(FPages, 1);
  connect(FPages, &QTabWidget::currentChanged, this, [this](int) {
    // Lets through only the user's own page changes after the login: SelectPage raises FSelecting,
    // and before the start there are no books to act on.
    if (!FSelecting && FModel->Started()) FModel->PageControl1Change();
  });
  setMinimumSize(900, 600);
  Refresh();
}

// Members are destroyed before the child widgets, which the QWidget base deletes last. Without the
// detaching, FGrid would outlive FBumonSource while still pointing to it.
TMainWindow::~TMainWindow() {
  // The grid lets go of the data source before the source goes.
  if (FGrid != nullptr) FGrid->SetDataSource(nullptr);
}

QWidget* TMainWindow::BuildPage(TMainPage page) {
  auto* widget = new QWidget(this);
  auto* outer = new QHBoxLayout(widget);
  auto* buttons = new QGridLayout();
  buttons->setSpacing(10);
  auto addButton = [&](const char* caption, int row, int column) {
    auto* button = new QPushButton(Text(caption), widget);
    button->setObjectName(QString::fromUtf8(caption));
    button->setMinimumSize(200, 44);
    // The click handler runs long after BuildPage has returned, so it keeps its own copy of the
    // caption instead of a reference.
    const std::string key = caption;
    connect(button, &QPushButton::clicked, this, [this, key] {
      // An exception must not travel through Qt's event loop, so it is handed to the common
      // handler here.
      try {
        FModel->Press(key);
      } catch (const std::exception& error) {
        fw::HandleException(error);
      }
    });
    buttons->addWidget(button, row, column);
    FButtons[key] = button;
  };
  // Counts only the buttons of this page, which fill two columns row by row: index 3 goes to row
  // 1, column 1.
  int index = 0;
  for (const TMenuButton& button : Tmain::Buttons()) {
    if (button.Page != page) continue;
    addButton(button.Caption, index / 2, index % 2);
    ++index;
  }
  if (page == TMainPage::Main) {
    FGrid = new TLibGrid(widget);
    FGrid->setObjectName("DBGrid1");
    FGrid->SetReadOnly(true);
    FGrid->SetColumns({fw::TGridColumn("code", "部門No", 60),
                       fw::TGridColumn("Bumonmei", "区　　分　　名", 220),
                       fw::TGridColumn("F1", "入力＝1", 60), fw::TGridColumn("F4", "集計区分", 0),
                       fw::TGridColumn("F12", "集計=1", 0), fw::TGridColumn("F11", "", 0)});
    FGrid->SetDataSource(FBumonSource.get());
    FGrid->setMinimumWidth(380);
    // The filter sits on the inner view, because that is the widget that takes the focus, not
    // FGrid around it.
    FGrid->View()->installEventFilter(this);
    connect(FGrid->View(), &QTableView::clicked, this,
            [this](const QModelIndex&) { FModel->DBGrid1CellClick(); });
    outer->addWidget(FGrid, 1);
    auto* close = new QPushButton(Text(CloseCaption), widget);
    close->setObjectName(QString::fromUtf8(CloseCaption));
    close->setMinimumSize(200, 44);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Takes the next free cell: after five menu buttons, row 2, column 1. It is not entered in
    // FButtons, so Refresh never hides or greys it and Button() does not find it.
    buttons->addWidget(close, index / 2, index % 2);
  }
  auto* right = new QVBoxLayout();
  if (page == TMainPage::Auxiliary) {
    auto* note1 = new QLabel(Text(AUXILIARY_NOTE1), widget);
    note1->setWordWrap(true);
    right->addWidget(note1);
  }
  right->addLayout(buttons);
  if (page == TMainPage::Auxiliary) {
    auto* note2 = new QLabel(Text(AUXILIARY_NOTE2), widget);
    note2->setWordWrap(true);
    right->addWidget(note2);
    FLabel8 = new QLabel(widget);
    FLabel8->setObjectName("Label8");
    // The label has no text; the minimum size keeps an area that can be double-clicked. QLabel has
    // no click signal, hence the event filter.
    FLabel8->setMinimumSize(40, 16);
    FLabel8->installEventFilter(this);
    right->addWidget(FLabel8);
  }
  right->addStretch();
  // On the main page the grid takes the spare width, on the others the column with the buttons
  // does.
  outer->addLayout(right, page == TMainPage::Main ? 0 : 1);
  return widget;
}

bool TMainWindow::Start(TPasswordPrompt& prompt) {
  const bool started = FModel->FormActivate(prompt);
  // Runs after a refused start as well, so the widgets match the model either way.
  Refresh();
  return started;
}

QPushButton* TMainWindow::Button(const std::string& caption) const {
  const auto it = FButtons.find(caption);
  return it == FButtons.end() ? nullptr : it->second;
}

// Holds only while the enumerators number the pages in the order the constructor adds the tabs:
// Initial, Main, Auxiliary.
TMainPage TMainWindow::CurrentPage() const { return TMainPage(FPages->currentIndex()); }

void TMainWindow::SelectPage(TMainPage page) {
  // currentChanged is emitted inside setCurrentIndex, so the flag covers exactly that call and the
  // model is not asked about a change it made itself.
  FSelecting = true;
  FPages->setCurrentIndex(int(page));
  FSelecting = false;
}

void TMainWindow::FocusGrid() {
  // On the other pages the grid is out of sight, and focus there would be lost to the user.
  if (CurrentPage() == TMainPage::Main) FGrid->View()->setFocus();
}

void TMainWindow::Refresh() {
  FL1->setText(QString::fromStdString(FModel->CorporationLabel()));
  const QString path = QString::fromStdString(FModel->PathCaption());
  FLabelPath->setText(path);
  setWindowTitle(path.isEmpty() ? Text(Tmain::ApplicationTitle) : path);
  for (const auto& [caption, button] : FButtons) {
    button->setVisible(FModel->Visible(caption));
    button->setEnabled(FModel->Enabled(caption));
    // Only a screen that is not available explains itself; a button greyed for another reason,
    // such as a view-only login, gets no tip.
    button->setToolTip(FModel->Available(caption) ? QString()
                                                  : Text(TScreenRegistry::NotReadyText));
  }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Close events can come more than once; the flag keeps FormClose to a single run.
  if (!FClosed) {
    FClosed = true;
    FModel->FormClose();
  }
  event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (FGrid != nullptr && watched == FGrid->View()) {
    // Focus events are only observed and still reach the view through the base class; the label's
    // double click is consumed.
    if (event->type() == QEvent::FocusIn) FModel->DBGrid1Enter();
    if (event->type() == QEvent::FocusOut) FModel->DBGrid1Exit();
  } else if (watched == FLabel8 && event->type() == QEvent::MouseButtonDblClick) {
    FModel->Label8DblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
