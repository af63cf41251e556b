// A table of a remote session mirrors the server's: its flags, header,
// definitions and counters come from the server's replies.

#include <algorithm>
#include <cstdint>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/session/remote_items.h"

namespace korval {

void TDataTable::UnpackStaticTableInfo(TRemoteChannel& channel) {
  const bool readOnly = UnpackBoolean(channel);
  const bool markedReadOnly = UnpackBoolean(channel);
  const int32_t serverVersion =
      static_cast<int32_t>(std::clamp<int64_t>(channel.PeerVersion(), 0, INT32_MAX));
  const AnsiString password = FDataFile->UnpackStaticTableInfo(channel, serverVersion);
  const TErrorNames names = TErrorNames().Table(TableName()).Database(ProperDataDirectoryName());
  // The index file is made for the page size the header names; one made
  // before for the same size keeps its contents should its items fail.
  const int32_t pageSize = FDataFile->IndexPageSize();
  if (pageSize < MIN_INDEX_PAGE_SIZE || pageSize > MAX_INDEX_PAGE_SIZE)
    RaiseError(KORVAL_HEADERCORRUPT, names);
  if (!FIndexFile || FIndexFile->IndexPageSize() != pageSize) MakeIndexFile();
  FIndexFile->UnpackStaticTableInfo([&](size_t size) { return UnpackItem(channel, size); });
  TBlobHeader blobHeader;
  // The data file of a remote table is never open: its header counts the
  // BLOB fields.
  if (FDataFile->BlobFieldCount() > 0) {
    blobHeader = DecodeBlobHeader(UnpackItem(channel, BLOB_HEADER_SIZE), &names);
  }
  FMarkedReadOnly = markedReadOnly;
  FReadOnly = readOnly || markedReadOnly || FDataDirectory.ReadOnly();
  FRemoteBlobHeader = blobHeader;
  // The server names the password that opened the table; the session knows
  // it (every password added is also sent to the server). One the session
  // does not know leaves the table's as it was.
  if (!password.empty()) {
    if (const TDataPassword* known = Session().GetDataPassword(password))
      FDataPassword.Copy(*known);
  }
}

void TDataTable::UnpackVariableTableInfo(TRemoteChannel& channel) {
  FDataFile->UnpackVariableTableInfo(channel);
}

void TDataTable::LocalUnpackVariableTableInfo(TSavedReply& reply) {
  FDataFile->TakeVariableTableInfo(ReadVariableTableInfo(reply));
}

}  // namespace korval
