/*
 * Brings the stored inventory lines in step with the accounts each time the form is shown.
 * FormShow lets OpenChecked create, open and verify the table, and only then runs Refresh, which
 * copies the accounts and the chart's codes into memory before it changes a line. FRefreshing
 * links the two ways of writing: while it is set, the BeforePost handler lets codes through
 * unchecked, and otherwise it refuses what IsCode rejects. The table stays open for the grid until
 * FormClose.
 */
#include "app/reports/statements/zaisan.h"

#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Balance-sheet accounts of the assets and the liabilities.
constexpr const char* SOURCE_FILTER = "FlgB=1 and Code<'30000'";
constexpr const char* DROP_STRAYS =
    "Delete From zaisan\n  where [注記] is Null and code Not In (Select code From kamoku)";
// The numeric twin of the '30000' in SOURCE_FILTER. If the two differed, Refresh would delete
// lines that it then adds again, or keep lines that no account feeds.
constexpr int32_t FIRST_NET_ASSETS_CODE = 30000;

// Refresh reads or writes each of these columns through FieldByName without a check of its own, so
// a column it newly uses belongs in this list too.
const char* const COLUMNS[] = {"code", "科目名", "FlgA", "FlgB", "FlgC",
                               "残高", "注記",   "kin0", "kin1", "kin2"};

// A copy of one account that outlives the work table's cursor. The optionals keep NULL apart from
// 0, so SetInt can write a NULL flag back as NULL.
struct TAccount {
  std::string Code, Name;
  std::optional<int32_t> FlgA, FlgB, FlgC;
  std::optional<rtl::TCurrency> Balance;
};

std::optional<int32_t> IntOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// IsCode comes first because std::stoi throws on text without digits and would read "12A" as 12.
// With five digits at most, the value cannot pass 99999.
std::optional<int32_t> NumberOf(const std::string& code) {
  if (!Tzaisan::IsCode(code)) return std::nullopt;
  return std::stoi(code);
}

void SetInt(fw::TField& field, const std::optional<int32_t>& value) {
  if (value) {
    field.SetAsInteger(*value);
  } else {
    field.Clear();
  }
}

}  // namespace

Tzaisan::Tzaisan(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FTable(dm.NewTable(dm.Data(), TableName)) {
  FTable->SetIndexName("");  // code
  // Runs before every post of this table, the grid's as well as the refresh's. Abort ends the post
  // by an exception, so the refused line is not stored and stays open for correction.
  FTable->BeforePost = [this](fw::TDataSet& line) {
    if (FRefreshing || IsCode(line.FieldByName("code")->AsString())) return;
    FSink.Show(BadCodeText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    fw::Abort();
  };
}

// Defined here, where korval::TKORVALTable is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
Tzaisan::~Tzaisan() = default;

// The length is counted in bytes and only ASCII digits pass, so full-width digits fail, as do
// blanks and signs. Leading zeros are accepted.
bool Tzaisan::IsCode(const std::string& code) {
  if (code.empty() || code.size() > 5) return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool Tzaisan::FormShow() {
  if (!OpenChecked()) return false;
  FRefreshing = true;
  try {
    Refresh();
  } catch (...) {
    // Without this reset, a failed refresh would leave the code check switched off for later
    // posts.
    FRefreshing = false;
    throw;
  }
  FRefreshing = false;
  FTable->First();
  return true;
}

void Tzaisan::FormClose() {
  // A line still being inserted or edited is dropped, not posted, so closing cannot raise the
  // bad-code message.
  if (FTable->Active() && FTable->State() != fw::TDataSetState::dsBrowse) FTable->Cancel();
  FTable->Close();
}

// A failure to create or open the table and a missing column all end in the one handler below,
// which closes the table and shows the reason.
bool Tzaisan::OpenChecked() {
  try {
    if (!FTable->Exists()) {
      for (const std::string& statement :
           CreateStatements(*FindSchemaTable(TSchemaFolder::Data, TableName))) {
        FDM.Data().Execute(statement);
      }
    }
    FTable->Open();
    for (const char* column : COLUMNS) {
      if (FTable->FindField(column) == nullptr) {
        throw std::runtime_error(std::string("列「") + column + "」がありません。");
      }
    }
    return true;
  } catch (const std::exception& error) {
    FTable->Close();
    FSink.Show(std::string("財産目録の表（zaisan）が壊れているため開けません。\n") + error.what(),
               "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
}

void Tzaisan::Refresh() {
  std::vector<TAccount> accounts;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
    kamoku->SetIndexName("");
    kamoku->SetReadOnly(true);
    kamoku->SetFilter(SOURCE_FILTER);
    kamoku->SetFilteredValue(true);
    kamoku->Open();
    for (; !kamoku->Eof(); kamoku->Next()) {
      TAccount account;
      account.Code = kamoku->FieldByName("code")->AsString();
      account.Name = kamoku->FieldByName("科目名")->AsString();
      account.FlgA = IntOf(*kamoku->FieldByName("FlgA"));
      account.FlgB = IntOf(*kamoku->FieldByName("FlgB"));
      account.FlgC = IntOf(*kamoku->FieldByName("FlgC"));
      const fw::TField& balance = *kamoku->FieldByName("残高合計");
      if (!balance.IsNull()) account.Balance = balance.AsCurrency();
      accounts.push_back(std::move(account));
    }
  }
  std::set<std::string> chart;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Data(), "kamoku");
    kamoku->SetReadOnly(true);
    kamoku->Open();
    for (const fw::TField* code = kamoku->FieldByName("code"); !kamoku->Eof(); kamoku->Next()) {
      chart.insert(code->AsString());
    }
  }

  fw::TField* code = FTable->FieldByName("code");
  fw::TField* note = FTable->FieldByName("注記");
  // The net-assets lines of earlier openings, and lines past the accounts.
  std::optional<std::string> netAssetsNote;
  // Delete puts the cursor on the following line, so only the other branch calls Next; calling it
  // after both would skip a line.
  for (FTable->First(); !FTable->Eof();) {
    const std::string text = code->AsString();
    // The name alone is not enough: an account of the chart that happens to bear this name keeps
    // its line.
    const bool netAssets =
        FTable->FieldByName("科目名")->AsString() == NetAssetsName && chart.count(text) == 0;
    const std::optional<int32_t> number = NumberOf(text);
    if (netAssets && !netAssetsNote && !note->IsNull()) netAssetsNote = note->AsString();
    if (netAssets || (number && *number >= FIRST_NET_ASSETS_CODE)) {
      FTable->Delete();
    } else {
      FTable->Next();
    }
  }

  rtl::TCurrency assets, liabilities;
  for (const TAccount& account : accounts) {
    if (FTable->FindKey({fw::Variant(account.Code)})) {
      FTable->Edit();
    } else {
      FTable->Append();
    }
    code->SetAsString(account.Code);
    FTable->FieldByName("科目名")->SetAsString(account.Name);
    SetInt(*FTable->FieldByName("FlgA"), account.FlgA);
    SetInt(*FTable->FieldByName("FlgB"), account.FlgB);
    SetInt(*FTable->FieldByName("FlgC"), account.FlgC);
    fw::TField* kin[3] = {FTable->FieldByName("kin0"), FTable->FieldByName("kin1"),
                          FTable->FieldByName("kin2")};
    // Clearing all three first removes the amount of an earlier level. An account that moved from
    // level 3 to level 4 would otherwise show its balance in both kin1 and kin2.
    for (fw::TField* k : kin) k->Clear();
    fw::TField* balance = FTable->FieldByName("残高");
    const int32_t level = account.FlgA.value_or(0);
    fw::TField* column = level == 3 ? kin[1] : level == 4 ? kin[2] : kin[0];
    if (account.Balance) {
      balance->SetAsCurrency(*account.Balance);
      column->SetAsCurrency(*account.Balance);
    } else {
      balance->Clear();
    }
    FTable->Post();
    if (level == 4) {
      const rtl::TCurrency amount = account.Balance.value_or(rtl::TCurrency());
      // A NULL FlgC becomes -1 and so counts for neither side. With assets of 130000 and
      // liabilities of 10000, the net assets come to 120000.
      if (account.FlgC.value_or(-1) == 0) assets = amount;
      if (account.FlgC.value_or(-1) == 1) liabilities = amount;
    }
  }

  // The SQL statement works on the table directly, so the cursor is closed around it. It has to
  // run before the net-assets line is appended: that line's code is outside the chart, and without
  // a note it would be deleted at once.
  FTable->Close();
  FDM.Data().Execute(DROP_STRAYS);
  FTable->Open();
  // The reopened table has fields of its own.
  code = FTable->FieldByName("code");
  note = FTable->FieldByName("注記");

  // After the last numeric code in key order; a code that is no number is
  // passed over.
  std::optional<int32_t> last;
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    // Key order makes the last match the highest code, so 29000 as the last one puts the
    // net-assets line on 29001.
    if (std::optional<int32_t> number = NumberOf(code->AsString())) last = number;
  }
  FNetAssets = assets - liabilities;
  FTable->Append();
  code->SetAsString(last ? std::to_string(*last + 1) : EmptyNetAssetsCode);
  FTable->FieldByName("科目名")->SetAsString(NetAssetsName);
  FTable->FieldByName("残高")->SetAsCurrency(FNetAssets);
  FTable->FieldByName("kin2")->SetAsCurrency(FNetAssets);
  if (netAssetsNote) note->SetAsString(*netAssetsNote);
  FTable->Post();
}

}  // namespace app::reports
