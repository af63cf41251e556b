#pragma once
// Test support: books with departments 1 … n where every table that refers
// to a department carries rows that name their department, so a test sees
// where each department's figures, lines, slips, patterns, dictionary rows
// and ratios went; and a dump of every table of the data and work folders
// to show that a refused or failed change left them as they were.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/departments/ratio_table.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::testing {

class TDepartmentBooks : public TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    TMakeTable make(*FProgram, *FData, *FWork, FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }

  // Departments 1 … n named "部門d"; department d owns two slips
  // d × 10000 + 1 and + 2 (two lines each, tekiyou1 "d", the second line
  // with partner d % n + 1), a figure row and a notes row per account, a
  // sub-account, a pattern group d, a dictionary row; one common slip
  // 990001 names partner 2. The ratio of department d is 10 × d.
  void MakeBooks(int n) {
    auto bumon = Table(*FData, "BUMON");
    bumon->Open();
    for (int d = 0; d <= n; ++d) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(d);
      bumon->FieldByName("Bumonmei")->SetAsString(d == 0 ? "合　計" : "部門" + std::to_string(d));
      if (d > 0) {
        bumon->FieldByName("F1")->SetAsInteger(1);
        bumon->FieldByName("F4")->SetAsInteger(1);
      }
      bumon->Post();
    }
    bumon->Close();
    auto mkamoku = Table(*FData, "Mkamoku");
    auto mkamoku2 = Table(*FData, "Mkamoku2");
    auto mhojo = Table(*FData, "Mhojokamoku");
    auto notes = Table(*FData, "yosancyuki");
    auto journal = Table(*FData, "denpyou1");
    auto header = Table(*FWork, "DMemH");
    auto pattern = Table(*FWork, "DMem");
    auto words = Table(*FWork, "TEKIYOU");
    for (auto* table : {mkamoku.get(), mkamoku2.get(), mhojo.get(), notes.get(), journal.get(),
                        header.get(), pattern.get(), words.get()}) {
      table->Open();
    }
    for (int d = 1; d <= n; ++d) {
      const std::string mark = std::to_string(d);
      for (const char* code : {"01100", "05100"}) {
        mkamoku->Append();
        mkamoku->FieldByName("B_ID")->SetAsInteger(d);
        mkamoku->FieldByName("code")->SetAsString(code);
        mkamoku->FieldByName("科目名")->SetAsString(mark);
        mkamoku->Post();
      }
      mkamoku2->Append();
      mkamoku2->FieldByName("B_ID")->SetAsInteger(d);
      mkamoku2->FieldByName("SNo")->SetAsInteger(1);
      mkamoku2->FieldByName("科目名")->SetAsString(mark);
      mkamoku2->Post();
      mhojo->Append();
      mhojo->FieldByName("B_ID")->SetAsInteger(d);
      mhojo->FieldByName("kamoku_CD")->SetAsString("01100");
      mhojo->FieldByName("hojo_CD")->SetAsString("001");
      mhojo->FieldByName("補助科目名")->SetAsString(mark);
      mhojo->Post();
      notes->Append();
      notes->FieldByName("B_ID")->SetAsInteger(d);
      notes->FieldByName("SNo")->SetAsInteger(1);
      notes->FieldByName("科目名")->SetAsString(mark);
      notes->Post();
      for (int slip = 1; slip <= 2; ++slip) {
        for (int line = 1; line <= 2; ++line) {
          AddLine(*journal, d * 10000 + slip, line, d, line == 2 ? d % n + 1 : 0, mark);
        }
      }
      header->Append();
      header->FieldByName("GID")->SetAsInteger(d);
      header->FieldByName("ID")->SetAsInteger(1);
      header->FieldByName("Name")->SetAsString(mark);
      header->Post();
      pattern->Append();
      pattern->FieldByName("GID")->SetAsInteger(d);
      pattern->FieldByName("SNo")->SetAsInteger(1);
      pattern->FieldByName("Sub_No")->SetAsInteger(1);
      pattern->FieldByName("FlgT")->SetAsInteger(d);
      pattern->FieldByName("FlgW")->SetAsInteger(d % n + 1);
      pattern->FieldByName("tekiyou1")->SetAsString(mark);
      pattern->Post();
      words->Append();
      words->FieldByName("code1")->SetAsString("01100");
      words->FieldByName("code2")->SetAsString("");
      words->FieldByName("RenNo")->SetAsInteger(d);
      words->FieldByName("摘要名")->SetAsString(mark);
      words->FieldByName("BMNFlg")->SetAsInteger(d);
      words->Post();
    }
    AddLine(*journal, 990001, 1, 0, 2, "common");
    for (auto* table : {mkamoku.get(), mkamoku2.get(), mhojo.get(), notes.get(), journal.get(),
                        header.get(), pattern.get(), words.get()}) {
      table->Close();
    }
    TRatioTable(*FData).Create(n);
    auto ratios = Table(*FData, "anbunwari");
    ratios->Open();
    ratios->Append();
    ratios->FieldByName("code")->SetAsString("01100");
    ratios->FieldByName("FlgA")->SetAsInteger(0);
    int total = 0;
    for (int d = 1; d <= n; ++d) {
      ratios->FieldByName(TRatioTable::ColumnName(d))->SetAsInteger(10 * d);
      total += 10 * d;
    }
    ratios->FieldByName("合計")->SetAsInteger(total);
    ratios->Post();
    ratios->Close();
  }

  static void AddLine(korval::TKORVALTable& journal, int sno, int subNo, int department,
                      int partner, const std::string& text) {
    journal.Append();
    journal.FieldByName("SNo")->SetAsInteger(sno);
    journal.FieldByName("Sub_No")->SetAsInteger(subNo);
    journal.FieldByName("FlgT")->SetAsInteger(department);
    journal.FieldByName("FlgW")->SetAsInteger(partner);
    journal.FieldByName("tekiyou1")->SetAsString(text);
    journal.Post();
  }

  // The rows of a table as "col=value|…" of the named columns, in key order.
  std::vector<std::string> Rows(korval::TKORVALDatabase& database, const std::string& name,
                                const std::vector<std::string>& columns) {
    std::vector<std::string> rows;
    auto table = Table(database, name);
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (const std::string& column : columns) {
        row += (row.empty() ? "" : "|") + table->FieldByName(column)->AsString();
      }
      rows.push_back(row);
    }
    table->Close();
    return rows;
  }

  // Every table of the data and work folders with every value of every row.
  std::map<std::string, std::vector<std::string>> Dump() {
    std::map<std::string, std::vector<std::string>> dump;
    for (auto* database : {FData, FWork}) {
      for (const auto& entry : std::filesystem::directory_iterator(database->Directory())) {
        if (entry.path().extension() != ".dat") continue;
        const std::string name = entry.path().stem().string();
        auto table = Table(*database, name);
        table->Open();
        std::vector<std::string>& rows = dump[database->DatabaseName() + "." + name];
        std::string fields;
        for (int i = 0; i < table->FieldCount(); ++i) fields += table->Fields(i)->FieldName() + ",";
        rows.push_back(fields);
        for (table->First(); !table->Eof(); table->Next()) {
          std::string row;
          for (int i = 0; i < table->FieldCount(); ++i) row += table->Fields(i)->AsString() + "|";
          rows.push_back(row);
        }
        table->Close();
      }
    }
    return dump;
  }
};

}  // namespace app::testing
