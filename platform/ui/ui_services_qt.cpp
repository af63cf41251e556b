/*
 * Puts the desktop services onto Qt. A message box is built from a table of captions and roles and
 * run modally, and the pressed widget is mapped back to its answer. The opener turns its text into
 * a URL and refuses it, before the desktop is asked, if no scheme results. Both focus moves share
 * one search of the tab chain and differ in direction and focus reason.
 */
#include "platform/ui/ui_services_qt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace fw {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QMessageBox::Icon IconOf(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Information:
      return QMessageBox::Information;
    case TMsgKind::Warning:
      return QMessageBox::Warning;
    case TMsgKind::Error:
      return QMessageBox::Critical;
    case TMsgKind::Confirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

struct TButtonText {
  TMsgButton Button;
  QMessageBox::ButtonRole Role;
  const char* Caption;
};

// TMsgButton::None has no entry, so FindButton gives null for it and Show leaves it out. The role
// decides where the platform places a button, whatever order the caller lists.
constexpr TButtonText BUTTON_TEXTS[] = {
    {TMsgButton::Yes, QMessageBox::YesRole, "はい"},
    {TMsgButton::No, QMessageBox::NoRole, "いいえ"},
    {TMsgButton::Ok, QMessageBox::AcceptRole, "OK"},
    {TMsgButton::Cancel, QMessageBox::RejectRole, "キャンセル"},
};

const TButtonText* FindButton(TMsgButton button) {
  for (const TButtonText& entry : BUTTON_TEXTS) {
    if (entry.Button == button) return &entry;
  }
  return nullptr;
}

}  // namespace

TMsgButton TQtMessageSink::Show(const std::string& text, const std::string& caption, TMsgKind kind,
                                const std::vector<TMsgButton>& buttons) {
  QMessageBox box(IconOf(kind), ToQ(caption), ToQ(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  std::vector<std::pair<QAbstractButton*, TMsgButton>> added;
  for (TMsgButton button : buttons) {
    const TButtonText* entry = FindButton(button);
    if (entry == nullptr) continue;
    QPushButton* pushed = box.addButton(QString::fromUtf8(entry->Caption), entry->Role);
    added.emplace_back(pushed, button);
    // The first button added answers Enter: {Yes, No} makes "はい" the default.
    if (added.size() == 1) box.setDefaultButton(pushed);
  }
  if (added.empty()) {
    QPushButton* ok = box.addButton(QString::fromUtf8(FindButton(TMsgButton::Ok)->Caption),
                                    QMessageBox::AcceptRole);
    added.emplace_back(ok, TMsgButton::Ok);
  }
  box.exec();
  // Escape acts as a click on the button Qt takes for the escape button, such as a lone RejectRole
  // one: {Yes, No, Cancel} then returns Cancel.
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [widget, button] : added) {
    if (widget == clicked) return button;
  }
  return TMsgButton::None;
}

void TQtMessageSink::Beep() { QApplication::beep(); }

bool TQtOpener::Open(const std::string& pathOrUrl) {
  if (pathOrUrl.empty()) return false;
  const QString text = ToQ(pathOrUrl);
  // A local path (absolute, or an existing relative one) becomes a file URL;
  // anything with a scheme is an address as it stands.
  QUrl url;
  if (text.startsWith('/') || QFileInfo::exists(text)) {
    url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  } else {
    url = QUrl(text, QUrl::TolerantMode);
  }
  // A relative name that does not exist, such as "report", parses as a URL without a scheme and
  // ends here.
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

QWidget* NextFocusTarget(QWidget* from, bool forward) {
  if (from == nullptr) return nullptr;
  QWidget* window = from->window();
  QWidget* candidate = from;
  // The tab chain is a ring over the window's widgets; one round at most.
  for (;;) {
    candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (candidate == nullptr || candidate == from) return nullptr;
    if (candidate->window() != window) continue;
    if ((candidate->focusPolicy() & Qt::TabFocus) == 0) continue;
    // isVisibleTo asks whether the control would show along with its window, so the search also
    // works before the window is shown.
    if (!candidate->isVisibleTo(window) || !candidate->isEnabled()) continue;
    // A control with a proxy hands the focus on to another widget and would not hold it itself.
    if (candidate->focusProxy() != nullptr) continue;
    return candidate;
  }
}

void TQtFocusMover::Next(QWidget* from) {
  // The reason reaches the target's focus event; a QLineEdit, for one, selects its text on Tab.
  if (QWidget* target = NextFocusTarget(from, true)) target->setFocus(Qt::TabFocusReason);
}

void TQtFocusMover::Prior(QWidget* from) {
  if (QWidget* target = NextFocusTarget(from, false)) target->setFocus(Qt::BacktabFocusReason);
}

}  // namespace fw
