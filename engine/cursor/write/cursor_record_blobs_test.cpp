// Record writes with BLOBs on a real table in a test folder: the values an
// append, a modify and a delete store in the BLOB file, read back through
// the cursor and after the files were closed and reopened; and the record
// lock of an edit that another cursor on the same table failed to begin.

#include "engine/cursor/write/cursor_record_blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::TDatabaseWorld;
using testing::TTestFolder;

constexpr uint16_t ID_FIELD = 1;
constexpr uint16_t NOTE_FIELD = 2;

TTableCreateParams MemoTable() {
  TTableCreateParams p =
      testing::TableParams({testing::Field("ID", DATATYPE_INTEGER),
                            testing::Field("Note", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
  p.BlobBlockSize = 512;
  return p;
}

class CursorRecordBlobs : public testing::RealCursorTest<> {
protected:
  CursorRecordBlobs() {
    OpenDatabase();
    CreateTable("memo", MemoTable());
    FCursor = OpenCursor();
  }

  std::unique_ptr<TDataCursor> OpenCursor() { return Open("memo"); }

  void Reopen() {
    CloseDatabase();
    OpenDatabase();
    FCursor = OpenCursor();
  }

  static void PutID(TDataCursor& cursor, uint8_t* record, int32_t id) {
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    cursor.Values().PutField(ID_FIELD, record, bytes);
  }

  static void PutNote(TDataCursor& cursor, uint8_t* record, const std::string& text) {
    cursor.Blobs().OpenBlob(NOTE_FIELD, record, TBlobOpenMode::ReadWrite, false);
    cursor.Blobs().TruncateBlob(NOTE_FIELD, record, 0, false);
    cursor.Blobs().PutBlob(NOTE_FIELD, record, 0, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<int32_t>(text.size()), false);
  }

  void Append(int32_t id, const std::string& note) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    PutID(*FCursor, record.data(), id);
    PutNote(*FCursor, record.data(), note);
    FCursor->Writer().AppendRecord(record.data());
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
  }

  // Moves to the record with `id` in physical order.
  bool Find(int32_t id) {
    FCursor->Navigation().SetToBegin();
    std::vector<uint8_t> record(FCursor->RecordSize());
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0) {
      if (static_cast<int32_t>(DecodeFixed32(record.data() + FieldOffset(ID_FIELD) + 1)) == id)
        return true;
    }
    return false;
  }

  uint16_t FieldOffset(uint16_t field) {
    return FCursor->Definitions().GetFieldDefinition(field).Offset;
  }

  std::string Note(std::vector<uint8_t> record) {
    const int32_t size =
        FCursor->Blobs().OpenBlob(NOTE_FIELD, record.data(), TBlobOpenMode::ReadOnly, false);
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) {
      EXPECT_EQ(FCursor->Blobs().GetBlob(NOTE_FIELD, record.data(), 0, size,
                                         reinterpret_cast<uint8_t*>(text.data()), false),
                size);
    }
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
    return text;
  }

  // Every record's note by ID, in physical order.
  std::map<int32_t, std::string> Notes() {
    std::map<int32_t, std::string> notes;
    FCursor->Navigation().SetToBegin();
    std::vector<uint8_t> record(FCursor->RecordSize());
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0)
      notes[static_cast<int32_t>(DecodeFixed32(record.data() + FieldOffset(ID_FIELD) + 1))] =
          Note(record);
    EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
    return notes;
  }

  void Modify(int32_t id, const std::string& note) {
    ASSERT_TRUE(Find(id));
    std::vector<uint8_t> record(FCursor->RecordSize());
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
    PutNote(*FCursor, record.data(), note);
    FCursor->Writer().ModifyRecord(record.data());
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
  }
};

std::string Text(size_t length, char first) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

TEST_F(CursorRecordBlobs, AppendModifyAndDeleteStoreTheNotesThatReadBackAfterReopening) {
  const std::string longNote = Text(1300, 'a');  // three blocks of 494 bytes
  Append(1, longNote);
  Append(2, "short");
  Append(3, "");
  std::map<int32_t, std::string> expected{{1, longNote}, {2, "short"}, {3, ""}};
  EXPECT_EQ(Notes(), expected);

  // Shorter keeps the first block; longer grows the chain.
  Modify(1, "ten bytes!");
  Modify(2, Text(2000, 'A'));
  expected[1] = "ten bytes!";
  expected[2] = Text(2000, 'A');
  EXPECT_EQ(Notes(), expected);

  // A deleted record's chain goes to the next record in its slot.
  ASSERT_TRUE(Find(2));
  std::vector<uint8_t> record(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  FCursor->Writer().DeleteRecord(record.data());
  expected.erase(2);
  EXPECT_EQ(Notes(), expected);
  // The slot keeps its five-block chain: the new note needs no new block.
  const int32_t blocksBefore = FCursor->DataTable()->BlobFieldFile()->IOBlocksUsed();
  Append(4, Text(700, 'k'));
  expected[4] = Text(700, 'k');
  EXPECT_EQ(Notes(), expected);
  EXPECT_EQ(FCursor->DataTable()->BlobFieldFile()->IOBlocksUsed(), blocksBefore);

  Reopen();
  EXPECT_EQ(Notes(), expected);
}

// A note made blank (a field put without a value keeps a BLOB's reference)
// is empty once the record is written: it reads back empty, its chain is
// emptied for the next note of the record, and no other note changes.
TEST_F(CursorRecordBlobs, ANoteMadeBlankReadsEmptyAfterTheWrite) {
  const std::string longNote = Text(1300, 'a');  // three blocks
  Append(1, longNote);
  Append(2, "short");
  ASSERT_TRUE(Find(1));
  std::vector<uint8_t> record(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
  FCursor->Values().PutField(NOTE_FIELD, record.data(), nullptr);
  FCursor->Writer().ModifyRecord(record.data());
  EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
  std::map<int32_t, std::string> expected{{1, ""}, {2, "short"}};
  EXPECT_EQ(Notes(), expected);

  // The record's next note takes the emptied chain: no new block.
  const int32_t blocksBefore = FCursor->DataTable()->BlobFieldFile()->IOBlocksUsed();
  Modify(1, Text(900, 'z'));
  expected[1] = Text(900, 'z');
  EXPECT_EQ(Notes(), expected);
  EXPECT_EQ(FCursor->DataTable()->BlobFieldFile()->IOBlocksUsed(), blocksBefore);
  Reopen();
  EXPECT_EQ(Notes(), expected);

  // Made blank while open with new contents, and with a reference that
  // names another record's chain: both are written empty, and the other
  // record keeps its note.
  Append(3, "third");
  ASSERT_TRUE(Find(3));
  std::vector<uint8_t> third(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(third.data()), 0);
  ASSERT_TRUE(Find(1));
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
  PutNote(*FCursor, record.data(), "written, then made blank");
  FCursor->Values().PutField(NOTE_FIELD, record.data(), nullptr);
  FCursor->Writer().ModifyRecord(record.data());
  FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
  ASSERT_TRUE(Find(2));
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
  const uint16_t note = FieldOffset(NOTE_FIELD);
  std::copy_n(third.begin() + note + 1, 8, record.begin() + note + 1);
  EncodeFixed32(record.data() + note + 5, DecodeFixed32(record.data() + note + 5) + 7);
  FCursor->Values().PutField(NOTE_FIELD, record.data(), nullptr);
  FCursor->Writer().ModifyRecord(record.data());
  expected = {{1, ""}, {2, ""}, {3, "third"}};
  EXPECT_EQ(Notes(), expected);
  ASSERT_TRUE(Find(2));
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  EXPECT_EQ(DecodeFixed32(record.data() + note + 1), 0u);
}

TEST_F(CursorRecordBlobs, ACancelledEditLeavesTheStoredNoteAsItWas) {
  Append(1, "kept");
  ASSERT_TRUE(Find(1));
  std::vector<uint8_t> record(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
  PutNote(*FCursor, record.data(), "thrown away");
  FCursor->Writer().CancelRecord();
  FCursor->Blobs().FreeAllBlobs(true);
  EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
  EXPECT_EQ(Notes(), (std::map<int32_t, std::string>{{1, "kept"}}));
  Reopen();
  EXPECT_EQ(Notes(), (std::map<int32_t, std::string>{{1, "kept"}}));
}

TEST_F(CursorRecordBlobs, RecordBlocksWriteTheirBlobValues) {
  const std::string note = Text(600, 'p');
  std::vector<uint8_t> packed(4 + 1 + TRecordWriter::PACKED_BLOB_VALUE_SIZE, 0);
  packed[0] = 1;
  EncodeFixed32(&packed[1], 7);
  const int32_t length = static_cast<int32_t>(note.size());
  const uint8_t* data = reinterpret_cast<const uint8_t*>(note.data());
  std::memcpy(&packed[6], &length, sizeof(length));
  std::memcpy(&packed[10], &data, sizeof(data));
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
  FCursor->Writer().InitRecord(record.data());
  int32_t added = 0;
  FCursor->Writer().AddRecordBlock(added, packed.data(), record.data(), bookmark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
  Reopen();
  EXPECT_EQ(Notes(), (std::map<int32_t, std::string>{{7, note}}));
}

// The edit that failed to lock must not take over the other cursor's lock.
TEST_F(CursorRecordBlobs, AFailedEditsCancelKeepsTheOtherCursorsLock) {
  Append(1, "one");
  std::unique_ptr<TDataCursor> other = OpenCursor();
  ASSERT_TRUE(Find(1));
  std::vector<uint8_t> record(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);

  other->Navigation().SetToBegin();
  std::vector<uint8_t> otherRecord(other->RecordSize());
  ASSERT_EQ(other->Navigation().GetNextRecord(otherRecord.data()), 0);
  try {
    other->Navigation().GetCurrentRecord(otherRecord.data(), true);
    FAIL() << "the second edit took the lock";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_RECLOCKFAILED);
  }
  other->Writer().CancelRecord();
  EXPECT_TRUE(FCursor->Writer().RecordIsLocked());
  EXPECT_THROW(other->Navigation().GetCurrentRecord(otherRecord.data(), true), EKORVALEngineError);

  FCursor->Writer().CancelRecord();
  EXPECT_EQ(other->Navigation().GetCurrentRecord(otherRecord.data(), true), 0);
  other->Writer().CancelRecord();
}

// A BLOB left open by an earlier append (one application use not freed) is
// that record's: the next append of another buffer neither takes its chain
// nor signs or writes into it.
TEST_F(CursorRecordBlobs, ABlobAnEarlierAppendLeftOpenStaysThatRecords) {
  Append(1, "one");
  Append(2, Text(700, 't'));
  const std::string rewritten = Text(1100, 'r');  // three blocks

  ASSERT_TRUE(Find(1));
  std::vector<uint8_t> third(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().CloneCurrentRecord(third.data()), 0);
  PutID(*FCursor, third.data(), 3);
  FCursor->Blobs().OpenBlob(NOTE_FIELD, third.data(), TBlobOpenMode::ReadWrite, false);
  PutNote(*FCursor, third.data(), rewritten);
  FCursor->Writer().AppendRecord(third.data());
  FCursor->Blobs().FreeBlob(NOTE_FIELD, third.data(), false);
  ASSERT_TRUE(FCursor->Blobs().ValidBlobHandle(NOTE_FIELD, third.data(), false));

  ASSERT_TRUE(Find(2));
  std::vector<uint8_t> fourth(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().CloneCurrentRecord(fourth.data()), 0);
  PutID(*FCursor, fourth.data(), 4);
  FCursor->Writer().AppendRecord(fourth.data());
  FCursor->Blobs().FreeAllBlobs(true);

  const std::map<int32_t, std::string> expected{
      {1, "one"}, {2, Text(700, 't')}, {3, rewritten}, {4, Text(700, 't')}};
  EXPECT_EQ(Notes(), expected);
  Reopen();
  EXPECT_EQ(Notes(), expected);
}

// The hash of a record copied for hashing is the one its write stored; the
// image holds the fields' bytes but not the BLOB reference, and neither the
// reference nor a field marked hidden changes the hash.
TEST_F(CursorRecordBlobs, ARecordCopiedForHashingHashesAsItsWriteStored) {
  Append(7, Text(700, 'a'));
  ASSERT_TRUE(Find(7));
  std::vector<uint8_t> record(FCursor->RecordSize());
  ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
  const size_t length = FCursor->DataTable()->RecordLength();
  std::vector<TFieldDefinition> fields(FCursor->DataTable()->Fields().begin(),
                                       FCursor->DataTable()->Fields().end());
  std::vector<uint8_t> image(length, 0xEE);
  const auto hash = [&](const std::vector<uint8_t>& from) {
    TMD5Digest digest;
    TRecordWriter::CopyRecordForHash(from.data(), image.data(), digest, fields, length);
    return digest;
  };
  ASSERT_NE(DecodeFixed32(record.data() + FieldOffset(NOTE_FIELD) + 1), 0u);
  EXPECT_EQ(hash(record), GetRecordHash(record.data()));
  const uint16_t note = FieldOffset(NOTE_FIELD);
  const uint16_t id = FieldOffset(ID_FIELD);
  EXPECT_TRUE(std::all_of(image.begin() + note, image.begin() + note + 9,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(image.begin() + id, image.begin() + id + 5, record.begin() + id));

  // Another block number and signature: the same hash.
  std::vector<uint8_t> moved = record;
  EncodeFixed32(moved.data() + note + 1, 1234);
  EncodeFixed32(moved.data() + note + 5, 99);
  EXPECT_EQ(hash(moved), GetRecordHash(record.data()));
  // Another ID changes it, unless the ID field is hidden.
  std::vector<uint8_t> other = record;
  PutID(*FCursor, other.data(), 8);
  EXPECT_NE(hash(other), GetRecordHash(record.data()));
  fields[ID_FIELD - 1].Hidden = true;
  EXPECT_EQ(hash(other), hash(record));
}

}  // namespace
}  // namespace korval
