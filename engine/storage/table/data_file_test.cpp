// The data file over in-memory files: create and open with their checks,
// definitions and their limits, the free chain of records, counters, header
// checks and repairs with their log texts, lock positions, and encryption.

#include "engine/storage/table/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/testing/fake_remote_channel.h"
#include "engine/storage/testing/table_test_support.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using table_test::ThreeFields;

// A table with a password: the cipher is keyed with the 16 digest bytes of
// the password, and an encrypted table stores that digest enciphered.
class TTestDataTable : public TDataFileTable {
public:
  // Returned by reference to a field the tests can write, so a limit changed after the file was
  // created applies to the next call that asks for the settings.
  const TTableFileSettings& FileSettings() const override { return Settings; }
  AnsiString TableName() const override { return "kamoku"; }
  AnsiString ProperDataDirectoryName() const override { return "AAA"; }
  bool InTransaction() const override { return false; }
  // The flag stays set until a test clears the field itself, which is how a test shows that one
  // particular call marked the table as written.
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  // Encryption follows from the presence of a cipher, so a test has to call SetPassword before it
  // creates an encrypted table.
  bool Encrypted() const override { return Cipher != nullptr; }
  void Encrypt(uint8_t* buffer, int32_t size) override {
    Hooks.Encrypt(Cipher.get(), buffer, size);
  }
  void Decrypt(uint8_t* buffer, int32_t size) override {
    Hooks.Decrypt(Cipher.get(), buffer, size);
  }
  // Deciphers a local copy of the stored digest and compares it with the digest of the current
  // password. A table without a cipher is refused, and the null check comes first in both lines,
  // so Decrypt is not reached without a cipher. With another password both the key and the
  // expected digest differ, which gives the rights error.
  void VerifyDigest(const TMD5Digest& digest) override {
    uint8_t bytes[MD5DigestBytes];
    EncodeMD5Digest(digest, bytes);
    if (Cipher != nullptr) Decrypt(bytes, MD5DigestBytes);
    if (Cipher == nullptr || DecodeMD5Digest(bytes) != MD5DigestString(Password))
      RaiseError(KORVAL_NOTSUFFTABLERIGHTS);
  }
  // Locale 0 alone is accepted, so any other number in a header, such as 1041, counts as unknown.
  bool IsValidLocale(int32_t localeID) const override { return localeID == 0; }

  // Replaces the cipher and the remembered password together. VerifyDigest uses both, so changing
  // one without the other would make it refuse a table written with the right password.
  void SetPassword(const std::string& password) {
    Password = password;
    uint8_t key[MD5DigestBytes];
    EncodeMD5Digest(MD5DigestString(password), key);
    Cipher = Hooks.CryptoInit(key, MD5DigestBytes);
  }
  // The digest an encrypted table stores for the current password.
  TMD5Digest StoredDigest() {
    // The reverse of VerifyDigest: the plain digest is enciphered in place with the key made from
    // it. It needs the cipher, so SetPassword has to come first.
    uint8_t bytes[MD5DigestBytes];
    EncodeMD5Digest(MD5DigestString(Password), bytes);
    Encrypt(bytes, MD5DigestBytes);
    return DecodeMD5Digest(bytes);
  }

  TTableFileSettings Settings;
  bool Written = false;
  TEngineHooks Hooks;
  std::unique_ptr<TCipherState> Cipher;
  std::string Password;
};

// A cursor that collects log messages for comparison and lets the file read ahead as far as it
// likes.
class TLogCursor : public TCacheCursor {
public:
  bool TryReadLockTable() override { return false; }
  // Hands back the file's own limit, so the amount read in a read-ahead test depends on the file
  // and the records present and not on the cursor.
  int32_t RecordReadAheadCount(uint8_t, int32_t limit) override { return limit; }
  int32_t BlobReadAheadCount() override { return 1; }
  // The text arrives as a view, so it is copied into a string that the test can still read after
  // the call has returned.
  void LogMessage(std::string_view text) override { Log.emplace_back(text); }
  std::vector<std::string> Log;
};

// One record of ThreeFields: status, ID and the integer field set.
std::vector<uint8_t> MakeRecord(int32_t id, int32_t value) {
  // 48 is the record length that ThreeFields gives. Bytes not set here stay zero, including the
  // slot number, which the file fills in when it stores the record.
  std::vector<uint8_t> r(48, 0);
  EncodeFixed32(&r[RECORD_ID_OFFSET], static_cast<uint32_t>(id));
  // The first field starts at offset 25 with one byte that marks it as set, and its four value
  // bytes follow from 26. Tests that read the value back use offset 26 for this reason.
  r[25] = 1;
  EncodeFixed32(&r[26], static_cast<uint32_t>(value));
  return r;
}

// One data file over the test table and its own registry, with shortcuts that reach the stored
// bytes past the file object. Most tests create the table, change something in memory or on disk,
// reopen and look at the result.
struct TFixture {
  TFixture() { file = std::make_unique<TDataFile>(&table, &registry); }

  // Creates the table with `fields` and `records` records, all written.
  void Create(const std::vector<TFieldDefinition>& fields = ThreeFields(), int32_t records = 0,
              bool encrypted = false) {
    // The in-memory mode, the name and the exclusive mode are set while the file is still closed,
    // and CreateFile then works with them.
    file->SetInMemory(true);
    file->SetFileName("Temp\\kamoku.dat");
    file->SetExclusive(true);
    file->CreateFile();
    // The definitions are stored without a check of their names, defaults or offsets. The repair
    // tests depend on this, since they create their damaged tables through this method.
    file->SetFieldDefinitions(fields);
    TDataHeaderSettings s;
    s.IndexPageSize = 4096;
    s.BlobBlockSize = 512;
    s.Description = "accounts";
    s.Encrypted = encrypted;
    // The stored digest is enciphered with the table's cipher, so an encrypted table needs
    // SetPassword before Create.
    if (encrypted) s.Digest = table.StoredDigest();
    file->UpdateHeader(s);
    for (int32_t n = 1; n <= records; ++n) {
      int32_t number = 0;
      // On a new table record n gets ID n and the value n * 10, so record 3 holds 30. Later tests
      // compute their expected bytes from this.
      std::vector<uint8_t> r = MakeRecord(file->Counters().GetNextRecordID(), n * 10);
      // A failed ASSERT leaves Create but not the test that called it, so the first reported
      // failure is the one to look at.
      ASSERT_TRUE(file->AddRecord(nullptr, r.data(), number));
      // AddRecord does not count the record itself. Without this line the header would keep a
      // record count of 0 although the slots are in use.
      file->Counters().IncRecordCount();
    }
    Flush();
  }
  void Flush() {
    // Records go out first, then the header with the counters that describe them, then the
    // definitions. The false passed to WriteHeader leaves the write to the dirty state, while true
    // makes a clean header count a change as well.
    file->FlushBuffers();
    file->WriteHeader(false);
    file->WriteFieldDefinitions();
  }
  void Reopen(bool forRepair = false) {
    // The in-memory file keeps its bytes while closed, so opening it again reads what was really
    // written. Callers flush first when they want their changes to be there. The repair mode is
    // set between closing and opening because opening decides by it which faults it refuses.
    file->CloseFile();
    file->SetOpenForRepair(forRepair);
    file->OpenFile();
  }
  // Reads the stored bytes as they lie in the file, still enciphered in an encrypted table and
  // without changes that are held in memory.
  std::vector<uint8_t> RawBytes(int64_t position, int32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    file->Seek(position, SeekFromBeginning);
    // Cuts the result to the bytes really read, so asking for more than the file holds returns
    // everything from the position to the end.
    bytes.resize(static_cast<size_t>(file->Read(bytes.data(), count, true)));
    return bytes;
  }
  void PutRawBytes(int64_t position, const std::vector<uint8_t>& bytes) {
    file->Seek(position, SeekFromBeginning);
    file->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // Changes the header on disk past the file object.
  void ChangeHeaderOnDisk(const std::function<void(TDataHeader&)>& change) {
    // The header held by the file object is left as it was. The change is seen after a reopen, a
    // ReadHeader or a CheckForChanges that finds another stamp.
    std::vector<uint8_t> bytes = RawBytes(0, DATA_HEADER_SIZE);
    TDataHeader h = DecodeDataHeader(bytes, "t");
    change(h);
    EncodeDataHeader(h, std::span<uint8_t, DATA_HEADER_SIZE>(bytes.data(), DATA_HEADER_SIZE));
    PutRawBytes(0, bytes);
  }
  // Fetches record n without a cursor or read-ahead and gives the buffer back at once. The pointer
  // is good only while the cache keeps that block, so use it straight away and not after a call
  // that may empty the cache, such as ClearHeader.
  TRecord* Record(int32_t n) {
    TBuffer* b = nullptr;
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->PutBuffer(b);
    return static_cast<TRecord*>(b);
  }

  // Members are destroyed in reverse order. The file was given the addresses of the table and the
  // registry, so it has to stay the last member and go first.
  TTestDataTable table;
  TFileRegistry registry;
  std::unique_ptr<TDataFile> file;
};

// Writes three records, checks the computed sizes, then reopens and checks that header,
// definitions and records come back from the stored bytes.
TEST(DataFileTest, CreateWriteAndOpenAgain) {
  TFixture f;
  f.Create(ThreeFields(), 3);
  EXPECT_EQ(f.file->RecordLength(), 48);
  // The header takes 512 bytes and each definition 768, so records start at 512 + 2304 = 2816.
  // Three records of 48 bytes make the file 2960 bytes long.
  EXPECT_EQ(f.file->HeaderSize(), 512 + 3 * 768);
  EXPECT_EQ(f.file->GetSize(), 512 + 3 * 768 + 3 * 48);
  const int32_t stamp = f.file->GetHeader().UpdateStamp;
  f.Reopen();
  const TDataHeader& h = f.file->GetHeader();
  EXPECT_EQ(h.VersionNum, 6);
  EXPECT_EQ(h.UpdateStamp, stamp);
  // The next ending record is one past the last slot, so it is 4 after three records, while the
  // record count is 3.
  EXPECT_EQ(h.NextEndingRecord, 4);
  EXPECT_EQ(h.RecordCount, 3);
  EXPECT_EQ(h.LastRecordID, 3);
  EXPECT_EQ(h.FieldCount, 3);
  EXPECT_EQ(h.Description, "accounts");
  EXPECT_FALSE(f.file->HeaderIsDirty());
  // Date-times count in days, so a tolerance of 1.0 / 24 allows one hour between the write and
  // this line.
  EXPECT_NEAR(h.LastUpdated, rtl::Now(), 1.0 / 24);
  // An ASSERT, because the lines below dereference the definition at this position.
  ASSERT_NE(f.file->GetFieldDefinitionByPos(2), nullptr);
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(2)->FieldName, "Name");
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(3)->Offset, 42);
  // A position past the last definition gives null and not an error, so callers have to test the
  // pointer.
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(4), nullptr);
  EXPECT_EQ(f.Record(2)->ID(), 2);
  EXPECT_EQ(DecodeFixed32(f.Record(3)->Buffer() + 26), 30u);
  EXPECT_NO_THROW(f.file->CheckHeader());
  // The header write of the last flush counted one change.
  f.file->WriteHeader(true);
  // Reopening shows that the new stamp reached the file and was not just raised in memory.
  f.Reopen();
  EXPECT_EQ(f.file->GetHeader().UpdateStamp, stamp + 1);
}

// A cache's record block keeps its bytes in its own allocation: it holds
// what the cache initialises it with, every byte of its room is cleared by a
// plain initialisation, and growing past the room keeps the bytes and
// zero-fills the rest, as a block with bytes of its own does.
TEST(DataFileTest, ARecordBlockHoldsItsBytesAndGrowsPastItsRoom) {
  TFixture f;
  f.Create(ThreeFields(), 0);
  std::vector<uint8_t> bytes(48);
  // The pattern runs from 0xA0 to 0xCF and holds no zero, so a byte that should have been cleared
  // or copied cannot pass by chance.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const auto zeros = [](const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
  };
  // Both kinds of block go through the same steps and have to give the same results, since the
  // rest of the code treats them alike.
  for (const bool ownBytes : {false, true}) {
    SCOPED_TRACE(ownBytes ? "bytes of its own" : "cache block");
    std::unique_ptr<TRecord> block =
        ownBytes ? std::make_unique<TRecord>(f.file.get()) : TRecord::NewBlock(f.file.get());
    ASSERT_EQ(block->Size(), 48);
    block->InitializeWith(bytes.data());
    EXPECT_TRUE(block->IsDirty());
    EXPECT_TRUE(block->IsEqualToBuffer(bytes.data()));
    EXPECT_EQ(block->ID(), static_cast<int32_t>(DecodeFixed32(bytes.data() + RECORD_ID_OFFSET)));
    // Growing from 48 to 100 keeps the first 48 bytes and has to clear the other 52. Stale bytes
    // there would look like record data.
    block->SetSize(100);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), block->Buffer()));
    EXPECT_TRUE(zeros(block->Buffer() + 48, block->Buffer() + 100));
    // A plain initialisation clears the grown size of 100 bytes and not just the original record
    // length.
    block->Initialize(0);
    EXPECT_TRUE(zeros(block->Buffer(), block->Buffer() + 100));
    // The source vector holds 48 bytes, so the block goes back to that size before it is filled
    // from it and compared with it again.
    block->SetSize(48);
    block->InitializeWith(bytes.data());
    EXPECT_TRUE(block->IsEqualToBuffer(bytes.data()));
  }
}

TEST(DataFileTest, OpenRefusesWhatReadsCannotRelyOn) {
  struct Case {
    const char* what;
    std::function<void(TDataHeader&)> change;
    int32_t code;
    // Zero means that opening succeeds. Where this is zero and the normal code is not, repair mode
    // lets the file in so that the fault can be mended.
    int32_t repairCode;  // the same file opened for repair
  };
  // Repair mode forgives a wrong record length or page size. It does not forgive a wrong version,
  // a foreign signature, or definitions that cannot be read. In the last case four definitions
  // need 512 + 4 * 768 = 3584 bytes, but the file has 2816.
  const Case cases[] = {
      {"version 5", [](TDataHeader& h) { h.VersionNum = 5; }, KORVAL_OLDVERSION, KORVAL_OLDVERSION},
      {"version 9", [](TDataHeader& h) { h.VersionNum = 9; }, KORVAL_BADSIGNATURE,
       KORVAL_BADSIGNATURE},
      {"foreign signature", [](TDataHeader& h) { h.FileSignature = MD5DigestString("x"); },
       KORVAL_BADSIGNATURE, KORVAL_BADSIGNATURE},
      {"default signature", [](TDataHeader& h) { h.FileSignature = MD5DigestString("IKSNEV_MOE"); },
       0, 0},
      {"1025 fields", [](TDataHeader& h) { h.FieldCount = 1025; }, KORVAL_HEADERCORRUPT,
       KORVAL_HEADERCORRUPT},
      {"record length 50", [](TDataHeader& h) { h.RecordLength = 50; }, KORVAL_HEADERCORRUPT, 0},
      {"record length 0", [](TDataHeader& h) { h.RecordLength = 0; }, KORVAL_HEADERCORRUPT, 0},
      {"page size 100", [](TDataHeader& h) { h.IndexPageSize = 100; }, KORVAL_HEADERCORRUPT, 0},
      // A file too short for the definitions its header announces.
      {"definitions past the end", [](TDataHeader& h) { h.FieldCount = 4; }, KORVAL_HEADERCORRUPT,
       KORVAL_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    TFixture f;
    f.Create();
    f.ChangeHeaderOnDisk(c.change);
    f.file->CloseFile();
    EXPECT_EQ(ErrorCode([&] { f.file->OpenFile(); }), c.code) << c.what;
    // The refused open is followed by a close, so that the second attempt starts from a closed
    // file and differs from the first in the repair mode alone.
    f.file->CloseFile();
    f.file->SetOpenForRepair(true);
    EXPECT_EQ(ErrorCode([&] { f.file->OpenFile(); }), c.repairCode) << c.what;
  }
}

TEST(DataFileTest, DefinitionLimits) {
  TFixture f;
  f.Create();
  // Builds byte fields of the given lengths without offsets, which LayOutFields adds afterwards.
  // Fields made by separate calls share the name B0, which works because setting definitions does
  // not look for duplicates.
  auto bytesFields = [](std::initializer_list<uint16_t> lengths) {
    std::vector<TFieldDefinition> fields;
    for (uint16_t length : lengths) {
      TFieldDefinition d;
      d.FieldName = "B" + std::to_string(fields.size());
      d.DataType = DATATYPE_BYTES;
      d.Length = length;
      fields.push_back(d);
    }
    return fields;
  };
  // 25 + 127 x 513 + 351 = 65527, rounded to 65528.
  std::vector<TFieldDefinition> fields = bytesFields({});
  for (int i = 0; i < 127; ++i) fields.push_back(bytesFields({512})[0]);
  fields.push_back(bytesFields({350})[0]);
  LayOutFields(fields);
  f.file->SetFieldDefinitions(fields);
  EXPECT_EQ(f.file->RecordLength(), 65528);

  // Kept to show that a refused set of definitions leaves the whole header alone, both after the
  // record that is too long and after the BLOB fields that are too many.
  const TDataHeader before = f.file->GetHeader();
  // The length grows by two, from 350 to 352. That moves the sum past 65528, and the next rounded
  // length is already over the limit.
  fields.back().Length = 352;  // 65529, rounded to 65536
  LayOutFields(fields);
  EXPECT_EQ(ErrorCode([&] { f.file->SetFieldDefinitions(fields); }), KORVAL_RECTOOBIG);
  // 257 BLOB fields are one more than allowed. The record itself is short, so the error can come
  // from the field count alone.
  std::vector<TFieldDefinition> blobs(257);
  for (TFieldDefinition& d : blobs) d.DataType = DATATYPE_BLOB;
  LayOutFields(blobs);
  EXPECT_EQ(ErrorCode([&] { f.file->SetFieldDefinitions(blobs); }), KORVAL_BLOBLIMIT);
  EXPECT_EQ(f.file->GetHeader(), before);
  // Dropping the last field leaves 256, which is accepted. The other fields keep their offsets, so
  // they need no new layout.
  blobs.pop_back();
  f.file->SetFieldDefinitions(blobs);
  EXPECT_EQ(f.file->BlobFieldCount(), 256);
}

TEST(DataFileTest, FieldLookups) {
  TFixture f;
  f.Create();
  // Names are looked up without regard to case. The two system fields answer with the numbers
  // 65534 and 65535, far above the 1024 fields a table may have, and an unknown name gives 0.
  EXPECT_EQ(f.file->GetFieldNumber("recordhash"), 65534);
  EXPECT_EQ(f.file->GetFieldNumber("RECORDID"), 65535);
  EXPECT_EQ(f.file->GetFieldNumber("name"), 2);
  EXPECT_EQ(f.file->GetFieldNumber("missing"), 0);
  // The system fields have definitions of their own, with offsets inside the fixed part of the
  // record that ends where the first field starts, at 25.
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(65535)->Offset, 5);
  EXPECT_EQ(f.file->GetFieldDefinitionByName("recordhash")->Offset, 9);
  TFieldDefinition* day = f.file->GetFieldDefinitionByName("DAY");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->FieldPos, 3);
  EXPECT_EQ(f.file->GetFieldDefinitionByNumber(2)->FieldName, "Name");
  EXPECT_EQ(f.file->GetFieldDefinitionByNumber(9), nullptr);

  // Works on a copy, so the file's definition changes through UpdateFieldDefinitionByPos and not
  // through the pointer.
  TFieldDefinition change = *day;
  change.FieldName = "Hizuke";
  change.Required = true;
  change.DataType = DATATYPE_STRING;  // type, length, size and offset stay
  // Taking over an offset of 99 would point past the 48-byte record, so the update has to ignore
  // it.
  change.Offset = 99;
  f.file->UpdateFieldDefinitionByPos(3, change);
  // The update marks the definitions as changed but does not write them. The flush below does
  // that.
  EXPECT_TRUE(f.file->FieldsAreDirty());
  f.Flush();
  f.Reopen();
  TFieldDefinition* back = f.file->GetFieldDefinitionByPos(3);
  EXPECT_EQ(back->FieldName, "Hizuke");
  EXPECT_TRUE(back->Required);
  EXPECT_EQ(back->DataType, DATATYPE_DATE);
  EXPECT_EQ(back->Offset, 42);
}

TEST(DataFileTest, CountersAndTheirWrap) {
  TFixture f;
  f.Create();
  // The largest signed 32-bit number is followed by 1 and not by 0 or a negative number. Blob
  // signatures wrap in the same way.
  f.file->Counters().SetLastRecordID(2147483647);
  EXPECT_EQ(f.file->Counters().GetNextRecordID(), 1);
  f.file->Counters().SetLastBlobSignature(2147483647);
  EXPECT_EQ(f.file->Counters().GetNextBlobSignature(), 1);
  EXPECT_EQ(f.file->Counters().GetNextBlobSignature(), 2);
  f.Flush();
  EXPECT_FALSE(f.file->HeaderIsDirty());
  f.file->Counters().SetRecordCount(f.file->Counters().RecordCount());  // unchanged: stays clean
  // A new table already holds 0 here, so this too changes nothing and the header stays clean.
  f.file->Counters().SetLastAutoIncID(0);
  EXPECT_FALSE(f.file->HeaderIsDirty());
  f.file->Counters().SetLastAutoIncID(7);
  EXPECT_TRUE(f.file->HeaderIsDirty());
  // The return value tells whether anything was written. The definitions have not changed since
  // the flush, so the answer is false.
  EXPECT_FALSE(f.file->WriteFieldDefinitions());
  f.Flush();
  f.Reopen();
  EXPECT_EQ(f.file->Counters().GetLastRecordID(), 1);
  EXPECT_EQ(f.file->Counters().GetLastBlobSignature(), 2);
  EXPECT_EQ(f.file->Counters().GetLastAutoIncID(), 7);
  // Inside a transaction the stamp moves in memory only.
  const int32_t stamp = f.file->GetHeader().UpdateStamp;
  // Cleared first, so that the flag found set below comes from UpdateHeaderStamp and not from an
  // earlier write.
  f.table.Written = false;
  f.file->UpdateHeaderStamp();
  EXPECT_EQ(f.file->GetHeader().UpdateStamp, stamp + 1);
  EXPECT_TRUE(f.file->HeaderIsDirty());
  EXPECT_TRUE(f.table.Written);
  // Reads the stored header past the file object, which shows that the raised stamp has not
  // reached the file.
  EXPECT_EQ(DecodeDataHeader(f.RawBytes(0, 512), "t").UpdateStamp, stamp);
  // Brings back the stored header with its old stamp. Otherwise the raised stamp in memory would
  // differ from the file and the next check would report a change.
  f.file->ReadHeader();
  // Another writer's header write is seen as a change.
  EXPECT_FALSE(f.file->CheckForChanges());
  f.ChangeHeaderOnDisk([](TDataHeader& h) { ++h.UpdateStamp; });
  // Finding another stamp also takes over the stored header, which is why the check further down
  // sees equal stamps and reports nothing.
  EXPECT_TRUE(f.file->CheckForChanges());
  // With equal stamps the header held here stays, with the counts it holds
  // that are not on disk yet (a flush that failed, an exclusive table).
  f.file->Counters().SetLastAutoIncID(99);
  EXPECT_FALSE(f.file->CheckForChanges());
  EXPECT_EQ(f.file->Counters().GetLastAutoIncID(), 99);
  EXPECT_TRUE(f.file->HeaderIsDirty());
  EXPECT_EQ(DecodeDataHeader(f.RawBytes(0, 512), "t").LastAutoIncID, 7);
}

TEST(DataFileTest, FreeChainIsLastInFirstOut) {
  TFixture f;
  f.Create(ThreeFields(), 10);
  // Deleting 5 and then 9 puts 9 at the head with a link to 5, and 5 ends the chain with 0.
  ASSERT_TRUE(f.file->DeleteRecord(nullptr, 5, false));
  ASSERT_TRUE(f.file->DeleteRecord(nullptr, 9, false));
  f.Flush();
  EXPECT_EQ(f.file->Counters().GetNextFreeRecordNumber(), 9);
  f.Reopen();  // the chain as it lies on disk
  EXPECT_EQ(f.Record(9)->Status(), RECORD_DELETED);
  EXPECT_EQ(f.Record(9)->NextFreeNumber(), 5);
  EXPECT_EQ(f.Record(5)->NextFreeNumber(), 0);
  EXPECT_EQ(f.Record(9)->ID(), 9);  // deleted records keep their bytes
  EXPECT_EQ(f.Record(4)->NextFreeNumber(), 0);

  std::vector<int32_t> numbers;
  // The IDs 11, 12 and 13 go to three slots. The chain gives 9 and then 5, and with the chain
  // empty the third record is appended as 11.
  for (int i = 0; i < 3; ++i) {
    int32_t n = 0;
    std::vector<uint8_t> r = MakeRecord(f.file->Counters().GetNextRecordID(), 100 + i);
    ASSERT_TRUE(f.file->AddRecord(nullptr, r.data(), n));
    numbers.push_back(n);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{9, 5, 11}));
  // With no free record left, the answer is the number the next append will take, which is 12
  // after eleven slots.
  EXPECT_EQ(f.file->Counters().GetNextFreeRecordNumber(), 12);
  EXPECT_EQ(f.Record(5)->Status(), RECORD_LIVE);
  EXPECT_EQ(f.Record(5)->OriginalNumber(), 5);
  // Slot 5 took the second new record, so it carries ID 12. The number of a slot and the ID of its
  // record are independent.
  EXPECT_EQ(f.Record(5)->ID(), 12);
  f.Flush();
  EXPECT_EQ(f.file->GetSize(), f.file->HeaderSize() + 11 * 48);

  // Deleting with cached updates leaves the chain alone.
  ASSERT_TRUE(f.file->DeleteRecord(nullptr, 3, true));
  EXPECT_EQ(f.Record(3)->Status(), RECORD_DELETED);
  EXPECT_EQ(f.file->Counters().GetNextFreeRecordNumber(), 12);
}

TEST(DataFileTest, AFreeChainThatLeavesTheDeletedRecordsIsCorruption) {
  struct Case {
    const char* what;
    int32_t head;
    // The value -1 means that the head is not deleted at all, so the chain begins at a live record
    // or past the end.
    int32_t link;  // written into the head record; -1 leaves it live
  };
  const Case cases[] = {
      {"head is a live record", 4, -1},
      {"link past the end", 4, 99},
      {"negative link", 4, -7},
      {"head past the end", 40, -1},
  };
  for (const Case& c : cases) {
    TFixture f;
    f.Create(ThreeFields(), 6);
    if (c.link != -1) {
      ASSERT_TRUE(f.file->DeleteRecord(nullptr, c.head, false));
      // Deleting sets a valid link first, and this replaces it. The six records make 99 a number
      // past the end.
      f.Record(c.head)->SetNextFreeNumber(c.link);
    }
    // Points the chain at the head under test. For the cases without a deleted record this line
    // does the whole damage.
    f.file->Counters().SetNextFreeRecordNumber(c.head);
    std::vector<uint8_t> live(48);
    // Taken after the damage and before the failing call. Head 40 has no record among the six, so
    // it has no bytes to compare.
    if (c.head <= 6) std::memcpy(live.data(), f.Record(c.head)->Buffer(), 48);
    std::vector<uint8_t> r = MakeRecord(77, 77);
    int32_t n = 0;
    // Adding has to check the chain before it changes anything. Otherwise it would overwrite a
    // live record or store a bad number as the new head, and the checks below look for both.
    EXPECT_EQ(ErrorCode([&] { f.file->AddRecord(nullptr, r.data(), n); }), KORVAL_FILECORRUPT)
        << c.what;
    EXPECT_EQ(f.file->Counters().GetNextFreeRecordNumber(), c.head) << c.what;
    if (c.head <= 6) {
      EXPECT_EQ(std::memcmp(f.Record(c.head)->Buffer(), live.data(), 48), 0) << c.what;
    }
  }
}

TEST(DataFileTest, LockPositionsInBothFileModes) {
  for (bool large : {false, true}) {
    TFixture f;
    // The layout is chosen before the file is created, so each of the two modes gets a table of
    // its own.
    f.table.Settings.LockLayout = ComputeLockLayout(large);
    f.Create();
    // Locks are placed downwards from the highest position of the mode, which is the largest
    // signed 64-bit number or the largest unsigned 32-bit number.
    const int64_t top = large ? 9223372036854775807 : 4294967295;
    const int64_t range = large ? 1000000000 : 200000000;
    TBaseFile* base = f.file->BaseFile();
    ASSERT_TRUE(f.file->LockBytes().LockRecord(5));
    // Record n is locked at the top position minus n, so record 5 in the small mode uses
    // 4294967290.
    EXPECT_TRUE(base->HoldsLockAt(top - 5));
    EXPECT_FALSE(f.file->LockBytes().LockRecord(5));
    EXPECT_FALSE(f.file->LockBytes().LockTable());  // the table range covers every record byte
    ASSERT_TRUE(f.file->LockBytes().LockSemaphore(1));
    // Semaphore 1 takes the byte just below the table range, 4094967294 in the small mode, so
    // semaphores and table locks do not collide.
    EXPECT_TRUE(base->HoldsLockAt(top - range - 1));
    // The record has to be released before the table lock below can succeed, since the table range
    // contains its byte.
    EXPECT_TRUE(f.file->LockBytes().UnlockRecord(5));
    ASSERT_TRUE(f.file->LockBytes().LockTable());
    EXPECT_TRUE(base->HoldsLockAt(top - range));
    // Record 1 and the record numbered like the range are the two ends of the table range, at the
    // top minus 1 and at the top minus the range. Both have to be blocked while the table is
    // locked.
    EXPECT_FALSE(f.file->LockBytes().LockRecord(1));
    EXPECT_FALSE(f.file->LockBytes().LockRecord(static_cast<int32_t>(range)));
    EXPECT_TRUE(f.file->LockBytes().LockSemaphore(1024));  // semaphores lie below the table range
    EXPECT_TRUE(f.file->LockBytes().UnlockTable());
    EXPECT_TRUE(f.file->LockBytes().UnlockSemaphore(1));
    EXPECT_TRUE(f.file->LockBytes().UnlockSemaphore(1024));
    // Shows that unlocking the table really gave the range back.
    EXPECT_TRUE(f.file->LockBytes().LockRecord(1));
    EXPECT_TRUE(f.file->LockBytes().UnlockRecord(1));
  }
}

TEST(DataFileTest, AppendingPastTheLimitsIsTableFull) {
  TFixture f;
  // Two records fit exactly, so the fixture can fill the table and the third record is the first
  // to be refused.
  f.table.Settings.MaximumNumRecords = 2;
  f.Create(ThreeFields(), 2);
  int32_t n = 0;
  std::vector<uint8_t> r = MakeRecord(3, 3);
  EXPECT_EQ(ErrorCode([&] { f.file->AddRecord(nullptr, r.data(), n); }), KORVAL_TABLEFULL);
  // The refused append has not used up a number: the next record would still be 3.
  EXPECT_EQ(f.file->GetHeader().NextEndingRecord, 3);
  // Lifts the record limit first, so that the file size is the only reason left for the second
  // refusal.
  f.table.Settings.MaximumNumRecords = 100;
  // One byte below the present size, so an append of any length would go past the limit.
  f.table.Settings.MaximumFileSize = f.file->FileSize() - 1;
  EXPECT_EQ(ErrorCode([&] { f.file->AddRecord(nullptr, r.data(), n); }), KORVAL_TABLEFULL);
}

TEST(DataFileTest, ClearHeaderEmptiesTheTable) {
  TFixture f;
  f.Create(ThreeFields(), 4);
  // Deleting one record gives the table a free chain, so the 0 expected for it below shows a real
  // reset.
  ASSERT_TRUE(f.file->DeleteRecord(nullptr, 2, false));
  f.file->ClearHeader();
  // The file is cut back to its header and definitions at once, without waiting for a flush.
  EXPECT_EQ(f.file->GetSize(), f.file->HeaderSize());
  // Buffers of the removed records have to go as well, or a read could still return a record that
  // is no longer in the file.
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  const TDataHeader& h = f.file->GetHeader();
  EXPECT_EQ(h.NextEndingRecord, 1);
  EXPECT_EQ(h.NextFreeRecord, 0);
  EXPECT_EQ(h.RecordCount, 0);
  EXPECT_EQ(h.LastRecordID, 0);
  // The emptied header is held in memory only, so a caller still has to write it.
  EXPECT_TRUE(h.IsDirty);
  int32_t n = 0;
  std::vector<uint8_t> r = MakeRecord(1, 1);
  ASSERT_TRUE(f.file->AddRecord(nullptr, r.data(), n));
  // Numbering starts again at 1, and the old free record 2 is not used.
  EXPECT_EQ(n, 1);
}

// ---------------------------------------------------------------------------
// Header checks and repairs

struct TRepairCase {
  const char* what;
  // Changes the definitions before the table is created, so the fault is in the stored file from
  // the start.
  std::function<void(std::vector<TFieldDefinition>&)> damage;
  std::string finding;   // as logged when only verifying
  std::string repaired;  // as logged when repairing
  // Run after a repair. For a fault that cannot be fixed it checks instead that the bad value was
  // left as it was.
  std::function<bool(TDataFile&)> fixed;
};

std::string Name(TDataFile& file, uint16_t position) {
  return file.GetFieldDefinitionByPos(position)->FieldName;
}

TEST(DataFileTest, RepairHeaderFindsAndFixesEachFieldFault) {
  // A blank name becomes Repaired_Fld with the field's position, and a bad first character gets an
  // underscore in front. Of two equal names the earlier field is renamed to an underscore, its
  // position and its name, as in _2Name, and the later one keeps its spelling.
  const TRepairCase cases[] = {
      {"blank name", [](auto& f) { f[1].FieldName = ""; },
       "Invalid field name (blank) for field # 2 in table header",
       "Invalid field name (blank) for field # 2 in table header, error fixed",
       [](TDataFile& d) { return Name(d, 2) == "Repaired_Fld2"; }},
      {"first character", [](auto& f) { f[1].FieldName = "1Name"; },
       "Invalid field name (first character) for field 1Name in table header",
       "Invalid field name (first character) for field 1Name in table header, error fixed",
       [](TDataFile& d) { return Name(d, 2) == "_1Name"; }},
      {"duplicate", [](auto& f) { f[2].FieldName = "name"; },
       "Invalid field name (duplicate) for field Name in table header",
       "Invalid field name (duplicate) for field Name in table header, error fixed",
       [](TDataFile& d) { return Name(d, 2) == "_2Name" && Name(d, 3) == "name"; }},
      {"duplicate but for case and trailing blanks", [](auto& f) { f[2].FieldName = "NAME  "; },
       "Invalid field name (duplicate) for field Name in table header",
       "Invalid field name (duplicate) for field Name in table header, error fixed",
       [](TDataFile& d) { return Name(d, 2) == "_2Name" && Name(d, 3) == "NAME  "; }},
      {"duplicate whose new name is taken",
       [](auto& f) {
         // Field 1 now clashes with field 3, and field 2 already holds the first substitute,
         // _1Day. The repair has to go on to a name that is free, here _1_1_Day.
         f[0].FieldName = "Day";
         f[1].FieldName = "_1Day";
       },
       "Invalid field name (duplicate) for field Day in table header",
       "Invalid field name (duplicate) for field Day in table header, error fixed",
       [](TDataFile& d) { return Name(d, 1) == "_1_1_Day" && Name(d, 2) == "_1Day"; }},
      {"unknown type", [](auto& f) { f[0].DataType = 0; },
       "Invalid field data type (Unknown) for field ID in table header",
       "Invalid field data type (Unknown) for field ID in table header, error cannot be fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(1)->DataType == 0; }},
      {"string too long",
       [](auto& f) {
         f[2].DataType = DATATYPE_STRING;
         // A string may have 512 characters, and its data size is one more than its length, here
         // 601.
         f[2].Length = 600;
         f[2].DataSize = 601;
       },
       "Invalid field length for field Day in table header (600)",
       "Invalid field length for field Day in table header (600), error fixed",
       [](TDataFile& d) {
         // The length is cut to 512 and the data size to 513. The field starts at 42 with its
         // marker byte, so it ends at 42 + 1 + 513 = 556, and the record length rounds up to 560.
         return d.GetFieldDefinitionByPos(3)->Length == 512 &&
                d.GetFieldDefinitionByPos(3)->DataSize == 513 && d.RecordLength() == 560;
       }},
      {"string of length 0",
       [](auto& f) {
         f[2].DataType = DATATYPE_STRING;
         // A length of 0 is reported but left as it is, so a later verification would find it
         // again.
         f[2].Length = 0;
         f[2].DataSize = 1;
       },
       "Invalid field length for field Day in table header (0)",
       "Invalid field length for field Day in table header (0), error cannot be fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(3)->Length == 0; }},
      {"length on an integer", [](auto& f) { f[0].Length = 4; },
       "Invalid field length for field ID in table header",
       "Invalid field length for field ID in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(1)->Length == 0; }},
      {"bad default", [](auto& f) { f[0].Default = "abc"; },
       "Invalid default value for field ID in table header",
       "Invalid default value for field ID in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(1)->Default.empty(); }},
      {"bad maximum", [](auto& f) { f[2].Maximum = "2017-13-01"; },
       "Invalid maximum value for field Day in table header",
       "Invalid maximum value for field Day in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(3)->Maximum.empty(); }},
      {"decimals", [](auto& f) { f[0].Decimals = 2; },
       "Invalid field decimals for field ID in table header",
       "Invalid field decimals for field ID in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(1)->Decimals == 0; }},
      {"offset", [](auto& f) { f[2].Offset = 41; },
       "Invalid field offset for field Day in table header",
       "Invalid field offset for field Day in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(3)->Offset == 42; }},
      {"number", [](auto& f) { f[2].FieldNum = 7; },
       "Invalid field number for field Day in table header",
       "Invalid field number for field Day in table header, error fixed",
       [](TDataFile& d) { return d.GetFieldDefinitionByPos(3)->FieldNum == 3; }},
  };
  for (const TRepairCase& c : cases) {
    for (bool verifyOnly : {true, false}) {
      TFixture f;
      std::vector<TFieldDefinition> fields = ThreeFields();
      c.damage(fields);
      f.Create(fields);
      // Opened for repair because some of the faults would make a normal open fail, such as a
      // definition that no longer fits the stored record length.
      f.Reopen(true);
      EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_HEADERCORRUPT) << c.what;
      // Opening again makes RepairHeader start from the stored file and not from anything the
      // failed check left in memory.
      f.Reopen(true);
      // 65536 bytes are more than these small files hold, so this is a copy of the whole file.
      const std::vector<uint8_t> before = f.RawBytes(0, 1 << 16);
      TLogCursor log;
      // The result tells whether the header was found in order, so it is false even when the
      // repair fixed the fault.
      EXPECT_FALSE(f.file->RepairHeader(&log, verifyOnly)) << c.what;
      // Changing a string's length changes the record length too.
      ASSERT_GE(log.Log.size(), 1u) << c.what;
      EXPECT_EQ(log.Log[0], verifyOnly ? c.finding : c.repaired) << c.what;
      EXPECT_EQ(f.RawBytes(0, 1 << 16), before) << c.what;  // nothing written yet
      // Verifying must leave both dirty flags clear, or a later flush would write to a table that
      // was only to be examined.
      if (verifyOnly) {
        EXPECT_FALSE(f.file->HeaderIsDirty()) << c.what;
        EXPECT_FALSE(f.file->FieldsAreDirty()) << c.what;
        continue;
      }
      EXPECT_TRUE(c.fixed(*f.file)) << c.what;
      EXPECT_TRUE(f.file->HeaderIsDirty());
      EXPECT_TRUE(f.file->FieldsAreDirty());
      // A fault that stays in the definitions cannot pass a second verification, so these cases
      // end here.
      if (c.repaired.find("cannot be fixed") != std::string::npos) continue;
      // What a repair wrote passes the next verification.
      f.Flush();
      // A normal open this time, so the repaired file also has to pass the stricter checks on
      // opening.
      f.Reopen();
      TLogCursor again;
      EXPECT_TRUE(f.file->RepairHeader(&again, true)) << c.what;
      EXPECT_TRUE(again.Log.empty()) << c.what << ": " << (again.Log.empty() ? "" : again.Log[0]);
    }
  }
}

// Several faults at once, to show the order of the findings and that one repair does not spoil
// another.
TEST(DataFileTest, ARepairedHeaderPassesEveryCheck) {
  TFixture f;
  std::vector<TFieldDefinition> fields = ThreeFields();
  fields[0].FieldName = "";
  fields[0].Length = 4;
  fields[0].Decimals = 1;
  fields[1].FieldName = "9Name";
  fields[1].Offset = 31;
  // A default like this is valid for a string field, so it has to survive the repair and is
  // checked at the end.
  fields[1].Default = "any text";
  fields[2].FieldNum = 1;
  fields[2].Minimum = "yesterday";
  f.Create(fields, 2);
  f.ChangeHeaderOnDisk([](TDataHeader& h) {
    // The file has two records, so the right value is 3. A free pointer of 5 lies past them, and
    // the table has no BLOB fields.
    h.NextEndingRecord = 7;
    h.NextFreeRecord = 5;
    h.BlobFieldCount = 1;
  });
  f.Reopen(true);
  TLogCursor log;
  EXPECT_FALSE(f.file->RepairHeader(&log, false));
  // The fields are checked one after the other, then the header's counts. A name is mended before
  // the other checks of its field, so the later messages already use the new name, such as
  // Repaired_Fld1.
  EXPECT_EQ(log.Log,
            (std::vector<std::string>{
                "Invalid field name (blank) for field # 1 in table header, error fixed",
                "Invalid field length for field Repaired_Fld1 in table header, error fixed",
                "Invalid field decimals for field Repaired_Fld1 in table header, error fixed",
                "Invalid field name (first character) for field 9Name in table header, "
                "error fixed",
                "Invalid field offset for field _9Name in table header, error fixed",
                "Invalid minimum value for field Day in table header, error fixed",
                "Invalid field number for field Day in table header, error fixed",
                "Physical record count not correct, error fixed",
                "Invalid next free record pointer, error fixed",
                "Invalid BLOB field count in table header, error fixed"}));
  f.Flush();
  f.Reopen();
  EXPECT_NO_THROW(f.file->CheckHeader());
  TLogCursor again;
  EXPECT_TRUE(f.file->RepairHeader(&again, true));
  EXPECT_TRUE(again.Log.empty());
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(2)->Default, "any text");
  EXPECT_EQ(f.file->GetHeader().NextEndingRecord, 3);
}

TEST(DataFileTest, RepairHeaderMendsTheRecordCountsOfTheFile) {
  // A file of its header and 2.5 records.
  for (bool verifyOnly : {true, false}) {
    TFixture f;
    f.Create(ThreeFields(), 3);
    // 2816 + 96 + 24 = 2936, the middle of the third record.
    f.file->Seek(f.file->HeaderSize() + 2 * 48 + 24, SeekFromBeginning);
    // Writing zero bytes cuts the file off at the current position, as the size expected below
    // shows.
    f.file->Write(nullptr, 0);
    f.Reopen(true);
    EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_HEADERCORRUPT);
    TLogCursor log;
    EXPECT_FALSE(f.file->RepairHeader(&log, verifyOnly));
    const std::string fixed = verifyOnly ? "" : ", error fixed";
    EXPECT_EQ(log.Log, (std::vector<std::string>{
                           "Physical records not aligned on even record size boundaries" + fixed,
                           "Physical record count not correct" + fixed}));
    // Verifying leaves both the half record and the count of 4 in place.
    if (verifyOnly) {
      EXPECT_EQ(f.file->GetSize(), f.file->HeaderSize() + 2 * 48 + 24);
      EXPECT_EQ(f.file->GetHeader().NextEndingRecord, 4);
    } else {
      // The half record is cut off during the repair itself, before the flush. The header's new
      // count of 3 is in memory until the flush writes it.
      EXPECT_EQ(f.file->GetSize(), f.file->HeaderSize() + 2 * 48);
      EXPECT_EQ(f.file->GetHeader().NextEndingRecord, 3);
      f.Flush();
      f.Reopen();
      EXPECT_NO_THROW(f.file->CheckHeader());
      TLogCursor again;
      EXPECT_TRUE(f.file->RepairHeader(&again, true));
      EXPECT_TRUE(again.Log.empty());
    }
  }
}

TEST(DataFileTest, RepairHeaderMendsHeaderFields) {
  struct Case {
    const char* what;
    std::function<void(TDataHeader&)> damage;
    std::string finding;
  };
  // Each damage touches one header field of a table with three records and no BLOB fields, where
  // the right values are length 48, next ending record 4, free pointer 0 and BLOB count 0. A free
  // pointer of 4 is wrong because it is one past the last record.
  const Case cases[] = {
      {"record length", [](TDataHeader& h) { h.RecordLength = 56; },
       "Invalid physical record length in table header"},
      {"record count", [](TDataHeader& h) { h.NextEndingRecord = 9; },
       "Physical record count not correct"},
      {"free pointer", [](TDataHeader& h) { h.NextFreeRecord = 4; },
       "Invalid next free record pointer"},
      {"negative free pointer", [](TDataHeader& h) { h.NextFreeRecord = -1; },
       "Invalid next free record pointer"},
      {"BLOB field count", [](TDataHeader& h) { h.BlobFieldCount = 2; },
       "Invalid BLOB field count in table header"},
  };
  for (const Case& c : cases) {
    TFixture f;
    f.Create(ThreeFields(), 3);
    f.ChangeHeaderOnDisk(c.damage);
    f.Reopen(true);
    // CheckHeader does not look at the BLOB field count; RepairHeader alone finds it. The case is
    // picked by its text, so renaming it in the table means changing it here too.
    if (std::string(c.what) != "BLOB field count") {
      EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_HEADERCORRUPT) << c.what;
    }
    TLogCursor log;
    // Verifies first and repairs afterwards in the same open file, so the verification must not
    // have mended anything in memory.
    EXPECT_FALSE(f.file->RepairHeader(&log, true)) << c.what;
    // One finding is expected even for the length of 56. The records are therefore measured with
    // the length the definitions give: 144 bytes are three records of 48, but with 56 they would
    // not divide evenly and would add more findings.
    EXPECT_EQ(log.Log, std::vector<std::string>{c.finding}) << c.what;
    log.Log.clear();
    EXPECT_FALSE(f.file->RepairHeader(&log, false)) << c.what;
    EXPECT_EQ(log.Log, std::vector<std::string>{c.finding + ", error fixed"}) << c.what;
    const TDataHeader& h = f.file->GetHeader();
    EXPECT_EQ(h.RecordLength, 48) << c.what;
    EXPECT_EQ(h.NextEndingRecord, 4) << c.what;
    EXPECT_EQ(h.NextFreeRecord, 0) << c.what;
    EXPECT_EQ(h.BlobFieldCount, 0) << c.what;
    EXPECT_EQ(h.VersionNum, 6) << c.what;
  }
}

// Definitions that passed the checks once are not checked again while they
// stay as they were; any change to them since brings the checks back.
TEST(DataFileTest, CheckHeaderChecksDefinitionsChangedSinceTheyPassed) {
  struct Case {
    const char* what;
    // Receives the file's own definitions, not copies, so the change goes past the methods that
    // would mark them as changed.
    std::function<void(TFieldDefinition& id, TFieldDefinition& day)> damage;
  };
  const Case cases[] = {
      {"offset", [](auto&, auto& day) { day.Offset = 41; }},
      {"decimals", [](auto& id, auto&) { id.Decimals = 2; }},
      {"default", [](auto& id, auto&) { id.Default = "abc"; }},
      {"duplicate name", [](auto&, auto& day) { day.FieldName = "id"; }},
      {"number", [](auto&, auto& day) { day.FieldNum = 7; }},
      {"minimum", [](auto&, auto& day) { day.Minimum = "2017-13-01"; }},
  };
  for (const Case& c : cases) {
    TFixture f;
    f.Create(ThreeFields(), 2);
    f.Reopen();
    EXPECT_NO_THROW(f.file->CheckHeader()) << c.what;
    // The second call relies on the first result, and it has to pass as well.
    EXPECT_NO_THROW(f.file->CheckHeader()) << c.what;
    TFieldDefinition& id = *f.file->GetFieldDefinitionByPos(1);
    TFieldDefinition& day = *f.file->GetFieldDefinitionByPos(3);
    // Copies to restore from, since the two references show the damage as soon as it is done.
    const TFieldDefinition idBefore = id, dayBefore = day;
    c.damage(id, day);
    EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_HEADERCORRUPT) << c.what;
    // Repeated because a failed check must not be remembered as a passed one.
    EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_HEADERCORRUPT) << c.what;
    id = idBefore;
    day = dayBefore;
    // With the old values back the definitions pass again, so a failure does not stick either.
    EXPECT_NO_THROW(f.file->CheckHeader()) << c.what;
  }
}

TEST(DataFileTest, CheckHeaderRefusesAnUnknownLocaleThatRepairIgnores) {
  TFixture f;
  f.Create();
  f.ChangeHeaderOnDisk([](TDataHeader& h) { h.LocaleID = 1041; });
  // A normal open succeeds, so the locale is judged by CheckHeader and not while opening.
  f.Reopen();
  EXPECT_EQ(ErrorCode([&] { f.file->CheckHeader(); }), KORVAL_CANNOTLOADLDDRV);
  TLogCursor log;
  // The result is true: an unknown locale is not among the faults RepairHeader reports.
  EXPECT_TRUE(f.file->RepairHeader(&log, true));
}

// ---------------------------------------------------------------------------
// Encryption

TEST(DataFileTest, EncryptedTablesEncipherDefinitionsAsOneBufferAndRecordsOneByOne) {
  TFixture f;
  // Has to come before Create, which enciphers the digest and the records with this key.
  f.table.SetPassword("himitsu");
  f.Create(ThreeFields(), 3, true);
  EXPECT_TRUE(f.file->Encrypted());

  // The header stays plain.
  TDataHeader h = DecodeDataHeader(f.RawBytes(0, 512), "t");
  EXPECT_TRUE(h.Encrypted);
  EXPECT_EQ(h.FieldCount, 3);
  // The definitions are one enciphered buffer.
  std::vector<uint8_t> plain(3 * 768);
  std::vector<TFieldDefinition> fields = ThreeFields();
  EncodeFieldDefinitions(fields, plain);
  std::vector<uint8_t> stored = f.RawBytes(512, 3 * 768);
  EXPECT_NE(stored, plain);
  // Deciphers all 2304 bytes in one call, which is the point of the comparison: the definitions
  // have to be enciphered as one piece and not each for itself.
  f.table.Decrypt(stored.data(), static_cast<int32_t>(stored.size()));
  EXPECT_EQ(stored, plain);
  // Each record deciphers on its own.
  for (int32_t n = 1; n <= 3; ++n) {
    // Record n starts (n - 1) * 48 bytes after the header and definitions, so record 2 lies at
    // 2864.
    std::vector<uint8_t> record = f.RawBytes(f.file->HeaderSize() + (n - 1) * 48, 48);
    std::vector<uint8_t> expected = MakeRecord(n, n * 10);
    EXPECT_NE(record, expected);
    f.table.Decrypt(record.data(), 48);
    // Storing a record puts its slot number into it, which MakeRecord leaves at zero. One byte is
    // enough here because the numbers stay below 256.
    expected[RECORD_NUMBER_OFFSET] = static_cast<uint8_t>(n);  // the slot's number
    EXPECT_EQ(record, expected) << n;
  }

  f.Reopen();
  EXPECT_EQ(f.file->GetFieldDefinitionByPos(2)->FieldName, "Name");
  EXPECT_EQ(DecodeFixed32(f.Record(2)->Buffer() + 26), 20u);

  // Closed before the password changes, so nothing is read or written with the wrong key and the
  // refusal comes from opening.
  f.file->CloseFile();
  f.table.SetPassword("wrong");
  EXPECT_EQ(ErrorCode([&] { f.file->OpenFile(); }), KORVAL_NOTSUFFTABLERIGHTS);
}

TEST(DataFileTest, RecordReadAheadFollowsTheCursor) {
  TFixture f;
  f.Create(ThreeFields(), 10);
  // Reopened so that the record has to come from the file and not from the buffers left by writing
  // it.
  f.Reopen();
  TLogCursor cursor;
  TBuffer* b = nullptr;
  const int32_t limit = f.file->Statistics().ReadAheadBuffers();
  // Read-ahead may use a quarter of the buffers, but at least one, so a very small cache still
  // reads the record asked for.
  EXPECT_EQ(limit, std::max(f.file->GetMaxBuffers() / 4, 1));
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 1, true, ReadForward, b));
  f.file->PutBuffer(b);
  // The records read ahead come in with the first one in a single read, which is the gain that
  // read-ahead is for.
  EXPECT_EQ(f.file->Statistics().Reads(), 1);
  // The total counts bytes. The ten records cap it, so a limit of 10 or more gives 480.
  EXPECT_EQ(f.file->Statistics().TotalReads(), std::min(limit, 10) * 48);
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// A reply of queued items.
// Disconnections of the reply channels below, which no test looks at.
int gReplyDisconnects = 0;

// Hands out queued items as the items of a reply.
class TReplyChannel : public testing::TFakeRemoteChannel {
public:
  TReplyChannel() : TFakeRemoteChannel(gReplyDisconnects) {}
  std::span<const uint8_t> Unpack() override {
    // Running out of items raises the same error as a malformed reply, so a test can cut a reply
    // short by queueing too few.
    if (Next >= Items.size()) RaiseError(KORVAL_UNCOMPRESS);
    // The span refers to the queued bytes themselves, so the channel has to outlive its use. Each
    // call moves on by one item and none is handed out twice.
    return Items[Next++];
  }
  AnsiString UnpackString() override {
    // A string is one whole item, so an empty password still takes up an item of the reply.
    std::span<const uint8_t> item = Unpack();
    return AnsiString(item.begin(), item.end());
  }

  void Add(std::vector<uint8_t> item) { Items.push_back(std::move(item)); }
  void AddInteger(int32_t value) {
    // Integers travel as items of four bytes, in the same fixed encoding that the record fields
    // use.
    std::vector<uint8_t> item(4);
    EncodeFixed32(item.data(), static_cast<uint32_t>(value));
    Add(item);
  }
  std::vector<std::vector<uint8_t>> Items;
  size_t Next = 0;
};

TEST(DataFileTest, RemoteTablesTakeHeaderAndDefinitionsFromReplies) {
  TFixture f;
  f.Create(ThreeFields(), 3);
  // The open-table reply of a server: the header, the password, the fields.
  TReplyChannel reply;
  // The items are queued in the order in which UnpackStaticTableInfo takes them. The bytes come
  // from a real file because a reply carries header and definitions in the stored format.
  reply.Add(f.RawBytes(0, 512));
  reply.Add({'p', 'w'});
  for (int i = 0; i < 3; ++i) reply.Add(f.RawBytes(512 + i * 768, 768));
  TTestDataTable remoteTable;
  // This file is neither created nor opened. What the checks below find in it comes from the
  // replies.
  TDataFile remote(&remoteTable, &f.registry);
  // Version 44200 is not below 41600, so the item after the header is taken as the password.
  EXPECT_EQ(remote.UnpackStaticTableInfo(reply, 44200), "pw");
  EXPECT_EQ(remote.GetHeader().RecordLength, 48);
  EXPECT_EQ(remote.GetHeader().NextEndingRecord, 4);
  EXPECT_EQ(remote.GetFieldDefinitionByPos(3)->FieldName, "Day");
  EXPECT_EQ(remote.GetFieldNumber("Name"), 2);

  TReplyChannel counters;
  // Last record, last automatic number, time of the last update and record count, in this order.
  // The count of 40 may not exceed the last record, 41, and the next ending record becomes 41 + 1
  // = 42.
  counters.AddInteger(41);
  counters.AddInteger(7);
  std::vector<uint8_t> when(8);
  EncodeDouble(when.data(), 42822.5);
  counters.Add(when);
  counters.AddInteger(40);
  remote.UnpackVariableTableInfo(counters);
  EXPECT_EQ(remote.GetHeader().NextEndingRecord, 42);
  EXPECT_EQ(remote.Counters().GetLastAutoIncID(), 7);
  EXPECT_EQ(remote.LastUpdated(), 42822.5);
  EXPECT_EQ(remote.Counters().RecordCount(), 40);

  // Older servers send no password; malformed replies are refused.
  TReplyChannel old;
  old.Add(f.RawBytes(0, 512));
  for (int i = 0; i < 3; ++i) old.Add(f.RawBytes(512 + i * 768, 768));
  // Version 41500 is below 41600, so no password is read and the result is empty. Reading one
  // would use up the first definition and leave one too few.
  EXPECT_EQ(remote.UnpackStaticTableInfo(old, 41500), "");
  TReplyChannel shortItem;
  // One byte short of a header, which is refused before anything is decoded into the table.
  shortItem.Add(f.RawBytes(0, 511));
  EXPECT_EQ(ErrorCode([&] { remote.UnpackStaticTableInfo(shortItem, 44200); }), KORVAL_UNCOMPRESS);
  TReplyChannel missing;
  missing.Add(f.RawBytes(0, 512));
  missing.Add({});
  // The header announces three definitions but one follows, so taking the second one fails.
  missing.Add(f.RawBytes(512, 768));
  EXPECT_EQ(ErrorCode([&] { remote.UnpackStaticTableInfo(missing, 44200); }), KORVAL_UNCOMPRESS);
  // The definitions are collected in a local list, and the members are set after the last one has
  // arrived, so the earlier header and fields stay together.
  EXPECT_EQ(remote.FieldCount(), 3);  // a refused reply changes nothing
}

}  // namespace
}  // namespace korval
