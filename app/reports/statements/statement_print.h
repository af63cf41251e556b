#pragma once
// TkessansyoPForm: the print dialog of the financial statements ("決算書の
// 印刷"). It prints the statement the screen shows (0 balance sheet, 1
// activity statement against the prior year, 2 against the budget) in four
// ways: print A (the accounts of "kamoku"), print B (each account followed
// by its sub-accounts of "hojokamoku"), print C (each account followed by
// its totals by description of "WTBL7") and the print in the layout of the
// accounting standard (the rows of "BS" in three indented amount columns;
// not for the statement against the budget). The balance sheet of print A
// and of the standard layout carries the department's footnote.
//
// The options live in "Regist" row 201 (read when shown, written when
// closed whatever was printed); the left margin, the page numbers and the
// start page start from their defaults each time. The typed numbers (row
// height, font size, left margin, start page) are checked before anything
// is read: a number that is not whole or out of range is named in a message
// and nothing is printed.
//
// A print is a report built afresh from the work tables (nothing carries
// over from one print to another); the back end (preview, printer, PDF)
// renders Report().
//
// Use: `TkessansyoPForm form(dm, sink); form.FormShow(page); ...
// auto print = form.MakePrint(TkessansyoPForm::TPrint::A); ... form.FormClose();`

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::reports {

// A built report and the rows it prints.
struct TStatementPrint {
  fw::TReport Report;
  std::vector<std::unique_ptr<fw::TVectorRowSource>> Sources;
  // Rows of the master band.
  size_t RowCount() const { return Sources.empty() ? 0 : Sources.front()->RowCount(); }
};

class TkessansyoPForm {
public:
  static constexpr int32_t RegistID = 201;
  static constexpr const char* FormCaption = "決算書の印刷";
  enum class TPrint { A, B, C, Standard };

  TkessansyoPForm(TDM& dm, fw::TMessageSink& sink);

  // Options bound to the controls (item indexes of the radio groups).
  int32_t Statement = 0;        // P3  RadioGroup3
  int32_t ZeroAccounts = 1;     // P1  "０円の科目": 0 "印刷する", 1 "印刷しない"
  int32_t ZeroMajor = 1;        // P9  "大科目の0円"
  int32_t Range = 0;            // P2  "印刷範囲"
  int32_t Shading = 0;          // P8  "大科目の網掛け": 0 "する"
  int32_t CorporationName = 0;  // P12 "法人名の表示"
  int32_t DepartmentName = 0;   // P13 "部門名の表示"
  int32_t PrintDate = 0;        // P14 "打出し日の表示"
  int32_t FootnoteBreak = 0;    // P7  "脚注の改ページ" (only stored)
  int32_t HideZeros = 1;        // P4  not 0: amounts of zero print blank
  std::string RowHeight = "5";  // S1  mm
  std::string FontSize = "9";   // S2
  // Not stored.
  std::string LeftMargin = "20";
  int32_t PageNumbers = 0;  // "ページ数の印刷": 0 "す　る", 1 "しない"
  std::string StartPage = "1";

  // Reads row 201 and selects the statement the screen shows.
  void FormShow(int32_t statement);
  // Writes row 201.
  void FormClose();

  // The statement choice's items: the titles of the books.
  std::vector<std::string> StatementItems() const;
  bool StandardVisible() const noexcept { return Statement != 2; }
  bool ZeroMajorVisible() const noexcept { return ZeroAccounts == 1; }

  // The row filter of prints A to C over "kamoku".
  std::string SetSQL() const;
  // The query of the standard-layout print over "BS".
  std::string StandardSQL() const;

  // The print, or none after the message that names a bad number.
  std::unique_ptr<TStatementPrint> MakePrint(TPrint kind);

private:
  struct TNumbers {
    int32_t RowHeight, FontSize, LeftMargin, StartPage;
  };
  std::optional<TNumbers> ReadNumbers();

  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FP5 = 0, FP6 = 1;
  std::string FS3 = "1";
};

// The inventory's print options, not stored.
struct TInventoryPrintOptions {
  std::string RowHeight = "5";  // "行間"
  int32_t CorporationName = 0;  // "法人名の印刷": 0 "す　る"
  int32_t DepartmentName = 0;   // "部門名の印刷"
  int32_t PageNumbers = 1;      // "ページ数の印刷": 0 "す　る", 1 "しない"
  std::string StartPage = "1";  // "開始ページ番号"
};

// The inventory of assets, its lines of "zaisan" whose "残高" is not zero;
// none after the message that names a bad number.
std::unique_ptr<TStatementPrint> MakeInventoryPrint(TDM& dm, const TInventoryPrintOptions& options,
                                                    fw::TMessageSink& sink);

}  // namespace app::reports
