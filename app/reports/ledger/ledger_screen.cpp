/*
 * Shows and steers the ledger through one table object on the work table "WTBL2". A choice writes
 * its account to the shared state; a build then closes the table, has a TLedgerBuilder write the
 * rows, keeps the totals it returns and opens the table again on the first row. The slip
 * correction and the period change also close the table before they call back, and read the work
 * header again afterwards. The CSV file goes through a second table object, so the grid's own is
 * left alone.
 */
#include "app/reports/ledger/ledger_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/reports/ledger/name_path.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "app/totals/period/kikan1b.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

constexpr const char* MONEY_FIELDS[] = {"Lkingaku", "Rkingaku", "zandaka"};
constexpr const char* MONEY_FORMAT = "#,###";

// The CSV's columns and their labels, in file order.
constexpr std::pair<const char*, const char*> CSV_COLUMNS[] = {{"Denpyou_No", "伝票番号"},
                                                               {"Sub_No", "枝番号"},
                                                               {"hizuke", "日付"},
                                                               {"aitekamoku", "相手科目"},
                                                               {"Ahojokamoku", "相手補助科目"},
                                                               {"tekiyou1", "摘要名１"},
                                                               {"tekiyou2", "摘要名２"},
                                                               {"Lkingaku", "借方金額"},
                                                               {"Rkingaku", "貸方金額"},
                                                               {"zandaka", "残高"}};

}  // namespace

std::string FormatYen(rtl::TCurrency amount) {
  return rtl::CurrToStrF(amount, rtl::TFloatFormat::ffNumber, 0);
}

Tmotocyou::Tmotocyou(TDM& dm, fw::TMessageSink& sink, TLedgerState& state, totals::TKikan1B& period)
    : FDM(dm),
      FSink(sink),
      FState(state),
      FPeriod(period),
      FTable(dm.NewTable(dm.Work(), "WTBL2")) {
  // The state outlives the screen, so a mode left at 1 by an earlier opening would otherwise still
  // be there for the first build.
  FState.MotoMode = 0;
}

Tmotocyou::~Tmotocyou() = default;

bool Tmotocyou::FormActivate() {
  const TAppState& app = FDM.State();
  FCaption = "データパス名【" + app.DataPathName + "】" + app.BumonName;
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active()) head.Open();
  // FormClose does not clear this flag, so one screen object answers true once in its life, even
  // when it is closed and shown again.
  if (FActivated) return false;
  FActivated = true;
  return true;
}

void Tmotocyou::FormClose() {
  CloseTable();
  FDM.DispHead().Close();
}

std::string Tmotocyou::HeadText(const char* field) const {
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active() || head.IsEmpty()) return "";
  // Moves the shared header table to its first row, whatever row it stood on, even though the
  // method is const.
  head.First();
  return head.FieldByName(field)->DisplayText();
}
std::string Tmotocyou::PeriodFromText() const { return HeadText("自期日"); }
std::string Tmotocyou::PeriodToText() const { return HeadText("至期日"); }

bool Tmotocyou::CorrectionEnabled() const { return FDM.State().ViewOnlyLogin != 1; }

TLedgerOptions Tmotocyou::Options() const { return {FPeriod.naitoriF, FPeriod.ZAhyoji}; }

const std::string& Tmotocyou::PickerStart() {
  if (FState.MotoCode.empty()) FState.MotoCode = "00000";
  return FState.MotoCode;
}

void Tmotocyou::AccountChosen(const std::string& code, const std::string& flgC,
                              const std::string& name) {
  FState.MotoCode = code;
  FState.MotoFlgC = flgC;
  FEdit1 = name;
  FEdit2.clear();
  BuildAccount();
  // Compared as text, not as numbers: "1110" is above "10000" because its second character is
  // higher, while "10000" itself is not and keeps the earlier path.
  if (FState.MotoCode > "10000") FState.MotoPath = kamokumeiB(FDM, FState.MotoCode);
}

void Tmotocyou::SubAccountChosen(const std::string& code, const std::string& flgC,
                                 const std::string& hojo, const std::string& hojoName) {
  FState.MotoCode = code;
  FState.MotoFlgC = flgC;
  FState.MotoHojoCode = hojo;
  FEdit1.clear();
  FEdit2 = hojoName;
  FState.MotoPath = kamokumeiB(FDM, FState.MotoCode);
  BuildSubAccount();
}

void Tmotocyou::OpenTable() {
  if (FTable->Active()) FTable->Close();
  FTable->Open();
  for (const char* name : MONEY_FIELDS) {
    // The cast gives null both for a missing field and for one of another type, and the format is
    // then skipped.
    if (auto* number = dynamic_cast<fw::TNumericField*>(FTable->FindField(name)))
      number->SetDisplayFormat(MONEY_FORMAT);
  }
  if (auto* date = dynamic_cast<fw::TDateTimeField*>(FTable->FindField("hizuke")))
    date->SetDisplayFormat("yy/mm/dd");
  FTable->First();
}

void Tmotocyou::CloseTable() {
  if (FTable->Active()) FTable->Close();
}

// The grid's table is closed before the builder rewrites the rows under it. If the builder throws,
// the table stays closed and FTotals keeps its former values.
void Tmotocyou::BuildAccount() {
  CloseTable();
  TLedgerBuilder builder(FDM, FState);
  FTotals = builder.motocyouMake(Options());
  OpenTable();
}

void Tmotocyou::BuildSubAccount() {
  CloseTable();
  TLedgerBuilder builder(FDM, FState);
  FTotals = builder.motocyouMakeHojo(Options());
  OpenTable();
}

void Tmotocyou::Rebuild() {
  // The choices above do not assign MotoKind themselves; after a sub-account build it is 2, and
  // any other value rebuilds the account's ledger.
  if (FState.MotoKind == 2) {
    BuildSubAccount();
  } else {
    BuildAccount();
  }
}

void Tmotocyou::ChangePeriod(const std::function<void()>& periodDialog,
                             const std::function<void()>& accountChoice) {
  CloseTable();
  periodDialog();
  korval::TKORVALTable& head = FDM.DispHead();
  head.Close();
  head.Open();
  accountChoice();
  // A choice that built a ledger has opened the table already; this covers one that ended without
  // building.
  if (!FTable->Active()) OpenTable();
}

std::string Tmotocyou::WorkAccountName(const std::string& code) const {
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  kamoku->SetIndexName("");
  kamoku->Open();
  std::string name;
  if (kamoku->FindKey({fw::Variant(code)})) name = kamoku->FieldByName("科目名")->AsString();
  kamoku->Close();
  return name;
}

void Tmotocyou::CopyAllAccounts(const std::function<void()>& copy) {
  const std::string code = FState.MotoCode, flgC = FState.MotoFlgC;
  FState.MotoMode = 1;
  BuildAccount();
  copy();
  // Back on the account shown before: its name, path and ledger agree.
  FState.MotoCode = code;
  FState.MotoFlgC = flgC;
  FEdit1 = WorkAccountName(code);
  FEdit2.clear();
  BuildAccount();
}

bool Tmotocyou::CorrectSlip(const std::function<void(const std::string& slipNo)>& slipScreen) {
  if (!FTable->Active() || FTable->IsEmpty() || FTable->FieldByName("Denpyou_No")->IsNull()) {
    FSink.Show(NoSlipText, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    return false;
  }
  // Row number, slip and department are read now, because the table is closed before the slip
  // screen runs.
  const int32_t sno = FTable->FieldByName("SNo")->AsInteger();
  const std::string slipNo = FTable->FieldByName("Denpyou_No")->AsString();
  const fw::TField* flgT = FTable->FieldByName("FlgT");
  TAppState& app = FDM.State();
  const int32_t bumonNo = app.BumonNo, bumonKind = app.BumonKind;
  const std::string bumonCode = app.BumonCode, bumonName = app.BumonName;
  app.BumonNo = flgT->IsNull() ? 0 : flgT->AsInteger();
  app.BumonCode = std::to_string(app.BumonNo);
  CloseTable();
  try {
    slipScreen(slipNo);
  } catch (...) {
    app.BumonNo = bumonNo;
    app.BumonCode = bumonCode;
    throw;
  }
  korval::TKORVALTable& head = FDM.DispHead();
  head.Close();
  head.Open();
  // The department goes back before anything is recalculated: the branch below tests BumonKind,
  // and the rebuild must run for the department in force before the call, not for the line's.
  app.BumonNo = bumonNo;
  app.BumonCode = bumonCode;
  app.BumonKind = bumonKind;
  app.BumonName = bumonName;

  if (app.BumonKind > 0) {
    FDM.Work().Execute("DELETE FROM \"denpyou1\"");
    FDM.WdenpyoMake();
  } else {
    FPeriod.Execute();
  }
  Rebuild();
  // The match is on the row number, not on the slip: after correcting slip 3 on row 2, the grid
  // returns to row 2 whatever now stands there. If that number is gone, the grid goes to the first
  // row and the answer is still true, since the slip screen did run.
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    if (FTable->FieldByName("SNo")->AsInteger() == sno) return true;
  }
  FTable->First();
  return true;
}

std::string Tmotocyou::DefaultCsvPath() {
  const char* home = std::getenv("HOME");
  std::filesystem::path folder = home != nullptr && *home != '\0' ? std::filesystem::path(home)
                                                                  : std::filesystem::current_path();
  return (folder / CsvFileName).string();
}

bool Tmotocyou::ExportCsv(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(fileName).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  // The error_code form makes a missing folder answer false instead of throwing. An empty name is
  // tested on its own, since its folder has just become ".".
  if (fileName.empty() || !fs::is_directory(folder, error) || ::access(folder.c_str(), W_OK) != 0) {
    FSink.Show("フォルダ「" + folder.string() + "」に書き込めません。出力先を確かめてください。",
               "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  std::unique_ptr<korval::TKORVALTable> csv = FDM.NewTable(FDM.Work(), "WTBL2");
  fw::TComponent fields;
  csv->ReadFieldDefs();
  for (const auto& [name, label] : CSV_COLUMNS) {
    // Creating these fields by hand fixes which columns the file gets, their order and their
    // headings. They are given to `fields`, declared after `csv` and so destroyed before it.
    fw::TField* field = csv->FieldDefs().Find(name)->CreateField(fields);
    field->SetDisplayLabel(label);
  }
  try {
    return ExportTableCsv(*csv, fileName, FSink);
  } catch (const rtl::Exception& e) {
    FSink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
}

}  // namespace app::reports
