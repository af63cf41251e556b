/*
 * Keeps a cash book for one account, sub-account, department and period: journal lines become
 * receipt and payment rows in a work table, are edited there and written back. getdata refills the
 * work table InputMoto from denpyou1, and the dataset events check a posted row and note its key
 * in FChanged. putdata checks the noted rows and has WriteRows store them in one transaction.
 * SetAccount, SetPeriod and the like call putdata first, because the refill drops what is not yet
 * written. FLoading silences the events while the code itself fills rows.
 */
#include "app/journal/cashbook/cash_book.h"

#include <algorithm>
#include <exception>

#include "app/controls/lib_text_utils.h"
#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/journal_query.h"
#include "app/journal/pickers/table_fields.h"
#include "app/journal/slip_numbering.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

constexpr int32_t PERIOD_DAYS = 60;
// Marker that CheckRow stores as the sub-account code of a row whose own code is unknown.
// RowRefusal then refuses the row, and putdata uses the marker to tell FInvalidSub from
// FIncomplete.
constexpr const char* INVALID_SUB = "???";

std::string RowName(int32_t sno, int32_t sub) {
  return std::to_string(sno) + "-" + std::to_string(sub);
}

int32_t IntegerOf(const fw::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

void SetText(fw::TField& field, const std::string& value) {
  if (value.empty()) {
    field.Clear();
  } else {
    field.SetAsString(value);
  }
}

// An account of the chart as the cash book needs it.
struct TAccountFlags {
  std::string Name;
  int32_t FlgA = 0, FlgB = 0, FlgC = 0, FlgD = 0, FlgG = 0, FlgH = 0;
  // What a line may be written against: no totalling account, no closed
  // account, no heading.
  bool Enterable() const noexcept {
    // Example: with FlgB 2, FlgH 21 and 79 are refused while 20 and 80 pass; with another FlgB the
    // value of FlgH does not matter. A null flag was read as 0 and so does not close an account.
    return FlgA == 0 && !(FlgB == 2 && FlgH >= 21 && FlgH <= 79) && FlgG != 31;
  }
};

// Gives nothing for an empty code, without a query, and for a code that kamoku lacks. Callers can
// so tell an unknown account from a known one that is not Enterable.
std::optional<TAccountFlags> FindAccount(const TDM& dm, const std::string& code) {
  if (code.empty()) return std::nullopt;
  auto query = NewQuery(dm, dm.Data(),
                        "Select 科目名, FlgA, FlgB, FlgC, FlgD, FlgG, FlgH From kamoku "
                        "Where code = :C");
  query->ParamByName("C")->SetAsString(code);
  query->Open();
  std::optional<TAccountFlags> found;
  if (!query->Eof()) {
    TAccountFlags flags;
    flags.Name = FieldText(*query->Fields(0));
    flags.FlgA = IntegerOf(*query->Fields(1));
    flags.FlgB = IntegerOf(*query->Fields(2));
    flags.FlgC = IntegerOf(*query->Fields(3));
    flags.FlgD = IntegerOf(*query->Fields(4));
    flags.FlgG = IntegerOf(*query->Fields(5));
    flags.FlgH = IntegerOf(*query->Fields(6));
    found = flags;
  }
  query->Close();
  return found;
}

// The sub-account codes of `account`, in code order.
std::vector<std::string> SubCodes(const TDM& dm, const std::string& account) {
  auto query = NewQuery(dm, dm.Data(),
                        "Select hojo_CD From hojokamoku Where kamoku_CD = :C Order By hojo_CD");
  query->ParamByName("C")->SetAsString(account);
  query->Open();
  std::vector<std::string> codes;
  for (; !query->Eof(); query->Next()) codes.push_back(FieldText(*query->Fields(0)));
  query->Close();
  return codes;
}

}  // namespace

TInput4::TInput4(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FFields(std::make_unique<fw::TComponent>()) {
  FWork = dm.NewTable(dm.Work(), "InputMoto");
  CreateStoredFields(*FWork, *FFields);
  FCounterName = AddCalculatedText(*FWork, *FFields, "kamokumei", 40);
  FSubName = AddCalculatedText(*FWork, *FFields, "hojomei", 20);
  for (const char* name : {"Ikingaku", "Okingaku"}) {
    if (auto* amount = dynamic_cast<fw::TNumericField*>(FWork->FieldByName(name))) {
      amount->SetDisplayFormat("#,#");
      amount->SetEditFormat("0");
    }
  }
  BindEvents();
}

// An edit still open is cancelled, not posted, so changes are lost unless putdata ran before.
// FWork is released here in the body, while FFields and the members its handlers use still exist.
TInput4::~TInput4() {
  if (FWork->Active()) {
    if (FWork->State() == fw::TDataSetState::dsInsert ||
        FWork->State() == fw::TDataSetState::dsEdit) {
      FWork->Cancel();
    }
    FWork->Close();
  }
  FWork.reset();
}

void TInput4::BindEvents() {
  fw::TDataSet& work = *FWork;
  // Only the current sub-account's rows are shown ("" without one).
  work.SetOnFilterRecordValue([this](fw::TDataSet& row, bool& accept) {
    accept = FieldText(*row.FieldByName("AHCode")) == FSubAccount;
  });
  work.SetFilteredValue(true);
  work.OnCalcFields = [this](fw::TDataSet& row) {
    const std::string code = FieldText(*row.FieldByName("BCode"));
    const auto account = FNames.find(code);
    FCounterName->SetAsString(account == FNames.end() ? "" : account->second);
    // The tab keeps the pairs apart: account 1 with sub-account 12 and account 11 with sub-account
    // 2 would both give 112 if simply joined. getdata builds its keys the same way.
    const auto sub = FSubNames.find(code + "\t" + FieldText(*row.FieldByName("BHcode")));
    FSubName->SetAsString(sub == FSubNames.end() ? "" : sub->second);
  };
  // Remembers the row the user was on before an insert, so that append and BranchLine can take
  // over its date and slip number. The values stay until FRememberedSlip is set back to 0; further
  // inserts do not replace them.
  work.BeforeInsert = [this](fw::TDataSet& row) {
    if (FLoading || FRememberedSlip != 0 || row.IsEmpty()) return;
    FRememberedSlip = FInsertSlip = IntegerOf(*row.FieldByName("SNo"));
    FLastSubNo = IntegerOf(*row.FieldByName("Sub_No"));
    FRememberedDate =
        row.FieldByName("hizuke")->IsNull() ? 0 : row.FieldByName("hizuke")->AsDateTime();
  };
  // CheckRow runs for posts on a loaded table, but not for the rows that getdata, NewSlip and
  // BranchLine fill themselves.
  work.BeforePost = [this](fw::TDataSet&) {
    if (FLoaded && !FLoading) CheckRow();
  };
  work.AfterPost = [this](fw::TDataSet& row) {
    if (FLoading) return;
    FChanged.insert({IntegerOf(*row.FieldByName("SNo")), IntegerOf(*row.FieldByName("Sub_No"))});
    if (OnPosted) OnPosted();
  };
}

rtl::TDateTime TInput4::TodayDate() const { return Today != 0 ? Today : rtl::Date(); }

void TInput4::Show(const std::string& text) const {
  FSink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

bool TInput4::Ask(const std::string& text) const {
  return FSink.Show(text, "", fw::TMsgKind::Confirmation,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No}) == fw::TMsgButton::Yes;
}

// Resets the state and loads the first view. The order matters: ResetSubAccount reads the account
// chosen just before it, and getdata needs account, sub-account, department and period. Without a
// cash account in the chart FAccount stays empty.
void TInput4::FormShow() {
  FAccount.clear();
  FSubAccount.clear();
  FLastCounter.clear();
  FLoaded = FLoading = FBranchMode = false;
  FIncomplete = FInvalidSub = false;
  FRememberedDate = 0;
  FRememberedSlip = FInsertSlip = FLastSubNo = 0;
  FTo = TodayDate();
  FFrom = FTo - PERIOD_DAYS;
  const TAppState& state = FDM.State();
  int32_t department = state.BumonNo;
  if (!rtl::TryStrToInt(state.BumonCode, department) && department < 0) department = 0;
  FDepartment = department < 0 ? 0 : department;
  FDM.WkamokuCopy();
  FDM.WkhojoCopy();
  const auto accounts = CashAccounts();
  if (!accounts.empty()) FAccount = accounts.front().first;
  ResetSubAccount();
  getdata();
}

// Only an account with FlgD 1 gets a sub-account here, the first by code. Otherwise FSubAccount
// stays empty, and the filter then shows the rows without a sub-account code.
void TInput4::ResetSubAccount() {
  FSubAccount.clear();
  const std::optional<TAccountFlags> account = FindAccount(FDM, FAccount);
  if (account && account->FlgD == 1) {
    const std::vector<std::string> subs = SubCodes(FDM, FAccount);
    if (!subs.empty()) FSubAccount = subs.front();
  }
}

std::vector<std::pair<std::string, std::string>> TInput4::CashAccounts() const {
  auto query =
      NewQuery(FDM, FDM.Data(), "Select code, 科目名 From kamoku Where FlgG = 1 Order By code");
  query->Open();
  std::vector<std::pair<std::string, std::string>> rows;
  for (; !query->Eof(); query->Next()) {
    rows.emplace_back(FieldText(*query->Fields(0)),
                      NormalizeSpacesTrim(FieldText(*query->Fields(1))));
  }
  query->Close();
  return rows;
}

std::vector<std::pair<std::string, std::string>> TInput4::SubAccounts() const {
  auto query = NewQuery(FDM, FDM.Data(),
                        "Select hojo_CD, 補助科目名 From hojokamoku Where kamoku_CD = :C "
                        "Order By hojo_CD");
  query->ParamByName("C")->SetAsString(FAccount);
  query->Open();
  std::vector<std::pair<std::string, std::string>> rows;
  for (; !query->Eof(); query->Next()) {
    rows.emplace_back(FieldText(*query->Fields(0)), FieldText(*query->Fields(1)));
  }
  query->Close();
  return rows;
}

std::vector<std::string> TInput4::Departments() const {
  auto departments = FDM.NewTable(FDM.Data(), "BUMON");
  departments->Open();
  std::vector<std::string> names;
  for (; !departments->Eof(); departments->Next()) {
    // The first row of BUMON is shown under this fixed text whatever its own name says; the rows
    // after it keep their names.
    names.push_back(names.empty()
                        ? "自動按分"
                        : NormalizeSpacesTrim(FieldText(*departments->FieldByName("Bumonmei"))));
  }
  departments->Close();
  return names;
}

// Counts in SQL, past the dataset's filter, so rows of other sub-accounts that are hidden from
// view are included.
int32_t TInput4::RowCount() const {
  auto query = NewQuery(FDM, FDM.Work(), "Select Count(*) As \"件数\" From inputMoto");
  query->Open();
  const int32_t count = IntegerOf(*query->Fields(0));
  query->Close();
  return count;
}

// Rebuilds the work table from the journal, so a caller with unwritten edits has to run putdata
// first. FLoading stays set during the fill, which keeps the rows added here from being checked or
// noted in FChanged. On an exception the fill is rolled back, FLoaded stays false and the
// exception goes on to the caller.
void TInput4::getdata() {
  FLoading = true;
  FLoaded = false;
  FChanged.clear();
  if (FWork->Active()) {
    if (FWork->State() != fw::TDataSetState::dsBrowse) FWork->Cancel();
    FWork->Close();
  }
  FDM.Work().Execute("Delete From InputMoto");

  FNames.clear();
  FSubNames.clear();
  {
    auto names = NewQuery(FDM, FDM.Data(), "Select code, 科目名 From kamoku");
    names->Open();
    for (; !names->Eof(); names->Next()) {
      FNames[FieldText(*names->Fields(0))] = NormalizeSpacesTrim(FieldText(*names->Fields(1)));
    }
    names->Close();
    auto subs = NewQuery(FDM, FDM.Data(), "Select kamoku_CD, hojo_CD, 補助科目名 From hojokamoku");
    subs->Open();
    for (; !subs->Eof(); subs->Next()) {
      FSubNames[FieldText(*subs->Fields(0)) + "\t" + FieldText(*subs->Fields(1))] =
          FieldText(*subs->Fields(2));
    }
    subs->Close();
  }

  auto lines = NewQuery(FDM, FDM.Data(),
                        "Select SNo, Sub_No, hizuke, Lcode, LHcode, Rcode, RHcode, Lkingaku, "
                        "Rkingaku, tekiyou1, tekiyou2, FlgT From denpyou1 "
                        "Where FlgT = :T And (Lcode = :A Or Rcode = :B) "
                        "And hizuke >= :F And hizuke <= :U Order By SNo, Sub_No");
  lines->ParamByName("T")->SetAsInteger(FDepartment);
  lines->ParamByName("A")->SetAsString(FAccount);
  lines->ParamByName("B")->SetAsString(FAccount);
  lines->ParamByName("F")->SetAsDate(FFrom);
  lines->ParamByName("U")->SetAsDate(FTo);
  lines->Open();
  FWork->SetFilteredValue(false);
  FWork->Open();
  korval::TKORVALDatabase& work = FDM.Work();
  try {
    work.StartTransaction();
    fw::TField* sno = FWork->FieldByName("SNo");
    fw::TField* subNo = FWork->FieldByName("Sub_No");
    fw::TField* date = FWork->FieldByName("hizuke");
    fw::TField* aCode = FWork->FieldByName("ACode");
    fw::TField* ahCode = FWork->FieldByName("AHCode");
    fw::TField* bCode = FWork->FieldByName("BCode");
    fw::TField* bhCode = FWork->FieldByName("BHcode");
    fw::TField* receipt = FWork->FieldByName("Ikingaku");
    fw::TField* payment = FWork->FieldByName("Okingaku");
    fw::TField* text1 = FWork->FieldByName("tekiyou1");
    fw::TField* text2 = FWork->FieldByName("tekiyou2");
    fw::TField* flgT = FWork->FieldByName("FlgT");
    for (; !lines->Eof(); lines->Next()) {
      const fw::TField& lAmount = *lines->Fields(7);
      const fw::TField& rAmount = *lines->Fields(8);
      // A cash book row has one amount, so only a line with the same amount on both sides fits. A
      // line with 500 on the left and 300 on the right, or with a null amount, is left out.
      if (lAmount.IsNull() || rAmount.IsNull() || lAmount.AsCurrency() != rAmount.AsCurrency()) {
        continue;
      }
      const std::string l = FieldText(*lines->Fields(3)), lh = FieldText(*lines->Fields(4));
      const std::string r = FieldText(*lines->Fields(5)), rh = FieldText(*lines->Fields(6));
      FWork->Append();
      sno->Assign(*lines->Fields(0));
      subNo->Assign(*lines->Fields(1));
      date->Assign(*lines->Fields(2));
      text1->Assign(*lines->Fields(9));
      text2->Assign(*lines->Fields(10));
      flgT->Assign(*lines->Fields(11));
      // Fills the row as seen from the cash account: a and ah are the cash side, b and bh the
      // other. With cash account 100, a line of 500 with 100 on the left and 400 on the right
      // becomes ACode 100, BCode 400 and a receipt of 500; with the sides swapped it has the same
      // codes and a payment of 500.
      const auto take = [&](const std::string& a, const std::string& ah, const std::string& b,
                            const std::string& bh, fw::TField* amount) {
        SetText(*aCode, a);
        SetText(*ahCode, ah);
        SetText(*bCode, b);
        SetText(*bhCode, bh);
        amount->SetAsCurrency(lAmount.AsCurrency());
      };
      if (l == FAccount && r != FAccount) {
        take(l, lh, r, rh, receipt);
      } else if (r == FAccount && l != FAccount) {
        take(r, rh, l, lh, payment);
      } else {
        // Both sides the cash account: the current sub-account's side.
        if (lh == FSubAccount) take(l, lh, r, rh, receipt);
        if (rh == FSubAccount) take(r, rh, l, lh, payment);
      }
      FWork->Post();
    }
    work.Commit(false);
  } catch (...) {
    if (FWork->State() == fw::TDataSetState::dsInsert) FWork->Cancel();
    if (work.InTransaction()) work.Rollback();
    lines->Close();
    FLoading = false;
    throw;
  }
  lines->Close();
  FWork->SetFilteredValue(true);
  FWork->Last();
  FLoading = false;
  FLoaded = true;
}

// Corrects the row being posted instead of refusing it: a sub-account code on an account without
// sub-accounts is removed, an unknown one is replaced by the marker, and a date that differs from
// the slip's is set back. The user is told, and the post goes on. An unknown account is left alone
// here and refused later by RowRefusal.
void TInput4::CheckRow() {
  fw::TDataSet& row = *FWork;
  const int32_t sno = IntegerOf(*row.FieldByName("SNo"));
  const int32_t subNo = IntegerOf(*row.FieldByName("Sub_No"));
  const std::string code = FieldText(*row.FieldByName("BCode"));
  const std::string sub = FieldText(*row.FieldByName("BHcode"));
  if (const std::optional<TAccountFlags> account = FindAccount(FDM, code)) {
    if (account->FlgD != 1 && !sub.empty()) {
      Show(RowName(sno, subNo) +
           " この科目には補助コードはありませんので、補助コードを削除します。");
      row.FieldByName("BHcode")->Clear();
    } else if (account->FlgD == 1 && sub != INVALID_SUB) {
      // An empty code fails this search too, so it gets the marker if the account has
      // sub-accounts. An account with FlgD 1 but no rows in hojokamoku is not checked.
      const std::vector<std::string> subs = SubCodes(FDM, code);
      if (!subs.empty() && std::find(subs.begin(), subs.end(), sub) == subs.end()) {
        Show(RowName(sno, subNo) + "不正な補助コードです。もしくは補助コードがありません。");
        row.FieldByName("BHcode")->SetAsString(INVALID_SUB);
        return;
      }
    }
  }
  // The lines of one slip share its date.
  auto slip =
      NewQuery(FDM, FDM.Data(), "Select hizuke From denpyou1 Where SNo = :PM1 Order By Sub_No");
  slip->ParamByName("PM1")->SetAsInteger(sno);
  slip->Open();
  int32_t count = 0;
  rtl::TDateTime first = 0;
  for (; !slip->Eof() && count < 2; slip->Next(), ++count) {
    if (count == 0 && !slip->Fields(0)->IsNull()) first = slip->Fields(0)->AsDateTime();
  }
  slip->Close();
  const fw::TField* date = row.FieldByName("hizuke");
  if (count > 1 && first != 0 && (date->IsNull() || date->AsDateTime() != first)) {
    Show(RowName(sno, subNo) + "同じ伝票番号には同じ日付で入力してください。");
    row.FieldByName("hizuke")->SetAsDateTime(first);
  }
}

// Tells why the row under the cursor cannot be written, as text that putdata sets behind the slip
// and line number, or gives nothing if it can. account and sub are filled before the first check,
// because putdata looks at sub after a refusal. The null check on the date has to stay ahead of
// the comparison with KisyuDate.
std::optional<std::string> TInput4::RowRefusal(std::string& account, std::string& sub) const {
  const fw::TDataSet& row = *FWork;
  const fw::TField* date = row.FieldByName("hizuke");
  account = FieldText(*row.FieldByName("BCode"));
  sub = FieldText(*row.FieldByName("BHcode"));
  if (date->IsNull() || FieldText(*row.FieldByName("ACode")).empty() || account.empty() ||
      (row.FieldByName("Ikingaku")->IsNull() && row.FieldByName("Okingaku")->IsNull())) {
    return "は伝票が不備です。";
  }
  if (sub == INVALID_SUB) return "補助科目コードが不正です。";
  if (date->AsDateTime() < FDM.State().KisyuDate) {
    return "会計期首よりも古い年月日になっていますので、訂正してください。";
  }
  const std::optional<TAccountFlags> flags = FindAccount(FDM, account);
  if (!flags) return "の相手科目【" + account + "】は勘定科目にありませんので登録できません。";
  if (!flags->Enterable()) {
    return "の相手科目【" + account + "】は入力できない科目ですので登録できません。";
  }
  return std::nullopt;
}

// Posts the open row, then checks and writes the changed ones; it also returns true when there was
// nothing to write. Keys leave FChanged only after a successful write, so after a refusal or a
// failed write the next call tries them again.
bool TInput4::putdata() {
  FIncomplete = FInvalidSub = false;
  if (!FWork->Active()) return true;
  try {
    if (FWork->State() == fw::TDataSetState::dsEdit ||
        FWork->State() == fw::TDataSetState::dsInsert) {
      // Posting runs CheckRow and then adds the key to FChanged, so it has to come before the test
      // for changed rows.
      FWork->Post();
    }
  } catch (const std::exception& e) {
    FIncomplete = true;
    Show(std::string("[エラー] ") + e.what());
    return false;
  }
  if (FChanged.empty()) return true;
  // Every changed row shown is checked before anything is written.
  std::vector<TRowKey> rows;
  const fw::TBookmark here = FWork->Bookmark();
  for (const TRowKey& key : FChanged) {
    // A key not found among the rows shown is passed over and stays in FChanged.
    if (!FWork->FindKey({fw::Variant(key.SNo), fw::Variant(key.SubNo)})) continue;
    std::string account, sub;
    if (const std::optional<std::string> refusal = RowRefusal(account, sub)) {
      (sub == INVALID_SUB ? FInvalidSub : FIncomplete) = true;
      Show(RowName(key.SNo, key.SubNo) + *refusal);
      // The cursor stays on the refused row, as the bookmark is not restored on this path.
      return false;
    }
    rows.push_back(key);
  }
  FWork->GotoBookmark(here);
  if (rows.empty()) return true;
  try {
    WriteRows(rows);
  } catch (const std::exception& e) {
    FIncomplete = true;
    Show(std::string("書込み時のエラー　") + e.what());
    return false;
  }
  for (const TRowKey& key : rows) FChanged.erase(key);
  return true;
}

// Writes the rows in one transaction: a failure at one row, or in OnBeforeWrite, takes back the
// rows before it, and the exception goes to putdata. The rows must have passed RowRefusal, which
// makes sure of a date and at least one amount.
void TInput4::WriteRows(const std::vector<TRowKey>& rows) {
  korval::TKORVALDatabase& data = FDM.Data();
  auto journal = FDM.NewTable(data, "denpyou1");
  try {
    data.StartTransaction();
    journal->Open();
    const fw::TBookmark here = FWork->Bookmark();
    int32_t n = 0;
    for (const TRowKey& key : rows) {
      FWork->FindKey({fw::Variant(key.SNo), fw::Variant(key.SubNo)});
      if (OnBeforeWrite) OnBeforeWrite(n++);
      const fw::TDataSet& row = *FWork;
      // A line of another department under the same number is not this
      // row's: appending then fails on the key and the whole write goes back.
      if (journal->FindKey({fw::Variant(key.SNo), fw::Variant(key.SubNo)}) &&
          IntegerOf(*journal->FieldByName("FlgT")) == FDepartment) {
        journal->Edit();
      } else {
        journal->Append();
      }
      const std::string a = FieldText(*row.FieldByName("ACode"));
      const std::string ah = FieldText(*row.FieldByName("AHCode"));
      const std::string b = FieldText(*row.FieldByName("BCode"));
      const std::string bh = FieldText(*row.FieldByName("BHcode"));
      // The reverse of take in getdata. The one amount goes to both sides, which keeps the line
      // among those getdata accepts. A payment of 500 from cash account 100 to account 400 becomes
      // Lcode 400, Rcode 100 and 500 in both Lkingaku and Rkingaku.
      const auto side = [&](const std::string& l, const std::string& lh, const std::string& r,
                            const std::string& rh, const fw::TField& amount) {
        SetText(*journal->FieldByName("Lcode"), l);
        SetText(*journal->FieldByName("LHcode"), lh);
        SetText(*journal->FieldByName("Rcode"), r);
        SetText(*journal->FieldByName("RHcode"), rh);
        journal->FieldByName("Lkingaku")->SetAsCurrency(amount.AsCurrency());
        journal->FieldByName("Rkingaku")->SetAsCurrency(amount.AsCurrency());
      };
      journal->FieldByName("SNo")->SetAsInteger(key.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(key.SubNo);
      journal->FieldByName("hizuke")->SetAsDateTime(row.FieldByName("hizuke")->AsDateTime());
      const fw::TField& payment = *row.FieldByName("Okingaku");
      const fw::TField& receipt = *row.FieldByName("Ikingaku");
      if (!payment.IsNull()) side(b, bh, a, ah, payment);
      if (!receipt.IsNull()) side(a, ah, b, bh, receipt);
      journal->FieldByName("tekiyou1")->Assign(*row.FieldByName("tekiyou1"));
      journal->FieldByName("tekiyou2")->Assign(*row.FieldByName("tekiyou2"));
      journal->FieldByName("FlgT")->SetAsInteger(FDepartment);
      journal->Post();
    }
    data.Commit(true);
    journal->Close();
    FWork->GotoBookmark(here);
  } catch (...) {
    if (journal->State() == fw::TDataSetState::dsInsert ||
        journal->State() == fw::TDataSetState::dsEdit) {
      journal->Cancel();
    }
    if (data.InTransaction()) data.Rollback();
    journal->Close();
    throw;
  }
}

void TInput4::append(int32_t lNo, int32_t subLNo) {
  fw::TDataSet& row = *FWork;
  rtl::TDateTime date = FRememberedDate != 0 ? FRememberedDate : TodayDate();
  int32_t sno = lNo, subNo = subLNo + 1;
  if (!FBranchMode) {
    sno = TSlipNumbering(FDM).Next(FDM.State().BumonMode == 1, FDepartment);
    subNo = 1;
  }
  row.FieldByName("SNo")->SetAsInteger(sno);
  row.FieldByName("Sub_No")->SetAsInteger(subNo);
  row.FieldByName("hizuke")->SetAsDateTime(date);
  row.FieldByName("FlgT")->SetAsInteger(FDepartment);
  SetText(*row.FieldByName("ACode"), FAccount);
  SetText(*row.FieldByName("AHCode"), FSubAccount);
  FRememberedDate = 0;
  FRememberedSlip = FInsertSlip = FLastSubNo = 0;
}

bool TInput4::NewSlip() {
  // A row the grid appended by itself is replaced by the new slip's row.
  if (FWork->State() == fw::TDataSetState::dsInsert && FWork->FieldByName("SNo")->IsNull()) {
    FWork->Cancel();
  }
  if (!putdata()) return false;
  FBranchMode = false;
  FWork->Last();
  FRememberedDate = FWork->IsEmpty() || FWork->FieldByName("hizuke")->IsNull()
                        ? 0
                        : FWork->FieldByName("hizuke")->AsDateTime();
  // With FLoading set, BeforeInsert, CheckRow and AfterPost leave this row alone. That is why its
  // key has to be put into FChanged by hand below.
  FLoading = true;
  FWork->Append();
  append(0, 0);
  FWork->Post();
  FLoading = false;
  FChanged.insert({IntegerOf(*FWork->FieldByName("SNo")), 1});
  return true;
}

// Adds the next line to the slip the user is on. What BeforeInsert remembered takes precedence;
// the current row only fills values that are still 0.
bool TInput4::BranchLine() {
  if (FWork->State() == fw::TDataSetState::dsInsert && FWork->FieldByName("SNo")->IsNull()) {
    FWork->Cancel();
  }
  FBranchMode = true;
  const bool empty = FWork->IsEmpty();
  if (!empty) {
    if (FRememberedDate == 0 && !FWork->FieldByName("hizuke")->IsNull()) {
      FRememberedDate = FWork->FieldByName("hizuke")->AsDateTime();
    }
    const int32_t current = IntegerOf(*FWork->FieldByName("SNo"));
    if (FRememberedSlip == 0) FRememberedSlip = current;
    if (FInsertSlip == 0) FInsertSlip = current;
    if (FLastSubNo == 0) FLastSubNo = IntegerOf(*FWork->FieldByName("Sub_No"));
  }
  const int32_t slip = FRememberedSlip;
  if (!putdata()) return false;
  if (empty) {
    Show("伝票がありませんので伝票新規ボタンをクリックしてください。");
    FRememberedDate = 0;
    FRememberedSlip = FInsertSlip = FLastSubNo = 0;
    return false;
  }
  // Read after putdata, so lines written a moment ago count, and over the whole slip whatever the
  // department, because the key is slip and line number alone.
  auto highest = NewQuery(FDM, FDM.Data(), "Select Max(Sub_No) From denpyou1 Where SNo = :PM1");
  highest->ParamByName("PM1")->SetAsInteger(slip);
  highest->Open();
  const int32_t last = IntegerOf(*highest->Fields(0));
  highest->Close();
  if (last >= FDM.State().DenpyoMaxLines) {
    Show("枝番号が20を超えますので、新規作成になります。");
    FRememberedSlip = FInsertSlip = FLastSubNo = 0;
    return NewSlip();
  }
  FLoading = true;
  FWork->Append();
  append(slip, last);
  FWork->Post();
  FLoading = false;
  FChanged.insert({slip, last + 1});
  return true;
}

// Deletes the line under the cursor from the journal, closes the gap in its slip's numbering and
// reloads. A row not yet written has no journal line to delete, and the reload makes it disappear.
// If the user declines, nothing is written or deleted.
bool TInput4::DeleteRow() {
  if (FWork->State() == fw::TDataSetState::dsInsert && FWork->FieldByName("SNo")->IsNull()) {
    FWork->Cancel();
  }
  // An open edit is dropped, since putdata below would post it and put the row back into FChanged.
  if (FWork->State() == fw::TDataSetState::dsEdit) FWork->Cancel();
  if (FWork->IsEmpty()) return false;
  const TRowKey key{IntegerOf(*FWork->FieldByName("SNo")),
                    IntegerOf(*FWork->FieldByName("Sub_No"))};
  if (!Ask(RowName(key.SNo, key.SubNo) + "の伝票を削除してもよいですか？")) return false;
  // The other changed rows are written first; the row going away is not.
  const bool wasChanged = FChanged.erase(key) > 0;
  if (!putdata()) {
    // Back into the set, so that a later putdata still writes its earlier change.
    if (wasChanged) FChanged.insert(key);
    Show("削除処理がうまくできませんでした。");
    return false;
  }
  korval::TKORVALDatabase& data = FDM.Data();
  try {
    data.StartTransaction();
    auto remove =
        NewQuery(FDM, data, "Delete From denpyou1 Where SNo = :S And Sub_No = :N And FlgT = :T");
    remove->ParamByName("S")->SetAsInteger(key.SNo);
    remove->ParamByName("N")->SetAsInteger(key.SubNo);
    remove->ParamByName("T")->SetAsInteger(FDepartment);
    remove->ExecSQL();
    // The slip's remaining lines numbered 1, 2, 3 ... in their order.
    auto slip =
        NewQuery(FDM, data, "Select Sub_No, FlgT From denpyou1 Where SNo = :S Order By Sub_No");
    slip->ParamByName("S")->SetAsInteger(key.SNo);
    slip->Open();
    std::vector<std::pair<int32_t, int32_t>> lines;
    for (; !slip->Eof(); slip->Next()) {
      lines.emplace_back(IntegerOf(*slip->Fields(0)), IntegerOf(*slip->Fields(1)));
    }
    slip->Close();
    auto renumber = NewQuery(FDM, data,
                             "Update denpyou1 Set Sub_No = :N "
                             "Where SNo = :S And Sub_No = :O And FlgT = :T");
    int32_t next = 1;
    for (const auto& [subNo, flgT] : lines) {
      if (subNo != next) {
        renumber->ParamByName("N")->SetAsInteger(next);
        renumber->ParamByName("S")->SetAsInteger(key.SNo);
        renumber->ParamByName("O")->SetAsInteger(subNo);
        renumber->ParamByName("T")->SetAsInteger(flgT);
        renumber->ExecSQL();
      }
      ++next;
    }
    data.Commit(true);
  } catch (const std::exception& e) {
    if (data.InTransaction()) data.Rollback();
    Show("削除処理がうまくできませんでした。" + std::string(e.what()));
    return false;
  }
  FLoaded = false;
  // Renumbering changed the keys of journal lines, so the rows and FChanged cannot be kept and are
  // built anew.
  getdata();
  FIncomplete = false;
  return true;
}

// The sums come from the journal and not from the work table, so putdata runs first. Example: a
// stored opening of 1000, with 300 received and 200 paid before FFrom, gives an opening of 1100;
// 500 received and 100 paid in the period then give a closing balance of 1500.
TCashBalance TInput4::Balance() {
  putdata();
  const bool bySub = !FSubAccount.empty();
  const auto sum = [&](const std::string& sql, rtl::TDateTime from, rtl::TDateTime to,
                       int32_t* count) {
    auto query = NewQuery(FDM, FDM.Data(), sql);
    query->ParamByName("PM1")->SetAsString(FAccount);
    query->ParamByName("PM2")->SetAsDate(from);
    query->ParamByName("PM3")->SetAsDate(to);
    query->ParamByName("PM4")->SetAsInteger(FDepartment);
    if (bySub) query->ParamByName("PM5")->SetAsString(FSubAccount);
    query->Open();
    const fw::TField* total = query->Fields(0);
    const rtl::TCurrency value = total->IsNull() ? rtl::TCurrency() : total->AsCurrency();
    if (count != nullptr) *count = IntegerOf(*query->Fields(1));
    query->Close();
    return value;
  };
  const std::string debit = bySub ? "Lcode = :PM1 And LHcode = :PM5" : "Lcode = :PM1";
  const std::string credit = bySub ? "Rcode = :PM1 And RHcode = :PM5" : "Rcode = :PM1";
  const std::string range = " And hizuke >= :PM2 And hizuke <= :PM3 And FlgT = :PM4";

  TCashBalance balance;
  {
    // The parameter names mean other things here than in the sums: PM2 is the department and PM3
    // the sub-account, not dates.
    auto opening =
        NewQuery(FDM, FDM.Data(),
                 bySub ? "Select \"期首繰越\" From Mhojokamoku Where kamoku_CD = :PM1 "
                         "And hojo_CD = :PM3 And B_ID = :PM2"
                       : "Select \"期首繰越\" From Mkamoku Where code = :PM1 And B_ID = :PM2");
    opening->ParamByName("PM1")->SetAsString(FAccount);
    opening->ParamByName("PM2")->SetAsInteger(FDepartment);
    if (bySub) opening->ParamByName("PM3")->SetAsString(FSubAccount);
    opening->Open();
    if (!opening->Eof() && !opening->Fields(0)->IsNull()) {
      balance.Opening = opening->Fields(0)->AsCurrency();
    }
    opening->Close();
  }
  const rtl::TDateTime start = FDM.State().KisyuDate;
  // If FFrom is KisyuDate itself, this range ends before it begins; the sums are then null, count
  // as zero, and the stored opening stands.
  const rtl::TDateTime dayBefore = FFrom - 1;
  const rtl::TCurrency debitsBefore =
      sum("Select Sum(Lkingaku) From denpyou1 Where " + debit + range, start, dayBefore, nullptr);
  const rtl::TCurrency creditsBefore =
      sum("Select Sum(Rkingaku) From denpyou1 Where " + credit + range, start, dayBefore, nullptr);
  balance.Opening = balance.Opening + debitsBefore - creditsBefore;
  balance.Receipts = sum("Select Sum(Lkingaku), Count(*) From denpyou1 Where " + debit + range,
                         FFrom, FTo, &balance.Count);
  balance.Payments =
      sum("Select Sum(Rkingaku) From denpyou1 Where " + credit + range, FFrom, FTo, nullptr);
  balance.Closing = balance.Opening + balance.Receipts - balance.Payments;
  return balance;
}

// Returns the column to go to, receipt for FlgC 1 and payment otherwise, also when nothing was
// picked or there is no picker. An empty choice clears the code.
int32_t TInput4::PickSubAccount() {
  const std::string code = FieldText(*FWork->FieldByName("BCode"));
  const std::optional<TAccountFlags> account = FindAccount(FDM, code);
  if (Picker != nullptr) {
    if (const std::optional<std::string> chosen = Picker->PickSubAccount(code, "")) {
      if (FWork->State() == fw::TDataSetState::dsBrowse) FWork->Edit();
      SetText(*FWork->FieldByName("BHcode"), *chosen);
    }
  }
  return account && account->FlgC == 1 ? ColReceipt : ColPayment;
}

int32_t TInput4::AfterCounter(const std::string& code) {
  const std::optional<TAccountFlags> account = FindAccount(FDM, code);
  if (FWork->State() == fw::TDataSetState::dsBrowse) FWork->Edit();
  if (!account || !account->Enterable()) {
    Show(account ? "【" + code + "】は入力できない科目です。"
                 : "【" + code + "】は勘定科目にありません。");
    FWork->FieldByName("BCode")->Clear();
    return ColCounter;
  }
  FWork->FieldByName("BCode")->SetAsString(code);
  FLastCounter = code;
  // Department 0 takes only accounts with an anbunwari row whose 合計 is exactly 1000; a missing row
  // or another total is refused.
  if (FDepartment == 0) {
    auto ratio = NewQuery(FDM, FDM.Data(), "Select 合計 From anbunwari Where code = :C");
    ratio->ParamByName("C")->SetAsString(code);
    ratio->Open();
    const bool apportioned = !ratio->Eof() && IntegerOf(*ratio->Fields(0)) == 1000;
    ratio->Close();
    if (!apportioned) {
      Show("この科目は按分対象科目ではありません。");
      FWork->FieldByName("BCode")->Clear();
      return ColCounter;
    }
  }
  if (account->FlgD == 1) return PickSubAccount();
  return account->FlgC == 1 ? ColReceipt : ColPayment;
}

// Decides which column follows the given one, doing that column's work on the way. Returning the
// same column keeps the user there, as when a new slip could not be made or no account was chosen.
int32_t TInput4::Enter(int32_t column) {
  fw::TDataSet& row = *FWork;
  const bool unnumbered =
      row.IsEmpty() || row.FieldByName("SNo")->IsNull() || row.FieldByName("SNo")->AsInteger() == 0;
  if (column == ColSNo && unnumbered) {
    if (Ask("枝番追加ですか？")) return BranchLine() ? ColCounter : ColSNo;
    return NewSlip() ? ColDate : ColSNo;
  }
  switch (column) {
    case ColCounter: {
      std::string code = FieldText(*row.FieldByName("BCode"));
      // A code shorter than KamokuCodeLen opens the picker, starting from the text typed or, if
      // there is none, from the last counter account. With a length of 4, 12 opens it and 1234
      // goes straight to AfterCounter.
      if (int32_t(code.size()) < FDM.State().KamokuCodeLen) {
        if (Picker == nullptr) return ColCounter;
        const std::optional<std::string> chosen =
            Picker->PickAccount(code.empty() ? FLastCounter : code);
        if (!chosen || chosen->empty()) return ColCounter;
        code = *chosen;
      }
      return AfterCounter(code);
    }
    case ColSub: {
      const std::string code = FieldText(*row.FieldByName("BCode"));
      const std::optional<TAccountFlags> account = FindAccount(FDM, code);
      if (FieldText(*row.FieldByName("BHcode")).empty() && account && account->FlgD == 1) {
        return PickSubAccount();
      }
      return ColSubName + 1;
    }
    case ColText1: {
      FLastCounter = FieldText(*row.FieldByName("BCode"));
      if (FieldText(*row.FieldByName("tekiyou1")).empty() && !FLastCounter.empty() &&
          Picker != nullptr) {
        // A payment has the cash account on the credit side, as in WriteRows; without a payment
        // amount the row is taken as a receipt.
        const bool payment = !row.FieldByName("Okingaku")->IsNull();
        const std::string debit = payment ? FLastCounter : FAccount;
        const std::string credit = payment ? FAccount : FLastCounter;
        if (const std::optional<std::string> text = Picker->PickDescription(debit, credit)) {
          if (row.State() == fw::TDataSetState::dsBrowse) row.Edit();
          SetText(*row.FieldByName("tekiyou1"), *text);
        }
      }
      return ColText2;
    }
    default:
      return column >= ColText2 ? ColSNo : column + 1;
  }
}

// putdata runs while FDepartment still holds the old code, because WriteRows stores that code in
// the lines. The new code takes effect only if the pending rows were written and BumonChk, where
// it is asked, accepts.
bool TInput4::SetDepartment(int32_t code) {
  const bool written = putdata();
  korval::TKORVALTable& departments = FDM.BumonTB();
  if (!departments.Active()) departments.Open();
  if (departments.FindKey({fw::Variant(code)})) {
    FDM.heigouShow = 1;
    const bool accepted = FDM.BumonChk(code != 0);
    FDM.heigouShow = 0;
    if (!accepted) return false;
  }
  if (!written) return false;
  FDepartment = code;
  FLoaded = false;
  getdata();
  return true;
}

// A refusal by putdata leaves the account as it was. ResetSubAccount needs the new FAccount, and
// getdata needs both, so the order is fixed.
bool TInput4::SetAccount(const std::string& code) {
  if (!putdata()) return false;
  FLoaded = false;
  FAccount = code;
  ResetSubAccount();
  getdata();
  return true;
}

// The table is refilled and not just filtered anew, because for a line with the cash account on
// both sides getdata picks the side by FSubAccount.
bool TInput4::SetSubAccount(const std::string& code) {
  if (!putdata()) return false;
  FLoaded = false;
  FSubAccount = code;
  getdata();
  return true;
}

// Both dates belong to the period. They are not compared with each other: with from later than to,
// no line matches and the book is empty.
bool TInput4::SetPeriod(rtl::TDateTime from, rtl::TDateTime to) {
  if (!putdata()) return false;
  FLoaded = false;
  FFrom = from;
  FTo = to;
  getdata();
  return true;
}

}  // namespace app::journal
