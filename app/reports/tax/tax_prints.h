#pragma once
// The prints of the consumption-tax screens, laid out in code:
//
// - the standard method's lists: the accounts by class (pages 0 and 1,
//   "消費税計算"), the classified sides ("仕訳明細書（１）", landscape) and
//   the taxable sides with their tax ("仕訳明細書（２）", landscape), each
//   closing with the sum of every amount column;
// - the calculation sheet ("消費税本則計算"), whose memos carry the texts
//   the statement computed, found by name;
// - the simplified method's summary per account and business class
//   ("簡易消費税計算（１）") with its four closing rows, and its list of
//   sides ("簡易消費税計算（２）").
//
// Every amount reaches the report as currency; the closing rows of the
// simplified summary are computed here, exactly, and set as texts.

#include <memory>
#include <string>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::reports::tax {

class Tsyohizei_fm;
class TSimplifiedStatement;

struct TTaxPrint {
  fw::TReport Report;
  std::unique_ptr<fw::TVectorRowSource> Rows;
};

// The print of the statement's page `page` (0 … 4). A list page whose rows
// are still owed has them written first (Tsyohizei_fm::PreparePage).
std::unique_ptr<TTaxPrint> MakeTaxPrint(Tsyohizei_fm& statement, int page);

// The simplified method's report: 0 the summary, 1 the list of sides.
std::unique_ptr<TTaxPrint> MakeSimplifiedPrint(const TSimplifiedStatement& statement, int report);

}  // namespace app::reports::tax
