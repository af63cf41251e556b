/*
 * Turns folder names as typed or stored into comparable absolute paths, and decides whether a
 * folder's books may be opened. The name functions build on each other: AbsoluteFolder adds the
 * program folder and the final slash, and SameFolder compares the canonical forms of its results.
 * TBooksFolder::Check works in a fixed order of folder, header table, table format and edition
 * marker, and may upgrade the header or stamp it on the way.
 */
#include "app/shell/data_folders.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* OLD_FORMAT = "3.00";
// Markers of older editions of this program, taken over as this one's.
constexpr const char* OLD_EDITIONS[] = {"Kite62v", "Dove64v"};

// Works for folders that do not exist, as weakly_canonical resolves the existing part and
// normalises the rest; on an error the name is only tidied as text.
std::filesystem::path Canonical(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(folder, error);
  if (error) path = std::filesystem::path(folder).lexically_normal();
  // "a/b/" and "a/b" are one folder.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string WithTrailingSlash(std::string name) {
  if (!name.empty() && name.back() != '/') name += '/';
  return name;
}

// A drive letter counts only in first place with a colon after it: "C:" and "d:books" are foreign,
// "2017/" is not.
bool IsForeignFolderName(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string AbsoluteFolder(const std::string& name, const std::string& progPathName) {
  if (name.empty()) return {};
  if (name.front() == '/') return WithTrailingSlash(name);
  // With "/p" and "2017" this gives "/p/2017/".
  return WithTrailingSlash(WithTrailingSlash(progPathName) + name);
}

bool SameFolder(const std::string& a, const std::string& b, const std::string& progPathName) {
  // An empty name stands for no folder, so it equals nothing, not even another empty name.
  if (a.empty() || b.empty()) return false;
  return Canonical(AbsoluteFolder(a, progPathName)) == Canonical(AbsoluteFolder(b, progPathName));
}

std::string RelativeToProgram(const std::string& chosen, const std::string& progPathName) {
  const std::string folder = WithTrailingSlash(Canonical(chosen).string());
  const std::string prog = WithTrailingSlash(Canonical(progPathName).string());
  // Both sides end in "/", so "/prog2/" is not taken as inside "/prog/". The size test leaves the
  // program folder itself absolute, since its relative name would be empty.
  if (folder.size() > prog.size() && folder.compare(0, prog.size(), prog) == 0) {
    return folder.substr(prog.size());
  }
  return folder;
}

int ExampleFiscalYear(rtl::TDateTime today) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(today, year, month, day);
  // February 2018 gives 2017, March 2018 gives 2018.
  return month <= 2 ? year - 1 : year;
}

TBooksCheck TBooksFolder::Check(const std::string& folder, bool askBeforeUpgrade) const {
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return TBooksCheck::Missing;
  // A database of its own for the folder, released with the check.
  fw::TComponent owner;
  auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(owner);
  database->SetSessionName(FSessionName);
  database->SetDatabaseName("FolderCheck");
  database->SetDirectory(folder);
  // Declared after `owner`, so it is destroyed first, before the database it refers to by name.
  korval::TKORVALTable head;
  head.SetSessionName(FSessionName);
  head.SetDatabaseName("FolderCheck");
  head.SetTableName("head");
  if (!head.Exists()) {
    FSink.Show(NotBooksText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return TBooksCheck::NotBooks;
  }
  // The upgrade comes before Open. Without `askBeforeUpgrade` it runs unasked; a "No" returns with
  // the header untouched.
  if (head.Info().VersionNum() == OLD_FORMAT) {
    if (askBeforeUpgrade &&
        FSink.Show(UpgradeQuestion, "", fw::TMsgKind::Warning,
                   {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
      return TBooksCheck::Declined;
    }
    head.UpgradeTable();
  }
  head.Open();
  head.First();
  std::string marker = head.IsEmpty() ? std::string() : head.FieldByName("PassWord")->AsString();
  // An empty header, an empty marker or an older edition's marker leads to stamping; an unknown
  // marker is left alone and refused below.
  bool stamp = marker.empty();
  for (const char* old : OLD_EDITIONS) stamp = stamp || marker == old;
  if (stamp) {
    if (head.IsEmpty()) {
      head.Append();
    } else {
      head.Edit();
    }
    head.FieldByName("PassWord")->SetAsString(FEditionName);
    head.Post();
    // Keeps the local copy in step with the stored one, so freshly stamped books pass the
    // comparison below, which ignores ASCII case.
    marker = FEditionName;
  }
  head.Close();
  if (!rtl::SameTextAscii(marker, FEditionName)) {
    FSink.Show(OtherEditionText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return TBooksCheck::OtherEdition;
  }
  return TBooksCheck::Ok;
}

}  // namespace app
