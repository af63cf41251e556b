/*
 * Supplies the choosers, the error guard and the small widgets that the dialogs build on. The
 * choosers turn a cancelled Qt dialog into an empty string, and Guarded turns an exception into a
 * false result.
 */
#include "app/shell/dialogs/dialog_parts.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/dataset/component.h"

namespace app {

std::string BrowseFolder(QWidget* parent) {
  return FromQ(QFileDialog::getExistingDirectory(parent, QString::fromUtf8("フォルダ参照")));
}

std::string ChooseBitmapFile(QWidget* parent) {
  return FromQ(QFileDialog::getOpenFileName(parent, {}, {}, QStringLiteral("*.bmp")));
}

// Only exceptions derived from std::exception are caught; others still leave through the caller.
bool Guarded(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    fw::HandleException(error);
    return false;
  }
}

void TClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (OnDoubleClick) OnDoubleClick();
}

TRadioGroup::TRadioGroup(const QString& title, const std::vector<const char*>& items,
                         QWidget* parent)
    : QGroupBox(title, parent), FButtons(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  // Ids count from 0 in item order, so an id is also the item's index.
  int id = 0;
  for (const char* item : items) {
    auto* button = new QRadioButton(QString::fromUtf8(item), this);
    FButtons->addButton(button, id++);
    layout->addWidget(button);
  }
  SetItemIndex(0);
}

int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

// An index without a button falls back to the first: 7 in a group of three selects item 0. A group
// without items stays unchecked, and ItemIndex() is then -1.
void TRadioGroup::SetItemIndex(int index) {
  QAbstractButton* button = FButtons->button(index);
  if (button == nullptr) button = FButtons->button(0);
  if (button != nullptr) button->setChecked(true);
}

}  // namespace app
