/*
 * Walks the journal once and tests the debit and then the credit side of each row against the
 * accounts and sub-accounts in the work database, adding a WTBL10 row for each finding. The walk
 * lies in one transaction of the data database because it also clears stored classes on the way.
 * An exception undoes those changes and is shown as a message, while findings already posted go to
 * the other database and are not part of that rollback.
 */
#include "app/journal/journal_check.h"

#include <exception>
#include <string>

#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// Null counts as 0, so an account with an empty flag passes the tests below as if the flag were
// not set.
int32_t IntegerOf(const fw::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

}  // namespace

// Counts findings, not journal lines: one line with unknown codes on both sides counts as 2.
// Errors before the try block, such as a work table that cannot be opened, go to the caller.
int32_t TJournalCheck::Run() {
  auto list = FDM.NewTable(FDM.Work(), "WTBL10");
  if (list->Exists()) list->DeleteTable();
  for (const std::string& statement :
       CreateStatements(*FindSchemaTable(TSchemaFolder::Work, "WTBL10"))) {
    FDM.Work().Execute(statement);
  }
  list->Open();

  auto accounts = FDM.NewTable(FDM.Work(), "kamoku");
  auto subAccounts = FDM.NewTable(FDM.Work(), "hojokamoku");
  auto journal = FDM.NewTable(FDM.Data(), "denpyou1");
  accounts->Open();
  subAccounts->Open();
  korval::TKORVALDatabase& data = FDM.Data();
  int32_t listed = 0;
  try {
    data.Open();
    data.StartTransaction();
    journal->Open();
    for (; !journal->Eof(); journal->Next()) {
      // Copies department, slip, line and date from the current journal row. Without a sub-account
      // column that column is left unset.
      auto add = [&](const char* codeColumn, const std::string& code, const char* subColumn,
                     const std::string& sub, const char* memo) {
        list->Append();
        list->FieldByName("BumonCD")->SetValue(journal->FieldByName("FlgT")->Value());
        list->FieldByName("denpyoNo")->SetValue(journal->FieldByName("SNo")->Value());
        list->FieldByName("denpyoSub")->SetValue(journal->FieldByName("Sub_No")->Value());
        list->FieldByName("hizuke")->SetValue(journal->FieldByName("hizuke")->Value());
        list->FieldByName(codeColumn)->SetAsString(code);
        if (subColumn != nullptr) list->FieldByName(subColumn)->SetAsString(sub);
        list->FieldByName("Memo")->SetAsString(memo);
        list->Post();
        ++listed;
      };
      for (const bool debit : {true, false}) {
        const std::string code = FieldText(*journal->FieldByName(debit ? "Lcode" : "Rcode"));
        // A line may use one side only; an empty side is no finding.
        if (code.empty()) continue;
        const char* codeColumn = debit ? "LkamokuCD" : "RkamokuCD";
        const char* subColumn = debit ? "LHkamokuCD" : "RHkamokuCD";
        const char* classColumn = debit ? "LflgS" : "RflgS";
        // A successful FindKey also places `accounts` on the row whose flags are read below, so an
        // unknown code must leave this side here.
        if (!accounts->FindKey({fw::Variant(code)})) {
          add(codeColumn,
              code +
                  "(?"
                  "?)",
              nullptr, {}, "不正な科目コード1");
          continue;
        }
        if (accounts->FieldByName("FlgF")->IsNull() &&
            !journal->FieldByName(classColumn)->IsNull()) {
          journal->Edit();
          journal->FieldByName(classColumn)->Clear();
          journal->Post();
        }
        const int32_t flgH = IntegerOf(*accounts->FieldByName("FlgH"));
        // The range 21 to 49 includes both ends, and a null FlgH reads as 0 and lies outside it.
        // The sub-account test still follows, so one side can give two rows.
        if (IntegerOf(*accounts->FieldByName("FlgA")) != 0 ||
            (IntegerOf(*accounts->FieldByName("FlgB")) == 2 && flgH >= 21 && flgH <= 49)) {
          add(codeColumn,
              code +
                  "(?"
                  "?)",
              nullptr, {}, "不正な科目コード2");
        }
        if (IntegerOf(*accounts->FieldByName("FlgD")) == 1) {
          const std::string sub = FieldText(*journal->FieldByName(debit ? "LHcode" : "RHcode"));
          if (sub.empty()) {
            add(codeColumn, code, subColumn, "???", "補助科目がない");
          } else if (!subAccounts->FindKey({fw::Variant(code), fw::Variant(sub)})) {
            add(codeColumn, code, subColumn, "???", "補助科目が不正です");
          }
        }
      }
    }
    data.Commit(true);
  } catch (const std::exception& e) {
    // The failure may come from opening the database or starting the transaction, when there is
    // nothing to roll back.
    if (data.InTransaction()) data.Rollback();
    if (journal->Active() && journal->State() != fw::TDataSetState::dsBrowse) journal->Cancel();
    FSink.Show(std::string("[エラー] ") + e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
  journal->Close();
  list->First();
  if (listed == 0) {
    FSink.Show(
        "点検の結果、不正な伝票はありませんでした。ただし、仕訳の間違いなどは点検の対象外です。",
        "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  }
  return listed;
}

}  // namespace app::journal
