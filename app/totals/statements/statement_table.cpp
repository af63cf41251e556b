/*
 * Builds the statement table in two passes. CalcC2 first reads the work accounts into memory,
 * checking each code with CodeNumber; only when all pass does it drop and recreate the table. It
 * then writes one row per account, with PlaceAmount choosing the amount column and the print flag
 * from the account's level and role. An error text returned from the first pass therefore leaves
 * the previous table in place.
 */
#include "app/totals/statements/statement_table.h"

#include <map>
#include <memory>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/totals/work_transaction.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

const TSchemaTable BS_TABLE = {
    TCalc3::TableName,
    "SNo I; kamokumei V42; FlgA FlgB FlgE I; kin0-6 M; FlgX FlgG I",
    "SNo",
};

// The full-width space that indents every name of the statement.
constexpr const char* INDENT = "\u3000";

// Keeps null apart from 0, which matters for the level: 0 puts the balance in the first column,
// while null places nothing.
std::optional<int32_t> IntOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

struct TAccountRow {
  int32_t SNo = 0;
  std::string Name;
  std::optional<int32_t> FlgA, FlgB, FlgE, FlgG;
  rtl::TCurrency Balance;
};

// No amount means the field is not touched, so it stays null in the newly appended row instead of
// showing a zero.
void SetAmount(fw::TField& field, const std::optional<rtl::TCurrency>& amount) {
  if (amount) field.SetAsCurrency(*amount);
}

void SetInt(fw::TField& field, const std::optional<int32_t>& value) {
  if (value) field.SetAsInteger(*value);
}

}  // namespace

// The limit of nine digits keeps the largest result at 999999999, inside int32_t, so the loop
// needs no overflow check. Leading zeros count towards the length but not the value: "00100" gives
// 100.
std::optional<int32_t> CodeNumber(const std::string& code) {
  if (code.empty() || code.size() > 9) return std::nullopt;
  int32_t number = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

TBsPlacement PlaceAmount(std::optional<int32_t> flgA, std::optional<int32_t> flgG,
                         rtl::TCurrency amount) {
  TBsPlacement place;
  if (flgA) {
    const int32_t level = *flgA;
    if (level >= 0 && level <= 2) {
      place.Kin0 = amount;
    } else if (level == 3) {
      place.Kin1 = amount;
      place.FlgX = 1;
    } else if (level >= 4 && level <= 8) {
      place.Kin2 = amount;
      place.FlgX = 1;
    } else if (level == 9) {
      place.FlgX = 1;
    }
  }
  // The role is applied after the level and overrides it. Level 3 with role 114 first sets Kin1,
  // then clears it and sets Kin2; level 9 with role 140 has no amount from its level but still
  // gets Kin2. A role not listed, such as 111, leaves the level's placement as it is.
  if (flgG) {
    const int32_t role = *flgG;
    if (role == 100 || role == 110) {
      place.FlgX = 1;
      place.Kin0.reset();
      place.Kin1 = amount;
    } else if (role == 112 || role == 114 || role == 140 || role == 141) {
      place.FlgX = 1;
      place.Kin0.reset();
      place.Kin1.reset();
      place.Kin2 = amount;
    }
  }
  return place;
}

TRunError TCalc3::CalcC2() {
  // Every account of both statements, in code order.
  std::vector<TAccountRow> rows;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
    kamoku->SetIndexName("");
    kamoku->SetReadOnly(true);
    kamoku->Open();
    kamoku->SetFilteredValue(false);
    const fw::TField* code = kamoku->FieldByName("code");
    const fw::TField* name = kamoku->FieldByName("科目名");
    const fw::TField* flgA = kamoku->FieldByName("FlgA");
    const fw::TField* flgB = kamoku->FieldByName("FlgB");
    const fw::TField* flgE = kamoku->FieldByName("FlgE");
    const fw::TField* flgG = kamoku->FieldByName("FlgG");
    const fw::TField* balance = kamoku->FieldByName("残高合計");
    std::map<int32_t, std::string> seen;
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      const std::string text = code->AsString();
      const std::optional<int32_t> number = CodeNumber(text);
      if (!number) {
        return "科目コード「" + text + "」が数字ではないため、決算書の表を作れません。";
      }
      // emplace keeps the entry already there when the number is taken, so at->second is the code
      // met first. With "0100" followed by "100" both give 100, and the message names them in that
      // order.
      if (auto [at, added] = seen.emplace(*number, text); !added) {
        return "科目コード「" + at->second + "」と「" + text +
               "」が同じ番号になるため、決算書の表を作れません。";
      }
      TAccountRow row;
      row.SNo = *number;
      row.Name = INDENT + name->AsString();
      row.FlgA = IntOf(*flgA);
      row.FlgB = IntOf(*flgB);
      row.FlgE = IntOf(*flgE);
      row.FlgG = IntOf(*flgG);
      // A null balance leaves the row's default zero, so an account of level 0 to 2 then shows 0
      // in kin0, not an empty column.
      if (!balance->IsNull()) row.Balance = balance->AsCurrency();
      rows.push_back(std::move(row));
    }
    kamoku->Close();
  }

  std::unique_ptr<korval::TKORVALTable> bs = FDM.NewTable(FDM.Work(), TableName);
  // Dropping the table, not just emptying it, gives each run the current column layout. It must
  // stay below the checks above, whose early returns rely on nothing having been changed yet.
  if (bs->Exists()) bs->DeleteTable();
  for (const std::string& statement : CreateStatements(BS_TABLE)) FDM.Work().Execute(statement);
  bs->Open();
  fw::TField* sNo = bs->FieldByName("SNo");
  fw::TField* kamokumei = bs->FieldByName("kamokumei");
  fw::TField* flgA = bs->FieldByName("FlgA");
  fw::TField* flgB = bs->FieldByName("FlgB");
  fw::TField* flgE = bs->FieldByName("FlgE");
  fw::TField* flgG = bs->FieldByName("FlgG");
  fw::TField* flgX = bs->FieldByName("FlgX");
  fw::TField* kin[3] = {bs->FieldByName("kin0"), bs->FieldByName("kin1"), bs->FieldByName("kin2")};
  // One transaction over the rows: they are written out once at the commit
  // instead of each posted row being flushed on its own.
  InWorkTransaction(FDM.Work(), {TableName}, [&] {
    for (const TAccountRow& row : rows) {
      const TBsPlacement place = PlaceAmount(row.FlgA, row.FlgG, row.Balance);
      bs->Append();
      sNo->SetAsInteger(row.SNo);
      kamokumei->SetAsString(row.Name);
      SetInt(*flgA, row.FlgA);
      SetInt(*flgB, row.FlgB);
      SetInt(*flgE, row.FlgE);
      SetInt(*flgG, row.FlgG);
      SetInt(*flgX, place.FlgX);
      SetAmount(*kin[0], place.Kin0);
      SetAmount(*kin[1], place.Kin1);
      SetAmount(*kin[2], place.Kin2);
      bs->Post();
    }
  });
  bs->Close();
  return {};
}

}  // namespace app::totals
