#pragma once
// The three pickers of slip entry: accounts, sub-accounts and departments.
// A picker returns nothing of its own: the caller positions or restricts
// its table, shows it, and reads the table's current row afterwards,
// whichever way the picker was closed (Enter, a double-click or the
// window's close box). These are the pickers' models; the dialogs in qt/
// forward keys and clicks and close when told to.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dataset/component.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

namespace picker_text {
inline constexpr const char* KAMOKU_CAPTION = "科目選択";
inline constexpr const char* KAMOKU_HINT = "科目の選択はエンターキーを押してください。";
inline constexpr const char* KAMOKU_JUMP_HINT =
    "科目ｺｰﾄﾞの一部を入れてエンターキーを押すと直近の科目にジャンプできます。";
inline constexpr const char* SHOW_CHOICE = "表示選択";
inline constexpr const char* SHOW_ALL = "すべて表示";
inline constexpr const char* SHOW_CHOSEN = "選択した科目のみ";
inline constexpr const char* SHOW_CHOICE_HINT =
    "表示科目の設定は\r\n伝票入力　⇒　補助作業　⇒　９．表示科目の設定\r\nで行って下さい。";
inline constexpr const char* HOJO_CAPTION = "補助科目選択";
inline constexpr const char* HOJO_HINT = "エンターキーまたはダブルクリックで選択選択";
inline constexpr const char* BUMON_CAPTION = "部門選択";
inline constexpr const char* BUMON_HINT =
    "選択してエンターキーを押すか、ダブルクリックをしてください。";
inline constexpr const char* BUMON_REFUSED = "入力部門ではないために選択できません。";
inline constexpr const char* COMMON_BUMON_NAME = "自動按分";
}  // namespace picker_text

// What a key or a click asks of the picker's dialog.
enum class TPickerStep { Stay, Close };
// How a row is drawn.
enum class TRowPaint { Normal, Blue, Red };

// The attributes of an account that decide whether it can be chosen.
struct TAccountFlags {
  int32_t FlgA = 0;  // level: 0 an input account, 1-3 totals
  int32_t FlgB = 0;  // statement
  int32_t FlgD = 0;  // 1: sub-accounts kept
  int32_t FlgG = 0;  // item class
  int32_t FlgH = 0;
};

// An input account that is not a total or a balance-carrying class, and
// not one of the statement-1 classes 901-919.
bool KamokuSelectable(const TAccountFlags& flags) noexcept;
// Accounts that cannot be chosen are blue; accounts keeping sub-accounts
// are red, whether or not they can be chosen.
TRowPaint KamokuRowPaint(const TAccountFlags& flags) noexcept;

// The account picker over the data folder's chart "kamoku" (index "code",
// read-only). Digits typed go to a type-ahead buffer that survives between
// showings; Enter jumps to the nearest code at or after it.
class TKamokuSel {
public:
  // `data` is the data-folder database ("AAA").
  explicit TKamokuSel(const korval::TKORVALDatabase& data);
  ~TKamokuSel();

  korval::TKORVALTable& Table1() noexcept { return *FTable1; }
  TAccountFlags CurrentFlags() const;
  bool CurrentSelectable() const { return KamokuSelectable(CurrentFlags()); }

  // A character typed in the grid ('\r' for Enter).
  TPickerStep KeyPress(char key);
  TPickerStep DblClick() const;
  // "選択した科目のみ" (true) or "すべて表示": the filter on "FlgJ".
  void SetChosenOnly(bool value);
  bool ChosenOnly() const;
  const std::string& TypeAhead() const noexcept { return FTypeAhead; }

private:
  std::unique_ptr<korval::TKORVALTable> FTable1;
  std::string FTypeAhead;
};

// The sub-account picker over the work folder's "hojokamoku" (the current
// department's sub-account names), restricted by the caller to one account.
class THojoSel {
public:
  // `work` is the work-folder database ("WWW").
  explicit THojoSel(const korval::TKORVALDatabase& work);
  ~THojoSel();

  korval::TKORVALTable& Table1() noexcept { return *FTable1; }
  // Opens the table when needed and shows only `kamokuCode`'s sub-accounts.
  void SetAccount(const std::string& kamokuCode);
  TPickerStep KeyPress(char key) const {
    return key == '\r' ? TPickerStep::Close : TPickerStep::Stay;
  }
  TPickerStep DblClick() const { return TPickerStep::Close; }

private:
  std::unique_ptr<korval::TKORVALTable> FTable1;
};

// The department picker over the data folder's "BUMON", with the shown name
// "部門名" (the name, or "自動按分" for department 0). Only an input
// department or department 0 can be chosen.
class TBumonSel {
public:
  TBumonSel(const korval::TKORVALDatabase& data, fw::TMessageSink& sink);
  ~TBumonSel();

  korval::TKORVALTable& BumonTB() noexcept { return *FBumonTB; }
  // Department 0 hidden ("code>0") or shown.
  void SetHideCommon(bool value);
  bool CurrentAcceptable() const;
  TRowPaint CurrentPaint() const;

  TPickerStep KeyPress(char key) const;
  TPickerStep DblClick() const;

private:
  std::unique_ptr<korval::TKORVALTable> FBumonTB;
  fw::TComponent FFields;  // the table's persistent fields; goes first
  fw::TMessageSink& FSink;
};

}  // namespace app
