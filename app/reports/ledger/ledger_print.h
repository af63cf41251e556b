#pragma once
// The general ledger's print: the range dialog's choices (Tmotocyou_P),
// the ledgers of the range built and thinned, and the report over them
// (one group per ledger, titled per ledger, month subtotals shaded).
//
// Use: `TLedgerPrintOptions options; ...; TLedgerPrint print(screen);
// if (auto job = print.Prepare(options)) fw::PrepareReport(job->Report,
// measurer, sink); print.Finish();` Finish() rebuilds the screen's ledger
// (also after a cancelled dialog).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::reports {

class Tmotocyou;

// "総勘定元帳の印刷".
struct TLedgerPrintOptions {
  static constexpr const char* Caption = "総勘定元帳の印刷";
  static constexpr const char* RangeItems[5] = {
      "画面に表示されている科目を印刷する。", "範囲指定印刷（勘定科目）",
      "範囲指定印刷（補助科目）", "すべて印刷（勘定科目）", "すべて印刷（補助科目）"};

  int32_t Range = 0;  // "印刷範囲の選択"
  // The ends of a range: account code and name (Label1/Label2, Label3/
  // Label4) and for sub-accounts also the account (Label5, Label7).
  std::string StartCode, StartName, EndCode, EndName, StartAccount, EndAccount;
  int32_t NoLines = 1;  // "範囲期間内に取引のない科目": 0 "印刷する", 1 "印刷しない"
  int32_t PageNumbers = 0;   // "ページ番号": 0 "印刷する", 1 "印刷しない"
  bool TwoSided = false;     // "両面印刷時科目改頁"
  bool NoPageBreak = false;  // "科目改頁しないで印刷"
  int32_t RightEnd = 1;      // "右端の部門表示": 0 "印刷する", 1 "印刷しない"
  std::string FontSize = "9";

  // The dialog's height for the range chosen: the range ends and the
  // "no lines" choice shown or hidden.
  int32_t DialogHeight() const { return Range == 0 ? 215 : Range <= 2 ? 415 : 300; }
  bool RangePanelVisible() const { return Range == 1 || Range == 2; }
  bool NoLinesVisible() const { return Range != 0; }
};

// The print's rows as the report walks them, with a call on every row
// moved past (progress and cancelling of a long print).
class TProgressRows : public fw::TReportRowSource {
public:
  explicit TProgressRows(fw::TVectorRowSource& rows) : FRows(rows) {}
  void First() override { FRows.First(); }
  void Next() override {
    FRows.Next();
    if (OnNext) OnNext();
  }
  bool Eof() const override { return FRows.Eof(); }
  fw::TReportValue FieldValue(std::string_view name) const override {
    return FRows.FieldValue(name);
  }
  std::function<void()> OnNext;

private:
  fw::TVectorRowSource& FRows;
};

// A prepared print: the report and the rows it walks.
struct TLedgerPrintJob {
  TLedgerPrintJob();
  ~TLedgerPrintJob();
  TLedgerPrintJob(const TLedgerPrintJob&) = delete;
  TLedgerPrintJob& operator=(const TLedgerPrintJob&) = delete;

  fw::TVectorRowSource Rows;
  TProgressRows Progress{Rows};
  fw::TReport Report;
  int32_t Ledgers = 0;
  std::map<std::string, std::string> Paths;  // name paths by account code
};

class TLedgerPrint {
public:
  static constexpr const char* NothingText = "印刷する元帳がありません。";
  static constexpr const char* FontSizeText =
      "「フォントサイズ」には 6 から 20 までの整数を入力してください。";

  explicit TLedgerPrint(Tmotocyou& screen);
  ~TLedgerPrint();

  // Builds the ledgers of the range, leaves out the unwanted ones and lays
  // the report out. Nothing (after the message) when the font size is not
  // a whole number in range or no ledger is left.
  std::unique_ptr<TLedgerPrintJob> Prepare(const TLedgerPrintOptions& options);
  // The screen's ledger back: the sub-account ledger shown before when a
  // sub-account is named on the screen, else the account's.
  void Finish();

private:
  Tmotocyou& FScreen;
  std::string FCode, FFlgC, FHojo;
};

}  // namespace app::reports
