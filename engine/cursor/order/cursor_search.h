#pragma once
// Keyed search and locating records by field values, for one cursor: finds
// on the current index, look-ups through another index shown in the
// cursor's own order, and scans of that order. The cursor owns it and its
// callers reach it through TDataCursor::Search(); it works on the cursor's
// order and position (key search in cursor_search.cpp, Locate in
// cursor_locate_scan.cpp).
//
// Find and Locate are requests of a remote cursor: they are virtual, and
// the remote cursor's search (remote/remote_cursor.cpp) sends them to the
// server's twin, the one dispatch between the two. The other operations
// work on pages and trees and raise 10255 on a remote cursor.

#include <cstdint>
#include <span>
#include <vector>
#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TDataCursor;
struct TIndexDefinition;

class TCursorSearch : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // Keyed search: true when a record with the key (over the first
  // searchFieldCount fields, the last of them cut to partialLength
  // characters) is current. `buffer` is a record, or a key with
  // keyProvided. The current record is copied into newRecordBuffer when
  // given.
  virtual bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                    bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer);
  // The key of `buffer` (a record) sought exactly: the whole key in a
  // unique index, without the record-ID suffix otherwise. The found record
  // is copied into newRecordBuffer when given.
  bool ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer);
  // Soft seek of the first searchFieldCount fields of `buffer`'s key; true
  // when the key reached is at or below it (also when every key is below:
  // the cursor then stands on the last record). The caller holds the table.
  bool CompareFind(const uint8_t* buffer, int32_t searchFieldCount);
  // The first index position (0, 1, …) whose key fields start with
  // `fields` (and whose case sensitivity matches for string fields).
  bool IndexAvailableForFields(std::span<const uint16_t> fields, bool isCaseInsensitive,
                               bool matchDescending, uint8_t& availableIndexPos) const;
  // Looks the record up through index `indexPos` (the first searchFieldCount
  // fields, the last cut to partialLength characters) and shows it in the
  // cursor's own order; true when it is there. REQUIRES: no range, or
  // indexPos is the current index (the range belongs to it).
  bool LocateByIndex(uint8_t indexPos, const uint8_t* recordBuffer, uint8_t* newRecordBuffer,
                     uint16_t partialLength, bool isSoftSeek, int32_t searchFieldCount);
  // The records whose `fields` (table field numbers) hold the values of
  // `recordBuffer`, a blank field matching a blank value; strings compare
  // without regard to case with isCaseInsensitive (the engine's own locale:
  // ASCII letters, never a trail byte), and a string as the last field over
  // its first lastPartialLength bytes (0: the whole text). Locate goes
  // through the first index that starts with the fields and fits the case
  // flag, unless a range is in effect on another index; else it scans. True
  // when a record was found: it is current and copied into newRecordBuffer
  // (when given). No fields or no recordBuffer: false.
  virtual bool Locate(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                      bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
  // The first such record in the cursor's own order (within its range).
  // Nothing found (or an error): the cursor is back where it was.
  bool LocateByScan(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                    bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);

private:
  bool CompareIndexDefinitions(const TIndexDefinition& first, const TIndexDefinition& second,
                               bool partialFieldsMatch, bool descendingFieldsMatch) const;

  // ExactFind's key buffer between finds: empty, or all zeros.
  std::vector<uint8_t> FSpareKey;
};

}  // namespace korval
