// Plain and compressed file copies: the header and block layout, round
// trips, sections inside a larger stream, progress, and refusal of corrupt
// or oversized blocks.

#include "engine/storage/file/file_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/codec/md5.h"
#include "engine/storage/codec/zlib_codec.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/file/memory_file.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// Bytes that compress a little but not to nothing.
std::vector<uint8_t> Sample(size_t count, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(count);
  // The same seed gives the same bytes on each run, and different seeds keep the contents of
  // several files apart.
  uint32_t x = seed;
  for (size_t i = 0; i < count; ++i) {
    // The multiplication is meant to wrap around, which is well defined for unsigned arithmetic.
    x = x * 1103515245u + 12345u;
    // Gives one of the 16 letters 'a' to 'p', so a byte carries at most four bits of information
    // and zlib can shrink the data.
    bytes[i] = static_cast<uint8_t>((x >> 16) % 16 + 'a');
  }
  return bytes;
}

// A memory file registered in `registry` and kept open.
struct TOpenMemory {
  // Nothing here closes the handle. A test that needs the file opened again by name first closes
  // it through the registry.
  TBaseFile* File = nullptr;
  int32_t Handle = 0;
};

TOpenMemory CreateMemory(TFileRegistry& registry, const std::string& name,
                         const std::vector<uint8_t>& contents = {}) {
  const TFileOpenResult created = registry.CreateFile(name, {.InMemory = true});
  // A fatal gtest assertion needs a function that returns void, so a failed setup aborts instead.
  if (!created.Opened()) std::abort();
  TOpenMemory m{created.File, created.Handle};
  // Writing leaves the handle behind the contents. WriteCopy rewinds its source itself, but a test
  // that reads sections from such a file must seek to 0 first.
  if (!contents.empty())
    m.File->Write(m.Handle, contents.data(), static_cast<int32_t>(contents.size()));
  return m;
}

// Moves the handle's position to the end of the file, so a caller that goes on reading with the
// same handle has to seek.
std::vector<uint8_t> Contents(TBaseFile* file, int32_t handle) {
  int64_t size = file->Seek(handle, 0, SeekFromEnd);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file->Seek(handle, 0, SeekFromBeginning);
  if (size > 0) file->Read(handle, bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

std::vector<uint8_t> Contents(TFileRegistry& registry, const std::string& name) {
  const TFileOpenResult opened = registry.OpenFile(name, {.InMemory = true});
  // A file that cannot be opened looks like an empty one, so a test that expects an empty result
  // would not notice a missing file.
  if (!opened.Opened()) return {};
  std::vector<uint8_t> bytes = Contents(opened.File, opened.Handle);
  // Gives the handle back, so that a later copy can open the same name exclusively.
  registry.CloseFile(opened.File, true, opened.Handle);
  return bytes;
}

// Puts the little-endian length together by hand rather than with the engine's own decoder: the
// bytes 00 00 01 00 give 65536. The caller makes sure that four bytes are left at this offset.
int32_t DecodeLength(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// The counterpart of DecodeLength. Negative values are allowed for the corrupt cases: -5 is stored
// as FB FF FF FF.
void AppendLength(std::vector<uint8_t>& bytes, int32_t length) {
  uint32_t v = static_cast<uint32_t>(length);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Header(uint8_t level) {
  std::vector<uint8_t> bytes(17);
  EncodeCopyMarker(bytes.data());
  bytes[16] = level;
  return bytes;
}

TEST(FileCopyTest, MarkerIsTheDigestOfItsName) {
  uint8_t marker[16];
  EncodeCopyMarker(marker);
  uint8_t expected[16];
  EncodeMD5Digest(MD5DigestString("KORVAL_COMP"), expected);
  EXPECT_EQ(0, std::memcmp(marker, expected, 16));
  // Decoding the marker must lead back to the digest, so the encoder and the decoder have to agree
  // on the byte order.
  EXPECT_EQ(MD5DigestToHex(DecodeMD5Digest(marker)),
            MD5DigestToHex(MD5DigestString("KORVAL_COMP")));
}

TEST(FileCopyTest, CompressedLayoutHeaderAndBlocks) {
  struct Case {
    size_t sourceBytes;
    // The entries add up to sourceBytes. A source of 65536 bytes expects one block and no empty
    // one after it; an empty source expects the header alone.
    std::vector<int32_t> blockSources;  // source bytes held by each block
  };
  for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{65536, {65536}}, Case{65537, {65536, 1}},
                        Case{131072, {65536, 65536}}}) {
    // A fresh registry for each case lets the same names be created again.
    TFileRegistry registry;
    std::vector<uint8_t> source = Sample(c.sourceBytes);
    TOpenMemory from = CreateMemory(registry, "Temp\\src", source);
    ASSERT_EQ(
        CopyToFile(registry, from.File, from.Handle, true, "Temp\\copy", 6, nullptr, nullptr, 0),
        0);
    std::vector<uint8_t> copy = Contents(registry, "Temp\\copy");
    // Checked with ASSERT because the next line would otherwise read beyond the end of the vector.
    ASSERT_GE(copy.size(), 17u);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 17), Header(6));
    // at walks through the stored copy and sourceAt through the source; each block moves them by
    // different amounts.
    size_t at = 17;
    size_t sourceAt = 0;
    for (int32_t blockSource : c.blockSources) {
      ASSERT_LE(at + 4, copy.size());
      int32_t length = DecodeLength(copy, at);
      ASSERT_GT(length, 0);
      ASSERT_LE(at + 4 + length, copy.size());
      std::vector<uint8_t> data;
      // Each block is decompressed on its own, which succeeds only if it is a complete zlib stream
      // that needs nothing from the block before.
      DecompressBuffer(copy.data() + at + 4, length, data);
      EXPECT_EQ(data, std::vector<uint8_t>(source.begin() + sourceAt,
                                           source.begin() + sourceAt + blockSource));
      at += 4 + length;
      sourceAt += blockSource;
    }
    // Ending exactly at the file's size shows that nothing, such as an end mark, follows the last
    // block.
    EXPECT_EQ(at, copy.size()) << "source " << c.sourceBytes;
  }
}

TEST(FileCopyTest, RoundTripsPlainAndCompressed) {
  for (uint8_t compression : {0, 1, 9}) {
    // The sizes lie on and around the block border; 200000 gives three full blocks and a last one
    // of 3392 bytes.
    for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
      TFileRegistry registry;
      std::vector<uint8_t> source = Sample(size, static_cast<uint32_t>(size + compression));
      TOpenMemory from = CreateMemory(registry, "Temp\\src", source);
      ASSERT_EQ(CopyToFile(registry, from.File, from.Handle, true, "Temp\\copy", compression,
                           nullptr, nullptr, 0),
                0);
      if (compression == 0) {
        EXPECT_EQ(Contents(registry, "Temp\\copy"), source);
      }
      // Restore over a target that held more: it ends up equal to the source.
      TOpenMemory to = CreateMemory(registry, "Temp\\dst", Sample(size + 70000, 9));
      // The same call restores both forms, since the reader finds out from the marker whether the
      // copy is compressed.
      ASSERT_EQ(CopyFromFile(registry, to.File, to.Handle, true, "Temp\\copy", nullptr, nullptr, 0),
                0);
      EXPECT_EQ(Contents(to.File, to.Handle), source)
          << "size " << size << " level " << int(compression);
    }
  }
}

TEST(FileCopyTest, DiskFilesRoundTripAndTheCopyStaysRegisteredNotInUse) {
  TTestFolder folder;
  TFileRegistry registry;
  std::vector<uint8_t> source = Sample(150000);
  const TFileOpenResult fromCreated = registry.CreateFile(folder.Engine("src.dat"), {});
  TBaseFile* from = fromCreated.File;
  int32_t fromHandle = fromCreated.Handle;
  // A failed create would give a negative handle and make the calls below pointless.
  ASSERT_GT(fromHandle, 0);
  from->Write(fromHandle, source.data(), static_cast<int32_t>(source.size()));
  ASSERT_EQ(CopyToFile(registry, from, fromHandle, false, folder.Engine("copy.bak"), 6, nullptr,
                       nullptr, 0),
            0);
  // The source and the copy: releasing the copy's handle has not removed its file object from the
  // registry.
  EXPECT_EQ(registry.FileCount(false), 2u);
  EXPECT_TRUE(registry.FileExists(folder.Engine("copy.bak"), false));
  std::string onDisk = folder.ReadNative("copy.bak");
  // Confirms that level 6 really compressed; a plain copy would be just as long as the source.
  EXPECT_LT(onDisk.size(), source.size());

  const TFileOpenResult toCreated = registry.CreateFile(folder.Engine("dst.dat"), {});
  TBaseFile* to = toCreated.File;
  int32_t toHandle = toCreated.Handle;
  ASSERT_GT(toHandle, 0);
  // Opens a file that is still registered from the copy above, so the handle released there must
  // not stand in the way of an exclusive open.
  ASSERT_EQ(
      CopyFromFile(registry, to, toHandle, false, folder.Engine("copy.bak"), nullptr, nullptr, 0),
      0);
  // Read while the target's handle is still open, so the restored bytes must have reached the disk
  // by the time CopyFromFile returns.
  std::string restored = folder.ReadNative("dst.dat");
  EXPECT_EQ(restored, std::string(source.begin(), source.end()));
  registry.CloseFile(from, false, fromHandle);
  registry.CloseFile(to, false, toHandle);
}

TEST(FileCopyTest, MissingOrBusyNamedFilesReturnTheRegistryCode) {
  TFileRegistry registry;
  TOpenMemory from = CreateMemory(registry, "Temp\\src", Sample(10));
  // The open fails before anything is locked or written, and its negative result is handed through
  // unchanged.
  EXPECT_EQ(CopyFromFile(registry, from.File, from.Handle, true, "Temp\\none", nullptr, nullptr, 0),
            -KORVAL_OSENOENT);
  // The handle stays open during the copy, which is what makes the create fail.
  TOpenMemory busy = CreateMemory(registry, "Temp\\busy");
  EXPECT_EQ(
      CopyToFile(registry, from.File, from.Handle, true, "Temp\\busy", 0, nullptr, nullptr, 0),
      -KORVAL_OSEACCES);
  // None of the ten source bytes may have reached the file that could not be created.
  EXPECT_EQ(busy.File->FileSize(), 0);
}

TEST(FileCopyTest, FileWithoutTheMarkerIsCopiedPlainlyFromItsStart) {
  TFileRegistry registry;
  // Starts like a marker but differs in the last byte.
  std::vector<uint8_t> source = Header(6);
  // Byte 15 is the last one of the marker, so a comparison of fewer than 16 bytes would wrongly
  // take this file for a compressed copy.
  source[15] ^= 1;
  std::vector<uint8_t> tail = Sample(70000);
  source.insert(source.end(), tail.begin(), tail.end());
  TOpenMemory plain = CreateMemory(registry, "Temp\\plain", source);
  // CopyFromFile opens the name exclusively, so the handle from the setup has to go first.
  registry.CloseFile(plain.File, true, plain.Handle);
  TOpenMemory to = CreateMemory(registry, "Temp\\dst");
  ASSERT_EQ(CopyFromFile(registry, to.File, to.Handle, true, "Temp\\plain", nullptr, nullptr, 0),
            0);
  // Would fail if the reader did not go back after its marker test: the first 16 bytes would be
  // missing.
  EXPECT_EQ(Contents(to.File, to.Handle), source);
}

// One stream holding a compressed section, a plain one and a compressed one,
// each written by CopyToHandle, then read back section by section.
TEST(FileCopyTest, SectionsInOneStream) {
  TFileRegistry registry;
  // Compressed, this section takes three blocks: two of 65536 bytes and one of 8928.
  std::vector<uint8_t> first = Sample(140000, 1);
  std::vector<uint8_t> second = Sample(70000, 2);
  // Fills exactly one block, so no short block announces the end; the reader must stop because the
  // recorded length is reached.
  std::vector<uint8_t> third = Sample(65536, 3);
  TOpenMemory a = CreateMemory(registry, "Temp\\a", first);
  TOpenMemory b = CreateMemory(registry, "Temp\\b", second);
  TOpenMemory c = CreateMemory(registry, "Temp\\c", third);
  TOpenMemory stream = CreateMemory(registry, "Temp\\stream");
  // Each call writes where the one before stopped, which puts the three sections directly behind
  // one another.
  ASSERT_EQ(CopyToHandle(a.File, a.Handle, stream.File, stream.Handle, 6, nullptr, nullptr, 0), 0);
  ASSERT_EQ(CopyToHandle(b.File, b.Handle, stream.File, stream.Handle, 0, nullptr, nullptr, 0), 0);
  ASSERT_EQ(CopyToHandle(c.File, c.Handle, stream.File, stream.Handle, 9, nullptr, nullptr, 0), 0);
  // Belongs to no section. A reader that tried for one more block after the third section would
  // take these bytes for a length.
  const uint8_t trailer[3] = {'E', 'N', 'D'};
  stream.File->Write(stream.Handle, trailer, 3);

  // Skip the first, copy the second, copy the third: each read leaves the
  // stream right after its section.
  stream.File->Seek(stream.Handle, 0, SeekFromBeginning);
  // The length counts data bytes, not stored ones; how many stored bytes are passed follows from
  // the blocks.
  ASSERT_EQ(SkipFromHandle(stream.File, stream.Handle, static_cast<int64_t>(first.size())), 0);
  // Starts longer than any of the sections, so leftovers of the former contents would show in the
  // comparison.
  TOpenMemory out = CreateMemory(registry, "Temp\\out", Sample(300000, 7));
  ASSERT_EQ(CopyFromHandle(out.File, out.Handle, stream.File, stream.Handle,
                           static_cast<int64_t>(second.size()), nullptr, nullptr, 0),
            0);
  EXPECT_EQ(Contents(out.File, out.Handle), second);
  ASSERT_EQ(CopyFromHandle(out.File, out.Handle, stream.File, stream.Handle,
                           static_cast<int64_t>(third.size()), nullptr, nullptr, 0),
            0);
  EXPECT_EQ(Contents(out.File, out.Handle), third);
  uint8_t rest[3] = {};
  // Finding the trailer here proves that the skip and both copies consumed exactly their own
  // bytes.
  ASSERT_EQ(stream.File->Read(stream.Handle, rest, 3), 3);
  EXPECT_EQ(0, std::memcmp(rest, trailer, 3));

  // Reading the first section stops after its bytes although blocks follow.
  stream.File->Seek(stream.Handle, 0, SeekFromBeginning);
  ASSERT_EQ(CopyFromHandle(out.File, out.Handle, stream.File, stream.Handle,
                           static_cast<int64_t>(first.size()), nullptr, nullptr, 0),
            0);
  EXPECT_EQ(Contents(out.File, out.Handle), first);
  // This time the plain section is skipped too, so both forms go through the path without a
  // target.
  ASSERT_EQ(SkipFromHandle(stream.File, stream.Handle, static_cast<int64_t>(second.size())), 0);
  ASSERT_EQ(SkipFromHandle(stream.File, stream.Handle, static_cast<int64_t>(third.size())), 0);
  ASSERT_EQ(stream.File->Read(stream.Handle, rest, 3), 3);
  EXPECT_EQ(0, std::memcmp(rest, trailer, 3));
}

// Collects the percentages in the order they arrive; Name keeps just the latest file name.
struct TProgressLog {
  std::vector<uint16_t> Percents;
  AnsiString Name;
};

bool LogProgress(void* clientData, const AnsiString& fileName, uint16_t percentDone) {
  auto* log = static_cast<TProgressLog*>(clientData);
  log->Percents.push_back(percentDone);
  log->Name = fileName;
  // Returning false does not stop the copy, so the tests still see the reports that follow.
  return false;
}

TEST(FileCopyTest, ProgressIsReportedInSteps) {
  TFileRegistry registry;
  // Ten full blocks, so each one adds exactly 10 percent.
  TOpenMemory from = CreateMemory(registry, "Temp\\src", Sample(10 * 65536));
  TProgressLog toLog;
  ASSERT_EQ(
      CopyToFile(registry, from.File, from.Handle, true, "Temp\\copy", 0, &toLog, LogProgress, 25),
      0);
  // With step 25, 10 and 20 are too early and 30 is reported. The next reports are due at 55 and
  // 85 and come at 60 and 90. After that 115 would be needed, so the last 100 comes from Finish
  // alone.
  EXPECT_EQ(toLog.Percents, (std::vector<uint16_t>{0, 30, 60, 90, 100}));
  EXPECT_EQ(toLog.Name, "Temp\\src");

  TOpenMemory to = CreateMemory(registry, "Temp\\dst");
  TProgressLog fromLog;
  ASSERT_EQ(
      CopyFromFile(registry, to.File, to.Handle, true, "Temp\\copy", &fromLog, LogProgress, 0), 0);
  // With step 0 each of the ten blocks reports. The plain reader then makes an eleventh, empty
  // read that reports 100 again, and Finish adds the third.
  EXPECT_EQ(fromLog.Percents,
            (std::vector<uint16_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}));
  EXPECT_EQ(fromLog.Name, "Temp\\dst");

  // An empty source reports the start and the end.
  TOpenMemory empty = CreateMemory(registry, "Temp\\empty");
  TProgressLog emptyLog;
  ASSERT_EQ(CopyToFile(registry, empty.File, empty.Handle, true, "Temp\\copy2", 6, &emptyLog,
                       LogProgress, 10),
            0);
  EXPECT_EQ(emptyLog.Percents, (std::vector<uint16_t>{0, 100}));
}

// Gives 0 when body ends normally, so one comparison serves for success and for failure.
// Exceptions of other types pass through and fail the test.
int32_t EngineErrorCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Corrupt or hostile blocks are refused with the decompression error, by the
// whole-file reader, the section reader and the skipper alike.
TEST(FileCopyTest, CorruptOrOversizedBlocksAreRefused) {
  std::vector<uint8_t> good;
  // The temporary vector lives until the end of the full statement, so its data stays valid during
  // the call.
  CompressBuffer(Sample(1000).data(), 1000, 6, good);
  std::vector<uint8_t> tooBig;  // decompresses to 65537 bytes
  // Zeros shrink to very little, so the stored length is acceptable and only the size after
  // decompression, one byte over the block size, can give the block away.
  std::vector<uint8_t> zeros(65537, 0);
  CompressBuffer(zeros.data(), 65537, 6, tooBig);

  struct Case {
    const char* what;
    std::vector<uint8_t> blocks;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b;
    AppendLength(b, 131073);
    // All the announced bytes are really there, so the refusal must come from the length limit and
    // not from a short read.
    b.resize(b.size() + 131073, 0);
    cases.push_back({"length above the read buffer", b});
  }
  {
    std::vector<uint8_t> b;
    AppendLength(b, -5);
    // A well-formed block follows the negative length, so a reader that merely skipped the bad
    // value would succeed and fail the test.
    AppendLength(b, static_cast<int32_t>(good.size()));
    b.insert(b.end(), good.begin(), good.end());
    cases.push_back({"negative length", b});
  }
  {
    std::vector<uint8_t> b;
    // Within the buffer limit but 100 bytes more than the file holds, so the read of the block
    // comes back short.
    AppendLength(b, static_cast<int32_t>(good.size()) + 100);
    b.insert(b.end(), good.begin(), good.end());
    cases.push_back({"length past the end of the file", b});
  }
  {
    std::vector<uint8_t> b;
    AppendLength(b, 50);
    std::vector<uint8_t> junk = Sample(50);
    b.insert(b.end(), junk.begin(), junk.end());
    cases.push_back({"data that is no zlib stream", b});
  }
  {
    std::vector<uint8_t> b;
    AppendLength(b, static_cast<int32_t>(tooBig.size()));
    b.insert(b.end(), tooBig.begin(), tooBig.end());
    cases.push_back({"block of more than 65536 bytes", b});
  }
  {
    std::vector<uint8_t> b;
    AppendLength(b, static_cast<int32_t>(good.size()));
    b.insert(b.end(), good.begin(), good.end());
    // Two of the four length bytes. The block before them decompresses normally, so the error has
    // to come from the second round of the loop.
    b.push_back(7);
    b.push_back(0);
    cases.push_back({"length cut off by the end", b});
  }

  for (const Case& c : cases) {
    TFileRegistry registry;
    std::vector<uint8_t> copy = Header(6);
    copy.insert(copy.end(), c.blocks.begin(), c.blocks.end());
    TOpenMemory stored = CreateMemory(registry, "Temp\\copy", copy);
    TOpenMemory to = CreateMemory(registry, "Temp\\dst");
    EXPECT_EQ(EngineErrorCode([&] {
                // The comma expression rewinds the stored copy before handing over its handle,
                // because CreateMemory leaves it at the end. A length of 1000000 is far more than
                // the blocks hold, so the reader goes on until it meets the damage.
                CopyFromHandle(
                    to.File, to.Handle, stored.File,
                    (stored.File->Seek(stored.Handle, 0, SeekFromBeginning), stored.Handle),
                    1000000, nullptr, nullptr, 0);
              }),
              KORVAL_UNCOMPRESS)
        << "section: " << c.what;
    // The failed copy stopped somewhere inside the file, so the skipper needs its own rewind.
    stored.File->Seek(stored.Handle, 0, SeekFromBeginning);
    EXPECT_EQ(EngineErrorCode([&] { SkipFromHandle(stored.File, stored.Handle, 1000000); }),
              KORVAL_UNCOMPRESS)
        << "skip: " << c.what;
    // The whole-file reader opens the copy by name and exclusively, so the setup's handle must be
    // closed before it.
    registry.CloseFile(stored.File, true, stored.Handle);
    EXPECT_EQ(EngineErrorCode([&] {
                CopyFromFile(registry, to.File, to.Handle, true, "Temp\\copy", nullptr, nullptr, 0);
              }),
              KORVAL_UNCOMPRESS)
        << "file: " << c.what;
    // The copy's handle was released: the copy can be opened again.
    EXPECT_FALSE(Contents(registry, "Temp\\copy").empty()) << c.what;
  }
}

TEST(FileCopyTest, ZeroLengthEndsTheBlocks) {
  TFileRegistry registry;
  std::vector<uint8_t> data = Sample(1000);
  std::vector<uint8_t> block;
  CompressBuffer(data.data(), 1000, 6, block);
  std::vector<uint8_t> copy = Header(6);
  AppendLength(copy, static_cast<int32_t>(block.size()));
  copy.insert(copy.end(), block.begin(), block.end());
  AppendLength(copy, 0);
  // If the reader went on past the zero, it would find a length with no bytes behind it and raise
  // an error, so success shows that it stopped.
  AppendLength(copy, 12345);  // never read
  TOpenMemory stored = CreateMemory(registry, "Temp\\copy", copy);
  registry.CloseFile(stored.File, true, stored.Handle);
  TOpenMemory to = CreateMemory(registry, "Temp\\dst");
  ASSERT_EQ(CopyFromFile(registry, to.File, to.Handle, true, "Temp\\copy", nullptr, nullptr, 0), 0);
  EXPECT_EQ(Contents(to.File, to.Handle), data);
}

// A section is as long as its format records: a copy whose blocks or plain
// bytes end before that length is damage, not a shorter section.
TEST(FileCopyTest, SectionsEndingBeforeTheirLengthAreRefused) {
  const std::vector<uint8_t> data = Sample(1000);
  std::vector<uint8_t> block;
  CompressBuffer(data.data(), 1000, 6, block);
  std::vector<uint8_t> compressed = Header(6);
  AppendLength(compressed, static_cast<int32_t>(block.size()));
  compressed.insert(compressed.end(), block.begin(), block.end());
  std::vector<uint8_t> zeroEnded = compressed;
  AppendLength(zeroEnded, 0);
  AppendLength(zeroEnded, 12345);  // never read

  struct Case {
    const char* what;
    std::vector<uint8_t> copy;
  };
  for (const Case& c : {Case{"plain bytes", data}, Case{"blocks ended by the file", compressed},
                        Case{"blocks ended by a zero length", zeroEnded}}) {
    TFileRegistry registry;
    TOpenMemory stored = CreateMemory(registry, "Temp\\copy", c.copy);
    TOpenMemory to = CreateMemory(registry, "Temp\\dst");
    // 1000 is exactly what the copies hold, 1001 is too long by a single byte, and 70000 needs
    // more than one block.
    for (const int64_t length : {int64_t{1000}, int64_t{1001}, int64_t{70000}}) {
      // At 1000 the reader stops as soon as the length is reached, so even the copy with the zero
      // length at its end succeeds: that zero is not read.
      const int32_t expected = length == 1000 ? 0 : KORVAL_UNCOMPRESS;
      stored.File->Seek(stored.Handle, 0, SeekFromBeginning);
      EXPECT_EQ(EngineErrorCode([&] {
                  CopyFromHandle(to.File, to.Handle, stored.File, stored.Handle, length, nullptr,
                                 nullptr, 0);
                }),
                expected)
          << "section of " << length << ": " << c.what;
      stored.File->Seek(stored.Handle, 0, SeekFromBeginning);
      // Skipping must come to the same verdict as copying, although it writes nothing.
      EXPECT_EQ(EngineErrorCode([&] { SkipFromHandle(stored.File, stored.Handle, length); }),
                expected)
          << "skip of " << length << ": " << c.what;
    }
  }
}

// A compression hook whose blocks the readers could not take back is refused
// when writing, rather than producing an unreadable copy; the hooks are the
// ones the copy is given.
bool ExpandingCompress(void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>& out) {
  // One byte more than the largest block the readers accept. The hook reports success, so only the
  // writer's own size check can refuse the block.
  out.assign(CopyReadBufferSize + 1, 0);
  return true;
}

bool EmptyCompress(void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>& out) {
  // An empty block would be stored with length 0, which the readers take for the end of the copy.
  out.clear();
  return true;
}

TEST(FileCopyTest, WriterRefusesBlocksTheReadersCouldNotTake) {
  for (pCompressCallback hook : {ExpandingCompress, EmptyCompress}) {
    TFileRegistry registry;
    TOpenMemory from = CreateMemory(registry, "Temp\\src", Sample(10));
    TOpenMemory to = CreateMemory(registry, "Temp\\dst");
    TEngineHooks hooks;
    hooks.SetCompressCallback(nullptr, hook);
    // The level must be above 0, or the hook would not be called. If the writer ignored the hooks
    // it was given, the built-in zlib would pack the ten bytes and the code would be 0.
    EXPECT_EQ(EngineErrorCode([&] {
                CopyToHandle(from.File, from.Handle, to.File, to.Handle, 6, nullptr, nullptr, 0,
                             &hooks);
              }),
              KORVAL_COMPRESS);
  }
}

}  // namespace
}  // namespace korval
