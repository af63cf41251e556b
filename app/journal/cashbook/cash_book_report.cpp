/*
 * Takes a snapshot of the cash book for printing and describes the page that shows it. The
 * constructor walks the work table from first row to last, turns each row into one row of FRows,
 * puts the four footer figures into the single row of FTotals, and then calls Layout. Layout only
 * places memos and names the fields they read; the values are fetched from the two row sources
 * when the report is prepared, so this object has to live until then. The field names in COLUMNS
 * and FIGURES must match those given to the row sources in the constructor.
 */
#include "app/journal/cashbook/cash_book_report.h"

#include "app/journal/work_rows.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/string_format.h"

namespace app::journal {

namespace {

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// A null amount stays an empty value instead of becoming 0, so a payment row carries no receipt
// figure and the other way round.
fw::TReportValue Amount(const fw::TField& field) {
  if (field.IsNull()) return {};
  return field.AsCurrency();
}

// Columns: left edge and width in mm inside 20 mm side margins.
// A heading spans HeadWidth (the code and name share one, the slip and
// line number another); none where HeadWidth is 0.
struct TColumn {
  // Also the tail of the memo names, so "BCode" yields "HeadBCode" and "MemoBCode"; it must be
  // unique within COLUMNS.
  const char* Field;
  const char* Heading;
  double Left, Width, HeadWidth;
  bool Amount;
};
// The edges join without gaps: 0 + 20 = 20, 20 + 11 = 31 and so on up to 161 + 9 = 170, which is
// WIDTH. The heading over BCode spans 11 + 30 = 41, the one over SNo 9 + 9 = 18. Changing one
// width means moving the columns to its right.
constexpr TColumn COLUMNS[] = {
    {"hizuke", "日　　付", 0, 20, 20, false}, {"BCode", "相手科目", 20, 11, 41, false},
    {"kamokumei", "", 31, 30, 0, false},      {"Ikingaku", "入金", 61, 22, 22, true},
    {"Okingaku", "出金", 83, 22, 22, true},   {"tekiyou", "摘　要　名", 105, 47, 47, false},
    {"SNo", "伝票番号", 152, 9, 18, false},   {"Sub", "", 161, 9, 0, false},
};
constexpr double WIDTH = 170;

struct TFigure {
  const char* Field;
  const char* Caption;
};
// Layout pairs these by position with its list of memo names, so both must keep the same order and
// length.
constexpr TFigure FIGURES[] = {
    {"kurikoshi", "繰越金"}, {"syunyu", "収入合計"}, {"shisyutu", "支出合計"}, {"zandaka", "残高"}};

}  // namespace

TCashBookReport::TCashBookReport(TInput4& book, const TCashBalance& balance,
                                 const std::string& title)
    : FRows({"hizuke", "BCode", "kamokumei", "Ikingaku", "Okingaku", "tekiyou", "SNo", "Sub"}),
      FTotals({"kurikoshi", "syunyu", "shisyutu", "zandaka"}) {
  korval::TKORVALTable& rows = book.WorkTable();
  // The loop moves the grid's own cursor, so the current row is remembered here and restored
  // afterwards.
  const fw::TBookmark here = rows.Bookmark();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string tekiyou = FieldText(*rows.FieldByName("tekiyou1"));
    const std::string second = FieldText(*rows.FieldByName("tekiyou2"));
    // The wide space goes in only between two texts; a row with just the second description prints
    // it without a leading gap.
    if (!second.empty()) tekiyou += (tekiyou.empty() ? "" : "　") + second;
    const fw::TField& date = *rows.FieldByName("hizuke");
    FRows.AddRow({
        date.IsNull() ? fw::TReportValue()
                      : fw::TReportValue(fw::TReportDateTime{date.AsDateTime()}),
        FieldText(*rows.FieldByName("BCode")),
        FieldText(*rows.FieldByName("kamokumei")),
        Amount(*rows.FieldByName("Ikingaku")),
        Amount(*rows.FieldByName("Okingaku")),
        tekiyou,
        int64_t{rows.FieldByName("SNo")->AsInteger()},
        rtl::Format("-  %2g", {rows.FieldByName("Sub_No")->AsFloat()}),
    });
  }
  // An empty table has no row to go back to.
  if (!rows.IsEmpty()) rows.GotoBookmark(here);
  FTotals.AddRow({balance.Opening, balance.Receipts, balance.Payments, balance.Closing});
  Layout(title);
}

void TCashBookReport::Layout(const std::string& title) {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = {20, 20, 20, 10};

  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(20));
  fw::TMemo& caption = header.AddMemo("MemoTitle", Mm(0, 0, WIDTH, 8));
  caption.SetText(title);
  caption.FontSize = 13;
  caption.Bold = true;
  caption.FontFace = fw::TFontFace::Gothic;
  for (const TColumn& c : COLUMNS) {
    if (c.HeadWidth == 0) continue;
    fw::TMemo& heading =
        header.AddMemo(std::string("Head") + c.Field, Mm(c.Left, 13, c.HeadWidth, 6));
    heading.SetText(c.Heading);
    heading.HAlign = fw::THAlign::Center;
    heading.VAlign = fw::TVAlign::Center;
    heading.Frame = fw::TFrame::All(0.5);
    heading.FontFace = fw::TFontFace::Gothic;
  }

  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(5), FRows);
  for (const TColumn& c : COLUMNS) {
    // Amounts end 1 mm before the right edge and other texts start 0.5 mm after the left one,
    // which keeps neighbours apart: Ikingaku fills 61 to 82, tekiyou 105.5 to 152.
    fw::TMemo& memo = data.AddMemo(
        std::string("Memo") + c.Field,
        c.Amount ? Mm(c.Left, 0, c.Width - 1, 5) : Mm(c.Left + 0.5, 0, c.Width - 0.5, 5));
    memo.SetDataField(c.Field);
    memo.VAlign = fw::TVAlign::Center;
    memo.WordWrap = false;
    if (c.Amount) {
      memo.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
      memo.HAlign = fw::THAlign::Right;
    }
    const std::string_view field = c.Field;
    if (field == "hizuke") memo.DisplayFormat = fw::TDisplayFormat::DateTime("yyyy-mm-dd");
    if (field == "SNo") {
      memo.HAlign = fw::THAlign::Right;
      memo.SuppressRepeated = true;
    }
    if (field == "Sub") memo.GapX = 0;
  }
  data.AddLine("LineRow", Mm(0, 5, WIDTH, 0)).PenWidth = 0.2;
  data.Font.SizePt = 8;

  fw::TBand& summary = page.SetSummary("Summary1", fw::MmToUnits(34));
  // Four figures 7 mm apart start at 4, 11, 18 and 25; the last ends at 31, inside the 34 mm band.
  // A fifth would need a higher band.
  double top = 4;
  const char* names[] = {"Memokurikoshi", "Memosyunyu", "Memoshisyutu", "Memozandaka"};
  int i = 0;
  for (const TFigure& f : FIGURES) {
    fw::TMemo& label = summary.AddMemo(std::string(names[i]) + "Caption", Mm(90, top, 25, 6));
    label.SetText(f.Caption);
    fw::TMemo& value = summary.AddMemo(names[i], Mm(115, top, 40, 6));
    // The source is named explicitly because the master data band runs over FRows, not over the
    // totals.
    value.SetParts({fw::TMemoPart::FieldOf(f.Field, &FTotals)});
    value.DisplayFormat = fw::TDisplayFormat::Number("%10.0n");
    value.HAlign = fw::THAlign::Right;
    fw::TMemo& yen = summary.AddMemo(std::string(names[i]) + "Yen", Mm(155, top, 10, 6));
    yen.SetText("円");
    top += 7;
    ++i;
  }

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(62, 2, 45, 5));
  pages.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  pages.HAlign = fw::THAlign::Center;
}

}  // namespace app::journal
