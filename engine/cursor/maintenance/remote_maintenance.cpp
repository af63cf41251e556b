/*
 * Turns maintenance calls on a remote cursor into server requests: the inputs are packed item by
 * item, exchanged for a reply, and what the reply brings goes into the cursor or back to the
 * caller. Two templates carry the common sequence: TableRequest for calls whose reply holds
 * nothing to read, IndexRequest for those whose reply replaces the cursor's view of its table.
 * Emptying and optimising run the same steps by hand because they read other replies. Items have
 * no labels, so the order of the Pack calls is itself the protocol.
 */
#include "engine/cursor/maintenance/remote_maintenance.h"
#include "engine/cursor/remote/remote_cursor.h"

#include <array>

#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/remote/cursor_remote_codec.h"
#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {
namespace {

// Servers before this version take no copy-data flag (they always copy).
constexpr int64_t CopyDataVersion = 43500;

// The definition travels as one block of fixed size, encoded into a buffer that starts zeroed so
// that no leftover stack bytes can go out.
void PackIndexDefinition(TRemoteRequest& request, const TIndexDefinition& definition) {
  std::array<uint8_t, INDEX_DEFINITION_SIZE> bytes{};
  EncodeIndexDefinition(definition, bytes);
  PackBytes(request, bytes);
}

// Shared by creating and altering, which both append their own flags after it; an item added or
// moved here shifts everything behind it in both requests.
void PackTableDefinition(TRemoteRequest& request, const TTableDefinition& d) {
  request.PackInteger(d.LocaleID);
  request.PackInteger(d.UserMajorVersion);
  request.PackInteger(d.UserMinorVersion);
  request.PackBoolean(d.Encrypted);
  request.PackString(d.Password);
  request.PackString(d.Description);
  // The sizes as a local creation takes them.
  request.PackInteger(RoundUpToEight(d.IndexPageSize));
  // For example, a block size of 130 goes out as 136 and a page size of 1001 as 1008; the caller's
  // definition keeps its own numbers.
  request.PackInteger(RoundUpToEight(d.BlobBlockSize));
  request.PackInteger(d.LastAutoIncID);
  request.PackInteger(static_cast<int32_t>(d.Fields.size()));
  std::array<uint8_t, FIELD_DEFINITION_SIZE> field{};
  for (const TFieldDefinition& f : d.Fields) {
    EncodeFieldDefinition(f, field);
    PackBytes(request, field);
  }
  request.PackInteger(d.IndexCount);
  // The bound is inclusive because IndexCount leaves out position 0, the primary index: a count of
  // 1 sends positions 0 and 1, and the full-text definition follows as a third block.
  for (uint8_t pos = 0; pos <= d.IndexCount; ++pos) PackIndexDefinition(request, d.Indexes[pos]);
  PackIndexDefinition(request, d.Indexes[FULLTEXT_INDEX_POS]);
  // The flag keeps "no list given" apart from an empty list: the first sends only false, the
  // second true and a count of 0.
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
  // Checked before the request is built, so a closed cursor raises its error with nothing sent.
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
  // Reached only when the exchange succeeded: a refusal raises out of Exchange, and the cursor
  // keeps its table description, order and position.
  cursor.TakeChangedTableInfo(request.Channel());
}

}  // namespace

// One flag stands for both kinds of progress callback, so either is enough to ask for the events.
bool WantsProgress(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.Progress.Function != nullptr || callbacks.SteppedProgress.Function != nullptr;
}
bool WantsLog(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.Log.Function != nullptr;
}
bool WantsDataLost(const TCursorCallbacks& callbacks) noexcept {
  return callbacks.DataLost.Function != nullptr;
}

void RemoteCreateTable(TRemoteCursor& cursor, const TTableDefinition& definition, bool overwrite) {
  TableRequest(cursor, REQUEST_CREATETABLE, [&](TRemoteRequest& request) {
    PackTableDefinition(request, definition);
    request.PackBoolean(overwrite);
  });
}

void RemoteAlterTable(TRemoteCursor& cursor, const TTableDefinition& definition,
                      bool suppressBackups) {
  const TCursorCallbacks& callbacks = cursor.Callbacks();
  TableRequest(cursor, REQUEST_ALTERTABLE, [&](TRemoteRequest& request) {
    PackTableDefinition(request, definition);
    request.PackBoolean(suppressBackups);
    request.PackBoolean(WantsProgress(callbacks));
    request.PackBoolean(WantsDataLost(callbacks));
  });
}

void RemoteEmptyTable(TRemoteCursor& cursor) {
  cursor.CheckTwinOpen();
  TRemoteRequest request(cursor.RemoteChannel(), REQUEST_EMPTYTABLE);
  cursor.BeginTableRequest(request, true);
  request.Exchange();
  // The reply has to be read off the channel here, which is why this call does not go through
  // TableRequest.
  cursor.TakeCursorInfo(request.Channel());
  // The twin dropped its range with the records, as a local cursor does.
  cursor.Ranges().ClearRange();
}

void RemoteDeleteTable(TRemoteCursor& cursor) {
  TableRequest(cursor, REQUEST_DELETETABLE, [](TRemoteRequest&) {});
}

void RemoteRenameTable(TRemoteCursor& cursor, std::string_view newTableName) {
  TableRequest(cursor, REQUEST_RENAMETABLE,
               [&](TRemoteRequest& request) { request.PackString(newTableName); });
}

int32_t RemoteOptimizeTable(TRemoteCursor& cursor, std::string_view optimizeIndexName,
                            bool suppressBackups) {
  TRemoteRequest request(cursor.RemoteChannel(), REQUEST_OPTIMIZETABLE);
  cursor.BeginTableRequest(request, true);
  request.PackString(optimizeIndexName);
  request.PackBoolean(suppressBackups);
  request.PackBoolean(WantsProgress(cursor.Callbacks()));
  request.Exchange();
  // A reply without a count, or with a negative one, raises an error instead of returning a
  // number.
  return UnpackCount(request.Channel());
}

void RemoteCopyTable(TRemoteCursor& cursor, std::string_view newDataDirectoryName,
                     std::string_view newTableName, bool copyIndexes, bool copyData) {
  TableRequest(
      cursor, REQUEST_COPYTABLE,
      [&](TRemoteRequest& request) {
        request.PackString(newDataDirectoryName);
        request.PackString(newTableName);
        request.PackBoolean(copyIndexes);
        request.PackBoolean(WantsProgress(cursor.Callbacks()));
        // Being the last item, the flag can be left out without shifting the others: a 43400
        // server gets a request ending with the progress flag, and copies the data even when
        // copyData is false.
        if (request.Channel().PeerVersion() >= CopyDataVersion) request.PackBoolean(copyData);
      },
      true);
}

// `definition` is both input and output: it is packed as the caller filled it, then overwritten
// from the table description that IndexRequest has just taken from the reply.
void RemoteAddIndex(TRemoteCursor& cursor, TIndexDefinition& definition, bool suppressKeyViolation,
                    bool primary) {
  const TCursorCallbacks& callbacks = cursor.Callbacks();
  IndexRequest(cursor, primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
               [&](TRemoteRequest& request) {
                 PackIndexDefinition(request, definition);
                 request.PackBoolean(suppressKeyViolation);
                 request.PackBoolean(WantsProgress(callbacks));
                 request.PackBoolean(WantsDataLost(callbacks));
               });
  // The definition as the server completed it (key size, key field count).
  const TCursorTable& table = *cursor.DataTable();
  // The primary index has a fixed position and needs no search; a secondary one is found by name,
  // as the request does not say which position it gets.
  if (primary) {
    definition = table.GetIndexDefinition(PRIMARY_INDEX_POS);
    return;
  }
  // Starts at 1 to pass over the primary index. Should no name match, `definition` stays as the
  // caller gave it.
  for (uint8_t pos = 1; pos <= table.IndexCount(); ++pos) {
    if (!SameIndexName(table.GetIndexDefinition(pos).IndexName, definition.IndexName)) continue;
    definition = table.GetIndexDefinition(pos);
    return;
  }
}

// If the server refuses, the error leaves before ClearRange, so the range stays in effect along
// with the index.
void RemoteDeleteIndex(TRemoteCursor& cursor, std::string_view deleteIndexName) {
  IndexRequest(cursor, REQUEST_DELETEINDEX,
               [&](TRemoteRequest& request) { request.PackString(deleteIndexName); });
  cursor.Ranges().ClearRange();  // as the twin did
}

void RemoteDeleteAllIndexes(TRemoteCursor& cursor) {
  IndexRequest(cursor, REQUEST_DELETEALLINDEXES, [](TRemoteRequest&) {});
  cursor.Ranges().ClearRange();  // as the twin did
}

}  // namespace korval
