// A table of a remote session mirrors the server's: its flags, header,
// definitions and counters come from the server's replies.

#include <algorithm>
#include <cstdint>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/data_table.h"

namespace korval {

void TTableRemoteInfo::UnpackStaticTableInfo(TRemoteChannel& channel) {
  const bool readOnly = UnpackBoolean(channel);
  const bool markedReadOnly = UnpackBoolean(channel);
  const int32_t serverVersion =
      static_cast<int32_t>(std::clamp<int64_t>(channel.PeerVersion(), 0, INT32_MAX));
  const AnsiString password = FTable.FDataFile->UnpackStaticTableInfo(channel, serverVersion);
  const TErrorNames names =
      TErrorNames().Table(FTable.TableName()).Database(FTable.ProperDataDirectoryName());
  // The index file is made for the page size the header names; one made
  // before for the same size keeps its contents should its items fail.
  const int32_t pageSize = FTable.FDataFile->IndexPageSize();
  if (pageSize < MIN_INDEX_PAGE_SIZE || pageSize > MAX_INDEX_PAGE_SIZE)
    RaiseError(KORVAL_HEADERCORRUPT, names);
  if (!FTable.FIndexFile || FTable.FIndexFile->IndexPageSize() != pageSize) FTable.MakeIndexFile();
  FTable.FIndexFile->UnpackStaticTableInfo([&](size_t size) { return UnpackItem(channel, size); });
  TBlobHeader blobHeader;
  // The data file of a remote table is never open: its header counts the
  // BLOB fields.
  if (FTable.FDataFile->BlobFieldCount() > 0) {
    blobHeader = DecodeBlobHeader(UnpackItem(channel, BLOB_HEADER_SIZE), &names);
  }
  FTable.FMarkedReadOnly = markedReadOnly;
  FTable.FReadOnly = readOnly || markedReadOnly || FTable.FDataDirectory.ReadOnly();
  FRemoteBlobHeader = blobHeader;
  // The server names the password that opened the table; the session knows
  // it (every password added is also sent to the server). One the session
  // does not know leaves the table's as it was.
  if (!password.empty()) {
    if (const TDataPassword* known = FTable.Session().GetDataPassword(password))
      FTable.FDataPassword.Copy(*known);
  }
}

void TTableRemoteInfo::UnpackVariableTableInfo(TRemoteChannel& channel) {
  FTable.FDataFile->UnpackVariableTableInfo(channel);
}

void TTableRemoteInfo::LocalUnpackVariableTableInfo(TSavedReply& reply) {
  FTable.FDataFile->TakeVariableTableInfo(ReadVariableTableInfo(reply));
}

}  // namespace korval
