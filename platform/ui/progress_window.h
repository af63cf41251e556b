#pragma once
// The progress window of the long grid copies: a bar, a label and, when the
// caller can stop, a "キャンセル" button. The interface lets the copies run
// headless in tests; TQtProgressWindow is the window of the program.

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace fw {

class TProgressWindow {
public:
  virtual ~TProgressWindow() = default;
  // Shows the window with `caption`; `onCancel` (when set) gets a Cancel
  // button that calls it. The label starts empty, the bar at 0 of 100.
  virtual void Open(const std::string& caption, std::function<void()> onCancel) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetPosition(int position) = 0;
  virtual int Position() const = 0;
  void Step() { SetPosition(Position() + 1); }
  virtual void SetLabel(const std::string& text) = 0;
  // Lets pending events run: the only moment the Cancel button can act.
  virtual void ProcessMessages() = 0;
  // Frees the window and gives the parent form back; harmless when closed.
  virtual void Close() = 0;
};

// Closes a progress window on every exit of the scope that opened it.
class TProgressCloser {
public:
  explicit TProgressCloser(TProgressWindow& window) noexcept : FWindow(window) {}
  ~TProgressCloser() { FWindow.Close(); }
  TProgressCloser(const TProgressCloser&) = delete;
  TProgressCloser& operator=(const TProgressCloser&) = delete;

private:
  TProgressWindow& FWindow;
};

// A stay-on-top dialog of 200 x 110 pixels centred on the screen, without
// title-bar buttons. The parent's window is disabled while it is open, so
// only the Cancel button can act, and enabled and raised again on Close.
class TQtProgressWindow : public TProgressWindow {
public:
  explicit TQtProgressWindow(QWidget* parent);
  ~TQtProgressWindow() override;

  void Open(const std::string& caption, std::function<void()> onCancel) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  int Position() const override;
  void SetLabel(const std::string& text) override;
  void ProcessMessages() override;
  void Close() override;

  // The dialog while open (null otherwise), for tests.
  QDialog* Dialog() const noexcept { return FDialog.get(); }

private:
  QWidget* FParent;  // not owned; may be null
  std::unique_ptr<QDialog> FDialog;
  QProgressBar* FBar = nullptr;  // owned by the dialog
  QLabel* FLabel = nullptr;      // owned by the dialog
  std::function<void()> FOnCancel;
};

}  // namespace fw
