/*
 * Prepares one query per page over the breakdown's work table and one list of column views that
 * all four pages share. The constructor only sets these up; FormShow opens the pages and applies
 * the views to their fields, and the period texts can be read from then until FormClose. The
 * zero-row choice is kept in the object and turned into a filter on each page.
 */
#include "app/reports/breakdown/bumonbetu.h"

#include "app/shell/data_module.h"
#include "app/totals/heigou.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

// The balance sheet lists the debit side first; every page then follows
// the accounts' codes.
constexpr const char* PAGE_SQL[Tbumonbetu::PageCount] = {
    "Select * From utiwake\n  where FlgB=1 and kubun=1\n  Order By FlgC,code",
    "Select * From utiwake\n  where FlgB=2 and kubun=1\n  Order By code",
    "Select * From utiwake\n  where FlgB=2 and kubun=2\n  Order By code",
    "Select * From utiwake\n  where FlgB=2 and kubun=3\n  Order By code",
};

}  // namespace

Tbumonbetu::Tbumonbetu(TDM& dm, fw::TMessageSink& sink, const totals::TBreakdownColumns& columns)
    : FDM(dm), FSink(sink), FColumns(columns) {
  for (int i = 0; i < PageCount; ++i) {
    auto query = std::make_unique<korval::TKORVALQuery>();
    query->SetSessionName(dm.Session().SessionName());
    query->SetDatabaseName(dm.Work().DatabaseName());
    query->SetSQL(PAGE_SQL[i]);
    FPages[size_t(i)] = std::move(query);
  }
  FColumnViews.push_back({"code", "code", std::nullopt, std::nullopt, false});
  FColumnViews.push_back({"科目名", "科目名", std::nullopt, std::nullopt, false});
  // The department columns and the total; the elimination and the total
  // after it are not shown here.
  for (int32_t j = 0; j < FColumns.BumonCount; ++j) {
    TBreakdownColumn column;
    column.Field = FColumns.FieldNames[size_t(j)];
    column.Title = totals::NormalizeSpacesTrim(FColumns.BumonmeiTbl[size_t(j)]);
    // Tiers 1 to 4 index the colour table from 0, so tier 1 gets 0xFFDFDF and tier 4 gets
    // 0xF0FFF0. A value outside that range, such as 0, leaves the title uncoloured.
    const int32_t tier = FColumns.BumonLevelTbl[size_t(j)];
    if (tier >= 1 && tier <= 4) column.TitleColour = TierColours[size_t(tier - 1)];
    if (j == FColumns.TotalColumn()) column.CellColour = TotalColour;
    FColumnViews.push_back(std::move(column));
  }
}

Tbumonbetu::~Tbumonbetu() = default;

void Tbumonbetu::FormShow() {
  const TAppState& state = FDM.State();
  FCaption = "データパス名【" + state.DataPathName + "】" + state.BumonName;
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active()) head.Open();
  for (auto& page : FPages) {
    // A page that is still open keeps the labels and formats it was given, so calling FormShow
    // twice does not set it up again.
    if (page->Active()) continue;
    page->Open();
    // Hiding every field first means that a work field without a column view stays hidden.
    for (int i = 0; i < page->FieldCount(); ++i) page->Fields(i)->SetVisible(false);
    for (const TBreakdownColumn& column : FColumnViews) {
      fw::TField* field = page->FindField(column.Field);
      if (field == nullptr) continue;
      field->SetVisible(true);
      field->SetDisplayLabel(column.Title);
      if (auto* number = dynamic_cast<fw::TNumericField*>(field)) {
        number->SetDisplayFormat(AmountFormat);
        number->SetDisplayWidth(15);
      }
    }
  }
  SetZeroRows(FZeroRows);
}

void Tbumonbetu::FormClose() {
  for (auto& page : FPages) page->Close();
  FDM.DispHead().Close();
}

// Gives an empty string while the header table is closed or has no record. Otherwise it moves that
// shared table to its first record before reading.
std::string Tbumonbetu::HeadText(const char* field) const {
  korval::TKORVALTable& head = FDM.DispHead();
  if (!head.Active() || head.IsEmpty()) return "";
  head.First();
  return head.FieldByName(field)->DisplayText();
}

std::string Tbumonbetu::PeriodFromText() const { return HeadText("自期日"); }
std::string Tbumonbetu::PeriodToText() const { return HeadText("至期日"); }

// Index 1 keeps only rows with chk=1; every other value is stored as 0 and switches the filter
// off.
void Tbumonbetu::SetZeroRows(int32_t index) {
  FZeroRows = index == 1 ? 1 : 0;
  for (auto& page : FPages) {
    if (FZeroRows == 1) {
      page->SetFilter("chk=1");
      page->SetFilteredValue(true);
    } else {
      page->SetFilteredValue(false);
    }
  }
}

}  // namespace app::reports
