#pragma once
// TInput3Window: the transfer-slip screen behind the main window's button
// "振替仕訳入力". It owns the slip being edited, the entry page's keyboard
// rules and the page itself, with the pickers behind its fields as dialogs,
// and opens maximised under the caption of the data folder. Esc does not
// close it: a slip being typed is not dropped by a stray key.

#include <QDialog>

class QPushButton;

#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/screens/slip_picker_dialogs.h"
#include "app/journal/slip_buffer.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

class TSlipEntryWidget;

class TInput3Window : public QDialog {
public:
  TInput3Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TInput3Window() override;

  // Sets the page up and shows the window maximised; false when the
  // journal cannot be opened (the reason has been shown) and the window
  // stays closed.
  bool Open();

  TSlipBuffer& Buffer() noexcept { return FBuffer; }
  TSlipPickerDialogs& Pickers() noexcept { return FPickers; }
  TSlipEntryWidget& Entry() const noexcept { return *FEntry; }

protected:
  // The page's options are kept however the window closes.
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  TSlipBuffer FBuffer;
  TSlipPickerDialogs FPickers;
  TSlipEntryModel FModel;
  TSlipEntryWidget* FEntry = nullptr;
  QPushButton* FTools = nullptr;
};

}  // namespace app::journal
