/*
 * Shows the stored settings in one form and writes them back when it closes. The constructor
 * builds the widgets, lets FModel load its values and copies them over; done() copies them the
 * other way and closes only if the model stored them. Seal pictures take another path: a load or
 * delete click goes to the model at once, and ShowSeal() redraws from the model's bytes.
 */
#include "app/shell/dialogs/head_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/controls/lib_mail.h"
#include "app/shell/app_state.h"
#include "app/shell/data_module.h"

namespace app {

namespace {

constexpr int SEAL_SIZE = 64;
// Indexed by seal number less one, so Thead::SealCount may not exceed the five digits here.
constexpr const char* FULL_DIGITS[] = {"１", "２", "３", "４", "５"};

TClickLabel* HelpLabel(const char* text, QWidget* parent) {
  auto* label = new TClickLabel(QString::fromUtf8(text), parent);
  label->setStyleSheet(QStringLiteral("color: #0000c0;"));
  return label;
}

}  // namespace

// The order matters: all widgets must exist before the values are copied into them, and FormShow()
// must run before the model's fields are read.
TheadDialog::TheadDialog(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FModel(dm, sink) {
  setWindowTitle(QString::fromUtf8("初期設定１"));
  auto* layout = new QHBoxLayout(this);

  // Left: the fiscal start and the seals.
  auto* left = new QGridLayout;
  layout->addLayout(left, 3);
  FKisyuLabel = new TClickLabel(QString::fromUtf8("会計期首"), this);
  FKisyu = new QLineEdit(this);
  FKisyu->setMaximumWidth(140);
  left->addWidget(FKisyuLabel, 0, 0);
  left->addWidget(FKisyu, 0, 1, 1, 2);
  for (int n = 1; n <= Thead::SealCount; ++n) {
    // Seals are numbered from 1 in the model and the grid rows, while the arrays start at 0. The
    // first caption becomes "職印１(5文字)"; the others end with the digit.
    const size_t i = size_t(n - 1);
    const std::string caption = std::string("職印") + FULL_DIGITS[i] + (n == 1 ? "(5文字)" : "");
    left->addWidget(new QLabel(ToQ(caption), this), n, 0);
    FSealTexts[i] = new QLineEdit(this);
    FSealTexts[i]->setMaxLength(12);
    left->addWidget(FSealTexts[i], n, 1);
    FSealImages[i] = new QLabel(this);
    FSealImages[i]->setFixedSize(SEAL_SIZE, SEAL_SIZE);
    FSealImages[i]->setFrameShape(QFrame::Box);
    FSealImages[i]->setAlignment(Qt::AlignCenter);
    left->addWidget(FSealImages[i], n, 2);
    FLoad[i] = new QPushButton(QString::fromUtf8("読込"), this);
    FDelete[i] = new QPushButton(QString::fromUtf8("削除"), this);
    left->addWidget(FLoad[i], n, 3);
    left->addWidget(FDelete[i], n, 4);
    // n is captured by value because the click comes long after the loop has ended.
    connect(FLoad[i], &QPushButton::clicked, this, [this, n] { LoadClick(n); });
    connect(FDelete[i], &QPushButton::clicked, this, [this, n] { DeleteClick(n); });
  }
  auto* sealHelp =
      new QLabel(QString::fromUtf8(SealHelpText).replace(QStringLiteral("\r\n"), "\n"), this);
  left->addWidget(sealHelp, Thead::SealCount + 1, 0, 1, 5);
  left->setRowStretch(Thead::SealCount + 2, 1);

  // Right: the options and the passwords.
  auto* right = new QVBoxLayout;
  layout->addLayout(right, 2);
  FCalendar = new TRadioGroup(QString::fromUtf8("帳票の日付表示"), {"和暦表示", "西暦表示"}, this);
  right->addWidget(FCalendar);
  FTax = new TRadioGroup(QString::fromUtf8("消費税計算"), {"本則計算", "簡易計算", "しない"}, this);
  right->addWidget(FTax);
  FTaxHelp = HelpLabel("消費税計算の説明はここをダブルクリック", this);
  right->addWidget(FTaxHelp);
  FElimination = new TRadioGroup(QString::fromUtf8("内部取引消去"),
                                 {"①　仕訳時にチェックのみで相手部門を特定しない",
                                  "②　仕訳時に相手部門を特定(画面の解像度1280以上)",
                                  "③　○○区分間のみを自動で内部取引消去する【推奨】"},
                                 this);
  right->addWidget(FElimination);
  FEliminationHelp = HelpLabel("内部取引消去の説明はここをダブルクリック", this);
  right->addWidget(FEliminationHelp);
  FLines = new TRadioGroup(QString::fromUtf8("1頁の最大仕訳数"), {"20仕訳", "99仕訳"}, this);
  right->addWidget(FLines);
  FLinesLabel = new TClickLabel(QString(), this);
  FLinesLabel->setMinimumHeight(16);
  right->addWidget(FLinesLabel);
  auto* passwords = new QGridLayout;
  passwords->addWidget(new QLabel(QString::fromUtf8("ユーザーパスワード（4桁の数値）"), this), 0,
                       0);
  FUserPassword = new QLineEdit(this);
  FUserPassword->setMaximumWidth(100);
  passwords->addWidget(FUserPassword, 0, 1);
  passwords->addWidget(new QLabel(QString::fromUtf8("見るだけパスワード（5桁の数値）"), this), 1,
                       0);
  FViewPassword = new QLineEdit(this);
  FViewPassword->setMaximumWidth(100);
  passwords->addWidget(FViewPassword, 1, 1);
  right->addLayout(passwords);
  right->addStretch();
  auto* buttons = new QHBoxLayout;
  FClose = new QPushButton(QString::fromUtf8("閉じる"), this);
  buttons->addStretch();
  buttons->addWidget(FClose);
  right->addLayout(buttons);
  // Qt would otherwise let Enter in a line edit press an auto-default button, such as the first
  // load button.
  for (QPushButton* button : FLoad) button->setAutoDefault(false);
  for (QPushButton* button : FDelete) button->setAutoDefault(false);
  FClose->setAutoDefault(false);
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);

  // Show: the stored settings; the hidden options stay hidden.
  FModel.FormShow();
  FKisyu->setText(ToQ(FModel.KisyuText));
  for (int n = 1; n <= Thead::SealCount; ++n) {
    FSealTexts[size_t(n - 1)]->setText(ToQ(FModel.SealTexts[size_t(n - 1)]));
    ShowSeal(n);
  }
  FCalendar->SetItemIndex(FModel.Calendar);
  FTax->SetItemIndex(FModel.TaxMethod);
  FElimination->SetItemIndex(FModel.Elimination);
  FLines->SetItemIndex(FModel.LinesPerSlip);
  FUserPassword->setText(ToQ(FModel.UserPassword));
  FViewPassword->setText(ToQ(FModel.ViewPassword));
  // The hidden groups keep the index just loaded, so done() hands the same values back to the
  // model unless they are changed.
  FElimination->hide();
  FEliminationHelp->hide();
  FLines->hide();
  resize(852, 600);
  setWindowTitle(ToQ("データパス名【" + dm.State().DataPathName + "】"));
  FKisyu->setFocus();

  // The label has an effect only after ShowLines() has brought the group up; while it is hidden, a
  // double-click changes nothing.
  FKisyuLabel->OnDoubleClick = [this] {
    if (!FLines->isHidden()) FLines->setEnabled(true);
  };
  FLinesLabel->OnDoubleClick = [this] { ShowLines(); };
  FTaxHelp->OnDoubleClick = [this] { OpenHelp("help/syohizei.html"); };
  FEliminationHelp->OnDoubleClick = [this] { OpenHelp("help/naibutorihiki.html"); };
}

void TheadDialog::ShowSeal(int n) {
  const std::vector<uint8_t>& bytes = FModel.Seal(n);
  QPixmap picture;
  // Empty or unreadable bytes leave the picture null, and the label is then cleared so that no
  // earlier seal remains on it.
  if (!bytes.empty()) picture.loadFromData(bytes.data(), uint(bytes.size()), "BMP");
  QLabel* image = FSealImages[size_t(n - 1)];
  if (picture.isNull()) {
    image->clear();
  } else {
    // Two pixels less leave room for the frame on both sides. The proportions are kept: a seal of
    // 100 by 50 is drawn 62 by 31.
    image->setPixmap(picture.scaled(SEAL_SIZE - 2, SEAL_SIZE - 2, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation));
  }
}

void TheadDialog::LoadClick(int n) {
  const std::string file = ChooseBitmap(this);
  if (file.empty()) return;
  // A false result leaves the picture on the screen as it was.
  if (FModel.LoadSeal(n, file)) ShowSeal(n);
}

void TheadDialog::DeleteClick(int n) {
  if (FModel.DeleteSeal(n)) ShowSeal(n);
}

// The group is shown in any case; the model's answer decides only whether it can be changed.
void TheadDialog::ShowLines() {
  FLines->show();
  FLines->setEnabled(FModel.ShowLinesPerSlip());
}

void TheadDialog::OpenHelp(const char* page) {
  TLibMail mail;
  // HELP_SITE ends in a slash, so page must not begin with one.
  mail.SetHomePageAddress(std::string(HELP_SITE) + page);
  mail.GoHomePage();
}

// Accepting and rejecting both come through here, so leaving with Escape stores the fields just as
// the close button does.
void TheadDialog::done(int result) {
  FModel.KisyuText = FromQ(FKisyu->text());
  for (int n = 1; n <= Thead::SealCount; ++n) {
    FModel.SealTexts[size_t(n - 1)] = FromQ(FSealTexts[size_t(n - 1)]->text());
  }
  FModel.Calendar = FCalendar->ItemIndex();
  FModel.TaxMethod = FTax->ItemIndex();
  FModel.Elimination = FElimination->ItemIndex();
  FModel.LinesPerSlip = FLines->ItemIndex();
  FModel.UserPassword = FromQ(FUserPassword->text());
  FModel.ViewPassword = FromQ(FViewPassword->text());
  // Stays false when FormClose() throws or refuses. The dialog then remains open with everything
  // typed still in its fields.
  bool stored = false;
  Guarded([&] { stored = FModel.FormClose(); });
  if (stored) QDialog::done(result);
}

}  // namespace app
