#pragma once
// TDirectoryHost: where a database's tables live, chosen once when the
// database object is made. On a local session that is a folder of this
// machine (or the in-memory database), and TDataDirectory serves itself. On
// a remote session it is the server, whose database the object mirrors
// (TRemoteDirectoryHost, data_directory_remote.cpp): the table list and
// tables that are not open here are asked of the server, and each
// transaction step goes to the server before the database's own
// bookkeeping of table objects, flags and triggers runs.

#include <cstdint>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataDirectory;
class TRemoteChannel;

class TDirectoryHost {
public:
  // The name error texts use.
  virtual AnsiString ProperName() const = 0;
  // The names (without folder and extension) of the tables; with
  // partialDirectory of every folder whose name starts with this one's.
  virtual void ListTableFiles(std::vector<AnsiString>& tableNames, bool partialDirectory) const = 0;
  // A table the database has not open exists (locally: its data file, of
  // that extension; a temporary table's name is the engine's own).
  virtual bool TableFileExists(const AnsiString& searchTableName, const AnsiString& extension,
                               bool isTemporary) const = 0;
  // The server's side of the transaction steps (nothing locally).
  virtual void StartOnServer(const std::vector<AnsiString>& tablesList) = 0;
  virtual void CommitOnServer(bool forceFlush, bool releaseLocks) = 0;
  virtual void RollbackOnServer() = 0;
  // A reset rolls back a running transaction here; a remote one is left to
  // the server.
  virtual bool RollsBackOnReset() const = 0;
  // The server's engine version (44200 is 4.42); 0 locally.
  virtual int64_t EngineVersion() const = 0;

protected:
  TDirectoryHost() = default;
  TDirectoryHost(const TDirectoryHost&) = default;
  TDirectoryHost& operator=(const TDirectoryHost&) = default;
  ~TDirectoryHost() = default;
};

// The server's side of a database of a remote session. Every request begins
// with the database's identifier on the server.
class TRemoteDirectoryHost final : public TDirectoryHost {
public:
  // `directory` owns this object.
  explicit TRemoteDirectoryHost(TDataDirectory& directory) noexcept : FDirectory(directory) {}

  AnsiString ProperName() const override;
  void ListTableFiles(std::vector<AnsiString>& tableNames, bool partialDirectory) const override;
  bool TableFileExists(const AnsiString& searchTableName, const AnsiString&, bool) const override;
  void StartOnServer(const std::vector<AnsiString>& tablesList) override;
  void CommitOnServer(bool forceFlush, bool releaseLocks) override;
  void RollbackOnServer() override;
  bool RollsBackOnReset() const override { return false; }
  int64_t EngineVersion() const override;

private:
  TRemoteChannel& Channel() const;

  TDataDirectory& FDirectory;
};

}  // namespace korval
