/*
 * Decides, without any widget code, what the slip entry page accepts, where the focus goes next
 * and how the lines of a slip change. Year, month and day are texts in the buffer's screen state;
 * a line's fields are columns of the work-table row whose Sub_No is the line number. Key passes
 * Enter to one Accept method per kind of field, which looks the text up, writes the columns and
 * answers the next position; answering the given position means the focus stays. The work table
 * has a single shared cursor, so Row must place it before a step that works on the current row.
 * Setup comes first, because it opens the buffer.
 */
#include "app/journal/entry/slip_entry_model.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/controls/lib_text_utils.h"
#include "app/journal/journal_query.h"
#include "app/journal/slip_buffer.h"
#include "app/journal/slip_writer.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/int_text.h"
#include "platform/rtl/string_format.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// The name given to department 0, whatever text the department table holds for that code.
constexpr const char* COMMON_NAME = "自動按分";
// The settings row of the entry page.
constexpr int32_t OPTIONS_ID = 7345;

// The work-row columns "*" copies from the line above: every typed or
// looked-up column of a line, not its number or date.
constexpr const char* COPIED_COLUMNS[] = {
    "Lcode",    "Rcode",    "LHcode",   "RHcode",   "Lkamoku", "Rkamoku", "LHkamoku", "RHkamoku",
    "LKingaku", "RKingaku", "tekiyou1", "tekiyou2", "LflgF",   "RflgF",   "LflgS",    "RflgS",
    "LkubunS",  "RkubunS",  "flgT",     "flgU",     "flgV",    "flgW",    "Bumonmei"};

// The work-row column of a line field.
const char* Column(TEntryField field) {
  // Year, Month and Day have no work-row column and give null, so Text and SetText handle them
  // before they come here.
  switch (field) {
    case TEntryField::LCode:
      return "Lcode";
    case TEntryField::LSub:
      return "LHcode";
    case TEntryField::LAmount:
      return "LKingaku";
    case TEntryField::LClass:
      return "LflgS";
    case TEntryField::RCode:
      return "Rcode";
    case TEntryField::RSub:
      return "RHcode";
    case TEntryField::RAmount:
      return "RKingaku";
    case TEntryField::RClass:
      return "RflgS";
    case TEntryField::Teki1:
      return "tekiyou1";
    case TEntryField::Teki2:
      return "tekiyou2";
    case TEntryField::Bumon:
      return "flgT";
    default:
      return nullptr;
  }
}

// Ends an edit or insert still under way before the cursor moves; a table in any other state is
// left alone.
void PostPending(fw::TDataSet& table) {
  if (table.State() == fw::TDataSetState::dsEdit || table.State() == fw::TDataSetState::dsInsert)
    table.Post();
}

// An empty text clears the field instead of storing a string of length zero.
void SetTextField(fw::TField& field, const std::string& value) {
  if (value.empty()) {
    field.Clear();
  } else {
    field.SetAsString(value);
  }
}

// An integer column's text; empty for null.
int32_t IntegerOr(const std::string& text, int32_t fallback) {
  // A text that is not an integer gives `fallback`: "12" gives 12 and "abc" with a fallback of 5
  // gives 5.
  int32_t value = 0;
  return rtl::TryStrToInt(text, value) ? value : fallback;
}

}  // namespace

bool IsLineField(TEntryField field) noexcept {
  return field != TEntryField::Year && field != TEntryField::Month && field != TEntryField::Day;
}

bool IsAmountField(TEntryField field) noexcept {
  return field == TEntryField::LAmount || field == TEntryField::RAmount;
}

// Adding 0.5 before cutting rounds to the nearest count: a height of 1080 gives 721 / 44 + 0.5 =
// 16.88, so 16 panels. However low the screen, one panel remains, which also covers heights under
// 359.
int32_t TSlipEntryModel::PanelCount(int32_t height) noexcept {
  // Trunc((h - 359) / 44 + 0.5) panels of 45 pixels.
  const double count = std::trunc(double(height - 359) / 44.0 + 0.5);
  return count < 1 ? 1 : int32_t(count);
}

void TSlipEntryModel::Message(const std::string& text) const {
  FBuffer.Sink().Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
}

// False only when the buffer cannot be opened. A refused department still counts as success,
// because the screen then stands on a slip it can work with.
bool TSlipEntryModel::Setup() {
  TDM& dm = FBuffer.DM();
  TAppState& app = dm.State();
  TSlipScreenState& state = FBuffer.State();
  state.Input3BumonCode = app.BumonCode;
  state.Input3BumonNo = app.BumonNo;
  state.Input3BumonName = app.BumonName;
  int32_t asked = 0;
  // Opening an existing slip numbered above 990000 puts the screen on department 0, whatever
  // department the application has: 990001 does so, 990000 does not. A new slip never takes this
  // branch.
  if (state.Input3NewMode == 0 && rtl::TryStrToInt(state.Input3DenpyoNo, asked) && asked > 990000) {
    state.Input3BumonCode = "0";
    state.Input3BumonNo = 0;
    state.Input3BumonName = COMMON_NAME;
  }
  if (state.Input3BumonCode.empty()) {
    state.Input3BumonCode = "1";
    state.Input3BumonNo = 1;
  }
  {
    // The settings table's first row is expected by other screens.
    TFormSettings first(dm.Program(), 1);
    if (!first.Found()) first.Save();
    // Slot 1 of this row is the one SaveOptions writes; any stored value other than 1 leaves the
    // popup off.
    BudgetPopupOn = TFormSettings(dm.Program(), OPTIONS_ID).P(1, 0) == 1;
  }
  if (state.Input3NewMode != 0) dm.WkamokuCopy();
  if (!FBuffer.Open()) return false;
  if (state.Input3NewMode != 0) {
    // A refused department leaves the screen on an empty slip of the
    // department it was given.
    if (!ChangeDepartment(state.Input3BumonNo)) FBuffer.DataGet();
  } else {
    // A number text that is not an integer is looked up as slip 0. DataGet takes no argument, so
    // the slip list has to be positioned before it.
    FBuffer.Slips().Locate(IntegerOr(state.Input3DenpyoNo, 0));
    FBuffer.DataGet();
  }
  return true;
}

// A changed BudgetPopupOn lasts beyond this model only when this is called; Setup reads it back
// from the same row.
void TSlipEntryModel::SaveOptions() {
  TFormSettings options(FBuffer.DM().Program(), OPTIONS_ID);
  options.SetP(1, BudgetPopupOn ? 1 : 0);
  options.Save();
}

// Each text starts with the code padded to two places, so code 3 gives " 3 " and then the name.
std::vector<std::pair<int32_t, std::string>> TSlipEntryModel::Departments() const {
  std::vector<std::pair<int32_t, std::string>> list;
  TDM& dm = FBuffer.DM();
  auto bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  for (; !bumon->Eof(); bumon->Next()) {
    const int32_t code = bumon->FieldByName("code")->AsInteger();
    list.emplace_back(code, rtl::Format("%2d ", {code}) +
                                NormalizeSpacesTrim(bumon->FieldByName("Bumonmei")->AsString()));
  }
  bumon->Close();
  // Department 0 heads the list even when the table is empty or has no row for it. The test looks
  // at the first entry only, so it relies on the table giving code 0 before the others.
  if (list.empty() || list.front().first != 0) list.insert(list.begin(), {0, ""});
  list.front().second = " 0 自動按分";
  return list;
}

// Leaves the shared department table on the row of `code`, and BumonChk can alter the
// application's department; a caller that must keep that department saves TAppState and puts it
// back. An unknown code returns false with `name` untouched, while a refused one still fills it.
bool TSlipEntryModel::CheckDepartment(int32_t code, std::string& name) {
  TDM& dm = FBuffer.DM();
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.Locate("code", fw::Variant(code), {})) return false;
  // The flag is raised for the BumonChk call alone and then gets its former value back, since the
  // data module is shared with other code.
  const int32_t shown = dm.heigouShow;
  dm.heigouShow = 1;
  const bool accepted = dm.BumonChk(code != 0);
  dm.heigouShow = shown;
  name = code == 0 ? COMMON_NAME : NormalizeSpacesTrim(bumon.FieldByName("Bumonmei")->AsString());
  return accepted;
}

// Checks first and writes the screen and application state afterwards, so a refusal leaves both on
// the previous department. A code without a row in the table is not checked at all and goes
// straight on to the name lookup.
bool TSlipEntryModel::ChangeDepartment(int32_t code) {
  TDM& dm = FBuffer.DM();
  TAppState& app = dm.State();
  TSlipScreenState& state = FBuffer.State();
  std::string name;
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  const bool listed = bumon.Locate("code", fw::Variant(code), {});
  if (listed) {
    // BumonChk may have taken over part of the data module's department
    // before refusing; the screen's choice stands as it was.
    const TAppState before = app;
    if (!CheckDepartment(code, name)) {
      app = before;
      return false;
    }
  }
  // Reached when the department has no row or its name is blank. The name is then the whole list
  // text, code included, such as " 0 自動按分".
  if (name.empty()) {
    for (const auto& [listedCode, text] : Departments())
      if (listedCode == code) name = text;
  }
  state.Input3BumonNo = code;
  state.Input3BumonCode = std::to_string(code);
  state.Input3BumonName = name;
  app.BumonCode = state.Input3BumonCode;
  app.BumonNo = code;
  app.BumonName = name;
  app.BumonKind = code == 0 ? 999 : code;
  // The slip on the screen survives the change only if it is an existing one and the buffer is not
  // split by department. Otherwise the slips are reloaded and DataGet replaces whatever was typed.
  if (!FBuffer.PerDepartment() && state.Input3NewMode == 0) return true;
  FBuffer.ReloadSlips();
  dm.WkhojoCopy();
  FBuffer.DataGet();
  return true;
}

// Places the work table's cursor on the line and tells whether the line exists. Sub_No is a
// floating-point column, because InsertLine gives a row a fractional number for a moment, so the
// line is searched for as a double.
bool TSlipEntryModel::Row(int32_t line) const {
  fw::TDataSet& work = FBuffer.WorkTable();
  PostPending(work);
  return work.Locate("Sub_No", fw::Variant(double(line)), {});
}

// A line missing from the work table reads as an empty text, so the caller cannot tell it from an
// empty field.
std::string TSlipEntryModel::Field(int32_t line, const char* name) const {
  if (!Row(line)) return {};
  return FieldText(*FBuffer.WorkTable().FieldByName(name));
}

// Edits and posts one column at a time, so no edit stays open between calls. A line that does not
// exist is skipped silently. Amount and integer columns are parsed; other columns take the text as
// it is.
void TSlipEntryModel::SetField(int32_t line, const char* name, const std::string& value) {
  if (!Row(line)) return;
  fw::TDataSet& work = FBuffer.WorkTable();
  work.Edit();
  fw::TField& field = *work.FieldByName(name);
  const std::string column = name;
  bool ok = true;
  if (column == "LKingaku" || column == "RKingaku") {
    ok = SetAmountText(field, value);
  } else if (column == "LflgS" || column == "RflgS" || column == "flgT" || column == "LflgF" ||
             column == "RflgF") {
    ok = SetIntegerText(field, value);
  } else {
    SetTextField(field, value);
  }
  // A text that does not parse empties the field. The message waits until after Post, so the row
  // is not left in edit while the message is on the screen.
  if (!ok) field.Clear();
  work.Post();
  if (!ok) Message("数字を入れてください。");
}

// Walks the whole table and leaves the cursor at its end; a caller that needs a particular row
// afterwards must call Row again.
std::vector<TSlipLine> TSlipEntryModel::Lines() const {
  fw::TDataSet& work = FBuffer.WorkTable();
  PostPending(work);
  std::vector<TSlipLine> lines;
  for (work.First(); !work.Eof(); work.Next()) lines.push_back(ReadWorkRow(work));
  return lines;
}

// The debit class comes first, the credit class second.
std::vector<std::string> TSlipEntryModel::ClassNames(const TSlipLine& line) const {
  return {FBuffer.ClassName(line.LflgS), FBuffer.ClassName(line.RflgS)};
}

// The line number is ignored for year, month and day, which exist once per slip.
std::string TSlipEntryModel::Text(TEntryPos at) const {
  const TSlipScreenState& state = FBuffer.State();
  switch (at.Field) {
    case TEntryField::Year:
      return state.YearText;
    case TEntryField::Month:
      return state.MonthText;
    case TEntryField::Day:
      return state.DayText;
    default:
      return Field(at.Line, Column(at.Field));
  }
}

void TSlipEntryModel::SetText(TEntryPos at, const std::string& text) {
  TSlipScreenState& state = FBuffer.State();
  switch (at.Field) {
    case TEntryField::Year:
      state.YearText = text;
      return;
    case TEntryField::Month:
      state.MonthText = text;
      return;
    case TEntryField::Day:
      state.DayText = text;
      return;
    default:
      break;
  }
  std::string value = text;
  // The panels show amounts grouped, so the commas go before comparing and storing: "15,000"
  // becomes "15000".
  if (IsAmountField(at.Field))
    value.erase(std::remove(value.begin(), value.end(), ','), value.end());
  // Unchanged text is not written, so passing through a field without typing neither edits the row
  // nor raises a message.
  if (Field(at.Line, Column(at.Field)) == value) return;
  SetField(at.Line, Column(at.Field), value);
}

// Keeps the account code that was in the field when the focus arrived. AcceptAmount compares it
// with the accepted code to tell a changed account from one that was merely confirmed.
void TSlipEntryModel::Entered(TEntryPos at) {
  if (at.Field == TEntryField::LCode || at.Field == TEntryField::RCode) FEnteredCode = Text(at);
}

// False means the focus must stay. A refused year or month is emptied along with its message, for
// example 3001 or 13, and since an empty text passes, the next attempt to leave succeeds.
bool TSlipEntryModel::Leave(TEntryPos at) {
  TSlipScreenState& state = FBuffer.State();
  switch (at.Field) {
    case TEntryField::Year: {
      if (state.YearText.empty()) return true;
      int32_t year = 0;
      if (!rtl::TryStrToInt(state.YearText, year)) {
        Message("'" + state.YearText + "' は整数ではありません。");
        state.YearText.clear();
        return false;
      }
      if (year > 3000) {
        Message("このシステムでは入力できませんのでバージョンアップして下さい。");
        state.YearText.clear();
        return false;
      }
      return true;
    }
    case TEntryField::Month: {
      if (state.MonthText.empty()) return true;
      int32_t month = 0;
      if (!rtl::TryStrToInt(state.MonthText, month)) {
        Message("'" + state.MonthText + "' は整数ではありません。");
        state.MonthText.clear();
        return false;
      }
      if (month < 1 || month > 12) {
        Message("もう一度,入れ直してください。");
        state.MonthText.clear();
        return false;
      }
      return true;
    }
    case TEntryField::Day:
      state.WriteDone = false;
      return true;
    case TEntryField::LCode:
    case TEntryField::RCode: {
      const bool debit = at.Field == TEntryField::LCode;
      Learn(debit);
      if (!Field(at.Line, Column(at.Field)).empty()) return true;
      // Emptying the account code empties its whole side of the line too, so no amount,
      // sub-account or class remains without an account. The other side and the descriptions are
      // left as they are.
      for (const char* name :
           debit ? std::vector<const char*>{"Lkamoku", "LHcode", "LHkamoku", "LKingaku", "LflgS",
                                            "LkubunS", "LflgF"}
                 : std::vector<const char*>{"Rkamoku", "RHcode", "RHkamoku", "RKingaku", "RflgS",
                                            "RkubunS", "RflgF"})
        SetField(at.Line, name, "");
      return true;
    }
    default:
      return true;
  }
}

// Works from the codes last accepted by AcceptAccount, not from the text in the field. A credit is
// learned together with its debit, so both need the full five characters; a debit needs only its
// own.
void TSlipEntryModel::Learn(bool debit) {
  constexpr size_t CodeLength = 5;
  if (FPicker == nullptr || FSelLcode.size() != CodeLength) return;
  if (debit) {
    FPicker->LearnDebit(FSelLcode);
  } else if (FSelRcode.size() == CodeLength) {
    FPicker->LearnCredit(FSelLcode, FSelRcode);
  }
}

TEntryPos TSlipEntryModel::Key(TEntryPos at, TEntryKey key, bool ctrl) {
  return key == TEntryKey::Enter ? EnterKey(at) : ArrowKey(at, key, ctrl);
}

TEntryPos TSlipEntryModel::Below(TEntryPos at) const {
  if (at.Line < FBuffer.MaxLines()) ++at.Line;
  return at;
}

TEntryPos TSlipEntryModel::Above(TEntryPos at) const {
  if (at.Line > 1) --at.Line;
  return at;
}

// Enter holds the focus on an empty year or month but passes an empty day. Ranges are not checked
// here; that is done in Leave.
TEntryPos TSlipEntryModel::EnterKey(TEntryPos at) {
  using F = TEntryField;
  const int32_t line = at.Line;
  switch (at.Field) {
    case F::Year:
      return Text(at).empty() ? at : TEntryPos{F::Month, line};
    case F::Month:
      return Text(at).empty() ? at : TEntryPos{F::Day, line};
    case F::Day:
      return {F::LCode, line};
    case F::LCode:
      return AcceptAccount(at, true);
    case F::RCode:
      return AcceptAccount(at, false);
    case F::LSub:
      return AcceptSubAccount(at, true);
    case F::RSub:
      return AcceptSubAccount(at, false);
    case F::LAmount:
      return AcceptAmount(at, true);
    case F::RAmount:
      return AcceptAmount(at, false);
    case F::LClass:
      // DataGet2 takes no line number, so the cursor must be on this line before the call.
      Row(line);
      FBuffer.DataGet2();
      return {F::RCode, line};
    case F::RClass:
      Row(line);
      FBuffer.DataGet2();
      return {F::Teki1, line};
    case F::Teki1:
    case F::Teki2:
      return AcceptDescription(at);
    case F::Bumon:
      return AcceptDepartment(at);
  }
  return at;
}

// Moves the focus only and writes no field. Down from a code or an amount stops at the sub-account
// or class beneath it only when that field has text; otherwise it goes to the same field of the
// next line.
TEntryPos TSlipEntryModel::ArrowKey(TEntryPos at, TEntryKey key, bool ctrl) {
  using F = TEntryField;
  using K = TEntryKey;
  const int32_t line = at.Line;
  // Without a department per line the department field is no target, and Right in a description
  // stays where it is.
  const bool linesCarryDepartments = !FBuffer.PerDepartment();
  auto hasText = [&](F field) { return !Text({field, line}).empty(); };
  auto to = [&](F field) { return TEntryPos{field, line}; };
  // Ctrl with Left or Right keeps the position; Ctrl with Up or Down moves just as without it.
  if (ctrl && (key == K::Left || key == K::Right)) return at;
  switch (at.Field) {
    case F::Year:
      return key == K::Down ? to(F::Month) : at;
    case F::Month:
      return key == K::Down ? to(F::Day) : key == K::Up ? to(F::Year) : at;
    case F::Day:
      return key == K::Down ? to(F::LCode) : key == K::Up ? to(F::Month) : at;
    case F::LCode:
      if (key == K::Right) return to(F::LAmount);
      if (key == K::Up) return line == 1 ? to(F::Day) : Above(at);
      if (key == K::Down) return hasText(F::LSub) ? to(F::LSub) : Below(at);
      return at;
    case F::LSub:
    case F::RSub: {
      const F code = at.Field == F::LSub ? F::LCode : F::RCode;
      const F amount = at.Field == F::LSub ? F::LAmount : F::RAmount;
      if (key == K::Up || key == K::Left) return to(code);
      // Down from a sub-account leads to the next line's account code, not to its sub-account,
      // which may be empty. On the last line Below keeps the line, so this returns to the code of
      // the same line.
      if (key == K::Down) return Below(to(code));
      return to(amount);
    }
    case F::LAmount:
      if (key == K::Up) return Above(at);
      if (key == K::Down) return hasText(F::LClass) ? to(F::LClass) : Below(at);
      return key == K::Right ? to(F::RCode) : to(F::LCode);
    case F::LClass:
      if (key == K::Up || key == K::Left) return to(F::LAmount);
      if (key == K::Down) return Below(to(F::LAmount));
      return to(F::RCode);
    case F::RCode:
      if (key == K::Up) return Above(at);
      if (key == K::Down) return hasText(F::RSub) ? to(F::RSub) : Below(at);
      return key == K::Right ? to(F::RAmount) : to(F::LAmount);
    case F::RAmount:
      if (key == K::Up) return Above(at);
      if (key == K::Down) return hasText(F::RClass) ? to(F::RClass) : Below(at);
      return key == K::Right ? to(F::Teki1) : to(F::RCode);
    case F::RClass:
      if (key == K::Up || key == K::Left) return to(F::RAmount);
      if (key == K::Down) return Below(to(F::RAmount));
      return to(F::Teki1);
    case F::Teki1:
      if (key == K::Up) return Above(at);
      if (key == K::Down) return to(F::Teki2);
      if (key == K::Left) return to(F::RAmount);
      return linesCarryDepartments ? to(F::Bumon) : at;
    case F::Teki2:
      if (key == K::Up) return to(F::Teki1);
      if (key == K::Down) return Below(to(F::Teki1));
      if (key == K::Left) return to(F::RAmount);
      return linesCarryDepartments ? to(F::Bumon) : at;
    case F::Bumon:
      if (key == K::Up) return Above(at);
      if (key == K::Left) return to(F::Teki1);
      // The partner-department field below is hidden in this edition.
      return at;
  }
  return at;
}

// Runs in three steps: complete the code with the picker, check it in the account table, then
// write the row. A cancelled picker answers the same position before anything is written.
TEntryPos TSlipEntryModel::AcceptAccount(TEntryPos at, bool debit) {
  using F = TEntryField;
  TDM& dm = FBuffer.DM();
  const int32_t line = at.Line;
  std::string code = Text(at);
  const int32_t codeLength = dm.State().KamokuCodeLen;
  if (code.empty()) {
    std::optional<std::string> chosen;
    if (FPicker != nullptr) {
      // The learned choices come first: debits as one list, credits only as those learned for this
      // line's debit code. The full account list is the fallback when nothing has been learned.
      const std::string debitCode = Field(line, "Lcode");
      if (debit && FPicker->HasLearnedDebit()) {
        chosen = FPicker->PickLearnedDebit();
      } else if (!debit && FPicker->HasLearnedCredit(debitCode)) {
        chosen = FPicker->PickLearnedCredit(debitCode);
      } else {
        chosen = FPicker->PickAccount("");
      }
    }
    if (!chosen || chosen->empty()) return at;
    code = *chosen;
  } else if (int32_t(code.size()) < codeLength && FPicker != nullptr) {
    // A code that is too short becomes the picker's starting point: with a code length of 5, "52"
    // opens the account list at "52". Without a picker the short code goes on to the lookup as
    // typed.
    const std::optional<std::string> chosen = FPicker->PickAccount(code);
    if (!chosen || chosen->empty()) return at;
    code = *chosen;
  }
  const char* codeColumn = debit ? "Lcode" : "Rcode";
  const char* nameColumn = debit ? "Lkamoku" : "Rkamoku";
  auto accounts = dm.NewTable(dm.Work(), "kamoku");
  accounts->Open();
  auto integer = [&](const char* name) {
    const fw::TField* field = accounts->FieldByName(name);
    return field->IsNull() ? 0 : field->AsInteger();
  };
  bool accepted = accounts->FindKey({fw::Variant(code)});
  std::string flgF, name;
  int32_t flgD = 0;
  if (accepted) {
    const int32_t flgH = integer("FlgH");
    const bool totalling = integer("FlgA") != 0;
    // FlgB 2 refuses an account only together with FlgH from 21 to 79, both included: 21 is
    // refused, 20 and 80 are not. A nonzero FlgA or an FlgG of 31 refuses it on its own.
    const bool closed = integer("FlgB") == 2 && flgH >= 21 && flgH <= 79;
    accepted = !totalling && !closed && integer("FlgG") != 31;
    flgF = FieldText(*accounts->FieldByName("FlgF"));
    flgD = integer("FlgD");
    name = NormalizeSpacesTrim(FieldText(*accounts->FieldByName("科目名")));
  }
  accounts->Close();
  if (!accepted) {
    // An unknown or refused account loses its code and name, and the unchanged position lets the
    // user type again in the same field.
    SetField(line, codeColumn, "");
    SetField(line, nameColumn, "");
    return at;
  }
  SetField(line, debit ? "LflgF" : "RflgF", flgF);
  SetField(line, codeColumn, code);
  SetField(line, nameColumn, name);
  TEntryPos next{debit ? F::LAmount : F::RAmount, line};
  if (flgD == 1) {
    next.Field = debit ? F::LSub : F::RSub;
  } else {
    // This account has no sub-accounts, so one left over from the account typed before must not
    // stay on the line.
    SetField(line, debit ? "LHcode" : "RHcode", "");
    SetField(line, debit ? "LHkamoku" : "RHkamoku", "");
  }
  // The first accepted debit account gives the line the screen's department. A department already
  // on the line is kept, and one that fails the check leaves the column empty.
  if (debit && !FBuffer.PerDepartment() && Field(line, "flgT").empty()) {
    const int32_t department = FBuffer.BumonCodeValue();
    std::string departmentName;
    if (CheckDepartment(department, departmentName)) {
      SetField(line, "flgT", std::to_string(department));
      SetField(line, "Bumonmei", departmentName);
    }
  }
  // AcceptAmount reads FChosenCode to decide on the default class; Learn reads the debit and
  // credit selections when the field is left.
  FChosenCode = code;
  (debit ? FSelLcode : FSelRcode) = code;
  // Called last, when the row already holds the accepted account, because the handler may open a
  // dialog before returning.
  if (BudgetPopupOn && OnBudgetPopup) OnBudgetPopup(code);
  return next;
}

// Never holds the focus: the amount comes next in every case. Cancelling the picker keeps the
// typed text, and a code not found under this account is stored with an empty name.
TEntryPos TSlipEntryModel::AcceptSubAccount(TEntryPos at, bool debit) {
  TDM& dm = FBuffer.DM();
  const int32_t line = at.Line;
  const std::string account = Field(line, debit ? "Lcode" : "Rcode");
  std::string code = Text(at);
  if (code.size() < 3 && FPicker != nullptr) {
    const std::optional<std::string> chosen = FPicker->PickSubAccount(account, code);
    if (chosen) code = *chosen;
  }
  std::string name;
  if (!code.empty()) {
    auto subAccounts = dm.NewTable(dm.Work(), "hojokamoku");
    subAccounts->Open();
    if (subAccounts->FindKey({fw::Variant(account), fw::Variant(code)}))
      name = NormalizeSpacesTrim(FieldText(*subAccounts->FieldByName("補助科目名")));
    subAccounts->Close();
  }
  SetField(line, debit ? "LHcode" : "RHcode", code);
  SetField(line, debit ? "LHkamoku" : "RHkamoku", name);
  return {debit ? TEntryField::LAmount : TEntryField::RAmount, line};
}

TEntryPos TSlipEntryModel::AcceptAmount(TEntryPos at, bool debit) {
  using F = TEntryField;
  const int32_t line = at.Line;
  if (!debit) {
    const std::string left = Field(line, "LKingaku");
    std::string right = Field(line, "RKingaku");
    // An empty credit amount takes over the debit amount, so Enter alone balances a simple line:
    // 15000 on the left gives 15000 on the right. A line without a debit account gets nothing
    // filled in.
    if (!Field(line, "Lcode").empty() && right.empty()) {
      right = left;
      SetField(line, "RKingaku", right);
    }
    // Department 0 accepts only lines whose two amounts agree, since its slips are split up
    // automatically. The focus stays on the credit amount until they do.
    if (FBuffer.BumonCodeValue() == 0 && left != right) {
      Message("自動按分仕訳では複合仕訳は出来ません。単一仕訳にしてください。");
      return at;
    }
  }
  const std::string defaultClass = Field(line, debit ? "LflgF" : "RflgF");
  const char* classColumn = debit ? "LflgS" : "RflgS";
  TEntryPos next;
  if (!defaultClass.empty()) {
    // The default class is filled in only when the account changed since its field was entered.
    // Going from an empty code to 52100 fills it; confirming 52100 again does not, so a class the
    // user has emptied stays empty.
    if (Field(line, classColumn).empty() && FEnteredCode != FChosenCode)
      SetField(line, classColumn, defaultClass);
    next = {debit ? F::LClass : F::RClass, line};
  } else {
    // An account without a default class takes none, so the class is emptied and its field
    // skipped.
    SetField(line, classColumn, "");
    next = {debit ? F::RCode : F::Teki1, line};
  }
  Row(line);
  FBuffer.DataGet2();
  FBuffer.ShowSlipTotals();
  return next;
}

// The first description leads to the second, and the second to the line's department, or to the
// next line where lines carry none.
TEntryPos TSlipEntryModel::AcceptDescription(TEntryPos at) {
  using F = TEntryField;
  const int32_t line = at.Line;
  std::string text = Text(at);
  // The picker is offered only for an empty first description, and only when the line has an
  // account to choose by. Cancelling it leaves the text empty and the focus still moves on.
  if (at.Field == F::Teki1 && text.empty() && FPicker != nullptr) {
    const std::string left = Field(line, "Lcode"), right = Field(line, "Rcode");
    if (!left.empty() || !right.empty()) {
      if (const auto chosen = FPicker->PickDescription(left, right)) text = *chosen;
    }
  }
  try {
    // The journal keeps 40 bytes of a description; the screen shows what
    // will be kept.
    const std::string stored = StoredDescription(text);
    SetField(line, Column(at.Field), stored);
  } catch (const std::exception&) {
    Message("摘要に使えない文字があります。");
    return at;
  }
  if (at.Field == F::Teki1) return {F::Teki2, line};
  if (FBuffer.PerDepartment()) return Below({F::LCode, line});
  return {F::Bumon, line};
}

// Holds the focus while the text is empty, unknown or refused; once accepted, the line is finished
// and the next line's debit code follows.
TEntryPos TSlipEntryModel::AcceptDepartment(TEntryPos at) {
  const int32_t line = at.Line;
  std::string text = Text(at);
  if (text.empty() && FPicker != nullptr) {
    if (const auto chosen = FPicker->PickDepartment()) text = std::to_string(*chosen);
  }
  if (text.empty()) return at;
  int32_t code = 0;
  korval::TKORVALTable& bumon = FBuffer.DM().BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!rtl::TryStrToInt(text, code) || !bumon.Locate("code", fw::Variant(code), {})) {
    Message("該当する部門がありません。");
    return at;
  }
  // The line's department does not change the screen's.
  TAppState& app = FBuffer.DM().State();
  const TAppState before = app;
  std::string name;
  const bool accepted = CheckDepartment(code, name);
  app = before;
  if (!accepted) return at;
  // Written from the parsed number, so "01" is stored as "1".
  SetField(line, "flgT", std::to_string(code));
  SetField(line, "Bumonmei", name);
  return Below({TEntryField::LCode, line});
}

// Without a line above, the answer is empty and nothing is changed. Otherwise the target line is
// overwritten and the focus goes to its description, the part most likely to differ.
std::optional<TEntryPos> TSlipEntryModel::CopyLineAbove(int32_t line) {
  if (line <= 1 || !Row(line - 1)) return std::nullopt;
  fw::TDataSet& work = FBuffer.WorkTable();
  std::vector<std::pair<const char*, std::string>> values;
  // All values are read before the cursor moves to the target line, as the table cannot stand on
  // two rows at once.
  for (const char* name : COPIED_COLUMNS)
    values.emplace_back(name, FieldText(*work.FieldByName(name)));
  Row(line);
  work.Edit();
  for (const auto& [name, value] : values) {
    fw::TField& field = *work.FieldByName(name);
    const std::string column = name;
    if (column == "LKingaku" || column == "RKingaku") {
      SetAmountText(field, value);
    } else if (field.DataType() == fw::TFieldType::ftInteger) {
      SetIntegerText(field, value);
    } else {
      SetTextField(field, value);
    }
  }
  work.Post();
  Row(line);
  FBuffer.DataGet2();
  FBuffer.ShowSlipTotals();
  return TEntryPos{TEntryField::Teki1, line};
}

// `order` holds the present Sub_No values in ascending order, and row i gets the number `from` +
// i. Rows are found by their old number, so a new number must not meet one still waiting: 1, 1.9,
// 2, 3 is renumbered from the end (3 to 4, 2 to 3, 1.9 to 2), while 1, 3, 4 goes from the start (3
// to 2, 4 to 3).
void TSlipEntryModel::Renumber(const std::vector<double>& order, int32_t from, bool fromLast) {
  fw::TDataSet& work = FBuffer.WorkTable();
  const int32_t count = int32_t(order.size());
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = fromLast ? count - 1 - k : k;
    const double target = double(from + i);
    if (order[size_t(i)] == target) continue;
    if (!work.Locate("Sub_No", fw::Variant(order[size_t(i)]), {})) continue;
    work.Edit();
    work.FieldByName("Sub_No")->SetAsFloat(target);
    work.Post();
  }
}

// Returns false with a message and leaves the lines as they are when `line` is the last one or the
// last one has content.
bool TSlipEntryModel::InsertLine(int32_t line) {
  const int32_t max = FBuffer.MaxLines();
  // The last line makes room for the new one, so it must be empty: a
  // description or an amount there would be lost, not only a code.
  const std::vector<TSlipLine> lines = Lines();
  const bool lastTyped = int32_t(lines.size()) >= max && lines[size_t(max - 1)].HasContent();
  if (line >= max || lastTyped) {
    Message("これ以上の挿入は出来ません。");
    return false;
  }
  fw::TDataSet& work = FBuffer.WorkTable();
  // Dropping the empty last row keeps the number of rows the same once the new one is added.
  if (Row(max)) work.Delete();
  work.Append();
  work.FieldByName("SNo")->SetAsInteger(FBuffer.State().CurDenpyoNo);
  work.FieldByName("Sub_No")->SetAsFloat(double(line) - 0.1);
  for (const char* name : {"flgU", "flgV", "flgW"}) work.FieldByName(name)->SetAsInteger(0);
  work.Post();
  std::vector<double> order;
  for (work.First(); !work.Eof(); work.Next())
    order.push_back(work.FieldByName("Sub_No")->AsFloat());
  // From the last line upwards, so no number is taken twice on the way.
  Renumber(order, max - int32_t(order.size()) + 1, true);
  FBuffer.ShowSlipTotals();
  return true;
}

void TSlipEntryModel::DeleteLine(int32_t line) {
  fw::TDataSet& work = FBuffer.WorkTable();
  if (Row(line)) work.Delete();
  std::vector<double> order;
  for (work.First(); !work.Eof(); work.Next())
    order.push_back(work.FieldByName("Sub_No")->AsFloat());
  // Closes the gap from the first row on, so each number has been vacated by the time it is given
  // out.
  Renumber(order, 1, false);
  // An empty row takes the last number, so the slip keeps its full count of lines after a
  // deletion.
  work.Append();
  work.FieldByName("SNo")->SetAsInteger(FBuffer.State().CurDenpyoNo);
  work.FieldByName("Sub_No")->SetAsFloat(double(FBuffer.MaxLines()));
  for (const char* name : {"flgU", "flgV", "flgW"}) work.FieldByName(name)->SetAsInteger(0);
  work.Post();
  FBuffer.ShowSlipTotals();
}

// The mode is set before DataGet, which has no other way to learn that an empty slip is wanted.
void TSlipEntryModel::NewSlip() {
  FBuffer.State().Input3NewMode = 1;
  FBuffer.DataGet();
}

// Leaves new-slip mode and loads the neighbouring slip; lines typed but not yet written are
// replaced.
void TSlipEntryModel::PriorSlip() {
  FBuffer.State().Input3NewMode = 0;
  FBuffer.Slips().Prior();
  FBuffer.DataGet();
}

void TSlipEntryModel::NextSlip() {
  FBuffer.State().Input3NewMode = 0;
  FBuffer.Slips().Next();
  FBuffer.DataGet();
}

// Fetches the slip again in the mode it is in, which discards the edits made since.
void TSlipEntryModel::Revert() { FBuffer.DataGet(); }

// A new slip uses the screen's department. An existing one uses the line's own, and falls back to
// the screen's when the line has none.
int32_t TSlipEntryModel::PopupDepartment(int32_t line) const {
  if (FBuffer.State().Input3NewMode != 0) return FBuffer.BumonCodeValue();
  return IntegerOr(Field(line, "flgT"), FBuffer.BumonCodeValue());
}

// Sums the journal itself, not the work table, so the lines being typed are not counted until they
// are written. A missing account gives zero figures and an empty name, with the code still shown.
TBudgetFigures TSlipEntryModel::BudgetFigures(int32_t department, const std::string& code) const {
  TDM& dm = FBuffer.DM();
  TBudgetFigures figures;
  auto bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  if (bumon->FindKey({fw::Variant(department)})) {
    std::string name = bumon->FieldByName("Bumonmei")->AsString();
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    figures.DepartmentText = rtl::Format("%3d %s", {department, name});
  }
  bumon->Close();
  auto accounts = dm.NewTable(dm.Data(), "Mkamoku");
  accounts->Open();
  rtl::TCurrency first, cumulative;
  std::string name;
  if (accounts->FindKey({fw::Variant(int16_t(department)), fw::Variant(code)})) {
    auto integer = [&](const char* column) {
      const fw::TField* field = accounts->FieldByName(column);
      return field->IsNull() ? 0 : field->AsInteger();
    };
    auto money = [&](const char* column) {
      const fw::TField* field = accounts->FieldByName(column);
      return field->IsNull() ? rtl::TCurrency() : field->AsCurrency();
    };
    name = NormalizeSpacesTrim(FieldText(*accounts->FieldByName("科目名")));
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    const int32_t flgC = integer("FlgC");
    figures.BalanceSheet = integer("FlgB") == 1;
    // A balance-sheet account, FlgB 1, starts from its opening carry-over; other accounts start
    // from their budget.
    first = money(figures.BalanceSheet ? "期首繰越" : "予算");
    auto sum = [&](const char* sql) {
      auto query = NewQuery(dm, dm.Data(), sql);
      query->ParamByName("Bum")->SetAsInteger(department);
      query->ParamByName("PM1")->SetAsString(code);
      query->Open();
      // A sum over no journal lines is null in SQL and counts as zero.
      const rtl::TCurrency value =
          query->Fields(0)->IsNull() ? rtl::TCurrency() : query->Fields(0)->AsCurrency();
      query->Close();
      return value;
    };
    const rtl::TCurrency debit =
        sum("Select Sum(Lkingaku) kin From denpyou1 Where FlgT = :Bum and LCode = :PM1");
    const rtl::TCurrency credit =
        sum("Select Sum(Rkingaku) kin From denpyou1 Where FlgT = :Bum and RCode = :PM1");
    // FlgC 1 marks accounts that grow on the credit side: with debit 200 and credit 500 the result
    // is 300 for them and -300 for the others.
    cumulative = flgC == 1 ? credit - debit : debit - credit;
  }
  accounts->Close();
  // For a budget this is what is left, such as 100,000 less 30,000, giving 70,000. For a
  // balance-sheet account it is the present balance, the carry-over plus the movements.
  const rtl::TCurrency third = figures.BalanceSheet ? first + cumulative : first - cumulative;
  figures.AccountText = rtl::Format("%5s %s", {code, name});
  figures.First = rtl::Format("%.0n", {first});
  figures.Cumulative = rtl::Format("%.0n", {cumulative});
  figures.Third = rtl::Format("%.0n", {third});
  return figures;
}

}  // namespace app::journal
