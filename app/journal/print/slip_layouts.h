#pragma once
// The eight slip layouts of the slip print, built over the rows of "WTBL8"
// in block order. Each block is one printed slip form: a header with the
// kind of slip ("出金伝票", "入金伝票", "振替伝票"), the date, the
// department and "伝票番号　" + slip + "-" + page of the slip, the lines
// (debit, amount, description, credit, amount), and the block's totals.
//
//  no. caption                               rows  paper
//  0   ７仕訳／頁　A4判用紙（１伝票）          7    A4 portrait, one slip a page
//  1   ７仕訳／頁　A4判用紙（２伝票）          7    A4 portrait, two slips a page
//  2   20仕訳／頁　A4判用紙                    20   A4 portrait, receipt footer
//  3   ７仕訳／頁　A5判用紙                    7    A5 landscape
//  4   ７仕訳／頁　B5判用紙                    7    B5 landscape (257 x 182 mm)
//  5   １仕訳／頁　A5判用紙                    1    A5 landscape
//  6   仕訳伝票（入金・出金・振替別）          20   A4 portrait, a slip per page
//  7   ７仕訳／頁　B4判用紙（２伝票）          7    182 x 257 mm portrait, two a page
//
// Layout 7 keeps its caption although its paper is 182 x 257 mm: users
// know the layout by that caption.
//
// Objects found by name: "GroupHeader1" (a block's header), "PageFooter1"
// (the receipt of layout 2), "memoDate", "memo15" (the department),
// "memoSNo" and "memoMask" (the mask over the slip numbers: shown, it
// hides them), "memoBmei" (the line's department in the description),
// "memotekiyouA" and "memotekiyouB" (the description's upper and lower
// line), and in layout 6 "ShapeA" (入金), "ShapeB" (出金), "ShapeC" (振替).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/print/slip_blocks.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::journal::print {

constexpr int32_t SLIP_LAYOUTS = 8;
// The caption of layout `no` in the list "選　　　　択".
const char* SlipLayoutCaption(int32_t no);
// Rows per block; 0 where the layout writes no blank rows.
int32_t SlipLayoutRows(int32_t no);

// An account's statement class ("FlgB") and side ("FlgC").
struct TAccountClass {
  int32_t FlgB = 1;
  int32_t FlgC = 0;
};

struct TSlipLayoutOptions {
  int32_t Layout = 0;
  int32_t SeirekiFlg = 0;        // 0 era dates, 1 Western dates
  std::string BumonName;         // "memo15"
  bool DepartmentInText = true;  // "摘要欄の部門名表示" あり
  bool MaskNumbers = false;      // "伝票番号の印刷" しない
  bool Receipt = true;           // "領収書表示" あり (layout 2)
  bool TekiyouUpper = true;      // "相手方表示" 摘要名上段 (layout 6)
  // Layout 6: the accounts' classes; an account not listed counts as
  // class 1, side 0.
  std::map<std::string, TAccountClass> Accounts;
};

// Which marks layout 6 shows for a slip: 入金, 出金, 振替.
struct TSlipMarks {
  bool Receipt = false, Payment = false, Transfer = false;
};
TSlipMarks MarksOf(const std::vector<const TPrintLine*>& lines,
                   const std::map<std::string, TAccountClass>& accounts);

// A slip layout with the rows it prints.
class TSlipPrintout {
public:
  TSlipPrintout(const std::vector<TSlipRow>& rows, TSlipLayoutOptions options);
  TSlipPrintout(const TSlipPrintout&) = delete;
  TSlipPrintout& operator=(const TSlipPrintout&) = delete;

  fw::TReport& Report() noexcept { return FReport; }
  const TSlipLayoutOptions& Options() const noexcept { return FOptions; }

private:
  void AddRow(const TSlipRow& row);
  void LayoutBlocks();
  void LayoutBySlip();

  TSlipLayoutOptions FOptions;
  fw::TReport FReport;
  fw::TVectorRowSource FRows;
  // Layout 6: the slips, their lines and their totals.
  fw::TVectorRowSource FSlips{{"SNo", "hizuke"}};
  fw::TVectorRowSource FTotals{{"SNo", "SumL", "SumR"}};
  std::map<int32_t, TSlipMarks> FMarks;
};

}  // namespace app::journal::print
