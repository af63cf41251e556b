#pragma once
// TLibEdit: the single-line edit every form uses for amounts, codes, names
// and dates. The behaviour lives in TLibEditModel; this widget keeps the
// model's text and caret in step with the line edit, hands it the keys,
// carries out its focus moves and paints the formatted text while it does
// not have the focus.

#include <QColor>
#include <QLineEdit>
#include <string>

#include "app/controls/lib_edit_model.h"
#include "app/controls/lib_navigation.h"

namespace app {

class TLibEdit : public QLineEdit {
public:
  explicit TLibEdit(QWidget* parent = nullptr);
  ~TLibEdit() override;

  TLibEditModel& Model() noexcept { return FModel; }

  // Properties that the widget mirrors (alignment, length, read-only).
  void SetEditType(TEditType type);
  TEditType EditType() const noexcept { return FModel.EditType(); }
  void SetUsingText(std::string picture);
  void SetMaxLength(int value);
  void SetReadOnly(bool value);
  void SetAlignment(TAlignment value);
  void SetImeMode(TImeMode value);
  // Background while focused, and otherwise.
  void SetEnterColor(const QColor& color) { FEnterColor = color; }
  void SetColor(const QColor& color);

  void SetTabStopEnter(QWidget* target) { FNavigation.SetTabStopEnter(target); }
  void SetTabStopUp(QWidget* target) { FNavigation.SetTabStopUp(target); }
  void SetTabStopDown(QWidget* target) { FNavigation.SetTabStopDown(target); }

  // The text as forms set and read it (UTF-8).
  void SetValue(const std::string& text);
  std::string Value() const { return FModel.Text(); }
  std::string ExitText() { return FModel.ExitText(); }
  double ExitValue() { return FModel.ExitValue(); }
  int32_t ExitInteger() { return FModel.ExitInteger(); }
  // What the control shows without the focus.
  const std::string& ShownText() const noexcept { return FShown; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void SyncCaret();
  void ShowModelText();
  void ApplyModelState();
  void RefreshShown();
  void PaintUnfocused();
  void PaintBlockCaret();
  bool HandleNavigationKey(QKeyEvent* event);

  TLibEditModel FModel;
  TLibNavigation FNavigation;
  QColor FEnterColor;
  QColor FColor;
  std::string FShown;
  bool FSyncing = false;
};

}  // namespace app
