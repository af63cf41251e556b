#pragma once
// Journal patterns: whole slips kept under a registration number and a
// name in the work folder and pasted into a new slip.
//   "DMemH"  GID (department), ID (registration number), Name; key GID, ID
//   "DMem"   GID, SNo (= the pattern's ID), Sub_No (line position), the
//            line's codes, amounts, descriptions, classes and names
// With numbering per department the list shows either every pattern
// ("全体") or the current department's ("部門別"); a number typed below
// 10000 while one department is shown gets that department's 10000s
// (5 in department 3 is 30005), like slip numbers. The choices are kept in
// "Regist" row 10: P1 the list, P2 whether amounts are copied.
//
// Registering replaces the pattern's lines in one transaction of the work
// database; deleting a pattern and moving it to another department take
// the header and its lines together.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

struct TAppState;

namespace pattern_text {
inline constexpr const char* CAPTION = "仕訳の雛型";
inline constexpr const char* HINT =
    "↓キーを押して追加登録が出来ます。登録したい場所にカーソルポインタを移動させて、「登録」ボタン"
    "を押してください。";
inline constexpr const char* FIRST_NAME = "一時記憶";
inline constexpr const char* CHOICE = "選択";
inline constexpr const char* CHOICE_ALL = "全体";
inline constexpr const char* CHOICE_BUMON = "部門別";
inline constexpr const char* AMOUNTS_KEPT = "金額も含む複写";
inline constexpr const char* AMOUNTS_ZERO = "金額は0円にする";
inline constexpr const char* SELECT_BUTTON = "選　択";
inline constexpr const char* REGISTER_BUTTON = "登　録";
inline constexpr const char* MOVE_BUTTON = "部門移動";
inline constexpr const char* MOVE_TARGET = "移動先部門";
inline constexpr const char* MOVE_WARNING = "部門区分の変更を実行します。";
inline constexpr const char* ID_TITLE = "登録ｺｰﾄﾞ";
inline constexpr const char* NAME_TITLE = "名　　称";
inline constexpr const char* GID_TITLE = "部門";
}  // namespace pattern_text

// The row of "Regist" holding the dialog's choices.
inline constexpr int32_t PATTERN_SETTINGS_ID = 10;

// One line of a slip as a pattern keeps it.
struct TPatternLine {
  std::string Lcode, Rcode, LHcode, RHcode;
  std::optional<rtl::TCurrency> Lkingaku, Rkingaku;
  std::string tekiyou1, tekiyou2;
  std::optional<int32_t> LflgS, RflgS, FlgT, FlgU, FlgV, FlgW;
  std::string Lkamoku, Rkamoku, LHkamoku, RHkamoku, Bumonmei;

  // A line with an amount on either side or a description is kept.
  bool HasContent() const noexcept;
  friend bool operator==(const TPatternLine&, const TPatternLine&) = default;
};

class TJournalPatterns {
public:
  // `work` holds the patterns, `program` the settings; `state` gives the
  // current department and whether numbering is per department.
  TJournalPatterns(korval::TKORVALDatabase& work, korval::TKORVALDatabase& program,
                   const TAppState& state, fw::TMessageSink& sink);
  ~TJournalPatterns();

  // 1: the slip screen is in new-slip mode (patterns are read, not
  // registered).
  int32_t shinki = 0;

  // The dialog is shown: the tables made when missing, the choices read,
  // the list opened.
  void Activate();
  korval::TKORVALTable& Headers() noexcept { return *FHeaders; }
  // Whether "選択" (and "部門移動") is offered: numbering per department.
  bool ChoiceShown() const noexcept;
  bool PerBumon() const noexcept { return FPerBumon; }
  void SetPerBumon(bool value);
  bool AmountsZero() const noexcept { return FAmountsZero; }
  void SetAmountsZero(bool value) noexcept { FAmountsZero = value; }
  int32_t PatternBumonNo() const noexcept { return FPatternBumonNo; }
  // 1 after a pattern was read or registered, 0 after cancel.
  int32_t PatternLoaded() const noexcept { return FPatternLoaded; }

  // "選　択": the current pattern's lines into `lines` (entries beyond the
  // pattern emptied; amounts left empty when "金額は0円にする").
  void Select(std::vector<TPatternLine>& lines);
  // Enter leaving the ID column of the header being edited.
  void IdEntered();
  // "登　録": `lines` become the current pattern's lines.
  void Register(const std::vector<TPatternLine>& lines);
  // The navigator's delete: the current pattern and its lines.
  void DeleteCurrent();
  // "部門移動": the current pattern to department `target` after the
  // warning. False when nothing moved.
  bool MoveToDepartment(int32_t target);
  // The double-click on the hidden label: every pattern's department from
  // its lines' FlgT.
  void RebuildDepartments();
  // The cancel button.
  void Cancel() noexcept { FPatternLoaded = 0; }
  // The dialog closes: the choices are written to "Regist".
  void Close();

private:
  void EnsureTables();
  void ApplyChoice();
  void DeleteLines(int32_t id, const std::optional<int32_t>& gid);

  korval::TKORVALDatabase& FWork;
  korval::TKORVALDatabase& FProgram;
  const TAppState& FState;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FHeaders;
  bool FPerBumon = false;
  bool FAmountsZero = false;
  int32_t FPatternBumonNo = 0;
  int32_t FPatternLoaded = 0;
};

}  // namespace app
