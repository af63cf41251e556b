// The mirror of a remote table: its flags, header, definitions, password,
// index header and definitions and BLOB header from an open-table reply, and
// its counters from later replies and from a reply a cursor saved; malformed
// replies are refused.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/testing/scripted_remote_channel.h"
#include "engine/storage/testing/table_test_support.h"
#include "engine/storage/testing/table_world.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using testing::ByteItem;
using testing::DoubleItem;
using testing::IntegerItem;
using testing::TextItem;
using testing::TRemoteItem;
using testing::TRemoteItems;
using testing::TRemoteScript;
using testing::TScriptedRemoteChannel;
using testing::TTableWorld;

// Every TReply hands this one variable to its channel, so it is shared by all tests in the process
// and is not reset between them.
int gDisconnects = 0;

// A channel whose current reply is `items`, from a server of `version`.
class TReply {
public:
  // The version and the reply go into the script before SendReceive, which makes that reply the
  // current one. Channel() can then be unpacked at once, without a request from the test.
  TReply(TRemoteItems items, int64_t version = 44200) : FChannel(FScript, gDisconnects) {
    FScript.PeerVersion = version;
    FScript.Reply(std::move(items));
    FChannel.SendReceive();
  }
  TRemoteChannel& Channel() { return FChannel; }

private:
  // Members are constructed in the order of declaration. The script has to stay above the channel,
  // whose constructor receives it.
  TRemoteScript FScript;
  TScriptedRemoteChannel FChannel;
};

// The fixture creates a real table, keeps copies of its header and definitions and closes it. The
// tests encode those copies into replies, unpack them into a fresh table and compare the result
// with the same copies.
class DataTableRemoteTest : public ::testing::Test {
protected:
  DataTableRemoteTest() {
    // The server's table: encrypted, with a BLOB field and three records.
    auto served = FWorld.CreateTable(3, true, "pw");
    FHeader = served->DataFile().GetHeader();
    // Field positions start at 1. The definitions are kept in position order because StaticInfo
    // sends them in that order.
    for (uint16_t i = 1; i <= served->Header().GetFieldCount(); ++i)
      FFields.push_back(*served->Definitions().GetFieldDefinitionByPos(i));
    FBlobHeader = served->BlobFile()->GetHeader();
    // The tests compare this copy as a whole with a header decoded from a reply, so it must not
    // carry a pending change of the served table.
    FBlobHeader.IsDirty = false;
    // The server's indexes: its primary and full-text definitions and two
    // secondary indexes, one over two fields, with their root pages.
    FIndexHeader = served->IndexFile()->GetHeader();
    FIndexHeader.IsDirty = false;
    // IndexCount covers the secondary indexes only, so 2 stands for positions 1 and 2. The root
    // pages belong to positions 0, 1 and 2, which gives position 2 the root page 8, and
    // NextEndingPage lies above all three.
    FIndexHeader.IndexCount = 2;
    FIndexHeader.RootPages = {3, 5, 8};
    FIndexHeader.NextEndingPage = 9;
    // The entries must agree with IndexCount: a count of 2 makes the reader expect positions 0, 1
    // and 2 and then 31, four definitions in all. A further secondary index needs a higher count,
    // another root page and an entry before the full-text one.
    FIndexes = {served->Definitions().GetIndexDefinition(PRIMARY_INDEX_POS),
                Secondary("ByName", {2}), Secondary("ByValueMemo", {3, 1}),
                served->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS)};
    served->CloseTable(false, false);
  }

  // Builds a definition with enough non-default values that one lost in encoding or decoding shows
  // up in a whole comparison. The fields {3, 1} give a KeyFieldCount of 2 with field 3 leading.
  // KeySize is fixed and not derived from the fields.
  static TIndexDefinition Secondary(std::string_view name, std::vector<uint16_t> fields) {
    TIndexDefinition d;
    d.IndexName = AnsiString(name);
    d.KeySize = 21;
    d.KeyCaseInsensitive = true;
    d.KeyCompressionType = KEYCOMPRESS_BOTH;
    d.KeyFieldCount = static_cast<uint8_t>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) d.KeyFields[i] = fields[i];
    d.KeyDescendingFields[0] = true;
    return d;
  }

  // The index file's items: the header, then the definitions of positions
  // 0 … IndexCount and 31.
  TRemoteItems IndexItems(const TIndexHeader& header) const {
    // The count sent comes from the header argument, while the definitions always come from
    // FIndexes. A test can therefore send a count that disagrees with the items behind it.
    TRemoteItems items{TRemoteItem(INDEX_HEADER_SIZE)};
    EncodeIndexHeader(header, items.back());
    for (const TIndexDefinition& d : FIndexes) {
      items.emplace_back(INDEX_DEFINITION_SIZE);
      EncodeIndexDefinition(d, items.back());
    }
    return items;
  }

  // The open-table reply of that table.
  TRemoteItems StaticInfo(bool readOnly, bool markedReadOnly, bool withPassword,
                          std::string_view password = "pw") const {
    // The items carry no tags, so their order is the protocol: two flags, data header, password,
    // field definitions, index header and definitions, BLOB header. With a password and four
    // fields that makes 14 items.
    TRemoteItems items{ByteItem(readOnly), ByteItem(markedReadOnly)};
    TRemoteItem header(DATA_HEADER_SIZE);
    EncodeDataHeader(FHeader, std::span<uint8_t, DATA_HEADER_SIZE>(header.data(), header.size()));
    items.push_back(header);
    // Without a password the item is left out altogether, not sent empty, and everything behind it
    // moves up by one place.
    if (withPassword) items.push_back(TextItem(password));
    for (const TFieldDefinition& field : FFields) {
      TRemoteItem bytes(FIELD_DEFINITION_SIZE);
      EncodeFieldDefinition(field,
                            std::span<uint8_t, FIELD_DEFINITION_SIZE>(bytes.data(), bytes.size()));
      items.push_back(bytes);
    }
    for (TRemoteItem& item : IndexItems(FIndexHeader)) items.push_back(std::move(item));
    // The BLOB header has to stay last, since the tests for malformed replies reach it through
    // back() and pop_back().
    TRemoteItem blob(BLOB_HEADER_SIZE);
    EncodeBlobHeader(FBlobHeader, blob);
    items.push_back(blob);
    return items;
  }

  TTableWorld FWorld{"Mem\\", true};
  TDataHeader FHeader;
  std::vector<TFieldDefinition> FFields;
  TBlobHeader FBlobHeader;
  TIndexHeader FIndexHeader;
  std::vector<TIndexDefinition> FIndexes;  // positions 0, 1, 2 and 31
};

// Where the index file's items begin in StaticInfo(…, true).
constexpr size_t IndexItemsAt = 2 + 1 + 1 + 4;

TEST_F(DataTableRemoteTest, OpenReplyGivesFlagsHeaderDefinitionsPasswordAndBlobHeader) {
  auto t = FWorld.NewTable("remote");
  TReply reply(StaticInfo(false, true, true));
  t->Remote().UnpackStaticTableInfo(reply.Channel());
  EXPECT_TRUE(t->MarkedReadOnly());
  EXPECT_TRUE(t->ReadOnly());  // a marked table is read-only
  EXPECT_EQ(t->Header().GetFieldCount(), 4);
  EXPECT_EQ(t->Header().GetBlobFieldCount(), 1);
  // The three records are known from the data header of the open reply alone; no counters have
  // been unpacked yet.
  EXPECT_EQ(t->Header().GetRecordCount(), 3);
  EXPECT_EQ(t->Header().GetDescription(), "accounts");
  EXPECT_TRUE(t->Header().GetEncrypted());
  EXPECT_EQ(t->Definitions().GetFieldNumber("Memo"), 4);
  EXPECT_EQ(t->Remote().RemoteBlobHeader(), FBlobHeader);
  EXPECT_EQ(t->GetPassword(), "pw");  // the session's password, known from the create
  ASSERT_NE(t->IndexFile(), nullptr);
  EXPECT_EQ(t->IndexFile()->GetHeader(), FIndexHeader);
  EXPECT_EQ(t->Definitions().GetIndexCount(), 2);
  EXPECT_EQ(t->Header().GetRootPageNumber(2), 8);
  EXPECT_EQ(t->Definitions().GetIndexDefinition(PRIMARY_INDEX_POS), FIndexes[0]);
  EXPECT_EQ(t->Definitions().GetIndexDefinition(1), FIndexes[1]);
  EXPECT_EQ(t->Definitions().GetIndexDefinition(2), FIndexes[2]);
  EXPECT_EQ(t->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS), FIndexes[3]);
  // Position 3 lies above the IndexCount of 2, so it must hold a default definition.
  EXPECT_EQ(t->Definitions().GetIndexDefinition(3), TIndexDefinition{});
  EXPECT_TRUE(t->Definitions().IndexExists("ByValueMemo"));
  EXPECT_FALSE(t->IndexFile()->Definitions().IndexesAreDirty());

  // An older server sends no password; a password the session does not know
  // leaves the table's as it was.
  auto older = FWorld.NewTable("older");
  // Nothing in the reply says whether a password item follows; the reader decides by the peer
  // version. The version and withPassword must therefore agree, or a field definition would be
  // taken for the password or the reverse.
  TReply oldReply(StaticInfo(true, false, false), 41500);
  older->Remote().UnpackStaticTableInfo(oldReply.Channel());
  EXPECT_TRUE(older->ReadOnly());
  EXPECT_FALSE(older->MarkedReadOnly());
  EXPECT_EQ(older->GetPassword(), "");
  // The second reply goes to the same table, which shows that the flags are assigned anew:
  // ReadOnly returns from true to false.
  TReply unknown(StaticInfo(false, false, true, "other"));
  older->Remote().UnpackStaticTableInfo(unknown.Channel());
  EXPECT_FALSE(older->ReadOnly());
  EXPECT_EQ(older->GetPassword(), "");
}

TEST_F(DataTableRemoteTest, MalformedOpenRepliesAreRefused) {
  TRemoteItems shortBlob = StaticInfo(false, false, true);
  // The three replies fail at different points: the two-byte flag at the very first item, the
  // short or absent BLOB header only after the data file and the index file have taken their
  // items.
  shortBlob.back().pop_back();
  TRemoteItems wideFlag = StaticInfo(false, false, true);
  wideFlag[0] = TRemoteItem{0, 0};
  TRemoteItems noBlob = StaticInfo(false, false, true);
  noBlob.pop_back();
  for (const TRemoteItems& items : {shortBlob, wideFlag, noBlob}) {
    // Each case gets a new table, so nothing left by one reply can satisfy the checks of the next.
    auto t = FWorld.NewTable("remote");
    TReply reply(items);
    EXPECT_EQ(ErrorCode([&] { t->Remote().UnpackStaticTableInfo(reply.Channel()); }),
              KORVAL_UNCOMPRESS);
    EXPECT_FALSE(t->ReadOnly());
    // The mirror stores the BLOB header only after the last item has been read, so even a failure
    // at that item leaves the default one.
    EXPECT_EQ(t->Remote().RemoteBlobHeader(), TBlobHeader{});
  }
}

TEST_F(DataTableRemoteTest, MalformedIndexItemsAreRefusedWithTheIndexesKept) {
  // A good reply comes first so that there are indexes to keep. The later replies name the same
  // page size or are refused for it, so the index file is not made anew.
  auto t = FWorld.NewTable("remote");
  TReply good(StaticInfo(false, false, true));
  t->Remote().UnpackStaticTableInfo(good.Channel());

  // The reply with the index file's items replaced.
  const auto withIndexItems = [&](TRemoteItems indexItems) {
    TRemoteItems items = StaticInfo(false, false, true);
    const auto first = items.begin() + IndexItemsAt;
    // Five items go, the index header and four definitions, starting at item 8. Erasing
    // invalidates the iterator, so the insertion point is computed again from begin().
    items.erase(first, first + static_cast<std::ptrdiff_t>(FIndexes.size() + 1));
    items.insert(items.begin() + IndexItemsAt, indexItems.begin(), indexItems.end());
    return items;
  };
  TRemoteItems shortHeader = IndexItems(FIndexHeader);
  shortHeader[0].pop_back();
  TRemoteItems longDefinition = IndexItems(FIndexHeader);
  // Item 0 is the header and item 1 position 0, so this lengthens the definition of position 1.
  longDefinition[2].push_back(0);
  // With the last definition gone, the BLOB header's item is read in the place of position 31 and
  // refused for its size.
  TRemoteItems noFullText = IndexItems(FIndexHeader);
  noFullText.pop_back();
  TIndexHeader oneMore = FIndexHeader;
  oneMore.IndexCount = 3;  // the BLOB header's item is taken for position 31
  TIndexHeader beyond = FIndexHeader;
  // This makes 31, the position of the full-text index. The count has to be refused from the
  // header alone: had it been believed, the items would have run out and the error would be
  // KORVAL_UNCOMPRESS.
  beyond.IndexCount = MAX_SECONDARY_INDEXES + 1;
  TIndexHeader wild = FIndexHeader;
  wild.IndexCount = 255;
  TRemoteItems noPageSize = StaticInfo(false, false, true);
  TDataHeader pageless = FHeader;
  // The data header is item 2, behind the two flags. A page size of 0 is refused before the index
  // file could be replaced.
  pageless.IndexPageSize = 0;
  EncodeDataHeader(
      pageless, std::span<uint8_t, DATA_HEADER_SIZE>(noPageSize[2].data(), noPageSize[2].size()));
  const struct {
    const char* what;
    TRemoteItems items;
    int32_t code;
  } cases[] = {
      {"header one byte short", withIndexItems(shortHeader), KORVAL_UNCOMPRESS},
      {"definition one byte long", withIndexItems(longDefinition), KORVAL_UNCOMPRESS},
      {"position 31 missing", withIndexItems(noFullText), KORVAL_UNCOMPRESS},
      {"count one above the items", withIndexItems(IndexItems(oneMore)), KORVAL_UNCOMPRESS},
      {"count above 30", withIndexItems(IndexItems(beyond)), KORVAL_HEADERCORRUPT},
      {"count 255", withIndexItems(IndexItems(wild)), KORVAL_HEADERCORRUPT},
      {"no index page size", noPageSize, KORVAL_HEADERCORRUPT},
  };
  // All cases run against the same table, so each also shows that the refusals before it left
  // nothing behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TReply reply(c.items);
    EXPECT_EQ(ErrorCode([&] { t->Remote().UnpackStaticTableInfo(reply.Channel()); }), c.code);
    EXPECT_EQ(t->IndexFile()->GetHeader(), FIndexHeader);
    EXPECT_EQ(t->Definitions().GetIndexDefinition(2), FIndexes[2]);
    EXPECT_EQ(t->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS), FIndexes[3]);
    // With a count of 3, the full-text definition is read as position 3 before the failure. It
    // must not have been stored there.
    EXPECT_EQ(t->Definitions().GetIndexDefinition(3), TIndexDefinition{});
  }
}

// The counters as a reply carries them.
TRemoteItems Counters(int32_t lastRecord, int32_t recordCount) {
  // The order is last record, last auto-increment ID, time of last update, record count. The
  // middle two are fixed, and the live reply's checks expect them.
  return {IntegerItem(lastRecord), IntegerItem(7), DoubleItem(42822.5), IntegerItem(recordCount)};
}

// A whole reply as received: a 27-byte reply header, then each item as its
// 4-byte length and its bytes.
std::vector<uint8_t> SavedReply(const TRemoteItems& items) {
  // The filler is not zero, so a reader that started before offset 27 would meet an absurd length
  // instead of an empty item.
  std::vector<uint8_t> buffer(27, 0xEE);
  for (const TRemoteItem& item : items) {
    const TRemoteItem length = IntegerItem(static_cast<int32_t>(item.size()));
    buffer.insert(buffer.end(), length.begin(), length.end());
    buffer.insert(buffer.end(), item.begin(), item.end());
  }
  return buffer;
}

TEST_F(DataTableRemoteTest, CountersComeFromLiveAndSavedReplies) {
  auto t = FWorld.NewTable("remote");
  TReply open(StaticInfo(false, false, true));
  t->Remote().UnpackStaticTableInfo(open.Channel());

  TReply live(Counters(41, 40));
  t->Remote().UnpackVariableTableInfo(live.Channel());
  // The reply carries the last record number, while the header keeps the next one: 41 becomes 42.
  EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 42);
  EXPECT_EQ(t->Header().GetLastAutoIncID(), 7);
  EXPECT_EQ(t->Header().GetLastUpdated(), 42822.5);
  EXPECT_EQ(t->Header().GetRecordCount(), 40);

  std::vector<uint8_t> buffer = SavedReply(Counters(9, 9));
  buffer.push_back(0);  // what follows is the cursor's
  TSavedReply saved(buffer, 27);
  t->Remote().LocalUnpackVariableTableInfo(saved);
  EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 10);
  EXPECT_EQ(t->Header().GetRecordCount(), 9);
  // Reading stops right behind the fourth item and leaves the extra byte unread, so the cursor can
  // go on from there.
  EXPECT_EQ(saved.Position(), buffer.size() - 1);

  // The last item still announces 4 bytes, but only 3 are left.
  std::vector<uint8_t> lengthPastEnd = SavedReply(Counters(9, 9));
  lengthPastEnd.pop_back();
  // One whole item is followed by 2 of the 4 bytes of the next length.
  std::vector<uint8_t> lengthCut = SavedReply({IntegerItem(9)});
  lengthCut.resize(lengthCut.size() + 2, 0);
  // The length ends at position 31. Adding 0xFFFFFFFF to that in 32 bits would wrap to 30 and seem
  // to fit, so the bounds check must not overflow.
  std::vector<uint8_t> hugeLength = SavedReply({});
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) hugeLength.push_back(b);
  const struct {
    const char* what;
    std::vector<uint8_t> buffer;
    int32_t code;
  } cases[] = {
      {"item past the end", lengthPastEnd, KORVAL_UNCOMPRESS},
      {"length cut short", lengthCut, KORVAL_UNCOMPRESS},
      {"length of 4 GB", hugeLength, KORVAL_UNCOMPRESS},
      {"last record without successor", SavedReply(Counters(INT32_MAX, 1)), KORVAL_HEADERCORRUPT},
      {"negative last record", SavedReply(Counters(-1, 0)), KORVAL_HEADERCORRUPT},
      {"negative record count", SavedReply(Counters(5, -1)), KORVAL_HEADERCORRUPT},
      {"more records than record numbers", SavedReply(Counters(5, 6)), KORVAL_HEADERCORRUPT},
  };
  // INT32_MAX is refused because the next record number would not fit an int32_t. Six records
  // cannot have five record numbers, while nine with nine were accepted above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSavedReply bad(c.buffer, 27);
    EXPECT_EQ(ErrorCode([&] { t->Remote().LocalUnpackVariableTableInfo(bad); }), c.code);
    // The counters are stored together or not at all: in the case of 5 and 6 the last record alone
    // is valid, yet the next one stays 10 and does not become 6.
    EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 10);
    EXPECT_EQ(t->Header().GetRecordCount(), 9);
  }
  // A position past the buffer is refused too.
  TSavedReply beyond(buffer, buffer.size() + 5);
  EXPECT_EQ(ErrorCode([&] { t->Remote().LocalUnpackVariableTableInfo(beyond); }),
            KORVAL_UNCOMPRESS);
}

}  // namespace
}  // namespace korval
