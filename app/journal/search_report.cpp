/*
 * Copies the search's work table into FRows once, then builds a landscape page whose master band
 * draws from those rows. Field names tie the parts together: the constructor names the columns of
 * FRows, and COLUMNS refers to the same names for both the headings and the data cells. The page
 * is laid out after the rows are in, and later changes to "wdenpyo" do not reach the report.
 */
#include "app/journal/search_report.h"

#include <string_view>

#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/string_format.h"

namespace app::journal {

namespace {

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// A null amount becomes an empty value, which keeps it apart from a real zero.
fw::TReportValue Amount(const fw::TField& field) {
  if (field.IsNull()) return {};
  return field.AsCurrency();
}

fw::TReportValue Text(const fw::TField& field) { return FieldText(field); }

// Columns: left edge and width in mm, landscape A4 inside 10 mm margins.
struct TColumn {
  const char* Name;
  const char* Field;
  const char* Heading;
  double Left, Width;
  bool Amount;
};
// Each left edge is the previous edge plus its width, as 20 + 12 = 32, and the last column ends at
// 203 + 74 = 277, the 297 mm sheet less both margins. Widening one column means moving every later
// one and keeping that sum.
constexpr TColumn COLUMNS[] = {
    {"MemoDate", "hizuke", "日　付", 0, 20, false},
    {"MemoSNo", "SNo", "伝票", 20, 12, false},
    {"MemoSub", "Sub", "行", 32, 11, false},
    {"MemoLcode", "Lcode", "借方", 43, 10, false},
    {"MemoLname", "Lkamokumei", "借方科目", 53, 28, false},
    {"MemoLHname", "LHkamokumei", "補助科目", 81, 20, false},
    {"MemoLk", "Lkingaku", "借方金額", 101, 22, true},
    {"MemoRcode", "Rcode", "貸方", 123, 10, false},
    {"MemoRname", "Rkamokumei", "貸方科目", 133, 28, false},
    {"MemoRHname", "RHkamokumei", "補助科目", 161, 20, false},
    {"MemoRk", "Rkingaku", "貸方金額", 181, 22, true},
    {"MemoTeki", "tekiyou", "摘　　　要", 203, 74, false},
};

}  // namespace

// The names here and the values given to AddRow below match by position, so a new column must go
// into the same place in both lists.
TSearchReport::TSearchReport(const TDM& dm, const std::string& corporation)
    : FRows({"hizuke", "SNo", "Sub", "Lcode", "Lkamokumei", "LHkamokumei", "Lkingaku", "Rcode",
             "Rkamokumei", "RHkamokumei", "Rkingaku", "tekiyou"}) {
  auto rows = dm.NewTable(dm.Work(), "wdenpyo");
  rows->Open();
  int32_t lastSlip = 0;
  // Without this flag a first slip numbered 0 would equal the starting lastSlip and lose its date
  // and number.
  bool first = true;
  for (; !rows->Eof(); rows->Next()) {
    const int32_t sno = rows->FieldByName("SNo")->AsInteger();
    // Compares with the previous row only, so a slip's lines must be adjacent. Slips 5, 5, 7 print
    // 5, blank, 7.
    const bool newSlip = first || sno != lastSlip;
    first = false;
    lastSlip = sno;
    std::string tekiyou = FieldText(*rows->FieldByName("tekiyou1"));
    const std::string second = FieldText(*rows->FieldByName("tekiyou2"));
    // The full-width space goes in only between two descriptions; a second one alone stands
    // without a leading gap.
    if (!second.empty()) tekiyou += (tekiyou.empty() ? "" : "　") + second;
    // Empty values stand for the date and number on a slip's further lines. Sub_No is read as a
    // float, and %2g prints it without decimals when whole: 3 gives "-   3".
    FRows.AddRow({
        newSlip ? fw::TReportValue(fw::TReportDateTime{rows->FieldByName("hizuke")->AsDateTime()})
                : fw::TReportValue(),
        newSlip ? fw::TReportValue(int64_t{sno}) : fw::TReportValue(),
        rtl::Format("-  %2g", {rows->FieldByName("Sub_No")->AsFloat()}),
        Text(*rows->FieldByName("Lcode")),
        Text(*rows->FieldByName("Lkamokumei")),
        Text(*rows->FieldByName("LHkamokumei")),
        Amount(*rows->FieldByName("Lkingaku")),
        Text(*rows->FieldByName("Rcode")),
        Text(*rows->FieldByName("Rkamokumei")),
        Text(*rows->FieldByName("RHkamokumei")),
        Amount(*rows->FieldByName("Rkingaku")),
        tekiyou,
    });
  }
  rows->Close();
  Layout(corporation);
}

void TSearchReport::Layout(const std::string& corporation) {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = fw::TOrientation::Landscape;
  page.Margins = {10, 10, 10, 8};

  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(20));
  fw::TMemo& title = header.AddMemo("MemoTitle", Mm(0, 0, 120, 8));
  title.SetText("検索仕訳の一覧表");
  title.FontSize = 14;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  // The box ends at 157 + 120 = 277 mm, so the right-aligned name meets the table's right edge.
  fw::TMemo& houjin = header.AddMemo("MemoHoujin", Mm(157, 0, 120, 6));
  houjin.SetText(corporation);
  houjin.HAlign = fw::THAlign::Right;
  // Headings stand from 13 to 19 mm, inside the 20 mm band and clear of the title.
  for (const TColumn& c : COLUMNS) {
    fw::TMemo& heading = header.AddMemo(std::string("Head") + c.Name, Mm(c.Left, 13, c.Width, 6));
    heading.SetText(c.Heading);
    heading.HAlign = fw::THAlign::Center;
    heading.VAlign = fw::TVAlign::Center;
    heading.Frame = fw::TFrame::All(0.5);
    heading.FontFace = fw::TFontFace::Gothic;
  }

  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(5), FRows);
  for (const TColumn& c : COLUMNS) {
    // 1 mm inside the column on the side the text sits, so neighbours never touch.
    fw::TMemo& memo = data.AddMemo(
        c.Name, c.Amount ? Mm(c.Left, 0, c.Width - 1, 5) : Mm(c.Left + 1, 0, c.Width - 1, 5));
    memo.SetDataField(c.Field);
    memo.VAlign = fw::TVAlign::Center;
    if (c.Amount) {
      // Groups thousands and drops decimals: 1234567 prints as 1,234,567.
      memo.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
      memo.HAlign = fw::THAlign::Right;
    }
    // Compared as string_view because == on two char pointers would compare addresses, not text.
    if (std::string_view(c.Field) == "hizuke") {
      memo.DisplayFormat = fw::TDisplayFormat::DateTime("yyyy-mm-dd");
    }
    if (std::string_view(c.Field) == "SNo") memo.HAlign = fw::THAlign::Right;
  }
  // Zero height at 5 mm, the band's lower edge, draws a rule under each row across all columns.
  data.AddLine("LineRow", Mm(0, 5, 277, 0)).PenWidth = 0.2;
  data.Font.SizePt = 8;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(115, 2, 45, 5));
  // The second of five pages reads "2 / 5".
  pages.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  pages.HAlign = fw::THAlign::Center;
}

}  // namespace app::journal
