#pragma once
// TKORVALDatabase: one database of a session, a folder of tables (local),
// the in-memory database "Memory", or a database of a server (remote).
// Opening it opens the engine database through the session; datasets find
// it by DatabaseName and register with it while they are open.
//
// Directory is a native path ("/home/u/books"); it reaches the engine as
// "\home\u\books". Transactions: OnStartTransaction runs before the engine
// starts one, OnCommit and OnRollback after the engine has finished; the
// engine's transaction triggers run inside the engine calls.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/connection.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_time.h"

namespace korval {

class TDataDirectory;
class TKORVALParams;
class TKORVALQuery;
class TKORVALSession;

class TKORVALDatabase : public fw::TCustomConnection {
public:
  // The session is the owner when that is a session component, else the
  // global session.
  explicit TKORVALDatabase(fw::TComponent* owner = nullptr);
  ~TKORVALDatabase() override;

  TDataDirectory* Handle() const noexcept { return FHandle; }
  TKORVALSession* Session() const noexcept { return FSession; }

  const std::string& DatabaseName() const noexcept { return FDatabaseName; }
  // Needs a closed database; "/" becomes "\"; a name with ":" or "\" is a
  // path, refused unless the database is temporary.
  void SetDatabaseName(std::string_view value);
  // The folder as a native path, without a trailing "/".
  std::string Directory() const;
  // Needs a closed database when it changes; stored trimmed of blanks and
  // trailing separators.
  void SetDirectory(std::string_view nativePath);
  const std::string& RemoteDatabase() const noexcept { return FRemoteDatabase; }
  void SetRemoteDatabase(std::string_view value);
  const std::string& SessionName() const noexcept { return FSessionName; }
  void SetSessionName(std::string_view value);
  bool KeepConnection() const noexcept { return FKeepConnection; }
  // Switching it off with no OpenDatabase pending closes the database.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const noexcept { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value);
  bool Temporary() const noexcept { return FTemporary; }
  void SetTemporary(bool value) noexcept { FTemporary = value; }
  int32_t RefCount() const noexcept { return FRefCount; }

  bool InTransaction() const noexcept;
  // Tables empty: the whole database takes part; otherwise only those.
  void StartTransaction(const std::vector<std::string>& tables = {});
  void Commit(bool forceFlush = true);
  void Rollback();

  // Runs an SQL script (UTF-8) through `query`, or through a query of its
  // own freed at the end, and returns the rows it changed. `params`, when
  // given, hold the values by name (case aside): each name once, however
  // often and in whichever statements its marker stands. A marker they do
  // not name, or a name no marker uses, is refused before anything runs.
  int32_t Execute(std::string_view sql, TKORVALParams* params = nullptr,
                  TKORVALQuery* query = nullptr);

  // Backup and restore of chosen tables of an open database (of a remote
  // one, run by the server: the file is then the server's); the backup
  // file is a native path, table names are given with or without their
  // data extension. The progress and log events are asked of the
  // engine only while assigned. Failures are logged and give false.
  bool Backup(std::string_view backupName, std::string_view description, uint8_t compression,
              const std::vector<std::string>& tables);
  // The description, date-time and table names the backup file holds.
  bool BackupInfo(std::string_view backupName, std::string& description,
                  rtl::TDateTime& backupDateTime, std::vector<std::string>& tables);
  // Restores the named tables of the backup into this database's folder.
  bool Restore(std::string_view backupName, const std::vector<std::string>& tables);

  using TSteppedProgressEvent =
      std::function<void(TKORVALDatabase&, const std::string& step, uint16_t percentDone)>;
  using TLogEvent = std::function<void(TKORVALDatabase&, const std::string& logMessage)>;
  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

  // Closes the registered datasets, last registered first.
  void CloseDataSets();
  void ValidateName(std::string_view name);
  void CheckActive() const;
  void CheckInactive() const;
  void CheckDatabaseName() const;
  void BindSession(bool connecting);
  // Binds this component to an engine database the engine hands over; it is
  // released, never closed, by this component.
  void AttachEngineDatabase(TDataDirectory* database);

  std::function<void(TKORVALDatabase&)> OnStartTransaction, OnCommit, OnRollback;

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }

private:
  friend class TKORVALSession;
  void LeaveSession() noexcept;
  void JoinSession(TKORVALSession* session);
  // Raises 11010 naming the native folder when Directory is no folder.
  void CheckFolderExists() const;

  TDataDirectory* FHandle = nullptr;
  TKORVALSession* FSession = nullptr;
  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  bool FHandedOver = false;
  int32_t FRefCount = 0;
  std::string FSessionName;
  std::string FDatabaseName;
  rtl::AnsiString FDirectory;  // engine path, no trailing "\" (the root is "\")
  std::string FRemoteDatabase;
};

}  // namespace korval
