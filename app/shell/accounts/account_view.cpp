/*
 * Keeps a grid of marks over "kamoku", one row per account and one column per department, in a
 * single table that stays open between calls. Activate has to come first: it names the columns,
 * settles how many are in use and opens the table that the marking methods then edit row by row.
 * The two bulk edits ask through the message sink and end on the first account. Both CSV
 * directions check or query the same stored table, so they leave it open again for the grid.
 */
#include "app/shell/accounts/account_view.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/accounts/account_code.h"
#include "app/shell/accounts/account_work.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

std::string SelectionColumn(int32_t column) {
  char name[8];
  std::snprintf(name, sizeof name, "B%02d", int(column));
  return name;
}

TKamokuView::TKamokuView(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {
  FTable = dm.NewTable(dm.Data(), "kamoku");
  FTable->SetIndexFieldNames("code");
}

TKamokuView::~TKamokuView() = default;

void TKamokuView::Activate() {
  // Number labels come first so that a column without a "BUMON" row still shows something. Such a
  // label (" 3" for column 3) is not the single blank that the scan below takes for an unused
  // column.
  for (int32_t j = 0; j < MaxColumns; ++j) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", int(j));
    FLabels[size_t(j)] = number;
  }
  {
    std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
    bumon->SetIndexFieldNames("code");
    bumon->Open();
    int32_t j = 0;
    // Labels follow the row's position in code order, not the code's value, and reading stops
    // after 21 rows even when "BUMON" holds more.
    for (bumon->First(); !bumon->Eof() && j < MaxColumns; bumon->Next(), ++j) {
      const std::string name = RemoveBlanks(bumon->FieldByName("Bumonmei")->AsString());
      // The first row gets the fixed caption whatever its name. A name made of nothing but blanks
      // becomes " ", which marks the column as unlabelled.
      FLabels[size_t(j)] = j == 0 ? "自動按分科目" : name.empty() ? " " : name;
    }
  }
  // From the column of the last department down, the first labelled one
  // ends the columns in use; never past the last column of the table.
  FColumns = 1;
  // With a BumonCount of 25 the scan starts at 20 and gives 21 columns. With 3 and blank names in
  // rows 2 and 3 it passes both, stops at 1 and gives 2 columns.
  for (int32_t j = std::min(FDM.State().BumonCount, MaxColumns - 1); j >= 0; --j) {
    if (FLabels[size_t(j)] != " ") {
      FColumns = j + 1;
      break;
    }
  }
  // The table may still be open from an earlier activation; then it is only taken back to its
  // first account.
  if (!FTable->Active()) FTable->Open();
  FTable->First();
}

// No and Cancel both count as a refusal; Yes alone lets a bulk edit run.
bool TKamokuView::Confirm(const std::string& text) {
  return FSink.Show(text, "", fw::TMsgKind::Confirmation,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) ==
         fw::TMsgButton::Yes;
}

void TKamokuView::Toggle(int32_t column) {
  if (column < 0 || column >= MaxColumns || FTable->IsEmpty()) return;
  fw::TField* field = FTable->FieldByName(SelectionColumn(column));
  // Null and any number other than 1 turn into 1, so a stored 0 is switched on. Switching off
  // stores null, not 0.
  const bool set = field->IsNull() || field->AsInteger() != 1;
  FTable->Edit();
  if (set) {
    field->SetAsInteger(1);
  } else {
    field->Clear();
  }
  FTable->Post();
}

bool TKamokuView::SetAll(bool set) {
  if (!Confirm("一括設定を実行してもよいですか。")) return false;
  // The edits leave "code" alone, so posting inside the loop does not move a row within the index
  // being walked.
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    FTable->Edit();
    for (int32_t j = 0; j < FColumns; ++j) {
      fw::TField* field = FTable->FieldByName(SelectionColumn(j));
      if (set) {
        field->SetAsInteger(1);
      } else {
        field->Clear();
      }
    }
    // The loop above has just marked "B00", so the exception takes that mark back before the row
    // is posted. With "A00" 0 and "FlgA" 0 the mark goes when "FlgG" is 0 and stays when it is 1.
    // Clearing needs no exception.
    if (set && FTable->FieldByName("A00")->AsInteger() == 0 &&
        FTable->FieldByName("FlgA")->AsInteger() == 0 &&
        FTable->FieldByName("FlgG")->AsInteger() != 1) {
      FTable->FieldByName("B00")->Clear();
    }
    FTable->Post();
  }
  FTable->First();
  return true;
}

// An invalid column is refused without asking, and the caller gets the same false as for a
// declined question. SetAll's exception for "B00" is not applied here.
bool TKamokuView::SetColumn(int32_t column, bool set) {
  if (column < 0 || column >= MaxColumns) return false;
  if (!Confirm("列の一括設定を実行してもよいですか。")) return false;
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    FTable->Edit();
    fw::TField* field = FTable->FieldByName(SelectionColumn(column));
    if (set) {
      field->SetAsInteger(1);
    } else {
      field->Clear();
    }
    FTable->Post();
  }
  FTable->First();
  return true;
}

void TKamokuView::ExportCsv(const std::string& fileName) {
  std::string columns = "\"code\", \"科目名\"";
  // The file gets all 21 columns, not just those in use, so its layout does not depend on the
  // number of departments.
  for (int32_t j = 0; j < MaxColumns; ++j) columns += ", \"" + SelectionColumn(j) + "\"";
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Data().SessionName());
  query.SetDatabaseName(FDM.Data().DatabaseName());
  query.SetSQL("SELECT " + columns + " FROM \"kamoku\" ORDER BY \"code\"");
  // The grid's table is closed while the query reads "kamoku" and opened again once the file is
  // written.
  FTable->Close();
  ExportQueryCsv(query, fileName);
  FTable->Open();
}

bool TKamokuView::ImportCsv(const std::string& fileName) {
  // This check runs before anything is written: a bad code ends the import with the table still
  // open and its rows untouched.
  if (const auto bad = CheckCsvCodes(fileName, "code")) {
    FSink.Show(*bad, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    return false;
  }
  const bool loaded = ImportCsvToTable(fileName, *FTable, 1, FSink);
  // Whether or not the file was loaded, the caller gets the table back open and on its first
  // account.
  if (!FTable->Active()) FTable->Open();
  FTable->First();
  return loaded;
}

void TKamokuView::Close() { FTable->Close(); }

}  // namespace app::accounts
