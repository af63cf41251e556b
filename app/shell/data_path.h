#pragma once
// The dialogs that choose the books: TDataPath types a data folder (and
// creates it), TPathRec keeps the list of fiscal years ("PathRec") and
// switches between them. Both are models the windows drive; the program
// folder's "headM"."PathName1" remembers the current folder and is written
// only once the folder has passed every check.

#include <memory>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

struct TAppState;

// What both dialogs share: the state, the program folder's database, the
// edition and the messages.
struct TFolderContext {
  TAppState& State;
  korval::TKORVALDatabase& Program;  // "HM"
  std::string EditionName;
  fw::TMessageSink& Sink;
};

// Stores `folder` as the current data folder: "PathName1" := the name,
// DataPathName := its absolute folder. False (with a message) when the
// name is longer than the field.
bool StoreDataFolder(const TFolderContext& context, const std::string& folder);
// "headM"."PathName1" as stored; empty when it was written for another
// system.
std::string StoredDataFolder(const TFolderContext& context);

class TDataPath {
public:
  static constexpr const char* CreateQuestion =
      "新規にデータフォルダを作成しますがよろしいですか。";
  static constexpr const char* CannotCreateText =
      "データパス名が不正ですので、新規にデータフォルダの作成が出来ません。";

  explicit TDataPath(TFolderContext context) : FContext(std::move(context)) {}

  // The text the edit field starts with: the stored folder, else the
  // example year's folder ("2017/").
  std::string FormActivate(rtl::TDateTime today) const;
  // The example labels for `year`.
  static std::string Example(int n, int year);
  // "実　行": true when the folder was chosen (the dialog closes).
  bool Execute(const std::string& text);

private:
  TFolderContext FContext;
};

class TPathRec {
public:
  static constexpr const char* DeleteQuestion = "カーソルポインタがあるレコードを削除します。";
  static constexpr const char* MissingText = "データパス名が不正ですので、選択できません。";

  explicit TPathRec(TFolderContext context);
  ~TPathRec();

  // Creates "PathRec" when missing, opens it and goes to the current
  // folder's row (the last row when none is).
  void FormActivate();
  // "追　　加": a row numbered one past the last.
  void Add();
  // "削　　除": the current row after the question.
  void Delete();
  // "選　　択": true when the current row's folder became the books.
  bool Select();
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  void FormClose();

private:
  TFolderContext FContext;
  std::unique_ptr<korval::TKORVALTable> FTable;
};

}  // namespace app
