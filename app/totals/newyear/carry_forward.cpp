#include "app/totals/newyear/carry_forward.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/slip_numbering.h"
#include "app/shell/data_module.h"
#include "app/shell/folder_schema.h"
#include "app/shell/schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"

namespace app::totals::newyear {

namespace {

constexpr const char* JOURNAL = "denpyou1";
constexpr const char* SCRATCH = "W$$$";
constexpr const char* ASIDE = "W$$$0";

// The "FlgG" marks of the net-assets rows: the total of the net assets
// (its closing figure), the row that opens with it, and the row the year's
// movement opens empty on.
constexpr int32_t FLGG_NET_ASSETS_TOTAL = 140;
constexpr int32_t FLGG_NET_ASSETS_OPENING = 100;
constexpr int32_t FLGG_NET_ASSETS_MOVEMENT = 110;

// The period columns every row starts the year without.
const char* const PERIOD[] = {"前残高", "借方", "貸方", "残高", "残高合計", "差異"};
// The budget columns of the year that has ended.
const char* const BUDGET_RESET[] = {"注記２",       "補正額１", "補正額２",   "補正額３",
                                    "補正額４",     "補正額５", "次年度予算", "予算増減額",
                                    "予算増減額２", "予算"};

void ClearAll(korval::TKORVALTable& table, std::initializer_list<const char*> names) {
  for (const char* name : names) table.FieldByName(name)->Clear();
}
template <size_t N>
void ClearAll(korval::TKORVALTable& table, const char* const (&names)[N]) {
  for (const char* name : names) table.FieldByName(name)->Clear();
}

void Move(korval::TKORVALTable& table, const char* from, const char* to) {
  fw::TField& source = *table.FieldByName(from);
  fw::TField& target = *table.FieldByName(to);
  if (source.IsNull()) {
    target.Clear();
  } else {
    target.Assign(source);
  }
}

// A budget row of an activity or fund-flow statement: the budgets move one
// year on. "予算" starts the new year empty; "当初予算" holds what was
// planned for it.
void ShiftBudgets(korval::TKORVALTable& table) {
  Move(table, "予算", "前年度予算");
  Move(table, "次年度予算", "当初予算");
  Move(table, "注記２", "注記");
  ClearAll(table, BUDGET_RESET);
  ClearAll(table, PERIOD);
}

int32_t IntOf(const fw::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

void CarrySubAccounts(korval::TKORVALTable& hojo, const std::string& code, bool balanceSheet) {
  hojo.SetRange({fw::Variant(code)}, {fw::Variant(code)});
  for (hojo.First(); !hojo.Eof(); hojo.Next()) {
    hojo.Edit();
    if (balanceSheet) {
      Move(hojo, "残高合計", "期首繰越");
      ClearAll(hojo, PERIOD);
      ClearAll(hojo, {"比"});
    } else {
      // Every figure from "予算" to "比": the new year's budgets are kept
      // per account only.
      for (int i = 3; i <= 11 && i < hojo.FieldCount(); ++i) hojo.Fields(i)->Clear();
    }
    hojo.Post();
  }
  hojo.CancelRange();
}

// The closing figure of a net-assets total opens the opening row before
// it in code order; its movement row opens empty.
void CarryNetAssets(korval::TKORVALTable& kamoku) {
  // Empty: no total passed yet (the opening row then opens at 0).
  bool seen = false;
  std::optional<rtl::TCurrency> closing;
  for (kamoku.Last(); !kamoku.Bof(); kamoku.Prior()) {
    const int32_t flgG = IntOf(*kamoku.FieldByName("FlgG"));
    fw::TField& opening = *kamoku.FieldByName("期首繰越");
    if (flgG == FLGG_NET_ASSETS_TOTAL) {
      seen = true;
      closing = opening.IsNull() ? std::nullopt : std::optional(opening.AsCurrency());
    } else if (flgG == FLGG_NET_ASSETS_MOVEMENT) {
      kamoku.Edit();
      opening.Clear();
      kamoku.Post();
    } else if (flgG == FLGG_NET_ASSETS_OPENING) {
      kamoku.Edit();
      if (!seen) {
        opening.SetAsCurrency(rtl::TCurrency());
      } else if (closing) {
        opening.SetAsCurrency(*closing);
      } else {
        opening.Clear();
      }
      kamoku.Post();
    }
  }
}

// The journal's layout for the scratch table: the same columns, key and
// indexes, so the renamed table is the journal every screen expects.
void CreateScratch(korval::TKORVALDatabase& data) {
  TSchemaTable scratch = TFolderSchema(data, TSchemaFolder::Data).Definition(JOURNAL);
  scratch.Name = SCRATCH;
  for (const std::string& statement : CreateStatements(scratch)) data.Execute(statement);
}

void DropIfExists(TDM& dm, const char* name) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Data(), name);
  if (table->Exists()) table->DeleteTable();
}

int32_t CountOf(TDM& dm, const char* name) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Data(), name);
  table->Open();
  return table->RecordCount();
}

struct TCounter {
  int32_t Slip = 0;
  int32_t Line = 0;
  int32_t LastSNo = 0;
  rtl::TDateTime LastDate = 0;
};

void Renumber(TDM& dm, bool perDepartment) {
  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Data(), JOURNAL);
  journal->SetIndexName("hizuke");
  journal->Open();
  std::unique_ptr<korval::TKORVALTable> scratch = dm.NewTable(dm.Data(), SCRATCH);
  scratch->Open();
  std::vector<std::pair<fw::TField*, fw::TField*>> pairs;
  for (int i = 0; i < journal->FieldCount(); ++i) {
    fw::TField* from = journal->Fields(i);
    if (from->FieldName() == "SNo" || from->FieldName() == "Sub_No") continue;
    pairs.push_back({from, scratch->FieldByName(from->FieldName())});
  }
  fw::TField& sno = *journal->FieldByName("SNo");
  fw::TField& date = *journal->FieldByName("hizuke");
  fw::TField& flgT = *journal->FieldByName("FlgT");
  // One walk in date order; with numbering per department each department
  // keeps its own counters, so every line is carried whatever its
  // department number.
  std::map<int32_t, TCounter> counters;
  for (journal->First(); !journal->Eof(); journal->Next()) {
    const int32_t department = perDepartment ? IntOf(flgT) : 0;
    TCounter& c = counters[department];
    const int32_t number = IntOf(sno);
    const rtl::TDateTime day = date.IsNull() ? 0 : date.AsDateTime();
    if (c.Slip == 0 || number != c.LastSNo || day != c.LastDate) {
      ++c.Slip;
      c.Line = 1;
    } else {
      ++c.Line;
    }
    c.LastSNo = number;
    c.LastDate = day;
    const int32_t slip = RenumberedSlip(perDepartment, department, c.Slip);
    // A number past the department's range would meet another
    // department's slips.
    if (perDepartment && slip > journal::TSlipNumbering::RangeLast(department)) {
      throw std::runtime_error("部門 " + std::to_string(department) +
                               " の伝票が多すぎるため、伝票番号を振り直せません。");
    }
    scratch->Append();
    scratch->FieldByName("SNo")->SetAsInteger(slip);
    scratch->FieldByName("Sub_No")->SetAsInteger(c.Line);
    for (auto& [from, to] : pairs) {
      if (from->IsNull()) {
        to->Clear();
      } else {
        to->Assign(*from);
      }
    }
    scratch->Post();
  }
}

}  // namespace

void InTransaction(korval::TKORVALDatabase& database, const std::vector<std::string>& tables,
                   const std::function<void()>& work) {
  database.Open();
  const bool own = !database.InTransaction();
  if (own) database.StartTransaction(tables);
  try {
    work();
    if (own) database.Commit();
  } catch (...) {
    if (own) database.Rollback();
    throw;
  }
}

int32_t RenumberedSlip(bool perDepartment, int32_t department, int32_t k) noexcept {
  if (!perDepartment) return k;
  return journal::TSlipNumbering::RangeFirst(department) - 1 + k;
}

namespace {

void CarryForward(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Work(), "kamoku");
  kamoku->SetIndexFieldNames("code");
  kamoku->Open();
  std::unique_ptr<korval::TKORVALTable> hojo = dm.NewTable(dm.Work(), "hojokamoku");
  hojo->Open();
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    const int32_t flgB = IntOf(*kamoku->FieldByName("FlgB"));
    const std::string code = kamoku->FieldByName("code")->AsString();
    if (flgB == 1) {
      kamoku->Edit();
      Move(*kamoku, "残高合計", "期首繰越");
      ClearAll(*kamoku, PERIOD);
      ClearAll(*kamoku, {"前年実績"});
      kamoku->Post();
      CarrySubAccounts(*hojo, code, true);
    } else if (flgB > 1) {
      kamoku->Edit();
      Move(*kamoku, "残高合計", "前年実績");
      ShiftBudgets(*kamoku);
      kamoku->Post();
      CarrySubAccounts(*hojo, code, false);
    }
  }
  CarryNetAssets(*kamoku);

  std::unique_ptr<korval::TKORVALTable> kamoku2 = dm.NewTable(dm.Work(), "kamoku2");
  kamoku2->SetIndexFieldNames("SNo");
  kamoku2->Open();
  for (kamoku2->First(); !kamoku2->Eof(); kamoku2->Next()) {
    if (IntOf(*kamoku2->FieldByName("FlgB")) <= 1) continue;
    kamoku2->Edit();
    ShiftBudgets(*kamoku2);
    ClearAll(*kamoku2, {"比"});
    kamoku2->Post();
  }
}

}  // namespace

void CarryForwardAccounts(TDM& dm) {
  InTransaction(dm.Work(), {"kamoku", "kamoku2", "hojokamoku"}, [&] { CarryForward(dm); });
}

void CutJournal(TDM& dm, rtl::TDateTime lastDay, bool perDepartment,
                const std::function<void(TCutStep)>& onStep) {
  auto step = [&](TCutStep s) {
    if (onStep) onStep(s);
  };
  korval::TKORVALDatabase& data = dm.Data();
  {
    korval::TKORVALQuery remove;
    remove.SetSessionName(dm.Session().SessionName());
    remove.SetDatabaseName(data.DatabaseName());
    remove.SetSQL("DELETE FROM \"denpyou1\" WHERE hizuke <= :PM1");
    remove.ParamByName("PM1")->SetAsDateTime(lastDay);
    remove.ExecSQL();
  }
  step(TCutStep::Deleted);

  DropIfExists(dm, SCRATCH);
  CreateScratch(data);
  InTransaction(data, {SCRATCH}, [&] { Renumber(dm, perDepartment); });
  const int32_t kept = CountOf(dm, JOURNAL);
  const int32_t carried = CountOf(dm, SCRATCH);
  if (carried != kept) {
    DropIfExists(dm, SCRATCH);
    throw std::runtime_error("仕訳の件数が一致しません（" + std::to_string(kept) + "件中" +
                             std::to_string(carried) + "件）。");
  }
  step(TCutStep::Renumbered);

  // The journal goes aside before the renumbered one takes its name; it
  // is dropped only once the new journal stands.
  DropIfExists(dm, ASIDE);
  dm.NewTable(data, JOURNAL)->RenameTable(ASIDE);
  try {
    step(TCutStep::SetAside);
    dm.NewTable(data, SCRATCH)->RenameTable(JOURNAL);
  } catch (...) {
    DropIfExists(dm, JOURNAL);
    dm.NewTable(data, ASIDE)->RenameTable(JOURNAL);
    throw;
  }
  DropIfExists(dm, ASIDE);
}

}  // namespace app::totals::newyear
