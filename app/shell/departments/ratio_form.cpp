/*
 * Keeps the ratio rows in step with the chart of accounts and enforces which of them may change
 * and when the form may close. FormActivate comes first: it opens the table, derives the column
 * list from the department table and brings in the accounts. All row work goes through the single
 * dataset FRatios, so the methods share its cursor, and several of them move it. The dataset's own
 * events refuse inserts and locked edits, and FFilling lifts that refusal while accounts are
 * synchronised. Ratios are summed into "合計", which FormClose checks.
 */
#include "app/shell/departments/ratio_form.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "app/controls/lib_text_utils.h"
#include "app/shell/component_tables.h"
#include "app/shell/departments/department_renumber.h"
#include "app/shell/departments/ratio_table.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr int CHART_RATIO_COLUMNS = 21;  // "A00" … "A20"

bool IsDepartmentField(const std::string& name) {
  // The name must go on after the prefix: "bumon1" passes, "bumon" alone does not.
  return name.size() > 5 && name.compare(0, 5, "bumon") == 0;
}

}  // namespace

Tanbunsette::Tanbunsette(TAppState& state, korval::TKORVALDatabase& data, fw::TMessageSink& sink)
    : FState(state), FData(data), FSink(sink), FRatios(NewTableOf(data, TRatioTable::TableName)) {
  // fw::Abort throws, which cancels the insert whether it comes from the grid or from code; only
  // SyncAccounts, with FFilling set, gets through.
  FRatios->BeforeInsert = [this](fw::TDataSet&) {
    if (!FFilling) fw::Abort();
  };
  // Rows of accounts whose ratios are fixed are read-only to the user.
  FRatios->BeforeEdit = [this](fw::TDataSet&) {
    if (!FFilling && RowReadOnly()) fw::Abort();
  };
}

// Defined here because the unique_ptr member needs the complete TKORVALTable, which the header
// only declares.
Tanbunsette::~Tanbunsette() = default;

std::string Tanbunsette::Caption() const { return "データパス名【" + FState.DataPathName + "】"; }

fw::TDataSet& Tanbunsette::Ratios() const { return *FRatios; }

void Tanbunsette::OpenRatios() {
  FRatios->Close();
  TRatioTable ratios(FData);
  // Only a missing table is built here; one that exists is opened with the columns it has.
  if (!ratios.Exists()) ratios.Fit(DepartmentCount(FData));
  FRatios->Open();
}

void Tanbunsette::FormActivate() {
  OpenRatios();
  // NewTable has already prepared the columns and filled the rows when it returns true. After any
  // other answer the empty table is kept and filled below.
  if (FRatios->IsEmpty() && NewTable()) return;
  PrepareColumns();
  SyncAccounts();
}

void Tanbunsette::PrepareColumns() {
  std::map<int32_t, std::pair<std::string, bool>> departments;  // name, takes input
  auto bumon = NewTableOf(FData, "BUMON");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    departments[bumon->FieldByName("code")->AsInteger()] = {
        NormalizeSpacesTrim(bumon->FieldByName("Bumonmei")->AsString()),
        bumon->FieldByName("F1")->AsInteger() == 1};
  }
  bumon->Close();
  FColumns.clear();
  // One entry is pushed per field, hidden ones included, so an index into FColumns is also the
  // field's index in FRatios.
  for (int i = 0; i < FRatios->FieldCount(); ++i) {
    const std::string name = FRatios->Fields(i)->FieldName();
    TColumn column{name, name};
    if (name == "code") {
      column.Width = 5;
      column.ReadOnly = true;
    } else if (name == "科目名") {
      column.Width = 30;
      column.ReadOnly = true;
    } else if (name == "FlgA" || name == "FlgB" || name == "FlgC") {
      column.Width = 0;
    } else if (name == "合計") {
      column.Color = TotalColor;
    } else if (IsDepartmentField(name)) {
      // The digits after "bumon" are the department code: "bumon2" looks up 2. A column whose
      // department is not found keeps its field name as title and is locked like one that takes no
      // input.
      const auto found = departments.find(std::atoi(name.c_str() + 5));
      if (found != departments.end()) column.Title = found->second.first;
      if (found == departments.end() || !found->second.second) {
        column.ReadOnly = true;
        column.Color = ReadOnlyColor;
      }
    }
    FColumns.push_back(std::move(column));
  }
}

// Only the name and FlgA are written to a row that is found, so ratios already typed survive.
// Copying FlgA anew means that a change in the chart locks or frees the row here.
void Tanbunsette::SyncAccounts() {
  auto accounts = NewTableOf(FData, "kamoku");
  accounts->Open();
  FFilling = true;
  try {
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
      const int32_t flgB = accounts->FieldByName("FlgB")->AsInteger();
      if (flgB < 2 || flgB > 4) continue;
      // The code as text: "01100" stays "01100".
      const std::string code = accounts->FieldByName("code")->AsString();
      if (FRatios->FindKey({fw::Variant(code)})) {
        FRatios->Edit();
      } else {
        FRatios->Append();
        FRatios->FieldByName("code")->SetAsString(code);
      }
      FRatios->FieldByName("科目名")->SetAsString(accounts->FieldByName("科目名")->AsString());
      FRatios->FieldByName("FlgA")->SetAsInteger(accounts->FieldByName("FlgA")->AsInteger());
      FRatios->Post();
    }
  } catch (...) {
    // Left set, the flag would let the user insert rows and edit locked ones.
    FFilling = false;
    throw;
  }
  FFilling = false;
  accounts->Close();
  FRatios->First();
}

bool Tanbunsette::RowReadOnly() const {
  return !FRatios->IsEmpty() && FRatios->FieldByName("FlgA")->AsInteger() != 0;
}

bool Tanbunsette::RowBlue() const {
  if (FRatios->IsEmpty()) return false;
  const int32_t flgA = FRatios->FieldByName("FlgA")->AsInteger();
  // FlgA 10 is locked without being blue; FlgA 1 is both.
  return flgA != 0 && flgA != 10;
}

// Locked department columns count too, and an empty ratio adds nothing: 500, empty and 499 give
// 999.
int32_t Tanbunsette::RowSum() const {
  int32_t sum = 0;
  for (int i = 0; i < FRatios->FieldCount(); ++i) {
    if (IsDepartmentField(FRatios->Fields(i)->FieldName())) sum += FRatios->Fields(i)->AsInteger();
  }
  return sum;
}

void Tanbunsette::TotalRow() {
  if (FRatios->IsEmpty() || RowReadOnly()) return;
  // An edit already under way is continued, so values typed but not yet posted count in the sum.
  // The row is left unposted.
  if (FRatios->State() != fw::TDataSetState::dsEdit) FRatios->Edit();
  FRatios->FieldByName("合計")->SetAsInteger(RowSum());
}

void Tanbunsette::Recalc() {
  if (FRatios->State() == fw::TDataSetState::dsEdit) FRatios->Post();
  for (FRatios->First(); !FRatios->Eof(); FRatios->Next()) {
    if (RowReadOnly()) continue;
    const int32_t sum = RowSum();
    fw::TField* total = FRatios->FieldByName("合計");
    // Rows that are already right are not written again. An empty total is written even when the
    // sum is 0.
    if (!total->IsNull() && total->AsInteger() == sum) continue;
    FRatios->Edit();
    total->SetAsInteger(sum);
    FRatios->Post();
  }
  // The cursor ends on the first row, so a caller that needs its old row must note it beforehand.
  FRatios->First();
}

std::vector<std::string> Tanbunsette::EditableDepartmentFields() const {
  std::vector<std::string> fields;
  for (const TColumn& column : FColumns) {
    if (IsDepartmentField(column.FieldName) && !column.ReadOnly) fields.push_back(column.FieldName);
  }
  return fields;
}

bool Tanbunsette::AutoSet() {
  if (FRatios->IsEmpty()) return false;
  if (FSink.Show(AutoSetQuestion, "", fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  if (FRatios->State() == fw::TDataSetState::dsEdit) FRatios->Post();
  // The code and the ratios are taken before the loop below moves the cursor off the source row.
  const std::string from = FRatios->FieldByName("code")->AsString();
  std::vector<std::pair<std::string, fw::Variant>> values;
  for (const std::string& field : EditableDepartmentFields()) {
    values.emplace_back(field, FRatios->FieldByName(field)->Value());
  }
  for (FRatios->First(); !FRatios->Eof(); FRatios->Next()) {
    // Codes compare as text, so "01200" comes after "01100". With 700, 5, 300 in 01100 and
    // department 2 locked, a row of 1, 2, 3 becomes 700, 2, 300, and Recalc totals it 1002.
    if (RowReadOnly() || FRatios->FieldByName("code")->AsString() <= from) continue;
    FRatios->Edit();
    for (const auto& [field, value] : values) FRatios->FieldByName(field)->SetValue(value);
    FRatios->Post();
  }
  Recalc();
  return true;
}

bool Tanbunsette::NewTable() {
  if (FSink.Show(NewTableQuestion, "", fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  // The table is closed before it is dropped and reopened for its new fields. Every ratio entered
  // so far is lost.
  FRatios->Close();
  TRatioTable(FData).Create(DepartmentCount(FData));
  FRatios->Open();
  PrepareColumns();
  SyncAccounts();
  return true;
}

void Tanbunsette::ExportCsv(const std::string& fileName) {
  std::string sql = "SELECT \"code\", \"科目名\"";
  for (int i = 0; i < CHART_RATIO_COLUMNS; ++i) {
    // Two digits are built by hand: 0 gives "A00", 20 gives "A20".
    sql += std::string(", \"A") + char('0' + i / 10) + char('0' + i % 10) + "\"";
  }
  korval::TKORVALQuery query;
  query.SetSessionName(FData.SessionName());
  query.SetDatabaseName(FData.DatabaseName());
  query.SetSQL(sql + " FROM \"kamoku\" ORDER BY \"code\"");
  ExportQueryCsv(query, fileName);
}

bool Tanbunsette::ImportCsv(const std::string& fileName) {
  // The temporary table object lives until the whole return expression is done, so the reference
  // stays valid during the import.
  return ImportCsvToTable(fileName, *NewTableOf(FData, "kamoku"), 1, FSink);
}

bool Tanbunsette::FormClose() {
  // The totals must be fresh before they are checked, since ratios may have changed without Enter.
  Recalc();
  for (FRatios->First(); !FRatios->Eof(); FRatios->Next()) {
    if (RowReadOnly()) continue;
    const int32_t total = FRatios->FieldByName("合計")->AsInteger();
    if (total != 1000 && total != 0) {
      FSink.Show(FRatios->FieldByName("code")->AsString() + IncompleteText, "",
                 fw::TMsgKind::Information, {fw::TMsgButton::Ok});
      // Returning without First leaves the cursor on the row just named, ready to be corrected.
      return false;
    }
  }
  FRatios->First();
  return true;
}

}  // namespace app
