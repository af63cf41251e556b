#pragma once
// Test support: the calculators' book fixture with what a breakdown
// needs besides: a summary department over input departments, the
// fund-flow chart of the data folder, lines written straight into the
// work journal, and readers of "utiwake"/"utiwake2" by field name.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/totals/heigou.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals::testing {

struct TFundFlowDef {
  int32_t SNo;
  const char* Code;
  const char* Name;
  int32_t FlgA, FlgB, FlgC;
  int32_t FlgH = 0;
};

class TBreakdownFixture : public TBookFixture {
protected:
  // The combination of summary `code` (class `level`) made as the
  // combined-department dialog makes it.
  void SelectSummary(int32_t code) {
    SelectDepartment(code, 0);
    THeigou heigou(*FDM);
    heigou.FormActivate();
    heigou.Button2Click();
    heigou.FormClose();
  }

  // The hand-checked book: departments 1 and 2 (input) under summary 3;
  // cash opens 50 000 / 30 000; department 1 pays 給料 60 000 in cash,
  // department 2 receives 会費 100 000 in cash.
  static std::vector<TAccountDef> HandChart() {
    return {
        {"1100", "流動資産", 9, 1, 0},
        {"1110", "現金", 0, 1, 0, 1},
        {"1900", "資産合計", 4, 1, 0},
        {"4110", "会費", 0, 2, 1},
        {"4900", "事業区分間繰入金収入", 0, 2, 1},
        {"5110", "給料", 0, 2, 0},
        {"5900", "事業区分間繰出金", 0, 2, 0},
    };
  }
  void MakeHandBook(bool transfer = false) {
    AddDepartment(1, "事業　Ａ", true, 2, 1);
    AddDepartment(2, "事業Ｂ", true, 2, 1);
    AddDepartment(3, "法人計", false, 1);
    std::vector<TAccountDef> chart = HandChart();
    AddAccounts({0}, chart);
    chart[1].Opening = 50000;
    AddAccounts({1}, chart);
    chart[1].Opening = 30000;
    AddAccounts({2}, chart);
    std::vector<TLineDef> lines = {{1, Day(5, 10), "5110", "1110", 60000, 1},
                                   {2, Day(6, 20), "1110", "4110", 100000, 2}};
    if (transfer) {
      lines.push_back({3, Day(7, 1), "5900", "1110", 100000, 1, 0, 0, 1});
      lines.push_back({4, Day(7, 1), "1110", "4900", 100000, 2, 0, 0, 1});
    }
    AddLines(lines);
    SelectSummary(3);
  }

  void AddFundFlow(const std::vector<TFundFlowDef>& rows) {
    auto chart = Open(FDM->Data(), "kamoku2");
    for (const TFundFlowDef& d : rows) {
      chart->Append();
      chart->FieldByName("SNo")->SetAsInteger(d.SNo);
      chart->FieldByName("code")->SetAsString(d.Code);
      chart->FieldByName("科目名")->SetAsString(d.Name);
      chart->FieldByName("FlgA")->SetAsInteger(d.FlgA);
      chart->FieldByName("FlgB")->SetAsInteger(d.FlgB);
      chart->FieldByName("FlgC")->SetAsInteger(d.FlgC);
      chart->FieldByName("FlgH")->SetAsInteger(d.FlgH);
      chart->Post();
    }
  }

  // Lines of the work journal as the summary's journal holds them.
  void AddWorkLines(const std::vector<TLineDef>& lines) {
    auto journal = Open(FDM->Work(), "denpyou1");
    for (const TLineDef& line : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(line.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(line.SubNo);
      journal->FieldByName("hizuke")->SetAsDateTime(line.Date);
      journal->FieldByName("Lcode")->SetAsString(line.Lcode);
      journal->FieldByName("Rcode")->SetAsString(line.Rcode);
      journal->FieldByName("LHcode")->SetAsString(line.LHcode);
      journal->FieldByName("RHcode")->SetAsString(line.RHcode);
      journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
      journal->FieldByName("FlgU")->SetAsInteger(line.FlgU);
      journal->FieldByName("FlgV")->SetAsInteger(line.FlgV);
      journal->FieldByName("FlgW")->SetAsInteger(line.FlgW);
      journal->Post();
    }
  }
  void ClearWorkLines() { FDM->Work().Execute("DELETE FROM \"denpyou1\""); }

  // Amount fields of a row of "utiwake" (key "kubun", "code") or
  // "utiwake2" (key "kubun", "SNo").
  std::map<std::string, std::optional<int64_t>> Row(const char* table, int32_t kubun,
                                                    const fw::Variant& key) {
    auto t = Open(FDM->Work(), table);
    std::map<std::string, std::optional<int64_t>> row;
    if (!t->FindKey({fw::Variant(kubun), key})) {
      ADD_FAILURE() << table << " has no row " << kubun;
      return row;
    }
    for (int i = 0; i < t->FieldCount(); ++i) {
      const fw::TField& f = *t->Fields(i);
      if (f.DataType() == fw::TFieldType::ftCurrency) {
        row[f.FieldName()] = YenOf(f);
      } else if (f.FieldName() == "chk") {
        row["chk"] = f.IsNull() ? std::nullopt : std::optional<int64_t>(f.AsInteger());
      }
    }
    return row;
  }
  std::map<std::string, std::optional<int64_t>> Account(int32_t kubun, const char* code) {
    return Row("utiwake", kubun, fw::Variant(std::string(code)));
  }
  std::map<std::string, std::optional<int64_t>> Flow(int32_t kubun, int32_t sno) {
    return Row("utiwake2", kubun, fw::Variant(sno));
  }
};

}  // namespace app::totals::testing
