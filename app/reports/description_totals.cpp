/*
 * Adds up one account's journal lines by the name at the start of their descriptions, and keeps
 * the single lines for a detail print. Build reads the journal once into memory and writes two
 * work tables: Wktbl4 with one row per name and WTBL with one row per line. FormShow rebuilds both
 * and then opens the queries over the totals. Print reads the opened list query and PrintLines
 * selects one name's lines from WTBL, so both need FormShow to have run for the current account
 * and period.
 */
#include "app/reports/description_totals.h"

#include <cmath>
#include <map>
#include <vector>

#include "app/reports/sub_account_totals.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

constexpr const char* FULLWIDTH_SLASH = "／";

struct TDescriptionRow {
  rtl::TCurrency Kurikoshi, Lkin, Rkin;
  int32_t Kensu = 0;
};

// One journal line seen from the account. An amount that does not apply stays unset and becomes a
// null in WTBL, not a zero.
struct TLineRow {
  int32_t ID = 0, SubID = 0;
  std::string Name, Tekimei, Aitekamoku;
  rtl::TDateTime Hizuke = 0;
  std::optional<rtl::TCurrency> Kurikoshi, Lkin, Rkin;
};

std::unique_ptr<korval::TKORVALQuery> WorkQuery(const TDM& dm, const char* sql) {
  auto query = std::make_unique<korval::TKORVALQuery>();
  query->SetSessionName(dm.Session().SessionName());
  query->SetDatabaseName(dm.Work().DatabaseName());
  query->SetSQL(sql);
  return query;
}

// The name is what stands before the first full-width slash: "家賃／4月分" gives "家賃". Text without a
// slash is the name as a whole, and text that starts with one gives an empty name.
std::string NameOf(const std::string& tekiyou1) {
  const size_t slash = tekiyou1.find(FULLWIDTH_SLASH);
  return slash == std::string::npos ? tekiyou1 : tekiyou1.substr(0, slash);
}

// An unset value leaves the field of the newly appended row untouched.
void SetMoney(fw::TField& field, const std::optional<rtl::TCurrency>& value) {
  if (value) field.SetAsCurrency(*value);
}

}  // namespace

// The queries are only set up here, as their table may not exist until Build has run. The order of
// the sums in the second one is the order in which FormShow fills FSums.
Tshisanhyou3::Tshisanhyou3(TDM& dm)
    : FDM(dm),
      FQuery1(WorkQuery(dm, "Select * From WKTBL4\n  Order By tekiyoumei")),
      FQuery2(WorkQuery(
          dm, "Select Sum(kurikoshi),  Sum(Lkin),  Sum(Rkin),  Sum(zandaka) From WKTBL4")) {}

Tshisanhyou3::~Tshisanhyou3() = default;

// Drops and recreates both tables, so nothing of an earlier account or period remains. A query
// must not be open on them at that time.
void Tshisanhyou3::Build() {
  korval::TKORVALDatabase& work = FDM.Work();
  work.Execute("DROP TABLE IF EXISTS \"Wktbl4\"");
  work.Execute(
      "CREATE TABLE \"Wktbl4\" (\"tekiyoumei\" VARCHAR(40), \"kurikoshi\" MONEY, \"Lkin\" MONEY, "
      "\"Rkin\" MONEY, \"zandaka\" MONEY, \"kensu\" INTEGER, PRIMARY KEY (\"tekiyoumei\"))");
  work.Execute("DROP TABLE IF EXISTS \"WTBL\"");
  work.Execute(
      "CREATE TABLE \"WTBL\" (\"SNo\" INTEGER, \"ID\" INTEGER, \"SubID\" INTEGER, \"tekimeiID\" "
      "VARCHAR(40), \"hizuke\" DATE, \"tekimei\" VARCHAR(40), \"aitekamoku\" VARCHAR(40), "
      "\"kurikoshi\" MONEY, \"Lkin\" MONEY, \"Rkin\" MONEY, PRIMARY KEY (\"SNo\"))");

  // The accounts' names and sides.
  std::map<std::string, std::pair<std::string, int32_t>> accounts;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(work, "kamoku");
    kamoku->Open();
    const fw::TField* code = kamoku->FieldByName("code");
    const fw::TField* name = kamoku->FieldByName("科目名");
    const fw::TField* side = kamoku->FieldByName("FlgC");
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      accounts[code->AsString()] = {name->AsString(), side->AsInteger()};
    }
  }
  const auto account = accounts.find(Shisanhyou3Code);
  // An account missing from the table is treated like one with side 0.
  const int32_t flgC = account == accounts.end() ? 0 : account->second.second;
  const auto nameOf = [&accounts](const std::string& code) {
    const auto it = accounts.find(code);
    return it == accounts.end() ? std::string() : it->second.first;
  };

  // With an empty "Head" all three dates stay 0, and ordinary dates then fall in neither range
  // below.
  rtl::TDateTime kisyu = 0, from = 0, to = 0;
  {
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(work, "Head");
    head->Open();
    if (!head->IsEmpty()) {
      head->First();
      // The dates lose their time of day here, as the journal's do below, so that the ranges
      // compare whole days and the last day counts in full.
      kisyu = std::floor(head->FieldByName("会計期首")->AsDateTime());
      from = std::floor(head->FieldByName("自期日")->AsDateTime());
      to = std::floor(head->FieldByName("至期日")->AsDateTime());
    }
  }

  std::map<std::string, TDescriptionRow> totals;
  std::vector<TLineRow> lines;
  {
    std::unique_ptr<korval::TKORVALTable> journal = FDM.NewTable(work, "denpyou1");
    journal->Open();
    const bool summary = FDM.State().BumonKind == 0;
    const fw::TField* sno = journal->FieldByName("SNo");
    const fw::TField* subNo = journal->FieldByName("Sub_No");
    const fw::TField* flgT = journal->FieldByName("FlgT");
    const fw::TField* hizuke = journal->FieldByName("hizuke");
    const fw::TField* tekiyou1 = journal->FieldByName("tekiyou1");
    const fw::TField* codes[2] = {journal->FieldByName("Lcode"), journal->FieldByName("Rcode")};
    const fw::TField* amounts[2] = {journal->FieldByName("Lkingaku"),
                                    journal->FieldByName("Rkingaku")};
    for (journal->First(); !journal->Eof(); journal->Next()) {
      // Together with the next test, this drops all rows numbered above 990000 from a summary. In
      // a department such rows count whenever "FlgT" is positive.
      if (summary && sno->AsInteger() > 990000 && flgT->AsInteger() != 0) continue;
      // Rows "FlgT" 0 hold a summary's sums of common-line shares, which are
      // counted under their departments: as in the period totals, they are
      // skipped, or a common line would count twice.
      if (flgT->AsInteger() <= 0) continue;
      // Each side is tested by itself: a line with the account on both sides adds to both amounts,
      // counts twice and is listed twice.
      for (int side = 0; side < 2; ++side) {
        if (codes[side]->AsString() != Shisanhyou3Code) continue;
        const std::string text = tekiyou1->AsString();
        TDescriptionRow& row = totals[NameOf(text)];
        const rtl::TCurrency amount =
            amounts[side]->IsNull() ? rtl::TCurrency() : amounts[side]->AsCurrency();
        const rtl::TDateTime date = std::floor(hizuke->AsDateTime());
        TLineRow line;
        // The period's first day belongs to the period, not to the carry-over. With a year from
        // 4/1 and a period of 6/1 to 6/30, 5/20 is carried over, while 6/1 and 6/30 go to the
        // period's columns.
        if (date >= kisyu && date < from) {
          // Before the period: on the account's own side.
          const bool against = (side == 0) == (flgC == 1);
          // An entry on the other side lowers the carry-over. For side 0, a debit of 1,000 and a
          // credit of 300 carry 700; for side 1 the same entries carry -700.
          line.Kurikoshi = against ? -amount : amount;
          row.Kurikoshi += *line.Kurikoshi;
        } else if (date >= from && date <= to) {
          (side == 0 ? row.Lkin : row.Rkin) += amount;
          (side == 0 ? line.Lkin : line.Rkin) = amount;
        }
        ++row.Kensu;
        // A line dated outside both ranges has no amount and is not listed, though its name
        // already has a row and a count by now.
        if (line.Kurikoshi || line.Lkin || line.Rkin) {
          line.ID = sno->AsInteger();
          line.SubID = subNo->AsInteger();
          line.Hizuke = hizuke->AsDateTime();
          line.Name = NameOf(text);
          line.Tekimei = text;
          // The name of the account on the opposite side; it stays blank if that code is unknown.
          line.Aitekamoku = nameOf(codes[1 - side]->AsString());
          lines.push_back(std::move(line));
        }
      }
    }
  }

  {
    std::unique_ptr<korval::TKORVALTable> wktbl4 = FDM.NewTable(work, "Wktbl4");
    wktbl4->Open();
    for (const auto& [name, row] : totals) {
      wktbl4->Append();
      wktbl4->FieldByName("tekiyoumei")->SetAsString(name);
      wktbl4->FieldByName("kurikoshi")->SetAsCurrency(row.Kurikoshi);
      wktbl4->FieldByName("Lkin")->SetAsCurrency(row.Lkin);
      wktbl4->FieldByName("Rkin")->SetAsCurrency(row.Rkin);
      // The balance grows on the account's own side. From a carry-over of 700, with 500 debit and
      // 200 credit, side 0 gives 1,000 and side 1 gives 400.
      wktbl4->FieldByName("zandaka")->SetAsCurrency(
          flgC == 1 ? row.Kurikoshi - row.Lkin + row.Rkin : row.Kurikoshi + row.Lkin - row.Rkin);
      wktbl4->FieldByName("kensu")->SetAsInteger(row.Kensu);
      wktbl4->Post();
    }
  }
  std::unique_ptr<korval::TKORVALTable> wtbl = FDM.NewTable(work, "WTBL");
  wtbl->Open();
  // Numbers the lines from 0 in the order the journal was read. PrintLines sorts by this number,
  // so it keeps that order.
  int32_t counter = 0;
  for (const TLineRow& line : lines) {
    wtbl->Append();
    wtbl->FieldByName("SNo")->SetAsInteger(counter++);
    wtbl->FieldByName("ID")->SetAsInteger(line.ID);
    wtbl->FieldByName("SubID")->SetAsInteger(line.SubID);
    wtbl->FieldByName("tekimeiID")->SetAsString(line.Name);
    wtbl->FieldByName("hizuke")->SetAsDateTime(line.Hizuke);
    wtbl->FieldByName("tekimei")->SetAsString(line.Tekimei);
    wtbl->FieldByName("aitekamoku")->SetAsString(line.Aitekamoku);
    SetMoney(*wtbl->FieldByName("kurikoshi"), line.Kurikoshi);
    SetMoney(*wtbl->FieldByName("Lkin"), line.Lkin);
    SetMoney(*wtbl->FieldByName("Rkin"), line.Rkin);
    wtbl->Post();
  }
  // The table is closed before the index is made. PrintLines looks its lines up by this column.
  wtbl->Close();
  work.Execute("CREATE INDEX \"tekimeiID\" ON \"WTBL\" (\"tekimeiID\")");
}

void Tshisanhyou3::FormShow() {
  // Both queries are closed before Build drops the table they read.
  FQuery1->Close();
  FQuery2->Close();
  Build();
  FQuery1->Open();
  for (const char* name : {"kurikoshi", "Lkin", "Rkin", "zandaka"}) {
    // A field that is missing or not numeric is skipped and keeps its own format.
    if (auto* number = dynamic_cast<fw::TNumericField*>(FQuery1->FindField(name))) {
      number->SetDisplayFormat("#,#");
    }
  }
  FQuery2->Open();
  FQuery2->First();
  for (size_t i = 0; i < FSums.size(); ++i) {
    // With no rows the sums are null, and each is shown as zero.
    const fw::TField* sum = FQuery2->Eof() ? nullptr : FQuery2->Fields(int(i));
    FSums[i] = sum == nullptr || sum->IsNull() ? rtl::TCurrency() : sum->AsCurrency();
  }
}

// The work tables stay in place until the next Build replaces them.
void Tshisanhyou3::FormClose() {
  FQuery1->Close();
  FQuery2->Close();
}

std::unique_ptr<TPrintedReport> Tshisanhyou3::Print() {
  TListLayout layout;
  layout.Title = AccountName + "の摘要名による金額集計";
  layout.Columns = {{"tekiyoumei", "摘　　要　　名", 70, TCellKind::Text},
                    {"kensu", "件数", 16, TCellKind::Count},
                    {"kurikoshi", "前月残高", 24, TCellKind::Money},
                    {"Lkin", "借　　方", 24, TCellKind::Money},
                    {"Rkin", "貸　　方", 24, TCellKind::Money},
                    {"zandaka", "残　　高", 24, TCellKind::Money}};
  auto report = std::make_unique<TPrintedReport>();
  // The rows come from the query FormShow opened, so they are the ones on screen, ordered by name.
  report->Rows = RowsOf(*FQuery1, {"tekiyoumei", "kensu", "kurikoshi", "Lkin", "Rkin", "zandaka"});
  LayDrillDownPrint(FDM, *report, std::move(layout));
  return report;
}

// The name must be one from the totals list, as it is compared with the cut name in "tekimeiID",
// not with the full description.
std::unique_ptr<TPrintedReport> Tshisanhyou3::PrintLines(const std::string& name) {
  // The name is bound as a parameter: quotes and any other character in a
  // description reach the engine as data.
  korval::TKORVALQuery table2;
  table2.SetSessionName(FDM.Session().SessionName());
  table2.SetDatabaseName(FDM.Work().DatabaseName());
  table2.SetSQL("Select * From WTBL Where tekimeiID = :name Order By SNo");
  table2.ParamByName("name")->SetAsString(name);
  table2.Open();
  TListLayout layout;
  layout.Title = name + "の明細書印刷";
  layout.Columns = {{"hizuke", "日　付", 22, TCellKind::Date},
                    {"ID", "伝票", 14, TCellKind::Code},
                    {"tekimei", "摘　　要", 60, TCellKind::Text},
                    {"aitekamoku", "相手科目", 36, TCellKind::Text},
                    {"kurikoshi", "前月残高", 24, TCellKind::Money},
                    {"Lkin", "借　　方", 24, TCellKind::Money},
                    {"Rkin", "貸　　方", 24, TCellKind::Money}};
  layout.Landscape = true;
  auto report = std::make_unique<TPrintedReport>();
  report->Rows =
      RowsOf(table2, {"hizuke", "ID", "tekimei", "aitekamoku", "kurikoshi", "Lkin", "Rkin"});
  // The rows have been taken into the report by now, so it does not need this local query when it
  // is laid out.
  table2.Close();
  LayDrillDownPrint(FDM, *report, std::move(layout));
  return report;
}

}  // namespace app::reports
