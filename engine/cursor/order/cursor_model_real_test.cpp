// The cursor against an in-memory model on a real table in a test folder:
// a fixed-seed run of appends, modifies and deletes through the cursor (a
// unique and a non-unique index, blank names, CP932 names, MEMO notes).
// After each batch, and once more after the files were closed and reopened:
// every order read both ways, record numbers and bookmarks in every order,
// seeks by ID and by name, Find (whole, partial, soft) and Locate (through
// an index, by a scan, case-insensitive, by prefix, not found), ranges of
// names and of IDs (ascending and descending) with their counts, and the
// notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::BY_ID;
using testing::KeyIndex;
using testing::MODEL_ORDERS;
using testing::ModelIDs;
using testing::TModelRecord;

constexpr uint16_t ID_FIELD = 1;
constexpr uint16_t NAME_FIELD = 2;
constexpr uint16_t NOTE_FIELD = 3;

// The model's table (cursor_model_test_support.h) with a MEMO note.
TTableCreateParams NotedTable() {
  TTableCreateParams p = testing::TableParams(
      {testing::Field("ID", DATATYPE_INTEGER), testing::Field("Name", DATATYPE_STRING, 10),
       testing::Field("Note", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
  p.SecondaryIndexes = {KeyIndex("ByName", NAME_FIELD, false, false, p.Fields),
                        KeyIndex("ByID", ID_FIELD, true, false, p.Fields),
                        KeyIndex("ByIDDown", ID_FIELD, true, true, p.Fields)};
  p.IndexPageSize = 1024;
  p.BlobBlockSize = 512;
  return p;
}

class CursorModelOnRealTable : public testing::RealCursorTest<> {
protected:
  CursorModelOnRealTable() {
    OpenDatabase();
    CreateTable("kamoku", NotedTable());
    OpenCursor();
  }

  void OpenCursor() { FCursor = Open("kamoku"); }

  // A name of 1 … 5 characters: ASCII letters and two-byte CP932 kana.
  std::string RandomName() {
    if (FRandom() % 8 == 0) return "";
    static const char* const PARTS[] = {"A", "B", "C", "\x82\xa0", "\x82\xa2", "\x83\x41"};
    std::string name;
    const size_t count = 1 + FRandom() % 5;
    for (size_t i = 0; i < count; ++i) name += PARTS[FRandom() % 6];
    return name;
  }
  std::string RandomNote() {
    const uint32_t kind = FRandom() % 4;
    const size_t length = kind == 0 ? 0 : kind == 1 ? FRandom() % 40 : FRandom() % 1500;
    std::string note(length, ' ');
    for (char& c : note) c = static_cast<char>('a' + FRandom() % 26);
    return note;
  }
  int32_t FreshID() {
    int32_t id = 0;
    do id = static_cast<int32_t>(FRandom() % 100000) - 50000;
    while (FIDs.count(id) != 0);
    return id;
  }

  void Fill(uint8_t* record, int32_t id, const std::string& name, const std::string& note) {
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    FCursor->Values().PutField(ID_FIELD, record, bytes);
    std::string text = name;
    text.push_back('\0');
    FCursor->Values().PutField(
        NAME_FIELD, record, name.empty() ? nullptr : reinterpret_cast<const uint8_t*>(text.data()));
    FCursor->Blobs().OpenBlob(NOTE_FIELD, record, TBlobOpenMode::ReadWrite, false);
    FCursor->Blobs().TruncateBlob(NOTE_FIELD, record, 0, false);
    FCursor->Blobs().PutBlob(NOTE_FIELD, record, 0, reinterpret_cast<const uint8_t*>(note.data()),
                             static_cast<int32_t>(note.size()), false);
  }

  // Stands on the record of `id` through the ID index.
  void SeekID(int32_t id) {
    std::vector<uint8_t> search(FCursor->RecordSize(), 0);
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    FCursor->Values().PutField(ID_FIELD, search.data(), bytes);
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    FCursor->Indexes().SetIndexPos(BY_ID);
    FCursor->Keys().GetKeyValues(search.data(), key.data());
    ASSERT_TRUE(FCursor->Keys().SeekKey(key.data(), false, false)) << id;
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
  }

  void Append() {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    TModelRecord m{0, 0, FreshID(), RandomName()};
    const std::string note = RandomNote();
    Fill(record.data(), m.ID, m.Name, note);
    FCursor->Writer().AppendRecord(record.data());
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
    m.Number = GetRecordNo(record.data());
    m.RecordID = GetRecordID(FCursor->GetCurrentRecordBuffer());
    FIDs.insert(m.ID);
    FNotes[m.RecordID] = note;
    FModel.push_back(m);
  }

  void Modify(TModelRecord& m) {
    SeekID(m.ID);
    std::vector<uint8_t> record(FCursor->RecordSize());
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
    ASSERT_EQ(GetRecordID(record.data()), m.RecordID) << m.ID;
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
    FIDs.erase(m.ID);
    if (FRandom() % 2 == 0) m.ID = FreshID();
    FIDs.insert(m.ID);
    m.Name = RandomName();
    const std::string note = FRandom() % 3 == 0 ? FNotes[m.RecordID] : RandomNote();
    Fill(record.data(), m.ID, m.Name, note);
    FCursor->Writer().ModifyRecord(record.data());
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
    FNotes[m.RecordID] = note;
  }

  void Delete(size_t victim) {
    SeekID(FModel[victim].ID);
    std::vector<uint8_t> record(FCursor->RecordSize());
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
    ASSERT_EQ(GetRecordID(record.data()), FModel[victim].RecordID) << "delete";
    FCursor->Writer().DeleteRecord(record.data());

    FIDs.erase(FModel[victim].ID);
    FNotes.erase(FModel[victim].RecordID);
    FModel.erase(FModel.begin() + static_cast<ptrdiff_t>(victim));
  }

  void Batch(int operations) {
    for (int i = 0; i < operations; ++i) {
      const uint32_t kind = FRandom() % 10;
      if (FModel.size() < 20 || kind < 4) {
        Append();
      } else if (kind < 7) {
        Modify(FModel[FRandom() % FModel.size()]);
      } else {
        Delete(FRandom() % FModel.size());
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  std::string StoredNote() {
    std::vector<uint8_t> record(FCursor->RecordSize());
    EXPECT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
    const int32_t size =
        FCursor->Blobs().OpenBlob(NOTE_FIELD, record.data(), TBlobOpenMode::ReadOnly, false);
    std::string note(static_cast<size_t>(size), '\0');
    if (size > 0)
      FCursor->Blobs().GetBlob(NOTE_FIELD, record.data(), 0, size,
                               reinterpret_cast<uint8_t*>(note.data()), false);
    FCursor->Blobs().FreeBlob(NOTE_FIELD, record.data(), false);
    return note;
  }

  void Check() {
    for (uint8_t order : MODEL_ORDERS) {
      SCOPED_TRACE(int(order));
      FCursor->Indexes().SetIndexPos(order);
      const std::vector<TModelRecord> ordered = testing::OrderedModel(FModel, order);
      EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(ordered.size()));
      ASSERT_EQ(testing::ReadForward(*FCursor), ModelIDs(ordered));
      std::vector<int32_t> backward = testing::ReadBackward(*FCursor);
      std::reverse(backward.begin(), backward.end());
      ASSERT_EQ(backward, ModelIDs(ordered));
      CheckForwardBlocks(ordered.size());
      CheckFirstRead(ordered);
      ASSERT_FALSE(HasFatalFailure());
    }
    // Every record found by its ID, with its note; the bookmark leads back.
    for (size_t i = 0; i < FModel.size(); i += 3) {
      SeekID(FModel[i].ID);
      if (::testing::Test::HasFatalFailure()) return;
      // The bookmark's size is the ID index's.
      std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
      ASSERT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), FModel[i].RecordID);
      EXPECT_EQ(StoredNote(), FNotes[FModel[i].RecordID]) << FModel[i].ID;
      FCursor->Bookmarks().GetBookmark(bookmark.data());
      FCursor->Navigation().SetToBegin();
      ASSERT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmark.data(), false));
      EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), FModel[i].RecordID);
    }
    EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
    CheckNameRange();
    CheckIDRanges();
    CheckPositions();
    CheckFinds();
    CheckLocates();
  }

  // IDs from -20000 to 15000 as a range on the ascending and on the
  // descending ID index (whose range starts at the larger ID): counts,
  // record numbers within the range and reads both ways.
  void CheckIDRanges() {
    const int32_t low = -20000, high = 15000;
    for (uint8_t order : {BY_ID, testing::BY_ID_DOWN}) {
      SCOPED_TRACE(int(order));
      std::vector<TModelRecord> inside;
      for (const auto& m : testing::OrderedModel(FModel, order))
        if (m.ID >= low && m.ID <= high) inside.push_back(m);
      const bool down = order == testing::BY_ID_DOWN;
      FCursor->Indexes().SetIndexPos(order);
      FCursor->Ranges().SetRange(false, Search(down ? high : low, "").data(), 1,
                                 Search(down ? low : high, "").data(), 1);
      const auto n = static_cast<int32_t>(inside.size());
      EXPECT_EQ(FCursor->Counts().RecordCount(), n);
      EXPECT_EQ(testing::ReadForward(*FCursor), ModelIDs(inside));
      std::vector<int32_t> backward = testing::ReadBackward(*FCursor);
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, ModelIDs(inside));
      CheckForwardBlocks(inside.size());
      CheckFirstRead(inside);
      ASSERT_FALSE(HasFatalFailure());
      for (int32_t k = 1; k <= n; k += 1 + n / 5) {
        ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(k)) << k;
        EXPECT_EQ(CurrentID(), inside[k - 1].RecordID) << k;
      }
      // A range past every ID holds nothing.
      FCursor->Ranges().SetRange(false, Search(down ? 70000 : 60000, "").data(), 1,
                                 Search(down ? 60000 : 70000, "").data(), 1);
      CheckFirstRead({});
      FCursor->Ranges().ResetRange();
      EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(FModel.size()));
    }
  }

  // A search record: the ID and the name (blank when empty) put.
  std::vector<uint8_t> Search(int32_t id, const std::string& name) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    FCursor->Values().PutField(ID_FIELD, record.data(), bytes);
    const std::string text = name + '\0';
    FCursor->Values().PutField(
        NAME_FIELD, record.data(),
        name.empty() ? nullptr : reinterpret_cast<const uint8_t*>(text.data()));
    return record;
  }
  int32_t CurrentID() { return GetRecordID(FCursor->GetCurrentRecordBuffer()); }

  // What a read from the beginning of the order and range set leaves: the
  // first read's answer and record, where the cursor stands, and the read
  // after it.
  struct TFirstRead {
    uint16_t Result = 0;
    std::vector<uint8_t> Record;
    int32_t Current = 0;
    int32_t Number = 0;
    bool AtBOF = false;
    bool AtEOF = false;
    uint16_t NextResult = 0;
    int32_t Next = 0;
    bool operator==(const TFirstRead&) const = default;
  };
  TFirstRead FirstRead(bool inOneRead) {
    TFirstRead read;
    read.Record.resize(FCursor->RecordSize());
    TCursorNavigation& navigation = FCursor->Navigation();
    // From the far end, so that nothing of the position is left to reuse.
    navigation.SetToEnd();
    if (inOneRead) {
      read.Result = navigation.GetFirstRecord(read.Record.data());
    } else {
      navigation.SetToBegin();
      read.Result = navigation.GetNextRecord(read.Record.data());
    }
    read.Current = read.Result == 0 ? CurrentID() : 0;
    read.Number = navigation.RecordNumber();
    read.AtBOF = FCursor->IsBOF();
    read.AtEOF = FCursor->IsEOF();
    std::vector<uint8_t> next(FCursor->RecordSize());
    read.NextResult = navigation.GetNextRecord(next.data());
    read.Next = read.NextResult == 0 ? GetRecordID(next.data()) : 0;
    return read;
  }
  // GetFirstRecord reads what SetToBegin and then GetNextRecord read: the
  // first of `ordered` (EOF when it is empty), and the same after it.
  void CheckFirstRead(const std::vector<TModelRecord>& ordered) {
    const TFirstRead one = FirstRead(true);
    EXPECT_EQ(one.Result, ordered.empty() ? KORVAL_EOF : 0);
    EXPECT_EQ(one.Current, ordered.empty() ? 0 : ordered[0].RecordID);
    EXPECT_EQ(one.Next, ordered.size() < 2 ? 0 : ordered[1].RecordID);
    EXPECT_TRUE(one == FirstRead(false));
  }

  // In every order: record numbers lead to the model's record there, and a
  // bookmark taken there leads back to it from elsewhere.
  void CheckPositions() {
    for (uint8_t order : MODEL_ORDERS) {
      SCOPED_TRACE(int(order));
      FCursor->Indexes().SetIndexPos(order);
      const std::vector<TModelRecord> ordered = testing::OrderedModel(FModel, order);
      const auto n = static_cast<int32_t>(ordered.size());
      std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
      for (int32_t k = 1; k <= n; k += 1 + n / 9) {
        if (order != PHYSICAL_ORDER_POS) {
          ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(k)) << k;
        } else {
          // Physical order has no record numbers: the k-th record by walking.
          FCursor->Navigation().SetToBegin();
          for (int32_t i = 0; i < k; ++i)
            ASSERT_EQ(FCursor->Navigation().GetNextRecord(nullptr), 0);
        }
        ASSERT_EQ(CurrentID(), ordered[k - 1].RecordID) << k;
        FCursor->Bookmarks().GetBookmark(bookmark.data());
        FCursor->Navigation().SetToEnd();
        ASSERT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmark.data(), false)) << k;
        EXPECT_EQ(CurrentID(), ordered[k - 1].RecordID) << k;
      }
    }
  }

  // Find on the unique ID index and on the non-unique name index: exact,
  // missing (hard and soft), whole names, name prefixes and blank names.
  void CheckFinds() {
    std::vector<uint8_t> found(FCursor->RecordSize());
    const std::vector<TModelRecord> byID = testing::OrderedModel(FModel, BY_ID);
    FCursor->Indexes().SetIndexPos(BY_ID);
    for (size_t i = 0; i < byID.size(); i += 7) {
      const int32_t id = byID[i].ID;
      SCOPED_TRACE(id);
      ASSERT_TRUE(FCursor->Search().Find(false, Search(id, "").data(), 0, false, 0, found.data()));
      EXPECT_EQ(GetRecordID(found.data()), byID[i].RecordID);
      EXPECT_EQ(CurrentID(), byID[i].RecordID);
      // One below: IDs differ by more than one only sometimes.
      const bool taken = FIDs.count(id - 1) != 0;
      EXPECT_EQ(FCursor->Search().Find(false, Search(id - 1, "").data(), 0, true, 0, nullptr),
                taken);
      if (!taken) {
        EXPECT_EQ(CurrentID(), byID[i].RecordID);  // the next greater
      }
    }
    const int32_t above = byID.back().ID + 1;
    EXPECT_FALSE(FCursor->Search().Find(false, Search(above, "").data(), 0, true, 0, nullptr));
    EXPECT_EQ(CurrentID(), byID.back().RecordID);  // above every key: the last

    const std::vector<TModelRecord> byName = testing::OrderedModel(FModel, testing::BY_NAME);
    FCursor->Indexes().SetIndexPos(testing::BY_NAME);
    // The first record in name order whose name starts with `prefix` (the
    // whole name with whole set), or nullptr.
    const auto first = [&](const std::string& prefix, bool whole) -> const TModelRecord* {
      for (const TModelRecord& m : byName)
        if (whole ? m.Name == prefix
                  : !m.Name.empty() && m.Name.compare(0, prefix.size(), prefix) == 0)
          return &m;
      return nullptr;
    };
    for (const std::string& name :
         {std::string(), std::string("A"), std::string("B"), std::string("\x82\xa0"),
          std::string("CCCCC"), byName[byName.size() / 2].Name, byName.back().Name}) {
      SCOPED_TRACE(name);
      const TModelRecord* whole = first(name, true);
      ASSERT_EQ(FCursor->Search().Find(false, Search(0, name).data(), 0, false, 0, found.data()),
                whole != nullptr);
      if (whole != nullptr) {
        EXPECT_EQ(GetRecordID(found.data()), whole->RecordID);
      }
      if (name.empty()) continue;
      const TModelRecord* prefixed = first(name.substr(0, 1), false);
      ASSERT_EQ(FCursor->Search().Find(false, Search(0, name).data(), 0, false, 1, found.data()),
                prefixed != nullptr);
      if (prefixed != nullptr) {
        EXPECT_EQ(GetRecordID(found.data()), prefixed->RecordID);
      }
      // Seeks of the key itself: the first duplicate, found by a soft seek.
      std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
      FCursor->Keys().GetKeyValues(Search(0, name).data(), key.data());
      EXPECT_FALSE(FCursor->Keys().SeekKey(key.data(), true, false));  // RecordID 0 is no record's
      if (whole != nullptr) {
        EXPECT_EQ(CurrentID(), whole->RecordID);
      }
    }
  }

  // Locate through the ID index and the name index while the cursor shows
  // the primary order, case-insensitively by a scan, by a name prefix, and
  // with nothing to find (the cursor stays where it was).
  void CheckLocates() {
    FCursor->Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    const std::vector<TModelRecord> own = testing::OrderedModel(FModel, PRIMARY_INDEX_POS);
    const std::vector<TModelRecord> byName = testing::OrderedModel(FModel, testing::BY_NAME);
    std::vector<uint8_t> found(FCursor->RecordSize());
    const uint16_t idField[] = {ID_FIELD};
    const uint16_t nameField[] = {NAME_FIELD};
    // ASCII letters folded, never the trail byte of a two-byte character.
    const auto fold = [](const std::string& text) {
      std::string folded;
      for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
          folded += text.substr(i, 2);
          ++i;
        } else {
          folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
      }
      return folded;
    };
    for (size_t i = 0; i < own.size(); i += 11) {
      const TModelRecord& m = own[i];
      SCOPED_TRACE(m.ID);
      ASSERT_TRUE(
          FCursor->Search().Locate(idField, Search(m.ID, "").data(), false, 0, found.data()));
      EXPECT_EQ(GetRecordID(found.data()), m.RecordID);
      EXPECT_EQ(CurrentID(), m.RecordID);
      if (m.Name.empty()) continue;
      // Through the name index: the first of the name's records in name order.
      const auto same = std::find_if(byName.begin(), byName.end(),
                                     [&](const TModelRecord& r) { return r.Name == m.Name; });
      ASSERT_TRUE(
          FCursor->Search().Locate(nameField, Search(0, m.Name).data(), false, 0, found.data()));
      EXPECT_EQ(GetRecordID(found.data()), same->RecordID);
      // Case-insensitive: no such index, a scan in the primary order.
      std::string lower = fold(m.Name);
      const auto folded = std::find_if(own.begin(), own.end(), [&](const TModelRecord& r) {
        return !r.Name.empty() && fold(r.Name) == lower;
      });
      ASSERT_TRUE(
          FCursor->Search().Locate(nameField, Search(0, lower).data(), true, 0, found.data()));
      EXPECT_EQ(GetRecordID(found.data()), folded->RecordID);
      EXPECT_EQ(CurrentID(), folded->RecordID);
      // By the name's first byte, through the name index.
      const std::string prefix = m.Name.substr(0, 1);
      const auto prefixed = std::find_if(byName.begin(), byName.end(), [&](const TModelRecord& r) {
        return !r.Name.empty() && r.Name.compare(0, 1, prefix) == 0;
      });
      ASSERT_TRUE(
          FCursor->Search().Locate(nameField, Search(0, m.Name).data(), false, 1, found.data()));
      EXPECT_EQ(GetRecordID(found.data()), prefixed->RecordID);
    }
    // Nothing to find, through an index and by a scan: false, and the cursor
    // is where it was.
    ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(static_cast<int32_t>(own.size() / 2) + 1));
    const int32_t before = CurrentID();
    const int32_t missing = own.back().ID + 1;
    EXPECT_FALSE(
        FCursor->Search().Locate(idField, Search(missing, "").data(), false, 0, found.data()));
    EXPECT_EQ(CurrentID(), before);
    EXPECT_FALSE(
        FCursor->Search().Locate(nameField, Search(0, "zzz").data(), true, 0, found.data()));
    EXPECT_EQ(CurrentID(), before);
    EXPECT_FALSE(
        FCursor->Search().Locate(nameField, Search(0, "CCCCCC").data(), false, 0, found.data()));
    EXPECT_EQ(CurrentID(), before);
  }

  // The names from "B" to "\x82\xa0" (ASCII C…, then kana) as a range.
  void CheckNameRange() {
    const std::string low = "B", high = "\x82\xa0";
    std::vector<TModelRecord> inside;
    for (const auto& m : testing::OrderedModel(FModel, testing::BY_NAME))
      if (!m.Name.empty() && m.Name >= low && m.Name <= high) inside.push_back(m);
    std::vector<uint8_t> begin(FCursor->RecordSize(), 0), end(FCursor->RecordSize(), 0);
    FCursor->Values().PutField(NAME_FIELD, begin.data(),
                               reinterpret_cast<const uint8_t*>(low.c_str()));
    FCursor->Values().PutField(NAME_FIELD, end.data(),
                               reinterpret_cast<const uint8_t*>(high.c_str()));
    FCursor->Indexes().SetIndexPos(testing::BY_NAME);
    FCursor->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
    EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(inside.size()));
    EXPECT_EQ(testing::ReadForward(*FCursor), ModelIDs(inside));
    std::vector<int32_t> backward = testing::ReadBackward(*FCursor);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, ModelIDs(inside));
    // In record blocks, both ways: the same records.
    EXPECT_EQ(ReadBlocks(true), ModelIDs(inside));
    backward = ReadBlocks(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, ModelIDs(inside));
    CheckForwardBlocks(inside.size());
    FCursor->Ranges().ResetRange();
  }

  // Forward record blocks of several sizes give the records that single
  // steps give, byte for byte, each with a bookmark that leads back to it;
  // after each block the cursor stands on the block's last record.
  void CheckForwardBlocks(size_t recordCount) {
    const size_t size = static_cast<size_t>(FCursor->RecordSize());
    const size_t bookmarkSize = static_cast<size_t>(FCursor->Bookmarks().GetBookmarkSize());
    std::vector<std::vector<uint8_t>> stepped;
    std::vector<uint8_t> current(size);
    FCursor->Navigation().SetToBegin();
    while (FCursor->Navigation().GetNextRecord(current.data()) == 0) stepped.push_back(current);
    ASSERT_EQ(stepped.size(), recordCount);
    for (const int32_t blockSize : {1, 3, 7, 64, 1000}) {
      SCOPED_TRACE(blockSize);
      std::vector<uint8_t> records(size * static_cast<size_t>(blockSize));
      std::vector<uint8_t> bookmarks(bookmarkSize * static_cast<size_t>(blockSize));
      std::vector<std::vector<uint8_t>> marks;
      FCursor->Navigation().SetToBegin();
      for (uint16_t code = 0; code == 0;) {
        int32_t count = blockSize;
        code = FCursor->Navigation().ReadNextRecordBlock(count, records.data(), bookmarks.data());
        for (int32_t i = 0; i < count; ++i) {
          const auto slot = static_cast<size_t>(i);
          ASSERT_LT(marks.size(), stepped.size());
          ASSERT_EQ(std::vector<uint8_t>(records.begin() + slot * size,
                                         records.begin() + (slot + 1) * size),
                    stepped[marks.size()])
              << "record " << marks.size();
          marks.emplace_back(bookmarks.begin() + slot * bookmarkSize,
                             bookmarks.begin() + (slot + 1) * bookmarkSize);
        }
        if (code != 0 || count == 0) break;
        ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(current.data()), 0);
        ASSERT_EQ(current, stepped[marks.size() - 1]);
      }
      ASSERT_EQ(marks.size(), stepped.size());
      for (size_t i = 0; i < marks.size(); ++i) {
        ASSERT_TRUE(FCursor->Bookmarks().SetToBookmark(marks[i].data(), false)) << i;
        ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(current.data()), 0);
        ASSERT_EQ(current, stepped[i]) << "bookmark " << i;
      }
    }
  }

  // The record IDs of the order from its start (forward) or end, read in
  // record blocks of 7, in the order read.
  std::vector<int32_t> ReadBlocks(bool forward) {
    const int32_t size = FCursor->RecordSize();
    std::vector<uint8_t> records(static_cast<size_t>(size) * 7);
    std::vector<uint8_t> bookmarks(static_cast<size_t>(FCursor->Bookmarks().GetBookmarkSize()) * 7);
    std::vector<int32_t> ids;
    forward ? FCursor->Navigation().SetToBegin() : FCursor->Navigation().SetToEnd();
    for (uint16_t code = 0; code == 0;) {
      int32_t count = 7;
      code =
          forward
              ? FCursor->Navigation().ReadNextRecordBlock(count, records.data(), bookmarks.data())
              : FCursor->Navigation().ReadPriorRecordBlock(count, records.data(), bookmarks.data());
      for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = forward ? i : count - 1 - i;
        ids.push_back(GetRecordID(&records[static_cast<size_t>(slot) * size]));
      }
    }
    return ids;
  }

  std::mt19937 FRandom{20261212};
  std::vector<TModelRecord> FModel;
  std::set<int32_t> FIDs;
  std::map<int32_t, std::string> FNotes;  // by RecordID
};

TEST_F(CursorModelOnRealTable, WritesMatchTheModelInEveryOrderAndAfterReopening) {
  for (int batch = 0; batch < 10; ++batch) {
    SCOPED_TRACE(batch);
    Batch(200);
    ASSERT_FALSE(HasFatalFailure());
    Check();
    ASSERT_FALSE(HasFatalFailure());
  }
  CloseDatabase();
  OpenDatabase();
  OpenCursor();
  Check();
}

// An append leaves the cursor on the new record at its place in the order
// while a small index cache keeps turning over: the leaf the key went into
// is held again as the insert left it, or looked up when the cache has
// dropped or moved blocks since.
TEST_F(CursorModelOnRealTable, AnAppendStandsOnItsRecordWhileTheIndexCacheTurnsOver) {
  CloseDatabase();
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxIndexBufferSize = 4 * 1024;  // four pages
  FWorld.Engine().SetSettings(settings);
  OpenDatabase();
  OpenCursor();
  for (uint8_t order : {PRIMARY_INDEX_POS, testing::BY_NAME, BY_ID, testing::BY_ID_DOWN}) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    for (int i = 0; i < 150; ++i) {
      SCOPED_TRACE(i);
      Append();
      ASSERT_FALSE(HasFatalFailure());
      const std::vector<TModelRecord> ordered = testing::OrderedModel(FModel, order);
      const int32_t id = FModel.back().RecordID;
      const auto at = std::find_if(ordered.begin(), ordered.end(),
                                   [&](const TModelRecord& m) { return m.RecordID == id; });
      ASSERT_EQ(CurrentID(), id);
      ASSERT_EQ(FCursor->Navigation().RecordNumber(),
                static_cast<int32_t>(at - ordered.begin()) + 1);
    }
  }
  Check();
}

}  // namespace
}  // namespace korval
