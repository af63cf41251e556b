#pragma once
// TCursorCounters: the data header's counters of a cursor's table, read and
// changed one at a time. A view over the table's counter record
// (TCursorTable::Counters and SetCounters): it keeps nothing itself, and each
// change writes the record back, which marks only the changed counter dirty.
// Made by TDataCursor::Counters for an open cursor.

#include <cstdint>

#include "engine/cursor/storage/cursor_table.h"

namespace korval {

class TCursorCounters {
public:
  explicit TCursorCounters(TCursorTable* table) noexcept : FTable(table) {}

  // The head of the free chain of record slots; 0 when it is empty.
  int32_t GetNextFreeRecordNumber() const { return FTable->Counters().NextFreeRecord; }
  void SetNextFreeRecordNumber(int32_t value);
  int32_t GetLastRecordID() const { return FTable->Counters().LastRecordID; }
  void SetLastRecordID(int32_t value);
  // Advances the last RecordID (1 after 2147483647) and returns it.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FTable->Counters().LastAutoIncID; }
  void SetLastAutoIncID(int32_t value);
  int32_t GetLastBlobSignature() const { return FTable->Counters().LastBlobSignature; }
  void SetLastBlobSignature(int32_t value);
  // Advances the last BLOB signature (1 after 2147483647) and returns it.
  int32_t GetNextBlobSignature();

private:
  void Set(int32_t TTableCounters::*counter, int32_t value);
  int32_t Next(int32_t TTableCounters::*counter);

  TCursorTable* FTable;  // not owned
};

}  // namespace korval
