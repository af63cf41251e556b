#pragma once
// TSlipEntryModel: the keyboard rules of the slip entry page, headless. The
// page shows the edit buffer's lines ("wkdenpyo", one panel per line) below
// the date fields; the screen hands every key that moves or accepts to this
// model and puts the focus where it answers. Typed texts reach the work row
// through SetText before a key is handled; refusals are messages through
// the buffer's sink and leave the focus where it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/journal/slip_line.h"

namespace app::journal {

class TSlipBuffer;

// The pickers, learning tables and the description dictionary the entry
// page opens on Enter in an empty or short field. Each hands back the
// chosen code or text, or nothing when closed without a choice; a screen
// without them (null) leaves the field as typed.
class TCodePicker {
public:
  virtual ~TCodePicker() = default;
  // The account picker standing on the first code at or after `start`.
  virtual std::optional<std::string> PickAccount(const std::string& start) = 0;
  // The sub-account picker restricted to `account`.
  virtual std::optional<std::string> PickSubAccount(const std::string& account,
                                                    const std::string& start) = 0;
  virtual std::optional<int32_t> PickDepartment() = 0;
  // The debit learning table; nothing when it holds no rows.
  virtual std::optional<std::string> PickLearnedDebit() { return std::nullopt; }
  virtual bool HasLearnedDebit() { return false; }
  // The credit learning table for the debit account `debit`.
  virtual std::optional<std::string> PickLearnedCredit(const std::string&) { return std::nullopt; }
  virtual bool HasLearnedCredit(const std::string&) { return false; }
  // Leaving the debit code field with `debit` the debit account last
  // accepted on the screen (the learning table of debit accounts).
  virtual void LearnDebit(const std::string& /*debit*/) {}
  // Leaving the credit code field with the two accounts last accepted.
  virtual void LearnCredit(const std::string& /*debit*/, const std::string& /*credit*/) {}
  // The description dictionary for the account pair.
  virtual std::optional<std::string> PickDescription(const std::string&, const std::string&) {
    return std::nullopt;
  }
};

// The focusable fields of the page; the names beside them are shown only.
enum class TEntryField : uint8_t {
  Year,
  Month,
  Day,
  LCode,
  LSub,
  LAmount,
  LClass,
  RCode,
  RSub,
  RAmount,
  RClass,
  Teki1,
  Teki2,
  Bumon,
};

// Where the focus is: a date field (line ignored) or a field of line
// `Line` (1-based).
struct TEntryPos {
  TEntryField Field = TEntryField::Day;
  int32_t Line = 1;
  bool operator==(const TEntryPos&) const = default;
};

enum class TEntryKey : uint8_t { Enter, Up, Down, Left, Right };

bool IsLineField(TEntryField field) noexcept;
bool IsAmountField(TEntryField field) noexcept;

// The budget pop-up's figures of one account in one department.
struct TBudgetFigures {
  std::string AccountText;  // Format("%5s %s", code, name)
  std::string DepartmentText;
  bool BalanceSheet = false;             // captions "期首繰越", "増 減 額", "残高合計"
  std::string First, Cumulative, Third;  // "%.0n"
};

class TSlipEntryModel {
public:
  TSlipEntryModel(TSlipBuffer& buffer, TCodePicker* picker = nullptr) noexcept
      : FBuffer(buffer), FPicker(picker) {}

  TSlipBuffer& Buffer() const noexcept { return FBuffer; }
  void SetPicker(TCodePicker* picker) noexcept { FPicker = picker; }

  // The screen's set-up when shown: its department from the data module's,
  // the work accounts in new-slip mode, the edit buffer, then the slip of
  // its mode. False when the journal cannot be opened (the screen closes).
  bool Setup();

  // The pop-up option "予算差異等のポップアップ" kept in the program
  // folder's settings: read by Setup, written when the screen closes.
  void SaveOptions();

  // The department list: (code, Format("%2d ", code) + name), the first
  // entry being " 0 自動按分".
  std::vector<std::pair<int32_t, std::string>> Departments() const;
  // ComboBox1Change: false when the department may not be used; the
  // screen then shows its previous choice again and nothing else changes.
  bool ChangeDepartment(int32_t code);

  // Visible line panels for a screen `height` pixels high (at least one).
  static int32_t PanelCount(int32_t height) noexcept;

  // The lines as the panels show them (names and class names included).
  std::vector<TSlipLine> Lines() const;
  std::vector<std::string> ClassNames(const TSlipLine& line) const;
  // A field's text as stored (a date field's text as typed).
  std::string Text(TEntryPos at) const;
  // Stores what was typed into the field (amounts without separators).
  void SetText(TEntryPos at, const std::string& text);

  // The focus arrives in a field (the code fields remember their code).
  void Entered(TEntryPos at);
  // The focus leaves a field for another: false when refused (the year
  // and month checks), the focus then stays.
  bool Leave(TEntryPos at);
  // Enter or an arrow in `at`; answers where the focus goes (`at` itself
  // when it stays). `ctrl`: with Ctrl the side arrows stay in the text.
  TEntryPos Key(TEntryPos at, TEntryKey key, bool ctrl = false);
  // "*" in a debit code: the line above copied into line `line`.
  std::optional<TEntryPos> CopyLineAbove(int32_t line);
  // "/" in an amount: three zeros appended.
  static std::string ThousandsKey(const std::string& text) { return text + "000"; }

  // "行挿入" before `line`; false (with a message) on the last line or
  // while the last line holds anything.
  bool InsertLine(int32_t line);
  // "行削除" of `line`.
  void DeleteLine(int32_t line);

  // Form keys: F5 new slip; Page Up and Down the slip before or after in
  // correction mode.
  void NewSlip();
  void PriorSlip();
  void NextSlip();
  // "編集前に戻す".
  void Revert();

  // The budget pop-up wanted after an account was accepted (the option on):
  // called with the account code.
  std::function<void(const std::string&)> OnBudgetPopup;
  bool BudgetPopupOn = false;
  TBudgetFigures BudgetFigures(int32_t department, const std::string& code) const;
  // The department the pop-up reads for line `line`.
  int32_t PopupDepartment(int32_t line) const;

  // The code a code field held when entered, and the last accepted code.
  const std::string& EnteredCode() const noexcept { return FEnteredCode; }
  const std::string& ChosenCode() const noexcept { return FChosenCode; }

private:
  TEntryPos EnterKey(TEntryPos at);
  TEntryPos ArrowKey(TEntryPos at, TEntryKey key, bool ctrl);
  // Hands the accounts last accepted to the learning tables as the debit
  // (or credit) code field is left.
  void Learn(bool debit);
  TEntryPos AcceptAccount(TEntryPos at, bool debit);
  TEntryPos AcceptSubAccount(TEntryPos at, bool debit);
  TEntryPos AcceptAmount(TEntryPos at, bool debit);
  TEntryPos AcceptDescription(TEntryPos at);
  TEntryPos AcceptDepartment(TEntryPos at);
  bool CheckDepartment(int32_t code, std::string& name);
  bool Row(int32_t line) const;
  std::string Field(int32_t line, const char* name) const;
  void SetField(int32_t line, const char* name, const std::string& value);
  void Renumber(const std::vector<double>& order, int32_t from, bool fromLast);
  void Message(const std::string& text) const;
  TEntryPos Below(TEntryPos at) const;
  TEntryPos Above(TEntryPos at) const;

  TSlipBuffer& FBuffer;
  TCodePicker* FPicker;
  std::string FEnteredCode, FChosenCode;
  // The debit and credit accounts last accepted, which the learning tables
  // learn when their fields are left.
  std::string FSelLcode, FSelRcode;
};

}  // namespace app::journal
