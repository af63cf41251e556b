#pragma once
// TtukibetuPForm: the monthly report's print dialog. It prints the rows of
// "Mtukibetu" that the screen has just computed, the balance sheet or the
// activity statement, with one column per month and "計", on A4 or A3 paper
// in either orientation, and remembers its options in "Regist" row 210.
//
// Options: "０円の科目" (RadioGroup1: print only the rows marked in "kubun"),
// "大科目の0円" (RadioGroup1B: with it, still every row of level 3 and
// above), "印刷範囲" (RadioGroup2: all rows, no small accounts, level 2 and
// above, level 3 and above; the last two keep the rows "FlgG" 999 and 112),
// "大科目の網掛け" (RadioGroup8: shade the level-3 rows), orientation,
// paper, the row spacing, the font size and the left margin in mm.
//
// The three numbers are checked before anything is printed: each must be
// a whole number in its range, else a message names the field and nothing
// is printed. The layout: the account names in the first 70 mm, then n
// value columns (n = months + 1) of C = (paper width − margin − 80) / n mm,
// whole millimetres, so 12 months on A4 landscape with a 15 mm margin give
// 13 columns of 15 mm from 70 mm.
//
// Use: `TtukibetuPForm form(dm, sink); form.FormShow(page, view); ...
// auto report = form.Button2Click(); ... form.FormClose();`

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::reports {

class TMonthlyReport;

// The value columns' places, in whole millimetres.
struct TMonthlyGeometry {
  int32_t Columns = 0;     // value columns: the months and "計"
  int32_t PaperWidth = 0;  // as printed, orientation applied
  int32_t LeftMargin = 0;
  int32_t ColumnWidth = 0;  // C
  static constexpr int32_t NameWidth = 70;
  int32_t ColumnLeft(int32_t k) const noexcept { return k * ColumnWidth + NameWidth; }
  int32_t ReportWidth() const noexcept { return Columns * ColumnWidth + NameWidth; }
};
// `paper` 0 A4, 1 A3; `orientation` 0 portrait, 1 landscape.
TMonthlyGeometry GeometryOf(int32_t paper, int32_t orientation, int32_t leftMargin,
                            int32_t columns);

// The print's options as the dialog holds them.
struct TMonthlyPrintOptions {
  int32_t ReportKind = 0;   // RadioGroup3: 0 balance sheet, 1 activity statement
  int32_t View = 0;         // RadioGroup5: the screen's view, 0 changes, 1 cumulative
  int32_t ZeroRows = 1;     // RadioGroup1 "０円の科目": 0 印刷する, 1 印刷しない
  int32_t Range = 0;        // RadioGroup2 "印刷範囲"
  int32_t BigZero = 1;      // RadioGroup1B "大科目の0円": 0 印刷する, 1 印刷しない
  int32_t ZeroShow = 1;     // RadioGroup4 "０円の表示" (kept only)
  int32_t Shade = 0;        // RadioGroup8 "大科目の網掛け": 0 する, 1 しない
  int32_t Orientation = 0;  // RadioGroup10: 0 縦置, 1 横置
  int32_t Paper = 0;        // RadioGroup11: 0 A4, 1 A3
  std::string RowSpacing = "5";   // Edit1 "行間隔", mm
  std::string FontSize = "9";     // Edit2 "フォントサイズ", points
  std::string Edit3 = "18";       // kept only
  std::string LeftMargin = "15";  // Edit4 "左余白", mm
};

// The checked numbers of a print.
struct TMonthlyPrintNumbers {
  int32_t RowSpacing = 5;
  int32_t FontSize = 9;
  int32_t LeftMargin = 15;
};

class TtukibetuPForm {
public:
  static constexpr int32_t RegistID = 210;
  static constexpr const char* Caption = "月別集計の印刷";
  static constexpr const char* ZeroRowsItems[2] = {"印刷する", "印刷しない"};
  static constexpr const char* RangeItems[4] = {"全ての科目", "小科目は表示しない",
                                                "準大科目以上を表示", "大科目以上を表示"};
  static constexpr int32_t RowSpacingMin = 1, RowSpacingMax = 20;
  static constexpr int32_t FontSizeMin = 5, FontSizeMax = 20;
  static constexpr int32_t LeftMarginMin = 0, LeftMarginMax = 50;

  TtukibetuPForm(TDM& dm, fw::TMessageSink& sink);
  ~TtukibetuPForm();
  TtukibetuPForm(const TtukibetuPForm&) = delete;
  TtukibetuPForm& operator=(const TtukibetuPForm&) = delete;

  TMonthlyPrintOptions Options;

  // When shown: the remembered options, then the report of the screen's
  // active page and its view.
  void FormShow(int32_t reportKind, int32_t view);
  // When closed, whatever was done: the options into "Regist" row 210.
  void FormClose();
  // "大科目の0円" is offered while zero rows are left out.
  bool RadioGroup1BVisible() const noexcept { return Options.ZeroRows == 1; }

  // The row conditions of the options (the zero part, then the range part).
  std::string tukibetuFilter() const;
  std::string SqlText() const;
  std::string Title() const;

  // The three numbers, or nothing after the message naming the first that
  // is not a whole number in its range.
  std::optional<TMonthlyPrintNumbers> CheckNumbers() const;

  // "印　　刷": the report of the options over what "Mtukibetu" holds now;
  // nothing when a number was refused.
  std::unique_ptr<TMonthlyReport> Button2Click();

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::reports
