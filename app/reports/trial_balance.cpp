/*
 * Shows the work table "kamoku" as three query pages, balance sheet, activity statement and
 * budget, and checks that net assets agree with the amount carried forward. The constructor only
 * sets the queries up; FormActivate opens the head table, runs the check and then opens the pages.
 * A change of period closes the pages, lets the dialog run and goes through the same steps again.
 * The zero-row filter, the row colours and the account lookups all work on the current state of
 * these pages.
 */
#include "app/reports/trial_balance.h"

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// Each page's rows; the budget page shows the activity statement again.
constexpr const char* PAGE_SQL[Tshisanhyou1::PageCount] = {
    "Select * from kamoku\n where FlgB=1\n Order By FlgC,code",
    "Select * from kamoku\n where FlgB=2\n Order By code",
    "Select * from kamoku\n where FlgB=2\n Order By code",
};

// "しない": a row shows when one of its two figures is not zero.
constexpr const char* ZERO_FILTER[Tshisanhyou1::PageCount] = {
    "[残高合計]<>0 or [前残高]<>0",
    "[残高合計]<>0 or [前年実績]<>0",
    "[残高合計]<>0 or [予算]<>0",
};

// Money and the two ratios show with separators, zero as nothing.
constexpr const char* MONEY_FORMAT = "#,#";
constexpr const char* FORMATTED_FIELDS[] = {"前残高", "借方",     "貸方",   "残高合計", "予算",
                                            "差異",   "前年実績", "差異２", "比",       "実績比"};

// A missing field and a null both give nothing, which equals no number, so a blank flag never
// passes for 0.
std::optional<int32_t> IntOf(const fw::TDataSet& set, const char* name) {
  const fw::TField* field = set.FindField(name);
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsInteger();
}

// The current row of an open, non-empty page, or nothing.
bool HasRow(const korval::TKORVALQuery& page) { return page.Active() && !page.IsEmpty(); }

}  // namespace

// FlgD is tested first: a row with FlgD 1 and FlgA 3 is red, not blue.
TRowColour RowColour(const fw::TDataSet& page) {
  if (IntOf(page, "FlgD") == 1) return TRowColour::Red;
  if (IntOf(page, "FlgA") == 3) return TRowColour::Blue;
  return TRowColour::Normal;
}

Tshisanhyou1::Tshisanhyou1(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {
  for (int i = 0; i < PageCount; ++i) {
    auto query = std::make_unique<korval::TKORVALQuery>();
    query->SetSessionName(dm.Session().SessionName());
    query->SetDatabaseName(dm.Work().DatabaseName());
    query->SetSQL(PAGE_SQL[i]);
    FPages[size_t(i)] = std::move(query);
  }
}

Tshisanhyou1::~Tshisanhyou1() = default;

void Tshisanhyou1::FormActivate() {
  const TAppState& state = FDM.State();
  FCaption = "データパス名【" + state.DataPathName + "】" + state.BumonName;
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active()) head.Open();
  // The result is not used: a mismatch shows a message, and the pages open all the same.
  ShisanCheck();
  OpenPages();
}

void Tshisanhyou1::ChangePeriod(const std::function<void()>& periodDialog) {
  // OpenPages skips a page that is still open, so without this the old rows would stay on screen
  // after the dialog.
  ClosePages();
  periodDialog();
  ShisanCheck();
  // Read the stored period again.
  korval::TKORVALTable& head = FDM.DispHead();
  head.Close();
  head.Open();
  OpenPages();
}

void Tshisanhyou1::FormClose() {
  ClosePages();
  FDM.DispHead().Close();
}

std::string Tshisanhyou1::HeadText(const char* field) const {
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active() || head.IsEmpty()) return "";
  head.First();
  return head.FieldByName(field)->DisplayText();
}

std::string Tshisanhyou1::PeriodFromText() const { return HeadText("自期日"); }
std::string Tshisanhyou1::PeriodToText() const { return HeadText("至期日"); }

// Walks all rows in code order and picks the two figures by FlgG; if several rows carry a matching
// flag, the last one counts. With 120,000 under 140 and 120,000 under 141 it returns true, with
// 110,000 under 141 it shows the message. If neither row exists, both are 0 and agree.
bool Tshisanhyou1::ShisanCheck() {
  // A figure without its row reads 0, never the previous run's value.
  FNetAssets = FCarriedForward = rtl::TCurrency();
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  kamoku->SetIndexName("");  // the primary index: code
  kamoku->Open();
  kamoku->SetFilteredValue(false);
  const fw::TField* flgG = kamoku->FieldByName("FlgG");
  const fw::TField* balance = kamoku->FieldByName("残高合計");
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    if (flgG->IsNull()) continue;
    const int32_t g = flgG->AsInteger();
    const rtl::TCurrency amount = balance->IsNull() ? rtl::TCurrency() : balance->AsCurrency();
    if (g == 140 || g == 160) FNetAssets = amount;
    if (g == 111 || g == 141) FCarriedForward = amount;
  }
  kamoku->Close();
  if (FNetAssets == FCarriedForward) return true;
  FSink.Show(MismatchText, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  return false;
}

std::string Tshisanhyou1::NetAssetsText() const { return rtl::CurrToStr(FNetAssets); }
std::string Tshisanhyou1::CarriedForwardText() const { return rtl::CurrToStr(FCarriedForward); }

// Any index but 1 shows all rows. With 1, an account with balance 0, budget 0 and prior year 5,000
// stays on the activity page but leaves the budget page.
void Tshisanhyou1::SetZeroRows(int32_t index) {
  FZeroRows = index == 1 ? 1 : 0;
  for (int i = 0; i < PageCount; ++i) {
    korval::TKORVALQuery& page = *FPages[size_t(i)];
    if (FZeroRows == 1) {
      page.SetFilter(ZERO_FILTER[i]);
      page.SetFilteredValue(true);
    } else {
      page.SetFilteredValue(false);
    }
  }
}

void Tshisanhyou1::OpenPages() {
  for (auto& page : FPages) {
    if (page->Active()) continue;
    page->Open();
    for (const char* name : FORMATTED_FIELDS) {
      // The cast skips a field that the page lacks or that is not numeric.
      if (auto* number = dynamic_cast<fw::TNumericField*>(page->FindField(name))) {
        number->SetDisplayFormat(MONEY_FORMAT);
      }
    }
  }
}

void Tshisanhyou1::ClosePages() {
  for (auto& page : FPages) page->Close();
}

// Gives the code only for a row whose FlgD is filled, whatever its value. The budget page, a
// closed or empty page and a blank FlgD give AllAccounts.
std::string Tshisanhyou1::SubAccountKey(int index) const {
  const korval::TKORVALQuery& page = *FPages[size_t(index)];
  if (index == 2 || !HasRow(page)) return AllAccounts;
  const fw::TField* flgD = page.FieldByName("FlgD");
  if (flgD->AsString().empty()) return AllAccounts;
  return page.FieldByName("code")->AsString();
}

std::optional<Tshisanhyou1::TAccount> Tshisanhyou1::DescriptionAccount(int index) const {
  const korval::TKORVALQuery& page = *FPages[size_t(index)];
  if (index == 2 || !HasRow(page)) return std::nullopt;
  // Compared as text, so that a heading row with a blank FlgA is not taken for 0; sum rows, such
  // as FlgA 4, drop out too.
  if (page.FieldByName("FlgA")->AsString() != "0") return std::nullopt;
  return TAccount{page.FieldByName("code")->AsString(), page.FieldByName("科目名")->AsString()};
}

}  // namespace app::reports
