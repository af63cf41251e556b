#pragma once
// TSlipPickerDialogs: the entry page's pickers, learning tables and
// description dictionary shown as modal dialogs. The picker models are
// made on first use and kept, so a picker's type-ahead and position
// survive between showings as they do on the screen. A picker's answer is
// its table's current row after the dialog closes, however it closed.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/journal/entry/slip_entry_model.h"

namespace app {
class TBumonSel;
class THojoSel;
class TKamokuSel;
class TLearnedAccounts;
class TTekiyouDictionary;
}  // namespace app

namespace app::journal {

class TSlipPickerDialogs : public TCodePicker {
public:
  // The dialogs open over `parent`; `buffer` gives the books and the
  // screen's department.
  TSlipPickerDialogs(TSlipBuffer& buffer, QWidget* parent) noexcept;
  ~TSlipPickerDialogs() override;
  TSlipPickerDialogs(const TSlipPickerDialogs&) = delete;
  TSlipPickerDialogs& operator=(const TSlipPickerDialogs&) = delete;

  std::optional<std::string> PickAccount(const std::string& start) override;
  std::optional<std::string> PickSubAccount(const std::string& account,
                                            const std::string& start) override;
  std::optional<int32_t> PickDepartment() override;
  void LearnDebit(const std::string& debit) override;
  void LearnCredit(const std::string& debit, const std::string& credit) override;
  bool HasLearnedDebit() override;
  std::optional<std::string> PickLearnedDebit() override;
  bool HasLearnedCredit(const std::string& debit) override;
  std::optional<std::string> PickLearnedCredit(const std::string& debit) override;
  std::optional<std::string> PickDescription(const std::string& left,
                                             const std::string& right) override;

  // The models, made on first use; tests drive them as a user would.
  TKamokuSel& Accounts();
  THojoSel& SubAccounts();
  TBumonSel& Departments();
  TLearnedAccounts& LearnedDebit();
  TLearnedAccounts& LearnedCredit();
  TTekiyouDictionary& Dictionary();

private:
  // Shows the account picker over its table as it stands.
  void ShowAccounts(TKamokuSel& model);
  std::optional<std::string> ShowLearned(TLearnedAccounts& model);

  TSlipBuffer& FBuffer;
  QWidget* FParent;
  std::unique_ptr<TKamokuSel> FAccounts;
  std::unique_ptr<THojoSel> FSubAccounts;
  std::unique_ptr<TBumonSel> FDepartments;
  std::unique_ptr<TLearnedAccounts> FLearnedDebit;
  std::unique_ptr<TLearnedAccounts> FLearnedCredit;
  std::unique_ptr<TTekiyouDictionary> FDictionary;
};

}  // namespace app::journal
