/*
 * Adds indexes to a cursor's open table and takes them away again, leaving the cursor at the
 * beginning of a valid index. The free functions make a TLocalUpkeep and call through whatever
 * UpkeepOf returns for it; the TLocalUpkeep methods here do the work on the table itself. An
 * addition runs through AddLocalIndex, which backs up the index file before it stores the
 * definition and builds the keys, so each failure after that has a state to return to. A deletion
 * takes no backup: it frees the index's pages first and removes the definition afterwards.
 */
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/core/data_cursor.h"

#include <map>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/scratch_database.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/storage/index_writers.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

// Named in the error for a primary key, whose definition may leave IndexName blank.
constexpr std::string_view PRIMARY_INDEX_ERROR_NAME = "Primary";

// Key size and key field count of a definition about to be added (10026
// for a key the table cannot hold).
void SizeNewKey(TDataCursor& cursor, TDataTable& table, TIndexDefinition& definition,
                bool primary) {
  const std::span<const TFieldDefinition> fields = cursor.DataTable()->Fields();
  int32_t keySize = 0;
  uint8_t count = 0;
  // A field number of 0 ends the list, so fields placed after a gap are not part of the key.
  for (size_t i = 0; i < MAX_KEY_FIELDS && definition.KeyFields[i] != 0; ++i, ++count) {
    const uint16_t number = definition.KeyFields[i];
    keySize += KeyFieldSize(number, FindFieldByNumber(fields, number));
  }
  // A page buffer of 1011 bytes, for example, allows a key of at most 337 bytes.
  const int32_t pageLimit = table.Statistics().GetIndexPageBufferSize() / 3;
  const bool tooLong = keySize > static_cast<int32_t>(MAX_KEY_LENGTH) || keySize > pageLimit;
  if (tooLong || (!primary && keySize == 0))
    RaiseError(KORVAL_INVALIDKEY,
               CursorErrorNames(cursor).Index(primary ? AnsiString(PRIMARY_INDEX_ERROR_NAME)
                                                      : definition.IndexName));
  // The suffix keeps equal keys of a non-unique index apart by record ID. It is added after the
  // check, so it does not count towards the limits: a 10 character string takes 11 + 1 bytes and
  // is stored as 16.
  if (!primary && !definition.KeyUnique) keySize += static_cast<int32_t>(KEY_SUFFIX_SIZE);
  // Written only once the key has passed, so a refused definition keeps its old values.
  definition.KeySize = static_cast<uint16_t>(keySize);
  definition.KeyFieldCount = count;
}

// Back to the index file of the backup, every cache dropped and every
// header and definition read again.
void RestoreIndexBackup(TDataTable& table, TScratchDatabase& scratch) {
  // The cached pages belong to the abandoned build, so they go before the file under them is
  // replaced.
  table.Buffers().FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
  table.InternalRestoreIndex(scratch.Database().TableDatabase(), false, true);
}

// Navigation comes last because it reads through the index selected just before. The cursor's
// earlier record is not found again.
void ResetCursor(TDataCursor& cursor, uint8_t indexPos) {
  cursor.Ranges().ClearRange();
  cursor.Indexes().SetIndexPos(indexPos);
  cursor.Changes().ForceRefresh();
  cursor.Navigation().SetToBegin();
}

void AddLocalIndex(TDataCursor& cursor, TIndexDefinition& definition, bool suppressKeyViolation,
                   bool primary) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  TDataTable& table = SharedTableOf(cursor);
  SizeNewKey(cursor, table, definition, primary);
  // Declared outside the try block so that the backup is still there when the handler restores
  // from it. A failure up to and including the backup needs no restore, as no definition has
  // changed yet.
  TScratchDatabase scratch(StorageDatabaseOf(cursor));
  // Still valid afterwards: a new secondary index goes behind the existing ones and moves none of
  // them.
  const uint8_t indexPos = cursor.Indexes().IndexPos();
  table.InternalBackupIndex(scratch.Database().TableDatabase());
  // Stays false until the build reports success, and an empty table counts as success without a
  // build.
  bool keep = false;
  try {
    if (primary)
      table.Definitions().AddPrimaryIndex(definition);
    else
      table.Definitions().AddSecondaryIndex(definition);
    // Read after the definition is stored, so the count includes it: with one secondary index
    // already there, the new one is at position 2.
    const uint8_t newPos = primary ? PRIMARY_INDEX_POS : table.Definitions().GetIndexCount();
    const uint8_t positions[] = {newPos};
    // Every live record of the table, whatever the cursor's range and
    // filters show of them.
    keep = cursor.DataTable()->PhysicalRecordsUsed() == 0 ||
           BuildIndexKeys(cursor, positions, suppressKeyViolation, false);
  } catch (...) {
    RestoreIndexBackup(table, scratch);
    ResetCursor(cursor, indexPos);
    throw;
  }
  // An abandoned build ends here without an exception, so the caller sees a normal return and an
  // unchanged table.
  if (keep)
    table.InternalRestoreIndex(scratch.Database().TableDatabase(), true, true);
  else
    RestoreIndexBackup(table, scratch);
  ResetCursor(cursor, indexPos);
}

// A tree deeper than this is a loop of damaged pages.
constexpr int MAX_FREE_DEPTH = 64;

// Releases the tree below `pageNumber` and the page itself.
void FreeIndexPages(TCursorPages& pages, int32_t pageNumber, int depth = 0) {
  if (depth > MAX_FREE_DEPTH) RaiseError(KORVAL_INDEXCORRUPT, pages.ErrorNames());
  TPage* page = nullptr;
  pages.GetPage(pageNumber, page);
  if (!page->IsLeaf()) {
    // The child page numbers are copied and the page given back before the descent, so no page
    // stays held while the levels below are freed. It is fetched again afterwards because the old
    // pointer is no longer ours to use.
    std::vector<int32_t> children;
    for (int32_t i = 1; i <= page->NumberOfKeys(); ++i)
      children.push_back(page->GetRecordNumber(i));
    pages.PutPage(page);
    for (int32_t child : children) FreeIndexPages(pages, child, depth + 1);
    pages.GetPage(pageNumber, page);
  }
  pages.FreePage(page);
}

}  // namespace

void TLocalUpkeep::AddIndex(TIndexDefinition& definition, bool suppressKeyViolation, bool primary) {
  AddLocalIndex(FCursor, definition, suppressKeyViolation, primary);
}

void AddPrimaryIndex(TDataCursor& cursor, TIndexDefinition& definition, bool suppressKeyViolation) {
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).AddIndex(definition, suppressKeyViolation, true);
}

void AddSecondaryIndex(TDataCursor& cursor, TIndexDefinition& definition,
                       bool suppressKeyViolation) {
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).AddIndex(definition, suppressKeyViolation, false);
}

void DeleteIndexByPos(TDataCursor& cursor, uint8_t indexPos, bool addPrimaryIfNeeded,
                      bool adjustIndexDefinitions) {
  TDataTable& table = SharedTableOf(cursor);
  // Worked out before the definition is deleted, since the deletion turns a declared primary index
  // into the automatic one.
  const bool declaredPrimary =
      indexPos == PRIMARY_INDEX_POS && !table.Definitions().GetAutoPrimaryIndex();
  // The pages of an automatic primary index are left alone.
  if (indexPos > PRIMARY_INDEX_POS || declaredPrimary) {
    const int32_t root = table.Header().GetRootPageNumber(indexPos);
    // An index without keys has no root page and nothing to free.
    if (root > 0) {
      TCursorPages pages(*cursor.DataTable(), &cursor, CursorErrorNames(cursor));
      pages.SelectIndexPos(indexPos);
      FreeIndexPages(pages, root);
    }
  }
  table.Definitions().DeleteIndex(indexPos, adjustIndexDefinitions);
  if (declaredPrimary && addPrimaryIfNeeded) RebuildPrimaryKeys(cursor);
}

void DeleteIndex(TDataCursor& cursor, std::string_view deleteIndexName) {
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).DeleteIndex(deleteIndexName);
}

void TLocalUpkeep::DeleteIndex(std::string_view deleteIndexName) {
  TDataCursor& cursor = FCursor;
  TDataTable& table = SharedTableOf(cursor);
  const AnsiString wanted = TrimAnsi(deleteIndexName);
  // Position 0 is tried first and the search stops at the first match, because a deletion shifts
  // the positions after it.
  for (uint8_t pos = 0; pos <= table.Definitions().GetIndexCount(); ++pos) {
    if (!rtl::SameTextMbcs(TrimAnsi(table.Definitions().GetIndexDefinition(pos).IndexName), wanted))
      continue;
    cursor.Ranges().ClearRange();
    DeleteIndexByPos(cursor, pos, true, true);
    // The former position may now be gone or belong to another index, so the cursor falls back to
    // the primary one.
    ResetCursor(cursor, PRIMARY_INDEX_POS);
    return;
  }
  RaiseError(KORVAL_INVALIDINDEXNAME, CursorErrorNames(cursor).Index(AnsiString(deleteIndexName)));
}

void DeleteAllIndexes(TDataCursor& cursor) {
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).DeleteAllIndexes();
}

void TLocalUpkeep::DeleteAllIndexes() {
  TDataCursor& cursor = FCursor;
  TDataTable& table = SharedTableOf(cursor);
  cursor.Ranges().ClearRange();
  // Going down keeps the remaining positions valid: deleting 1 first would move index 2 to
  // position 1. The counter is an int because an unsigned one would never drop below 0 and end the
  // loop.
  for (int pos = table.Definitions().GetIndexCount(); pos >= 0; --pos)
    DeleteIndexByPos(cursor, static_cast<uint8_t>(pos), true, true);
  ResetCursor(cursor, PRIMARY_INDEX_POS);
}

void RebuildPrimaryKeys(TDataCursor& cursor) { cursor.Writer().RebuildPrimaryKeys(); }

void RebuildMissingIndex(TDataCursor& cursor) { cursor.Writer().RebuildMissingIndex(); }

}  // namespace korval
