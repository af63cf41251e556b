#pragma once
// TInput3Window: the transfer-slip screen "振替仕訳入力". It owns the slip
// being edited, the entry page's keyboard rules and the page itself, with
// the pickers behind its fields as dialogs, and opens maximised.

#include <QDialog>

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
  inline static constexpr const char* CAPTION = "振替仕訳入力";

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

private:
  TSlipBuffer FBuffer;
  TSlipPickerDialogs FPickers;
  TSlipEntryModel FModel;
  TSlipEntryWidget* FEntry = nullptr;
};

}  // namespace app::journal
