// The index file: a new file's size and first page, header and definitions
// through a close and open, open refusals, definition maintenance and its
// errors, the free-page chain, the header check and repair on damaged
// fixtures, and encrypted files.

#include "engine/storage/btree/index_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

// Drives TIndexFile through an in-memory file whose bytes the fixture's registry keeps after a
// close, so a test can read them raw, patch them, or open them again with a new TIndexFile. Each
// test starts from CreateTable, then works through the file object's parts: Definitions,
// PageNumbers, Pages and Checks. Every table has the same name, so a test that builds several
// closes one before it creates the next. Damage prepares the same broken definitions for both
// repair tests, and TTestCipher lends its hooks and cipher state to the file parameters of the
// encryption test.
constexpr uint16_t PAGE_SIZE = 1024;
const AnsiString FILE_NAME = "Memory\\kamoku.idx";

// Field 1 string (DataSize 11), 2 integer, 3 memo, 4 graphic.
std::vector<TFieldDefinition> Fields() {
  // The entry at position i describes field i + 1. Field numbers start at 1 because a 0 in
  // KeyFields ends the key list.
  std::vector<TFieldDefinition> fields(4);
  const uint8_t types[] = {DATATYPE_STRING, DATATYPE_INTEGER, DATATYPE_BLOB, DATATYPE_BLOB};
  const uint8_t subTypes[] = {0, 0, SUBTYPE_MEMO, SUBTYPE_GRAPHIC};
  // In a key each field takes one byte more than its DataSize: 12 for field 1 and 5 for field 2.
  // The key sizes expected in the tests below build on these two numbers.
  const uint16_t sizes[] = {11, 4, 8, 8};
  for (uint16_t i = 0; i < 4; ++i) {
    fields[i].FieldNum = i + 1;
    fields[i].FieldName = "F" + std::to_string(i + 1);
    fields[i].DataType = types[i];
    fields[i].SubType = subTypes[i];
    fields[i].DataSize = sizes[i];
  }
  return fields;
}

TIndexDefinition Secondary(const char* name, std::initializer_list<uint16_t> keyFields,
                           bool unique = false) {
  // Builds the definition with a consistent key size. KeyLength reads the key fields, so they are
  // filled first; a key that is not unique gets 4 more bytes. ByName over {1} comes to 12 + 4 =
  // 16, and the unique ByNumber over {2, 1} to 5 + 12 = 17. The list may name at most 128 fields,
  // the length of KeyFields.
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  size_t i = 0;
  for (uint16_t f : keyFields) d.KeyFields[i++] = f;
  d.KeyFieldCount = static_cast<uint8_t>(i);
  const auto fields = Fields();
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : 4));
  return d;
}

TTableFileParams Params() {
  // Every call returns a fresh copy, so a test can change the digest, the size limit or the cipher
  // without touching the other tests.
  TTableFileParams p;
  p.TableName = "kamoku";
  p.DatabaseName = "AAA";
  p.SignatureDigest = MD5DigestString("IKSNEV_MOE");
  return p;
}

class IndexFileTest : public ::testing::Test {
protected:
  // Only sets the object up; the caller still has to call CreateFile or OpenFile. Since the name
  // and registry are the same each time, OpenFile on the result finds the bytes an earlier, closed
  // object left behind.
  std::unique_ptr<TIndexFile> NewFile(TTableFileParams params = Params(),
                                      uint16_t pageSize = PAGE_SIZE) {
    auto file = std::make_unique<TIndexFile>(std::move(params), pageSize, &FRegistry);
    file->SetInMemory(true);
    file->SetFileName(FILE_NAME);
    return file;
  }
  // A new table's index file: automatic primary, two secondaries, full text
  // over field 1, written and open.
  std::unique_ptr<TIndexFile> CreateTable(TTableFileParams params = Params(),
                                          uint16_t pageSize = PAGE_SIZE) {
    auto file = NewFile(std::move(params), pageSize);
    file->CreateFile();
    // The order of the two AddSecondaryIndex calls fixes the positions the tests use: the primary
    // index is at 0, ByName at 1 and ByNumber at 2. The full-text index has its own position, 31.
    file->Definitions().AddPrimaryIndex(AutomaticPrimaryIndexDefinition(), FFields);
    file->Definitions().AddSecondaryIndex(Secondary("ByName", {1}), FFields);
    file->Definitions().AddSecondaryIndex(Secondary("ByNumber", {2, 1}, true), FFields);
    // Fields 1 and 3 are the string and the memo. Full text accepts a memo, while an ordinary key
    // over field 3 is refused; the graphic field 4 is refused here too.
    const uint16_t text[] = {1, 3};
    file->Definitions().SetIndexDefinition(FULLTEXT_INDEX_POS, FullTextIndexDefinition(text));
    file->WriteHeader(true);
    file->Definitions().WriteIndexDefinitions(true);
    return file;
  }
  // Reads what is stored, past any TIndexFile. On an encrypted file this gives the enciphered
  // bytes.
  Bytes RawBytes(int64_t offset, size_t count) {
    return testing::RawFileBytes(FRegistry, FILE_NAME, offset, count);
  }
  void Patch(int64_t offset, const Bytes& bytes) {
    testing::PatchFileBytes(FRegistry, FILE_NAME, offset, bytes);
  }

  // The files hold a pointer to this registry. A test's own file objects are destroyed before the
  // fixture, so the registry outlives them.
  TFileRegistry FRegistry;
  std::vector<TFieldDefinition> FFields = Fields();
};

TEST_F(IndexFileTest, NewFileIs25088BytesAndPageOneFollows) {
  auto file = CreateTable();
  EXPECT_EQ(file->GetSize(), 25088);
  // With no released pages the next free page number is the one just past the end of the file.
  // Number 1 is therefore the next to hand out, yet not valid until it has been taken.
  EXPECT_EQ(file->PageNumbers().GetNextFreePageNumber(), 1);
  EXPECT_FALSE(file->PageNumbers().ValidPageNumber(1));
  TPage page(PAGE_SIZE);
  file->Pages().TakePage(page, 1);
  EXPECT_EQ(page.Number(), 1);
  // TakePage lays the page out for the index position passed to it. Position 1 is ByName, whose
  // key is 12 bytes for the string plus 4 because it is not unique.
  EXPECT_EQ(page.Layout().KeySize, 12 + 4);
  page.SetPageType(PAGETYPE_ROOT_LEAF);
  Bytes key(16, 1);
  int32_t at = 0;
  page.InsertKey(key.data(), at);
  page.SetRecordNumber(at, 77);
  file->Pages().WritePage(page);
  file->WriteHeader(false);
  // Page 1 begins right where the new file ended, so one written page brings the size to 25088 +
  // 1024 = 26112.
  EXPECT_EQ(file->GetSize(), 25088 + PAGE_SIZE);
  file->CloseFile();
  // Covers the 13 bytes before the first entry and the entry itself: a 16-byte key followed by a
  // 4-byte record number. The type is at byte 0, the key count at 1, and the record number at 13 +
  // 16 = 29.
  const Bytes raw = RawBytes(25088, 13 + 20);
  EXPECT_EQ(raw[0], PAGETYPE_ROOT_LEAF);
  EXPECT_EQ(DecodeFixed16(&raw[1]), 1);
  EXPECT_EQ(DecodeFixed32(&raw[13 + 16]), 77u);
  // Page 1 has been taken, so the header must now name 2 as the next page at the end.
  EXPECT_EQ(DecodeFixed32(&RawBytes(29, 4)[0]), 2u);  // NextEndingPage
}

TEST_F(IndexFileTest, HeaderAndDefinitionsSurviveCloseAndOpen) {
  auto file = CreateTable();
  file->PageNumbers().SetRootPageNumber(2, 0);
  // The header and definitions are copied before the close because CloseFile resets the
  // definitions to empty ones, as the check right after it shows. Without the copies there would
  // be nothing to compare the reopened file with.
  const TIndexHeader header = file->GetHeader();
  std::vector<TIndexDefinition> defs;
  for (uint8_t pos : {0, 1, 2, 31}) defs.push_back(file->Definitions().GetIndexDefinition(pos));
  file->CloseFile();
  EXPECT_EQ(file->Definitions().GetIndexDefinition(1), TIndexDefinition{});
  file->OpenFile();
  EXPECT_EQ(file->GetHeader(), header);
  EXPECT_EQ(file->GetHeader().UpdateStamp, 1);
  EXPECT_EQ(file->Definitions().IndexCount(), 2);
  EXPECT_TRUE(file->Definitions().AutoPrimaryIndex());
  size_t i = 0;
  for (uint8_t pos : {0, 1, 2, 31})
    EXPECT_EQ(file->Definitions().GetIndexDefinition(pos), defs[i++]);
  EXPECT_TRUE(file->Definitions().GetIndexDefinition(2).KeyUnique);
  EXPECT_NO_THROW(file->Checks().CheckHeader(FFields));
  // Another writer's header write is seen as a change.
  EXPECT_FALSE(file->CheckForChanges());
  file->CloseFile();
  // The update stamp is the first four bytes of the header, lowest byte first, so these bytes read
  // as 9. The file is closed during the patch, and the new stamp is seen when OpenFile reads the
  // header.
  Patch(0, {9, 0, 0, 0});
  file->OpenFile();
  EXPECT_EQ(file->LastUpdateStamp(), 9);
}

TEST_F(IndexFileTest, OpenRefusesForeignFiles) {
  CreateTable()->CloseFile();
  struct TCase {
    int64_t offset;
    uint8_t value;
    int32_t code;
  };
  // Bytes 0 to 33 take in every offset patched below. Writing them back after each case keeps the
  // damage of one case out of the next, and leaves a sound file for the last open.
  const Bytes good = RawBytes(0, 34);
  // Byte 8 tells an older file from a foreign one: 5 gives KORVAL_OLDVERSION, while 7 gives
  // KORVAL_BADSIGNATURE, the same as a changed byte 9. The value 31 at byte 33 passes those checks
  // and is refused as a corrupt header.
  for (TCase c : {TCase{8, 5, KORVAL_OLDVERSION},
                  {8, 7, KORVAL_BADSIGNATURE},
                  {9, 0x55, KORVAL_BADSIGNATURE},
                  {33, 31, KORVAL_HEADERCORRUPT}}) {
    Patch(c.offset, {c.value});
    auto file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), c.code) << c.offset;
    EXPECT_FALSE(file->IsOpen());
    Patch(0, good);
  }
  // The default signature is accepted whatever the engine's own is.
  TTableFileParams other = Params();
  // The file was written with the digest from Params, so this open succeeds with an engine digest
  // that differs from the stored one.
  other.SignatureDigest = MD5DigestString("OTHER");
  auto file = NewFile(other);
  EXPECT_NO_THROW(file->OpenFile());
}

TEST_F(IndexFileTest, DefinitionErrorsChangeNothing) {
  auto file = CreateTable();
  TIndexDefinition many = Secondary("Many", {1});
  // One more than the 128 elements of KeyFields. The list itself is still {1}, so the count alone
  // causes the refusal.
  many.KeyFieldCount = 129;
  struct TCase {
    TIndexDefinition definition;
    int32_t code;
  };
  // Names are compared without regard to case or trailing spaces, so "BYNAME " collides with
  // ByName. A leading space is not trimmed: " byname" is an invalid name rather than a duplicate.
  // In the last case field 2 is a valid key field and field 3, the memo, is not, which is why the
  // error has to name F3.
  const std::vector<TCase> cases = {
      {many, KORVAL_INDEXLIMIT},
      {Secondary("", {1}), KORVAL_INDEXNAMEREQUIRED},
      {Secondary("1st", {1}), KORVAL_INVALIDINDEXNAME},
      {Secondary("BYNAME ", {2}), KORVAL_INDEXEXISTS},
      {Secondary(" byname", {2}), KORVAL_INVALIDINDEXNAME},
      {Secondary("Memo", {2, 3}), KORVAL_SEARCHCOLREQD},
  };
  const TIndexHeader header = file->GetHeader();
  for (const TCase& c : cases) {
    // The exception is caught here instead of through ErrorCodeOf because the table and field
    // names it carries are checked as well as its code.
    try {
      file->Definitions().AddSecondaryIndex(c.definition, FFields);
      ADD_FAILURE() << c.definition.IndexName;
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.definition.IndexName;
      EXPECT_EQ(e.ErrorTableName(), "kamoku");
      if (c.code == KORVAL_SEARCHCOLREQD) {
        EXPECT_EQ(e.ErrorFieldName(), "F3");
      }
    }
  }
  // A refused definition must leave no trace: the header, with its index count, is as before, and
  // nothing is marked for writing. CreateTable wrote the definitions, so the dirty flag was clear
  // at the start.
  EXPECT_EQ(file->GetHeader(), header);
  EXPECT_FALSE(file->Definitions().IndexesAreDirty());
  // A declared primary index cannot be declared again; the automatic one can.
  file->Definitions().AddPrimaryIndex(Secondary("x", {2}, true), FFields);
  // The primary index has no name, so the "x" passed in is dropped. That is also why IndexExists
  // finds the empty name further down.
  EXPECT_TRUE(file->Definitions().GetIndexDefinition(0).IndexName.empty());
  EXPECT_FALSE(file->Definitions().AutoPrimaryIndex());
  EXPECT_EQ(
      ErrorCodeOf([&] { file->Definitions().AddPrimaryIndex(Secondary("", {1}, true), FFields); }),
      KORVAL_PRIMARYKEYREDEFINE);
  // Thirty secondaries at most.
  for (int i = file->Definitions().IndexCount(); i < 30; ++i)
    file->Definitions().AddSecondaryIndex(Secondary(("I" + std::to_string(i)).c_str(), {2}),
                                          FFields);
  // The loop began at a count of 2 and added I2 to I29, which makes 30. The next one has to fail
  // although its name and field are valid.
  EXPECT_EQ(
      ErrorCodeOf([&] { file->Definitions().AddSecondaryIndex(Secondary("Last", {2}), FFields); }),
      KORVAL_INDEXLIMIT);
  EXPECT_TRUE(file->Definitions().IndexExists(""));
  EXPECT_TRUE(file->Definitions().IndexExists("byname"));
  EXPECT_FALSE(file->Definitions().IndexExists(" byname"));
}

TEST_F(IndexFileTest, DeleteIndexMovesLaterDefinitionsDown) {
  auto file = CreateTable();
  // Every index from 3 on carries its own position in its name and in both page numbers, 100 + i
  // and 200 + i. After the deletion each value therefore shows which position it came from.
  for (int i = 3; i <= 30; ++i) {
    file->Definitions().AddSecondaryIndex(Secondary(("I" + std::to_string(i)).c_str(), {2}),
                                          FFields);
    file->PageNumbers().SetRootPageNumber(static_cast<uint8_t>(i), 100 + i);
    file->PageNumbers().SetDataRootPageNumber(static_cast<uint8_t>(i), 200 + i);
  }
  // Deleting position 5 moves 6 to 30 down by one, and the root and data root pages have to move
  // along. I6 arrives at 5 with root 106, and I30 at 29 with data root 230. Position 30 must be
  // cleared, or I30 would be there twice.
  file->Definitions().DeleteIndex(5, true);
  EXPECT_EQ(file->Definitions().IndexCount(), 29);
  EXPECT_EQ(file->Definitions().GetIndexDefinition(5).IndexName, "I6");
  EXPECT_EQ(file->Definitions().GetIndexDefinition(29).IndexName, "I30");
  EXPECT_EQ(file->PageNumbers().GetRootPageNumber(5), 106);
  EXPECT_EQ(file->PageNumbers().GetDataRootPageNumber(29), 230);
  EXPECT_EQ(file->Definitions().GetIndexDefinition(30), TIndexDefinition{});
  EXPECT_EQ(file->PageNumbers().GetRootPageNumber(30), 0);
  EXPECT_EQ(file->PageNumbers().GetDataRootPageNumber(30), 0);
  // Without adjusting, only the root goes; a declared primary becomes the
  // automatic one.
  file->Definitions().AddPrimaryIndex(Secondary("", {2}, true), FFields);
  file->PageNumbers().SetRootPageNumber(0, 3);
  file->Definitions().DeleteIndex(0, false);
  EXPECT_TRUE(file->Definitions().AutoPrimaryIndex());
  EXPECT_EQ(file->PageNumbers().GetRootPageNumber(0), 0);
}

// The definitions version moves with every change of the definitions, by
// whichever path, and with nothing else; no two files share one.
TEST_F(IndexFileTest, DefinitionsVersionMovesWithEveryChangeOfTheDefinitions) {
  auto file = CreateTable();
  // Reads the version afresh at each call, so the loop can compare it before and after an action.
  const auto version = [&] { return file->Definitions().Version(); };
  struct TCase {
    const char* what;
    std::function<void()> act;
    bool moves;
  };
  // The cases run in this order on one file and build on each other: "add" fills position 3, which
  // "set" and "update" then change, and "delete" moves it to 2. A new case in the middle has to
  // fit the definitions left by those before it.
  const std::vector<TCase> cases = {
      {"read", [&] { (void)file->Definitions().GetIndexDefinition(1); }, false},
      {"header", [&] { file->PageNumbers().SetRootPageNumber(1, 0); }, false},
      {"write", [&] { file->Definitions().WriteIndexDefinitions(true); }, false},
      {"add", [&] { file->Definitions().AddSecondaryIndex(Secondary("More", {2}), FFields); },
       true},
      {"set", [&] { file->Definitions().SetIndexDefinition(3, Secondary("More", {1})); }, true},
      {"update", [&] { file->Definitions().UpdateIndexDefinition(3, Secondary("Other", {1})); },
       true},
      {"delete", [&] { file->Definitions().DeleteIndex(1, true); }, true},
      {"primary", [&] { file->Definitions().AddPrimaryIndex(Secondary("", {2}, true), FFields); },
       true},
      {"repair",
       [&] {
         file->Checks().RepairHeader(
             FFields, [](const std::string&) {}, false);
       },
       true},
      {"reread", [&] { file->Definitions().ReadIndexDefinitions(); }, true},
      {"reopen",
       [&] {
         file->CloseFile();
         file->OpenFile();
       },
       true},
  };
  for (const TCase& c : cases) {
    const uint64_t before = version();
    c.act();
    // Only a difference is required, not a larger number. A reader that kept something derived
    // from the definitions needs no more than that to notice it is out of date.
    EXPECT_EQ(version() != before, c.moves) << c.what;
  }
  // This object is neither created nor opened, and its version must still differ from that of the
  // first file.
  auto other = NewFile(Params());
  EXPECT_NE(other->Definitions().Version(), version());
}

TEST_F(IndexFileTest, FreePagesAreReusedLastReleasedFirst) {
  auto file = CreateTable();
  std::vector<std::unique_ptr<TPage>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<TPage>(PAGE_SIZE));
    file->Pages().TakePage(*pages.back(), 1);
    pages.back()->SetPageType(PAGETYPE_LEAF);
    file->Pages().WritePage(*pages.back());
  }
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  // Each released page points to the one released before it. Page 2 ends the chain with 0, page 3
  // points to 2, and the header names 3 as the first.
  file->Pages().ReleasePage(*pages[1]);  // page 2
  file->Pages().ReleasePage(*pages[2]);  // page 3
  EXPECT_EQ(pages[1]->RightNumber(), 0);
  EXPECT_EQ(pages[2]->RightNumber(), 2);
  EXPECT_EQ(pages[2]->NumberOfKeys(), 0);
  // ReleasePage sets the link in the page object, and the caller writes the page. TakePage needs
  // the link stored in the file to find the next free page.
  file->Pages().WritePage(*pages[1]);
  file->Pages().WritePage(*pages[2]);
  EXPECT_EQ(file->PageNumbers().GetNextFreePageNumber(), 3);
  std::vector<int32_t> taken;
  for (int i = 0; i < 3; ++i) {
    TPage page(PAGE_SIZE);
    // The pages were first taken for index 1 and are now taken for index 2, so their layout has to
    // change from 16-byte to 17-byte keys. A free page belongs to no index.
    file->Pages().TakePage(page, 2);
    EXPECT_EQ(page.Layout().KeySize, file->Definitions().GetIndexDefinition(2).KeySize);
    EXPECT_TRUE(page.IsDirty());
    taken.push_back(page.Number());
  }
  // The chain gives 3 and then 2. It is then empty, so the third page comes from the end of the
  // file as number 4, and 5 is next.
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 2, 4}));
  EXPECT_EQ(file->PageNumbers().GetNextFreePageNumber(), 5);
  EXPECT_EQ(file->GetHeader().NextFreePage, 0);
}

TEST_F(IndexFileTest, BadPageNumbersAndLinksAreIndexCorruption) {
  auto file = CreateTable();
  TPage page(PAGE_SIZE);
  file->Pages().TakePage(page, 1);
  file->Pages().WritePage(page);
  // Page numbers start at 1 and only page 1 exists, so 0 and 2 lie just outside the valid range on
  // either side.
  EXPECT_EQ(ErrorCodeOf([&] { file->Pages().ReadPage(0, page); }), KORVAL_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { file->Pages().ReadPage(2, page); }), KORVAL_INDEXCORRUPT);
  for (int32_t link : {1, 9, -4}) {  // itself, beyond the file, negative
    page.SetRightNumber(link);
    file->Pages().WritePage(page);
    // Makes page 1 the head of the free chain again in every round, so TakePage has to look at the
    // link just written. Link 1 would make the chain circle on itself, and 9 would lead to a page
    // that does not exist.
    file->PageNumbers().SetNextFreePageNumber(1);
    EXPECT_EQ(ErrorCodeOf([&] { file->Pages().TakePage(page, 1); }), KORVAL_INDEXCORRUPT) << link;
  }
}

TEST_F(IndexFileTest, AppendingBeyondTheMaximumFileSizeIsTableFull) {
  TTableFileParams params = Params();
  // The limit is 25088 + 1024 = 26112. Page 1 would start at 25088 and page 2 at exactly 26112,
  // and both are granted; page 3 would start at 27136, beyond the limit, and is refused. None of
  // them is written, so the pages handed out count and not just the bytes stored.
  params.MaximumFileSize = 25088 + PAGE_SIZE;
  auto file = CreateTable(params);
  TPage page(PAGE_SIZE);
  file->Pages().TakePage(page, 1);
  file->Pages().TakePage(page, 1);
  EXPECT_EQ(ErrorCodeOf([&] { file->Pages().TakePage(page, 1); }), KORVAL_TABLEFULL);
}

TEST_F(IndexFileTest, CheckHeaderRefusesEachBrokenRule) {
  auto file = CreateTable();
  const TIndexDefinition byName = file->Definitions().GetIndexDefinition(1);
  const TIndexDefinition text = file->Definitions().GetIndexDefinition(31);
  struct TCase {
    const char* what;
    std::function<void(TIndexFile&)> damage;
  };
  // Each case breaks one rule on a fresh table that is otherwise sound, so the error can be put
  // down to that rule. No page is ever taken here, which makes any page number other than 0 a bad
  // pointer.
  const std::vector<TCase> cases = {
      {"free page", [](TIndexFile& f) { f.PageNumbers().SetNextFreePageNumber(1); }},
      {"name start",
       [&](TIndexFile& f) {
         auto d = byName;
         d.IndexName = "9x";
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"duplicate",
       [&](TIndexFile& f) {
         auto d = byName;
         // Equals ByNumber at position 2 once case and the trailing space are ignored.
         d.IndexName = "BYNUMBER ";
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"primary named",
       [](TIndexFile& f) {
         auto d = f.Definitions().GetIndexDefinition(0);
         d.IndexName = "P";
         f.Definitions().UpdateIndexDefinition(0, d);
       }},
      {"field count",
       [&](TIndexFile& f) {
         auto d = byName;
         d.KeyFieldCount = 0;
         f.Definitions().SetIndexDefinition(1, d);
       }},
      {"gap",
       [&](TIndexFile& f) {
         auto d = byName;
         // Gives the list 1, 0, 2. The 0 ends the key, so a field number after it is an error.
         d.KeyFields[2] = 2;
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"no such field",
       [&](TIndexFile& f) {
         auto d = byName;
         d.KeyFields[0] = 9;
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"blob field",
       [&](TIndexFile& f) {
         auto d = byName;
         d.KeyFields[0] = 3;
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"key too long",
       [&](TIndexFile& f) {
         auto d = byName;
         // All 128 elements are set, and at 17 bytes each the key comes to 2176 bytes, more than a
         // whole page of 1024.
         for (auto& k : d.KeyFields) k = 65534;
         f.Definitions().UpdateIndexDefinition(1, d);
       }},
      {"leaf encoding",
       [&](TIndexFile& f) {
         auto d = byName;
         d.KeyCompressionType = 0x21;
         f.Definitions().SetIndexDefinition(1, d);
       }},
      {"root", [](TIndexFile& f) { f.PageNumbers().SetRootPageNumber(2, 5); }},
      {"data root", [](TIndexFile& f) { f.PageNumbers().SetDataRootPageNumber(31, 5); }},
      {"text name",
       [&](TIndexFile& f) {
         auto d = text;
         d.IndexName = "Text";
         f.Definitions().UpdateIndexDefinition(31, d);
       }},
      {"text field",
       [&](TIndexFile& f) {
         auto d = text;
         // Replaces the memo in the second place with the graphic field, leaving the count of 2
         // correct.
         d.KeyFields[1] = 4;
         f.Definitions().UpdateIndexDefinition(31, d);
       }},
  };
  EXPECT_NO_THROW(file->Checks().CheckHeader(FFields));
  file->CloseFile();
  for (const TCase& c : cases) {
    auto damaged = CreateTable();
    c.damage(*damaged);
    EXPECT_EQ(ErrorCodeOf([&] { damaged->Checks().CheckHeader(FFields); }), KORVAL_HEADERCORRUPT)
        << c.what;
    damaged->CloseFile();
  }
  // A key list of exactly 128 elements has no terminating 0 and is sound
  // (128 × 5 bytes need a page of at least 1933 bytes).
  file = CreateTable(Params(), 2048);
  TIndexDefinition full = byName;
  full.KeyFields.fill(2);
  // The count has to say 128 because no 0 marks the end of this list. The key needs 640 bytes, too
  // long for the 1024-byte pages used elsewhere, hence the table with 2048-byte pages.
  full.KeyFieldCount = 128;
  file->Definitions().UpdateIndexDefinition(1, full);
  file->Definitions().SetIndexDefinition(1, file->Definitions().GetIndexDefinition(1));
  EXPECT_NO_THROW(file->Checks().CheckHeader(FFields));
}

// A damaged file for the repair: a nameless secondary, a duplicate name, a
// gap and a missing field number, a key too long, a wrong stored key size
// and count, a bad root, a broken full-text definition with a graphic field.
std::unique_ptr<TIndexFile> Damage(std::unique_ptr<TIndexFile> file) {
  TIndexDefinition d = file->Definitions().GetIndexDefinition(1);
  d.IndexName = "9Name";
  // The assignment sets the remaining elements to 0. KeySize 16 and KeyFieldCount 1 are still
  // those of ByName, so they no longer fit the list and are reported as well.
  d.KeyFields = {1, 0, 9, 2};   // gap at 2, no field 9
  d.KeyCompressionType = 0x21;  // no such leaf encoding
  file->Definitions().SetIndexDefinition(1, d);
  d = file->Definitions().GetIndexDefinition(2);
  // Differs from the name at position 1 only in case, so the two count as duplicates while both
  // are unrepaired.
  d.IndexName = "9name";
  d.KeyFields.fill(65534);  // 128 × 17 bytes: longer than a 1024-byte page allows
  file->Definitions().UpdateIndexDefinition(2, d);
  file->PageNumbers().SetRootPageNumber(2, 7);
  d = file->Definitions().GetIndexDefinition(31);
  d.IndexName = "Words";
  // The graphic field comes first, so the repair has to move field 1 forward when it removes field
  // 4. The count stays at 2.
  d.KeyFields = {4, 1};
  file->Definitions().UpdateIndexDefinition(31, d);
  file->PageNumbers().SetNextFreePageNumber(3);
  file->Definitions().SetIndexCount(2);
  return file;
}

TEST_F(IndexFileTest, RepairHeaderVerifyOnlyLogsAndChangesNothing) {
  auto file = Damage(CreateTable());
  const TIndexHeader header = file->GetHeader();
  std::vector<TIndexDefinition> before;
  // The copies are compared at the end, because a verify-only run must report every fault and
  // still leave the definitions as they were.
  for (uint8_t pos : {0, 1, 2, 31}) before.push_back(file->Definitions().GetIndexDefinition(pos));
  std::vector<AnsiString> log;
  EXPECT_FALSE(file->Checks().RepairHeader(
      FFields, [&](const AnsiString& m) { log.push_back(m); }, true));
  // The messages follow the file: first the free page pointer, then positions 1, 2 and 31. Since
  // nothing is corrected along the way, both 9Name and 9name are reported as duplicates. For 9name
  // both sizes appear: 2176, which the fields add up to, and the stored 17.
  const std::vector<AnsiString> expected = {
      "Invalid free index page pointer",
      "Invalid index name for index 9Name",
      "Duplicate index name for index 9Name",
      "Invalid index definition for index 9Name",
      "Invalid field number 0 in index 9Name",
      "Invalid field number 9 in index 9Name",
      "Invalid key size of 16 for index 9Name",  // stored; the fields give 17 + 4
      "Invalid key field count of 1 for index 9Name",
      "Invalid index name for index 9name",
      "Duplicate index name for index 9name",
      "Invalid key size of 2176 for index 9name",
      "Invalid key size of 17 for index 9name",
      "Invalid key field count of 2 for index 9name",
      "Invalid root page pointer for index 9name",
      "Invalid index definition for index Words",
      "Invalid field type GRAPHIC in index Words",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(file->GetHeader(), header);
  size_t i = 0;
  for (uint8_t pos : {0, 1, 2, 31})
    EXPECT_EQ(file->Definitions().GetIndexDefinition(pos), before[i++]);
}

TEST_F(IndexFileTest, RepairHeaderFixesAndRemovesIndexes) {
  auto file = Damage(CreateTable());
  std::vector<AnsiString> log;
  EXPECT_FALSE(file->Checks().RepairHeader(
      FFields, [&](const AnsiString& m) { log.push_back(m); }, false));
  // Corrections take effect at once and change later findings. The first index is already "_9Name"
  // when 9name is checked, so it has no duplicate message of its own. Removing field 4 from Words
  // leaves one field against a stored count of 2, which adds a count message that the verify-only
  // run does not have.
  const std::vector<AnsiString> expected = {
      "Invalid free index page pointer, error fixed",
      "Invalid index name for index 9Name, error fixed",
      "Invalid index definition for index 9Name, error fixed",
      "Invalid field number 0 in index 9Name, error fixed and field removed from index",
      "Invalid field number 9 in index 9Name, error fixed and field removed from index",
      "Invalid key size of 16 for index 9Name, error fixed",
      "Invalid key field count of 1 for index 9Name, error fixed",
      "Invalid index name for index 9name, error fixed",
      // Against "_9Name", which its own fix has just made it.
      "Duplicate index name for index 9name, error fixed",
      "Invalid key size of 2176 for index 9name, error fixed and index removed",
      "Invalid key field count of 2 for index 9name, error fixed",
      "Invalid root page pointer for index 9name, error fixed",
      "Invalid index definition for index Words, error fixed",
      "Invalid field type GRAPHIC in index Words, error fixed and field removed from index",
      "Invalid key field count of 2 for index Words, error fixed",
  };
  EXPECT_EQ(log, expected);
  // 9name was removed for its length, so only the repaired ByName is left beside the primary and
  // full-text indexes.
  EXPECT_EQ(file->Definitions().IndexCount(), 1);
  // The list 1, 0, 9, 2 loses the 0 and the missing field 9 and closes up to 1, 2. Count and size
  // are worked out again from what remains: 12 + 5 bytes for the fields and 4 because the key is
  // not unique, 21 in all.
  const TIndexDefinition& fixed = file->Definitions().GetIndexDefinition(1);
  EXPECT_EQ(fixed.IndexName, "_9Name");
  EXPECT_EQ(fixed.KeyFields[0], 1);
  EXPECT_EQ(fixed.KeyFields[1], 2);
  EXPECT_EQ(fixed.KeyFields[2], 0);
  EXPECT_EQ(fixed.KeyFieldCount, 2);
  EXPECT_EQ(fixed.KeySize, 12 + 5 + 4);
  EXPECT_EQ(fixed.KeyCompressionType, KEYCOMPRESS_NONE);
  const TIndexDefinition& text = file->Definitions().GetIndexDefinition(31);
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeyFields[0], 1);
  EXPECT_EQ(text.KeyFieldCount, 1);
  // The repair changes the definitions and header in memory and marks both as still to be written.
  EXPECT_TRUE(file->Definitions().IndexesAreDirty());
  EXPECT_TRUE(file->GetHeader().IsDirty);
  // Only the page pointers are left for the page rebuild.
  file->PageNumbers().SetNextFreePageNumber(0);
  EXPECT_NO_THROW(file->Checks().CheckHeader(FFields));
  log.clear();
  // The result tells whether the file was found sound, not whether the repair worked: the fixing
  // run above returned false, and only this run, with nothing to report, returns true.
  EXPECT_TRUE(file->Checks().RepairHeader(
      FFields, [&](const AnsiString& m) { log.push_back(m); }, true));
  EXPECT_TRUE(log.empty());
}

// A cipher state of the built-in cipher for `password`.
struct TTestCipher {
  explicit TTestCipher(const std::string& password)
      : State(Hooks.CryptoInit(reinterpret_cast<const uint8_t*>(password.data()),
                               static_cast<int32_t>(password.size()))) {}
  TTableFileParams Params() {
    // The qualified name is needed because this method hides the function of the same name. The
    // result points into this object, so a TTestCipher has to outlive every file opened with its
    // parameters.
    TTableFileParams p = ::korval::Params();
    p.CipherHooks = &Hooks;
    p.Cipher = State.get();
    return p;
  }
  // Must stay declared before State: members are initialized in order of declaration, and State is
  // made by calling CryptoInit on Hooks.
  TEngineHooks Hooks;
  std::unique_ptr<TCipherState> State;
};

TEST_F(IndexFileTest, EncryptedFilesEncipherHeaderBlockAndPagesAsUnits) {
  TTestCipher cipher("secret");
  auto file = CreateTable(cipher.Params());
  TPage page(PAGE_SIZE);
  file->Pages().TakePage(page, 1);
  page.SetPageType(PAGETYPE_LEAF);
  file->Pages().WritePage(page);
  file->WriteHeader(false);
  const TIndexHeader header = file->GetHeader();
  Bytes plainHeader(INDEX_HEADER_SIZE);
  EncodeIndexHeader(header, plainHeader);
  // The header was dirty when it was written, so the stored image has this byte set, while the
  // copy taken after the write has the flag clear. Reading clears it again, which is why the
  // reopened header can equal that copy.
  plainHeader[290] = 1;  // written while dirty
  Bytes plainBlock(INDEX_DEFINITION_BLOCK_SIZE);
  TIndexDefinitions defs;
  // Collected while the file is open, as CloseFile empties its definitions. The positions not
  // copied stay at their default, as they are in the new table.
  for (uint8_t pos : {0, 1, 2, 31}) defs[pos] = file->Definitions().GetIndexDefinition(pos);
  EncodeIndexDefinitions(defs, 2, plainBlock);
  Bytes plainPage(PAGE_SIZE);
  page.Write(plainPage);
  file->CloseFile();

  // Each unit on disk is its plain image enciphered as one buffer.
  for (auto [offset, plain] : {std::pair{int64_t{0}, plainHeader},
                               {int64_t{512}, plainBlock},
                               {int64_t{25088}, plainPage}}) {
    Bytes raw = RawBytes(offset, plain.size());
    EXPECT_NE(raw, plain) << offset;
    // Each unit is deciphered in place by one call over its full length. The units were not
    // written in this order, so the check also requires that none of them depends on what was
    // enciphered before it.
    cipher.Hooks.Decrypt(cipher.State.get(), raw.data(), static_cast<int32_t>(raw.size()));
    EXPECT_EQ(raw, plain) << offset;
  }
  auto again = NewFile(cipher.Params());
  again->OpenFile();
  EXPECT_EQ(again->GetHeader(), header);
  EXPECT_EQ(again->Definitions().GetIndexDefinition(1), defs[1]);
  TPage back(PAGE_SIZE);
  // ReadPage is given a page already laid out for its index; TakePage does that step itself, but
  // here the page object is new.
  back.Initialize(again->Definitions().PageKeyLayout(1));
  again->Pages().ReadPage(1, back);
  EXPECT_EQ(back.PageType(), PAGETYPE_LEAF);
  again->CloseFile();

  // Another password deciphers the header into something that is not ours.
  TTestCipher wrong("secreT");
  auto refused = NewFile(wrong.Params());
  EXPECT_EQ(ErrorCodeOf([&] { refused->OpenFile(); }), KORVAL_BADSIGNATURE);
  auto plain = NewFile();
  EXPECT_EQ(ErrorCodeOf([&] { plain->OpenFile(); }), KORVAL_BADSIGNATURE);
}

}  // namespace
}  // namespace korval
