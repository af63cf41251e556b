/*
 * Turns search criteria into one parameterised select over denpyou1, copies the rows found into
 * wdenpyo, and carries marked rows back to denpyou1 by SNo and Sub_No. Run parses the amounts,
 * binds values for the text WhereText builds and fills the table; ConfirmChanges puts each marked
 * row through RowRefusal and calls WriteChanges when none is refused. FLoaded tells the handlers
 * on FResult whose write they see: while it is false, the class's own inserts and posts pass
 * unmarked; while it is true, a post sets chkmdy and FChanged. Code here that posts to FResult on
 * its own account must lower FLoaded first.
 */
#include "app/journal/slip_search.h"

#include <exception>
#include <vector>

#include "app/controls/lib_text_utils.h"
#include "app/journal/journal_query.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/rtl/string_format.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// kamoku, hojokamoku and Bumon are each joined twice, once per role, and as left joins, so a line
// whose code is blank or unknown still comes back, with null names. The aliases Lkamokumei,
// Rkamokumei, LHkamokumei and RHkamokumei must stay equal to the field names in wdenpyo, because
// Run looks them up by those names. The text ends in "where", so a condition has to follow;
// WhereText always supplies at least the period.
constexpr const char* SEARCH_HEAD =
    "Select denpyou1.*, Lk.科目名 Lkamokumei, Rk.科目名 Rkamokumei, LH.補助科目名 LHkamokumei, "
    "RH.補助科目名 RHkamokumei, Bumon.code BumonCD, Bumon.Bumonmei, B.Bumonmei naitoribumonmei, "
    "Lk.flgD LflgD, Rk.flgD RflgD,  Lk.flgF LflgF, Rk.flgF RflgF  from denpyou1 Left Join kamoku "
    "as LK On denpyou1.Lcode=LK.code  Left Join kamoku as RK On denpyou1.Rcode=RK.code Left Join "
    "hojokamoku as LH On denpyou1.Lcode=LH.kamoku_CD AND denpyou1.LHcode=LH.hojo_CD  Left Join "
    "hojokamoku as RH On denpyou1.Rcode=RH.kamoku_CD AND denpyou1.RHcode=RH.hojo_CD  Left Join "
    "Bumon On denpyou1.FlgT=Bumon.Code Left Join Bumon As B On denpyou1.FlgW=B.Code where ";

// The journal columns, the first ones of the journal and of "wdenpyo".
constexpr int JOURNAL_COLUMNS = 17;
// The name columns sit directly behind, at positions 17 to 20; a column put in between would shift
// what Run fills.
constexpr int NAME_COLUMNS = 4;
// A "0" as the upper amount: no upper limit.
const rtl::TCurrency NO_UPPER_LIMIT =
    rtl::TCurrency::FromRaw(999999999999LL * rtl::TCurrency::Scale / 10);

void AndIfAny(std::string& w) {
  if (!w.empty()) w += " AND ";
}

// A code pair: equal codes match either side, different ones both.
void CodePair(std::string& w, const std::string& left, const std::string& right,
              const char* leftColumn, const char* rightColumn, const char* leftParam,
              const char* rightParam) {
  // Column and parameter names are constants of the caller; the typed codes decide the shape of
  // the text but never enter it.
  const std::string l = std::string(leftColumn) + "=:" + leftParam;
  const std::string r = std::string(rightColumn) + "=:" + rightParam;
  if (left.empty() && right.empty()) return;
  AndIfAny(w);
  if (!left.empty() && !right.empty()) {
    // With 52100 on both sides the text is " (LCode=:L OR RCode=:R)"; with 52100 and 11100 it is "
    // LCode=:L AND RCode=:R". The OR needs its brackets because further conditions are joined on
    // with AND.
    w += left == right ? " (" + l + " OR " + r + ")" : " " + l + " AND " + r;
  } else {
    w += " " + (left.empty() ? r : l);
  }
}

bool Between(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// A flag that was never filled in counts as 0, so the comparisons in RowRefusal need no null case.
int32_t IntegerOf(const fw::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

}  // namespace

TSlipSearch::TSlipSearch(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FResult(dm.NewTable(dm.Work(), "wdenpyo")) {
  // Runs inside each post, so the mark and the credit amount are stored with the row that caused
  // them. Changing a debit of 1500 to 1600 stores 1600 on both sides, and a cleared debit clears
  // the credit as well.
  FResult->BeforePost = [this](fw::TDataSet& row) {
    if (!FLoaded) return;
    row.FieldByName("chkmdy")->SetAsBoolean(true);
    fw::TField* debit = row.FieldByName("Lkingaku");
    fw::TField* credit = row.FieldByName("Rkingaku");
    if (debit->IsNull()) {
      credit->Clear();
    } else {
      credit->SetAsCurrency(debit->AsCurrency());
    }
    FChanged = true;
  };
  // A search result takes corrections, never new lines.
  FResult->BeforeInsert = [this](fw::TDataSet&) {
    if (FLoaded) fw::Abort();
  };
}

TSlipSearch::~TSlipSearch() = default;

// The criteria decide which parameters appear, and Run has to bind under the same conditions.
// Lcode 52100 with KinA 1000 gives, apart from spacing, "(LCode=:L) AND ((Lkingaku>=:KA1) or
// (Rkingaku>=:KA2)) AND hizuke>=:PM1 AND hizuke<=:PM2".
std::string TSlipSearch::WhereText(const TSearchCriteria& c) {
  std::string w;
  CodePair(w, c.Lcode, c.Rcode, "LCode", "RCode", "L", "R");
  CodePair(w, c.LHcode, c.RHcode, "LHcode", "RHcode", "LH", "RH");
  // The ESCAPE character must be the one EscapeLike puts before wildcards in Run.
  if (!c.Tekiyou.empty()) {
    AndIfAny(w);
    w += " (tekiyou1 Like :TK1 ESCAPE '\\' or tekiyou2 Like :TK2 ESCAPE '\\')";
  }
  if (c.PerDepartment) {
    AndIfAny(w);
    w += " FlgT=:BM";
  }
  const bool from = !c.KinA.empty();
  const bool to = !c.KinB.empty();
  // One matching side is enough, but both limits must hold on that same side: for 900 to 1000, a
  // line with debit 500 and credit 2000 is not found. A null amount satisfies no comparison, so a
  // line without amounts drops out as soon as a limit is given.
  if (from || to) {
    if (!w.empty()) w = "(" + w + ") AND ";
    if (from && to) {
      w += "((Lkingaku>=:KA1 AND Lkingaku<=:KB1) Or (Rkingaku>=:KA2 AND Rkingaku<=:KB2)) ";
    } else if (from) {
      w += "((Lkingaku>=:KA1) or (Rkingaku>=:KA2)) ";
    } else {
      w += "((Lkingaku<=:KB1) or (Rkingaku<=:KB2)) ";
    }
  }
  if (!w.empty()) w += " AND ";
  // Added for every search, both days included, so the text is never empty.
  w += " hizuke>=:PM1 AND hizuke<=:PM2";
  switch (c.Kind) {
    case TSlipKind::Adjusting:
      w += " AND FlgU=1 ";
      break;
    case TSlipKind::Unsettled:
      w += " AND FlgV=1 ";
      break;
    case TSlipKind::Internal:
      w += " AND FlgW>=1 ";
      break;
    case TSlipKind::All:
      break;
  }
  return w;
}

bool TSlipSearch::Run(const TSearchCriteria& c) {
  // Has to come before the refill: the marked rows exist in wdenpyo alone, and the DELETE below
  // removes them.
  ConfirmChanges();
  rtl::TCurrency from, to;
  if ((!c.KinA.empty() && !rtl::TryStrToCurr(c.KinA, from)) ||
      (!c.KinB.empty() && !rtl::TryStrToCurr(c.KinB, to))) {
    FSink.Show("金額には数字を入れてください。", "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  // Compares the parsed value, so "0.00" works like "0". KinA 1000 with KinB 0 then searches 1000
  // to 99999999999.9, whereas an empty KinB leaves the upper condition out of the text.
  if (!c.KinB.empty() && to == rtl::TCurrency()) to = NO_UPPER_LIMIT;

  auto query = NewQuery(FDM, FDM.Data(),
                        std::string(SEARCH_HEAD) + "\n" + WhereText(c) + "\n Order By SNo,SuB_No");
  // An empty code has no parameter in the text, since CodePair left it out, so it must not be
  // bound.
  auto bind = [&](const char* name, const std::string& value) {
    if (!value.empty()) query->ParamByName(name)->SetAsString(value);
  };
  bind("L", c.Lcode);
  bind("R", c.Rcode);
  bind("LH", c.LHcode);
  bind("RH", c.RHcode);
  if (!c.Tekiyou.empty()) {
    // The percent signs added here are the only wildcards; those typed by the user are escaped
    // first.
    const std::string pattern = "%" + EscapeLike(c.Tekiyou) + "%";
    query->ParamByName("TK1")->SetAsString(pattern);
    query->ParamByName("TK2")->SetAsString(pattern);
  }
  if (c.PerDepartment) query->ParamByName("BM")->SetAsInteger(c.BumonCode);
  if (!c.KinA.empty()) {
    query->ParamByName("KA1")->SetAsCurrency(from);
    query->ParamByName("KA2")->SetAsCurrency(from);
  }
  if (!c.KinB.empty()) {
    query->ParamByName("KB1")->SetAsCurrency(to);
    query->ParamByName("KB2")->SetAsCurrency(to);
  }
  query->ParamByName("PM1")->SetAsDateTime(c.From);
  query->ParamByName("PM2")->SetAsDateTime(c.To);
  query->Open();

  // Lowered for the whole fill: otherwise BeforeInsert would abort the first Append and BeforePost
  // would mark each row as a correction. If the fill throws, it stays false and Loaded() reports
  // no result.
  FLoaded = false;
  FChanged = false;
  FResult->Close();
  // The result goes in as one transaction on the work folder: written once
  // at the commit instead of every row flushed on its own (a year of one
  // account is thousands of rows), and a failure leaves no half result.
  korval::TKORVALDatabase& work = FDM.Work();
  work.Open();
  // When the caller already has a transaction open on the work folder, the fill joins it and
  // leaves commit and rollback to that caller.
  const bool ownTransaction = !work.InTransaction();
  if (ownTransaction) work.StartTransaction({"wdenpyo"});
  try {
    work.Execute("DELETE FROM wdenpyo");
    // The grid's order comes from this index and not from the select's Order By; the empty name
    // stands for the order by slip.
    FResult->SetIndexName(c.Order == TSearchOrder::ByDate ? "hizuke" : "");
    FResult->Open();
    for (; !query->Eof(); query->Next()) {
      FResult->Append();
      // By name: the result may hold more columns than the select list names
      // (a qualified "*" of a join), so positions are not to be trusted.
      for (int k = 0; k < JOURNAL_COLUMNS; ++k) {
        fw::TField* target = FResult->Fields(k);
        target->SetValue(query->FieldByName(target->FieldName())->Value());
      }
      for (int k = JOURNAL_COLUMNS; k < JOURNAL_COLUMNS + NAME_COLUMNS; ++k) {
        // Names are tidied before storing, and one that is empty afterwards becomes null instead
        // of an empty string.
        const std::string name =
            NormalizeSpacesTrim(FieldText(*query->FieldByName(FResult->Fields(k)->FieldName())));
        if (name.empty()) {
          FResult->Fields(k)->Clear();
        } else {
          FResult->Fields(k)->SetAsString(name);
        }
      }
      FResult->FieldByName("chkmdy")->SetAsBoolean(false);
      FResult->Post();
    }
    if (ownTransaction) work.Commit();
  } catch (...) {
    // A failure between Append and Post leaves a half-filled row in the buffer, which is dropped
    // before the rollback.
    if (FResult->State() == fw::TDataSetState::dsInsert) FResult->Cancel();
    if (ownTransaction) work.Rollback();
    throw;
  }
  query->Close();
  FResult->Last();
  FLoaded = true;
  return true;
}

bool TSlipSearch::RowEditable() const {
  if (!FResult->Active() || FResult->IsEmpty()) return false;
  // Compares the displayed texts, so a line with an amount on one side only is not editable.
  return FieldText(*FResult->FieldByName("Lkingaku")) ==
         FieldText(*FResult->FieldByName("Rkingaku"));
}

bool TSlipSearch::LookUpRowNames() {
  fw::TDataSet& row = *FResult;
  // No edit is under way, so there is nothing to look up or cancel.
  if (row.State() == fw::TDataSetState::dsBrowse) return true;
  auto accounts = FDM.NewTable(FDM.Work(), "kamoku");
  auto subAccounts = FDM.NewTable(FDM.Work(), "hojokamoku");
  accounts->Open();
  subAccounts->Open();
  bool known = true;
  for (const bool debit : {true, false}) {
    const std::string code = FieldText(*row.FieldByName(debit ? "Lcode" : "Rcode"));
    const std::string sub = FieldText(*row.FieldByName(debit ? "LHcode" : "RHcode"));
    fw::TField* name = row.FieldByName(debit ? "Lkamokumei" : "Rkamokumei");
    fw::TField* subName = row.FieldByName(debit ? "LHkamokumei" : "RHkamokumei");
    if (code.empty()) {
      name->Clear();
    } else if (accounts->FindKey({fw::Variant(code)})) {
      name->SetAsString(NormalizeSpacesTrim(FieldText(*accounts->FieldByName("科目名"))));
    } else {
      known = false;
    }
    if (sub.empty()) {
      // A sub-account is keyed by account and sub code together, so the same sub code under
      // another account does not count.
      subName->Clear();
    } else if (subAccounts->FindKey({fw::Variant(code), fw::Variant(sub)})) {
      subName->SetAsString(NormalizeSpacesTrim(FieldText(*subAccounts->FieldByName("補助科目名"))));
    } else {
      known = false;
    }
  }
  // Cancelling drops the whole edit, including names already set in the loop and other fields
  // typed since the row was last posted.
  if (!known) row.Cancel();
  return known;
}

TSearchTotals TSlipSearch::Totals() const {
  TSearchTotals totals;
  // Reads through a table object of its own, so adding up does not move the current row of the
  // grid.
  auto rows = FDM.NewTable(FDM.Work(), "wdenpyo");
  rows->Open();
  for (; !rows->Eof(); rows->Next()) {
    if (!rows->FieldByName("Lkingaku")->IsNull())
      totals.Debit += rows->FieldByName("Lkingaku")->AsCurrency();
    if (!rows->FieldByName("Rkingaku")->IsNull())
      totals.Credit += rows->FieldByName("Rkingaku")->AsCurrency();
    // Counts lines without amounts too.
    ++totals.Count;
  }
  rows->Close();
  totals.DebitText = rtl::Format("%20m", {totals.Debit});
  totals.CreditText = rtl::Format("%20m", {totals.Credit});
  return totals;
}

std::string TSlipSearch::RowRefusal(korval::TKORVALTable& accounts,
                                    korval::TKORVALTable& workAccounts,
                                    korval::TKORVALTable& ratios, korval::TKORVALTable& journal) {
  fw::TDataSet& row = *FResult;
  auto text = [&](const char* name) { return FieldText(*row.FieldByName(name)); };
  // Also positions the journal on the line, which the next check reads.
  if (!journal.FindKey({row.FieldByName("SNo")->Value(), row.FieldByName("Sub_No")->Value()})) {
    return "この仕訳は既に削除されています。";
  }
  // Looks at the amounts stored in the journal, because BeforePost has already made the two sides
  // of the changed row equal.
  if (FieldText(*journal.FieldByName("Lkingaku")) != FieldText(*journal.FieldByName("Rkingaku"))) {
    return "複合仕訳は「仕訳入力」画面で訂正してください。";
  }
  int apportioned = 0;
  for (const bool debit : {true, false}) {
    const std::string code = text(debit ? "Lcode" : "Rcode");
    if (code.empty()) continue;
    // The entry screen's rule, on the department's copy of the accounts.
    if (!workAccounts.FindKey({fw::Variant(code)}) || !accounts.FindKey({fw::Variant(code)})) {
      return "【" + code + "】は勘定科目にありません。";
    }
    const int32_t flgB = IntegerOf(*workAccounts.FieldByName("FlgB"));
    // Any one of three conditions bars the account. The FlgH range matters only when FlgB is 2,
    // and it includes its ends: 21 and 79 are refused, 20 and 80 are not.
    if (IntegerOf(*workAccounts.FieldByName("FlgA")) != 0 ||
        (flgB == 2 && Between(IntegerOf(*workAccounts.FieldByName("FlgH")), 21, 79)) ||
        IntegerOf(*workAccounts.FieldByName("FlgG")) == 31) {
      return "【" + code + "】は仕訳に使えない科目です。";
    }
    const char* subColumn = debit ? "LHcode" : "RHcode";
    if (FieldText(*accounts.FieldByName("FlgD")) == "1") {
      if (text(subColumn).empty()) return "【" + code + "】に補助科目がありません。";
    } else if (!text(subColumn).empty()) {
      // A sub-account on an account that takes none is removed, not refused. The Post runs
      // BeforePost, so the caller must hold FLoaded false; the row keeps the mark it already has.
      row.Edit();
      row.FieldByName(subColumn)->Clear();
      row.FieldByName(debit ? "LHkamokumei" : "RHkamokumei")->Clear();
      row.Post();
    }
    // Counts the sides whose ratios add up to exactly 1000, giving 0, 1 or 2 for the check below.
    if (ratios.FindKey({fw::Variant(code)}) && IntegerOf(*ratios.FieldByName("合計")) == 1000) {
      ++apportioned;
    }
  }
  const std::string l = text("Lcode"), r = text("Rcode");
  const std::string lk = text("Lkingaku"), rk = text("Rkingaku");
  // On each side, code and amount must be both present or both blank, and FlgT is required once
  // either code is present. A line with neither codes nor amounts passes.
  if ((!l.empty() && lk.empty()) || (l.empty() && !lk.empty()) || (!r.empty() && rk.empty()) ||
      (r.empty() && !rk.empty()) || ((!l.empty() || !r.empty()) && text("FlgT").empty())) {
    return "仕訳が不備です。";
  }
  // A two-sided line with FlgT 0 needs exactly one apportioned side: with none there is nothing to
  // split by, and two are refused as well.
  if (text("FlgT") == "0" && !l.empty() && !r.empty()) {
    if (apportioned == 0) return "按分科目ではありませんので、自動按分の仕訳にできません。";
    if (apportioned == 2) return "按分科目どうしの仕訳です。";
  }
  if (text("FlgT") == "0" && lk != rk) return "複合仕訳になっています。";
  return {};
}

bool TSlipSearch::ConfirmChanges() {
  if (!FChanged) return true;
  // Posts a row still being edited, so that it is marked and takes part in the check.
  if (FResult->State() != fw::TDataSetState::dsBrowse) FResult->Post();
  if (FSink.Show("変更したデータを保存しますか。", "", fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
    return false;
  }
  // kamoku is opened from both folders: RowRefusal takes the usability flags from the work copy
  // and FlgD from the data copy.
  auto accounts = FDM.NewTable(FDM.Data(), "kamoku");
  auto workAccounts = FDM.NewTable(FDM.Work(), "kamoku");
  auto ratios = FDM.NewTable(FDM.Data(), "anbunwari");
  auto journal = FDM.NewTable(FDM.Data(), "denpyou1");
  for (auto* table : {&accounts, &workAccounts, &ratios, &journal}) (*table)->Open();
  std::string refused;
  const bool wasLoaded = FLoaded;
  FLoaded = false;  // clearing a sub-account is not a correction of its own
  for (FResult->First(); !FResult->Eof(); FResult->Next()) {
    if (!FResult->FieldByName("chkmdy")->AsBoolean()) continue;
    const std::string reason = RowRefusal(*accounts, *workAccounts, *ratios, *journal);
    if (!reason.empty()) {
      refused += "\n伝票番号【" + FieldText(*FResult->FieldByName("SNo")) + "】枝番【" +
                 FieldText(*FResult->FieldByName("Sub_No")) + "】：" + reason;
    }
  }
  FLoaded = wasLoaded;
  for (auto* table : {&accounts, &workAccounts, &ratios, &journal}) (*table)->Close();
  // Reported after the loop, so one message names every refused row. The marks and FChanged stay,
  // and the rows can be corrected and confirmed again.
  if (!refused.empty()) {
    FSink.Show("次の仕訳は登録できませんので、訂正してください。" + refused, "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  return WriteChanges();
}

bool TSlipSearch::WriteChanges() {
  korval::TKORVALDatabase& data = FDM.Data();
  auto journal = FDM.NewTable(data, "denpyou1");
  try {
    data.Open();
    data.StartTransaction();
    journal->Open();
    for (FResult->First(); !FResult->Eof(); FResult->Next()) {
      if (!FResult->FieldByName("chkmdy")->AsBoolean()) continue;
      if (!journal->FindKey(
              {FResult->FieldByName("SNo")->Value(), FResult->FieldByName("Sub_No")->Value()})) {
        // Caught below, so one missing line undoes the rows already written in this transaction.
        throw std::runtime_error("仕訳が見つかりません。");
      }
      journal->Edit();
      // Copies by position, key included, so the first 17 columns of both tables must keep the
      // same order.
      for (int k = 0; k < JOURNAL_COLUMNS; ++k) {
        journal->Fields(k)->SetValue(FResult->Fields(k)->Value());
      }
      journal->Post();
    }
    data.Commit(true);
    journal->Close();
  } catch (const std::exception& e) {
    // Open or StartTransaction may itself have thrown, in which case there is nothing to roll
    // back.
    if (data.InTransaction()) data.Rollback();
    if (journal->State() != fw::TDataSetState::dsBrowse && journal->Active()) journal->Cancel();
    journal->Close();
    FSink.Show(std::string("書込み時のエラーB　　") + e.what(), "", fw::TMsgKind::Error,
               {fw::TMsgButton::Ok});
    return false;
  }
  // Marks are cleared only after the commit, so a failed write keeps them for another try. With
  // FLoaded still true, BeforePost would set each mark again as it is cleared.
  FLoaded = false;
  for (FResult->First(); !FResult->Eof(); FResult->Next()) {
    if (!FResult->FieldByName("chkmdy")->AsBoolean()) continue;
    FResult->Edit();
    FResult->FieldByName("chkmdy")->SetAsBoolean(false);
    FResult->Post();
  }
  FLoaded = true;
  FResult->Last();
  FChanged = false;
  return true;
}

}  // namespace app::journal
