/*
 * Builds two printable lists, one of accounts and one of sub-accounts, each as a report bundled
 * with the rows it prints. A column table drives everything: it names the row source's fields,
 * picks the values read from the database and sets the captions, widths and alignment on the page.
 * Each maker first creates the row source, then fills it from a read of the books, and lays out
 * the page last, because the layout binds its data band to that row source.
 */
#include "app/shell/accounts/chart_prints.h"

#include <string>
#include <vector>

#include "app/shell/component_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::accounts {

namespace {

struct TColumn {
  const char* Field;
  const char* Title;
  double Width;  // mm
  bool Text;     // left-aligned text; otherwise a centred code or flag
};

// The order here is both the print order and the order of values in a row, so a column is added or
// moved in this one place. The widths add up to 180 mm, which fits the 185 mm used for the title;
// a wider table would outgrow it.
const std::vector<TColumn> ACCOUNT_COLUMNS = {
    {"code", "科目ｺｰﾄﾞ", 18, false}, {"科目名", "科　目　名", 72, true},
    {"FlgA", "FlgA", 11, false},     {"FlgB", "FlgB", 11, false},
    {"FlgC", "FlgC", 11, false},     {"FlgE", "小科目", 12, false},
    {"FlgD", "補助", 11, false},     {"FlgG", "FlgG", 11, false},
    {"FlgH", "FlgH", 11, false},     {"FlgF", "消費税", 12, false},
};

const std::vector<TColumn> SUB_COLUMNS = {
    {"code", "科目ｺｰﾄﾞ", 20, false},
    {"科目名", "科　目　名", 75, true},
    {"hojo_CD", "補助ｺｰﾄﾞ", 20, false},
    {"補助科目名", "補　助　科　目　名", 60, true},
};

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

std::vector<std::string> Names(const std::vector<TColumn>& columns) {
  std::vector<std::string> names;
  for (const TColumn& c : columns) names.emplace_back(c.Field);
  return names;
}

// Needs list.Rows to be set already, since the data band is given the row source by reference.
// Columns are placed left to right by a running offset: in the account list the first cell starts
// at 0, the second at 18 and the third at 18 + 72 = 90 mm.
void Lay(TChartList& list, const std::string& title, const std::vector<TColumn>& columns) {
  fw::TReportPage& page = list.Report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = {15, 10, 10, 10};
  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(20));
  fw::TMemo& heading = header.AddMemo("MemoTitle", Mm(0, 0, 185, 9));
  heading.SetText(title);
  heading.FontSize = 14;
  heading.Bold = true;
  heading.FontFace = fw::TFontFace::Gothic;
  heading.HAlign = fw::THAlign::Center;
  // Starts at 125 mm and is 60 mm wide, so the right-aligned date ends at 185 mm, level with the
  // title's right edge.
  fw::TMemo& printed = header.AddMemo("MemoDate", Mm(125, 7, 60, 5));
  printed.SetParts({fw::TMemoPart::Literal("作成日 "), fw::TMemoPart::Date()});
  printed.HAlign = fw::THAlign::Right;
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(5.5), *list.Rows);
  double left = 0;
  for (const TColumn& c : columns) {
    // Top 14 plus height 6 gives 20 mm, the full height of the header band, so the captions sit
    // directly on the first data row.
    fw::TMemo& h = header.AddMemo(std::string("Head") + c.Field, Mm(left, 14, c.Width, 6));
    h.SetText(c.Title);
    h.HAlign = fw::THAlign::Center;
    h.VAlign = fw::TVAlign::Center;
    h.Frame = fw::TFrame::All(0.5);
    h.FontFace = fw::TFontFace::Gothic;
    h.Fill = fw::FromTColor(0x00E8E8E8);
    fw::TMemo& cell = data.AddMemo(std::string("Cell") + c.Field, Mm(left, 0, c.Width, 5.5));
    cell.SetDataField(c.Field);
    cell.HAlign = c.Text ? fw::THAlign::Left : fw::THAlign::Center;
    cell.VAlign = fw::TVAlign::Center;
    cell.WordWrap = false;
    cell.Frame = fw::TFrame::All(0.3);
    left += c.Width;
  }
  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TMemo& number = footer.AddMemo("MemoPage", Mm(0, 2, 185, 5));
  number.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  number.HAlign = fw::THAlign::Center;
}

// A flag as printed: its number, or nothing when empty.
fw::TReportValue Cell(const fw::TField& field) {
  if (field.IsNull()) return std::string();
  return field.AsString();
}

}  // namespace

std::unique_ptr<TChartList> MakeAccountList(korval::TKORVALDatabase& data) {
  auto list = std::make_unique<TChartList>();
  list->Rows = std::make_unique<fw::TVectorRowSource>(Names(ACCOUNT_COLUMNS));
  std::unique_ptr<korval::TKORVALTable> kamoku = NewTableOf(data, "kamoku");
  kamoku->SetIndexFieldNames("code");
  kamoku->SetReadOnly(true);
  kamoku->Open();
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    fw::TVectorRowSource::TRow row;
    // Values are pushed in column order because a row carries no field names of its own; it must
    // match the names given to the row source.
    for (const TColumn& c : ACCOUNT_COLUMNS) row.push_back(Cell(*kamoku->FieldByName(c.Field)));
    list->Rows->AddRow(std::move(row));
  }
  Lay(*list, "総勘定科目の一覧表", ACCOUNT_COLUMNS);
  return list;
}

std::unique_ptr<TChartList> MakeSubAccountList(korval::TKORVALDatabase& data) {
  auto list = std::make_unique<TChartList>();
  list->Rows = std::make_unique<fw::TVectorRowSource>(Names(SUB_COLUMNS));
  korval::TKORVALQuery query;
  query.SetSessionName(data.SessionName());
  query.SetDatabaseName(data.DatabaseName());
  // The left join keeps a sub-account whose account is missing from "kamoku". Its account columns
  // are then null and print as blanks.
  query.SetSQL(
      "Select * from hojokamoku\n Left Join kamoku On kamoku.code = hojokamoku.kamoku_CD\n"
      "Order By code,hojo_CD");
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    fw::TVectorRowSource::TRow row;
    for (const TColumn& c : SUB_COLUMNS) row.push_back(Cell(*query.FieldByName(c.Field)));
    list->Rows->AddRow(std::move(row));
  }
  query.Close();
  Lay(*list, "補助科目の一覧表", SUB_COLUMNS);
  return list;
}

}  // namespace app::accounts
