#pragma once
// The consumption-tax arithmetic of the standard and the simplified method,
// as pure functions over exact values: amounts are currency (yen with four
// decimals), the rates exact fractions, the ratios whole ten-thousandths.
// Nothing here reads a table, so the sheet's figures follow from the base
// amounts alone.
//
// Yen results are cut toward zero, never rounded to nearest. Where the
// sheet adds a ten-thousandth before cutting (to keep a quotient that is
// whole from falling one yen short), the nudge goes toward the value's own
// sign: an exact negative value stays exact.

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app::totals::tax {

// An exact fraction; Den > 0.
struct TFraction {
  int64_t Num = 0;
  int64_t Den = 1;
  double AsDouble() const noexcept { return double(Num) / double(Den); }
};

// The rates in force on one date: the tax-included factor (1.05, 1.08,
// 1.10), the whole rate, the national share of it and the local tax as a
// share of the national tax.
struct TTaxRates {
  TFraction ZeiKomiRitu;
  TFraction ZeiRitu;
  TFraction KokuZeiRitu;
  TFraction ChihouZeiWari;
};

// 1.05 before 2014-04-01, 1.08 from then, 1.10 from 2019-10-01.
TTaxRates TaxRatesOn(rtl::TDateTime date);
// The rates of 1.05 (written as class 11 or 12 on a line).
TTaxRates OldTaxRates();

// The tax contained in a tax-included amount: A − A / F, cut toward zero to
// whole yen (10 800 at 1.08 gives 800, −1 080 gives −80).
rtl::TCurrency TaxContained(rtl::TCurrency amount, const TFraction& factor);

// A ratio in ten-thousandths: num / den × 10000 to the nearest whole number,
// ties to even; 0 when den is not above 0.
int32_t RatioOf(rtl::TCurrency num, rtl::TCurrency den);

// T(x) of the sheet for x = amount × f: x to the nearest ten-thousandth
// (ties to even), nudged by one ten-thousandth toward its sign, cut to yen.
rtl::TCurrency RoundT(rtl::TCurrency amount, const TFraction& f);
// M(a, R): a × R (R in ten-thousandths) nudged and cut to yen.
rtl::TCurrency MultiplyM(rtl::TCurrency a, int32_t ratio);

enum class TTaxMethod : uint8_t {
  Lump = 0,        // 一括比例配分方式A
  Individual = 1,  // 個別対応方式B
};

// The base data of the sheet: the credit-nature totals (0) … (4) and the
// debit-nature totals (5), (6).
struct TTaxBase {
  rtl::TCurrency NonTaxableSales;      // (0) 非課税売上
  rtl::TCurrency TaxableSales;         // (1) 課税売上 (tax included)
  rtl::TCurrency Individual;           // (2) 課税個別対応
  rtl::TCurrency SpecifiedUse;         // (3) 使途特定収入
  rtl::TCurrency UnspecifiedUse;       // (4) 使途不特定収入
  rtl::TCurrency Purchases;            // (5) 課税仕入
  rtl::TCurrency PurchasesIndividual;  // (6) 課税個別対応
};

struct TTaxSheet {
  rtl::TCurrency NetSales;  // (1b) taxable sales net of tax
  // The ratios as computed (shown), in ten-thousandths.
  int32_t X = 0, Y = 0, Z = 0;
  // X of 0.95 or more counts as 1 (its field grey, else yellow); Y above
  // 0.05 keeps Z (both fields yellow), else Z counts as 0 (Y grey).
  bool XAsOne = false;
  bool YAbove = false;
  int32_t XUsed = 0, ZUsed = 0;
  rtl::TCurrency Base;                // 課税標準額, whole thousands
  rtl::TCurrency L1;                  // ①
  rtl::TCurrency L2, L2a, L2b;        // ② (B: ②a + ②b)
  rtl::TCurrency L3, L3a, L3b;        // ③ (B: ③a + ③b)
  rtl::TCurrency L4, L5, L6, L7, L8;  // ④ … ⑧
};

TTaxSheet ComputeTaxSheet(const TTaxBase& base, const TTaxRates& rates, TTaxMethod method);

// The simplified method's figures of one business class i (1 … 6) from the
// class's tax-included total: net of tax, the taxed share (i / 10 of it)
// and the tax on that share, each computed exactly from the total and cut
// toward zero to yen (10 800 of class 2 at 1.08: 10 000, 2 000, 160).
struct TSimplifiedClass {
  rtl::TCurrency Net, Taxed, Tax;
};
TSimplifiedClass SimplifiedClassFigures(rtl::TCurrency total, int32_t businessClass,
                                        const TTaxRates& rates);

}  // namespace app::totals::tax
