#pragma once
// The program folder as the start finds it. On the first start of a user
// the folder does not exist, or holds no table yet: it is made the way an
// installer prepares it (its tables, one "HeadM" row with the default
// password, the work folder "WKData/" and the template charts). A folder
// with tables but without "HeadM" is not a program folder, and one whose
// "HeadM" is of the old table format belongs to an older release: both are
// refused.

#include <string>

namespace fw {
class TMessageSink;
}

namespace app {

class TDM;

// Builds the template charts of accounts "KM/Data1/" to "KM/Data3/" of the
// program folder from the files that ship with the program.
class TTemplateCharts {
public:
  virtual ~TTemplateCharts() = default;
  virtual void Install(TDM& dm) = 0;
};

enum class TProgramFolderCheck { Ready, NotProgramFolder, OldVersion };

class TProgramFolder {
public:
  static constexpr const char* NotProgramFolderText =
      "実行できる環境ではありませんので、終了します。";
  static constexpr const char* OldVersionText =
      "データのバージョンが異なるので、このソフトでは実行できませんので、終了します。";
  // The user password of a new program folder.
  static constexpr int DefaultPassword = 8065;

  // `templates` may be null while no template charts are built.
  TProgramFolder(TDM& dm, fw::TMessageSink& sink, TTemplateCharts* templates) noexcept
      : FDM(dm), FSink(sink), FTemplates(templates) {}

  // Makes the folder when it holds no table, then checks it; a refusal is
  // shown.
  TProgramFolderCheck Prepare();
  // Whether this call made the folder.
  bool Created() const noexcept { return FCreated; }

private:
  void Create();

  TDM& FDM;
  fw::TMessageSink& FSink;
  TTemplateCharts* FTemplates;
  bool FCreated = false;
};

}  // namespace app
