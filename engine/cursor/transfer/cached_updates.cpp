#include "engine/cursor/transfer/cached_updates.h"

#include <memory>
#include <vector>

#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/database/data_directory.h"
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

  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;
  std::unique_ptr<TDataCursor> Cursor;

private:
  TDataEngine& FEngine;
  TDataSession* FSession = nullptr;
};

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
  cached.SetTableName(TableNameFromFileName(cache->Database->GetTempDataTableName(),
                                            source.DataEngine().Settings().DataTempExtension));
  cached.SetErrorTableName(cursor.GetProperTableName());
  TCursorMode& mode = cached.Mode();
  mode.Exclusive = true;
  CreateTable(cached, CopiedTableDefinition(GetTableDefinition(cursor), true), false, false);
  // Temporary only once created: its close deletes it.
  mode.CachedUpdates = true;
  mode.Temporary = true;
  cached.Writer().SetSuppressTriggers(true);
  cached.OpenCursor();
  cached.SetIndexName(cursor.IndexName());
  return cache;
}

TDataCursor* CacheCursorOf(const TDataCursor& cursor) {
  auto* cache = static_cast<TCacheData*>(cursor.CacheData());
  return cache != nullptr ? cache->Cursor.get() : nullptr;
}

}  // namespace

TDataCursor& GetCachedUpdatesCursor(TDataCursor& cursor, const TStreamOptions& options) {
  if (CacheCursorOf(cursor) == nullptr) cursor.SetCacheData(CreateCache(cursor));
  try {
    PopulateCachedUpdates(cursor, options);
  } catch (...) {
    cursor.FreeCachedUpdatesCursor();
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
  cache->ForceRefresh();
}

}  // namespace korval
