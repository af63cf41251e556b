/*
 * Carries one slip from the journal table denpyou1 through the FLines array into the edit table
 * wkdenpyo. Open must come first: it creates the edit table and loads the list of slip numbers.
 * DataGet then takes the new or the correction path, and both fill FLines and end in
 * RefillFromLines, which rewrites the edit table. From there on the edit table holds what the user
 * types; totals and the unsaved check read it, not FLines, and post a pending row first. FState
 * carries the mode, date and slip number between these steps.
 */
#include "app/journal/slip_buffer.h"

#include <algorithm>
#include <exception>

#include "app/controls/lib_text_utils.h"
#include "app/journal/journal_query.h"
#include "app/journal/slip_numbering.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/int_text.h"
#include "platform/rtl/string_format.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// The edit buffer's creation text, one line each.
constexpr const char* MAKE_WORK_TABLE =
    "Create Table wkdenpyo(\n"
    "  SNo Integer,\n"
    "  Sub_No float,\n"
    "  Hizuke Date,\n"
    "  Lcode Char(5),\n"
    "  Rcode Char(5),\n"
    "  LHcode Char(3),\n"
    "  RHcode Char(3),\n"
    "  Lkamoku Char(40),\n"
    "  Rkamoku Char(40),\n"
    "  LHkamoku Char(20),\n"
    "  RHkamoku Char(20),\n"
    "  LKingaku Money,\n"
    "  RKingaku Money,\n"
    "  tekiyou1 Char(40),\n"
    "  tekiyou2 Char(40),\n"
    "  LflgF Integer,\n"
    "  RflgF Integer,\n"
    "  LflgS Integer,\n"
    "  RflgS Integer,\n"
    "  LkubunS Char(10),\n"
    "  RkubunS Char(10),\n"
    "  flgT Integer,\n"
    "  flgU Integer,\n"
    "  flgV Integer,\n"
    "  flgW Integer,\n"
    "  flgBumon Integer,\n"
    "  Bumonmei Char(20),\n"
    "  naitoriBumonmei CHAR(20),\n"
    "  Primary key(SNo,Sub_No)\n"
    "  )";

// The lines of one slip with their names, in line order.
constexpr const char* SLIP_LINES =
    "Select denpyou1.*, Lk.科目名 Lkamokumei, Rk.科目名 Rkamokumei, LH.補助科目名 LHkamokumei, "
    "RH.補助科目名 RHkamokumei,\n"
    "   Bumon.code BumonCD, Bumon.Bumonmei, B.Bumonmei naitoribumonmei,\n"
    "  Lk.flgD LflgD, Rk.flgD RflgD,\n"
    "  Lk.flgF LflgF, Rk.flgF RflgF\n"
    "  from denpyou1 Left Join kamoku As LK On denpyou1.Lcode=LK.code\n"
    "                    Left Join kamoku As RK On denpyou1.Rcode=RK.code\n"
    "                    Left Join hojokamoku As LH On denpyou1.Lcode=LH.kamoku_CD and "
    "denpyou1.LHcode=LH.hojo_CD\n"
    "                    Left Join hojokamoku As RH On denpyou1.Rcode=RH.kamoku_CD and "
    "denpyou1.RHcode=RH.hojo_CD\n"
    "                    Left Join Bumon On denpyou1.FlgT=Bumon.Code\n"
    "                    Left Join Bumon As B On denpyou1.FlgW=B.Code\n"
    "where denpyou1.SNo = :SNo\n"
    " Order By Sub_No";

// ShowSlipTotals reads these columns by position, so their order matters. Count(*) counts blank
// lines too.
constexpr const char* SLIP_TOTALS =
    "Select Count(*) , SUM(Lkingaku) LKei , SUM(Rkingaku) Rkei\n"
    "  from wkdenpyo";

// Shown in place of a department name on a loaded line whose FlgT is 0 or null.
constexpr const char* COMMON_NAME = "自動按分";

// Posts only a row that is being edited or inserted; a table at rest is left alone.
void PostPending(fw::TDataSet& table) {
  if (table.State() == fw::TDataSetState::dsEdit || table.State() == fw::TDataSetState::dsInsert) {
    table.Post();
  }
}

std::string IntText(int32_t value) { return std::to_string(value); }

}  // namespace

std::string AmountText(rtl::TCurrency value) { return rtl::FormatCurr("0", value); }

// A slip has several rows, hence Distinct. The list is rebuilt from scratch and the position goes
// to Last(), so a caller that wants to stay on a slip must Locate it again.
void TSlipList::Reload(bool perDepartment, int32_t bumonCode) {
  auto query =
      NewQuery(FDM, FDM.Data(),
               perDepartment ? "Select Distinct SNo From denpyou1 Where FlgT = :T Order By SNo"
                             : "Select Distinct SNo From denpyou1 Order By SNo");
  // The parameter exists only in the per-department text, so it is set only then.
  if (perDepartment) query->ParamByName("T")->SetAsInteger(bumonCode);
  query->Open();
  FNumbers.clear();
  for (; !query->Eof(); query->Next()) FNumbers.push_back(query->Fields(0)->AsInteger());
  query->Close();
  Last();
}

// With 3, 5, 8 in the list, 5 sets the index to 1. A missing number still moves the position, to
// Last(), so false does not mean that nothing changed.
bool TSlipList::Locate(int32_t number) noexcept {
  const auto found = std::find(FNumbers.begin(), FNumbers.end(), number);
  if (found == FNumbers.end()) {
    Last();
    return false;
  }
  FIndex = int32_t(found - FNumbers.begin());
  return true;
}

TSlipBuffer::TSlipBuffer(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FSlips(dm), FLines(SLIP_LINE_CAPACITY) {}

TSlipBuffer::~TSlipBuffer() = default;

// Keeps the setting within FLines, which is made with SLIP_LINE_CAPACITY entries: a setting of 0
// gives 1, and one too large gives the capacity. Loops bounded by this value can index FLines
// without a further check.
int32_t TSlipBuffer::MaxLines() const noexcept {
  return std::clamp(FDM.State().DenpyoMaxLines, 1, SLIP_LINE_CAPACITY);
}

bool TSlipBuffer::PerDepartment() const noexcept { return FDM.State().BumonMode == 1; }

// Empty or non-numeric text counts as department 0.
int32_t TSlipBuffer::BumonCodeValue() const noexcept {
  int32_t code = 0;
  return rtl::TryStrToInt(FState.Input3BumonCode, code) ? code : 0;
}

std::string TSlipBuffer::ModeText() const {
  return FState.Input3NewMode != 0 ? "新規登録モード" : "訂正モード";
}

// The template button changes its meaning with the mode: it registers the slip on screen in
// correction mode and reads a template in new mode. Line insertion and deletion depend on Copied
// alone, which DataGet resets.
TSlipButtons TSlipBuffer::Buttons() const {
  TSlipButtons buttons;
  const bool correction = FState.Input3NewMode == 0;
  buttons.TemplateCaption = correction ? "雛型登録" : "雛型読出";
  buttons.TemplateHint = correction ? "画面の振替伝票を雛型として登録します。"
                                    : "登録した振替仕訳の雛型を読み込みます。";
  buttons.Copy = buttons.Revert = buttons.Delete = buttons.NewSlip = correction;
  buttons.SinglePrint = correction;
  buttons.LineInsertDelete = !FState.Copied;
  return buttons;
}

bool TSlipBuffer::Open() {
  try {
    // Probes the journal table before anything is touched, so a failure leaves the current edit
    // table as it was.
    auto probe = FDM.NewTable(FDM.Data(), "denpyou1");
    probe->Open();
    probe->Close();
  } catch (const std::exception& e) {
    FSink.Show(std::string("問題が発生！！　仕訳のテーブル「denpyou1」を開けません。\n") + e.what(),
               "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  // The edit table is dropped and created again on every Open, which discards whatever it held.
  // The old handle is closed first, since the table is about to be deleted.
  if (FWork) FWork->Close();
  FWork = FDM.NewTable(FDM.Work(), "wkdenpyo");
  if (FWork->Exists()) FWork->DeleteTable();
  FDM.Work().Execute(MAKE_WORK_TABLE);
  FWork->Open();
  // Year 0 tells LoadNew to choose a date afresh.
  if (FState.Input3NewMode != 0) FState.Input3Year = 0;
  ReloadSlips();
  return true;
}

void TSlipBuffer::ReloadSlips() { FSlips.Reload(PerDepartment(), BumonCodeValue()); }

// Looks the class up by its number: "2" gives the third name. Text that is not a number counts as
// 0, while empty text and numbers outside the list give an empty name.
std::string TSlipBuffer::ClassName(const std::string& cls) const {
  if (cls.empty()) return {};
  int32_t number = 0;
  if (!rtl::TryStrToInt(cls, number)) number = 0;
  const auto& names = FDM.State().SyohizeiKubun;
  if (number < 0 || size_t(number) >= names.size()) return {};
  return names[size_t(number)];
}

// The mode may differ afterwards: LoadCorrection switches to new mode when it finds no slip to
// show.
void TSlipBuffer::DataGet() {
  FState.Copied = false;
  if (FState.Input3NewMode != 0) {
    LoadNew();
  } else {
    LoadCorrection();
  }
}

void TSlipBuffer::SetDateFields(rtl::TDateTime date) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  FState.Input3Year = y;
  FState.Input3Month = m;
  FState.Input3Day = d;
  FState.YearText = IntText(y);
  FState.MonthText = IntText(m);
  FState.DayText = IntText(d);
}

void TSlipBuffer::ClearLines(int32_t from) {
  for (int32_t i = from; i < MaxLines(); ++i) {
    FLines[size_t(i)] = TSlipLine{};
    FLines[size_t(i)].SNo = FState.CurDenpyoNo;
    FLines[size_t(i)].SuB_No = i + 1;
  }
}

void TSlipBuffer::LoadNew() {
  ReloadSlips();
  FState.CurDenpyoNo = TSlipNumbering(FDM).Next(PerDepartment(), BumonCodeValue());
  // A year already set is kept, so slips entered one after another stay on the same date.
  // Otherwise Today wins over the system clock when it is set.
  if (FState.Input3Year == 0) SetDateFields(Today != 0 ? Today : rtl::Date());
  ClearLines(0);
  FState.Seiri = false;
  FState.Mikessai = false;
  RefillFromLines();
}

void TSlipBuffer::LoadCorrection() {
  if (FSlips.Empty()) {
    FState.Input3NewMode = 1;
    LoadNew();
    return;
  }
  FState.CurDenpyoNo = FSlips.Current();
  auto query = NewQuery(FDM, FDM.Data(), SLIP_LINES);
  query->ParamByName("SNo")->SetAsInteger(FState.CurDenpyoNo);
  query->Open();
  // A listed number can have no rows left, for instance when the slip was deleted after the list
  // was read. LoadNew reloads the list.
  if (query->Eof()) {
    query->Close();
    FState.Input3NewMode = 1;
    LoadNew();
    return;
  }
  auto subAccounts = FDM.NewTable(FDM.Work(), "hojokamoku");
  subAccounts->Open();
  // Sub-account names come from the work folder's table by the pair of codes, not from the names
  // joined in the query. A missing code or an unknown pair gives an empty name.
  auto subName = [&](const std::string& code, const std::string& sub) -> std::string {
    if (code.empty() || sub.empty()) return {};
    if (!subAccounts->FindKey({fw::Variant(code), fw::Variant(sub)})) return {};
    return NormalizeSpacesTrim(FieldText(*subAccounts->FieldByName("補助科目名")));
  };
  auto text = [&](const char* name) { return FieldText(*query->FieldByName(name)); };
  // The left joins give null where no account or department matches; that reads as 0.
  auto integer = [&](const char* name) {
    const fw::TField* field = query->FieldByName(name);
    return field->IsNull() ? 0 : field->AsInteger();
  };
  int32_t count = 0;
  for (; !query->Eof() && count < MaxLines(); query->Next(), ++count) {
    TSlipLine& line = FLines[size_t(count)];
    line = TSlipLine{};
    line.SNo = FState.CurDenpyoNo;
    // Lines are renumbered by position: stored Sub_No values 1, 2.5 and 4 become 1, 2 and 3.
    line.SuB_No = count + 1;
    line.hizuke = query->FieldByName("hizuke")->AsDateTime();
    line.LCode = text("Lcode");
    line.RCode = text("Rcode");
    line.LHCode = text("LHcode");
    line.RHCode = text("RHcode");
    line.Lkingaku = text("Lkingaku");
    line.Rkingaku = text("Rkingaku");
    line.tekiyou1 = text("tekiyou1");
    line.tekiyou2 = text("tekiyou2");
    line.LflgS = text("LflgS");
    line.RflgS = text("RflgS");
    line.flgT = text("FlgT");
    line.Lkamoku = NormalizeSpacesTrim(text("Lkamokumei"));
    line.Rkamoku = NormalizeSpacesTrim(text("Rkamokumei"));
    line.LHkamoku = subName(line.LCode, line.LHCode);
    line.RHkamoku = subName(line.RCode, line.RHCode);
    line.Bumonmei = integer("FlgT") != 0 ? text("Bumonmei") : COMMON_NAME;
    line.naitoriBumonmei = integer("FlgW") != 0 ? text("naitoribumonmei") : std::string();
    line.flgU = integer("FlgU");
    line.flgV = integer("FlgV");
    line.flgW = integer("FlgW");
    line.LflgD = integer("LflgD");
    line.RflgD = integer("RflgD");
    line.LflgF = text("LflgF");
    line.RflgF = text("RflgF");
    // Rewritten for each line, so the last line loaded decides both slip flags, whereas the date
    // below comes from the first.
    FState.Seiri = line.flgU == 1;
    FState.Mikessai = line.flgV == 1;
    if (count == 0) SetDateFields(line.hizuke);
  }
  query->Close();
  // Clears what the previous slip left behind: with 3 lines loaded and a maximum of 10, indexes 3
  // to 9 are reset.
  ClearLines(count);
  RefillFromLines();
}

// Replaces all rows of the edit table with exactly MaxLines rows, blank ones included, so there
// are empty lines to type into.
void TSlipBuffer::RefillFromLines(bool classesFromDefaults) {
  fw::TDataSet& work = *FWork;
  PostPending(work);
  // Delete brings the next row under the cursor, so the loop needs no Next.
  work.First();
  while (!work.Eof()) work.Delete();
  for (int32_t i = 0; i < MaxLines(); ++i) {
    const TSlipLine& line = FLines[size_t(i)];
    // With LflgS "1" and LflgF "3", the default "3" is stored when classesFromDefaults is set,
    // otherwise "1". An empty default leaves the line's own class. The class names below follow
    // the value chosen here.
    const std::string lflgS = classesFromDefaults && !line.LflgF.empty() ? line.LflgF : line.LflgS;
    const std::string rflgS = classesFromDefaults && !line.RflgF.empty() ? line.RflgF : line.RflgS;
    work.Append();
    work.FieldByName("SNo")->SetAsInteger(FState.CurDenpyoNo);
    // A line number of 0 means not set and falls back to the position. Numbers must differ within
    // the slip, because SNo and Sub_No form the primary key.
    work.FieldByName("Sub_No")->SetAsFloat(line.SuB_No != 0 ? line.SuB_No : i + 1);
    // Empty text is stored as null, not as an empty string.
    auto setText = [&](const char* name, const std::string& value) {
      if (value.empty()) {
        work.FieldByName(name)->Clear();
      } else {
        work.FieldByName(name)->SetAsString(value);
      }
    };
    setText("Lcode", line.LCode);
    setText("Rcode", line.RCode);
    setText("Lkamoku", line.Lkamoku);
    setText("Rkamoku", line.Rkamoku);
    SetAmountText(*work.FieldByName("LKingaku"), line.Lkingaku);
    SetAmountText(*work.FieldByName("RKingaku"), line.Rkingaku);
    setText("LHcode", line.LHCode);
    setText("RHcode", line.RHCode);
    setText("LHkamoku", line.LHkamoku);
    setText("RHkamoku", line.RHkamoku);
    SetIntegerText(*work.FieldByName("LflgS"), lflgS);
    SetIntegerText(*work.FieldByName("RflgS"), rflgS);
    setText("LkubunS", ClassName(lflgS));
    setText("RkubunS", ClassName(rflgS));
    setText("tekiyou1", line.tekiyou1);
    setText("tekiyou2", line.tekiyou2);
    setText("Bumonmei", NormalizeSpacesTrim(line.Bumonmei));
    setText("naitoriBumonmei", NormalizeSpacesTrim(line.naitoriBumonmei));
    SetIntegerText(*work.FieldByName("LflgF"), line.LflgF);
    SetIntegerText(*work.FieldByName("RflgF"), line.RflgF);
    SetIntegerText(*work.FieldByName("flgT"), line.flgT);
    work.FieldByName("flgU")->SetAsInteger(line.flgU);
    work.FieldByName("flgV")->SetAsInteger(line.flgV);
    work.FieldByName("flgW")->SetAsInteger(line.flgW);
    work.Post();
  }
  work.First();
}

// Refreshes the two class names of the current row after its class numbers change. The row is left
// unposted; ShowSlipTotals, AskSaveUnsaved or the next refill posts it.
void TSlipBuffer::DataGet2() {
  fw::TDataSet& work = *FWork;
  if (work.IsEmpty()) return;
  // Edit is called only from browse state, so an edit or insert already under way goes on with its
  // typed values.
  if (work.State() == fw::TDataSetState::dsBrowse) work.Edit();
  const std::string left = FieldText(*work.FieldByName("LflgS"));
  const std::string right = FieldText(*work.FieldByName("RflgS"));
  auto setName = [&](const char* name, const std::string& value) {
    if (value.empty()) {
      work.FieldByName(name)->Clear();
    } else {
      work.FieldByName(name)->SetAsString(value);
    }
  };
  setName("LkubunS", ClassName(left));
  setName("RkubunS", ClassName(right));
}

TSlipTotals TSlipBuffer::ShowSlipTotals() {
  // The query reads the table itself and would miss amounts still in an unposted row.
  PostPending(*FWork);
  auto query = NewQuery(FDM, FDM.Work(), SLIP_TOTALS);
  query->Open();
  TSlipTotals totals;
  totals.Count = query->Fields(0)->AsInteger();
  // SUM gives null when no row has an amount; the total then keeps its initial value.
  if (!query->Fields(1)->IsNull()) totals.Debit = query->Fields(1)->AsCurrency();
  if (!query->Fields(2)->IsNull()) totals.Credit = query->Fields(2)->AsCurrency();
  query->Close();
  // Signed: debit 500 against credit 300 gives 200, and a larger credit gives a negative figure.
  totals.Difference = totals.Debit - totals.Credit;
  // Grouped, without decimals and padded on the left to 17 characters: 1234567 becomes "1,234,567"
  // after eight blanks.
  totals.DebitText = rtl::Format("%17.0n", {totals.Debit});
  totals.CreditText = rtl::Format("%17.0n", {totals.Credit});
  totals.DifferenceText = rtl::Format("%17.0n", {totals.Difference});
  return totals;
}

// True only in new mode, with something typed, and after a Yes. In correction mode it returns
// false without asking.
bool TSlipBuffer::AskSaveUnsaved() {
  if (FState.Input3NewMode == 0) return false;
  PostPending(*FWork);
  // Scans through a table object of its own, so the user's current row in FWork does not move. The
  // scan stops at the first row with content.
  auto scan = FDM.NewTable(FDM.Work(), "wkdenpyo");
  scan->Open();
  bool typed = false;
  for (; !scan->Eof() && !typed; scan->Next()) typed = ReadWorkRow(*scan).HasContent();
  scan->Close();
  if (!typed) return false;
  return FSink.Show("入力されたデータはまだ保存されていませんので、保存します。", "",
                    fw::TMsgKind::Warning,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No}) == fw::TMsgButton::Yes;
}

}  // namespace app::journal
