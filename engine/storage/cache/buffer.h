#pragma once
// TBuffer: one cached block of a table file (a record, an index page or a
// BLOB block), with the states the cache moves it through:
//   free    use count 0, clean: may be replaced or dropped
//   held    use count > 0: a caller works on the bytes
//   dirty   changed since read or written
//   queued  WriteFlag: in the file's write list (PutBuffer)
// A block leaves the cache only free, or when the whole cache is freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace korval {

class TBufferedFile;

// Which block object holds some bytes, and how often they may have changed
// in it: a block that shows the same stamp twice held the same bytes both
// times. Block identities come from one process-wide sequence and are never
// 0, so no two blocks, alive or gone, share one.
struct TContentStamp {
  uint64_t Block = 0;  // 0: no block
  uint64_t Change = 0;
  bool operator==(const TContentStamp&) const = default;
};

// The next block identity (taken once per block object).
uint64_t NextBlockIdentity() noexcept;

// A process-wide count of changes to which block objects exist and which a
// cache lists: counted when a cache unlists a block (removal, renumbering,
// clearing) and when a block object ends. While it stays the same, a block
// seen listed under a number is still listed under it, and a pointer to it
// still good: a holder of its address and content stamp knows, without a
// look-up, that a fetch of the number would return the same bytes.
uint64_t BlockListChanges() noexcept;
// Counts one and returns the count it made, which no other change shares.
uint64_t CountBlockListChange() noexcept;

class TBuffer {
public:
  // Sized to the owner's BufferSize.
  explicit TBuffer(TBufferedFile* owner);
  // Sized `size`: for blocks that keep their bytes in a form of their own
  // (decoded pages and blocks hold none here), and for blocks made outside
  // a cache (owner nullptr).
  TBuffer(TBufferedFile* owner, int32_t size);
  virtual ~TBuffer();  // counts a block list change
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  TBufferedFile* BufferedFile() const noexcept { return FBufferedFile; }
  uint8_t* Buffer() noexcept { return FBytes; }
  const uint8_t* Buffer() const noexcept { return FBytes; }
  bool IsDirty() const noexcept { return FIsDirty; }
  // Marking a block dirty renews its content stamp: its bytes were changed.
  void SetIsDirty(bool value) noexcept {
    FIsDirty = value;
    if (value) RenewContentStamp();
  }
  // Renewed whenever the bytes may have changed (initialised, refreshed from
  // the file, copied into, marked dirty). Lets a holder of a private copy
  // skip copying again.
  TContentStamp ContentStamp() const noexcept { return {FBlockIdentity, FChanges}; }
  bool WriteFlag() const noexcept { return FWriteFlag; }
  bool ReadFlag() const noexcept { return FReadFlag; }
  uint16_t UseCount() const noexcept { return FUseCount; }
  // FreeBuffers dropped the block while it was held: the cache no longer
  // lists it, and a fetch of its number reads the file again.
  bool Dropped() const noexcept { return FDropped; }
  int32_t Number() const noexcept { return FNumber; }
  // A new number forgets the file image (kept for the number it had).
  void SetNumber(int32_t value) noexcept {
    FNumber = value;
    FImageNumber = 0;
  }
  // Bytes in use. Growing zero-fills the new bytes; the allocation never
  // shrinks.
  int32_t Size() const noexcept { return FSize; }
  void SetSize(int32_t value);
  TBuffer* NextBuffer() const noexcept { return FNextBuffer; }
  TBuffer* PrevBuffer() const noexcept { return FPrevBuffer; }
  // The bytes the file holds at this block's place (enciphered and encoded
  // as stored), when the cache knows them: kept by the owner from a read or
  // a write of the block, and valid only while the block keeps the number
  // they were kept for. nullptr when unknown. The journal takes a changed
  // block's old bytes from here instead of reading them again.
  const uint8_t* FileImage() const noexcept {
    return FImageNumber != 0 && FImageNumber == FNumber ? FFileImage.data() : nullptr;
  }

  // Takes IsDirty, Number and the first min(own, other) Size bytes.
  virtual void Copy(const TBuffer& toCopy);
  // Size bytes in (marks the block dirty) or out.
  void CopyBuffer(const uint8_t* bufferToCopy);
  void CopyToBuffer(uint8_t* bufferToCopyTo) const;
  // Zero-fills the allocation and clears the flags. definitionPos tells a
  // page which index it belongs to. For blocks the cache hands out fresh;
  // a queued block must stay queued.
  virtual void Initialize(uint8_t definitionPos);
  // Initialize of a block kept as plain bytes (a record) whose Size bytes
  // are `bytes`: they are taken instead of zeros, and the block is dirty.
  // Only the allocation past Size is zero-filled.
  void InitializeWith(const uint8_t* bytes) noexcept;
  // Refreshes the block from `readBuffer`, the file's bytes of this block:
  // nothing while it is held or dirty; when a flush set ReadFlag during the
  // read that staged these bytes, they are older than the block: the flag is
  // cleared and nothing copied. Otherwise copies Size bytes and cleans it.
  // Block classes that decipher do so in place in readBuffer.
  virtual void Read(uint8_t* readBuffer);
  // Copies Size bytes out into the block's slot of the write buffer and
  // clears WriteFlag and IsDirty; enciphering classes encipher the slot.
  // Every block class writes each byte of its slot (the file's IOBlockSize
  // bytes: a record's Size, a page's or BLOB block's whole image), so the
  // cache hands out write buffers without clearing them first.
  virtual void Write(uint8_t* writeBuffer);
  // The first Size bytes are equal.
  bool IsEqualTo(const TBuffer& toCompare) const noexcept;
  bool IsEqualToBuffer(const uint8_t* bufferToCompare) const noexcept;

  void IncUseCount() noexcept { ++FUseCount; }
  void DecUseCount() noexcept {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() noexcept { FUseCount = 0; }

protected:
  // Sized `size` in `room` (at least `size` bytes, left as they are), which
  // a block class places in its own allocation and frees with it: a block
  // the cache initialises before use (see TBufferedFile::CreateBuffer).
  TBuffer(TBufferedFile* owner, int32_t size, uint8_t* room, size_t roomSize) noexcept;

  // The block is used by one thread at a time: a plain count suffices.
  void RenewContentStamp() noexcept { ++FChanges; }
  // The check at the start of Read: true when the staged bytes may be taken.
  bool TakeRefresh() noexcept;
  // Copies Size staged bytes in and cleans the block.
  void TakeBytes(const uint8_t* readBuffer) noexcept;

private:
  friend class TBufferedFile;

  TBufferedFile* FBufferedFile;  // not owned
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FDropped = false;  // FreeBuffers dropped it while held
  bool FLeaving = false;  // picked by DropFreeBuffers, on its way out of the cache
  bool FParked = false;   // in the owner's parked list, not in its MRU list
  uint16_t FUseCount = 0;
  int32_t FNumber = 0;
  // The owner's count of front placements when this block was last put
  // first in the MRU list (0: it is to move at its next use); in what would
  // be padding.
  uint32_t FFrontStamp = 0;
  // The allocation: FRoom bytes at FBytes, FSize of them in use; either
  // FOwnedBytes or room of the block class's own allocation.
  uint8_t* FBytes = nullptr;
  size_t FRoom = 0;
  std::unique_ptr<uint8_t[]> FOwnedBytes;
  int32_t FSize = 0;
  // The owner's mark of the blocks that stay cached after a flush (in what
  // would be padding: the block's size counts in the cache's limits).
  uint32_t FStayMark = 0;
  // FileImage: the bytes and the number they belong to (0: none).
  std::vector<uint8_t> FFileImage;
  int32_t FImageNumber = 0;
  uint64_t FBlockIdentity = NextBlockIdentity();
  uint64_t FChanges = 0;
  TBuffer* FNextBuffer = nullptr;  // towards the least recently used
  TBuffer* FPrevBuffer = nullptr;  // towards the most recently used
};

}  // namespace korval
