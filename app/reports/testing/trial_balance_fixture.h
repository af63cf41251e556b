#pragma once
// Test support: books in a temporary folder (the calculators' book
// fixture) whose work account table "kamoku" is filled by hand, as a run of
// the calculators leaves it.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/totals/testing/book_fixture.h"

namespace app::reports::testing {

using totals::testing::Yen;

struct TWorkRow {
  const char* Code;
  const char* Name;
  std::optional<int32_t> FlgA;  // empty: a heading row
  int32_t FlgB, FlgC;
  std::optional<int32_t> FlgD = std::nullopt, FlgG = std::nullopt;
  int64_t Before = 0, Balance = 0, Budget = 0, Prior = 0, Debit = 0, Credit = 0;
  std::optional<int32_t> FlgE = std::nullopt;
};

class TTrialBalanceFixture : public totals::testing::TBookFixture {
protected:
  void Fill(const std::vector<TWorkRow>& rows) {
    auto kamoku = Open(FDM->Work(), "kamoku");
    while (!kamoku->IsEmpty()) {
      kamoku->First();
      kamoku->Delete();
    }
    for (const TWorkRow& row : rows) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(row.Code);
      kamoku->FieldByName("科目名")->SetAsString(row.Name);
      if (row.FlgA) kamoku->FieldByName("FlgA")->SetAsInteger(*row.FlgA);
      if (row.FlgE) kamoku->FieldByName("FlgE")->SetAsInteger(*row.FlgE);
      kamoku->FieldByName("FlgB")->SetAsInteger(row.FlgB);
      kamoku->FieldByName("FlgC")->SetAsInteger(row.FlgC);
      if (row.FlgD) kamoku->FieldByName("FlgD")->SetAsInteger(*row.FlgD);
      if (row.FlgG) kamoku->FieldByName("FlgG")->SetAsInteger(*row.FlgG);
      kamoku->FieldByName("前残高")->SetAsCurrency(Yen(row.Before));
      kamoku->FieldByName("残高合計")->SetAsCurrency(Yen(row.Balance));
      kamoku->FieldByName("予算")->SetAsCurrency(Yen(row.Budget));
      kamoku->FieldByName("前年実績")->SetAsCurrency(Yen(row.Prior));
      kamoku->FieldByName("借方")->SetAsCurrency(Yen(row.Debit));
      kamoku->FieldByName("貸方")->SetAsCurrency(Yen(row.Credit));
      kamoku->Post();
    }
  }
  // A balance sheet and an activity statement whose net assets agree.
  void FillBooks(int64_t carriedForward = 120000) {
    const auto none = std::nullopt;
    Fill({
        {"1110", "現金", 0, 1, 0, none, none, 40000, 130000, 0, 0, 100000, 10000},
        {"1120", "普通預金", 0, 1, 0, 1},  // all zero, keeps sub-accounts
        {"1130", "小口現金", 0, 1, 0, none, none, 500, 0, 0, 0, 0, 500},
        {"1900", "資産合計", 4, 1, 0, none, none, 40000, 130000, 0, 0, 100000, 10000},
        {"2110", "未払金", 0, 1, 1, none, none, 0, 10000, 0, 0, 0, 10000},
        {"3800", "正味財産合計", 3, 1, 1, 1, 140, 40000, 120000},  // red wins over blue
        {"4110", "受取会費", 0, 2, 1, none, none, 0, 100000, 80000, 90000, 0, 100000},
        {"4120", "寄付金", 0, 2, 1, none, none, 0, 0, 0, 5000},
        {"4130", "雑収益", 0, 2, 1, none, none, 0, 0, 3000, 0},
        {"4900", "経常収益計", 3, 2, 1, none, none, 0, 100000, 83000, 95000, 0, 100000},
        {"6900", "次期繰越正味財産額", 6, 2, 1, none, 141, 0, carriedForward},
    });
  }
};

}  // namespace app::reports::testing
