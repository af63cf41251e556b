/*
 * Turns page images into arrays of equal-sized entries and back, and edits those arrays in place.
 * Read picks the entry form and with it FStride; after that an entry is found by multiplication
 * alone, so FStride, the header's key count and the byte length of FBuffer have to change
 * together. Most edits do not check that the page still fits its image: the caller asks
 * PageDataOverflowed afterwards, and encoding too many entries throws. On compressed leaves that
 * answer rests on CompressedSize, which UpdateCompressedSize follows after an insertion and before
 * a deletion.
 */
#include "engine/storage/btree/page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/storage/btree/index_file.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// An entry of a leaf without key compression as stored, and as Read keeps
// it: key and record number, end to end.
size_t PackedEntrySize(const TPageKeyLayout& layout) noexcept { return size_t{layout.KeySize} + 4; }

}  // namespace

// With a limit of 4096, the first growth gives 4096 bytes and one more byte then gives 4096 + 512
// = 4608. A request beyond the step gets exactly its own size. The new block is allocated before
// anything is changed, so a failed allocation leaves the bytes as they were; pointers into the old
// block are stale afterwards.
void TPageBytes::Grow(size_t size) {
  // Below the limit (a page's image) straight to it: a page's entries mostly
  // fill most of an image, so room sized to what a page held when read is
  // regrown at the first insert, and each such growth takes fresh memory
  // and copies the page. Past the limit (unpacked entries of a full
  // compressed page take more than its image) by an eighth of the limit,
  // so that such a page is not copied whole for every entry added. Without
  // a limit, doubled.
  const size_t step = FGrowthLimit == SIZE_MAX    ? 2 * FCapacity
                      : FCapacity >= FGrowthLimit ? FCapacity + FGrowthLimit / 8
                                                  : FGrowthLimit;
  const size_t capacity = std::max(size, step);
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (FSize > 0) std::memcpy(bytes.get(), FBytes.get(), FSize);
  FBytes = std::move(bytes);
  FCapacity = capacity;
}

// The source must lie outside this object's own bytes, since growing releases them before the
// copy.
void TPageBytes::Assign(const uint8_t* bytes, size_t size) {
  FSize = 0;  // nothing to keep when growing
  resize(size);
  if (size > 0) std::memcpy(FBytes.get(), bytes, size);
}

// Needs at <= FSize, or the tail length wraps. The gap pointer is taken after resize because
// growing may move the bytes.
uint8_t* TPageBytes::Insert(size_t at, size_t count) {
  const size_t tail = FSize - at;
  resize(FSize + count);
  uint8_t* gap = FBytes.get() + at;
  if (tail > 0) std::memmove(gap + count, gap, tail);
  return gap;
}

// Needs at + count <= FSize. The capacity stays, so later insertions find the room again.
void TPageBytes::Erase(size_t at, size_t count) noexcept {
  uint8_t* gap = FBytes.get() + at;
  const size_t tail = FSize - at - count;
  if (tail > 0) std::memmove(gap, gap + count, tail);
  FSize -= count;
}

TPage::TPage(uint16_t indexPageSize, TIndexFile* owner)
    : TBuffer(owner, 0), FIndexPageSize(indexPageSize), FIndexFile(owner) {
  FBuffer.SetGrowthLimit(indexPageSize);
}

// The source keeps its header while its bytes are gone, so it must be initialized, read or copied
// into before its entries are used again.
TPage::TPage(TPage&& other) noexcept
    : TBuffer(other.FIndexFile, 0),
      FIndexPageSize(other.FIndexPageSize),
      FStride(other.FStride),
      FIndexFile(other.FIndexFile),
      FHeader(other.FHeader),
      FLayout(other.FLayout),
      FBuffer(std::move(other.FBuffer)) {
  SetNumber(other.Number());
  SetIsDirty(other.IsDirty());
}

void TPage::Initialize(uint8_t definitionPos) {
  TBuffer::Initialize(definitionPos);
  Initialize(FIndexFile != nullptr ? FIndexFile->Definitions().PageKeyLayout(definitionPos)
                                   : TPageKeyLayout{});
}

// TakeRefresh decides whether the block may be overwritten; when it declines, the present entries
// stay. Without an owner the image is taken as plain bytes and errors carry no names.
void TPage::Read(uint8_t* readBuffer) {
  if (!TakeRefresh()) return;
  std::span<uint8_t> image(readBuffer, FIndexPageSize);
  if (FIndexFile == nullptr) return Read(image, nullptr);
  FIndexFile->Pages().DecodeImage(image, *this);
}

void TPage::Write(uint8_t* writeBuffer) {
  TBuffer::Write(writeBuffer);
  std::span<uint8_t> image(writeBuffer, FIndexPageSize);
  Write(image);
  // Enciphering comes last because it works on the finished image, zeroed tail included.
  if (FIndexFile != nullptr) FIndexFile->Pages().EncipherImage(image);
}

void TPage::Copy(const TBuffer& toCopy) {
  TBuffer::Copy(toCopy);
  // A source that is not a page passes on only its base block state.
  if (const auto* page = dynamic_cast<const TPage*>(&toCopy)) Copy(*page);
}

void TPage::Initialize(const TPageKeyLayout& layout) {
  RenewContentStamp();
  FBuffer.clear();
  FHeader = {};
  FLayout = layout;
  // The stride follows from the layout, so it is set with it; a stale one would make Packed()
  // answer wrongly.
  FStride = static_cast<uint32_t>(FLayout.EntrySize());
}

void TPage::Read(std::span<const uint8_t> image, const TErrorNames* names) {
  RenewContentStamp();
  // Emptied before the first check, so that any error raised below leaves a page without keys. The
  // layout is kept, as the image cannot be decoded without it.
  FBuffer.clear();
  FHeader = {};
  FStride = static_cast<uint32_t>(FLayout.EntrySize());
  TByteReader whole(image, KORVAL_INDEXCORRUPT, RaiseCorruptionError, names);
  // This must come before BufferSize() is used: with a page size of 13 or less the entry area
  // would be empty or its size would wrap.
  whole.Require(FIndexPageSize > PAGE_HEADER_SIZE && image.size() >= FIndexPageSize);
  TPageHeader header = DecodePageHeader(image, names);
  const bool leaf = IsLeafPageType(header.PageType);
  TByteReader r(image.subspan(PAGE_HEADER_SIZE, BufferSize()), KORVAL_INDEXCORRUPT,
                RaiseCorruptionError, names);
  if (header.PageType == PAGETYPE_DATA) {
    r.Require(header.NumberOfKeys == 0);
    const auto area = r.Bytes(BufferSize());
    FBuffer.Assign(area.data(), area.size());
  } else {
    const size_t count = header.NumberOfKeys;
    // Checked before anything is sized: no count can make the entry area
    // larger than the entries the image could hold.
    r.Require(count * MinimumEntryDiskSize(FLayout, leaf) <= BufferSize());
    if (leaf && !FLayout.Compressed()) {
      // Key and record number end to end, as the entries stay packed.
      const size_t stride = PackedEntrySize(FLayout);
      // With 8-byte keys the stride is 12, so 340 entries take 4080 of the 4083 entry bytes in a
      // 4096-byte page; a 341st would need 4092.
      const auto entries = r.Bytes(count * stride);
      FBuffer.Assign(entries.data(), entries.size());
      FStride = static_cast<uint32_t>(stride);
    } else {
      // Sized without zero-filling (the decoder writes every byte), in the
      // allocation the page already has when it is large enough.
      FBuffer.resize(count * FLayout.EntrySize());
      try {
        DecodePageEntries(FLayout, leaf, count, r, FBuffer.data());
      } catch (...) {
        FBuffer.clear();  // a page that does not decode is empty
        throw;
      }
    }
    // Taken from what the decoder consumed. The reader starts after the header, so its position
    // counts entry bytes only, which is what PageDataOverflowed compares with BufferSize().
    header.CompressedSize =
        leaf && FLayout.Compressed() && count > 0 ? static_cast<uint16_t>(r.Position()) : 0;
  }
  // The header is taken over only now that the entries are in place, so the key count never
  // promises entries that failed to decode.
  FHeader = header;
  SetIsDirty(false);
}

size_t TPage::ImageBytesRead(const TPageKeyLayout& layout, uint16_t indexPageSize,
                             const TPageHeader& header) noexcept {
  if (!IsLeafPageType(header.PageType) || header.PageType == PAGETYPE_DATA || layout.Compressed() ||
      indexPageSize <= PAGE_HEADER_SIZE)
    return indexPageSize;
  // With 8-byte keys, 100 entries give 13 + 100 × 12 = 1213 bytes. The page size was checked
  // above, so the subtraction in the next line cannot wrap.
  const size_t entries = header.NumberOfKeys * PackedEntrySize(layout);
  return entries <= indexPageSize - PAGE_HEADER_SIZE ? PAGE_HEADER_SIZE + entries : indexPageSize;
}

void TPage::Write(std::span<uint8_t> image) {
  // The image must have at least FIndexPageSize bytes; any beyond them are left alone.
  image = image.first(FIndexPageSize);
  EncodePageHeader(FHeader, image);
  TByteWriter w(image.subspan(PAGE_HEADER_SIZE));
  if (FHeader.PageType == PAGETYPE_DATA) {
    // A data page whose buffer was never allocated writes no bytes here and comes out as zeros
    // after its header.
    w.Bytes(std::span<const uint8_t>(FBuffer).first(std::min(FBuffer.size(), BufferSize())));
  } else if (Packed()) {
    w.Bytes(FBuffer);  // already the stored form
  } else {
    EncodePageEntries(FLayout, IsLeaf(), FBuffer.data(), FHeader.NumberOfKeys, w);
  }
  // The header and the entries fill the image from its start, in order:
  // only what they left is cleared.
  w.Zeros(w.Remaining());
  // Reached only when everything was encoded; if the writer throws, the flag is not cleared here.
  SetIsDirty(false);
}

// Number, dirty flag and owner are not touched here. The bytes are copied into this page's own
// allocation where it is large enough.
void TPage::Copy(const TPage& other) {
  RenewContentStamp();
  FIndexPageSize = other.FIndexPageSize;
  FHeader = other.FHeader;
  FLayout = other.FLayout;
  FBuffer = other.FBuffer;
  FStride = other.FStride;
}

// With firstChanged 5 and a stride of 12, the first 48 bytes are kept and the rest is copied. That
// the kept entries equal the other page's is the caller's promise and is not checked; the
// conditions cover only position, form and size.
bool TPage::CopyChangedEntries(const TPage& other, int32_t firstChanged) {
  const size_t size = FStride;
  const size_t bytes = other.FBuffer.size();
  const size_t from = size_t(std::max(firstChanged, 1) - 1) * size;
  if (firstChanged < 1 || firstChanged > other.FHeader.NumberOfKeys || from > FBuffer.size() ||
      FIndexPageSize != other.FIndexPageSize || size != other.FStride ||
      FLayout.EntrySize() != other.FLayout.EntrySize() ||
      bytes != size_t(other.FHeader.NumberOfKeys) * size)
    return false;
  // Every refusal lies above this line, so returning false has changed nothing.
  RenewContentStamp();
  FHeader = other.FHeader;
  FLayout = other.FLayout;
  FBuffer.resize(bytes);
  std::memcpy(FBuffer.data() + from, other.FBuffer.data() + from, bytes - from);
  return true;
}

// The owner and the dirty flags stay with each object. The growth limits travel with the buffers
// and so stay matched to the page sizes.
void TPage::Exchange(TPage& other) noexcept {
  RenewContentStamp();
  other.RenewContentStamp();
  std::swap(FIndexPageSize, other.FIndexPageSize);
  std::swap(FStride, other.FStride);
  std::swap(FHeader, other.FHeader);
  std::swap(FLayout, other.FLayout);
  FBuffer.Swap(other.FBuffer);
  const int32_t number = Number();
  SetNumber(other.Number());
  other.SetNumber(number);
}

void TPage::RaiseNoSuchEntry() { throw std::out_of_range("index page: no such entry"); }

// Although const, this may reallocate, so key pointers obtained earlier are stale afterwards. With
// 8-byte keys, three entries grow from 36 to 54 bytes: the third moves from offset 24 to 36, then
// the second from 12 to 18, where its old and new places overlap, hence memmove.
void TPage::UnpackEntries() const {
  const size_t packed = FStride;
  const size_t size = FLayout.EntrySize();
  const size_t count = FBuffer.size() / packed;
  FBuffer.resize(count * size);
  // From the last entry down: each lands at or after where it was, past
  // every entry not yet moved. Count, lead and trail bytes are zero, as
  // a plain leaf's decoding leaves them.
  uint8_t* bytes = FBuffer.data();
  for (size_t i = count; i-- > 0;) {
    std::memmove(bytes + i * size, bytes + i * packed, packed);
    std::memset(bytes + i * size + packed, 0, size - packed);
  }
  // Set last, since until now the stride described the old form; from here on Packed() is false.
  FStride = static_cast<uint32_t>(size);
}

// Replaces the key bytes alone. On a compressed leaf the stored lead and trail counts, of this
// entry and of the next, still describe the old key until they are recomputed.
void TPage::UpdateKey(const uint8_t* newKey, int32_t keyCounter) {
  std::memcpy(Entry(keyCounter), newKey, FLayout.KeySize);
  SetIsDirty(true);
}

// newKey must not point into this page, as opening the gap moves entries and may reallocate them.
// A full 16-bit key count is refused because it would wrap to zero.
void TPage::InsertKey(const uint8_t* newKey, int32_t& keyCounter) {
  if (keyCounter < 0 || keyCounter > FHeader.NumberOfKeys || FHeader.NumberOfKeys == UINT16_MAX)
    throw std::out_of_range("index page: no place for an entry");
  const size_t size = FStride;
  // Insert leaves old bytes in the gap; zeroing gives the entry a zero number and, where the form
  // has them, zero count, lead and trail. With a stride of 12, inserting after entry 2 opens the
  // gap at byte 24.
  std::memset(FBuffer.Insert(size_t(keyCounter) * size, size), 0, size);
  // Counted before UpdateKey, because Entry refuses positions past the key count and the new entry
  // may be the last.
  FHeader.NumberOfKeys++;
  keyCounter++;
  UpdateKey(newKey, keyCounter);
}

void TPage::AppendKey(const uint8_t* newKey, int32_t number, int32_t lowerCount) {
  if (FHeader.NumberOfKeys == UINT16_MAX)
    throw std::out_of_range("index page: no place for an entry");
  const size_t at = size_t(FHeader.NumberOfKeys) * FStride;
  // The new bytes are unset, so every field of the entry's form is written below. newKey must lie
  // outside this page, since this may reallocate.
  FBuffer.resize(at + FStride);
  uint8_t* entry = FBuffer.data() + at;
  std::memcpy(entry, newKey, FLayout.KeySize);
  EncodeFixed32(entry + FLayout.NumberOffset(), static_cast<uint32_t>(number));
  // A packed entry ends after its record number; writing these fields would run past its bytes.
  if (!Packed()) {
    EncodeFixed32(entry + FLayout.CountOffset(),
                  static_cast<uint32_t>(KeepsStatistics() ? lowerCount : 0));
    entry[FLayout.LeadOffset()] = 0;
    entry[FLayout.TrailOffset()] = 0;
  }
  FHeader.NumberOfKeys++;
  SetIsDirty(true);
}

bool TPage::AppendCompressedKey(const uint8_t* newKey, int32_t number) {
  const uint16_t count = FHeader.NumberOfKeys;
  if (count == UINT16_MAX) throw std::out_of_range("index page: no place for an entry");
  Unpack();
  const uint8_t type = FLayout.KeyCompressionType;
  // The first entry has no predecessor, so its lead is 0.
  const uint8_t lead =
      type == KEYCOMPRESS_TRAILING || count == 0 ? 0 : LeadDupBytes(Entry(count), newKey);
  // The trail is counted after the lead and limited by it, so no byte is cut twice. With both
  // kinds of compression, a unique 12-byte key with lead 5 and trail 4 takes 12 − 5 − 4 + 6 = 9
  // bytes.
  const uint8_t trail = type == KEYCOMPRESS_LEADING ? 0 : TrailZeroBytes(newKey, lead);
  const size_t size = size_t{FHeader.CompressedSize} + LeafEntryDiskSize(FLayout, lead, trail);
  // Tested before the buffer or header is touched, so a refusal leaves the entries intact. It also
  // keeps the size within the 16 bits it is stored in. Being last, the entry has no successor
  // whose lead would change.
  if (size > BufferSize()) return false;
  const size_t at = size_t(count) * FLayout.EntrySize();
  FBuffer.resize(at + FLayout.EntrySize());
  uint8_t* entry = FBuffer.data() + at;
  std::memcpy(entry, newKey, FLayout.KeySize);
  EncodeFixed32(entry + FLayout.NumberOffset(), static_cast<uint32_t>(number));
  EncodeFixed32(entry + FLayout.CountOffset(), 0);
  entry[FLayout.LeadOffset()] = lead;
  entry[FLayout.TrailOffset()] = trail;
  FHeader.NumberOfKeys++;
  FHeader.CompressedSize = static_cast<uint16_t>(size);
  SetIsDirty(true);
  return true;
}

void TPage::DeleteKey(int32_t& keyCounter) {
  uint8_t* entry = Entry(keyCounter);
  FBuffer.Erase(size_t(entry - FBuffer.data()), FStride);
  FHeader.NumberOfKeys--;
  // Deleting entry 2 of 5 leaves the counter at 2, now the following entry; deleting entry 5 gives
  // 4, and deleting the only entry gives 0.
  keyCounter = std::min<int32_t>(keyCounter, FHeader.NumberOfKeys);
  SetIsDirty(true);
}

// Callers have checked that both layouts give the same entry size, so differing strides mean that
// exactly one page is packed. An empty target can simply adopt the packed stride, as it has
// nothing to convert.
void TPage::MatchEntryForm(const TPage& source) {
  if (FStride == source.FStride) return;
  if (FHeader.NumberOfKeys == 0 && source.Packed() && HoldsPackedEntries(FHeader.PageType) &&
      FLayout.EntrySize() == source.FLayout.EntrySize()) {
    FBuffer.clear();
    FStride = source.FStride;
    return;
  }
  Unpack();
  source.Unpack();
}

// With from 4, count 2, after 1 and a stride of 18, bytes 54 to 89 of the source land at byte 18
// here. The source must be another page, since the insertion would shift or free the bytes being
// copied.
void TPage::TakeEntries(TPage& source, int32_t from, int32_t count, int32_t after) {
  if (count < 0 || from < 1 || from + count - 1 > source.FHeader.NumberOfKeys || after < 0 ||
      after > FHeader.NumberOfKeys || FLayout.EntrySize() != source.FLayout.EntrySize() ||
      FHeader.NumberOfKeys + count > UINT16_MAX || &source == this)
    throw std::out_of_range("index page: no such entries to move");
  MatchEntryForm(source);
  const size_t size = FStride;
  if (count == 0) return;
  const size_t first = size_t(from - 1) * size;
  const size_t bytes = size_t(count) * size;
  // Insert is the step that can fail for lack of memory, and it runs before either page's key
  // count changes.
  std::memcpy(FBuffer.Insert(size_t(after) * size, bytes), source.FBuffer.data() + first, bytes);
  source.FBuffer.Erase(first, bytes);
  FHeader.NumberOfKeys = static_cast<uint16_t>(FHeader.NumberOfKeys + count);
  source.FHeader.NumberOfKeys = static_cast<uint16_t>(source.FHeader.NumberOfKeys - count);
  SetIsDirty(true);
  source.SetIsDirty(true);
}

void TPage::TakeLastEntriesWithRoom(TPage& source, int32_t count) {
  if (count < 0 || count > source.FHeader.NumberOfKeys || FHeader.NumberOfKeys != 0 ||
      FLayout.EntrySize() != source.FLayout.EntrySize() || &source == this)
    throw std::out_of_range("index page: no such entries to move");
  if (count == 0) return;
  MatchEntryForm(source);
  const size_t size = FStride;
  const size_t kept = size_t(source.FHeader.NumberOfKeys - count) * size;
  // This page's (empty) room goes to the source for the entries it keeps:
  // copied first, so that a failed allocation leaves both pages as they were.
  FBuffer.Assign(source.FBuffer.data(), kept);
  // If the source has 100 entries and 30 are to move, the swap gives this page all 100 in the
  // source's room and the source its first 70 in the other; the erase below then slides the last
  // 30 to the front.
  FBuffer.Swap(source.FBuffer);
  FBuffer.Erase(0, kept);
  FHeader.NumberOfKeys = static_cast<uint16_t>(count);
  source.FHeader.NumberOfKeys = static_cast<uint16_t>(source.FHeader.NumberOfKeys - count);
  SetIsDirty(true);
  source.SetIsDirty(true);
}

void TPage::SetRecordNumber(int32_t keyCounter, int32_t value) {
  if (FHeader.NumberOfKeys == 0) return;
  EncodeFixed32(Entry(keyCounter) + FLayout.NumberOffset(), static_cast<uint32_t>(value));
  SetIsDirty(true);
}

// On a leaf the position is not checked; on an internal page with keys, one out of range throws.
int32_t TPage::GetLowerKeyCount(int32_t keyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  if (IsLeaf()) return 1;
  return static_cast<int32_t>(DecodeFixed32(Entry(keyCounter) + FLayout.CountOffset()));
}

void TPage::SetLowerKeyCount(int32_t keyCounter, int32_t value) {
  // The statistics test also protects packed leaves, where the count offset would fall in the next
  // entry.
  if (!KeepsStatistics() || FHeader.NumberOfKeys == 0) return;
  EncodeFixed32(Entry(keyCounter) + FLayout.CountOffset(), static_cast<uint32_t>(value));
  SetIsDirty(true);
}

void TPage::IncLowerKeyCount(int32_t keyCounter) { StepLowerKeyCount(keyCounter, 1); }

// Adding 4294967295 modulo 2^32 subtracts one: 5 becomes 4, and 0 becomes the word that reads as
// −1.
void TPage::DecLowerKeyCount(int32_t keyCounter) { StepLowerKeyCount(keyCounter, UINT32_MAX); }

// The count read and written in place, wrapping as a 32-bit word: only
// internal pages keep counts, and their entries are never packed.
void TPage::StepLowerKeyCount(int32_t keyCounter, uint32_t step) {
  if (!KeepsStatistics() || FHeader.NumberOfKeys == 0) return;
  uint8_t* count = Entry(keyCounter) + FLayout.CountOffset();
  EncodeFixed32(count, DecodeFixed32(count) + step);
  SetIsDirty(true);
}

int64_t TPage::GetPageKeyCount(int32_t keyCounter) const {
  // Counts of 10, 20 and 30 give 30 for position 3. Positions past the end are clamped to all
  // entries, and 0 gives 0. On pages without statistics the stored counts are zero, and so is the
  // sum.
  const int32_t last = std::min<int32_t>(keyCounter - 1, FHeader.NumberOfKeys);
  if (IsLeaf()) return std::max(last, 0);
  // The entries lie end to end: one stride over their count fields.
  int64_t sum = 0;
  const size_t stride = FLayout.EntrySize();
  const uint8_t* count = FBuffer.data() + FLayout.CountOffset();
  for (int32_t i = 1; i <= last; ++i, count += stride)
    sum += static_cast<int32_t>(DecodeFixed32(count));
  return sum;
}

// Of 10 entries, position 9 is past 10 / 2 + 1 = 6, so only entries 9 and 10 are summed: with a
// total of 500 and counts of 40 and 60 the result is 400. pageTotal must equal the sum of the
// stored counts, or the two branches disagree.
int64_t TPage::GetPageKeyCount(int32_t keyCounter, int64_t pageTotal) const {
  const int32_t count = FHeader.NumberOfKeys;
  if (IsLeaf() || keyCounter <= count / 2 + 1) return GetPageKeyCount(keyCounter);
  int64_t after = 0;
  const size_t stride = FLayout.EntrySize();
  const uint8_t* at =
      FBuffer.data() + FLayout.CountOffset() + stride * static_cast<size_t>(keyCounter - 1);
  for (int32_t i = keyCounter; i <= count; ++i, at += stride)
    after += static_cast<int32_t>(DecodeFixed32(at));
  return pageTotal - after;
}

int64_t TPage::TotalLowerKeyCount() const { return GetPageKeyCount(FHeader.NumberOfKeys + 1); }

int32_t TPage::MaximumKeys() const noexcept {
  // Sizes are those on disk, not in memory. With 20-byte keys and 4083 entry bytes, a leaf holds
  // 4083 / 24 = 170 entries and an internal page with statistics 4083 / 28 = 145.
  const size_t perEntry = size_t(FLayout.KeySize) + (KeepsStatistics() ? 8 : 4);
  return static_cast<int32_t>(BufferSize() / perEntry);
}

void TPage::ReserveEntries(int32_t count) {
  if (count > 0) FBuffer.Reserve(size_t(count) * FStride);
}

bool TPage::PageDataOverflowed() const noexcept {
  // Compressed entries differ in size, so their number says nothing about fit; CompressedSize must
  // be up to date before this is asked.
  if (CompressedLeaf()) return FHeader.CompressedSize > BufferSize();
  return FHeader.NumberOfKeys > MaximumKeys();
}

void TPage::AllocateBuffer() {
  RenewContentStamp();
  // Restoring the full stride keeps Data() from taking the raw bytes for packed entries and
  // widening them.
  FStride = static_cast<uint32_t>(FLayout.EntrySize());
  FBuffer.resize(BufferSize());
  std::memset(FBuffer.data(), 0, BufferSize());
}

uint8_t TPage::CalcLeadDupCount(int32_t n, int32_t m) const {
  if (m == 0) return 0;
  return LeadDupBytes(Entry(n), Entry(m));
}

uint8_t TPage::LeadDupBytes(const uint8_t* a, const uint8_t* b) const noexcept {
  const size_t limit = std::min<size_t>(FLayout.KeySize, MAX_COMPRESS_COUNT);
  size_t count = 0;
  // Eight bytes at a time: the first that differs is the lowest of the
  // words' difference in memory order.
  for (; count + 8 <= limit; count += 8) {
    const uint64_t x = DecodeFixed64(a + count);
    const uint64_t y = DecodeFixed64(b + count);
    // If keys first differ at byte 11, the second word's difference has its lowest set bit between
    // 24 and 31; divided by 8 that is 3, and 8 + 3 = 11.
    if (x != y) return static_cast<uint8_t>(count + size_t(std::countr_zero(x ^ y)) / 8);
  }
  while (count < limit && a[count] == b[count]) ++count;
  return static_cast<uint8_t>(count);
}

uint8_t TPage::CalcTrailCount(int32_t n, uint8_t lead) const {
  return TrailZeroBytes(Entry(n), lead);
}

uint8_t TPage::TrailZeroBytes(const uint8_t* key, uint8_t lead) const noexcept {
  const size_t keySize = FLayout.KeySize;
  // Guards the subtraction below, which would wrap for a lead longer than the key.
  if (lead > keySize) return 0;
  size_t end = keySize;
  size_t limit = keySize - lead;
  if (!FLayout.KeyUnique) {
    // With no more than the suffix left after the lead, nothing may be cut. Otherwise the suffix
    // is stepped over: a non-unique 12-byte key with lead 5 is searched backwards from byte 7 to
    // byte 5.
    if (keySize - lead < KEY_SUFFIX_SIZE + 1) return 0;
    end -= KEY_SUFFIX_SIZE;
    limit -= KEY_SUFFIX_SIZE;
  }
  limit = std::min<size_t>(limit, MAX_COMPRESS_COUNT);
  size_t count = 0;
  // Eight bytes at a time from the end: the highest byte in memory order is
  // the word's most significant.
  for (; count + 8 <= limit; count += 8) {
    const uint64_t word = DecodeFixed64(key + end - count - 8);
    if (word != 0) return static_cast<uint8_t>(count + size_t(std::countl_zero(word)) / 8);
  }
  while (count < limit && key[end - 1 - count] == 0) ++count;
  return static_cast<uint8_t>(count);
}

// Uses the stored counts, so it tells an entry's present size only if they were recomputed since
// its key or predecessor changed.
size_t TPage::EntryShare(int32_t keyCounter) const {
  return LeafEntryDiskSize(FLayout, LeadCount(keyCounter), TrailCount(keyCounter));
}

void TPage::RecountEntry(int32_t n, int32_t previous) {
  // Renewed here because UpdateCompressedSize with keepSize changes the counts without setting the
  // dirty flag.
  RenewContentStamp();
  const uint8_t type = FLayout.KeyCompressionType;
  uint8_t* entry = Entry(n);
  const uint8_t lead = type == KEYCOMPRESS_TRAILING ? 0 : CalcLeadDupCount(n, previous);
  entry[FLayout.LeadOffset()] = lead;
  entry[FLayout.TrailOffset()] = type == KEYCOMPRESS_LEADING ? 0 : CalcTrailCount(n, lead);
}

// Take unique 12-byte keys compressed at both ends, without trailing zeros. A new entry with lead
// 5 adds 13 bytes; if its successor's lead rises from 5 to 7, that share falls from 13 to 11, so
// the page grows by 11. Shares are subtracted before recounting, while the stored counts still
// give the old size.
void TPage::UpdateCompressedSize(int32_t keyCounter, bool inserting, bool keepSize) {
  if (!CompressedLeaf()) return;
  const bool hasLead = FLayout.KeyCompressionType != KEYCOMPRESS_TRAILING;
  const int32_t n = keyCounter;
  int64_t size = FHeader.CompressedSize;
  if (inserting) {
    RecountEntry(n, n - 1);
    size += int64_t(EntryShare(n));
  } else {
    size -= int64_t(EntryShare(n));
  }
  if (hasLead && n < FHeader.NumberOfKeys) {
    // The successor's lead is taken against its new predecessor: n after an
    // insertion, n − 1 once n is gone.
    size -= int64_t(EntryShare(n + 1));
    RecountEntry(n + 1, inserting ? n : n - 1);
    size += int64_t(EntryShare(n + 1));
  }
  if (!keepSize) {
    // Capping keeps an oversized page from wrapping to a small size: 65535 still exceeds any
    // BufferSize(), so the page reads as overflowed.
    FHeader.CompressedSize = static_cast<uint16_t>(std::clamp<int64_t>(size, 0, UINT16_MAX));
    SetIsDirty(true);
  }
}

void TPage::CalcCompressedSize() {
  if (!CompressedLeaf()) return;
  size_t size = 0;
  // Sums the stored counts without recomputing them, so stale lead or trail counts have to be put
  // right first.
  for (int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) size += EntryShare(i);
  Change(FHeader.CompressedSize, static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX)));
}

}  // namespace korval
