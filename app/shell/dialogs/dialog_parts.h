#pragma once
// What the dialogs of the shell share: the text conversions, the
// folder-browse and file-open choosers (replaceable, so tests choose
// without a desktop), a label that answers a double-click, the addresses
// of the maker's help pages and a titled group of exclusive options.

#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QWidget;

namespace app {

inline QString ToQ(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQ(const QString& text) { return text.toStdString(); }

// Chooses a folder or a file; empty when the user cancelled.
using TChooser = std::function<std::string(QWidget* parent)>;
// The folder-browse dialog "フォルダ参照".
std::string BrowseFolder(QWidget* parent);
// The file dialog of seal bitmaps ("*.bmp").
std::string ChooseBitmapFile(QWidget* parent);

// Runs a click's work; an engine or file error goes to the framework's
// error box (the default exception handler) instead of through Qt. False
// when it failed.
bool Guarded(const std::function<void()>& step);

// The maker's web pages the help labels open.
inline constexpr const char* HELP_SITE = "https://www.mitsubachi.example/";

// A label that runs OnDoubleClick.
class TClickLabel : public QLabel {
public:
  explicit TClickLabel(const QString& text = {}, QWidget* parent = nullptr)
      : QLabel(text, parent) {}
  std::function<void()> OnDoubleClick;

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A titled group of radio buttons, one per item, exactly one checked.
class TRadioGroup : public QGroupBox {
public:
  TRadioGroup(const QString& title, const std::vector<const char*>& items,
              QWidget* parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QButtonGroup* Buttons() const noexcept { return FButtons; }

private:
  QButtonGroup* FButtons;
};

}  // namespace app
