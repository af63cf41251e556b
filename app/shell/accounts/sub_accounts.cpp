/*
 * Edits the sub-account rows of one account, and one department's names for them, through engine
 * tables held to that account by a range. The list's BeforePost handler fills in the account and
 * refuses an unsound code, so rows posted through Table and rows made by CreateRows pass the same
 * check. The department names follow the current department in the data module's state, which
 * Choose writes and ShowRows reads to set the range.
 */
#include "app/shell/accounts/sub_accounts.h"

#include <cstdio>
#include <utility>

#include "app/shell/accounts/account_code.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {

bool Editing(const korval::TKORVALTable& table) {
  return table.State() == fw::TDataSetState::dsEdit || table.State() == fw::TDataSetState::dsInsert;
}

// A Post refused by a BeforePost handler throws out of here, so a Close that calls this then
// leaves its table open.
void PostPending(korval::TKORVALTable& table) {
  if (table.Active() && Editing(table)) table.Post();
}

}  // namespace

THojokamokuList::THojokamokuList(TDM& dm, std::string account, fw::TMessageSink& sink,
                                 korval::TKORVALDatabase* chart)
    : FDM(dm), FAccount(std::move(account)), FSink(sink) {
  FTable = dm.NewTable(chart != nullptr ? *chart : dm.Data(), "hojokamoku");
  // The account is stamped on at each post, so whoever appends a row has to set only hojo_CD.
  FTable->BeforePost = [this](fw::TDataSet&) {
    FTable->FieldByName("kamoku_CD")->SetAsString(FAccount);
    const std::string code = FTable->FieldByName("hojo_CD")->AsString();
    if (!IsSubAccountCode(code)) {
      FSink.Show(BadSubAccountCodeText(FAccount, code), "", fw::TMsgKind::Information,
                 {fw::TMsgButton::Ok});
      // Throws EAbort, which stops the post before the row is stored; the user has already seen
      // the message.
      fw::Abort();
    }
  };
  FTable->Open();
  // A typed code that is not sound is emptied as the column is left, so
  // it never reaches the three-character field cut short ("1000").
  FTable->FieldByName("hojo_CD")->OnSetText = [](fw::TField& field, std::string_view text) {
    field.SetAsString(NormalizeCode(text));
  };
  // Both ends of the range are the same account, so First, IsEmpty and Delete reach its rows only.
  // CreateRows relies on this to leave the other accounts alone.
  FTable->SetRange({fw::Variant(FAccount)}, {fw::Variant(FAccount)});
}

THojokamokuList::~THojokamokuList() = default;

std::string THojokamokuList::NormalizeCode(std::string_view typed) {
  return IsSubAccountCode(typed) ? std::string(typed) : std::string();
}

void THojokamokuList::SetCode(std::string_view typed) {
  // SetText runs the OnSetText handler set in the constructor; SetAsString is what that handler
  // itself uses to write the field.
  FTable->FieldByName("hojo_CD")->SetText(typed);
}

bool THojokamokuList::CreateRows(int32_t count) {
  if (count < 1 || count > 999) return false;
  // A pending row is dropped rather than posted: it is about to be replaced, and an unsound code
  // in it would abort the call.
  if (Editing(*FTable)) FTable->Cancel();
  FTable->First();
  while (!FTable->IsEmpty()) FTable->Delete();
  for (int32_t i = 1; i <= count; ++i) {
    char code[8];
    // Pads to three digits, so 7 gives "007"; the limit of 999 keeps the code within the three
    // characters.
    std::snprintf(code, sizeof code, "%.3d", int(i));
    FTable->Append();
    FTable->FieldByName("hojo_CD")->SetAsString(code);
    FTable->Post();
  }
  FTable->First();
  return true;
}

void THojokamokuList::DeleteCurrent() {
  if (Editing(*FTable)) FTable->Cancel();
  if (!FTable->IsEmpty()) FTable->Delete();
}

void THojokamokuList::Close() {
  PostPending(*FTable);
  FTable->Close();
}

TKamokuHojo::TKamokuHojo(TDM& dm, std::string account) : FDM(dm), FAccount(std::move(account)) {
  FTable = dm.NewTable(dm.Data(), "Mhojokamoku");
  // Only the names of the chart's sub-accounts are changed here.
  FTable->BeforeInsert = [](fw::TDataSet&) { fw::Abort(); };
}

TKamokuHojo::~TKamokuHojo() = default;

void TKamokuHojo::Activate() {
  FDepartments.clear();
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    // Choose uses the position in this list as the department number, so the names match only
    // while the codes run from 0 without gaps in table order.
    FDepartments.push_back(bumon->FieldByName("Bumonmei")->AsString());
  }
  TAppState& state = FDM.State();
  if (state.BumonCode.empty() || state.BumonNo == -1) {
    Choose(1);
  } else {
    ShowRows();
  }
}

int32_t TKamokuHojo::Current() const { return FDM.State().BumonNo; }

void TKamokuHojo::Choose(int32_t index) {
  TAppState& state = FDM.State();
  state.BumonNo = index;
  state.BumonCode = std::to_string(index);
  // A number outside the list still becomes current, with an empty name.
  state.BumonName =
      index >= 0 && size_t(index) < FDepartments.size() ? FDepartments[size_t(index)] : "";
  ShowRows();
}

void TKamokuHojo::ShowRows() {
  // A name still being edited is stored before the range moves to another department's rows.
  if (FTable->Active() && Editing(*FTable)) FTable->Post();
  if (!FTable->Active()) FTable->Open();
  const fw::Variant department(int16_t(FDM.State().BumonNo));
  FTable->SetRange({department, fw::Variant(FAccount)}, {department, fw::Variant(FAccount)});
  FTable->First();
}

void TKamokuHojo::Close() {
  PostPending(*FTable);
  FTable->Close();
}

}  // namespace app::accounts
