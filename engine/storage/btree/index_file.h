#pragma once
// TIndexFile: a table's ".idx" file. It keeps the header and the 32 index
// definitions in memory, reads and writes them (each as one transfer,
// enciphered as one unit for an encrypted table), maintains the definitions,
// hands out and takes back pages through the free-page chain, reads and
// writes page images for the page cache, and checks and repairs its header.
//
// Layout: index_header_format.h. Page n (1 …) starts at
// 25088 + (n − 1) × IndexPageSize. Every seek and the transfer after it run
// between LockFile and UnlockFile, as the operating-system position is shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/tablefile/table_file.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The table's fields: field n at element n − 1.
using TTableFields = std::span<const TFieldDefinition>;

// The table's fields as the index file's checks need them, asked at each
// check (the data file's definitions may be replaced in between).
using TTableFieldsSource = std::function<TTableFields()>;

// The next item of a reply, which must have exactly `size` bytes (the reader
// raises the reply error otherwise). The bytes stay valid until the next call.
using TReplyItemReader = std::function<std::span<const uint8_t>(size_t size)>;

// The room an index file's cache keeps beyond its limit for the pages above
// its leaves, outside transactions: with 4 KiB pages, the upper levels of a
// tree of some ten million keys.
inline constexpr int64_t IndexResidentBytes = int64_t{1} << 20;

class TIndexFile : public TTableFile {
public:
  // REQUIRES: 1024 <= indexPageSize <= 16384 (the data file's open checks it).
  // `table` owns the file (nullptr: it answers from `params`).
  TIndexFile(TTableFileParams params, uint16_t indexPageSize, TFileRegistry* registry = nullptr,
             TCacheTable* table = nullptr);

  // Opens the file and reads header and definitions: 12035 or 12036 for a
  // foreign version or signature, 8961 for more than 30 secondary indexes
  // (the file is closed again).
  void OpenFile() override;
  // A new file: version 6, the engine's signature, no pages, header dirty.
  void CreateFile() override;
  // Forgets the definitions, then closes.
  void CloseFile() override;

  // Header input and output.
  void ReadHeader() override;
  // Writes when forced or dirty (UpdateStamp + 1 first); true when written.
  bool WriteHeader(bool forceHeader) override;
  void UpdateHeaderStamp() override;
  // Drops the cached pages, cuts the file after the definition block and
  // empties the header (the definitions stay).
  void ClearHeader() override;
  // Re-reads the header; true when another writer changed its stamp.
  bool CheckForChanges() override;
  const TIndexHeader& GetHeader() const noexcept { return FHeader; }

  void ReadIndexDefinitions();
  bool WriteIndexDefinitions(bool force);
  void ClearIndexDefinitions();
  // A table of a remote session takes header and definitions from the
  // open-table reply instead of the file: the header as one 512-byte item,
  // then the definitions of positions 0 … IndexCount and 31 as one 768-byte
  // item each. An index count above 30 raises 8961 before any definition is
  // read. Nothing changes unless every item decodes; the file stays closed.
  void UnpackStaticTableInfo(const TReplyItemReader& nextItem);
  bool IndexesAreDirty() const noexcept { return FIndexesAreDirty; }

  // Definitions. Positions 0 … IndexCount and 31 hold definitions.
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const;
  void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition);
  void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition);
  void AddPrimaryIndex(const TIndexDefinition& definition, TTableFields fields);
  void AddSecondaryIndex(const TIndexDefinition& definition, TTableFields fields);
  void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions);
  bool IndexExists(std::string_view newName) const;
  uint8_t IndexCount() const noexcept { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t value);
  bool AutoPrimaryIndex() const noexcept { return IsAutomaticPrimaryIndex(FDefinitions[0]); }
  // The key layout pages of an index position decode with (128 and 255:
  // none).
  TPageKeyLayout PageKeyLayout(uint8_t definitionPos) const;

  // Page numbers; setters mark the header dirty only on a change.
  int32_t GetRootPageNumber(uint8_t indexPos) const;
  void SetRootPageNumber(uint8_t indexPos, int32_t value);
  int32_t GetDataRootPageNumber(uint8_t indexPos) const;
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value);
  // The page the next allocation takes: the free chain's head, else the end.
  int32_t GetNextFreePageNumber() const noexcept;
  void SetNextFreePageNumber(int32_t value);
  // 0, or 1 … pages in the file.
  bool ValidPageNumber(int32_t pageNumber) const noexcept;

  // Values of the buffered file.
  static constexpr int32_t MRU_BUFFERS = 2;  // looked at first
  static constexpr int32_t BUFFER_EXPAND = 4;
  static constexpr int32_t MAX_READ_AHEAD_BUFFERS = 1;
  // Pages the cache may hold under the engine's index buffer limits.
  int32_t MaxBuffers(int32_t maxIndexBufferSize, int32_t maxIndexBufferCount) const noexcept;
  uint16_t IndexPageSize() const noexcept { return FIndexPageSize; }
  size_t BufferSize() const noexcept { return FIndexPageSize - PAGE_HEADER_SIZE; }
  int64_t HeaderSize() const noexcept { return INDEX_FILE_HEADER_SIZE; }
  int32_t IOBlocksUsed() const noexcept { return FHeader.NextEndingPage - 1; }
  int32_t LastUpdateStamp() const noexcept { return FHeader.UpdateStamp; }
  // 9479 when the file already exceeds the engine's maximum file size.
  void CheckFileLimits() override;
  void IncIOBlocksUsed() override;

  // The buffered file's values (see above).
  std::unique_ptr<TBuffer> CreateBuffer() override;
  int32_t CorruptionErrorCode() const override;
  int32_t GetMaxBuffers() const override;
  // Pages above the leaves, up to IndexResidentBytes.
  bool KeepsResident(const TBuffer& buffer) const override;
  int32_t GetResidentBuffers() const override;
  int32_t GetIOBlockSize() const override { return FIndexPageSize; }
  int32_t GetBufferSize() const override { return FIndexPageSize - PAGE_HEADER_SIZE; }
  int64_t GetHeaderSize() const override { return INDEX_FILE_HEADER_SIZE; }
  int64_t GetHeaderWriteSize() const override { return int64_t{INDEX_HEADER_SIZE}; }
  int32_t GetIOBlocksUsed() const override { return FHeader.NextEndingPage - 1; }
  int32_t GetLastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return MRU_BUFFERS; }
  int32_t GetBufferExpand() const override { return BUFFER_EXPAND; }

  // Cached pages. GetPage fetches page pageNum for index position
  // definitionPos (page IOBlocksUsed + 1 is appended empty); false when the
  // cursor found the table changed by another process (no page). PutPage
  // hands it back and queues it when changed.
  bool GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum, TPage*& page);
  void PutPage(TPage* page) { PutBuffer(page); }

  // The table's cipher over one page image, in place.
  void EncipherImage(std::span<uint8_t> image) const { Encipher(image); }
  void DecipherImage(std::span<uint8_t> image) const { Decipher(image); }

  // Page images, for the page cache. Reading page 0 or a number beyond the
  // file raises 8965, as does an image that does not decode.
  void ReadPage(int32_t pageNumber, TPage& page);
  void WritePage(TPage& page);
  // Takes the next free page (the chain's head, or a new page at the end)
  // for `indexPos`: the chain moves on to the page's RightNumber and the page
  // is initialised empty for the index. The page is dirty.
  void TakePage(TPage& page, uint8_t indexPos);
  // Puts the page at the head of the free chain (RightNumber := old head,
  // no keys). The page is dirty.
  void ReleasePage(TPage& page);
  // TakePage and ReleasePage for pages the cache keeps. TakePage reads the
  // chain's head from the file, which is stale while the cache holds that
  // page freed and not yet written: AllocatePage fetches it through the
  // cache instead (or appends through it), takes its link, and hands it out
  // held, empty for `indexPos` and dirty; false, with nothing changed, when
  // the cursor found the table changed. FreePage releases the page to the
  // chain and to the cache.
  bool AllocatePage(TCacheCursor* dataCursor, uint8_t indexPos, TPage*& page);
  void FreePage(TPage* page);

  // Raises 8961 at the first rule the header or definitions break.
  void CheckHeader(TTableFields fields) const;
  // Logs every fault; fixes them unless verifyOnly. True when none found.
  bool RepairHeader(TTableFields fields, const TRepairLog& log, bool verifyOnly);
  // The same with the fields of the table (SetFieldsSource; none: no
  // fields) and the cursor's log.
  void CheckHeader() override;
  bool RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) override;
  void SetFieldsSource(TTableFieldsSource source) { FFieldsSource = std::move(source); }

private:
  int64_t PageOffset(int32_t pageNumber) const noexcept;
  void StoreDefinition(uint8_t indexPos, const TIndexDefinition& definition, bool unique);
  void CheckBlobKeyFields(const TIndexDefinition& definition, TTableFields fields,
                          const AnsiString& indexName) const;
  [[noreturn]] void Raise(uint16_t code, std::string_view indexName = {},
                          std::string_view fieldName = {}) const;
  void MarkHeaderDirty() noexcept { FHeader.IsDirty = true; }
  bool RepairDefinition(uint8_t pos, TTableFields fields, const TRepairLog& log, bool verifyOnly);

  TTableFields Fields() const { return FFieldsSource ? FFieldsSource() : TTableFields{}; }

  uint16_t FIndexPageSize;
  TTableFieldsSource FFieldsSource;
  TIndexHeader FHeader;
  TIndexDefinitions FDefinitions;
  bool FIndexesAreDirty = false;
};

}  // namespace korval
