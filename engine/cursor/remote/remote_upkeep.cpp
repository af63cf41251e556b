#include "engine/cursor/remote/remote_upkeep.h"

#include <array>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/table_definition.h"
#include "engine/cursor/core/transfer_options.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/remote/cursor_remote_codec.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {
namespace {

// Servers before this version take no copy-data flag (they always copy).
constexpr int64_t CopyDataVersion = 43500;

void PackIndexDefinition(TRemoteRequest& request, const TIndexDefinition& definition) {
  std::array<uint8_t, INDEX_DEFINITION_SIZE> bytes{};
  EncodeIndexDefinition(definition, bytes);
  PackBytes(request, bytes);
}

void PackTableDefinition(TRemoteRequest& request, const TTableDefinition& d) {
  request.PackInteger(d.LocaleID);
  request.PackInteger(d.UserMajorVersion);
  request.PackInteger(d.UserMinorVersion);
  request.PackBoolean(d.Encrypted);
  request.PackString(d.Password);
  request.PackString(d.Description);
  // The sizes as a local creation takes them.
  request.PackInteger(RoundUpToEight(d.IndexPageSize));
  request.PackInteger(RoundUpToEight(d.BlobBlockSize));
  request.PackInteger(d.LastAutoIncID);
  request.PackInteger(static_cast<int32_t>(d.Fields.size()));
  std::array<uint8_t, FIELD_DEFINITION_SIZE> field{};
  for (const TFieldDefinition& f : d.Fields) {
    EncodeFieldDefinition(f, field);
    PackBytes(request, field);
  }
  request.PackInteger(d.IndexCount);
  for (uint8_t pos = 0; pos <= d.IndexCount; ++pos) PackIndexDefinition(request, d.Indexes[pos]);
  PackIndexDefinition(request, d.Indexes[FULLTEXT_INDEX_POS]);
  request.PackBoolean(d.StopWords.has_value());
  if (d.StopWords) {
    request.PackInteger(static_cast<int32_t>(d.StopWords->size()));
    for (const AnsiString& word : *d.StopWords) request.PackString(word);
  }
  request.PackString(CharSetToString(d.SpaceChars));
  request.PackString(CharSetToString(d.IncludeChars));
}

// A request whose reply carries nothing the caller reads.
template <class TPack>
void TableRequest(TRemoteCursor& cursor, uint16_t requestCode, TPack pack, bool needsOpen = false) {
  if (needsOpen) cursor.CheckTwinOpen();
  TRemoteRequest request(cursor.RemoteChannel(), requestCode);
  cursor.BeginTableRequest(request, true);
  pack(request);
  request.Exchange();
}

// An index request of the open twin; the reply describes the table anew.
template <class TPack>
void IndexRequest(TRemoteCursor& cursor, uint16_t requestCode, TPack pack) {
  cursor.CheckTwinOpen();
  TRemoteRequest request(cursor.RemoteChannel(), requestCode);
  cursor.BeginTableRequest(request, false);
  pack(request);
  request.Exchange();
  cursor.TakeChangedTableInfo(request.Channel());
}

// Whether the cursor has a callback for the server's progress events (plain
// or stepped), its log lines, its data-lost questions.
bool WantsProgress(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.Progress.Function != nullptr || callbacks.SteppedProgress.Function != nullptr;
}
bool WantsLog(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.Log.Function != nullptr;
}
bool WantsDataLost(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.DataLost.Function != nullptr;
}

class TRemoteCursorUpkeep final : public TCursorUpkeep {
public:
  explicit TRemoteCursorUpkeep(TRemoteCursor& cursor) noexcept : FCursor(cursor) {}

  void CreateTable(TTableDefinition& definition, bool leaveOpen, bool overwrite) override {
    TableRequest(FCursor, REQUEST_CREATETABLE, [&](TRemoteRequest& request) {
      PackTableDefinition(request, definition);
      request.PackBoolean(overwrite);
    });
    // The server made the table; the cursor opens it as any other.
    if (leaveOpen) FCursor.OpenCursor();
  }

  void AlterTable(TTableDefinition& definition, bool suppressBackups) override {
    const TCursorCallbacks& callbacks = FCursor.Callbacks();
    TableRequest(FCursor, REQUEST_ALTERTABLE, [&](TRemoteRequest& request) {
      PackTableDefinition(request, definition);
      request.PackBoolean(suppressBackups);
      request.PackBoolean(WantsProgress(callbacks));
      request.PackBoolean(WantsDataLost(callbacks));
    });
  }

  // The server's twin stands before the first record afterwards; the
  // full-text parameters stay the server's.
  void EmptyTable(const TTextIndexParams*) override {
    FCursor.CheckTwinOpen();
    TRemoteRequest request(FCursor.RemoteChannel(), REQUEST_EMPTYTABLE);
    FCursor.BeginTableRequest(request, true);
    request.Exchange();
    FCursor.TakeCursorInfo(request.Channel());
    // The twin dropped its range with the records, as a local cursor does.
    FCursor.Ranges().ClearRange();
  }

  void DeleteTable() override {
    TableRequest(FCursor, REQUEST_DELETETABLE, [](TRemoteRequest&) {});
  }

  void RenameTable(std::string_view newTableName) override {
    TableRequest(FCursor, REQUEST_RENAMETABLE,
                 [&](TRemoteRequest& request) { request.PackString(newTableName); });
  }

  int32_t OptimizeTable(std::string_view optimizeIndexName, bool suppressBackups) override {
    TRemoteRequest request(FCursor.RemoteChannel(), REQUEST_OPTIMIZETABLE);
    FCursor.BeginTableRequest(request, true);
    request.PackString(optimizeIndexName);
    request.PackBoolean(suppressBackups);
    request.PackBoolean(WantsProgress(FCursor.Callbacks()));
    request.Exchange();
    return UnpackCount(request.Channel());
  }

  void CopyTable(std::string_view newDataDirectoryName, std::string_view newTableName,
                 bool copyIndexes, bool copyData) override {
    TableRequest(
        FCursor, REQUEST_COPYTABLE,
        [&](TRemoteRequest& request) {
          request.PackString(newDataDirectoryName);
          request.PackString(newTableName);
          request.PackBoolean(copyIndexes);
          request.PackBoolean(WantsProgress(FCursor.Callbacks()));
          if (request.Channel().PeerVersion() >= CopyDataVersion) request.PackBoolean(copyData);
        },
        true);
  }

  // A remote table's parameters are the server's.
  TTextIndexParams TextIndexParams() override { return FCursor.RemoteTextIndexParams(); }

  void AddIndex(TIndexDefinition& definition, bool suppressKeyViolation, bool primary) override {
    const TCursorCallbacks& callbacks = FCursor.Callbacks();
    IndexRequest(FCursor, primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
                 [&](TRemoteRequest& request) {
                   PackIndexDefinition(request, definition);
                   request.PackBoolean(suppressKeyViolation);
                   request.PackBoolean(WantsProgress(callbacks));
                   request.PackBoolean(WantsDataLost(callbacks));
                 });
    // The definition as the server completed it (key size, key field count).
    const TCursorTable& table = *FCursor.DataTable();
    if (primary) {
      definition = table.GetIndexDefinition(PRIMARY_INDEX_POS);
      return;
    }
    for (uint8_t pos = 1; pos <= table.IndexCount(); ++pos) {
      if (!SameIndexName(table.GetIndexDefinition(pos).IndexName, definition.IndexName)) continue;
      definition = table.GetIndexDefinition(pos);
      return;
    }
  }

  void DeleteIndex(std::string_view deleteIndexName) override {
    IndexRequest(FCursor, REQUEST_DELETEINDEX,
                 [&](TRemoteRequest& request) { request.PackString(deleteIndexName); });
    FCursor.Ranges().ClearRange();  // as the twin did
  }

  void DeleteAllIndexes() override {
    IndexRequest(FCursor, REQUEST_DELETEALLINDEXES, [](TRemoteRequest&) {});
    FCursor.Ranges().ClearRange();  // as the twin did
  }

  // The table is checked by the server (490), which relays progress and
  // log lines where the cursor has callbacks for them. Recovering deleted
  // records has no place in the request: refused rather than left undone.
  bool CheckTable(bool repair, const TRepairOptions& options) override {
    if (options.RecoverDeletedRecords) RaiseError(KORVAL_REMOTEINVREQUEST);
    const TCursorCallbacks& callbacks = FCursor.Callbacks();
    return FCursor.RemoteRepairTable({.VerifyOnly = !repair,
                                      .FixBlobSignatures = options.FixBlobSignatures,
                                      .SendProgress = WantsProgress(callbacks),
                                      .SendLog = WantsLog(callbacks),
                                      .ForceIndexRebuild = options.ForceIndexRebuild});
  }

  // The table is upgraded by the server (500), which relays progress and
  // log lines where the cursor has callbacks for them.
  void UpgradeTable() override {
    const TCursorCallbacks& callbacks = FCursor.Callbacks();
    FCursor.RemoteUpgradeTable(WantsProgress(callbacks), WantsLog(callbacks));
  }

private:
  TRemoteCursor& FCursor;
};

// The cache errors a server meets while it applies a stream of changes
// (callback type 8, after the cursor's ID): record number (4), the record,
// the old record, the error code (2) and message, the operation (1),
// retrying (1). The answer: the response (1) and the record as the callback
// left it for a retry.
class TRemoteCacheErrors final : public TRemoteCallbackHandler {
public:
  TRemoteCacheErrors(TDataCursor& cursor, const TCursorCallback<pCacheErrorCallback>& callback)
      : FCursor(cursor), FCallback(callback) {}

  TServed ServeCallback(uint16_t callbackType, TRemoteChannel& channel,
                        std::vector<std::vector<uint8_t>>& answer) override {
    if (callbackType != CALLBACK_CACHEERROR) return TServed::Unknown;
    const size_t size = FCursor.RecordSize();
    const int32_t number = UnpackInteger(channel);
    const std::span<const uint8_t> record = UnpackItem(channel, size);
    std::vector<uint8_t> newRecord(record.begin(), record.end());
    const std::span<const uint8_t> oldItem = UnpackItem(channel, size);
    std::vector<uint8_t> oldRecord(oldItem.begin(), oldItem.end());
    TErrorContext context;
    context.ErrorNumber = DecodeFixed16(UnpackItem(channel, 2).data());
    context.Names.Message = channel.UnpackString();
    context.Names.TableName = FCursor.TableName();
    const uint8_t operation = UnpackItem(channel, 1)[0];
    const bool retrying = UnpackBoolean(channel);
    if (operation > CACHE_OPERATION_DELETE) RaiseError(KORVAL_UNCOMPRESS);
    const EKORVALEngineError error(context.ErrorNumber, context);
    uint8_t response = CACHE_RESPONSE_FAIL;
    if (FCallback.Function != nullptr)
      FCallback.Function(FCallback.ClientData, number, static_cast<uint16_t>(size),
                         newRecord.data(), oldRecord.data(), error, operation, retrying, response);
    answer.push_back({response});
    answer.push_back(std::move(newRecord));
    return TServed::Answered;
  }

private:
  TDataCursor& FCursor;
  const TCursorCallback<pCacheErrorCallback>& FCallback;
};

// The transfers relay the server's progress when the cursor has a (plain)
// progress callback.
bool WantsTransferProgress(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.Progress.Function != nullptr;
}

class TRemoteCursorTransfers final : public TCursorTransfers {
public:
  explicit TRemoteCursorTransfers(TRemoteCursor& cursor) noexcept : FCursor(cursor) {}

  int32_t ExportTable(std::string_view exportToFile, std::span<const TFieldDefinition> fields,
                      const TTextTransferOptions& options) override {
    return Transfer(REQUEST_EXPORTTABLE, exportToFile, fields, options);
  }

  int32_t ImportTable(std::string_view fileToImport, std::span<const TFieldDefinition> fields,
                      const TTextTransferOptions& options) override {
    const int32_t appended = Transfer(REQUEST_IMPORTTABLE, fileToImport, fields, options);
    // The cursor has no tree of its own to refresh: the server's view of
    // the grown table comes back as the cursor state.
    FCursor.Changes().Refresh();
    return appended;
  }

  std::vector<uint8_t> SaveToStream(uint8_t mode, const TStreamOptions&) override {
    return FCursor.RemoteSaveToStream(mode, WantsTransferProgress(FCursor.Callbacks()));
  }

  void LoadFromStream(std::span<const uint8_t> source, uint8_t mode,
                      const TStreamOptions& options) override {
    // Cache errors go to the callback of this load, while it runs.
    TRemoteCacheErrors errors(FCursor, options.CacheError);
    FCursor.SetMoreCallbacks(&errors);
    struct TForget {
      TRemoteCursor& Cursor;
      ~TForget() { Cursor.SetMoreCallbacks(nullptr); }
    } forget{FCursor};
    FCursor.RemoteLoadFromStream(
        source, mode, WantsTransferProgress(FCursor.Callbacks()),
        mode == STREAM_MODE_CACHED && options.CacheError.Function != nullptr);
    // The cursor has no tree of its own to refresh: the server's view of
    // the changed table comes back as the cursor state.
    if (mode != STREAM_MODE_RECORDS) FCursor.Changes().Refresh();
  }

private:
  int32_t Transfer(uint16_t requestCode, std::string_view fileName,
                   std::span<const TFieldDefinition> fields, const TTextTransferOptions& options) {
    return FCursor.RemoteTransferTable(requestCode, fileName, options.Delimiter, fields,
                                       options.DateFormat, options.TimeFormat, options.DecSeparator,
                                       options.Headers, WantsTransferProgress(FCursor.Callbacks()));
  }

  TRemoteCursor& FCursor;
};

}  // namespace

std::unique_ptr<TCursorUpkeep> MakeRemoteUpkeep(TRemoteCursor& cursor) {
  return std::make_unique<TRemoteCursorUpkeep>(cursor);
}

std::unique_ptr<TCursorTransfers> MakeRemoteTransfers(TRemoteCursor& cursor) {
  return std::make_unique<TRemoteCursorTransfers>(cursor);
}

}  // namespace korval
