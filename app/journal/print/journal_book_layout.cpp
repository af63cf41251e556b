/*
 * Turns journal lines into a laid-out A4 landscape report. The constructor copies the lines into a
 * row source with named columns, then Layout builds the bands, whose memos fetch their values by
 * those column names. One table of column constants positions the headings, the row cells and the
 * day totals, which keeps them aligned down the page. Nothing here sorts, so the lines have to
 * arrive with equal dates together for the grouping by date.
 */
#include "app/journal/print/journal_book_layout.h"

#include <utility>

namespace app::journal::print {

namespace {

using fw::TMemoPart;

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// A null prints as blank while a stored 0 prints as "0", so the two can be told apart on paper.
fw::TReportValue SmallText(const TSmall& value) {
  return value ? fw::TReportValue(std::to_string(*value)) : fw::TReportValue(std::string());
}

// Columns: left edge and width in mm inside the margins of A4 landscape.
struct TColumn {
  // Becomes the name of the heading's memo; the cells of the rows get their names in Layout.
  const char* Name;
  const char* Heading;
  double Left, Width;
};
// Each column begins where the one before it ends: 0 + 18 = 18, 18 + 50 = 68, up to 266 + 11 =
// 277. Widening one means moving the Left of those after it and keeping the sum at WIDTH.
constexpr TColumn NUMBER{"HeadNo", "伝票番号", 0, 18};
constexpr TColumn DEBIT{"HeadDebit", "借　方　科　目", 18, 50};
constexpr TColumn LAMOUNT{"HeadLAmount", "借方金額", 68, 28};
constexpr TColumn CREDIT{"HeadCredit", "貸　方　科　目", 96, 50};
constexpr TColumn RAMOUNT{"HeadRAmount", "貸方金額", 146, 28};
constexpr TColumn TEXT{"HeadText", "摘　　　　要", 174, 72};
constexpr TColumn DEPARTMENT{"HeadBumon", "部門名", 246, 20};
constexpr TColumn CLASS{"HeadZei", "税区分", 266, 11};
// A4 landscape is 297 mm wide; 10 mm of margin on either side leave 277.
constexpr double WIDTH = 277;
constexpr double ROW = 8;

// Text stays on one line, because a wrapped name would run into the other half of the row. The
// memo is returned by reference so that callers can go on to set alignment or visibility.
fw::TMemo& Memo(fw::TBand& band, const std::string& name, std::vector<TMemoPart> parts,
                fw::TRectF box) {
  fw::TMemo& memo = band.AddMemo(name, box);
  memo.SetParts(std::move(parts));
  memo.WordWrap = false;
  memo.VAlign = fw::TVAlign::Center;
  return memo;
}

// The box is 1 mm narrower than its column, so right-aligned digits stop short of the next one:
// the debit amount spans 68 to 95 mm and the credit account starts at 96.
fw::TMemo& Amount(fw::TBand& band, const std::string& name, TMemoPart part, const TColumn& c,
                  double height) {
  fw::TMemo& memo = Memo(band, name, {std::move(part)}, Mm(c.Left, 0, c.Width - 1, height));
  memo.DisplayFormat = fw::TDisplayFormat::Number("#,##0");
  memo.HAlign = fw::THAlign::Right;
  memo.FontFace = fw::TFontFace::Gothic;
  return memo;
}

}  // namespace

TJournalBookPrintout::TJournalBookPrintout(const std::vector<TPrintLine>& lines,
                                           TJournalBookOptions options)
    : FOptions(std::move(options)),
      FRows({"hizuke", "SNo", "Sub_No", "Lcode", "L科目名", "LHkamoku", "Lkingaku", "Rcode",
             "R科目名", "RHkamoku", "Rkingaku", "tekiyou1", "tekiyou2", "部門名", "L税区分",
             "R税区分"}) {
  for (const TPrintLine& l : lines) {
    // These 16 values match the 16 column names above by position alone; a new column has to go
    // into both lists at the same place, or the later values end up under the wrong names.
    FRows.AddRow({fw::TReportDateTime{l.Hizuke}, int64_t{l.SNo}, int64_t{l.SubNo}, l.Lcode,
                  l.Lkamoku, l.LHkamoku, l.Lkingaku, l.Rcode, l.Rkamoku, l.RHkamoku, l.Rkingaku,
                  l.Tekiyou1, l.Tekiyou2, l.Bumonmei, SmallText(l.LflgS), SmallText(l.RflgS)});
  }
  Layout();
}

// Runs once, from the constructor, so the options count as they are at that moment. The data band
// is made before the group header that takes it, and the group header before its footer.
void TJournalBookPrintout::Layout() {
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Orientation = fw::TOrientation::Landscape;
  page.Margins = {10, 10, 10, 8};

  fw::TBand& header = page.SetPageHeader("PageHeader1", fw::MmToUnits(26));
  fw::TMemo& title = header.AddMemo("memoTitle", Mm(WIDTH / 2 - 50, 0, 100, 9));
  title.SetText("仕　訳　日　記　帳");
  title.HAlign = fw::THAlign::Center;
  title.FontSize = 16;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  header.AddLine("LineTitle", Mm(WIDTH / 2 - 45, 9.5, 90, 0)).PenWidth = 1.2;
  fw::TMemo& corporation = header.AddMemo("memoHoujin", Mm(0, 0, 90, 6));
  corporation.SetText(FOptions.Corporation);
  corporation.WordWrap = false;
  fw::TMemo& facility = header.AddMemo("memoSisetu", Mm(0, 6, 90, 6));
  facility.SetText(FOptions.Facility);
  facility.WordWrap = false;
  fw::TMemo& period = header.AddMemo("memoKikan", Mm(WIDTH - 110, 6, 110, 6));
  period.SetText(FOptions.Period);
  period.HAlign = fw::THAlign::Right;
  period.WordWrap = false;
  for (const TColumn* c :
       {&NUMBER, &DEBIT, &LAMOUNT, &CREDIT, &RAMOUNT, &TEXT, &DEPARTMENT, &CLASS}) {
    // 19 + 7 = 26 mm, the height of the header band, so the headings end exactly at its lower
    // edge.
    fw::TMemo& heading = header.AddMemo(c->Name, Mm(c->Left, 19, c->Width, 7));
    heading.SetText(c->Heading);
    heading.HAlign = fw::THAlign::Center;
    heading.VAlign = fw::TVAlign::Center;
    heading.Frame = fw::TFrame::All(0.8);
    heading.Fill = fw::TRgb{235, 235, 235};
    heading.FontFace = fw::TFontFace::Gothic;
    // The loop runs over addresses of the constants, so comparing pointers identifies the column.
    // Hiding it leaves its 20 mm empty; the other columns don't move.
    if (c == &DEPARTMENT) heading.Visible = FOptions.ShowDepartment;
  }

  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(ROW), FRows);
  data.Font.SizePt = 8;
  const double half = ROW / 2;
  fw::TMemo& number =
      Memo(data, "memoSNo",
           {TMemoPart::FieldOf("SNo"), TMemoPart::Literal("-"), TMemoPart::FieldOf("Sub_No")},
           Mm(NUMBER.Left, 0, NUMBER.Width - 1, half));
  number.HAlign = fw::THAlign::Right;
  number.Visible = !FOptions.MaskNumbers;
  // Covers the full 8 mm row, though the number takes only the upper 4 mm. Exactly one of the two
  // memos is visible.
  fw::TMemo& mask = data.AddMemo("memoMask", Mm(NUMBER.Left, 0, NUMBER.Width, ROW));
  mask.Fill = fw::ColorWhite;
  mask.Visible = FOptions.MaskNumbers;
  // The side's letter builds both memo and field names: "L" gives "memoLkamoku" from "Lcode" and
  // "L科目名", with "LHkamoku" beneath it.
  for (const auto& [side, c] :
       {std::pair{std::string("L"), &DEBIT}, std::pair{std::string("R"), &CREDIT}}) {
    Memo(data, "memo" + side + "kamoku",
         {TMemoPart::FieldOf(side + "code"), TMemoPart::Literal(" "),
          TMemoPart::FieldOf(side + "科目名")},
         Mm(c->Left, 0, c->Width, half));
    // Indented by 8 mm with the width cut by as much, so the right edge stays put: 26 to 68 mm on
    // the debit side.
    Memo(data, "memo" + side + "Hkamoku", {TMemoPart::FieldOf(side + "Hkamoku")},
         Mm(c->Left + 8, half, c->Width - 8, half));
  }
  // Amounts on the line of the account names.
  Amount(data, "memoLkingaku", TMemoPart::FieldOf("Lkingaku"), LAMOUNT, half);
  Amount(data, "memoRkingaku", TMemoPart::FieldOf("Rkingaku"), RAMOUNT, half);
  Memo(data, "memotekiyou1", {TMemoPart::FieldOf("tekiyou1")}, Mm(TEXT.Left, 0, TEXT.Width, half));
  Memo(data, "memotekiyou2", {TMemoPart::FieldOf("tekiyou2")},
       Mm(TEXT.Left, half, TEXT.Width, half));
  Memo(data, "memo_Bumon", {TMemoPart::FieldOf("部門名")},
       Mm(DEPARTMENT.Left, 0, DEPARTMENT.Width, ROW))
      .Visible = FOptions.ShowDepartment;
  Memo(data, "memoLzei", {TMemoPart::FieldOf("L税区分")}, Mm(CLASS.Left, 0, CLASS.Width, half))
      .HAlign = fw::THAlign::Center;
  Memo(data, "memoRzei", {TMemoPart::FieldOf("R税区分")}, Mm(CLASS.Left, half, CLASS.Width, half))
      .HAlign = fw::THAlign::Center;
  data.AddLine("LineRow", Mm(0, ROW, WIDTH, 0)).PenWidth = 0.3;

  fw::TGroupHeader& day = page.AddGroupHeader("GroupHeader1", fw::MmToUnits(7), data, "hizuke");
  day.StartNewPage = FOptions.DailyPages;
  fw::TMemo& date = Memo(day, "memoDate", {TMemoPart::FieldOf("hizuke")}, Mm(0, 0.5, 80, 6));
  // A flag of 0 prints the Japanese era and its year, other values the four-digit western year, as
  // in 2024年04月01日.
  date.DisplayFormat = fw::TDisplayFormat::DateTime(
      FOptions.SeirekiFlg == 0 ? "ggee\"年\"mm\"月\"dd\"日\"" : "yyyy\"年\"mm\"月\"dd\"日\"");
  date.Bold = true;
  date.FontFace = fw::TFontFace::Gothic;
  day.AddLine("LineDay", Mm(0, 6.8, WIDTH, 0)).PenWidth = 0.6;

  fw::TBand& dayEnd = page.AddGroupFooter("GroupFooter1", fw::MmToUnits(8), day);
  dayEnd.Font.SizePt = 8;
  fw::TMemo& caption = dayEnd.AddMemo("memoDayTotal", Mm(DEBIT.Left, 0.5, DEBIT.Width, 6));
  caption.SetText("日　　計");
  caption.HAlign = fw::THAlign::Center;
  caption.VAlign = fw::TVAlign::Center;
  // Sums the data band's rows by field name and uses the same column constants as the row amounts,
  // so each total stands under its figures.
  Amount(dayEnd, "memoLDayTotal", TMemoPart::SumOf(data, "Lkingaku"), LAMOUNT, 7);
  Amount(dayEnd, "memoRDayTotal", TMemoPart::SumOf(data, "Rkingaku"), RAMOUNT, 7);
  dayEnd.AddLine("LineDayTotal", Mm(0, 7.5, WIDTH, 0)).PenWidth = 0.8;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(7));
  fw::TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(WIDTH / 2 - 20, 1, 40, 5));
  pages.SetParts({TMemoPart::Literal("- "), TMemoPart::Page(), TMemoPart::Literal(" -")});
  pages.HAlign = fw::THAlign::Center;
  footer.Visible = FOptions.PageNumbers;
}

}  // namespace app::journal::print
