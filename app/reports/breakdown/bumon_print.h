#pragma once
// TBumonPForm: the model of the department breakdown's print dialog. It
// prints the page of "utiwake" the screen shows in one of two layouts: a
// band report with one printed column per department (at most 20, button
// "印　　　刷") or a cross-tab of any number of departments (button "印刷"
// under "部門数が多い場合"), which splits its columns across pages and
// repeats the account names on each. Both leave out the departments marked
// not to print ("F3" 1) and, by the tier choice, the deeper tiers; the
// elimination columns are never printed.
//
// The numbers typed into the dialog (line spacing, font size, left margin,
// start page) are checked as whole numbers in range; a wrong one is named
// in a message and nothing is printed. The options are remembered in
// "Regist" row 205.
//
// Use: `TBumonPForm dialog(dm, sink, columns, page); dialog.FormShow();
// auto print = dialog.Button1Click(); ... dialog.FormClose();` A null print
// means a message was shown; otherwise the caller prints or previews
// print->Report.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/totals/breakdown/breakdown.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::reports {

// A laid-out breakdown print and the rows it reads.
struct TBreakdownPrint {
  fw::TReport Report;
  std::unique_ptr<fw::TVectorRowSource> Rows;
  int32_t Columns = 0;  // printed department columns, the total included
  int32_t ColumnWidthMm = 0;
};

// One date a year later; 29 February becomes 28 February.
rtl::TDateTime YearLater(rtl::TDateTime date);

class TBumonPForm {
public:
  static constexpr int32_t RegistID = 205;
  static constexpr int32_t MaxBandColumns = 20;
  static constexpr const char* TooManyText = "部門数が多いのでこのボタンでは実行できません。";
  static constexpr const char* NoColumnText = "印刷する部門がありません。";
  static constexpr const char* NoRowText = "印刷する科目がありません。";
  static constexpr const char* ZeroItems[2] = {"印刷する", "印刷しない"};
  static constexpr const char* RangeItems[4] = {"全ての科目", "小科目は表示しない",
                                                "準大科目以上を表示", "大科目以上を表示"};
  static constexpr const char* TierItems[4] = {"すべて表示", "第３階層以上", "第２階層以上",
                                               "第１階層のみ"};

  TBumonPForm(TDM& dm, fw::TMessageSink& sink, const totals::TBreakdownColumns& columns,
              int32_t page);

  // "RadioGroup3": 0 balance sheet, 1 activity, 2 budget, 3 next year's.
  int32_t Choice = 0;
  int32_t ZeroAccounts = 1;       // "０円の科目": 0 "印刷する", 1 "印刷しない"
  int32_t ZeroMajor = 1;          // "大科目の0円": 0 "印刷する", 1 "印刷しない"
  int32_t Range = 0;              // "印刷範囲"
  int32_t ZeroShow = 1;           // "０円の表示": 0 "する", 1 "しない"
  int32_t Shade = 0;              // "大科目の網掛": 0 "する", 1 "しない"
  int32_t TierMode = 0;           // 0 "選択した階層のみ", 1 "任意指定"
  int32_t TierLimit = 0;          // "表示部門"
  int32_t Orientation = 0;        // 0 "縦置", 1 "横置"
  int32_t Paper = 0;              // 0 "A4用紙", 1 "A3用紙"
  int32_t PageNumbers = 0;        // "ページ数の印刷": 0 "す　る", 1 "しない"
  std::string StartPage = "1";    // "開始ページ番号"
  std::string RowHeight = "5";    // "行間隔" (mm)
  std::string FontSize = "9";     // "フォントサイズ"
  std::string LeftMargin = "15";  // "左余白" (mm)

  // Options from "Regist" row 205 when it exists; the choices' captions.
  void FormShow();
  // Writes the options to "Regist" row 205.
  void FormClose();
  // What the dialog shows of its conditional groups.
  bool ZeroMajorVisible() const noexcept { return ZeroAccounts == 1; }
  bool TierLimitVisible() const noexcept { return TierMode == 1; }
  // The choices' captions ("次年度" before the last title).
  const std::vector<std::string>& ChoiceItems() const noexcept { return FChoiceItems; }

  // The band report; null after a message.
  std::unique_ptr<TBreakdownPrint> Button1Click();
  // The cross-tab; null after a message.
  std::unique_ptr<TBreakdownPrint> Button2Click();

  // Parts the two prints share, public for the dialog's tests.
  std::string Title() const;
  // Start and end of the period as printed (the balance sheet: its date).
  std::pair<std::string, std::string> PeriodTexts() const;
  // The amount columns printed, by index, after the tier choice.
  std::vector<int32_t> PrintedColumns();
  std::string RowStatement(bool crossTab) const;

private:
  struct TNumbers {
    int32_t RowHeight, FontSize, LeftMargin, StartPage;
  };
  std::optional<TNumbers> CheckNumbers();
  void ApplyTierChoice();
  double PaperWidthMm() const;
  void SetUpPage(fw::TReportPage& page, const TNumbers& numbers, double rightMm) const;
  void AddTitles(fw::TReportPage& page, const TNumbers& numbers, double widthMm);
  std::unique_ptr<fw::TVectorRowSource> ReadRows(bool crossTab,
                                                 const std::vector<int32_t>& columns);
  std::string HeadDate(const char* field, int32_t kind, bool nextYear) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
  totals::TBreakdownColumns FColumns;
  std::vector<std::string> FChoiceItems;
  int32_t FColourSwitch = 1;  // hidden; kept for the stored row
  std::string FWidthText;     // hidden; kept for the stored row
};

}  // namespace app::reports
