#include "engine/storage/table/data_table.h"

#include <algorithm>
#include <stdexcept>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/definitions_shelf.h"
#include "engine/storage/table/replace_files.h"

namespace korval {

namespace {

bool IsCode(const EKORVALEngineError& e, int32_t code) { return e.ErrorCode() == code; }

// The definitions of closed tables' files, by file name (definitions_shelf.h).
// Never destroyed: tables still open when the process ends close (and
// shelve) after every static made later than the engine has gone.
TDefinitionsShelf<TDataFile::TKeptFields>& FieldShelf() {
  static auto& shelf = *new TDefinitionsShelf<TDataFile::TKeptFields>;
  return shelf;
}
TDefinitionsShelf<TIndexFile::TKept>& IndexShelf() {
  static auto& shelf = *new TDefinitionsShelf<TIndexFile::TKept>;
  return shelf;
}

// The files of these names are about to change: nothing kept of them stays.
void DropShelved(const AnsiString& dataFileName, const AnsiString& indexFileName) {
  FieldShelf().Drop(dataFileName);
  IndexShelf().Drop(indexFileName);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

TDataTable::TDataTable(TTableDatabase& dataDirectory, std::string_view tableName)
    : FDataDirectory(dataDirectory), FTableName(tableName), FDataPassword(&Session()) {
  TDataEngine& engine = *Session().DataEngine();
  FDataFile = std::make_unique<TDataFile>(this, &engine.FileRegistry(), &engine.Hooks());
  TakeEngineSettings();
  if (Session().IsRemote()) {
    FRemoteFiles = std::make_unique<TRemoteTableFiles>();
    FFileWork = FRemoteFiles.get();
  }
}

TDataTable::~TDataTable() {
  try {
    FInTransaction = false;
    FUses.Reset();
    CloseTable(true, true);
  } catch (...) {
    // A destructor cannot report; the files are closed below in any case.
  }
  FLocks.FDataTableLocks = nullptr;
  CloseFiles();
}

bool TDataTable::HasBlobFields() const noexcept {
  return FDataFile->IsOpen() && FDataFile->BlobFieldCount() > 0;
}

AnsiString TDataTable::TableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

void TDataTable::RaiseTableError(uint16_t code) const {
  RaiseError(code, TErrorNames().Table(TableName()).Database(ProperDataDirectoryName()));
}

const TTableFileSettings& TDataTable::FileSettings() const {
  // The session's flags may change at any time; the engine's values are
  // taken when the files are named and opened.
  FSettings.ForceBufferFlush = Session().ForceBufferFlush();
  FSettings.StrictChangeDetection = Session().StrictChangeDetection();
  return FSettings;
}

void TDataTable::TakeEngineSettings() {
  const TDataEngine& engine = *Session().DataEngine();
  const TEngineSettings& s = engine.Settings();
  FSettings.MaxDataBufferSize = s.MaxDataBufferSize;
  FSettings.MaxDataBufferCount = s.MaxDataBufferCount;
  FSettings.MaxIndexBufferSize = s.MaxIndexBufferSize;
  FSettings.MaxIndexBufferCount = s.MaxIndexBufferCount;
  FSettings.MaxBlobBufferSize = s.MaxBlobBufferSize;
  FSettings.MaxBlobBufferCount = s.MaxBlobBufferCount;
  FSettings.TransactionCacheMargin = s.TransactionCacheMargin;
  if (engine.MaximumNumRecords() > 0) FSettings.MaximumNumRecords = engine.MaximumNumRecords();
  if (engine.MaximumFileSize() > 0) FSettings.MaximumFileSize = engine.MaximumFileSize();
  if (engine.Initialized()) FSettings.LockLayout = engine.LockLayout();
  FSettings.SignatureDigest = engine.SignatureDigest();
}

bool TDataTable::IsValidLocale(int32_t localeID) const {
  return localeID == 0 || Session().DataEngine()->IsValidLocale(localeID);
}

// ---------------------------------------------------------------------------
// File names and modes

const AnsiString& TDataTable::DataExtension() const {
  const TEngineSettings& s = Session().DataEngine()->Settings();
  return FTemporary && FUseTemporaryFlag ? s.DataTempExtension : s.DataExtension;
}

const AnsiString& TDataTable::IndexExtension() const {
  const TEngineSettings& s = Session().DataEngine()->Settings();
  return FTemporary && FUseTemporaryFlag ? s.IndexTempExtension : s.IndexExtension;
}

const AnsiString& TDataTable::BlobExtension() const {
  const TEngineSettings& s = Session().DataEngine()->Settings();
  return FTemporary && FUseTemporaryFlag ? s.BlobTempExtension : s.BlobExtension;
}

AnsiString TDataTable::FileName(const TTableDatabase& directory, std::string_view tableName,
                                const AnsiString& extension) const {
  // A name that already carries the data extension has it replaced.
  return directory.DirectoryPath() + RemoveFileExtension(tableName, DataExtension()) + extension;
}

AnsiString TDataTable::DataFileName() const {
  return FileName(FDataDirectory, FTableName, DataExtension());
}

AnsiString TDataTable::IndexFileName() const {
  return FileName(FDataDirectory, FTableName, IndexExtension());
}

AnsiString TDataTable::BlobFileName() const {
  return FileName(FDataDirectory, FTableName, BlobExtension());
}

void TDataTable::ApplyMode(TEngineFile& file, const AnsiString& name) const {
  file.SetFileName(name);
  file.SetExclusive(FExclusive);
  file.SetReadOnly(FReadOnly || FDataDirectory.ReadOnly());
  file.SetInMemory(FDataDirectory.InMemory());
  file.SetTemporary(FUseTemporaryFlag && FTemporary);
  // The files of a temporary exclusive table (a result in the private
  // folder) are read by this process alone and gone with it: they reach
  // the disk only when they grow large or something needs them there.
  file.SetStartInMemory(FUseTemporaryFlag && FTemporary && FExclusive);
}

void TDataTable::AssignTableParams(bool useTemporaryFlag, bool isResultSet) {
  TakeEngineSettings();
  FUseTemporaryFlag = useTemporaryFlag;
  FIndexBufferAll = isResultSet && !FDataDirectory.InMemory();
  ApplyMode(*FDataFile, DataFileName());
  if (FIndexFile) {
    ApplyMode(*FIndexFile, IndexFileName());
    FIndexFile->SetBufferAll(FIndexBufferAll);
  }
  if (FBlobFile) ApplyMode(*FBlobFile, BlobFileName());
}

// The index and BLOB files ask this table for names, settings and cipher:
// their own parameters stay empty.
void TDataTable::MakeIndexFile() {
  TDataEngine& engine = *Session().DataEngine();
  // The definitions kept from the last open go to the new file object.
  std::unique_ptr<TIndexFile> old = std::move(FIndexFile);
  FIndexFile = std::make_unique<TIndexFile>(TTableFileParams{},
                                            static_cast<uint16_t>(FDataFile->IndexPageSize()),
                                            &engine.FileRegistry(), this);
  if (old) FIndexFile->KeptDefinitions().Put(old->KeptDefinitions().Take());
  ApplyMode(*FIndexFile, IndexFileName());
  FIndexFile->SetBufferAll(FIndexBufferAll);
  FIndexFile->Checks().SetFieldsSource([this] { return FieldList(); });
}

void TDataTable::MakeBlobFile() {
  TDataEngine& engine = *Session().DataEngine();
  FBlobFile = std::make_unique<TBlobFile>(TTableFileParams{},
                                          static_cast<uint32_t>(FDataFile->BlobBlockSize()),
                                          &engine.FileRegistry(), this);
  ApplyMode(*FBlobFile, BlobFileName());
}

TDataTable::TOpenFiles TDataTable::OpenFiles() const {
  TOpenFiles files;
  if (FDataFile->IsOpen()) files.Files[files.Count++] = FDataFile.get();
  if (FIndexFile && FIndexFile->IsOpen()) files.Files[files.Count++] = FIndexFile.get();
  if (FBlobFile && FBlobFile->IsOpen()) files.Files[files.Count++] = FBlobFile.get();
  return files;
}

void TDataTable::CloseFiles() noexcept {
  FCheckedHeaders.reset();
  // Writes ahead of a flush that never came (the closing flush failed) are
  // undone while the files are still open; the journal lets go of the table.
  if (FBuffers.WritesAhead()) {
    try {
      Journal()->Rollback();
    } catch (...) {
      // Left for the next open of the folder to roll back.
    }
  }
  const auto close = [](TEngineFile* file) {
    if (file == nullptr || !file->IsOpen()) return;
    try {
      file->CloseFile();
    } catch (...) {
      // Closing only releases handles; nothing is lost.
    }
  };
  close(FIndexFile.get());
  if (FBlobFile) FBlobFile->DropPendingBlocks();
  close(FBlobFile.get());
  close(FDataFile.get());
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataTable::InitializeMissingIndex() {
  TIndexDefinition primary;
  primary.KeyUnique = true;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = RECORDID_FIELD;
  primary.KeySize = RECORDID_KEY_SIZE;
  primary.KeyCompressionType = KEYCOMPRESS_NONE;
  FIndexFile->Definitions().SetIndexDefinition(PRIMARY_INDEX_POS, primary);
  TIndexDefinition fullText;
  fullText.IndexName = AnsiString(FULLTEXT_INDEX_NAME);
  fullText.KeySize = FULLTEXT_KEY_SIZE;
  fullText.KeyCompressionType = KEYCOMPRESS_BOTH;
  fullText.NoKeyStatistics = true;
  FIndexFile->Definitions().SetIndexDefinition(FULLTEXT_INDEX_POS, fullText);
}

void TDataTable::OpenIndexFile() {
  MakeIndexFile();
  // Index definitions kept serve only with the data file's: the data header
  // is rewritten, with a new date-time, whenever the index file changes,
  // while an emptied index header starts its stamp again.
  if (FDataFile->KeptFields()->Served()) {
    if (auto kept = IndexShelf().Take(FIndexFile->FileName()))
      FIndexFile->KeptDefinitions().Put(std::move(kept));
  } else {
    FIndexFile->KeptDefinitions().Forget();
  }
  try {
    FIndexFile->OpenFile();
    return;
  } catch (const EKORVALEngineError& e) {
    if (!IsCode(e, KORVAL_OSENOENT) && !IsCode(e, KORVAL_READERR)) throw;
  }
  // Missing or unreadable: an empty index file with the default
  // definitions; the cursor rebuilds the indexes.
  FMissingIndex = true;
  if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
  FIndexFile->CreateFile();
  InitializeMissingIndex();
  FIndexFile->WriteHeader(true);
  FIndexFile->Definitions().WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

void TDataTable::TakeFileStates() {
  FReadOnly = false;
  FMarkedReadOnly = false;
  for (TBufferedFile* file : OpenFiles()) {
    FReadOnly = FReadOnly || file->ReadOnly();
    FMarkedReadOnly = FMarkedReadOnly || file->MarkedReadOnly();
  }
  FReadOnly = FReadOnly || FMarkedReadOnly || FDataDirectory.ReadOnly();
}

void TDataTable::OpenTable(bool systemOpen, bool doHeaderChecks) {
  if (!systemOpen) FUses.IncUseCount();
  if (FIsOpen) return;
  FIsOpen = true;
  if (FParked) {
    try {
      if (TakeBackParked(doHeaderChecks)) return;
    } catch (...) {
      if (!systemOpen) FUses.DecUseCount();
      FIsOpen = false;
      throw;
    }
  }
  FFileWork->OpenFiles(systemOpen, doHeaderChecks);
}

bool TDataTable::ParkFiles() {
  if (FFileWork != this || FExclusive || FTemporary || FMarkedReadOnly || FMissingIndex ||
      FDataDirectory.InMemory() || !FDataDirectory.ParksClosedTables() || FBuffers.WritesAhead() ||
      !FDataFile->IsOpen() || FDataFile->Encrypted() || !FIndexFile || !FIndexFile->IsOpen())
    return false;
  // All three or none: a file that cannot park (another opener in this
  // process holds it) is taken back, and the table closes as always.
  TOpenFiles parked;
  for (TBufferedFile* file : OpenFiles()) {
    if (!file->ParkFile()) {
      for (TBufferedFile* taken : parked) {
        if (!taken->UnparkFile()) taken->CloseFile();
      }
      return false;
    }
    parked.Files[parked.Count++] = file;
  }
  FLocks.FDataTableLocks = nullptr;
  FWrittenTo = false;
  FParked = true;
  return true;
}

bool TDataTable::TakeBackParked(bool doHeaderChecks) {
  FParked = false;
  // An open that asks for more than a shared table's open runs in full.
  const bool reusable = !FExclusive && !FTemporary && !FLocks.RolledBackUnderneath();
  // No look for a replacement cut off by a crash, as OpenFiles makes: until
  // a replacement moves its first old file aside the old files stand (and
  // recovery would undo it); from then on a name reaches another file or
  // none, taking the files back is refused, and the open that follows
  // recovers it.
  //
  // The index file comes back without its share lock and without the look
  // at its name (which cost a lock, a stat and an unlock at every
  // statement): the data file's, taken first, stand for them. Whatever
  // rewrites or replaces an index file elsewhere holds the data file
  // exclusively, which its share lock here refuses while the table is in
  // use, or replaces the data file with it (a rename, delete or swap of
  // the files begins with the data file); and it leaves the data header
  // anew before letting go (a flush that wrote the index header writes the
  // data header too; a missing index rebuilt at an open is flushed with a
  // new data header). A data file still the same, its header as held,
  // thus means an index file as held. The index views trust none of the
  // file until an fstat shows what it holds: an exclusive writer cut off
  // by a crash may have cut it.
  using TShare = TFileRegistry::TShareOnUnpark;
  bool back = reusable;
  for (TBufferedFile* file : OpenFiles()) {
    const TShare share = file == FIndexFile.get() ? TShare::LeftToOwner : TShare::Retaken;
    back = back && file->UnparkFile(share);
  }
  // A data header just as held leaves the table as one kept open since:
  // the same files, caches read under the checks that trusted them, and a
  // header that a writer still under way has not reached (a header read
  // halfway through a write equals the one held only if none of its changed
  // bytes had landed, as if read before the write). Its reads then look for
  // others' changes, crashed commits among them, as a kept table's do:
  // before the first block they take from the disk.
  if (!back || !ParkedHeaderAsHeld()) {
    DropParked();
    return false;
  }
  try {
    FLocks.FDataTableLocks = FDataDirectory.AddDataTable(FTableName);
    // The data header reads as held: with the file as the checks passed
    // it, they would pass it again.
    if (doHeaderChecks && !HeadersAsChecked() && !CheckHeadersUnderReadLock()) {
      DropParked();
      return false;
    }
  } catch (...) {
    DropParked();
    throw;
  }
  return true;
}

// The header checks of a taken-back table whose data file changed size
// since they last passed, made as a full open makes them: under the read
// lock, after the look for crashed commits, the lock then kept for the
// first read. False (nothing held) when the data header moved meanwhile.
bool TDataTable::CheckHeadersUnderReadLock() {
  const bool took = FLocks.FDataTableLocks->ReadLock();
  try {
    const bool keep = took && FDataDirectory.KeepOpenReadLocks();
    if (took) FLocks.LookForCrashedCommits();
    if (!FDataFile->DiskHeaderUnchanged()) {
      if (took) FLocks.FDataTableLocks->ReadUnlock();
      return false;
    }
    CheckHeaders();
    if (keep)
      FLocks.KeepOpenReadLock();
    else if (took)
      FLocks.FDataTableLocks->ReadUnlock();
  } catch (...) {
    if (took) FLocks.FDataTableLocks->ReadUnlock();
    throw;
  }
  return true;
}

bool TDataTable::ParkedHeaderAsHeld() noexcept {
  // Looked at without the read lock: a header read halfway through a write
  // may not decode. Whatever fails here is left to the full open, which
  // reads the header under the lock and reports what it finds.
  try {
    return FDataFile->DiskHeaderUnchanged();
  } catch (...) {
    return false;
  }
}

bool TDataTable::HeadersAsChecked() const noexcept {
  return FCheckedHeaders.has_value() && FCheckedHeaders->DataSize >= 0 &&
         FCheckedHeaders->DataSize == FDataFile->RetakenSize() &&
         FCheckedHeaders->DataHeader == FDataFile->GetHeader();
}

void TDataTable::DropParked() noexcept {
  FParked = false;
  FLocks.FDataTableLocks = nullptr;
  ForgetKeptDefinitions();
  CloseFiles();
  FMissingIndex = false;
  FWrittenTo = false;
}

void TDataTable::OpenFiles(bool systemOpen, bool doHeaderChecks) {
  const bool readOnlyAsked = FReadOnly;
  FCheckedHeaders.reset();
  try {
    FMissingIndex = false;
    AssignTableParams(true, false);
    // The files carry their names from here on (DataFileName, IndexFileName).
    const AnsiString& dataFileName = FDataFile->FileName();
    // A replacement of the files cut off by a crash is finished or undone
    // before anything is read.
    if (!FDataDirectory.InMemory())
      RecoverReplacement(Session().DataEngine()->FileRegistry(), ReplaceMarkerName(dataFileName));
    if (auto kept = FieldShelf().Take(dataFileName)) FDataFile->KeptFields().Put(std::move(kept));
    FDataFile->OpenFile();
    OpenIndexFile();
    if (FDataFile->BlobFieldCount() > 0) {
      MakeBlobFile();
      FBlobFile->OpenFile();
    }
    TakeFileStates();
    FLocks.FDataTableLocks =
        FExclusive || FMarkedReadOnly ? nullptr : FDataDirectory.AddDataTable(FTableName);
    if (FLocks.FDataTableLocks != nullptr) {
      // A lock the entry held already (a transaction's) is not this open's
      // to release.
      const bool took = FLocks.FDataTableLocks->ReadLock();
      const bool keep = took && FDataDirectory.KeepOpenReadLocks();
      try {
        // What a commit of another process cut off by a crash left goes
        // back before the headers are read: a commit that grew the files
        // and never reached the data header would fail its checks.
        if (took) FLocks.LookForCrashedCommits();
        ReadHeaders();
        if (doHeaderChecks) CheckHeaders();
        // The definitions read before the lock stand once the headers read
        // under it are still those read with them, and their blocks too.
        FDataFile->RecheckKeptFields();
        FIndexFile->RecheckKeptDefinitions();
        FDataFile->KeptFields()->Confirm();
        FIndexFile->KeptDefinitions()->Confirm();
      } catch (...) {
        if (took) FLocks.FDataTableLocks->ReadUnlock();
        throw;
      }
      if (keep)
        FLocks.KeepOpenReadLock();
      else if (took)
        FLocks.FDataTableLocks->ReadUnlock();
    } else if (doHeaderChecks) {
      CheckHeaders();
    }
  } catch (...) {
    if (!systemOpen) FUses.DecUseCount();
    FLocks.FDataTableLocks = nullptr;
    CloseFiles();
    FIsOpen = false;
    FMissingIndex = false;
    FWrittenTo = false;
    FReadOnly = readOnlyAsked;
    throw;
  }
}

void TDataTable::CloseTable(bool freeIfTemporary, bool systemOpen) {
  if (!FIsOpen) return;
  if (!systemOpen) FUses.DecUseCount();
  if (FUses.UseCount() > 0 || FInTransaction) return;
  if (FExclusive && !FReadOnly) {
    if (FTemporary && freeIfTemporary)
      FBuffers.FreeBuffers({.AdjustBuffers = true});
    else
      FBuffers.FlushBuffers({.AdjustBuffers = true});
  }
  FLocks.ReleaseAllLocks();
  if (FFileWork->ReleaseFiles(systemOpen)) FIsOpen = false;
}

bool TDataTable::ParkUnused() {
  if (!FIsOpen || FParked || FUses.UseCount() > 0 || FInTransaction || FExclusive ||
      FDataDirectory.KeepTablesOpen())
    return false;
  // A parked table holds no lock; parking gives back the files' share locks.
  FLocks.ReleaseAllLocks();
  if (!ParkFiles()) return false;
  FIsOpen = false;
  return true;
}

bool TDataTable::ReleaseFiles(bool systemOpen) {
  if (FDataDirectory.KeepTablesOpen() && !systemOpen && !FExclusive) return false;
  if (!systemOpen && ParkFiles()) return true;
  FLocks.FDataTableLocks = nullptr;
  // The definitions outlive this object for the next open of the files.
  if (!FDataDirectory.InMemory() && !FTemporary) {
    FieldShelf().Put(DataFileName(), FDataFile->KeptFields().Take());
    if (FIndexFile) IndexShelf().Put(IndexFileName(), FIndexFile->KeptDefinitions().Take());
  }
  ForgetKeptDefinitions();
  CloseFiles();
  FMissingIndex = false;
  FWrittenTo = false;
  return true;
}

// ---------------------------------------------------------------------------
// Creating, deleting, renaming, emptying

void TDataTable::CreateTable(const TTableCreateParams& params) {
  FUses.IncUseCount();
  FIsOpen = true;
  FFileWork->CreateFiles(params);
}

void TDataTable::CreateFiles(const TTableCreateParams& params) {
  FCheckedHeaders.reset();
  AssignTableParams(params.UseTemporaryFlag, params.IsResultSet);
  try {
    FDataFile->CreateFile();
    TDataHeaderSettings s;
    s.LocaleID = params.LocaleID;
    s.UserMajorVersion = params.UserMajorVersion;
    s.UserMinorVersion = params.UserMinorVersion;
    s.Encrypted = params.Encrypted;
    if (params.Encrypted) {
      Session().AddPassword(params.Password);
      s.Digest = GetDigestForPassword(params.Password);
    }
    s.Description = params.Description;
    s.IndexPageSize = params.IndexPageSize;
    s.BlobBlockSize = params.BlobBlockSize;
    s.LastAutoIncID = std::max(params.LastAutoIncID, 0);
    FDataFile->SetFieldDefinitions(params.Fields);
    FDataFile->UpdateHeader(s);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    MakeIndexFile();
    FIndexFile->CreateFile();
    const TTableFields fields(params.Fields);
    FIndexFile->Definitions().AddPrimaryIndex(params.PrimaryIndex, fields);
    for (const TIndexDefinition& d : params.SecondaryIndexes)
      FIndexFile->Definitions().AddSecondaryIndex(d, fields);
    FIndexFile->Definitions().SetIndexDefinition(FULLTEXT_INDEX_POS, params.FullTextIndex);
    FIndexFile->WriteHeader(true);
    FIndexFile->Definitions().WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (FDataFile->BlobFieldCount() > 0) {
      MakeBlobFile();
      FBlobFile->CreateFile();
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
    TakeFileStates();
    // The new names on the disk. Temporary tables and result sets, made
    // often and never kept, go without.
    if (!FTemporary && !params.IsResultSet) FDataFile->FlushFolder();
  } catch (...) {
    for (TEngineFile* file :
         {static_cast<TEngineFile*>(FIndexFile.get()), static_cast<TEngineFile*>(FBlobFile.get()),
          static_cast<TEngineFile*>(FDataFile.get())}) {
      if (file == nullptr) continue;
      try {
        if (file->IsOpen()) file->CloseFile();
        if (file->Exists()) file->DeleteFile();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    FUses.DecUseCount();
    FIsOpen = false;
    FWrittenTo = false;
    throw;
  }
}

void TDataTable::DeleteTable() { FFileWork->DeleteFiles(); }

void TDataTable::ForgetKeptDefinitions() noexcept {
  FDataFile->KeptFields().Forget();
  if (FIndexFile) FIndexFile->KeptDefinitions().Forget();
}

void TDataTable::DeleteFiles() {
  ForgetKeptDefinitions();
  AssignTableParams(true, false);
  DropShelved(DataFileName(), IndexFileName());
  TDataEngine& engine = *Session().DataEngine();
  TEngineFile file(&engine.FileRegistry());
  ApplyMode(file, DataFileName());
  file.DeleteFile();
  ApplyMode(file, IndexFileName());
  file.DeleteFile();
  ApplyMode(file, BlobFileName());
  if (file.Exists()) file.DeleteFile();
  if (!FTemporary) file.FlushFolder();
}

void TDataTable::RenameTable(const TTableDatabase& newDirectory, std::string_view newTableName,
                             bool backupExtensions) {
  FFileWork->RenameFiles(newDirectory, newTableName, backupExtensions);
}

void TDataTable::RenameFiles(const TTableDatabase& newDirectory, std::string_view newTableName,
                             bool backupExtensions) {
  ForgetKeptDefinitions();
  AssignTableParams(true, false);
  DropShelved(DataFileName(), IndexFileName());
  const TEngineSettings& s = Session().DataEngine()->Settings();
  const AnsiString baseName = ExtractFileNameAnsi(newTableName);
  struct TPart {
    AnsiString From;
    const AnsiString& Extension;
    const AnsiString& BackupExtension;
  };
  const TPart parts[] = {{DataFileName(), DataExtension(), s.DataBackupExtension},
                         {IndexFileName(), IndexExtension(), s.IndexBackupExtension},
                         {BlobFileName(), BlobExtension(), s.BlobBackupExtension}};
  TDataEngine& engine = *Session().DataEngine();
  for (const TPart& part : parts) {
    const AnsiString target =
        FileName(newDirectory, baseName, backupExtensions ? part.BackupExtension : part.Extension);
    TEngineFile file(&engine.FileRegistry());
    if (backupExtensions) {
      ApplyMode(file, target);
      if (file.Exists()) file.DeleteFile();
    }
    ApplyMode(file, part.From);
    if (file.Exists()) file.RenameFile(target);
  }
  // Both folders when the table moved: the new names and the old ones gone.
  TEngineFile folder(&engine.FileRegistry());
  for (const AnsiString& name :
       {parts[0].From, FileName(newDirectory, baseName, DataExtension())}) {
    ApplyMode(folder, name);
    if (!FTemporary) folder.FlushFolder();
  }
}

void TDataTable::ReplaceTableFiles(std::string_view newTableName, bool keepBackups) {
  ReplaceTableFiles(newTableName, keepBackups ? TReplacedFiles::Backups : TReplacedFiles::Deleted);
}

void TDataTable::ReplaceTableFiles(std::string_view newTableName, TReplacedFiles kept) {
  FFileWork->ReplaceFilesWith(newTableName, kept);
}

void TDataTable::ReplaceFilesWith(std::string_view newTableName, TReplacedFiles kept) {
  ForgetKeptDefinitions();
  AssignTableParams(true, false);
  DropShelved(DataFileName(), IndexFileName());
  const TEngineSettings& s = Session().DataEngine()->Settings();
  const bool upgrade = kept == TReplacedFiles::UpgradeCopies;
  const auto replacement = [&](const AnsiString& target, const AnsiString& extension,
                               const AnsiString& backupExtension,
                               const AnsiString& upgradeExtension) {
    return TFileReplacement{
        FileName(FDataDirectory, newTableName, extension), target,
        kept == TReplacedFiles::Deleted
            ? AnsiString()
            : FileName(FDataDirectory, FTableName, upgrade ? upgradeExtension : backupExtension)};
  };
  const TFileReplacement replacements[] = {
      replacement(DataFileName(), DataExtension(), s.DataBackupExtension, s.DataUpgradeExtension),
      replacement(IndexFileName(), IndexExtension(), s.IndexBackupExtension,
                  s.IndexUpgradeExtension),
      replacement(BlobFileName(), BlobExtension(), s.BlobBackupExtension, s.BlobUpgradeExtension)};
  ReplaceFiles(Session().DataEngine()->FileRegistry(), FDataDirectory.InMemory(), replacements);
}

void TDataTable::EmptyTable() {
  ClearHeaders();
  FBuffers.FreeBuffers({.AdjustBuffers = true});
}

void TDataTable::EmptyTableKeepingDataPage(uint8_t indexPos) {
  // Refused before any file is cleared.
  if (indexPos >= INDEX_DEFINITION_SLOTS) throw std::out_of_range("no such index position");
  ClearHeaders(&indexPos);
  FBuffers.FreeBuffers({.AdjustBuffers = true});
}

void TDataTable::EmptyIndex() {
  // The cut of the old pages is journaled like any overwrite: the journal
  // begun here is held until the flush that ends the rebuild, so a crash in
  // between puts the old index back whole instead of leaving its header
  // pointing past the cut. Another table's early writes are made whole
  // first, as a flush does, so the journal is free to take.
  if (TRollbackJournal* journal = Journal()) journal->FinishEarlyWrites(this);
  HoldJournalForEarlyWrite();
  ClearIndexHeader();
  FIndexFile->FreeBuffers();
  FIndexFile->AdjustBuffers();
}

AnsiString TDataTable::IndexBackupName(const TTableDatabase& tempDirectory) const {
  const AnsiString& extension = Session().DataEngine()->Settings().IndexBackupExtension;
  if (&tempDirectory == &FDataDirectory) return FileName(tempDirectory, FTableName, extension);
  // Every process of this user shares the private folder, and tables of
  // one name live in many folders: the backup, named after the table's last
  // name part, carries this thread's number as temporary tables do, so no
  // other thread's backup takes its place.
  return FileName(tempDirectory,
                  std::to_string(CurrentThreadID()) + "_" + ExtractFileNameAnsi(FTableName),
                  extension);
}

void TDataTable::InternalBackupIndex(const TTableDatabase& tempDirectory) {
  FBuffers.FlushBuffers();
  FIndexFile->CopyToFile(IndexBackupName(tempDirectory), 0, nullptr, nullptr, 0);
}

void TDataTable::InternalRestoreIndex(const TTableDatabase& tempDirectory, bool removeOnly,
                                      bool removeBackup) {
  const AnsiString backupName = IndexBackupName(tempDirectory);
  if (!removeOnly) {
    ForgetKeptDefinitions();
    DropShelved(DataFileName(), IndexFileName());
    FIndexFile->FreeBuffers();
    FIndexFile->CopyFromFile(backupName, nullptr, nullptr, 0);
    // The copy replaced pages, header and definitions on disk: nothing
    // cached may survive it.
    FIndexFile->ReadHeader();
    FIndexFile->Definitions().ReadIndexDefinitions();
  }
  TDataEngine& engine = *Session().DataEngine();
  TEngineFile backup(&engine.FileRegistry());
  ApplyMode(backup, backupName);
  backup.SetExclusive(false);
  if (removeBackup) {
    if (backup.Exists()) backup.DeleteFile();
  } else if (&tempDirectory != &FDataDirectory && backup.Exists()) {
    backup.OpenFile();
    backup.CopyToFile(IndexBackupName(FDataDirectory), 0, nullptr, nullptr, 0);
    backup.CloseFile();
    backup.DeleteFile();
  }
}

// ---------------------------------------------------------------------------
// Passwords

TDataPassword* TDataTable::CheckForDigest(const TMD5Digest& value) {
  return Session().FindPasswordByDigest(value);
}

TDataPassword* TDataTable::GetDataPassword(std::string_view value) {
  return Session().GetDataPassword(value);
}

bool TDataTable::AskForPassword() { return Session().AskForPassword(); }

void TDataTable::VerifyDigest(const TMD5Digest& digest) {
  for (;;) {
    if (TDataPassword* found = CheckForDigest(digest)) {
      FDataPassword.Copy(*found);
      return;
    }
    if (!AskForPassword()) RaiseTableError(KORVAL_NOTSUFFTABLERIGHTS);
  }
}

TMD5Digest TDataTable::GetDigestForPassword(std::string_view value) {
  for (;;) {
    if (TDataPassword* found = GetDataPassword(value)) {
      FDataPassword.Copy(*found);
      uint8_t bytes[MD5DigestBytes];
      EncodeMD5Digest(found->Digest(), bytes);
      Session().Hooks().Encrypt(found->Data(), bytes, MD5DigestBytes);
      return DecodeMD5Digest(bytes);
    }
    if (!AskForPassword()) RaiseTableError(KORVAL_NOTSUFFTABLERIGHTS);
  }
}

bool TDataTable::Encrypted() const { return FDataFile->Encrypted(); }

void TDataTable::Encrypt(uint8_t* buffer, int32_t bufferSize) {
  if (FDataPassword.Data() == nullptr) RaiseTableError(KORVAL_NOTSUFFTABLERIGHTS);
  Session().Hooks().Encrypt(FDataPassword.Data(), buffer, bufferSize);
}

void TDataTable::Decrypt(uint8_t* buffer, int32_t bufferSize) {
  if (FDataPassword.Data() == nullptr) RaiseTableError(KORVAL_NOTSUFFTABLERIGHTS);
  Session().Hooks().Decrypt(FDataPassword.Data(), buffer, bufferSize);
}

// ---------------------------------------------------------------------------
// Headers

void TDataTable::ReadHeaders() {
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (HasBlobFields() && FBlobFile) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
  FCheckedHeaders.reset();
  FDataFile->CheckHeader();
  if (!FMissingIndex) FIndexFile->CheckHeader();
  if (HasBlobFields() && FBlobFile) FBlobFile->CheckHeader();
  FCheckedHeaders = TCheckedHeaders{FDataFile->GetHeader(), FDataFile->MeasuredSize()};
}

void TDataTable::RepairHeaders(TCacheCursor* dataCursor, bool verifyOnly, bool& dataValid,
                               bool& indexValid, bool& blobValid) {
  dataValid = FDataFile->RepairHeader(dataCursor, verifyOnly);
  if (HasBlobFields() && !FBlobFile) {
    // The repair has just set the BLOB field count that the open found
    // zero, so the BLOB file was not opened: it is opened now, so that its
    // header and the records' chains are repaired with the rest.
    MakeBlobFile();
    FBlobFile->OpenFile();
    FBlobFile->ReadHeader();
  }
  indexValid = FIndexFile->RepairHeader(dataCursor, verifyOnly);
  blobValid = !(HasBlobFields() && FBlobFile) || FBlobFile->RepairHeader(dataCursor, verifyOnly);
}

void TDataTable::UpdateDataHeader(const TDataHeaderSettings& settings,
                                  std::string_view newPassword) {
  TDataHeaderSettings s = settings;
  s.Digest = settings.Encrypted ? GetDigestForPassword(newPassword) : TMD5Digest{};
  FDataFile->UpdateHeader(s);
}

void TDataTable::ClearHeaders(const uint8_t* keptDataPage) {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile && FIndexFile->IsOpen()) {
    if (keptDataPage != nullptr)
      FIndexFile->ClearHeaderKeepingDataPage(*keptDataPage);
    else
      FIndexFile->ClearHeader();
  }
  if (HasBlobFields() && FBlobFile && FBlobFile->IsOpen()) FBlobFile->ClearHeader();
}

void TDataTable::ClearIndexHeader() { FIndexFile->ClearHeader(); }

// ---------------------------------------------------------------------------
// Sizes and free-standing buffers

TTableFields TDataTable::FieldList() const {
  return TTableFields(FDataFile->GetFieldDefinitionByPos(1), FDataFile->FieldCount());
}

}  // namespace korval
