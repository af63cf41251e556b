#pragma once
// Backup of chosen tables of a database into one backup file
// (backup_format.h), the header of such a file, and restore of chosen tables
// from it into the database's own folder.
//
// Backup copies each table's files straight from disk under the database
// transaction lock, after committing a running transaction: no other process
// writes a table meanwhile, and the disk holds the committed state. Restore
// holds the transaction lock and the commit lock, so no other process reads
// or writes any table meanwhile.
//
// Restore never trusts a name from the backup: an entry's table name must be
// a plain table name (backup_format.h), and the table's three file names are
// derived from it and the engine's extensions; the index and BLOB names the
// backup stores are read past. Each restored table's files are written
// under staging names (file name + RESTORE_STAGING_SUFFIX) and moved in
// together only when all of them are whole (table/replace_files.h), so a
// failure at any step leaves that table as it was; tables restored before
// the failure stay restored. A table this database object has open is
// refused (11013) before anything of it is written; tables it only keeps
// open for nobody are closed first.
//
// All three calls catch every failure: it is logged ("Error during ...") and
// the result is false.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cursor/storage/cursor_table.h"
#include "engine/cursor/transfer/backup_format.h"
#include "engine/storage/database/data_directory.h"
#include "platform/rtl/date_time.h"

namespace korval {

class TDataCursor;

inline constexpr std::string_view RESTORE_STAGING_SUFFIX = ".~rst";

class TDatabaseBackup final : private TRemoteCallbackHandler {
public:
  // `database` outlives this object. On a remote session the server runs
  // the three operations (requests 131 to 133).
  explicit TDatabaseBackup(TDataDirectory& database) : FDatabase(database) {}

  // Progress per copied file: the table name with " (data)", " (indexes)" or
  // " (BLOBs)" and the percentage, in steps of the session's progress
  // percentage. Log lines as the operations run. nullptr switches them off.
  void SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback) {
    FSteppedProgress = {callback, clientData};
  }
  void SetLogCallback(void* clientData, pLogCallback callback) { FLog = {callback, clientData}; }

  // Writes `tables` (names with or without folder and data extension) into
  // backupName, replacing an existing file; compression 0 stores the bytes,
  // 1 to 9 compresses at that level. A failure deletes the backup file.
  bool Backup(std::string_view backupName, std::string_view description, uint8_t compression,
              const std::vector<AnsiString>& tables);
  // The header's description, date-time and table names.
  bool BackupInfo(std::string_view backupName, AnsiString& description,
                  rtl::TDateTime& backupDateTime, std::vector<AnsiString>& tables);
  // Restores the backed-up tables named in `tables`; names the backup does
  // not hold are passed over.
  bool Restore(std::string_view backupName, const std::vector<AnsiString>& tables);

  // The relay the file copies report through (the file read or written);
  // on a remote session the server's text, passed on as it is.
  void DoBackupProgress(std::string_view fileName, uint16_t percent);
  void DoLog(std::string_view text);

private:
  class TLocks;
  TRemoteChannel& RemoteChannel() const;
  // A remote request: the progress and log flags where the callbacks are
  // set, and the server's stepped progress (type 4: the text, the percent
  // (2)) and log lines (type 5: the text) served while it runs.
  TServed ServeCallback(uint16_t callbackType, TRemoteChannel& channel,
                        std::vector<std::vector<uint8_t>>& answer) override;
  void PackCallbackFlags(TRemoteRequest& request);
  bool RemoteBackup(std::string_view backupName, std::string_view description, uint8_t compression,
                    const std::vector<AnsiString>& tables);
  bool RemoteBackupInfo(std::string_view backupName, AnsiString& description,
                        rtl::TDateTime& backupDateTime, std::vector<AnsiString>& tables);
  bool RemoteRestore(std::string_view backupName, const std::vector<AnsiString>& tables);
  void BackupTable(TEngineFile& backup, const AnsiString& tableName, uint8_t compression);
  void RestoreEntry(TBackupReader& reader, const std::vector<AnsiString>& wanted);
  TTableFileExtensions Extensions() const;
  uint16_t ProgressStep() const;

  TDataDirectory& FDatabase;
  TCursorCallback<pSteppedProgressCallback> FSteppedProgress;
  TCursorCallback<pLogCallback> FLog;
};

}  // namespace korval
