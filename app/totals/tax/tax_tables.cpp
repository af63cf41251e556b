#include "app/totals/tax/tax_tables.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/totals/tax/tax_journal.h"
#include "app/totals/tax/tax_sheet.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"

namespace app::totals::tax {

namespace {

using rtl::TCurrency;
using TAmount = std::optional<TCurrency>;

void Add(TAmount& cell, TCurrency value) { cell = cell.value_or(TCurrency()) + value; }

void Recreate(korval::TKORVALDatabase& work, const std::string& name,
              const std::vector<TSchemaColumn>& columns, const std::string& key) {
  std::string sql = "CREATE TABLE " + QuoteName(name) + " (";
  for (const TSchemaColumn& column : columns)
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  sql += "PRIMARY KEY (" + QuoteName(key) +
         ") COMPRESS NONE INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 LOCALE CODE 0 USER MAJOR "
         "VERSION 1)";
  work.Execute("DROP TABLE IF EXISTS " + QuoteName(name));
  work.Execute(sql);
}

std::vector<TSchemaColumn> Money(std::vector<TSchemaColumn> columns, const char* prefix, int last) {
  for (int k = 0; k <= last; ++k) columns.push_back({prefix + std::to_string(k), 'M', 0});
  return columns;
}

// At most `bytes` CP932 bytes of the text, never half a character.
std::string CutTo(const std::string& utf8, size_t bytes) {
  // No character takes more bytes in CP932 than in UTF-8.
  if (utf8.size() <= bytes) return utf8;
  rtl::AnsiString cp932;
  if (!rtl::TryUtf8ToCp932(utf8, cp932)) return utf8;
  if (cp932.size() <= bytes) return utf8;
  return rtl::Cp932ToUtf8(std::string_view(cp932).substr(0, rtl::LeftBytesMbcs(cp932, bytes)));
}

void SetText(korval::TKORVALTable& t, const char* field, const std::string& text) {
  if (text.empty()) {
    t.FieldByName(field)->Clear();
  } else {
    t.FieldByName(field)->SetAsString(text);
  }
}

void SetAmount(korval::TKORVALTable& t, const std::string& field, const TAmount& value) {
  if (value) t.FieldByName(field)->SetAsCurrency(*value);
}

std::string Tekiyo(const TTaxLine& line) { return line.Tekiyou1 + " " + line.Tekiyou2; }

// Fills `tables` of the work folder in one transaction through `fill`.
template <class Fill>
void InOneTransaction(TDM& dm, const std::vector<std::string>& tables, Fill fill) {
  korval::TKORVALDatabase& work = dm.Work();
  work.Open();
  const bool own = !work.InTransaction();
  if (own) work.StartTransaction(tables);
  try {
    fill();
    if (own) work.Commit();
  } catch (...) {
    if (own) work.Rollback();
    throw;
  }
}

std::unique_ptr<korval::TKORVALTable> OpenWork(TDM& dm, const char* name) {
  std::unique_ptr<korval::TKORVALTable> t = dm.NewTable(dm.Work(), name);
  t->Open();
  return t;
}

// ---- standard method ----

struct TAccountRow {
  int32_t FlgC = 0;
  std::string Name;
  std::optional<int32_t> FlgF, Kubun;
  TAmount Kin;
  std::array<TAmount, 14> Kins;
};

// The class as posted: "5" counts as "6".
std::string Mapped(const std::string& c) { return c == "5" ? std::string("6") : c; }

std::optional<int32_t> ClassValue(const std::string& c) {
  if (c.empty()) return std::nullopt;
  TTaxSide probe;
  probe.Class = c;
  return probe.ClassNumber();
}

// Adds s to the class column of `kins` and to `kin`.
void AddToClass(std::array<TAmount, 14>& kins, TAmount& kin, const std::string& c, TCurrency s) {
  TTaxSide probe;
  probe.Class = c;
  const int32_t n = probe.ClassNumber();
  if (n >= 0 && n < 10) Add(kins[size_t(n)], s);
  Add(kin, s);
  if (c == "11") Add(kins[11], s);
  if (c == "12") Add(kins[12], s);
}

void WriteAccountRows(TDM& dm, const std::map<std::string, TAccountRow>& rows) {
  auto t = OpenWork(dm, "WTBL9a");
  for (const auto& [code, row] : rows) {
    t->Append();
    t->FieldByName("code")->SetAsString(code);
    t->FieldByName("flgC")->SetAsInteger(row.FlgC);
    SetText(*t, "kamoku", row.Name);
    if (row.FlgF) t->FieldByName("flgF")->SetAsInteger(*row.FlgF);
    SetAmount(*t, "kin", row.Kin);
    for (size_t k = 0; k < row.Kins.size(); ++k)
      SetAmount(*t, "kin" + std::to_string(k), row.Kins[k]);
    if (row.Kubun) t->FieldByName("kubun")->SetAsInteger(*row.Kubun);
    t->Post();
  }
}

}  // namespace

void BuildStandardTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to) {
  korval::TKORVALDatabase& work = dm.Work();
  std::vector<TSchemaColumn> perAccount = Money(
      {{"code", 'V', 5}, {"flgC", 'I', 0}, {"kamoku", 'V', 40}, {"flgF", 'I', 0}, {"kin", 'M', 0}},
      "kin", 13);
  perAccount.push_back({"kubun", 'I', 0});
  Recreate(work, "WTBL9a", perAccount, "code");
  Recreate(
      work, "WTBL9b",
      [] {
        auto c = Money({{"SNo", 'I', 0},
                        {"denpyoNo", 'V', SLIP_NUMBER_WIDTH},
                        {"code", 'V', 5},
                        {"kamoku", 'V', 20},
                        {"flgC", 'I', 0},
                        {"flgB", 'I', 0},
                        {"tekiyo", 'V', 80},
                        {"kin", 'M', 0}},
                       "kin", 12);
        c.push_back({"hizuke", 'D', 0});
        c.push_back({"kubun", 'I', 0});
        c.push_back({"zeikubun", 'F', 0});
        return c;
      }(),
      "SNo");
  Recreate(work, "WTBL9",
           {{"SNo", 'I', 0},
            {"code", 'V', 5},
            {"kamoku", 'V', 40},
            {"tekiyo", 'V', 80},
            {"kin1", 'M', 0},
            {"kin2", 'M', 0},
            {"kin3", 'M', 0},
            {"kin4", 'M', 0},
            {"kin5", 'M', 0},
            {"hizuke", 'D', 0},
            {"kubun", 'I', 0}},
           "SNo");

  InOneTransaction(dm, {"WTBL9a", "WTBL9b", "WTBL9"}, [&] {
    std::map<std::string, TAccountRow> accounts;
    auto details = OpenWork(dm, "WTBL9b");
    auto taxed = OpenWork(dm, "WTBL9");
    // The class columns of a detail row, looked up once.
    std::array<fw::TField*, 13> detailKins{};
    for (size_t k = 0; k < detailKins.size(); ++k) {
      detailKins[k] = details->FieldByName("kin" + std::to_string(k));
    }
    int32_t detailNo = 0, taxedNo = 0;
    ForEachTaxLine(dm, from, to, [&](const TTaxLine& line) {
      // Per account.
      for (const TTaxSide& side : line.Sides) {
        if (!side.Found || side.FlgB <= 0) continue;
        const std::string c = Mapped(side.Class);
        TAccountRow& row = accounts[side.Code];
        row.FlgC = side.FlgC;
        row.Name = side.Name;
        if (side.Debit) row.Kubun = ClassValue(c);
        if (!c.empty()) {
          AddToClass(row.Kins, row.Kin, c, side.Signed());
          if (!row.FlgF) row.FlgF = ClassValue(side.Class);
        }
      }
      // Per classified side.
      const TTaxRates rates = TaxRatesOn(line.Date);
      for (const TTaxSide& side : line.Sides) {
        const std::string c = Mapped(side.Class);
        if (c.empty()) continue;
        std::array<TAmount, 14> kins;
        TAmount kin;
        AddToClass(kins, kin, c, side.Signed());
        details->Append();
        details->FieldByName("SNo")->SetAsInteger(++detailNo);
        details->FieldByName("hizuke")->SetAsDateTime(line.Date);
        details->FieldByName("denpyoNo")->SetAsString(SlipNumberText(line.SNo, line.SubNo));
        SetText(*details, "code", side.Code);
        SetText(*details, "kamoku", CutTo(side.Name, 20));
        if (const auto k = ClassValue(c)) details->FieldByName("kubun")->SetAsInteger(*k);
        details->FieldByName("flgC")->SetAsInteger(side.FlgC);
        SetAmount(*details, "kin", kin);
        for (size_t k = 0; k < detailKins.size(); ++k) {
          if (kins[k]) detailKins[k]->SetAsCurrency(*kins[k]);
        }
        SetText(*details, "tekiyo", CutTo(Tekiyo(line), 80));
        if (!side.Debit) details->FieldByName("zeikubun")->SetAsFloat(rates.ZeiKomiRitu.AsDouble());
        details->Post();
      }
      // Taxable sides with the tax they contain.
      TFraction factor = rates.ZeiKomiRitu;
      std::array<int32_t, 2> written{}, now{};
      for (size_t k = 0; k < 2; ++k) {
        written[k] = line.Sides[k].ClassNumber();
        now[k] = written[k] == 11 ? 1 : written[k];
        if (written[k] == 11) factor = OldTaxRates().ZeiKomiRitu;
      }
      for (size_t k = 0; k < 2; ++k) {
        if (now[k] == 2) now[k] = 1;
        if (now[k] != 1) continue;
        const TTaxSide& side = line.Sides[k];
        const TCurrency tax = TaxContained(side.Amount, factor);
        // Amount and tax carry the side's sign for its account.
        const bool own = side.Debit ? side.FlgC == 0 : side.FlgC == 1;
        TAmount kin2, kin3, kin4, kin5;
        if (written[k] == 1) Add(kin2, side.Signed());
        if (written[k] == 11) Add(kin5, side.Signed());
        Add(side.FlgC == 1 ? kin4 : kin3, own ? tax : -tax);
        taxed->Append();
        taxed->FieldByName("SNo")->SetAsInteger(++taxedNo);
        taxed->FieldByName("hizuke")->SetAsDateTime(line.Date);
        SetText(*taxed, "code", side.Code);
        SetText(*taxed, "kamoku", CutTo(side.Name, 40));
        SetAmount(*taxed, "kin2", kin2);
        SetAmount(*taxed, "kin3", kin3);
        SetAmount(*taxed, "kin4", kin4);
        SetAmount(*taxed, "kin5", kin5);
        SetText(*taxed, "tekiyo", CutTo(Tekiyo(line), 80));
        taxed->Post();
      }
    });
    WriteAccountRows(dm, accounts);
  });
}

void BuildSimplifiedTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to) {
  korval::TKORVALDatabase& work = dm.Work();
  Recreate(work, "WTBL9", Money({{"code", 'V', 5}, {"kamoku", 'V', 40}, {"kin", 'M', 0}}, "kin", 6),
           "code");
  Recreate(work, "WTBL9b",
           {{"SNo", 'I', 0},
            {"code", 'V', 5},
            {"kamoku", 'V', 40},
            {"FlgS", 'V', 5},
            {"tekiyo", 'V', 60},
            {"kin", 'M', 0},
            {"hizuke", 'D', 0}},
           "SNo");
  InOneTransaction(dm, {"WTBL9", "WTBL9b"}, [&] {
    struct TRow {
      std::string Name;
      std::array<TAmount, 7> Kins;
    };
    std::map<std::string, TRow> accounts;
    auto details = OpenWork(dm, "WTBL9b");
    int32_t detailNo = 0;
    ForEachTaxLine(dm, from, to, [&](const TTaxLine& line) {
      for (const TTaxSide& side : line.Sides) {
        if (!side.Class.empty() && !side.Code.empty()) {
          TRow& row = accounts[side.Code];
          row.Name = side.Name;
          if (side.Class.size() == 1 && side.Class[0] >= '0' && side.Class[0] <= '6') {
            Add(row.Kins[size_t(side.Class[0] - '0')], side.Signed());
          }
        }
        if (!side.FlgF.empty()) {
          details->Append();
          details->FieldByName("SNo")->SetAsInteger(++detailNo);
          details->FieldByName("hizuke")->SetAsDateTime(line.Date);
          SetText(*details, "code", side.Code);
          SetText(*details, "kamoku", CutTo(side.Name, 40));
          SetText(*details, "tekiyo", CutTo(line.Tekiyou1, 60));
          SetText(*details, "FlgS", side.Class);
          details->FieldByName("kin")->SetAsCurrency(side.Signed());
          details->Post();
        }
      }
    });
    auto t = OpenWork(dm, "WTBL9");
    for (const auto& [code, row] : accounts) {
      t->Append();
      t->FieldByName("code")->SetAsString(code);
      SetText(*t, "kamoku", row.Name);
      for (size_t k = 0; k < row.Kins.size(); ++k)
        SetAmount(*t, "kin" + std::to_string(k), row.Kins[k]);
      t->Post();
    }
  });
}

}  // namespace app::totals::tax
