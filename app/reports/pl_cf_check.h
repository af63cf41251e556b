#pragma once
// Tshisanhyou_CHK: the check list of the trial balance
// ("損益科目と資金科目のチェック一覧"). It sets each activity-statement
// account's period debits and credits ("kin1", "kin4", from the work
// "kamoku") beside those of the fund-flow row with the same side and code
// ("kin2", "kin5", from the work "kamoku2") and shows the differences
// ("kin3", "kin6") in the work table "WK05", rebuilt on each showing. An
// account without a matching fund-flow row keeps "kin2" and "kin5" empty
// and its own amounts as the differences.

#include <memory>

namespace korval {
class TKORVALTable;
}

namespace app {
class TDM;
}

namespace app::reports {

class Tshisanhyou_CHK {
public:
  static constexpr const char* FormCaption = "損益科目と資金科目のチェック一覧";

  explicit Tshisanhyou_CHK(TDM& dm);
  ~Tshisanhyou_CHK();
  Tshisanhyou_CHK(const Tshisanhyou_CHK&) = delete;
  Tshisanhyou_CHK& operator=(const Tshisanhyou_CHK&) = delete;

  // Rebuilds "WK05" and opens it.
  void FormShow();
  void FormClose();
  korval::TKORVALTable& Rows() const { return *FTable; }

private:
  TDM& FDM;
  std::unique_ptr<korval::TKORVALTable> FTable;
};

}  // namespace app::reports
