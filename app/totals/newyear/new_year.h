#pragma once
// TShinnendo: the new fiscal year. The current data folder is copied into
// a new folder the user names, the copy becomes the new year's books for
// every input department (openings, budgets, prior-year actuals), the old
// year's journal lines are cut and the rest renumbered, the fiscal start
// moves one year on, and the new folder is registered in "PathRec" and
// becomes the current one.
//
// The old folder is only read. The path and the end date are checked
// before anything is made; the new folder is converted while the program
// still has the old one registered as current, and "headM", "PathRec" and
// `DataPathName` change only after every step succeeded. A failure shows a
// message, removes the new folder and leaves the old one current.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::totals::newyear {

// The points of a run; tests make each one fail.
enum class TNewYearStep : uint8_t {
  Copied,        // the files are in the new folder
  Department,    // before each department's recomputation
  JournalCut,    // the journal was cut and renumbered
  YearAdvanced,  // the new folder's fiscal start moved on
  Registered,    // "PathRec" has the new row, "headM" not yet switched
};

struct TNewYearProgress {
  int Position = 0;
  int Max = 0;
  int32_t Department = 0;  // shown in the number box while recomputing
};

// The day after `kisyu` one year on: 29 February moves to 1 March.
rtl::TDateTime NextFiscalStart(rtl::TDateTime kisyu);

class TShinnendo {
public:
  static constexpr const char* Question =
      "新年度更新処理を実行しますが、実行してもよろしいでしょうか？";
  static constexpr const char* BadPathText = "データパス名に誤りがありますので、訂正してください。";
  static constexpr const char* ExistsText =
      "同名のデータフォルダが既に存在しますので、実行できません。";
  static constexpr const char* CannotCreateText =
      "新年度のデータフォルダを作成できませんので、実行できません。";
  static constexpr const char* BadDateText = "会計期末期日に誤りがありますので、訂正してください。";
  static constexpr const char* CopyFailedText =
      "データのコピーに失敗しましたので、実行できません。";
  static constexpr const char* FailedText =
      "新年度更新処理に失敗しました。前年度のデータはそのまま使えます。";

  // "headM"."PathName1" and "PathRec"."データパス名" hold 100 bytes.
  static constexpr size_t PathFieldBytes = 100;
  static constexpr size_t YearLabelBytes = 50;

  TShinnendo(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // The caption "データパス名【...】".
  std::string Caption() const;
  // The current data folder as shown and prefilled.
  std::string CurrentFolder() const;
  // The proposed last day of the old year: the day before the first
  // anniversary of the fiscal start of the current books.
  rtl::TDateTime ProposedLastDay() const;

  // "実    行": true when the new year is the current books.
  bool Execute(const std::string& typedPath, int year, int month, int day);

  std::function<void(const TNewYearProgress&)> OnProgress;
  std::function<void(TNewYearStep)> OnStep;

  // The name the typed text is stored under ("/" at its end); empty when
  // it is refused: empty, a forbidden character, a control character, or
  // longer than the field in CP932 bytes.
  static std::string CheckedName(const std::string& typedPath);

private:
  void Step(TNewYearStep step) {
    if (OnStep) OnStep(step);
  }
  void Progress(int position, int max, int32_t department = 0) {
    if (OnProgress) OnProgress({position, max, department});
  }
  void Warn(const std::string& text);
  // Plain files of the current folder into `folder`; false at the first
  // that cannot be copied.
  bool CopyFiles(const std::string& from, const std::string& to);
  // The new year's books made in the folder "AAA" points at.
  void Convert(rtl::TDateTime lastDay);
  void Register(const std::string& name, const std::string& typed);

  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::totals::newyear
