/*
 * Carries one record write over to the table's full-text index and can take the word changes back.
 * The constructor opens the index only if the table has fields indexed by words; otherwise the
 * calls do nothing. Added, Modified and Deleted first note the record and where its memo texts
 * come from, then hand this object to the index, which gets those texts through ForEach.
 */
#include "engine/cursor/write/cursor_text_index.h"

#include <vector>

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"

namespace korval {

TCursorTextIndex::TCursorTextIndex(TCursorState& state, bool indexed) : FState(state) {
  if (!indexed) return;
  TCursorTable& table = *FState.FDataTable;
  const TIndexDefinition& definition = table.GetIndexDefinition(FULLTEXT_INDEX_POS);
  if (TextIndexFields(definition).empty()) return;
  // The splitter is kept by the cursor's writer, so it outlives this object and is rebuilt only
  // when the index definition differs.
  std::shared_ptr<TCursorTextSplitter>& cached = FState.FWriter->FTextSplitter;
  if (cached == nullptr || !(cached->Definition == definition)) {
    TIndexFile* file = table.SharedIndexFile();
    const TTextIndexParams params =
        file != nullptr ? ReadTextIndexParams(*file) : DefaultTextIndexParams();
    cached = std::make_shared<TCursorTextSplitter>(definition, params, table.LocaleID(),
                                                   FState.FTableName);
  }
  FIndex.emplace(FState.FWriter->IndexWriter(FULLTEXT_INDEX_POS).Tree(), cached->Splitter,
                 definition, table.Fields());
}

TCursorTextIndex::~TCursorTextIndex() = default;

void TCursorTextIndex::Added(const uint8_t* record, int32_t recordNumber) {
  if (!FIndex) return;
  FRecord = record;
  FStoredMemos = false;
  FIndex->AddTextIndexEntries(record, recordNumber, this);
}

// The result tells the caller whether the index changed, which decides if the index header must be
// flushed.
bool TCursorTextIndex::Modified(const uint8_t* newRecord, const uint8_t* oldRecord,
                                int32_t recordNumber) {
  if (!FIndex) return false;
  FRecord = newRecord;
  FStoredMemos = false;
  return FIndex->UpdateTextIndexEntries(newRecord, oldRecord, recordNumber, this);
}

void TCursorTextIndex::Deleted(const uint8_t* record, int32_t recordNumber) {
  if (!FIndex) return;
  FRecord = record;
  // A delete has no edited buffers to read, so ForEach must fetch the stored memo.
  FStoredMemos = true;
  FIndex->DeleteTextIndexEntries(record, recordNumber, this);
}

void TCursorTextIndex::Undo() noexcept {
  if (!FIndex) return;
  try {
    FIndex->Undo();
  } catch (...) {
    // The write's own error is the one to report.
  }
}

void TCursorTextIndex::ForEach(const TFieldDefinition& field, const TUse& use) {
  TOpenBlobs& blobs = FState.FOpenBlobs;
  const size_t size = FState.FFields.RecordSize();
  if (FStoredMemos) {
    // The memo as stored, read through a system open of a copy of the record.
    std::vector<uint8_t> copy(FRecord, FRecord + size);
    const int32_t length = blobs.OpenBlob(field, copy, TBlobOpenMode::ReadOnly, true);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) blobs.GetBlob(field, copy, 0, length, reinterpret_cast<uint8_t*>(text.data()));
    blobs.FreeBlob(field, copy);
    // The stored memo goes in as the old text with an empty new one, so its words count as
    // removed.
    if (!text.empty()) use(text, {});
    return;
  }
  // Every open, changed BLOB of the field: an append into a reused slot has
  // already put the slot's old chain into the record in place of the handle.
  const auto text = [](const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  for (const TBlobBuffer* buffer : blobs.Blobs()) {
    // An unchanged BLOB has the same words before and after, so it is passed over.
    if (buffer->IsCopy() || !buffer->IsDirty() ||
        buffer->FieldDefinition().FieldNum != field.FieldNum)
      continue;
    use(text(buffer->OldBuffer()), text(buffer->Buffer()));
  }
}

}  // namespace korval
