#pragma once
// TTableRemoteInfo (TDataTable::Remote()): a table of a remote session
// mirrors the server's; this part takes in what the server's replies say of
// it (data_table_remote.cpp). The open-table reply carries, one item each:
// the read-only and marked-read-only flags (1 byte each); the data header,
// from servers of engine version 41600 on the table password, and the field
// definitions (TDataFile::UnpackStaticTableInfo); with BLOB fields the BLOB
// header whole. Later replies, and the reply a cursor saved, carry the
// counters (ReadVariableTableInfo).
//
// TRemoteTableFiles: the file work of a remote session's table
// (table_file_work.h). The server owns the files and takes the locks, so
// opening, closing, creating, renaming, deleting and replacing do nothing
// here, and every lock byte is had at once: the table only books its locks.

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/table/table_file_work.h"

namespace korval {

class TDataTable;

class TTableRemoteInfo {
public:
  // `table` owns this object.
  explicit TTableRemoteInfo(TDataTable& table) noexcept : FTable(table) {}
  TTableRemoteInfo(const TTableRemoteInfo&) = delete;
  TTableRemoteInfo& operator=(const TTableRemoteInfo&) = delete;

  void UnpackStaticTableInfo(TRemoteChannel& channel);
  void UnpackVariableTableInfo(TRemoteChannel& channel);
  void LocalUnpackVariableTableInfo(TSavedReply& reply);
  // The BLOB header of the last open-table reply (empty before one, and
  // without BLOB fields).
  const TBlobHeader& RemoteBlobHeader() const noexcept { return FRemoteBlobHeader; }

private:
  TDataTable& FTable;
  TBlobHeader FRemoteBlobHeader;
};

class TRemoteTableFiles final : public TTableFileWork {
public:
  void OpenFiles(bool, bool) override {}
  bool ReleaseFiles(bool) override { return true; }
  void CreateFiles(const TTableCreateParams&) override {}
  void DeleteFiles() override {}
  void RenameFiles(const TTableDatabase&, std::string_view, bool) override {}
  void ReplaceFilesWith(std::string_view, TReplacedFiles) override {}
  void EnterTransaction() override {}
  const TTableLockBytes& LockBytes() override { return FLockBytes; }

private:
  class TBookedLockBytes final : public TTableLockBytes {
  public:
    bool LockRecords(int32_t, int32_t) const override { return true; }
    bool UnlockRecord(int32_t) const override { return true; }
    size_t UnlockRecords(std::span<const int32_t> records) const override { return records.size(); }
    bool UnlockRecordRun(int32_t, int32_t) const override { return true; }
    bool LockTable() const override { return true; }
    bool UnlockTable() const override { return true; }
    bool LockSemaphore(int32_t) const override { return true; }
    bool UnlockSemaphore(int32_t) const override { return true; }
  };
  TBookedLockBytes FLockBytes;
};

}  // namespace korval
