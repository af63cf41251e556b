#pragma once
// TTableStatistics (TDataTable::Statistics()): sizes, update stamps and
// cache statistics of a table's files. The index ones are there while the
// table is open; the BLOB ones are 0 without BLOB fields.

#include "engine/storage/table/table_access.h"
#include "engine/storage/table/table_file_view.h"

namespace korval {

class TTableStatistics : public TTableFileView {
public:
  using TTableFileView::TTableFileView;

  // Block sizes
  int32_t GetRecordSize() const { return FData->IOBlockSize(); }
  int32_t GetRecordBufferSize() const { return FData->BufferSize(); }
  int32_t GetIndexPageBufferSize() const { return FIndex->TBufferedFile::BufferSize(); }
  int32_t GetBlobBlockBufferSize() const {
    return FromBlobFile<int32_t>([](const TBlobFile& b) { return b.TBufferedFile::BufferSize(); });
  }

  // Update stamps of the headers as last read or written
  int32_t GetLastDataUpdateStamp() const { return FData->LastUpdateStamp(); }
  int32_t GetLastIndexUpdateStamp() const { return FIndex->TBufferedFile::LastUpdateStamp(); }
  int32_t GetLastBlobUpdateStamp() const {
    return FromBlobFile<int32_t>(
        [](const TBlobFile& b) { return b.TBufferedFile::LastUpdateStamp(); });
  }
  // Asked at every cursor operation. The files' own stamps, read in place
  // (no class derives from the three): through the virtual getters the
  // three values went to the stack as words and came back as one wider
  // load, a stall each time.
  TTableStamps UpdateStamps() const {
    const TBlobFile* blob = OpenBlobFile();
    const int32_t blobStamp = blob != nullptr ? blob->TBlobFile::GetLastUpdateStamp() : 0;
    return {FData->TDataFile::GetLastUpdateStamp(), FIndex->TIndexFile::GetLastUpdateStamp(),
            blobStamp};
  }

  // Blocks in use and file sizes
  int32_t GetPhysicalRecordsUsed() const { return FData->IOBlocksUsed(); }
  int32_t GetPhysicalPagesUsed() const { return FIndex->TBufferedFile::IOBlocksUsed(); }
  int32_t GetPhysicalBlocksUsed() const {
    return FromBlobFile<int32_t>(
        [](const TBlobFile& b) { return b.TBufferedFile::IOBlocksUsed(); });
  }
  int64_t GetDataFileSize() const { return FData->FileSize(); }
  int64_t GetIndexFileSize() const { return FIndex->FileSize(); }
  int64_t GetBlobFileSize() const {
    return FromBlobFile<int64_t>([](const TBlobFile& b) { return b.FileSize(); });
  }

  // Cache statistics of each file since it was opened
  int32_t GetDataCacheHits() const noexcept { return FData->Statistics().CacheHits(); }
  int32_t GetDataCacheMisses() const noexcept { return FData->Statistics().CacheMisses(); }
  int32_t GetDataReads() const noexcept { return FData->Statistics().Reads(); }
  int32_t GetDataWrites() const noexcept { return FData->Statistics().Writes(); }
  int32_t GetIndexCacheHits() const noexcept { return FIndex->Statistics().CacheHits(); }
  int32_t GetIndexCacheMisses() const noexcept { return FIndex->Statistics().CacheMisses(); }
  int32_t GetIndexReads() const noexcept { return FIndex->Statistics().Reads(); }
  int32_t GetIndexWrites() const noexcept { return FIndex->Statistics().Writes(); }
  int32_t GetBlobCacheHits() const {
    return FromBlobFile<int32_t>([](const TBlobFile& b) { return b.Statistics().CacheHits(); });
  }
  int32_t GetBlobCacheMisses() const {
    return FromBlobFile<int32_t>([](const TBlobFile& b) { return b.Statistics().CacheMisses(); });
  }
  int32_t GetBlobReads() const {
    return FromBlobFile<int32_t>([](const TBlobFile& b) { return b.Statistics().Reads(); });
  }
  int32_t GetBlobWrites() const {
    return FromBlobFile<int32_t>([](const TBlobFile& b) { return b.Statistics().Writes(); });
  }

private:
  // value(BLOB file) while it is open with BLOB fields, else 0.
  template <typename TValue>
  TValue FromBlobFile(TValue (*value)(const TBlobFile&)) const {
    const TBlobFile* blob = OpenBlobFile();
    return blob != nullptr ? value(*blob) : TValue{0};
  }
};

}  // namespace korval
