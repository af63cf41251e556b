#pragma once
// TSlipBuffer: the slip being edited on the transfer-slip screen, headless.
//
// Binding a screen: the line grid (one record panel per row) binds to
// WorkTable(), the work folder's table "wkdenpyo", which always holds
// exactly DenpyoMaxLines rows ordered by Sub_No. The columns a panel edits
// are Lcode, LHcode, LKingaku, LflgS, Rcode, RHcode, RKingaku, RflgS,
// tekiyou1, tekiyou2 and flgT; it shows Sub_No, Lkamoku, LHkamoku, LkubunS,
// Rkamoku, RHkamoku, RkubunS and Bumonmei. After a class field changes the
// screen calls DataGet2() for the current row, after an amount changes
// ShowSlipTotals(). The top panel binds to State(): the slip number
// (CurDenpyoNo), the mode (ModeText()), the date fields (YearText,
// MonthText, DayText), the two check boxes (Seiri, Mikessai), the
// department and the number of slips (Slips().Count()). The navigator and
// Page Up/Down move Slips() and call DataGet() in correction mode.
//
// Lines() is the slip's lines array: DataGet fills it and the work table
// from the journal, the writer fills it from the work table, and the
// journal patterns store and restore slips through it (RefillFromLines).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/slip_line.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}

namespace app::journal {

// The screen's values above the line grid.
struct TSlipScreenState {
  int32_t CurDenpyoNo = 0;
  int32_t Input3NewMode = 1;    // 1 new slip, 0 correction
  std::string Input3DenpyoNo;   // the slip another screen asks to show
  std::string Input3BumonCode;  // the screen's department
  int32_t Input3BumonNo = 0;
  std::string Input3BumonName;
  int32_t Input3Year = 0, Input3Month = 0, Input3Day = 0;  // year 0: no date yet
  std::string YearText, MonthText, DayText;                // the date fields as typed
  bool Seiri = false;                                      // "整理伝票"
  bool Mikessai = false;                                   // "未決済伝票"
  bool WriteDone = false;                                  // "書込完了" shown
  bool Copied = false;  // a copied slip waits to be written as a new one
};

// The slips of the list the navigator moves through: distinct numbers in
// order, only those of the screen's department with numbering per
// department.
class TSlipList {
public:
  explicit TSlipList(const TDM& dm) noexcept : FDM(dm) {}
  // Reads the numbers again; the list then stands on its last slip.
  void Reload(bool perDepartment, int32_t bumonCode);
  int32_t Count() const noexcept { return int32_t(FNumbers.size()); }
  bool Empty() const noexcept { return FNumbers.empty(); }
  // The current slip number; 0 when the list is empty.
  int32_t Current() const noexcept { return Empty() ? 0 : FNumbers[size_t(FIndex)]; }
  void First() noexcept { FIndex = 0; }
  void Last() noexcept { FIndex = Empty() ? 0 : Count() - 1; }
  void Prior() noexcept {
    if (FIndex > 0) --FIndex;
  }
  void Next() noexcept {
    if (FIndex + 1 < Count()) ++FIndex;
  }
  // Moves to `number`; false (and on the last slip) when it is not listed.
  bool Locate(int32_t number) noexcept;

private:
  const TDM& FDM;
  std::vector<int32_t> FNumbers;
  int32_t FIndex = 0;
};

// Which of the entry page's commands the mode offers.
struct TSlipButtons {
  std::string TemplateCaption, TemplateHint;  // "雛型読出" or "雛型登録"
  bool Copy = false, Revert = false, Delete = false, NewSlip = false;  // shown
  bool LineInsertDelete = true;  // "行挿入", "行削除" shown
  bool SinglePrint = false;      // "単票印刷" enabled
};

struct TSlipTotals {
  int32_t Count = 0;
  rtl::TCurrency Debit, Credit, Difference;
  // "借方合計", "貸方合計", "差額" as the labels show them.
  std::string DebitText, CreditText, DifferenceText;
};

class TSlipBuffer {
public:
  TSlipBuffer(TDM& dm, fw::TMessageSink& sink);
  ~TSlipBuffer();
  TSlipBuffer(const TSlipBuffer&) = delete;
  TSlipBuffer& operator=(const TSlipBuffer&) = delete;

  // Creates "wkdenpyo" anew, opens it and the slip list; in new-slip mode
  // the date starts as today. False, with a message, when the journal
  // cannot be opened (missing or damaged): the screen then closes.
  bool Open();

  TDM& DM() const noexcept { return FDM; }
  fw::TMessageSink& Sink() const noexcept { return FSink; }
  TSlipScreenState& State() noexcept { return FState; }
  const TSlipScreenState& State() const noexcept { return FState; }
  TSlipList& Slips() noexcept { return FSlips; }
  korval::TKORVALTable& WorkTable() const noexcept { return *FWork; }
  TSlipLines& Lines() noexcept { return FLines; }
  int32_t MaxLines() const noexcept;
  bool PerDepartment() const noexcept;
  int32_t BumonCodeValue() const noexcept;

  // "新規登録モード" (shown on yellow) or "訂正モード" (on red).
  std::string ModeText() const;
  TSlipButtons Buttons() const;

  // Loads the screen for its mode: an empty slip under the next number, or
  // the slip list's current slip (an empty list or a slip without lines
  // turns to new-slip mode).
  void DataGet();
  // The class names of the work table's current row.
  void DataGet2();
  // Counts and sums the work table (a pending edit is posted first).
  TSlipTotals ShowSlipTotals();
  // In new-slip mode with anything typed: asks whether to save first.
  bool AskSaveUnsaved();
  // Empties the work table and refills it from Lines() (the loaded lines);
  // `classesFromDefaults`: a line's default classes become its classes when
  // set (a loaded journal pattern).
  void RefillFromLines(bool classesFromDefaults = false);
  // Refreshes the slip list for the screen's department, leaving it on its
  // last slip.
  void ReloadSlips();
  // The name of tax class `cls` (text); empty for an empty or unknown
  // class, a text that is not a number counts as 0.
  std::string ClassName(const std::string& cls) const;

  // Today for a new slip's date; tests fix it.
  rtl::TDateTime Today = 0;

private:
  void LoadNew();
  void LoadCorrection();
  void ClearLines(int32_t from);
  void SetDateFields(rtl::TDateTime date);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TSlipScreenState FState;
  TSlipList FSlips;
  TSlipLines FLines;
  std::unique_ptr<korval::TKORVALTable> FWork;
};

// The work-table row's amount text ("" for null, whole yen otherwise).
std::string AmountText(rtl::TCurrency value);

}  // namespace app::journal
