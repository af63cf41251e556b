/*
 * Rebuilds a table of an older format in the current one. The public UpgradeTable runs the
 * cursor's guards and hands over to TLocalUpkeep::UpgradeTable, which reads the old files into
 * memory, decodes and checks them and derives a table definition. A scratch table made from that
 * definition is filled with converted records, flushed and closed before it takes the place of the
 * old files. Decoding and checking have to precede the scratch table, so that a bad table is
 * turned away while nothing has been created. Value texts are read under the table's locale, which
 * is shared engine state held under a lock.
 */
#include "engine/cursor/maintenance/table_upgrade.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/old_table_format.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/scratch_database.h"
#include "engine/cursor/maintenance/scratch_table.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/value_conversions.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"

namespace korval {
namespace {

constexpr const char* CURRENT_VERSION = "4.00";
constexpr const char* LATEST = " upgraded to latest table version 4.00";

std::string Now() { return rtl::DateTimeToStr(rtl::Now()); }

// One file of the old table, opened exclusively (another user of the table
// stops the upgrade with the file layer's error) and closed on every path.
class TOldFile {
public:
  // Only names the file and sets how it will be opened. Open is a separate call, so that Exists
  // can be asked first for a file that may be missing.
  TOldFile(TDataEngine& engine, bool inMemory, const AnsiString& name)
      : FFile(&engine.FileRegistry()) {
    FFile.SetFileName(name);
    FFile.SetInMemory(inMemory);
    FFile.SetExclusive(true);
  }
  // A close that fails is swallowed: the destructor also runs while an upgrade error unwinds, and
  // a second exception then would end the process.
  ~TOldFile() {
    try {
      if (FFile.IsOpen()) FFile.CloseFile();
    } catch (...) {}
  }
  TOldFile(const TOldFile&) = delete;
  TOldFile& operator=(const TOldFile&) = delete;

  bool Exists() { return FFile.Exists(); }
  void Open() { FFile.OpenFile(); }
  // Up to `limit` bytes from the start.
  std::vector<uint8_t> Read(int64_t limit) {
    // A limit of INT64_MAX therefore means the whole file. A negative size gives an empty vector
    // and no pass through the loop.
    const int64_t size = std::min(FFile.GetSize(), limit);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    // ReadAt is given a 32-bit count, so a large file is read in pieces of 16777216 bytes. A file
    // of 40000000 bytes takes two full pieces and one of 6445568.
    constexpr int64_t CHUNK = int64_t{1} << 24;
    for (int64_t at = 0; at < size; at += CHUNK) {
      const auto count = static_cast<int32_t>(std::min(CHUNK, size - at));
      FFile.ReadAt(at, bytes.data() + at, count, false);
    }
    return bytes;
  }

private:
  TEngineFile FFile;
};

// The process's format settings switched to the table's locale while the
// old value texts are read, and back (the engine's locale lock held).
class TTableLocaleFormats {
public:
  TTableLocaleFormats(TDataEngine& engine, int32_t localeID) : FEngine(engine) {
    // The lock comes before the settings are saved, so that no other holder of it can change them
    // between the save and the switch.
    FEngine.LockLocaleSettings();
    try {
      FEngine.GetLocaleSettings(FSaved);
      TLocaleSettings table;
      FEngine.GetDefaultLocaleSettings(localeID, table);
      FEngine.SetLocaleSettings(table);
    } catch (...) {
      // The destructor does not run for an object whose constructor threw, so the settings and the
      // lock have to be given back here as well.
      FEngine.SetLocaleSettings(FSaved);
      FEngine.UnlockLocaleSettings();
      throw;
    }
  }
  ~TTableLocaleFormats() {
    // Restored while the lock is still held; in the other order the next holder could see the
    // table's formats.
    FEngine.SetLocaleSettings(FSaved);
    FEngine.UnlockLocaleSettings();
  }
  TTableLocaleFormats(const TTableLocaleFormats&) = delete;
  TTableLocaleFormats& operator=(const TTableLocaleFormats&) = delete;

private:
  TDataEngine& FEngine;
  TLocaleSettings FSaved;
};

bool IsReservedFieldName(std::string_view name) {
  return rtl::SameTextMbcs(name, "RecordID") || rtl::SameTextMbcs(name, "RecordHash");
}

// The definition of the upgraded table: the old fields (value texts of A to
// C converted, reserved names changed) and indexes, the stored properties.
TTableDefinition UpgradedDefinition(TDataCursor& cursor, const TOldTable& old,
                                    const std::string& t) {
  TTableDefinition d;
  d.LocaleID = old.Header.LocaleID;
  d.UserMajorVersion = old.Header.UserMajorVersion;
  d.UserMinorVersion = old.Header.UserMinorVersion;
  d.Description = old.Header.Description;
  // The old index pages are not carried over, but their size is, so the rebuilt indexes use pages
  // of the same length.
  d.IndexPageSize = static_cast<int32_t>(OLD_INDEX_PAGE_SIZE);
  // An old block of 60 bytes becomes one of 64. Without BLOB fields the definition keeps its
  // default size.
  if (old.Header.BlobFieldCount > 0) d.BlobBlockSize = RoundUpToEight(old.OldBlobBlockSize);
  d.LastAutoIncID = old.Header.LastAutoIncID;
  {
    // Engaged for the layouts before D only, and used below as the test for whether texts are
    // converted at all. The enclosing block ends the locale switch as soon as the last field is
    // done.
    std::optional<TTableLocaleFormats> formats;
    if (old.Layout != TOldLayout::D)
      formats.emplace(StorageDatabaseOf(cursor).DataEngine(), old.Header.LocaleID);
    TSteppedProgress steps(cursor, "Upgrading field definitions for " + t);
    for (const TOldField& field : old.Fields) {
      TFieldDefinition f = field.Definition;
      if (formats)
        for (std::string* text : {&f.Minimum, &f.Maximum, &f.Default})
          *text = ConvertOldConstraintValue(*text, f.DataType);
      if (IsReservedFieldName(f.FieldName)) {
        // Key fields of the indexes are field numbers, so the new name needs no change there. The
        // cut keeps the longer name within the stored width.
        const std::string renamed = ("_" + f.FieldName).substr(0, FIELD_NAME_WIDTH);
        DoLog(cursor, "Field name '" + f.FieldName + "'" +
                          " is a reserved field name and has been changed to " + "'" + renamed +
                          "'");
        f.FieldName = renamed;
      }
      // The size is taken after the push, so progress runs from 1 to the number of fields.
      d.Fields.push_back(std::move(f));
      steps.At(static_cast<int64_t>(d.Fields.size()), static_cast<int64_t>(old.Fields.size()));
    }
    steps.Finish();
  }
  DoLog(cursor, "Field definitions of " + t + LATEST);
  d.IndexCount = old.IndexCount;
  d.Indexes = old.Indexes;
  if (old.TextParams) {
    d.StopWords = old.TextParams->StopWords;
    d.SpaceChars = old.TextParams->SpaceChars;
    d.IncludeChars = old.TextParams->IncludeChars;
  }
  return d;
}

// Copies the live records of the old table into the open scratch table: the
// values converted by layout, the BLOBs read along their old chains and
// stored anew (with fresh signatures), the record IDs kept (a zero or
// repeated one gets the next free ID). Returns the records copied.
int32_t CopyOldRecords(TDataCursor& cursor, const TOldTableFiles& files, const TOldTable& old,
                       TDataCursor& out, const std::string& t, const TErrorNames& names) {
  // The IDs the live records hold, so that one given to a record without a
  // usable ID is none of theirs.
  std::set<int32_t> held;
  // Starts from the old counter and is raised below to the highest live ID. New IDs then begin
  // after both, also when the header's counter lags behind the records.
  int32_t nextID = std::max(old.Header.LastRecordID, 0);
  for (int32_t n = 1; n <= old.RecordCount; ++n) {
    const auto record = OldRecordBytes(files, old, n);
    if (!OldRecordIsLive(record)) continue;
    const auto id = static_cast<int32_t>(DecodeFixed32(record.data() + 5));
    if (id > 0) held.insert(id);
    nextID = std::max(nextID, id);
  }
  int32_t highestAutoInc = old.Header.LastAutoIncID;
  // IDs already written to the new table. Unlike `held` it grows during the copy, which is how the
  // first record with a repeated ID keeps it and the later ones are given another.
  std::set<int32_t> taken;
  std::vector<uint8_t> to(out.RecordSize());
  TSteppedProgress steps(cursor, "Upgrading records for " + t);
  int32_t copied = 0;
  for (int32_t n = 1; n <= old.RecordCount; ++n) {
    const auto from = OldRecordBytes(files, old, n);
    steps.At(n, old.RecordCount);
    if (!OldRecordIsLive(from)) continue;
    // The buffer is shared by all records. Without the clearing, a null BLOB, for which nothing is
    // written below, would show the previous record's reference.
    std::fill(to.begin(), to.end(), uint8_t{0});
    for (uint16_t i = 0; i < old.Fields.size(); ++i) {
      const TOldField& field = old.Fields[i];
      // Field positions count from 1, and the definition was built in the order of old.Fields, so
      // old field i is new field i + 1.
      const TFieldDefinition& target = out.Definitions().GetPhysicalFieldDefinitionByPos(i + 1);
      const uint8_t* value = from.data() + field.OldOffset;
      uint8_t* into = to.data() + target.Offset;
      switch (target.DataType) {
        case DATATYPE_BLOB: {
          const int32_t first = OldBlobReference(old, field, from, n, names);
          if (first != 0) PutNewBlob(out, i + 1, to.data(), ReadOldBlob(files, old, first, names));
          break;
        }
        case DATATYPE_BCD:
          // The first byte is the null flag. Layout D already holds the new BCD bytes; the others
          // hold an amount that is converted only if the flag is set, since the bytes under a null
          // need not form a valid amount.
          into[0] = value[0];
          if (old.Layout == TOldLayout::D)
            std::copy_n(value + 1, std::min(target.DataSize, field.OldSize), into + 1);
          else if (value[0] != 0)
            CurrencyToBCDValue(field.StoredDecimals, OldAmount(field, from, n, names), into + 1);
          break;
        default:
          // The old value is as wide as the new one; never more is read.
          std::copy_n(value, std::min(target.DataSize, field.OldSize) + 1, into);
          if (target.SubType == SUBTYPE_AUTOINC) {
            // Never null, so that the counter goes on from it.
            into[0] = 1;
            highestAutoInc =
                std::max(highestAutoInc, static_cast<int32_t>(DecodeFixed32(into + 1)));
          }
      }
    }
    auto id = static_cast<int32_t>(DecodeFixed32(from.data() + 5));
    // With live IDs 1000, 0 and 1000 and an old counter below that, the first record keeps 1000,
    // the second gets 1001 and the third 1002.
    if (id <= 0 || taken.contains(id)) {
      // The counter's successor rule: 1 after 2147483647.
      do {
        nextID = nextID == std::numeric_limits<int32_t>::max() ? 1 : nextID + 1;
      } while (held.contains(nextID) || taken.contains(nextID));
      id = nextID;
    }
    taken.insert(id);
    PutRecordID(id, to.data());
    AppendCopy(out, to.data(), true);
    ++copied;
  }
  steps.Finish();
  // Normally the highest ID in the table or the old counter, whichever is larger. After a wrap it
  // is the ID given out last, from which the search for a free one went on.
  out.Counters().SetLastRecordID(std::max(nextID, 0));
  out.Counters().SetLastAutoIncID(std::max(highestAutoInc, 0));
  return copied;
}

}  // namespace

AnsiString ConvertOldConstraintValue(std::string_view text, uint8_t dataType) {
  const AnsiString kept(text);
  // An empty text means that no value is set, so it must not reach the parsers.
  if (text.empty()) return kept;
  const auto same = [&](const char* word) { return rtl::SameTextMbcs(text, word); };
  rtl::TDateTime value = 0;
  const auto date = [&] { return rtl::FormatDateTime("yyyy-mm-dd", value); };
  const auto time = [&] {
    // Milliseconds are written only when there are some: 13:05:09 stays as it is, while a quarter
    // of a second more gives 13:05:09.250.
    const bool ms = rtl::FormatDateTime("zzz", value) != "000";
    return rtl::FormatDateTime(ms ? "hh:nn:ss.zzz" : "hh:nn:ss", value);
  };
  // Used for writing alone. The text is parsed with the installed formats, so under a locale with
  // a decimal comma "12,5" is read as such and written as "12.5".
  rtl::TFormatSettings literal = rtl::FormatSettings();
  literal.DecimalSeparator = '.';
  literal.ThousandSeparator = '\0';
  switch (dataType) {
    case DATATYPE_DATE:
      if (same("DATE")) return "CURRENT_DATE";
      if (rtl::TryStrToDate(text, value)) return date();
      return kept;
    case DATATYPE_TIME:
      if (same("TIME")) return "CURRENT_TIME";
      if (rtl::TryStrToTime(text, value)) return time();
      return kept;
    // The keywords are tried before the parsers, and the combined form before its parts. A date
    // alone is already accepted by the combined parse and comes out with midnight: "2001/04/01"
    // becomes "2001-04-01 00:00:00".
    case DATATYPE_TIMESTAMP:
      if (same("NOW")) return "CURRENT_TIMESTAMP";
      if (same("DATE")) return "CURRENT_DATE";
      if (same("TIME")) return "CURRENT_TIME";
      if (rtl::TryStrToDateTime(text, value)) return date() + " " + time();
      if (rtl::TryStrToDate(text, value)) return date();
      if (rtl::TryStrToTime(text, value)) return time();
      return kept;
    case DATATYPE_FLOAT: {
      double number = 0;
      if (rtl::TryStrToFloat(text, number)) return rtl::FloatToStr(number, literal);
      return kept;
    }
    case DATATYPE_BCD: {
      // Parsed as currency and not as a double, so that decimal fractions stay exact.
      TCurrency amount;
      if (rtl::TryStrToCurr(text, amount)) return rtl::CurrToStr(amount, literal);
      return kept;
    }
    default:
      return kept;
  }
}

void UpgradeTable(TDataCursor& cursor) {
  // TLocalUpkeep::UpgradeTable repeats none of these checks and relies on them having passed.
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).UpgradeTable();
}

void TLocalUpkeep::UpgradeTable() {
  TDataCursor& cursor = FCursor;
  TDataDirectory& database = StorageDatabaseOf(cursor);
  TDataEngine& engine = database.DataEngine();
  const TEngineSettings& settings = engine.Settings();
  const bool inMemory = database.GetInMemory();
  const std::string t = cursor.TableName();
  const TErrorNames names = CursorErrorNames(cursor);
  const AnsiString base = database.DirectoryPath() + cursor.TableName();

  // Every byte of the old table is read before anything is written.
  TOldTableFiles files;
  {
    TOldFile data(engine, inMemory, base + settings.DataExtension);
    data.Open();
    // The header alone settles the version and the encryption flag, so a table that will not be
    // upgraded is never read whole.
    files.Data = data.Read(OLD_DATA_HEADER_SIZE);
    const int32_t version = DataFileVersion(files.Data);
    // This return and the next come before any write and leave the cursor's callbacks in place,
    // unlike a completed upgrade.
    if (version == DATA_VERSION_NUM) {
      DoLog(cursor, t + " is already at the highest " + "table version of " + CURRENT_VERSION +
                        ", upgrade aborted");
      return;
    }
    if (version > DATA_VERSION_NUM) {
      DoLog(cursor, t + " is already at a higher " +
                        "table version then the current engine version" + ", upgrade aborted");
      return;
    }
    DoLog(cursor,
          "Upgrade of table " + t + " to version " + CURRENT_VERSION + " started at " + Now());
    // Byte 86 is the encryption flag. The size test keeps a shorter file from being read past its
    // end; such a file goes on to DecodeOldTable.
    if (files.Data.size() > 86 && files.Data[86] != 0)
      RaiseError(KORVAL_NOTSUFFTABLERIGHTS,
                 TErrorNames(names).Text(
                     "The table is encrypted in an older format, whose scrambling this engine "
                     "cannot read; it cannot be upgraded"));
    // Reads again from the start and replaces the header bytes. The file has stayed open
    // exclusively since the version check, so both reads see the same table.
    files.Data = data.Read(INT64_MAX);
  }
  {
    TOldFile index(engine, inMemory, base + settings.IndexExtension);
    // A table without an index file is valid; the flag tells the decoder about it. Each of these
    // blocks closes its file at the end, before the replacement needs it.
    files.HasIndex = index.Exists();
    if (files.HasIndex) {
      index.Open();
      files.Index = index.Read(INT64_MAX);
    }
  }
  // The 16-bit count of BLOB fields sits at offset 25 and is read raw, as the table is not decoded
  // yet. If it is above zero the BLOB file is required, and Open fails without it.
  if (files.Data.size() >= OLD_DATA_HEADER_SIZE && DecodeFixed16(files.Data.data() + 25) > 0) {
    TOldFile blob(engine, inMemory, base + settings.BlobExtension);
    blob.Open();
    files.Blob = blob.Read(INT64_MAX);
  }
  const TOldTable old = DecodeOldTable(files, names);
  CheckOldRecords(files, old, names);

  TTableDefinition definition = UpgradedDefinition(cursor, old, t);
  {
    // Checked as the creation will check it, before any file is made.
    TTableDefinition checked = definition;
    CheckTableStructure(StructureCheckContextOf(cursor), checked.LocaleID, checked.Encrypted,
                        checked.Password, checked.Fields, checked.IndexCount, checked.Indexes,
                        checked.IndexPageSize, RoundUpToEight(checked.BlobBlockSize));
  }
  if (files.HasIndex) {
    // The indexes were already taken over by UpgradedDefinition; this only reports the step as
    // finished.
    TSteppedProgress steps(cursor, "Upgrading index definitions for " + t);
    steps.Finish();
    DoLog(cursor, "Index definitions of " + t + LATEST);
  }

  // Declared before the table, so that the table is destroyed first and its database after it.
  TScratchDatabase scratch(database);
  std::optional<TScratchTable> target;
  try {
    target.emplace(scratch.Database(), cursor.Naming().GetProperTableName(), definition);
    TDataCursor& out = target->Cursor();
    const int32_t copied = CopyOldRecords(cursor, files, old, out, t, names);
    DoLog(cursor, std::to_string(copied) + " records of " + t + LATEST);
    if (old.Header.BlobFieldCount > 0) {
      DoLog(cursor, "BLOB header of " + t + LATEST);
      // The BLOBs were stored along with their records, so nothing is left to do here but report.
      TSteppedProgress(cursor, "Upgrading BLOB blocks for " + t).Finish();
      const TBlobFile* blobs = SharedTableOf(out).BlobFile();
      DoLog(cursor, std::to_string(blobs == nullptr ? 0 : blobs->IOBlocksUsed()) +
                        " BLOB blocks of " + t + LATEST);
    }
    // Both headers are forced out with the data before the close, because the files themselves are
    // about to become the table.
    out.Writer().FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true}, true);
    target->Close();
  } catch (...) {
    // Empty if creating the table failed, in which case there is nothing to drop at this point.
    if (target) target->Drop();
    throw;
  }
  // Runs after the scratch table is closed and outside the try block, so an error in it does not
  // pass through the Drop above.
  ReplaceTableByScratch(database, cursor.TableName(), scratch, target->Name(),
                        TReplacedFiles::UpgradeCopies);
  DoLog(cursor,
        "Upgrade of table " + t + " to version " + CURRENT_VERSION + " completed at " + Now());
  // Cleared last, since the completion line above still needs the log callback.
  cursor.Callbacks().SteppedProgress = {};
  cursor.Callbacks().Log = {};
}

}  // namespace korval
