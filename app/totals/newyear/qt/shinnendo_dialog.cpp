/*
 * Builds the new-year dialog's widgets in code and ties them to the TShinnendo model it is given
 * by reference. The constructor lays out the fields, points the model's OnProgress at the gauge
 * and ends with Activate(), which fills the fields from the model. A click on the execute button
 * hands the path and the three date numbers to FModel.Execute(), and its progress calls come back
 * into the gauge. The model must outlive the dialog, because the destructor still writes to it.
 */
#include "app/totals/newyear/qt/shinnendo_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>

#include "app/controls/lib_mail.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/newyear/new_year.h"
#include "platform/rtl/date_time.h"

namespace app::totals::newyear {

namespace {

QLabel* Text(const char* text, QWidget* parent) {
  return new QLabel(QString::fromUtf8(text), parent);
}

}  // namespace

TShinnendoDialog::TShinnendoDialog(TShinnendo& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setObjectName(QStringLiteral("Shinnendo"));
  auto* layout = new QVBoxLayout(this);
  auto* banner = Text("新年度更新処理", this);
  QFont bannerFont = banner->font();
  // The font may be set in pixels (pointSize() is then -1).
  if (bannerFont.pointSize() > 0) {
    // Integer arithmetic drops the half: 9 points become 13.
    bannerFont.setPointSize(bannerFont.pointSize() * 3 / 2);
  } else {
    bannerFont.setPixelSize(bannerFont.pixelSize() * 3 / 2);
  }
  bannerFont.setBold(true);
  banner->setFont(bannerFont);
  layout->addWidget(banner);
  layout->addWidget(Text("すべての部門（経理区分）が同時に新年度更新処理されます。", this));

  auto* grid = new QGridLayout;
  grid->addWidget(Text("前年度", this), 0, 0);
  grid->addWidget(Text("データパス名", this), 0, 1);
  FOldFolder = new QLabel(this);
  FOldFolder->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(FOldFolder, 0, 2);
  grid->addWidget(Text("↓", this), 1, 2, Qt::AlignHCenter);
  grid->addWidget(Text("新年度", this), 2, 0);
  grid->addWidget(Text("新年度のデータパス名を入れてください。", this), 2, 1, 1, 2);
  FPath = new QLineEdit(this);
  FPath->setMinimumWidth(460);
  grid->addWidget(FPath, 3, 1, 1, 2);
  layout->addLayout(grid);

  layout->addWidget(Text("会計期末期日（前年度会計と新年度会計の境になる期日）", this));
  auto* date = new QHBoxLayout;
  // The ranges bound each field on its own; whether the three numbers make a real date is not
  // checked here.
  const int ranges[3][2] = {{1, 2999}, {1, 12}, {1, 31}};
  const char* units[3] = {"年", "月", "日"};
  for (size_t i = 0; i < 3; ++i) {
    // The index order year, month, day is relied on by DateField(), Activate() and ExecuteClick().
    FDate[i] = new QSpinBox(this);
    FDate[i]->setRange(ranges[i][0], ranges[i][1]);
    FDate[i]->setAlignment(Qt::AlignRight);
    FDate[i]->setMinimumWidth(i == 0 ? 80 : 56);
    date->addWidget(FDate[i]);
    date->addWidget(Text(units[i], this));
  }
  date->addStretch();
  layout->addLayout(date);
  for (const char* note : {"会計期末の正しい期日が自動的に出ますが、もし違って",
                           "いる場合はこの処理を中断して、会計期首期日や会計の",
                           "選択をもう一度、確認してください。"}) {
    layout->addWidget(Text(note, this));
  }

  auto* progress = new QHBoxLayout;
  FGauge = new QProgressBar(this);
  // A range of 0 to 0 would make Qt show a moving busy bar, so the idle gauge gets 0 to 1 and
  // stands empty.
  FGauge->setRange(0, 1);
  FGauge->setValue(0);
  FDepartment = new QLabel(this);
  FDepartment->setMinimumWidth(48);
  FDepartment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progress->addWidget(FGauge, 1);
  progress->addWidget(FDepartment);
  layout->addLayout(progress);

  auto* buttons = new QHBoxLayout;
  FHelp = new TClickLabel(QString::fromUtf8("説明はここをダブルクリック"), this);
  FHelp->OnDoubleClick = [] {
    TLibMail mail;
    mail.SetHomePageAddress(std::string(HELP_SITE) + "Manual/shinnendo.pdf");
    mail.GoHomePage();
  };
  FExecute = new QPushButton(QString::fromUtf8("実    行"), this);
  FCancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  // In a QDialog push buttons are auto-default, so Enter in the path field would press one of
  // them; turned off here for both.
  FExecute->setAutoDefault(false);
  FCancel->setAutoDefault(false);
  buttons->addWidget(FHelp);
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(FCancel);
  layout->addLayout(buttons);
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

  // FModel.Execute() keeps the event loop waiting, so processEvents() is what lets the gauge
  // repaint. It delivers clicks as well, which is why ExecuteClick() disables both buttons
  // beforehand.
  FModel.OnProgress = [this](const TNewYearProgress& p) {
    FGauge->setRange(0, std::max(1, p.Max));
    FGauge->setValue(p.Position);
    FDepartment->setText(p.Department > 0 ? QString::number(p.Department) : QString());
    QCoreApplication::processEvents();
  };
  Activate();
}

// The callback captures this, so it is cleared before a model that lives on could call into a
// destroyed dialog.
TShinnendoDialog::~TShinnendoDialog() { FModel.OnProgress = nullptr; }

void TShinnendoDialog::Activate() {
  setWindowTitle(ToQ(FModel.Caption()));
  FOldFolder->setText(ToQ(FModel.CurrentFolder()));
  FPath->setText(ToQ(FModel.CurrentFolder()));
  const rtl::TDateTime last = FModel.ProposedLastDay();
  // A proposal of 0 means no date: the fields then keep their values, which in a new dialog are
  // the minimums, 1, 1 and 1.
  if (last != 0) {
    uint16_t year = 0, month = 0, day = 0;
    rtl::DecodeDate(last, year, month, day);
    FDate[0]->setValue(year);
    FDate[1]->setValue(month);
    FDate[2]->setValue(day);
  }
  FPath->setFocus();
}

// If Execute() throws, the assignment is not reached and FCompleted keeps its earlier value. The
// buttons are not enabled again, so a dialog object serves for one run.
void TShinnendoDialog::ExecuteClick() {
  FExecute->setEnabled(false);
  FCancel->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Guarded([this] {
    FCompleted = FModel.Execute(FromQ(FPath->text()), FDate[0]->value(), FDate[1]->value(),
                                FDate[2]->value());
  });
  // Qt keeps override cursors on a stack for the whole application, so each set needs its own
  // restore.
  QApplication::restoreOverrideCursor();
  accept();
}

}  // namespace app::totals::newyear
