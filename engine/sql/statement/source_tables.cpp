#include "engine/sql/statement/source_tables.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/sql_elements.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

TSourceTableName NameSourceTable(std::string_view written, std::string_view dataExtension) {
  const AnsiString value = SlashesToBackslashes(written);
  TSourceTableName name;
  name.TableName = TableNameFromFileName(value, dataExtension);
  if (HasPathDelimiters(value)) {
    const AnsiString fileName = ExtractFileNameAnsi(value);
    const AnsiString path = value.substr(0, value.size() - fileName.size());
    name.DirectoryName =
        IsMemoryDatabaseName(path) ? AnsiString("Memory") : StripTrailingBackslashes(path);
  }
  return name;
}

TDatabaseUse::TDatabaseUse() = default;

TDatabaseUse::~TDatabaseUse() {
  FView.reset();
  if (FSession != nullptr && FDatabase != nullptr) FSession->CloseDataDirectory(FDatabase);
}

TCursorDirectory& TDatabaseUse::Open(TCursorDirectory& own, const AnsiString& directoryName) {
  FDirectoryName = directoryName;
  if (directoryName.empty()) {
    FDirectory = &own;
    return own;
  }
  auto refuse = [&](const AnsiString& why) {
    RaiseError(
        KORVAL_SQLEXEC,
        TErrorNames().Database(directoryName).Text("The database " + directoryName + " " + why));
  };
  TDataDirectory* statementDatabase = own.HookDataDirectory();
  // Only a database of a session reaches other databases.
  if (statementDatabase == nullptr) refuse("cannot be opened from this statement");
  TDataSession& session = statementDatabase->DataSession();
  const bool memory = directoryName == "Memory";
  AnsiString path = memory ? AnsiString() : directoryName + "\\";
  if (memory) session.DoGetPath(directoryName, path);
  FDatabase = session.OpenDataDirectory(
      memory ? directoryName : AnsiString(), path,
      {.KeepSharedTablesOpen = statementDatabase->KeepTablesOpen(), .CompareNames = memory});
  FSession = &session;
  auto* database = dynamic_cast<TDataDirectory*>(FDatabase);
  if (database == nullptr) refuse("is not a local database");
  FView = std::make_unique<TStorageDirectory>(*database);
  FDirectory = FView.get();
  return *FView;
}

namespace {

// Closed source cursors that the statement's own database keeps, through
// the cursor view the statements share, from one statement to the next. A
// cursor taken again opens its table anew, as a cursor closed and opened
// again by its user does; what it spares is its making and freeing, and
// the room of its field list and buffers. Only read-only cursors are kept:
// nobody but the statement ever reached them.
class TSpareSourceCursors final : public TSpareCursors {
public:
  // The most kept: enough for a join with a sub-select.
  static constexpr size_t MOST = 4;
  std::vector<std::unique_ptr<TDataCursor>> Cursors;
};

// A spare cursor of `directory`, the last one kept of table `tableName`
// when there is one (its field list fits best); null when none is kept.
std::unique_ptr<TDataCursor> TakeSpareCursor(TCursorDirectory& directory,
                                             std::string_view tableName) {
  std::unique_ptr<TSpareCursors> kept = directory.TakeSpareCursors();
  auto* spares = dynamic_cast<TSpareSourceCursors*>(kept.get());
  if (spares == nullptr || spares->Cursors.empty()) {
    directory.KeepSpareCursors(std::move(kept));
    return nullptr;
  }
  auto& cursors = spares->Cursors;
  auto found = std::find_if(cursors.rbegin(), cursors.rend(),
                            [&](const auto& cursor) { return cursor->TableName() == tableName; });
  auto taken = found != cursors.rend() ? std::prev(found.base()) : std::prev(cursors.end());
  std::unique_ptr<TDataCursor> cursor = std::move(*taken);
  cursors.erase(taken);
  directory.KeepSpareCursors(std::move(kept));
  return cursor;
}

// Closes `cursor` and keeps it as a spare of `directory`, which made it;
// the oldest spare goes when there are too many, and `cursor` itself when
// there is no room to keep it.
void KeepSpareCursor(TCursorDirectory& directory, std::unique_ptr<TDataCursor> cursor) noexcept {
  cursor->Reset();
  std::unique_ptr<TSpareCursors> kept = directory.TakeSpareCursors();
  if (dynamic_cast<TSpareSourceCursors*>(kept.get()) == nullptr) kept.reset();
  try {
    if (kept == nullptr) kept = std::make_unique<TSpareSourceCursors>();
    auto& cursors = static_cast<TSpareSourceCursors&>(*kept).Cursors;
    if (cursors.size() == TSpareSourceCursors::MOST) cursors.erase(cursors.begin());
    cursors.push_back(std::move(cursor));
  } catch (...) {
    // Not kept: the cursor goes below.
  }
  cursor.reset();
  directory.KeepSpareCursors(std::move(kept));
}

}  // namespace

TSourceCursor::TSourceCursor(const TSourceTable& table) : FTable(table) {}

// The text filters before the cursor, the cursor before the database it
// reads.
TSourceCursor::~TSourceCursor() {
  FOwnFilters.reset();
  if (FDataCursor != nullptr && FKeepCursor)
    KeepSpareCursor(*FDatabase.Directory(), std::move(FDataCursor));
  FDataCursor.reset();
}

void TSourceCursor::Open(TCursorDirectory& own, std::string_view dataExtension, bool wantLive) {
  FName = NameSourceTable(FTable.FTableName, dataExtension);
  TCursorDirectory& directory = FDatabase.Open(own, FName.DirectoryName);
  // A live result's cursor is the caller's, and another database's view
  // goes with this object: neither is kept.
  FKeepCursor = !wantLive && FName.DirectoryName.empty();
  if (FKeepCursor) FDataCursor = TakeSpareCursor(directory, FName.TableName);
  if (FDataCursor == nullptr) FDataCursor = std::make_unique<TDataCursor>(directory);
  FDataCursor->Naming().SetTableName(FName.TableName);
  TCursorMode& mode = FDataCursor->Mode();
  mode = TCursorMode{};
  mode.ReadOnly = !wantLive;
  mode.Exclusive = FTable.FExclusive;
  mode.SourceTable = true;
  FDataCursor->OpenCursor();
  FCurRecordBuffer.assign(FDataCursor->RecordSize(), 0);
  FCurrent = FCurRecordBuffer.data();
}

int32_t TSourceCursor::LocaleID() const {
  return FDataCursor && FDataCursor->DataTable() != nullptr ? FDataCursor->DataTable()->LocaleID()
                                                            : 0;
}

namespace {

// The records read one at a time before the blocks start, and the bytes a
// block grows to at most.
constexpr int32_t SINGLE_RECORDS = 16;
constexpr size_t MAX_BLOCK_BYTES = 64 * 1024;

}  // namespace

bool TSourceCursor::FirstRecord() {
  FSingleReads = FBlockSlots = FBlockCount = FBlockNext = 0;
  FBlockLast = false;
  // The first read, a single one, starts from the order's beginning.
  FFromBegin = true;
  return ReadNextVisible();
}

bool TSourceCursor::NextRecord() { return ReadNextVisible(); }

bool TSourceCursor::ReadNextVisible() {
  FEndOfTable = false;
  for (;;) {
    if (FBlockNext == FBlockCount && !ReadBlock()) {
      FCurrent = FCurRecordBuffer.data();
      FEndOfTable = true;
      return false;
    }
    const uint8_t* record =
        FBlock.data() + static_cast<size_t>(FBlockNext++) * FCurRecordBuffer.size();
    if (record[0] == 0) {
      FCurrent = record;
      return true;
    }
  }
}

bool TSourceCursor::ReadBlock() {
  FBlockCount = FBlockNext = 0;
  if (FBlockLast) return false;
  const size_t recordSize = FCurRecordBuffer.size();
  TCursorNavigation& navigation = FDataCursor->Navigation();
  if (FSingleReads < SINGLE_RECORDS) {
    // A block read reads ahead of its records, even past the end of a key
    // range: a statement that wants a few records (a key looked up) reads
    // them one by one, as many reads as before.
    ++FSingleReads;
    if (FBlock.size() < recordSize) FBlock.resize(recordSize);
    const uint16_t result = std::exchange(FFromBegin, false)
                                ? navigation.GetFirstRecord(FBlock.data())
                                : navigation.GetNextRecord(FBlock.data());
    FBlockLast = result != 0;
    FBlockCount = FBlockLast ? 0 : 1;
    return !FBlockLast;
  }
  // Each block twice the last, up to the bound.
  const auto bookmarkSize = static_cast<size_t>(FDataCursor->Bookmarks().GetBookmarkSize());
  const auto most = static_cast<int32_t>(std::max<size_t>(1, MAX_BLOCK_BYTES / recordSize));
  FBlockSlots = std::min(FBlockSlots == 0 ? SINGLE_RECORDS * 2 : FBlockSlots * 2, most);
  const auto slots = static_cast<size_t>(FBlockSlots);
  if (FBlock.size() < slots * recordSize) FBlock.resize(slots * recordSize);
  if (FBookmarks.size() < slots * bookmarkSize) FBookmarks.resize(slots * bookmarkSize);
  int32_t count = FBlockSlots;
  FBlockLast = navigation.ReadNextRecordBlock(count, FBlock.data(), FBookmarks.data()) != 0;
  FBlockCount = count;
  return count > 0;
}

void TSourceCursor::ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) {
  // The filters' reader puts the value straight into the token's buffer
  // (and reads a BLOB whole), as it does for the table's filters.
  OwnFilters().FieldValues()->ReadFieldValue(recordBuffer != nullptr ? recordBuffer : FCurrent,
                                             token);
}

bool TSourceCursor::LookUpColumn(void* self, TExpToken& token) {
  auto& source = *static_cast<TSourceCursor*>(self);
  if (!token.SourceAlias().empty() &&
      !rtl::SameTextMbcs(token.SourceAlias(), source.FTable.FAliasName))
    return false;
  TDataCursor& cursor = *source.FDataCursor;
  for (const TFieldDefinition& field : cursor.Definitions().PhysicalFields()) {
    if (!rtl::SameTextMbcs(field.FieldName, token.FieldName())) continue;
    token.SetFieldNumber(field.FieldNum);
    token.SetDataType(field.DataType);
    token.SetSubType(field.SubType);
    token.SetDataSize(field.DataSize);
    token.SetDataDecimals(field.DataDecimals);
    token.SetDataSource(&source);
    return true;
  }
  return false;
}

int32_t TSourceCursor::LastAutoIncValue() {
  return FDataCursor ? FDataCursor->Counters().GetLastAutoIncID() : 0;
}

TCursorFilters& TSourceCursor::OwnFilters() {
  if (!FOwnFilters) FOwnFilters = std::make_unique<TCursorFilters>(*FDataCursor);
  return *FOwnFilters;
}

TOptimizeLevel TSourceCursor::ConditionLevel(TExpTreePtr condition) {
  TCursorFilters& filters = OwnFilters();
  const int32_t handle = filters.AddFilter(
      {.NextToken = condition.release(), .FreeTokens = true, .CalculateCosts = true});
  const TOptimizeLevel level = filters.FindFilter(handle).OptimizeLevel();
  filters.DropFilter(handle);
  return level;
}

bool TSourceCursor::TextSearch(uint16_t fieldNum, const AnsiString& fieldName,
                               std::string_view searchWords, std::string_view valueWords) {
  return OwnFilters().DataSource().TextSearch(fieldNum, fieldName, searchWords, valueWords);
}

uint32_t TSourceCursor::TextOccurs(uint16_t fieldNum, const AnsiString& fieldName,
                                   std::string_view searchWords, std::string_view valueWords) {
  return OwnFilters().DataSource().TextOccurs(fieldNum, fieldName, searchWords, valueWords);
}

TExtraTable::TExtraTable(TDataQuery* owner, const AnsiString& name)
    : FTable(std::make_unique<TSourceTable>(owner)) {
  FTable->FTableName = name;
}

// The cursor before the parse element it names.
TExtraTable::~TExtraTable() { FSource.reset(); }

void TExtraTable::Open(TCursorDirectory& own, std::string_view dataExtension) {
  FSource.reset();
  auto source = std::make_unique<TSourceCursor>(*FTable);
  source->Open(own, dataExtension, false);
  FSource = std::move(source);
}

bool TExtraTable::IsOpen() const noexcept { return FSource != nullptr; }

void TExtraTable::Refresh() {
  if (FSource) FSource->Cursor().Changes().Refresh();
}

AnsiString TExtraTable::TableName() const {
  return FSource ? FSource->Name().TableName : FTable->FTableName;
}

int32_t TExtraTable::LastAutoIncValue() { return FSource ? FSource->LastAutoIncValue() : 0; }

void CheckExtraTables(const TQueryStatement& statement, const TDataQuery& query) {
  const auto check = [&](const TExpToken& node) {
    if (node.TokenType() != etFUNC ||
        (node.TokenOperator() != eoLASTAUTOINC && node.TokenOperator() != eoIDENTCURRENT))
      return;
    auto* table = dynamic_cast<TExtraTable*>(node.DataSource());
    if (table == nullptr || !table->IsOpen())
      statement.ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Refresh();
  };
  const auto visit = [&](const TExpToken* tree) { VisitExpressionTree(tree, check); };
  for (const auto& field : query.FResultFields) visit(field->FExpressionTokens.get());
  for (const auto& value : query.FUpdateValues) visit(value->FExpressionTokens.get());
  for (const auto& join : query.FJoinExpressions) visit(join->FExpressionTokens.get());
  visit(query.FWhereExpressionTokens.get());
  visit(query.FHavingExpressionTokens.get());
}

}  // namespace korval
