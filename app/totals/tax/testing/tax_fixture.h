#pragma once
// Test support: the calculators' small books with tax classes on the
// journal lines and tax attributes on the accounts, and readers of the
// consumption-tax working tables.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_text.h"

namespace app::totals::tax::testing {

using totals::testing::Day;
using totals::testing::Yen;

// One journal line; an empty class leaves the side unclassified.
struct TTaxLineDef {
  int32_t SNo;
  rtl::TDateTime Date;
  const char* Lcode;
  const char* Lclass;
  const char* Rcode;
  const char* Rclass;
  int64_t Amount;
  int32_t FlgT = 1;
  const char* Tekiyou = "";
  int32_t SubNo = 1;
};

class TTaxFixture : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(FiscalStart);
    head->Post();
    FDM->State().KisyuDate = FiscalStart;
  }

  void AddTaxLines(const std::vector<TTaxLineDef>& lines) {
    auto journal = Open(FDM->Data(), "denpyou1");
    for (const TTaxLineDef& line : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(line.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(line.SubNo);
      journal->FieldByName("hizuke")->SetAsDateTime(line.Date);
      journal->FieldByName("Lcode")->SetAsString(line.Lcode);
      journal->FieldByName("Rcode")->SetAsString(line.Rcode);
      journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(line.Amount));
      if (*line.Lclass) journal->FieldByName("LflgS")->SetAsString(line.Lclass);
      if (*line.Rclass) journal->FieldByName("RflgS")->SetAsString(line.Rclass);
      journal->FieldByName("tekiyou1")->SetAsString(line.Tekiyou);
      journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
      journal->Post();
    }
  }

  // The tax attribute "FlgF" of accounts in every department's chart.
  void SetTaxAttribute(const std::vector<std::string>& codes, int32_t flgF) {
    auto per = Open(FDM->Data(), "Mkamoku");
    for (per->First(); !per->Eof(); per->Next()) {
      for (const std::string& code : codes) {
        if (per->FieldByName("code")->AsString() != code) continue;
        per->Edit();
        per->FieldByName("FlgF")->SetAsInteger(flgF);
        per->Post();
      }
    }
  }

  // The rows of a work table in the order of `sql`, each as the texts of
  // `fields` ("" for empty; amounts as whole yen).
  std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                             const std::vector<std::string>& fields) {
    korval::TKORVALQuery query;
    query.SetSessionName(FDM->Session().SessionName());
    query.SetDatabaseName(FDM->Work().DatabaseName());
    query.SetSQL(sql);
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (const std::string& name : fields) {
        const fw::TField& field = *query.FieldByName(name);
        if (field.IsNull()) {
          row.emplace_back();
        } else if (field.DataType() == fw::TFieldType::ftCurrency) {
          row.push_back(std::to_string(field.AsCurrency().Raw() / rtl::TCurrency::Scale));
        } else if (field.DataType() == fw::TFieldType::ftDate) {
          row.push_back(rtl::FormatDateTime("yyyy-mm-dd", field.AsDateTime()));
        } else {
          row.push_back(field.AsString());
        }
      }
    }
    return rows;
  }

  rtl::TDateTime FiscalStart = Day(4, 1, 2019);
};

}  // namespace app::totals::tax::testing
