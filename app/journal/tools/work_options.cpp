/*
 * Two integer settings are loaded from the first row of a table into public members, with a second
 * copy of each kept as a baseline. Save compares members with baselines and, on a difference,
 * reopens the table and writes only what differs.
 */
#include "app/journal/tools/work_options.h"

#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal {

namespace {

int32_t Stored(korval::TKORVALTable& head, const char* name) {
  if (head.IsEmpty()) return 0;
  const fw::TField* field = head.FieldByName(name);
  return field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

TWorkOptions::TWorkOptions(TDM& dm) : FDM(dm) {
  auto head = FDM.NewTable(FDM.Program(), "HeadM");
  head->Open();
  head->First();
  // Any stored value other than 1 is shown as 0, so a stored 5 reads as 0 and stays 5 until
  // LearningScope is changed.
  LearningScope = Stored(*head, "PM15") == 1 ? 1 : 0;
  DisplayOption = Stored(*head, "PM13");
  FShownScope = LearningScope;
  FShownDisplay = DisplayOption;
}

void TWorkOptions::Save() {
  const bool scopeChanged = LearningScope != FShownScope;
  const bool displayChanged = DisplayOption != FShownDisplay;
  if (!scopeChanged && !displayChanged) return;
  auto head = FDM.NewTable(FDM.Program(), "HeadM");
  head->Open();
  head->First();
  if (head->IsEmpty()) {
    head->Append();
  } else {
    head->Edit();
  }
  if (scopeChanged) head->FieldByName("PM15")->SetAsInteger(LearningScope == 1 ? 1 : 0);
  if (displayChanged) head->FieldByName("PM13")->SetAsInteger(DisplayOption);
  head->Post();
  // Moved only after Post, so a Save that throws still sees the difference when called again.
  FShownScope = LearningScope;
  FShownDisplay = DisplayOption;
}

}  // namespace app::journal
