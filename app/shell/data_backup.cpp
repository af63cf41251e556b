/*
 * Copies the current data folder into a backup folder and remembers the user's choice in "HeadM".
 * FormActivate loads the destination and mode, Execute turns them into a target folder through
 * FinalDestination and copies, and FormClose writes them back. FormActivate must run before
 * FormClose, because the mode it loaded decides whether "PM13" is written. Execute stores no
 * settings itself.
 */
#include "app/shell/data_backup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Returns a new, open table on its first row, so values are read as stored now; the caller owns it
// and must check IsEmpty before reading fields.
std::unique_ptr<korval::TKORVALTable> HeadM(const TFolderContext& context) {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(context.Program.SessionName());
  table->SetDatabaseName(context.Program.DatabaseName());
  table->SetTableName("HeadM");
  table->Open();
  table->First();
  return table;
}

// Goes down to the minute only, so two time-stamped backups within one minute share a folder and
// the second overwrites files of the first.
std::string Stamp(rtl::TDateTime now) {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDate(now, year, month, day);
  rtl::DecodeTime(now, hour, minute, second, msec);
  char text[64];
  std::snprintf(text, sizeof text, "%04d年%02d月%02d日%02d時%02d分", year, month, day, hour,
                minute);
  return text;
}

// Whether `inner` is `outer` or lies inside it.
bool Inside(const std::string& inner, const std::string& outer) {
  std::error_code error;
  // The added "/" makes the prefix test respect whole folder names: "/a/data2/" does not start
  // with "/a/data/", while "/a/data/" itself and "/a/data/x/" do.
  const std::string a = std::filesystem::weakly_canonical(inner, error).string() + "/";
  const std::string b = std::filesystem::weakly_canonical(outer, error).string() + "/";
  return a.compare(0, b.size(), b) == 0;
}

}  // namespace

void TdataBackUpB::FormActivate() {
  std::unique_ptr<korval::TKORVALTable> headM = HeadM(FContext);
  Destination = headM->IsEmpty() ? std::string() : headM->FieldByName("PathName2")->AsString();
  const int32_t stored = headM->IsEmpty() ? 0 : headM->FieldByName("PM13")->AsInteger();
  // Only a stored 1 means Overwrite; another number, such as one left by the field's other use,
  // shows as TimeStamped.
  Mode = stored == Overwrite ? Overwrite : TimeStamped;
  FShownMode = Mode;
  headM->Close();
  if (Destination.empty()) {
    const char* home = std::getenv("HOME");
    Destination = std::string(home != nullptr ? home : "") + "/会計保存";
  }
}

std::string TdataBackUpB::FinalDestination(rtl::TDateTime now) const {
  std::string folder = Destination;
  // Only the first doubled slash is reduced, and this comes before the empty check and the step
  // that makes the name absolute.
  const size_t doubled = folder.find("//");
  if (doubled != std::string::npos) folder.erase(doubled, 1);
  if (folder.empty()) return {};
  folder = AbsoluteFolder(folder, FContext.State.ProgPathName);
  if (Mode == TimeStamped) folder += Stamp(now) + "/";
  return folder;
}

bool TdataBackUpB::Execute(rtl::TDateTime now) {
  const std::string destination = FinalDestination(now);
  // Trailing slashes are removed because filename() of a path ending in "/" is empty; "/x/data"
  // yields "data", the name the copy gets inside the destination.
  std::string source = FContext.State.DataPathName;
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  // A copy into the data folder itself would copy itself without end.
  if (Destination.size() < 2 || destination.empty() || Inside(destination, source)) {
    FContext.Sink.Show(BadDestinationText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  std::error_code error;
  const std::filesystem::path target =
      std::filesystem::path(destination) / std::filesystem::path(source).filename();
  std::filesystem::create_directories(target, error);
  if (!error) {
    // Existing files are replaced, but files that are only in the target stay, so an overwriting
    // backup can keep files the books no longer have.
    std::filesystem::copy(source, target,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          error);
  }
  if (error) {
    FContext.Sink.Show(FailedText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  FContext.Sink.Show(
      "データのバックアップは終わりました。\r\n保存先は　" + destination + "　のフォルダの中です。",
      "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  return true;
}

void TdataBackUpB::FormClose() {
  std::unique_ptr<korval::TKORVALTable> headM = HeadM(FContext);
  if (headM->IsEmpty()) {
    headM->Append();
  } else {
    headM->Edit();
  }
  // Stored even when the user left the default from FormActivate unchanged, so that default then
  // becomes the remembered destination.
  headM->FieldByName("PathName2")->SetAsString(Destination);
  // The field has another use too: written only when this dialog changed it.
  if (Mode != FShownMode) headM->FieldByName("PM13")->SetAsInteger(Mode);
  headM->Post();
  headM->Close();
}

}  // namespace app
