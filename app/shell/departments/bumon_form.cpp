/*
 * Edits the department list held in "BUMON" and guards every action on it before the books are
 * touched. FormActivate must run first: it fits the ratio table, creates row 0 when the list has
 * none, sets the code>0 filter and records whether accounts exist, which Apply reads later.
 * Insert, delete and exchange ask the user, then pass a call on TDepartmentRenumber to Renumber,
 * which closes the list around it. Adding a department works directly on the open list, and Apply
 * finishes by marking all rows and leaving the list closed.
 */
#include "app/shell/departments/bumon_form.h"

#include <charconv>
#include <memory>
#include <optional>

#include "app/shell/component_tables.h"
#include "app/shell/departments/ratio_table.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* TEMPLATE_DATABASE = "BumonTemplate";

// A typed department code: digits only, optionally signed; nullopt for
// anything else.
std::optional<int32_t> ParseCode(const std::string& text) {
  // from_chars skips no blanks and knows no plus sign, so " 2" and "+2" fail. "12a" stops before
  // the end and a number too big for int32_t sets an error; both give nullopt. "-1" parses and is
  // turned away later by Exists.
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// True while a row is not yet posted. The SQL counts and the renumbering work on the stored table,
// so callers post such a row first.
bool Editing(const fw::TDataSet& dataSet) {
  return dataSet.State() == fw::TDataSetState::dsEdit ||
         dataSet.State() == fw::TDataSetState::dsInsert;
}

}  // namespace

// Only references are kept, so the state, both databases and the sink must outlive the form.
TBumonM::TBumonM(TAppState& state, korval::TKORVALDatabase& data, korval::TKORVALDatabase& work,
                 fw::TMessageSink& sink)
    : FState(state), FData(data), FWork(work), FSink(sink), FBumon(NewTableOf(data, "BUMON")) {}

TBumonM::~TBumonM() = default;

fw::TDataSet& TBumonM::Departments() const { return *FBumon; }

bool TBumonM::Ask(const char* question) {
  return FSink.Show(question, "", fw::TMsgKind::Information,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No}) == fw::TMsgButton::Yes;
}

void TBumonM::Show(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

void TBumonM::FormShow() {
  auto patterns = NewTableOf(FWork, "DMem");
  if (patterns->Exists()) FWork.Execute("DELETE FROM \"DMem\" WHERE \"GID\" IS NULL");
}

// The count leaves out code 0, so the ratio table gets no column for the pseudo-department.
void TBumonM::FormActivate() {
  TDepartmentRenumber renumber(FData, FWork, FState.BumonMode == 1);
  TRatioTable(FData).Fit(renumber.Count());

  FBumon->Close();
  // The filter from an earlier activation would hide code 0, so it is switched off while that row
  // is looked for at the top of the table.
  FBumon->SetFilteredValue(false);
  FBumon->Open();
  FBumon->First();
  const bool empty = FBumon->IsEmpty();
  const bool newPseudo = empty || (FBumon->FieldByName("code")->AsInteger() == 0 &&
                                   FBumon->FieldByName("Bumonmei")->AsString().empty());
  if (empty) {
    FBumon->Append();
    FBumon->FieldByName("code")->SetAsInteger(0);
  } else {
    FBumon->Edit();
  }
  if (FBumon->FieldByName("code")->AsInteger() == 0) {
    // The name is written only when the row is new or nameless, so a pseudo-department the user
    // renamed keeps its name. The three fields below are cleared at each activation.
    if (newPseudo) FBumon->FieldByName("Bumonmei")->SetAsString(PseudoName);
    for (const char* name : {"F1", "F4", "F11"}) FBumon->FieldByName(name)->Clear();
    FBumon->Post();
  } else {
    // The first row is a real department here, so the edit is dropped and nothing changes.
    FBumon->Cancel();
  }
  FBumon->Close();
  FBumon->SetFilter("code>0");
  FBumon->SetFilteredValue(true);
  FBumon->Open();
  if (newPseudo) AddDepartment();

  auto accounts = NewTableOf(FData, "kamoku");
  accounts->Open();
  // Taken once per activation. Apply copies a template only while this is false.
  FHasAccounts = !accounts->IsEmpty();
  accounts->Close();
}

bool TBumonM::AddDepartment() {
  // Posted before counting, so that a row still being typed is part of the count and of the last
  // code.
  if (Editing(*FBumon)) FBumon->Post();
  TDepartmentRenumber renumber(FData, FWork, FState.BumonMode == 1);
  if (renumber.Count() >= TDepartmentRenumber::MaxDepartments) {
    Show(TDepartmentRenumber::TooManyText);
    return false;
  }
  CancelEnabled = false;
  FBumon->Last();
  // The list is filtered to codes above 0, so an empty list starts at 1; with codes 1 to 3 the new
  // one is 4.
  const int32_t code = FBumon->IsEmpty() ? 1 : FBumon->FieldByName("code")->AsInteger() + 1;
  FBumon->Append();
  FBumon->FieldByName("code")->SetAsInteger(code);
  FBumon->Post();
  TRatioTable ratios(FData);
  if (ratios.Exists()) {
    ratios.AddColumn(code);
  } else {
    // Without a ratio table the new code serves as the number of departments, which holds because
    // codes run from 1 without gaps.
    ratios.Fit(code);
  }
  FBumon->Edit();
  return true;
}

// TemplateChoice counts from 0 and the folders from 1, so choice 2 gives "KM/Data3/". No separator
// is added, so ProgPathName must end with one.
std::string TBumonM::TemplateFolder() const {
  return FState.ProgPathName + "KM/Data" + std::to_string(TemplateChoice + 1) + "/";
}

// KamokuTemplatePath must be set before the call. The table objects are temporaries that end with
// their statement, before the local owner goes out of scope.
void TBumonM::CopyTemplate() {
  fw::TComponent owner;
  auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(owner);
  database->SetSessionName(FData.SessionName());
  database->SetDatabaseName(TEMPLATE_DATABASE);
  database->SetDirectory(KamokuTemplatePath);
  CopyTableRows(*NewTableOf(*database, "kamoku"), *NewTableOf(FData, "kamoku"), 1);
  CopyTableRows(*NewTableOf(*database, "hojokamoku"), *NewTableOf(FData, "hojokamoku"), 2);
}

bool TBumonM::Apply() {
  // Reset first, so a refused Apply cannot leave the 1 of an earlier one behind.
  flg = 0;
  if (Editing(*FBumon)) FBumon->Post();
  if (FBumon->IsEmpty()) {
    Show(NoDepartmentText);
    return false;
  }
  for (FBumon->First(); !FBumon->Eof(); FBumon->Next()) {
    // A blank F4 reads as 0 and is refused too. The cursor stays on the refused row, ready to be
    // corrected.
    if (FBumon->FieldByName("F4")->AsInteger() <= 0) {
      Show(FBumon->FieldByName("code")->AsString() + NoLevelText);
      return false;
    }
  }
  if (!FHasAccounts) {
    if (FSink.Show(TemplateQuestion, "", fw::TMsgKind::Warning,
                   {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
      return false;
    }
    KamokuTemplatePath = TemplateFolder();
    CopyTemplate();
  }
  Show(AppliedText);
  flg = 1;
  KamokuTemplatePath.clear();
  FBumon->Close();
  // Row 0 must be marked as well, so the filter comes off before the loop.
  FBumon->SetFilteredValue(false);
  FBumon->Open();
  for (FBumon->First(); !FBumon->Eof(); FBumon->Next()) {
    FBumon->Edit();
    FBumon->FieldByName("F12")->SetAsInteger(1);
    FBumon->FieldByName("F3")->Clear();
    FBumon->Post();
  }
  FBumon->Close();
  return true;
}

// Only the row being edited is undone; rows already posted stay. Active is tested because a
// successful Apply leaves the list closed.
void TBumonM::Cancel() {
  flg = 0;
  KamokuTemplatePath.clear();
  if (FBumon->Active() && Editing(*FBumon)) FBumon->Cancel();
}

void TBumonM::EditTemplate() {
  KamokuTemplatePath = TemplateFolder();
  try {
    if (OnEditTemplate) OnEditTemplate(KamokuTemplatePath);
  } catch (...) {
    KamokuTemplatePath.clear();
    throw;
  }
  KamokuTemplatePath.clear();
}

// `run` returns an empty string when the codes moved, else the text to show. An exception is
// passed on to the caller after the list is open again. `codeAfter` is the code to stand on in the
// new numbering.
bool TBumonM::Renumber(const std::function<std::string()>& run, int32_t codeAfter) {
  // The list is closed while the codes move and opened again whatever
  // happened.
  FBumon->Close();
  std::string refusal;
  try {
    refusal = run();
  } catch (...) {
    FBumon->Open();
    throw;
  }
  FBumon->Open();
  if (!refusal.empty()) {
    Show(refusal);
    return false;
  }
  FBumon->Locate("code", fw::Variant(codeAfter), {});
  return true;
}

bool TBumonM::InsertAtCurrent() {
  if (FBumon->IsEmpty()) return false;
  if (Editing(*FBumon)) FBumon->Post();
  // The new department takes this code and the old holder moves up by one, so the cursor ends on
  // the new, empty row.
  const int32_t code = FBumon->FieldByName("code")->AsInteger();
  if (!Ask(InsertQuestion)) return false;
  TDepartmentRenumber renumber(FData, FWork, FState.BumonMode == 1);
  renumber.OnStep = OnRenumberStep;
  const bool done = Renumber([&] { return renumber.Insert(code); }, code);
  if (done) CancelEnabled = false;
  return done;
}

bool TBumonM::DeleteCurrent() {
  if (FBumon->IsEmpty()) return false;
  if (Editing(*FBumon)) FBumon->Post();
  TDepartmentRenumber renumber(FData, FWork, FState.BumonMode == 1);
  renumber.OnStep = OnRenumberStep;
  const int32_t count = renumber.Count();
  if (count <= 1) {
    Show(NothingToDeleteText);
    return false;
  }
  const int32_t code = FBumon->FieldByName("code")->AsInteger();
  if (!Ask(DeleteQuestion)) return false;
  const bool done =
      Renumber([&] { return renumber.Delete(code); }, code < count ? code : count - 1);
  if (done) CancelEnabled = false;
  return done;
}

// An empty input returns false silently; other bad input is answered with a text. The cursor ends
// on the first code, which by then holds the other department.
bool TBumonM::Exchange(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  const std::optional<int32_t> a = ParseCode(first), b = ParseCode(second);
  TDepartmentRenumber renumber(FData, FWork, FState.BumonMode == 1);
  // Checked before the question, and again by the renumbering itself.
  if (!a || !b || !renumber.Exists(*a) || !renumber.Exists(*b)) {
    Show(TDepartmentRenumber::NoSuchText);
    return false;
  }
  if (*a == *b) {
    Show(TDepartmentRenumber::SameText);
    return false;
  }
  if (Editing(*FBumon)) FBumon->Post();
  if (!Ask(MoveQuestion)) return false;
  renumber.OnStep = OnRenumberStep;
  return Renumber([&] { return renumber.Exchange(*a, *b); }, *a);
}

}  // namespace app
