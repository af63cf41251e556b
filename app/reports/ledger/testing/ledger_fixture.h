/*
 * Tests derive from this fixture, write the work tables directly through the helpers and then
 * compare the strings that Ledger() returns. The helpers open tables of FDM->Work() and append
 * without clearing, so repeated calls add rows; SetPeriod differs, as it reuses the record already
 * there. Ledger() reads through ReadLedgerRows and formats with Line(), so a test can check whole
 * rows as plain text.
 */
#pragma once
// Test support: the book fixture with the work tables a period run leaves
// (work journal, accounts, sub-accounts and the stored period) written by
// hand, and the ledger rows of "WTBL2" as one line of text each.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/reports/ledger/ledger_rows.h"
#include "app/totals/testing/book_fixture.h"
#include "platform/rtl/date_text.h"

namespace app::reports::testing {

using totals::testing::Day;
using totals::testing::Yen;

// Code, Name, FlgA, FlgB and FlgC have no defaults, so a braced row gives them first and in this
// order; Before and FlgG may be left off and are then 0. Before is in whole yen.
struct TWorkAccount {
  const char* Code;
  const char* Name;
  int32_t FlgA, FlgB, FlgC;
  int64_t Before = 0;  // "前残高"
  int32_t FlgG = 0;
};

// One line of the work journal; a zero amount is left empty.
struct TWorkLine {
  int32_t SNo;
  rtl::TDateTime Date;
  const char* Lcode;
  const char* Rcode;
  int64_t Lkin;
  int64_t Rkin;
  int32_t FlgT = 1;
  int32_t FlgU = 0;
  int32_t FlgV = 0;
  int32_t FlgW = 0;
  const char* Tekiyou = "";
  int32_t SubNo = 1;
  const char* LHcode = "";
  const char* RHcode = "";
  // An unset flag leaves its field unwritten, which is not the same as storing 0.
  std::optional<int32_t> LflgS = std::nullopt, RflgS = std::nullopt;
};

class TLedgerFixture : public totals::testing::TBookFixture {
protected:
  // May be called again within a test: the first call appends the record to "Head", and later
  // calls overwrite the dates in it, so no second period appears.
  void SetPeriod(rtl::TDateTime from, rtl::TDateTime to) {
    auto head = Open(FDM->Work(), "Head");
    if (head->IsEmpty()) {
      head->Append();
    } else {
      // Edit works on the current record, so the cursor is put on the first one beforehand.
      head->First();
      head->Edit();
    }
    head->FieldByName("自期日")->SetAsDateTime(from);
    head->FieldByName("至期日")->SetAsDateTime(to);
    head->Post();
  }
  void WorkAccounts(const std::vector<TWorkAccount>& rows) {
    auto kamoku = Open(FDM->Work(), "kamoku");
    for (const TWorkAccount& row : rows) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(row.Code);
      kamoku->FieldByName("科目名")->SetAsString(row.Name);
      kamoku->FieldByName("FlgA")->SetAsInteger(row.FlgA);
      kamoku->FieldByName("FlgB")->SetAsInteger(row.FlgB);
      kamoku->FieldByName("FlgC")->SetAsInteger(row.FlgC);
      kamoku->FieldByName("FlgG")->SetAsInteger(row.FlgG);
      kamoku->FieldByName("前残高")->SetAsCurrency(Yen(row.Before));
      kamoku->Post();
    }
  }
  void WorkSubAccount(const char* code, const char* hojo, const char* name, int64_t before) {
    auto table = Open(FDM->Work(), "hojokamoku");
    table->Append();
    table->FieldByName("kamoku_CD")->SetAsString(code);
    table->FieldByName("hojo_CD")->SetAsString(hojo);
    table->FieldByName("補助科目名")->SetAsString(name);
    table->FieldByName("前残高")->SetAsCurrency(Yen(before));
    table->Post();
  }
  void WorkLines(const std::vector<TWorkLine>& lines) {
    auto journal = Open(FDM->Work(), "denpyou1");
    for (const TWorkLine& line : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(line.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(line.SubNo);
      journal->FieldByName("hizuke")->SetAsDateTime(line.Date);
      journal->FieldByName("Lcode")->SetAsString(line.Lcode);
      journal->FieldByName("Rcode")->SetAsString(line.Rcode);
      journal->FieldByName("LHcode")->SetAsString(line.LHcode);
      journal->FieldByName("RHcode")->SetAsString(line.RHcode);
      // The setter is skipped for 0 so that the field stays as Append left it. A line with Lkin
      // 500 and Rkin 0 writes only "Lkingaku".
      if (line.Lkin != 0) journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(line.Lkin));
      if (line.Rkin != 0) journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(line.Rkin));
      journal->FieldByName("tekiyou1")->SetAsString(line.Tekiyou);
      if (line.LflgS) journal->FieldByName("LflgS")->SetAsInteger(*line.LflgS);
      if (line.RflgS) journal->FieldByName("RflgS")->SetAsInteger(*line.RflgS);
      journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
      journal->FieldByName("FlgU")->SetAsInteger(line.FlgU);
      journal->FieldByName("FlgV")->SetAsInteger(line.FlgV);
      journal->FieldByName("FlgW")->SetAsInteger(line.FlgW);
      journal->Post();
    }
  }

  // "SNo|date|caption|debit|credit|balance|counter|code|Flg", empty parts
  // empty, amounts in whole yen.
  static std::string Line(const TLedgerRow& row) {
    // A missing amount gives an empty part, while an amount of zero gives "0", so a test can tell
    // the two apart. The division by Scale drops fractions of a yen.
    const auto money = [](const std::optional<rtl::TCurrency>& v) {
      return v ? std::to_string(v->Raw() / rtl::TCurrency::Scale) : std::string();
    };
    // The eight bars are written even around empty parts, so positions stay fixed. Row 3 of 20 May
    // with text "x", no debit, credit 12000, balance 83000, counter "y", code "5110" and Flg unset
    // becomes "3|05-20|x||12000|83000|y|5110|".
    return std::to_string(row.SNo) + "|" +
           (row.Hizuke ? rtl::FormatDateTime("mm-dd", *row.Hizuke) : "") + "|" + row.Tekiyou1 +
           "|" + money(row.Lkingaku) + "|" + money(row.Rkingaku) + "|" + money(row.Zandaka) + "|" +
           row.Aitekamoku + "|" + row.AiteCode + "|" + (row.Flg ? "1" : "");
  }
  // An empty key keeps all rows; another key keeps the rows whose Bumonmei equals it exactly. The
  // order is that of ReadLedgerRows, so expected lists must follow it.
  std::vector<std::string> Ledger(const std::string& key = "") {
    std::vector<std::string> lines;
    for (const TLedgerRow& row : ReadLedgerRows(*FDM))
      if (key.empty() || row.Bumonmei == key) lines.push_back(Line(row));
    return lines;
  }
};

}  // namespace app::reports::testing
