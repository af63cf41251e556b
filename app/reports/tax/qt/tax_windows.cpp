/*
 * Puts Qt windows around the consumption-tax models and turns their prints into a preview or a
 * PDF. The period dialog copies dates between its spin boxes and the model, runs the model and
 * reports the outcome as its dialog result. The statement window builds a calculation sheet and
 * read-only grids once, then fills the sheet by name from the model in ShowSheet, while
 * PreparePage has the model build the costly lists when a page first needs them. In both windows
 * done() is the way out and closes the model.
 */
#include "app/reports/tax/qt/tax_windows.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/controls/lib_mail.h"
#include "app/controls/lib_xgrid.h"
#include "app/reports/tax/tax_statement.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/tax/tax_dialogs.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/data_link.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/ui/progress_window.h"

namespace app::reports::tax {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Built at the first call and then shared, so that measuring, preview and PDF all work with the
// same fonts and the line breaks agree.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

// The lowest byte is red, then green, then blue, the reverse of the usual RGB notation: 0x0000FFFF
// gives (255, 255, 0), which is yellow.
QColor ColorOf(uint32_t tcolor) {
  return QColor(int(tcolor & 0xFF), int((tcolor >> 8) & 0xFF), int((tcolor >> 16) & 0xFF));
}

const QColor ROW_COLOR2(0xF0, 0xF0, 0xF0);

constexpr const char* LIST_PROGRESS_CAPTION = "仕訳明細を作成しています";

}  // namespace

// The document is a local that the preview works on; exec() returns only when the preview is
// closed, so the document outlives its use.
void PreviewTaxPrint(TTaxPrint& print, const QString& title, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(print.Report, measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

// Prepares the report just as the preview does, but writes it without a window, and returns the
// number of pages.
int WriteTaxPrintPdf(TTaxPrint& print, const QString& fileName, const QString& title) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(print.Report, measurer, document);
  fw::TReportPdfWriter::Write(document, fileName, Fonts(), title);
  return int(document.PageCount());
}

// ---- the period dialog ----

TTaxPeriodDialog::TTaxPeriodDialog(totals::TPeriodDialog& model, std::function<void()> activate,
                                   totals::tax::TSyohizei2* simplified, QWidget* parent)
    : QDialog(parent), FModel(model), FActivate(std::move(activate)), FSimplified(simplified) {
  setWindowTitle(Q(totals::tax::TSyohizei::Caption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("集計期間"), this));
  const char* const captions[2] = {"自", "至"};
  // The limits apply to each box by itself, so a day such as 31 in February can be entered.
  // Whether the whole date exists is left to the model, which ExecuteClick asks through BadDate.
  const std::array<std::pair<int, int>, 3> ranges = {{{1990, 2999}, {1, 12}, {1, 31}}};
  const char* const units[3] = {"年", "月", "日"};
  for (size_t row = 0; row < 2; ++row) {
    auto* line = new QHBoxLayout;
    line->addSpacing(24);
    line->addWidget(new QLabel(Q(captions[row]), this));
    for (size_t i = 0; i < 3; ++i) {
      auto* field = new QSpinBox(this);
      field->setRange(ranges[i].first, ranges[i].second);
      field->setAlignment(Qt::AlignRight);
      field->setMinimumWidth(i == 0 ? 80 : 56);
      // The six boxes lie in one array, the start date in 0 to 2 and the end date in 3 to 5; the
      // month of the end date is 1 * 3 + 1 = 4. showEvent and ExecuteClick count on this order.
      FDates[row * 3 + i] = field;
      line->addWidget(field);
      line->addWidget(new QLabel(Q(units[i]), this));
    }
    line->addStretch();
    layout->addLayout(line);
  }
  // The report choice exists only for the simplified method. ExecuteClick tests the same pointer
  // before it reads FReport.
  if (FSimplified != nullptr) {
    FReport = new TRadioGroup(
        Q("選　択"),
        {totals::tax::TSyohizei2::ReportItems[0], totals::tax::TSyohizei2::ReportItems[1]}, this);
    FReport->SetItemIndex(0);
    layout->addWidget(FReport);
  }
  FHelp = new QLabel(Q(totals::tax::TSyohizei::HelpLabel), this);
  FHelp->setStyleSheet(QStringLiteral("color: blue"));
  // A QLabel has no signal for a double click, so the dialog watches the label's events itself in
  // eventFilter.
  FHelp->installEventFilter(this);
  layout->addWidget(FHelp);
  auto* buttons = new QHBoxLayout;
  FExecute = new QPushButton(Q("実　行"), this);
  auto* close = new QPushButton(Q("閉じる"), this);
  for (QPushButton* button : {FExecute, close}) {
    // Push buttons in a QDialog are auto-default, so Enter in a date box would otherwise press one
    // of them.
    button->setAutoDefault(false);
    button->setMinimumWidth(110);
  }
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(close, &QPushButton::clicked, this, [this] { done(totals::TPeriodDialog::ModalCancel); });
  resize(FSimplified != nullptr ? 665 : 560, FSimplified != nullptr ? 310 : 250);
}

void TTaxPeriodDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The activation comes before the dates are read, so that whatever it sets in the model's From
  // and To reaches the boxes.
  Guarded([this] { FActivate(); });
  const totals::TDateFields* dates[2] = {&FModel.From, &FModel.To};
  for (size_t i = 0; i < 2; ++i) {
    FDates[i * 3]->setValue(dates[i]->Year);
    FDates[i * 3 + 1]->setValue(dates[i]->Month);
    FDates[i * 3 + 2]->setValue(dates[i]->Day);
  }
  FDates[0]->setFocus();
}

// Copies the boxes into the model, runs it and closes the dialog only on success. After a failure
// the dialog stays open with the entries as they were.
void TTaxPeriodDialog::ExecuteClick() {
  FModel.From = {FDates[0]->value(), FDates[1]->value(), FDates[2]->value()};
  FModel.To = {FDates[3]->value(), FDates[4]->value(), FDates[5]->value()};
  if (FSimplified != nullptr) FSimplified->Report = FReport->ItemIndex();
  FExecute->setEnabled(false);
  FExecute->setCursor(Qt::WaitCursor);
  // Starts as false, so a run that ends before Execute returns a value counts as not completed.
  bool completed = false;
  Guarded([&] { completed = FModel.Execute(); });
  FExecute->unsetCursor();
  FExecute->setEnabled(true);
  if (completed) {
    done(totals::TPeriodDialog::ModalOk);
  } else if (FModel.BadDate()) {
    // FocusField is used directly as an index into FDates, so the model's numbering has to follow
    // the same order of year, month and day, start date first.
    FDates[size_t(FModel.FocusField())]->setFocus();
  }
}

bool TTaxPeriodDialog::eventFilter(QObject* watched, QEvent* event) {
  // Without an address the double click is not consumed and goes on to the normal handling.
  if (watched == FHelp && event->type() == QEvent::MouseButtonDblClick && !HelpAddress.empty()) {
    TLibMail mail;
    mail.SetHomePageAddress(HelpAddress);
    mail.GoHomePage();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The buttons call this directly, and Escape or the window's close box reach it through reject(),
// so the model is closed on each of these ways. Qt's own Rejected is translated to ModalCancel, so
// callers need to know only the model's result codes.
void TTaxPeriodDialog::done(int result) {
  Guarded([this] { FModel.Close(); });
  QDialog::done(result == QDialog::Rejected ? totals::TPeriodDialog::ModalCancel : result);
}

// ---- the statement ----

TSyohizeiFmWindow::TSyohizeiFmWindow(Tsyohizei_fm& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(Q(Tsyohizei_fm::FormCaption));
  // Only the default: OnPrint can be replaced to send the finished print elsewhere than to the
  // preview.
  OnPrint = [this](TTaxPrint& print, const QString& title) { PreviewTaxPrint(print, title, this); };
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FExcel = new QPushButton(Q("エクセル出力"), this);
  FPrint = new QPushButton(Q("印    刷"), this);
  auto* close = new QPushButton(Q("閉じる"), this);
  connect(FExcel, &QPushButton::clicked, this, [this] {
    FExcel->setEnabled(false);
    const int page = FPages->currentIndex();
    // The list behind the page may not have been built yet, and the copy would then lack its rows.
    // The sheet page has no grid, hence the test for null.
    PreparePage(page);
    if (TLibXGrid* grid = FGrids[size_t(page)]) grid->CopyExcel();
    FExcel->setEnabled(true);
  });
  connect(FPrint, &QPushButton::clicked, this, [this] { Print(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  for (QPushButton* button : {FExcel, FPrint, close}) button->setMinimumWidth(110);
  top->addWidget(FExcel);
  top->addWidget(FPrint);
  top->addStretch();
  top->addWidget(close);
  layout->addLayout(top);

  FPages = new QTabWidget(this);
  for (int page = 0; page < Tsyohizei_fm::PageCount; ++page) {
    if (page == Tsyohizei_fm::SheetPage) {
      FPages->addTab(MakeSheet(), Q(Tsyohizei_fm::PageCaptions[page]));
      continue;
    }
    auto* grid = new TLibXGrid(FPages);
    // The window owns the data source while the grid gets a bare pointer to it, which the
    // destructor has to take back.
    FSources[size_t(page)] = std::make_unique<fw::TDataSource>();
    FSources[size_t(page)]->SetDataSet(FModel.Page(page));
    grid->SetDataSource(FSources[size_t(page)].get());
    std::vector<fw::TGridColumn> columns;
    for (const TTaxColumn& c : Tsyohizei_fm::Columns(page)) {
      // Amount columns are right-aligned; an empty alignment leaves the others at the grid's
      // default.
      columns.push_back({c.Field, c.Title, c.Width,
                         c.Amount ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment{}});
    }
    grid->SetColumns(columns);
    grid->SetReadOnly(true);
    grid->SetRowColor2(ROW_COLOR2);
    FGrids[size_t(page)] = grid;
    FPages->addTab(grid, Q(Tsyohizei_fm::PageCaptions[page]));
  }
  // Connected only after the tabs are added: QTabWidget emits currentChanged for its first tab,
  // and PageChanged would then run before the model has been shown.
  connect(FPages, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); });
  layout->addWidget(FPages, 1);
  resize(1024, 710);
}

// The members, FSources among them, are destroyed before the base class deletes the child widgets.
// Grids still attached would hold pointers to sources that no longer exist.
TSyohizeiFmWindow::~TSyohizeiFmWindow() {
  for (TLibXGrid* grid : FGrids) {
    if (grid != nullptr) grid->SetDataSource(nullptr);
  }
}

// Builds the sheet's widgets without any values and registers them by name in FFields and
// FCaptions. ShowSheet later goes through both maps, so a new field needs only a name that the
// model knows.
QWidget* TSyohizeiFmWindow::MakeSheet() {
  auto* sheet = new QWidget(FPages);
  auto* grid = new QGridLayout(sheet);
  const auto field = [&](const std::string& name) {
    auto* edit = new QLineEdit(sheet);
    edit->setObjectName(Q(name));
    edit->setReadOnly(true);
    // The fields only display results, so they are left out of the tab order as well as being
    // read-only.
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    edit->setMinimumWidth(120);
    FFields[name] = edit;
    return edit;
  };
  const auto label = [&](const char* text) { return new QLabel(Q(text), sheet); };

  // The base data.
  auto* base = new QGroupBox(Q("売上及び特定収入・仕入"), sheet);
  auto* baseGrid = new QGridLayout(base);
  const std::pair<const char*, const char*> baseRows[] = {
      {"aa0", "(0) 非課税売上"},   {"aa1", "(1) 課税売上"},     {"aa1a", "(1b) 課税売上(税抜)"},
      {"aa7", "(2) 課税個別対応"}, {"aa3", "(3) 使途特定収入"}, {"aa4", "(4) 使途不特定収入"},
      {"bb1", "(5) 課税仕入"},     {"bb6", "(6) 課税個別対応"}};
  int row = 0;
  for (const auto& [name, text] : baseRows) {
    baseGrid->addWidget(new QLabel(Q(text), base), row, 0);
    baseGrid->addWidget(field(name), row, 1);
    ++row;
  }
  grid->addWidget(base, 0, 0);

  // The ratios: value, numerator and denominator.
  auto* ratios = new QGroupBox(Q("課税売上割合・特定収入割合・調整割合"), sheet);
  auto* ratioGrid = new QGridLayout(ratios);
  const char* const ratioCaptions[3] = {"課税売上割合(X) ", "特定収入割合(Y) ", "調整割合(Z) "};
  for (int r = 0; r < 3; ++r) {
    ratioGrid->addWidget(new QLabel(Q(ratioCaptions[r]), ratios), r, 0);
    for (int c = 0; c < 3; ++c) {
      // Numbers the fields row by row from E1 to E9: the denominator of the second ratio is 1 * 3
      // + 2 + 1 = E6. They take the grid columns 1, 3 and 5, which leaves 2 and 4 for the signs
      // between them.
      ratioGrid->addWidget(field("E" + std::to_string(r * 3 + c + 1)), r, 1 + c * 2);
      if (c < 2) ratioGrid->addWidget(new QLabel(Q(c == 0 ? "% =" : "/"), ratios), r, 2 + c * 2);
    }
  }
  for (int k = 0; k < 3; ++k) {
    ratioGrid->addWidget(new QLabel(Q(Tsyohizei_fm::Notes[k]), ratios), 3 + k, 0, 1, 6);
  }
  grid->addWidget(ratios, 0, 1);

  // The tax: base, the method's panel, the results.
  auto* tax = new QGroupBox(Q("納税額の計算"), sheet);
  auto* taxLayout = new QVBoxLayout(tax);
  FMethod = new TRadioGroup(Q(Tsyohizei_fm::MethodCaption),
                            {Tsyohizei_fm::MethodItems[0], Tsyohizei_fm::MethodItems[1]}, tax);
  FMethod->SetItemIndex(0);
  // The model is switched before ShowSheet runs, because texts, tints and the visible panel are
  // all read back from it.
  connect(FMethod->Buttons(), &QButtonGroup::idClicked, this, [this] {
    FModel.SetMethod(FMethod->ItemIndex());
    ShowSheet();
  });
  taxLayout->addWidget(FMethod);
  auto* baseRow = new QHBoxLayout;
  baseRow->addWidget(label(Tsyohizei_fm::BaseCaption));
  baseRow->addStretch();
  baseRow->addWidget(field("F10"));
  taxLayout->addLayout(baseRow);
  // Lays out one line per name with the caption in column 0 and the field in column 2. Column 1
  // stays free for the formulas that method A adds below.
  const auto panel = [&](const std::vector<const char*>& names) {
    auto* box = new QWidget(tax);
    auto* g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    int r = 0;
    for (const char* name : names) {
      auto* caption = new QLabel(box);
      FCaptions[name] = caption;
      g->addWidget(caption, r, 0);
      g->addWidget(field(name), r, 2);
      ++r;
    }
    return box;
  };
  // Both panels are built once and kept; ShowSheet shows one and hides the other according to the
  // method.
  FPanelA = panel({"F11", "F12", "F13", "F14", "F15"});
  FPanelB = panel({"E11", "E12", "E12a", "E12b", "E13", "E13a", "E13b", "E14", "E15"});
  for (size_t k = 0; k < FFormulas.size(); ++k) FFormulas[k] = new QLabel(tax);
  // The formula of ①, ②, ③ and ④ beside their lines of method A.
  auto* panelAGrid = static_cast<QGridLayout*>(FPanelA->layout());
  // Adding the labels to this layout moves them from the tax box into panel A, so they disappear
  // along with it. Rows 0 to 3 are F11 to F14; F15 gets no formula.
  for (int k = 0; k < 4; ++k) panelAGrid->addWidget(FFormulas[size_t(k)], k, 1);
  taxLayout->addWidget(FPanelA);
  taxLayout->addWidget(FPanelB);
  auto* results = new QGridLayout;
  int r = 0;
  for (const char* name : {"E21", "E22", "E23"}) {
    auto* caption = new QLabel(tax);
    FCaptions[name] = caption;
    results->addWidget(caption, r, 0);
    results->addWidget(field(name), r, 1);
    ++r;
  }
  results->setColumnStretch(0, 1);
  taxLayout->addLayout(results);
  grid->addWidget(tax, 1, 0, 1, 2);
  // The empty third row takes up spare height, so the boxes stay together at the top when the
  // window grows.
  grid->setRowStretch(2, 1);
  return sheet;
}

// Returns null for an unknown name; looking it up with operator[] would add an empty entry that
// ShowSheet would then dereference.
QLineEdit* TSyohizeiFmWindow::Field(const std::string& name) const {
  const auto it = FFields.find(name);
  return it == FFields.end() ? nullptr : it->second;
}

QLabel* TSyohizeiFmWindow::Caption(const std::string& name) const {
  const auto it = FCaptions.find(name);
  return it == FCaptions.end() ? nullptr : it->second;
}

void TSyohizeiFmWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt also sends show events when a minimised window is restored. The flag limits the model's
  // FormShow to once per opening, and done() resets it for the next one.
  if (FShown) return;
  FShown = true;
  Guarded([this] { FModel.FormShow(); });
  // The model may have chosen a method in FormShow, so the radio group follows it and not the
  // preset of the constructor.
  FMethod->SetItemIndex(FModel.Method());
  FPages->setCurrentIndex(Tsyohizei_fm::SheetPage);
  // Called directly because setCurrentIndex emits no signal when the sheet is already the current
  // page, and the Excel button would then stay visible.
  PageChanged(Tsyohizei_fm::SheetPage);
  ShowSheet();
}

void TSyohizeiFmWindow::ShowSheet() {
  for (auto& [name, edit] : FFields) {
    edit->setText(Q(FModel.FieldText(name)));
    QPalette palette = edit->palette();
    switch (FModel.Tint(name)) {
      case TFieldTint::Grey:
        palette.setColor(QPalette::Base, ColorOf(GREY_COLOR));
        break;
      case TFieldTint::Yellow:
        palette.setColor(QPalette::Base, ColorOf(YELLOW_COLOR));
        break;
      case TFieldTint::None:
        // Takes the window's own base colour, so a field that was tinted before loses the tint
        // when the model no longer asks for one.
        palette.setColor(QPalette::Base, QWidget::palette().color(QPalette::Base));
        break;
    }
    edit->setPalette(palette);
  }
  for (auto& [name, caption] : FCaptions) caption->setText(Q(FModel.LineCaption(name)));
  const std::array<std::string, 4> formulas = FModel.FormulaCaptions();
  for (size_t k = 0; k < formulas.size(); ++k) FFormulas[k]->setText(Q(formulas[k]));
  const bool methodB = FModel.Method() == 1;
  FPanelA->setVisible(!methodB);
  FPanelB->setVisible(methodB);
}

void TSyohizeiFmWindow::PageChanged(int page) {
  // The sheet has no grid to copy, so the Excel button is offered only on the other pages.
  FExcel->setVisible(page != Tsyohizei_fm::SheetPage);
  PreparePage(page);
}

// Has the model build its lists if the page is one of the two that need them and they are still
// owed. It can be called before every use of a page, as it returns at once when there is nothing
// to do.
void TSyohizeiFmWindow::PreparePage(int page) {
  if (page != Tsyohizei_fm::DetailPage && page != Tsyohizei_fm::TaxedPage) return;
  if (!FModel.ListsOwed()) return;
  fw::TQtProgressWindow gauge(this);
  gauge.Open(LIST_PROGRESS_CAPTION, nullptr);
  Guarded([&] {
    FModel.PreparePage(page, [&gauge](int32_t position, int32_t maximum) {
      gauge.SetMax(maximum);
      gauge.SetPosition(position);
      // The lists are built on the window's own thread, so events have to be processed here for
      // the gauge to repaint.
      gauge.ProcessMessages();
    });
  });
  gauge.Close();
}

void TSyohizeiFmWindow::Print() {
  const int page = FPages->currentIndex();
  // The current page may still lack its list, and MakeTaxPrint reads from the same model, so the
  // list is built first.
  PreparePage(page);
  Guarded([&] {
    std::unique_ptr<TTaxPrint> print = MakeTaxPrint(FModel, page);
    // The print is destroyed when this block ends, so a replacement for OnPrint must finish with
    // it before returning.
    OnPrint(*print, Q(Tsyohizei_fm::PrintTitles[page]));
  });
}

void TSyohizeiFmWindow::done(int result) {
  // Closes the model while the window still exists; a later show event then opens it again through
  // FormShow.
  Guarded([this] { FModel.FormClose(); });
  FShown = false;
  QDialog::done(result);
}

}  // namespace app::reports::tax
