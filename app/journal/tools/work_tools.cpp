/*
 * Bulk edits of the journal and of the work database, started from text typed into a form. Control
 * runs from parsing that text, through a refusal or a yes/no question, to the change itself, and
 * false comes back when one of these stops it. Line-by-line edits are lambdas that look at one
 * journal row and return its new field values, which TJournalChanges applies; range deletion, the
 * learning rebuild and the pattern move run their own transaction and roll it back on an
 * exception. Renumbering is handed to TJournalRenumber, after which the header and the shared
 * BumonMode are brought into line.
 */
#include "app/journal/tools/work_tools.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

#include "app/journal/journal_query.h"
#include "app/journal/learning/learning_tables.h"
#include "app/journal/learning/tekiyou_dictionary.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// Strips spaces and tabs only, so a line break or a full-width space stays. Text made of nothing
// else gives an empty string, which callers use as their test for "nothing typed".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Text(korval::TKORVALTable& table, const char* name) {
  return FieldText(*table.FieldByName(name));
}

// A code column's text without the padding a CHAR column may keep.
std::string Code(korval::TKORVALTable& table, const char* name) {
  return Trimmed(Text(table, name));
}

using TValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Turns a rule's collected values into its answer: an empty list becomes nullopt, the same answer
// the rules give for a line they pass over. Within the list, a value of nullopt means the field is
// to be cleared, as RemoveSubCodes does with "LHcode".
std::optional<TLineChange> ChangeOf(TValues values) {
  if (values.empty()) return std::nullopt;
  TLineChange change;
  change.Values = std::move(values);
  return change;
}

}  // namespace

// Blank text and text that is not a number both give nullopt, so a caller with a separate message
// for blank input has to test Trimmed(text).empty() itself first.
std::optional<int32_t> NumberText(const std::string& text) {
  int32_t value = 0;
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty() || !rtl::TryStrToInt(trimmed, value)) return std::nullopt;
  return value;
}

std::vector<TDepartmentChoice> Departments(const TDM& dm) {
  std::vector<TDepartmentChoice> list;
  auto bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  for (; !bumon->Eof(); bumon->Next()) {
    fw::TField* f1 = bumon->FieldByName("F1");
    list.push_back({bumon->FieldByName("code")->AsInteger(), Text(*bumon, "Bumonmei"),
                    !f1->IsNull() && f1->AsInteger() == 1});
  }
  return list;
}

bool TWorkTools::Confirm(const std::string& text, bool warning) {
  return FSink.Show(text, "", warning ? fw::TMsgKind::Warning : fw::TMsgKind::Information,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No}) == fw::TMsgButton::Yes;
}

void TWorkTools::Refuse(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
}

// The result is a count, or nullopt on failure. Callers here test has_value() and not the number,
// so a run that changed 0 lines still counts as a success.
std::optional<int32_t> TWorkTools::Change(const TLineRule& rule) {
  TJournalChanges changes(FDM, FSink);
  changes.OnChange = OnChange;
  return changes.Run(rule);
}

bool TWorkTools::DeleteRange(const std::string& fromText, const std::string& toText) {
  const std::optional<int32_t> from = NumberText(fromText), to = NumberText(toText);
  if (!from || !to) {
    Refuse("伝票番号の範囲に数値を入力してください。");
    return false;
  }
  if (!Confirm(work_text::ASK_DELETE)) return false;
  korval::TKORVALDatabase& data = FDM.Data();
  try {
    data.Open();
    data.StartTransaction({"denpyou1"});
    // Both ends are included: 10 to 12 removes slips 10, 11 and 12. A reversed range such as 12 to
    // 10 matches no row, and the method still returns true.
    auto remove = NewQuery(FDM, data, "DELETE FROM denpyou1 WHERE SNo >= :PM1 AND SNo <= :PM2");
    remove->ParamByName("PM1")->SetAsInteger(*from);
    remove->ParamByName("PM2")->SetAsInteger(*to);
    remove->ExecSQL();
    data.Commit(true);
  } catch (const std::exception& e) {
    // Open or StartTransaction may be what threw, in which case there is no transaction to roll
    // back.
    if (data.InTransaction()) data.Rollback();
    Refuse(std::string("伝票を削除できませんでした。元のデータのままです。\n") + e.what());
    return false;
  }
  return true;
}

bool TWorkTools::Renumber(bool perDepartment, bool ask) {
  if (ask && !Confirm(work_text::ASK_RENUMBER)) return false;
  TJournalRenumber renumber(FDM, FSink);
  renumber.OnStep = OnRenumberStep;
  renumber.OnSwapStep = OnSwapStep;
  // Nothing below runs unless the renumbering succeeded, so the header and BumonMode keep the old
  // scheme after a failure.
  if (!renumber.Run(perDepartment)) return false;
  // The numbers now follow the chosen scheme: the head says so.
  try {
    auto head = NewQuery(FDM, FDM.Data(), "UPDATE Head SET PM1 = :PM1");
    head->ParamByName("PM1")->SetAsInteger(perDepartment ? 1 : 0);
    head->ExecSQL();
  } catch (const std::exception& e) {
    // The new numbers already stand at this point, so a failed header write is reported without
    // returning false, and BumonMode still takes the new scheme to match the slips.
    Refuse(std::string("ヘッダーの番号の付け方を書き込めませんでした。\n") + e.what());
  }
  FDM.State().BumonMode = perDepartment ? 1 : 0;
  return true;
}

bool TWorkTools::RebuildLearning() {
  if (!Confirm(work_text::ASK_LEARNING)) return false;
  struct TDescription {
    std::string Text;
    int32_t Department;
  };
  // The whole journal is gathered in memory before the work tables are touched, so a read error
  // leaves them as they were. The vectors keep the order of first appearance, which later becomes
  // the row numbers; the maps only group by code.
  std::vector<std::string> debits;                          // renNo order
  std::map<std::string, std::vector<std::string>> credits;  // per debit
  std::map<std::pair<std::string, std::string>, std::vector<TDescription>> descriptions;
  try {
    auto journal = NewQuery(FDM, FDM.Data(), "SELECT * FROM denpyou1");
    journal->Open();
    for (; !journal->Eof(); journal->Next()) {
      const std::string l = Trimmed(FieldText(*journal->FieldByName("Lcode")));
      const std::string r = Trimmed(FieldText(*journal->FieldByName("Rcode")));
      const std::string text = CutAfterSlash(FieldText(*journal->FieldByName("tekiyou1")));
      fw::TField* flgT = journal->FieldByName("FlgT");
      if (std::find(debits.begin(), debits.end(), l) == debits.end()) {
        // A full table gives up its last row for the new account.
        if (int32_t(debits.size()) >= LEARNED_DEBIT_ROWS) debits.pop_back();
        // With the table full at N rows, the next new account therefore takes row N and rows 1 to
        // N-1 stay. The limit applies to debits alone; credits and descriptions are collected for
        // every line.
        debits.push_back(l);
      }
      std::vector<std::string>& pairs = credits[l];
      if (std::find(pairs.begin(), pairs.end(), r) == pairs.end()) pairs.push_back(r);
      std::vector<TDescription>& texts = descriptions[{l, r}];
      bool known = false;
      // Texts are compared after CutAfterSlash, within one debit/credit pair. The first line with
      // a text decides its department: the same text under FlgT 2 and later under 3 is kept once,
      // with 2. A null FlgT counts as 0.
      for (const TDescription& d : texts) known = known || d.Text == text;
      if (!known) texts.push_back({text, flgT->IsNull() ? 0 : flgT->AsInteger()});
    }
  } catch (const std::exception& e) {
    Refuse(std::string("仕訳データを読めませんでした。\n") + e.what());
    return false;
  }
  korval::TKORVALDatabase& work = FDM.Work();
  try {
    work.Open();
    work.StartTransaction({"WKTBL0", "WKTBL1", "TEKIYOU"});
    // The old rows are deleted in the same transaction that writes the new ones, so a failure in
    // any later Append or Post brings them back on rollback.
    for (const char* name : {"WKTBL0", "WKTBL1", "TEKIYOU"}) {
      NewQuery(FDM, work, std::string("DELETE FROM ") + name)->ExecSQL();
    }
    auto wk0 = FDM.NewTable(work, "WKTBL0");
    wk0->Open();
    for (size_t i = 0; i < debits.size(); ++i) {
      wk0->Append();
      // Numbered from 1 in order of first use, one sequence for the whole table.
      wk0->FieldByName("renNo")->SetAsInteger(int32_t(i + 1));
      wk0->FieldByName("code1")->SetAsString(debits[i]);
      wk0->Post();
    }
    auto wk1 = FDM.NewTable(work, "WKTBL1");
    wk1->Open();
    for (const auto& [debit, list] : credits) {
      for (size_t i = 0; i < list.size(); ++i) {
        wk1->Append();
        wk1->FieldByName("code1")->SetAsString(debit);
        // Here the numbering starts again at 1 for each debit account: debits "100" and "200" with
        // two credits each give 1, 2 and 1, 2.
        wk1->FieldByName("renNo")->SetAsInteger(int32_t(i + 1));
        wk1->FieldByName("code2")->SetAsString(list[i]);
        wk1->Post();
      }
    }
    auto tekiyou = FDM.NewTable(work, "TEKIYOU");
    tekiyou->Open();
    for (const auto& [pair, list] : descriptions) {
      for (size_t i = 0; i < list.size(); ++i) {
        tekiyou->Append();
        tekiyou->FieldByName("code1")->SetAsString(pair.first);
        tekiyou->FieldByName("code2")->SetAsString(pair.second);
        // The numbering restarts for each debit/credit pair, so code1, code2 and RenNo together
        // identify a row.
        tekiyou->FieldByName("RenNo")->SetAsInteger(int32_t(i + 1));
        tekiyou->FieldByName("摘要名")->SetAsString(list[i].Text);
        tekiyou->FieldByName("BMNFlg")->SetAsInteger(list[i].Department);
        tekiyou->Post();
      }
    }
    work.Commit(true);
  } catch (const std::exception& e) {
    if (work.InTransaction()) work.Rollback();
    Refuse(std::string("学習箱を再構築できませんでした。元のデータのままです。\n") + e.what());
    return false;
  }
  return true;
}

bool TWorkTools::SetTaxClasses(rtl::TDateTime from, rtl::TDateTime to, TTaxChoice choice,
                               const std::string& classFromText, const std::string& classToText) {
  std::optional<int32_t> low = NumberText(classFromText), high = NumberText(classToText);
  // ClearAll does not look at the class range, so its two fields may be blank or hold anything.
  if (choice != TTaxChoice::ClearAll && (!low || !high)) {
    Refuse("消費税区分コードの範囲に数値を入力してください。");
    return false;
  }
  if (!Confirm(work_text::ASK_TAX_SET)) return false;
  struct TAccount {
    std::string FlgF, FlgG;
  };
  // Keyed by the trimmed code. The journal's codes are read through Code() as well, so padding on
  // either side does not spoil the lookup.
  std::map<std::string, TAccount> accounts;
  try {
    auto kamoku = FDM.NewTable(FDM.Data(), "kamoku");
    kamoku->Open();
    for (; !kamoku->Eof(); kamoku->Next()) {
      accounts[Code(*kamoku, "code")] = {Code(*kamoku, "FlgF"), Code(*kamoku, "FlgG")};
    }
  } catch (const std::exception& e) {
    Refuse(std::string("勘定科目を読めませんでした。\n") + e.what());
    return false;
  }
  // The class a side gets: its account's FlgF within the range, set or
  // cleared; nothing when the side stays.
  auto side = [&](const std::string& own, const std::string& other, bool equal,
                  const std::string& current) -> std::optional<std::optional<std::string>> {
    // The result has two levels: an empty outer optional leaves the side alone, while a filled
    // outer with an empty inner clears the field. ClearAll has to be answered here, before *low
    // and *high are read below, because they may be empty for it.
    if (choice == TTaxChoice::ClearAll) return std::optional<std::string>();
    auto found = accounts.find(other);
    const bool otherCash = found != accounts.end() && found->second.FlgG == "1";
    if (equal && !otherCash) {
      return current.empty() ? std::nullopt : std::optional(std::optional<std::string>());
    }
    auto mine = accounts.find(own);
    if (mine == accounts.end() || mine->second.FlgF.empty()) return std::nullopt;
    // The range is compared as numbers, but the account's own text is what gets written. With a
    // range of 10 to 20, an FlgF of "12" is written under Set and clears the side under Clear;
    // "25" or a non-numeric text leaves the side as it is.
    const std::optional<int32_t> cls = NumberText(mine->second.FlgF);
    if (!cls || *cls < *low || *cls > *high) return std::nullopt;
    if (choice == TTaxChoice::Set) return std::optional<std::string>(mine->second.FlgF);
    return std::optional<std::string>();
  };
  return Change([&](korval::TKORVALTable& j) -> std::optional<TLineChange> {
           const rtl::TDateTime date = j.FieldByName("hizuke")->AsDateTime();
           if (date < from || date > to) return std::nullopt;
           const std::string l = Code(j, "Lcode"), r = Code(j, "Rcode");
           const bool equal = Text(j, "Lkingaku") == Text(j, "Rkingaku");
           TValues values;
           // The same rule serves both sides with own and other account exchanged. The row is not
           // modified in between, so the credit side is judged on the values the debit side saw.
           if (auto v = side(l, r, equal, Text(j, "LflgS"))) values.push_back({"LflgS", *v});
           if (auto v = side(r, l, equal, Text(j, "RflgS"))) values.push_back({"RflgS", *v});
           return ChangeOf(std::move(values));
         })
      .has_value();
}

bool TWorkTools::ChangeTaxClass(const std::string& oldText, const std::string& newText) {
  if (Trimmed(oldText).empty() || Trimmed(newText).empty()) {
    Refuse(work_text::NO_TAX_CODES);
    return false;
  }
  const std::optional<int32_t> from = NumberText(oldText), to = NumberText(newText);
  if (!from || !to) {
    Refuse("消費税区分コードに数値を入力してください。");
    return false;
  }
  if (!Confirm(work_text::ASK_TAX_CHANGE, true)) return false;
  // Going through the number drops what was typed around it, so " 7 " becomes "7". The stored text
  // is compared exactly and untrimmed with that form.
  const std::string old = std::to_string(*from), now = std::to_string(*to);
  return Change([&](korval::TKORVALTable& j) -> std::optional<TLineChange> {
           TValues values;
           // The sides are tested separately, so a line holding the old class on both gets two
           // changes, and a line with it on one side keeps the other.
           if (Text(j, "LflgS") == old) values.push_back({"LflgS", now});
           if (Text(j, "RflgS") == old) values.push_back({"RflgS", now});
           return ChangeOf(std::move(values));
         })
      .has_value();
}

bool TWorkTools::RemoveSubCodes(const std::string& codeText, const std::string& name) {
  const std::string code = Trimmed(codeText);
  if (code.empty()) {
    Refuse(work_text::NO_ACCOUNT);
    return false;
  }
  try {
    auto kamoku = NewQuery(FDM, FDM.Data(), "SELECT FlgD FROM kamoku WHERE code = :C");
    kamoku->ParamByName("C")->SetAsString(code);
    kamoku->Open();
    // Only an account found with FlgD "1" is refused. A code that is not in kamoku passes this
    // check and goes on to the question.
    if (!kamoku->Eof() && FieldText(*kamoku->FieldByName("FlgD")) == "1") {
      Refuse(work_text::HAS_SUB_ACCOUNTS);
      return false;
    }
  } catch (const std::exception& e) {
    Refuse(std::string("勘定科目を読めませんでした。\n") + e.what());
    return false;
  }
  if (!Confirm(name + work_text::ASK_SUB_CODES, true)) return false;
  return Change([&](korval::TKORVALTable& j) -> std::optional<TLineChange> {
           TValues values;
           // Requiring a non-empty sub-code keeps lines with nothing to remove out of the change:
           // their list stays empty and ChangeOf answers nullopt.
           if (Code(j, "Lcode") == code && !Text(j, "LHcode").empty()) {
             values.push_back({"LHcode", std::nullopt});
           }
           if (Code(j, "Rcode") == code && !Text(j, "RHcode").empty()) {
             values.push_back({"RHcode", std::nullopt});
           }
           return ChangeOf(std::move(values));
         })
      .has_value();
}

bool TWorkTools::MovePatternGroup(const std::string& fromText, const std::string& toText) {
  // A blank field ends the call with false and no message, unlike text that is not a number.
  if (Trimmed(fromText).empty() || Trimmed(toText).empty()) return false;
  const std::optional<int32_t> from = NumberText(fromText), to = NumberText(toText);
  if (!from || !to) {
    Refuse("仕訳のひな型の部門に数値を入力してください。");
    return false;
  }
  korval::TKORVALDatabase& work = FDM.Work();
  try {
    work.Open();
    // Heads and lines are tied by GID, so both tables are updated in one transaction; a failure
    // between the two updates would otherwise leave heads in the new group with lines in the old.
    work.StartTransaction({"DMemH", "DMem"});
    auto heads = NewQuery(FDM, work, "UPDATE DMemH SET GID = :PM2 WHERE GID = :PM1");
    heads->ParamByName("PM1")->SetAsInteger(*from);
    heads->ParamByName("PM2")->SetAsInteger(*to);
    heads->ExecSQL();
    // Lines also take the new group number as their FlgT. Nothing checks whether the target group
    // is in use: moving 3 to 5 joins any patterns already in 5, and moving 5 back would take those
    // along.
    auto lines = NewQuery(FDM, work, "UPDATE DMem SET GID = :PM2, FlgT = :PM3 WHERE GID = :PM1");
    lines->ParamByName("PM1")->SetAsInteger(*from);
    lines->ParamByName("PM2")->SetAsInteger(*to);
    lines->ParamByName("PM3")->SetAsInteger(*to);
    lines->ExecSQL();
    work.Commit(true);
  } catch (const std::exception& e) {
    if (work.InTransaction()) work.Rollback();
    Refuse(std::string("仕訳のひな型の部門を変更できませんでした。\n") + e.what());
    return false;
  }
  return true;
}

bool TDepartmentChange::Run(const std::string& fromText, const std::string& toText,
                            std::optional<int32_t> source, std::optional<int32_t> target) {
  // Reset first, so Moved() gives 0 after a refusal, a "no" or a failure, not the count of an
  // earlier run.
  FMoved = 0;
  const std::optional<int32_t> from = NumberText(fromText), to = NumberText(toText);
  // This mode decides whether source counts. When BumonMode is 0 a source is required and limits
  // the lines; otherwise it may be missing and is ignored even if given.
  const bool perDepartment = FDM.State().BumonMode != 0;
  if (Trimmed(fromText).empty() || Trimmed(toText).empty() || !target ||
      (!perDepartment && !source)) {
    FSink.Show(work_text::DEPARTMENT_INCOMPLETE, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  if (!from || !to) {
    FSink.Show("伝票の範囲に数値を入力してください。", "", fw::TMsgKind::Error,
               {fw::TMsgButton::Ok});
    return false;
  }
  if (FSink.Show(work_text::ASK_DEPARTMENT, "", fw::TMsgKind::Information,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
    return false;
  }
  TJournalChanges changes(FDM, FSink);
  changes.OnChange = OnChange;
  const std::string department = std::to_string(*target);
  const std::optional<int32_t> moved =
      changes.Run([&](korval::TKORVALTable& j) -> std::optional<TLineChange> {
        const int32_t sno = j.FieldByName("SNo")->AsInteger();
        if (sno < *from || sno > *to) return std::nullopt;
        fw::TField* flgT = j.FieldByName("FlgT");
        // A line without a department counts as department 0, so source 0 picks up null lines too.
        const int32_t own = flgT->IsNull() ? 0 : flgT->AsInteger();
        if (!perDepartment && own != *source) return std::nullopt;
        // Lines already in the target department are passed over. With slips 1 to 5 moving to 2
        // and one line already in 2, that line gets no change.
        if (own == *target) return std::nullopt;
        return ChangeOf({{"FlgT", department}});
      });
  // Only a failed run gives false. A run that found no line to move returns true, so Moved() is
  // what tells whether something changed.
  if (!moved) return false;
  FMoved = *moved;
  return true;
}

}  // namespace app::journal
