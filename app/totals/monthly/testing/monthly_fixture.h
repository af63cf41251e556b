#pragma once
// Test support: the calculators' book fixture with a small chart of one
// input department (a balance sheet and an activity statement with the
// rows that receive sub-accounts, the activity result and the balances
// brought forward and carried out), a fiscal year from 1 April 2025, the
// monthly period dialog run over the real calculators, and a reader of the
// month columns of "Mtukibetu".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/totals/monthly/kikan_d.h"
#include "app/totals/monthly/monthly_figures.h"
#include "app/totals/monthly/monthly_tables.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals::testing {

// Month cells then "計", in whole yen; empty stays empty.
using TMonths = std::vector<std::optional<int64_t>>;

class TMonthlyFixture : public TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    AddDepartment(1, "本部", true, 1);
    FDM->State().BumonName = "本部";
    AddAccounts({0, 1}, {
                            {"10000", "【資産の部】", 9, 1, 0},
                            {"11100", "現金", 0, 1, 0, 0, 0, 0, 100},
                            {"11200", "普通預金", 0, 1, 0, 11, 0, 0, 900},
                            {"11900", "流動資産合計", 3, 1, 0},
                            {"19000", "資産合計", 4, 1, 0},
                            {"21100", "未払金", 0, 1, 1},
                            {"21900", "負債合計", 3, 1, 1},
                            {"31100", "前期繰越正味財産", 0, 1, 1, 130, 0, 0, 1000},
                            {"31200", "当期正味財産増減額", 0, 1, 1, 110},
                            {"39000", "正味財産合計", 3, 1, 1},
                            {"39900", "負債及び正味財産合計", 5, 1, 1},
                            {"41000", "【経常収益】", 9, 2, 1},
                            {"41100", "受取会費", 0, 2, 1},
                            {"41200", "寄付金", 0, 2, 1},
                            {"41900", "経常収益計", 3, 2, 1},
                            {"51100", "事業費", 0, 2, 0},
                            {"51900", "経常費用計", 3, 2, 0},
                            {"69500", "当期正味財産増減額", 8, 2, 1, 120},
                            {"69600", "前期繰越正味財産額", 7, 2, 1, 112},
                            {"69700", "次期繰越正味財産額", 8, 2, 1, 111, 0, 0, 1000},
                            {"92100", "預金の内訳（普通）", 0, 1, 0, 922},
                        });
  }

  // The monthly period dialog as the user runs it for `from` … `to`.
  bool RunPeriod(rtl::TDateTime from, rtl::TDateTime to, int32_t mikessai = 0) {
    TCalculatorRun calculators(*FDM);
    TkikanD dialog(*FDM, FSink, calculators);
    dialog.Activate();
    dialog.From = TDateFields::Of(from);
    dialog.To = TDateFields::Of(to);
    dialog.Mikessai = mikessai;
    const bool done = dialog.Execute();
    dialog.Close();
    return done;
  }

  bool Compute(TMonthlyView view, bool zougenKurikoshi = false) {
    TTukibetuCalc calc(*FDM, FSink);
    return calc.tukibetuSet(view, zougenKurikoshi);
  }

  // The month cells and "計" of an account's row.
  TMonths Months(const char* code) {
    auto table = Open(FDM->Work(), "Mtukibetu");
    EXPECT_TRUE(table->FindKey({fw::Variant(std::string(code))})) << code;
    TMonths months;
    for (int i = TukiStartCol; i < table->FieldCount(); ++i) {
      months.push_back(YenOf(*table->Fields(i)));
    }
    return months;
  }
  std::optional<int32_t> Kubun(const char* code) {
    auto table = Open(FDM->Work(), "Mtukibetu");
    EXPECT_TRUE(table->FindKey({fw::Variant(std::string(code))})) << code;
    const fw::TField* kubun = table->FieldByName("kubun");
    if (kubun->IsNull()) return std::nullopt;
    return kubun->AsInteger();
  }
  std::vector<std::string> FieldNames(const char* table) {
    auto t = Open(FDM->Work(), table);
    std::vector<std::string> names;
    for (int i = 0; i < t->FieldCount(); ++i) names.push_back(t->Fields(i)->FieldName());
    return names;
  }
};

}  // namespace app::totals::testing
