#include "engine/cursor/transfer/cached_updates.h"
#include "engine/cursor/core/data_cursor.h"

#include <map>
#include <memory>
#include <vector>

#include "engine/cursor/core/cached_updates_slot.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/support/text_utils.h"

namespace korval {
namespace {

// The in-memory database's path for caches, apart from every folder on disk.
constexpr std::string_view CACHE_DATABASE_PATH = "Temp";

// The private session, its in-memory database and the cache cursor, freed in
// reverse: the cursor closes deleting its temporary table.
class TCacheData final : public TCachedUpdatesData {
public:
  explicit TCacheData(TDataEngine& engine) : FEngine(engine) { engine.StartDataSession(FSession); }
  ~TCacheData() override {
    if (Cursor != nullptr) {
      try {
        Cursor->CloseCursor(true);
      } catch (...) {
        // The in-memory table goes with the database at the latest.
      }
    }
    Cursor.reset();
    Directory.reset();
    Database.reset();
    FEngine.CloseDataSession(FSession);
  }
  TCacheData(const TCacheData&) = delete;
  TCacheData& operator=(const TCacheData&) = delete;

  TDataSession& Session() const noexcept { return *FSession; }

  // The trees of the cache's expression fields (a live result's computed
  // columns renumbered for the cache table), freed after the cursor.
  std::vector<TExpTreePtr> Expressions;
  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;
  std::unique_ptr<TDataCursor> Cursor;

private:
  TDataEngine& FEngine;
  TDataSession* FSession = nullptr;
};

// Whether the cursor shows a view of its own (a live result's columns)
// rather than its table's fields as they are.
bool HasFieldView(const TDataCursor& cursor) {
  const std::span<const TFieldDefinition> shown = cursor.Fields().All();
  const std::span<const TFieldDefinition> table = cursor.DataTable()->Fields();
  if (shown.size() != table.size()) return true;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].ExpressionField || shown[i].Offset != table[i].Offset ||
        shown[i].FieldName != table[i].FieldName)
      return true;
  }
  return false;
}

// The cursor's field view moved onto the cache table. The cache leaves the
// hidden fields out and numbers the others by position, so both the record
// offsets and the field numbers move: a plain column takes the offset of
// the cache field that stands for its table field (found by its offset in
// the table's record) and its number, an expression column a copy of its
// tree whose column references carry the cache's numbers. Names, positions
// and origin texts stay, so the stream between the two matches column by
// column.
void MapCacheFields(TDataCursor& cursor, TCacheData& cache) {
  TDataCursor& cached = *cache.Cursor;
  const std::span<const TFieldDefinition> table = cursor.DataTable()->Fields();
  std::map<uint16_t, uint16_t> numbers;   // table position -> cache position
  std::map<uint16_t, uint16_t> byOffset;  // table offset -> cache position
  uint16_t kept = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].Hidden) continue;
    numbers[static_cast<uint16_t>(i + 1)] = ++kept;
    byOffset[table[i].Offset] = kept;
  }
  const auto missing = [&](const AnsiString& name) {
    RaiseError(KORVAL_OUTOFRANGE, TErrorNames()
                                      .Database(cursor.Naming().GetProperDataDirectoryName())
                                      .Table(cursor.TableName())
                                      .Field(name));
  };
  std::vector<TFieldDefinition> view;
  for (const TFieldDefinition& shown : cursor.Fields().All()) {
    TFieldDefinition field = shown;
    if (shown.ExpressionField) {
      if (shown.ExpressionTokens != nullptr) {
        TExpTreePtr tree(CopyExpressionTree(shown.ExpressionTokens));
        VisitExpressionTree(tree.get(), [&](TExpToken& token) {
          // The copy reads the cache's record by field number only; it
          // names no table of the statement, which may be gone first.
          token.SetDataSource(nullptr);
          if (token.TokenType() != etFIELD) return;
          const uint16_t number = token.FieldNumber();
          if (number == 0 || number == RECORDID_FIELD || number == RECORDHASH_FIELD) return;
          const auto found = numbers.find(number);
          if (found == numbers.end()) missing(token.FieldName());
          token.SetFieldNumber(found->second);
        });
        field.ExpressionTokens = tree.get();
        cache.Expressions.push_back(std::move(tree));
      }
    } else {
      const auto found = byOffset.find(shown.Offset);
      if (found == byOffset.end()) missing(shown.FieldName);
      // OriginFieldNum names the table field behind a column (look-ups by
      // name go through it).
      field.Offset = cached.Definitions().GetPhysicalFieldDefinition(found->second).Offset;
      field.OriginFieldNum = found->second;
    }
    view.push_back(std::move(field));
  }
  cached.Definitions().SetFieldMapping(view);
}

std::unique_ptr<TCacheData> CreateCache(TDataCursor& cursor) {
  TDataDirectory& source = StorageDatabaseOf(cursor);
  auto cache = std::make_unique<TCacheData>(source.DataEngine());
  cache->Database = std::make_unique<TDataDirectory>(
      cache->Session(), "Memory", AnsiString(CACHE_DATABASE_PATH), SharedDirectoryTables());
  // The table keeps its files between its creation and its open ("Memory"
  // drops them at the last close).
  cache->Database->SetKeepTablesOpen(true);
  cache->Directory = std::make_unique<TStorageDirectory>(*cache->Database);
  cache->Cursor = std::make_unique<TDataCursor>(*cache->Directory);
  TDataCursor& cached = *cache->Cursor;
  cached.Naming().SetTableName(TableNameFromFileName(
      cache->Database->GetTempDataTableName(), source.DataEngine().Settings().DataTempExtension));
  cached.Naming().SetErrorTableName(cursor.Naming().GetProperTableName());
  TCursorMode& mode = cached.Mode();
  mode.Exclusive = true;
  CreateTable(cached, CopiedTableDefinition(GetTableDefinition(cursor), true), false, false);
  // Temporary only once created: its close deletes it.
  mode.CachedUpdates = true;
  mode.Temporary = true;
  cached.Writer().SetSuppressTriggers(true);
  cached.OpenCursor();
  cached.Indexes().SetIndexName(cursor.Indexes().IndexName());
  if (HasFieldView(cursor)) MapCacheFields(cursor, *cache);
  return cache;
}

TDataCursor* CacheCursorOf(const TDataCursor& cursor) {
  auto* cache = static_cast<TCacheData*>(cursor.CachedUpdates().CacheData());
  return cache != nullptr ? cache->Cursor.get() : nullptr;
}

}  // namespace

TDataCursor& GetCachedUpdatesCursor(TDataCursor& cursor, const TStreamOptions& options) {
  if (CacheCursorOf(cursor) == nullptr) cursor.CachedUpdates().SetCacheData(CreateCache(cursor));
  try {
    PopulateCachedUpdates(cursor, options);
  } catch (...) {
    cursor.CachedUpdates().FreeCachedUpdatesCursor();
    throw;
  }
  return *CacheCursorOf(cursor);
}

void PopulateCachedUpdates(TDataCursor& cursor, const TStreamOptions& options) {
  TDataCursor* cache = CacheCursorOf(cursor);
  if (cache == nullptr) return;
  // Appended with their record numbers kept, the copies are the cache's
  // unchanged records (status 0).
  const std::vector<uint8_t> stream = SaveToStream(cursor, STREAM_MODE_RECORDS, options);
  EmptyTable(*cache);
  LoadFromStream(*cache, stream, STREAM_MODE_RECORDS, options);
  cache->Counters().SetLastAutoIncID(cursor.Counters().GetLastAutoIncID());
  cache->Changes().ForceRefresh();
}

}  // namespace korval
