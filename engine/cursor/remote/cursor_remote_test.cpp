// Cursors of a remote session against a scripted server: the exact items of
// the requests they send, the state they take over from the replies, the
// read-ahead served from one kept reply, BLOBs opened and sent along with a
// write, record locks noted locally, errors the replies carry, and replies
// that are cut short or hostile.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_test_support.h"
#include "engine/cursor/testing/remote_cursor_fixture.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/testing/exp_test_records.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval {
namespace {

using testing::ByteItem;
using testing::DoubleItem;
using testing::IntegerItem;
using testing::Raised;
using testing::TDatabaseWorld;
using testing::TextItem;
using testing::TRemoteItem;
using testing::TRemoteItems;
using testing::TRemoteScript;
using testing::TTestFolder;

using testing::Append;
using testing::At;
using testing::BY_ID_POS;
using testing::CURSOR_ID;
using testing::CursorRemoteTest;
using testing::DATABASE_ID;
using testing::Joined;
using testing::MEMO_FIELD;
using testing::TState;
using testing::WordItem;
TEST_F(CursorRemoteTest, CreateOpenCloseAndFreeSendTheirRequests) {
  // The reply has to be queued before the constructor runs, because the constructor itself sends
  // the create request. That request holds only the database's ID: no cursor prefix can exist
  // until the server has answered with the cursor's number.
  Reply({IntegerItem(CURSOR_ID)});
  FCursor = std::make_unique<TRemoteCursor>(*FDirectory);
  EXPECT_EQ(Sent(REQUEST_CREATECURSOR), TRemoteItems{IntegerItem(DATABASE_ID)});
  EXPECT_TRUE(FCursor->IsRemote());
  EXPECT_EQ(FCursor->RemoteID(), CURSOR_ID);
  // The database finds the cursor by the server's number from creation on. Callbacks that name a
  // cursor by its remote ID depend on such a look-up.
  EXPECT_NE(FDb->FindCursorByRemoteID(CURSOR_ID), nullptr);

  FCursor->Naming().SetTableName("kamoku");
  // Set before the open because the open request carries it: it is the 1 that follows the table
  // name below.
  FCursor->Mode().Exclusive = true;
  TState begin;
  begin.BOF = true;
  Reply(OpenReply(PRIMARY_INDEX_POS, begin));
  FCursor->OpenCursor();
  // Before the first reply the cursor has no position: both ends, no bookmark.
  TState none;
  none.BOF = none.EOF_ = true;
  // The prefix shows the state before the open, not the one in the queued reply: a request is
  // packed from what the cursor knows when it is sent.
  EXPECT_EQ(Sent(REQUEST_OPENCURSOR), Prefix(none, {TextItem("kamoku"), ByteItem(1), ByteItem(0)}));
  EXPECT_TRUE(FCursor->IsOpen());
  EXPECT_TRUE(FCursor->IsBOF());
  EXPECT_FALSE(FCursor->IsEOF());
  EXPECT_EQ(FCursor->Counts().RecordCount(), 3);
  EXPECT_EQ(FCursor->Counts().TotalRecordCount(), 3);
  EXPECT_EQ(FCursor->FieldCount(), 4);
  EXPECT_EQ(FCursor->RecordSize(), FRecordSize);
  EXPECT_EQ(FCursor->Indexes().IndexPos(), PRIMARY_INDEX_POS);
  // No record, no key: the bookmark is all zero.
  std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize(), 0xAA);
  FCursor->Bookmarks().GetBookmark(bookmark.data());
  EXPECT_EQ(bookmark, std::vector<uint8_t>(bookmark.size(), 0));

  Reply({});
  FCursor->CloseCursor(false);
  // The close still carries the position the open reply gave, with BOF alone set.
  EXPECT_EQ(Sent(REQUEST_CLOSECURSOR), Prefix(begin));
  EXPECT_FALSE(FCursor->IsOpen());
  FCursor.reset();
  // Closing put the state back to "no position", so the free request has both end flags set and an
  // empty bookmark, exactly as before the open.
  EXPECT_EQ(Sent(REQUEST_FREECURSOR), Prefix(none));
}

TEST_F(CursorRemoteTest, NextServesReadAheadFromOneReply) {
  // The cursor starts on record 1 and asks for three records per request. The single reply holds
  // three entries, record 2, record 3 and the end of the file, and three calls must use them up
  // one by one.
  TDataCursor& c = OnRecord(1);
  c.SetRecordsToRead(3);
  TRemoteItems reply{IntegerItem(3)};
  // Record n holds the ID n * 10, so the entries bring IDs 20 and 30, each followed by its own
  // cursor state.
  for (int32_t n = 2; n <= 3; ++n) Append(reply, Entry(0, Record(n * 10, n), At(n)));
  TState end = At(3);
  end.EOF_ = true;
  // An entry whose result is not 0 has an empty record item but still a full cursor state. Here it
  // stays on record 3 with EOF added.
  Append(reply, Entry(KORVAL_EOF, {}, end));
  Reply(reply);

  std::vector<uint8_t> buffer(c.RecordSize(), 0xAA);
  EXPECT_EQ(c.Navigation().GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(Sent(REQUEST_GETNEXTRECORD), Prefix(FState, {IntegerItem(3)}));
  EXPECT_EQ(TRemoteItem(buffer), Record(20, 2));
  // Only the first entry's state is taken over, although the reply already holds the state of
  // record 3. Taking the last one at once would report a position the caller has not reached.
  EXPECT_EQ(c.Navigation().RecordNumber(), 2);
  EXPECT_EQ(c.Navigation().PhysicalRecordNumber(), 2);

  EXPECT_EQ(c.Navigation().GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(TRemoteItem(buffer), Record(30, 3));
  EXPECT_EQ(c.Navigation().RecordNumber(), 3);
  std::vector<uint8_t> bookmark(c.Bookmarks().GetBookmarkSize());
  c.Bookmarks().GetBookmark(bookmark.data());
  EXPECT_EQ(TRemoteItem(bookmark), At(3).Bookmark);

  EXPECT_EQ(c.Navigation().GetNextRecord(buffer.data()), KORVAL_EOF);
  // The buffer held record 3 after the call before. At the end of the file it is cleared, so a
  // caller that overlooks the result does not see the last record again.
  EXPECT_EQ(TRemoteItem(buffer), TRemoteItem(c.RecordSize(), 0));
  EXPECT_TRUE(c.IsEOF());
  EXPECT_TRUE(NothingSent());  // all three from the one reply

  // Used up: the next call asks again, from the state the last entry gave.
  reply = {IntegerItem(1)};
  Append(reply, Entry(KORVAL_EOF, {}, end));
  Reply(reply);
  // A null buffer moves the cursor without copying the record out.
  EXPECT_EQ(c.Navigation().GetNextRecord(nullptr), KORVAL_EOF);
  EXPECT_EQ(Sent(REQUEST_GETNEXTRECORD), Prefix(end, {IntegerItem(3)}));
}

// The twin has no keyed begin: the local walk (which needs a tree) must not
// run, and the plain move goes to the server whatever the key.
TEST_F(CursorRemoteTest, SetToBeginAtKeyIsTheTwinsSetToBegin) {
  TDataCursor& c = OnRecord(2);
  TState begin;
  begin.BOF = true;
  Reply(begin.Items());
  const std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  // The key leaves no trace in the request: what is sent is the plain set-to-begin with nothing
  // after the prefix, and the old position At(2) is what that prefix holds.
  c.Navigation().SetToBeginAtKey(key.data());
  EXPECT_EQ(Sent(REQUEST_SETTOBEGIN), Prefix(At(2)));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_FALSE(c.IsEOF());
  EXPECT_EQ(c.Navigation().RecordNumber(), 0);
}

TEST_F(CursorRemoteTest, AnotherRequestDropsTheKeptRecords) {
  TDataCursor& c = OnRecord(1);
  // This leaves the cursor on record 2 with a batch size of 2 and one entry of the reply unused,
  // as the prefix At(2) and the count 2 in the requests below show.
  ReadWithOneKept(c);

  TState begin;
  begin.BOF = true;
  Reply(begin.Items());
  // The move to the beginning is served by the server and makes the unused entry wrong: it
  // followed record 2, while the next record is now the first one.
  c.Navigation().SetToBegin();
  EXPECT_EQ(Sent(REQUEST_SETTOBEGIN), Prefix(At(2)));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(c.Navigation().RecordNumber(), 0);

  TRemoteItems reply{IntegerItem(1)};
  Append(reply, Entry(0, Record(10, 1), At(1)));
  Reply(reply);
  std::vector<uint8_t> buffer(c.RecordSize());
  // Must go to the server and return ID 10. Serving the kept entry instead would skip to a record
  // further on and send no request at all.
  EXPECT_EQ(c.Navigation().GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(Sent(REQUEST_GETNEXTRECORD), Prefix(begin, {IntegerItem(2)}));
  EXPECT_EQ(TRemoteItem(buffer), Record(10, 1));
}

// Another cursor of the session reading in the same direction leaves the
// request code as it was; its request still ends the first one's
// read-ahead, which may no longer be what the table holds.
TEST_F(CursorRemoteTest, AnotherCursorsReadEndsTheReadAhead) {
  TDataCursor& first = OnRecord(1);
  ReadWithOneKept(first);

  // The second cursor gets the next server number, so the two are told apart on the same channel
  // and work on the same table.
  Reply({IntegerItem(CURSOR_ID + 1)});
  TRemoteCursor second(*FDirectory);
  second.Naming().SetTableName("kamoku");
  Reply(OpenReply(BY_ID_POS, At(1)));
  second.OpenCursor();
  Reply(Joined({IntegerItem(1)}, Entry(0, Record(20, 2), At(2))));
  // This read uses the same request code as the first cursor's read-ahead, so comparing codes
  // alone would not notice that another request came in between.
  EXPECT_EQ(second.Navigation().GetNextRecord(nullptr), 0);
  // Steps over the second cursor's create, open and next requests, so that the check below looks
  // at the first cursor's request only.
  FSeen = Script().Requests.size();

  // Record 3 now has ID 35 where it would be 30 by the pattern of the other records. An outdated
  // kept copy would therefore show in the comparison.
  Reply(Joined({IntegerItem(1)}, Entry(0, Record(35, 3), At(3))));
  std::vector<uint8_t> buffer(first.RecordSize());
  EXPECT_EQ(first.Navigation().GetNextRecord(buffer.data()), 0);
  // The prefix names record 2: the first cursor goes on from its own position, whatever record the
  // second one moved to.
  EXPECT_EQ(Sent(REQUEST_GETNEXTRECORD), Prefix(At(2), {IntegerItem(2)}));
  EXPECT_EQ(TRemoteItem(buffer), Record(35, 3));
}

// Every step here starts from the state the reply before it gave, so the prefixes form a chain:
// At(1), At(3) after the find, still At(3) after the failed locate, the range's first record,
// At(2), At(1). A reply whose state is not taken over breaks the next check.
TEST_F(CursorRemoteTest, SearchesAndRangesSendTheirKeysAndTakeThePosition) {
  TDataCursor& c = OnRecord(1);
  EXPECT_EQ(c.Indexes().IndexName(), "ByID");
  // In the order by ID a bookmark is the key alone: one flag byte and the four bytes of the ID.
  EXPECT_EQ(c.Bookmarks().GetBookmarkSize(), 5);
  // Bookmarks compare as keys of the order.
  EXPECT_LT(c.Bookmarks().CompareBookmarks(At(1).Bookmark.data(), At(2).Bookmark.data()), 0);

  // Find by a record, the found record copied out.
  TRemoteItems reply{ByteItem(1), Record(30, 3)};
  Append(reply, At(3).Items());
  Reply(reply);
  // Only the ID is filled in, since the search compares one field; the request still carries the
  // whole record buffer.
  const TRemoteItem wanted = Record(30);
  std::vector<uint8_t> found(c.RecordSize());
  EXPECT_TRUE(c.Search().Find(false, wanted.data(), 1, true, 0, found.data()));
  EXPECT_EQ(Sent(REQUEST_FIND),
            Prefix(At(1), {ByteItem(0), wanted, IntegerItem(1), ByteItem(1), WordItem(0)}));
  EXPECT_EQ(TRemoteItem(found), Record(30, 3));
  EXPECT_EQ(c.Navigation().RecordNumber(), 3);

  // Locate over ID, not found: the cursor stays where the server says.
  reply = {ByteItem(0), TRemoteItem{}};
  Append(reply, At(3).Items());
  Reply(reply);
  const uint16_t fields[] = {1};
  EXPECT_FALSE(c.Search().Locate(fields, wanted.data(), true, 0, nullptr));
  EXPECT_EQ(Sent(REQUEST_LOCATE), Prefix(At(3), {WordItem(1), wanted, ByteItem(1), WordItem(0)}));

  // A range from a key to an open end.
  const TRemoteItem key{1, 0, 0, 0, 20};
  // The range starts at ID 20 and so holds records 2 and 3. The current record is physically
  // number 2 but the first of the view, hence RecordNumber 1 and a count of 2.
  TState first = At(2);
  first.RecordNumber = 1;
  first.Count = 2;
  Reply(first.Items());
  // The open end is a null key with 0 fields; it travels as an empty item and the integer 0, so
  // the server still finds both ends of the range in their places.
  c.Ranges().SetRange(true, key.data(), 1, nullptr, 0);
  EXPECT_EQ(Sent(REQUEST_SETRANGE),
            Prefix(At(3), {ByteItem(1), key, IntegerItem(1), TRemoteItem{}, IntegerItem(0)}));
  EXPECT_TRUE(c.Ranges().RangeInEffect());
  EXPECT_EQ(c.Counts().RecordCount(), 2);
  EXPECT_EQ(c.Navigation().RecordNumber(), 1);

  Reply(At(2).Items());
  c.Ranges().ResetRange();
  // The prefix takes its bookmark and flags from the state within the range. The ordinal 1 and the
  // count 2 are not part of a prefix.
  EXPECT_EQ(Sent(REQUEST_RESETRANGE), Prefix(first));
  EXPECT_FALSE(c.Ranges().RangeInEffect());
  // The count is back to 3 because the reply says so; the client does not count records itself.
  EXPECT_EQ(c.Counts().RecordCount(), 3);

  // Go to a bookmark and to a record number.
  Reply(Joined({ByteItem(1)}, At(1).Items()));
  EXPECT_TRUE(c.Bookmarks().SetToBookmark(At(1).Bookmark.data(), false));
  EXPECT_EQ(Sent(REQUEST_SETTOBOOKMARK), Prefix(At(2), {At(1).Bookmark, ByteItem(0)}));
  Reply(Joined({ByteItem(1)}, At(3).Items()));
  EXPECT_TRUE(c.Navigation().SetToRecordNumber(3));
  EXPECT_EQ(Sent(REQUEST_SETTORECNO), Prefix(At(1), {IntegerItem(3)}));
  EXPECT_EQ(c.Navigation().PhysicalRecordNumber(), 3);
}

// These requests leave the position alone: their replies hold no cursor state, and so each one
// goes out with the same prefix At(2).
TEST_F(CursorRemoteTest, LocksFlushesAndSemaphoresSendThePrefixAndTheirArguments) {
  TDataCursor& c = OnRecord(2);
  bool answer = false;
  const struct {
    const char* what;
    std::function<void()> call;
    uint16_t code;
    TRemoteItems arguments;
    TRemoteItems reply;
  } cases[] = {
      {"lock table", [&] { c.Writer().LockTable(); }, REQUEST_LOCKTABLE, {}, {}},
      {"unlock table", [&] { c.Writer().UnlockTable(); }, REQUEST_UNLOCKTABLE, {}, {}},
      {"flush",
       [&] { c.Writer().FlushBuffers({}, true); },
       REQUEST_FLUSHBUFFERS,
       {ByteItem(1)},
       {}},
      {"flush to the system", [&] { c.Writer().FlushOSBuffers(); }, REQUEST_FLUSHOSBUFFERS, {}, {}},
      {"unlock record",
       [&] { c.Writer().UnlockRecord(2); },
       REQUEST_UNLOCKRECORD,
       {IntegerItem(2)},
       {}},
      {"lock semaphore",
       [&] { answer = c.Writer().LockSemaphore(7); },
       REQUEST_LOCKSEMAPHORE,
       {IntegerItem(7)},
       {ByteItem(1)}},
      {"unlock semaphore",
       [&] { answer = !c.Writer().UnlockSemaphore(7); },
       REQUEST_UNLOCKSEMAPHORE,
       {IntegerItem(7)},
       {ByteItem(0)}},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    Reply(x.reply);
    // One check serves calls with and without a result. Calls without one have an empty reply and
    // start with true; the semaphore calls start with false and must set it. For the unlock the
    // server's 0 comes back as false and is negated, so it also ends as true.
    answer = x.reply.empty();
    x.call();
    EXPECT_EQ(Sent(x.code), Prefix(At(2), x.arguments));
    EXPECT_TRUE(answer);
  }

  // A client whose position the cursor lost is put back by the next
  // request's prefix.
  c.SetServerSynched(false);
  TState end = At(3);
  end.EOF_ = true;
  // The client puts itself on a given bookmark, here past record 3 with the end flag set. Nothing
  // goes to the server at this point; the position reaches it with the next request.
  c.Bookmarks().VerifyBookmarkPosition(end.Bookmark.data(), false, true);
  EXPECT_TRUE(c.ServerSynched());
  EXPECT_TRUE(c.IsEOF());
  Reply({});
  c.Writer().LockTable();
  // A request as unrelated as a table lock carries the restored position, since the prefix is the
  // same for all cursor requests.
  EXPECT_EQ(Sent(REQUEST_LOCKTABLE), Prefix(end));
}

TEST_F(CursorRemoteTest, TransfersAndStreamsSendTheirArguments) {
  TDataCursor& c0 = OnRecord(2);
  auto& c = static_cast<TRemoteCursor&>(c0);
  const TFieldDefinition field = c.Definitions().GetFieldDefinition(1);
  // The expected item is built with the same encoder as data files use: a field definition travels
  // as its raw fixed-size form, not field by field.
  TRemoteItem definition(FIELD_DEFINITION_SIZE);
  EncodeFieldDefinition(
      field, std::span<uint8_t, FIELD_DEFINITION_SIZE>(definition.data(), definition.size()));
  // Import and export send the same items in the same order and differ only in the request code.
  for (const uint16_t code : {REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE}) {
    Reply({IntegerItem(12)});
    // The number returned is the single integer of the server's reply.
    EXPECT_EQ(c.RemoteTransferTable(code, "C:\\in.txt", ';', {&field, 1}, "yyyy/mm/dd", "hh:nn",
                                    ',', true, false),
              12);
    EXPECT_EQ(Sent(code), Prefix(At(2), {TextItem("C:\\in.txt"), ByteItem(';'), IntegerItem(1),
                                         definition, TextItem("yyyy/mm/dd"), TextItem("hh:nn"),
                                         ByteItem(','), ByteItem(1), ByteItem(0)}));
  }

  // Streams: the mode and the errors flag only to servers that take them.
  const TRemoteItem stream{1, 2, 3, 4, 5};
  // One version on either side of the 41700 limit: 44200 takes the extra arguments, 41600 does
  // not.
  for (const int64_t version : {int64_t{44200}, int64_t{41600}}) {
    SCOPED_TRACE(version);
    Script().PeerVersion = version;
    const bool modern = version >= 41700;
    Reply({IntegerItem(5), stream});
    // A newer server gets the mode 2 and then the flag 1. An older one gets the flag alone,
    // because it would read the mode as the flag.
    EXPECT_EQ(c.RemoteSaveToStream(2, true), stream);
    EXPECT_EQ(Sent(REQUEST_SAVETOSTREAM),
              modern ? Prefix(At(2), {ByteItem(2), ByteItem(1)}) : Prefix(At(2), {ByteItem(1)}));
    Reply({});
    // After the stream's size and bytes the newer form has the mode 1, the flag 0 and the errors
    // flag 1. The older form keeps only the 0 in the middle, so the mode and the errors flag are
    // silently left out.
    c.RemoteLoadFromStream(stream, 1, false, true);
    EXPECT_EQ(Sent(REQUEST_LOADFROMSTREAM),
              modern
                  ? Prefix(At(2), {IntegerItem(5), stream, ByteItem(1), ByteItem(0), ByteItem(1)})
                  : Prefix(At(2), {IntegerItem(5), stream, ByteItem(0)}));
  }
  // A reply whose size does not match its bytes is refused.
  for (const TRemoteItems& bad : {TRemoteItems{IntegerItem(6), stream},
                                  TRemoteItems{IntegerItem(-1), stream}, TRemoteItems{}}) {
    Reply(bad);
    // The three replies are a size of 6 over five bytes, a negative size and no items at all. The
    // size is checked against the bytes before the stream is handed to the caller.
    EXPECT_EQ(Raised([&] { c.RemoteSaveToStream(0, false); }).Code, KORVAL_UNCOMPRESS);
    // Called for its effect only: it steps over the failed request, so the next check starts at
    // the right one.
    Sent(REQUEST_SAVETOSTREAM);
  }
}

TEST_F(CursorRemoteTest, BlocksOfRecordsComeWithTheirBookmarks) {
  TDataCursor& c = OnRecord(1);
  // A block's reply holds all its records joined in one item and all its bookmarks joined in
  // another, not one item per record.
  TRemoteItem records = Record(20, 2);
  const TRemoteItem third = Record(30, 3);
  records.insert(records.end(), third.begin(), third.end());
  TRemoteItem bookmarks = At(2).Bookmark;
  const TRemoteItem thirdBookmark = At(3).Bookmark;
  bookmarks.insert(bookmarks.end(), thirdBookmark.begin(), thirdBookmark.end());
  Reply(Joined({WordItem(KORVAL_EOF), IntegerItem(2), records, bookmarks}, At(3).Items()));
  // Goes in as the slots on offer and comes out as the slots filled: 4 are offered and 2 come
  // back.
  int32_t slots = 4;
  std::vector<uint8_t> recordsBuffer(4 * c.RecordSize());
  std::vector<uint8_t> bookmarksBuffer(4 * 5);
  // The end of the file is reported although two records arrived. A caller must use the count, not
  // the result, to see whether there is something to show.
  EXPECT_EQ(c.Navigation().ReadNextRecordBlock(slots, recordsBuffer.data(), bookmarksBuffer.data()),
            KORVAL_EOF);
  EXPECT_EQ(Sent(REQUEST_READNEXTRECORDBLOCK), Prefix(At(1), {IntegerItem(4)}));
  EXPECT_EQ(slots, 2);
  // Only the two filled slots are compared; the buffers have room for four.
  EXPECT_TRUE(std::equal(records.begin(), records.end(), recordsBuffer.begin()));
  EXPECT_TRUE(std::equal(bookmarks.begin(), bookmarks.end(), bookmarksBuffer.begin()));
  EXPECT_EQ(c.Navigation().RecordNumber(), 3);

  // The other block reads send their offsets and bookmark.
  const struct {
    // Each row is a block read that differs in its request code and in the arguments after the
    // prefix. All of them start with the number of slots.
    const char* what;
    std::function<void(int32_t&)> call;
    uint16_t code;
    TRemoteItems arguments;
  } reads[] = {
      {"first",
       [&](int32_t& n) {
         c.Navigation().ReadFirstRecordBlock(n, recordsBuffer.data(), bookmarksBuffer.data());
       },
       REQUEST_READFIRSTRECORDBLOCK,
       {IntegerItem(2)}},
      {"prior",
       [&](int32_t& n) {
         c.Navigation().ReadPriorRecordBlock(n, recordsBuffer.data(), bookmarksBuffer.data());
       },
       REQUEST_READPRIORRECORDBLOCK,
       {IntegerItem(2)}},
      {"last",
       [&](int32_t& n) {
         c.Navigation().ReadLastRecordBlock(n, recordsBuffer.data(), bookmarksBuffer.data());
       },
       REQUEST_READLASTRECORDBLOCK,
       {IntegerItem(2)}},
      {"absolute",
       [&](int32_t& n) {
         // The call takes the record number 3 first, but on the wire the slot count 2 comes before
         // it.
         c.Navigation().ReadAbsoluteRecordBlock(3, n, recordsBuffer.data(), bookmarksBuffer.data());
       },
       REQUEST_READABSOLUTERECORDBLOCK,
       {IntegerItem(2), IntegerItem(3)}},
      {"bookmark",
       [&](int32_t& n) {
         // The longest form: slot count, offset -1 from the bookmark, the bookmark itself and the
         // flag.
         c.Navigation().ReadBookmarkRecordBlock(-1, At(2).Bookmark.data(), true, n,
                                                recordsBuffer.data(), bookmarksBuffer.data());
       },
       REQUEST_READBOOKMARKRECORDBLOCK,
       {IntegerItem(2), IntegerItem(-1), At(2).Bookmark, ByteItem(1)}},
  };
  for (const auto& x : reads) {
    SCOPED_TRACE(x.what);
    // Every row gets the same two records and ends on record 3, so the prefix expected for each of
    // them is At(3).
    Reply(Joined({WordItem(0), IntegerItem(2), records, bookmarks}, At(3).Items()));
    // Has to be set again for each row, since the call before overwrote it with its result.
    slots = 2;
    x.call(slots);
    EXPECT_EQ(Sent(x.code), Prefix(At(3), x.arguments));
    EXPECT_EQ(slots, 2);
  }

  // More records than slots is refused, the slots untouched.
  Reply(Joined({WordItem(0), IntegerItem(2), records, bookmarks}, At(3).Items()));
  slots = 1;
  std::vector<uint8_t> one(c.RecordSize(), 0xAA);
  EXPECT_EQ(Raised([&] {
              c.Navigation().ReadNextRecordBlock(slots, one.data(), bookmarksBuffer.data());
            }).Code,
            KORVAL_UNCOMPRESS);
  EXPECT_EQ(slots, 1);
  // The 0xAA bytes are intact: not even the record that would have fitted was copied.
  EXPECT_EQ(one, std::vector<uint8_t>(c.RecordSize(), 0xAA));
}

TEST_F(CursorRemoteTest, RecordBlockAddSendsEachPackedValueAsAnItem) {
  TDataCursor& c = OnRecord(1);
  // Packed values: ID 40, the other plain fields blank, the memo "xyz".
  const char* memo = "xyz";
  std::vector<uint8_t> params;
  TRemoteItems values;
  // Values are packed one after another in the order of the field list, without names or numbers.
  // The position is all that tells the fields apart.
  for (const TFieldDefinition& f : c.Fields().All()) {
    if (f.DataType == DATATYPE_BLOB) {
      uint8_t slot[TRecordWriter::PACKED_BLOB_VALUE_SIZE] = {1};
      EncodeFixed32(slot + 1, 3u);
      // Copies the pointer itself, not the text. The slot is the flag byte 1, the length 3 in four
      // bytes and then the address, which starts at byte 5.
      std::memcpy(slot + 5, &memo, sizeof memo);
      params.insert(params.end(), slot, slot + sizeof slot);
      // A pointer means nothing to the server, so the request has the three bytes it points at as
      // the item in its place.
      values.push_back(TextItem("xyz"));
      continue;
    }
    // A plain field is one flag byte and its data. A flag of 0 means blank, which is why the
    // zero-filled value can be sent as it is.
    TRemoteItem value(1 + f.DataSize, 0);
    if (f.FieldName == "ID") {
      value[0] = 1;
      // The value is stored with its lowest byte first, right behind the flag. The bookmark
      // further down has the same 40 as its last byte, since keys put the highest byte first.
      EncodeFixed32(&value[1], 40u);
    }
    params.insert(params.end(), value.begin(), value.end());
    values.push_back(value);
  }
  TState added = At(3);
  // The new record is the fourth in the view and the fourth in the file, and both counts rise from
  // 3 to 4.
  added.RecordNumber = added.Physical = added.Count = added.TableRecords = 4;
  const TRemoteItem bookmark{1, 0, 0, 0, 40};
  Reply(Joined({Record(40, 4), bookmark, IntegerItem(1)}, added.Items()));
  std::vector<uint8_t> record(c.RecordSize()), bookmarkBuffer(5);
  int32_t count = 0;
  c.Writer().AddRecordBlock(count, params.data(), record.data(), bookmarkBuffer.data());
  EXPECT_EQ(Sent(REQUEST_ADDRECORDBLOCK), Prefix(At(1), values));
  // The count is an output: it went in as 0 and is set from the integer that follows the record
  // and the bookmark.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TRemoteItem(record), Record(40, 4));
  EXPECT_EQ(TRemoteItem(bookmarkBuffer), bookmark);
  EXPECT_EQ(c.Counts().TotalRecordCount(), 4);
}

TEST_F(CursorRemoteTest, AppendCarriesTheBlobChangedSinceItWasOpened) {
  TDataCursor& c = OnRecord(1);
  // The offset of the memo field in the record. Its flag byte stands there and the 4-byte BLOB
  // reference begins one byte later.
  const uint16_t memo = c.Definitions().GetFieldDefinition(MEMO_FIELD).Offset;
  TRemoteItem record = Record(40);
  // The server opens the BLOB under its handle 5 and sends its contents.
  TRemoteItem opened = record;
  // After an open the field is no longer blank and holds the handle as a negative number: handle 5
  // is stored as -5. The sign keeps it apart from the positive reference to stored contents, such
  // as the 9 further down.
  opened[memo] = 1;
  EncodeFixed32(&opened[memo + 1], static_cast<uint32_t>(-5));
  Reply({opened, IntegerItem(3), TextItem("abc")});
  // Returns the size, 3, that the server sent before the contents.
  EXPECT_EQ(c.Blobs().OpenBlob(MEMO_FIELD, record.data(), TBlobOpenMode::ReadWrite, false), 3);
  // BLOB requests have no cursor prefix. They start with the remote ID alone, followed by the
  // field number, the record and the open mode, 2 for reading and writing.
  EXPECT_EQ(Sent(REQUEST_OPENBLOB),
            (TRemoteItems{IntegerItem(CURSOR_ID), WordItem(MEMO_FIELD), Record(40), ByteItem(2),
                          ByteItem(0), ByteItem(0)}));
  // The open changes the caller's record in place. Later calls find the BLOB through the handle in
  // that buffer, so the caller has to keep using it.
  EXPECT_EQ(record, opened);

  // Reading and writing the contents stay on the client.
  c.Blobs().PutBlob(MEMO_FIELD, record.data(), 3, reinterpret_cast<const uint8_t*>("de"), 2, false);
  uint8_t contents[8] = {};
  EXPECT_EQ(c.Blobs().GetBlob(MEMO_FIELD, record.data(), 0, 8, contents, false), 5);
  EXPECT_EQ(std::memcmp(contents, "abcde", 5), 0);
  EXPECT_TRUE(NothingSent());

  // The server returns the record as it was stored, with its own numbers filled in. The caller's
  // buffer must be replaced by it.
  TRemoteItem written = record;
  EncodeFixed32(&written[1], 4u);
  EncodeFixed32(&written[5], 4u);  // the server's RecordID
  TState added = At(3);
  added.RecordNumber = added.Physical = added.Count = added.TableRecords = 4;
  Reply(Joined({written}, added.Items()));
  c.Writer().AppendRecord(record.data());
  // The record goes out as it was after the open, since writing to the BLOB did not touch it. The
  // list behind it has one entry: handle 5, not allocated by the engine, size 5 and the contents.
  EXPECT_EQ(Sent(REQUEST_APPENDRECORD),
            Prefix(At(1), {opened, IntegerItem(1), IntegerItem(5), ByteItem(0), IntegerItem(5),
                           TextItem("abcde")}));
  EXPECT_EQ(record, written);
  EXPECT_EQ(c.Counts().TotalRecordCount(), 4);
  EXPECT_EQ(c.Counts().RecordCount(), 4);

  // Stored: the next write has no BLOB to send.
  Reply(Joined({written}, added.Items()));
  c.Writer().AppendRecord(record.data());
  EXPECT_EQ(Sent(REQUEST_APPENDRECORD), Prefix(added, {written, IntegerItem(0)}));

  // Freeing hands the server its handle; the field gets the chain back.
  TRemoteItem freed = written;
  // The positive 9 takes the place of the negated handle.
  EncodeFixed32(&freed[memo + 1], 9u);
  Reply({freed});
  // The request still shows the record with the handle in it, as the server needs to know which
  // BLOB to free. The buffer is changed only by the reply.
  c.Blobs().FreeBlob(MEMO_FIELD, record.data(), false);
  EXPECT_EQ(Sent(REQUEST_FREEBLOB), (TRemoteItems{IntegerItem(CURSOR_ID), WordItem(MEMO_FIELD),
                                                  written, ByteItem(0), ByteItem(0)}));
  EXPECT_EQ(record, freed);
  // Asked with the older copy, which still contains -5. The client has dropped that handle, so the
  // copy is refused without a request.
  EXPECT_FALSE(c.Blobs().ValidBlobHandle(MEMO_FIELD, written.data(), false));
  EXPECT_EQ(Raised([&] { c.Blobs().GetBlobSize(MEMO_FIELD, written.data(), false); }).Code,
            KORVAL_INVALIDBLOBHANDLE);

  // Freeing all but the application's forgets only the engine's BLOBs.
  TRemoteItem engines = Record(50);
  TRemoteItem engineOpened = engines;
  // Handle 6 in a field whose flag byte stays 0: a blank memo can be opened too. Its size is 0, so
  // the reply ends there with no contents item.
  EncodeFixed32(&engineOpened[memo + 1], static_cast<uint32_t>(-6));
  Reply({engineOpened, IntegerItem(0)});
  // The last argument marks this BLOB as opened by the engine itself. The second one, below, is
  // opened without it and belongs to the application.
  EXPECT_EQ(c.Blobs().OpenBlob(MEMO_FIELD, engines.data(), TBlobOpenMode::ReadOnly, false, true),
            0);
  Sent(REQUEST_OPENBLOB);
  TRemoteItem apps = Record(60);
  TRemoteItem appOpened = apps;
  EncodeFixed32(&appOpened[memo + 1], static_cast<uint32_t>(-7));
  Reply({appOpened, IntegerItem(0)});
  c.Blobs().OpenBlob(MEMO_FIELD, apps.data(), TBlobOpenMode::ReadOnly, false);
  Sent(REQUEST_OPENBLOB);
  Reply({});
  // With false, the application's BLOBs are spared both on the server, through the 0 in the
  // request, and in the client's own list. The two must agree, or a handle would be valid on one
  // side only.
  c.Blobs().FreeAllBlobs(false);
  EXPECT_EQ(Sent(REQUEST_FREEALLBLOBS), (TRemoteItems{IntegerItem(CURSOR_ID), ByteItem(0)}));
  EXPECT_FALSE(c.Blobs().ValidBlobHandle(MEMO_FIELD, engines.data(), false));
  EXPECT_TRUE(c.Blobs().ValidBlobHandle(MEMO_FIELD, apps.data(), false));
}

// A write frees the engine's BLOBs on the server, whose handles it hands
// out again: the client forgets them with the same write, so that a BLOB
// opened later under such a handle shows its own contents.
TEST_F(CursorRemoteTest, WritesForgetTheEnginesBlobsAsTheServerFreesThem) {
  TDataCursor& c = OnRecord(1);
  const uint16_t memo = c.Definitions().GetFieldDefinition(MEMO_FIELD).Offset;
  // Gives each record the same handle, 6, whatever its ID. That is the situation under test: one
  // handle number used for two different BLOBs in turn.
  const auto opened = [&](int32_t id) {
    TRemoteItem record = Record(id);
    EncodeFixed32(&record[memo + 1], static_cast<uint32_t>(-6));
    return record;
  };
  const struct {
    const char* what;
    std::function<void(uint8_t*)> write;
    // The server's reply to an append or a modify starts with the stored record; a delete is
    // answered with the cursor state alone.
    TRemoteItems reply;
  } writes[] = {
      {"append", [&](uint8_t* r) { c.Writer().AppendRecord(r); },
       Joined({opened(40)}, At(1).Items())},
      {"modify", [&](uint8_t* r) { c.Writer().ModifyRecord(r); },
       Joined({opened(40)}, At(1).Items())},
      {"delete", [&](uint8_t* r) { c.Writer().DeleteRecord(r); }, At(1).Items()},
  };
  for (const auto& x : writes) {
    SCOPED_TRACE(x.what);
    TRemoteItem record = Record(40);
    Reply({opened(40), IntegerItem(3), TextItem("old")});
    // Opened for the engine, so the write that follows has to end it. Its contents "old" are what
    // must not show up later.
    c.Blobs().OpenBlob(MEMO_FIELD, record.data(), TBlobOpenMode::ReadOnly, false, true);
    Reply(x.reply);
    x.write(record.data());

    TRemoteItem other = Record(50);
    Reply({opened(50), IntegerItem(3), TextItem("new")});
    // The handle is 6 again. If the write had left the first entry in place, a look-up by that
    // number could find "old" instead of "new"; both are three bytes long, so only the contents
    // tell them apart.
    EXPECT_EQ(c.Blobs().OpenBlob(MEMO_FIELD, other.data(), TBlobOpenMode::ReadOnly, false), 3);
    uint8_t contents[3] = {};
    EXPECT_EQ(c.Blobs().GetBlob(MEMO_FIELD, other.data(), 0, 3, contents, false), 3);
    EXPECT_EQ(std::memcmp(contents, "new", 3), 0);
    Reply({Record(50)});
    // This BLOB belongs to the application and would outlive the next write. Freeing it gives each
    // row a start with handle 6 unused.
    c.Blobs().FreeBlob(MEMO_FIELD, other.data(), false);
  }
}

TEST_F(CursorRemoteTest, CloneBringsTheContentsOfTheBlobsOpenedForIt) {
  TDataCursor& c = OnRecord(2);
  const uint16_t memo = c.Definitions().GetFieldDefinition(MEMO_FIELD).Offset;
  TRemoteItem copy = Record(20);
  copy[memo] = 1;
  // The copy refers to handle 8, the same handle as in the BLOB list below.
  EncodeFixed32(&copy[memo + 1], static_cast<uint32_t>(-8));
  const TRemoteItems blobs{IntegerItem(1), IntegerItem(8), ByteItem(0), IntegerItem(2),
                           TextItem("hi")};

  // A BLOB the copy does not name is refused, nothing kept.
  TRemoteItems stray = Joined({WordItem(0), copy}, blobs);
  // Item 3 is the handle: result code 0, the copy 1, the count 2. Changing 8 to 9 makes the list
  // name a BLOB that no field of the copy refers to.
  stray[3] = IntegerItem(9);
  Reply(Joined(stray, At(2).Items()));
  std::vector<uint8_t> buffer(c.RecordSize(), 0xAA);
  EXPECT_EQ(Raised([&] { c.Navigation().CloneCurrentRecord(buffer.data()); }).Code,
            KORVAL_UNCOMPRESS);
  Sent(REQUEST_CLONECURRECORD);
  // The whole reply is checked before the caller's buffer is written, so a refused clone leaves it
  // as it was.
  EXPECT_EQ(buffer, std::vector<uint8_t>(c.RecordSize(), 0xAA));

  Reply(Joined(Joined({WordItem(0), copy}, blobs), At(2).Items()));
  EXPECT_EQ(c.Navigation().CloneCurrentRecord(buffer.data()), 0);
  EXPECT_EQ(Sent(REQUEST_CLONECURRECORD), Prefix(At(2)));
  EXPECT_EQ(TRemoteItem(buffer), copy);
  uint8_t contents[4] = {};
  // The two bytes came with the clone's reply, so reading them needs no open request.
  EXPECT_EQ(c.Blobs().GetBlob(MEMO_FIELD, buffer.data(), 0, 4, contents, false), 2);
  EXPECT_EQ(std::memcmp(contents, "hi", 2), 0);
  // The current record is not the copy.
  EXPECT_EQ(c.Navigation().RecordNumber(), 2);
}

TEST_F(CursorRemoteTest, PessimisticEditLockIsNotedInTheTableObject) {
  TDataCursor& c = OnRecord(2);
  // The record as the client has it at the start of the edit; the request below sends it along
  // after the lock flag.
  const TRemoteItem mine = Record(20, 2);
  std::vector<uint8_t> buffer(mine.begin(), mine.end());
  Reply(Entry(0, Record(20, 2), At(2)));
  // The second argument asks for the record's lock. The server takes it; the client only notes it.
  EXPECT_EQ(c.Navigation().GetCurrentRecord(buffer.data(), true), 0);
  EXPECT_EQ(Sent(REQUEST_GETCURRECORD), Prefix(At(2), {ByteItem(1), mine}));
  EXPECT_TRUE(c.Writer().RecordIsLocked());
  // The note is kept in the table object, not just in the cursor, so other cursors on that object
  // see record 2 as locked as well.
  EXPECT_TRUE(c.DataTable()->Locks().RecordIsLocked(2));

  const TRemoteItem changed = Record(25, 2);
  buffer.assign(changed.begin(), changed.end());
  Reply(Joined({changed}, At(2).Items()));
  c.Writer().ModifyRecord(buffer.data());
  EXPECT_EQ(Sent(REQUEST_MODIFYRECORD), Prefix(At(2), {changed, IntegerItem(0), ByteItem(1)}));
  // The server gives up its lock with the modify, so the note has to go at the same moment. If it
  // stayed, the client would go on treating the record as locked.
  EXPECT_FALSE(c.DataTable()->Locks().RecordIsLocked(2));

  // A cancelled edit gives its note up as well.
  Reply(Entry(0, changed, At(2)));
  c.Navigation().GetCurrentRecord(buffer.data(), true);
  Sent(REQUEST_GETCURRECORD);
  EXPECT_TRUE(c.Writer().RecordIsLocked());
  Reply({});
  c.Writer().CancelRecord();
  EXPECT_EQ(Sent(REQUEST_CANCELRECORD), Prefix(At(2)));
  EXPECT_FALSE(c.Writer().RecordIsLocked());

  // Optimistic locking takes no lock to note.
  FWorld.Session().SetLockProtocol(lpOptimistic);
  Reply(Entry(0, changed, At(2)));
  c.Navigation().GetCurrentRecord(buffer.data(), true);
  Sent(REQUEST_GETCURRECORD);
  EXPECT_FALSE(c.Writer().RecordIsLocked());
}

// The note of a record lock goes with the server's lock on every way that
// ends it, also when another cursor of the table object ends it, and a note
// leaves no use of the table's read lock behind.
TEST_F(CursorRemoteTest, RecordLockNotesEndWithTheServersLock) {
  TDataCursor& first = OnRecord(2);
  Reply({IntegerItem(CURSOR_ID + 1)});
  TRemoteCursor second(*FDirectory);
  second.Naming().SetTableName("kamoku");
  Reply(OpenReply(BY_ID_POS, At(2)));
  second.OpenCursor();
  // Both cursors share this one table object, which is why a lock noted through the first can be
  // ended through the second.
  const TDataTable& table = dynamic_cast<TDataTable&>(*first.DataTable());
  std::vector<uint8_t> buffer(first.RecordSize());
  // Takes the lock anew for every row, always through the first cursor, and checks that noting it
  // left no use of the read lock counted.
  const auto lock = [&] {
    Reply(Entry(0, Record(20, 2), At(2)));
    EXPECT_EQ(first.Navigation().GetCurrentRecord(buffer.data(), true), 0);
    EXPECT_TRUE(table.Locks().RecordIsLocked(2));
    EXPECT_EQ(table.Locks().ReadLockUses(), 0);
  };
  // The order of the rows matters for the last one. It runs after the second cursor has ended the
  // first one's lock, and shows that the first can still lock and cancel normally afterwards.
  const struct {
    const char* what;
    std::function<void()> end;
    TRemoteItems reply;
  } ways[] = {
      {"delete", [&] { first.Writer().DeleteRecord(buffer.data()); }, At(2).Items()},
      {"unlock", [&] { first.Writer().UnlockRecord(2); }, {}},
      {"another cursor's unlock", [&] { second.Writer().UnlockRecord(2); }, {}},
      {"cancel after another cursor's unlock", [&] { first.Writer().CancelRecord(); }, {}},
  };
  for (const auto& x : ways) {
    SCOPED_TRACE(x.what);
    lock();
    // The lock's own reply was used up inside the helper, so this one answers the request that
    // ends the lock.
    Reply(x.reply);
    x.end();
    EXPECT_FALSE(table.Locks().RecordIsLocked(2));
    // Checked through the cursor as well as the table: after the second cursor's unlock, the first
    // must not go on believing it holds record 2.
    EXPECT_FALSE(first.Writer().RecordIsLocked());
  }
}

TEST_F(CursorRemoteTest, ErrorsOfTheServerAreRaisedWithTheirCodes) {
  TDataCursor& c = OnRecord(2);
  std::vector<uint8_t> buffer(c.RecordSize());
  // The second argument is the error code the reply carries; it has no items.
  Reply({}, KORVAL_KEYORRECDELETED);
  EXPECT_EQ(Raised([&] { c.Navigation().GetCurrentRecord(buffer.data(), true); }).Code,
            KORVAL_KEYORRECDELETED);
  Sent(REQUEST_GETCURRECORD);
  // A refused lock must not be noted, since no later request would end it.
  EXPECT_FALSE(c.Writer().RecordIsLocked());
  EXPECT_EQ(c.Navigation().RecordNumber(), 2);

  Reply({}, KORVAL_KEYVIOL);
  EXPECT_EQ(Raised([&] { c.Writer().AppendRecord(buffer.data()); }).Code, KORVAL_KEYVIOL);
  Sent(REQUEST_APPENDRECORD);
  // Every request that was started was also ended, although both replies raised an error. An
  // unbalanced pair would leave the channel in the middle of a request.
  EXPECT_EQ(Script().Started, Script().Ended);

  // A refused open leaves the cursor closed and its table given back; the
  // server has no open twin to close.
  Reply({});
  c.CloseCursor(false);
  Sent(REQUEST_CLOSECURSOR);
  Reply({}, KORVAL_OSENOENT);
  // The same cursor object is opened a second time; the table name set earlier survived the close.
  EXPECT_EQ(Raised([&] { c.OpenCursor(); }).Code, KORVAL_OSENOENT);
  Sent(REQUEST_OPENCURSOR);
  EXPECT_TRUE(NothingSent());
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.DataTable(), nullptr);
}

TEST_F(CursorRemoteTest, CloseAndFreeNeverFailOnALostConnection) {
  TDataCursor& c = Open();
  Reply({}, KORVAL_REMOTECOMMLOST);
  // Code 0 means nothing was raised. The connection is gone, so there is nothing left to do on the
  // server, and the client's side has to be finished regardless.
  EXPECT_EQ(Raised([&] { c.CloseCursor(false); }).Code, 0);
  Sent(REQUEST_CLOSECURSOR);
  EXPECT_FALSE(c.IsOpen());
  Reply({}, KORVAL_REMOTECOMMLOST);
  // The free request is sent by the destructor, from which an error must not escape.
  FCursor.reset();
  Sent(REQUEST_FREECURSOR);
  // The database forgets the cursor even when the server could not be told. Otherwise a look-up by
  // this number would find a destroyed object.
  EXPECT_EQ(FDb->FindCursorByRemoteID(CURSOR_ID), nullptr);
}

// Operations that have no request of their own are refused on a remote
// cursor (it has no pages or tree to work on), send nothing and keep the
// position the server last reported.
TEST_F(CursorRemoteTest, OperationsWithoutARequestAreRefused) {
  TDataCursor& c = OnRecord(2);
  const std::vector<uint8_t> record(c.RecordSize(), 0);
  const std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  std::vector<uint8_t> found(c.RecordSize(), 0);
  const std::function<void()> operations[] = {
      [&] { c.Indexes().SetIndexPos(PRIMARY_INDEX_POS); },
      [&] { c.Keys().SeekKey(key.data(), true, false); },
      [&] { c.Navigation().MoveBy(1); },
      [&] { c.Search().ExactFind(record.data(), found.data()); },
      [&] { c.Search().CompareFind(record.data(), 1); },
      [&] { c.Search().LocateByIndex(BY_ID_POS, record.data(), found.data(), 0, false, 1); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Raised(operations[i]).Code, KORVAL_REMOTEINVREQUEST);
    // The refusal comes before anything is packed, so the server never learns of the call and the
    // two positions cannot drift apart.
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(c.Indexes().IndexPos(), BY_ID_POS);
    EXPECT_EQ(c.Navigation().RecordNumber(), FState.RecordNumber);
  }
}

TEST_F(CursorRemoteTest, ShortOrHostileRepliesAreRefusedWithTheStateKept) {
  TDataCursor& c = OnRecord(1);
  // The sound reply that the cases are made from. Its items are: 0 the count, 1 the result, 2 the
  // record, 3 to 5 the record number, physical number and view count, 6 to 9 the table's counters,
  // 10 the bookmark, 11 BOF and 12 EOF.
  const TRemoteItems good = Joined({IntegerItem(1)}, Entry(0, Record(20, 2), At(2)));
  const auto with = [&](size_t index, TRemoteItem item) {
    TRemoteItems items = good;
    items[index] = std::move(item);
    return items;
  };
  TRemoteItems cut = good;
  // Drops item 12, the EOF flag. Everything before it is sound, so this shows that nothing is
  // taken over until the last item has been read.
  cut.pop_back();
  TState impossible = At(2);
  impossible.Count = 9;
  impossible.TableRecords = 9;
  TRemoteItems counters = Joined({IntegerItem(1), WordItem(0), Record(20, 2)}, impossible.Items());
  // Every item has its proper length here, so the reply passes as a format. It is the counters
  // that contradict each other, which is why this case has an error code of its own.
  counters[6] = IntegerItem(2);  // nine records, but the last record number is 2
  TRemoteItem shortRecord = Record(20, 2);
  shortRecord.pop_back();
  const struct {
    const char* what;
    TRemoteItems reply;
    int32_t code;
  } cases[] = {
      {"no entry", {IntegerItem(0)}, KORVAL_UNCOMPRESS},
      {"nothing at all", {}, KORVAL_UNCOMPRESS},
      {"negative count", with(0, IntegerItem(-1)), KORVAL_UNCOMPRESS},
      {"unknown result code", with(1, WordItem(1234)), KORVAL_UNCOMPRESS},
      {"record one byte short", with(2, shortRecord), KORVAL_UNCOMPRESS},
      {"record missing", with(2, {}), KORVAL_UNCOMPRESS},
      {"bookmark longer than a key", with(10, TRemoteItem(MAX_KEY_BUFFER_SIZE + 1, 1)),
       KORVAL_UNCOMPRESS},
      {"flag of two bytes", with(11, TRemoteItem{0, 0}), KORVAL_UNCOMPRESS},
      {"cut before the last flag", cut, KORVAL_UNCOMPRESS},
      {"impossible table counters", counters, KORVAL_HEADERCORRUPT},
  };
  std::vector<uint8_t> buffer(c.RecordSize(), 0xAA);
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    Reply(x.reply);
    EXPECT_EQ(Raised([&] { c.Navigation().GetNextRecord(buffer.data()); }).Code, x.code);
    // Steps over the request so that the next case is counted from the right place. All cases
    // start from the same state, because a refused reply changes none of it.
    Sent(REQUEST_GETNEXTRECORD);
    EXPECT_EQ(c.Navigation().RecordNumber(), 1);
    // The table's counters are shared by every cursor on the table, so a bad reply to one of them
    // must not reach the others.
    EXPECT_EQ(c.Counts().TotalRecordCount(), 3);
    EXPECT_FALSE(c.IsBOF() || c.IsEOF());
    std::vector<uint8_t> bookmark(c.Bookmarks().GetBookmarkSize());
    c.Bookmarks().GetBookmark(bookmark.data());
    EXPECT_EQ(TRemoteItem(bookmark), At(1).Bookmark);
    EXPECT_EQ(buffer, std::vector<uint8_t>(c.RecordSize(), 0xAA));
  }

  // A kept reply whose second entry is cut short fails that call only; the
  // next one asks the server again.
  c.SetRecordsToRead(2);
  TRemoteItems two = Joined({IntegerItem(2)}, Entry(0, Record(20, 2), At(2)));
  // The second entry has its result and its record but no cursor state. The first is complete and
  // can be served.
  Append(two, {WordItem(0), Record(30, 3)});
  Reply(two);
  EXPECT_EQ(c.Navigation().GetNextRecord(nullptr), 0);
  Sent(REQUEST_GETNEXTRECORD);
  // Read from the kept reply, without a request. The cursor stays on record 2 and the rest of that
  // reply is given up, as trying it again would fail each time.
  EXPECT_EQ(Raised([&] { c.Navigation().GetNextRecord(nullptr); }).Code, KORVAL_UNCOMPRESS);
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(c.Navigation().RecordNumber(), 2);
  Reply(Joined({IntegerItem(1)}, Entry(0, Record(30, 3), At(3))));
  EXPECT_EQ(c.Navigation().GetNextRecord(nullptr), 0);
  EXPECT_EQ(Sent(REQUEST_GETNEXTRECORD), Prefix(At(2), {IntegerItem(2)}));
}

// A reply that names an order and then fails leaves the cursor in the order
// it had, on the position it had.
TEST_F(CursorRemoteTest, ChangeOfOrderIsTakenWholeOrNotAtAll) {
  TDataCursor& c = Open();
  TState impossible = At(2);
  // A negative count is impossible for a table. It comes after the order's position in the reply,
  // so the new order must be held back until the counters have been checked.
  impossible.TableRecords = -1;
  const struct {
    const char* what;
    TRemoteItems reply;
    int32_t code;
  } cases[] = {
      {"impossible table counters", Joined({ByteItem(BY_ID_POS)}, impossible.Items()),
       KORVAL_HEADERCORRUPT},
      {"an order the table lacks", Joined({ByteItem(9)}, At(2).Items()), KORVAL_UNCOMPRESS},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    Reply(x.reply);
    // Asked by name; the server answers with the position of the index. That position is checked
    // against the table's own indexes, which have none at 9.
    EXPECT_EQ(Raised([&] { c.Indexes().SetIndexName("ByID"); }).Code, x.code);
    Sent(REQUEST_SETINDEXNAME);
    // Order, position and counts have to change together. In a new order with the old bookmark,
    // the bookmark would be read as a key of the wrong index.
    EXPECT_EQ(c.Indexes().IndexPos(), PRIMARY_INDEX_POS);
    EXPECT_EQ(c.Indexes().IndexName(), "");
    EXPECT_TRUE(c.IsBOF());
    EXPECT_EQ(c.Counts().TotalRecordCount(), 3);
  }
}

TEST_F(CursorRemoteTest, SecondCursorOfATableKeepsTheTableInformationItHas) {
  TDataCursor& first = Open();
  Reply({IntegerItem(CURSOR_ID + 1)});
  TRemoteCursor second(*FDirectory);
  second.Naming().SetTableName("kamoku");
  // The table's information again, now marked read-only: a second user of
  // the table object steps over it.
  TRemoteItems reply = OpenReply(BY_ID_POS, At(2));
  reply[1] = ByteItem(1);
  Reply(reply);
  second.OpenCursor();
  EXPECT_FALSE(second.Mode().ReadOnly);
  EXPECT_FALSE(first.DataTable()->MarkedReadOnly());
  // The order and the position belong to the cursor and are taken from its own reply, even though
  // the table's description in that reply is passed over.
  EXPECT_EQ(second.Indexes().IndexName(), "ByID");
  EXPECT_EQ(second.Navigation().RecordNumber(), 2);
  EXPECT_EQ(first.DataTable(), second.DataTable());

  // The first goes to the record the second shows, by the second's number.
  FSeen = Script().Requests.size();
  Reply(At(2).Items());
  // The request carries only the other cursor's server number. The server knows where that cursor
  // stands, so no bookmark of it is sent.
  first.SetToDataCursor(second);
  TState begin;
  begin.BOF = true;
  EXPECT_EQ(Sent(REQUEST_SETTOCURSOR), Prefix(begin, {IntegerItem(CURSOR_ID + 1)}));
  EXPECT_EQ(first.Navigation().RecordNumber(), 2);
}

TEST_F(CursorRemoteTest, ResultSetTakesItsDescriptionFromTheStatementsReply) {
  // The second argument makes this a result set's cursor. It sends no create request, since the
  // statement's reply will bring its number; until then the number is 0.
  FCursor = std::make_unique<TRemoteCursor>(*FDirectory, true);
  TRemoteCursor& c = *FCursor;
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(c.RemoteID(), 0);

  TRemoteScript statement;
  int disconnects = 0;
  // A second channel stands for the statement's own request. The cursor only unpacks from it, and
  // the fixture's channel must stay silent throughout.
  testing::TScriptedRemoteChannel reply(statement, disconnects);
  const auto serve = [&](TRemoteItems items) {
    statement.Reply(std::move(items));
    // The exchange makes the queued items the current reply, which the Unpack calls then read.
    reply.SendReceive();
  };
  // The server's number for the cursor, the table name and four flags, of which the middle two are
  // set.
  serve({IntegerItem(90), TextItem("answer"), ByteItem(0), ByteItem(1), ByteItem(1), ByteItem(0)});
  c.UnpackResultSetInfo(reply);
  EXPECT_EQ(c.RemoteID(), 90);
  EXPECT_EQ(c.TableName(), "answer");
  EXPECT_TRUE(c.Mode().Temporary);
  EXPECT_TRUE(c.Mode().ResultSet);
  EXPECT_FALSE(c.Mode().SourceTable);

  // Opening sends nothing either: the server already has the cursor open as part of the statement.
  c.OpenCursor(false, true);
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(c.IsOpen());

  // One stored field and one computed from it.
  testing::TTestRecord columns;
  columns.Add("ID", testing::Int(0));
  const TExpTreePtr twice = testing::ParseChecked("ID * 2", &columns, false);
  std::vector<uint8_t> packed;
  PackExpressionTree(twice.get(), packed);
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldName = "ID";
  fields[0].DataType = DATATYPE_INTEGER;
  fields[1].FieldName = "Twice";
  fields[1].DataType = DATATYPE_INTEGER;
  fields[1].ExpressionField = true;
  // Gives the fields their places in the record, so it has to run after the names and types are
  // set and before the definitions are encoded.
  LayOutFields(fields);
  // The reply is the field count, one definition per field and then a tree for each computed
  // field. Here that makes four items: the 2, two definitions and one tree.
  TRemoteItems items{IntegerItem(2)};
  for (const TFieldDefinition& f : fields) {
    items.emplace_back(FIELD_DEFINITION_SIZE);
    EncodeFieldDefinition(
        f, std::span<uint8_t, FIELD_DEFINITION_SIZE>(items.back().data(), FIELD_DEFINITION_SIZE));
  }
  items.back()[480] = 1;  // the second is computed
  // A tree that does not fill its item is refused, the fields kept.
  TRemoteItems trailing = items;
  trailing.push_back(packed);
  // One byte more than the tree needs. The unpacked length then falls short of the item's, and the
  // reply is refused.
  trailing.back().push_back(0);
  serve(trailing);
  EXPECT_EQ(Raised([&] { c.UnpackResultSetFields(reply); }).Code, KORVAL_UNCOMPRESS);
  EXPECT_EQ(c.FieldCount(), 0);

  items.push_back(packed);
  serve(items);
  c.UnpackResultSetFields(reply);
  ASSERT_EQ(c.FieldCount(), 2);
  const TFieldDefinition& computed = c.Fields().All()[1];
  EXPECT_EQ(computed.FieldName, "Twice");
  // Compares the trees by content: the cursor holds one rebuilt from the reply, not the one parsed
  // above.
  EXPECT_TRUE(ExpressionTreesEqual(computed.ExpressionTokens, twice.get()));

  TState s = At(1);
  s.Count = 1;
  // The order's position comes first and then the usual cursor state, as in the reply to a change
  // of order.
  serve(Joined({ByteItem(PHYSICAL_ORDER_POS)}, s.Items()));
  c.UnpackResultSetCursorInfo(reply);
  EXPECT_TRUE(c.Indexes().GetIsPhysicalNavigation());
  EXPECT_EQ(c.Counts().RecordCount(), 1);
  EXPECT_EQ(c.Navigation().RecordNumber(), 1);

  // A result set is closed and freed by its statement.
  c.CloseCursor(true);
  FCursor.reset();
  EXPECT_TRUE(NothingSent());
}

// ---------------------------------------------------------------------------
// Filters and the server's callbacks

class CursorRemoteCallbackTest : public CursorRemoteTest {
protected:
  // The requests sent since the last call: `code`, then the answers (780)
  // to the callbacks the server sent while it ran.
  std::vector<TRemoteItems> SentWithAnswers(uint16_t code, size_t answers) {
    std::vector<TRemoteItems> sent;
    // One request and its answers must have been sent, no more and no fewer. With too few, the
    // loop below stops early and the result is shorter, so a caller should check its size before
    // indexing.
    EXPECT_EQ(Script().Requests.size(), FSeen + 1 + answers) << "request " << code;
    for (size_t i = 0; i <= answers && FSeen < Script().Requests.size(); ++i, ++FSeen) {
      EXPECT_EQ(Script().Requests[FSeen].Code, i == 0 ? code : REQUEST_CALLBACKRESPONSE);
      sent.push_back(Script().Requests[FSeen].Items);
    }
    return sent;
  }
  // A callback for the open cursor: its remote ID, then `items`.
  void Callback(uint16_t type, const TRemoteItems& items, int32_t cursorID = CURSOR_ID) {
    // Puts the cursor's number in front, which servers from 44000 on do. A test for an older
    // server has to queue its callback through the script directly.
    Script().Callback(type, Joined({IntegerItem(cursorID)}, items));
  }

  struct TSeen {
    std::vector<std::pair<int32_t, int32_t>> Tested;  // record number, its ID field
    std::vector<std::string> Lines;                   // progress and log as text
  };
  static bool PassesEvenIDs(void* data, TDataCursor*, int32_t recordSize, const uint8_t* record,
                            int32_t recordNum) {
    // Reads the ID as the first field's value, lowest byte first.
    const auto id = static_cast<int32_t>(DecodeFixed32(record + testing::ValueOffset));
    static_cast<TSeen*>(data)->Tested.emplace_back(recordNum, id);
    EXPECT_GT(recordSize, testing::ValueOffset);
    return id % 2 == 0;
  }
  static bool Progress(void* data, uint16_t percent) {
    static_cast<TSeen*>(data)->Lines.push_back("progress " + std::to_string(percent));
    return true;
  }
  static bool Stepped(void* data, std::string_view step, uint16_t percent) {
    static_cast<TSeen*>(data)->Lines.push_back(std::string(step) + " " + std::to_string(percent));
    return true;
  }
  static bool Log(void* data, std::string_view line) {
    static_cast<TSeen*>(data)->Lines.emplace_back(line);
    return true;
  }
  static bool DataLost(void* data, uint8_t cause, std::string_view context, bool& continueWork,
                       bool& stopAsking) {
    static_cast<TSeen*>(data)->Lines.push_back("lost " + std::to_string(cause) + " " +
                                               std::string(context));
    // Both answers are the opposite of what the tests have the server propose, continue and go on
    // asking. The callback's decision can therefore be told from a proposal merely sent back.
    continueWork = false;
    stopAsking = true;
    return true;
  }
};

TEST_F(CursorRemoteCallbackTest, ExpressionFiltersTravelAsTreesAndKeepTheServersIDs) {
  auto& c = static_cast<TRemoteCursor&>(OnRecord(2));
  // The text is parsed and checked here; the server gets the tree.
  Reply(Joined({IntegerItem(501), ByteItem(olFull)}, At(2).Items()));
  const int32_t first = c.Filtering().AddFilter({.FilterExpr = "ID >= 2"});
  // The caller gets a handle of the client's own, counted from 1. The client translates it to 501
  // whenever a request names the filter.
  EXPECT_EQ(first, 1);
  const TRemoteItems added = Sent(REQUEST_ADDEXPRFILTER);
  // Four prefix items, the tree and the flag for freeing the tokens.
  ASSERT_EQ(added.size(), 6u);
  EXPECT_EQ(TRemoteItems(added.begin(), added.begin() + 4), Prefix(At(2)));
  TExpToken* tree = nullptr;
  // Unpacking returns the bytes it used. They must equal the item's length, as the receiving side
  // refuses a tree that leaves a rest.
  EXPECT_EQ(UnpackExpressionTree(added[4], tree), static_cast<int32_t>(added[4].size()));
  TExpTreePtr owned(tree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->DataType(), DATATYPE_BOOLEAN);
  EXPECT_EQ(added[5], ByteItem(1));

  // A prepared tree handed over (freeTokens) stays the caller's when the
  // server refuses the filter, and is the filter's once it stands.
  for (const bool refused : {true, false}) {
    TExpToken* given = nullptr;
    UnpackExpressionTree(added[4], given);
    // Owns the tree on behalf of the caller. If the add is refused, the tree is freed here at the
    // end of the round; if it succeeds, it must be released or it would be freed twice.
    TExpTreePtr caller(given);
    if (refused)
      Reply({}, KORVAL_INVALIDFILTER);
    else
      Reply(Joined({IntegerItem(509), ByteItem(olFull)}, At(2).Items()));
    const auto add = [&] { c.Filtering().AddFilter({.NextToken = given, .FreeTokens = true}); };
    if (refused) {
      EXPECT_EQ(Raised(add).Code, KORVAL_INVALIDFILTER);
    } else {
      add();
      (void)caller.release();
    }
    // The tree unpacked from these bytes is packed to the same bytes again.
    EXPECT_EQ(Sent(REQUEST_ADDEXPRFILTER)[4], added[4]);
  }
  Reply(At(2).Items());
  // The accepted filter had received handle 2. Dropping it frees the handle, and the next add
  // below gets 2 once more.
  c.Filtering().DropFilter(2);
  Sent(REQUEST_DROPFILTER);

  // A text that does not check is refused before anything is sent.
  EXPECT_EQ(Raised([&] { c.Filtering().AddFilter({.FilterExpr = "NoSuchField = 1"}); }).Code,
            KORVAL_INVALIDFILTER);
  EXPECT_TRUE(NothingSent());

  Reply(Joined({IntegerItem(502), ByteItem(olNone)}, At(2).Items()));
  EXPECT_EQ(c.Filtering().AddFilter({.FilterExpr = "ID <> 3"}), 2);
  Sent(REQUEST_ADDEXPRFILTER);

  // Activation names the filter by the server's ID, and the view the reply
  // gives is taken over; 0 names all of them.
  TState view = At(1);
  view.Count = 1;
  // From version 40600 on, the reply starts with the seconds the evaluation took; the view
  // follows.
  Reply(Joined({DoubleItem(0.25)}, view.Items()));
  c.Filtering().ActivateFilter(first);
  // Handle 1 goes out as 501.
  EXPECT_EQ(Sent(REQUEST_ACTIVATEFILTER), Prefix(At(2), {IntegerItem(501)}));
  EXPECT_EQ(c.Counts().RecordCount(), 1);
  EXPECT_DOUBLE_EQ(c.FilterExecutionTime(), 0.25);

  Reply(Joined({ByteItem(olPartial)}, view.Items()));
  EXPECT_EQ(c.Filtering().GetFilterOptimizeLevel(), olPartial);
  EXPECT_EQ(Sent(REQUEST_GETFILTEROPTIMIZELEVEL), Prefix(view));

  Reply(view.Items());
  c.Filtering().DeactivateFilter(0);
  EXPECT_EQ(Sent(REQUEST_DEACTIVATEFILTER), Prefix(view, {IntegerItem(0)}));
  Reply(view.Items());
  c.Filtering().DropFilter(first);
  EXPECT_EQ(Sent(REQUEST_DROPFILTER), Prefix(view, {IntegerItem(501)}));
  // The freed handle is given again; an unknown one sends nothing.
  Reply(Joined({IntegerItem(503), ByteItem(olNone)}, view.Items()));
  // Handle 1 is in use again, but now stands for the server's 503. A handle kept from the dropped
  // filter would name this new one.
  EXPECT_EQ(c.Filtering().AddFilter({.FilterExpr = "ID = 1"}), 1);
  Sent(REQUEST_ADDEXPRFILTER);
  // Handle 9 was never given out. There is no server number to send for it, so the client refuses
  // it by itself.
  EXPECT_EQ(Raised([&] { c.Filtering().ActivateFilter(9); }).Code, KORVAL_NOSUCHFILTER);
  EXPECT_TRUE(NothingSent());

  // Servers before 40600 do not time the activation.
  Script().PeerVersion = 40500;
  // No time in front of the state. Reading one anyway would take the record number for it and fail
  // on its length.
  Reply(view.Items());
  c.Filtering().ActivateFilter(2);
  EXPECT_EQ(Sent(REQUEST_ACTIVATEFILTER), Prefix(view, {IntegerItem(502)}));
  Script().PeerVersion = 44200;

  // Replies that do not fit change nothing: a level above full, a short one.
  for (const TRemoteItems& bad :
       {Joined({IntegerItem(504), ByteItem(3)}, view.Items()), TRemoteItems{IntegerItem(504)}}) {
    Reply(bad);
    EXPECT_EQ(Raised([&] { c.Filtering().AddFilter({.FilterExpr = "ID = 2"}); }).Code,
              KORVAL_UNCOMPRESS);
    Sent(REQUEST_ADDEXPRFILTER);
  }
  Reply({}, KORVAL_NOSUCHFILTER);
  EXPECT_EQ(Raised([&] { c.Filtering().DropFilter(2); }).Code, KORVAL_NOSUCHFILTER);
  Sent(REQUEST_DROPFILTER);
  // All at once; then none is left to drop, and nothing is sent.
  Reply(view.Items());
  // Two filters are still there, 502 and 503, because the server refused to drop the first of them
  // and the failed adds left nothing behind.
  c.Filtering().DropFilter(0);
  EXPECT_EQ(Sent(REQUEST_DROPFILTER), Prefix(view, {IntegerItem(0)}));
  c.Filtering().DropFilter(0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(CursorRemoteCallbackTest, CallbackFilterAnswersTheServerRecordByRecord) {
  auto& c = static_cast<TRemoteCursor&>(OnRecord(2));
  TSeen seen;
  // Unlike the reply for an expression filter, this one has no optimise level.
  Reply(Joined({IntegerItem(601)}, At(2).Items()));
  const int32_t handle =
      c.Filtering().AddFilter({.ClientData = &seen, .FilterCallback = &PassesEvenIDs});
  // Nothing follows the prefix: the function and its data stay on the client, and the server only
  // learns that there is something to ask.
  EXPECT_EQ(Sent(REQUEST_ADDCALLBACKFILTER), Prefix(At(2)));

  // While it evaluates, the server asks for each record; the answers go
  // back in order before its reply.
  for (int32_t n = 1; n <= 3; ++n)
    Callback(CALLBACK_RECORDFILTER, {IntegerItem(n), Record(n * 10 + n % 2, n)});
  TState view = At(2);
  view.Count = 1;
  Reply(Joined({DoubleItem(0)}, view.Items()));
  c.Filtering().ActivateFilter(handle);
  const auto sent = SentWithAnswers(REQUEST_ACTIVATEFILTER, 3);
  // Stops the test before the four elements are read when an answer is missing.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], Prefix(At(2), {IntegerItem(601)}));
  EXPECT_EQ(sent[1], TRemoteItems{ByteItem(0)});
  EXPECT_EQ(sent[2], TRemoteItems{ByteItem(1)});
  EXPECT_EQ(sent[3], TRemoteItems{ByteItem(0)});
  EXPECT_EQ(seen.Tested, (std::vector<std::pair<int32_t, int32_t>>{{1, 11}, {2, 20}, {3, 31}}));
  EXPECT_EQ(c.Counts().RecordCount(), 1);

  // A read re-tests records too; after deactivation the filter passes all.
  Callback(CALLBACK_RECORDFILTER, {IntegerItem(3), Record(31, 3)});
  Reply(view.Items());
  c.Changes().Refresh();
  // ID 31 is odd and the filter is active, so the answer is 0. After the deactivation the very
  // same record is answered with 1.
  EXPECT_EQ(SentWithAnswers(REQUEST_REFRESH, 1).back(), TRemoteItems{ByteItem(0)});
  Reply(view.Items());
  c.Filtering().DeactivateFilter(handle);
  Sent(REQUEST_DEACTIVATEFILTER);
  Callback(CALLBACK_RECORDFILTER, {IntegerItem(3), Record(31, 3)});
  Reply(view.Items());
  c.Changes().Refresh();
  EXPECT_EQ(SentWithAnswers(REQUEST_REFRESH, 1).back(), TRemoteItems{ByteItem(1)});

  // A record of another size is refused, and the link is not answered.
  Callback(CALLBACK_RECORDFILTER, {IntegerItem(3), TRemoteItem(5, 0)});
  Reply(view.Items());
  EXPECT_EQ(Raised([&] { c.Changes().Refresh(); }).Code, KORVAL_UNCOMPRESS);
  // Exactly one request was sent, the refresh: no answer went out for the bad record.
  Sent(REQUEST_REFRESH);
  EXPECT_EQ(Script().Started, Script().Ended);
  // The refresh never got as far as its own reply. It is still queued and has to be removed, or a
  // later request would receive it.
  Script().Replies.clear();
}

// A callback inside one cursor's request may name another cursor of the
// session: that cursor's callback filter answers. Once that cursor is
// gone, its ID names nobody.
TEST_F(CursorRemoteCallbackTest, ACallbackForAnotherCursorReachesThatCursor) {
  auto& c = static_cast<TRemoteCursor&>(OnRecord(2));
  constexpr int32_t OTHER_ID = 78;
  Reply({IntegerItem(OTHER_ID)});
  auto other = std::make_unique<TRemoteCursor>(*FDirectory);
  other->Naming().SetTableName("kamoku");
  TState begin;
  begin.BOF = true;
  Reply(OpenReply(PRIMARY_INDEX_POS, begin));
  other->OpenCursor();
  TSeen seen;
  Reply(Joined({IntegerItem(602)}, begin.Items()));
  other->Filtering().AddFilter({.ClientData = &seen, .FilterCallback = &PassesEvenIDs});
  Reply(Joined({DoubleItem(0)}, begin.Items()));
  // Handles are counted for each cursor separately, so this cursor's first filter is 1.
  other->Filtering().ActivateFilter(1);
  FSeen = Script().Requests.size();

  Callback(CALLBACK_RECORDFILTER, {IntegerItem(2), Record(20, 2)}, OTHER_ID);
  Reply(At(2).Items());
  // The first cursor sends the request, but the callback that arrives meanwhile carries the number
  // 78.
  c.Changes().Refresh();
  EXPECT_EQ(SentWithAnswers(REQUEST_REFRESH, 1).back(), TRemoteItems{ByteItem(1)});
  // This is the real proof. The first cursor has no filter and would also have answered 1, so only
  // the recorded test shows that the other cursor's function was asked.
  EXPECT_EQ(seen.Tested, (std::vector<std::pair<int32_t, int32_t>>{{2, 20}}));

  // Destroying an open cursor sends two requests, the close and then the free, and each takes one
  // queued reply.
  Reply({});  // close
  Reply({});  // free
  other.reset();
  FSeen = Script().Requests.size();
  Callback(CALLBACK_RECORDFILTER, {IntegerItem(2), Record(20, 2)}, OTHER_ID);
  Reply(At(2).Items());
  // The number 78 no longer belongs to any cursor, so the request ends with a reply error instead
  // of an answer made up for it.
  EXPECT_EQ(Raised([&] { c.Changes().Refresh(); }).Code, KORVAL_UNCOMPRESS);
  Sent(REQUEST_REFRESH);
  Script().Replies.clear();
}

TEST_F(CursorRemoteCallbackTest, ProgressLogAndDataLostReachTheCursorsCallbacks) {
  auto& c = static_cast<TRemoteCursor&>(OnRecord(2));
  TSeen seen;
  // A reference, so the assignments below take effect on the cursor itself. Each entry pairs a
  // function with the data pointer passed back to it.
  TCursorCallbacks& callbacks = c.Callbacks();
  callbacks.Progress = {&Progress, &seen};
  callbacks.SteppedProgress = {&Stepped, &seen};
  callbacks.Log = {&Log, &seen};
  callbacks.DataLost = {&DataLost, &seen};

  Callback(CALLBACK_PROGRESS, {WordItem(40)});
  Callback(CALLBACK_STEPPEDPROGRESS, {TextItem("Verifying indexes"), WordItem(50)});
  Callback(CALLBACK_LOG, {TextItem("Table 'kamoku' verified")});
  Callback(CALLBACK_DATALOST, {ByteItem(1), TextItem("ID 3"), ByteItem(1), ByteItem(0)});
  // The reply proper comes after the four callbacks; its single byte is the result the repair
  // returns.
  Reply({ByteItem(1)});
  EXPECT_TRUE(c.RemoteRepairTable({.VerifyOnly = true, .SendProgress = true, .SendLog = true}));
  // Four callbacks but one answer. An answer to progress or log, which the server does not wait
  // for, would be taken for the next thing it does expect.
  const auto sent = SentWithAnswers(REQUEST_REPAIRTABLE, 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Prefix(At(2), {TextItem("kamoku"), ByteItem(1), ByteItem(0), ByteItem(1),
                                    ByteItem(1), ByteItem(0)}));
  // Only data loss waits for an answer: continue, stop asking.
  EXPECT_EQ(sent[1], (TRemoteItems{ByteItem(0), ByteItem(1)}));
  EXPECT_EQ(seen.Lines, (std::vector<std::string>{"progress 40", "Verifying indexes 50",
                                                  "Table 'kamoku' verified", "lost 1 ID 3"}));

  // Without callbacks the server's decisions come back as it sent them.
  c.Callbacks() = {};
  // With no function set, the proposal 1 and 0 is returned unchanged, the reverse of the answer
  // given above.
  Callback(CALLBACK_DATALOST, {ByteItem(4), TextItem("Memo"), ByteItem(1), ByteItem(0)});
  Reply({});
  c.RemoteUpgradeTable(false, false);
  EXPECT_EQ(
      SentWithAnswers(REQUEST_UPGRADETABLE, 1),
      (std::vector<TRemoteItems>{Prefix(At(2), {TextItem("kamoku"), ByteItem(0), ByteItem(0)}),
                                 {ByteItem(1), ByteItem(0)}}));

  // Servers before 44000 do not name the cursor.
  Script().PeerVersion = 43900;
  c.Callbacks().Log = {&Log, &seen};
  // Queued without the cursor's number. The client has to go by the server's version here, or it
  // would read the text as that number.
  Script().Callback(CALLBACK_LOG, {TextItem("old server")});
  Reply({ByteItem(0)});
  EXPECT_FALSE(
      c.RemoteRepairTable({.FixBlobSignatures = true, .SendLog = true, .ForceIndexRebuild = true}));
  // Called for its checks: the repair request went out, and the log line was not answered.
  SentWithAnswers(REQUEST_REPAIRTABLE, 0);
  EXPECT_EQ(seen.Lines.back(), "old server");
  Script().PeerVersion = 44200;

  // A callback for another cursor, of a type the cursor does not serve, or
  // cut short ends the request with a reply error.
  for (const auto& [type, items, id] :
       {std::tuple{CALLBACK_LOG, TRemoteItems{TextItem("x")}, CURSOR_ID + 1},
        std::tuple{CALLBACK_ABORTPROGRESS, TRemoteItems{WordItem(1)}, CURSOR_ID},
        std::tuple{CALLBACK_CACHEERROR, TRemoteItems{}, CURSOR_ID},
        std::tuple{CALLBACK_STEPPEDPROGRESS, TRemoteItems{TextItem("x")}, CURSOR_ID}}) {
    SCOPED_TRACE(type);
    // In turn: another cursor's number, a type that is not served here, the cache error outside a
    // stream load, and a stepped progress without its percent.
    Callback(type, items, id);
    Reply({});
    EXPECT_EQ(Raised([&] { c.RemoteUpgradeTable(false, true); }).Code, KORVAL_UNCOMPRESS);
    Sent(REQUEST_UPGRADETABLE);
    // The request ended at the callback, so its queued reply is left over and would answer the
    // next round's request.
    Script().Replies.clear();
  }
}

}  // namespace
}  // namespace korval
