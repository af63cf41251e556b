/*
 * Keeps the two pages of the monthly table as queries and recomputes that table whenever the view
 * or the carry option changes. Both queries read the one table FCalc fills, so a change runs in a
 * fixed order: ClosePages, Recompute, OpenPages. The zero-row choice is a filter on the queries
 * and needs no new computation. FormShow has to come first, and FormClose ends the session.
 */
#include "app/reports/monthly/tukibetu.h"

#include "app/shell/data_module.h"
#include "app/totals/monthly/monthly_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

constexpr const char* PAGE_SQL[Ttukibetu::PageCount] = {
    "Select * from Mtukibetu where FlgB=1 Order By code",
    "Select * from Mtukibetu where FlgB>=2 Order By code",
};
// Used as a query filter, so rows can be hidden and shown again without running the SQL anew.
constexpr const char* MARKED_ROWS = "kubun=1";

}  // namespace

Ttukibetu::Ttukibetu(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FCalc(dm, sink) {
  for (int i = 0; i < PageCount; ++i) {
    auto query = std::make_unique<korval::TKORVALQuery>();
    query->SetSessionName(dm.Session().SessionName());
    query->SetDatabaseName(dm.Work().DatabaseName());
    query->SetSQL(PAGE_SQL[i]);
    FPages[size_t(i)] = std::move(query);
  }
}

Ttukibetu::~Ttukibetu() = default;

void Ttukibetu::FormShow() {
  const TAppState& state = FDM.State();
  FCaption = "データパス名【" + state.DataPathName + "】" + state.BumonName;
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active()) head.Open();
  FPageCaptions = {state.TitleBS, state.TitlePL};
  FView = 0;
  Recompute();
  OpenPages();
}

void Ttukibetu::FormClose() {
  ClosePages();
  FDM.DispHead().Close();
}

void Ttukibetu::RadioGroup1Click(int32_t view) {
  ClosePages();
  // Values other than 1 count as the changes view.
  FView = view == 1 ? 1 : 0;
  Recompute();
  OpenPages();
}

void Ttukibetu::RadioGroup2Click(int32_t index) {
  FZeroRows = index == 1 ? 1 : 0;
  for (auto& page : FPages) {
    // The text stays with the query; OpenPages just turns filtering on, so the choice outlasts a
    // change of view.
    page->SetFilter(FZeroRows == 1 ? MARKED_ROWS : "");
    page->SetFilteredValue(true);
  }
}

void Ttukibetu::CheckBox1Click(bool checked) {
  FCarry = checked;
  // Reuses the view change for its close, recompute and reopen, with the view kept as it is.
  RadioGroup1Click(FView);
}

void Ttukibetu::PageControl1Change(int32_t page) { FPage = page == 1 ? 1 : 0; }

void Ttukibetu::Recompute() {
  FComputed = FCalc.tukibetuSet(
      FView == 1 ? totals::TMonthlyView::Cumulative : totals::TMonthlyView::Changes, FCarry);
}

void Ttukibetu::OpenPages() {
  for (auto& page : FPages) {
    page->SetFilteredValue(true);
    page->Open();
    for (int i = 0; i < page->FieldCount(); ++i) {
      fw::TField& field = *page->Fields(i);
      // Fields 0 and 1 stay visible, those from 2 up to TukiStartCol are hidden, and the rest are
      // month amounts and the total.
      if (i >= totals::TukiStartCol) {
        if (auto* number = dynamic_cast<fw::TNumericField*>(&field)) {
          number->SetDisplayFormat(MonthFormat);
        }
        field.SetDisplayWidth(MonthWidth);
      } else if (i >= 2) {
        field.SetVisible(false);
      }
    }
  }
}

void Ttukibetu::ClosePages() {
  for (auto& page : FPages) page->Close();
}

}  // namespace app::reports
