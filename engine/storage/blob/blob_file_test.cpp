// The BLOB file: a new file, open refusals, block chains written and read
// back (reuse, stale signatures, compression), hostile chains, the free
// chain, the header check and repair, and encrypted files.

#include "engine/storage/blob/blob_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_chain.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t BLOB_BLOCK_SIZE = 512;  // 494 data bytes
const AnsiString FILE_NAME = "Memory\\kamoku.blb";

TTableFileParams Params() {
  TTableFileParams p;
  p.TableName = "kamoku";
  p.DatabaseName = "AAA";
  p.SignatureDigest = MD5DigestString("IKSNEV_MOE");
  return p;
}

// The pattern repeats after 256 bytes. A block's 494 data bytes are no multiple of that, so
// neighbouring blocks differ and a swapped or repeated block shows up in a comparison.
Bytes Counting(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// Changes the link through ReadBlock and WriteBlock, so the data and the other header fields
// survive and a damaged chain is still made of blocks that decode.
void SetNext(TBlobFile& file, int32_t blockNumber, int32_t next) {
  TBlock block(BLOB_BLOCK_SIZE);
  file.ReadBlock(blockNumber, block);
  block.SetNextNumber(next);
  file.WriteBlock(block);
}

// Block 1 is enough, because the total length stands in a chain's first block and the test that
// uses this writes its chain from block 1.
void SetTotal(TBlobFile& file, int32_t total) {
  TBlock block(BLOB_BLOCK_SIZE);
  file.ReadBlock(1, block);
  block.SetTotalLength(total);
  file.WriteBlock(block);
}

// Keeps the in-memory files in one registry under one name, so a test can close a file and open it
// again through a new TBlobFile, or look at its stored bytes. Files under test have to be closed
// before the next one is created.
class BlobFileTest : public ::testing::Test {
protected:
  // Neither creates nor opens the file, so a test can choose OpenFile on contents that are already
  // there.
  std::unique_ptr<TBlobFile> NewFile(TTableFileParams params = Params()) {
    auto file = std::make_unique<TBlobFile>(std::move(params), BLOB_BLOCK_SIZE, &FRegistry);
    file->SetInMemory(true);
    file->SetFileName(FILE_NAME);
    return file;
  }
  std::unique_ptr<TBlobFile> Create(TTableFileParams params = Params()) {
    auto file = NewFile(std::move(params));
    file->CreateFile();
    // CreateFile sets up the header in memory only; this write puts it in the file, which is then
    // 512 bytes long.
    file->WriteHeader(true);
    return file;
  }
  // Chain links of the blocks 1 … count as they stand in the file.
  std::vector<std::pair<int32_t, int32_t>> Links(TBlobFile& file) {
    std::vector<std::pair<int32_t, int32_t>> links;
    TBlock block(BLOB_BLOCK_SIZE);
    for (int32_t n = 1; n <= file.IOBlocksUsed(); ++n) {
      file.ReadBlock(n, block);
      links.emplace_back(block.PrevNumber(), block.NextNumber());
    }
    return links;
  }
  // Reads around TBlobFile, so the bytes come back as stored, still enciphered for an encrypted
  // file.
  Bytes RawBytes(int64_t offset, size_t count) {
    return testing::RawFileBytes(FRegistry, FILE_NAME, offset, count);
  }

  TFileRegistry FRegistry;
};

TEST_F(BlobFileTest, ChainsOfFullBlocksReadBack) {
  auto file = Create();
  EXPECT_EQ(file->GetSize(), 512);
  const Bytes contents = Counting(1000);
  const int32_t first = WriteBlobChain(*file, 0, 77, 0, nullptr, contents);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  // The last block takes its full 512 bytes in the file although it holds only 12 of data.
  EXPECT_EQ(file->GetSize(), 512 + 3 * 512);
  TBlock block(BLOB_BLOCK_SIZE);
  std::vector<int> lengths;
  for (int32_t n = 1; n <= 3; ++n) {
    file->ReadBlock(n, block);
    lengths.push_back(block.Length());
    EXPECT_EQ(block.Signature(), n == 1 ? 77 : 0);
    EXPECT_EQ(block.TotalLength(), n == 1 ? 1000 : 0);
  }
  // 494 + 494 + 12 = 1000.
  EXPECT_EQ(lengths, (std::vector<int>{494, 494, 12}));
  // Pairs of previous and next block, with 0 at both ends of the chain.
  EXPECT_EQ(Links(*file), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 3}, {2, 0}}));
  Bytes back;
  EXPECT_EQ(ReadBlobChain(*file, first, 77, 0, nullptr, back), TBlobChainRead::Read);
  EXPECT_EQ(back, contents);
  // Another signature: the record is stale.
  EXPECT_EQ(ReadBlobChain(*file, first, 78, 0, nullptr, back), TBlobChainRead::Stale);
  EXPECT_TRUE(back.empty());

  // Rewriting with 10 bytes reuses the first block and leaves the tail linked.
  const Bytes small = Counting(10);
  EXPECT_EQ(WriteBlobChain(*file, first, 79, 0, nullptr, small), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  EXPECT_EQ(Links(*file)[0], (std::pair<int32_t, int32_t>{0, 2}));
  EXPECT_EQ(ReadBlobChain(*file, first, 79, 0, nullptr, back), TBlobChainRead::Read);
  EXPECT_EQ(back, small);
  // Growing again walks the old tail before it appends.
  const Bytes large = Counting(1600);
  // 1600 bytes are 3 * 494 + 118, so the three linked blocks are reused and one is appended.
  EXPECT_EQ(WriteBlobChain(*file, first, 80, 0, nullptr, large), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 4);
  EXPECT_EQ(ReadBlobChain(*file, first, 80, 0, nullptr, back), TBlobChainRead::Read);
  EXPECT_EQ(back, large);
  // Empty contents: the first block says 0 bytes.
  EXPECT_EQ(WriteBlobChain(*file, first, 81, 0, nullptr, {}), 1);
  EXPECT_EQ(ReadBlobChain(*file, first, 81, 0, nullptr, back), TBlobChainRead::Read);
  EXPECT_TRUE(back.empty());
  // With no chain to rewrite and nothing to store, no block is taken and 0 comes back as the
  // chain's start.
  EXPECT_EQ(WriteBlobChain(*file, 0, 82, 0, nullptr, {}), 0);
}

TEST_F(BlobFileTest, CompressedChainsStoreTheCompressedLength) {
  auto file = Create();
  // Stored plain, these 10000 bytes would need 21 blocks; compressed they fit in one, and its
  // TotalLength is the stored length, not 10000.
  const Bytes memo(10000, 'A');
  const int32_t first = WriteBlobChain(*file, 0, 5, 6, nullptr, memo);
  TBlock block(BLOB_BLOCK_SIZE);
  file->ReadBlock(first, block);
  EXPECT_LT(block.TotalLength(), 494);
  EXPECT_EQ(file->IOBlocksUsed(), 1);
  Bytes back;
  ReadBlobChain(*file, first, 5, 6, nullptr, back);
  EXPECT_EQ(back, memo);
}

TEST_F(BlobFileTest, HostileChainsAreRefusedBeforeAnyContents) {
  // One way to damage a sound chain, and the error that reading it must then raise.
  struct TCase {
    const char* what;
    std::function<void(TBlobFile&)> damage;
    int32_t code;
  };
  // The undamaged chain is 1 → 2 → 3 with 1000 bytes. Bad links and a negative total are
  // corruption. A chain that ends before its stated total is reached gives the end-of-BLOB error:
  // cut after block 2 it holds 988 bytes.
  const std::vector<TCase> cases = {
      {"loop", [](TBlobFile& f) { SetNext(f, 2, 1); }, KORVAL_MEMOCORRUPT},
      {"self", [](TBlobFile& f) { SetNext(f, 2, 2); }, KORVAL_MEMOCORRUPT},
      {"beyond", [](TBlobFile& f) { SetNext(f, 2, 4); }, KORVAL_MEMOCORRUPT},
      {"negative", [](TBlobFile& f) { SetNext(f, 1, -1); }, KORVAL_MEMOCORRUPT},
      {"short", [](TBlobFile& f) { SetNext(f, 2, 0); }, KORVAL_ENDOFBLOB},
      {"total", [](TBlobFile& f) { SetTotal(f, -5); }, KORVAL_MEMOCORRUPT},
      {"huge total", [](TBlobFile& f) { SetTotal(f, INT32_MAX); }, KORVAL_ENDOFBLOB},
  };
  for (const TCase& c : cases) {
    auto file = Create();
    const int32_t first = WriteBlobChain(*file, 0, 1, 0, nullptr, Counting(1000));
    c.damage(*file);
    Bytes back;
    EXPECT_EQ(ErrorCodeOf([&] { ReadBlobChain(*file, first, 1, 0, nullptr, back); }), c.code)
        << c.what;
    EXPECT_TRUE(back.empty()) << c.what;
    if (std::string(c.what) == "loop") {
      // 1400 bytes need three blocks, so the writer has to follow the looping link out of block 2;
      // contents that fit in two blocks would not need it.
      EXPECT_EQ(ErrorCodeOf([&] { WriteBlobChain(*file, first, 2, 0, nullptr, Counting(1400)); }),
                KORVAL_MEMOCORRUPT);
    }
    file->CloseFile();
  }
  auto file = NewFile();
  file->OpenFile();
  EXPECT_EQ(ErrorCodeOf([&] {
              TBlock b(BLOB_BLOCK_SIZE);
              // 0 is valid as a link that ends a chain, but there is no block 0 to read.
              file->ReadBlock(0, b);
            }),
            KORVAL_MEMOCORRUPT);
}

TEST_F(BlobFileTest, FreeBlocksAreTakenFromTheHeadOfTheChain) {
  auto file = Create();
  // Fills blocks 1 to 5 exactly, so the next block from the end of the file is 6.
  WriteBlobChain(*file, 0, 1, 0, nullptr, Counting(5 * 494));
  // A free chain 4 → 2 → 5 as a rebuild would leave it.
  SetNext(*file, 4, 2);
  SetNext(*file, 2, 5);
  SetNext(*file, 5, 0);
  file->SetNextFreeBlockNumber(4);
  EXPECT_EQ(file->CountFreeBlocks(), 3);
  std::vector<int32_t> taken;
  // One more than the chain holds: the fourth block has to come from the end of the file.
  for (int i = 0; i < 4; ++i) {
    TBlock block(BLOB_BLOCK_SIZE);
    file->AllocateBlock(block);
    // The old link and lengths must be gone, or the block would still point into the free chain.
    EXPECT_EQ(block.Header(), TBlockHeader{});
    EXPECT_EQ(block.Data()[0], 0);
    EXPECT_TRUE(block.IsDirty());
    taken.push_back(block.Number());
  }
  EXPECT_EQ(taken, (std::vector<int32_t>{4, 2, 5, 6}));
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 7);
  // A free chain that loops, or leaves the file, is corruption.
  SetNext(*file, 3, 3);
  // Block 3 links to itself. CountFreeBlocks stops once it has counted the file's 6 blocks, while
  // AllocateBlock refuses the link at once.
  file->SetNextFreeBlockNumber(3);
  EXPECT_EQ(ErrorCodeOf([&] { file->CountFreeBlocks(); }), KORVAL_MEMOCORRUPT);
  TBlock block(BLOB_BLOCK_SIZE);
  EXPECT_EQ(ErrorCodeOf([&] { file->AllocateBlock(block); }), KORVAL_MEMOCORRUPT);
  // 40 lies past the last block, so the walk fails when ReadBlock is asked for it.
  SetNext(*file, 3, 40);
  EXPECT_EQ(ErrorCodeOf([&] { file->CountFreeBlocks(); }), KORVAL_MEMOCORRUPT);
}

TEST_F(BlobFileTest, OpenRefusesForeignFiles) {
  Create()->CloseFile();
  struct TCase {
    int64_t offset;
    uint8_t value;
    int32_t code;
  };
  // A version below the current 6 is reported as old, while 9 gets the same error as a changed
  // signature byte.
  for (TCase c : {TCase{8, 5, KORVAL_OLDVERSION},
                  {8, 9, KORVAL_BADSIGNATURE},
                  {12, 0x55, KORVAL_BADSIGNATURE}}) {
    const Bytes good = RawBytes(c.offset, 1);
    testing::PatchFileBytes(FRegistry, FILE_NAME, c.offset, Bytes{c.value});
    auto file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), c.code) << c.offset;
    EXPECT_FALSE(file->IsOpen());
    // Puts the byte back, so that the next case meets a single fault and the final open succeeds.
    testing::PatchFileBytes(FRegistry, FILE_NAME, c.offset, good);
  }
  EXPECT_NO_THROW(NewFile()->OpenFile());
}

TEST_F(BlobFileTest, CheckAndRepairHeader) {
  auto file = Create();
  WriteBlobChain(*file, 0, 1, 0, nullptr, Counting(3 * 494));
  file->WriteHeader(false);
  EXPECT_NO_THROW(file->CheckHeader());
  // Past the 3 blocks here and past the 5 counted below, so the pointer is a fault under either
  // count.
  file->SetNextFreeBlockNumber(9);
  EXPECT_EQ(ErrorCodeOf([&] { file->CheckHeader(); }), KORVAL_HEADERCORRUPT);
  // 100 stray bytes after the blocks, a header that counts 5 blocks.
  {
    const Bytes stray(100, 0xAB);
    file->Seek(0, SeekFromEnd);
    file->Write(stray.data(), 100);
  }
  const int32_t stamp = file->GetHeader().UpdateStamp;
  // Taken before the count is raised, so its NextEndingBlock is the value the repair must restore.
  const TBlobHeader before = file->GetHeader();
  for (int i = 0; i < 2; ++i) file->IncIOBlocksUsed();
  const TBlobHeader damaged = file->GetHeader();
  std::vector<AnsiString> log;
  const auto sink = [&](const AnsiString& m) { log.push_back(m); };
  EXPECT_FALSE(file->RepairHeader(sink, true));
  EXPECT_EQ(log, (std::vector<AnsiString>{"BLOB blocks not aligned on even block size boundaries",
                                          "Physical BLOB block count not correct",
                                          "Invalid free BLOB block pointer in header"}));
  // Verifying logs all three faults but leaves the header and the file's size as they were.
  EXPECT_EQ(file->GetHeader(), damaged);
  EXPECT_EQ(file->GetSize(), 512 + 3 * 512 + 100);
  log.clear();
  EXPECT_FALSE(file->RepairHeader(sink, false));
  EXPECT_EQ(log, (std::vector<AnsiString>{
                     "BLOB blocks not aligned on even block size boundaries, error fixed",
                     "Physical BLOB block count not correct, error fixed",
                     "Invalid free BLOB block pointer in header, error fixed"}));
  EXPECT_EQ(file->GetSize(), 512 + 3 * 512);
  EXPECT_EQ(file->GetHeader().NextEndingBlock, before.NextEndingBlock);
  EXPECT_EQ(file->GetHeader().NextFreeBlock, 0);
  // The repair does not touch the stamp; WriteHeader raises it when the repaired header is saved.
  EXPECT_EQ(file->GetHeader().UpdateStamp, stamp);
  EXPECT_TRUE(file->GetHeader().IsDirty);
  log.clear();
  EXPECT_TRUE(file->RepairHeader(sink, true));
  EXPECT_TRUE(log.empty());
}

TEST_F(BlobFileTest, EncryptedFilesEncipherHeaderAndBlocksAsUnits) {
  TEngineHooks hooks;
  auto state = hooks.CryptoInit(reinterpret_cast<const uint8_t*>("secret"), 6);
  TTableFileParams params = Params();
  params.CipherHooks = &hooks;
  params.Cipher = state.get();
  auto file = Create(params);
  // 494 + 106 bytes, so the chain has two blocks and the second is partly filled.
  const Bytes contents = Counting(600);
  const int32_t first = WriteBlobChain(*file, 0, 3, 0, nullptr, contents);
  file->WriteHeader(false);
  Bytes plainHeader(BLOB_HEADER_SIZE);
  EncodeBlobHeader(file->GetHeader(), plainHeader);
  // The header in memory was marked as written after it had been encoded, so the expected bytes
  // need the flag set again.
  plainHeader[33] = 1;  // written while dirty
  TBlock block(BLOB_BLOCK_SIZE);
  file->ReadBlock(2, block);
  Bytes plainBlock(BLOB_BLOCK_SIZE);
  block.Write(plainBlock);
  file->CloseFile();
  // Offset 1024 is block 2. Header and block are each decrypted in one call over their full
  // length, which matches only if they were enciphered as whole units.
  for (auto [offset, plain] :
       {std::pair{int64_t{0}, plainHeader}, {int64_t{512 + 512}, plainBlock}}) {
    Bytes raw = RawBytes(offset, plain.size());
    EXPECT_NE(raw, plain);
    hooks.Decrypt(state.get(), raw.data(), static_cast<int32_t>(raw.size()));
    EXPECT_EQ(raw, plain) << offset;
  }
  auto again = NewFile(params);
  again->OpenFile();
  Bytes back;
  ReadBlobChain(*again, first, 3, 0, nullptr, back);
  EXPECT_EQ(back, contents);
  again->CloseFile();
  auto wrongState = hooks.CryptoInit(reinterpret_cast<const uint8_t*>("Secret"), 6);
  params.Cipher = wrongState.get();
  // The header deciphers to other bytes under another key, and the open is refused with the
  // signature error.
  EXPECT_EQ(ErrorCodeOf([&] { NewFile(params)->OpenFile(); }), KORVAL_BADSIGNATURE);
}

}  // namespace
}  // namespace korval
