// The breakdown's columns, its two work tables with their openings,
// budgets and balance-sheet elimination, and the final clean-up.
#include <algorithm>
#include <memory>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/totals/breakdown/breakdown.h"
#include "app/totals/name_shortening.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

// TBreakdownColumns::Read refuses with this one text for both limits: more selected departments
// than MaxSelected, or a code that has no slot in the position table.
const char* const MSG_BREAKDOWN_TOO_LARGE =
    "内訳表にできるのは98部門まで、部門コード0から99までです。部門の集計を見直してください。";
// Only the tail of a message: the slip number and branch number go in front of it, so it must keep
// reading on from them.
const char* const MSG_FUND_FLOW_LINE =
    "には不正な伝票が含まれていますので、資金収支の集計がうまくできません。";

namespace {

using rtl::TCurrency;

// Keeps an empty field apart from a stored 0. The difference matters later: an empty "FlgA" makes
// a row a heading in utiwakeZero, while 0 makes it an ordinary row.
std::optional<int32_t> IntOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

std::string TextOf(const fw::TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}

// A figure of a per-department table row: the department's column, or -1
// when the row is not one the breakdown reads ("B_ID" 1 … 99 with a column).
int32_t ColumnOfRow(const TBreakdownColumns& columns, const fw::TField& bId) {
  if (bId.IsNull()) return -1;
  const int32_t id = bId.AsInteger();
  // Code 0, the corporation, is turned away here because it never has a column of its own.
  // Department 100 and above cannot be in the position table.
  if (id <= 0 || id >= 100) return -1;
  return columns.Bpoint(id);
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Builds the statement from the given columns, then replaces the table, so a repeated run starts
// from an empty one. The drop has to come before the create, and the indexes after it.
void CreateTable(korval::TKORVALDatabase& work, const std::string& name,
                 const std::vector<TSchemaColumn>& fields, const std::vector<std::string>& key,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& indexes) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + QuoteName(n);
    return text;
  };
  std::string sql = "CREATE TABLE " + QuoteName(name) + " (";
  for (const TSchemaColumn& column : fields) {
    // Each column ends with a comma, which is right even for the last one because the PRIMARY KEY
    // clause follows it.
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  }
  sql += "PRIMARY KEY (" + list(key) + ") COMPRESS NONE LOCALE CODE 0 USER MAJOR VERSION 1)";
  work.Execute("DROP TABLE IF EXISTS " + QuoteName(name));
  work.Execute(sql);
  for (const auto& [index, columns] : indexes) {
    work.Execute("CREATE INDEX " + QuoteName(index) + " ON " + QuoteName(name) + " (" +
                 list(columns) + ") COMPRESS NONE");
  }
}

}  // namespace

// Positions count from 1 for departments with a column, so position 1 is column 0. Position 0
// stands for the corporation and for departments that were not selected, and both come out as -1.
// Callers must test for -1 before they use the result as an index.
int32_t TBreakdownColumns::Bpoint(int32_t bId) const noexcept {
  if (bId < 0 || bId > MaxCode) return -1;
  return BumonPosTbl[size_t(bId)] - 1;
}

// Works in two passes: it first collects the selected departments and checks the limits, and only
// then resets and fills the columns. A refusal therefore leaves the caller's object as it was. An
// empty result means success.
TRunError TBreakdownColumns::Read(const TDM& dm, TBreakdownColumns& columns) {
  struct TSelected {
    int32_t Code;
    std::string Name;
    bool Input;
    int32_t Level;
    std::array<std::string, 3> Marks;
  };
  std::vector<TSelected> selected;
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  const fw::TField& f11 = *bumon->FieldByName("F11");
  // The primary key is "code": the rows come in code order.
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    // "F11" 1 marks a selected department; an empty field counts as not selected.
    if (f11.IsNull() || f11.AsInteger() != 1) continue;
    const std::optional<int32_t> f1 = IntOf(*bumon->FieldByName("F1"));
    selected.push_back({bumon->FieldByName("code")->AsInteger(),
                        TextOf(*bumon->FieldByName("Bumonmei")),
                        f1 == 1,
                        IntOf(*bumon->FieldByName("F4")).value_or(0),
                        {TextOf(*bumon->FieldByName("S1")), TextOf(*bumon->FieldByName("S2")),
                         TextOf(*bumon->FieldByName("S3"))}});
  }
  if (int32_t(selected.size()) > MaxSelected) return std::string(MSG_BREAKDOWN_TOO_LARGE);
  for (const TSelected& s : selected) {
    // The code is used below as an index into BumonPosTbl, so all codes must be checked before the
    // first one is stored.
    if (s.Code < 0 || s.Code > MaxCode) return std::string(MSG_BREAKDOWN_TOO_LARGE);
  }

  columns = TBreakdownColumns();
  // The corporation (code 0) sorts first and takes position 0 without a
  // column; any other summary sorts last after its members and gets none.
  const size_t n = selected.size();
  // With codes 0, 1, 2, 5 the start is 0, all four rows are visited and 1, 2, 5 get positions 1 to
  // 3. With 1, 2, 3 the start is 1, only two rows are visited, and department 3 is left out as the
  // summary. A single department 3 leaves no department column at all.
  const size_t start = !selected.empty() && selected.front().Code == 0 ? 0 : 1;
  // With nothing selected n is 0 and start is 1; the test keeps the unsigned subtraction from
  // wrapping round.
  const size_t visited = n >= start ? n - start : 0;
  for (size_t i = 0; i < visited; ++i) {
    const TSelected& s = selected[i];
    const int32_t position = int32_t(start + i);
    columns.BumonPosTbl[size_t(s.Code)] = position;
    if (s.Code == 0) continue;
    // These vectors are filled in step, so one index means the same column in each of them. Codes,
    // Input and Marks end with the departments, while the names, levels and field names go on with
    // the three closing columns.
    columns.BumonmeiTbl.push_back(s.Name);
    columns.BumonLevelTbl.push_back(s.Level);
    columns.FieldNames.push_back("部門" + std::to_string(s.Code));
    columns.Codes.push_back(s.Code);
    columns.Input.push_back(s.Input);
    columns.Marks.push_back(s.Marks);
  }
  // One more than the department columns, for the total 合計. ColCount adds the elimination and 計,
  // so two departments give BumonCount 3 and ColCount 5.
  columns.BumonCount = int32_t(columns.Codes.size()) + 1;
  columns.ColCount = columns.BumonCount + 2;
  for (const char* title : {"合計", "内部取引消去", "計"}) {
    columns.BumonmeiTbl.push_back(title);
    columns.BumonLevelTbl.push_back(0);
  }
  // Must keep the order of the titles above: 部門0 holds 合計, naitori holds 内部取引消去 and kei holds 計.
  for (const char* field : {"部門0", "naitori", "kei"}) columns.FieldNames.push_back(field);
  return {};
}

// Rebuilds all lookups from Rows. They hold row positions, so adding, removing or reordering rows
// makes them stale until this runs again.
void TBreakdownTable::Index() {
  FByCode.clear();
  FByCCode.clear();
  FBySNo.clear();
  FByCBH.clear();
  FByH.clear();
  for (size_t i = 0; i < Rows.size(); ++i) {
    const TBreakdownRow& r = Rows[i];
    FByCode.emplace(std::make_pair(r.Kubun, r.Code), i);
    if (r.FlgC) FByCCode.emplace(std::make_tuple(r.Kubun, *r.FlgC, r.Code), i);
    FBySNo.emplace(std::make_pair(r.Kubun, r.SNo), i);
    // A row enters this lookup only when all three flags are present, so an empty flag is never
    // taken for 0.
    if (r.FlgC && r.FlgB && r.FlgH) {
      FByCBH.emplace(std::make_tuple(r.Kubun, *r.FlgC, *r.FlgB, *r.FlgH), i);
    }
    // The block is not part of this key, unlike in the other lookups.
    if (r.FlgH) FByH.emplace(*r.FlgH, i);
  }
}

// Returns null when the block has no such code. The pointer leads into Rows and is good only until
// that vector is refilled or grows.
TBreakdownRow* TBreakdownTable::Find(int32_t kubun, const std::string& code) {
  const auto it = FByCode.find({kubun, code});
  return it == FByCode.end() ? nullptr : &Rows[it->second];
}

TBreakdownRow* TBreakdownTable::Find(int32_t kubun, int32_t flgC, const std::string& code) {
  const auto it = FByCCode.find({kubun, flgC, code});
  return it == FByCCode.end() ? nullptr : &Rows[it->second];
}

TBreakdownRow* TBreakdownTable::FindSNo(int32_t kubun, int32_t sno) {
  const auto it = FBySNo.find({kubun, sno});
  return it == FBySNo.end() ? nullptr : &Rows[it->second];
}

TBreakdownRow* TBreakdownTable::FindCBH(int32_t kubun, int32_t flgC, int32_t flgB, int32_t flgH) {
  const auto it = FByCBH.find({kubun, flgC, flgB, flgH});
  return it == FByCBH.end() ? nullptr : &Rows[it->second];
}

TBreakdownRow* TBreakdownTable::FindH(int32_t flgH) {
  const auto it = FByH.find(flgH);
  return it == FByH.end() ? nullptr : &Rows[it->second];
}

// Prepares the rows in memory; the database tables are written later, by utiwakeZero. The columns
// come first because ColCount sizes the rows, and the charts next because the other steps look up
// their rows. Nothing but the column check can refuse the run.
TRunError TUtiwake::utiwakeCreateTable(int32_t rg3, bool naitoriF) {
  FRG3 = rg3;
  // Cleared up front because EnterOpenings, which fills both lists, is skipped when rg3 is not 0;
  // codes of an earlier run must not stay behind.
  FCodeG921 = {};
  FCodeG901 = {};
  if (TRunError refused = TBreakdownColumns::Read(FDM, FColumns)) return refused;
  ReadCharts();
  if (rg3 == 0) EnterOpenings();
  EnterBudgets();
  EnterOpeningFund();
  const TAppState& state = FDM.State();
  // Runs after the openings, since it negates the amounts they have put into the input
  // departments.
  if (naitoriF && state.NaitoriMode < 2) EliminateBalanceSheet();
  return {};
}

// Reads each chart once and lays it out three times, as blocks 1, 2 and 3 of "kubun". Two chart
// rows become six table rows. Amounts start empty, not zero, with one cell for each column.
void TUtiwake::ReadCharts() {
  const size_t amounts = size_t(FColumns.ColCount);
  auto read = [&](const char* name, bool fundFlow, TBreakdownTable& table) {
    table.Rows.clear();
    std::unique_ptr<korval::TKORVALTable> chart = FDM.NewTable(FDM.Data(), name);
    chart->Open();
    std::vector<TBreakdownRow> once;
    for (chart->First(); !chart->Eof(); chart->Next()) {
      TBreakdownRow row;
      row.Code = TextOf(*chart->FieldByName("code"));
      const std::string title = TextOf(*chart->FieldByName("科目名"));
      row.Name = fundFlow ? title : surashdori(title);
      if (fundFlow) row.SNo = chart->FieldByName("SNo")->AsInteger();
      row.FlgA = IntOf(*chart->FieldByName("FlgA"));
      row.FlgB = IntOf(*chart->FieldByName("FlgB"));
      row.FlgC = IntOf(*chart->FieldByName("FlgC"));
      row.FlgE = IntOf(*chart->FieldByName("FlgE"));
      row.FlgH = IntOf(*chart->FieldByName("FlgH"));
      row.FlgG = IntOf(*chart->FieldByName("FlgG"));
      row.Amounts.assign(amounts, std::nullopt);
      once.push_back(std::move(row));
    }
    table.Rows.reserve(once.size() * 3);
    // A whole block is finished before the next begins. EnterOpenings relies on this when it
    // restarts its running sums at each change of "kubun".
    for (int32_t kubun = 1; kubun <= 3; ++kubun) {
      // The row is taken by value on purpose: each block needs its own copy to number and move
      // from.
      for (TBreakdownRow row : once) {
        row.Kubun = kubun;
        table.Rows.push_back(std::move(row));
      }
    }
    // Indexing waits until the rows are complete, because the lookups store their positions.
    table.Index();
  };
  read("kamoku", false, FAccounts);
  read("kamoku2", true, FFundFlow);
}

// Enters the opening balances of the rows with "FlgB" 1 into block 1, then makes a second pass
// over all blocks for rows whose opening is derived from others. That pass overwrites whatever was
// read for them directly.
void TUtiwake::EnterOpenings() {
  const size_t amounts = size_t(FColumns.ColCount);
  std::unique_ptr<korval::TKORVALTable> per = FDM.NewTable(FDM.Data(), "Mkamoku");
  per->Open();
  const fw::TField& bId = *per->FieldByName("B_ID");
  const fw::TField& flgB = *per->FieldByName("FlgB");
  const fw::TField& flgG = *per->FieldByName("FlgG");
  const fw::TField& opening = *per->FieldByName("期首繰越");
  const fw::TField& code = *per->FieldByName("code");
  // The opening fund balance per column, for the rows "FlgG" 132.
  TSums fund(amounts);
  for (per->First(); !per->Eof(); per->Next()) {
    const int32_t c = ColumnOfRow(FColumns, bId);
    if (c < 0 || flgB.IsNull() || flgB.AsInteger() != 1) continue;
    const int32_t g = flgG.IsNull() ? 0 : flgG.AsInteger();
    // Added before the account is looked up, so a row with "FlgG" 901 to 919 counts toward the
    // fund even if the chart lacks its code.
    if (g >= 901 && g <= 919) fund[size_t(c)] += opening.AsCurrency();
    if (TBreakdownRow* row = FAccounts.Find(1, code.AsString())) {
      // An empty opening empties the cell instead of entering 0.
      row->Amounts[size_t(c)] =
          opening.IsNull() ? std::nullopt : std::optional<TCurrency>(opening.AsCurrency());
    }
  }
  // Carried-forward rows: "FlgG" 112 opens with the sum of the rows 100 and
  // 110 before it in its block.
  TSums running(amounts);
  int32_t kubun = 0;
  for (TBreakdownRow& row : FAccounts.Rows) {
    if (row.Kubun != kubun) {
      kubun = row.Kubun;
      std::fill(running.begin(), running.end(), TCurrency());
    }
    const int32_t g = Flag(row.FlgG);
    if (g == 100 || g == 110) {
      for (size_t j = 0; j < amounts; ++j) running[j] += row.Get(j);
    }
    if (g == 112) {
      // Rows 100 with 500 and 110 with 200 give 700 here. The sums are not cleared afterwards, so
      // a second 112 row in the same block again includes everything above it.
      for (size_t j = 0; j < amounts; ++j) row.Amounts[j] = running[j];
    }
    if (g == 132) {
      for (size_t j = 0; j < amounts; ++j) row.Amounts[j] = fund[j];
    }
    // Remembers the account code under its offset: 921 goes to entry 0 and 926 to entry 5. The
    // blocks repeat the same codes, so each pass over a block stores the same result.
    if (g >= 921 && g <= 926) FCodeG921[size_t(g - 921)] = row.Code;
    // Here the range runs to 920, giving entries 0 to 19, and only rows with both "FlgB" and
    // "FlgC" 1 are remembered.
    if (Flag(row.FlgB) == 1 && Flag(row.FlgC) == 1 && g >= 901 && g <= 920) {
      FCodeG901[size_t(g - 901)] = row.Code;
    }
  }
}

// Enters budgets from the per-department tables for rows with "FlgB" 2 or more: 予算 goes to block 2
// and 次年度予算 to block 3. Block 1, the actual figures, is not touched.
void TUtiwake::EnterBudgets() {
  auto enter = [&](const char* name, bool fundFlow) {
    std::unique_ptr<korval::TKORVALTable> per = FDM.NewTable(FDM.Data(), name);
    per->Open();
    const fw::TField& bId = *per->FieldByName("B_ID");
    const fw::TField& flgB = *per->FieldByName("FlgB");
    const fw::TField& budget = *per->FieldByName("予算");
    const fw::TField& next = *per->FieldByName("次年度予算");
    TBreakdownTable& table = fundFlow ? FFundFlow : FAccounts;
    for (per->First(); !per->Eof(); per->Next()) {
      const int32_t c = ColumnOfRow(FColumns, bId);
      if (c < 0 || flgB.IsNull() || flgB.AsInteger() < 2) continue;
      for (const auto& [kubun, field] : {std::pair<int32_t, const fw::TField*>{2, &budget},
                                         std::pair<int32_t, const fw::TField*>{3, &next}}) {
        // Fund-flow rows are matched by "SNo", which together with "kubun" is the key of
        // "utiwake2"; accounts are matched by code.
        TBreakdownRow* row = fundFlow ? table.FindSNo(kubun, per->FieldByName("SNo")->AsInteger())
                                      : table.Find(kubun, per->FieldByName("code")->AsString());
        if (row == nullptr) continue;
        row->Amounts[size_t(c)] =
            field->IsNull() ? std::nullopt : std::optional<TCurrency>(field->AsCurrency());
      }
    }
  };
  enter("Mkamoku", false);
  enter("Mkamoku2", true);
}

// Builds the opening fund on the fund-flow row "#1020" of block 1 from the accounts with "FlgB" 1
// and "FlgG" 1. It runs whatever rg3 is, and does nothing when the chart has no such row.
void TUtiwake::EnterOpeningFund() {
  TBreakdownRow* target = FFundFlow.Find(1, 1, "#1020");
  if (target == nullptr) return;
  std::unique_ptr<korval::TKORVALTable> per = FDM.NewTable(FDM.Data(), "Mkamoku");
  per->Open();
  const fw::TField& bId = *per->FieldByName("B_ID");
  const fw::TField& flgB = *per->FieldByName("FlgB");
  const fw::TField& flgC = *per->FieldByName("FlgC");
  const fw::TField& flgG = *per->FieldByName("FlgG");
  const fw::TField& opening = *per->FieldByName("期首繰越");
  for (per->First(); !per->Eof(); per->Next()) {
    const int32_t c = ColumnOfRow(FColumns, bId);
    if (c < 0 || flgB.IsNull() || flgB.AsInteger() != 1) continue;
    if (flgG.IsNull() || flgG.AsInteger() != 1 || flgC.IsNull()) continue;
    // "FlgC" 0 adds and "FlgC" 1 subtracts: openings of 1000 and 300 leave 700. Accounts with
    // another value do not count.
    if (flgC.AsInteger() == 0) target->Add(size_t(c), opening.AsCurrency());
    if (flgC.AsInteger() == 1) target->Add(size_t(c), -opening.AsCurrency());
  }
}

// Puts the negated sum of the input departments into the elimination column, for balance-sheet
// rows of block 1 whose name says they lie between units. Inputs of 100 and 50 give -150.
void TUtiwake::EliminateBalanceSheet() {
  const int32_t level = FDM.State().BumonLevel;
  const size_t naitori = size_t(FColumns.NaitoriColumn());
  for (TBreakdownRow& row : FAccounts.Rows) {
    if (row.Kubun != 1 || Flag(row.FlgB) != 1) continue;
    // The lower the level, the more kinds of row are eliminated: level 0 takes all three, level 1
    // the last two, level 2 only the ｻｰﾋﾞｽ区分間 rows, and a higher level none.
    const bool between = (level == 0 && Contains(row.Name, "事業区分間")) ||
                         (level <= 1 && Contains(row.Name, "拠点区分間")) ||
                         (level <= 2 && Contains(row.Name, "ｻｰﾋﾞｽ区分間"));
    if (!between) continue;
    TCurrency inputs;
    for (size_t j = 0; j < FColumns.Codes.size(); ++j) {
      // Subtotal departments are skipped, as their members would otherwise count twice.
      if (FColumns.Input[j]) inputs += row.Get(j);
    }
    row.Amounts[naitori] = -inputs;
  }
}

// The closing step: it settles the empty cells of the account rows and writes both tables, so it
// must follow the calculators. Fund-flow rows are not filled up, and their untouched cells are
// stored empty.
void TUtiwake::utiwakeZero() {
  const size_t amounts = size_t(FColumns.ColCount);
  for (TBreakdownRow& row : FAccounts.Rows) {
    const bool heading = !row.FlgA || *row.FlgA == 9;
    for (size_t j = 0; j < amounts; ++j) {
      if (heading) {
        row.Amounts[j].reset();
      } else if (!row.Amounts[j]) {
        row.Amounts[j] = TCurrency();
      }
    }
  }
  WriteTables();
}

// Creates both work tables afresh and writes the rows in memory to them. The column list and the
// writer below have to agree on the order of the fields.
void TUtiwake::WriteTables() {
  korval::TKORVALDatabase& work = FDM.Work();
  auto fields = [&](bool fundFlow) {
    // These eight fields come before the amounts, and the writer counts on exactly that number.
    // The amounts follow in the order of FieldNames, so cell j of a row matches field 8 + j.
    std::vector<TSchemaColumn> columns = {{"code", 'V', 5}, {"科目名", 'V', 40}, {"FlgA", 'I', 0},
                                          {"FlgB", 'I', 0}, {"FlgC", 'I', 0},    {"FlgE", 'I', 0},
                                          {"FlgH", 'I', 0}, {"kubun", 'I', 0}};
    for (const std::string& name : FColumns.FieldNames) columns.push_back({name, 'M', 0});
    if (fundFlow) columns.push_back({"SNo", 'I', 0});
    for (const char* name : {"FlgG", "G1", "G2", "chk"}) columns.push_back({name, 'I', 0});
    return columns;
  };
  // An account code occurs once in each block, so "kubun" and "code" identify a row; the fund-flow
  // table below uses "SNo" in place of the code.
  CreateTable(work, "utiwake", fields(false), {"kubun", "code"},
              {{"kubunFlgCCode", {"kubun", "FlgC", "code"}},
               {"FlgCBH", {"kubun", "FlgC", "FlgB", "FlgH"}}});
  CreateTable(
      work, "utiwake2", fields(true), {"kubun", "SNo"},
      {{"kubunFlgCCode", {"kubun", "FlgC", "code"}}, {"kubunFlgCFlgH", {"kubun", "FlgC", "FlgH"}}});
  auto write = [&](const char* name, const TBreakdownTable& table, bool fundFlow) {
    std::unique_ptr<korval::TKORVALTable> t = FDM.NewTable(work, name);
    t->Open();
    std::vector<fw::TField*> money;
    // Must change together with the number of fixed fields above. With ColCount 5 this takes
    // fields 8 to 12.
    for (int32_t j = 0; j < FColumns.ColCount; ++j) money.push_back(t->Fields(8 + j));
    auto setInt = [](fw::TField& field, const std::optional<int32_t>& value) {
      if (value) {
        field.SetAsInteger(*value);
      } else {
        field.Clear();
      }
    };
    for (const TBreakdownRow& row : table.Rows) {
      t->Append();
      t->FieldByName("code")->SetAsString(row.Code);
      t->FieldByName("科目名")->SetAsString(row.Name);
      setInt(*t->FieldByName("FlgA"), row.FlgA);
      setInt(*t->FieldByName("FlgB"), row.FlgB);
      setInt(*t->FieldByName("FlgC"), row.FlgC);
      setInt(*t->FieldByName("FlgE"), row.FlgE);
      setInt(*t->FieldByName("FlgH"), row.FlgH);
      t->FieldByName("kubun")->SetAsInteger(row.Kubun);
      for (size_t j = 0; j < money.size(); ++j) {
        // An empty cell is stored as null, so headings stay blank and do not show 0.
        if (row.Amounts[j]) {
          money[j]->SetAsCurrency(*row.Amounts[j]);
        } else {
          money[j]->Clear();
        }
      }
      if (fundFlow) t->FieldByName("SNo")->SetAsInteger(row.SNo);
      setInt(*t->FieldByName("FlgG"), row.FlgG);
      t->FieldByName("chk")->SetAsInteger(row.Chk);
      t->Post();
    }
  };
  write("utiwake", FAccounts, false);
  write("utiwake2", FFundFlow, true);
}

}  // namespace app::totals
