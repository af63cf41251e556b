// TRemoteDirectoryHost (directory_host.h): the requests that go to the
// server before the local bookkeeping runs.

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/session/request_names.h"

namespace korval {

namespace {

// Servers from this engine version take the table list of a restricted
// transaction.
constexpr int64_t TableListInStartVersion = 40600;

}  // namespace

TRemoteChannel& TRemoteDirectoryHost::Channel() const {
  return FDirectory.DataSession().ConnectedChannel();
}

int64_t TRemoteDirectoryHost::EngineVersion() const {
  const TRemoteChannel* channel = FDirectory.DataSession().RemoteChannel();
  return channel != nullptr ? channel->PeerVersion() : 0;
}

// Error texts name the database.
AnsiString TRemoteDirectoryHost::ProperName() const { return FDirectory.DirectoryName(); }

// Reply: the number of names, then each name.
void TRemoteDirectoryHost::ListTableFiles(std::vector<AnsiString>& tableNames, bool) const {
  TRemoteRequest request(Channel(), REQUEST_GETTABLENAMES);
  request.PackInteger(FDirectory.RemoteID());
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  // Read whole before the caller's list changes: a reply that ends early
  // leaves the list as it was.
  std::vector<AnsiString> names;
  for (int32_t count = UnpackCount(reply); count > 0; --count)
    names.push_back(reply.UnpackString());
  tableNames = std::move(names);
}

// Reply: one flag.
bool TRemoteDirectoryHost::TableFileExists(const AnsiString& searchTableName, const AnsiString&,
                                           bool) const {
  TRemoteRequest request(Channel(), REQUEST_TABLEEXISTS);
  request.PackInteger(FDirectory.RemoteID());
  request.PackString(searchTableName);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

void TRemoteDirectoryHost::StartOnServer(const std::vector<AnsiString>& tablesList) {
  TRemoteChannel& channel = Channel();
  TRemoteRequest request(channel, REQUEST_STARTTRANS);
  request.PackInteger(FDirectory.RemoteID());
  if (channel.PeerVersion() >= TableListInStartVersion) {
    request.PackInteger(static_cast<int32_t>(tablesList.size()));
    for (const AnsiString& name : tablesList) request.PackString(name);
  }
  request.Exchange();
}

void TRemoteDirectoryHost::CommitOnServer(bool forceFlush, bool releaseLocks) {
  TRemoteRequest request(Channel(), REQUEST_COMMITTRANS);
  request.PackInteger(FDirectory.RemoteID());
  request.PackBoolean(releaseLocks);
  request.PackBoolean(forceFlush);
  request.Exchange();
}

void TRemoteDirectoryHost::RollbackOnServer() {
  TRemoteRequest request(Channel(), REQUEST_ROLLBACKTRANS);
  request.PackInteger(FDirectory.RemoteID());
  request.Exchange();
}

}  // namespace korval
