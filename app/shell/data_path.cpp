/*
 * Turns a typed or listed folder name into the current data folder. Both dialogs take the same
 * route: a trailing slash is ensured, Acceptable judges the name and the folder on disk, and
 * StoreDataFolder then writes "HeadM" and the shared state. The typed route may create a folder;
 * the listed one may not. "HeadM" is opened and closed within each call, while the "PathRec" table
 * stays open from TPathRec::FormActivate to FormClose, so the list operations belong between those
 * two.
 */
#include "app/shell/data_path.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"
#include "app/shell/folder_schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// "headM"."PathName1" and "PathRec"."データパス名" hold 100 characters.
constexpr size_t FOLDER_FIELD_SIZE = 100;
constexpr const char* TOO_LONG_TEXT = "データパス名が長すぎます。１００文字以内にしてください。";

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "データ/" is 10 bytes but counts
// as 4, so Japanese names are not refused for their byte length.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::unique_ptr<korval::TKORVALTable> ProgramTable(const TFolderContext& context,
                                                   const std::string& name) {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(context.Program.SessionName());
  table->SetDatabaseName(context.Program.DatabaseName());
  table->SetTableName(name);
  return table;
}

void Show(const TFolderContext& context, const char* text) {
  context.Sink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
}

// Checks an existing folder or, after the question, creates a missing one.
// `create` false: a missing folder is refused.
bool Acceptable(const TFolderContext& context, const std::string& name, bool create,
                bool askBeforeUpgrade) {
  // Tested first, before the name is resolved or the disk is touched. The text depends on the
  // caller: creating is impossible for a typed name, selecting for a listed one.
  if (IsForeignFolderName(name)) {
    Show(context, create ? TDataPath::CannotCreateText : TPathRec::MissingText);
    return false;
  }
  // The callers have already added the slash, so it counts too: 99 characters plus a slash pass,
  // 100 characters without one become 101 and are refused.
  if (CharacterCount(name) > FOLDER_FIELD_SIZE) {
    Show(context, TOO_LONG_TEXT);
    return false;
  }
  // A relative name is resolved against the program folder, not the process's working directory.
  const std::string folder = AbsoluteFolder(name, context.State.ProgPathName);
  const TBooksCheck check =
      TBooksFolder(context.Program.SessionName(), context.EditionName, context.Sink)
          .Check(folder, askBeforeUpgrade);
  if (check == TBooksCheck::Ok) return true;
  // Check holds the Sink and reports its own refusals, so a message here would be a second one.
  // Only Missing is left to be handled below.
  if (check != TBooksCheck::Missing) return false;
  if (!create) {
    Show(context, TPathRec::MissingText);
    return false;
  }
  // No, Cancel or any other answer ends here with nothing created.
  if (context.Sink.Show(TDataPath::CreateQuestion, "", fw::TMsgKind::Warning,
                        {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Success is judged by whether the directory now exists, not by the error code of the creation.
  // The new folder is then accepted without another Check, which refuses an existing folder that
  // is empty.
  if (!std::filesystem::is_directory(folder, error)) {
    Show(context, TDataPath::CannotCreateText);
    return false;
  }
  return true;
}

}  // namespace

bool StoreDataFolder(const TFolderContext& context, const std::string& folder) {
  if (CharacterCount(folder) > FOLDER_FIELD_SIZE) {
    Show(context, TOO_LONG_TEXT);
    return false;
  }
  std::unique_ptr<korval::TKORVALTable> headM = ProgramTable(context, "HeadM");
  headM->Open();
  headM->First();
  // The folder lives in the first record. An empty table gets that record now; otherwise it is
  // edited in place, so repeated stores don't add rows.
  if (headM->IsEmpty()) {
    headM->Append();
  } else {
    headM->Edit();
  }
  headM->FieldByName("PathName1")->SetAsString(folder);
  headM->Post();
  headM->Close();
  // The table keeps the name as given, the state its absolute form: "2017/" is stored while
  // DataPathName becomes the program folder plus "2017/". Set after Post, so the state follows the
  // table.
  context.State.DataPathName = AbsoluteFolder(folder, context.State.ProgPathName);
  return true;
}

std::string StoredDataFolder(const TFolderContext& context) {
  std::unique_ptr<korval::TKORVALTable> headM = ProgramTable(context, "HeadM");
  headM->Open();
  headM->First();
  const std::string stored =
      headM->IsEmpty() ? std::string() : headM->FieldByName("PathName1")->AsString();
  headM->Close();
  // A foreign name counts as nothing stored, which makes TDataPath::FormActivate fall back to the
  // example year.
  return IsForeignFolderName(stored) ? std::string() : stored;
}

std::string TDataPath::FormActivate(rtl::TDateTime today) const {
  const std::string stored = StoredDataFolder(FContext);
  if (!stored.empty()) return stored;
  char text[16];
  // On 10 January 2017 the example fiscal year is 2016, giving "2016/".
  std::snprintf(text, sizeof text, "%.4d/", ExampleFiscalYear(today));
  return text;
}

std::string TDataPath::Example(int n, int year) {
  char text[64];
  switch (n) {
    case 1:
      std::snprintf(text, sizeof text, "(例１) %.4d/", year);
      break;
    case 2:
      std::snprintf(text, sizeof text, "(例２) /home/共有/%.4d/", year);
      break;
    default:
      std::snprintf(text, sizeof text, "(例３) /mnt/pc-01/%.4d/", year);
      break;
  }
  return text;
}

bool TDataPath::Execute(const std::string& text) {
  if (text.empty()) return false;
  const std::string name = WithTrailingSlash(text);
  // The flags allow a missing folder to be created and have Check ask before it upgrades older
  // books. TPathRec::Select passes false for both.
  if (!Acceptable(FContext, name, true, true)) return false;
  return StoreDataFolder(FContext, name);
}

TPathRec::TPathRec(TFolderContext context) : FContext(std::move(context)) {}
// Defined here because the header only forward-declares TKORVALTable, and unique_ptr needs the
// complete type to delete it.
TPathRec::~TPathRec() = default;

void TPathRec::FormActivate() {
  TFolderSchema schema(FContext.Program, TSchemaFolder::Program);
  schema.CreateIfMissing(schema.Definition("PathRec"));
  FTable = ProgramTable(FContext, "PathRec");
  FTable->Open();
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    // Compares resolved folders, so a row written relatively or with ".." still matches. Returning
    // leaves the cursor on that row.
    if (SameFolder(FTable->FieldByName("データパス名")->AsString(), FContext.State.DataPathName,
                   FContext.State.ProgPathName)) {
      return;
    }
  }
  FTable->Last();
}

void TPathRec::Add() {
  FTable->Last();
  // Numbering continues from the last row, or starts at 1 in an empty table. Rows are not
  // renumbered after a deletion: with 1 and 3 left, the next is 4.
  const int32_t last = FTable->IsEmpty() ? 0 : FTable->FieldByName("No")->AsInteger();
  FTable->Append();
  FTable->FieldByName("No")->SetAsInteger(last + 1);
  FTable->Post();
}

void TPathRec::Delete() {
  if (FTable->IsEmpty()) return;
  if (FContext.Sink.Show(DeleteQuestion, "", fw::TMsgKind::Warning,
                         {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) ==
      fw::TMsgButton::Yes) {
    // Removes the list entry only; the folder on disk stays.
    FTable->Delete();
  }
}

bool TPathRec::Select() {
  if (FTable->IsEmpty()) return false;
  const std::string text = FTable->FieldByName("データパス名")->AsString();
  if (text.empty()) return false;
  const std::string name = WithTrailingSlash(text);
  if (!Acceptable(FContext, name, false, false)) return false;
  return StoreDataFolder(FContext, name);
}

void TPathRec::FormClose() {
  if (FTable == nullptr) return;
  // Pending grid edits are kept.
  const fw::TDataSetState state = FTable->State();
  // Post must come before Close, while the edited row is still open.
  if (state == fw::TDataSetState::dsEdit || state == fw::TDataSetState::dsInsert) FTable->Post();
  FTable->Close();
  // Makes a second FormClose a no-op. Table() must not be used again until FormActivate has
  // reopened the list.
  FTable.reset();
}

}  // namespace app
