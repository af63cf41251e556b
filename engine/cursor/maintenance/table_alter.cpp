// AlterTable (table_rebuild.h): the kind of change decided, then a full
// rebuild through a scratch table, an index change in place, or the stored
// properties only.

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/scratch_database.h"
#include "engine/cursor/maintenance/scratch_table.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

// Memo text kept when a memo becomes a string field.
constexpr size_t MEMO_TO_STRING_BYTES = 512;

enum class TAlterKind { Layout, Indexes, Properties };

// Order counts, so the same words in another sequence are a change; case does not. The sizes are
// compared first because this form of std::equal would read past the end of a shorter second list.
bool SameStopWords(const std::vector<AnsiString>& a, const std::vector<AnsiString>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const AnsiString& x, const AnsiString& y) {
           return rtl::SameTextMbcs(x, y);
         });
}

// Both stop word lists must be set, as they are dereferenced here; TLocalUpkeep::AlterTable fills
// a missing one from the current table first. A difference leads to new index words, not to a copy
// of the records.
bool TextParamsChanged(const TTableDefinition& current, const TTableDefinition& next) {
  return !SameStopWords(*current.StopWords, *next.StopWords) ||
         !(current.SpaceChars == next.SpaceChars) || !(current.IncludeChars == next.IncludeChars);
}

// True for what requires every record to be copied. The field counts are compared before the loop,
// so both lists can be read at the same index. Comparison is by position, so two fields that swap
// places count as a change.
bool LayoutChanged(const TTableDefinition& current, const TTableDefinition& next) {
  if (current.Encrypted != next.Encrypted || current.Password != next.Password ||
      current.IndexPageSize != next.IndexPageSize || current.BlobBlockSize != next.BlobBlockSize ||
      current.LocaleID != next.LocaleID || current.Fields.size() != next.Fields.size())
    return true;
  for (size_t i = 0; i < next.Fields.size(); ++i)
    if (FieldDefinitionChanged(current.Fields[i], next.Fields[i])) return true;
  return false;
}

// Positions 0 … next.IndexCount and 31 whose definition changed (all
// positions beyond the current count are new).
std::vector<uint8_t> ChangedIndexes(const TStructureCheckContext& context,
                                    const TTableDefinition& current, const TTableDefinition& next) {
  std::vector<uint8_t> changed;
  // The count is tested first, so a new position is not compared with a slot the current table
  // does not use.
  for (uint8_t pos = 0; pos <= next.IndexCount; ++pos)
    if (pos > current.IndexCount ||
        IndexDefinitionChanged(context, current.Indexes[pos], next.Indexes[pos], current.Fields,
                               next.Fields))
      changed.push_back(pos);
  // Compared whatever the index counts are, because position 31 lies outside them.
  if (IndexDefinitionChanged(context, current.Indexes[FULLTEXT_INDEX_POS],
                             next.Indexes[FULLTEXT_INDEX_POS], current.Fields, next.Fields))
    changed.push_back(FULLTEXT_INDEX_POS);
  return changed;
}

// Leaves out the password, which UpdateDataHeader takes as a separate argument.
TDataHeaderSettings HeaderSettingsOf(const TTableDefinition& d) {
  TDataHeaderSettings s;
  s.LocaleID = d.LocaleID;
  s.UserMajorVersion = d.UserMajorVersion;
  s.UserMinorVersion = d.UserMinorVersion;
  s.Encrypted = d.Encrypted;
  s.Description = d.Description;
  s.IndexPageSize = d.IndexPageSize;
  s.BlobBlockSize = d.BlobBlockSize;
  s.LastAutoIncID = d.LastAutoIncID;
  return s;
}

// Has to cover every value of HeaderSettingsOf and the password as well; a value missing here
// could change without being written.
bool SameHeaderSettings(const TTableDefinition& a, const TTableDefinition& b) {
  return a.LocaleID == b.LocaleID && a.UserMajorVersion == b.UserMajorVersion &&
         a.UserMinorVersion == b.UserMinorVersion && a.Encrypted == b.Encrypted &&
         a.Password == b.Password && a.Description == b.Description &&
         a.IndexPageSize == b.IndexPageSize && a.BlobBlockSize == b.BlobBlockSize &&
         a.LastAutoIncID == b.LastAutoIncID;
}

// Names, descriptions and index names in place, and the data header's
// stored properties; only what differs is written, so an alteration of the
// indexes alone leaves the data file as it was.
void WriteProperties(TDataTable& table, const TTableDefinition& current,
                     const TTableDefinition& next) {
  // Relies on both definitions having equally many fields. That holds because a different number
  // counts as a layout change and goes to AlterLayout.
  for (uint16_t p = 1; p <= next.Fields.size(); ++p) {
    const TFieldDefinition& wanted = next.Fields[p - 1];
    // A copy of the stored definition in which only name and description are replaced, so all else
    // is written back as it was.
    TFieldDefinition field = *table.Definitions().GetFieldDefinitionByPos(p);
    if (field.FieldName == wanted.FieldName && field.Description == wanted.Description) continue;
    field.FieldName = wanted.FieldName;
    field.Description = wanted.Description;
    table.Definitions().UpdateFieldDefinitionByPos(p, field);
  }
  // Index definitions that AlterIndexes has just set already bear the new name and are passed over
  // here.
  for (uint8_t pos = 0; pos <= next.IndexCount; ++pos)
    if (table.Definitions().GetIndexDefinition(pos).IndexName != next.Indexes[pos].IndexName)
      table.Definitions().UpdateIndexDefinition(pos, next.Indexes[pos]);
  if (!SameHeaderSettings(current, next))
    table.UpdateDataHeader(HeaderSettingsOf(next), next.Password);
}

// The data-lost protocol of one alteration.
struct TLossReports {
  TDataCursor& Cursor;
  // Read by the copying loops in AlterLayout, which stop as soon as it is false.
  bool Continue = true;
  bool StopAsking = false;

  void Report(TDataLossCause cause, std::string_view context) {
    // Once StopAsking is set, further losses go unreported and Continue keeps its last value, so
    // the copy runs on without questions.
    if (!StopAsking) DoDataLost(Cursor, cause, context, Continue, StopAsking);
  }
};

// Copies one old field's value into the new record; false when the value
// does not convert.
bool CopyFieldValue(TDataCursor& source, const TFieldDefinition& from, uint8_t* oldRecord,
                    TDataCursor& target, uint16_t pos, uint8_t* newRecord) {
  const TFieldDefinition& to = target.Definitions().GetPhysicalFieldDefinitionByPos(pos);
  // The value starts behind the not-null byte. AlterLayout handles blank fields itself, so there
  // is a value here.
  const uint8_t* value = oldRecord + from.Offset + 1;
  if (from.DataType == DATATYPE_BLOB) {
    // The content of a BLOB is not part of the record, so it is read whole through the source
    // cursor and stored anew in the target.
    std::vector<uint8_t> bytes = ReadWholeBlob(source, from.FieldNum, oldRecord);
    if (to.DataType == DATATYPE_BLOB) {
      PutNewBlob(target, pos, newRecord, bytes);
      return true;
    }
    // A BLOB that is no memo has no text to put into a string; memos turn into strings only, not
    // into numbers or dates.
    if (to.DataType != DATATYPE_STRING || from.SubType != SUBTYPE_MEMO) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), MEMO_TO_STRING_BYTES));
    // One byte is kept for the terminator: a string of 20 has a DataSize of 21 and takes at most
    // 20 bytes. The cut falls between characters, so fewer bytes may be kept.
    const size_t kept = rtl::LeftBytesMbcs(text, to.DataSize - 1u);
    // Clears the not-null byte and the whole value, so a short text is followed by zeros and
    // nothing stale remains behind it.
    std::fill_n(newRecord + to.Offset, to.DataSize + 1, uint8_t{0});
    newRecord[to.Offset] = 1;
    std::copy_n(text.begin(), kept, newRecord + to.Offset + 1);
    return true;
  }
  if (to.DataType == DATATYPE_BLOB) {
    // A string goes over without its terminator, or in full length when no 0 is found; other types
    // go over as their raw bytes.
    size_t size = from.DataSize;
    if (from.DataType == DATATYPE_STRING)
      size = std::find(value, value + from.DataSize, uint8_t{0}) - value;
    PutNewBlob(target, pos, newRecord, std::vector<uint8_t>(value, value + size));
    return true;
  }
  // The conversion works in place, so the buffer must hold the value before and after it and is
  // sized for the larger of the two, and at least for a BCD.
  std::vector<uint8_t> buffer(std::max<size_t>({from.DataSize, to.DataSize, BCD_DATA_SIZE}) + 1, 0);
  std::copy_n(value, from.DataSize, buffer.begin());
  // On failure the new record has not been touched, and the field stays as InitRecord left it.
  if (!ConvertDataValue(from.DataType, from.DataSize, from.DataDecimals, to.DataType, to.DataSize,
                        to.DataDecimals, buffer.data()))
    return false;
  newRecord[to.Offset] = 1;
  std::copy_n(buffer.begin(), to.DataSize, newRecord + to.Offset + 1);
  return true;
}

// Sorts a failed append by its cause. AlterLayout reports the index name for a key violation, the
// field name for a validity failure and no name for the rest.
TDataLossCause CauseOfFailedAppend(uint16_t code) {
  if (code == KORVAL_KEYVIOL) return dlKeyViolation;
  if (code == KORVAL_MINVALERR || code == KORVAL_MAXVALERR || code == KORVAL_REQDERR)
    return dlValidityCheckFail;
  return dlUnknown;
}

// Copies all records into a scratch table of the new layout and then puts it in place of the old
// one. Until the replacement the old table is only read, so stopping or failing before then leaves
// its records as they were. `next` is taken by value because it is renumbered here.
void AlterLayout(TDataCursor& cursor, const TTableDefinition& current, TTableDefinition next,
                 bool keepBackups) {
  // The new field at each position takes the values of the current field
  // whose number it bears; the scratch table is numbered by position.
  std::vector<uint16_t> sourceNumbers;
  // Must be collected before RenumberFields overwrites the numbers. If the new fields bear 3, 1,
  // current field 1 is found at index 1 and goes to position 2.
  for (const TFieldDefinition& f : next.Fields) sourceNumbers.push_back(f.FieldNum);
  RenumberFields(next.Fields, next.IndexCount, next.Indexes);

  TDataDirectory& database = StorageDatabaseOf(cursor);
  // Creating an encrypted table teaches the session its password; a
  // password the session did not know is forgotten again afterwards.
  TDataSession& session = database.DataSession();
  // Declared before the scratch table, hence destroyed after it, so the password stays known while
  // that table exists. A password the session already knew leaves this empty and is not deleted.
  // The destructor swallows errors because it may run while another exception is on its way.
  struct TForget {
    TDataSession& Session;
    AnsiString Password;
    ~TForget() {
      try {
        if (!Password.empty()) Session.DeletePassword(Password);
      } catch (...) {}
    }
  } forget{session, next.Encrypted && !session.CheckForPassword(next.Password) ? next.Password
                                                                               : AnsiString()};
  TScratchDatabase scratch(database);
  TScratchTable target(scratch.Database(), cursor.Naming().GetProperTableName(), next);
  TDataCursor& out = target.Cursor();
  TLossReports losses{cursor};
  TCursorTable& table = *cursor.DataTable();
  // Counts record slots, deleted ones included, since the loop reads by physical position.
  const int32_t slots = table.PhysicalRecordsUsed();
  TProgressSteps progress(cursor, slots, true);
  try {
    std::vector<uint8_t> from(cursor.RecordSize());
    std::vector<uint8_t> to(out.RecordSize());
    for (int32_t i = 1; i <= slots && losses.Continue; ++i) {
      cursor.GetRecord(i, true, DirectionForward, from.data(), false);
      progress.Step(i);
      // Skipped after the progress step, so the progress still reaches the full slot count.
      if (GetRecordStatus(from.data()) == RECORD_DELETED) continue;
      // The buffer is reused, so it is set up afresh each time; a new field without a source keeps
      // this initial state.
      out.Writer().InitRecord(to.data());
      for (const TFieldDefinition& field : current.Fields) {
        if (field.Hidden) continue;
        const auto found = std::find(sourceNumbers.begin(), sourceNumbers.end(), field.FieldNum);
        const bool blank = from[field.Offset] == 0;
        if (found == sourceNumbers.end()) {
          // Dropping a field loses something only where the record has a value in it, so blanks
          // are not reported.
          if (!blank) losses.Report(dlFieldDeletion, field.FieldName);
        } else {
          const auto pos = static_cast<uint16_t>(found - sourceNumbers.begin() + 1);
          // Set explicitly, so a blank stays blank whatever InitRecord put there.
          if (blank)
            out.Values().PutPhysicalField(pos, to.data(), nullptr);
          else if (!CopyFieldValue(cursor, field, from.data(), out, pos, to.data()))
            losses.Report(dlFieldConversion, field.FieldName);
        }
        if (!losses.Continue) break;
      }
      if (!losses.Continue) {
        // BLOBs of fields already copied belong to a record that will not be appended, so they are
        // released before leaving.
        FreeRecordBlobs(out, to.data());
        break;
      }
      PutRecordID(GetRecordID(from.data()), to.data());
      // A failed append costs this one record: it is reported, and the loop goes on unless the
      // answer is to stop. Other exceptions pass on to the outer handler, which drops the scratch
      // table.
      try {
        out.Writer().AppendRecord(to.data(), {.RefreshFilter = false, .SkipAutoInc = true});
      } catch (const EKORVALEngineError& e) {
        const TDataLossCause cause = CauseOfFailedAppend(e.ErrorCode());
        losses.Report(cause, cause == dlKeyViolation        ? e.ErrorIndexName()
                             : cause == dlValidityCheckFail ? e.ErrorFieldName()
                                                            : AnsiString());
      }
      // Reached after a failed append as well, so the record's BLOBs are released before the
      // buffer is used again.
      FreeRecordBlobs(out, to.data());
    }
    // Stopping is no error: the scratch table goes, the old table stays, and the caller closes the
    // cursor that is still open here.
    if (!losses.Continue) {
      target.Drop();
      progress.Finish();
      return;
    }
    const int32_t wantedAutoInc = next.LastAutoIncID;
    // The counter is only ever raised: a wanted 10 leaves a table that has reached 25 at 25.
    if (out.Counters().GetLastAutoIncID() < wantedAutoInc)
      out.Counters().SetLastAutoIncID(wantedAutoInc);
    // Carried over because the highest record ID may belong to a deleted record that was not
    // copied.
    out.Counters().SetLastRecordID(cursor.Counters().GetLastRecordID());
    target.Close();
    cursor.CloseCursor(false);
  } catch (...) {
    target.Drop();
    throw;
  }
  // Stands outside the try, so a failure during the replacement does not run the Drop above. Both
  // cursors are closed by now.
  ReplaceTableByScratch(database, cursor.TableName(), scratch, target.Name(), keepBackups);
  progress.Finish();
}

// Changes the indexes of the live table without copying records. The index file is backed up, the
// affected indexes are emptied, the new definitions are set, then keys and words are built. An
// exception or a refused build puts the backup back; only success goes on to the names and the
// header.
void AlterIndexes(TDataCursor& cursor, const TTableDefinition& current,
                  const TTableDefinition& next, const std::vector<uint8_t>& changed,
                  bool textChanged, bool suppressBackups) {
  TDataTable& table = SharedTableOf(cursor);
  TScratchDatabase scratch(StorageDatabaseOf(cursor));
  table.InternalBackupIndex(scratch.Database().TableDatabase());
  // Cached pages are given up before the old file returns, so that none of the abandoned state is
  // taken for it.
  const auto restore = [&] {
    table.Buffers().FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
    table.InternalRestoreIndex(scratch.Database().TableDatabase(), false, true);
  };
  bool keep = false;
  try {
    // Changed and surplus indexes lose their pages first, from the last down.
    std::vector<uint8_t> emptied;
    // The counter is an int because it has to pass below 0 to end the loop. With 3 current and 1
    // new index and position 1 changed, 3, 2 and 1 are emptied; positions above the current count
    // have no pages yet.
    for (int pos = std::max(current.IndexCount, next.IndexCount); pos >= 0; --pos) {
      const auto p = static_cast<uint8_t>(pos);
      const bool surplus = p > next.IndexCount;
      if (p <= current.IndexCount &&
          (surplus || std::find(changed.begin(), changed.end(), p) != changed.end()))
        emptied.push_back(p);
    }
    // Changed stop words or character sets alter the words even when the definition of position 31
    // is the same.
    if (std::find(changed.begin(), changed.end(), FULLTEXT_INDEX_POS) != changed.end() ||
        textChanged)
      emptied.push_back(FULLTEXT_INDEX_POS);
    // Runs while the old definitions are still in force; the new ones are set only afterwards.
    for (uint8_t p : emptied) DeleteIndexByPos(cursor, p, false, false);
    std::vector<uint8_t> rebuilt;
    for (int pos = next.IndexCount; pos >= 0; --pos) {
      const auto p = static_cast<uint8_t>(pos);
      if (std::find(changed.begin(), changed.end(), p) == changed.end()) continue;
      table.Definitions().SetIndexDefinition(p, next.Indexes[p]);
      // The walk goes down and inserts in front, so the list ends up ascending. Position 31 is
      // outside this range and gets its words separately.
      rebuilt.insert(rebuilt.begin(), p);
    }
    // Surplus positions are reset to an empty definition before the count is lowered.
    for (int pos = next.IndexCount + 1; pos <= current.IndexCount; ++pos)
      table.Definitions().SetIndexDefinition(static_cast<uint8_t>(pos), TIndexDefinition{});
    table.Definitions().SetIndexCount(next.IndexCount);
    // Asks the emptied list, not the changed one, so a change of the text parameters alone is
    // included.
    const bool words =
        std::find(emptied.begin(), emptied.end(), FULLTEXT_INDEX_POS) != emptied.end();
    const TTextIndexParams params{*next.StopWords, next.SpaceChars, next.IncludeChars};
    if (words) {
      table.Definitions().SetIndexDefinition(FULLTEXT_INDEX_POS, next.Indexes[FULLTEXT_INDEX_POS]);
      // The parameter pages are written past the cache: nothing of it may
      // be pending or kept.
      table.Buffers().FlushBuffers({.ForceIndexHeader = true});
      WriteTextIndexParams(*table.IndexFile(), params);
      table.Buffers().FreeBuffers({});
    }
    // With no keys to build, the change counts as successful and only the words may remain to be
    // done.
    keep = rebuilt.empty() || BuildIndexKeys(cursor, rebuilt, false, true);
    // The words of the new definition (none when it names no field), after
    // the key-violation removals so no removed record keeps a word.
    if (keep && words) BuildTextIndexWords(cursor, params);
  } catch (...) {
    restore();
    throw;
  }
  // A build that returned false is not raised as an error; the old index file comes back and names
  // and header stay unwritten.
  if (!keep) return restore();
  table.InternalRestoreIndex(scratch.Database().TableDatabase(), true, suppressBackups);
  // Comes last, so that an alteration given up earlier leaves the stored properties alone.
  WriteProperties(table, current, next);
}

}  // namespace

// The table must be closed at this point, because the alteration opens and closes the cursor
// itself. The definition is taken by value, as it is normalised and completed on the way.
void AlterTable(TDataCursor& cursor, TTableDefinition definition, bool suppressBackups) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).AlterTable(definition, suppressBackups);
}

void TLocalUpkeep::AlterTable(TTableDefinition& definition, bool suppressBackups) {
  TDataCursor& cursor = FCursor;
  // Rounded before the limits are checked and before the comparison, so asking for 4090 on a table
  // with 4096-byte pages does not count as a layout change.
  definition.IndexPageSize = RoundUpToEight(definition.IndexPageSize);
  definition.BlobBlockSize = RoundUpToEight(definition.BlobBlockSize);
  const TStructureCheckContext context = StructureCheckContextOf(cursor);
  // Done before the cursor is opened, so a faulty definition is refused without opening the table.
  CheckTableStructure(context, definition.LocaleID, definition.Encrypted, definition.Password,
                      definition.Fields, definition.IndexCount, definition.Indexes,
                      definition.IndexPageSize, definition.BlobBlockSize);
  cursor.OpenCursor();
  try {
    cursor.Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    const TTableDefinition current = GetTableDefinition(cursor);
    // Values left unset mean "keep what the table has": −1, no stop word list, an empty character
    // set. They are filled in before the comparisons, where they would otherwise count as changes,
    // or in the case of the stop words be dereferenced as null.
    if (definition.LastAutoIncID == -1) definition.LastAutoIncID = current.LastAutoIncID;
    if (!definition.StopWords) definition.StopWords = current.StopWords;
    if (definition.SpaceChars == TCharSet()) definition.SpaceChars = current.SpaceChars;
    if (definition.IncludeChars == TCharSet()) definition.IncludeChars = current.IncludeChars;
    TDataDirectory& database = StorageDatabaseOf(cursor);
    if (LayoutChanged(current, definition)) {
      // Backups are kept only for a database on disk, and only when the caller did not suppress
      // them.
      const bool keepBackups = !suppressBackups && !database.GetInMemory();
      AlterLayout(cursor, current, definition, keepBackups);
    } else {
      const std::vector<uint8_t> changed = ChangedIndexes(context, current, definition);
      const bool textChanged = TextParamsChanged(current, definition);
      // The counts need their own test: dropping the last of three indexes and leaving the others
      // alone gives an empty `changed`.
      if (definition.IndexCount != current.IndexCount || textChanged || !changed.empty()) {
        AlterIndexes(cursor, current, definition, changed, textChanged, suppressBackups);
      } else {
        WriteProperties(SharedTableOf(cursor), current, definition);
      }
    }
  } catch (...) {
    // The cursor was opened here, so it is closed here on failure too, and the caller gets it back
    // closed either way.
    cursor.CloseCursor(false);
    throw;
  }
  // A completed AlterLayout has closed the cursor already; after a stopped one, an index change or
  // a property change it is still open.
  cursor.CloseCursor(false);
}

}  // namespace korval
