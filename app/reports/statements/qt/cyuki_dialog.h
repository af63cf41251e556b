#pragma once
// TCyukiDialog: the footnote editor ("cyuki"): a heading, a Mincho text box
// and a close button. It starts from the department's footnote (or the
// program folder's template) and saves the text whenever it is closed;
// when the save fails it says why and stays open with the text.
//
// Use: `TCyukiDialog editor(footnote, sink); editor.exec();`

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace fw {
class TMessageSink;
}

namespace app::reports {

class TFootnote;

class TCyukiDialog : public QDialog {
public:
  TCyukiDialog(const TFootnote& footnote, fw::TMessageSink& sink, QWidget* parent = nullptr);

  QLabel* Heading() const noexcept { return FHeading; }
  QPlainTextEdit* Memo() const noexcept { return FMemo1; }
  QPushButton* CloseButton() const noexcept { return FClose; }

  void done(int result) override;

private:
  const TFootnote& FFootnote;
  fw::TMessageSink& FSink;
  QLabel* FHeading;
  QPlainTextEdit* FMemo1;
  QPushButton* FClose;
};

}  // namespace app::reports
