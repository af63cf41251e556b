/*
 * Shows the sub-account figures of one account or of all, with their sums, and lays them out for
 * printing. The constructor prepares three queries on the work database: one lists the selectable
 * accounts, one fetches the rows and one sums them. FormShow must open the list before Select can
 * look a code up in it; Select then reopens the other two over the same code range. Print takes
 * its rows from the row query, so it follows the last selection.
 */
#include "app/reports/sub_account_totals.h"

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

// The literal '00000' supplies the entry for all accounts, and sorting by code puts it first. The
// union drops duplicate rows, so an account with several sub-accounts is listed once.
constexpr const char* SEL_SQL =
    "Select '00000' as kamoku_CD ,'　　　（　す　べ　て　表　示　）　　　　' as kamoku.[科目名] "
    "from hojokamoku\n"
    "  Left Join kamoku On hojokamoku.kamoku_CD=kamoku.code\n"
    "  union Select kamoku_CD , kamoku.[科目名] From hojokamoku\n"
    "  Left join kamoku On hojokamoku.kamoku_CD=kamoku.code\n"
    "  Order By kamoku_CD";
// The left join keeps a sub-account row even when its account is missing from kamoku; the account
// name is then NULL.
constexpr const char* ROWS_SQL =
    "Select * From hojokamoku\n"
    "  Left Join kamoku On hojokamoku.kamoku_CD=kamoku.code\n"
    "  Where kamoku_CD between :PM1 and :PM2\n"
    " Order By kamoku_CD , hojo_CD";
// The condition has to match the one in ROWS_SQL, or the sums would no longer belong to the rows
// shown.
constexpr const char* SUMS_SQL =
    "Select Sum(前残高),Sum(借方),Sum(貸方),sum(残高),Sum(残高合計) From hojokamoku\n"
    "  Where kamoku_CD between :PM1 and :PM2";

std::unique_ptr<korval::TKORVALQuery> WorkQuery(const TDM& dm, const char* sql) {
  auto query = std::make_unique<korval::TKORVALQuery>();
  query->SetSessionName(dm.Session().SessionName());
  query->SetDatabaseName(dm.Work().DatabaseName());
  query->SetSQL(sql);
  return query;
}

}  // namespace

Tshisanhyou2::Tshisanhyou2(TDM& dm)
    : FDM(dm),
      FSelQry(WorkQuery(dm, SEL_SQL)),
      FQuery1(WorkQuery(dm, ROWS_SQL)),
      FQuery2(WorkQuery(dm, SUMS_SQL)) {}

Tshisanhyou2::~Tshisanhyou2() = default;

void Tshisanhyou2::FormShow(const std::string& key) {
  FSelQry->Open();
  Select(key);
}

void Tshisanhyou2::Select(const std::string& code) {
  // Both queries are closed before their parameters change and are opened again with the new
  // range.
  FQuery1->Close();
  FQuery2->Close();
  // A code the selector does not list shows every account.
  bool listed = false;
  if (FSelQry->Active() && code != AllAccounts) {
    for (FSelQry->First(); !FSelQry->Eof() && !listed; FSelQry->Next()) {
      listed = FSelQry->FieldByName("kamoku_CD")->AsString() == code;
    }
  }
  FKey = listed ? code : AllAccounts;
  // A single account uses its own code as both bounds, for example '11100' to '11100'; all
  // accounts use '00000' to '99999'.
  const std::string from = listed ? code : AllAccounts;
  const std::string to = listed ? code : "99999";
  for (korval::TKORVALQuery* query : {FQuery1.get(), FQuery2.get()}) {
    query->ParamByName("PM1")->SetAsString(from);
    query->ParamByName("PM2")->SetAsString(to);
    query->Open();
  }
  for (const char* name : {"前残高", "借方", "貸方", "残高合計"}) {
    if (auto* number = dynamic_cast<fw::TNumericField*>(FQuery1->FindField(name))) {
      number->SetDisplayFormat("#,#");
    }
  }
  // The sums in their select order: 前残高, 借方, 貸方, 残高, 残高合計.
  constexpr int SUM_COLUMNS[4] = {0, 1, 2, 4};
  FQuery2->First();
  // Sum over no rows yields NULL in SQL, which becomes zero here. Index 3 of the select list, 残高,
  // is skipped, so FSums[3] holds 残高合計.
  for (size_t i = 0; i < FSums.size(); ++i) {
    const fw::TField* sum = FQuery2->Eof() ? nullptr : FQuery2->Fields(SUM_COLUMNS[i]);
    FSums[i] = sum == nullptr || sum->IsNull() ? rtl::TCurrency() : sum->AsCurrency();
  }
}

void Tshisanhyou2::FormClose() {
  FQuery1->Close();
  FQuery2->Close();
  FSelQry->Close();
}

std::unique_ptr<TPrintedReport> Tshisanhyou2::Print() {
  TListLayout layout;
  layout.Title = PrintTitle;
  layout.Columns = {{"kamoku_CD", "コード", 14, TCellKind::Code},
                    {"科目名", "科　目　名", 40, TCellKind::Text},
                    {"補助科目名", "補助科目名", 35, TCellKind::Text},
                    {"前残高", "前 残 高", 24, TCellKind::Money},
                    {"借方", "借　　方", 24, TCellKind::Money},
                    {"貸方", "貸　　方", 24, TCellKind::Money},
                    {"残高合計", "当 残 高", 24, TCellKind::Money}};
  auto report = std::make_unique<TPrintedReport>();
  // The field names follow the same order as layout.Columns above, so a column added to one list
  // belongs in the other as well.
  report->Rows =
      RowsOf(*FQuery1, {"kamoku_CD", "科目名", "補助科目名", "前残高", "借方", "貸方", "残高合計"});
  LayDrillDownPrint(FDM, *report, std::move(layout));
  return report;
}

// The layout is taken by value, so the size settings made here do not reach the caller's copy. The
// head table is closed again as soon as its texts are read.
void LayDrillDownPrint(TDM& dm, TPrintedReport& report, TListLayout layout) {
  korval::TKORVALTable& head = dm.DispHead();
  if (!head.Active()) head.Open();
  const TReportHeadTexts texts = ReadHeadTexts(dm, head);
  head.Close();
  // Every drill-down prints at 9 points in rows of 5 mm.
  layout.FontSize = 9;
  layout.RowHeightMm = 5;
  LayList(report, layout, texts);
}

}  // namespace app::reports
