#pragma once
// TBumonM: the department list of the books. New books choose a template
// chart of accounts, add departments and apply; books that already have
// accounts rename and add departments here and insert, delete or exchange
// them, which renumbers every table that names a department.
//
// The grid shows "BUMON" without the pseudo-department 0 ("合　計"), which
// the form creates on first use. The grid's code column is read-only: codes
// run 1 … n and only the renumbering routines change them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/app_state.h"
#include "app/shell/departments/department_renumber.h"

namespace fw {
class TDataSet;
class TMessageSink;
}  // namespace fw
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

class TBumonM {
public:
  static constexpr const char* NoDepartmentText = "部門の登録が出来ていません。";
  static constexpr const char* NoLevelText = "に部門区分がありません。";  // after the code
  static constexpr const char* TemplateQuestion = "雛形科目の選択は間違いないですか。";
  static constexpr const char* AppliedText =
      "次に”勘定科目設定”の画面に入りますが、科目変更をしない場合はそのまま閉じてください。";
  static constexpr const char* MoveQuestion =
      "部門移動をします。実行してもいいですか。\r\rこの処理を実行する前に必ずデータのバックアッ"
      "プコピーをしてデータを保全してください。";
  static constexpr const char* InsertQuestion =
      "カーソル行に部門を挿入できるようにします。実行してもいいですか。\r\rこの処理を実行する前に"
      "必ずデータのバックアップコピーをしてデータを保全してください。";
  static constexpr const char* DeleteQuestion =
      "カーソルポインタがある部門を削除します。\r\rこの処理を実行する前に必ずデータのバックアップ"
      "コピーをしてデータを保全してください。";
  static constexpr const char* NothingToDeleteText = "削除できる部門がありません。";
  static constexpr const char* EditHint =
      "部門の名称変更や追加が出来ます。\r\nただし、\r\n部門の挿入・移動・削除は右下のボタンで実行"
      "してください。";
  static constexpr const char* NewBooksHint =
      "①ひな形科目を選択\r\n②部門の追加\r\n③部門名称や部門区分・入力区分";
  static constexpr const char* PseudoName = "合　計";
  // The memo beside the grid. The combination of a summary department
  // takes the departments listed just before it (lower codes, deeper
  // class), so the example lists the members before their summary.
  static constexpr const char* HelpText =
      "【部門区分】\n"
      "　上位階層　　１\n"
      "　下位階層　　２～４\n"
      "【入力区分】\n"
      "　伝票を入力する部門だけ　１\n"
      "（例）集計部門は、集計する下位階層の部門の後に登録します\n"
      "　法人本部　　　部門区分１　入力区分１\n"
      "　Ａ事業　　　　部門区分２　入力区分１\n"
      "　Ｂ事業　　　　部門区分２　入力区分１\n"
      "　施設　　　　　部門区分１";

  // `data` the books ("AAA"), `work` the work folder ("WWW"); the template
  // charts lie in the program folder's "KM/Data1/" … "KM/Data3/".
  TBumonM(TAppState& state, korval::TKORVALDatabase& data, korval::TKORVALDatabase& work,
          fw::TMessageSink& sink);
  ~TBumonM();
  TBumonM(const TBumonM&) = delete;
  TBumonM& operator=(const TBumonM&) = delete;

  // Patterns without a group are deleted.
  void FormShow();
  // Fits the ratio table to the departments, opens the list, makes the
  // pseudo-department (and a first department) in empty books, and tells
  // whether the books have accounts.
  void FormActivate();

  // The departments above 0, open while the form is.
  fw::TDataSet& Departments() const;
  // The books have accounts: the template choice is hidden and the
  // insert, delete and move panel shown.
  bool HasAccounts() const noexcept { return FHasAccounts; }
  const char* Hint() const noexcept { return FHasAccounts ? EditHint : NewBooksHint; }

  // "部門の新規追加": a department with the next code, its ratio column,
  // the row in edit mode. False at the limit of departments.
  bool AddDepartment();
  // "実　行": checks the list, applies the template to new books, marks
  // every department for the totals. True when the form closes.
  bool Apply();
  // The cancel button: nothing applied.
  void Cancel();
  // "部門挿入" and "部門削除" at the current department, "部門移動の実行"
  // of the two typed codes. True when the books changed.
  bool InsertAtCurrent();
  bool DeleteCurrent();
  bool Exchange(const std::string& first, const std::string& second);
  // "科目編集": the chart-of-accounts screen on the chosen template's
  // folder; the path is set while that screen is open.
  void EditTemplate();

  // 1 after Apply: the main window reopens the books and shows the chart.
  int32_t flg = 0;
  // The template chosen: 0, 1 or 2.
  int32_t TemplateChoice = 0;
  // The template folder being applied or edited; empty otherwise.
  std::string KamokuTemplatePath;
  // After an insert or a delete the cancel button is disabled.
  bool CancelEnabled = true;
  // Opens the chart-of-accounts screen on the template folder it is given.
  std::function<void(const std::string&)> OnEditTemplate;
  // Passed to the renumbering (tests inject failures through it).
  std::function<void(TRenumberStep)> OnRenumberStep;

  static constexpr const char* TemplateNames[] = {"ひな形科目１(指定正味財産対応)", "ひな形科目２",
                                                  "社福対応ひな形科目"};

private:
  std::string TemplateFolder() const;
  bool Ask(const char* question);
  void Show(const std::string& text);
  // Runs a renumbering; its refusal is shown. True when it was done.
  bool Renumber(const std::function<std::string()>& run, int32_t codeAfter);
  void CopyTemplate();

  TAppState& FState;
  korval::TKORVALDatabase& FData;
  korval::TKORVALDatabase& FWork;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FBumon;
  bool FHasAccounts = false;
};

}  // namespace app
