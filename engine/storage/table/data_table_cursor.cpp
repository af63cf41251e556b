// TDataTable as the cursors' table (cursor_access.h): records copied in and
// out of the data file's cache, index pages held through the index file's
// cache, the free page chain, and the read lock. Every record or page number
// a cursor names is checked against the file first.

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/data_table.h"

namespace korval {

void TDataTable::RaiseCorrupt(int32_t code) const {
  RaiseTableError(static_cast<uint16_t>(code));
}

bool TDataTable::GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead,
                           uint8_t direction, std::span<uint8_t> dest) {
  // The cache appends a block for the number just past the end; a reader
  // never asks for one, so that number is as corrupt as any other outside.
  if (recordNum < 1 || recordNum > PhysicalRecordsUsed())
    RaiseCorrupt(FDataFile->CorruptionErrorCode());
  const size_t length = std::min<size_t>(dest.size(), RecordLength());
  // A record read at random (without a direction) in a table far larger
  // than its cache is copied past the cache (as GetRecords copies runs),
  // where the file's bytes are the record's. A read with a direction stays
  // on the block path, whose forward reads go on in windows.
  TDataFile& file = *FDataFile;
  if (direction == ReadNoDirection && length == RecordLength() && !file.Encrypted() &&
      !file.InMemory()) {
    if (const std::optional<bool> copied = file.CopyMissedBlock(cursor, recordNum, dest.data()))
      return *copied;
  }
  TRecord* record = nullptr;
  if (!Blocks().GetRecord(cursor, recordNum, readAhead, direction, record)) return false;
  std::copy_n(record->Buffer(), length, dest.begin());
  Blocks().PutRecord(record);
  return true;
}

bool TDataTable::GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) {
  if (count <= 0) return true;
  if (first < 1 || count > PhysicalRecordsUsed() - first + 1)
    RaiseCorrupt(FDataFile->CorruptionErrorCode());
  TDataFile& file = *FDataFile;
  // Enciphered records are deciphered as the cache takes them; a
  // transaction's blocks are the cache's business.
  if (file.Encrypted() || file.InMemory() || InTransaction())
    return TCursorTable::GetRecords(cursor, first, count, dest);
  return file.CopyBlocks(cursor, first, count, RecordLength(), dest);
}

// Where GetRecords copies from the file's blocks, the staged ones it would
// take without a check.
TStagedBlocks TDataTable::StagedRecords(int32_t first) const noexcept {
  const TDataFile& file = *FDataFile;
  if (first < 1 || first > PhysicalRecordsUsed() || file.Encrypted() || file.InMemory() ||
      InTransaction())
    return {};
  return file.TrustedStagedBlocks(first, RecordLength());
}

// A record written into the cache under the write lock; the number just
// past the end appends a record slot.
void TDataTable::PutRecord(int32_t recordNum, std::span<const uint8_t> source, bool keepNumber) {
  if (recordNum < 1 || recordNum > PhysicalRecordsUsed() + 1)
    RaiseCorrupt(FDataFile->CorruptionErrorCode());
  if (source.size() < RecordLength())
    throw std::invalid_argument("record write shorter than the record length");
  TRecord* record = nullptr;
  if (recordNum == PhysicalRecordsUsed() + 1) {
    // A new slot takes the bytes as it is made: nothing to look up or clear.
    record = Blocks().AppendRecord(source.data());
  } else {
    // No cursor: a write runs after change detection, under the write lock.
    if (!Blocks().GetRecord(nullptr, recordNum, false, ReadNoDirection, record))
      RaiseCorrupt(FDataFile->CorruptionErrorCode());
    record->CopyBuffer(source.data());
  }
  // A deleted record's number bytes link the free chain and stay as given.
  if (record->Status() != RECORD_DELETED && !keepNumber) record->SetOriginalNumber(recordNum);
  Blocks().PutRecord(record);
}

// A page the tree names by a link. The cache would append a blank page for
// the number just past the end, so a damaged child or sibling link could grow
// the file during a read: any number outside the file is index corruption.
bool TDataTable::GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) {
  if (pageNum < 1 || pageNum > PhysicalPagesUsed()) RaiseCorrupt(KORVAL_INDEXCORRUPT);
  return Blocks().GetPage(cursor, indexPos, pageNum, page);
}

std::optional<bool> TDataTable::ReadPagePastCache(TCacheCursor* cursor, uint8_t indexPos,
                                                  int32_t pageNum, TPage& page) {
  // Asked first: a seek asks at every leaf, and most caches that hold a good
  // part of their file hold the leaf.
  TIndexFile& file = *FIndexFile;
  if (!file.CopiesMissesPastCache()) return std::nullopt;
  if (pageNum < 1 || pageNum > PhysicalPagesUsed()) RaiseCorrupt(KORVAL_INDEXCORRUPT);
  return file.Pages().ReadPagePastCache(cursor, indexPos, pageNum, page);
}

// The free chain's head (its successor becomes the head), or a page appended
// through the cache; either is held and initialised empty for the index.
TPage* TDataTable::AllocatePage(uint8_t indexPos) {
  TIndexFile& file = *FIndexFile;
  const int32_t number = file.PageNumbers().GetNextFreePageNumber();
  const bool append = number == file.IOBlocksUsed() + 1;
  if (!append && !file.PageNumbers().ValidPageNumber(number)) RaiseCorrupt(KORVAL_INDEXCORRUPT);
  TPage* page = nullptr;
  // No cursor: an allocation runs inside a write, after change detection.
  Blocks().GetPage(nullptr, indexPos, number, page);
  int32_t next = 0;
  if (!append) {
    next = page->RightNumber();
    // A link out of the file, or back to the page itself, would hand the
    // same page out twice.
    if (!file.PageNumbers().ValidPageNumber(next) || next == number) {
      Blocks().PutPage(page);
      RaiseCorrupt(KORVAL_INDEXCORRUPT);
    }
  }
  file.PageNumbers().SetNextFreePageNumber(next);
  page->Initialize(file.Definitions().PageKeyLayout(indexPos));
  page->SetNumber(number);
  page->SetDirty(true);
  return page;
}

void TDataTable::FreePage(TPage* page) {
  try {
    FIndexFile->Pages().ReleasePage(*page);
  } catch (...) {
    Blocks().PutPage(page);
    throw;
  }
  Blocks().PutPage(page);
}

void TDataTable::ReadUnlockTable() noexcept {
  try {
    FLocks.ReadUnlockTable();
  } catch (...) {
    // Releasing a lock-file byte fails only with the lock file gone; the
    // lock goes with it.
  }
}

}  // namespace korval
