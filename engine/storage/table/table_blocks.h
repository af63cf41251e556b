#pragma once
// TTableBlocks (TDataTable::Blocks()): a table's records, index pages and
// BLOB blocks through their files' caches (each got is put back), and free-
// standing record and page buffers outside the caches.

#include <memory>

#include "engine/storage/table/table_file_view.h"

namespace korval {

class TTableBlocks : public TTableFileView {
public:
  using TTableFileView::TTableFileView;

  // A record of the table's length, initialised.
  std::unique_ptr<TRecord> CreateRecord() const {
    auto record = std::make_unique<TRecord>(FData);
    record->Initialize(0);
    return record;
  }
  // A page initialised for index position indexPos.
  std::unique_ptr<TPage> CreatePage(uint8_t indexPos) const {
    auto page = std::make_unique<TPage>(static_cast<uint16_t>(FData->IndexPageSize()), FIndex);
    page->Initialize(indexPos);
    return page;
  }

  bool GetRecord(TCacheCursor* dataCursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 TRecord*& recordToGet) const {
    recordToGet = nullptr;
    TBuffer* buffer = nullptr;
    if (!FData->GetBuffer(dataCursor, 0, recordNum, readAhead, direction, buffer)) return false;
    recordToGet = static_cast<TRecord*>(buffer);
    return true;
  }
  // The record slot past the file's end, held, with `bytes` (the record's
  // length of them) as its content and marked dirty.
  TRecord* AppendRecord(const uint8_t* bytes) const {
    return static_cast<TRecord*>(FData->AppendBuffer(bytes));
  }
  void PutRecord(TRecord* record) const { FData->PutBuffer(record); }
  bool GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum,
               TPage*& pageToGet) const {
    return FIndex->Pages().GetPage(dataCursor, definitionPos, pageNum, pageToGet);
  }
  void PutPage(TPage* page) const { FIndex->Pages().PutPage(page); }
  void RetainPage(TPage& page) const noexcept { FIndex->Pages().RetainPage(page); }
  bool GetBlock(TCacheCursor* dataCursor, int32_t blockNum, bool readAhead, uint8_t direction,
                TBlock*& blockToGet) const {
    return FBlob->GetBlock(dataCursor, blockNum, readAhead, direction, blockToGet);
  }
  void PutBlock(TBlock* block) const { FBlob->PutBlock(block); }
};

}  // namespace korval
