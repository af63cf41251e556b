#pragma once
// TIndexFile: a table's ".idx" file. It keeps the header and the 32 index
// definitions in memory, reads and writes them (each as one transfer,
// enciphered as one unit for an encrypted table), maintains the definitions
// (Definitions()), hands out and takes back pages through the free-page
// chain and reads and writes page images for the page cache (Pages(),
// PageNumbers()), and checks and repairs its header (Checks()).
//
// Layout: index_header_format.h. Page n (1 …) starts at
// 25088 + (n − 1) × IndexPageSize. Every seek and the transfer after it run
// between LockFile and UnlockFile, as the operating-system position is shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/btree/versioned_definitions.h"
#include "engine/storage/cache/kept_definitions.h"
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

class TIndexDefinitionSet;
class TIndexPageNumbers;
class TIndexPages;
class TIndexHeaderChecks;

class TIndexFile final : public TTableFile {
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
  // ClearHeader, but page 1 stays as the lone data page of `indexPos`: file
  // and header end as ClearHeader followed by a data page writer's first
  // page for `indexPos` (TDataPageWriter) leaves them when page 1 already
  // holds the bytes that writer writes. The caller makes sure it does.
  void ClearHeaderKeepingDataPage(uint8_t indexPos);
  // The bytes of page 1 as the file holds them; empty when it has no page.
  std::vector<uint8_t> FirstPageImage();
  // Whether the file has a page 1 and it holds `image`, byte for byte.
  bool FirstPageHolds(std::span<const uint8_t> image);
  // Re-reads the header; true when another writer changed its stamp.
  bool CheckForChanges() override;
  const TIndexHeader& GetHeader() const noexcept { return FHeader; }
  // The definitions kept from one open to the next (kept_definitions.h);
  // the table hands them from one file object to the next.
  using TKept = TKeptDefinitions<TIndexDefinitions, INDEX_HEADER_SIZE>;
  TKeptSlot<TKept>& KeptDefinitions() noexcept { return FKept; }
  // Reads the definition block again (under the read lock) for the kept
  // definitions' check, when an open read it.
  void RecheckKeptDefinitions();

  // A table of a remote session takes header and definitions from the
  // open-table reply instead of the file: the header as one 512-byte item,
  // then the definitions of positions 0 … IndexCount and 31 as one 768-byte
  // item each. An index count above 30 raises 8961 before any definition is
  // read. Nothing changes unless every item decodes; the file stays closed.
  void UnpackStaticTableInfo(const TReplyItemReader& nextItem);

  // The file's parts, taken for one use (`index.Pages().GetPage(...)`): a
  // part is a view of this file made on the spot, and its calls are inline,
  // so it costs no more than calling the file did.
  //   Definitions()  the 32 index definitions (index_definitions.h)
  //   PageNumbers()  the header's roots and free chain (index_page_numbers.h)
  //   Pages()        pages through the cache and as file images (index_pages.h)
  //   Checks()       the header's checks and repairs (index_header_checks.h)
  TIndexDefinitionSet Definitions() noexcept;
  const TIndexDefinitionSet Definitions() const noexcept;
  TIndexPageNumbers PageNumbers() noexcept;
  const TIndexPageNumbers PageNumbers() const noexcept;
  TIndexPages Pages() noexcept;
  TIndexHeaderChecks Checks() noexcept;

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
  // Leaves of an index in random key order are changed again and again in a
  // transaction: the records spill before them.
  bool BorrowsTransactionMargin() const override { return true; }
  // Pages above the leaves, up to IndexResidentBytes.
  bool KeepsResident(const TBuffer& buffer) const override;
  int32_t GetResidentBuffers() const override;
  int32_t GetStagedReadBytes() const override { return IndexStagedReadBytes; }
  int32_t GetIOBlockSize() const override { return FIndexPageSize; }
  int32_t GetBufferSize() const override { return FIndexPageSize - PAGE_HEADER_SIZE; }
  int64_t GetHeaderSize() const override { return INDEX_FILE_HEADER_SIZE; }
  int64_t GetHeaderWriteSize() const override { return int64_t{INDEX_HEADER_SIZE}; }
  int32_t GetIOBlocksUsed() const override { return FHeader.NextEndingPage - 1; }
  int32_t GetLastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return MRU_BUFFERS; }
  int32_t GetBufferExpand() const override { return BUFFER_EXPAND; }

  // Checks().CheckHeader and Checks().RepairHeader with the fields of the
  // table (Checks().SetFieldsSource; none: no fields) and the cursor's log.
  void CheckHeader() override;
  bool RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) override;

private:
  // The parts' operations; documented in the parts' headers, reached through
  // the parts.
  friend class TIndexDefinitionSet;
  friend class TIndexPageNumbers;
  friend class TIndexPages;
  friend class TIndexHeaderChecks;

  // The header from its bytes as read (deciphered in place).
  void TakeHeader(std::span<uint8_t> bytes);
  // Definitions()
  void ReadIndexDefinitions();
  bool WriteIndexDefinitions(bool force);
  void ClearIndexDefinitions();
  bool IndexesAreDirty() const noexcept { return FIndexesAreDirty; }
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
  uint64_t DefinitionsVersion() const noexcept { return FDefinitions.Version(); }
  TPageKeyLayout PageKeyLayout(uint8_t definitionPos) const;

  // PageNumbers()
  int32_t GetRootPageNumber(uint8_t indexPos) const;
  void SetRootPageNumber(uint8_t indexPos, int32_t value);
  int32_t GetDataRootPageNumber(uint8_t indexPos) const;
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value);
  int32_t GetNextFreePageNumber() const noexcept;
  void SetNextFreePageNumber(int32_t value);
  bool ValidPageNumber(int32_t pageNumber) const noexcept;

  // Pages()
  bool GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum, TPage*& page);
  void PutPage(TPage* page) { PutBuffer(page); }
  std::optional<bool> ReadPagePastCache(TCacheCursor* dataCursor, uint8_t definitionPos,
                                        int32_t pageNum, TPage& page);
  void RetainPage(TPage& page) noexcept { RetainBuffer(page); }
  void EncipherImage(std::span<uint8_t> image) const { Encipher(image); }
  void DecipherImage(std::span<uint8_t> image) const { Decipher(image); }
  void DecodeImage(std::span<uint8_t> image, TPage& page) const;
  void ReadPage(int32_t pageNumber, TPage& page);
  void WritePage(TPage& page);
  void TakePage(TPage& page, uint8_t indexPos);
  void ReleasePage(TPage& page);
  bool AllocatePage(TCacheCursor* dataCursor, uint8_t indexPos, TPage*& page);
  void FreePage(TPage* page);

  // Checks()
  void CheckHeader(TTableFields fields) const;
  bool RepairHeader(TTableFields fields, const TRepairLog& log, bool verifyOnly);
  void SetFieldsSource(TTableFieldsSource source) { FFieldsSource = std::move(source); }

  int64_t PageOffset(int32_t pageNumber) const noexcept;
  void StoreDefinition(uint8_t indexPos, const TIndexDefinition& definition, bool unique);
  void CheckBlobKeyFields(const TIndexDefinition& definition, TTableFields fields,
                          const AnsiString& indexName) const;
  [[noreturn]] void Raise(uint16_t code, std::string_view indexName = {},
                          std::string_view fieldName = {}) const;
  void MarkHeaderDirty() noexcept { FHeader.IsDirty = true; }
  // The header of a file without pages (ClearHeader).
  void EmptyHeader() noexcept;
  bool RepairDefinition(uint8_t pos, TTableFields fields, const TRepairLog& log, bool verifyOnly);

  TTableFields Fields() const { return FFieldsSource ? FFieldsSource() : TTableFields{}; }

  uint16_t FIndexPageSize;
  TTableFieldsSource FFieldsSource;
  TIndexHeader FHeader;
  TVersionedDefinitions FDefinitions;
  bool FIndexesAreDirty = false;
  TKeptSlot<TKept> FKept;
  // The image ReadPagePastCache copies a page into before decoding it; made
  // at its first use.
  std::unique_ptr<uint8_t[]> FPastCacheImage;
};

}  // namespace korval

// The parts need the whole class; each header defines its part and the
// accessor that makes it.
#include "engine/storage/btree/index_definitions.h"
#include "engine/storage/btree/index_header_checks.h"
#include "engine/storage/btree/index_page_numbers.h"
#include "engine/storage/btree/index_pages.h"
