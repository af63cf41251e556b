/*
 * Builds the printable report of the slips in one of several layouts. The TSlipPrintout
 * constructor first turns the slip rows into row sources, then places bands and memos that refer
 * to the columns by name. Layout 6 regroups the lines by slip and joins slips, lines and totals on
 * "SNo"; the other layouts print one form per block, grouped on "SNo1". Paper, row height and
 * paging come from the LAYOUTS table, and both ways share the same helpers for headings, line
 * cells and slip identity. MarksOf decides which of the three kind marks layout 6 shows for a
 * slip.
 */
#include "app/journal/print/slip_layouts.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace app::journal::print {

namespace {

using fw::TMemoPart;

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// The geometry of one layout, in mm.
struct TLayoutSpec {
  const char* Caption;
  int32_t Rows;  // per block; 0: up to 20, no blank rows
  // Used only for a layout whose PaperCode is 0; otherwise the code alone sets the paper.
  double PaperWidth, PaperHeight;
  int PaperCode;  // 0: a size of its own
  fw::TOrientation Orientation;
  double Margin;
  // Together with Rows it decides how much of a half page is left for the footer when two slips
  // share a page.
  double RowHeight;
  double FontSize;
  bool SlipPerPage;     // every block begins a page
  int32_t PageDivisor;  // lines per page of a slip in "PageNo"; 0: the line itself
};

// The position in this array is the layout number, and the code asks for 2 and 6 by number, so
// entries cannot be reordered freely. Both entries that put two slips on a page have a fixed
// number of rows, which the footer height in LayoutBlocks relies on.
constexpr TLayoutSpec LAYOUTS[SLIP_LAYOUTS] = {
    {"７仕訳／頁　A4判用紙（１伝票）", 7, 210, 297, fw::PaperA4, fw::TOrientation::Portrait, 10, 11,
     9, true, 7},
    {"７仕訳／頁　A4判用紙（２伝票）", 7, 210, 297, fw::PaperA4, fw::TOrientation::Portrait, 10, 11,
     9, false, 7},
    {"20仕訳／頁　A4判用紙", 0, 210, 297, fw::PaperA4, fw::TOrientation::Portrait, 10, 9, 9, true,
     20},
    {"７仕訳／頁　A5判用紙", 7, 148, 210, fw::PaperA5, fw::TOrientation::Landscape, 8, 10.5, 8,
     true, 7},
    {"７仕訳／頁　B5判用紙", 7, 182, 257, fw::PaperB5, fw::TOrientation::Landscape, 10, 13, 9, true,
     7},
    {"１仕訳／頁　A5判用紙", 1, 148, 210, fw::PaperA5, fw::TOrientation::Landscape, 8, 24, 10, true,
     0},
    {"仕訳伝票（入金・出金・振替別）", 0, 210, 297, fw::PaperA4, fw::TOrientation::Portrait, 10, 9,
     9, true, 20},
    {"７仕訳／頁　B4判用紙（２伝票）", 7, 182, 257, 0, fw::TOrientation::Portrait, 8, 10, 8, false,
     7},
};

// A number out of range picks the nearest layout: -1 gives the first entry, 9 the last.
const TLayoutSpec& SpecOf(int32_t no) {
  return LAYOUTS[std::clamp(no, int32_t(0), SLIP_LAYOUTS - 1)];
}

// Follows the numbers that MarkKinds and MergeKinds store. A row without a kind gets an empty
// name, so no title text is printed for it.
const char* KindName(const TSmall& flgC) {
  if (!flgC) return "";
  switch (*flgC) {
    case 0:
      return "出金伝票";
    case 1:
      return "入金伝票";
    default:
      return "振替伝票";
  }
}

// A missing value becomes empty text, which HideEmptyClasses looks for; a stored 0 becomes "0" and
// is still printed.
fw::TReportValue SmallText(const TSmall& value) {
  return value ? fw::TReportValue(std::to_string(*value)) : fw::TReportValue(std::string());
}

fw::TReportValue Text(const std::string& text) { return text; }

// Zero selects the Japanese era name and year, any other value the four-digit western year.
std::string DatePicture(int32_t seirekiFlg) {
  // The kanji are quoted: their second bytes would read as picture letters.
  return seirekiFlg == 0 ? "ggee\"年\"mm\"月\"dd\"日\"" : "yyyy\"年\"mm\"月\"dd\"日\"";
}

// AddRow fills its values by position, so the order here must be the order there: three values for
// the block, position and slip, then twenty for the line. "L税区分" and "R税区分" take LflgS and RflgS.
const std::vector<std::string> ROW_COLUMNS = {
    "SNo1",     "SNo2",     "SNo",     "Sub_No",   "hizuke",   "Lcode",    "Rcode",    "LHcode",
    "RHcode",   "Lkamoku",  "Rkamoku", "LHkamoku", "RHkamoku", "Lkingaku", "Rkingaku", "tekiyou1",
    "tekiyou2", "Bumonmei", "FlgC",    "L税区分",  "R税区分",  "PageNo",   "伝票名"};

// The five columns of a slip form: left edge and width in mm.
struct TColumns {
  // On A4 with 10 mm margins the width is 190, which gives left edges at 0, 43.7, 70.3, 119.7 and
  // 163.4 mm.
  double Debit, DebitW, LAmount, LAmountW, Text, TextW, Credit, CreditW, RAmount, RAmountW;
  // Each start is computed from members set before it, so the order of declaration matters. The
  // last column takes what remains, so the form ends exactly at the full width whatever the
  // rounding.
  explicit TColumns(double width)
      : Debit(0),
        DebitW(width * 0.23),
        LAmount(DebitW),
        LAmountW(width * 0.14),
        Text(LAmount + LAmountW),
        TextW(width * 0.26),
        Credit(Text + TextW),
        CreditW(width * 0.23),
        RAmount(Credit + CreditW),
        RAmountW(width - RAmount) {}
};

// Returns the memo so that a caller can change it afterwards, as the total rows do when they take
// the grey fill away.
fw::TMemo& Heading(fw::TBand& band, const std::string& name, const char* text, double left,
                   double top, double width, double height) {
  fw::TMemo& memo = band.AddMemo(name, Mm(left, top, width, height));
  memo.SetText(text);
  memo.HAlign = fw::THAlign::Center;
  memo.VAlign = fw::TVAlign::Center;
  memo.Frame = fw::TFrame::All(0.8);
  memo.Fill = fw::TRgb{235, 235, 235};
  memo.FontFace = fw::TFontFace::Gothic;
  return memo;
}

// The frame is a shape apart from the texts, so several memos can share one cell and be narrower
// than it.
void Cell(fw::TBand& band, const std::string& name, double left, double width, double height) {
  fw::TShape& shape = band.AddShape(name, Mm(left, 0, width, height));
  shape.Framed = true;
  shape.FrameWidth = 0.6;
}

// The parts are joined into one text. Without word wrap a long name stays on its single line
// instead of pushing into the half below.
fw::TMemo& Field(fw::TBand& band, const std::string& name, std::vector<TMemoPart> parts,
                 fw::TRectF box) {
  fw::TMemo& memo = band.AddMemo(name, box);
  memo.SetParts(std::move(parts));
  memo.WordWrap = false;
  memo.VAlign = fw::TVAlign::Center;
  return memo;
}

// The picture prints 1234567 as "1,234,567" and a zero amount as "0".
fw::TMemo& Amount(fw::TBand& band, const std::string& name, std::vector<TMemoPart> parts,
                  fw::TRectF box) {
  fw::TMemo& memo = Field(band, name, std::move(parts), box);
  memo.DisplayFormat = fw::TDisplayFormat::Number("#,##0");
  memo.HAlign = fw::THAlign::Right;
  memo.FontFace = fw::TFontFace::Gothic;
  return memo;
}

// The lines of a slip form: codes and names, amounts, the description
// and the line's department, the tax classes.
void LineBand(fw::TDataBand& band, const TColumns& c, double h, const TSlipLayoutOptions& options,
              fw::TMemo*& lzei, fw::TMemo*& rzei) {
  Cell(band, "CellDebit", c.Debit, c.DebitW, h);
  Cell(band, "CellLAmount", c.LAmount, c.LAmountW, h);
  Cell(band, "CellText", c.Text, c.TextW, h);
  Cell(band, "CellCredit", c.Credit, c.CreditW, h);
  Cell(band, "CellRAmount", c.RAmount, c.RAmountW, h);
  // The account and text cells hold two lines of print: code and name above, the secondary name or
  // second description below. A row of 11 mm gives each 5.5 mm.
  const double half = h / 2;
  // The side letter forms both memo and column names, so "L" leads to "Lcode", "Lkamoku" and
  // "L税区分". The memos for the tax class are handed back through `lzei` and `rzei`, because
  // HideEmptyClasses must switch them row by row.
  for (const auto& [side, left, width] : {std::tuple{std::string("L"), c.Debit, c.DebitW},
                                          std::tuple{std::string("R"), c.Credit, c.CreditW}}) {
    Field(band, "memo" + side + "kamoku",
          {TMemoPart::FieldOf(side + "code"), TMemoPart::Literal(" "),
           TMemoPart::FieldOf(side + "kamoku")},
          Mm(left, 0, width, half));
    Field(band, "memo" + side + "Hkamoku", {TMemoPart::FieldOf(side + "Hkamoku")},
          Mm(left + 3, half, width - 13, half));
    fw::TMemo& zei = Field(band, "memo" + side + "zei",
                           {TMemoPart::Literal("税"), TMemoPart::FieldOf(side + "税区分")},
                           Mm(left + width - 11, half, 11, half));
    zei.HAlign = fw::THAlign::Right;
    zei.FontSize = 7;
    (side == "L" ? lzei : rzei) = &zei;
  }
  // The box ends 1 mm before the cell does, which keeps right-aligned digits off the frame.
  Amount(band, "memoLkingaku", {TMemoPart::FieldOf("Lkingaku")},
         Mm(c.LAmount, 0, c.LAmountW - 1, h));
  Amount(band, "memoRkingaku", {TMemoPart::FieldOf("Rkingaku")},
         Mm(c.RAmount, 0, c.RAmountW - 1, h));
  // Only layout 6 lets the option swap the two descriptions; elsewhere "tekiyou1" is on top.
  const bool upper = options.Layout != 6 || options.TekiyouUpper;
  Field(band, "memotekiyouA", {TMemoPart::FieldOf(upper ? "tekiyou1" : "tekiyou2")},
        Mm(c.Text, 0, c.TextW, half));
  Field(band, "memotekiyouB", {TMemoPart::FieldOf(upper ? "tekiyou2" : "tekiyou1")},
        Mm(c.Text, half, c.TextW * 0.62, half));
  // The department has the right 38 percent of the lower half. That place stays reserved when the
  // memo is hidden, as the description beside it keeps its 62 percent.
  fw::TMemo& bmei = Field(band, "memoBmei", {TMemoPart::FieldOf("Bumonmei")},
                          Mm(c.Text + c.TextW * 0.62, half, c.TextW * 0.38, half));
  bmei.HAlign = fw::THAlign::Right;
  bmei.FontSize = 7;
  bmei.Visible = options.DepartmentInText;
}

// The headings are 6 mm high. Callers pass 20 for a 26 mm header and 22 for a 28 mm band, so the
// headings end at the band's lower edge and the first line joins on directly.
void Headings(fw::TBand& band, const TColumns& c, double top) {
  Heading(band, "HeadDebit", "借　方　科　目", c.Debit, top, c.DebitW, 6);
  Heading(band, "HeadLAmount", "金　　額", c.LAmount, top, c.LAmountW, 6);
  Heading(band, "HeadText", "摘　　　　要", c.Text, top, c.TextW, 6);
  Heading(band, "HeadCredit", "貸　方　科　目", c.Credit, top, c.CreditW, 6);
  Heading(band, "HeadRAmount", "金　　額", c.RAmount, top, c.RAmountW, 6);
}

// Date, department and slip number under the title; the number and its
// mask share one place.
void SlipIdentity(fw::TBand& band, double width, double top, const TSlipLayoutOptions& options,
                  std::vector<TMemoPart> number) {
  fw::TMemo& date =
      Field(band, "memoDate", {TMemoPart::FieldOf("hizuke")}, Mm(width / 2 - 35, top, 70, 6));
  date.DisplayFormat = fw::TDisplayFormat::DateTime(DatePicture(options.SeirekiFlg));
  date.HAlign = fw::THAlign::Center;
  date.FontSize = 10;
  // Fixed text from the options, not a column, so it is the same on every form. The box stops 1 mm
  // short of the date.
  fw::TMemo& department = band.AddMemo("memo15", Mm(0, top, width / 2 - 36, 6));
  department.SetText(options.BumonName);
  department.VAlign = fw::TVAlign::Center;
  department.WordWrap = false;
  fw::TMemo& slip = Field(band, "memoSNo", std::move(number), Mm(width - 60, top, 60, 6));
  slip.HAlign = fw::THAlign::Right;
  slip.FontSize = 10;
  fw::TMemo& mask = band.AddMemo("memoMask", Mm(width - 60, top, 60, 6));
  mask.Fill = fw::ColorWhite;
  mask.Visible = options.MaskNumbers;
  // The page draws fills under texts, so the mask hides the number itself.
  slip.Visible = !options.MaskNumbers;
}

// With no parts the memo is only styled and placed; LayoutBySlip does this and sets a fixed text
// afterwards.
fw::TMemo& Title(fw::TBand& band, double width, std::vector<TMemoPart> parts) {
  fw::TMemo& title = Field(band, "memoTitle", std::move(parts), Mm(width / 2 - 35, 0, 70, 9));
  title.HAlign = fw::THAlign::Center;
  title.FontSize = 16;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  band.AddLine("LineTitle", Mm(width / 2 - 30, 9, 60, 0)).PenWidth = 1.2;
  return title;
}

// Lays out a receipt with blanks for the date and the name and seal. The positions assume a band
// of at least 38 mm, the height of the frame; LayoutBlocks gives it 40.
void ReceiptFooter(fw::TBand& footer, double width) {
  fw::TMemo& title = footer.AddMemo("memoReceipt", Mm(width / 2 - 30, 2, 60, 9));
  title.SetText("領　収　書");
  title.HAlign = fw::THAlign::Center;
  title.FontSize = 16;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  fw::TMemo& text = footer.AddMemo("memoReceiptText", Mm(10, 14, width - 20, 7));
  text.SetText("上記の金額確かに受領しました。");
  text.FontSize = 11;
  fw::TMemo& date = footer.AddMemo("memoReceiptDate", Mm(10, 22, 70, 6));
  date.SetText("　　　　年　　月　　日");
  fw::TMemo& name = footer.AddMemo("memoReceiptName", Mm(width - 100, 28, 100, 7));
  name.SetText("住所・氏名　　　　　　　　　　　　　　　印");
  // Lies at 35 mm, the lower edge of the name box above it, which starts at 28 and is 7 high.
  footer.AddLine("LineReceiptName", Mm(width - 100, 35, 100, 0)).PenWidth = 0.8;
  fw::TShape& frame = footer.AddShape("ShapeReceipt", Mm(0, 0, width, 38));
  frame.Framed = true;
  frame.FrameWidth = 1;
}

// The tax class is printed only when the line has one.
void HideEmptyClasses(fw::TDataBand& band, const fw::TMemo* lzei, const fw::TMemo* rzei) {
  // The whole memo is hidden because its literal "税" would otherwise stand alone. The pointers are
  // captured by value, since the handler runs after this function has returned; the memos must
  // live as long as the band.
  band.OnRowStyle = [lzei, rzei](const fw::TReportRowSource& row, fw::TRowStyle& style) {
    const auto empty = [&](const char* field) {
      // Null and empty text both count as no class, which covers blank rows as well as lines
      // without a class.
      const fw::TReportValue v = row.FieldValue(field);
      return v.IsNull() || (v.Kind() == fw::TReportValue::TKind::Text && v.AsText().empty());
    };
    style.SetVisible(*lzei, !empty("L税区分"));
    style.SetVisible(*rzei, !empty("R税区分"));
  };
}

}  // namespace

const char* SlipLayoutCaption(int32_t no) { return SpecOf(no).Caption; }

// Returns 0 for a layout with no fixed number, which is the form BuildSlipBlocks expects.
int32_t SlipLayoutRows(int32_t no) { return SpecOf(no).Rows; }

TSlipMarks MarksOf(const std::vector<const TPrintLine*>& lines,
                   const std::map<std::string, TAccountClass>& accounts) {
  // An empty code and a code missing from the map both get a default TAccountClass, so a line is
  // judged even when one side has no known account.
  const auto classOf = [&](const std::string& code) {
    const auto it = accounts.find(code);
    return code.empty() || it == accounts.end() ? TAccountClass() : it->second;
  };
  // Marks add up over the lines and are never taken back, so a slip with mixed lines can show more
  // than one.
  TSlipMarks marks;
  for (const TPrintLine* line : lines) {
    const TAccountClass l = classOf(line->Lcode);
    const TAccountClass r = classOf(line->Rcode);
    const bool bothOne = l.FlgB == 1 && r.FlgB == 1;
    // Between two accounts of class 1 the side decides. Cash {1, 0} against payable {1, 1} marks a
    // receipt, the reverse a payment below, and two equal sides mark nothing.
    if ((l.FlgB == 1 && r.FlgB == 2) || (bothOne && l.FlgC == 0 && r.FlgC == 1)) {
      marks.Receipt = true;
    }
    if ((l.FlgB == 2 && r.FlgB == 1) || (bothOne && l.FlgC == 1 && r.FlgC == 0)) {
      marks.Payment = true;
    }
    if (l.FlgB == 2 && r.FlgB == 2) marks.Transfer = true;
  }
  return marks;
}

TSlipPrintout::TSlipPrintout(const std::vector<TSlipRow>& rows, TSlipLayoutOptions options)
    : FOptions(std::move(options)), FRows(ROW_COLUMNS) {
  // This layout ignores the blocks: blank rows are dropped, and the pointers collected here refer
  // to the caller's rows, so they are used only within this constructor.
  if (FOptions.Layout == 6) {
    // One slip per group, its lines by line number.
    std::vector<const TSlipRow*> lines;
    for (const TSlipRow& row : rows) {
      if (row.Line) lines.push_back(&row);
    }
    // Brings together lines of a slip that lie in separate blocks: 5-1, 6-1, 5-2 becomes 5-1, 5-2,
    // 6-1. The loop below depends on this, as it starts a new slip wherever the number changes.
    std::stable_sort(lines.begin(), lines.end(), [](const TSlipRow* a, const TSlipRow* b) {
      return std::pair(a->SNo, a->Line->SubNo) < std::pair(b->SNo, b->Line->SubNo);
    });
    for (size_t i = 0; i < lines.size();) {
      const int32_t slip = lines[i]->SNo;
      rtl::TCurrency left, right;
      std::vector<const TPrintLine*> slipLines;
      // Added before the inner loop moves `i`, so the slip carries the date of its line with the
      // lowest number.
      FSlips.AddRow({int64_t{slip}, fw::TReportDateTime{lines[i]->Line->Hizuke}});
      for (; i < lines.size() && lines[i]->SNo == slip; ++i) {
        AddRow(*lines[i]);
        left += lines[i]->Line->Lkingaku;
        right += lines[i]->Line->Rkingaku;
        slipLines.push_back(&*lines[i]->Line);
      }
      // One total row per slip under the same number as in FSlips, so the totals band can find it
      // through "SNo".
      FTotals.AddRow({int64_t{slip}, left, right});
      FMarks[slip] = MarksOf(slipLines, FOptions.Accounts);
    }
    LayoutBySlip();
  } else {
    for (const TSlipRow& row : rows) AddRow(row);
    LayoutBlocks();
  }
}

void TSlipPrintout::AddRow(const TSlipRow& row) {
  const TLayoutSpec& spec = SpecOf(FOptions.Layout);
  fw::TVectorRowSource::TRow values{int64_t{row.SNo1}, int64_t{row.SNo2}, int64_t{row.SNo}};
  if (const std::optional<TPrintLine>& l = row.Line) {
    const int32_t page = spec.PageDivisor == 0 ? l->SubNo : (l->SubNo - 1) / spec.PageDivisor + 1;
    values.insert(
        values.end(),
        {int64_t{l->SubNo},   fw::TReportDateTime{l->Hizuke},
         Text(l->Lcode),      Text(l->Rcode),
         Text(l->LHcode),     Text(l->RHcode),
         Text(l->Lkamoku),    Text(l->Rkamoku),
         Text(l->LHkamoku),   Text(l->RHkamoku),
         l->Lkingaku,         l->Rkingaku,
         Text(l->Tekiyou1),   Text(l->Tekiyou2),
         Text(l->Bumonmei),   row.FlgC ? fw::TReportValue(int64_t{*row.FlgC}) : fw::TReportValue(),
         SmallText(l->LflgS), SmallText(l->RflgS),
         int64_t{page},       std::string(KindName(row.FlgC))});
  } else {
    // A blank row keeps its block, position and slip for the grouping; the other columns are
    // filled with default values so that every row is as long as ROW_COLUMNS.
    values.resize(ROW_COLUMNS.size());
  }
  FRows.AddRow(std::move(values));
}

void TSlipPrintout::LayoutBlocks() {
  const TLayoutSpec& spec = SpecOf(FOptions.Layout);
  fw::TReportPage& page = FReport.AddPage("Page1");
  if (spec.PaperCode != 0) {
    page.SetPaperSize(spec.PaperCode);
  } else {
    page.SetPaperSizeMm(spec.PaperWidth, spec.PaperHeight);
  }
  page.Orientation = spec.Orientation;
  page.Margins = {spec.Margin, spec.Margin, spec.Margin, spec.Margin};
  // Asked of the page, so the paper has to be set before this. All the columns are derived from
  // it.
  const double width = page.PaperWidthMm() - 2 * spec.Margin;
  const TColumns c(width);

  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(spec.RowHeight), FRows);
  data.Font.SizePt = spec.FontSize;
  constexpr double HEADER = 26;
  // Grouping on the block, not the slip, gives a long slip a new heading and new totals on each
  // form.
  fw::TGroupHeader& header =
      page.AddGroupHeader("GroupHeader1", fw::MmToUnits(HEADER), data, "SNo1");
  header.Font.SizePt = spec.FontSize;
  header.StartNewPage = spec.SlipPerPage;
  Title(header, width, {TMemoPart::FieldOf("伝票名")});
  SlipIdentity(header, width, 12, FOptions,
               {TMemoPart::Literal("伝票番号　"), TMemoPart::FieldOf("SNo"),
                TMemoPart::Literal("-"), TMemoPart::FieldOf("PageNo")});
  Headings(header, c, 20);

  fw::TMemo* lzei = nullptr;
  fw::TMemo* rzei = nullptr;
  LineBand(data, c, spec.RowHeight, FOptions, lzei, rzei);
  HideEmptyClasses(data, lzei, rzei);

  // Two slips a page: each form takes half the page, so a third never
  // starts below the second and runs over onto the next page.
  const double half = (page.PaperHeightMm() - 2 * spec.Margin) / 2 - 0.1;
  // On A4 with 11 mm rows, `half` is 277 / 2 - 0.1 = 138.4, and the footer takes 138.4 - 26 - 77 =
  // 35.4 mm. This counts on full blocks, which the blank rows provide. A slip alone on its page
  // needs just 8 mm for the totals.
  const double footerHeight = spec.SlipPerPage ? 8 : half - HEADER - spec.Rows * spec.RowHeight;
  fw::TBand& footer = page.AddGroupFooter("GroupFooter1", fw::MmToUnits(footerHeight), header);
  footer.Font.SizePt = spec.FontSize;
  Heading(footer, "memoTotal", "合　　計", c.Text, 0, c.TextW, 7).Fill = std::nullopt;
  Cell(footer, "CellLTotal", c.LAmount, c.LAmountW, 7);
  Cell(footer, "CellRTotal", c.RAmount, c.RAmountW, 7);
  Amount(footer, "memoLTotal", {TMemoPart::SumOf(data, "Lkingaku")},
         Mm(c.LAmount, 0, c.LAmountW - 1, 7));
  Amount(footer, "memoRTotal", {TMemoPart::SumOf(data, "Rkingaku")},
         Mm(c.RAmount, 0, c.RAmountW - 1, 7));

  // Only layout 2 has the receipt part; the option merely shows or hides it.
  if (FOptions.Layout == 2) {
    fw::TBand& receipt = page.SetPageFooter("PageFooter1", fw::MmToUnits(40));
    ReceiptFooter(receipt, width);
    receipt.Visible = FOptions.Receipt;
  }
}

void TSlipPrintout::LayoutBySlip() {
  const TLayoutSpec& spec = SpecOf(6);
  fw::TReportPage& page = FReport.AddPage("Page1");
  page.SetPaperSize(spec.PaperCode);
  page.Margins = {spec.Margin, spec.Margin, spec.Margin, spec.Margin};
  const double width = page.PaperWidthMm() - 2 * spec.Margin;
  const TColumns c(width);

  fw::TDataBand& slip = page.AddMasterData("MasterData1", fw::MmToUnits(28), FSlips);
  // Every slip begins a page, with its lines and totals as detail bands below.
  slip.StartNewPage = true;
  slip.Font.SizePt = spec.FontSize;
  fw::TMemo& title = Title(slip, width, {});
  title.SetText("仕　訳　伝　票");
  // The marks: each word with its frame, shown by the slip's lines.
  const char* words[3] = {"入金", "出金", "振替"};
  const char* shapes[3] = {"ShapeA", "ShapeB", "ShapeC"};
  fw::TShape* marks[3];
  for (int i = 0; i < 3; ++i) {
    // Steps of 16 mm for boxes of 13 leave gaps of 3. At a width of 190 they start at 142, 158 and
    // 174, so the last ends 3 mm before the edge.
    const double left = width - 48 + 16 * i;
    fw::TMemo& word = slip.AddMemo(std::string("memoMark") + words[i], Mm(left, 1, 13, 7));
    word.SetText(words[i]);
    word.HAlign = fw::THAlign::Center;
    word.VAlign = fw::TVAlign::Center;
    word.FontSize = 11;
    word.FontFace = fw::TFontFace::Gothic;
    // Has the same box as its word. The handler switches only this frame, so all three words are
    // printed and the frames pick out those that apply.
    marks[i] = &slip.AddShape(shapes[i], Mm(left, 1, 13, 7));
    marks[i]->Framed = true;
    marks[i]->FrameWidth = 1.6;
  }
  // Runs for each slip before its marks are needed. It captures `this`, so the printout must stay
  // at its address while the report can still run; the array of shape pointers is copied into the
  // handler.
  slip.OnMasterRowEntered = [this, marks](const fw::TReportRowSource& row) {
    // The constructor stores marks for every slip it adds to FSlips, so the number is found here.
    const TSlipMarks& m = FMarks[int32_t(row.FieldValue("SNo").AsInteger())];
    marks[0]->Visible = m.Receipt;
    marks[1]->Visible = m.Payment;
    marks[2]->Visible = m.Transfer;
  };
  // No page number follows the slip number, because a slip is not cut into blocks in this layout.
  SlipIdentity(slip, width, 12, FOptions,
               {TMemoPart::Literal("伝票番号　"), TMemoPart::FieldOf("SNo")});
  Headings(slip, c, 22);

  // The pair of "SNo" columns limits the lines to those of the current slip. They come in the
  // order the constructor sorted them.
  fw::TDataBand& lines = page.AddDetailData("DetailData1", fw::MmToUnits(spec.RowHeight), slip,
                                            slip, FRows, {{"SNo", "SNo"}});
  lines.Font.SizePt = spec.FontSize;
  fw::TMemo* lzei = nullptr;
  fw::TMemo* rzei = nullptr;
  LineBand(lines, c, spec.RowHeight, FOptions, lzei, rzei);
  HideEmptyClasses(lines, lzei, rzei);

  // The sums were added up in the constructor, so this band prints one ready row per slip instead
  // of summing over the lines band. Its 8 mm leave 1 mm below the cells.
  fw::TDataBand& totals =
      page.AddDetailData("DetailData2", fw::MmToUnits(8), slip, slip, FTotals, {{"SNo", "SNo"}});
  totals.Font.SizePt = spec.FontSize;
  Heading(totals, "memoTotal", "合　　計", c.Text, 0, c.TextW, 7).Fill = std::nullopt;
  Cell(totals, "CellLTotal", c.LAmount, c.LAmountW, 7);
  Cell(totals, "CellRTotal", c.RAmount, c.RAmountW, 7);
  Amount(totals, "memoLTotal", {TMemoPart::FieldOf("SumL")}, Mm(c.LAmount, 0, c.LAmountW - 1, 7));
  Amount(totals, "memoRTotal", {TMemoPart::FieldOf("SumR")}, Mm(c.RAmount, 0, c.RAmountW - 1, 7));
}

}  // namespace app::journal::print
