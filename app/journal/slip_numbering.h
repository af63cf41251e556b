#pragma once
// Slip numbers. Without numbering per department the next number is the
// highest SNo of the journal plus 1. With it, the highest SNo among the
// department's lines plus 1, raised into the department's range while below
// 10000: department d > 0 owns d*10000+1 .. d*10000+9999, department 0
// (common lines) 990001 and upwards. The entry screen, the writer (inside
// its transaction) and the copy command all take numbers here, and a new
// slip is written only under a number that lies in its department's range
// and that no line of the journal holds, so a new slip never replaces
// another slip's lines.

#include <cstdint>
#include <optional>
#include <string>

namespace app {
class TDM;
}

namespace app::journal {

class TSlipNumbering {
public:
  explicit TSlipNumbering(const TDM& dm) noexcept : FDM(dm) {}

  // The number the next new slip of `bumonCode` gets (`perDepartment`:
  // numbering per department).
  int32_t Next(bool perDepartment, int32_t bumonCode) const;
  // Why `number` cannot be given to a new slip of `bumonCode`; nothing when
  // it can.
  std::optional<std::string> Refusal(int32_t number, bool perDepartment, int32_t bumonCode) const;

  // The numbers department `bumonCode` owns.
  static int32_t RangeFirst(int32_t bumonCode) noexcept;
  static int32_t RangeLast(int32_t bumonCode) noexcept;

private:
  const TDM& FDM;
};

}  // namespace app::journal
