/*
 * Builds the print objects of the consumption-tax reports: the five pages of the standard method
 * and the two reports of the simplified one. Lists are described by column tables; the rows are
 * copied into a row source first, and LayList then lays out headings, data band and closing rows
 * from the same table. The calculation sheet has no rows, and LaySheet places its texts one below
 * another in a single band. The field names in a column table tie everything together, as they
 * name the source columns, the data fields and the memos.
 */
#include "app/reports/tax/tax_prints.h"

#include <map>
#include <vector>

#include "app/reports/tax/simplified_statement.h"
#include "app/reports/tax/tax_statement.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"

namespace app::reports::tax {

namespace {

// Shared by the cells, the sums under them and the closing texts, so that the figures of one
// column look alike.
constexpr const char* AMOUNT_FORMAT = "%2.0n";
// Height of a data row and of a closing row; the summary band's height is a multiple of it.
constexpr double ROW_MM = 5.5;

// One column of a list. Field is used for reading the query, for naming the row source's column
// and for building memo names, so it has to be unique within a list.
struct TPrintColumn {
  const char* Field;
  const char* Title;
  double Width;  // mm
  enum TKind : uint8_t { Text, Amount, Date } Kind;
};

using TColumns = std::vector<TPrintColumn>;

// The widths add up to 190 mm, an upright A4 page (210 mm) less two margins of 10 mm. Widening one
// column means narrowing another.
const TColumns ACCOUNT_LIST = {
    {"code", "コード", 12, TPrintColumn::Text},
    {"kamoku", "科目名", 34, TPrintColumn::Text},
    {"kin", "決済金額", 18, TPrintColumn::Amount},
    {"kin0", "非課税金額", 18, TPrintColumn::Amount},
    {"kin1", "課税金額", 18, TPrintColumn::Amount},
    {"kin2", "課税個別対応", 18, TPrintColumn::Amount},
    {"kin3", "使途特定", 18, TPrintColumn::Amount},
    {"kin4", "使途不特定", 18, TPrintColumn::Amount},
    {"kin6", "対象外金額", 18, TPrintColumn::Amount},
    {"kin11", "旧課税金額", 18, TPrintColumn::Amount},
};
// 277 mm in all, the width of a landscape A4 page (297 mm) less its margins; this list does not
// fit upright.
const TColumns DETAIL_LIST = {
    {"denpyoNo", "伝票番号", 20, TPrintColumn::Text},
    {"kamoku", "科目名", 34, TPrintColumn::Text},
    {"kin", "決済金額", 20, TPrintColumn::Amount},
    {"kin0", "非課税", 20, TPrintColumn::Amount},
    {"kin1", "課税", 20, TPrintColumn::Amount},
    {"kin2", "課税個別対応", 20, TPrintColumn::Amount},
    {"kin3", "使途特定", 20, TPrintColumn::Amount},
    {"kin4", "使途不特定", 20, TPrintColumn::Amount},
    {"kin6", "対象外金額", 20, TPrintColumn::Amount},
    {"kin11", "旧課税", 20, TPrintColumn::Amount},
    {"tekiyo", "摘要名", 63, TPrintColumn::Text},
};
// Also 277 mm, for landscape. The order here is the print order, which is why "kin5" stands
// between "kin2" and "kin3".
const TColumns TAXED_LIST = {
    {"hizuke", "日付", 16, TPrintColumn::Date},
    {"code", "科目コード", 16, TPrintColumn::Text},
    {"kamoku", "科目名", 40, TPrintColumn::Text},
    {"tekiyo", "摘要名", 75, TPrintColumn::Text},
    {"kin1", "課税対象外", 26, TPrintColumn::Amount},
    {"kin2", "課税", 26, TPrintColumn::Amount},
    {"kin5", "旧課税", 26, TPrintColumn::Amount},
    {"kin3", "仮払消費税", 26, TPrintColumn::Amount},
    {"kin4", "仮受消費税", 26, TPrintColumn::Amount},
};
// 262 mm in ten columns, for landscape. MakeSimplifiedPrint fills its rows and the closing texts
// by position, so a change of order or number here has to be repeated there.
const TColumns SIMPLIFIED_SUMMARY = {
    {"code", "コード", 14, TPrintColumn::Text},
    {"kamoku", "科目名", 40, TPrintColumn::Text},
    {"kin", "課税対象外", 26, TPrintColumn::Amount},
    {"kin0", "非課税", 26, TPrintColumn::Amount},
    {"kin1", "仕入率90%", 26, TPrintColumn::Amount},
    {"kin2", "仕入率80%", 26, TPrintColumn::Amount},
    {"kin3", "仕入率70%", 26, TPrintColumn::Amount},
    {"kin4", "仕入率60%", 26, TPrintColumn::Amount},
    {"kin5", "仕入率50%", 26, TPrintColumn::Amount},
    {"kin6", "仕入率40%", 26, TPrintColumn::Amount},
};
// 190 mm, for an upright page. "消費税区分" is no field of the statement's side rows: the cell gets the
// class name worked out from FlgS. Rows are filled by position here as well.
const TColumns SIMPLIFIED_SIDES = {
    {"hizuke", "日付", 18, TPrintColumn::Date},
    {"code", "コード", 14, TPrintColumn::Text},
    {"kamoku", "科目名", 40, TPrintColumn::Text},
    {"tekiyo", "摘要名", 60, TPrintColumn::Text},
    {"kin", "税込金額", 28, TPrintColumn::Amount},
    {"消費税区分", "課税区分", 30, TPrintColumn::Text},
};

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

std::vector<std::string> Names(const TColumns& columns) {
  std::vector<std::string> names;
  for (const TPrintColumn& c : columns) names.emplace_back(c.Field);
  return names;
}

// The sum is the print width: the title band and the page footer are laid out over it, so they
// line up with the list below.
double WidthOf(const TColumns& columns) {
  double width = 0;
  for (const TPrintColumn& c : columns) width += c.Width;
  return width;
}

// Adds a memo with a fixed text on one line, centred vertically and without wrapping. The memo is
// returned so that the caller can set font, fill or frame.
fw::TMemo& Text(fw::TBand& band, const std::string& name, fw::TRectF box, const std::string& text,
                fw::THAlign align = fw::THAlign::Left) {
  fw::TMemo& memo = band.AddMemo(name, box);
  memo.SetText(text);
  memo.HAlign = align;
  memo.VAlign = fw::TVAlign::Center;
  memo.WordWrap = false;
  return memo;
}

// The title band of every print: heading, corporation and facility of the
// work head, the period.
struct THeadTexts {
  // End may be empty: the simplified reports put the whole period into Start.
  std::string Title, Corporation, Facility, Start, End;
};

// Places the corporation and facility on the left half and the period on the right half, below the
// heading. The last line ends at 22 mm, within the band's 24.
void TitleBand(fw::TReportPage& page, double width, const THeadTexts& head) {
  fw::TBand& title = page.SetReportTitle("ReportTitle1", fw::MmToUnits(24));
  fw::TMemo& heading =
      Text(title, "memoTitle", Mm(0, 0, width, 9), head.Title, fw::THAlign::Center);
  heading.FontSize = 14;
  heading.Bold = true;
  heading.FontFace = fw::TFontFace::Gothic;
  Text(title, "法人名", Mm(0, 10, width / 2, 6), head.Corporation);
  Text(title, "施設名", Mm(0, 16, width / 2, 6), head.Facility);
  Text(title, "memoStart", Mm(width / 2, 10, width / 2, 6), head.Start, fw::THAlign::Right);
  Text(title, "memoEnd", Mm(width / 2, 16, width / 2, 6), head.End, fw::THAlign::Right);
}

void PageFooter(fw::TReportPage& page, double width) {
  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TMemo& number = footer.AddMemo("MemoPage", Mm(0, 2, width, 5));
  // The total page count is a part of its own, since it is not known while the pages are being
  // laid out.
  number.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  number.HAlign = fw::THAlign::Center;
}

// "Non_kin" + 1 for the column "kin1", "Non_kin_code" for "code".
std::string ClosingName(const std::string& row, const std::string& field) {
  // Cuts off "kin" and appends the rest to the row's name: "T_kin" with "kin6" gives "T_kin6",
  // "Total" with "kin1" gives "Total1", and plain "kin" gives the row name itself.
  if (field.rfind("kin", 0) == 0) return row + field.substr(3);
  return row + "_" + field;
}

// A list over `rows`: column headings on every page, one band per row and
// a closing row with the sum under every amount column (or `closing`, rows
// of texts per column, when given).
void LayList(TTaxPrint& print, const TColumns& columns, fw::TOrientation orientation,
             const THeadTexts& head,
             const std::vector<std::pair<std::string, std::vector<std::string>>>& closing = {}) {
  // Expects print.Rows to be set already, as the data band is bound to it below. Each column is
  // then laid in one pass through heading, data and summary, so the three share the same left edge
  // and width.
  fw::TReportPage& page = print.Report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = orientation;
  page.Margins = {10, 10, 10, 10};
  const double width = WidthOf(columns);
  TitleBand(page, width, head);
  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(7));
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(ROW_MM), *print.Rows);
  // One row for the sums, or as many as `closing` has: four rows make a band of 22 mm.
  const double summaryRows = closing.empty() ? 1 : double(closing.size());
  fw::TBand& summary = page.SetSummary("ReportSummary1", fw::MmToUnits(ROW_MM * summaryRows));
  double left = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    const TPrintColumn& c = columns[k];
    fw::TMemo& h = Text(header, std::string("Head") + c.Field, Mm(left, 0, c.Width, 6), c.Title,
                        fw::THAlign::Center);
    h.Frame = fw::TFrame::All(0.5);
    h.FontFace = fw::TFontFace::Gothic;
    h.Fill = fw::FromTColor(0x00E8E8E8);
    fw::TMemo& cell = data.AddMemo(std::string("Cell") + c.Field, Mm(left, 0, c.Width, ROW_MM));
    // The name has to exist in the row source, which holds because the callers create it with
    // Names() of the same columns.
    cell.SetDataField(c.Field);
    cell.VAlign = fw::TVAlign::Center;
    cell.WordWrap = false;
    cell.Frame = fw::TFrame::All(0.3);
    if (c.Kind == TPrintColumn::Amount) {
      cell.HAlign = fw::THAlign::Right;
      cell.DisplayFormat = fw::TDisplayFormat::Number(AMOUNT_FORMAT);
    } else if (c.Kind == TPrintColumn::Date) {
      cell.HAlign = fw::THAlign::Center;
      cell.DisplayFormat = fw::TDisplayFormat::DateTime("yy/mm/dd");
    }
    if (closing.empty()) {
      fw::TMemo& sum = summary.AddMemo(std::string("Sum") + c.Field, Mm(left, 0, c.Width, ROW_MM));
      sum.Frame = fw::TFrame::All(0.5);
      sum.VAlign = fw::TVAlign::Center;
      sum.WordWrap = false;
      if (c.Kind == TPrintColumn::Amount) {
        // The report adds up the data band's values itself, so the caller passes no totals for an
        // ordinary list.
        sum.SetParts({fw::TMemoPart::SumOf(data, c.Field)});
        sum.HAlign = fw::THAlign::Right;
        sum.DisplayFormat = fw::TDisplayFormat::Number(AMOUNT_FORMAT);
      } else if (k == 1) {
        // The label goes into the second column; other columns without amounts get an empty framed
        // box, which keeps the closing row unbroken.
        sum.SetText("合　計");
        sum.HAlign = fw::THAlign::Center;
      }
    } else {
      // Each closing row needs a text for every column, since second[k] is read without a check of
      // its length.
      for (size_t r = 0; r < closing.size(); ++r) {
        fw::TMemo& cellText =
            Text(summary, ClosingName(closing[r].first, c.Field),
                 Mm(left, ROW_MM * double(r), c.Width, ROW_MM), closing[r].second[k],
                 c.Kind == TPrintColumn::Amount ? fw::THAlign::Right : fw::THAlign::Center);
        cellText.Frame = fw::TFrame::All(0.5);
      }
    }
    left += c.Width;
  }
  PageFooter(page, width);
}

// Converts a field to the type its column is formatted by: amounts stay currency and dates stay
// dates, so that sums and display formats can work on them. Null becomes an empty value, not zero.
fw::TReportValue ValueOf(const fw::TField& field, TPrintColumn::TKind kind) {
  if (field.IsNull()) return {};
  switch (kind) {
    case TPrintColumn::Amount:
      return field.AsCurrency();
    case TPrintColumn::Date:
      return fw::TReportDateTime{field.AsDateTime()};
    case TPrintColumn::Text:
      break;
  }
  return field.AsString();
}

// The calculation sheet: the statement's texts in named memos under the
// sheet's headings.
void LaySheet(TTaxPrint& print, const Tsyohizei_fm& statement, const THeadTexts& head) {
  // One upright page without a data band, so print.Rows stays unset for this print.
  fw::TReportPage& page = print.Report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = {15, 10, 10, 10};
  // 210 mm less the margins of 15 and 10 mm.
  const double width = 185;
  TitleBand(page, width, head);
  // The title's 24 mm and these 240 mm fit into the 277 mm between the margins. Method B, the
  // longer one, uses 211 mm, so a few more lines of 6 mm can be added before the band has to grow.
  fw::TBand& body = page.SetSummary("Sheet", fw::MmToUnits(240));
  // The current height in mm, moved on by the helpers below. The order of their calls is therefore
  // the order on the paper.
  double top = 0;
  const auto heading = [&](const char* name, const char* text) {
    fw::TMemo& h = Text(body, name, Mm(0, top, width, 7), text);
    h.Bold = true;
    h.FontFace = fw::TFontFace::Gothic;
    h.Fill = fw::FromTColor(0x00E8E8E8);
    top += 8;
  };
  const std::map<std::string, std::string>& memos = statement.MemoTexts();
  const auto text = [&](const std::string& name) {
    const auto it = memos.find(name);
    // A name the statement does not have leaves the memo empty instead of stopping the print.
    return it == memos.end() ? std::string() : it->second;
  };
  const auto row = [&](const std::string& caption, const std::string& amount,
                       const std::string& extra = {}) {
    // The name serves twice, as the memo's name and as the key of its text.
    Text(body, caption, Mm(4, top, 70, 6), text(caption));
    Text(body, amount, Mm(74, top, 45, 6), text(amount), fw::THAlign::Right);
    if (!extra.empty()) Text(body, extra, Mm(120, top, 65, 6), text(extra), fw::THAlign::Right);
    top += 6;
  };
  heading("Head1", "売上及び特定収入");
  row("L0", "L0b");
  row("L1", "L1b", "L1c");
  row("L7", "L7b");
  row("L3", "L3b");
  row("L4", "L4b");
  top += 2;
  heading("Head2", "仕　　入");
  row("Lb1", "Lb1b");
  row("Lb6", "Lb6b");
  top += 2;
  heading("Head3", "課税売上割合・特定収入割合・調整割合");
  // Each ratio takes two lines: the caption with text "b" beside it, and text "c" under "b".
  for (const char* r : {"Le1", "Le2", "Le3"}) {
    const std::string name = r;
    Text(body, name, Mm(4, top, 40, 6), text(name));
    Text(body, name + "b", Mm(44, top, 141, 6), text(name + "b"));
    top += 6;
    Text(body, name + "c", Mm(44, top, 141, 6), text(name + "c"));
    top += 6;
  }
  top += 2;
  heading("Head4", "納税額の計算");
  Text(body, "Choice", Mm(4, top, 80, 6), "課税売上割合が95％未満の場合の選択");
  Text(body, "houshiki", Mm(84, top, 80, 6), text("houshiki"));
  top += 7;
  // Caption, the formula with the rates in force (lines ① to ④), amount.
  const auto line = [&](const char* caption, const char* amount, const char* formula = nullptr) {
    // Writes one line of the calculation. A null formula adds no memo for it, and the line keeps
    // its height either way.
    Text(body, caption, Mm(4, top, 88, 6), text(caption));
    if (formula != nullptr) Text(body, formula, Mm(92, top, 58, 6), text(formula));
    Text(body, amount, Mm(130, top, 55, 6), text(amount), fw::THAlign::Right);
    top += 6;
  };
  line("LF10", "LF10c");
  // Method B splits ② and ③, which those two formulas do not describe.
  const bool methodA = statement.Method() == 0;
  const std::map<std::string, const char*> formulas =
      methodA ? std::map<std::string, const char*>{{"LF11", "Formula1"},
                                                   {"LF12", "Formula2"},
                                                   {"LF13", "Formula3"},
                                                   {"LF14", "Formula4"}}
              : std::map<std::string, const char*>{{"LF11", "Formula1"}, {"LF14", "Formula4"}};
  const auto formulaOf = [&](const char* name) -> const char* {
    const auto it = formulas.find(name);
    return it == formulas.end() ? nullptr : it->second;
  };
  if (statement.Method() == 0) {
    // The amounts of method A are looked up with a capital "C" ("LF11C"), those of method B with a
    // small one ("LF11c"). The map tells the two apart, so the letters cannot be exchanged. The
    // temporary string lives until the call returns.
    for (const char* name : {"LF11", "LF12", "LF13", "LF14", "LF15"}) {
      line(name, (std::string(name) + "C").c_str(), formulaOf(name));
    }
  } else {
    // ② and ③ are each followed by their two parts, "a" and "b", which method A does not have.
    for (const char* name :
         {"LF11", "LF12", "LF12a", "LF12b", "LF13", "LF13a", "LF13b", "LF14", "LF15"}) {
      line(name, (std::string(name) + "c").c_str(), formulaOf(name));
    }
  }
  top += 2;
  heading("Head5", "納税額");
  for (const char* name : {"LE21", "LE22", "LE23"}) line(name, (std::string(name) + "c").c_str());
}

}  // namespace

// Builds the print of one page of the standard method. `page` indexes the titles directly and so
// has to be a valid page number, 0 to 4.
std::unique_ptr<TTaxPrint> MakeTaxPrint(Tsyohizei_fm& statement, int page) {
  // Comes first because the journal lists may still be owed; otherwise a list page that was not
  // yet shown would print without its rows.
  statement.PreparePage(page);
  auto print = std::make_unique<TTaxPrint>();
  const THeadTexts head = {Tsyohizei_fm::PrintTitles[page], statement.HeadText("法人名"),
                           statement.HeadText("施設名"), statement.StartText(),
                           statement.EndText()};
  if (page == Tsyohizei_fm::SheetPage) {
    LaySheet(*print, statement, head);
    return print;
  }
  // Pages 0 and 1 share the account columns, 3 is the detail list and 4 the taxed list. Page 2,
  // the sheet, has already returned above.
  const TColumns& columns = page <= 1 ? ACCOUNT_LIST : (page == 3 ? DETAIL_LIST : TAXED_LIST);
  print->Rows = std::make_unique<fw::TVectorRowSource>(Names(columns));
  korval::TKORVALDBDataSet* query = statement.Page(page);
  // Without an open query the list is still laid out, with its headings and no rows.
  if (query != nullptr && query->Active()) {
    for (query->First(); !query->Eof(); query->Next()) {
      fw::TVectorRowSource::TRow row;
      for (const TPrintColumn& c : columns)
        row.push_back(ValueOf(*query->FieldByName(c.Field), c.Kind));
      print->Rows->AddRow(std::move(row));
    }
    // The loop moved the page's own query, so it is put back on its first row.
    query->First();
  }
  // The lists from page 3 on are 277 mm wide and need landscape; the account lists with 190 mm
  // stay upright.
  LayList(*print, columns, page >= 3 ? fw::TOrientation::Landscape : fw::TOrientation::Portrait,
          head);
  return print;
}

// Builds the list of sides for report 1 and the summary per account for any other value. The
// statement has to be loaded before; nothing but the head texts is read from tables here.
std::unique_ptr<TTaxPrint> MakeSimplifiedPrint(const TSimplifiedStatement& statement, int report) {
  auto print = std::make_unique<TTaxPrint>();
  const THeadTexts head = {TSimplifiedStatement::Titles[report == 1 ? 1 : 0],
                           statement.HeadText("法人名"), statement.HeadText("施設名"),
                           statement.PeriodText(), ""};
  if (report == 1) {
    print->Rows = std::make_unique<fw::TVectorRowSource>(Names(SIMPLIFIED_SIDES));
    for (const TSimplifiedStatement::TSideRow& side : statement.Sides()) {
      fw::TVectorRowSource::TRow row;
      // The values follow the order of SIMPLIFIED_SIDES, as the row carries no names.
      row.emplace_back(fw::TReportDateTime{side.Date});
      row.emplace_back(side.Code);
      row.emplace_back(side.Name);
      row.emplace_back(side.Tekiyo);
      row.emplace_back(side.Kin);
      row.emplace_back(TSimplifiedStatement::ClassName(side.FlgS));
      print->Rows->AddRow(std::move(row));
    }
    LayList(*print, SIMPLIFIED_SIDES, fw::TOrientation::Portrait, head);
    return print;
  }
  print->Rows = std::make_unique<fw::TVectorRowSource>(Names(SIMPLIFIED_SUMMARY));
  for (const TSimplifiedStatement::TAccountRow& account : statement.Accounts()) {
    fw::TVectorRowSource::TRow row;
    row.emplace_back(account.Code);
    row.emplace_back(account.Name);
    // A missing amount stays an empty cell, while a stored zero is passed on as a number.
    row.push_back(account.Kin ? fw::TReportValue(*account.Kin) : fw::TReportValue());
    for (const auto& kin : account.Kins)
      row.push_back(kin ? fw::TReportValue(*kin) : fw::TReportValue());
    print->Rows->AddRow(std::move(row));
  }
  // The four closing rows, each figure computed from the class totals.
  const auto yen = [](rtl::TCurrency v) {
    return fw::FormatReportValue(v, fw::TDisplayFormat::Number(AMOUNT_FORMAT), false);
  };
  // Every row starts with the empty code column and its label; the eight amount columns are
  // appended below, which makes the ten texts LayList reads per row.
  std::vector<std::pair<std::string, std::vector<std::string>>> closing = {
      {"Total", {"", "合計（税込)"}},
      {"Non_kin", {"", "合計（税抜）"}},
      {"T_kin", {"", "課税対象額（税抜）"}},
      {"S_kin", {"", "消費額"}}};
  const auto& totals = statement.Totals();
  // Only the gross row has figures under "kin" and "kin0". Net, taxed share and tax exist per
  // class, so the other three rows get two empty texts to keep the columns aligned.
  closing[0].second.push_back(yen(totals[0]));
  closing[0].second.push_back(yen(totals[1]));
  for (int r = 1; r < 4; ++r)
    closing[size_t(r)].second.insert(closing[size_t(r)].second.end(), {"", ""});
  for (size_t i = 1; i <= 6; ++i) {
    const totals::tax::TSimplifiedClass& c = statement.Classes()[i];
    // The sums are shifted by one against the classes: for class 1, the 90 % column, totals[2]
    // holds the sum of "kin1".
    closing[0].second.push_back(yen(totals[i + 1]));
    closing[1].second.push_back(yen(c.Net));
    closing[2].second.push_back(yen(c.Taxed));
    closing[3].second.push_back(yen(c.Tax));
  }
  LayList(*print, SIMPLIFIED_SUMMARY, fw::TOrientation::Landscape, head, closing);
  return print;
}

}  // namespace app::reports::tax
