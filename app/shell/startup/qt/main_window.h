#pragma once
// The main window: the corporation's name and the books' folder over three
// menu pages; the main page holds the department grid whose row the next
// button works on. Every decision is the model's (Tmain); the window only
// shows its state and forwards clicks, focus and closing.

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "app/shell/startup/main_form.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace fw {
class TDataSource;
class TMessageSink;
}  // namespace fw

namespace app {

class TDM;
class TLibGrid;
class TScreenRegistry;

class TMainWindow : public QWidget, public TMainView {
public:
  static constexpr const char* PageTitles[3] = {"初期設定メニュー", "メインメニュー",
                                                "補助作業メニュー"};
  static constexpr const char* CloseCaption = "閉じる";

  TMainWindow(TDM& dm, fw::TMessageSink& sink, const TScreenRegistry& screens,
              QWidget* parent = nullptr);
  ~TMainWindow() override;

  Tmain& Model() noexcept { return *FModel; }
  // The start (login, books); false: the program ends.
  bool Start(TPasswordPrompt& prompt);

  QPushButton* Button(const std::string& caption) const;
  TLibGrid* Grid() const noexcept { return FGrid; }
  QTabWidget* Pages() const noexcept { return FPages; }
  QLabel* LabelPath() const noexcept { return FLabelPath; }
  QLabel* L1() const noexcept { return FL1; }
  QLabel* Label8() const noexcept { return FLabel8; }

  // TMainView.
  TMainPage CurrentPage() const override;
  void SelectPage(TMainPage page) override;
  void FocusGrid() override;
  void Refresh() override;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* BuildPage(TMainPage page);

  TDM& FDM;
  std::unique_ptr<fw::TDataSource> FBumonSource;
  std::unique_ptr<Tmain> FModel;
  QTabWidget* FPages = nullptr;
  TLibGrid* FGrid = nullptr;
  QLabel* FL1 = nullptr;
  QLabel* FLabelPath = nullptr;
  QLabel* FLabel8 = nullptr;
  std::map<std::string, QPushButton*> FButtons;
  bool FSelecting = false;
  bool FClosed = false;
};

}  // namespace app
