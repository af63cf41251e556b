#pragma once
// A database server for tests of datasets on a remote session: a remote
// channel whose every exchange is served here, in the same process, by a
// real cursor on a local database (the twin a server keeps for each client
// cursor). Requests are read and replies written from the layouts of
// cursor_remote_codec.h, independently of the client's own code, so a
// dataset over a remote cursor meets what a server answers: positions
// re-established from each request's prefix, the cursor state after each
// move, the server's errors with their codes. A request it does not serve
// fails with 10255, so a test sees which one it met.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/transfer/table_stream.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/testing/remote_table_items.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval::testing {

class TCursorServer {
public:
  struct TReply {
    int32_t ResultCode = 0;
    TRemoteItems Items;
  };

  // Serves the cursors of a client database against `database` (a local
  // one, which outlives this object).
  explicit TCursorServer(TDataDirectory& database) : FDirectory(database) {}
  ~TCursorServer() { FCursors.clear(); }
  TCursorServer(const TCursorServer&) = delete;
  TCursorServer& operator=(const TCursorServer&) = delete;

  TReply Serve(uint16_t code, const TRemoteItems& items) {
    TReply reply;
    TReader in{items};
    try {
      // The one database this server serves, always identifier 1 and
      // writable.
      if (code == REQUEST_OPENDATADIR) {
        reply.Items = {IntegerItem(1), ByteItem(0)};
        return reply;
      }
      if (code == REQUEST_CLOSEDATADIR) return reply;
      if (code == REQUEST_CREATECURSOR) {
        in.Int();  // the database's remote ID
        const int32_t id = ++FLastID;
        FCursors[id] = std::make_unique<TDataCursor>(FDirectory);
        reply.Items.push_back(IntegerItem(id));
        return reply;
      }
      if (code == REQUEST_OPENBLOB || code == REQUEST_FREEBLOB) {
        ServeBlob(code, CursorOf(in.Int()), in, reply.Items);
        return reply;
      }
      if (code == REQUEST_FREEALLBLOBS) {
        TDataCursor& cursor = CursorOf(in.Int());
        if (cursor.IsOpen()) cursor.Blobs().FreeAllBlobs(in.Byte() != 0);
        return reply;
      }
      const int32_t id = in.Int();
      TDataCursor& cursor = CursorOf(id);
      const TRemoteItem bookmark = in.Item();
      const bool bof = in.Byte() != 0;
      const bool eof = in.Byte() != 0;
      if (code != REQUEST_OPENCURSOR) Synchronise(cursor, bookmark, bof, eof);
      ServeCursor(code, id, cursor, in, reply.Items);
    } catch (const EKORVALEngineError& e) {
      reply = {e.ErrorCode(), {}};
    }
    return reply;
  }

private:
  // The items of a request, read in turn.
  struct TReader {
    const TRemoteItems& Items;
    size_t Next = 0;
    const TRemoteItem& Item() {
      if (Next >= Items.size()) RaiseError(KORVAL_REMOTEINVREQUEST);
      return Items[Next++];
    }
    int32_t Int() { return static_cast<int32_t>(DecodeFixed32(Sized(4).data())); }
    uint16_t Word() { return DecodeFixed16(Sized(2).data()); }
    uint8_t Byte() { return Sized(1)[0]; }
    std::string Text() {
      const TRemoteItem& item = Item();
      return {item.begin(), item.end()};
    }
    const TRemoteItem& Sized(size_t size) {
      const TRemoteItem& item = Item();
      if (item.size() != size) RaiseError(KORVAL_REMOTEINVREQUEST);
      return item;
    }
  };

  TDataCursor& CursorOf(int32_t id) {
    const auto found = FCursors.find(id);
    if (found == FCursors.end()) RaiseError(KORVAL_REMOTEINVREQUEST);
    return *found->second;
  }

  // The client names where its cursor stands; the twin moves there when it
  // stands elsewhere (another cursor's change, or the client's own move
  // back to a bookmark it kept).
  static void Synchronise(TDataCursor& cursor, const TRemoteItem& bookmark, bool bof, bool eof) {
    if (!cursor.IsOpen()) return;
    if (bof) {
      cursor.Navigation().SetToBegin();
    } else if (eof) {
      cursor.Navigation().SetToEnd();
    } else if (!bookmark.empty() && bookmark != Bookmark(cursor)) {
      cursor.Bookmarks().SetToBookmark(bookmark.data(), true);
    }
  }

  static TDataTable& SharedTableOf(TDataCursor& cursor) {
    return dynamic_cast<TDataTable&>(*cursor.DataTable());
  }

  static TRemoteItem Bookmark(TDataCursor& cursor) {
    TRemoteItem bookmark(size_t(cursor.Bookmarks().GetBookmarkSize()), 0);
    if (!cursor.IsBOF() && !cursor.IsEOF()) cursor.Bookmarks().GetBookmark(bookmark.data());
    return bookmark;
  }

  static void State(TDataCursor& cursor, TRemoteItems& out) {
    const TDataHeader& header = SharedTableOf(cursor).DataFile().GetHeader();
    out.push_back(IntegerItem(cursor.Navigation().RecordNumber()));
    out.push_back(IntegerItem(cursor.Navigation().PhysicalRecordNumber()));
    out.push_back(IntegerItem(cursor.Counts().RecordCount()));
    out.push_back(IntegerItem(header.NextEndingRecord - 1));
    out.push_back(IntegerItem(header.LastAutoIncID));
    out.push_back(DoubleItem(header.LastUpdated));
    out.push_back(IntegerItem(header.RecordCount));
    out.push_back(Bookmark(cursor));
    out.push_back(ByteItem(cursor.IsBOF()));
    out.push_back(ByteItem(cursor.IsEOF()));
  }

  // A read entry: the result, the record when there is one, the state.
  static void Entry(TDataCursor& cursor, uint16_t result, const TRemoteItem& record,
                    TRemoteItems& out) {
    TRemoteItem word(2);
    EncodeFixed16(word.data(), result);
    out.push_back(word);
    out.push_back(result == 0 ? record : TRemoteItem{});
    State(cursor, out);
  }

  // A search reply: found, the current record (empty without one), the state.
  static void SearchReply(TDataCursor& cursor, bool found, TRemoteItems& out) {
    out.push_back(ByteItem(found));
    TRemoteItem record(cursor.RecordSize(), 0);
    const bool on = !cursor.IsBOF() && !cursor.IsEOF() &&
                    cursor.Navigation().GetCurrentRecord(record.data()) == 0;
    out.push_back(on ? record : TRemoteItem{});
    State(cursor, out);
  }

  static TRemoteItem Record(TDataCursor& cursor, TReader& in) {
    return in.Sized(cursor.RecordSize());
  }

  // Request: field number (2), the record (the cursor's or the table's
  // layout), then for an open the mode, physical fields and system flags
  // (1 each) — reply: the record naming the twin's open BLOB, its size
  // (4) and contents — and for a free physical fields and engine-allocated
  // (1 each) — reply: the record with the field's chain back.
  static void ServeBlob(uint16_t code, TDataCursor& cursor, TReader& in, TRemoteItems& out) {
    const uint16_t field = in.Word();
    const TRemoteItem& given = in.Item();
    TRemoteItem record(std::max<size_t>(given.size(), cursor.RecordSize()), 0);
    std::copy(given.begin(), given.end(), record.begin());
    if (code == REQUEST_FREEBLOB) {
      const bool physical = in.Byte() != 0;
      in.Byte();
      cursor.Blobs().FreeBlob(field, record.data(), physical);
      out.emplace_back(record.begin(), record.begin() + ptrdiff_t(given.size()));
      return;
    }
    const auto mode = static_cast<TBlobOpenMode>(in.Byte());
    const bool physical = in.Byte() != 0;
    const bool system = in.Byte() != 0;
    const int32_t size = cursor.Blobs().OpenBlob(field, record.data(), mode, physical, system);
    TRemoteItem contents(size_t(std::max(size, 0)), 0);
    if (size > 0) cursor.Blobs().GetBlob(field, record.data(), 0, size, contents.data(), physical);
    out.emplace_back(record.begin(), record.begin() + ptrdiff_t(given.size()));
    out.push_back(IntegerItem(size));
    if (size > 0) out.push_back(contents);
  }

  // The BLOBs a client changed, sent after the record it writes: each goes
  // into the twin's open BLOB whose handle the record's field names.
  static void TakeChangedBlobs(TDataCursor& cursor, TRemoteItem& record, TReader& in) {
    for (int32_t count = in.Int(); count > 0; --count) {
      const int32_t handle = in.Int();
      in.Byte();  // engine-allocated
      const int32_t size = in.Int();
      const TRemoteItem contents = size > 0 ? in.Item() : TRemoteItem{};
      uint16_t field = 0;
      for (uint16_t f = 1; f <= cursor.FieldCount() && field == 0; ++f) {
        const TFieldDefinition& definition = cursor.Definitions().GetFieldDefinition(f);
        if (definition.DataType == DATATYPE_BLOB &&
            static_cast<int32_t>(DecodeFixed32(&record[definition.Offset + 1u])) == -handle)
          field = f;
      }
      if (field == 0) RaiseError(KORVAL_REMOTEINVREQUEST);
      cursor.Blobs().TruncateBlob(field, record.data(), 0, false);
      if (size > 0) cursor.Blobs().PutBlob(field, record.data(), 0, contents.data(), size, false);
    }
  }

  void ServeCursor(uint16_t code, int32_t id, TDataCursor& cursor, TReader& in, TRemoteItems& out) {
    switch (code) {
      case REQUEST_OPENCURSOR: {
        cursor.Naming().SetTableName(in.Text());
        cursor.Mode().Exclusive = in.Byte() != 0;
        cursor.Mode().ReadOnly = in.Byte() != 0;
        cursor.OpenCursor();
        out = StaticTableInfoItems(SharedTableOf(cursor));
        out.push_back(ByteItem(cursor.Indexes().IndexPos()));
        State(cursor, out);
        return;
      }
      case REQUEST_CLOSECURSOR:
        cursor.CloseCursor(true);
        return;
      case REQUEST_FREECURSOR:
        FCursors.erase(id);
        return;
      case REQUEST_REFRESH:
        cursor.Changes().Refresh();
        State(cursor, out);
        return;
      case REQUEST_SETTOBEGIN:
        cursor.Navigation().SetToBegin();
        State(cursor, out);
        return;
      case REQUEST_SETTOEND:
        cursor.Navigation().SetToEnd();
        State(cursor, out);
        return;
      case REQUEST_GETNEXTRECORD:
      case REQUEST_GETPRIORRECORD: {
        const int32_t wanted = std::max(in.Int(), 1);
        TRemoteItems entries;
        int32_t count = 0;
        TRemoteItem record(cursor.RecordSize(), 0);
        for (uint16_t result = 0; result == 0 && count < wanted; ++count) {
          result = code == REQUEST_GETNEXTRECORD
                       ? cursor.Navigation().GetNextRecord(record.data())
                       : cursor.Navigation().GetPriorRecord(record.data());
          Entry(cursor, result, record, entries);
        }
        out.push_back(IntegerItem(count));
        out.insert(out.end(), entries.begin(), entries.end());
        return;
      }
      case REQUEST_GETCURRECORD: {
        const bool lockIt = in.Byte() != 0;
        const TRemoteItem& given = in.Item();
        TRemoteItem record(cursor.RecordSize(), 0);
        if (given.size() == record.size()) record = given;
        const uint16_t result = cursor.Navigation().GetCurrentRecord(record.data(), lockIt);
        Entry(cursor, result, record, out);
        return;
      }
      case REQUEST_SETTOBOOKMARK: {
        const TRemoteItem bookmark = in.Sized(size_t(cursor.Bookmarks().GetBookmarkSize()));
        const bool nearSet = in.Byte() != 0;
        out.push_back(ByteItem(cursor.Bookmarks().SetToBookmark(bookmark.data(), nearSet)));
        State(cursor, out);
        return;
      }
      case REQUEST_SETTORECNO:
        out.push_back(ByteItem(cursor.Navigation().SetToRecordNumber(in.Int())));
        State(cursor, out);
        return;
      case REQUEST_SETINDEXNAME:
        cursor.Indexes().SetIndexName(in.Text());
        out.push_back(ByteItem(cursor.Indexes().IndexPos()));
        State(cursor, out);
        return;
      case REQUEST_LOCATE: {
        const TRemoteItem& numbers = in.Item();
        std::vector<uint16_t> fields;
        for (size_t i = 0; i + 1 < numbers.size(); i += 2)
          fields.push_back(DecodeFixed16(&numbers[i]));
        const TRemoteItem record = Record(cursor, in);
        const bool caseInsensitive = in.Byte() != 0;
        const uint16_t partial = in.Word();
        const bool found =
            cursor.Search().Locate(fields, record.data(), caseInsensitive, partial, nullptr);
        SearchReply(cursor, found, out);
        return;
      }
      case REQUEST_APPENDRECORD:
      case REQUEST_MODIFYRECORD: {
        TRemoteItem record = Record(cursor, in);
        TakeChangedBlobs(cursor, record, in);
        if (code == REQUEST_APPENDRECORD)
          cursor.Writer().AppendRecord(record.data());
        else
          cursor.Writer().ModifyRecord(record.data(), {.UnlockIt = in.Byte() != 0});
        out.push_back(record);
        State(cursor, out);
        return;
      }
      case REQUEST_DELETERECORD: {
        TRemoteItem record = Record(cursor, in);
        cursor.Writer().DeleteRecord(record.data());
        State(cursor, out);
        return;
      }
      case REQUEST_CANCELRECORD:
        cursor.Writer().CancelRecord();
        return;
      case REQUEST_UNLOCKRECORD:
        cursor.Writer().UnlockRecord(in.Int());
        return;
      case REQUEST_FLUSHBUFFERS:
        in.Byte();  // every write of the twin is committed already
        return;
      case REQUEST_ADDEXPRFILTER: {
        const TRemoteItem& packed = in.Item();
        TExpToken* tree = nullptr;
        if (UnpackExpressionTree(packed, tree) != static_cast<int32_t>(packed.size())) {
          FreeExpressionTree(tree);
          RaiseError(KORVAL_REMOTEINVREQUEST);
        }
        in.Byte();  // the twin owns the tree it unpacked in any case
        int32_t handle = 0;
        try {
          handle = cursor.Filtering().AddFilter(
              {.NextToken = tree, .FreeTokens = true, .UseExisting = true});
        } catch (...) {
          FreeExpressionTree(tree);
          throw;
        }
        out.push_back(IntegerItem(handle));
        out.push_back(ByteItem(static_cast<uint8_t>(cursor.Filtering().GetFilterOptimizeLevel())));
        State(cursor, out);
        return;
      }
      case REQUEST_DROPFILTER:
      case REQUEST_ACTIVATEFILTER:
      case REQUEST_DEACTIVATEFILTER: {
        const int32_t handle = in.Int();
        if (code == REQUEST_DROPFILTER) cursor.Filtering().DropFilter(handle);
        if (code == REQUEST_ACTIVATEFILTER) cursor.Filtering().ActivateFilter(handle);
        if (code == REQUEST_DEACTIVATEFILTER) cursor.Filtering().DeactivateFilter(handle);
        if (code == REQUEST_ACTIVATEFILTER) out.push_back(DoubleItem(0));  // seconds taken
        State(cursor, out);
        return;
      }
      case REQUEST_GETFILTEROPTIMIZELEVEL:
        out.push_back(ByteItem(static_cast<uint8_t>(cursor.Filtering().GetFilterOptimizeLevel())));
        return;
      case REQUEST_TEXTINDEXPARAMS: {
        const TTextIndexParams params = ReadTextIndexParams(*SharedTableOf(cursor).IndexFile());
        out.push_back(IntegerItem(static_cast<int32_t>(params.StopWords.size())));
        for (const AnsiString& word : params.StopWords) out.push_back(TextItem(word));
        out.push_back(TextItem(CharSetToString(params.SpaceChars)));
        out.push_back(TextItem(CharSetToString(params.IncludeChars)));
        return;
      }
      case REQUEST_SAVETOSTREAM: {
        const uint8_t mode = in.Byte();
        in.Byte();  // progress
        const std::vector<uint8_t> stream = SaveToStream(cursor, mode);
        out.push_back(IntegerItem(static_cast<int32_t>(stream.size())));
        out.push_back(stream);
        return;
      }
      case REQUEST_LOADFROMSTREAM: {
        in.Int();  // the size
        const TRemoteItem stream = in.Item();
        const uint8_t mode = in.Byte();
        LoadFromStream(cursor, stream, mode);
        return;
      }
      default:
        RaiseError(KORVAL_REMOTEINVREQUEST);
    }
  }

  TStorageDirectory FDirectory;
  std::map<int32_t, std::unique_ptr<TDataCursor>> FCursors;
  int32_t FLastID = 100;
};

// The channel of a client session whose exchanges the server serves: the
// scripted channel, each request's reply written by the server just before
// the channel reads it (the script keeps every request sent).
class TServedRemoteChannel : public TScriptedRemoteChannel {
public:
  TServedRemoteChannel(TCursorServer& server, TRemoteScript& script, int& disconnects)
      : TScriptedRemoteChannel(script, disconnects), FServer(server), FScript(script) {}

  void SendReceive() override {
    TCursorServer::TReply reply = FServer.Serve(GetRequestCode(), FScript.Requests.back().Items);
    FScript.Reply(std::move(reply.Items), reply.ResultCode);
    TScriptedRemoteChannel::SendReceive();
  }

private:
  TCursorServer& FServer;
  TRemoteScript& FScript;
};

// Registered from construction to destruction: sessions made remote meanwhile
// talk to `server`.
class TServedRemoteChannelFactory : public TRemoteChannelFactory {
public:
  explicit TServedRemoteChannelFactory(TCursorServer& server)
      : FServer(server), FPrevious(RegisterRemoteChannelFactory(this)) {}
  ~TServedRemoteChannelFactory() { RegisterRemoteChannelFactory(FPrevious); }
  TServedRemoteChannelFactory(const TServedRemoteChannelFactory&) = delete;
  TServedRemoteChannelFactory& operator=(const TServedRemoteChannelFactory&) = delete;

  std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession*) override {
    return std::make_unique<TServedRemoteChannel>(FServer, Script, Disconnects);
  }

  TRemoteScript Script;  // the requests sent
  int Disconnects = 0;

private:
  TCursorServer& FServer;
  TRemoteChannelFactory* FPrevious;
};

}  // namespace korval::testing
