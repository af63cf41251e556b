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

}  // namespace

void TProgramFolder::Create() {
  const std::string& folder = FDM.State().ProgPathName;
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
  std::error_code error;
  if (!std::filesystem::exists(FDM.State().ProgPathName, error)) Create();
  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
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
