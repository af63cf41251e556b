#pragma once
// TTableFileWork: what a table object does to the place its contents live,
// chosen once when the object is made. On a local session that place is the
// table's three files and the operating-system lock bytes of its data file,
// and TDataTable does the work itself. On a remote session it is the
// server's table, which the object only mirrors: TRemoteTableFiles
// (table_remote_info.h) does no file work and leaves the lock bytes to the
// server, so that locks are only booked (TTableLockSet).
//
// Everything else needs no twin: a remote table never has a file open, an
// entry in a lock file or a rollback journal, so change detection, the
// lock-file locks, journaling and writing the caches find nothing to do.
//
// The table keeps its use counts and flags around these steps
// (data_table.cpp).

#include <cstdint>
#include <string_view>

#include "engine/storage/table/record_lock_bytes.h"

namespace korval {

class TTableDatabase;
struct TTableCreateParams;
enum class TReplacedFiles : uint8_t;

class TTableFileWork {
public:
  // Opens the files, reads their headers under the table read lock and,
  // with doHeaderChecks, checks them. A failure closes them again and gives
  // back the open's use (none for a system open).
  virtual void OpenFiles(bool systemOpen, bool doHeaderChecks) = 0;
  // After the last use's locks went: closes the files; false when the
  // database keeps them open.
  virtual bool ReleaseFiles(bool systemOpen) = 0;
  // Creates the files; a failure removes what it created and gives back
  // the creation's use.
  virtual void CreateFiles(const TTableCreateParams& params) = 0;
  virtual void DeleteFiles() = 0;
  virtual void RenameFiles(const TTableDatabase& newDirectory, std::string_view newTableName,
                           bool backupExtensions) = 0;
  virtual void ReplaceFilesWith(std::string_view newTableName, TReplacedFiles kept) = 0;
  // What the files need as the table enters a transaction.
  virtual void EnterTransaction() = 0;
  virtual const TTableLockBytes& LockBytes() = 0;

protected:
  TTableFileWork() = default;
  TTableFileWork(const TTableFileWork&) = default;
  TTableFileWork& operator=(const TTableFileWork&) = default;
  ~TTableFileWork() = default;
};

}  // namespace korval
