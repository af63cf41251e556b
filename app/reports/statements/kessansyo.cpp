/*
 * Runs one query per statement page against the work database and formats its figures for display.
 * The constructor only prepares the queries; FormActivate opens them together with the work
 * header, and FormClose closes both again. The SQL, the zero-row filter and the columns sit in
 * three tables indexed by the same page number, so their entries must stay in the same order.
 */
#include "app/reports/statements/kessansyo.h"

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

// Pages 1 and 2 select the same rows; only their filters and columns tell them apart.
constexpr const char* PAGE_SQL[Tkessansyo1::PageCount] = {
    "Select * from kamoku\n where FlgB=1\n Order By FlgC, code",
    "Select * from kamoku\n where FlgB=2\n Order By code",
    "Select * from kamoku\n where FlgB=2\n Order By code",
    "Select * from kamoku2\n where FlgB=2\n Order By  SNo",
};

// An account with balance 0, prior year 500 and budget 0 stays on page 1 but is filtered out of
// page 2.
constexpr const char* ZERO_FILTER[Tkessansyo1::PageCount] = {
    "[残高合計]<>0 or [期首繰越]<>0",
    "[残高合計]<>0 or [前年実績]<>0",
    "[残高合計]<>0 or [予算]<>0",
    "[残高合計]<>0 or [予算]<>0",
};

const std::vector<TStatementColumn> PAGE_COLUMNS[Tkessansyo1::PageCount] = {
    {{"code", "code", nullptr},
     {"科目名", "科　目　名", nullptr},
     {"残高合計", "当年度末", "#,###"},
     {"前残高", "前年度末", "#,#"},
     {"差異", "増    減", "#,###"}},
    {{"code", "code", nullptr},
     {"科目名", "科目名", nullptr},
     {"残高合計", "当年度", "#,###"},
     {"前年実績", "前年度", "#,#"},
     {"差異２", "増　減", "#,#"},
     {"実績比", "実績比", "#,#"}},
    {{"code", "code", nullptr},
     {"科目名", "科目名", nullptr},
     {"予算", "予　算", "#,###"},
     {"残高合計", "当年度", "#,###"},
     {"差異", "予算差異", "#,###"},
     {"比", "比", "#.#"}},
    {{"code", "code", nullptr},
     {"科目名", "科目名", nullptr},
     {"予算", "予    算", nullptr},
     {"残高合計", "決    算", nullptr},
     {"差異", "差    異", nullptr},
     {"比", "比", nullptr}},
};

}  // namespace

// `dm` is kept by reference and must outlive this object.
Tkessansyo1::Tkessansyo1(TDM& dm) : FDM(dm) {
  for (int i = 0; i < PageCount; ++i) {
    auto query = std::make_unique<korval::TKORVALQuery>();
    query->SetSessionName(dm.Session().SessionName());
    query->SetDatabaseName(dm.Work().DatabaseName());
    query->SetSQL(PAGE_SQL[i]);
    FPages[size_t(i)] = std::move(query);
  }
}

// Defined here because deleting the queries through unique_ptr needs the complete TKORVALQuery,
// which the header only forward-declares.
Tkessansyo1::~Tkessansyo1() = default;

// The index is not checked; it must be 0 to 3.
const std::vector<TStatementColumn>& Tkessansyo1::Columns(int index) { return PAGE_COLUMNS[index]; }

std::string Tkessansyo1::PageCaption(int index) const {
  const TAppState& state = FDM.State();
  switch (index) {
    case 0:
      return state.TitleBS;
    case 1:
      return state.TitlePL + "(実績比較)";
    case 2:
      return state.TitlePL + "(予算比較)";
    default:
      return state.TitleCF;
  }
}

// May be called again while open: the caption is rebuilt and pages already open are left as they
// are.
void Tkessansyo1::FormActivate() {
  const TAppState& state = FDM.State();
  FCaption = "データパス名【" + state.DataPathName + "】" + state.BumonName;
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active()) head.Open();
  for (int i = 0; i < PageCount; ++i) {
    korval::TKORVALQuery& page = *FPages[size_t(i)];
    if (page.Active()) continue;
    page.Open();
    for (const TStatementColumn& column : PAGE_COLUMNS[i]) {
      if (column.Format == nullptr) continue;
      // The cast gives null for a missing or non-numeric field, which then keeps its own text.
      if (auto* number = dynamic_cast<fw::TNumericField*>(page.FindField(column.Field))) {
        number->SetDisplayFormat(column.Format);
      }
    }
  }
}

void Tkessansyo1::FormClose() {
  for (auto& page : FPages) page->Close();
  FDM.DispHead().Close();
}

// Moves the data module's shared header table to its first record; a closed or empty table gives
// "".
std::string Tkessansyo1::HeadText(const char* field) const {
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active() || head.IsEmpty()) return "";
  head.First();
  return head.FieldByName(field)->DisplayText();
}

std::string Tkessansyo1::PeriodFromText() const { return HeadText("自期日"); }
std::string Tkessansyo1::PeriodToText() const { return HeadText("至期日"); }

void Tkessansyo1::SetZeroRows(int32_t index) {
  // Every index other than 1, such as -1 for no choice, counts as 0 and shows all rows.
  FZeroRows = index == 1 ? 1 : 0;
  for (int i = 0; i < PageCount; ++i) {
    korval::TKORVALQuery& page = *FPages[size_t(i)];
    if (FZeroRows == 1) {
      page.SetFilter(ZERO_FILTER[i]);
      page.SetFilteredValue(true);
    } else {
      // The filter text stays set; only its use is switched off.
      page.SetFilteredValue(false);
    }
  }
}

}  // namespace app::reports
