/*
 * Moves the bytes of one open file into another, either unchanged or as a header followed by
 * separately compressed blocks, and reads both forms back. The public functions at the end pick
 * the hooks, open or create a named file where one is given, lock the file sections, and hand over
 * to one of two loops. WriteCopy reads the source from its start and writes at the target's
 * current position; ReadCopy works the other way round, reading from the source's current position
 * and writing from the target's start. ReadCopy tells the two forms apart by the marker alone.
 * Errors leave as exceptions, so handles and sections are given back by destructors.
 */
#include "engine/storage/file/file_copy.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// Changing this text changes the marker: copies already written would then no longer match and
// would be restored as plain bytes, header included.
constexpr std::string_view CopyMarkerText = "KORVAL_COMP";

// The hooks of the copies when the caller names none: zlib.
TEngineHooks& BuiltInHooks() {
  // Built on the first call and shared by all copies that pass no hooks.
  static TEngineHooks hooks;
  return hooks;
}

// Holds a file's section for the whole copy.
class TFileSectionGuard {
public:
  explicit TFileSectionGuard(TBaseFile* file) : FFile(file) {
    if (FFile != nullptr) FFile->LockFileSection();
  }
  ~TFileSectionGuard() {
    if (FFile != nullptr) FFile->UnlockFileSection();
  }
  // A second guard made by copying would unlock the same section twice.
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

private:
  TBaseFile* FFile;
};

// Releases a handle at the file object itself (not through the registry),
// so that the object stays registered when the copy ends, also by an error.
class THandleRelease {
public:
  THandleRelease(TBaseFile* file, int32_t handle) : FFile(file), FHandle(handle) {}
  // Also runs while an engine error unwinds. FFile is used without a null check, so a release is
  // made only after the open or create has succeeded.
  ~THandleRelease() { FFile->Close(FHandle); }
  THandleRelease(const THandleRelease&) = delete;
  THandleRelease& operator=(const THandleRelease&) = delete;

private:
  TBaseFile* FFile;
  int32_t FHandle;
};

// Thins out the progress calls: Update reports only when the percentage has grown by the step
// since the last report, while Start and Finish report whatever the step. With step 0 each Update
// reports, even if the percentage has not changed.
class TProgress {
public:
  TProgress(void* clientData, TCopyFileCallback callback, uint16_t step, const AnsiString& name)
      : FClientData(clientData), FCallback(callback), FStep(step), FName(name) {}

  void Start() {
    Report(0);
    FLast = 0;
  }
  void Update(int64_t done, int64_t total) {
    // A total of zero leaves nothing to divide by; an empty file gets its reports from Start and
    // Finish alone.
    if (FCallback == nullptr || total <= 0) return;
    // The product is taken in 128 bits because done * 100 could overflow 64 bits. The division
    // rounds down: 65536 of 200000 bytes gives 32.
    int64_t percent =
        static_cast<int64_t>(static_cast<__int128>(std::max<int64_t>(done, 0)) * 100 / total);
    percent = std::min<int64_t>(percent, 100);
    if (percent >= FLast + FStep) {
      Report(static_cast<uint16_t>(percent));
      // The next report is measured from the percentage just reported, not from a multiple of the
      // step: with step 25, a report at 30 makes the next one due at 55.
      FLast = percent;
    }
  }
  void Finish() { Report(100); }

private:
  void Report(uint16_t percent) {
    if (FCallback != nullptr) FCallback(FClientData, FName, percent);
  }

  void* FClientData;
  TCopyFileCallback FCallback;
  int64_t FStep;
  // Only a reference, so the file that owns the name must outlive this object.
  const AnsiString& FName;
  int64_t FLast = 0;
};

// Only a negative result is an error here. A short count goes back to the caller, which decides
// whether it means the end of the data or damage.
int32_t ReadSource(TBaseFile* file, int32_t handle, void* buffer, int32_t count) {
  int32_t read = file->Read(handle, buffer, count);
  if (read < 0) RaiseError(KORVAL_READERR, TErrorNames().Table(file->FileName()));
  return read;
}

// A partial write counts as a failure, so callers can take every return as a complete write.
void WriteTarget(TBaseFile* file, int32_t handle, const void* buffer, int32_t count) {
  if (file->Write(handle, buffer, count) != count)
    RaiseError(KORVAL_WRITEERR, TErrorNames().Table(file->FileName()));
}

[[noreturn]] void RaiseCorruptBlock() { RaiseError(KORVAL_UNCOMPRESS); }

// The writing side of CopyToFile and CopyToHandle; both sections are held.
void WriteCopy(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
               uint8_t compression, TProgress& progress, TEngineHooks& hooks) {
  progress.Start();
  if (compression > 0) {
    uint8_t header[CopyHeaderSize];
    EncodeCopyMarker(header);
    header[16] = compression;
    // The header goes to the target's current position without a seek, which lets CopyToHandle
    // append a copy to a longer stream.
    WriteTarget(toFile, toHandle, header, CopyHeaderSize);
  }
  // The end position serves as the total for the progress; the seek back then makes the copy cover
  // the whole source wherever its handle stood.
  int64_t sourceSize = fromFile->Seek(fromHandle, 0, SeekFromEnd);
  if (sourceSize < 0 || fromFile->Seek(fromHandle, 0, SeekFromBeginning) != 0)
    RaiseError(KORVAL_READERR, TErrorNames().Table(fromFile->FileName()));
  std::vector<uint8_t> source(CopyBlockSize);
  std::vector<uint8_t> packed;
  int64_t done = 0;
  int32_t read = 0;
  do {
    read = ReadSource(fromFile, fromHandle, source.data(), CopyBlockSize);
    // Reached when the source is empty or its size is a multiple of the block size. 131072 bytes
    // give two full reads and then 0, and no empty block is written.
    if (read <= 0) break;
    if (compression > 0) {
      hooks.Compress(source.data(), read, compression, packed);
      // A block the readers would refuse (or take for the end) is never
      // written: the copy could not be read back.
      if (packed.empty() || packed.size() > static_cast<size_t>(CopyReadBufferSize))
        RaiseError(KORVAL_COMPRESS);
      uint8_t length[4];
      EncodeFixed32(length, static_cast<uint32_t>(packed.size()));
      WriteTarget(toFile, toHandle, length, 4);
      WriteTarget(toFile, toHandle, packed.data(), static_cast<int32_t>(packed.size()));
    } else {
      WriteTarget(toFile, toHandle, source.data(), read);
    }
    // Counts source bytes, not stored ones, to match sourceSize.
    done += read;
    progress.Update(done, sourceSize);
  } while (read == CopyBlockSize);
  progress.Finish();
}

// WholeFile reads until the copy itself ends and has no length to check against; Section stops at
// totalBytes and treats an earlier end as damage.
enum class TReadMode { WholeFile, Section };

// The reading side of CopyFromFile, CopyFromHandle and SkipFromHandle, from
// the source's current position. toFile nullptr skips. The sections are
// held by the caller. fileSize (whole files) is the size of the copy.
void ReadCopy(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
              TReadMode mode, int64_t totalBytes, int64_t fileSize, TProgress* progress,
              TEngineHooks& hooks) {
  const bool section = mode == TReadMode::Section;
  if (progress != nullptr) progress->Start();
  if (toFile != nullptr && toFile->Seek(toHandle, 0, SeekFromBeginning) != 0)
    RaiseError(KORVAL_WRITEERR, TErrorNames().Table(toFile->FileName()));

  // The marker test below consumes up to 16 bytes, so a plain copy must return to this position. A
  // section may start in the middle of a stream, so position 0 would not do.
  int64_t start = fromFile->Seek(fromHandle, 0, SeekFromCurrent);
  if (start < 0) RaiseError(KORVAL_READERR, TErrorNames().Table(fromFile->FileName()));
  uint8_t marker[16];
  uint8_t expected[16];
  EncodeCopyMarker(expected);
  bool compressed =
      ReadSource(fromFile, fromHandle, marker, 16) == 16 && std::memcmp(marker, expected, 16) == 0;
  if (compressed) {
    uint8_t level = 0;
    // The level is read only to step over it; decompression does not use it.
    ReadSource(fromFile, fromHandle, &level, 1);
  } else if (fromFile->Seek(fromHandle, start, SeekFromBeginning) != start) {
    RaiseError(KORVAL_READERR, TErrorNames().Table(fromFile->FileName()));
  }

  int64_t done = 0;      // data bytes produced
  int64_t consumed = 0;  // bytes read from the copy after its header
  // A section measures data bytes against its recorded length. A whole file measures stored bytes,
  // since its decompressed size is not known beforehand, and leaves out the header because
  // consumed starts after it.
  auto report = [&]() {
    if (progress == nullptr) return;
    if (section)
      progress->Update(done, totalBytes);
    else
      progress->Update(consumed, compressed ? fileSize - CopyHeaderSize : fileSize);
  };

  if (compressed) {
    std::vector<uint8_t> block(CopyReadBufferSize);
    std::vector<uint8_t> data;
    // A section of 0 bytes reads no block, but its header has been passed by now, which matches
    // what WriteCopy stores for an empty source.
    while (!section || done < totalBytes) {
      uint8_t lengthBytes[4];
      int32_t got = ReadSource(fromFile, fromHandle, lengthBytes, 4);
      if (got == 0) break;               // the end of the file ends the blocks
      if (got < 4) RaiseCorruptBlock();  // a length cut off by the end
      // Read as signed, so a stored value with its top bit set turns negative and is refused
      // below.
      int32_t length = static_cast<int32_t>(DecodeFixed32(lengthBytes));
      consumed += 4;
      if (length == 0) break;
      // Must come before the read, as block holds exactly CopyReadBufferSize bytes.
      if (length < 0 || length > CopyReadBufferSize) RaiseCorruptBlock();
      if (ReadSource(fromFile, fromHandle, block.data(), length) != length) RaiseCorruptBlock();
      consumed += length;
      hooks.Decompress(block.data(), length, data, CopyBlockSize);
      if (data.size() > static_cast<size_t>(CopyBlockSize)) RaiseCorruptBlock();
      int64_t count = static_cast<int64_t>(data.size());
      // A section never yields more than the length its format records.
      if (section) count = std::min(count, totalBytes - done);
      if (toFile != nullptr && count > 0)
        WriteTarget(toFile, toHandle, data.data(), static_cast<int32_t>(count));
      done += count;
      report();
    }
  } else {
    std::vector<uint8_t> buffer(CopyBlockSize);
    while (!section || done < totalBytes) {
      int32_t want = CopyBlockSize;
      // Never asks for more than the section has left, so the bytes after it stay unread for the
      // next reader.
      if (section) want = static_cast<int32_t>(std::min<int64_t>(totalBytes - done, CopyBlockSize));
      int32_t got = ReadSource(fromFile, fromHandle, buffer.data(), want);
      if (got > 0 && toFile != nullptr) WriteTarget(toFile, toHandle, buffer.data(), got);
      done += got;
      consumed += got;
      report();
      // A whole file ends at the first short read, a section only at a read of nothing. A whole
      // file of 131072 bytes therefore takes a third, empty read, which reports progress once
      // more.
      if (section ? got == 0 : got < want) break;
    }
  }
  // A section whose copy ends before its recorded length is damaged: the
  // missing bytes are never passed over as a shorter section.
  if (section && done < totalBytes) RaiseCorruptBlock();
  // The target is the copy: nothing of its former contents stays behind.
  if (toFile != nullptr) WriteTarget(toFile, toHandle, nullptr, 0);
  if (progress != nullptr) progress->Finish();
}

}  // namespace

void EncodeCopyMarker(uint8_t* dest) noexcept {
  // dest must have room for 16 bytes.
  EncodeMD5Digest(MD5DigestString(CopyMarkerText), dest);
}

int32_t CopyToFile(TFileRegistry& registry, TBaseFile* fromFile, int32_t fromHandle,
                   bool toIsMemory, std::string_view toName, uint8_t compression, void* clientData,
                   TCopyFileCallback copyFileCallback, uint16_t progressPercent,
                   TEngineHooks* hooks) {
  TEngineHooks& codec = hooks != nullptr ? *hooks : BuiltInHooks();
  const TFileOpenResult created = registry.CreateFile(toName, {.InMemory = toIsMemory});
  if (!created.Opened()) return created.Handle;
  TBaseFile* toFile = created.File;
  const int32_t toHandle = created.Handle;
  // Declared before the guards, so it is destroyed after them: both sections are unlocked before
  // the handle is closed.
  THandleRelease release(toFile, toHandle);
  TFileSectionGuard fromGuard(fromFile);
  TFileSectionGuard toGuard(toFile);
  TProgress progress(clientData, copyFileCallback, progressPercent, fromFile->FileName());
  WriteCopy(fromFile, fromHandle, toFile, toHandle, compression, progress, codec);
  return 0;
}

int32_t CopyFromFile(TFileRegistry& registry, TBaseFile* toFile, int32_t toHandle,
                     bool fromIsMemory, std::string_view fromName, void* clientData,
                     TCopyFileCallback copyFileCallback, uint16_t progressPercent,
                     TEngineHooks* hooks) {
  TEngineHooks& codec = hooks != nullptr ? *hooks : BuiltInHooks();
  const TFileOpenResult opened =
      registry.OpenFile(fromName, {.InMemory = fromIsMemory, .ReadOnly = true, .Exclusive = true});
  if (!opened.Opened()) return opened.Handle;
  TBaseFile* fromFile = opened.File;
  const int32_t fromHandle = opened.Handle;
  THandleRelease release(fromFile, fromHandle);
  TFileSectionGuard toGuard(toFile);
  TFileSectionGuard fromGuard(fromFile);
  // This is the stored size, compressed or not, and serves only the progress. ReadCopy starts at
  // the current position, hence the seek back to 0.
  int64_t size = fromFile->Seek(fromHandle, 0, SeekFromEnd);
  if (size < 0 || fromFile->Seek(fromHandle, 0, SeekFromBeginning) != 0)
    RaiseError(KORVAL_READERR, TErrorNames().Table(fromFile->FileName()));
  TProgress progress(clientData, copyFileCallback, progressPercent, toFile->FileName());
  ReadCopy(fromFile, fromHandle, toFile, toHandle, TReadMode::WholeFile, 0, size, &progress, codec);
  return 0;
}

int32_t CopyToHandle(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                     uint8_t compression, void* clientData, TCopyFileCallback copyFileCallback,
                     uint16_t progressPercent, TEngineHooks* hooks) {
  TEngineHooks& codec = hooks != nullptr ? *hooks : BuiltInHooks();
  TFileSectionGuard fromGuard(fromFile);
  TFileSectionGuard toGuard(toFile);
  TProgress progress(clientData, copyFileCallback, progressPercent, fromFile->FileName());
  WriteCopy(fromFile, fromHandle, toFile, toHandle, compression, progress, codec);
  return 0;
}

int32_t CopyFromHandle(TBaseFile* toFile, int32_t toHandle, TBaseFile* fromFile, int32_t fromHandle,
                       int64_t totalBytes, void* clientData, TCopyFileCallback copyFileCallback,
                       uint16_t progressPercent, TEngineHooks* hooks) {
  TEngineHooks& codec = hooks != nullptr ? *hooks : BuiltInHooks();
  TFileSectionGuard toGuard(toFile);
  TFileSectionGuard fromGuard(fromFile);
  TProgress progress(clientData, copyFileCallback, progressPercent, toFile->FileName());
  ReadCopy(fromFile, fromHandle, toFile, toHandle, TReadMode::Section, totalBytes, 0, &progress,
           codec);
  return 0;
}

int32_t SkipFromHandle(TBaseFile* fromFile, int32_t fromHandle, int64_t totalBytes,
                       TEngineHooks* hooks) {
  TEngineHooks& codec = hooks != nullptr ? *hooks : BuiltInHooks();
  TFileSectionGuard fromGuard(fromFile);
  // Without a target the blocks are still read and decompressed, so damage is found and the source
  // ends up just behind the section.
  ReadCopy(fromFile, fromHandle, nullptr, 0, TReadMode::Section, totalBytes, 0, nullptr, codec);
  return 0;
}

}  // namespace korval
