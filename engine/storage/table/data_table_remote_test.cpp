// The mirror of a remote table: its flags, header, definitions, password and
// BLOB header from an open-table reply, and its counters from later replies
// and from a reply a cursor saved; malformed replies are refused.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/table/table_test_support.h"
#include "engine/storage/testing/scripted_remote_channel.h"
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

int gDisconnects = 0;

// A channel whose current reply is `items`, from a server of `version`.
class TReply {
public:
  TReply(TRemoteItems items, int64_t version = 44200) : FChannel(FScript, gDisconnects) {
    FScript.PeerVersion = version;
    FScript.Reply(std::move(items));
    FChannel.SendReceive();
  }
  TRemoteChannel& Channel() { return FChannel; }

private:
  TRemoteScript FScript;
  TScriptedRemoteChannel FChannel;
};

class DataTableRemoteTest : public ::testing::Test {
protected:
  DataTableRemoteTest() {
    // The server's table: encrypted, with a BLOB field and three records.
    auto served = FWorld.CreateTable(3, true, "pw");
    FHeader = served->DataFile().GetHeader();
    for (uint16_t i = 1; i <= served->GetFieldCount(); ++i)
      FFields.push_back(*served->GetFieldDefinitionByPos(i));
    FBlobHeader = served->BlobFile()->GetHeader();
    FBlobHeader.IsDirty = false;
    served->CloseTable(false, false);
  }

  // The open-table reply of that table.
  TRemoteItems StaticInfo(bool readOnly, bool markedReadOnly, bool withPassword,
                          std::string_view password = "pw") const {
    TRemoteItems items{ByteItem(readOnly), ByteItem(markedReadOnly)};
    TRemoteItem header(DATA_HEADER_SIZE);
    EncodeDataHeader(FHeader, std::span<uint8_t, DATA_HEADER_SIZE>(header.data(), header.size()));
    items.push_back(header);
    if (withPassword) items.push_back(TextItem(password));
    for (const TFieldDefinition& field : FFields) {
      TRemoteItem bytes(FIELD_DEFINITION_SIZE);
      EncodeFieldDefinition(field,
                            std::span<uint8_t, FIELD_DEFINITION_SIZE>(bytes.data(), bytes.size()));
      items.push_back(bytes);
    }
    TRemoteItem blob(BLOB_HEADER_SIZE);
    EncodeBlobHeader(FBlobHeader, blob);
    items.push_back(blob);
    return items;
  }

  TTableWorld FWorld{"Mem\\", true};
  TDataHeader FHeader;
  std::vector<TFieldDefinition> FFields;
  TBlobHeader FBlobHeader;
};

TEST_F(DataTableRemoteTest, OpenReplyGivesFlagsHeaderDefinitionsPasswordAndBlobHeader) {
  auto t = FWorld.NewTable("remote");
  TReply reply(StaticInfo(false, true, true));
  t->UnpackStaticTableInfo(reply.Channel());
  EXPECT_TRUE(t->MarkedReadOnly());
  EXPECT_TRUE(t->ReadOnly());  // a marked table is read-only
  EXPECT_EQ(t->GetFieldCount(), 4);
  EXPECT_EQ(t->GetBlobFieldCount(), 1);
  EXPECT_EQ(t->GetRecordCount(), 3);
  EXPECT_EQ(t->GetDescription(), "accounts");
  EXPECT_TRUE(t->GetEncrypted());
  EXPECT_EQ(t->GetFieldNumber("Memo"), 4);
  EXPECT_EQ(t->RemoteBlobHeader(), FBlobHeader);
  EXPECT_EQ(t->GetPassword(), "pw");  // the session's password, known from the create

  // An older server sends no password; a password the session does not know
  // leaves the table's as it was.
  auto older = FWorld.NewTable("older");
  TReply oldReply(StaticInfo(true, false, false), 41500);
  older->UnpackStaticTableInfo(oldReply.Channel());
  EXPECT_TRUE(older->ReadOnly());
  EXPECT_FALSE(older->MarkedReadOnly());
  EXPECT_EQ(older->GetPassword(), "");
  TReply unknown(StaticInfo(false, false, true, "other"));
  older->UnpackStaticTableInfo(unknown.Channel());
  EXPECT_FALSE(older->ReadOnly());
  EXPECT_EQ(older->GetPassword(), "");
}

TEST_F(DataTableRemoteTest, MalformedOpenRepliesAreRefused) {
  TRemoteItems shortBlob = StaticInfo(false, false, true);
  shortBlob.back().pop_back();
  TRemoteItems wideFlag = StaticInfo(false, false, true);
  wideFlag[0] = TRemoteItem{0, 0};
  TRemoteItems noBlob = StaticInfo(false, false, true);
  noBlob.pop_back();
  for (const TRemoteItems& items : {shortBlob, wideFlag, noBlob}) {
    auto t = FWorld.NewTable("remote");
    TReply reply(items);
    EXPECT_EQ(ErrorCode([&] { t->UnpackStaticTableInfo(reply.Channel()); }), KORVAL_UNCOMPRESS);
    EXPECT_FALSE(t->ReadOnly());
    EXPECT_EQ(t->RemoteBlobHeader(), TBlobHeader{});
  }
}

// The counters as a reply carries them.
TRemoteItems Counters(int32_t lastRecord, int32_t recordCount) {
  return {IntegerItem(lastRecord), IntegerItem(7), DoubleItem(42822.5), IntegerItem(recordCount)};
}

// A whole reply as received: a 27-byte reply header, then each item as its
// 4-byte length and its bytes.
std::vector<uint8_t> SavedReply(const TRemoteItems& items) {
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
  t->UnpackStaticTableInfo(open.Channel());

  TReply live(Counters(41, 40));
  t->UnpackVariableTableInfo(live.Channel());
  EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 42);
  EXPECT_EQ(t->GetLastAutoIncID(), 7);
  EXPECT_EQ(t->GetLastUpdated(), 42822.5);
  EXPECT_EQ(t->GetRecordCount(), 40);

  std::vector<uint8_t> buffer = SavedReply(Counters(9, 9));
  buffer.push_back(0);  // what follows is the cursor's
  TSavedReply saved(buffer, 27);
  t->LocalUnpackVariableTableInfo(saved);
  EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 10);
  EXPECT_EQ(t->GetRecordCount(), 9);
  EXPECT_EQ(saved.Position(), buffer.size() - 1);

  std::vector<uint8_t> lengthPastEnd = SavedReply(Counters(9, 9));
  lengthPastEnd.pop_back();
  std::vector<uint8_t> lengthCut = SavedReply({IntegerItem(9)});
  lengthCut.resize(lengthCut.size() + 2, 0);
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSavedReply bad(c.buffer, 27);
    EXPECT_EQ(ErrorCode([&] { t->LocalUnpackVariableTableInfo(bad); }), c.code);
    EXPECT_EQ(t->DataFile().GetHeader().NextEndingRecord, 10);
    EXPECT_EQ(t->GetRecordCount(), 9);
  }
  // A position past the buffer is refused too.
  TSavedReply beyond(buffer, buffer.size() + 5);
  EXPECT_EQ(ErrorCode([&] { t->LocalUnpackVariableTableInfo(beyond); }), KORVAL_UNCOMPRESS);
}

}  // namespace
}  // namespace korval
