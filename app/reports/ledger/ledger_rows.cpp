/*
 * Carries ledger rows between memory and the WTBL2 work table. Writing appends a whole vector
 * inside one transaction, and reading returns the records in table order. Both look the fields up
 * once by name and then reach them through the column enum. Missing values and empty texts are not
 * set when writing, and nulls are read back as missing or empty, which keeps a missing amount
 * apart from zero.
 */
#include "app/reports/ledger/ledger_rows.h"

#include <array>
#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

// The order must match COLUMNS, since each enumerator is an index into it: cZandaka is 8, and so
// is the position of "zandaka". cCount stays last because it gives the arrays their size.
enum TColumn : size_t {
  cSNo,
  cDenpyouNo,
  cHizuke,
  cTekiyou1,
  cTekiyou2,
  cAhojo,
  cL,
  cR,
  cZandaka,
  cAite,
  cAiteCode,
  cBhojo,
  cFlg,
  cSubNo,
  cBumonmei,
  cZei,
  cFlgT,
  cFlgU,
  cCount
};
constexpr std::array<const char*, cCount> COLUMNS = {
    "SNo",      "Denpyou_No", "hizuke",   "tekiyou1",   "tekiyou2", "Ahojokamoku",
    "Lkingaku", "Rkingaku",   "zandaka",  "aitekamoku", "aiteCode", "Bhojokamoku",
    "Flg",      "Sub_No",     "Bumonmei", "zei",        "FlgT",     "FlgU"};

using TFields = std::array<fw::TField*, cCount>;

// The pointers belong to the given table, so they are of use only while that table exists.
TFields FieldsOf(korval::TKORVALTable& table) {
  TFields fields{};
  for (size_t i = 0; i < cCount; ++i) fields[i] = table.FieldByName(COLUMNS[i]);
  return fields;
}

// A missing value leaves the field of the new record untouched, while a zero is stored.
void SetInt(fw::TField* field, const std::optional<int32_t>& value) {
  if (value) field->SetAsInteger(*value);
}
void SetMoney(fw::TField* field, const std::optional<rtl::TCurrency>& value) {
  if (value) field->SetAsCurrency(*value);
}
// Empty text is not stored, so after reading back it cannot be told from a null.
void SetText(fw::TField* field, const std::string& value) {
  if (!value.empty()) field->SetAsString(value);
}
// Null is tested first so that it does not turn into a number.
std::optional<int32_t> Int(const fw::TField* field) {
  if (field->IsNull()) return std::nullopt;
  return field->AsInteger();
}
std::optional<rtl::TCurrency> Money(const fw::TField* field) {
  if (field->IsNull()) return std::nullopt;
  return field->AsCurrency();
}
std::string Text(const fw::TField* field) { return field->IsNull() ? "" : field->AsString(); }

// The fields must come from the same table, because setting them fills the record that Append has
// just opened.
void AppendRows(korval::TKORVALTable& table, const TFields& f,
                const std::vector<TLedgerRow>& rows) {
  for (const TLedgerRow& row : rows) {
    table.Append();
    // Written even when zero, since 0 marks the first row of a ledger.
    f[cSNo]->SetAsInteger(row.SNo);
    SetInt(f[cDenpyouNo], row.DenpyouNo);
    if (row.Hizuke) f[cHizuke]->SetAsDateTime(*row.Hizuke);
    SetText(f[cTekiyou1], row.Tekiyou1);
    SetText(f[cTekiyou2], row.Tekiyou2);
    SetText(f[cAhojo], row.Ahojokamoku);
    SetMoney(f[cL], row.Lkingaku);
    SetMoney(f[cR], row.Rkingaku);
    SetMoney(f[cZandaka], row.Zandaka);
    SetText(f[cAite], row.Aitekamoku);
    SetText(f[cAiteCode], row.AiteCode);
    SetText(f[cBhojo], row.Bhojokamoku);
    SetInt(f[cFlg], row.Flg);
    SetInt(f[cSubNo], row.SubNo);
    SetText(f[cBumonmei], row.Bumonmei);
    SetText(f[cZei], row.Zei);
    SetInt(f[cFlgT], row.FlgT);
    SetInt(f[cFlgU], row.FlgU);
    table.Post();
  }
}

}  // namespace

// Adds to whatever the table holds; nothing is deleted first.
void WriteLedgerRows(TDM& dm, const std::vector<TLedgerRow>& rows) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Work(), "WTBL2");
  // A scratch table of this screen: held alone while it is filled.
  table->SetExclusive(true);
  table->Open();
  const TFields f = FieldsOf(*table);
  // One transaction: the rows reach the file together, not one by one.
  korval::TKORVALDatabase& work = dm.Work();
  work.StartTransaction({"WTBL2"});
  // On any exception the appended rows are rolled back and the caller still receives the error.
  try {
    AppendRows(*table, f, rows);
    work.Commit(false);
  } catch (...) {
    work.Rollback();
    throw;
  }
  table->Close();
}

// The order of the result matters to the print, which takes a ledger's closing balance from its
// last row.
std::vector<TLedgerRow> ReadLedgerRows(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Work(), "WTBL2");
  table->Open();
  const TFields f = FieldsOf(*table);
  std::vector<TLedgerRow> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    // A fresh row for each record, so a null date does not keep the previous record's value.
    TLedgerRow row;
    // A null number reads as 0 and so counts as the start of a ledger.
    row.SNo = Int(f[cSNo]).value_or(0);
    row.DenpyouNo = Int(f[cDenpyouNo]);
    if (!f[cHizuke]->IsNull()) row.Hizuke = f[cHizuke]->AsDateTime();
    row.Tekiyou1 = Text(f[cTekiyou1]);
    row.Tekiyou2 = Text(f[cTekiyou2]);
    row.Ahojokamoku = Text(f[cAhojo]);
    row.Lkingaku = Money(f[cL]);
    row.Rkingaku = Money(f[cR]);
    row.Zandaka = Money(f[cZandaka]);
    row.Aitekamoku = Text(f[cAite]);
    row.AiteCode = Text(f[cAiteCode]);
    row.Bhojokamoku = Text(f[cBhojo]);
    row.Flg = Int(f[cFlg]);
    row.SubNo = Int(f[cSubNo]);
    row.Bumonmei = Text(f[cBumonmei]);
    row.Zei = Text(f[cZei]);
    row.FlgT = Int(f[cFlgT]);
    row.FlgU = Int(f[cFlgU]);
    rows.push_back(std::move(row));
  }
  table->Close();
  return rows;
}

}  // namespace app::reports
