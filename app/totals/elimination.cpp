/*
 * Offsets internal lines of the work journal with negated rows under a department number of their
 * own, and rebuilds that journal for a combined summary. The elimination first scans the journal
 * and gathers the internal lines in memory, then saves them to WTBL8, and last posts the
 * offsetting rows from the same copies. Both jobs depend on the F11 marks in BUMON, the
 * elimination for NaitoriMode 1 only, so those marks must be set beforehand.
 */
#include "app/totals/elimination.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/totals/departments.h"
#include "app/totals/summary_journal.h"
#include "app/totals/work_transaction.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// As FlgT is part of the journal's key, this value gives each slip line one elimination row beside
// its department rows.
constexpr int32_t ELIMINATION_DEPARTMENT = 999;

// "WTBL8": the work journal's layout, rebuilt on every run.
void RecreateCopyTable(korval::TKORVALDatabase& work) {
  const TSchemaTable* journal = FindSchemaTable(TSchemaFolder::Work, "denpyou1");
  std::string sql = "CREATE TABLE \"WTBL8\" (";
  // Taking the columns from the schema of denpyou1 keeps both tables in the same field order,
  // which the later copying by position relies on.
  for (const TSchemaColumn& column : SchemaColumns(*journal)) {
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  }
  sql +=
      "PRIMARY KEY (\"SNo\", \"Sub_No\", \"FlgT\") COMPRESS NONE LOCALE CODE 0 "
      "USER MAJOR VERSION 1)";
  // The previous run leaves its copies in the table, so it is dropped before it is created again.
  work.Execute("DROP TABLE IF EXISTS \"WTBL8\"");
  work.Execute(sql);
}

struct TDepartment {
  std::optional<int32_t> F4;
  std::array<std::string, 6> Groups;  // "F5" … "F10" as text
};

std::map<int32_t, TDepartment> ReadDepartments(const TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  std::map<int32_t, TDepartment> departments;
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    TDepartment& d = departments[bumon->FieldByName("code")->AsInteger()];
    const fw::TField* f4 = bumon->FieldByName("F4");
    // A null F4 stays without a value; the caller decides what it counts as.
    if (!f4->IsNull()) d.F4 = f4->AsInteger();
    for (size_t i = 0; i < d.Groups.size(); ++i) {
      d.Groups[i] = bumon->FieldByName("F" + std::to_string(5 + i))->AsString();
    }
  }
  return departments;
}

// What the elimination needs of an account of the chart.
struct TAccountKind {
  bool InterDivision = false;  // "区分間" in the name
  int32_t Class = 0;           // 1000 activity, 2000 balance sheet (inter-division only)
  bool NonFund = false;        // "非資金" in the name
  int32_t FlgG = 0;
};

std::map<std::string, TAccountKind> ReadAccounts(const TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Data(), "kamoku");
  kamoku->Open();
  std::map<std::string, TAccountKind> accounts;
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    TAccountKind kind;
    const std::string name = kamoku->FieldByName("科目名")->AsString();
    const int32_t flgB = kamoku->FieldByName("FlgB")->AsInteger();
    kind.InterDivision = name.find("区分間") != std::string::npos;
    // Class is set for inter-division accounts only, so a nonzero Class later also implies that
    // the name matched.
    if (kind.InterDivision) kind.Class = flgB == 2 ? 1000 : flgB == 1 ? 2000 : 0;
    kind.NonFund = name.find("非資金") != std::string::npos;
    kind.FlgG = kamoku->FieldByName("FlgG")->AsInteger();
    accounts.emplace(kamoku->FieldByName("code")->AsString(), kind);
  }
  return accounts;
}

}  // namespace

void TCalc5::naitoriDenpyou() {
  korval::TKORVALDatabase& work = FDM.Work();
  // WTBL8 has to exist before the transaction that names it fills it.
  RecreateCopyTable(work);
  InWorkTransaction(work, {"denpyou1", "WTBL8"}, [&] { EliminateInternalLines(); });
}

void TCalc5::EliminateInternalLines() {
  const TAppState& state = FDM.State();
  korval::TKORVALDatabase& work = FDM.Work();

  const std::map<int32_t, TDepartment> departments = ReadDepartments(FDM);
  // The summary class of the department chosen in the main window picks the
  // group field compared: "F5" for class 0, "F6" for class 1, ...
  int32_t k = 0;
  if (const auto it = departments.find(state.SelBumonNo); it != departments.end()) {
    k = it->second.F4.value_or(0);
  }
  // An unknown department, or a class outside 0 to 5, gives an empty group, which the comparison
  // below treats as no match. With k = 2 the group is Groups[2], that is F7.
  auto groupOf = [&](int32_t department) -> std::string {
    const auto it = departments.find(department);
    if (it == departments.end() || k < 0 || size_t(k) >= it->second.Groups.size()) return {};
    return it->second.Groups[size_t(k)];
  };
  const std::vector<int32_t> combinedList = CombinedDepartments(FDM);
  const std::set<int32_t> combined(combinedList.begin(), combinedList.end());

  // Choose the internal lines and keep their copies, in key order.
  std::unique_ptr<korval::TKORVALTable> journal = FDM.NewTable(work, "denpyou1");
  journal->Open();
  fw::TField* flgT = journal->FieldByName("FlgT");
  fw::TField* flgW = journal->FieldByName("FlgW");
  // The copies are held in memory so that the scan is over before elimination rows are added.
  // Those rows carry FlgT 999, pass the test for FlgT above 0 and could otherwise be picked up
  // themselves.
  std::vector<std::vector<fw::Variant>> copies;
  for (journal->First(); !journal->Eof(); journal->Next()) {
    // Rows "FlgT" 0 are a summary's sums of common-line shares, counted
    // nowhere; eliminating one would take the line out twice.
    if (flgT->AsInteger() <= 0) continue;
    const int32_t mark = flgW->AsInteger();
    bool internal = false;
    // A mode other than 0, 1 or 2 selects no line, so nothing is eliminated.
    switch (state.NaitoriMode) {
      case 0:
        internal = !flgW->IsNull() && mark == 1;
        break;
      case 2:
        internal = !flgW->IsNull() && mark == -1;
        break;
      case 1:
        if (!flgW->IsNull() && combined.count(mark) != 0) {
          const std::string own = groupOf(flgT->AsInteger());
          const std::string other = groupOf(mark);
          journal->Edit();
          // For FlgT 12 and a mark naming department 15, the new mark is 7988 if both have the
          // same non-empty group, otherwise 9999. Either value exceeds 7000, so the test below
          // takes the line as internal. FlgW is outside the key, so the edit does not move the row
          // in the scan.
          flgW->SetAsInteger(!own.empty() && own == other ? 8000 - flgT->AsInteger() : 9999);
          journal->Post();
        }
        // The field is read again because `mark` still holds the value from before the rewriting.
        internal = !flgW->IsNull() && flgW->AsInteger() > 7000;
        break;
      default:
        break;
    }
    if (!internal) continue;
    std::vector<fw::Variant> copy;
    // The copy is taken after the mark is rewritten, so WTBL8 and the elimination row carry the
    // new FlgW.
    for (int i = 0; i < journal->FieldCount(); ++i) copy.push_back(journal->Fields(i)->Value());
    copies.push_back(std::move(copy));
  }

  std::unique_ptr<korval::TKORVALTable> wtbl8 = FDM.NewTable(work, "WTBL8");
  wtbl8->Open();
  for (const std::vector<fw::Variant>& copy : copies) {
    wtbl8->Append();
    for (int i = 0; i < wtbl8->FieldCount() && size_t(i) < copy.size(); ++i) {
      wtbl8->Fields(i)->SetValue(copy[size_t(i)]);
    }
    wtbl8->Post();
  }
  wtbl8->Close();

  const std::map<std::string, TAccountKind> accounts = ReadAccounts(FDM);
  auto kindOf = [&](const std::string& code) {
    const auto it = accounts.find(code);
    return it == accounts.end() ? TAccountKind() : it->second;
  };
  fw::TField* lkingaku = journal->FieldByName("Lkingaku");
  fw::TField* rkingaku = journal->FieldByName("Rkingaku");
  const int sNoField = journal->FieldByName("SNo")->Index();
  const int subNoField = journal->FieldByName("Sub_No")->Index();
  const int lcodeField = journal->FieldByName("Lcode")->Index();
  const int rcodeField = journal->FieldByName("Rcode")->Index();
  for (const std::vector<fw::Variant>& copy : copies) {
    TCurrency l0, r0;
    // The row may exist already from another department's copy of the same line. Its amounts must
    // be read before the copy overwrites the fields.
    const bool found = journal->FindKey(
        {copy[size_t(sNoField)], copy[size_t(subNoField)], fw::Variant(ELIMINATION_DEPARTMENT)});
    if (found) {
      l0 = lkingaku->AsCurrency();
      r0 = rkingaku->AsCurrency();
      journal->Edit();
    } else {
      journal->Append();
    }
    // This also overwrites FlgT with the department's number, which is why FlgT is set to 999
    // again before posting.
    for (int i = 0; i < journal->FieldCount() && size_t(i) < copy.size(); ++i) {
      journal->Fields(i)->SetValue(copy[size_t(i)]);
    }
    // The copy's amounts, read back through the typed fields.
    const TCurrency l = lkingaku->AsCurrency(), r = rkingaku->AsCurrency();
    // With copies of 600 and 400 for one line, the first pass gives 0 - 600 = -600 and the second
    // -600 - 400 = -1000.
    std::optional<TCurrency> left = l0 - l, right = r0 - r;

    const TAccountKind debit = kindOf(journal->Fields(lcodeField)->AsString());
    const TAccountKind credit = kindOf(journal->Fields(rcodeField)->AsString());
    if (debit.FlgG == 1 && debit.Class != 2000) left.reset();
    if (credit.FlgG == 1 && credit.Class != 2000) right.reset();
    // When both accounts are inter-division, both sides are kept. When only the debit is, the
    // credit side is emptied unless the credit account is non-fund, and the reverse holds for the
    // credit. A line of 1000 with an inter-division debit and an ordinary credit thus yields -1000
    // on the left and nothing on the right.
    if (!(debit.InterDivision && credit.InterDivision)) {
      if (debit.Class != 0 && !credit.NonFund) right.reset();
      if (credit.Class != 0 && !debit.NonFund) left.reset();
    }
    // A side that is not eliminated is stored as null, not as 0, and this also removes the amount
    // just copied into it.
    if (left) {
      lkingaku->SetAsCurrency(*left);
    } else {
      lkingaku->Clear();
    }
    if (right) {
      rkingaku->SetAsCurrency(*right);
    } else {
      rkingaku->Clear();
    }
    flgT->SetAsInteger(ELIMINATION_DEPARTMENT);
    journal->Post();
  }
}

void TCalc5::WDenpyou1Calc(THeigouChooser* chooser) {
  TAppState& state = FDM.State();
  state.BumonKind = 0;
  // The user's answer does not matter: the marks stand as the dialog left
  // them.
  if (chooser != nullptr) (void)chooser->Choose();
  // The dialog has to come first, because CombinedDepartments reads the F11 marks it may have
  // changed.
  EmptyWorkJournal(FDM);
  AppendCombinedJournal(FDM, CombinedDepartments(FDM));
  // Set after the journal is built, so the summary's values stand whatever department the building
  // worked on last.
  state.BumonNo = 0;
  state.BumonCode = "0";
}

}  // namespace app::totals
