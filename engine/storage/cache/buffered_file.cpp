#include "engine/storage/cache/buffered_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_last_error.h"

namespace korval {

namespace {

// Holds a file's section for one seek and the transfer that follows it.
class TFileSectionGuard {
public:
  explicit TFileSectionGuard(TEngineFile& file) : FFile(file) { FFile.LockFile(); }
  ~TFileSectionGuard() { FFile.UnlockFile(); }
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

private:
  TEngineFile& FFile;
};

// May be replaced or dropped. A queued block is dirty; the flag is tested too
// so that a block the write list still points at is never freed, whoever
// cleaned it.
bool IsFree(const TBuffer& b) noexcept {
  return !b.IsDirty() && b.UseCount() == 0 && !b.WriteFlag();
}

// The blocks from `first` of `list` whose numbers follow each other, at most
// `maxRun`: what one write covers.
size_t RunLength(const std::vector<TBuffer*>& list, size_t first, size_t maxRun) noexcept {
  size_t count = 1;
  while (first + count < list.size() && count < maxRun &&
         list[first + count]->Number() == list[first + count - 1]->Number() + 1)
    ++count;
  return count;
}

// Blocks in number order. A transaction's appended blocks are queued, and
// leave the least recently used end, in that order already: one pass finds
// it so, where a sort would compare its way through them all.
template <typename TBlock>
void SortByNumber(std::vector<TBlock*>& blocks) {
  const auto before = [](const TBuffer* a, const TBuffer* b) { return a->Number() < b->Number(); };
  if (!std::is_sorted(blocks.begin(), blocks.end(), before))
    std::sort(blocks.begin(), blocks.end(), before);
}

}  // namespace

int32_t ComputeMaxBuffers(int32_t bufferSize, int32_t maxSize, int32_t maxCount) noexcept {
  int64_t n = bufferSize > 0 ? int64_t{maxSize} / (int64_t{bufferSize} + BufferObjectOverhead)
                             : int64_t{maxCount};
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(n, maxCount), 1));
}

TBufferedFile::TBufferedFile(TCacheTable* table, TFileRegistry* registry, TEngineHooks* hooks)
    : TEngineFile(registry, hooks), FDataTable(table) {}

TBufferedFile::~TBufferedFile() {
  // Blocks go first: the base destructor closes the file. Blocks still held
  // go now too, while they can give back their image bytes.
  FreeBuffers();
  FDroppedBuffers.clear();
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  if (!IsOpen()) return;
  FreeBuffers();
  // A long scan's read window lives as long as the file is open, not as
  // long as the table object: tables stay listed after they close.
  FReadBuffer.Release();
  TEngineFile::CloseFile();
}

void TBufferedFile::BuffersCorrupt() const {
  RaiseError(static_cast<uint16_t>(CorruptionErrorCode()),
             TErrorNames().Table(TableName()).Database(ProperDataDirectoryName()));
}

int32_t TBufferedFile::GetReadAheadCount(TCacheCursor*, uint8_t) { return 1; }

void TBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FCapacity = GetMaxBuffers();
  SetRecentFronts(FCapacity);
  SetImageRoom();
  FReadAheadBuffers = GetMaxReadAheadBuffers();
  // The index of blocks grows with the blocks cached, never ahead of them:
  // sized for the capacity, a large cache's index (a megabyte of slots for
  // 64 MB of records) was allocated and cleared at every open of a table
  // and of every result table, most of which cache a few blocks. Once grown
  // to the capacity it keeps that room.
  FBuffers.KeepRoom(static_cast<size_t>(std::max(FCapacity, 0)));
}

void TBufferedFile::ClearHeader() {
  FreeBuffers();
  TruncateAt(HeaderSize());
}

// ---------------------------------------------------------------------------
// File transfers

int32_t TBufferedFile::ReadAt(int64_t position, void* buffer, int32_t numBytes, bool acceptShort) {
  // One positioned read: the base file holds its section for the seek and
  // the bytes (disk and memory files alike).
  const int32_t got = TEngineFile::ReadAt(position, buffer, numBytes, acceptShort);
  // A whole header read: the bytes the next header write overwrites.
  if (position == 0 && got >= GetHeaderWriteSize() && KeepsFileImages())
    KeepHeaderImage(static_cast<const uint8_t*>(buffer));
  return got;
}

int32_t TBufferedFile::ReadHeadAt(void* buffer, int32_t numBytes) {
  const int32_t got = TEngineFile::ReadHead(buffer, numBytes, false);
  if (got >= GetHeaderWriteSize() && KeepsFileImages())
    KeepHeaderImage(static_cast<const uint8_t*>(buffer));
  return got;
}

int32_t TBufferedFile::ReadBlocksAt(int64_t position, void* buffer, int32_t numBytes,
                                    bool acceptShort) {
  // A file the cache can hold whole misses each block about once: a read
  // costs less than mapping it. Blocks lie past the header, so ReadAt's
  // keeping of header images has nothing to do for them. A viewed read
  // moves no handle position: the base file takes its section for it.
  if (FDataTable->InTransaction() || IOBlocksUsed() <= FCapacity)
    return ReadAt(position, buffer, numBytes, acceptShort);
  return ReadViewedAt(position, buffer, numBytes, acceptShort);
}

void TBufferedFile::EndStagingUnder(int64_t position, int32_t numBytes) noexcept {
  if (FStagedNext > FStagedLast) return;
  // Staged blocks this write (or a cut here) reaches are the file's no more.
  const int64_t stagedEnd = HeaderSize() + int64_t{FStagedLast} * FStagedBlockSize;
  const int64_t stagedStart = HeaderSize() + int64_t{FStagedNext - 1} * FStagedBlockSize;
  if (position < stagedEnd && (numBytes == 0 || position + numBytes > stagedStart)) EndStaging();
}

void TBufferedFile::WriteAt(int64_t position, const void* buffer, int32_t numBytes) {
  JournaledWrite(position, buffer, numBytes, true);
}

void TBufferedFile::WriteRunAt(int64_t position, const void* buffer, int32_t numBytes) {
  JournaledWrite(position, buffer, numBytes, false);
}

void TBufferedFile::JournaledWrite(int64_t position, const void* buffer, int32_t numBytes,
                                   bool forgetImages) {
  EndStagingUnder(position, numBytes);
  if (!InMemory() && !Temporary()) {
    TRollbackJournal* journal = FDataTable->Journal();
    if (journal != nullptr && journal->Active()) journal->BeforeWrite(*this, position, numBytes);
    // Whatever this write covers no longer holds the bytes kept for it,
    // whether or not it succeeds. A queued run (WriteRunAt) comes without
    // `forgetImages`: WriteRun clears its blocks' images before the write
    // and keeps the new ones after it.
    if (forgetImages) ForgetFileImages(position, numBytes);
  }
  WriteThrough(position, buffer, numBytes);
}

void TBufferedFile::WriteSpan(int64_t position, const uint8_t* buffer, int32_t numBytes,
                              std::span<const TByteRange> changed) {
  // The bytes between the changed parts are the file's own (read under the
  // same write lock): only the changed parts have old bytes to save.
  EndStagingUnder(position, numBytes);
  TRollbackJournal* journal = Temporary() ? nullptr : FDataTable->Journal();
  const bool journaled = journal != nullptr && journal->Active();
  for (const TByteRange& part : changed)
    if (journaled) journal->Save(*this, part.Position, part.Count);
  if (journaled) journal->Write();
  WriteThrough(position, buffer, numBytes);
}

void TBufferedFile::WriteThrough(int64_t position, const void* buffer, int32_t numBytes) {
  // A disk file writes through positioned system calls, the base file
  // holding its section for them; a memory file has none to save and goes
  // through Write as it always has, the seek and the bytes in one section.
  if (InMemory()) {
    TFileSectionGuard section(*this);
    Seek(position, SeekFromBeginning);
    Write(buffer, numBytes);
  } else {
    TEngineFile::WriteAt(position, buffer, numBytes);
  }
  if (FWriteBack.Wrote(numBytes)) StartWriteBack();
  if (position == 0 && numBytes >= GetHeaderWriteSize() && KeepsFileImages())
    KeepHeaderImage(static_cast<const uint8_t*>(buffer));
  FDataTable->SetWrittenTo();
}

void TBufferedFile::TruncateAt(int64_t position) {
  WriteAt(position, nullptr, 0);
  FlushIfForced();
}

void TBufferedFile::FlushIfForced() {
  if (Settings().ForceBufferFlush) Flush();
}

// ---------------------------------------------------------------------------
// File images

bool TBufferedFile::KeepsFileImages() const {
  return !InMemory() && !Temporary() && FDataTable->Journal() != nullptr;
}

int64_t TBufferedFile::JournaledLength() const noexcept {
  const TRollbackJournal* journal = FDataTable->Journal();
  return journal != nullptr ? journal->SavedLength(*this) : -1;
}

void TBufferedFile::KeepFileImage(TBuffer& buffer, const uint8_t* bytes, int32_t size,
                                  TImageKind kind) {
  std::vector<uint8_t>& image = buffer.FFileImage;
  const size_t had = image.capacity();
  const auto wanted = static_cast<size_t>(std::max(size, 0));
  if (!ImageFits(had, wanted, kind)) {
    DropFileImage(buffer);
    return;
  }
  // A block keeps its image's room from one number to the next: an image
  // of the same size is copied over the last one.
  if (image.size() == wanted && wanted > 0)
    std::memcpy(image.data(), bytes, wanted);
  else
    image.assign(bytes, bytes + wanted);
  CountImageBytes(had, image.capacity());
  buffer.FImageNumber = buffer.FNumber;
}

void TBufferedFile::MarkStayingBlocks() noexcept {
  const size_t limit = static_cast<size_t>(std::max(GetMaxBuffers(), 0)) +
                       static_cast<size_t>(std::max(GetResidentBuffers(), 0));
  FAllStay = FBuffers.Size() <= limit;
  if (FAllStay || !KeepsFileImages()) return;
  ++FStayMark;
  size_t n = 0;
  for (TBuffer* b = FFirstBuffer; b != nullptr && n < limit; b = b->FNextBuffer, ++n)
    b->FStayMark = FStayMark;
}

void TBufferedFile::KeepHeaderImage(const uint8_t* bytes) {
  FHeaderImage.assign(bytes, bytes + GetHeaderWriteSize());
  FHasHeaderImage = true;
}

void TBufferedFile::ForgetFileImages() noexcept {
  EndStaging();
  FHasHeaderImage = false;
  FBuffers.ForEach([this](int32_t, TBuffer& b) { DropFileImage(b); });
}

void TBufferedFile::DropFileImage(TBuffer& b) noexcept {
  b.FImageNumber = 0;
  // A forgotten image's allocation goes too, so that the images' room
  // counts only what can be used again.
  if (b.FFileImage.capacity() == 0) return;
  CountImageBytes(b.FFileImage.capacity(), 0);
  std::vector<uint8_t>().swap(b.FFileImage);
}

void TBufferedFile::JournalHeader(TRollbackJournal& journal) {
  const int64_t size = GetHeaderWriteSize();
  const bool kept = FHasHeaderImage && static_cast<int64_t>(FHeaderImage.size()) == size;
  journal.Save(*this, 0, size, kept ? FHeaderImage.data() : nullptr);
}

void TBufferedFile::ForgetFileImages(int64_t position, int64_t count) {
  if (count == 0 || position < GetHeaderWriteSize()) FHasHeaderImage = false;
  const int64_t blockSize = IOBlockSize();
  if (blockSize <= 0) return ForgetFileImages();
  const int64_t header = HeaderSize();
  // Blocks whose bytes [start, start + blockSize) meet the range; a cut
  // (count 0) meets every block that reaches past `position`.
  if (count == 0) {
    FBuffers.ForEach([&](int32_t number, TBuffer& b) {
      if (header + number * blockSize > position) DropFileImage(b);
    });
    return;
  }
  const int64_t end = position + count;
  if (end <= header) return;
  const int64_t first = std::max<int64_t>((position - header) / blockSize + 1, 1);
  const int64_t last = (end - 1 - header) / blockSize + 1;
  for (int64_t n = first; n <= last && n <= INT32_MAX; ++n)
    if (TBuffer* b = FindCachedBuffer(static_cast<int32_t>(n))) DropFileImage(*b);
}

// ---------------------------------------------------------------------------
// Lists

bool TBufferedFile::FlushesToMakeRoom() const {
  return Exclusive() && !FDataTable->InTransaction();
}

bool TBufferedFile::FlushEarly() {
  // Writes ahead of the table's flush are journaled like the flush itself;
  // when the journal cannot be had, the cache grows instead.
  return FDataTable->HoldJournalForEarlyWrite() && FlushBuffers();
}

TBuffer* TBufferedFile::FindMRUBuffer(int32_t number) const noexcept {
  int32_t left = MRUBuffers();
  for (TBuffer* b = FFirstBuffer; b != nullptr && left > 0; b = b->FNextBuffer, --left)
    if (b->Number() == number) return b;
  return nullptr;
}

TBuffer* TBufferedFile::FindCachedBuffer(int32_t number) const noexcept {
  return FBuffers.Find(number);
}

bool TBufferedFile::CachedBelow(int32_t number) const noexcept {
  return FBuffers.Any([&](int32_t n) { return n < number; });
}

bool TBufferedFile::CachedAbove(int32_t number) const noexcept {
  return FBuffers.Any([&](int32_t n) { return n > number; });
}

int64_t TBufferedFile::CachedBytes() const noexcept {
  int64_t total = 0;
  FBuffers.ForEach([&](int32_t, const TBuffer& b) {
    total += static_cast<int64_t>(b.FRoom + b.FFileImage.size());
  });
  return total;
}

void TBufferedFile::AddToFront(TBuffer* buffer) noexcept {
  // 0 stays the mark of a block to move at its next use.
  if (++FFrontPlacements == 0) FFrontPlacements = 1;
  buffer->FFrontStamp = FFrontPlacements;
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  if (FLastBuffer == nullptr) FLastBuffer = buffer;
}

void TBufferedFile::Unlink(TBuffer* buffer) noexcept {
  // The blocks behind the hand stay behind it.
  if (buffer == FResidentHand) FResidentHand = buffer->FNextBuffer;
  TBuffer*& first = buffer->FParked ? FFirstParked : FFirstBuffer;
  TBuffer*& last = buffer->FParked ? FLastParked : FLastBuffer;
  if (buffer->FPrevBuffer != nullptr)
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  else
    first = buffer->FNextBuffer;
  if (buffer->FNextBuffer != nullptr)
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  else
    last = buffer->FPrevBuffer;
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = nullptr;
  buffer->FParked = false;
}

void TBufferedFile::Park(TBuffer* buffer) noexcept {
  Unlink(buffer);
  // Its next use moves it, whatever its place when it was put first.
  buffer->FFrontStamp = 0;
  buffer->FParked = true;
  buffer->FNextBuffer = FFirstParked;
  if (FFirstParked != nullptr) FFirstParked->FPrevBuffer = buffer;
  FFirstParked = buffer;
  if (FLastParked == nullptr) FLastParked = buffer;
}

void TBufferedFile::LinkAtBack(TBuffer* buffer) noexcept {
  buffer->FNextBuffer = nullptr;
  buffer->FPrevBuffer = FLastBuffer;
  if (FLastBuffer != nullptr)
    FLastBuffer->FNextBuffer = buffer;
  else
    FFirstBuffer = buffer;
  FLastBuffer = buffer;
  // Only free resident blocks may lie behind the hand.
  FResidentHand = nullptr;
}

void TBufferedFile::UnparkAll() noexcept {
  if (FFirstParked == nullptr) return;
  for (TBuffer* b = FFirstParked; b != nullptr; b = b->FNextBuffer) b->FParked = false;
  FFirstParked->FPrevBuffer = FLastBuffer;
  if (FLastBuffer != nullptr)
    FLastBuffer->FNextBuffer = FFirstParked;
  else
    FFirstBuffer = FFirstParked;
  FLastBuffer = FLastParked;
  FFirstParked = nullptr;
  FLastParked = nullptr;
  FResidentHand = nullptr;
}

void TBufferedFile::MoveToFront(TBuffer* buffer) noexcept {
  if (buffer == FFirstBuffer) return;
  Unlink(buffer);
  AddToFront(buffer);
}

// The least recently used block that nobody holds or changed. Blocks the
// file keeps resident are passed over while the cache holds fewer than its
// limit and their room; when only they are free, none is found and the
// cache grows.
//
// The free resident blocks at the list's end, up to the first block that
// is not one, lie behind the hand, where the next searches start: a search
// passes each resident block once per use rather than once per miss. The
// list's order stays the order of use.
//
// Changed blocks passed are parked: until a flush or a spill cleans them,
// no search passes them again. Held blocks stay (a caller holds a few).
TBuffer* TBufferedFile::FindFreeBuffer() noexcept {
  const bool spareResident =
      GetResidentBuffers() > 0 && !FDataTable->InTransaction() &&
      FBuffers.Size() < static_cast<size_t>(GetMaxBuffers()) + size_t(GetResidentBuffers());
  if (!spareResident) {
    for (TBuffer* b = FLastBuffer; b != nullptr;) {
      TBuffer* const prev = b->FPrevBuffer;
      if (IsFree(*b)) return b;
      if (b->IsDirty() || b->WriteFlag()) Park(b);
      b = prev;
    }
    return nullptr;
  }
  // Every block passed so far is free and resident.
  bool behindHand = true;
  for (TBuffer *b = FResidentHand != nullptr ? FResidentHand->FPrevBuffer : FLastBuffer,
               *prev = nullptr;
       b != nullptr; b = prev) {
    prev = b->FPrevBuffer;
    if (!IsFree(*b)) {
      if (b->IsDirty() || b->WriteFlag())
        Park(b);
      else
        behindHand = false;
    } else if (!KeepsResident(*b)) {
      return b;
    } else if (behindHand) {
      FResidentHand = b;
      // Its next use takes it out from behind the hand.
      b->FFrontStamp = 0;
    }
  }
  return nullptr;
}

void TBufferedFile::PrefetchVictim() const noexcept {
  // The search for a victim starts in front of the resident blocks it
  // passed over before.
  const TBuffer* b = FResidentHand != nullptr ? FResidentHand->FPrevBuffer : FLastBuffer;
  if (b == nullptr || FBuffers.Size() < static_cast<size_t>(FCapacity)) return;
  // The links that the move to the front rewrites lie apart from the state
  // the search reads.
  __builtin_prefetch(&b->FNextBuffer);
  __builtin_prefetch(b->Buffer());
  FBuffers.Prefetch(b->Number());
}

TBuffer* TBufferedFile::Insert(std::unique_ptr<TBuffer> buffer) {
  TBuffer* b = buffer.get();
  if (!FBuffers.Insert(b->Number(), buffer)) BuffersCorrupt();
  ++FStagingChanges;
  AddToFront(b);
  return b;
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(TBuffer* buffer) {
  std::unique_ptr<TBuffer> owned = FBuffers.Remove(buffer->Number(), buffer);
  if (owned == nullptr) BuffersCorrupt();
  ++FStagingChanges;
  Unlink(buffer);
  return owned;
}

TBuffer* TBufferedFile::AllocateBuffer(uint8_t definitionPos, int32_t number,
                                       const uint8_t* bytes) {
  if (FBuffers.Size() < static_cast<size_t>(FCapacity))
    return NewBuffer(definitionPos, number, bytes);
  return ReplaceBuffer(definitionPos, number, bytes);
}

void TBufferedFile::InitializeBuffer(TBuffer& b, uint8_t definitionPos,
                                     const uint8_t* bytes) noexcept {
  if (bytes != nullptr)
    b.InitializeWith(bytes);
  else
    b.Initialize(definitionPos);
}

TBuffer* TBufferedFile::NewBuffer(uint8_t definitionPos, int32_t number, const uint8_t* bytes) {
  std::unique_ptr<TBuffer> b;
  if (!FSpareBuffers.empty()) {
    b = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
  } else {
    b = CreateBuffer();
  }
  InitializeBuffer(*b, definitionPos, bytes);
  b->SetNumber(number);
  return Insert(std::move(b));
}

TBuffer* TBufferedFile::ReplaceBuffer(uint8_t definitionPos, int32_t number,
                                      const uint8_t* bytes) {
  TBuffer* victim = nullptr;
  if (FBufferAll) {
    // Kept whole: the cache only grows.
  } else if (FlushesToMakeRoom()) {
    victim = FindFreeBuffer();
    if (victim == nullptr && FlushEarly()) victim = FindFreeBuffer();
  } else if (FBuffers.Size() > FWriteBuffers.size() + static_cast<size_t>(FReadAheadBuffers)) {
    // Shared files (and every file in a transaction) keep at least the
    // queued blocks and one read-ahead window, and never write early.
    victim = FindFreeBuffer();
  }
  if (victim == nullptr && SpillsToMakeRoom() &&
      FBuffers.Size() >= static_cast<size_t>(SpillLimit()) && !BorrowTransactionMargin()) {
    SpillBuffers();
    victim = FindFreeBuffer();
  }
  if (victim == nullptr) {
    FCapacity += BufferExpand();
    // A cache grown in a transaction (its blocks past the limit are the
    // transaction's changes) keeps its front as large as its size allows.
    SetRecentFronts(FCapacity);
    return NewBuffer(definitionPos, number, bytes);
  }
  // The victim is listed again under `number`: no allocation.
  if (!FBuffers.Renumber(victim, victim->Number(), number)) BuffersCorrupt();
  ++FStagingChanges;
  InitializeBuffer(*victim, definitionPos, bytes);
  victim->SetNumber(number);
  MoveToFront(victim);
  return victim;
}

bool TBufferedFile::DropFreeBuffers(size_t limit) {
  // One walk from the least recently used end. The blocks dropped are kept
  // as spares up to SpareBufferBytes: a cache that grew in one transaction
  // (a block per changed record) grows as much in the next, and a spare
  // costs no allocation of the block, its bytes and its file image, nor
  // their release now.
  const int32_t size = BufferSize();
  const size_t perBlock =
      2 * static_cast<size_t>(std::max(size, 0)) + static_cast<size_t>(BufferObjectOverhead);
  const size_t spares = static_cast<size_t>(SpareBufferBytes) / perBlock;
  const auto keep = [&](std::unique_ptr<TBuffer> dropped) noexcept {
    if (FSpareBuffers.size() >= spares || dropped->Size() != size) return;
    try {
      FSpareBuffers.push_back(std::move(dropped));
    } catch (...) {
      // Without room for another spare the block goes.
    }
  };
  // The blocks that go, marked: the free ones from that end, until the
  // limit.
  const size_t cached = FBuffers.Size();
  size_t leaving = 0;
  for (TBuffer* b = FLastBuffer; b != nullptr && cached - leaving > limit; b = b->FPrevBuffer) {
    if (IsFree(*b)) {
      b->FLeaving = true;
      ++leaving;
    }
  }
  if (leaving == 0) return cached <= limit;
  // Most of the cache (a transaction's changed blocks after its commit):
  // taken out of the index in one pass over its slots, when a removal
  // each (a probe and a shift, several times a slot's visit) would cost
  // more.
  if (leaving * 2 >= cached && leaving * 32 >= FBuffers.SlotCount()) {
    try {
      FBuffers.RemoveMany([](const TBuffer& b) noexcept { return b.FLeaving; },
                          [&](std::unique_ptr<TBuffer> b) noexcept {
                            b->FLeaving = false;
                            Unlink(b.get());
                            keep(std::move(b));
                          });
      ++FStagingChanges;
      return FBuffers.Size() <= limit;
    } catch (...) {
      // No room to list the others again: nothing changed; one at a time.
    }
  }
  TBuffer* b = FLastBuffer;
  try {
    while (b != nullptr && leaving > 0) {
      TBuffer* prev = b->FPrevBuffer;
      if (b->FLeaving) {
        b->FLeaving = false;
        --leaving;
        keep(Remove(b));
      }
      b = prev;
    }
  } catch (...) {
    // A mark left behind would drop its block at the next call, free or not.
    for (b = FLastBuffer; b != nullptr; b = b->FPrevBuffer) b->FLeaving = false;
    throw;
  }
  return FBuffers.Size() <= limit;
}

// ---------------------------------------------------------------------------
// Spill

bool TBufferedFile::SpillsToMakeRoom() const {
  return FDataTable->InTransaction() && !InMemory() && !FBufferAll && IsOpen();
}

int64_t TBufferedFile::TransactionMargin() const {
  return std::max<int64_t>(int64_t{std::max(Settings().TransactionCacheMargin, 0)} + FMarginShift,
                           0);
}

int32_t TBufferedFile::SpillLimit() const {
  const int64_t perBlock = int64_t{std::max(IOBlockSize(), 0)} + BufferObjectOverhead;
  const int64_t margin = TransactionMargin() / perBlock;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{GetMaxBuffers()} + margin, INT32_MAX));
}

bool TBufferedFile::BorrowTransactionMargin() {
  if (!BorrowsTransactionMargin()) return false;
  const int64_t perBlock = int64_t{std::max(IOBlockSize(), 0)} + BufferObjectOverhead;
  const int64_t want = static_cast<int64_t>(std::max<size_t>(FBuffers.Size() / 4, 1)) * perBlock;
  FMarginShift += std::max<int64_t>(FDataTable->LendTransactionMargin(want), 0);
  return FBuffers.Size() < static_cast<size_t>(SpillLimit());
}

int64_t TBufferedFile::GiveUpTransactionMargin(int64_t bytes) {
  if (!SpillsToMakeRoom() || bytes <= 0) return 0;
  const int64_t perBlock = int64_t{std::max(IOBlockSize(), 0)} + BufferObjectOverhead;
  const int64_t kept = int64_t{std::max(Settings().TransactionCacheMargin, 0)} / 4;
  const int64_t blocks = std::min(bytes, TransactionMargin() - kept) / perBlock;
  if (blocks <= 0) return 0;
  FMarginShift -= blocks * perBlock;
  // Changed blocks leave through the spill file, a quarter of the cache at a
  // time; held ones stay, and the next miss spills again.
  const auto limit = static_cast<size_t>(SpillLimit());
  while (!DropFreeBuffers(limit)) {
    const int32_t spilled = FSpill.Count();
    SpillBuffers();
    if (FSpill.Count() == spilled) break;
  }
  FCapacity = std::min(FCapacity, std::max(static_cast<int32_t>(limit), 1));
  SetRecentFronts(FCapacity);
  return blocks * perBlock;
}

void TBufferedFile::RaiseSpillError(int32_t errorCode) const {
  OSError(GetLastOSError());
  RaiseFileError(errorCode);
}

void TBufferedFile::SpillBuffers() {
  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0) BuffersCorrupt();
  // A quarter of the cache at a time, from the least recently used end: a
  // transaction's appended records leave in long runs, one write each, and
  // the pages near a tree's root, used again and again, stay.
  const size_t want = std::max<size_t>(FBuffers.Size() / 4, 1);
  std::vector<TBuffer*> victims;
  const auto pick = [&](TBuffer* from) {
    for (TBuffer* b = from; b != nullptr && victims.size() < want; b = b->FPrevBuffer)
      if (b->UseCount() == 0 && (b->IsDirty() || b->FWriteFlag)) victims.push_back(b);
  };
  // The parked blocks are the changes used least lately.
  pick(FLastParked);
  const size_t parked = victims.size();
  pick(FLastBuffer);
  // The parked ones go back to the MRU list's tail, where searches find
  // them once they are clean, the least recently used last. Whatever
  // leaves them changed, a search parks them again.
  for (size_t i = parked; i-- > 0;) {
    Unlink(victims[i]);
    LinkAtBack(victims[i]);
  }
  if (victims.empty()) return;
  SortByNumber(victims);
  // Spilled blocks are clean and leave the write queue, whatever happens
  // after them. Every other entry of the queue is flagged. The spilled ones
  // are the least recently used changes, which in a transaction that
  // appends lead the queue: when the clean entries at its front are as many
  // as the victims cleaned, they are all of them, and the rest of the queue
  // (a block object to look at per entry) is not searched.
  struct TSpillEnd {
    std::vector<TBuffer*>& Queue;
    const std::vector<TBuffer*>& Victims;
    ~TSpillEnd() {
      const auto clean = [](const TBuffer* b) { return !b->WriteFlag(); };
      const auto cleaned = std::count_if(Victims.begin(), Victims.end(), clean);
      const auto lead = std::find_if_not(Queue.begin(), Queue.end(), clean);
      const auto leading = lead - Queue.begin();
      Queue.erase(Queue.begin(), lead);
      if (leading < cleaned) std::erase_if(Queue, clean);
    }
  } spillEnd{FWriteBuffers, victims};
  const size_t maxRun = static_cast<size_t>(std::max(SpillCopyBytes / blockSize, 1));
  // Each block writes its whole slot (TBuffer::Write): the room is never
  // cleared.
  uint8_t* const bytes =
      FRunBytes.Room(std::min(victims.size(), maxRun) * static_cast<size_t>(blockSize));
  size_t first = 0;
  while (first < victims.size()) {
    const size_t count = RunLength(victims, first, maxRun);
    try {
      for (size_t i = 0; i < count; ++i)
        victims[first + i]->Write(bytes + i * static_cast<size_t>(blockSize));
      if (!FSpill.Put(FileName(), blockSize, victims[first]->Number(), static_cast<int32_t>(count),
                      bytes))
        RaiseSpillError(KORVAL_WRITEERR);
    } catch (...) {
      // Write() cleans a block before its bytes are anywhere: the run's
      // blocks are still the transaction's changes.
      for (size_t i = 0; i < count; ++i) {
        victims[first + i]->FIsDirty = true;
        victims[first + i]->FWriteFlag = true;
      }
      throw;
    }
    first += count;
  }
}

TBuffer* TBufferedFile::TakeSpilled(uint8_t definitionPos, int32_t number) {
  const int32_t blockSize = IOBlockSize();
  if (blockSize != FSpill.BlockSize()) BuffersCorrupt();
  std::vector<uint8_t> bytes(static_cast<size_t>(blockSize));
  if (!FSpill.Read(number, 1, bytes.data())) RaiseSpillError(KORVAL_READERR);
  TBuffer* b = AllocateBuffer(definitionPos, number);
  try {
    b->Read(bytes.data());
  } catch (...) {
    Remove(b);
    throw;
  }
  return b;
}

void TBufferedFile::WriteSpilled() {
  const int32_t blockSize = IOBlockSize();
  if (blockSize != FSpill.BlockSize()) BuffersCorrupt();
  const bool images = KeepsFileImages();
  const bool read = FSpill.CopyOut(
      std::max(SpillCopyBytes / blockSize, 1), [&](size_t size) { return FRunBytes.Room(size); },
      [&](int32_t first, int32_t count, const uint8_t* bytes) {
        WriteAt(HeaderSize() + int64_t{first - 1} * blockSize, bytes, count * blockSize);
        ++FWrites;
        if (!images) return;
        // A cached copy that is clean holds these bytes: the file's now.
        for (int32_t n = first; n < first + count; ++n) {
          TBuffer* b = FindCachedBuffer(n);
          if (b != nullptr && !b->IsDirty() && b->UseCount() == 0 && Stays(*b))
            KeepFileImage(*b, bytes + static_cast<size_t>(n - first) * blockSize, blockSize,
                          TImageKind::Written);
        }
      });
  if (!read) RaiseSpillError(KORVAL_READERR);
}

void TBufferedFile::JournalSpilled(TRollbackJournal& journal) {
  const int64_t blockSize = IOBlockSize();
  const int32_t maxRun = static_cast<int32_t>(std::max<int64_t>(SpillCopyBytes / blockSize, 1));
  // Spilled blocks lost their file images with their cached copies (those
  // that kept one save from it); the rest are read from the file in runs.
  // The journal writes what it has saved now and then, so that a large
  // transaction's old bytes never wait in memory all at once.
  int64_t saved = 0;
  int32_t first = 0;
  int32_t count = 0;
  int32_t from = 1;
  while (FSpill.NextRun(from, maxRun, first, count)) {
    int32_t n = first;
    while (n < first + count) {
      const TBuffer* b = FindCachedBuffer(n);
      if (const uint8_t* image = b != nullptr ? b->FileImage() : nullptr) {
        journal.Save(*this, HeaderSize() + int64_t{n - 1} * blockSize, blockSize, image);
        ++n;
        continue;
      }
      int32_t last = n;
      while (last + 1 < first + count) {
        const TBuffer* next = FindCachedBuffer(last + 1);
        if (next != nullptr && next->FileImage() != nullptr) break;
        ++last;
      }
      journal.Save(*this, HeaderSize() + int64_t{n - 1} * blockSize,
                   int64_t{last - n + 1} * blockSize);
      n = last + 1;
    }
    saved += int64_t{count} * blockSize;
    if (saved >= SpillJournalBytes) {
      journal.Write();
      saved = 0;
    }
    from = first + count;
  }
}

// ---------------------------------------------------------------------------
// Blocks

bool TBufferedFile::FetchBuffer(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum,
                                bool readAhead, uint8_t direction, bool trustStaged,
                                TBuffer*& bufferToGet) {
  bufferToGet = nullptr;
  const int32_t used = IOBlocksUsed();
  // A number read from a damaged chain or page may point anywhere.
  if (bufferNum <= 0 || bufferNum > used + 1 || used < 0) BuffersCorrupt();

  if (bufferNum == used + 1) {
    bufferToGet = TakeAppendedBuffer(definitionPos, nullptr);
    return true;
  }

  // The block used last is asked for again and again (a B-tree walk's leaf,
  // a record read twice); any other goes straight to the table: walking the
  // MRU list first would touch a block object per entry, each a cache miss
  // of its own, where the table touches one slot.
  TBuffer* b = FFirstBuffer != nullptr && FFirstBuffer->Number() == bufferNum
                   ? FFirstBuffer
                   : FindCachedBuffer(bufferNum);
  if (b != nullptr) {
    HitBuffer(b);
    bufferToGet = b;
    return true;
  }

  // The transaction's own spilled change: no other process writes the table
  // meanwhile, and the table file holds older bytes.
  if (FSpill.Holds(bufferNum)) {
    b = TakeSpilled(definitionPos, bufferNum);
    b->IncUseCount();
    ++FCacheHits;
    bufferToGet = b;
    return true;
  }

  // A staged block is taken after the same check as a read (a change found
  // ended the staging with the cache), without the read; in file order,
  // inside the trusted window, without the check (see TrustedWindow). Past
  // the window, a look at the stamp stands in for the check in file order
  // (StagedBytesCurrent).
  const bool trusted = trustStaged && bufferNum >= FStagedNext && bufferNum <= FStagedTrustedLast;
  b = trusted ? TakeStaged(definitionPos, bufferNum) : nullptr;
  if (b == nullptr && trustStaged && StagedBytesCurrent(dataCursor, bufferNum)) {
    b = TakeStaged(definitionPos, bufferNum);
    if (b != nullptr) FStagedTrustedLast = bufferNum + TrustedWindow() - 1;
  }
  if (b == nullptr) {
    if (ChangedElsewhere(dataCursor)) return false;
    b = TakeStaged(definitionPos, bufferNum);
    if (b != nullptr && trustStaged) FStagedTrustedLast = bufferNum + TrustedWindow() - 1;
  }
  if (b != nullptr) {
    ++FCacheHits;
    b->IncUseCount();
    bufferToGet = b;
    return true;
  }

  int32_t count = 1;
  if (readAhead && direction != ReadNoDirection) {
    // The window ends at the file's end, and at the nearest cached block
    // in the reading direction when cached blocks lie on both sides of the
    // block asked for; otherwise the read refreshes the cached blocks it
    // covers.
    const bool forward = direction == ReadForward;
    count = std::min(GetReadAheadCount(dataCursor, direction),
                     forward ? used + 1 - bufferNum : bufferNum);
    for (int32_t k = 1; k < count; ++k) {
      if (FindCachedBuffer(forward ? bufferNum + k : bufferNum - k) == nullptr) continue;
      if (forward ? CachedBelow(bufferNum) : CachedAbove(bufferNum)) count = k;
      break;
    }
  }
  PrefetchVictim();
  b = ReadBuffers(definitionPos, bufferNum, direction, std::max(count, 1), trustStaged);
  if (b == nullptr || b->Number() != bufferNum) BuffersCorrupt();
  // The blocks it staged were read under the check made above.
  if (trustStaged) FStagedTrustedLast = bufferNum + TrustedWindow() - 1;
  b->IncUseCount();
  bufferToGet = b;
  return true;
}

TBuffer* TBufferedFile::AppendBuffer(const uint8_t* bytes) {
  const int32_t used = IOBlocksUsed();
  if (used < 0) BuffersCorrupt();
  return TakeAppendedBuffer(0, bytes);
}

TBuffer* TBufferedFile::TakeAppendedBuffer(uint8_t definitionPos, const uint8_t* bytes) {
  CheckFileLimits();
  TBuffer* b = AllocateBuffer(definitionPos, IOBlocksUsed() + 1, bytes);
  b->IncUseCount();
  ++FCacheHits;
  IncIOBlocksUsed();
  // Appends come in runs (a transaction's new records): the block the next
  // one replaces is fetched while the caller goes on with this one.
  PrefetchVictim();
  return b;
}

// Staged blocks served after one change check: as many as the cache holds.
// A walk over cached blocks serves up to that many without a check, each
// read at or before the last one; staged blocks, all read at or before the
// check that trusts them, are served no longer than that. (A window of one
// read-ahead, a quarter of the cache, took the read lock, the look for
// crashed commits and the header read four times as often in a long walk.)
int32_t TBufferedFile::TrustedWindow() const noexcept { return std::max(1, FCapacity); }

// Past the trusted window a walk would check before its next staged block.
// The staged bytes were all read under a check; when the table's look finds
// the data header's stamp still the one that check (or a later one) read,
// no other process has finished a change since, and they serve as they
// would straight after a check that found nothing, without the read lock,
// the look for crashed commits and the header read. Any other finding, and
// every read of the file, takes the check. Only where the check would run.
bool TBufferedFile::StagedBytesCurrent(TCacheCursor* dataCursor, int32_t number) {
  return dataCursor != nullptr && !Settings().StrictChangeDetection && number >= FStagedNext &&
         number <= FStagedLast && FStagedBlockSize == IOBlockSize() &&
         FDataTable->UnchangedSinceLastCheck();
}

bool TBufferedFile::CopyBlocks(TCacheCursor* dataCursor, int32_t first, int32_t count, int32_t size,
                               uint8_t* dest) {
  const int32_t used = IOBlocksUsed();
  const int32_t blockSize = IOBlockSize();
  if (first <= 0 || count < 0 || count > used - first + 1 || blockSize <= 0 || size < 0 ||
      size > BufferSize())
    BuffersCorrupt();
  const auto copied = static_cast<size_t>(size);
  bool checked = dataCursor == nullptr;
  // The read just made is a window to keep whole (KeptWindowBlocks).
  bool keepWindow = false;
  const int32_t last = first + count - 1;
  for (int32_t n = first; n <= last; ++n, dest += copied) {
    // Staged blocks up to FStagedTrustedLast serve as cached ones would:
    // as many as the cache holds after the check (TrustedWindow). Blocks
    // past them, and reads of the file, are checked first (once an
    // operation); a change found ends the staging with the cache.
    const bool staged = n >= FStagedNext && n <= FStagedLast && FStagedBlockSize == blockSize;
    // A clean cached block is taken from the file's bytes where they serve
    // without more work, or where a read pays (ReadsOverCleanBlock); a
    // cached change always wins.
    const bool fileNeedsWork = !staged || (!checked && n > FStagedTrustedLast);
    if (const TBuffer* b = FindCachedBuffer(n);
        b != nullptr &&
        (HoldsChange(*b) || (fileNeedsWork && !ReadsOverCleanBlock(n, last)))) {
      std::memcpy(dest, b->Buffer(), copied);
      continue;
    }
    if (!checked && (!staged || n > FStagedTrustedLast)) {
      if (staged && StagedBytesCurrent(dataCursor, n)) {
        // A look, not a check: a read of the file later in the run still
        // takes the check.
        FStagedTrustedLast = n + TrustedWindow() - 1;
      } else {
        // Under strict change detection the cursor's operation holds the
        // read lock and checked already.
        if (ChangedElsewhere(dataCursor)) return false;
        checked = true;
        if (staged) FStagedTrustedLast = n + TrustedWindow() - 1;
      }
    }
    if (!staged) {
      // The run's blocks from here on and the cursor's forward read-ahead,
      // at least a staging window when the run goes on where the last
      // forward read ended, within the file.
      ++FCacheMisses;
      EndStaging();
      const int32_t readAhead =
          dataCursor != nullptr ? GetReadAheadCount(dataCursor, ReadForward) : 1;
      const bool goesOn = n == FSequentialNext;
      // Where the cache has room for the whole file, a look-up reads the
      // staging window that holds its block and keeps all of it: an index
      // walks the file in no order, and its later look-ups near this one
      // are then hits instead of a read each.
      const int32_t windowBlocks = goesOn ? 0 : KeptWindowBlocks(dataCursor, count);
      const int32_t start = windowBlocks > 0 ? n - (n - 1) % windowBlocks : n;
      int32_t readCount = std::max(last - start + 1, std::min(readAhead, used - start + 1));
      if (windowBlocks > 0) readCount = std::max(readCount, std::min(windowBlocks, used - start + 1));
      if (goesOn && GetStagedReadBytes() > 0) {
        const int32_t window = ++FSequentialReads >= 2
                                   ? std::max(GetStagedReadBytes(), DataScanReadBytes)
                                   : GetStagedReadBytes();
        readCount = std::max(readCount, std::min(window / blockSize, used - n + 1));
      } else {
        FSequentialReads = 0;
      }
      FSequentialNext = 0;
      readCount = std::min(readCount, INT32_MAX / blockSize);
      const int32_t readSize = blockSize * readCount;
      FReadBuffer.Reserve(static_cast<size_t>(readSize));
      const int32_t got = ReadBlocksAt(HeaderSize() + int64_t{start - 1} * blockSize,
                                       FReadBuffer.data(), readSize, true);
      ++FReads;
      FTotalReads += got;
      const int32_t lastRead = start + got / blockSize - 1;
      if (lastRead < n) {
        // Not in the file yet (only cached, or a short file): the block
        // path knows what that means.
        TBuffer* b = nullptr;
        if (!GetBuffer(dataCursor, 0, n, false, ReadNoDirection, b)) return false;
        std::memcpy(dest, b->Buffer(), copied);
        PutBuffer(b);
        continue;
      }
      FSequentialNext = lastRead + 1;
      FStagedFirst = start;
      FStagedNext = start;
      FStagedLast = lastRead;
      FStagedTrustedLast = n + TrustedWindow() - 1;
      FStagedBlockSize = blockSize;
      FStagedByJump = !goesOn;
      keepWindow = windowBlocks > 0;
    }
    // The staged blocks after this one that need no check of their own
    // (checked in this call, or trusted) and that no changed cached block
    // shadows lie packed behind it: one copy takes them with it.
    int32_t end = n;
    if (copied == static_cast<size_t>(FStagedBlockSize)) {
      const int32_t limit =
          std::min(last, checked ? FStagedLast : std::min(FStagedLast, FStagedTrustedLast));
      if (end < limit) end = FirstChangedIn(end + 1, limit) - 1;
    }
    const auto blocks = static_cast<size_t>(end - n + 1);
    std::memcpy(dest, FReadBuffer.data() + static_cast<size_t>(n - FStagedFirst) * FStagedBlockSize,
                blocks * copied);
    dest += (blocks - 1) * copied;
    // Copied first, kept after: making room never touches the staged bytes
    // the copy took, and a block it cannot keep was served all the same.
    if (!keepWindow && FStagedByJump && n == FStagedNext && KeepsJumpBlocks(dataCursor))
      KeepStagedRun(n, end);
    n = end;
  }
  // After the copy, which takes the staged bytes it needs first: a block
  // kept leaves them for good. The window holds the whole copy, so no other
  // read replaced them meanwhile.
  if (keepWindow) KeepStagedWindow();
  return true;
}

int32_t TBufferedFile::KeptWindowBlocks(TCacheCursor* dataCursor, int32_t count) const {
  const int32_t blockSize = IOBlockSize();
  if (GetStagedReadBytes() <= 0 || blockSize <= 0 || IOBlocksUsed() > FCapacity ||
      !KeepsJumpBlocks(dataCursor))
    return 0;
  // A copy of a window's size or more is a scan's, which keeps nothing.
  const int32_t window = std::max(1, GetStagedReadBytes() / blockSize);
  if (count >= window) return 0;
  // Room the cache has without replacing a block: the window never pushes
  // out what the cache holds.
  if (FBuffers.Size() + static_cast<size_t>(window) > static_cast<size_t>(FCapacity)) return 0;
  return window;
}

void TBufferedFile::KeepStagedWindow() {
  for (int32_t n = FStagedNext; n <= FStagedLast && n >= FStagedNext; ++n) {
    // A cached block is as new as the file's bytes or newer.
    if (FindCachedBuffer(n) != nullptr || FSpill.Holds(n)) continue;
    if (FBuffers.Size() >= static_cast<size_t>(FCapacity) || TakeStaged(0, n) == nullptr) return;
  }
}

bool TBufferedFile::KeepsJumpBlocks(TCacheCursor* dataCursor) const {
  return dataCursor != nullptr && !FBufferAll && !FDataTable->InTransaction() &&
         int64_t{IOBlocksUsed()} <= int64_t{FCapacity} * UncachedReadFactor;
}

// As ReplaceBuffer would find a victim, but only where that costs no write
// (an exclusive file's early flush), no spill and no growth of the cache.
bool TBufferedFile::HasRoomWithoutWork() {
  if (FBuffers.Size() < static_cast<size_t>(FCapacity)) return true;
  if (FBufferAll || SpillsToMakeRoom()) return false;
  if (!FlushesToMakeRoom() &&
      FBuffers.Size() <= FWriteBuffers.size() + static_cast<size_t>(FReadAheadBuffers))
    return false;
  return FindFreeBuffer() != nullptr;
}

void TBufferedFile::KeepStagedRun(int32_t first, int32_t last) {
  for (int32_t n = first; n <= last && n == FStagedNext; ++n) {
    // A block cached meanwhile (a change among the run) stays as it is.
    if (FindCachedBuffer(n) != nullptr || FSpill.Holds(n) || !HasRoomWithoutWork()) return;
    if (TakeStaged(0, n) == nullptr) return;
  }
}

std::optional<bool> TBufferedFile::CopyMissedBlockStart(TCacheCursor* dataCursor, int32_t number,
                                                        uint8_t* dest, int32_t count) {
  if (!CopiesMissesPastCache() || number <= 0 || number > IOBlocksUsed()) return std::nullopt;
  // Staged bytes are taken without a read, a cached block may hold a change.
  if ((number >= FStagedNext && number <= FStagedLast) || FSpill.Holds(number) ||
      FindCachedBuffer(number) != nullptr)
    return std::nullopt;
  if (ChangedElsewhere(dataCursor)) return false;
  // The check found no change, so nothing was dropped: the block is still
  // neither cached nor staged.
  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0 || count <= 0 || count > blockSize) BuffersCorrupt();
  ++FCacheMisses;
  ++FReads;
  CopyMissedBlockRest(number, 0, dest, count);
  return true;
}

void TBufferedFile::CopyMissedBlockRest(int32_t number, int32_t offset, uint8_t* dest,
                                        int32_t count) {
  const int32_t blockSize = IOBlockSize();
  if (offset < 0 || count < 0 || count > blockSize - offset) BuffersCorrupt();
  // As a miss's read of one block: short only where unwritten blocks may
  // lie, which is then corruption as there.
  const bool acceptShort = Exclusive() && FDataTable->WrittenTo();
  const int32_t got = ReadBlocksAt(HeaderSize() + int64_t{number - 1} * blockSize + offset, dest,
                                   count, acceptShort);
  FTotalReads += got;
  if (got < count) BuffersCorrupt();
}

bool TBufferedFile::CopiesMissesPastCache() const {
  return !FBufferAll && int64_t{IOBlocksUsed()} > int64_t{FCapacity} * UncachedReadFactor &&
         !FDataTable->InTransaction();
}

bool TBufferedFile::ChangedElsewhere(TCacheCursor* dataCursor) {
  return dataCursor != nullptr && !Settings().StrictChangeDetection &&
         dataCursor->TryReadLockTable();
}

int32_t TBufferedFile::FirstChangedIn(int32_t first, int32_t last) const noexcept {
  // A shared file queues each block it changes as the block comes back
  // (PutBuffer), and a block of it is held only inside one call of the
  // engine: with nothing queued or spilled, no cached block holds a change.
  // An exclusive file's flush leaves changed blocks that were held unqueued,
  // so its cached blocks are looked at one by one.
  if (!Exclusive() && FWriteBuffers.empty() && FSpill.Empty()) return last + 1;
  for (auto at = FBuffers.FirstBlockIn(first, last); at.Block != nullptr;
       at = FBuffers.FirstBlockIn(at.Number + 1, last))
    if (HoldsChange(*at.Block)) return at.Number;
  return last + 1;
}

bool TBufferedFile::ReadsOverCleanBlock(int32_t number, int32_t last) const noexcept {
  return number == FSequentialNext || last - number + 1 >= CleanRunReadBlocks;
}

TStagedBlocks TBufferedFile::TrustedStagedBlocks(int32_t first, int32_t size) const noexcept {
  // As CopyBlocks serves a block without a check: staged, at most
  // FStagedTrustedLast, and no changed cached block shadowing it.
  const int32_t last = std::min({FStagedLast, FStagedTrustedLast, IOBlocksUsed()});
  if (first < FStagedNext || first > last || FStagedBlockSize != IOBlockSize() || size < 0 ||
      size > FStagedBlockSize)
    return {};
  const int32_t end = FirstChangedIn(first, last) - 1;
  if (end < first) return {};
  return {.Bytes = FReadBuffer.data() + static_cast<size_t>(first - FStagedFirst) * FStagedBlockSize,
          .First = first,
          .Count = end - first + 1,
          .Stride = static_cast<size_t>(FStagedBlockSize),
          .Length = static_cast<size_t>(size),
          .Changes = &FStagingChanges,
          .Seen = FStagingChanges};
}

TBuffer* TBufferedFile::ReadBuffers(uint8_t definitionPos, int32_t bufferNum, uint8_t direction,
                                    int32_t count, bool fileOrder) {
  ++FCacheMisses;
  // The staging buffer is about to be overwritten.
  EndStaging();
  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0) BuffersCorrupt();
  count = std::min(count, INT32_MAX / blockSize);
  if (direction == ReadBackward) count = std::min(count, bufferNum);
  // A forward read that goes on where the last one ended fetches at least
  // GetStagedReadBytes within the file's blocks; those past the `count` it
  // caches stay staged for the next misses, so that a scan makes one read
  // (and takes one read lock) per window rather than per read-ahead of a
  // small cache. Reads here and there stay as small as they were.
  //
  // A walk in file order goes on too when it skips a few blocks that such a
  // window would have covered: the leaves of an index that grew in key
  // order lie between the pages of the table's other indexes, which grew
  // at the same time. Once two of its reads in a row went on so, each
  // fetches IndexScanReadBytes.
  int32_t readCount = count;
  const int32_t window = GetStagedReadBytes() / blockSize;
  const bool sequential =
      bufferNum == FSequentialNext ||
      (fileOrder && FSequentialNext > 0 && bufferNum > FSequentialNext &&
       bufferNum - FSequentialNext < window);
  const int32_t walkReads = fileOrder && sequential ? FSequentialReads + 1 : 0;
  FSequentialNext = 0;
  FSequentialReads = walkReads;
  if (direction == ReadForward && sequential) {
    const int32_t inFile = IOBlocksUsed() - bufferNum + 1;
    const int32_t blocks = walkReads >= 2
                               ? std::max(GetStagedReadBytes(), IndexScanReadBytes) / blockSize
                               : window;
    readCount = std::max(count, std::min(blocks, inFile));
  }
  // Inside a transaction a miss without a direction (a record found by its
  // key, to be changed) reads on to the end of the system's page its block
  // starts in, and stages the blocks after it: the page costs one read
  // either way, and a transaction changes records near each other often
  // (every tenth line of a journal), which then need no read of their own.
  const bool toPageEnd = direction == ReadNoDirection && readCount == count &&
                         GetStagedReadBytes() > 0 && FDataTable->InTransaction();
  if (toPageEnd) {
    const int64_t start = HeaderSize() + int64_t{bufferNum - 1} * blockSize;
    const int64_t inPage = (start / SystemPageBytes + 1) * SystemPageBytes - start;
    const int32_t inFile = IOBlocksUsed() - bufferNum + 1;
    readCount = std::max<int32_t>(
        count, static_cast<int32_t>(std::min<int64_t>(inPage / blockSize, inFile)));
  }
  FReadSize = blockSize * readCount;
  const int32_t firstInWindow = direction == ReadBackward ? bufferNum - count + 1 : bufferNum;
  FReadFilePos = HeaderSize() + int64_t{firstInWindow - 1} * blockSize;

  struct TReadEnd {
    TBufferedFile& File;
    int32_t First;
    int32_t Last;
    ~TReadEnd() {
      // A flush during this read may have flagged blocks this read has
      // already passed; the flag belongs to this read only.
      // Only a flush during the read flags blocks, and it lists them.
      if (!File.FWrittenDuringRead.empty()) {
        for (int32_t n = First; n <= Last; ++n)
          if (TBuffer* b = File.FindCachedBuffer(n)) b->FReadFlag = false;
      }
      File.FWrittenDuringRead.clear();
      File.FReadSize = 0;
      File.FReadFilePos = 0;
    }
  } readEnd{*this, firstInWindow, firstInWindow + readCount - 1};

  // The staging buffer keeps its room between reads; only whole blocks of
  // this read are taken from it, so older bytes past a short read are never used.
  FReadBuffer.Reserve(static_cast<size_t>(FReadSize));
  const bool acceptShort = (Exclusive() || FDataTable->InTransaction()) && FDataTable->WrittenTo();
  int32_t got =
      ReadBlocksAt(FReadFilePos, FReadBuffer.data(), FReadSize, acceptShort || readCount > count);
  if (readCount > count && !acceptShort && got < blockSize * count) {
    // Short of the blocks asked for: the plain read reports it as always.
    FReadSize = blockSize * count;
    readCount = count;
    got = ReadBlocksAt(FReadFilePos, FReadBuffer.data(), FReadSize, false);
  }
  ++FReads;
  FTotalReads += got;

  // Only whole blocks count. The staged bytes begin with the window's first
  // block whatever the direction, so a short backward read covers the
  // window's start and may miss the block asked for.
  const int32_t whole = got / blockSize;
  const int32_t lastRead = firstInWindow + whole - 1;
  if (bufferNum > lastRead) return nullptr;
  // Forward and to a page's end, the blocks past the ones cached stay
  // staged. Set before the blocks are taken: a flush that making room
  // starts ends them.
  const int32_t lastTaken = direction == ReadForward || toPageEnd
                                ? std::min(lastRead, bufferNum + count - 1)
                                : lastRead;
  if (direction == ReadForward) FSequentialNext = lastRead + 1;
  if (lastTaken < lastRead) {
    FStagedFirst = firstInWindow;
    FStagedNext = lastTaken + 1;
    FStagedLast = lastRead;
    FStagedBlockSize = blockSize;
  }
  TBuffer* result = nullptr;
  // Inside a transaction the blocks read are the ones its changes start
  // from: their file bytes are kept for the commit's journal.
  const bool keepImages = FDataTable->InTransaction() && KeepsFileImages();
  auto take = [&](int32_t number) {
    // A spilled block is newer than the file's bytes (and its cached copy,
    // if any, is those spilled). Never the block asked for: GetBuffer took
    // that from the spill file.
    if (FSpill.Holds(number)) return;
    uint8_t* staged = FReadBuffer.data() + static_cast<size_t>(number - firstInWindow) * blockSize;
    TBuffer* b = FindCachedBuffer(number);
    if (b != nullptr) {
      // The staged bytes are the file's, unless a flush wrote the block
      // during this read (it kept what it wrote). Kept before Read, which
      // may decipher them in place.
      if (keepImages && !b->FReadFlag) KeepFileImage(*b, staged, blockSize, TImageKind::Read);
      b->Read(staged);  // refreshes only a free block, and skips a flagged one
    } else if (std::find(FWrittenDuringRead.begin(), FWrittenDuringRead.end(), number) !=
               FWrittenDuringRead.end()) {
      // Flushed and then replaced during this read: the staged bytes are
      // older than the file's, so the block is not cached from them. (Never
      // the block asked for: it was not cached, so no flush wrote it.)
      return;
    } else {
      b = AllocateBuffer(definitionPos, number);
      try {
        if (keepImages) KeepFileImage(*b, staged, blockSize, TImageKind::Read);
        b->Read(staged);
      } catch (...) {
        Remove(b);  // never leave a zero block that looks read
        throw;
      }
    }
    if (number == bufferNum) result = b;
  };
  // The block asked for is treated last, so no allocation can replace it.
  if (direction == ReadBackward) {
    for (int32_t n = firstInWindow; n <= bufferNum; ++n) take(n);
  } else {
    for (int32_t n = lastTaken; n >= bufferNum; --n) take(n);
  }
  return result;
}

TBuffer* TBufferedFile::TakeStaged(uint8_t definitionPos, int32_t number) {
  if (number < FStagedNext || number > FStagedLast || FStagedBlockSize != IOBlockSize())
    return nullptr;
  TBuffer* b = AllocateBuffer(definitionPos, number);
  // Making room may have written over the staged blocks.
  if (number < FStagedNext || number > FStagedLast) {
    Remove(b);
    return nullptr;
  }
  uint8_t* staged =
      FReadBuffer.data() + static_cast<size_t>(number - FStagedFirst) * FStagedBlockSize;
  FStagedNext = number + 1;
  try {
    // Inside a transaction, as from a read: the file bytes its changes start from.
    if (FDataTable->InTransaction() && KeepsFileImages())
      KeepFileImage(*b, staged, FStagedBlockSize, TImageKind::Read);
    b->Read(staged);
  } catch (...) {
    Remove(b);
    throw;
  }
  return b;
}

void TBufferedFile::EndStaging() noexcept {
  ++FStagingChanges;
  FStagedByJump = false;
  FStagedNext = 0;
  FStagedLast = -1;
  FStagedTrustedLast = -1;
}

// A block PutBuffer let go that was dropped while held, else one changed
// and not yet queued.
void TBufferedFile::SettleReleasedBuffer(TBuffer& buffer) {
  if (buffer.FDropped) {
    // Dropped while held: it only waited for this release.
    if (buffer.UseCount() == 0) {
      auto it = std::find_if(FDroppedBuffers.begin(), FDroppedBuffers.end(),
                             [&](const auto& b) { return b.get() == &buffer; });
      if (it != FDroppedBuffers.end()) FDroppedBuffers.erase(it);
    }
    return;
  }
  FWriteBuffers.push_back(&buffer);
  buffer.FWriteFlag = true;
  // Its staged bytes, which views may have stood for it with while it was
  // clean, are older now.
  ++FStagingChanges;
  // The cached block is the newer: its spilled bytes are stale.
  FSpill.Forget(buffer.Number());
}

bool TBufferedFile::FlushBuffers() {
  // Runs go out at most SpillCopyBytes at a time, from one room that no
  // block's bytes outgrow: a commit of many consecutive blocks never makes
  // (and clears) a buffer the size of all of them.
  // Entries before `Written` reached the file. The rest stay queued after a
  // failure: they are still dirty and flagged, and PutBuffer never queues a
  // flagged block again, so a block dropped from the queue here would never
  // be written by a later flush of a shared file.
  struct TFlushEnd {
    std::vector<TBuffer*>& List;
    size_t Written = 0;
    ~TFlushEnd() { List.erase(List.begin(), List.begin() + static_cast<ptrdiff_t>(Written)); }
  } flushEnd{FWriteBuffers};

  // What the flush cleans is free again where searches look.
  UnparkAll();
  if (Exclusive()) {
    FWriteBuffers.clear();
    FBuffers.ForEach([&](int32_t, TBuffer& b) {
      if (b.FWriteFlag && b.UseCount() == 0) FWriteBuffers.push_back(&b);
    });
    SortByNumber(FWriteBuffers);
  }
  MarkStayingBlocks();
  FIdleImageBytes = 0;
  if (FWriteBuffers.empty()) {
    if (FSpill.Empty()) return false;
    WriteSpilled();
    return true;
  }

  const int32_t blockSize = IOBlockSize();
  if (blockSize <= 0) BuffersCorrupt();
  const size_t maxRun = static_cast<size_t>(std::max(SpillCopyBytes / blockSize, 1));
  int64_t fileEnd = -1;
  size_t first = 0;
  while (first < FWriteBuffers.size()) {
    size_t count = RunLength(FWriteBuffers, first, maxRun);
    if (!InMemory()) count = SpanLength(first, count);
    WriteRun(first, count, FRunBytes, fileEnd);
    first += count;
    flushEnd.Written = first;
  }
  if (!FSpill.Empty()) WriteSpilled();
  return true;
}

size_t TBufferedFile::SpanLength(size_t first, size_t count) const {
  const int64_t blockSize = IOBlockSize();
  const int32_t start = FWriteBuffers[first]->Number();
  size_t end = first + count;
  while (end < FWriteBuffers.size()) {
    const int32_t last = FWriteBuffers[end - 1]->Number();
    const int32_t next = FWriteBuffers[end]->Number();
    if (next <= last || (int64_t{next} - start + 1) * blockSize > MaxSpanBytes) break;
    // The gap [gapStart, gapEnd) may not hold a whole page of the system's
    // cache: its bytes then lie in pages the span's changed blocks write
    // anyway.
    const int64_t gapStart = HeaderSize() + int64_t{last} * blockSize;
    const int64_t gapEnd = HeaderSize() + int64_t{next - 1} * blockSize;
    const int64_t firstWholePage = (gapStart + SystemPageBytes - 1) / SystemPageBytes;
    if ((firstWholePage + 1) * SystemPageBytes <= gapEnd) break;
    ++end;
  }
  return end - first;
}

void TBufferedFile::WriteRun(size_t first, size_t count, TByteRoom& writeBuffer, int64_t& fileEnd) {
  const int32_t blockSize = IOBlockSize();
  for (size_t i = first; i < first + count; ++i)
    if (FWriteBuffers[i]->UseCount() > 0) BuffersCorrupt();
  const int32_t firstNumber = FWriteBuffers[first]->Number();
  const size_t spanBlocks =
      static_cast<size_t>(FWriteBuffers[first + count - 1]->Number() - firstNumber + 1);
  const bool gaps = spanBlocks != count;
  const auto offset = [&](size_t i) {
    return static_cast<size_t>(FWriteBuffers[i]->Number() - firstNumber) *
           static_cast<size_t>(blockSize);
  };
  // A run of one block whose image is kept is written from the spare image,
  // which then becomes the block's image when the block stays cached: its
  // bytes are not copied again.
  const bool images = KeepsFileImages();
  const bool swapImage = images && count == 1;
  // Each block writes its whole slot (TBuffer::Write): no clearing.
  const size_t size = spanBlocks * static_cast<size_t>(blockSize);
  uint8_t* bytes = nullptr;
  if (swapImage) {
    FSpareImage.resize(size);
    bytes = FSpareImage.data();
  } else {
    bytes = writeBuffer.Room(size);
  }
  const int64_t runPos = HeaderSize() + int64_t{firstNumber - 1} * blockSize;
  // A span's gaps are written with the file's bytes, read under the file
  // section that the write holds too. The gaps end before the span's last
  // block; a file too short to hold them (blocks only cached between) has
  // its runs written one by one. Once a short read told where the file
  // ends, spans past that end are not read: the file holds nothing there
  // but what this flush wrote. (An end found short of the file's only
  // costs writes: the runs still go out one by one, each with its bytes.)
  std::optional<TFileSectionGuard> section;
  if (gaps) {
    const int64_t gapsEnd = static_cast<int64_t>(offset(first + count - 1));
    bool runByRun = fileEnd >= 0 && runPos + gapsEnd > fileEnd;
    if (!runByRun) {
      section.emplace(*this);
      const int32_t got = ReadAt(runPos, bytes, static_cast<int32_t>(size), true);
      if (got < gapsEnd) {
        runByRun = true;
        section.reset();
        fileEnd = runPos + std::max(got, 0);
      }
    }
    if (runByRun) {
      try {
        for (size_t i = first; i < first + count;) {
          const size_t run = RunLength(FWriteBuffers, i, count - (i - first));
          WriteRun(i, run, writeBuffer, fileEnd);
          i += run;
        }
      } catch (...) {
        // The runs written before the failing one stay queued with it
        // (the caller counts the span as one): they keep their flags so
        // that no queued block is ever free. Writing them again is harmless.
        KeepQueued(first, count);
        throw;
      }
      return;
    }
  }
  // The run's blocks no longer hold the bytes kept for them, whether or not
  // the write succeeds; their allocations stay for the images kept after it.
  // (The bytes between them in a span stay the file's.)
  for (size_t i = first; i < first + count; ++i) FWriteBuffers[i]->FImageNumber = 0;
  try {
    for (size_t i = first; i < first + count; ++i) {
      TBuffer* b = FWriteBuffers[i];
      b->Write(bytes + offset(i));
      int64_t pos = runPos + static_cast<int64_t>(offset(i));
      if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize) {
        b->FReadFlag = true;
        FWrittenDuringRead.push_back(b->Number());
      }
    }
    if (gaps) {
      // The changed parts: the runs of consecutive blocks.
      std::vector<TByteRange>& parts = FSpanParts;
      parts.clear();
      for (size_t i = first; i < first + count;) {
        const size_t run = RunLength(FWriteBuffers, i, count - (i - first));
        parts.push_back({runPos + static_cast<int64_t>(offset(i)), int64_t{blockSize} *
                                                                       static_cast<int64_t>(run)});
        i += run;
      }
      WriteSpan(runPos, bytes, static_cast<int32_t>(size), parts);
    } else {
      WriteRunAt(runPos, bytes, static_cast<int32_t>(size));
    }
    if (fileEnd >= 0) fileEnd = std::max(fileEnd, runPos + static_cast<int64_t>(size));
    // The blocks kept their image allocations through the write: those
    // that stay hold their new image in theirs, the others leave it idle.
    // A block the transaction added to the file (past the length its
    // journal found) that has no image room takes none: its image would be
    // a fresh allocation and copy for each new record and page, and a later
    // transaction that changes such a block reads its old bytes instead.
    const int64_t journaledEnd = images ? JournaledLength() : -1;
    for (size_t i = first; images && i < first + count; ++i) {
      TBuffer& b = *FWriteBuffers[i];
      const size_t had = b.FFileImage.capacity();
      if (!Stays(b)) {
        FIdleImageBytes += static_cast<int64_t>(had);
      } else if (had == 0 && journaledEnd >= 0 &&
                 runPos + static_cast<int64_t>(offset(i)) >= journaledEnd) {
        // Left without an image (cleared before the write).
      } else if (!swapImage) {
        KeepFileImage(b, bytes + offset(i), blockSize, TImageKind::Written);
      } else if (ImageFits(had, FSpareImage.capacity(), TImageKind::Written)) {
        b.FFileImage.swap(FSpareImage);
        CountImageBytes(had, b.FFileImage.capacity());
        b.FImageNumber = b.FNumber;
      } else {
        DropFileImage(b);
      }
    }
  } catch (...) {
    // Write() cleans a block before its bytes reach the file, and a block
    // that cannot encode itself throws after the blocks before it in the
    // run were cleaned: they are all still changes to keep.
    KeepQueued(first, count);
    throw;
  }
  ++FWrites;
}

void TBufferedFile::KeepQueued(size_t first, size_t count) noexcept {
  for (size_t i = first; i < first + count; ++i) {
    FWriteBuffers[i]->FIsDirty = true;
    FWriteBuffers[i]->FWriteFlag = true;
    FWriteBuffers[i]->FReadFlag = false;
  }
}

bool TBufferedFile::JournalQueuedWrites(TRollbackJournal& journal) {
  if (InMemory() || Temporary()) return false;
  // Kept between commits, so that each commit's list costs no allocation.
  std::vector<const TBuffer*>& blocks = FJournalBlocks;
  blocks.clear();
  if (!Exclusive()) {
    // A shared file writes exactly its queue.
    blocks.assign(FWriteBuffers.begin(), FWriteBuffers.end());
  } else {
    FBuffers.ForEach([&](int32_t, TBuffer& b) {
      if (b.IsDirty() || b.WriteFlag()) blocks.push_back(&b);
    });
  }
  if (blocks.empty() && FSpill.Empty()) return false;
  JournalHeader(journal);
  JournalSpilled(journal);
  // Blocks whose file bytes the cache kept are saved from them, runs of
  // consecutive ones (each number one past the last: the run's buffer holds
  // exactly one image a block) gathered into one piece (one journal frame, one
  // checksum, instead of one a block: a statement changes records that
  // mostly follow one another); runs of consecutive others are read in one
  // piece, and others that lie close together in one read.
  SortByNumber(blocks);
  const int64_t blockSize = IOBlockSize();
  const auto offset = [&](const TBuffer* b) {
    return HeaderSize() + int64_t{b->Number() - 1} * blockSize;
  };
  const size_t maxImages = std::max<size_t>(1, JOURNAL_MAX_CHUNK / std::max<int64_t>(blockSize, 1));
  // The journal keeps no bytes past the length it found (the header's save
  // recorded it): a window is read only as far as that.
  const int64_t savedEnd = journal.SavedLength(*this);
  size_t first = 0;
  while (first < blocks.size()) {
    const bool imaged = blocks[first]->FileImage() != nullptr;
    size_t last = first;
    while (last + 1 < blocks.size() && (blocks[last + 1]->FileImage() != nullptr) == imaged &&
           (imaged ? blocks[last + 1]->Number() == blocks[last]->Number() + 1
                   : blocks[last + 1]->Number() <= blocks[last]->Number() + 1) &&
           (!imaged || last + 1 - first < maxImages))
      ++last;
    const int64_t count = int64_t{blocks[last]->Number() - blocks[first]->Number() + 1};
    if (!imaged && last == first) {
      // Scattered blocks without images (every tenth record of a table
      // changed): the ones that lie within one window are read in one piece
      // and each saved from it, not read one system call each.
      const int32_t base = blocks[first]->Number();
      while (last + 1 < blocks.size() && blocks[last + 1]->FileImage() == nullptr &&
             int64_t{blocks[last + 1]->Number() - base + 1} * blockSize <= JournalWindowBytes)
        ++last;
      const auto span = static_cast<size_t>(int64_t{blocks[last]->Number() - base + 1} * blockSize);
      if (last == first) {
        journal.Save(*this, offset(blocks[first]), blockSize);
      } else {
        uint8_t* const run = FJournalRun.Room(span);
        const int64_t start = offset(blocks[first]);
        const auto whole = static_cast<int64_t>(span);
        const int64_t want = savedEnd < 0 ? whole : std::clamp<int64_t>(savedEnd - start, 0, whole);
        const int32_t got = want > 0 ? ReadAt(start, run, static_cast<int32_t>(want), true) : 0;
        // Past the file's end there is nothing the journal saves.
        std::fill(run + std::min(static_cast<size_t>(std::max(got, 0)), span), run + span,
                  uint8_t{0});
        for (size_t i = first; i <= last; ++i)
          journal.Save(*this, offset(blocks[i]), blockSize,
                       run + static_cast<size_t>(blocks[i]->Number() - base) *
                                 static_cast<size_t>(blockSize));
      }
    } else if (!imaged) {
      journal.Save(*this, offset(blocks[first]), count * blockSize);
    } else if (last == first) {
      journal.Save(*this, offset(blocks[first]), blockSize, blocks[first]->FileImage());
    } else {
      // Every byte of the run is an image's: the room is not cleared.
      uint8_t* const run = FJournalRun.Room(static_cast<size_t>(count * blockSize));
      for (size_t i = first; i <= last; ++i)
        std::memcpy(run + (i - first) * static_cast<size_t>(blockSize), blocks[i]->FileImage(),
                    static_cast<size_t>(blockSize));
      journal.Save(*this, offset(blocks[first]), count * blockSize, run);
    }
    first = last + 1;
  }
  return true;
}

void TBufferedFile::FreeBuffers() noexcept {
  // The header's kept bytes and the staged blocks go with the cached ones:
  // the caches are dropped when another process changed the file.
  EndStaging();
  FHasHeaderImage = false;
  FSpill.Clear();
  FRunBytes.Release();
  FFirstParked = nullptr;
  FLastParked = nullptr;
  FWriteBuffers.clear();
  FSpareBuffers.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FResidentHand = nullptr;
  // A block a caller still holds (a change detected while a B-tree walk
  // holds the pages above the one it misses) leaves the cache with the rest,
  // but lives on until its release, so that the caller's pointer stays
  // valid; it is never found, queued or written again.
  FBuffers.Clear([&](std::unique_ptr<TBuffer> b) {
    if (b->UseCount() == 0) return;
    b->FParked = false;
    b->FDropped = true;
    b->FIsDirty = false;
    b->FWriteFlag = false;
    b->FReadFlag = false;
    b->FPrevBuffer = nullptr;
    b->FNextBuffer = nullptr;
    FDroppedBuffers.push_back(std::move(b));
  });
}

void TBufferedFile::AdjustBuffers() {
  FMarginShift = 0;
  FRunBytes.Release();
  const int32_t m = GetMaxBuffers();
  const size_t limit = static_cast<size_t>(std::max(m, 0));
  // The blocks cached as the cache is trimmed here (at a commit, those the
  // ending transaction held, at most those it holds before it spills; none
  // after an emptying): the index of blocks keeps its room for them when
  // the blocks past the limit go, so that the next transaction of that size
  // fills the index without growing it. Room for more would make every pass
  // over the slots (the drop below, at each commit) walk empty ones.
  FBuffers.KeepRoom(std::min(FBuffers.Size(), static_cast<size_t>(std::max(SpillLimit(), 0))));
  // An exclusive file outside a transaction writes its queue when free
  // blocks run out, and drops the blocks the write cleaned.
  while (!DropFreeBuffers(limit) && FlushesToMakeRoom() && FlushEarly()) {}
  FCapacity = std::max(static_cast<int32_t>(FBuffers.Size()), m);
  SetRecentFronts(m);
  SetImageRoom();
}

void TBufferedFile::SetRecentFronts(int32_t limit) noexcept {
  // Follows the limit, which the table's settings may change between
  // transactions.
  FRecentFronts = limit >= MinRecentFrontBlocks ? static_cast<uint32_t>(limit / 4) : 0;
}

void TBufferedFile::SetImageRoom() {
  // The blocks a transaction may hold before it spills.
  FImageRoom = int64_t{GetMaxBuffers()} * std::max(IOBlockSize(), 0) +
               std::max(Settings().TransactionCacheMargin, 0);
}

}  // namespace korval
