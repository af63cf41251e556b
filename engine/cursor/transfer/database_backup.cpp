/*
 * Copies chosen tables of a database into a single backup file, reads such a file's header back,
 * and restores chosen tables from it. Backup, BackupInfo and Restore first branch on whether the
 * database is remote: a remote one packs a request and unpacks the reply, while a local one works
 * on the files itself. Locally a backup writes the header and then one entry per table, and
 * RestoreEntry reads the entries in that same order, so writer and reader must change together.
 * The entries have no index, so an unwanted one still has to be read past. Failures in the local
 * work end as a false result, whereas errors in a remote exchange reach the caller as exceptions.
 */
#include "engine/cursor/transfer/database_backup.h"

#include <array>
#include <exception>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/replace_files.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"

namespace korval {

namespace {

AnsiString NowText() { return rtl::FormatDateTime("yyyy/mm/dd hh:nn:ss", rtl::Now()); }

// Bridges the file copy's plain callback to the object that BackupTable and RestoreEntry pass as
// client data. The copy is told true whatever the user's own callback returned, because
// DoBackupProgress drops that result.
bool CopyProgress(void* clientData, const AnsiString& fileName, uint16_t percent) {
  static_cast<TDatabaseBackup*>(clientData)->DoBackupProgress(fileName, percent);
  return true;
}

// The error's text for a log line: CP932, as the log takes it.
AnsiString ErrorText(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const EKORVALEngineError*>(&e))
    return engine->AnsiMessage();
  return e.what();
}

// An empty list matches nothing, so a restore asked for no tables writes none. The comparison
// ignores case: "BETA" finds "beta".
bool InList(const std::vector<AnsiString>& names, std::string_view name) {
  for (const AnsiString& n : names)
    if (rtl::SameTextMbcs(n, name)) return true;
  return false;
}

// Staged files of one table: deleted again unless they were moved in.
class TStagedFiles {
public:
  TStagedFiles(TFileRegistry& registry, bool inMemory) : FRegistry(registry), FInMemory(inMemory) {}
  // Runs on success and on unwinding alike. The try block sits inside the loop so that one file
  // that can't be deleted doesn't keep the rest from being tried, and so that nothing leaves the
  // destructor. Exists is asked because a name is added before its file is created.
  ~TStagedFiles() {
    for (const AnsiString& name : FNames) {
      try {
        TEngineFile file(&FRegistry);
        file.SetInMemory(FInMemory);
        file.SetFileName(name);
        if (file.Exists()) file.DeleteFile();
      } catch (...) {
        // A leftover staging file is harmless: the next restore replaces it.
      }
    }
  }
  void Add(const AnsiString& name) { FNames.push_back(name); }
  // Forgets the names, which leaves the destructor nothing to delete. Call it only once
  // ReplaceFiles has returned.
  void Committed() { FNames.clear(); }

private:
  TFileRegistry& FRegistry;
  bool FInMemory;
  std::vector<AnsiString> FNames;
};

}  // namespace

// The database transaction lock and (restore) the commit lock, released in
// reverse order however the work ends.
class TDatabaseBackup::TLocks {
public:
  explicit TLocks(TDataDirectoryLocks& locks) : FLocks(locks) {}
  // The commit lock is taken last and so goes first. The two try blocks are separate so that a
  // failing commit unlock still lets the transaction lock go.
  ~TLocks() {
    try {
      if (FCommit) FLocks.TransWriteUnlockDataDirectory();
    } catch (...) {}
    try {
      if (FTrans) FLocks.TransUnlockDataDirectory();
    } catch (...) {}
  }
  // The flag is set only after the lock call returns, so a refused lock is not released by the
  // destructor.
  void LockTransactions() {
    FLocks.TransLockDataDirectory();
    FTrans = true;
  }
  void LockCommits() {
    FLocks.TransWriteLockDataDirectory();
    FCommit = true;
  }
  // The flag is cleared before the unlock: if that call throws, the destructor doesn't unlock a
  // second time.
  void UnlockCommits() {
    FCommit = false;
    FLocks.TransWriteUnlockDataDirectory();
  }

private:
  TDataDirectoryLocks& FLocks;
  bool FTrans = false;
  bool FCommit = false;
};

TTableFileExtensions TDatabaseBackup::Extensions() const {
  const TEngineSettings& s = FDatabase.DataEngine().Settings();
  return {s.DataExtension, s.IndexExtension, s.BlobExtension};
}

uint16_t TDatabaseBackup::ProgressStep() const {
  return static_cast<uint16_t>(FDatabase.GetProgressPercent());
}

// Callers pass temporary strings, so the text is valid only during the call and a callback that
// keeps it must copy it.
void TDatabaseBackup::DoLog(std::string_view text) {
  if (FLog.Function != nullptr) FLog.Function(FLog.ClientData, text);
}

// Turns the path of the file being copied into the text the user sees. In a restore,
// "alpha.dat.~rst" loses its folder and the five-character staging suffix, "alpha.dat" then
// matches the data extension, and the callback gets "alpha (data)". A file with none of the three
// extensions is not reported.
void TDatabaseBackup::DoBackupProgress(std::string_view fileName, uint16_t percent) {
  if (FSteppedProgress.Function == nullptr) return;
  // The server's text is already in its final form and has no file extension to match, so it goes
  // through unchanged.
  if (FDatabase.GetIsRemote())
    return void(FSteppedProgress.Function(FSteppedProgress.ClientData, fileName, percent));
  AnsiString name = ExtractFileNameAnsi(fileName);
  // The size test comes first because the subtraction in the comparison would wrap around for a
  // name shorter than the suffix.
  if (name.size() > RESTORE_STAGING_SUFFIX.size() &&
      name.compare(name.size() - RESTORE_STAGING_SUFFIX.size(), AnsiString::npos,
                   RESTORE_STAGING_SUFFIX) == 0)
    name.resize(name.size() - RESTORE_STAGING_SUFFIX.size());
  const TTableFileExtensions ext = Extensions();
  // Holds pointers into `ext`, which must therefore stay alive until the loop ends.
  const std::array<std::pair<const AnsiString*, const char*>, 3> kinds = {
      {{&ext.Data, " (data)"}, {&ext.Index, " (indexes)"}, {&ext.Blob, " (BLOBs)"}}};
  const AnsiString fileExt = ExtractFileExtAnsi(name);
  for (const auto& [extension, suffix] : kinds) {
    if (!rtl::SameTextMbcs(fileExt, *extension)) continue;
    FSteppedProgress.Function(FSteppedProgress.ClientData,
                              RemoveFileExtension(name, *extension) + suffix, percent);
    return;
  }
}

// ---------------------------------------------------------------------------
// Remote databases: the server backs up and restores its own folder. Each
// request starts with the database's identifier on the server. The server's
// progress and log callbacks are not served yet, so none is asked for.

namespace {

// Packs the count and then the names, the same form in which RemoteBackupInfo reads them back. An
// empty list is just a count of 0.
TRemoteRequest& PackNames(TRemoteRequest& request, const std::vector<AnsiString>& names) {
  request.PackInteger(static_cast<int32_t>(names.size()));
  for (const AnsiString& name : names) request.PackString(name);
  return request;
}

}  // namespace

TRemoteChannel& TDatabaseBackup::RemoteChannel() const {
  TRemoteChannel* channel = FDatabase.DataSession().RemoteChannel();
  if (channel == nullptr) RaiseError(KORVAL_REMOTECONNECT);
  return *channel;
}

// The flags are the last items of a backup or restore request. This must run before Exchange,
// since the server's callbacks arrive while the exchange waits for the reply.
void TDatabaseBackup::PackCallbackFlags(TRemoteRequest& request) {
  request.PackBoolean(FSteppedProgress.Function != nullptr);
  request.PackBoolean(FLog.Function != nullptr);
  request.ServeCallbacks(this);
}

// The items must be taken off the channel in the order sent, text before percentage. Nothing is
// put into the answer, and a type reported as Unknown makes the exchange fail with an engine
// error.
TRemoteCallbackHandler::TServed TDatabaseBackup::ServeCallback(
    uint16_t callbackType, TRemoteChannel& channel, std::vector<std::vector<uint8_t>>& /*answer*/) {
  if (callbackType == CALLBACK_STEPPEDPROGRESS) {
    const AnsiString text = channel.UnpackString();
    // The percentage is a two-byte item, low byte first: {50, 0} gives 50.
    DoBackupProgress(text, DecodeFixed16(UnpackItem(channel, 2).data()));
    return TServed::NotAnswered;
  }
  if (callbackType != CALLBACK_LOG) return TServed::Unknown;
  DoLog(channel.UnpackString());
  return TServed::NotAnswered;
}

// Request 131: name, description, compression (1), the table names, the
// progress and log flags. Reply: the result.
bool TDatabaseBackup::RemoteBackup(std::string_view backupName, std::string_view description,
                                   uint8_t compression, const std::vector<AnsiString>& tables) {
  TRemoteRequest request(RemoteChannel(), REQUEST_BACKUP);
  request.PackInteger(FDatabase.RemoteID());
  request.PackString(backupName);
  request.PackString(description);
  // The level travels as a single-byte item, not as an integer like the identifier.
  request.Channel().Pack({&compression, 1});
  PackNames(request, tables);
  PackCallbackFlags(request);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

// Request 132: the name. Reply: the result, and when it holds, the
// description, the date-time and the table names.
bool TDatabaseBackup::RemoteBackupInfo(std::string_view backupName, AnsiString& description,
                                       rtl::TDateTime& backupDateTime,
                                       std::vector<AnsiString>& tables) {
  TRemoteRequest request(RemoteChannel(), REQUEST_BACKUPINFO);
  request.PackInteger(FDatabase.RemoteID());
  request.PackString(backupName);
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  // A refusal carries no further items, so reading on would fail; the caller's values stay as they
  // were.
  if (!UnpackBoolean(reply)) return false;
  // Read whole before anything of the caller's changes.
  AnsiString text = reply.UnpackString();
  const double when = UnpackDouble(reply);
  std::vector<AnsiString> names;
  // If the reply announces three names and holds one, the second read throws here, before the
  // caller's list has been touched.
  for (int32_t count = UnpackCount(reply); count > 0; --count)
    names.push_back(reply.UnpackString());
  description = std::move(text);
  backupDateTime = when;
  tables = std::move(names);
  return true;
}

// Request 133: the name, the table names, the progress and log flags.
// Reply: the result.
bool TDatabaseBackup::RemoteRestore(std::string_view backupName,
                                    const std::vector<AnsiString>& tables) {
  TRemoteRequest request(RemoteChannel(), REQUEST_RESTORE);
  request.PackInteger(FDatabase.RemoteID());
  request.PackString(backupName);
  PackNames(request, tables);
  PackCallbackFlags(request);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

// ---------------------------------------------------------------------------
// Backup

bool TDatabaseBackup::Backup(std::string_view backupName, std::string_view description,
                             uint8_t compression, const std::vector<AnsiString>& tables) {
  // Stands outside the try block, so a failed exchange is thrown to the caller instead of becoming
  // false.
  if (FDatabase.GetIsRemote()) return RemoteBackup(backupName, description, compression, tables);
  const AnsiString proper = FDatabase.GetProperDataDirectoryName();
  TEngineFile backup(&FDatabase.DataEngine().FileRegistry());
  // Tells the handler whether the file on disk is this call's own. If locking or CreateFile fails,
  // it is still false and a file already under that name is not deleted.
  bool created = false;
  try {
    FDatabase.CheckTransaction();
    DoLog("Backup of database " + proper + " started at " + NowText());
    // Local to the try block, so the locks are released before the handler below deletes the file
    // and logs.
    TLocks locks(FDatabase.Locks());
    locks.LockTransactions();
    backup.SetFileName(backupName);
    backup.SetExclusive(true);
    backup.CreateFile();
    created = true;
    DoLog("Backup file " + AnsiString(backupName) + " created");
    TBackupHeader header;
    // BackupInfo and Restore compare this digest with their own engine's and refuse the file when
    // they differ.
    header.Signature = FDatabase.DataEngine().SignatureDigest();
    header.BackupDateTime = rtl::Now();
    header.Description = AnsiString(description);
    // Reduces the names to bare table names, so "beta.dat" is stored as "beta". The entries are
    // written from this list rather than from `tables`, and Restore relies on there being one
    // entry per name in it.
    for (const AnsiString& name : tables)
      header.TableNames.push_back(RequestedTableName(name, Extensions().Data));
    const std::string bytes = EncodeBackupHeader(header);
    backup.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (const AnsiString& name : header.TableNames) BackupTable(backup, name, compression);
    // Flushing and closing belong to the work: an error in either ends in the handler, and the
    // incomplete file is deleted rather than reported as a success.
    backup.Flush();
    backup.CloseFile();
    DoLog("Backup of database " + proper + " completed at " + NowText());
    return true;
  } catch (const std::exception& e) {
    // Errors of the cleanup are swallowed so that the log line names the original failure.
    if (created) {
      try {
        if (backup.IsOpen()) backup.CloseFile();
        backup.DeleteFile();
      } catch (...) {}
    }
    DoLog("Error during backup of database " + proper + " - " + ErrorText(e));
    return false;
  }
}

// Writes one entry: for the data file its name, the BLOB field count, the size and the contents,
// then for the index and any BLOB file the name, size and contents. For "beta.dat" 9 + 4 + 8 = 21
// bytes come before the contents, and for "beta.idx" 9 + 8 = 17.
void TDatabaseBackup::BackupTable(TEngineFile& backup, const AnsiString& tableName,
                                  uint8_t compression) {
  DoLog("Starting backup of table " + tableName);
  // The table stays open while its files are copied; it supplies the BLOB field count and the file
  // names.
  TDirectoryTable* opened = FDatabase.OpenDataTable(tableName, tableName, {});
  // Closes the table on each way out, including an exception from a copy. An error in closing is
  // swallowed because the destructor may be running during unwinding.
  struct TCloser {
    TDataDirectory& Database;
    TDirectoryTable* Table;
    ~TCloser() {
      try {
        Database.CloseDataTable(Table, {});
      } catch (...) {}
    }
  } closer{FDatabase, opened};
  TDataTable& table = *opened->SharedTable();
  const uint16_t blobFields = table.Header().GetBlobFieldCount();
  struct TPart {
    AnsiString FileName;
    const char* Kind;
  };
  std::vector<TPart> parts = {{table.DataFileName(), " (data) "},
                              {table.IndexFileName(), " (index) "}};
  if (blobFields > 0) parts.push_back({table.BlobFileName(), " (BLOBs) "});
  for (size_t i = 0; i < parts.size(); ++i) {
    TEngineFile source(&FDatabase.DataEngine().FileRegistry());
    source.SetInMemory(FDatabase.GetInMemory());
    source.SetFileName(parts[i].FileName);
    source.SetReadOnly(true);
    source.OpenFile();
    // The source file's size, not the compressed length. It is written before the contents because
    // the restore needs it to know how much to copy or skip.
    const int64_t size = source.GetSize();
    std::string entry;
    // The folder is left out, so the backup isn't tied to where the table was.
    AppendShortString(entry, ExtractFileNameAnsi(parts[i].FileName));
    // Only the data part carries the count. RestoreEntry reads it at this place to learn whether a
    // BLOB part follows the index.
    if (i == 0) AppendFixed32(entry, blobFields);
    AppendFixed64(entry, static_cast<uint64_t>(size));
    backup.Write(entry.data(), static_cast<int32_t>(entry.size()));
    DoLog("Backing up table " + tableName + parts[i].Kind + std::to_string(size) + " bytes");
    source.CopyTo(backup, compression, this, &CopyProgress, ProgressStep());
    source.CloseFile();
  }
  DoLog("Backup of table " + tableName + " completed");
}

// ---------------------------------------------------------------------------
// Backup information

bool TDatabaseBackup::BackupInfo(std::string_view backupName, AnsiString& description,
                                 rtl::TDateTime& backupDateTime, std::vector<AnsiString>& tables) {
  if (FDatabase.GetIsRemote())
    return RemoteBackupInfo(backupName, description, backupDateTime, tables);
  // A local failure leaves this list empty, while the description and date-time keep the caller's
  // values because they are assigned only after the whole header has been read.
  tables.clear();
  try {
    TEngineFile file(&FDatabase.DataEngine().FileRegistry());
    file.SetFileName(backupName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    TBackupReader reader(file, AnsiString(backupName));
    TBackupHeader header = ReadBackupHeader(reader, FDatabase.DataEngine().SignatureDigest());
    file.CloseFile();
    description = std::move(header.Description);
    backupDateTime = header.BackupDateTime;
    tables = std::move(header.TableNames);
    return true;
  } catch (const std::exception&) {
    tables.clear();
    return false;
  }
}

// ---------------------------------------------------------------------------
// Restore

bool TDatabaseBackup::Restore(std::string_view backupName, const std::vector<AnsiString>& tables) {
  if (FDatabase.GetIsRemote()) return RemoteRestore(backupName, tables);
  const AnsiString proper = FDatabase.GetProperDataDirectoryName();
  try {
    FDatabase.CheckTransaction();
    // Tables kept open for nobody would stand in the way of the file work.
    const bool keepOpen = FDatabase.KeepTablesOpen();
    // Switched off only while the idle tables are closed. The earlier setting is put back on both
    // paths, and a rethrown error ends in the outer handler as a logged false.
    FDatabase.SetKeepTablesOpen(false);
    try {
      FDatabase.CloseIdleDataTables();
    } catch (...) {
      FDatabase.SetKeepTablesOpen(keepOpen);
      throw;
    }
    FDatabase.SetKeepTablesOpen(keepOpen);
    DoLog("Restore of database " + proper + " started at " + NowText());
    TLocks locks(FDatabase.Locks());
    locks.LockTransactions();
    TEngineFile file(&FDatabase.DataEngine().FileRegistry());
    file.SetFileName(backupName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    DoLog("Backup file " + AnsiString(backupName) + " read");
    // Taken only after the backup file has opened, so a missing or unreadable file never holds up
    // commits.
    locks.LockCommits();
    TBackupReader reader(file, AnsiString(backupName));
    const TBackupHeader header = ReadBackupHeader(reader, FDatabase.DataEngine().SignatureDigest());
    std::vector<AnsiString> wanted;
    // Uses the same reduction as Backup, so names with and without the data extension select the
    // same table.
    for (const AnsiString& name : tables)
      wanted.push_back(RequestedTableName(name, Extensions().Data));
    // The header only supplies the number of entries; the name stored in the entry itself decides
    // whether it is restored. Each call must leave the file at the start of the next entry.
    for (size_t i = 0; i < header.TableNames.size(); ++i) RestoreEntry(reader, wanted);
    // Unlocked explicitly although the destructor would do it: there an error would be swallowed,
    // here it makes the result false.
    locks.UnlockCommits();
    file.CloseFile();
    DoLog("Restore of database " + proper + " completed at " + NowText());
    return true;
  } catch (const std::exception& e) {
    DoLog("Error during restore of database " + proper + " - " + ErrorText(e));
    return false;
  }
}

// Reads one entry, copying a wanted table's files to staging names and swapping them in together
// at the end, or skipping the contents of an unwanted one.
void TDatabaseBackup::RestoreEntry(TBackupReader& reader, const std::vector<AnsiString>& wanted) {
  const TTableFileExtensions ext = Extensions();
  const AnsiString dataName = reader.ReadShortString();
  const int32_t blobFields = reader.ReadInt32();
  const int64_t dataSize = reader.ReadInt64();
  AnsiString tableName;
  // The count was written from a 16-bit value, so anything above 0xFFFF can't be genuine. The
  // checks come before the wanted test and so also stop the restore at a bad entry nobody asked
  // for. PlainTableName fills in `tableName`.
  if (blobFields < 0 || blobFields > 0xFFFF || dataSize < 0 ||
      !PlainTableName(dataName, ext, FDatabase.DataEngine().Settings().LockFileName, tableName))
    reader.Corrupt();
  TEngineFile& backup = reader.File();
  // The sections of the entry: index and BLOB names and sizes follow the
  // contents before them.
  const bool restore = InList(wanted, tableName);
  // Restore has already closed the idle tables, so one found here is in use. The test comes before
  // the first staging file is created.
  if (restore && FDatabase.FindDataTable(tableName) != nullptr)
    RaiseError(KORVAL_OSEACCES,
               TErrorNames().Database(FDatabase.GetProperDataDirectoryName()).Table(tableName));
  struct TPart {
    const AnsiString* Extension;
    const char* Kind;
  };
  // The order must match the parts written by BackupTable.
  std::vector<TPart> parts = {{&ext.Data, " (data) "}, {&ext.Index, " (indexes) "}};
  if (blobFields > 0) parts.push_back({&ext.Blob, " (BLOBs) "});
  TFileRegistry& registry = FDatabase.DataEngine().FileRegistry();
  const bool inMemory = FDatabase.GetInMemory();
  // Declared outside the loop, so the file object of a failing part is destroyed before the staged
  // files are deleted.
  TStagedFiles staged(registry, inMemory);
  std::vector<TFileReplacement> replacements;
  if (restore) DoLog("Starting restore of table " + tableName);
  int64_t size = dataSize;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      reader.ReadShortString();  // the stored name is never used
      size = reader.ReadInt64();
      if (size < 0) reader.Corrupt();
    }
    if (!restore) {
      // Even a skipped part must be consumed in full, or the next name and size would be read from
      // the middle of its contents.
      backup.SkipFrom(backup, size);
      continue;
    }
    // Table "alpha" and the index extension ".idx" give the target "alpha.idx" and the staging
    // name "alpha.idx.~rst".
    const AnsiString target = FDatabase.DirectoryPath() + tableName + *parts[i].Extension;
    const AnsiString staging = target + AnsiString(RESTORE_STAGING_SUFFIX);
    DoLog("Restoring table " + tableName + parts[i].Kind + std::to_string(size) + " bytes");
    TEngineFile file(&registry);
    file.SetInMemory(inMemory);
    file.SetFileName(staging);
    file.SetExclusive(true);
    // Added before the file is created, so a file left behind by a failing CreateFile is deleted
    // too.
    staged.Add(staging);
    file.CreateFile();
    file.CopyFrom(backup, size, this, &CopyProgress, ProgressStep());
    // An error in flushing or closing stops the restore while the table's old files are still in
    // place.
    file.Flush();
    file.CloseFile();
    replacements.push_back({staging, target, {}});
  }
  // An unwanted entry may return only here, after the loop has moved past its last part.
  if (!restore) return;
  if (blobFields == 0) {
    // No BLOB file in the backup: an old one goes (its staging name is
    // never created, which makes the replacement remove the target).
    const AnsiString target = FDatabase.DirectoryPath() + tableName + ext.Blob;
    replacements.push_back({target + AnsiString(RESTORE_STAGING_SUFFIX), target, {}});
  }
  // Up to here only staging files have been written. If this throws, Committed isn't reached and
  // the remaining staging files are deleted.
  ReplaceFiles(registry, inMemory, replacements);
  staged.Committed();
  DoLog("Restore of table " + tableName + " completed");
}

}  // namespace korval
