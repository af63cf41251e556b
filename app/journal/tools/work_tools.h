#pragma once
// The bulk operations of the "補助作業" form on the data folder's journal:
// deleting a range of slips, renumbering by date, rebuilding the learning
// tables, changing account codes by a mapping table, moving a slip range to
// another department, setting and changing tax classes, removing the
// sub-account codes of one account and moving a journal-pattern group.
//
// Every operation checks what was typed first and refuses with a message,
// changing nothing; the changes themselves run in one transaction each
// (TJournalChanges), and the renumbering through a scratch table that
// replaces the journal only when it is whole (TJournalRenumber).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/journal/tools/journal_changes.h"
#include "app/journal/tools/journal_renumber.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

namespace work_text {
inline constexpr const char* CAPTION = "補助作業";
inline constexpr const char* WARNING =
    "この操作を実行すると、データは元には復元できませんので、バックアップコピーをしてから行って"
    "ください。";
inline constexpr const char* ASK_DELETE = "指定した範囲の伝票を削除します。";
inline constexpr const char* ASK_RENUMBER = "伝票番号を日付順に付け直します。";
inline constexpr const char* ASK_LEARNING = "学習箱の再構築を実行します。";
inline constexpr const char* ASK_TAX_SET = "消費税区分を一括設定します。";
inline constexpr const char* ASK_TAX_CHANGE =
    "消費税区分を変更しますので、必ずバックアップを取ってください。復元は出来ません。実行しても"
    "よいですか？";
inline constexpr const char* NO_TAX_CODES =
    "消費税コードが指定されていませんので変更を実行できませんでした。";
inline constexpr const char* ASK_DEPARTMENT = "伝票の部門を変更します。";
inline constexpr const char* DEPARTMENT_INCOMPLETE = "設定項目が不備ですので、中断します。";
inline constexpr const char* NO_ACCOUNT = "勘定科目が指定されていません。";
inline constexpr const char* HAS_SUB_ACCOUNTS =
    "補助科目がついている科目ですので処理を中止します。";
inline constexpr const char* ASK_SUB_CODES = "の補助コードをすべて削除します。";
}  // namespace work_text

// The choice of the bulk tax-class setting.
enum class TTaxChoice : uint8_t { Set, Clear, ClearAll };

class TWorkTools {
public:
  TWorkTools(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // "伝票削除の実行": the slips numbered `fromText`..`toText`.
  bool DeleteRange(const std::string& fromText, const std::string& toText);
  // "伝票番号の付替え": head "PM1" and BumonMode take `perDepartment`;
  // `ask` false after a department change.
  bool Renumber(bool perDepartment, bool ask = true);
  // "学習箱の再編成" from the journal's lines.
  bool RebuildLearning();
  // "一括設定の実行" over the lines dated `from`..`to`, classes
  // `classFromText`..`classToText`.
  bool SetTaxClasses(rtl::TDateTime from, rtl::TDateTime to, TTaxChoice choice,
                     const std::string& classFromText, const std::string& classToText);
  // "一括変更の実行": class `oldText` becomes `newText` on either side.
  bool ChangeTaxClass(const std::string& oldText, const std::string& newText);
  // "補助コードの削除" of account `code`.
  bool RemoveSubCodes(const std::string& code, const std::string& name);
  // "仕訳のひな型の部門変更": pattern group `fromText` becomes `toText`.
  bool MovePatternGroup(const std::string& fromText, const std::string& toText);

  // Injected into every journal change and renumbering (tests).
  std::function<void(int32_t)> OnChange;
  std::function<void(TRenumberStep)> OnRenumberStep;
  std::function<void(TSwapStep)> OnSwapStep;

private:
  bool Confirm(const std::string& text, bool warning = false);
  void Refuse(const std::string& text);
  std::optional<int32_t> Change(const TLineRule& rule);

  TDM& FDM;
  fw::TMessageSink& FSink;
};

// A department of "BUMON" as the department lists show it.
struct TDepartmentChoice {
  int32_t Code = 0;
  std::string Name;
  bool Input = false;  // "F1" = 1: slips are entered here; otherwise a subtotal
};
std::vector<TDepartmentChoice> Departments(const TDM& dm);

// The number `text` holds, trimmed; nothing when it is not a whole number.
std::optional<int32_t> NumberText(const std::string& text);

// "伝票の部門変更": the slips `fromText`..`toText` (only those of
// department `source` when it is given) move to department `target`.
// Gflg-like: true when lines were moved, after which the caller renumbers.
class TDepartmentChange {
public:
  TDepartmentChange(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  bool Run(const std::string& fromText, const std::string& toText, std::optional<int32_t> source,
           std::optional<int32_t> target);
  int32_t Moved() const noexcept { return FMoved; }

  std::function<void(int32_t)> OnChange;

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FMoved = 0;
};

}  // namespace app::journal
