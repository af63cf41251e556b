/*
 * Makes a program folder that holds no table yet, then puts it through the same checks as an
 * existing one. ProgPathName has to end in a separator, since names are appended to it directly.
 */
#include "app/shell/startup/program_folder.h"

#include <filesystem>
#include <memory>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* OLD_FORMAT = "3.00";

// A folder not made yet, or one a first start left before its first table
// (a crash, a folder the user made): nothing in it is a table.
bool Unprepared(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return true;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".dat") return false;
  }
  // A folder that cannot be listed sets error and skips the loop; it counts as prepared, so Create
  // does not run on it.
  return !error;
}

}  // namespace

void TProgramFolder::Create() {
  const std::string& folder = FDM.State().ProgPathName;
  // Makes missing parents too, so a program folder that does not exist yet comes into being here,
  // before MkheadM puts a table in it.
  std::filesystem::create_directories(folder + "WKData");
  TMakeTable(FDM.Program(), FDM.Data(), FDM.Work(), FSink).MkheadM();
  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
  headM->Open();
  headM->Append();
  headM->FieldByName("PM5")->SetAsInteger(DefaultPassword);
  headM->Post();
  headM->Close();
  if (FTemplates != nullptr) FTemplates->Install(FDM);
  FCreated = true;
}

TProgramFolderCheck TProgramFolder::Prepare() {
  if (Unprepared(FDM.State().ProgPathName)) Create();
  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
  // Tested before the version, which is read from the table itself.
  if (!headM->Exists()) {
    FSink.Show(NotProgramFolderText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return TProgramFolderCheck::NotProgramFolder;
  }
  if (headM->Info().VersionNum() == OLD_FORMAT) {
    FSink.Show(OldVersionText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return TProgramFolderCheck::OldVersion;
  }
  return TProgramFolderCheck::Ready;
}

}  // namespace app
