/*
 * Derives the next slip number from the highest one in the journal and checks a number before use.
 * Next reserves nothing, so the same number can be handed out twice until a line is stored under
 * it; Refusal therefore asks the journal again.
 */
#include "app/journal/slip_numbering.h"

#include <limits>

#include "app/journal/journal_query.h"
#include "app/shell/data_module.h"
#include "platform/dataset/field.h"

namespace app::journal {

namespace {

constexpr int32_t DEPARTMENT_SPAN = 10000;
constexpr int32_t COMMON_BASE = 990000;

}  // namespace

int32_t TSlipNumbering::RangeFirst(int32_t bumonCode) noexcept {
  return (bumonCode == 0 ? COMMON_BASE : bumonCode * DEPARTMENT_SPAN) + 1;
}

int32_t TSlipNumbering::RangeLast(int32_t bumonCode) noexcept {
  // Department 2 ends at 29999; department 0 has no upper end but the type's.
  return bumonCode == 0 ? std::numeric_limits<int32_t>::max()
                        : bumonCode * DEPARTMENT_SPAN + DEPARTMENT_SPAN - 1;
}

int32_t TSlipNumbering::Next(bool perDepartment, int32_t bumonCode) const {
  auto query = NewQuery(FDM, FDM.Data(),
                        perDepartment ? "Select Max(SNo) From denpyou1 Where FlgT = :T"
                                      : "Select Max(SNo) From denpyou1");
  if (perDepartment) query->ParamByName("T")->SetAsInteger(bumonCode);
  query->Open();
  const fw::TField* highest = query->Fields(0);
  // Max over no lines is null and counts as 0, so numbering starts at 1.
  const int64_t last = highest->IsNull() ? 0 : highest->AsInteger();
  query->Close();
  int64_t next = last + 1;
  // For department 2, an empty journal gives 1, raised to 20001; a highest number of 20001 gives
  // 20002, which stays as it is.
  if (perDepartment && next < DEPARTMENT_SPAN) {
    next += bumonCode == 0 ? COMMON_BASE : int64_t(bumonCode) * DEPARTMENT_SPAN;
  }
  // The 64-bit sum cannot overflow, and the capped maximum is a number Refusal turns down.
  return next > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : int32_t(next);
}

std::optional<std::string> TSlipNumbering::Refusal(int32_t number, bool perDepartment,
                                                   int32_t bumonCode) const {
  const std::string shown = "伝票番号【" + std::to_string(number) + "】";
  // Range errors return before the journal is queried.
  if (number < 1 || number == std::numeric_limits<int32_t>::max() ||
      (perDepartment && (number < RangeFirst(bumonCode) || number > RangeLast(bumonCode)))) {
    return shown + "は部門の伝票番号の範囲を超えますので、登録できません。";
  }
  auto query = NewQuery(FDM, FDM.Data(), "Select Count(*) From denpyou1 Where SNo = :N");
  query->ParamByName("N")->SetAsInteger(number);
  query->Open();
  const bool held = query->Fields(0)->AsInteger() > 0;
  query->Close();
  if (held) return shown + "は既に使われていますので、登録できません。";
  return std::nullopt;
}

}  // namespace app::journal
