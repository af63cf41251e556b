#pragma once
// Test support: small books for the print dialogs on the totals' book
// fixture. Departments 0 (the summary "法人全体"), 1 "本　部" and 2 "事業Ａ"
// (input, combined into the summary) and 3 "事業Ｂ" (input); accounts cash
// 11100, payable 21100 (balance sheet), income 41100 and the apportioned
// expense 51100 (activity statement); the expense split 500/300/200 per
// mille over departments 1-3; a sub-account 11100-001.

#include <memory>
#include <string>
#include <vector>

#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal::print::testing {

using totals::testing::Day;
using totals::testing::TLineDef;

class TPrintBooks : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本　部", true, 1, std::nullopt, 1);
    AddDepartment(2, "事業Ａ", true, 1, std::nullopt, 1);
    AddDepartment(3, "事業Ｂ", true, 1);
    AddAccounts({0, 1, 2, 3}, {{"11100", "現　金", 0, 1, 0, 1},
                               {"21100", "未払金", 0, 1, 1},
                               {"41100", "会費収入", 0, 2, 1},
                               {"51100", "水道光熱費", 0, 2, 0}});
    for (int32_t department : {0, 1, 2, 3}) AddSubAccount(department, "11100", "001");
    AddRatios({{"51100", {500, 300, 200}}});
    // The work folder's chart, as the department check leaves it.
    for (const char* table : {"kamoku", "hojokamoku"}) {
      FDM->Work().Execute(std::string("DELETE FROM \"") + table + "\"");
    }
    FDM->State().BumonNo = 1;
    FDM->WkamokuCopy();
  }

  // A field of the slip screen's "Regist" row; -1 when there is no row.
  int32_t Regist(const char* field) {
    auto regist = Open(FDM->Program(), "Regist");
    if (!regist->FindKey({fw::Variant(int32_t(1))})) return -1;
    return regist->FieldByName(field)->AsInteger();
  }
};

}  // namespace app::journal::print::testing
