#pragma once
// Tshisanhyou1: the trial balance screen's model. It shows what the
// calculators last wrote into the work table "kamoku" on three pages: the
// balance sheet ("FlgB" 1, by side and code), and the activity statement
// ("FlgB" 2, by code) against the prior year and against the budget. It
// reads the work folder only and writes nothing.
//
// Each time it is shown and after each change of period it cross-checks
// the balance sheet's net-assets total ("FlgG" 140/160) against the
// activity statement's net assets carried forward ("FlgG" 111/141); both
// figures start from 0 on every check, so a chart without those rows shows
// 0 rather than the figures of an earlier run.
//
// Use: `Tshisanhyou1 screen(dm, sink); screen.FormActivate(); ...
// screen.FormClose();` A widget binds its grids to Page(i) and draws each
// row in RowColour().

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/currency.h"

namespace fw {
class TDataSet;
class TMessageSink;
}  // namespace fw

namespace korval {
class TKORVALQuery;
}

namespace app {
class TDM;
}

namespace app::reports {

enum class TRowColour : uint8_t { Normal, Blue, Red };

// The colour of the current row of a page: red for an account that keeps
// sub-accounts ("FlgD" 1), else blue for a level-3 total ("FlgA" 3).
TRowColour RowColour(const fw::TDataSet& page);

class Tshisanhyou1 {
public:
  static constexpr int PageCount = 3;
  static constexpr const char* FormCaption = "試算表";
  static constexpr const char* PageCaptions[PageCount] = {"貸借対照表", "活動計算書（前年差異）",
                                                          "活動計算書（予算差異）"};
  static constexpr const char* MismatchText =
      "画面下部の金額が一致していませんので、調べてください。";
  static constexpr const char* NetAssetsLabel = "正味財産の部合計（B/S）";
  static constexpr const char* CarriedForwardLabel = "次期繰越正味財産額（P/L）";
  // "０円科目の表示": 0 "する" shows every row, 1 "しない" hides all-zero rows.
  static constexpr const char* ZeroRowsItems[2] = {"する", "しない"};
  // The sub-account drill-down's entry for all accounts.
  static constexpr const char* AllAccounts = "00000";

  Tshisanhyou1(TDM& dm, fw::TMessageSink& sink);
  ~Tshisanhyou1();
  Tshisanhyou1(const Tshisanhyou1&) = delete;
  Tshisanhyou1& operator=(const Tshisanhyou1&) = delete;

  // When shown: the caption, the cross-check and the pages opened.
  void FormActivate();
  // "集計期間の変更": the pages closed, `periodDialog` run (whatever it
  // ends with), then checked and opened again on what the tables now hold.
  void ChangePeriod(const std::function<void()>& periodDialog);
  void FormClose();

  // The cross-check; false, after the message, when the figures differ.
  bool ShisanCheck();
  rtl::TCurrency NetAssets() const noexcept { return FNetAssets; }
  rtl::TCurrency CarriedForward() const noexcept { return FCarriedForward; }
  // The figures as the bottom edits receive them: plain decimal text.
  std::string NetAssetsText() const;
  std::string CarriedForwardText() const;

  // The period shown: "自期日" and "至期日" of the work header.
  std::string PeriodFromText() const;
  std::string PeriodToText() const;

  // "データパス名【" + the data folder + "】" + the department's name.
  const std::string& Caption() const noexcept { return FCaption; }

  int32_t ZeroRows() const noexcept { return FZeroRows; }
  void SetZeroRows(int32_t index);

  korval::TKORVALQuery& Page(int index) const { return *FPages[size_t(index)]; }

  // What the forms it opens work on.
  TDM& DM() const noexcept { return FDM; }
  fw::TMessageSink& Sink() const noexcept { return FSink; }

  // The account the sub-account drill-down opens on for the current row of
  // page `index`: the row's code when it keeps sub-accounts, else all.
  std::string SubAccountKey(int index) const;
  // The input account ("FlgA" 0) the description drill-down totals for the
  // current row of page `index`; none on a total row or on the budget page.
  struct TAccount {
    std::string Code, Name;
  };
  std::optional<TAccount> DescriptionAccount(int index) const;

private:
  void OpenPages();
  void ClosePages();
  std::string HeadText(const char* field) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::array<std::unique_ptr<korval::TKORVALQuery>, PageCount> FPages;
  rtl::TCurrency FNetAssets, FCarriedForward;
  std::string FCaption;
  int32_t FZeroRows = 0;
};

}  // namespace app::reports
