/*
 * Turns the working tables of a tax period into the statement's grids, calculation sheet and print
 * texts. FormShow reads the period and its rates, opens the pages, sums the account table and then
 * calculates, each step feeding the later ones. The calculation hands the sums, the rates and the
 * chosen method to ComputeTaxSheet, and its result is rendered at once into three maps keyed by
 * field or memo name. A change of method starts again from the sums held in memory. The two list
 * pages can stay closed until PreparePage has their tables written.
 */
#include "app/reports/tax/tax_statement.h"

#include "app/shell/data_module.h"
#include "app/totals/tax/tax_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/string_format.h"

namespace app::reports::tax {

namespace {

using rtl::TCurrency;
using totals::tax::ComputeTaxSheet;
using totals::tax::TaxRatesOn;

constexpr const char* MONEY_FORMAT = "#,#";
constexpr const char* DATE_FORMAT = "yy/mm/dd";

// The account pages are queries. The lists read their whole table in key
// order, which the build made the order of "code", "DenpyoNo" and of
// "code", "hizuke": a sorted copy of every side would cost more than the
// build itself.
const char* const PAGE_SQL[Tsyohizei_fm::PageCount] = {
    "Select * From WTBL9a where FlgC=1 and FlgF is not null Order By code",
    "Select * From WTBL9a where FlgC=0 and FlgF is not null Order By code",
    nullptr,
    nullptr,
    nullptr,
};
const char* const LIST_TABLES[Tsyohizei_fm::PageCount] = {nullptr, nullptr, nullptr, "WTBL9b",
                                                          "WTBL9"};

// Field must match the dataset's column name, as OpenPage looks the fields up by it; a name that
// is not found is simply left unformatted.
const std::vector<TTaxColumn> CREDIT_COLUMNS = {
    {"code", "コード", 56, false},
    {"kamoku", "科目名", 180, false},
    {"kin", "決済金額", 100, true},
    {"kin0", "0.非課税", 100, true},
    {"kin1", "1.課税", 100, true},
    {"kin2", "2.課税個別対応", 100, true},
    {"kin3", "3.特定（使途特定）", 130, true},
    {"kin4", "4.特定（不特定）", 120, true},
    {"kin5", "5.その他特定", 90, true},
    {"kin6", "課税対象外", 100, true},
    {"kin11", "旧課税", 90, true},
};
const std::vector<TTaxColumn> DEBIT_COLUMNS = {
    {"code", "コード", 56, false},     {"kamoku", "科目名", 180, false},
    {"kin", "決済金額", 100, true},    {"kin0", "0.非課税", 100, true},
    {"kin1", "1.課税", 100, true},     {"kin2", "2.課税個別対応", 100, true},
    {"kin6", "課税対象外", 100, true}, {"kin11", "旧課税", 90, true},
};
const std::vector<TTaxColumn> DETAIL_COLUMNS = {
    {"denpyoNo", "伝票番号", 84, false},
    {"hizuke", "日付", 70, false},
    {"kamoku", "科目名", 150, false},
    {"kin", "決済金額", 90, true},
    {"kin0", "0.非課税", 90, true},
    {"kin1", "1.課税", 90, true},
    {"kin2", "2.課税個別対応", 90, true},
    {"kin3", "3.特定収入（使途特定）", 150, true},
    {"kin4", "4.特定収入（不特定）", 140, true},
    {"kin5", "5.その他", 80, true},
    {"kin6", "対象外金額", 90, true},
    {"kin11", "5% 課税", 80, true},
    {"tekiyo", "摘要", 240, false},
};
// The kin fields mean something else here than in the other pages: kin1 is the taxable class in
// the account pages but the amount outside the tax in this list, and kin3 and kin4 hold tax paid
// and tax received.
const std::vector<TTaxColumn> TAXED_COLUMNS = {
    {"hizuke", "日付", 70, false},     {"code", "科目コード", 70, false},
    {"kamoku", "科目", 160, false},    {"kin1", "課税対象外", 100, true},
    {"kin2", "課税金額", 100, true},   {"kin3", "仮払消費税", 100, true},
    {"kin4", "仮受消費税", 100, true}, {"kin5", "5% 課税", 100, true},
    {"tekiyo", "摘要", 240, false},
};
// Columns returns a reference, so even the empty answer has to be an object that outlives the
// call.
const std::vector<TTaxColumn> NO_COLUMNS;

// Sum over no rows yields null in SQL, so a period without accounts of one nature comes out as
// zero amounts. A field that is not found counts as zero too.
TCurrency AmountOf(const fw::TField* field) {
  return field == nullptr || field->IsNull() ? TCurrency() : field->AsCurrency();
}

std::string Yen(TCurrency amount) { return rtl::Format("%.0f", {amount}); }
// Ratios are integers in hundredths of a per cent: 9512 becomes "95.12000".
std::string Percent(int32_t ratio) { return rtl::Format("%.5f", {double(ratio) / 100.0}); }

// Field names in the order of the sheet lines. FillTexts pairs them by position with its value and
// memo name arrays, so a change of order or length must be made in all of them: five entries for
// method A, nine for method B.
const char* const LINE_FIELDS_A[] = {"F11", "F12", "F13", "F14", "F15"};
const char* const LINE_FIELDS_B[] = {"E11",  "E12",  "E12a", "E12b", "E13",
                                     "E13a", "E13b", "E14",  "E15"};

}  // namespace

// Creates the datasets without opening them; FormShow or PreparePage does that. The lists object
// is only borrowed, so it must outlive this statement.
Tsyohizei_fm::Tsyohizei_fm(TDM& dm, fw::TMessageSink& sink, totals::tax::TStandardLists* lists)
    : FDM(dm), FSink(sink), FLists(lists) {
  for (int i = 0; i < PageCount; ++i) {
    if (PAGE_SQL[i] == nullptr) continue;
    auto query = std::make_unique<korval::TKORVALQuery>();
    query->SetSessionName(dm.Session().SessionName());
    query->SetDatabaseName(dm.Work().DatabaseName());
    query->SetSQL(PAGE_SQL[i]);
    FPages[size_t(i)] = std::move(query);
  }
  for (int i = 0; i < PageCount; ++i) {
    if (LIST_TABLES[i] == nullptr) continue;
    std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Work(), LIST_TABLES[i]);
    table->SetReadOnly(true);
    FPages[size_t(i)] = std::move(table);
  }
}

// Defined here and not in the header, where the dataset class is only forward-declared: destroying
// the unique_ptr members needs the complete type.
Tsyohizei_fm::~Tsyohizei_fm() = default;

// The index is not checked and must lie in 0 to 4. The statement keeps ownership of the dataset.
korval::TKORVALDBDataSet* Tsyohizei_fm::Page(int index) const {
  return FPages[size_t(index)].get();
}

const std::vector<TTaxColumn>& Tsyohizei_fm::Columns(int page) {
  switch (page) {
    case 0:
      return CREDIT_COLUMNS;
    case 1:
      return DEBIT_COLUMNS;
    case 3:
      return DETAIL_COLUMNS;
    case 4:
      return TAXED_COLUMNS;
    default:
      return NO_COLUMNS;
  }
}

// The head comes first because it sets the rates, and the base sums must be in place before Calc.
// The chosen method is not reset, so a statement shown again keeps it.
void Tsyohizei_fm::FormShow() {
  ReadHead();
  const bool owed = ListsOwed();
  for (int i = 0; i < PageCount; ++i) {
    if (owed && LIST_TABLES[i] != nullptr) {
      // Opened once written: the fill holds the tables alone.
      if (korval::TKORVALDBDataSet* page = Page(i)) page->Close();
      continue;
    }
    OpenPage(i);
  }
  ReadBase();
  Calc();
}

// Closing first makes a repeated call read the table afresh. The formats are set after each
// opening, by the class of the field found and not by the column's Amount flag; text fields match
// neither cast and keep their own display.
void Tsyohizei_fm::OpenPage(int index) {
  korval::TKORVALDBDataSet* page = Page(index);
  if (page == nullptr) return;
  page->Close();
  page->Open();
  for (const TTaxColumn& column : Columns(index)) {
    fw::TField* field = page->FindField(column.Field);
    if (auto* number = dynamic_cast<fw::TNumericField*>(field)) {
      number->SetDisplayFormat(MONEY_FORMAT);
    } else if (auto* date = dynamic_cast<fw::TDateTimeField*>(field)) {
      date->SetDisplayFormat(DATE_FORMAT);
    }
  }
}

// Without a lists object nothing is owed, so a true result also guarantees that FLists may be
// dereferenced.
bool Tsyohizei_fm::ListsOwed() const noexcept { return FLists != nullptr && FLists->Owed(); }

// One fill serves both lists, so asking for page 3 opens page 4 as well. Any other index, or lists
// that are no longer owed, returns at once and leaves open pages as they are.
void Tsyohizei_fm::PreparePage(int index, const TListProgress& progress) {
  if (index < 0 || index >= PageCount || LIST_TABLES[index] == nullptr || !ListsOwed()) return;
  FLists->Fill(FDM, progress);
  for (int i = 0; i < PageCount; ++i) {
    if (LIST_TABLES[i] != nullptr) OpenPage(i);
  }
}

// The datasets are closed but kept, so FormShow can open them again.
void Tsyohizei_fm::FormClose() {
  for (auto& page : FPages) {
    if (page) page->Close();
  }
}

void Tsyohizei_fm::SetMethod(int32_t index) {
  // Every value but 1 falls back to 0, which keeps FMethod a valid index into the two MethodItems.
  FMethod = index == 1 ? 1 : 0;
  Calc();
}

void Tsyohizei_fm::ReadHead() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->SetReadOnly(true);
  head->Open();
  // An empty head table, a missing field and a null value all give the date 0.
  const auto date = [&](const char* name) {
    const fw::TField* field = head->FindField(name);
    return head->IsEmpty() || field == nullptr || field->IsNull() ? rtl::TDateTime(0)
                                                                  : field->AsDateTime();
  };
  FFrom = date("自期日");
  FTo = date("至期日");
  // The rates depend on the first day alone; the end of the period has no influence on them.
  FRates = TaxRatesOn(FFrom);
}

// The class totals of the credit-nature and the debit-nature accounts.
void Tsyohizei_fm::ReadBase() {
  FBase = TTaxBase{};
  korval::TKORVALQuery totals;
  totals.SetSessionName(FDM.Session().SessionName());
  totals.SetDatabaseName(FDM.Work().DatabaseName());
  // One query object serves both passes, closed before its text and parameter are set anew. Unlike
  // the account pages, the sums do not filter on FlgF, so rows the grids leave out still count.
  for (const int flgC : {1, 0}) {
    totals.Close();
    totals.SetSQL(
        "Select Sum(kin)  kin, Sum(kin0) kin0, Sum(kin1) kin1, Sum(kin2) kin2, Sum(kin3) kin3, "
        "Sum(kin4) kin4, Sum(kin5) kin5, Sum(kin6) kin6, Sum(kin7) kin7, Sum(kin11) kin11, "
        "Sum(kin12) kin12 From WTBL9a where FlgC=:C");
    totals.ParamByName("C")->SetAsInteger(flgC);
    totals.Open();
    if (flgC == 1) {
      FBase.NonTaxableSales = AmountOf(totals.FindField("kin0"));
      FBase.TaxableSales = AmountOf(totals.FindField("kin1"));
      FBase.Individual = AmountOf(totals.FindField("kin2"));
      FBase.SpecifiedUse = AmountOf(totals.FindField("kin3"));
      FBase.UnspecifiedUse = AmountOf(totals.FindField("kin4"));
    } else {
      FBase.Purchases = AmountOf(totals.FindField("kin1"));
      FBase.PurchasesIndividual = AmountOf(totals.FindField("kin2"));
    }
  }
  totals.Close();
}

// Reads no table: FBase and FRates must already be filled. FillTexts has to follow the
// computation, since it renders FSheet.
void Tsyohizei_fm::Calc() {
  FSheet = ComputeTaxSheet(FBase, FRates, FMethod == 1 ? TTaxMethod::Individual : TTaxMethod::Lump);
  FillTexts();
}

void Tsyohizei_fm::FillTexts() {
  const TTaxBase& b = FBase;
  const TTaxSheet& s = FSheet;
  const bool methodB = FMethod == 1;
  // Emptying the maps is what blanks the panel of the other method: its names are not written
  // again, and lookups then return an empty text.
  FFields.clear();
  FCaptions.clear();
  FMemos.clear();
  // These sums feed E3 to E9 and the printed fractions. With 1,000 non-taxable, 9,000 net sales
  // and 100, 200 and 300 of the three special classes, sales is 10,000 and specific 600; E6 then
  // shows 10,600 and E9 10,300.
  const TCurrency sales = b.NonTaxableSales + s.NetSales;
  const TCurrency specific = b.Individual + b.SpecifiedUse + b.UnspecifiedUse;
  FFields = {{"aa0", Yen(b.NonTaxableSales)},
             {"aa1", Yen(b.TaxableSales)},
             {"aa1a", Yen(s.NetSales)},
             {"aa7", Yen(b.Individual)},
             {"aa3", Yen(b.SpecifiedUse)},
             {"aa4", Yen(b.UnspecifiedUse)},
             {"bb1", Yen(b.Purchases)},
             {"bb6", Yen(b.PurchasesIndividual)},
             {"E1", Percent(s.X)},
             {"E2", Yen(s.NetSales)},
             {"E3", Yen(sales)},
             {"E4", Percent(s.Y)},
             {"E5", Yen(specific)},
             {"E6", Yen(sales + specific)},
             {"E7", Percent(s.Z)},
             {"E8", Yen(b.UnspecifiedUse)},
             {"E9", Yen(sales + b.UnspecifiedUse)},
             {"F10", Yen(s.Base)},
             {"E21", Yen(s.L6)},
             {"E22", Yen(s.L7)},
             {"E23", Yen(s.L8)}};
  const std::string l1 = "①課税売上に係る税額";
  const std::string l4 = "④使途不特定の特定収入に係る仕入税額（調整割合）";
  const std::string l5 = "⑤控除仕入税額　②-③-④";
  if (!methodB) {
    const TCurrency lines[] = {s.L1, s.L2, s.L3, s.L4, s.L5};
    for (size_t k = 0; k < 5; ++k) FFields[LINE_FIELDS_A[k]] = Yen(lines[k]);
    FCaptions = {{"F11", l1},
                 {"F12", "②通常の控除仕入税額（一括比例）"},
                 {"F13", "③使途特定の特定収入に係る仕入税額（一括比例）"},
                 {"F14", l4},
                 {"F15", l5}};
  } else {
    const TCurrency lines[] = {s.L1, s.L2, s.L2a, s.L2b, s.L3, s.L3a, s.L3b, s.L4, s.L5};
    for (size_t k = 0; k < 9; ++k) FFields[LINE_FIELDS_B[k]] = Yen(lines[k]);
    FCaptions = {{"E11", l1},
                 {"E12", "②通常の控除仕入税額（個別対応）"},
                 {"E12a", "課税割合での配分の部分"},
                 {"E12b", "個別対応の部分"},
                 {"E13", "③使途特定の特定収入に係る仕入税額（個別対応）"},
                 {"E13a", "課税割合での配分の部分"},
                 {"E13b", "個別対応の部分"},
                 {"E14", l4},
                 {"E15", l5}};
  }
  FCaptions["E21"] = "⑥　消費税額①-⑤　100未満切捨て";
  FCaptions["E22"] = "⑦　地方消費税　⑥";
  FCaptions["E23"] = "⑧　消費税合計額　　⑥+⑦";

  // The print of the sheet.
  const auto amount = [](TCurrency v) { return rtl::Format("%15.0n円", {v}); };
  const auto line = [](TCurrency v) { return rtl::Format("%20.0n円", {v}); };
  const auto caption = [](const std::string& text) { return rtl::Format("%-50s", {text}); };
  const struct {
    const char* Name;
    const char* Caption;
    TCurrency Value;
  } base[] = {
      {"L0", "(0) 非課税売上", b.NonTaxableSales},       {"L1", "(1) 課税売上", b.TaxableSales},
      {"L7", "(2) 課税個別対応", b.Individual},          {"L3", "(3) 使途特定収入", b.SpecifiedUse},
      {"L4", "(4) 使途不特定収入", b.UnspecifiedUse},    {"Lb1", "(5) 課税仕入", b.Purchases},
      {"Lb6", "(6) 課税個別対応", b.PurchasesIndividual}};
  // Each row yields two memos, the caption under its name and the amount under the name plus "b":
  // "Lb1" and "Lb1b".
  for (const auto& row : base) {
    FMemos[row.Name] = row.Caption;
    FMemos[std::string(row.Name) + "b"] = amount(row.Value);
  }
  FMemos["L1c"] = rtl::Format("(1b)%15.0n円(税抜)", {s.NetSales});
  const struct {
    const char* Name;
    const char* Caption;
    int32_t Ratio;
    TCurrency Num, Den;
    const char* NumCaption;
    const char* DenCaption;
  } ratios[] = {
      {"Le1", "課税売上割合(X) ", s.X, s.NetSales, sales, "(1b)", "(0+1b)"},
      {"Le2", "特定収入割合(Y) ", s.Y, specific, sales + specific, "(2+3+4)", "(0+1b+2+3+4)"},
      {"Le3", "調整割合(Z) ", s.Z, b.UnspecifiedUse, sales + b.UnspecifiedUse, "(4)", "(0+1b+4)"},
  };
  // The percentage is the sheet's own ratio and is not recalculated from the two amounts printed
  // beside it, so Num and Den must stay in step with how ComputeTaxSheet forms it.
  for (const auto& r : ratios) {
    FMemos[r.Name] = r.Caption;
    FMemos[std::string(r.Name) + "b"] =
        rtl::Format("%10.2n = %15.0n / %15.0n * 100", {double(r.Ratio) / 100.0, r.Num, r.Den});
    FMemos[std::string(r.Name) + "c"] = rtl::Format("%25s   %15s", {r.NumCaption, r.DenCaption});
  }
  FMemos["houshiki"] = MethodItems[FMethod];
  FMemos["LF10"] = caption(BaseCaption);
  FMemos["LF10c"] = rtl::Format("%20.0n円", {s.Base});
  if (!methodB) {
    const char* const names[] = {"LF11", "LF12", "LF13", "LF14", "LF15"};
    const TCurrency lines[] = {s.L1, s.L2, s.L3, s.L4, s.L5};
    for (size_t k = 0; k < 5; ++k) {
      // The print takes its captions from the screen's map, so FCaptions must be filled before
      // this point.
      FMemos[names[k]] = caption(FCaptions[LINE_FIELDS_A[k]]);
      FMemos[std::string(names[k]) + "C"] = line(lines[k]);
    }
    // Method A has no sub-lines. Their memo names are still entered, with empty texts, so that
    // whoever goes through the map finds them and can blank them.
    for (const char* name :
         {"LF12a", "LF12b", "LF13a", "LF13b", "LF12ac", "LF12bc", "LF13ac", "LF13bc"}) {
      FMemos[name] = "";
    }
  } else {
    const char* const names[] = {"LF11",  "LF12",  "LF12a", "LF12b", "LF13",
                                 "LF13a", "LF13b", "LF14",  "LF15"};
    const TCurrency lines[] = {s.L1, s.L2, s.L2a, s.L2b, s.L3, s.L3a, s.L3b, s.L4, s.L5};
    for (size_t k = 0; k < 9; ++k) {
      FMemos[names[k]] = caption(FCaptions[LINE_FIELDS_B[k]]);
      FMemos[std::string(names[k]) + "c"] = line(lines[k]);
    }
  }
  const std::array<std::string, 4> formulas = FormulaCaptions();
  for (size_t k = 0; k < formulas.size(); ++k)
    FMemos["Formula" + std::to_string(k + 1)] = formulas[k];
  const TCurrency results[] = {s.L6, s.L7, s.L8};
  const char* const resultNames[] = {"LE21", "LE22", "LE23"};
  for (size_t k = 0; k < 3; ++k) {
    // The key is built from the position: k = 0 gives "E21", the caption for "LE21".
    FMemos[resultNames[k]] = caption(FCaptions["E2" + std::to_string(k + 1)]);
    FMemos[std::string(resultNames[k]) + "c"] = line(results[k]);
  }
}

// Uses find, which adds no entry; an unknown name and a field of the method not chosen both give
// an empty text.
std::string Tsyohizei_fm::FieldText(const std::string& name) const {
  const auto it = FFields.find(name);
  return it == FFields.end() ? std::string() : it->second;
}

std::string Tsyohizei_fm::LineCaption(const std::string& field) const {
  const auto it = FCaptions.find(field);
  return it == FCaptions.end() ? std::string() : it->second;
}

// Only the three ratio fields are ever tinted. E4 and E7 both follow YAbove: when it is false, E4
// turns grey while E7 goes without a tint.
TFieldTint Tsyohizei_fm::Tint(const std::string& name) const {
  if (name == "E1") return FSheet.XAsOne ? TFieldTint::Grey : TFieldTint::Yellow;
  if (name == "E4") return FSheet.YAbove ? TFieldTint::Yellow : TFieldTint::Grey;
  if (name == "E7") return FSheet.YAbove ? TFieldTint::Yellow : TFieldTint::None;
  return TFieldTint::None;
}

// The national rate needs its three decimals, as 0.078 would otherwise show as 0.08. The last
// formula contains no rate and is a fixed text.
std::array<std::string, 4> Tsyohizei_fm::FormulaCaptions() const {
  const double komi = FRates.ZeiKomiRitu.AsDouble();
  const double koku = FRates.KokuZeiRitu.AsDouble();
  return {rtl::Format("標準課税額 * %.3f", {koku}),
          rtl::Format("( 5 + 6 ) / %.2f * %.3f * [X]", {komi, koku}),
          rtl::Format("( 2 + 3 ) / %.2f * %.3f * [X]", {komi, koku}), "( ② - ③ ) * [Z]"};
}

// Opens the head table anew on each call, independently of FormShow, and gives an empty text for
// an empty table, a missing field or a null value.
std::string Tsyohizei_fm::HeadText(const char* field) const {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->SetReadOnly(true);
  head->Open();
  const fw::TField* f = head->FindField(field);
  return head->IsEmpty() || f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

// Both period texts use the dates kept by ReadHead, so they are meaningful only after FormShow.
std::string Tsyohizei_fm::StartText() const { return FDM.dspDate(FFrom, 1); }
std::string Tsyohizei_fm::EndText() const { return FDM.dspDate(FTo, 2); }

}  // namespace app::reports::tax
