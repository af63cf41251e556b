#pragma once
// TPage: one index page in memory, decoded once per read into equal-sized
// uncompressed entries (leaf_entry_format.h) so that searches bisect an array
// and compression costs only when the page is read or written.
//
// A leaf without key compression is stored as an array already: key and
// record number, end to end. Read takes those entries as they are ("packed",
// EntryStride KeySize + 4) rather than widening each to its in-memory form,
// since most leaves a look-up reads are searched once and dropped. Keys and
// numbers read the same either way, and such a leaf has no count, lead or
// trail to keep, so its edits keep the packed form too: a leaf read and
// then changed costs no second allocation nor a copy of its entries. The
// entries are widened in place (Unpack) only when the page stops being such
// a leaf or its raw bytes are asked for (Data).
//
// Entry positions are 1-based; a key counter of 0 means the place before the
// first entry. A page belongs to one index: its key layout is loaded by
// Initialize and decides how the image is decoded. Pages are kept by the
// table's page cache, which reads and writes their images through the index
// file; this class only turns images into entries and back.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/btree/leaf_entry_format.h"
#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/cache/buffer.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

namespace korval {

class TIndexFile;

// The entry bytes of a page. Unlike a vector, growing leaves the new bytes
// as they are: every caller writes them at once (a decoded image, a gap
// filled with entries or zeros), so filling them first would be wasted. The
// allocation is kept when the bytes shrink or are cleared, so a page read
// again reuses it.
class TPageBytes {
public:
  TPageBytes() = default;
  TPageBytes(const TPageBytes& other) { Assign(other.data(), other.size()); }
  TPageBytes(TPageBytes&& other) noexcept
      : FBytes(std::move(other.FBytes)),
        FSize(std::exchange(other.FSize, 0)),
        FCapacity(std::exchange(other.FCapacity, 0)),
        FGrowthLimit(other.FGrowthLimit) {}
  TPageBytes& operator=(const TPageBytes& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }

  uint8_t* data() noexcept { return FBytes.get(); }
  const uint8_t* data() const noexcept { return FBytes.get(); }
  size_t size() const noexcept { return FSize; }
  operator std::span<uint8_t>() noexcept { return {data(), FSize}; }
  operator std::span<const uint8_t>() const noexcept { return {data(), FSize}; }

  void clear() noexcept { FSize = 0; }
  // New bytes are left unset. Inline: entries appended one by one mostly
  // find the room there.
  void resize(size_t size) {
    if (size > FCapacity) Grow(size);
    FSize = size;
  }
  void Assign(const uint8_t* bytes, size_t size);
  // Room for `size` bytes in all, so that the bytes can grow that far
  // without another allocation (past the growth limit, each growth would
  // copy them all).
  void Reserve(size_t size) {
    if (size > FCapacity) Grow(size);
  }
  // Growing doubles the room up to `limit` bytes (a page's image), and past
  // it adds an eighth of the limit at a time: a cached page's entries cost
  // about the image's bytes the cache counts for it, not twice as many.
  void SetGrowthLimit(size_t limit) noexcept { FGrowthLimit = limit; }
  // Opens `count` unset bytes at `at` (the bytes from `at` on move up) and
  // returns them.
  uint8_t* Insert(size_t at, size_t count);
  // Removes `count` bytes at `at`.
  void Erase(size_t at, size_t count) noexcept;
  // Trades bytes and room with `other`.
  void Swap(TPageBytes& other) noexcept {
    std::swap(FBytes, other.FBytes);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
    std::swap(FGrowthLimit, other.FGrowthLimit);
  }

private:
  // Room for `size` bytes (more than there is), the present ones kept.
  void Grow(size_t size);

  std::unique_ptr<uint8_t[]> FBytes;
  size_t FSize = 0;
  size_t FCapacity = 0;
  size_t FGrowthLimit = SIZE_MAX;
};

class TPage : public TBuffer {
public:
  // `indexPageSize` is the table's index page size (the image size).
  // `owner` is the index file whose cache keeps the page (nullptr: a page
  // outside any cache).
  explicit TPage(uint16_t indexPageSize, TIndexFile* owner = nullptr);
  // A page outside a cache may be moved (number and dirty flag go along;
  // queue flags are the cache's and stay behind).
  TPage(TPage&& other) noexcept;

  // Clears entries and header (all zero) and takes the key layout of the
  // index the page now belongs to.
  void Initialize(const TPageKeyLayout& layout);
  // Decodes a plain (deciphered) page image. A short image, a page type above
  // 4, a data page with keys, or entries that reach past the image or hold a
  // bad lead or trail count raise KORVAL_INDEXCORRUPT with `names`; the page
  // is then empty. Leaves the page clean.
  void Read(std::span<const uint8_t> image, const TErrorNames* names);
  // The bytes from an image's start that Read looks at when the image's
  // header is `header`, for a page of `layout` and `indexPageSize`: the
  // header and the entries of a leaf without key compression (stored packed
  // from the header on), whole images for every other page and for a count
  // that does not fit (Read refuses it). The rest of the image may hold
  // anything.
  static size_t ImageBytesRead(const TPageKeyLayout& layout, uint16_t indexPageSize,
                               const TPageHeader& header) noexcept;
  // Encodes the page into `image` (IndexPageSize bytes; bytes after the last
  // entry become zero) and leaves the page clean.
  void Write(std::span<uint8_t> image);
  // Becomes a copy of `other`: size, entries, header and key layout.
  void Copy(const TPage& other);
  // Becomes a copy of `other` when this page is a copy of an earlier form of
  // it whose entries before `firstChanged` are still those of `other`: only
  // the header and the entries from firstChanged on are copied. False,
  // nothing changed, when the layouts differ or `other` holds fewer entries
  // than that.
  bool CopyChangedEntries(const TPage& other, int32_t firstChanged);
  // Trades size, entries, header, key layout and number with `other`, as
  // two copies would, without copying: for pages outside any cache. Both
  // count as changed.
  void Exchange(TPage& other) noexcept;

  // The cache's block operations. Initialize takes the key layout of index
  // position definitionPos from the owning file and clears the flags; Read
  // deciphers the staged image in place and decodes it (unless the block is
  // held, dirty or flagged); Write encodes and enciphers into the slot.
  void Initialize(uint8_t definitionPos) override;
  void Read(uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;
  void Copy(const TBuffer& toCopy) override;

  void SetDirty(bool value) noexcept { SetIsDirty(value); }
  const TPageKeyLayout& Layout() const noexcept { return FLayout; }
  const TPageHeader& Header() const noexcept { return FHeader; }

  // Header fields; setters mark the page dirty only when the value changes.
  uint8_t PageType() const noexcept { return FHeader.PageType; }
  // Only a leaf without key compression holds packed entries: a page that
  // becomes another type has them unpacked first.
  void SetPageType(uint8_t value) {
    if (value != FHeader.PageType && !HoldsPackedEntries(value)) Unpack();
    Change(FHeader.PageType, value);
  }
  uint16_t NumberOfKeys() const noexcept { return FHeader.NumberOfKeys; }
  int32_t LeftNumber() const noexcept { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t value) { Change(FHeader.LeftNumber, value); }
  int32_t RightNumber() const noexcept { return FHeader.RightNumber; }
  void SetRightNumber(int32_t value) { Change(FHeader.RightNumber, value); }
  uint16_t CompressedSize() const noexcept { return FHeader.CompressedSize; }
  bool IsLeaf() const noexcept { return IsLeafPageType(FHeader.PageType); }
  // Bytes from one entry's key to the next one's in GetKey's memory: the
  // entries lie end to end, each key followed by its record number.
  size_t EntryStride() const noexcept { return FStride; }

  // Bytes for entries: IndexPageSize − 13.
  size_t BufferSize() const noexcept { return FIndexPageSize - PAGE_HEADER_SIZE; }

  // Entry KeyCounter's key (KeySize bytes). REQUIRES 1 <= keyCounter <= count.
  const uint8_t* GetKey(int32_t keyCounter) const { return Entry(keyCounter); }
  // Overwrites entry keyCounter's key.
  void UpdateKey(const uint8_t* newKey, int32_t keyCounter);
  // A new entry after keyCounter (0: first) holding newKey, number and count
  // zero; keyCounter then designates it.
  void InsertKey(const uint8_t* newKey, int32_t& keyCounter);
  // A new last entry holding newKey, number and (internal pages with key
  // statistics) lowerCount: what InsertKey after the last entry, then
  // SetRecordNumber and SetLowerKeyCount, leave. Compressed leaves still
  // take UpdateCompressedSize.
  void AppendKey(const uint8_t* newKey, int32_t number, int32_t lowerCount);
  // Compressed leaves: a new last entry holding newKey and number, its
  // compression bytes and CompressedSize as AppendKey then
  // UpdateCompressedSize of it leave them; false, the page unchanged, when
  // the entry would overflow the page.
  bool AppendCompressedKey(const uint8_t* newKey, int32_t number);
  // Removes entry keyCounter; keyCounter becomes min(keyCounter, count).
  void DeleteKey(int32_t& keyCounter);
  // Moves entries from … from + count − 1 of `source` (of the same index),
  // whole, into this page after entry `after` (0: first). Both pages become
  // dirty; their compression bytes and sizes are the caller's to recompute.
  void TakeEntries(TPage& source, int32_t from, int32_t count, int32_t after);
  // Moves the last `count` entries of `source` (of the same index) into
  // this page, which holds none: they keep the room `source` had for its
  // entries, and the entries `source` keeps are copied into this page's
  // room, grown to their size where short. A page split by keys rising past
  // its last so hands its new sibling the room of a full page, which the
  // keys that follow fill. Dirty and recomputed as with TakeEntries.
  void TakeLastEntriesWithRoom(TPage& source, int32_t count);

  // The record (leaf) or child page (internal) number; 0 on an empty page,
  // where Set does nothing.
  // Inline: every step of a walk asks it.
  int32_t GetRecordNumber(int32_t keyCounter) const {
    if (FHeader.NumberOfKeys == 0) return 0;
    return static_cast<int32_t>(DecodeFixed32(Entry(keyCounter) + FLayout.NumberOffset()));
  }
  void SetRecordNumber(int32_t keyCounter, int32_t value);
  // Internal pages: the stored count; leaves 1; an empty page 0.
  int32_t GetLowerKeyCount(int32_t keyCounter) const;
  // Only internal pages with key statistics that hold keys change.
  void SetLowerKeyCount(int32_t keyCounter, int32_t value);
  void IncLowerKeyCount(int32_t keyCounter);
  void DecLowerKeyCount(int32_t keyCounter);
  // Keys before entry keyCounter.
  int64_t GetPageKeyCount(int32_t keyCounter) const;
  // The same from the page's total (the count its parent's entry holds):
  // past the middle, the total less the entries from keyCounter on, so that
  // an insert near a page's end sums a few counts rather than all.
  int64_t GetPageKeyCount(int32_t keyCounter, int64_t pageTotal) const;
  int64_t TotalLowerKeyCount() const;

  // Entries the page holds before it overflows (uncompressed forms).
  int32_t MaximumKeys() const noexcept;
  // Room for `count` entries in their in-memory form, which is wider than
  // the image's: a page filled entry by entry up to MaximumKeys (a bulk
  // load) then takes its bytes in one allocation instead of one an entry
  // once its entries pass the image's size.
  void ReserveEntries(int32_t count);
  bool PageDataOverflowed() const noexcept;

  // Data pages: the whole entry area as raw bytes.
  void AllocateBuffer();
  std::span<uint8_t> Data() {
    Unpack();
    RenewContentStamp();  // the caller may write through the span
    return FBuffer;
  }
  // Entries come in their in-memory form.
  std::span<const uint8_t> Data() const {
    Unpack();
    return FBuffer;
  }

  // Compression bookkeeping of compressed leaves (nothing on other pages).
  // After inserting entry n (inserting) or before deleting it (not
  // inserting): lead and trail counts of n and of its successor are
  // recomputed and CompressedSize follows, unless keepSize leaves the size to
  // a following CalcCompressedSize.
  void UpdateCompressedSize(int32_t keyCounter, bool inserting, bool keepSize);
  void CalcCompressedSize();
  // Equal leading bytes of entries n and m (0 when m is 0), at most
  // min(KeySize, 254).
  uint8_t CalcLeadDupCount(int32_t n, int32_t m) const;
  // Zero bytes at the end of entry n's key not covered by `lead` (nor by the
  // suffix of a non-unique key), at most 254.
  uint8_t CalcTrailCount(int32_t n, uint8_t lead) const;
  // Packed entries have neither (only compressed leaves do).
  uint8_t LeadCount(int32_t keyCounter) const {
    const uint8_t* e = Entry(keyCounter);
    return Packed() ? 0 : e[FLayout.LeadOffset()];
  }
  uint8_t TrailCount(int32_t keyCounter) const {
    const uint8_t* e = Entry(keyCounter);
    return Packed() ? 0 : e[FLayout.TrailOffset()];
  }
  // The on-disk share of entry n from its stored counts.
  size_t EntryShare(int32_t keyCounter) const;

private:
  template <typename T>
  void Change(T& field, T value) {
    if (field != value) {
      field = value;
      SetIsDirty(true);
    }
  }
  // Inline: searches reach every key through it.
  const uint8_t* Entry(int32_t keyCounter) const {
    if (keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) RaiseNoSuchEntry();
    return FBuffer.data() + size_t(keyCounter - 1) * FStride;
  }
  // For edits. Packed entries are edited as they are: their key and
  // number lie where the in-memory form has them, and the fields they lack
  // (count, lead, trail) are only written on pages that cannot be packed.
  uint8_t* Entry(int32_t keyCounter) {
    return const_cast<uint8_t*>(std::as_const(*this).Entry(keyCounter));
  }
  bool Packed() const noexcept { return FStride != FLayout.EntrySize(); }
  // Whether a page of this type and of the page's layout may hold packed
  // entries: leaves without key compression (data pages hold no entries).
  bool HoldsPackedEntries(uint8_t pageType) const noexcept {
    return IsLeafPageType(pageType) && pageType != PAGETYPE_DATA && !FLayout.Compressed();
  }
  // Before entries move from `source` into this page: both in one form.
  // An empty leaf that may hold packed entries takes the form of the
  // source's; otherwise a packed side is unpacked.
  void MatchEntryForm(const TPage& source);
  // Widens packed entries to the in-memory form, in place. Const: the
  // entries stay what they were, only their form changes (hence the
  // mutable bytes and stride). Inline: every edit asks, and the entries
  // are mostly unpacked already.
  void Unpack() const {
    if (Packed()) UnpackEntries();
  }
  void UnpackEntries() const;
  [[noreturn]] static void RaiseNoSuchEntry();
  // Adds `step` to entry keyCounter's lower-key count (Inc and Dec).
  void StepLowerKeyCount(int32_t keyCounter, uint32_t step);
  // CalcLeadDupCount and CalcTrailCount of keys given by their bytes.
  uint8_t LeadDupBytes(const uint8_t* a, const uint8_t* b) const noexcept;
  uint8_t TrailZeroBytes(const uint8_t* key, uint8_t lead) const noexcept;
  bool CompressedLeaf() const noexcept { return IsLeaf() && FLayout.Compressed(); }
  bool KeepsStatistics() const noexcept { return !IsLeaf() && !FLayout.NoKeyStatistics; }
  void RecountEntry(int32_t n, int32_t previous);

  uint16_t FIndexPageSize;
  // Layout().EntrySize(), or KeySize + 4 while the entries are packed. Next
  // to the page size, where it costs the page no room.
  mutable uint32_t FStride = TPageKeyLayout::ENTRY_OVERHEAD;
  TIndexFile* FIndexFile;  // not owned; nullptr outside a cache
  TPageHeader FHeader;
  TPageKeyLayout FLayout;
  // NumberOfKeys × FStride, or BufferSize for data pages. Its allocation
  // is kept across reads: a page read again reuses it.
  mutable TPageBytes FBuffer;
};

}  // namespace korval
