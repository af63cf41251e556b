#pragma once
// TInput4: the cash book. The receipts and payments of one cash or deposit
// account (and one of its sub-accounts) of one department, kept as a running
// list over the journal "denpyou1". Each row of the work table "InputMoto"
// is one journal line whose one side is the cash account (ACode, AHCode)
// and whose other side is the row's counter account (BCode, BHcode):
//
//   line to row  Lcode cash, Rcode other:   B := R side, Ikingaku := Lkingaku
//                Rcode cash, Lcode other:   B := L side, Okingaku := Lkingaku
//                both cash, LHcode current: B := R side, Ikingaku := Lkingaku
//                both cash, RHcode current: B := L side, Okingaku := Lkingaku
//   row to line  payment: L := B, R := A; receipt (wins when both): L := A,
//                R := B; both amounts the row's amount.
//
// Only lines with equal amounts on both sides are shown; compound lines
// stay out of the grid but count in the balance. A row edited or added
// since the last load is written back by `putdata`: every such row is
// checked first (complete, a valid counter account and sub-account, not
// before the fiscal start) and then all are written in one transaction,
// so a refused row leaves the journal as it was. Rows that were not
// touched equal their journal lines and are not written again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TComponent;
class TField;
class TMessageSink;
}  // namespace fw
namespace korval {
class TKORVALTable;
}

namespace app {
class TDM;
}

namespace app::journal {

class TCodePicker;

// The footer figures of "再  計  算".
struct TCashBalance {
  rtl::TCurrency Opening;   // 繰越金
  rtl::TCurrency Receipts;  // 収入
  rtl::TCurrency Payments;  // 支出
  rtl::TCurrency Closing;   // 残高
  int32_t Count = 0;        // lines debiting the account in the period
};

// The grid's columns (keyboard rules refer to them by number).
enum TCashColumn : int32_t {
  ColSNo = 0,
  ColSubNo = 1,
  ColDate = 2,
  ColCounter = 3,
  ColCounterName = 4,
  ColSub = 5,
  ColSubName = 6,
  ColReceipt = 7,
  ColPayment = 8,
  ColText1 = 9,
  ColText2 = 10,
};

class TInput4 {
public:
  TInput4(TDM& dm, fw::TMessageSink& sink);
  ~TInput4();
  TInput4(const TInput4&) = delete;
  TInput4& operator=(const TInput4&) = delete;

  // Opening: period today - 60 .. today, the current department, the first
  // cash account (FlgG = 1) and its first sub-account, then the load.
  void FormShow();
  // Reloads the work table from the journal.
  void getdata();
  // Writes every row changed since the load; false (and an error flag)
  // when a row was refused or the write failed, the journal unchanged.
  bool putdata();
  // Fills the row just inserted: a new slip outside branch mode, else line
  // `subLNo` + 1 of slip `lNo`.
  void append(int32_t lNo, int32_t subLNo);

  // "新規伝票": writes, then adds a row for a new slip; false when refused.
  bool NewSlip();
  // "枝番追加": writes, then adds the next line of the current row's slip
  // (a new slip when it is full); false when nothing was added.
  bool BranchLine();
  // "削　除": asks, then deletes the current row's journal line and
  // renumbers the slip's remaining lines, in one transaction.
  bool DeleteRow();
  // "再  計  算": writes (its result ignored), then the footer figures.
  TCashBalance Balance();

  // Enter in the grid on `column` of the current row; the column the
  // cursor goes to.
  int32_t Enter(int32_t column);

  // Header changes. Each writes first; a refused write keeps the old value
  // (false). Loading follows an accepted change.
  bool SetDepartment(int32_t code);
  bool SetAccount(const std::string& code);
  bool SetSubAccount(const std::string& code);
  bool SetPeriod(rtl::TDateTime from, rtl::TDateTime to);

  // The cash accounts (FlgG = 1) and the current account's sub-accounts:
  // code and name, in code order.
  std::vector<std::pair<std::string, std::string>> CashAccounts() const;
  std::vector<std::pair<std::string, std::string>> SubAccounts() const;
  // The department names in code order, department 0 as "自動按分".
  std::vector<std::string> Departments() const;

  korval::TKORVALTable& WorkTable() noexcept { return *FWork; }
  // Rows of the work table, hidden rows included ("件数").
  int32_t RowCount() const;

  int32_t Department() const noexcept { return FDepartment; }
  const std::string& Account() const noexcept { return FAccount; }
  const std::string& SubAccount() const noexcept { return FSubAccount; }
  rtl::TDateTime PeriodFrom() const noexcept { return FFrom; }
  rtl::TDateTime PeriodTo() const noexcept { return FTo; }
  bool Incomplete() const noexcept { return FIncomplete; }
  bool InvalidSub() const noexcept { return FInvalidSub; }
  bool BranchMode() const noexcept { return FBranchMode; }

  // Pickers and the description dictionary (null: codes stay as typed).
  TCodePicker* Picker = nullptr;
  // Today for the period and a new slip's date; tests fix it.
  rtl::TDateTime Today = 0;
  // Called before the n-th changed row (from 0) is written; tests throw.
  std::function<void(int32_t)> OnBeforeWrite;
  // Called after a row was posted by the grid (the count is shown again).
  std::function<void()> OnPosted;

private:
  struct TRowKey {
    int32_t SNo, SubNo;
    auto operator<=>(const TRowKey&) const = default;
  };

  void BindEvents();
  void CheckRow();
  std::optional<std::string> RowRefusal(std::string& account, std::string& sub) const;
  void WriteRows(const std::vector<TRowKey>& rows);
  void ResetSubAccount();
  rtl::TDateTime TodayDate() const;
  void Show(const std::string& text) const;
  bool Ask(const std::string& text) const;
  int32_t PickSubAccount();
  int32_t AfterCounter(const std::string& code);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<fw::TComponent> FFields;
  std::unique_ptr<korval::TKORVALTable> FWork;
  fw::TField* FCounterName = nullptr;
  fw::TField* FSubName = nullptr;

  int32_t FDepartment = 0;
  std::string FAccount, FSubAccount, FLastCounter;
  rtl::TDateTime FFrom = 0, FTo = 0;
  bool FLoaded = false, FLoading = false, FBranchMode = false;
  bool FIncomplete = false, FInvalidSub = false;
  rtl::TDateTime FRememberedDate = 0;
  int32_t FRememberedSlip = 0, FInsertSlip = 0, FLastSubNo = 0;
  // Names behind the grid's name columns, read at every load.
  std::map<std::string, std::string> FNames, FSubNames;
  // Rows posted since the load, by key.
  std::set<TRowKey> FChanged;
};

}  // namespace app::journal
