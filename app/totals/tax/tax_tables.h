#pragma once
// The standard method's working tables of the work folder, built from the
// counted lines of a period (ForEachTaxLine):
//
// "WTBL9a" per account ("code"): "flgC", "kamoku" (blanks removed), "flgF"
//   the class written on the account's first classified side (class 5 as
//   written), "kin" the signed total of its classified sides, "kin0" …
//   "kin9" per class (class 5 counted as 6), "kin11", "kin12" the old-rate
//   classes, "kubun" the class of its last debit side. Only accounts of a
//   statement ("FlgB" above 0) get a row.
// "WTBL9b" one row per classified side ("SNo" running from 1): "denpyoNo"
//   slip and line ("%.5d-%.2d", wide enough for any slip number), the
//   side's signed amount in "kin" and its class column, and on credit
//   sides "zeikubun", the tax-included factor of the line's date.
// "WTBL9" one row per taxable side (class 1, 2 or 11) with the tax
//   contained in it: "kin2" (class 1) or "kin5" (class 11) the amount,
//   "kin3" the tax of a debit-nature account, "kin4" of a credit-nature
//   one, each with the sign of the side for the account. A line with a
//   class-11 side is taxed at 1.05 on both sides.
//
// Each build drops and creates the three tables. "WTBL9a" is filled at
// once; the two lists are kept from the same pass over the journal and
// written when first needed (TStandardLists), each fill in one transaction
// of the work folder. The primary key of "WTBL9b" is "code",
// "denpyoNo", "SNo" and that of "WTBL9" is "code", "hizuke", "SNo": read in
// key order, each table gives its rows in the order its list shows them.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::totals::tax {

// Width of "denpyoNo": "%.5d-%.2d" of any two 32-bit numbers.
constexpr int SLIP_NUMBER_WIDTH = 24;

// The rows of "WTBL9b" and "WTBL9" of one build, as the pass over the
// journal found them, until they are written: most statements are read on
// their sheet alone, and writing every side of a year is most of a build.
// Rows written or never owed (default-made): Owed() is false and Fill
// does nothing.
class TStandardLists {
public:
  // Rows written so far, of `maximum`.
  using TProgress = std::function<void(int32_t position, int32_t maximum)>;
  struct TRows;

  TStandardLists();
  explicit TStandardLists(std::unique_ptr<TRows> rows);
  TStandardLists(TStandardLists&&) noexcept;
  TStandardLists& operator=(TStandardLists&&) noexcept;
  ~TStandardLists();

  bool Owed() const noexcept { return FRows != nullptr; }
  // Writes both lists into the empty tables the build made. A failure
  // leaves the tables empty and the rows owed.
  void Fill(TDM& dm, const TProgress& progress = {});

private:
  std::unique_ptr<TRows> FRows;
};

// Makes the three tables, fills "WTBL9a" and returns the lists, owed.
TStandardLists BuildStandardAccounts(TDM& dm, rtl::TDateTime from, rtl::TDateTime to);
// The three tables filled at once.
void BuildStandardTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to);

// The simplified method's tables, under the same names:
// "WTBL9" per account ("code") of every side with a class: "kamoku",
//   "kin" (left empty), "kin0" … "kin6" the signed amounts per class.
// "WTBL9b" one row per side of an account with a tax attribute ("FlgF"):
//   "SNo", "code", "kamoku", "FlgS" the class (possibly empty), "tekiyo",
//   "kin" the signed amount, "hizuke".
void BuildSimplifiedTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to);

}  // namespace app::totals::tax
