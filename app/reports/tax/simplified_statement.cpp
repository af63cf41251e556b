/*
 * Reads the simplified method's working tables into memory and derives the class figures from
 * them. Load takes the period from the work head first, because its start selects the rates, then
 * adds up the account rows, computes the six classes from those sums and last reads the sides. The
 * accessors and PeriodText return what the latest Load left, so Load has to run before them.
 * HeadText is independent of it and opens the head table on each call.
 */
#include "app/reports/tax/simplified_statement.h"

#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"

namespace app::reports::tax {

namespace {

std::string TextOf(const fw::TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}
// Keeps a null amount apart from zero, so that the summary print can leave the cell empty.
std::optional<rtl::TCurrency> AmountOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency();
}

}  // namespace

// Maps "1" to "6" onto the table, for example "3" to index 2, "仕入率70％". Any other text, including
// an empty one, gives an empty name.
std::string TSimplifiedStatement::ClassName(const std::string& flgS) {
  static const char* const names[] = {"仕入率90％", "仕入率80％", "仕入率70％",
                                      "仕入率60％", "仕入率50％", "仕入率40％"};
  if (flgS.size() == 1 && flgS[0] >= '1' && flgS[0] <= '6') return names[flgS[0] - '1'];
  return {};
}

TSimplifiedStatement::TSimplifiedStatement(TDM& dm) : FDM(dm) {}

void TSimplifiedStatement::Load() {
  {
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
    head->SetReadOnly(true);
    head->Open();
    // Gives date 0 when the head has no row, lacks the field or holds null in it.
    const auto date = [&](const char* name) {
      const fw::TField* f = head->FindField(name);
      return head->IsEmpty() || f == nullptr || f->IsNull() ? rtl::TDateTime(0) : f->AsDateTime();
    };
    FFrom = date("自期日");
    FTo = date("至期日");
    FRates = totals::tax::TaxRatesOn(FFrom);
  }
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Session().SessionName());
  query.SetDatabaseName(FDM.Work().DatabaseName());
  query.SetSQL("Select * From WTBL9 Order By code");
  query.Open();
  // Rows and sums are cleared first, so a repeated Load does not add to the earlier figures.
  FAccounts.clear();
  FTotals = {};
  for (; !query.Eof(); query.Next()) {
    TAccountRow& row = FAccounts.emplace_back();
    row.Code = TextOf(*query.FieldByName("code"));
    row.Name = TextOf(*query.FieldByName("kamoku"));
    row.Kin = AmountOf(*query.FieldByName("kin"));
    if (row.Kin) FTotals[0] += *row.Kin;
    for (size_t k = 0; k < row.Kins.size(); ++k) {
      row.Kins[k] = AmountOf(*query.FieldByName("kin" + std::to_string(k)));
      // "kin" itself takes index 0, so "kin0" goes to 1 and "kin6" to 7.
      if (row.Kins[k]) FTotals[k + 1] += *row.Kins[k];
    }
  }
  query.Close();
  // Needs the finished sums. Class i reads index i + 1: class 1 takes FTotals[2], the sum of
  // "kin1". "kin0" belongs to no class.
  for (int32_t i = 1; i <= 6; ++i) {
    FClasses[size_t(i)] = totals::tax::SimplifiedClassFigures(FTotals[size_t(i) + 1], i, FRates);
  }
  query.SetSQL("Select * From WTBL9B Order By code, hizuke");
  query.Open();
  FSides.clear();
  for (; !query.Eof(); query.Next()) {
    TSideRow& row = FSides.emplace_back();
    const fw::TField& date = *query.FieldByName("hizuke");
    row.Date = date.IsNull() ? 0 : date.AsDateTime();
    row.Code = TextOf(*query.FieldByName("code"));
    row.Name = TextOf(*query.FieldByName("kamoku"));
    row.Tekiyo = TextOf(*query.FieldByName("tekiyo"));
    row.FlgS = TextOf(*query.FieldByName("FlgS"));
    row.Kin = AmountOf(*query.FieldByName("kin")).value_or(rtl::TCurrency());
  }
  query.Close();
}

std::string TSimplifiedStatement::HeadText(const char* field) const {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->SetReadOnly(true);
  head->Open();
  const fw::TField* f = head->FindField(field);
  return head->IsEmpty() || f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

std::string TSimplifiedStatement::PeriodText() const {
  return FDM.dspDate(FFrom, 1) + FDM.dspDate(FTo, 2);
}

}  // namespace app::reports::tax
