#pragma once
// TDepartmentRenumber: inserts, deletes and exchanges departments. Every
// table that refers to a department by its code is renumbered with the
// department list, so the codes keep running 1 … n without gaps:
//
//   data folder  "BUMON" (code), "Mkamoku", "Mkamoku2", "Mhojokamoku" and
//                "yosancyuki" (B_ID), "kariire" (bumon), "denpyou1" (FlgT,
//                FlgW and, with slips numbered per department, SNo =
//                department × 10000 + n), "anbunwari" (the ratio columns);
//   work folder  "DMemH" (GID), "DMem" (GID, FlgT, FlgW), "TEKIYOU" (BMNFlg).
//
// A deleted department's figures, journal lines, patterns and dictionary
// rows go with it; lines of other departments that named it as their
// partner (FlgW) are set to 0.
//
// Everything is checked before anything changes: the codes, the count of
// departments, the free parking codes, and that no two slip lines would
// share a slip number. Codes that are part of a key move in two passes
// through parking codes (-1000 - code), so no key ever meets another half
// way; so do the slip numbers, parked on their negatives. Each folder changes
// in one transaction; the ratio table, whose layout changes, is moved aside
// first and put back when a later step fails.

#include <cstdint>
#include <functional>
#include <string>

namespace korval {
class TKORVALDatabase;
}

namespace app {

// The number of departments of the books (codes above 0 in "BUMON").
int32_t DepartmentCount(korval::TKORVALDatabase& data);

// The points a renumbering passes; tests make a step fail to see that
// nothing changed.
enum class TRenumberStep : uint8_t {
  Checked,         // before any change
  RatiosShaped,    // "anbunwari" has its new layout
  DataRenumbered,  // the data folder's statements ran (uncommitted)
  WorkRenumbered,  // the work folder's statements ran (uncommitted)
};

class TDepartmentRenumber {
public:
  // The most departments the books keep.
  static constexpr int32_t MaxDepartments = 100;

  // `data` is the books ("AAA"), `work` the work folder ("WWW");
  // `slipsPerDepartment`: slips are numbered per department ("Head"."PM1").
  TDepartmentRenumber(korval::TKORVALDatabase& data, korval::TKORVALDatabase& work,
                      bool slipsPerDepartment) noexcept
      : FData(data), FWork(work), FSlipsPerDepartment(slipsPerDepartment) {}

  // The number of departments (codes above 0 in "BUMON").
  int32_t Count() const;
  // Whether a department of that code exists.
  bool Exists(int32_t code) const;

  // Each returns an empty text when done, else why nothing was changed.
  // Makes room at `code` (1 … n + 1): the departments from `code` on move up
  // by one and a new empty department `code` is added.
  std::string Insert(int32_t code);
  // Removes department `code` with its data; those above move down by one.
  std::string Delete(int32_t code);
  // Exchanges two existing, different departments.
  std::string Exchange(int32_t first, int32_t second);

  std::function<void(TRenumberStep)> OnStep;

  static constexpr const char* TooManyText = "部門は100までしか登録できません。";
  static constexpr const char* NoSuchText = "指定した部門がありません。";
  static constexpr const char* SameText = "同じ部門は入れ替えできません。";
  static constexpr const char* ParkedText =
      "部門コードに不正な値が残っていますので、実行できません。";
  // Followed by the slip number.
  static constexpr const char* SlipClashText =
      "伝票番号が重なりますので、実行できません。伝票番号：";

private:
  struct TMove;
  std::string Run(const TMove& move);
  std::string Check(const TMove& move) const;
  void RenumberData(const TMove& move);
  void RenumberWork(const TMove& move);
  // Every department column of the data (or work) folder takes its new code.
  void MoveCodes(korval::TKORVALDatabase& database, bool work, const TMove& move) const;
  void Step(TRenumberStep step) const {
    if (OnStep) OnStep(step);
  }

  korval::TKORVALDatabase& FData;
  korval::TKORVALDatabase& FWork;
  bool FSlipsPerDepartment;
};

}  // namespace app
