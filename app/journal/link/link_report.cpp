/*
 * Builds the two printouts of the link form as report objects, ready for a renderer. Each
 * constructor copies its rows into FRows and then calls Layout with its own column table. Layout
 * sets up one A4 portrait page whose header, data band and footer are placed in millimetres, and
 * ties the data memos to FRows by field name. So the AddRow values must follow the order of the
 * names given to FRows, and the column table must use those same names.
 */
#include "app/journal/link/link_report.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/date_text.h"

namespace app::journal {

namespace {

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// An amount of the other edition's file as a number of yen; empty when it
// holds none.
fw::TReportValue Yen(const std::string& text) {
  if (text.empty()) return {};
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Nothing was converted, so the text itself is kept and the reader sees what the file held
  // rather than a 0. "1234500" gets past this check and becomes the number 1234500.
  if (end == text.c_str()) return text;
  return int64_t(std::llround(value));
}

}  // namespace

TLinkReport::TLinkReport(const std::vector<TLinkRow>& rows, const std::string& corporation,
                         rtl::TDateTime date)
    : FRows({"XCode", "XName", "NCode", "NName"}) {
  for (const TLinkRow& row : rows) FRows.AddRow({row.XCode, row.XName, row.NCode, row.NName});
  // Each column starts where the one before it ends: 22 + 70 = 92, 92 + 20 = 112, and 112 + 78 =
  // 190, which is the 210 mm of A4 less the two side margins of 10.
  Layout(link_text::REPORT_TITLE,
         {{"XCode", "他会計code", 0, 22, false},
          {"XName", "他会計科目名", 22, 70, false},
          {"NCode", "code", 92, 20, false},
          {"NName", "NPO法人科目名", 112, 78, false}},
         corporation, date);
}

TLinkReport::TLinkReport(const std::vector<TDroppedLine>& lines, const std::string& corporation,
                         rtl::TDateTime date)
    : FRows({"Slip", "Date", "Codes", "Lk", "Rk", "Reason"}) {
  for (const TDroppedLine& line : lines) {
    // Slip and line number form one text, such as 11-2, while the amounts go in as numbers so that
    // the band can format them.
    FRows.AddRow({std::to_string(line.SNo) + "-" + std::to_string(line.SubNo), line.Date,
                  line.Lcode + " / " + line.Rcode, Yen(line.Lkingaku), Yen(line.Rkingaku),
                  line.Reason});
  }
  Layout(link_text::DROPPED_TITLE,
         {{"Slip", "伝票番号", 0, 20, true},
          {"Date", "日　付", 20, 24, false},
          {"Codes", "借方 / 貸方", 44, 30, false},
          {"Lk", "借方金額", 74, 24, true, true},
          {"Rk", "貸方金額", 98, 24, true, true},
          {"Reason", "取り込まれない理由", 122, 68, false}},
         corporation, date);
}

void TLinkReport::Layout(const char* title, const std::vector<TColumn>& columns,
                         const std::string& corporation, rtl::TDateTime date) {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = fw::TOrientation::Portrait;
  page.Margins = {10, 10, 10, 8};

  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(24));
  fw::TMemo& heading = header.AddMemo("MemoTitle", Mm(0, 0, 190, 8));
  heading.SetText(title);
  heading.FontSize = 14;
  heading.Bold = true;
  heading.HAlign = fw::THAlign::Center;
  heading.FontFace = fw::TFontFace::Gothic;
  fw::TMemo& houjin = header.AddMemo("MemoHoujin", Mm(0, 10, 120, 6));
  houjin.SetText(corporation);
  fw::TMemo& day = header.AddMemo("MemoToday", Mm(130, 10, 60, 6));
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  day.SetText(std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日");
  day.HAlign = fw::THAlign::Right;
  for (const TColumn& c : columns) {
    // The headings end at 17 + 6 = 23 mm, inside the 24 mm band. The Head and Data prefixes keep
    // the two memos of a field apart by name.
    fw::TMemo& head = header.AddMemo(std::string("Head") + c.Field, Mm(c.Left, 17, c.Width, 6));
    head.SetText(c.Heading);
    head.HAlign = fw::THAlign::Center;
    head.VAlign = fw::TVAlign::Center;
    head.Frame = fw::TFrame::All(0.5);
    head.FontFace = fw::TFontFace::Gothic;
  }
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(5.5), FRows);
  for (const TColumn& c : columns) {
    // The text keeps 1 mm clear of the column edge it is aligned to: a column at 74 with width 24
    // spans 74 to 97 when right-aligned and would span 75 to 98 otherwise.
    fw::TMemo& memo =
        data.AddMemo(std::string("Data") + c.Field, c.Right ? Mm(c.Left, 0, c.Width - 1, 5.5)
                                                            : Mm(c.Left + 1, 0, c.Width - 1, 5.5));
    memo.SetDataField(c.Field);
    memo.VAlign = fw::TVAlign::Center;
    if (c.Right) memo.HAlign = fw::THAlign::Right;
    if (c.Amount) memo.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
  }
  data.AddLine("LineRow", Mm(0, 5.5, 190, 0)).PenWidth = 0.2;
  data.Font.SizePt = 9;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  fw::TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(70, 2, 50, 5));
  pages.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" / "), fw::TMemoPart::TotalPageCount()});
  pages.HAlign = fw::THAlign::Center;
}

}  // namespace app::journal
