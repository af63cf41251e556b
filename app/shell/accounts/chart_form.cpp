/*
 * Runs an editing session on a chart of accounts: Activate reads the settings and opens the
 * tables, the caller edits them through the form, and Close stores what is pending. The chart lies
 * either in the books or in a template folder, whose database the form then creates and owns. For
 * the books, Close goes on to renew the department copies and after them the work tables. Codes
 * are checked twice, when typed and again before a post. Exporting or importing the whole chart
 * closes the form's tables for the duration and opens them again.
 */
#include "app/shell/accounts/chart_form.h"

#include <exception>
#include <filesystem>
#include <tuple>

#include "app/shell/accounts/account_code.h"
#include "app/shell/accounts/chart_propagation.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {

constexpr int32_t REGIST_ID = 151;

void Ok(fw::TMessageSink& sink, const std::string& text) {
  sink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

// Closed tables and tables merely being browsed are left alone. Posting the chart runs its code
// check, so a bad code leaves here as an exception before the caller closes anything.
void PostPending(korval::TKORVALTable& table) {
  if (table.Active() && (table.State() == fw::TDataSetState::dsEdit ||
                         table.State() == fw::TDataSetState::dsInsert)) {
    table.Post();
  }
}

}  // namespace

TRowTint RowTint(int flgD, int flgG) noexcept {
  if (flgG == 11 || flgG == 920) return TRowTint::Blue;
  return flgD == 1 ? TRowTint::Red : TRowTint::None;
}

const std::string& TaxNoteGeneral() {
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string text =
      "【消費税区分（原則課税）】\n空白：消費税対象外\n0：非課税\n1：課税\n2：課税（個別対応）\n"
      "3：特定収入（使途特定）\n4：特定収入（使途不特定）\n（3・4は課税仕入れに係る収入のみ）";
  return text;
}

const std::string& TaxNoteSimplified() {
  static const std::string text =
      "【消費税区分（簡易課税）】\n空白：消費税対象外\n0：非課税\n1：みなし仕入率 90％\n"
      "2：みなし仕入率 80％\n3：みなし仕入率 70％\n4：みなし仕入率 60％\n"
      "5：みなし仕入率 50％\n6：みなし仕入率 40％";
  return text;
}

// An empty folder name is what marks a form on the books; EditsTemplate tests for just that.
TKamokuForm::TKamokuForm(TDM& dm, fw::TMessageSink& sink) : TKamokuForm(dm, sink, std::string()) {}

// FChart starts out as the books' database and is switched to the new one only when a folder is
// given.
TKamokuForm::TKamokuForm(TDM& dm, fw::TMessageSink& sink, const std::string& templateFolder)
    : FDM(dm), FSink(sink), FTemplateFolder(templateFolder), FChart(&dm.Data()) {
  if (!FTemplateFolder.empty()) {
    FTemplateOwner = std::make_unique<fw::TComponent>();
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(*FTemplateOwner);
    // The template's database joins the session of the books under a name of its own.
    database->SetSessionName(dm.Data().SessionName());
    database->SetDatabaseName("KamokuTemplate");
    database->SetDirectory(FTemplateFolder);
    FChart = database;
  }
  FKamoku = dm.NewTable(*FChart, "kamoku");
  // This table belongs to the books even when the form edits a template.
  FKamoku2 = dm.NewTable(dm.Data(), "kamoku2");
  FKamoku->SetIndexFieldNames("code");
  // Catches codes that were assigned directly and so never passed the check on typed text. The
  // handler keeps a pointer to this form, which is why the form cannot be copied.
  FKamoku->BeforePost = [this](fw::TDataSet&) { CheckBeforePost(*FKamoku); };
}

// The tables go first because the chart table may be bound to the database held by FTemplateOwner.
TKamokuForm::~TKamokuForm() {
  FKamoku.reset();
  FKamoku2.reset();
}

std::string TKamokuForm::Caption() const {
  return "データパス名【" + (EditsTemplate() ? FTemplateFolder : FDM.State().DataPathName) + "】";
}

void TKamokuForm::OpenTables() {
  FKamoku->Open();
  FKamoku2->Open();
  // A typed code is checked whole, before the five-character field would
  // cut a longer one down to another account's code.
  FKamoku->FieldByName("code")->OnSetText = [this](fw::TField& field, std::string_view text) {
    if (!IsAccountCode(text)) {
      Ok(FSink, BadAccountCodeText(text));
      // Abort leaves by an exception, so the text is not stored. Typing "111000" over "49000"
      // shows the message and leaves "49000" in the field.
      fw::Abort();
    }
    field.SetAsString(text);
  };
}

void TKamokuForm::CloseTables() {
  FKamoku->Close();
  FKamoku2->Close();
}

bool TKamokuForm::Activate() {
  {
    std::unique_ptr<korval::TKORVALTable> regist = FDM.NewTable(FDM.Program(), "Regist");
    regist->Open();
    // Without the row the choice keeps its present value, true in a new form. With it, "P2" 0
    // means that departments keep their names; null or any other number means that they do not.
    if (regist->FindKey({fw::Variant(REGIST_ID)})) {
      fw::TField* p2 = regist->FieldByName("P2");
      FDepartmentNames = !p2->IsNull() && p2->AsInteger() == 0;
    }
  }
  int32_t pm3 = 0;
  {
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
    head->Open();
    head->First();
    // An empty "Head" leaves 0, which selects the note of the general method.
    if (!head->IsEmpty()) pm3 = head->FieldByName("PM3")->AsInteger();
  }
  FTaxNote = pm3 == 1 ? TaxNoteSimplified() : TaxNoteGeneral();
  try {
    OpenTables();
  } catch (const std::exception& e) {
    // The first table may already be open when the second fails, so both are closed before the
    // message is shown.
    CloseTables();
    FSink.Show("勘定科目のテーブルを開けません。\n" + std::string(e.what()), "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  return true;
}

// The message comes before the abort, so the caller needs none of its own. The row stays in its
// edit state and can be corrected or cancelled.
void TKamokuForm::CheckBeforePost(korval::TKORVALTable& table) {
  const std::string code = table.FieldByName("code")->AsString();
  if (!IsAccountCode(code)) {
    Ok(FSink, BadAccountCodeText(code));
    fw::Abort();
  }
}

bool TKamokuForm::SubAccountPanelVisible() const {
  return FKamoku->Active() && !FKamoku->IsEmpty() && FKamoku->FieldByName("FlgD")->AsInteger() == 1;
}

// A total is refused with a message. A posting account whose "FlgD" is not 1 gives false silently.
bool TKamokuForm::CanOpenSubAccounts() {
  if (!FKamoku->Active() || FKamoku->IsEmpty()) return false;
  if (FKamoku->FieldByName("FlgA")->AsInteger() != 0) {
    Ok(FSink, "ここは入力科目ではありませんので、補助科目の設定は出来ません。");
    return false;
  }
  return FKamoku->FieldByName("FlgD")->AsInteger() == 1;
}

void TKamokuForm::PrepareDepartmentNames() {
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  std::unique_ptr<korval::TKORVALTable> chart = FDM.NewTable(FDM.Data(), "hojokamoku");
  std::unique_ptr<korval::TKORVALTable> copy = FDM.NewTable(FDM.Data(), "Mhojokamoku");
  bumon->Open();
  chart->Open();
  copy->Open();
  const int32_t count = FDM.State().BumonCount;
  // The count is itself the highest department number, hence the inclusive end: 2 covers
  // departments 0, 1 and 2. Numbers without a row or without a name are passed over.
  for (int32_t i = 0; i <= count; ++i) {
    if (!bumon->FindKey({fw::Variant(i)})) continue;
    if (bumon->FieldByName("Bumonmei")->AsString().empty()) continue;
    for (chart->First(); !chart->Eof(); chart->Next()) {
      const fw::Variant account = chart->FieldByName("kamoku_CD")->Value();
      const fw::Variant sub = chart->FieldByName("hojo_CD")->Value();
      // The key is department, account and sub-account. A copy with a name is kept, an empty one
      // is filled, a missing one is added; the last two share the lines that set the name and
      // post.
      if (copy->FindKey({fw::Variant(int16_t(i)), account, sub})) {
        if (!copy->FieldByName("補助科目名")->AsString().empty()) continue;
        copy->Edit();
      } else {
        copy->Append();
        copy->FieldByName("B_ID")->SetAsInteger(i);
        copy->FieldByName("kamoku_CD")->SetValue(account);
        copy->FieldByName("hojo_CD")->SetValue(sub);
      }
      copy->FieldByName("補助科目名")->SetValue(chart->FieldByName("補助科目名")->Value());
      copy->Post();
    }
  }
}

// False means that the user did not agree to overwrite; the existing file is then untouched. The
// query runs on the books' database.
bool TKamokuForm::CheckedExport(const std::string& sql, const std::string& fileName) {
  if (std::filesystem::exists(fileName)) {
    const fw::TMsgButton answer =
        FSink.Show("同名のファイルがあります。上書をしてもよいですか？", "", fw::TMsgKind::Warning,
                   {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel});
    if (answer != fw::TMsgButton::Yes) return false;
  }
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Data().SessionName());
  query.SetDatabaseName(FDM.Data().DatabaseName());
  query.SetSQL(sql);
  ExportQueryCsv(query, fileName);
  return true;
}

bool TKamokuForm::ExportCsv() {
  // Pending edits are posted before the tables close, so that the queries below read them from the
  // stored tables.
  PostPending(*FKamoku);
  PostPending(*FKamoku2);
  CloseTables();
  const std::string folder = FDM.State().DataPathName;
  const std::string flags =
      "\"FlgA\", \"FlgB\", \"FlgC\", \"FlgD\", \"FlgE\", \"FlgF\", \"FlgG\", \"FlgH\", \"FlgI\", "
      "\"FlgJ\", \"A01\"";
  // Declining the first file skips the second as well. Declining the second leaves the first one
  // written, and the result is false in both cases.
  const bool written =
      CheckedExport("SELECT \"code\", \"科目名\", " + flags + " FROM \"kamoku\" ORDER BY \"code\"",
                    folder + "kamoku.CSV") &&
      CheckedExport(
          "SELECT \"SNo\", \"code\", \"科目名\", " + flags + " FROM \"kamoku2\" ORDER BY \"SNo\"",
          folder + "kamoku2.CSV");
  OpenTables();
  return written;
}

bool TKamokuForm::ImportCsv() {
  const std::string folder = FDM.State().DataPathName;
  // The empty third entry stands for a file without a sub-account column. The checks come before
  // any pending edit is posted, so a bad code leaves the form just as it was.
  for (const auto& [file, account, sub] : {std::tuple{"kamoku.CSV", "code", ""},
                                           std::tuple{"hojokamoku.CSV", "kamoku_CD", "hojo_CD"}}) {
    if (const auto bad = CheckCsvCodes(folder + file, account, sub)) {
      Ok(FSink, std::string(file) + " " + *bad);
      return false;
    }
  }
  PostPending(*FKamoku);
  PostPending(*FKamoku2);
  CloseTables();
  std::unique_ptr<korval::TKORVALTable> sub = FDM.NewTable(FDM.Data(), "hojokamoku");
  // The three tables change together or not at all.
  FDM.Data().StartTransaction();
  bool loaded = false;
  try {
    // Loading stops at the first file that fails, and the rollback below then takes back the ones
    // loaded before it.
    loaded = ImportCsvToTable(folder + "kamoku.CSV", *FKamoku, 0, FSink) &&
             ImportCsvToTable(folder + "kamoku2.CSV", *FKamoku2, 0, FSink) &&
             ImportCsvToTable(folder + "hojokamoku.CSV", *sub, 0, FSink);
    // The tables are closed before the transaction ends, whichever way it ends, and opened afresh
    // so that the form shows what was really kept.
    CloseTables();
    sub->Close();
    if (loaded) {
      FDM.Data().Commit();
    } else {
      FDM.Data().Rollback();
    }
  } catch (...) {
    CloseTables();
    sub->Close();
    FDM.Data().Rollback();
    OpenTables();
    throw;
  }
  OpenTables();
  return loaded;
}

bool TKamokuForm::ExportSubAccounts() {
  return CheckedExport(
      "SELECT \"kamoku_CD\", \"hojo_CD\", \"補助科目名\" FROM \"hojokamoku\" "
      "ORDER BY \"kamoku_CD\", \"hojo_CD\"",
      FDM.State().DataPathName + "hojokamoku.CSV");
}

// Uses a table of its own, so the form's tables stay open. With one file to load there is no
// transaction spanning several tables.
bool TKamokuForm::ImportSubAccounts() {
  const std::string file = FDM.State().DataPathName + "hojokamoku.CSV";
  if (const auto bad = CheckCsvCodes(file, "kamoku_CD", "hojo_CD")) {
    Ok(FSink, "hojokamoku.CSV " + *bad);
    return false;
  }
  std::unique_ptr<korval::TKORVALTable> sub = FDM.NewTable(FDM.Data(), "hojokamoku");
  return ImportCsvToTable(file, *sub, 0, FSink);
}

void TKamokuForm::Close(const TChartPropagation::TProgress& progress) {
  if (EditsTemplate()) {
    // A template belongs to no books: its edits are stored, nothing else.
    PostPending(*FKamoku);
    CloseTables();
    return;
  }
  {
    std::unique_ptr<korval::TKORVALTable> regist = FDM.NewTable(FDM.Program(), "Regist");
    regist->Open();
    // The row is added at the first close that finds none and updated from then on.
    if (regist->FindKey({fw::Variant(REGIST_ID)})) {
      regist->Edit();
    } else {
      regist->Append();
      regist->FieldByName("ID")->SetAsInteger(REGIST_ID);
    }
    // Stored the other way round: 0 when departments keep their names, 1 when they do not.
    // Activate reads it by the same rule.
    regist->FieldByName("P2")->SetAsInteger(FDepartmentNames ? 0 : 1);
    regist->Post();
  }
  // Edits must be stored and the tables closed before the propagation, which works on the same
  // database.
  PostPending(*FKamoku);
  PostPending(*FKamoku2);
  CloseTables();
  // Run takes the opposite of the form's flag: true asks for common names in the departments.
  TChartPropagation(FDM.Data()).Run(!FDepartmentNames, progress);
  TAppState& state = FDM.State();
  const std::string code = state.BumonCode;
  const int32_t number = state.BumonNo;
  // The work copy is made for department 1. The user's department is put aside and restored on
  // success and on failure alike, so closing the chart does not switch departments.
  state.BumonCode = "1";
  state.BumonNo = 1;
  try {
    FDM.WkamokuCopy();
  } catch (...) {
    state.BumonCode = code;
    state.BumonNo = number;
    throw;
  }
  state.BumonCode = code;
  state.BumonNo = number;
}

}  // namespace app::accounts
