#pragma once
// The windows the trial balance opens beside its print dialog, each a thin
// widget over its model, shown modally and released by the caller:
// TShisanhyou2Window ("補助科目集計": the account selector, the grid, four
// sums, print and spreadsheet copy), TShisanhyou3Window ("摘要名による集計":
// the account's name, the grid, four sums, the print of the totals and of
// the current description's lines, spreadsheet copy) and
// TShisanhyouCHKWindow (the check list's grid).

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace fw {
class TDataSource;
}

namespace app {
class TLibEdit;
class TLibXGrid;
}  // namespace app

namespace app::reports {

class Tshisanhyou2;
class Tshisanhyou3;
class Tshisanhyou_CHK;
struct TPrintedReport;

// Shows a report that was made: the preview unless a test replaces it.
using TPreviewHook = std::function<void(TPrintedReport& report, const QString& title)>;

class TShisanhyou2Window : public QDialog {
public:
  TShisanhyou2Window(Tshisanhyou2& model, std::string key, QWidget* parent = nullptr);
  ~TShisanhyou2Window() override;

  TPreviewHook Preview;
  QComboBox* Selector() const noexcept { return FSelector; }
  TLibXGrid* Grid() const noexcept { return FGrid; }
  TLibEdit* Sum(int index) const { return FSums[size_t(index)]; }
  QPushButton* PrintButton() const noexcept { return FPrint; }
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowSums();

  Tshisanhyou2& FModel;
  std::string FKey;
  bool FShown = false;
  std::unique_ptr<fw::TDataSource> FSource;
  QComboBox* FSelector;
  TLibXGrid* FGrid;
  std::array<TLibEdit*, 4> FSums{};
  QPushButton* FPrint;
};

class TShisanhyou3Window : public QDialog {
public:
  explicit TShisanhyou3Window(Tshisanhyou3& model, QWidget* parent = nullptr);
  ~TShisanhyou3Window() override;

  TPreviewHook Preview;
  QLabel* AccountLabel() const noexcept { return FLabel1; }
  TLibXGrid* Grid() const noexcept { return FGrid; }
  TLibEdit* Sum(int index) const { return FSums[size_t(index)]; }
  QPushButton* LinesButton() const noexcept { return FLines; }
  QPushButton* PrintButton() const noexcept { return FPrint; }
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  Tshisanhyou3& FModel;
  bool FShown = false;
  std::unique_ptr<fw::TDataSource> FSource;
  QLabel* FLabel1;
  TLibXGrid* FGrid;
  std::array<TLibEdit*, 4> FSums{};
  QPushButton* FLines;
  QPushButton* FPrint;
};

class TShisanhyouCHKWindow : public QDialog {
public:
  explicit TShisanhyouCHKWindow(Tshisanhyou_CHK& model, QWidget* parent = nullptr);
  ~TShisanhyouCHKWindow() override;

  TLibXGrid* Grid() const noexcept { return FGrid; }
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  Tshisanhyou_CHK& FModel;
  bool FShown = false;
  std::unique_ptr<fw::TDataSource> FSource;
  TLibXGrid* FGrid;
};

}  // namespace app::reports
