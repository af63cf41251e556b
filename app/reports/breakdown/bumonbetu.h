#pragma once
// Tbumonbetu: the department breakdown screen's model ("部門別集計"). It
// shows what the breakdown run last wrote into the work table "utiwake" on
// four pages: the balance sheet (block 1, "FlgB" 1, debit side first), the
// activity statement (block 1, "FlgB" 2), the budget of the year (block 2)
// and of the next year (block 3). Each page shows "code", "科目名", one
// column per department and the total "合計"; the elimination columns and
// the attribute fields stay hidden. It reads the work folder only.
//
// Use: `Tbumonbetu screen(dm, sink, columns); screen.FormShow(); ...
// screen.FormClose();` where `columns` describes the tables of the run. A
// widget binds its grids to Page(i) and its columns to Columns().

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/totals/breakdown/breakdown.h"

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

// A colour as 0xRRGGBB.
using TColour = uint32_t;

struct TBreakdownColumn {
  std::string Field;
  std::string Title;
  // The title's colour by the department's tier; none for the totals.
  std::optional<TColour> TitleColour;
  // The cells' colour; the total column is shaded.
  std::optional<TColour> CellColour;
  bool Amount = true;
};

class Tbumonbetu {
public:
  static constexpr int PageCount = 4;
  static constexpr const char* FormCaption = "部門別集計";
  static constexpr const char* TitleBSUtiwake = "貸借対照表内訳表";
  static constexpr const char* TitlePLUtiwake = "活動計算書内訳表";
  static constexpr const char* TitleYosanUtiwake = "予算内訳表";
  static constexpr const char* PageCaptions[PageCount] = {"貸借対照表内訳表", "活動計算書内訳表",
                                                          "予算内訳表", "次年度予算内訳表"};
  static constexpr const char* ZeroRowsItems[2] = {"する", "しない"};
  // The legend: "階層（１）" … "階層（４）" and their colours.
  static constexpr const char* TierCaptions[4] = {"階層（１）", "階層（２）", "階層（３）",
                                                  "階層（４）"};
  static constexpr TColour TierColours[4] = {0xFFDFDF, 0xDFEEFF, 0xFFFFDF, 0xF0FFF0};
  static constexpr TColour TotalColour = 0xEFEFEF;
  static constexpr TColour AlternateRowColour = 0xF0FBFF;
  // Amounts with separators; zero shows nothing.
  static constexpr const char* AmountFormat = "#,###";

  Tbumonbetu(TDM& dm, fw::TMessageSink& sink, const totals::TBreakdownColumns& columns);
  ~Tbumonbetu();
  Tbumonbetu(const Tbumonbetu&) = delete;
  Tbumonbetu& operator=(const Tbumonbetu&) = delete;

  // When shown: the caption, the period and the pages opened.
  void FormShow();
  void FormClose();

  // "データパス名【" + the data folder + "】" + the department's name.
  const std::string& Caption() const noexcept { return FCaption; }
  // "自期日" and "至期日" of the work header as shown.
  std::string PeriodFromText() const;
  std::string PeriodToText() const;

  // The visible columns of every page, in order.
  const std::vector<TBreakdownColumn>& Columns() const noexcept { return FColumnViews; }
  korval::TKORVALQuery& Page(int index) const { return *FPages[size_t(index)]; }

  // "０円科目の表示": 0 "する" every row, 1 "しない" only rows with an
  // amount and heading rows ("chk" 1).
  int32_t ZeroRows() const noexcept { return FZeroRows; }
  void SetZeroRows(int32_t index);

  const totals::TBreakdownColumns& Description() const noexcept { return FColumns; }

private:
  std::string HeadText(const char* field) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
  totals::TBreakdownColumns FColumns;
  std::vector<TBreakdownColumn> FColumnViews;
  std::array<std::unique_ptr<korval::TKORVALQuery>, PageCount> FPages;
  std::string FCaption;
  int32_t FZeroRows = 0;
};

}  // namespace app::reports
