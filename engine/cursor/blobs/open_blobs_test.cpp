// Open BLOBs over an in-memory BLOB file: opening, reading, writing and
// storing them in the order record writing uses, their modes and use counts,
// stale records, broken chains, compressed and encrypted BLOBs, copies for
// callbacks and the space count.

#include "engine/cursor/blobs/open_blobs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

// The other 18 bytes of a block are its header. Block counts in these tests follow from the 494:
// 1000 bytes take three blocks (494 + 494 + 12), 988 bytes exactly two.
constexpr uint32_t BLOCK_SIZE = 512;  // 494 data bytes
const AnsiString NAME = "Memory\\kaikei.blb";

// Byte i is i * step + 1 modulo 256, so the default step gives 1, 8, 15, 22, 29 and so on. A
// different step gives different contents of any length above 1, which lets a test tell new
// contents from old ones.
Bytes Counting(size_t n, uint8_t step = 7) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * step + 1);
  return bytes;
}

TTableFileParams Params() {
  TTableFileParams p;
  p.TableName = "kaikei";
  p.SignatureDigest = MD5DigestString("IKSNEV_MOE");
  return p;
}

// Fields: INTEGER at 25, BLOB at 30, compressed MEMO at 39; records of 48.
std::vector<TFieldDefinition> Fields() {
  std::vector<TFieldDefinition> fields(3);
  fields[0].DataType = DATATYPE_INTEGER;
  fields[1].DataType = DATATYPE_BLOB;
  fields[2].DataType = DATATYPE_BLOB;
  fields[2].SubType = SUBTYPE_MEMO;
  fields[2].Compression = 6;
  // The offsets named above are set here. They follow from the field sizes: 25 + 5 for the INTEGER
  // is 30, and 9 bytes for each BLOB field give 39 and 48, the length that Record() allocates.
  LayOutFields(fields);
  return fields;
}

// The cursor side: a BLOB file in memory, the stored records, and a count of
// what the open BLOBs asked for.
class TestHost : public TOpenBlobsHost {
public:
  explicit TestHost(TTableFileParams params = Params()) {
    FFile = std::make_unique<TBlobFile>(std::move(params), BLOCK_SIZE, &FRegistry);
    // The in-memory mode and the name must be in place before CreateFile, which creates the file
    // they describe.
    FFile->SetInMemory(true);
    FFile->SetFileName(NAME);
    FFile->CreateFile();
    FFile->WriteHeader(true);
  }

  TBlobFile& BlobFile() override { return *FFile; }
  TEngineHooks* CompressionHooks() override { return nullptr; }
  TErrorNames BlobErrorNames() const override { return TErrorNames().Table("kaikei"); }
  // The two counters let a test check that each begun read was also ended, including when OpenBlob
  // raised an error in between.
  void BeginBlobRead() override { ++ReadsBegun; }
  void EndBlobRead() noexcept override { ++ReadsEnded; }
  void DetectBlobChange() override { ++ChangesDetected; }
  // The whole stored record replaces the caller's buffer, so the buffer must be at least as long
  // as the stored one (48 bytes here). A missing number returns false, which OpenBlob reports as
  // KORVAL_KEYORRECDELETED.
  bool FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) override {
    auto it = Stored.find(recordNumber);
    if (it == Stored.end()) return false;
    std::copy(it->second.begin(), it->second.end(), record.begin());
    return true;
  }
  // The new value is kept as well as returned, so LastSignature also shows whether a signature was
  // drawn at all.
  int32_t NextBlobSignature() override { return LastSignature = NextCounterValue(LastSignature); }
  bool IsTextIndexField(const TFieldDefinition& field) const override {
    return field.FieldNum == TextIndexField;
  }
  // The map is sorted by record number, which gives the slot order the interface asks for.
  void VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) override {
    for (const auto& [number, record] : Stored) visit(record);
  }

  // Declared before FFile, which holds a pointer to it: members are destroyed in reverse order, so
  // the registry outlives the file.
  TFileRegistry FRegistry;
  std::unique_ptr<TBlobFile> FFile;
  std::map<int32_t, Bytes> Stored;
  // The first signature a test draws is therefore 101.
  int32_t LastSignature = 100;
  uint16_t TextIndexField = 0;
  int ReadsBegun = 0, ReadsEnded = 0, ChangesDetected = 0;
};

class OpenBlobsTest : public ::testing::Test {
protected:
  // A live record with RecordID `id`; its BLOB fields hold no chain.
  static Bytes Record(int32_t number, int32_t id = 1) {
    // Zeros give a live status, null flags of 0 and block number 0, which means no chain. Only the
    // number and the RecordID need filling in.
    Bytes record(48, 0);
    EncodeFixed32(record.data() + RECORD_NUMBER_OFFSET, uint32_t(number));
    EncodeFixed32(record.data() + RECORD_ID_OFFSET, uint32_t(id));
    return record;
  }
  int32_t Value(const Bytes& record, const TFieldDefinition& f) const {
    // The cast back to a signed value matters: an open field holds a negated handle (-1 for handle
    // 1), a closed one a block number.
    return int32_t(DecodeFixed32(record.data() + f.Offset + 1));
  }
  int32_t Sig(const Bytes& record, const TFieldDefinition& f) const {
    return int32_t(DecodeFixed32(record.data() + f.Offset + 5));
  }
  uint8_t Flag(const Bytes& record, const TFieldDefinition& f) const { return record[f.Offset]; }
  void SetValue(Bytes& record, const TFieldDefinition& f, int32_t value) {
    EncodeFixed32(record.data() + f.Offset + 1, uint32_t(value));
  }
  // The field must name an open BLOB, since a closed one raises KORVAL_INVALIDBLOBHANDLE. Asking
  // for exactly the size checks that a full read is not cut short.
  Bytes Contents(const Bytes& record, const TFieldDefinition& f) {
    const int32_t size = FBlobs.GetBlobSize(f, record);
    Bytes bytes(static_cast<size_t>(size));
    EXPECT_EQ(FBlobs.GetBlob(f, record, 0, size, bytes.data()), size);
    return bytes;
  }
  // Stores `contents` into `f` of `record` (a record being written) the way
  // modifying a record does, frees the BLOB, and files the record under its
  // number as the stored copy.
  void Store(Bytes& record, const TFieldDefinition& f, const Bytes& contents) {
    // Opened as the engine's so that FreeAllBlobs(false) below releases it. An application's BLOB
    // would stay registered and shift the handles that later steps expect.
    FBlobs.OpenBlob(f, record, TBlobOpenMode::ReadWrite, true);
    // Emptied first, because PutBlob only overwrites and grows: 10 bytes written over 1000 would
    // otherwise leave 990 old ones behind.
    FBlobs.TruncateBlob(f, record, 0);
    FBlobs.PutBlob(f, record, 0, contents);
    // The signature has to be set before the save, which writes it into the chain's first block.
    // Field and block must agree when the BLOB is opened again.
    FBlobs.UpdateBlobSignatures(record);
    FBlobs.SaveModifiedBlobs(record);
    // This must follow the save. SaveModifiedBlobs finds the BLOBs by the negated handles in the
    // record, and this call replaces those with block numbers.
    FBlobs.UpdateBlobBlocks(record);
    // FreeAllBlobs leaves record fields alone, so the block number must already be back in the
    // field at this point.
    FBlobs.FreeAllBlobs(false);
    if (!contents.empty()) record[f.Offset] = 1;
    FHost.Stored[int32_t(DecodeFixed32(record.data() + 1))] = record;
  }
  // Reads the block through the file, so a test sees what was stored and not what an open BLOB
  // holds in memory.
  TBlockHeader BlockHeader(int32_t n) {
    TBlock block(BLOCK_SIZE);
    FHost.FFile->ReadBlock(n, block);
    return block.Header();
  }

  TestHost FHost;
  // Keeps a reference to FHost and so must be declared after it.
  TOpenBlobs FBlobs{FHost};
  std::vector<TFieldDefinition> FFields = Fields();
  // This reference and the next point into FFields, so the vector must not be resized once the
  // fixture exists.
  const TFieldDefinition& FBlob = FFields[1];
  const TFieldDefinition& FMemo = FFields[2];
};

TEST_F(OpenBlobsTest, AppendedBlobTakesFullBlocksAndReadsBack) {
  Bytes record = Record(1);
  EXPECT_EQ(FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, false), 0);
  EXPECT_EQ(Value(record, FBlob), -1);
  // An empty BLOB is null even while it is open: the flag follows the size, not the handle.
  EXPECT_EQ(Flag(record, FBlob), 0);
  const Bytes contents = Counting(1000);
  FBlobs.PutBlob(FBlob, record, 0, contents);
  EXPECT_EQ(Flag(record, FBlob), 1);
  EXPECT_TRUE(FBlobs.FindBlobBuffer(1).IsDirty());

  FBlobs.UpdateBlobSignatures(record);
  // The signature reaches the field before anything is stored; the block is checked against the
  // same number further down.
  EXPECT_EQ(Sig(record, FBlob), 101);
  EXPECT_TRUE(FBlobs.SaveModifiedBlobs(record));
  FBlobs.UpdateBlobBlocks(record);
  FBlobs.FreeAllBlobs(false);  // the application's BLOB stays open
  EXPECT_EQ(Value(record, FBlob), 1);
  // NumObjects is the highest handle in use plus 1, so 2 means that handle 1 is still registered.
  EXPECT_EQ(FBlobs.NumObjects(), 2);
  EXPECT_FALSE(FBlobs.FindBlobBuffer(1).IsDirty());
  // The first save cleared the dirty flag, so a second one finds nothing to store.
  EXPECT_FALSE(FBlobs.SaveModifiedBlobs(record));
  EXPECT_EQ(FHost.FFile->IOBlocksUsed(), 3);
  EXPECT_EQ(BlockHeader(1).TotalLength, 1000);
  EXPECT_EQ(BlockHeader(1).Signature, 101);
  EXPECT_EQ((std::vector<int>{BlockHeader(1).Length, BlockHeader(2).Length, BlockHeader(3).Length}),
            (std::vector<int>{494, 494, 12}));
  FHost.Stored[1] = record;
  EXPECT_EQ(FBlobs.GetBlobSpaceUsed(FFields), 3 * 512);

  // The record as read again: the chain loads with the signature it names.
  Bytes again = FHost.Stored[1];
  // The field holds block number 1 here, not a handle, so this opens a second buffer from the file
  // although the application's BLOB is still registered.
  EXPECT_EQ(FBlobs.OpenBlob(FBlob, again, TBlobOpenMode::ReadOnly, false), 1000);
  EXPECT_EQ(Contents(again, FBlob), contents);
  FBlobs.FreeBlob(FBlob, again);
  EXPECT_EQ(Value(again, FBlob), 1);
  // Only the two OpenBlob calls count as reads. GetBlob and GetBlobSize work on the loaded
  // contents.
  EXPECT_EQ(FHost.ReadsBegun, 2);
  EXPECT_EQ(FHost.ReadsEnded, 2);
}

TEST_F(OpenBlobsTest, RewritingWithFewerBytesReusesTheFirstBlock) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(1000));
  Store(record, FBlob, Counting(10, 3));
  EXPECT_EQ(Value(record, FBlob), 1);
  EXPECT_EQ(FHost.FFile->IOBlocksUsed(), 3);
  EXPECT_EQ(BlockHeader(1).NextNumber, 2);  // the tail stays linked
  EXPECT_EQ(BlockHeader(1).TotalLength, 10);
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false);
  EXPECT_EQ(Contents(record, FBlob), Counting(10, 3));
  FBlobs.FreeBlob(FBlob, record);
  // Space is computed from TotalLength, not by walking the links: 10 bytes need one block, so the
  // two tail blocks that are still linked are not counted.
  EXPECT_EQ(FBlobs.GetBlobSpaceUsed(FFields), 512);
}

TEST_F(OpenBlobsTest, OffsetsAndCountsAreCheckedAndBounded) {
  Bytes record = Record(1);
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, false);
  FBlobs.PutBlob(FBlob, record, 0, Counting(50));
  struct Case {
    int32_t offset, readBytes, actual, error;
  };
  // The BLOB holds 50 bytes. A range past the end is cut, as 45 + 100 gives the last 5 bytes,
  // while a negative number or a sum above 2^31 - 1 is an error. INT32_MAX + 1 is the smallest sum
  // that fails.
  const Case cases[] = {
      {0, 10, 10, 0},
      {45, 100, 5, 0},
      {50, 1, 0, 0},
      {60, 10, 0, 0},
      {0, 0, 0, 0},
      {-1, 10, 0, KORVAL_INVALIDBLOBLEN},
      {0, -1, 0, KORVAL_INVALIDBLOBLEN},
      {INT32_MAX, 1, 0, KORVAL_INVALIDBLOBLEN},
      {1, INT32_MAX, 0, KORVAL_INVALIDBLOBLEN},
  };
  // Holds the largest count among the accepted cases, 100. The rows with larger counts are refused
  // before anything is copied.
  Bytes buffer(100, 0xEE);
  for (const Case& c : cases) {
    // Starts at a value GetBlob never returns for these cases, so a count of 0 must really come
    // from the call.
    int32_t actual = -1;
    EXPECT_EQ(ErrorCodeOf([&] {
                actual = FBlobs.GetBlob(FBlob, record, c.offset, c.readBytes, buffer.data());
              }),
              c.error)
        << c.offset << " " << c.readBytes;
    if (c.error == 0) {
      EXPECT_EQ(actual, c.actual) << c.offset << " " << c.readBytes;
    }
  }
  FBlobs.GetBlob(FBlob, record, 45, 100, buffer.data());
  const Bytes fifty = Counting(50);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), Bytes(fifty.begin() + 45, fifty.end()));

  const Bytes one(1, 9);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.PutBlob(FBlob, record, -1, one); }), KORVAL_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.PutBlob(FBlob, record, INT32_MAX, one); }),
            KORVAL_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.TruncateBlob(FBlob, record, -1); }), KORVAL_INVALIDBLOBLEN);
  // The refused calls above left the size as it was.
  EXPECT_EQ(FBlobs.GetBlobSize(FBlob, record), 50);

  // Writing past the end fills the gap with zeros; truncating shrinks and
  // grows with zeros; an empty BLOB is null.
  FBlobs.PutBlob(FBlob, record, 60, one);
  Bytes expected = Counting(50);
  expected.resize(61, 0);
  expected[60] = 9;
  EXPECT_EQ(Contents(record, FBlob), expected);
  FBlobs.TruncateBlob(FBlob, record, 5);
  // Growing back from 5 to 8 must not bring the old bytes 36, 43 and 50 back; the three added
  // bytes are zeros.
  FBlobs.TruncateBlob(FBlob, record, 8);
  EXPECT_EQ(Contents(record, FBlob), (Bytes{1, 8, 15, 22, 29, 0, 0, 0}));
  FBlobs.TruncateBlob(FBlob, record, 0);
  EXPECT_EQ(Flag(record, FBlob), 0);
  // The field is null now but still names its open BLOB, so it can be written to again.
  EXPECT_EQ(Value(record, FBlob), -1);
}

TEST_F(OpenBlobsTest, OnlyReadWriteBlobsAcceptWritesAndCopiesAreNeverStored) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(20));
  for (TBlobOpenMode mode : {TBlobOpenMode::ReadOnly, TBlobOpenMode::Copy}) {
    // A fresh buffer for each mode, because OpenBlob replaces the block number in the field with a
    // handle.
    Bytes view = record;
    FBlobs.OpenBlob(FBlob, view, mode, false);
    FBlobs.PutBlob(FBlob, view, 0, Counting(5, 1));
    FBlobs.TruncateBlob(FBlob, view, 3);
    // Handle 1 in both rounds, since the BLOB is freed at the end of each.
    const TBlobBuffer& blob = FBlobs.FindBlobBuffer(1);
    EXPECT_FALSE(blob.IsDirty());
    EXPECT_EQ(Contents(view, FBlob), Counting(20));
    FBlobs.FreeBlob(FBlob, view);
  }
  // A copy made dirty by hand is still left out of signatures, blocks and
  // storing.
  Bytes view = record;
  FBlobs.CreateBlobCopies(FFields, view);
  // Both BLOB fields were opened, the memo without a chain too, which takes handles 1 and 2.
  EXPECT_EQ(FBlobs.NumObjects(), 3);
  EXPECT_EQ(FBlobs.FindBlobBuffer(1).OpenMode(), TBlobOpenMode::Copy);
  FBlobs.FindBlobBuffer(1).SetDirty(true);
  FBlobs.UpdateBlobSignatures(view);
  FBlobs.UpdateBlobBlocks(view);
  EXPECT_FALSE(FBlobs.SaveModifiedBlobs(view));
  EXPECT_EQ(Value(view, FBlob), -1);
  // The only signature drawn is the one Store used; the dirty copy did not take another.
  EXPECT_EQ(FHost.LastSignature, 101);
  FBlobs.FreeAllBlobs(true);
  EXPECT_EQ(FBlobs.NumObjects(), 0);
}

TEST_F(OpenBlobsTest, UseCountsDecideWhenTheBlockNumberComesBack) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(20));
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false);
  // The field already names handle 1, so the same BLOB gains a use and no second handle is taken.
  EXPECT_EQ(FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false), 20);
  EXPECT_EQ(FBlobs.FindBlobBuffer(1).UseCount(), 2);
  FBlobs.FreeBlob(FBlob, record);
  // One use is left, so the field must go on naming the open BLOB. The block number returns with
  // the last use.
  EXPECT_EQ(Value(record, FBlob), -1);
  EXPECT_TRUE(FBlobs.ValidBlobHandle(FBlob, record));
  FBlobs.FreeBlob(FBlob, record);
  EXPECT_EQ(Value(record, FBlob), 1);
  EXPECT_EQ(Flag(record, FBlob), 1);
  EXPECT_FALSE(FBlobs.ValidBlobHandle(FBlob, record));
  EXPECT_EQ(FBlobs.NumObjects(), 0);

  // The application opening the engine's BLOB for writing takes it over
  // without another use.
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, true);
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, false);
  EXPECT_FALSE(FBlobs.FindBlobBuffer(1).EngineAllocated());
  EXPECT_EQ(FBlobs.FindBlobBuffer(1).UseCount(), 1);
  // The BLOB now counts as the application's, so freeing only the engine's leaves it registered.
  FBlobs.FreeAllBlobs(false);
  EXPECT_EQ(FBlobs.NumObjects(), 2);
  FBlobs.FreeAllBlobs(true);
  EXPECT_EQ(FBlobs.NumObjects(), 0);
}

TEST_F(OpenBlobsTest, TheTwoHundredFiftySeventhOpenBlobIsRefusedWhole) {
  // Each BLOB needs its own record buffer: opening again through the same buffer would add a use
  // instead of taking a handle.
  std::vector<Bytes> records(TOpenBlobs::MAX_OPEN_BLOBS + 1, Record(1));
  for (int32_t i = 0; i < TOpenBlobs::MAX_OPEN_BLOBS; ++i)
    FBlobs.OpenBlob(FBlob, records[size_t(i)], TBlobOpenMode::ReadOnly, false);
  EXPECT_EQ(
      ErrorCodeOf([&] { FBlobs.OpenBlob(FBlob, records.back(), TBlobOpenMode::ReadOnly, false); }),
      KORVAL_OPENBLOBLIMIT);
  // A refused open leaves the field as it was, without a handle that names nothing.
  EXPECT_EQ(Value(records.back(), FBlob), 0);
  EXPECT_EQ(FHost.ReadsBegun, FHost.ReadsEnded);
  FBlobs.FreeBlob(FBlob, records[7]);
  FBlobs.OpenBlob(FBlob, records.back(), TBlobOpenMode::ReadOnly, false);
  // records[7] was the eighth to be opened and held handle 8, the only one free after the release.
  EXPECT_EQ(Value(records.back(), FBlob), -8);
}

TEST_F(OpenBlobsTest, FieldsWithoutOpenHandlesAreRefused) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(20));
  Bytes buffer(4);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.FreeBlob(FBlob, record); }), KORVAL_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.GetBlobSize(FBlob, record); }), KORVAL_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.GetBlob(FBlob, record, 0, 4, buffer.data()); }),
            KORVAL_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.FindBlobBuffer(1); }), KORVAL_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.CheckBlobHandle(0); }), KORVAL_INVALIDBLOBHANDLE);
  EXPECT_EQ(FBlobs.CheckBlobHandle(-3), 3);
  // Three ways for a negative value to name no open BLOB: handle 1 is not registered, 300 is above
  // the limit of 256, and INT32_MIN has no positive counterpart in 32 bits.
  for (int32_t value : {-1, -300, INT32_MIN}) {
    SetValue(record, FBlob, value);
    EXPECT_FALSE(FBlobs.ValidBlobHandle(FBlob, record));
    EXPECT_EQ(ErrorCodeOf([&] { FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false); }),
              KORVAL_INVALIDBLOBOFFSET)
        << value;
    EXPECT_EQ(ErrorCodeOf([&] { FBlobs.FreeBlob(FBlob, record); }), KORVAL_INVALIDBLOBHANDLE);
  }
  EXPECT_EQ(FHost.ReadsBegun, FHost.ReadsEnded);
}

TEST_F(OpenBlobsTest, ErrorsNameTheTable) {
  Bytes record = Record(1);
  // 600 bytes take two blocks, so the first is full and its link is followed when the chain is
  // read.
  Store(record, FBlob, Counting(600));
  const auto message = [](const std::function<void()>& body) -> std::string {
    try {
      body();
    } catch (const EKORVALEngineError& e) {
      return e.what();
    }
    // Without an exception the text is empty, so the search finds nothing and the expectation
    // fails.
    return "";
  };
  EXPECT_NE(message([&] {
              FBlobs.GetBlobSize(FBlob, record);
            }).find("Invalid BLOB handle for the table 'kaikei' specified"),
            std::string::npos);
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, false);
  EXPECT_NE(message([&] {
              FBlobs.TruncateBlob(FBlob, record, -5);
            }).find("Invalid BLOB length in the table 'kaikei'"),
            std::string::npos);
  FBlobs.FreeBlob(FBlob, record);
  TBlock block(BLOCK_SIZE);
  FHost.FFile->ReadBlock(1, block);
  block.SetNextNumber(1);  // the full first block links to itself
  FHost.FFile->WriteBlock(block);
  EXPECT_NE(message([&] {
              FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false);
            }).find("BLOB block buffers corrupt in the table 'kaikei'"),
            std::string::npos);
}

TEST_F(OpenBlobsTest, StaleRecordIsFetchedAgainOnce) {
  Bytes record = Record(4, 40);
  Store(record, FBlob, Counting(30));
  Bytes old = record;  // read before another writer stored new contents
  Bytes current = record;
  // Files the newer version as the stored record 4. The chain now carries signature 102, while
  // `old` still names 101.
  Store(current, FBlob, Counting(600, 5));
  EXPECT_NE(Sig(old, FBlob), Sig(current, FBlob));

  Bytes reader = old;
  // The mismatch of 101 and 102 makes OpenBlob call DetectBlobChange and fetch record 4. It has
  // the same RecordID and is not deleted, so its reference is used and the new 600 bytes load.
  EXPECT_EQ(FBlobs.OpenBlob(FBlob, reader, TBlobOpenMode::ReadOnly, false), 600);
  EXPECT_EQ(FHost.ChangesDetected, 1);
  EXPECT_EQ(Contents(reader, FBlob), Counting(600, 5));
  EXPECT_EQ(Sig(reader, FBlob), Sig(current, FBlob));
  FBlobs.FreeBlob(FBlob, reader);
  EXPECT_EQ(Value(reader, FBlob), Value(current, FBlob));

  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;  // of the stored record
    int32_t error;
  };
  // Each change spoils the refetch in its own way. A RecordID of 41 instead of 40 means the slot
  // was reused. Signature 7777 disagrees with the chain even after the one refetch, and that
  // counts as corruption, not as another reason to retry.
  const Case cases[] = {
      {"deleted", [](Bytes& r) { r[RECORD_STATUS_OFFSET] = RECORD_DELETED; },
       KORVAL_KEYORRECDELETED},
      {"another record", [](Bytes& r) { EncodeFixed32(r.data() + RECORD_ID_OFFSET, 41); },
       KORVAL_KEYORRECDELETED},
      {"gone", nullptr, KORVAL_KEYORRECDELETED},
      {"stale again", [&](Bytes& r) { EncodeFixed32(r.data() + FBlob.Offset + 5, 7777); },
       KORVAL_MEMOCORRUPT},
  };
  for (const Case& c : cases) {
    if (c.change) {
      FHost.Stored[4] = current;
      c.change(FHost.Stored[4]);
    } else {
      FHost.Stored.erase(4);
    }
    reader = old;
    EXPECT_EQ(ErrorCodeOf([&] { FBlobs.OpenBlob(FBlob, reader, TBlobOpenMode::ReadOnly, false); }),
              c.error)
        << c.what;
    // A failed open must leave no BLOB registered, or its handle would stay taken with no field
    // naming it.
    EXPECT_EQ(FBlobs.NumObjects(), 0) << c.what;
  }
  EXPECT_EQ(FHost.ReadsBegun, FHost.ReadsEnded);
}

TEST_F(OpenBlobsTest, BrokenChainsAreCorruptionBeforeAnyContents) {
  struct Case {
    const char* what;
    int32_t block, next, error;  // block's NextNumber := next
  };
  // The intact chain is 1, 2, 3 with 494 + 494 + 412 bytes. Ending it after block 2 yields only
  // 988 of the 1400 bytes, which is KORVAL_ENDOFBLOB; a link that repeats or leaves the file is
  // KORVAL_MEMOCORRUPT.
  const Case cases[] = {
      {"loop", 2, 1, KORVAL_MEMOCORRUPT},
      {"loop to itself", 2, 2, KORVAL_MEMOCORRUPT},
      {"link beyond the file", 2, 9, KORVAL_MEMOCORRUPT},
      {"negative link", 1, -4, KORVAL_MEMOCORRUPT},
      {"short chain", 2, 0, KORVAL_ENDOFBLOB},
  };
  for (const Case& c : cases) {
    // A new file for each case, so that one broken link does not carry over into the next.
    TestHost host;
    TOpenBlobs blobs(host);
    Bytes record = Record(1);
    blobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, true);
    blobs.PutBlob(FBlob, record, 0, Counting(1400));  // three blocks
    blobs.UpdateBlobSignatures(record);
    blobs.SaveModifiedBlobs(record);
    blobs.UpdateBlobBlocks(record);
    blobs.FreeAllBlobs(false);
    TBlock block(BLOCK_SIZE);
    host.FFile->ReadBlock(c.block, block);
    block.SetNextNumber(c.next);
    host.FFile->WriteBlock(block);
    EXPECT_EQ(ErrorCodeOf([&] { blobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false); }),
              c.error)
        << c.what;
    EXPECT_EQ(blobs.NumObjects(), 0) << c.what;
    // The field still names its chain after the failed open, not a handle.
    EXPECT_EQ(Value(record, FBlob), 1) << c.what;
    EXPECT_EQ(host.ReadsBegun, host.ReadsEnded);
  }
}

TEST_F(OpenBlobsTest, CompressedMemoStoresItsCompressedForm) {
  Bytes record = Record(1);
  const Bytes text(10000, 'A');
  Store(record, FMemo, text);
  // TotalLength counts the compressed bytes. Uncompressed, the 10000 bytes would take 21 blocks;
  // here a single one is enough.
  const int32_t stored = BlockHeader(Value(record, FMemo)).TotalLength;
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 494);
  EXPECT_EQ(FHost.FFile->IOBlocksUsed(), 1);
  EXPECT_EQ(FBlobs.OpenBlob(FMemo, record, TBlobOpenMode::ReadOnly, false), 10000);
  EXPECT_EQ(Contents(record, FMemo), text);
}

TEST_F(OpenBlobsTest, EncryptedTablesStoreEncipheredBlocks) {
  TEngineHooks hooks;
  // The file parameters hold plain pointers to the hooks and this state, so both are declared
  // before the host and outlive it.
  auto state = hooks.CryptoInit(reinterpret_cast<const uint8_t*>("himitsu"), 7);
  TTableFileParams params = Params();
  params.CipherHooks = &hooks;
  params.Cipher = state.get();
  TestHost host(params);
  TOpenBlobs blobs(host);
  Bytes record = Record(1);
  const Bytes contents = Counting(700);
  blobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, true);
  blobs.PutBlob(FBlob, record, 0, contents);
  blobs.UpdateBlobSignatures(record);
  blobs.SaveModifiedBlobs(record);
  blobs.UpdateBlobBlocks(record);
  blobs.FreeAllBlobs(false);
  host.FFile->WriteHeader(false);
  host.FFile->CloseFile();
  // The offset skips the 512 bytes before block 1 and that block's 18 header bytes. The 100 bytes
  // read are thus where the contents would start if they were stored in the clear.
  const Bytes raw = testing::RawFileBytes(host.FRegistry, NAME, 512 + 18, 100);
  EXPECT_NE(raw, Bytes(contents.begin(), contents.begin() + 100));
  host.FFile->OpenFile();
  EXPECT_EQ(blobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false), 700);
  Bytes back(700);
  blobs.GetBlob(FBlob, record, 0, 700, back.data());
  EXPECT_EQ(back, contents);
}

TEST_F(OpenBlobsTest, DeletedSlotsChainsAreTakenOverByTheNextRecord) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(1000));
  const int32_t blocks = FHost.FFile->IOBlocksUsed();

  // Delete: every BLOB emptied as the engine's; its first block says 0.
  FBlobs.DeleteAllBlobs(FFields, record);
  // Both BLOB fields were opened, which takes handles 1 and 2.
  EXPECT_EQ(FBlobs.NumObjects(), 3);
  FBlobs.UpdateBlobSignatures(record);
  EXPECT_TRUE(FBlobs.SaveModifiedBlobs(record));
  FBlobs.UpdateBlobBlocks(record);
  FBlobs.FreeAllBlobs(false);
  EXPECT_EQ(FBlobs.NumObjects(), 0);
  EXPECT_EQ(Value(record, FBlob), 1);
  EXPECT_EQ(BlockHeader(1).TotalLength, 0);
  EXPECT_EQ(BlockHeader(1).Signature, Sig(record, FBlob));
  Bytes deleted = record;
  deleted[RECORD_STATUS_OFFSET] = RECORD_DELETED;

  // Append into the slot: the new BLOB adopts the old chain.
  Bytes fresh = Record(1, 2);
  FBlobs.OpenBlob(FBlob, fresh, TBlobOpenMode::ReadWrite, false);
  FBlobs.PutBlob(FBlob, fresh, 0, Counting(900, 3));
  // Must come before the save: the open BLOB has no chain yet and takes over block 1, so its 900
  // bytes go into the old blocks and the file does not grow.
  FBlobs.CopyBlobBlocks(FFields, deleted, fresh);
  EXPECT_EQ(Value(fresh, FBlob), -1);  // still naming its open BLOB
  EXPECT_EQ(Flag(fresh, FBlob), 1);
  EXPECT_EQ(Value(fresh, FMemo), Value(deleted, FMemo));  // closed fields take the slot's
  EXPECT_EQ(Sig(fresh, FBlob), Sig(deleted, FBlob));
  EXPECT_EQ(FBlobs.FindBlobBuffer(1).BlockNumber(), 1);
  FBlobs.UpdateBlobSignatures(fresh);
  FBlobs.SaveModifiedBlobs(fresh);
  FBlobs.UpdateBlobBlocks(fresh);
  // The BLOB was opened as the application's, so only a forced release frees it.
  FBlobs.FreeAllBlobs(true);
  EXPECT_EQ(FHost.FFile->IOBlocksUsed(), blocks);
  EXPECT_EQ(Value(fresh, FBlob), 1);
  FBlobs.OpenBlob(FBlob, fresh, TBlobOpenMode::ReadOnly, false);
  EXPECT_EQ(Contents(fresh, FBlob), Counting(900, 3));

  // A negated handle copied across brings its null flag with it.
  Bytes target = Record(2);
  // The BLOB field of `fresh` is open again under handle 1. For a closed field the null flag would
  // not be copied.
  FBlobs.CopyBlobBlocks(FFields, fresh, target);
  EXPECT_EQ(Value(target, FBlob), -1);
  EXPECT_EQ(Flag(target, FBlob), 1);
}

TEST_F(OpenBlobsTest, ChangedBlobsOfTwoRecordsAreNotStoredTogether) {
  Bytes first = Record(1);
  Bytes second = Record(2);
  FBlobs.OpenBlob(FBlob, first, TBlobOpenMode::ReadWrite, false);
  FBlobs.OpenBlob(FMemo, second, TBlobOpenMode::ReadWrite, false);
  FBlobs.PutBlob(FBlob, first, 0, Counting(5));
  FBlobs.PutBlob(FMemo, second, 0, Counting(5));
  // A buffer naming both: the memo's field copied over from the second.
  std::copy_n(second.begin() + FMemo.Offset, 9, first.begin() + FMemo.Offset);
  // `first` now names handle 1, opened for record 1, and handle 2, opened for record 2. Both are
  // changed, so the save would mix two records and is refused.
  EXPECT_EQ(ErrorCodeOf([&] { FBlobs.SaveModifiedBlobs(first); }), KORVAL_MEMOCORRUPT);
}

TEST_F(OpenBlobsTest, CancelKeepsOnlyTheApplicationsChangedBlobs) {
  Bytes record = Record(1);
  Store(record, FBlob, Counting(20));
  Store(record, FMemo, Counting(20));
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadWrite, false);
  FBlobs.OpenBlob(FMemo, record, TBlobOpenMode::ReadOnly, false);
  FBlobs.PutBlob(FBlob, record, 0, Counting(3));
  FBlobs.CancelAllBlobs(FFields, record);
  EXPECT_EQ(FBlobs.NumObjects(), 2);
  EXPECT_TRUE(FBlobs.ValidBlobHandle(FBlob, record));
  // The unchanged memo was freed, so its field names its chain at block 2 again.
  EXPECT_EQ(Value(record, FMemo), 2);

  // The engine's changed BLOBs go, and so does an unchanged empty one.
  FBlobs.FindBlobBuffer(1).SetEngineAllocated(true);
  Bytes empty = Record(2);
  FBlobs.OpenBlob(FMemo, empty, TBlobOpenMode::ReadOnly, false);
  // Cancelling works on the BLOBs the given record names, so the one opened for `empty` needs its
  // own call.
  FBlobs.CancelAllBlobs(FFields, record);
  FBlobs.CancelAllBlobs(FFields, empty);
  EXPECT_EQ(FBlobs.NumObjects(), 0);
  // The changed contents are dropped, and the field goes back to the stored chain.
  EXPECT_EQ(Value(record, FBlob), 1);
  EXPECT_EQ(Value(empty, FMemo), 0);
}

TEST_F(OpenBlobsTest, TextIndexFieldsKeepTheLoadedContents) {
  Bytes record = Record(1);
  Store(record, FMemo, Counting(40));
  // Set before the open, because OpenBlob is what decides whether the loaded contents are kept as
  // the old ones.
  FHost.TextIndexField = FMemo.FieldNum;
  FBlobs.OpenBlob(FMemo, record, TBlobOpenMode::ReadWrite, false);
  FBlobs.PutBlob(FMemo, record, 0, Counting(10, 2));
  const TBlobBuffer& blob = FBlobs.FindBlobBuffer(1);
  // The write replaced the first 10 bytes of the current contents only; the old buffer still holds
  // all 40 as loaded.
  EXPECT_EQ(blob.OldBuffer(), Counting(40));
  EXPECT_EQ(blob.OldSize(), 40);
  FBlobs.OpenBlob(FBlob, record, TBlobOpenMode::ReadOnly, false);
  EXPECT_TRUE(FBlobs.FindBlobBuffer(2).OldBuffer().empty());
}

TEST_F(OpenBlobsTest, SpaceUsedCountsPresentChainsAndFreeBlocks) {
  // The first field alone is the INTEGER, so this is a table without BLOB fields.
  EXPECT_EQ(FBlobs.GetBlobSpaceUsed(std::span(FFields).first(1)), 0);
  Bytes one = Record(1);
  Store(one, FBlob, Counting(988));  // two full blocks
  Bytes two = Record(2);
  Store(two, FMemo, Counting(3000));  // compressed: counted as stored
  // Adding 493 rounds the division up: 494 bytes give one block, 495 give two.
  const int64_t memo = (BlockHeader(Value(two, FMemo)).TotalLength + 493) / 494 * 512;
  EXPECT_EQ(FBlobs.GetBlobSpaceUsed(FFields), 2 * 512 + memo);

  // A null field is not counted; blocks on the free chain are.
  FHost.Stored[2][FMemo.Offset] = 0;
  TBlock block(BLOCK_SIZE);
  FHost.FFile->AllocateBlock(block);
  FHost.FFile->WriteBlock(block);
  // Makes the new block the head of the free chain, which adds the second 512 below.
  FHost.FFile->SetNextFreeBlockNumber(block.Number());
  EXPECT_EQ(FBlobs.GetBlobSpaceUsed(FFields), 2 * 512 + 512);

  // A stored record must not hold a handle, and block 99 lies outside the file. Both are reported
  // instead of being skipped in the count.
  for (int32_t bad : {-2, 99}) {
    SetValue(FHost.Stored[1], FBlob, bad);
    EXPECT_EQ(ErrorCodeOf([&] { FBlobs.GetBlobSpaceUsed(FFields); }), KORVAL_MEMOCORRUPT) << bad;
  }
}

}  // namespace
}  // namespace korval
