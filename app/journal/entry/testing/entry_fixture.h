#pragma once
// Test support for the entry page: the journal fixture with departments 1
// and 2 open for input (3 is a totalling department), the chart copied
// into each department's accounts (so the page's set-up finds it), a
// picker that records what it was asked, and the edit buffer opened on a
// new slip of department 1.

#include <optional>
#include <string>
#include <vector>

#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/testing/journal_fixture.h"

namespace app::journal::testing {

class TFakePicker : public TCodePicker {
public:
  std::optional<std::string> PickAccount(const std::string& start) override {
    Asked.push_back("account:" + start);
    return Account;
  }
  std::optional<std::string> PickSubAccount(const std::string& account,
                                            const std::string& start) override {
    Asked.push_back("sub:" + account + ":" + start);
    return SubAccount;
  }
  std::optional<int32_t> PickDepartment() override {
    Asked.push_back("department");
    return Department;
  }
  bool HasLearnedDebit() override { return LearnedDebit.has_value(); }
  std::optional<std::string> PickLearnedDebit() override {
    Asked.push_back("learned-debit");
    return LearnedDebit;
  }
  bool HasLearnedCredit(const std::string& debit) override {
    return LearnedCredit.has_value() && debit == LearnedFor;
  }
  std::optional<std::string> PickLearnedCredit(const std::string& debit) override {
    Asked.push_back("learned-credit:" + debit);
    return LearnedCredit;
  }
  void LearnDebit(const std::string& debit) override { Learned.push_back(debit); }
  void LearnCredit(const std::string& debit, const std::string& credit) override {
    Learned.push_back(debit + "/" + credit);
  }
  std::optional<std::string> PickDescription(const std::string& l, const std::string& r) override {
    Asked.push_back("description:" + l + ":" + r);
    return Description;
  }

  std::vector<std::string> Asked;
  std::vector<std::string> Learned;  // "debit" or "debit/credit" per field left
  std::optional<std::string> Account, SubAccount, LearnedDebit, LearnedCredit, Description;
  std::string LearnedFor;
  std::optional<int32_t> Department;
};

class TEntryFixture : public TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    if (HasFatalFailure()) return;
    {
      auto bumon = Open(FDM->Data(), "BUMON");
      for (; !bumon->Eof(); bumon->Next()) {
        const int code = bumon->FieldByName("code")->AsInteger();
        bumon->Edit();
        bumon->FieldByName("F1")->SetAsInteger(code == 1 || code == 2 ? 1 : 0);
        bumon->Post();
      }
      CopyChartToDepartments();
    }
    SetNumbering(0);
    FDM->State().BumonCode = "1";
    FDM->State().BumonNo = 1;
    FDM->State().BumonName = "本部";
    FModel = std::make_unique<TSlipEntryModel>(*FBuffer, &FPicker);
  }
  void TearDown() override {
    FModel.reset();
    TJournalFixture::TearDown();
  }

  // The books' head: choosing a department reads the numbering option and
  // the fiscal-year start from it.
  void SetNumbering(int perDepartment) {
    auto head = Open(FDM->Data(), "Head");
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("PM1")->SetAsInteger(perDepartment);
    head->FieldByName("会計期首")->SetAsDateTime(FDM->State().KisyuDate);
    head->Post();
    FDM->State().BumonMode = perDepartment;
  }

  // The work table's accounts as each department's accounts, with a budget
  // of 100 000 and an opening balance of 5 000 for the bank, and the bank's
  // sub-account.
  void CopyChartToDepartments() {
    auto work = Open(FDM->Work(), "kamoku");
    auto accounts = Open(FDM->Data(), "Mkamoku");
    for (int department = 0; department < 4; ++department) {
      for (work->First(); !work->Eof(); work->Next()) {
        accounts->Append();
        accounts->FieldByName("B_ID")->SetAsInteger(department);
        for (const char* name : {"code", "科目名", "FlgA", "FlgD", "FlgF"}) {
          const fw::TField& from = *work->FieldByName(name);
          if (!from.IsNull()) accounts->FieldByName(name)->SetAsString(from.AsString());
        }
        const std::string code = work->FieldByName("code")->AsString();
        accounts->FieldByName("FlgB")->SetAsInteger(code == "11200" ? 1 : 2);
        accounts->FieldByName("FlgC")->SetAsInteger(0);
        accounts->FieldByName("予算")->SetAsString("100000");
        accounts->FieldByName("期首繰越")->SetAsString("5000");
        accounts->Post();
      }
      auto subAccounts = Open(FDM->Data(), "Mhojokamoku");
      subAccounts->Append();
      subAccounts->FieldByName("B_ID")->SetAsInteger(department);
      subAccounts->FieldByName("kamoku_CD")->SetAsString("11200");
      subAccounts->FieldByName("hojo_CD")->SetAsString("001");
      subAccounts->FieldByName("補助科目名")->SetAsString("中央銀行");
      subAccounts->Post();
    }
  }

  TFakePicker FPicker;
  std::unique_ptr<TSlipEntryModel> FModel;
};

}  // namespace app::journal::testing
