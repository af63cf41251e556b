#pragma once
// Data folders: the names the user types or stores, and the check that a
// folder holds books this edition of the program may open.
//
// Folder names are native paths ending in "/". A name that does not start
// with "/" lies under the program folder, so "2017/" is the folder 2017
// inside it. A stored name with "\" or a drive letter comes from another
// system and counts as missing. Folders are compared by canonical path.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {

// The name with one trailing "/" (an empty name stays empty).
std::string WithTrailingSlash(std::string name);
// Whether a stored name was written for another system ("\" or "C:").
bool IsForeignFolderName(std::string_view name);
// The absolute folder of `name` (ending in "/"): relative names under
// `progPathName`.
std::string AbsoluteFolder(const std::string& name, const std::string& progPathName);
// Whether two names denote the same folder (canonical paths; the folders
// need not exist).
bool SameFolder(const std::string& a, const std::string& b, const std::string& progPathName);
// A folder chosen in a browse dialog: inside the program folder it becomes
// relative to it; always ending in "/".
std::string RelativeToProgram(const std::string& chosen, const std::string& progPathName);
// The fiscal year the examples and the default folder use: the year of
// `today`, the one before in January and February.
int ExampleFiscalYear(rtl::TDateTime today);

enum class TBooksCheck : uint8_t { Ok, Missing, NotBooks, Declined, OtherEdition };

// Checks that a folder holds books of this edition. A header still in the
// old table format is upgraded (after a question when asked for); an empty
// or an older edition marker is stamped with this edition.
class TBooksFolder {
public:
  static constexpr const char* NotBooksText =
      "この会計のデータディレクトリではありませんので、ご確認ください。";
  static constexpr const char* OtherEditionText =
      "会計のバージョンが違いますので、実行できません。";
  static constexpr const char* UpgradeQuestion =
      "新しいバージョンへデータ変更してもよいでしょうか。";

  TBooksFolder(std::string sessionName, std::string editionName, fw::TMessageSink& sink)
      : FSessionName(std::move(sessionName)), FEditionName(std::move(editionName)), FSink(sink) {}

  // `folder` is absolute. Missing is not shown (the callers differ); the
  // other refusals are.
  TBooksCheck Check(const std::string& folder, bool askBeforeUpgrade) const;

private:
  std::string FSessionName;
  std::string FEditionName;
  fw::TMessageSink& FSink;
};

}  // namespace app
