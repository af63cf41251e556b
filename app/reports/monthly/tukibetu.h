#pragma once
// Ttukibetu: the monthly report screen's model ("月別集計"). For the
// current department and the period of the monthly period dialog it shows
// every account of the balance sheet (page 0, "FlgB" 1) and of the activity
// statement (page 1, "FlgB" 2 and above) with one amount per month: the
// month's change ("月別増減") or the balance at the month's end
// ("月別累計"), in code order. Each view change recomputes "Mtukibetu" from the work
// journal (TTukibetuCalc); the screen writes nothing else.
//
// "増減＋繰越額" (the changes view of the activity page only) shows the
// balance brought into and carried out of each month on the rows 112 and
// 111. "０円科目の表示" = "しない" hides the rows without a month amount,
// never a heading.
//
// Use: `Ttukibetu screen(dm, sink); screen.FormShow(); ...
// screen.FormClose();` A widget binds its grids to Page(i) and draws each
// row in reports::RowColour().

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/totals/monthly/monthly_figures.h"

namespace fw {
class TMessageSink;
}

namespace korval {
class TKORVALQuery;
}

namespace app {
class TDM;
}

namespace app::reports {

class Ttukibetu {
public:
  static constexpr int PageCount = 2;
  static constexpr const char* ViewItems[2] = {"月別増減", "月別累計"};
  static constexpr const char* ZeroRowsItems[2] = {"する", "しない"};
  static constexpr const char* CarryCaption = "増減＋繰越額";
  // Display of the month columns and "計".
  static constexpr const char* MonthFormat = "#,###";
  static constexpr int MonthWidth = 15;

  Ttukibetu(TDM& dm, fw::TMessageSink& sink);
  ~Ttukibetu();
  Ttukibetu(const Ttukibetu&) = delete;
  Ttukibetu& operator=(const Ttukibetu&) = delete;

  // When shown: the caption and page titles, the changes view computed and
  // both pages opened.
  void FormShow();
  void FormClose();

  // "月別増減" (0) or "月別累計" (1): recomputed and reopened.
  void RadioGroup1Click(int32_t view);
  // "０円科目の表示": 0 every row, 1 the rows marked in "kubun".
  void RadioGroup2Click(int32_t index);
  // "増減＋繰越額" ticked or cleared: recomputed in the current view.
  void CheckBox1Click(bool checked);
  void PageControl1Change(int32_t page);

  int32_t View() const noexcept { return FView; }
  int32_t ZeroRows() const noexcept { return FZeroRows; }
  int32_t ActivePage() const noexcept { return FPage; }
  bool CarryChecked() const noexcept { return FCarry; }
  // "増減＋繰越額" is offered on the activity page of the changes view.
  bool CheckBox1Visible() const noexcept { return FPage == 1 && FView == 0; }

  const std::string& Caption() const noexcept { return FCaption; }
  const std::string& PageCaption(int page) const { return FPageCaptions[size_t(page)]; }
  korval::TKORVALQuery& Page(int index) const { return *FPages[size_t(index)]; }
  // The month columns of the last computation.
  int32_t TukiCount() const noexcept { return FCalc.TukiCount(); }
  // False when the last computation stopped with a message.
  bool Computed() const noexcept { return FComputed; }

private:
  void Recompute();
  void OpenPages();
  void ClosePages();

  TDM& FDM;
  totals::TTukibetuCalc FCalc;
  std::array<std::unique_ptr<korval::TKORVALQuery>, PageCount> FPages;
  std::array<std::string, PageCount> FPageCaptions;
  std::string FCaption;
  int32_t FView = 0;
  int32_t FZeroRows = 0;
  int32_t FPage = 0;
  bool FCarry = false;
  bool FComputed = false;
};

}  // namespace app::reports
