/*
 * Builds a report together with the rows it prints, all in memory. MakeSampleLedger fills the two
 * row sources, then lays out one page with a group header per account, a master data band and a
 * page footer. Row values come from the row index by arithmetic, so equal arguments give equal
 * data. Two hooks on the data band supply what plain fields cannot: the title text and the fill of
 * a row.
 */
#include "platform/report/testing/sample_ledger.h"

#include <string>
#include <tuple>

#include "platform/rtl/date_time.h"

namespace fw::testing {

namespace {

const char* const AccountNames[] = {
    "現金",     "普通預金",   "未収金",   "前払金",     "車両運搬具", "未払金",   "預り金",
    "会費",     "寄付金",     "給料手当", "旅費交通費", "通信運搬費", "消耗品費", "水道光熱費",
    "地代家賃", "支払手数料", "雑費",     "受取利息",   "備品",       "借入金"};
constexpr int AccountNameCount = sizeof(AccountNames) / sizeof(AccountNames[0]);

TRectF Mm(double left, double top, double width, double height) {
  return {MmToUnits(left), MmToUnits(top), MmToUnits(width), MmToUnits(height)};
}

TMemo& Heading(TBand& band, const char* name, const char* text, double left, double width) {
  // Top 12 plus height 6 ends at 18 mm, the height of the group header band, so the headings sit
  // on its bottom edge.
  TMemo& memo = band.AddMemo(name, Mm(left, 12, width, 6));
  memo.SetText(text);
  memo.HAlign = THAlign::Center;
  memo.VAlign = TVAlign::Center;
  memo.Frame = TFrame::All(0.5);
  memo.FontFace = TFontFace::Gothic;
  return memo;
}

TMemo& Amount(TBand& band, const char* name, const char* field, double left) {
  TMemo& memo = band.AddMemo(name, Mm(left, 0, 25, 5));
  memo.SetDataField(field);
  memo.DisplayFormat = TDisplayFormat::Number("%2.0n");
  // Outside subtotals a row has either a debit or a credit, so the zero side stays blank; subtotal
  // rows blank both.
  memo.HideZeros = true;
  memo.HAlign = THAlign::Right;
  memo.VAlign = TVAlign::Center;
  return memo;
}

void AddRows(TSampleLedger& ledger, int rows, int accounts) {
  // Rounded up, so the last account may be short: 25 rows over 4 accounts give 7, 7, 7 and 4. Few
  // rows can use fewer accounts than asked: 5 over 4 give 2, 2 and 1. accounts must not be 0.
  const int perAccount = (rows + accounts - 1) / accounts;
  int64_t balance = 0;
  for (int i = 0; i < rows; ++i) {
    const int account = i / perAccount;
    // The running balance starts afresh with each account.
    if (i % perAccount == 0) balance = 0;
    const bool subtotal = i % 10 == 9;
    // Every third row is a credit and the others debits, while a subtotal moves nothing and
    // repeats the balance. Row 0 credits 500 (balance -500), row 1 debits 1037 (537), row 2 debits
    // 1074 (1611).
    const int64_t debit = subtotal ? 0 : (i % 3 == 0 ? 0 : 1000 + (i * 37) % 90000);
    const int64_t credit = subtotal ? 0 : (i % 3 == 0 ? 500 + (i * 53) % 40000 : 0);
    balance += debit - credit;
    // Values follow the column order of TSampleLedger::Rows. From account 20 on the names repeat,
    // so the number is appended to keep the groups distinct. Months run from 4 to 12 and days from
    // 1 to 28, so each pair is a valid date.
    ledger.Rows.AddRow({
        AccountNames[account % AccountNameCount] +
            std::string(account >= AccountNameCount ? std::to_string(account) : ""),
        TReportDateTime{rtl::EncodeDate(2024, 4 + (i % 9), 1 + (i % 28))},
        int64_t{100 + i},
        subtotal ? "" : AccountNames[(account + 3) % AccountNameCount],
        subtotal ? "＜月計＞" : "事務用品購入　第" + std::to_string(i % 12 + 1) + "回分",
        rtl::TCurrency::FromInt(debit),
        rtl::TCurrency::FromInt(credit),
        rtl::TCurrency::FromInt(balance),
        int64_t{subtotal ? 1 : 0},
    });
  }
}

}  // namespace

std::unique_ptr<TSampleLedger> MakeSampleLedger(int rows, int accounts) {
  // Held on the heap because a memo part below keeps the address of Head, which stays put when the
  // returned pointer is moved.
  auto ledger = std::make_unique<TSampleLedger>();
  ledger->Head.AddRow({"特定非営利活動法人みつばち会", "本部"});
  AddRows(*ledger, rows, accounts);

  TReport& report = ledger->Report;
  TReportPage& page = report.AddPage("Page1");
  page.SetPaperSize(PaperA4);
  page.Margins = {15, 10, 10, 8};

  TDataBand& data = page.AddMasterData("MasterData1", MmToUnits(5), ledger->Rows);
  TGroupHeader& group = page.AddGroupHeader("GroupHeader1", MmToUnits(18), data, "Bumonmei");
  group.StartNewPage = true;
  group.ReprintOnNewPage = true;
  TMemo& title = group.AddMemo("MemoTitle", Mm(0, 0, 120, 8));
  title.FontSize = 14;
  title.Bold = true;
  title.FontFace = TFontFace::Gothic;
  TMemo& corporation = group.AddMemo("Memohoujinmei", Mm(120, 0, 65, 5));
  // The source is named because this field belongs to Head; without it the part would read from
  // the data band's rows.
  corporation.SetParts({TMemoPart::FieldOf("法人名", &ledger->Head)});
  corporation.HAlign = THAlign::Right;
  group.AddMemo("MemoEdate", Mm(120, 5, 65, 5)).SetText("自 令和6年4月1日　至 令和7年3月31日");
  // Left edges and widths match those of the data memos below. The columns add up to 18 + 14 + 30
  // + 48 + 3 * 25 = 185 mm, the width of the shading and the row line.
  Heading(group, "Memo1", "日　　付", 0, 18);
  Heading(group, "Memo2", "伝票番号", 18, 14);
  Heading(group, "Memo3", "科　　目　　名", 32, 30);
  Heading(group, "Memo4", "摘　　　　要", 62, 48);
  Heading(group, "Memo5", "借　方", 110, 25);
  Heading(group, "Memo6", "貸　方", 135, 25);
  Heading(group, "Memo7", "残　高", 160, 25);
  data.OnMasterRowEntered = [&title](const TReportRowSource& row) {
    title.SetText("総勘定元帳　【" + row.FieldValue("Bumonmei").AsText() + "】");
  };

  TShape& shade = data.AddShape("Shape1", Mm(0, 0, 185, 5));
  data.OnRowStyle = [&shade](const TReportRowSource& row, TRowStyle& style) {
    // Equality needs the same kind as well as the same value, so the flag is compared with an
    // int64_t, as AddRows stores it.
    const bool subtotal = row.FieldValue("Flg") == TReportValue(int64_t{1});
    style.SetFill(shade, subtotal ? FromTColor(0x00E0E0E0) : ColorWhite);
  };
  TMemo& date = data.AddMemo("MemoDate", Mm(0, 0, 18, 5));
  date.SetDataField("hizuke");
  date.DisplayFormat = TDisplayFormat::DateTime("yy-mm-dd");
  date.VAlign = TVAlign::Center;
  TMemo& slip = data.AddMemo("MemoSlip", Mm(18, 0, 14, 5));
  slip.SetDataField("denpyou_No");
  slip.HAlign = THAlign::Right;
  slip.VAlign = TVAlign::Center;
  for (auto [name, field, left, width] : {std::tuple("MemoAite", "aite", 32.0, 30.0),
                                          std::tuple("MemoTekiyou", "tekiyou", 62.0, 48.0)}) {
    TMemo& memo = data.AddMemo(name, Mm(left, 0, width, 5));
    memo.SetDataField(field);
    memo.VAlign = TVAlign::Center;
  }
  Amount(data, "MemoKari", "karikata", 110);
  Amount(data, "MemoKashi", "kashikata", 135);
  Amount(data, "MemoZandaka", "zandaka", 160);
  data.AddLine("LineRow", Mm(0, 5, 185, 0)).PenWidth = 0.3;
  data.Font.SizePt = 9;

  TBand& footer = page.SetPageFooter("PageFooter1", MmToUnits(8));
  TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(70, 2, 45, 5));
  pages.SetParts({TMemoPart::Page(), TMemoPart::Literal(" of "), TMemoPart::TotalPageCount()});
  pages.HAlign = THAlign::Center;
  return ledger;
}

}  // namespace fw::testing
