/*
 * SetUp writes the accounts and journal into the books and runs the period dialog over them, so a
 * test starts with work tables that were calculated and not typed in by hand. The dialog works on
 * the same data module and calculators that the fixture owns, and TearDown releases them in the
 * reverse order of their making.
 */
#pragma once
// Test support: a small year of books totalled by the real period dialog
// and calculators for May 2025. Cash opens with 40 000, takes 25 000 of
// fees in April (65 000 carried into May), 30 000 of donations on 10 May
// and pays 12 000 of costs on 20 May. Cash keeps one sub-account, "001".

#include <memory>

#include "app/reports/ledger/ledger_builder.h"
#include "app/reports/ledger/testing/ledger_fixture.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"

namespace app::reports::testing {

class TSmallYearFixture : public TLedgerFixture {
protected:
  void SetUp() override {
    TLedgerFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    // 1110 and 3110 both open with 40000, so the opening books balance; the other accounts are
    // given no opening amount.
    AddAccounts({1}, {
                         {"1000", "資産の部", 9, 1, 0},
                         {"1110", "現金", 0, 1, 0, 0, 0, 0, 40000},
                         {"1120", "普通預金", 0, 1, 0},
                         {"1900", "資産合計", 4, 1, 0},
                         {"2110", "未払金", 0, 1, 1},
                         {"2900", "負債合計", 3, 1, 1},
                         {"3110", "正味財産", 0, 1, 1, 0, 0, 0, 40000},
                         {"3120", "当期正味財産増減額", 0, 1, 1, 110},
                         {"3800", "正味財産合計", 3, 1, 1, 140},
                         {"3900", "負債及び正味財産合計", 4, 1, 1},
                         {"4000", "経常収益", 9, 2, 1},
                         {"4110", "受取会費", 0, 2, 1},
                         {"4120", "寄付金", 0, 2, 1},
                         {"4900", "経常収益計", 3, 2, 1},
                         {"5110", "事業費", 0, 2, 0},
                         {"5900", "経常費用計", 3, 2, 0},
                         {"6900", "当期正味財産増減額", 6, 2, 0},
                     });
    AddSubAccount(1, "1110", "001");
    // Cash ends May at 65000 + 30000 - 12000 = 83000. The fourth line charges 5000 to 5110 against
    // 2110, so it leaves cash alone but raises the costs of May to 17000.
    AddLines({{1, Day(4, 5), "1110", "4110", 25000, 1, 0, 0, 0, "", "", "四月会費"},
              {2, Day(5, 10), "1110", "4120", 30000, 1, 0, 0, 0, "", "", "寄付\"特別\""},
              {3, Day(5, 20), "5110", "1110", 12000, 1, 0, 0, 0, "", "", "事務用品"},
              {4, Day(5, 21), "5110", "2110", 5000}});
    FCalculators = std::make_unique<totals::TCalculatorRun>(*FDM);
    FPeriod = std::make_unique<totals::TKikan1B>(*FDM, FSink, *FCalculators);
    FPeriod->Activate();
    FPeriod->From = {2025, 5, 1};
    FPeriod->To = {2025, 5, 31};
    // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test body but still calls
    // TearDown.
    ASSERT_TRUE(FPeriod->Execute());
    FPeriod->Close();
  }
  void TearDown() override {
    // The dialog was built on the calculators and both on FDM, so the dialog goes first and both
    // go before the base TearDown. Left to the destructor, they would be released only after that
    // TearDown had run.
    FPeriod.reset();
    FCalculators.reset();
    TLedgerFixture::TearDown();
  }

  // SetUp does not touch it; GoogleTest makes a new fixture object for each test, so nothing
  // carries over from one test to the next.
  TLedgerState FState;
  std::unique_ptr<totals::TCalculatorRun> FCalculators;
  std::unique_ptr<totals::TKikan1B> FPeriod;
};

}  // namespace app::reports::testing
