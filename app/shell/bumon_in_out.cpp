/*
 * Copies department data between the books and a second folder, which is opened as another
 * database in the same session. FormActivate loads the folder name and marks the first BUMON row,
 * and FormClose stores the name again. Export and Import both ask first, then resolve the folder
 * through OtherFolder, and take their departments from Marked, which reads the F15 flags in the
 * books. Export also copies the shared masters and blanks the unmarked departments in the copy;
 * Import changes only figures and journal lines.
 */
#include "app/shell/bumon_in_out.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Tables reach the other folder through this name, so the database in TOtherFolder and the tables
// it hands out must both use it.
constexpr const char* OTHER_DATABASE = "BumonInOut";

// A department's tables: its name and the number of leading key columns.
struct TDepartmentTable {
  const char* Name;
  int Key;
};
constexpr TDepartmentTable FIGURES[] = {{"Mkamoku", 2}, {"Mkamoku2", 2}, {"Mhojokamoku", 3}};

std::unique_ptr<korval::TKORVALTable> NewTable(const std::string& sessionName,
                                               const std::string& databaseName,
                                               const std::string& tableName,
                                               const std::string& filter = {}) {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(sessionName);
  table->SetDatabaseName(databaseName);
  table->SetTableName(tableName);
  // Filtering is switched on only when an expression is given; without one the table shows all its
  // rows.
  if (!filter.empty()) {
    table->SetFilter(filter);
    table->SetFilteredValue(true);
  }
  return table;
}

// The other folder's database, released with this object.
class TOtherFolder {
public:
  TOtherFolder(const std::string& sessionName, const std::string& folder)
      : FSessionName(sessionName) {
    // FOwner owns the database component, so tables handed out by Table must not outlive this
    // object. Export keeps to this by declaring the target before the tables it holds.
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(FOwner);
    database->SetSessionName(sessionName);
    database->SetDatabaseName(OTHER_DATABASE);
    database->SetDirectory(folder);
  }
  std::unique_ptr<korval::TKORVALTable> Table(const std::string& name,
                                              const std::string& filter = {}) const {
    return NewTable(FSessionName, OTHER_DATABASE, name, filter);
  }

private:
  fw::TComponent FOwner;
  std::string FSessionName;
};

void DeleteRows(korval::TKORVALTable& table) {
  table.Open();
  // Each deletion is followed by a return to the first row until no row is visible, so the loop
  // does not depend on where the cursor lands after Delete. On a filtered table only the matching
  // rows go; on an unfiltered one the whole table is emptied.
  for (table.First(); !table.IsEmpty(); table.First()) table.Delete();
  table.Close();
}

std::string DepartmentFilter(const char* column, int32_t code) {
  // For "FlgT" and 2 the result is "FlgT=2".
  return std::string(column) + "=" + std::to_string(code);
}

}  // namespace

void TBumonInOut::FormActivate() {
  std::unique_ptr<korval::TKORVALTable> bumon =
      NewTable(FData.SessionName(), FData.DatabaseName(), "BUMON");
  bumon->Open();
  bumon->First();
  if (!bumon->IsEmpty()) {
    bumon->Edit();
    // Export blanks the rows whose F15 is not 1, so this mark keeps the pseudo-department's name
    // in the copy. Marked still leaves it out, because its filter admits only codes above 0.
    bumon->FieldByName("F15")->SetAsInteger(1);
    bumon->Post();
  }
  bumon->Close();
  auto headM = NewTable(FContext.Program.SessionName(), FContext.Program.DatabaseName(), "HeadM");
  headM->Open();
  headM->First();
  if (!headM->IsEmpty()) Folder = headM->FieldByName("PathName3")->AsString();
  headM->Close();
}

std::vector<int32_t> TBumonInOut::Marked() const {
  std::vector<int32_t> codes;
  std::unique_ptr<korval::TKORVALTable> bumon =
      NewTable(FData.SessionName(), FData.DatabaseName(), "BUMON", "code>0");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    if (bumon->FieldByName("F15")->AsInteger() == 1) {
      codes.push_back(bumon->FieldByName("code")->AsInteger());
    }
  }
  bumon->Close();
  return codes;
}

std::string TBumonInOut::OtherFolder() {
  // An empty result tells the callers to stop; the message has already been shown here, so they
  // add none.
  if (Folder.empty() || IsForeignFolderName(Folder)) {
    FContext.Sink.Show(EmptyFolderText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return {};
  }
  // A relative name is taken from the program folder, so the comparison with the books' folder is
  // made on the resolved path.
  const std::string folder = AbsoluteFolder(Folder, FContext.State.ProgPathName);
  if (SameFolder(folder, FContext.State.DataPathName, FContext.State.ProgPathName)) {
    FContext.Sink.Show(SameFolderText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return {};
  }
  return folder;
}

bool TBumonInOut::Export() {
  const std::vector<fw::TMsgButton> yesNoCancel = {fw::TMsgButton::Yes, fw::TMsgButton::No,
                                                   fw::TMsgButton::Cancel};
  if (FContext.Sink.Show(ExportQuestion, "", fw::TMsgKind::Warning, yesNoCancel) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  const std::string folder = OtherFolder();
  if (folder.empty()) return false;
  std::error_code error;
  // The error_code overloads report failure without throwing. A path that cannot be examined
  // counts as absent and leads to the question about creating it; create_directories then sets the
  // code afresh, so a leftover from this test is not taken for a failure.
  if (!std::filesystem::is_directory(folder, error)) {
    if (FContext.Sink.Show(CreateQuestion, "", fw::TMsgKind::Warning, yesNoCancel) !=
        fw::TMsgButton::Yes) {
      return false;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
      FContext.Sink.Show(EmptyFolderText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return false;
    }
  }
  const std::string& session = FData.SessionName();
  const std::string& books = FData.DatabaseName();
  TOtherFolder target(session, folder);
  // These tables are copied unfiltered. BUMON has to be among them, because the last step of the
  // export reads the F15 marks from the copy.
  constexpr TDepartmentTable MASTERS[] = {
      {"hojokamoku", 2}, {"kamoku", 1}, {"kamoku2", 1}, {"BUMON", 1}, {"Head", 0}};
  for (const TDepartmentTable& table : MASTERS) {
    CopyTableRows(*NewTable(session, books, table.Name), *target.Table(table.Name), table.Key);
  }
  for (const int32_t code : Marked()) {
    for (const TDepartmentTable& table : FIGURES) {
      CopyTableRows(*NewTable(session, books, table.Name, DepartmentFilter("B_ID", code)),
                    *target.Table(table.Name), table.Key);
    }
    std::unique_ptr<korval::TKORVALTable> journal = target.Table("denpyou1");
    // Lines deleted from the books since the last export would otherwise survive in the target.
    // Only this department's lines are removed, so those of unmarked departments stay. A new
    // folder may have no journal table yet, hence the test before opening it.
    if (journal->Exists()) DeleteRows(*target.Table("denpyou1", DepartmentFilter("FlgT", code)));
    CopyTableRows(*NewTable(session, books, "denpyou1", DepartmentFilter("FlgT", code)), *journal,
                  2);
  }
  // Unmarked departments keep only their codes in the copy.
  std::unique_ptr<korval::TKORVALTable> bumon = target.Table("BUMON");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    if (bumon->FieldByName("F15")->AsInteger() == 1) continue;
    bumon->Edit();
    // F15 is cleared along with the rest, so an unmarked department 1 ends up as a row holding
    // just its code 1.
    for (int i = 0; i < bumon->FieldCount(); ++i) {
      if (bumon->Fields(i)->FieldName() != "code") bumon->Fields(i)->Clear();
    }
    bumon->Post();
  }
  bumon->Close();
  return true;
}

bool TBumonInOut::Import() {
  if (FContext.Sink.Show(ImportQuestion, "", fw::TMsgKind::Warning,
                         {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  const std::string folder = OtherFolder();
  if (folder.empty()) return false;
  // The source is checked whole before the books change.
  const TBooksCheck check =
      TBooksFolder(FData.SessionName(), FContext.EditionName, FContext.Sink).Check(folder, false);
  if (check != TBooksCheck::Ok) {
    // Check was given the message sink; only the missing folder gets its message here.
    if (check == TBooksCheck::Missing) {
      FContext.Sink.Show(NoSourceText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    }
    return false;
  }
  const std::string& session = FData.SessionName();
  const std::string& books = FData.DatabaseName();
  TOtherFolder source(session, folder);
  // All four tables are looked for before the first transaction, so an incomplete source is
  // refused while the books are still unchanged.
  for (const char* name : {"Mkamoku", "Mkamoku2", "Mhojokamoku", "denpyou1"}) {
    if (!source.Table(name)->Exists()) {
      FContext.Sink.Show(NoSourceText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return false;
    }
  }
  // The marks come from the books, not from the source folder. Each department is committed on its
  // own: if the third fails, the first two stay imported, the third is rolled back and the
  // exception ends the loop.
  for (const int32_t code : Marked()) {
    FData.StartTransaction();
    try {
      for (const TDepartmentTable& table : FIGURES) {
        CopyTableRows(*source.Table(table.Name, DepartmentFilter("B_ID", code)),
                      *NewTable(session, books, table.Name), table.Key);
      }
      // Deleting first makes the source's lines replace the department's lines, so a line removed
      // in the other folder disappears here too.
      DeleteRows(*NewTable(session, books, "denpyou1", DepartmentFilter("FlgT", code)));
      CopyTableRows(*source.Table("denpyou1", DepartmentFilter("FlgT", code)),
                    *NewTable(session, books, "denpyou1"), 2);
      FData.Commit();
    } catch (...) {
      FData.Rollback();
      throw;
    }
  }
  return true;
}

void TBumonInOut::FormClose() {
  auto headM = NewTable(FContext.Program.SessionName(), FContext.Program.DatabaseName(), "HeadM");
  headM->Open();
  headM->First();
  // HeadM may have no row yet, in which case the folder name starts one.
  if (headM->IsEmpty()) {
    headM->Append();
  } else {
    headM->Edit();
  }
  headM->FieldByName("PathName3")->SetAsString(Folder);
  headM->Post();
  headM->Close();
}

}  // namespace app
