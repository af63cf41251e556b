/*
 * Builds the printable ledger report from the rows the screen leaves in its work table. Prepare
 * checks the font size, has the screen rebuild the ledgers for a range, reads the rows back, drops
 * unwanted ledgers and copies the rest into a job, then lays out a page grouped by Bumonmei. With
 * range 0 nothing is rebuilt and the rows already there are printed. The screen's state is shared
 * and overwritten on the way, so the constructor saves the codes that Finish restores before it
 * rebuilds. The title callback kept in the job refers to that state and to the data module, so
 * both must outlive the layout run.
 */
#include "app/reports/ledger/ledger_print.h"

#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "app/reports/ledger/ledger_rows.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/name_path.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Inclusive bounds in points. FontSizeText in the header spells out the same 6 and 20, so they
// change together.
constexpr int FONT_MIN = 6, FONT_MAX = 20;
constexpr const char* TITLE_HEAD = "総勘定元帳　【";
constexpr const char* ADJUSTING_ONLY_PREFIX = "決算整理 ";
constexpr const char* ADJUSTING_LEFT_OUT_SUFFIX = " 【整理伝票を除く】";
const fw::TRgb SUBTOTAL_SHADE = fw::FromTColor(0x00E0E0E0);

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// The columns of a ledger line, in mm from the left margin.
struct TColumns {
  // Each column starts where the one before ends: 0+16=16, 16+34=50, 50+52=102, 102+8=110, then
  // three of 22 up to 176 and two of 8 up to 192.
  static constexpr double Date = 0, DateW = 16;
  static constexpr double Aite = 16, AiteW = 34;
  static constexpr double Tekiyou = 50, TekiyouW = 52;
  static constexpr double Zei = 102, ZeiW = 8;
  static constexpr double Debit = 110, Credit = 132, Balance = 154, MoneyW = 22;
  static constexpr double FlgT = 176, FlgU = 184, FlagW = 8;
  // The sum of the columns, and also A4's 210 mm less the two 9 mm margins set on the page.
  static constexpr double Width = 192;
};

// Accepts one to three digits with spaces around them: " 12 " gives 12, while "1 2", "-9" and
// "9.5" give nothing. The range check is left to the caller.
std::optional<int> WholeNumber(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  // Blank text has no first character to start from, and substr would throw on npos.
  const std::string trimmed =
      first == std::string::npos ? "" : text.substr(first, last - first + 1);
  // Three digits at most keep the value under 1000, so the sum below cannot overflow. Leading
  // zeros count as digits.
  if (trimmed.empty() || trimmed.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A missing amount becomes an empty value rather than zero.
fw::TReportValue Money(const std::optional<rtl::TCurrency>& amount) {
  return amount ? fw::TReportValue(*amount) : fw::TReportValue();
}
// Widened to int64_t, the type the row style compares Flg with.
fw::TReportValue Int(const std::optional<int32_t>& value) {
  return value ? fw::TReportValue(int64_t(*value)) : fw::TReportValue();
}

// A work account's flags the range prints read.
struct TWorkAccount {
  std::string Code;
  int32_t FlgB = 0, FlgG = 0;
};

// Collects the accounts whose FlgA is set and zero. An account not listed here is not tested by
// the rules for ranges 1 and 3, so its ledger stays in the print if it has rows.
std::vector<TWorkAccount> InputAccounts(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Work(), "kamoku");
  kamoku->SetIndexName("");
  kamoku->Open();
  std::vector<TWorkAccount> accounts;
  const auto intOf = [&](const char* name) {
    const fw::TField* f = kamoku->FieldByName(name);
    return f->IsNull() ? 0 : f->AsInteger();
  };
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    // Null needs its own test because intOf turns null into 0, which would let the account
    // through.
    if (kamoku->FieldByName("FlgA")->IsNull() || intOf("FlgA") != 0) continue;
    accounts.push_back({kamoku->FieldByName("code")->AsString(), intOf("FlgB"), intOf("FlgG")});
  }
  kamoku->Close();
  return accounts;
}

// Code and Hojo are kept apart because the titles need each one, and the joined key does not tell
// where the account code ends.
struct TSubAccount {
  std::string Code, Hojo, Name;
};

// The work sub-accounts by ledger key (account code + sub-account code).
std::map<std::string, TSubAccount> SubAccounts(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> hojo = dm.NewTable(dm.Work(), "hojokamoku");
  hojo->SetIndexName("");
  hojo->Open();
  std::map<std::string, TSubAccount> subs;
  for (hojo->First(); !hojo->Eof(); hojo->Next()) {
    TSubAccount sub{hojo->FieldByName("kamoku_CD")->AsString(),
                    hojo->FieldByName("hojo_CD")->AsString(),
                    hojo->FieldByName("補助科目名")->AsString()};
    // Account "1110" with sub-account "001" gets the key "1110001", the form Bumonmei has in
    // sub-account ledgers. On a duplicate key the first record stays.
    subs.emplace(sub.Code + sub.Hojo, sub);
  }
  hojo->Close();
  return subs;
}

struct TLedgerSummary {
  size_t Rows = 0;
  rtl::TCurrency Closing;
};

// Counts every row of a ledger, carried-forward and total rows included, under its Bumonmei.
std::map<std::string, TLedgerSummary> Summaries(const std::vector<TLedgerRow>& rows) {
  std::map<std::string, TLedgerSummary> summaries;
  for (const TLedgerRow& row : rows) {
    TLedgerSummary& s = summaries[row.Bumonmei];
    ++s.Rows;
    // Each row overwrites the one before, so the last row's balance remains and the row order
    // matters. A last row without a balance counts as zero.
    s.Closing = row.Zandaka.value_or(rtl::TCurrency());
  }
  return summaries;
}

// Rule 1: a ledger without lines is left out, or, when such ledgers are
// printed, one whose balance is also zero.
bool WithoutLinesLeftOut(const TLedgerSummary& s, int32_t noLines) {
  if (s.Rows > 3) return false;
  // Up to three rows count as no lines. With a closing balance of 700 such a ledger is left out
  // when noLines is 1 and printed when it is 0.
  return noLines == 1 || s.Closing == rtl::TCurrency();
}

// The memo is returned by reference so that callers can change the font size or visibility of a
// single heading.
fw::TMemo& Heading(fw::TBand& band, const char* name, const char* text, double left, double top,
                   double width, double height) {
  fw::TMemo& memo = band.AddMemo(name, Mm(left, top, width, height));
  memo.SetText(text);
  memo.HAlign = fw::THAlign::Center;
  memo.VAlign = fw::TVAlign::Center;
  memo.Frame = fw::TFrame::All(0.5);
  memo.FontFace = fw::TFontFace::Gothic;
  return memo;
}

// The height of 4.5 mm is half the 9 mm data band, so two cells stack at tops 0 and 4.5. Without
// word wrap a long text keeps to its own half.
fw::TMemo& Cell(fw::TBand& band, const char* name, const char* field, double left, double top,
                double width, fw::THAlign align = fw::THAlign::Left) {
  fw::TMemo& memo = band.AddMemo(name, Mm(left, top, width, 4.5));
  memo.SetDataField(field);
  memo.HAlign = align;
  memo.VAlign = fw::TVAlign::Center;
  memo.WordWrap = false;
  return memo;
}

// Zeros are hidden, so a zero amount prints like a missing one.
fw::TMemo& Amount(fw::TBand& band, const char* name, const char* field, double left) {
  fw::TMemo& memo = Cell(band, name, field, left, 0, TColumns::MoneyW, fw::THAlign::Right);
  memo.DisplayFormat = fw::TDisplayFormat::Number("%2.0n");
  memo.HideZeros = true;
  return memo;
}

}  // namespace

// AddRow in Prepare passes its values by position, so this order must match that list. The cells,
// the grouping and the callbacks look values up by these names.
TLedgerPrintJob::TLedgerPrintJob()
    : Rows({"Bumonmei", "SNo", "hizuke", "slip", "aitekamoku", "aiteCode", "Bhojokamoku",
            "tekiyou1", "tekiyou2", "zei", "Lkingaku", "Rkingaku", "zandaka", "Flg", "FlgT",
            "FlgU"}) {}
TLedgerPrintJob::~TLedgerPrintJob() = default;

// Takes copies of the codes, so the object has to be created before Prepare, while the state still
// describes the ledger to come back to.
TLedgerPrint::TLedgerPrint(Tmotocyou& screen)
    : FScreen(screen),
      FCode(screen.State().MotoCode),
      FFlgC(screen.State().MotoFlgC),
      FHojo(screen.State().MotoHojoCode) {}

TLedgerPrint::~TLedgerPrint() = default;

void TLedgerPrint::Finish() {
  TLedgerState& state = FScreen.State();
  // Prepare leaves 1 or 2 here after a range, so the mode is reset before the build below.
  state.MotoMode = 0;
  state.MotoCode = FCode;
  state.MotoFlgC = FFlgC;
  // The sub-account prints leave their last sub-account here.
  state.MotoHojoCode = FHojo;
  if (!FScreen.SubAccountName().empty()) {
    FScreen.BuildSubAccount();
  } else {
    FScreen.BuildAccount();
  }
}

// The steps depend on their order: the build fills the work table, the summaries need its rows,
// and the layout needs the rows that remain.
std::unique_ptr<TLedgerPrintJob> TLedgerPrint::Prepare(const TLedgerPrintOptions& options) {
  TDM& dm = FScreen.DataModule();
  fw::TMessageSink& sink = FScreen.Sink();
  const std::optional<int> fontSize = WholeNumber(options.FontSize);
  // Checked before the state is touched, so a refused size leaves the ledger rows as they were.
  if (!fontSize || *fontSize < FONT_MIN || *fontSize > FONT_MAX) {
    sink.Show(FontSizeText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return nullptr;
  }
  TLedgerState& state = FScreen.State();
  const TAppState& app = dm.State();
  // Copied before a range build can put another sub-account into the state. The title for range 0
  // finds the sub-account's name with it.
  const std::string shownHojo = state.MotoHojoCode;
  const bool shownSub = !FScreen.SubAccountName().empty();

  // The ledgers of the range, without the unwanted ones.
  std::set<std::string> leftOut;
  const int32_t range = options.Range;
  if (range == 1 || range == 3) {
    // Mode 2 goes with the chosen ends and mode 1 with all accounts. Range 3 stores the ends too,
    // though they may be empty then.
    state.MotoMode = range == 1 ? 2 : 1;
    state.MotoKS = options.StartCode;
    state.MotoKE = options.EndCode;
    FScreen.BuildAccount();
  } else if (range == 2 || range == 4) {
    state.MotoMode = 1;
    // Range 4 runs as a range with its ends wide open, from 00000/000 to 99999/999.
    state.MotoHojoKS = range == 2 ? std::pair{options.StartAccount, options.StartCode}
                                  : std::pair<std::string, std::string>{"00000", "000"};
    state.MotoHojoKE = range == 2 ? std::pair{options.EndAccount, options.EndCode}
                                  : std::pair<std::string, std::string>{"99999", "999"};
    FScreen.BuildSubAccount();
  }
  std::vector<TLedgerRow> rows = ReadLedgerRows(dm);
  const std::map<std::string, TLedgerSummary> summaries = Summaries(rows);
  if (range == 1 || range == 3) {
    for (const TWorkAccount& account : InputAccounts(dm)) {
      const auto s = summaries.find(account.Code);
      // An account without rows in the work table has no ledger to leave out.
      if (s == summaries.end()) continue;
      // The FlgG rules apply whatever NoLines says. FlgG 905 is left out with FlgB 1 but printed
      // with FlgB 2, while 100 and 110 are left out for any FlgB.
      if (WithoutLinesLeftOut(s->second, options.NoLines) ||
          (account.FlgB == 1 && account.FlgG >= 901 && account.FlgG <= 919) ||
          account.FlgG == 110 || account.FlgG == 100)
        leftOut.insert(account.Code);
    }
  } else if (range == 2 || range == 4) {
    // Sub-account ledgers are tested for lines and balance only; the account flags play no part.
    for (const auto& [key, s] : summaries)
      if (WithoutLinesLeftOut(s, options.NoLines)) leftOut.insert(key);
  }

  auto job = std::make_unique<TLedgerPrintJob>();
  for (const TLedgerRow& row : rows) {
    if (leftOut.count(row.Bumonmei) != 0) continue;
    // SNo 0 marks a ledger's first row. The title callback relies on the same mark.
    if (row.SNo == 0) ++job->Ledgers;
    // Slip 2 with sub-number 1 gives "2-1", without a sub-number "2-", and a row without a slip
    // number gives empty text.
    const std::string slip = row.DenpyouNo ? std::to_string(*row.DenpyouNo) + "-" +
                                                 (row.SubNo ? std::to_string(*row.SubNo) : "")
                                           : "";
    job->Rows.AddRow(
        {row.Bumonmei, int64_t(row.SNo),
         row.Hizuke ? fw::TReportValue(fw::TReportDateTime{*row.Hizuke}) : fw::TReportValue(), slip,
         row.Aitekamoku, row.AiteCode, row.Bhojokamoku, row.Tekiyou1, row.Tekiyou2, row.Zei,
         Money(row.Lkingaku), Money(row.Rkingaku), Money(row.Zandaka), Int(row.Flg), Int(row.FlgT),
         Int(row.FlgU)});
  }
  if (job->Rows.RowCount() == 0) {
    sink.Show(NothingText, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    return nullptr;
  }

  // The layout.
  fw::TReport& report = job->Report;
  fw::TReportPage& page = report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = {9, 10, 9, 8};
  // The band walks Progress rather than Rows, so that OnNext is called for each row passed.
  fw::TDataBand& data = page.AddMasterData("MasterData1", fw::MmToUnits(9), job->Progress);
  data.Font.SizePt = *fontSize;
  // A new group begins when Bumonmei changes, so the rows of one ledger must stay adjacent. The
  // copy above keeps the order of the table.
  fw::TGroupHeader& group =
      page.AddGroupHeader("GroupHeader1", fw::MmToUnits(27), data, "Bumonmei");
  group.StartNewPage = !options.NoPageBreak;
  group.ReprintOnNewPage = true;
  // Four one-page ledgers then start on pages 1, 3, 5 and 7, with blank pages between them.
  group.OddPageStart = options.TwoSided;

  // The text is set at the end of Prepare or by the row callback, since it depends on the range.
  fw::TMemo& title = group.AddMemo("MemoTitle", Mm(0, 0, 125, 8));
  title.FontSize = 13;
  title.Bold = true;
  title.FontFace = fw::TFontFace::Gothic;
  title.WordWrap = false;
  fw::TMemo& codeLine = group.AddMemo("MemokamokuCD", Mm(0, 9, 70, 5));
  codeLine.SetText("科目コード　");
  fw::TMemo& corporation = group.AddMemo("Memohoujinmei", Mm(110, 0, 82, 5));
  corporation.SetText(app.Houjinmei);
  corporation.HAlign = fw::THAlign::Right;
  fw::TMemo& period = group.AddMemo("MemoEdate", Mm(110, 5, 82, 5));
  period.HAlign = fw::THAlign::Right;
  {
    std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
    head->Open();
    // Without a record in Head the period stays blank.
    if (!head->IsEmpty()) {
      head->First();
      period.SetText(dm.dspDate(head->FieldByName("自期日")->AsDateTime(), 1) + " " +
                     dm.dspDate(head->FieldByName("至期日")->AsDateTime(), 2));
    }
    head->Close();
  }
  fw::TMemo& department = group.AddMemo("MemoBumonmei", Mm(110, 10, 82, 5));
  department.SetText(app.BumonName);
  department.HAlign = fw::THAlign::Right;
  // The headings fill the band from 17 to 27 mm. The date and account columns split that into two
  // 5 mm lines, matching the two lines of a row.
  Heading(group, "Memo1", "日　　付", TColumns::Date, 17, TColumns::DateW, 5);
  Heading(group, "Memo2", "伝票番号", TColumns::Date, 22, TColumns::DateW, 5);
  Heading(group, "Memo3", "相手科目", TColumns::Aite, 17, TColumns::AiteW, 5);
  Heading(group, "Memo4", "補助科目", TColumns::Aite, 22, TColumns::AiteW, 5);
  Heading(group, "Memo5", "摘　　　　要", TColumns::Tekiyou, 17, TColumns::TekiyouW, 10);
  Heading(group, "Memo6", "税区分", TColumns::Zei, 17, TColumns::ZeiW, 10).FontSize = 6;
  Heading(group, "Memo7", "借　方", TColumns::Debit, 17, TColumns::MoneyW, 10);
  Heading(group, "Memo8", "貸　方", TColumns::Credit, 17, TColumns::MoneyW, 10);
  Heading(group, "Memo9", "残　高", TColumns::Balance, 17, TColumns::MoneyW, 10);
  // 0 means print. Hiding the two columns moves nothing else, because all positions are fixed.
  const bool rightEnd = options.RightEnd == 0;
  Heading(group, "Memo17", "部門", TColumns::FlgT, 17, TColumns::FlagW, 10).Visible = rightEnd;
  fw::TMemo& adjusting =
      Heading(group, "Memo18", "決算整理", TColumns::FlgU, 17, TColumns::FlagW, 10);
  adjusting.Visible = rightEnd;
  adjusting.FontSize = 6;

  fw::TShape& shade = data.AddShape("Shape1", Mm(0, 0, TColumns::Width, 9));
  // The shape belongs to the report, so the reference stays valid as long as the job exists. A row
  // with an empty Flg does not equal 1 and becomes white.
  data.OnRowStyle = [&shade](const fw::TReportRowSource& row, fw::TRowStyle& style) {
    const bool subtotal = row.FieldValue("Flg") == fw::TReportValue(int64_t{1});
    style.SetFill(shade, subtotal ? SUBTOTAL_SHADE : fw::ColorWhite);
  };
  Cell(data, "MemoDate", "hizuke", TColumns::Date, 0, TColumns::DateW).DisplayFormat =
      fw::TDisplayFormat::DateTime("yy-mm-dd");
  Cell(data, "MemoSlip", "slip", TColumns::Date, 4.5, TColumns::DateW);
  Cell(data, "MemoAite", "aitekamoku", TColumns::Aite, 0, TColumns::AiteW - 11);
  // The code takes the end of the column: it starts at 16+34-11=39 and ends at 48, leaving 2 mm
  // before the next column. The name cell is 11 mm narrower to make room.
  Cell(data, "MemoAiteCode", "aiteCode", TColumns::Aite + TColumns::AiteW - 11, 0, 9,
       fw::THAlign::Right);
  Cell(data, "MemoBhojo", "Bhojokamoku", TColumns::Aite, 4.5, TColumns::AiteW);
  Cell(data, "MemoTekiyou1", "tekiyou1", TColumns::Tekiyou, 0, TColumns::TekiyouW);
  Cell(data, "MemoTekiyou2", "tekiyou2", TColumns::Tekiyou, 4.5, TColumns::TekiyouW);
  Cell(data, "MemoZei", "zei", TColumns::Zei, 0, TColumns::ZeiW, fw::THAlign::Center);
  Amount(data, "MemoKari", "Lkingaku", TColumns::Debit);
  Amount(data, "MemoKashi", "Rkingaku", TColumns::Credit);
  Amount(data, "MemoZandaka", "zandaka", TColumns::Balance);
  Cell(data, "memo21", "FlgT", TColumns::FlgT, 0, TColumns::FlagW, fw::THAlign::Right).Visible =
      rightEnd;
  Cell(data, "Memo20", "FlgU", TColumns::FlgU, 0, TColumns::FlagW, fw::THAlign::Right).Visible =
      rightEnd;
  data.AddLine("LineRow", Mm(0, 9, TColumns::Width, 0)).PenWidth = 0.3;

  fw::TBand& footer = page.SetPageFooter("PageFooter1", fw::MmToUnits(8));
  // Centred on the line width: 70 plus half of 52 is 96, half of 192.
  fw::TSystemMemo& pages = footer.AddSystemMemo("SysMemo1", Mm(70, 2, 52, 5));
  pages.SetParts(
      {fw::TMemoPart::Page(), fw::TMemoPart::Literal(" of "), fw::TMemoPart::TotalPageCount()});
  pages.HAlign = fw::THAlign::Center;
  pages.Visible = options.PageNumbers == 0;

  // Titles: fixed for the ledger on screen, set per ledger for the ranges.
  std::map<std::string, std::string>& paths = job->Paths;
  // Looks each account's path up once and keeps it in the job. The returned reference stays valid
  // because later insertions do not move a map's entries.
  const auto pathOf = [&dm, &paths](const std::string& code) -> const std::string& {
    const auto found = paths.find(code);
    if (found != paths.end()) return found->second;
    return paths.emplace(code, kamokumeiB(dm, code)).first->second;
  };
  // The table is not read for an account ledger on screen, whose title names no sub-account.
  const std::map<std::string, TSubAccount> subs =
      range == 0 && !shownSub ? std::map<std::string, TSubAccount>() : SubAccounts(dm);
  if (range == 0) {
    std::string prefix, suffix;
    // Any other SeiriMode leaves the title plain.
    if (app.SeiriMode == 2) prefix = ADJUSTING_ONLY_PREFIX;
    if (app.SeiriMode == 1) suffix = ADJUSTING_LEFT_OUT_SUFFIX;
    title.SetText(prefix + TITLE_HEAD + state.MotoPath + "】" + suffix);
    codeLine.SetText("科目ｺｰﾄﾞ (" + state.MotoCode + ")");
    if (shownSub) {
      // The sub-account's own account, whatever the length of its code.
      state.MotoPath = pathOf(state.MotoCode);
      // The same joined key as in SubAccounts. If it is not found, the title shows the account's
      // path alone.
      const auto sub = subs.find(state.MotoCode + shownHojo);
      title.SetText(TITLE_HEAD + state.MotoPath + (sub != subs.end() ? sub->second.Name : "") +
                    "】");
    }
  } else {
    const bool accounts = range == 1 || range == 3;
    // Runs after Prepare has returned, so the local values are captured by copy. The memos live in
    // the report, and the state belongs to the screen.
    data.OnMasterRowEntered = [&title, &codeLine, &state, accounts, subs,
                               pathOf](const fw::TReportRowSource& row) {
      // Later rows of a ledger keep the title, so its continuation pages repeat it.
      if (row.FieldValue("SNo") != fw::TReportValue(int64_t{0})) return;
      const std::string key = row.FieldValue("Bumonmei").AsText();
      if (accounts) {
        state.MotoPath = pathOf(key);
        title.SetText(TITLE_HEAD + state.MotoPath + "】");
        codeLine.SetText("科目コード (" + key + ")");
        return;
      }
      const auto sub = subs.find(key);
      // Key "1110001" is resolved to code "1110" and prints as "1110-001". An unknown key is taken
      // whole as the account code.
      const std::string code = sub != subs.end() ? sub->second.Code : key;
      state.MotoPath = pathOf(code);
      title.SetText(TITLE_HEAD + state.MotoPath + (sub != subs.end() ? sub->second.Name : "") +
                    "】");
      codeLine.SetText("科目コード (" + code +
                       (sub != subs.end() ? "-" + sub->second.Hojo : std::string()) + ")");
    };
  }
  return job;
}

}  // namespace app::reports
