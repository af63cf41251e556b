#pragma once
// The full-text index (index position 31) as one record write of a cursor
// changes it: the keys of the record's words follow the record, and a write
// that fails after them takes them back (Undo).
//
// Texts: a string field's stored value; a memo field's open, changed BLOB
// buffer of the written record (the contents before the edit as the old
// text, the contents now as the new one), and on a delete the memo as the
// BLOB file holds it.

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/cursor/fulltext/text_index.h"

namespace korval {

class TCursorState;

// The table's text parameters ready for splitting, kept by the cursor from
// write to write while the full-text index's definition stays the same.
class TCursorTextSplitter {
public:
  TCursorTextSplitter(const TIndexDefinition& definition, const TTextIndexParams& params,
                      int32_t localeID, AnsiString tableName)
      : Definition(definition), Splitter(params, localeID, nullptr, std::move(tableName)) {}

  TIndexDefinition Definition;
  TTextSplitter Splitter;
};

class TCursorTextIndex : private TMemoTexts {
public:
  // Inactive when the table indexes no field's words; `indexed` false: the
  // caller knows that it indexes none (TRecordWriter::KeySources).
  explicit TCursorTextIndex(TCursorState& state, bool indexed = true);
  ~TCursorTextIndex();
  TCursorTextIndex(const TCursorTextIndex&) = delete;
  TCursorTextIndex& operator=(const TCursorTextIndex&) = delete;

  // `record` is the table record being written, with its RecordID.
  void Added(const uint8_t* record, int32_t recordNumber);
  bool Modified(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t recordNumber);
  void Deleted(const uint8_t* record, int32_t recordNumber);
  void Undo() noexcept;

private:
  void ForEach(const TFieldDefinition& field, const TUse& use) override;

  TCursorState& FState;  // the writing cursor's
  std::optional<TTextIndex> FIndex;
  // The record whose memo texts ForEach hands over, and whether they are
  // the stored BLOBs (a delete) rather than the open buffers.
  const uint8_t* FRecord = nullptr;
  bool FStoredMemos = false;
};

}  // namespace korval
