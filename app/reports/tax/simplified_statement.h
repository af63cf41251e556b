#pragma once
// TSimplifiedStatement: what the simplified method's reports show, read
// from the tables its period dialog built ("WTBL9" per account and class,
// "WTBL9b" per side) and the work head: the rows, the class totals and,
// per business class, the totals net of tax, the taxed share and the tax
// on it at the rates of the period start (cut toward zero to yen).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/totals/tax/tax_sheet.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::reports::tax {

class TSimplifiedStatement {
public:
  static constexpr const char* Titles[2] = {"簡易消費税計算（１）", "簡易消費税計算（２）"};
  // The calculated class names of the list of sides, by class 1 … 6.
  static std::string ClassName(const std::string& flgS);

  struct TAccountRow {
    std::string Code, Name;
    std::optional<rtl::TCurrency> Kin;
    std::array<std::optional<rtl::TCurrency>, 7> Kins;
  };
  struct TSideRow {
    rtl::TDateTime Date = 0;
    std::string Code, Name, Tekiyo, FlgS;
    rtl::TCurrency Kin;
  };

  explicit TSimplifiedStatement(TDM& dm);
  // Reads the tables and the work head, computes the closing rows.
  void Load();

  const std::vector<TAccountRow>& Accounts() const noexcept { return FAccounts; }
  // The sides in the order of account and date.
  const std::vector<TSideRow>& Sides() const noexcept { return FSides; }
  // Sums of "kin" and "kin0" … "kin6" (index 0 "kin", 1 + i "kin" i).
  const std::array<rtl::TCurrency, 8>& Totals() const noexcept { return FTotals; }
  // Classes 1 … 6 (index 0 unused).
  const std::array<totals::tax::TSimplifiedClass, 7>& Classes() const noexcept { return FClasses; }
  const totals::tax::TTaxRates& Rates() const noexcept { return FRates; }

  std::string HeadText(const char* field) const;
  // The period as one text: "… 日から" followed by "… 日まで".
  std::string PeriodText() const;

private:
  TDM& FDM;
  rtl::TDateTime FFrom = 0, FTo = 0;
  totals::tax::TTaxRates FRates;
  std::vector<TAccountRow> FAccounts;
  std::vector<TSideRow> FSides;
  std::array<rtl::TCurrency, 8> FTotals{};
  std::array<totals::tax::TSimplifiedClass, 7> FClasses{};
};

}  // namespace app::reports::tax
