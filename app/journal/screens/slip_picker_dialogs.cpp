/*
 * Turns each request for a code into one modal round: fetch the kept model, place its table at the
 * starting code where there is one, run the form, and hand back an optional. The account and
 * sub-account pickers read the answer from the table's current row, the learned-account and
 * description ones from the form's Chosen(). Both learned-account models are given the account
 * model and reopen its dialog through a callback, so they share its table and position with
 * PickAccount. An empty optional is the one sign for "no answer".
 */
#include "app/journal/screens/slip_picker_dialogs.h"

#include "app/journal/learning/learned_accounts.h"
#include "app/journal/learning/learning_tables.h"
#include "app/journal/learning/qt/learning_forms.h"
#include "app/journal/learning/tekiyou_dictionary.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/qt/picker_forms.h"
#include "app/journal/slip_buffer.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal {

namespace {

// The current row's `field`, or nothing when the table shows no row.
std::optional<std::string> CurrentText(korval::TKORVALTable& table, const char* field) {
  // Active comes first, so IsEmpty is asked only of an open table.
  if (!table.Active() || table.IsEmpty()) return std::nullopt;
  return table.FieldByName(field)->AsString();
}

}  // namespace

// Builds no model, only keeps the reference and the pointer, so the buffer must outlive this
// object.
TSlipPickerDialogs::TSlipPickerDialogs(TSlipBuffer& buffer, QWidget* parent) noexcept
    : FBuffer(buffer), FParent(parent) {}

// Defined here because the header only forward-declares the models, and unique_ptr needs their
// full types to delete them. Members go in reverse order, so the learned models die before the
// account model they were given.
TSlipPickerDialogs::~TSlipPickerDialogs() = default;

TKamokuSel& TSlipPickerDialogs::Accounts() {
  if (!FAccounts) FAccounts = std::make_unique<TKamokuSel>(FBuffer.DM().Data());
  // A kept model may have had its table closed since; reopening it here lets callers move in it at
  // once.
  if (!FAccounts->Table1().Active()) FAccounts->Table1().Open();
  return *FAccounts;
}

THojoSel& TSlipPickerDialogs::SubAccounts() {
  if (!FSubAccounts) FSubAccounts = std::make_unique<THojoSel>(FBuffer.DM().Work());
  return *FSubAccounts;
}

TBumonSel& TSlipPickerDialogs::Departments() {
  if (!FDepartments)
    FDepartments = std::make_unique<TBumonSel>(FBuffer.DM().Data(), FBuffer.Sink());
  if (!FDepartments->BumonTB().Active()) FDepartments->BumonTB().Open();
  return *FDepartments;
}

// The first call also builds and opens the account model. The callback captures this, which holds
// because the class can be neither copied nor moved.
TLearnedAccounts& TSlipPickerDialogs::LearnedDebit() {
  if (!FLearnedDebit) {
    FLearnedDebit =
        std::make_unique<TLearnedAccounts>(FBuffer.DM().Work(), TLearnedSide::Debit, Accounts(),
                                           [this](TKamokuSel& model) { ShowAccounts(model); });
  }
  return *FLearnedDebit;
}

TLearnedAccounts& TSlipPickerDialogs::LearnedCredit() {
  if (!FLearnedCredit) {
    FLearnedCredit =
        std::make_unique<TLearnedAccounts>(FBuffer.DM().Work(), TLearnedSide::Credit, Accounts(),
                                           [this](TKamokuSel& model) { ShowAccounts(model); });
  }
  return *FLearnedCredit;
}

TTekiyouDictionary& TSlipPickerDialogs::Dictionary() {
  if (!FDictionary) {
    FDictionary = std::make_unique<TTekiyouDictionary>(FBuffer.DM().Work(), FBuffer.DM().Program(),
                                                       FBuffer.Sink());
  }
  return *FDictionary;
}

void TSlipPickerDialogs::ShowAccounts(TKamokuSel& model) {
  TKamokuSelForm form(model, FParent);
  form.SetChoiceVisible(true);
  form.exec();
}

std::optional<std::string> TSlipPickerDialogs::PickAccount(const std::string& start) {
  TKamokuSel& model = Accounts();
  if (start.empty()) {
    model.Table1().First();
  } else {
    // The starting code may be half typed or unknown, so this asks for a near row, not an exact
    // match.
    model.Table1().FindNearest({fw::Variant(start)});
  }
  ShowAccounts(model);
  return CurrentText(model.Table1(), "code");
}

std::optional<std::string> TSlipPickerDialogs::PickSubAccount(const std::string& account,
                                                              const std::string& start) {
  THojoSel& model = SubAccounts();
  // The account must be set before the table is positioned below; the search key is then the pair
  // of account and sub-account, in that order.
  model.SetAccount(account);
  if (start.empty()) {
    model.Table1().First();
  } else {
    model.Table1().FindNearest({fw::Variant(account), fw::Variant(start)});
  }
  THojoSelForm form(model, FParent);
  form.exec();
  return CurrentText(model.Table1(), "hojo_CD");
}

// Takes no starting code, so a kept model opens on the row where it was left.
std::optional<int32_t> TSlipPickerDialogs::PickDepartment() {
  TBumonSel& model = Departments();
  TBumonSelForm form(model, FParent);
  form.exec();
  // The close box hands back the current row too; a department that may
  // not be used is no answer.
  if (!model.CurrentAcceptable()) return std::nullopt;
  return model.BumonTB().FieldByName("code")->AsInteger();
}

// Common ending of both learned pickers. An empty code in the form means nothing was chosen.
std::optional<std::string> TSlipPickerDialogs::ShowLearned(TLearnedAccounts& model) {
  TLearnedAccountsForm form(model, FParent);
  form.exec();
  if (form.Chosen().Code.empty()) return std::nullopt;
  return form.Chosen().Code;
}

void TSlipPickerDialogs::LearnDebit(const std::string& debit) {
  TLearningTables(FBuffer.DM().Work()).LearnDebit(debit);
}

void TSlipPickerDialogs::LearnCredit(const std::string& debit, const std::string& credit) {
  TLearningTables(FBuffer.DM().Work()).LearnCredit(debit, credit);
}

bool TSlipPickerDialogs::HasLearnedDebit() { return LearnedDebit().Prepare(); }

std::optional<std::string> TSlipPickerDialogs::PickLearnedDebit() {
  TLearnedAccounts& model = LearnedDebit();
  // Prepare runs again even if HasLearnedDebit was asked just before, so no dialog opens when it
  // says no.
  if (!model.Prepare()) return std::nullopt;
  return ShowLearned(model);
}

// Not a pure query: it sets the debit account on the kept model. PickLearnedCredit sets it again,
// so an earlier question about another debit cannot leak into its list.
bool TSlipPickerDialogs::HasLearnedCredit(const std::string& debit) {
  return LearnedCredit().SetDebitAccount(debit);
}

std::optional<std::string> TSlipPickerDialogs::PickLearnedCredit(const std::string& debit) {
  TLearnedAccounts& model = LearnedCredit();
  if (!model.SetDebitAccount(debit)) return std::nullopt;
  return ShowLearned(model);
}

std::optional<std::string> TSlipPickerDialogs::PickDescription(const std::string& left,
                                                               const std::string& right) {
  TTekiyouDictionary& model = Dictionary();
  model.Activate(left, right, FBuffer.State().Input3BumonNo);
  TTekiyouForm form(model, FParent);
  form.exec();
  if (form.Chosen().empty()) return std::nullopt;
  return form.Chosen();
}

}  // namespace app::journal
