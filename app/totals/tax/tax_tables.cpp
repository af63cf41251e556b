#include "app/totals/tax/tax_tables.h"

#include <algorithm>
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
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/cp932.h"

namespace app::totals::tax {

namespace {

using rtl::TCurrency;
using TAmount = std::optional<TCurrency>;

void Add(TAmount& cell, TCurrency value) { cell = cell.value_or(TCurrency()) + value; }

void Recreate(korval::TKORVALDatabase& work, const std::string& name,
              const std::vector<TSchemaColumn>& columns, const std::vector<std::string>& key) {
  std::string sql = "CREATE TABLE " + QuoteName(name) + " (";
  for (const TSchemaColumn& column : columns)
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  sql += "PRIMARY KEY (";
  for (size_t k = 0; k < key.size(); ++k) sql += (k > 0 ? ", " : "") + QuoteName(key[k]);
  sql +=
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
// They are scratch tables made anew by every run: the commit does not wait
// for the disk.
template <class Fill>
void InOneTransaction(TDM& dm, const std::vector<std::string>& tables, Fill fill) {
  korval::TKORVALDatabase& work = dm.Work();
  work.Open();
  const bool own = !work.InTransaction();
  if (own) work.StartTransaction(tables);
  try {
    fill();
    if (own) work.Commit(false);
  } catch (...) {
    if (own) work.Rollback();
    throw;
  }
}

// A scratch table of the run, held alone while it is filled: its records
// are written without taking and giving back a lock each.
std::unique_ptr<korval::TKORVALTable> OpenWork(TDM& dm, const char* name) {
  std::unique_ptr<korval::TKORVALTable> t = dm.NewTable(dm.Work(), name);
  t->SetExclusive(true);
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

// ---- the standard method's lists ----
//
// The classified sides ("WTBL9b") and the taxable sides ("WTBL9") are
// numbered in slip and line order, as they are met, and keyed in the order
// their list pages show them: by account, then slip number or date, then
// "SNo". The pages read the tables in key order, with no sort, and the rows
// are written in that order too, so that the key grows at its end instead
// of being reshuffled by every row.

// Texts as stored (CP932), one after another in one buffer.
class TStoredTexts {
public:
  struct TRef {
    size_t At = 0;
    uint32_t Size = 0;
  };
  TRef Add(const std::string& utf8) {
    const rtl::AnsiString stored = rtl::Utf8ToCp932(utf8);
    const TRef ref{FBytes.size(), uint32_t(stored.size())};
    FBytes += stored;
    return ref;
  }
  std::string_view operator[](TRef ref) const {
    return std::string_view(FBytes).substr(ref.At, ref.Size);
  }

private:
  std::string FBytes;
};

// A text field set from stored bytes; empty sets it null.
class TStoredTextField {
public:
  explicit TStoredTextField(fw::TField* field)
      : FField(field), FText(dynamic_cast<fw::TStringField*>(field)) {}
  void Set(std::string_view stored) const {
    if (stored.empty()) {
      FField->Clear();
    } else if (FText != nullptr) {
      FText->SetAsAnsi(stored);
    } else {
      FField->SetAsString(rtl::Cp932ToUtf8(stored));
    }
  }

private:
  fw::TField* FField;
  fw::TStringField* FText;
};

// What a list row takes from its line.
struct TListLine {
  rtl::TDateTime Date = 0;
  double Factor = 0;          // "zeikubun" of a credit side
  TStoredTexts::TRef SlipNo;  // "denpyoNo"
  TStoredTexts::TRef Tekiyo;  // "tekiyo": both descriptions, cut to the field
};

// An account as the list rows show it (texts as stored), with its place in
// the order of "code" (no code first, then by the stored bytes).
struct TListAccount {
  std::string Code;
  std::string Name20, Name40;  // the name cut to "kamoku" of each table
  int32_t FlgC = 0;
  size_t Rank = 0;
};

// A row of "WTBL9b" ("SNo" is its place in the list + 1): the side's
// signed amount and where its class (as posted, class 5 as 6) puts it.
struct TDetailRow {
  uint32_t Line = 0;
  uint32_t Account = 0;
  TCurrency Signed;
  int32_t Kubun = 0;    // the class as a number
  int8_t Column = -1;   // "kin0" … "kin9", or none
  int8_t OldRate = -1;  // "kin11" or "kin12", or none
  bool Debit = true;
};

TDetailRow DetailRow(uint32_t line, uint32_t account, const TTaxSide& side, const std::string& c) {
  TDetailRow row;
  row.Line = line;
  row.Account = account;
  row.Signed = side.Signed();
  row.Debit = side.Debit;
  TTaxSide probe;
  probe.Class = c;
  row.Kubun = probe.ClassNumber();
  if (row.Kubun >= 0 && row.Kubun < 10) row.Column = int8_t(row.Kubun);
  if (c == "11") row.OldRate = 11;
  if (c == "12") row.OldRate = 12;
  return row;
}

// A row of "WTBL9": the side's amount in "kin2" or "kin5" (or neither) and
// its tax in "kin3" or "kin4".
struct TTaxedRow {
  uint32_t Line = 0;
  uint32_t Account = 0;
  TCurrency Amount, Tax;
  uint8_t AmountColumn = 0;  // 2, 5 or none (0)
  uint8_t TaxColumn = 3;     // 3 or 4
};

class TListAccounts {
public:
  uint32_t Of(const TTaxSide& side) {
    const auto [it, added] = FByCode.try_emplace(side.Code, uint32_t(FAccounts.size()));
    if (added) {
      TListAccount& account = FAccounts.emplace_back();
      account.Code = rtl::Utf8ToCp932(side.Code);
      account.Name20 = rtl::Utf8ToCp932(CutTo(side.Name, 20));
      account.Name40 = rtl::Utf8ToCp932(CutTo(side.Name, 40));
      account.FlgC = side.FlgC;
    }
    return it->second;
  }

  // Ranks the accounts by "code" as the table's index orders it.
  void Rank() {
    std::vector<std::pair<std::string_view, uint32_t>> keys;
    keys.reserve(FAccounts.size());
    for (uint32_t k = 0; k < FAccounts.size(); ++k) keys.emplace_back(FAccounts[k].Code, k);
    // An empty code is stored as null, which comes first, as "" does.
    std::sort(keys.begin(), keys.end());
    for (size_t r = 0; r < keys.size(); ++r) FAccounts[keys[r].second].Rank = r;
  }

  const TListAccount& operator[](uint32_t k) const { return FAccounts[k]; }

private:
  std::map<std::string, uint32_t> FByCode;
  std::vector<TListAccount> FAccounts;
};

// Row numbers in the order of their keys, ties in numbering order.
std::vector<uint32_t> ListOrder(std::vector<std::pair<uint64_t, uint32_t>> keyed) {
  std::sort(keyed.begin(), keyed.end());
  std::vector<uint32_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, row] : keyed) order.push_back(row);
  return order;
}

// The fields of a table, looked up once.
template <size_t N>
std::array<fw::TField*, N> Fields(korval::TKORVALTable& t,
                                  const std::array<const char*, N>& names) {
  std::array<fw::TField*, N> fields{};
  for (size_t k = 0; k < N; ++k) fields[k] = t.FieldByName(names[k]);
  return fields;
}

// Counts the list rows written and tells the caller now and then.
class TRowsWritten {
public:
  TRowsWritten(size_t total, const TStandardLists::TProgress& progress)
      : FTotal(int32_t(std::min<size_t>(total, INT32_MAX))), FProgress(progress) {}
  void Step() {
    ++FDone;
    if (FProgress && FDone % STEP == 0) FProgress(std::min(FDone, FTotal), FTotal);
  }
  void Done() const {
    if (FProgress) FProgress(FTotal, FTotal);
  }

private:
  static constexpr int32_t STEP = 4096;
  int32_t FTotal;
  int32_t FDone = 0;
  const TStandardLists::TProgress& FProgress;
};

void WriteDetailRows(TDM& dm, const std::vector<TListLine>& lines, const TStoredTexts& texts,
                     const TListAccounts& accounts, const std::vector<TDetailRow>& rows,
                     TRowsWritten& written) {
  // Lines ranked by their slip number as text ("100000-01" before
  // "99999-01"); equal numbers keep their order.
  std::vector<uint32_t> bySlip(lines.size());
  for (uint32_t k = 0; k < bySlip.size(); ++k) bySlip[k] = k;
  std::stable_sort(bySlip.begin(), bySlip.end(), [&](uint32_t a, uint32_t b) {
    return texts[lines[a].SlipNo] < texts[lines[b].SlipNo];
  });
  std::vector<uint32_t> lineRank(lines.size());
  for (uint32_t r = 0; r < bySlip.size(); ++r) lineRank[bySlip[r]] = r;
  std::vector<std::pair<uint64_t, uint32_t>> keyed(rows.size());
  for (uint32_t k = 0; k < rows.size(); ++k) {
    keyed[k] = {uint64_t(accounts[rows[k].Account].Rank) << 32 | lineRank[rows[k].Line], k};
  }
  const std::vector<uint32_t> order = ListOrder(std::move(keyed));
  auto t = OpenWork(dm, "WTBL9b");
  enum { SNO, HIZUKE, DENPYO, CODE, KAMOKU, KUBUN, FLGC, KIN, TEKIYO, ZEIKUBUN, KIN0 };
  const auto f =
      Fields<23>(*t, {"SNo",    "hizuke",   "denpyoNo", "code", "kamoku", "kubun", "flgC", "kin",
                      "tekiyo", "zeikubun", "kin0",     "kin1", "kin2",   "kin3",  "kin4", "kin5",
                      "kin6",   "kin7",     "kin8",     "kin9", "kin10",  "kin11", "kin12"});
  const TStoredTextField denpyoNo(f[DENPYO]), code(f[CODE]), kamoku(f[KAMOKU]), tekiyo(f[TEKIYO]);
  for (const uint32_t k : order) {
    const TDetailRow& row = rows[k];
    const TListLine& line = lines[row.Line];
    const TListAccount& account = accounts[row.Account];
    t->Append();
    f[SNO]->SetAsInteger(int32_t(k + 1));
    f[HIZUKE]->SetAsDateTime(line.Date);
    denpyoNo.Set(texts[line.SlipNo]);
    code.Set(account.Code);
    kamoku.Set(account.Name20);
    f[KUBUN]->SetAsInteger(row.Kubun);
    f[FLGC]->SetAsInteger(account.FlgC);
    f[KIN]->SetAsCurrency(row.Signed);
    if (row.Column >= 0) f[KIN0 + row.Column]->SetAsCurrency(row.Signed);
    if (row.OldRate >= 0) f[KIN0 + row.OldRate]->SetAsCurrency(row.Signed);
    tekiyo.Set(texts[line.Tekiyo]);
    if (!row.Debit) f[ZEIKUBUN]->SetAsFloat(line.Factor);
    t->Post();
    written.Step();
  }
}

void WriteTaxedRows(TDM& dm, const std::vector<TListLine>& lines, const TStoredTexts& texts,
                    const TListAccounts& accounts, const std::vector<TTaxedRow>& rows,
                    TRowsWritten& written) {
  // A stored date is a whole day number.
  std::vector<std::pair<uint64_t, uint32_t>> keyed(rows.size());
  for (uint32_t k = 0; k < rows.size(); ++k) {
    const int64_t day = int64_t(lines[rows[k].Line].Date) + (int64_t(1) << 31);
    keyed[k] = {uint64_t(accounts[rows[k].Account].Rank) << 32 | uint64_t(day), k};
  }
  const std::vector<uint32_t> order = ListOrder(std::move(keyed));
  auto t = OpenWork(dm, "WTBL9");
  enum { SNO, HIZUKE, CODE, KAMOKU, KIN2, KIN3, KIN4, KIN5, TEKIYO };
  const auto f =
      Fields<9>(*t, {"SNo", "hizuke", "code", "kamoku", "kin2", "kin3", "kin4", "kin5", "tekiyo"});
  const TStoredTextField code(f[CODE]), kamoku(f[KAMOKU]), tekiyo(f[TEKIYO]);
  for (const uint32_t k : order) {
    const TTaxedRow& row = rows[k];
    const TListLine& line = lines[row.Line];
    const TListAccount& account = accounts[row.Account];
    t->Append();
    f[SNO]->SetAsInteger(int32_t(k + 1));
    f[HIZUKE]->SetAsDateTime(line.Date);
    code.Set(account.Code);
    kamoku.Set(account.Name40);
    if (row.AmountColumn != 0) f[KIN2 + row.AmountColumn - 2]->SetAsCurrency(row.Amount);
    f[KIN2 + row.TaxColumn - 2]->SetAsCurrency(row.Tax);
    tekiyo.Set(texts[line.Tekiyo]);
    t->Post();
    written.Step();
  }
}

}  // namespace

// What the two lists are written from: the lines that have a row in either,
// their accounts and the rows, in numbering order.
struct TStandardLists::TRows {
  std::vector<TListLine> Lines;
  TStoredTexts Texts;
  TListAccounts Accounts;
  std::vector<TDetailRow> Details;
  std::vector<TTaxedRow> Taxed;
};

TStandardLists::TStandardLists() = default;
TStandardLists::TStandardLists(std::unique_ptr<TRows> rows) : FRows(std::move(rows)) {}
TStandardLists::TStandardLists(TStandardLists&&) noexcept = default;
TStandardLists& TStandardLists::operator=(TStandardLists&&) noexcept = default;
TStandardLists::~TStandardLists() = default;

void TStandardLists::Fill(TDM& dm, const TProgress& progress) {
  if (!FRows) return;
  const TRows& rows = *FRows;
  TRowsWritten written(rows.Details.size() + rows.Taxed.size(), progress);
  // A failed fill leaves both tables empty (rolled back) and the rows owed.
  InOneTransaction(dm, {"WTBL9b", "WTBL9"}, [&] {
    WriteDetailRows(dm, rows.Lines, rows.Texts, rows.Accounts, rows.Details, written);
    WriteTaxedRows(dm, rows.Lines, rows.Texts, rows.Accounts, rows.Taxed, written);
  });
  FRows.reset();
  written.Done();
}

TStandardLists BuildStandardAccounts(TDM& dm, rtl::TDateTime from, rtl::TDateTime to) {
  korval::TKORVALDatabase& work = dm.Work();
  std::vector<TSchemaColumn> perAccount = Money(
      {{"code", 'V', 5}, {"flgC", 'I', 0}, {"kamoku", 'V', 40}, {"flgF", 'I', 0}, {"kin", 'M', 0}},
      "kin", 13);
  perAccount.push_back({"kubun", 'I', 0});
  Recreate(work, "WTBL9a", perAccount, {"code"});
  Recreate(work, "WTBL9b",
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
           {"code", "denpyoNo", "SNo"});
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
           {"code", "hizuke", "SNo"});

  auto kept = std::make_unique<TStandardLists::TRows>();
  std::vector<TListLine>& lines = kept->Lines;
  TStoredTexts& texts = kept->Texts;
  TListAccounts& accounts = kept->Accounts;
  std::vector<TDetailRow>& details = kept->Details;
  std::vector<TTaxedRow>& taxed = kept->Taxed;
  InOneTransaction(dm, {"WTBL9a"}, [&] {
    std::map<std::string, TAccountRow> perAccountRows;
    {
      // Room for every line of the work journal, taken only as it is used:
      // growing the lists step by step would fill fresh memory twice over.
      std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Work(), "denpyou1");
      journal->SetReadOnly(true);
      journal->Open();
      const size_t count = size_t(std::max(journal->RecordCount(), 0));
      lines.reserve(count);
      details.reserve(2 * count);
      taxed.reserve(2 * count);
    }
    ForEachTaxLine(dm, from, to, [&](const TTaxLine& line) {
      // Per account.
      for (const TTaxSide& side : line.Sides) {
        if (!side.Found || side.FlgB <= 0) continue;
        const std::string c = Mapped(side.Class);
        TAccountRow& row = perAccountRows[side.Code];
        row.FlgC = side.FlgC;
        row.Name = side.Name;
        if (side.Debit) row.Kubun = ClassValue(c);
        if (!c.empty()) {
          AddToClass(row.Kins, row.Kin, c, side.Signed());
          if (!row.FlgF) row.FlgF = ClassValue(side.Class);
        }
      }
      const TTaxRates rates = TaxRatesOn(line.Date);
      const uint32_t lineNo = uint32_t(lines.size());
      bool listed = false;
      // Per classified side.
      for (const TTaxSide& side : line.Sides) {
        const std::string c = Mapped(side.Class);
        if (c.empty()) continue;
        listed = true;
        details.push_back(DetailRow(lineNo, accounts.Of(side), side, c));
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
        listed = true;
        const TTaxSide& side = line.Sides[k];
        const TCurrency tax = TaxContained(side.Amount, factor);
        // Amount and tax carry the side's sign for its account.
        const bool own = side.Debit ? side.FlgC == 0 : side.FlgC == 1;
        TTaxedRow& row = taxed.emplace_back();
        row.Line = lineNo;
        row.Account = accounts.Of(side);
        row.Amount = side.Signed();
        if (written[k] == 1) row.AmountColumn = 2;
        if (written[k] == 11) row.AmountColumn = 5;
        row.Tax = own ? tax : -tax;
        row.TaxColumn = side.FlgC == 1 ? 4 : 3;
      }
      if (!listed) return;
      TListLine& listLine = lines.emplace_back();
      listLine.Date = line.Date;
      listLine.SlipNo = texts.Add(SlipNumberText(line.SNo, line.SubNo));
      listLine.Tekiyo = texts.Add(CutTo(Tekiyo(line), 80));
      listLine.Factor = rates.ZeiKomiRitu.AsDouble();
    });
    accounts.Rank();
    WriteAccountRows(dm, perAccountRows);
  });
  return TStandardLists(std::move(kept));
}

void BuildStandardTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to) {
  BuildStandardAccounts(dm, from, to).Fill(dm);
}

void BuildSimplifiedTables(TDM& dm, rtl::TDateTime from, rtl::TDateTime to) {
  korval::TKORVALDatabase& work = dm.Work();
  Recreate(work, "WTBL9", Money({{"code", 'V', 5}, {"kamoku", 'V', 40}, {"kin", 'M', 0}}, "kin", 6),
           {"code"});
  Recreate(work, "WTBL9b",
           {{"SNo", 'I', 0},
            {"code", 'V', 5},
            {"kamoku", 'V', 40},
            {"FlgS", 'V', 5},
            {"tekiyo", 'V', 60},
            {"kin", 'M', 0},
            {"hizuke", 'D', 0}},
           {"SNo"});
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
