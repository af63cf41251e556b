#pragma once
// TInput3Window: the transfer-slip screen behind the main window's button
// "振替仕訳入力". It owns the slip being edited, the entry page's keyboard
// rules and the page itself, with the pickers behind its fields as dialogs,
// and opens maximised under the caption of the data folder. Esc does not
// close it: a slip being typed is not dropped by a stray key.

#include <QDialog>
#include <array>
#include <functional>
#include <string>

class QPushButton;

#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/screens/slip_picker_dialogs.h"
#include "app/journal/slip_buffer.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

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

  // The print buttons: "単票印刷" (the slip on screen, correction mode
  // only), "伝票印刷" (a range of slips) and "日記帳印刷" (the journal
  // book). Each opens its print dialog and afterwards puts the screen's
  // department and slip back.
  QPushButton* SinglePrintButton() const noexcept { return FSinglePrint; }
  QPushButton* SlipPrintButton() const noexcept { return FSlipPrint; }
  QPushButton* JournalBookButton() const noexcept { return FJournalBook; }
  void PrintSingleSlip();
  void PrintSlips();
  void PrintJournalBook();
  // Runs a print dialog modally; tests drive it instead.
  std::function<void(QDialog& dialog)> RunPrintDialog = [](QDialog& dialog) { dialog.exec(); };

  // The second panel beside the print buttons: "補助作業" (greyed until
  // the slip tools exist), "雛型登録" / "雛型読出", the slip list's
  // navigator (first, prior, next, last), close, and the help label.
  QPushButton* ToolsButton() const noexcept { return FTools; }
  QPushButton* TemplateButton() const noexcept { return FTemplate; }
  enum class TListMove { First, Prior, Next, Last };
  QPushButton* NavigatorButton(TListMove move) const noexcept {
    return FNavigator[static_cast<size_t>(move)];
  }
  QLabel* HelpLabel() const noexcept { return FHelp; }
  // The navigator: in new-slip mode it starts from the last slip; the slip
  // it reaches is shown in correction mode.
  void MoveInList(TListMove move);
  // "雛型登録" in correction mode, "雛型読出" in new-slip mode: the
  // pattern dialog; a pattern read refills the new slip's lines.
  void OpenTemplates();
  // Runs the pattern dialog modally; tests drive it instead.
  std::function<void(QDialog& dialog)> RunTemplateDialog = [](QDialog& dialog) { dialog.exec(); };
  // The journal examples' document: asks, then opens HelpHost +
  // "/Manual/Orvik_shiwake.pdf"; without a host it says so.
  void ShowHelp();
  std::string HelpHost;

protected:
  // The page's options are kept however the window closes.
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // An unsaved new slip is offered for saving first; false when it was
  // to be saved and could not be.
  bool SaveFirst();
  void RestoreScreen(int32_t slip);
  void BuildSecondPanel(QHBoxLayout& bar);
  // Shows the template button's caption and hint for the mode.
  void RefreshPanel();
  bool eventFilter(QObject* watched, QEvent* event) override;

  TSlipBuffer FBuffer;
  TSlipPickerDialogs FPickers;
  TSlipEntryModel FModel;
  TSlipEntryWidget* FEntry = nullptr;
  QPushButton* FSinglePrint = nullptr;
  QPushButton* FSlipPrint = nullptr;
  QPushButton* FJournalBook = nullptr;
  QPushButton* FTools = nullptr;
  QPushButton* FTemplate = nullptr;
  std::array<QPushButton*, 4> FNavigator{};
  QLabel* FHelp = nullptr;
};

}  // namespace app::journal
