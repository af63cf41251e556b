/*
 * Rewrites a table by streaming its records into newly created files, and derives the definitions
 * those files are created from. Free functions check the cursor's state and forward to
 * TLocalUpkeep, which does the copying. Optimise reads through a chosen index, appends past the
 * cursor layer, builds the indexes last, and swaps the closed scratch table in for the original.
 * Copy walks the physical slots under a read lock and appends through a second cursor, since
 * dropping hidden fields can shift the record layout.
 */
#include "engine/cursor/maintenance/table_rebuild.h"

#include <map>
#include <span>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/scratch_database.h"
#include "engine/cursor/maintenance/scratch_table.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

// Opens the closed cursor for a rebuild and closes it again at the end.
class TOpenForRebuild {
public:
  // If OpenCursor throws here, the object was never constructed and the destructor does not run,
  // so only a successful open is paired with a close.
  explicit TOpenForRebuild(TDataCursor& cursor) : FCursor(cursor) { FCursor.OpenCursor(); }
  // This may run while another exception unwinds, where a second one leaving the destructor would
  // end the program. A failed close is therefore swallowed and the first error reaches the caller.
  ~TOpenForRebuild() {
    try {
      FCursor.CloseCursor(false);
    } catch (...) {}
  }
  TOpenForRebuild(const TOpenForRebuild&) = delete;
  TOpenForRebuild& operator=(const TOpenForRebuild&) = delete;

private:
  TDataCursor& FCursor;
};

// The order decides which error a caller sees when several conditions fail: an open cursor is
// reported as open before its exclusive mode is looked at.
void CheckClosedForRebuild(TDataCursor& cursor) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
}

}  // namespace

TTableDefinition GetTableDefinition(TDataCursor& cursor) {
  TDataTable& table = SharedTableOf(cursor);
  TTableDefinition d;
  d.LocaleID = table.Header().GetLocaleID();
  d.UserMajorVersion = table.Header().GetUserMajorVersion();
  d.UserMinorVersion = table.Header().GetUserMinorVersion();
  d.Encrypted = table.Header().GetEncrypted();
  d.Password = table.GetPassword();
  d.Description = table.Header().GetDescription();
  d.IndexPageSize = table.Header().GetIndexPageSize();
  d.BlobBlockSize = table.Header().GetBlobBlockSize();
  d.LastAutoIncID = table.Header().GetLastAutoIncID();
  const auto fields = table.DataFile().FieldDefinitions();
  d.Fields.assign(fields.begin(), fields.end());
  d.IndexCount = table.Definitions().GetIndexCount();
  // IndexCount leaves out position 0, so the bound is inclusive: a count of 2 reads positions 0, 1
  // and 2.
  for (uint8_t pos = 0; pos <= d.IndexCount; ++pos)
    d.Indexes[pos] = table.Definitions().GetIndexDefinition(pos);
  // The full-text index has its own position outside the count, so the loop above does not fetch
  // it.
  d.Indexes[FULLTEXT_INDEX_POS] = table.Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS);
  TLocalUpkeep local(cursor);
  const TTextIndexParams text = UpkeepOf(cursor, local).TextIndexParams();
  d.StopWords = text.StopWords;
  d.SpaceChars = text.SpaceChars;
  d.IncludeChars = text.IncludeChars;
  return d;
}

int32_t OptimizeTable(TDataCursor& cursor, std::string_view optimizeIndexName,
                      bool suppressBackups) {
  CheckClosedForRebuild(cursor);
  TLocalUpkeep local(cursor);
  return UpkeepOf(cursor, local).OptimizeTable(optimizeIndexName, suppressBackups);
}

TTextIndexParams TLocalUpkeep::TextIndexParams() {
  return ReadTextIndexParams(*SharedTableOf(FCursor).IndexFile());
}

int32_t TLocalUpkeep::OptimizeTable(std::string_view optimizeIndexName, bool suppressBackups) {
  TDataCursor& cursor = FCursor;
  TDataDirectory& database = StorageDatabaseOf(cursor);
  // The scratch objects and the progress live outside the try block because the handler and the
  // replacement after it still need them. The target is declared after its database and so is
  // destroyed before it.
  TScratchDatabase scratch(database);
  std::optional<TScratchTable> target;
  int32_t copied = 0;
  std::optional<TProgressSteps> progress;
  try {
    // The scope ends with the try block, so the cursor is closed before the files are replaced,
    // and on failure before the handler drops the scratch table.
    TOpenForRebuild open(cursor);
    // An unknown index name fails here, before a scratch table exists, which is why the handler
    // tests the target first.
    cursor.Indexes().SetIndexName(optimizeIndexName);
    // The records go into the scratch table in order without the cursor's
    // work per record; every index is built afterwards, each in one sorted
    // pass (the primary one and the secondaries from the keys gathered
    // during the copy, the words from the copied records).
    const TTableDefinition definition = GetTableDefinition(cursor);
    TTableDefinition primaryOnly = definition;
    // With a count of zero the appends have no secondary indexes to maintain. The full-text
    // definition stays in its slot for the word build below.
    primaryOnly.IndexCount = 0;
    target.emplace(scratch.Database(), cursor.Naming().GetProperTableName(), primaryOnly);
    TDataCursor& out = target->Cursor();
    std::vector<uint8_t> from(cursor.RecordSize());
    std::vector<uint8_t> to(out.RecordSize());
    const int32_t total = cursor.Counts().RecordCount();
    progress.emplace(cursor, total, true);
    std::vector<uint8_t> positions{PRIMARY_INDEX_POS};
    for (uint8_t pos = 1; pos <= definition.IndexCount; ++pos) positions.push_back(pos);
    TCopiedKeys keys(cursor, positions);
    TScratchAppender appender(out);
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(from.data()) == 0) {
      CopySameLayout(cursor, from.data(), out, to.data());
      // Append returns the record's new number, 1 for the first copied and 2 for the next. Keys
      // must be paired with that number, as the source's slot numbers mean nothing in the new
      // files.
      keys.Add(from.data(), appender.Append(to.data()));
      progress->Step(++copied);
    }
    appender.Finish();
    // The counters come from the source, not from the copied records. If IDs 8 to 10 were deleted,
    // the highest copied is 7, yet the last ID stays 10 and the deleted ones are not handed out
    // again.
    out.Counters().SetLastAutoIncID(cursor.Counters().GetLastAutoIncID());
    out.Counters().SetLastRecordID(cursor.Counters().GetLastRecordID());
    // Definitions go in by ascending position, before the keys, so that the keys gathered for a
    // position meet the same index in the scratch table.
    for (uint8_t pos = 1; pos <= definition.IndexCount; ++pos)
      SharedTableOf(out).Definitions().AddSecondaryIndex(definition.Indexes[pos]);
    keys.InsertInto(out);
    BuildTextIndexWords(out, TTextIndexParams{*definition.StopWords, definition.SpaceChars,
                                              definition.IncludeChars});
    target->Close();
  } catch (...) {
    if (target) target->Drop();
    throw;
  }
  ReplaceTableByScratch(database, cursor.TableName(), scratch, target->Name(), !suppressBackups);
  // Runs only once the replacement has succeeded. Ten records with steps of 25 report 30, 60, 90
  // and finally 100.
  progress->Finish();
  return copied;
}

TTableDefinition CopiedTableDefinition(const TTableDefinition& current, bool copyIndexes) {
  // Visible fields in order, renumbered by position; an index comes along
  // only when every key field is among them.
  TTableDefinition d = current;
  d.Fields.clear();
  std::map<uint16_t, uint16_t> numbers;
  for (const TFieldDefinition& f : current.Fields) {
    if (f.Hidden) continue;
    TFieldDefinition copy = f;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    // The size is read before the push, so numbering starts at 1. With field 2 of three hidden, 1
    // stays 1 and 3 becomes 2.
    copy.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
    numbers[f.FieldNum] = copy.FieldNum;
    d.Fields.push_back(copy);
  }
  // Renumbers in place and may stop halfway with some numbers already changed. Callers therefore
  // pass a copy and store it only when the result is true.
  const auto carried = [&](TIndexDefinition& index) {
    for (uint16_t& number : index.KeyFields) {
      // These entries are not in the map and keep their numbers; looking them up would wrongly
      // reject the index.
      if (number == 0 || number == RECORDID_FIELD || number == RECORDHASH_FIELD) continue;
      const auto found = numbers.find(number);
      if (found == numbers.end()) return false;
      number = found->second;
    }
    return true;
  };
  d.IndexCount = 0;
  d.Indexes = {};
  if (copyIndexes) {
    TIndexDefinition primary = current.Indexes[PRIMARY_INDEX_POS];
    if (carried(primary)) d.Indexes[PRIMARY_INDEX_POS] = primary;
    for (uint8_t pos = 1; pos <= current.IndexCount; ++pos) {
      TIndexDefinition index = current.Indexes[pos];
      // The count grows only for carried indexes, which closes gaps: if the second of three is
      // dropped, the third moves to position 2.
      if (carried(index)) d.Indexes[++d.IndexCount] = index;
    }
    TIndexDefinition fullText = current.Indexes[FULLTEXT_INDEX_POS];
    if (carried(fullText)) d.Indexes[FULLTEXT_INDEX_POS] = fullText;
  }
  return d;
}

void CopyTable(TDataCursor& cursor, std::string_view newDataDirectoryName,
               std::string_view newTableName, bool copyIndexes, bool copyData) {
  cursor.Guards().CheckTransaction();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).CopyTable(newDataDirectoryName, newTableName, copyIndexes, copyData);
}

void TLocalUpkeep::CopyTable(std::string_view newDataDirectoryName, std::string_view newTableName,
                             bool copyIndexes, bool copyData) {
  TDataCursor& cursor = FCursor;
  TDataDirectory& source = StorageDatabaseOf(cursor);
  const TTableDefinition current = GetTableDefinition(cursor);
  const TTableDefinition d = CopiedTableDefinition(current, copyIndexes);

  // The target database.
  std::string name = TrimAnsi(newDataDirectoryName);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  // Stays null when the copy remains in the source database. Declared before the directory and
  // cursor built on it, so it outlives both.
  std::unique_ptr<TDataDirectory> own;
  TDataDirectory* targetDatabase = &source;
  // Trailing backslashes were stripped above, so exactly one is put back for the comparison,
  // however many the caller wrote.
  if (!name.empty() && !rtl::SameTextMbcs(name + "\\", source.DirectoryPath())) {
    own = rtl::SameTextMbcs(name, "Memory")
              ? std::make_unique<TDataDirectory>(source.DataSession(), "Memory", AnsiString(),
                                                 SharedDirectoryTables())
              : std::make_unique<TDataDirectory>(source.DataSession(), name, name + "\\",
                                                 SharedDirectoryTables());
    targetDatabase = own.get();
  }
  TStorageDirectory directory(*targetDatabase);
  TDataCursor target(directory);
  target.Naming().SetTableName(newTableName);
  target.Naming().SetErrorTableName(cursor.Naming().GetProperTableName());
  target.Mode().Exclusive = true;
  // Taken before the try block, so a lock that fails is not unlocked. Once held, it covers the
  // whole copy and is released on both ways out.
  cursor.Changes().ReadLockTable();
  try {
    // The target stays open only when copyData is set, hence the CloseCursor inside that branch.
    korval::CreateTable(target, d, copyData, true);
    if (copyData) {
      // Without this the append could replace the record IDs carried over from the source.
      target.Writer().SetSuppressRecordIDs(true);
      target.Writer().SetSuppressTriggers(true);
      target.Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
      TCursorTable& table = *cursor.DataTable();
      std::vector<uint8_t> from(cursor.RecordSize());
      std::vector<uint8_t> to(target.RecordSize());
      TProgressSteps progress(cursor, table.PhysicalRecordsUsed(), true);
      // Slots count from 1 and include deleted ones. Progress steps before the status test because
      // its total also counts slots: 20 slots with 10 deleted step to 20 but append 10 records.
      for (int32_t i = 1; i <= table.PhysicalRecordsUsed(); ++i) {
        cursor.GetRecord(i, true, DirectionForward, from.data(), false);
        progress.Step(i);
        if (GetRecordStatus(from.data()) == RECORD_DELETED) continue;
        target.Writer().InitRecord(to.data());
        uint16_t j = 0;
        for (const TFieldDefinition& f : current.Fields) {
          if (f.Hidden) continue;
          // Must advance exactly as CopiedTableDefinition numbers the visible fields, or values
          // land in the wrong field.
          ++j;
          const TFieldDefinition& out = target.Definitions().GetPhysicalFieldDefinitionByPos(j);
          // The byte at the field's offset tells whether it has a value. An emptied BLOB has 0
          // here but may still hold a reference to its old chain, so the field is written as null
          // instead of being copied.
          if (from[f.Offset] == 0) {
            target.Values().PutPhysicalField(j, to.data(), nullptr);
          } else if (f.DataType == DATATYPE_BLOB) {
            // A BLOB reference is valid only within its own file, so the content is read and
            // stored anew.
            PutNewBlob(target, j, to.data(), ReadWholeBlob(cursor, f.FieldNum, from.data()));
          } else {
            // One byte more than DataSize takes the value flag along: a 4-byte integer moves 5
            // bytes. Offsets differ once a hidden field before this one is gone.
            std::copy_n(from.begin() + f.Offset, f.DataSize + 1, to.begin() + out.Offset);
          }
        }
        PutRecordID(GetRecordID(from.data()), to.data());
        PutRecordHash(GetRecordHash(from.data()), to.data());
        AppendCopy(target, to.data(), false);
      }
      target.Counters().SetLastAutoIncID(cursor.Counters().GetLastAutoIncID());
      target.Counters().SetLastRecordID(cursor.Counters().GetLastRecordID());
      progress.Finish();
      target.CloseCursor(false);
    }
  } catch (...) {
    cursor.Changes().ReadUnlockTable();
    throw;
  }
  cursor.Changes().ReadUnlockTable();
}

}  // namespace korval
