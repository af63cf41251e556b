/*
 * Reads both passwords from HeadM as zero-padded text, asks for one through FPrompt and sets
 * ViewOnlyLogin by the one that matches; a false result stops the start.
 */
#include "app/shell/startup/pass_chk.h"

#include <cstdio>
#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

bool TPassChk::StartInt() {
  TAppState& state = FDM.State();
  char userPassword[16];
  char viewPassword[16];
  {
    std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
    headM->Open();
    headM->First();
    // Padded because the comparison below is between texts: a PM5 of 42 becomes "0042", so an
    // entry of "42" does not match.
    std::snprintf(userPassword, sizeof userPassword, "%.4d",
                  headM->FieldByName("PM5")->AsInteger());
    std::snprintf(viewPassword, sizeof viewPassword, "%.5d",
                  headM->FieldByName("PM4")->AsInteger());
    state.Houjinmei = headM->FieldByName("法人名")->AsString();
  }
  state.ViewOnlyLogin = 0;
  const std::optional<std::string> entered = FPrompt.Ask(DefaultPassword);
  if (!entered) return false;
  std::string user = userPassword;
  // A PM5 of 0 formats as "0000"; DefaultPassword is then expected in its place.
  if (user == "0000") user = DefaultPassword;
  if (*entered == user || *entered == FixedCode) {
    state.ViewOnlyLogin = 0;
  } else if (*entered == viewPassword) {
    state.ViewOnlyLogin = 1;
  } else {
    FSink.Show(WrongText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  if (state.Houjinmei.empty() && AskCorporationName) AskCorporationName();
  return true;
}

}  // namespace app
