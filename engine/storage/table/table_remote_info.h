#pragma once
// TTableRemoteInfo (TDataTable::Remote()): a table of a remote session
// mirrors the server's; this part takes in what the server's replies say of
// it (data_table_remote.cpp). The open-table reply carries, one item each:
// the read-only and marked-read-only flags (1 byte each); the data header,
// from servers of engine version 41600 on the table password, and the field
// definitions (TDataFile::UnpackStaticTableInfo); with BLOB fields the BLOB
// header whole. Later replies, and the reply a cursor saved, carry the
// counters (ReadVariableTableInfo).

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/session/remote_items.h"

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

}  // namespace korval
