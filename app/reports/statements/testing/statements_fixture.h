#pragma once
// Test support: the calculators' book fixture with a small year of books
// in five-digit codes (cash 40 000 brought forward, fees of 100 000 paid in
// cash, costs of 20 000 half paid and half owed), the statements period
// dialog run over it, and readers of what the prints and the inventory
// hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reports/statements/statement_print.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/statements/kikan.h"
#include "app/totals/statements/statement_table.h"
#include "app/totals/testing/book_fixture.h"
#include "platform/report/display_format.h"

namespace app::reports::testing {

using totals::testing::Day;
using totals::testing::Yen;

class TStatementsFixture : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
    head->Post();
    FDM->ConstInitil();
    FDM->State().Houjinmei = "特定非営利活動法人みつばち";
    FDM->State().BumonName = "本部";
    auto work = Open(FDM->Work(), "Head");
    if (work->IsEmpty()) {
      work->Append();
    } else {
      work->Edit();
    }
    work->FieldByName("法人名")->SetAsString(FDM->State().Houjinmei);
    work->FieldByName("施設名")->SetAsString(FDM->State().BumonName);
    work->Post();
    AddAccounts({1}, {
                         {"10000", "資産の部", 9, 1, 0},
                         {"11100", "現金", 0, 1, 0, 0, 0, 0, 40000},
                         {"19000", "資産合計", 4, 1, 0},
                         {"20000", "負債の部", 9, 1, 1},
                         {"21100", "未払金", 0, 1, 1},
                         {"29000", "負債合計", 4, 1, 1},
                         {"31100", "前期繰越正味財産", 0, 1, 1, 100, 0, 0, 40000},
                         {"31200", "当期正味財産増減額", 0, 1, 1, 110},
                         {"38000", "正味財産合計", 3, 1, 1, 140},
                         {"39000", "負債及び正味財産合計", 5, 1, 1},
                         {"40000", "経常収益", 9, 2, 1},
                         {"41100", "受取会費", 0, 2, 1},
                         {"49000", "経常収益計", 3, 2, 1},
                         {"51100", "事業費", 0, 2, 0},
                         {"59000", "経常費用計", 3, 2, 0},
                         {"69000", "当期正味財産増減額", 6, 2, 0},
                     });
    AddLines({{1, Day(4, 5), "11100", "41100", 100000},
              {2, Day(5, 6), "51100", "11100", 10000},
              {3, Day(6, 8), "51100", "21100", 10000}});
  }

  // The statements period dialog over the whole year.
  bool RunPeriod() {
    totals::TCalculatorRun calculators(*FDM);
    totals::TCalc3 statements(*FDM);
    totals::TKikan period(*FDM, FSink, calculators, statements);
    period.Activate();
    period.From = {2025, 4, 1};
    period.To = {2026, 3, 31};
    const bool done = period.Execute();
    period.Close();
    return done;
  }

  // A field of the printed account row `code` as text ("" when empty).
  static std::string PrintedRow(TStatementPrint& print, const std::string& code,
                                const std::string& field) {
    fw::TVectorRowSource& rows = *print.Sources.front();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (fw::ReportValueText(rows.FieldValue("code")) == code) {
        return fw::ReportValueText(rows.FieldValue(field));
      }
    }
    return "(none)";
  }
  // The standard layout's rows: name, kin0, kin1, kin2.
  static std::vector<std::string> StandardRows(TStatementPrint& print) {
    std::vector<std::string> out;
    fw::TVectorRowSource& rows = *print.Sources.front();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string line = fw::ReportValueText(rows.FieldValue("kamokumei"));
      for (const char* kin : {"kin0", "kin1", "kin2"}) {
        line += "|" + fw::ReportValueText(rows.FieldValue(kin));
      }
      out.push_back(line);
    }
    return out;
  }
  // The lines of "zaisan": code, name, 残高, 注記.
  std::vector<std::string> InventoryRows() {
    std::vector<std::string> out;
    auto zaisan = Open(FDM->Data(), "zaisan");
    for (; !zaisan->Eof(); zaisan->Next()) {
      const fw::TField& balance = *zaisan->FieldByName("残高");
      out.push_back(zaisan->FieldByName("code")->AsString() + "|" +
                    zaisan->FieldByName("科目名")->AsString() + "|" +
                    (balance.IsNull()
                         ? std::string()
                         : std::to_string(balance.AsCurrency().Raw() / rtl::TCurrency::Scale)) +
                    "|" + zaisan->FieldByName("注記")->AsString());
    }
    return out;
  }
};

}  // namespace app::reports::testing
