#pragma once
// TBumonInOut: departments that keep their books on other computers. The
// export writes the shared masters and the marked departments' figures and
// journal lines into another folder; the import brings the marked
// departments' figures and journal lines back from such a folder.
//
// The import checks its source before it changes anything: the folder
// exists, is not the books themselves, holds books of this edition with
// every table the import reads. Each department then comes over in one
// transaction, so a failure leaves that department as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/data_path.h"

namespace korval {
class TKORVALDatabase;
}

namespace app {

class TBumonInOut {
public:
  static constexpr const char* ExportQuestion =
      "マークを付けた部門のデータを　指定したデータフォルダに出力します。";
  static constexpr const char* ImportQuestion =
      "マークを付けた部門のデータを 指定したデータフォルダから入力します。";
  static constexpr const char* EmptyFolderText = "パス名が不正であるので、実行できません。";
  static constexpr const char* SameFolderText =
      "データパス名の設定が間違っていますので、この処理は中止します。";
  static constexpr const char* CreateQuestion = "指定したデータフォルダが無いので作成します。";
  static constexpr const char* NoSourceText =
      "指定したデータフォルダに部門のデータがありませんので、この処理は中止します。";

  // `data` is the books' database ("AAA").
  TBumonInOut(TFolderContext context, korval::TKORVALDatabase& data)
      : FContext(std::move(context)), FData(data) {}

  // Marks the pseudo-department; the folder edit from "PathName3".
  void FormActivate();
  // The codes of the marked departments ("F15" = 1, code above 0).
  std::vector<int32_t> Marked() const;
  // "エクスポート（出力）" and "インポート（入力）": true when done.
  bool Export();
  bool Import();
  // "PathName3" := the folder edit.
  void FormClose();

  std::string Folder;  // the folder edit

private:
  // The folder of the edit, absolute; empty (with a message) when it is
  // empty or the books' own.
  std::string OtherFolder();

  TFolderContext FContext;
  korval::TKORVALDatabase& FData;
};

}  // namespace app
