#pragma once
// Tmain: the main window without its widgets. It runs the start (program
// folder, marker, login, the books of the current data folder), opens the
// books again after every change of folder, departments or fiscal year,
// keeps the department grid's row, and decides for each menu button
// whether it may be pressed, what is checked before its screen opens and
// what follows it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/startup/run_marker.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {

class TDM;
class TPasswordPrompt;
class TScreenRegistry;
class TTemplateCharts;

enum class TMainPage { Initial = 0, Main = 1, Auxiliary = 2 };

// What the model asks of the window.
class TMainView {
public:
  virtual ~TMainView() = default;
  virtual TMainPage CurrentPage() const = 0;
  virtual void SelectPage(TMainPage page) = 0;
  virtual void FocusGrid() = 0;
  // The captions, the labels or the buttons' states changed.
  virtual void Refresh() = 0;
};

struct TMenuButton {
  const char* Caption;
  TMainPage Page;
};

enum class TOpenData { Opened, Failed, Declined };

class Tmain {
public:
  static constexpr const char* ApplicationTitle = "NPO法人会計";
  static constexpr const char* PanelTitle = "NPO法人みつばち会計";
  static constexpr const char* UpdateDateText = "最新更新日2017年03月28日";
  static constexpr const char* BadFolderText =
      "データパス名が不正ですので、データパス名の設定で確認してください。　";
  static constexpr const char* UpgradeQuestion =
      "新しいバージョンへデータ変更してもよいでしょうか。";
  static constexpr const char* OldVersionText =
      "データのバージョンが異なるので、このソフトでは実行できませんので、終了します。";
  static constexpr const char* InUseText = "他のユーザーが編集中なので実行できません。";
  static constexpr const char* ChooseInputText = "メインメニューで、入力部門を選択してください。";
  static constexpr const char* NotTotallingText =
      "ここは集計部門ではありませんので内訳表は選択できません。";
  static constexpr const char* NoBooksText =
      "会計が「選択」されていないか、会計の登録がされていません。";
  static constexpr const char* HomePageQuestion =
      "インターネットへ接続　最新情報の確認が出来ます。";
  static constexpr const char* NotOnLinuxText = "この機能はLinux版では使用できません。";
  static constexpr const char* RepairQuestion =
      "現在、把握しているデータファイルの破損で修復可能な作業を実行します。\r"
      "この処理を行う前に必ずデータフォルダのバックアップを取ってから実行してください。\r"
      "この処理でも復旧しない場合は、障害が生じる前にバックアップをしたデータファイルで復旧させて"
      "ください。\r"
      "この処理を実行する場合は 【はい】 中断する場合は 【いいえ】 を選んでください。";
  static constexpr const char* PackButton = "テーブルのPACK";
  static constexpr const char* BumonInOutButton = "部門データの入力・出力";

  Tmain(TDM& dm, fw::TMessageSink& sink, const TScreenRegistry& screens, TMainView& view);
  ~Tmain();
  Tmain(const Tmain&) = delete;
  Tmain& operator=(const Tmain&) = delete;

  // First start: builds the template charts (may stay null).
  TTemplateCharts* Templates = nullptr;
  // The corporation-name dialog after the login (may stay empty).
  std::function<void()> AskCorporationName;
  // Today's date (tests fix it).
  std::function<rtl::TDateTime()> Today = [] { return rtl::Date(); };
  // The table format of the data folder's "kamoku" ("" when missing);
  // tests give old-format answers through it.
  std::function<std::string()> KamokuVersion;
  // The maker's page "HPを開く" opens; empty: the button is greyed.
  std::string HomePage;

  // The start, run on the window's first activation; false: the window
  // closes (FormClose still runs).
  bool FormActivate(TPasswordPrompt& prompt);
  TOpenData OpenData();
  // Whether the books' header can be opened exclusively.
  bool ExclusiveChk();
  // Stores the chosen department and deletes the marker this run made.
  void FormClose();
  void PageControl1Change();
  // The handler of the button `caption`.
  void Press(const std::string& caption);

  // Every menu button in page order.
  static const std::vector<TMenuButton>& Buttons();
  // Whether the button has something to open (else it says "準備中").
  bool Available(const std::string& caption) const;
  bool Enabled(const std::string& caption) const;
  bool Visible(const std::string& caption) const;
  // The buttons a view-only login greys.
  static bool EditsBooks(const std::string& caption);

  void DBGrid1CellClick();
  void DBGrid1Enter();
  void DBGrid1Exit();
  void Label8DblClick();

  // The caption and LabelPath: "データパス名【…】".
  const std::string& PathCaption() const noexcept { return FPathCaption; }
  // L1: the corporation name.
  const std::string& CorporationLabel() const noexcept { return FCorporationLabel; }
  bool Started() const noexcept { return FStarted; }

  std::string memoBID;

  // One button: its check, its follow-up and how it is served.
  struct TAction;

private:
  bool Check(const TAction& action);
  void After(const TAction& action, bool accepted);
  bool RunScreen(const std::string& caption);
  void SetWorkPeriod();
  void DefaultFiscalYear();
  void OpenDepartments();
  std::string StoredKamokuVersion() const;

  TDM& FDM;
  fw::TMessageSink& FSink;
  const TScreenRegistry& FScreens;
  TMainView& FView;
  TRunMarker FMarker;
  std::string FPathCaption;
  std::string FCorporationLabel;
  bool FActivated = false;
  bool FStarted = false;
  bool FPackVisible = false;
};

}  // namespace app
