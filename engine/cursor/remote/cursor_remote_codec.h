#pragma once
// The wire format of a remote cursor's requests and replies, in the items
// of remote_items.h: integers 4 bytes little-endian, words 2, flags and
// bytes 1 (flags 1 = true), texts without terminator, records and key
// buffers as their raw bytes.
//
// Every cursor request begins with the cursor's prefix:
//   remote ID (4), bookmark (0 … 4106 bytes, as the last reply gave it),
//   BOF (1), EOF (1)
// and every reply that may move the cursor ends with the cursor state:
//   record number in the view (4), physical record number (4), record
//   count of the view (4), the table's counters (last record number (4),
//   last autoincrement value (4), last updated (8), record count (4)),
//   bookmark (0 … 4106), BOF (1), EOF (1)
// A read reply's entry is: result code (2: 0, 8705, 8706 or 8709), the
// record (the cursor's record size, or empty when the result is not 0),
// the cursor state. Next and prior send the records wanted (4) and get a
// count (4, at least 1) of such entries.
//
// Lists of BLOBs (changed ones inside an append or modify, opened ones in a
// clone's reply): a count (4), then per BLOB its server handle (4), its
// engine-allocated flag (1), its size (4) and, when above 0, its bytes.
//
// While the server works on a cursor request it may send callbacks in
// place of the reply (remote_channel.h); from server version 44000 each
// begins with the remote ID (4) of the cursor it is for, which must be
// the requesting cursor's. Items, and the answer where the server waits
// for one (request 780):
//   1 record filter: record number (4), record → passes (1), tested by
//     the cursor's first active callback filter (1 without one)
//   2 progress: percent (2)
//   4 stepped progress: step (text), percent (2)
//   5 log: message (text)
//   6 data lost: cause (1), context (text), continue (1), stop asking (1)
//     → continue (1), stop asking (1)
//   8 cache error (served by the caller of a stream load): record number
//     (4), record, old record, error code (2), message (text), operation
//     (1), retrying (1) → response (1), the record as the callback left it
//
// Filters: 720 adds an expression filter (the packed tree (one item),
// free tokens (1); reply: the filter's remote ID (4), optimise level (1)),
// 730 a callback filter (reply: its remote ID (4)); 740 drops, 750
// activates, 760 deactivates one filter by its remote ID (4) or all with
// 0 (750's reply begins with the evaluation's seconds (8) from server
// version 40600); 770 asks the optimise level of the filters (reply: the
// level (1)). Each reply ends with the cursor state.
//
// Every item is read with its exact length; a reply that is short, carries
// an item of another length, a result code outside the four, a bookmark
// longer than a key, a negative count or a count that the items do not
// back is the reply error KORVAL_UNCOMPRESS, and nothing of it is taken
// over.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/cursor/remote/cursor_remote_state.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/remote_items.h"

namespace korval {

// A result set's field definition marks an expression field in this byte
// of its 768 (always zero in a data file).
inline constexpr size_t EXPRESSION_FIELD_BYTE = 480;

// Where the items of a reply begin in the receive buffer.
inline constexpr size_t REPLY_HEADER_SIZE = 27;

// A BLOB of a list: the server's handle and its contents.
struct TRemoteBlobItem {
  int32_t Handle = 0;
  bool EngineAllocated = false;
  std::vector<uint8_t> Contents;
};

void PackCursorPrefix(TRemoteRequest& request, int32_t remoteID, const TRemoteCursorInfo& info);
void PackByte(TRemoteRequest& request, uint8_t value);
void PackWord(TRemoteRequest& request, uint16_t value);
void PackBytes(TRemoteRequest& request, std::span<const uint8_t> bytes);
void PackBlobList(TRemoteRequest& request,
                  const std::vector<std::pair<int32_t, TBlobBuffer*>>& blobs);

template <class TItems>
uint16_t UnpackWord(TItems& items) {
  return DecodeFixed16(UnpackItem(items, 2).data());
}

template <class TItems>
uint8_t UnpackByte(TItems& items) {
  return UnpackItem(items, 1)[0];
}

// A record of `recordSize` bytes, or an empty item where `mayBeEmpty`.
template <class TItems>
std::span<const uint8_t> UnpackRecord(TItems& items, size_t recordSize, bool mayBeEmpty) {
  std::span<const uint8_t> item = items.Unpack();
  if (item.size() != recordSize && !(mayBeEmpty && item.empty())) RaiseError(KORVAL_UNCOMPRESS);
  return item;
}

// One of the read results: 0, KORVAL_BOF, KORVAL_EOF or KORVAL_NOCURRREC.
template <class TItems>
uint16_t UnpackReadResult(TItems& items) {
  const uint16_t result = UnpackWord(items);
  if (result != 0 && result != KORVAL_BOF && result != KORVAL_EOF && result != KORVAL_NOCURRREC)
    RaiseError(KORVAL_UNCOMPRESS);
  return result;
}

template <class TItems>
TRemoteCursorReply UnpackCursorReply(TItems& items) {
  TRemoteCursorReply reply;
  reply.Cursor.RecordNumber = UnpackInteger(items);
  reply.Cursor.CurRecordNumber = UnpackInteger(items);
  reply.Cursor.RecordCount = UnpackInteger(items);
  reply.Table = ReadVariableTableInfo(items);
  std::span<const uint8_t> bookmark = items.Unpack();
  if (bookmark.size() > MAX_KEY_BUFFER_SIZE) RaiseError(KORVAL_UNCOMPRESS);
  reply.Cursor.Bookmark.assign(bookmark.begin(), bookmark.end());
  reply.Cursor.AtBOF = UnpackBoolean(items);
  reply.Cursor.AtEOF = UnpackBoolean(items);
  return reply;
}

template <class TItems>
std::vector<TRemoteBlobItem> UnpackBlobList(TItems& items) {
  std::vector<TRemoteBlobItem> blobs;
  for (int32_t count = UnpackCount(items); count > 0; --count) {
    TRemoteBlobItem blob;
    blob.Handle = UnpackInteger(items);
    blob.EngineAllocated = UnpackBoolean(items);
    const int32_t size = UnpackCount(items);
    if (blob.Handle <= 0) RaiseError(KORVAL_UNCOMPRESS);
    if (size > 0) {
      std::span<const uint8_t> bytes = UnpackItem(items, size_t(size));
      blob.Contents.assign(bytes.begin(), bytes.end());
    }
    blobs.push_back(std::move(blob));
  }
  return blobs;
}

}  // namespace korval
