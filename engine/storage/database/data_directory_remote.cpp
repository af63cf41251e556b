// The remote branches of a database: the requests that go to the server
// before the local bookkeeping runs. Every request begins with the
// database's identifier on the server.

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

TRemoteChannel& TDataDirectory::RemoteChannel() const { return FDataSession.ConnectedChannel(); }

int64_t TDataDirectory::GetRemoteEngineVersion() const {
  const TRemoteChannel* channel = FDataSession.RemoteChannel();
  return GetIsRemote() && channel != nullptr ? channel->PeerVersion() : 0;
}

// Reply: the number of names, then each name.
void TDataDirectory::RemoteListTableNames(std::vector<AnsiString>& tableNames) const {
  TRemoteRequest request(RemoteChannel(), REQUEST_GETTABLENAMES);
  request.PackInteger(RemoteID());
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
bool TDataDirectory::RemoteTableExists(const AnsiString& searchTableName) const {
  TRemoteRequest request(RemoteChannel(), REQUEST_TABLEEXISTS);
  request.PackInteger(RemoteID());
  request.PackString(searchTableName);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

void TDataDirectory::RemoteStartTransaction(const std::vector<AnsiString>& tablesList) {
  TRemoteChannel& channel = RemoteChannel();
  TRemoteRequest request(channel, REQUEST_STARTTRANS);
  request.PackInteger(RemoteID());
  if (channel.PeerVersion() >= TableListInStartVersion) {
    request.PackInteger(static_cast<int32_t>(tablesList.size()));
    for (const AnsiString& name : tablesList) request.PackString(name);
  }
  request.Exchange();
}

void TDataDirectory::RemoteCommitTransaction(bool forceFlush, bool releaseLocks) {
  TRemoteRequest request(RemoteChannel(), REQUEST_COMMITTRANS);
  request.PackInteger(RemoteID());
  request.PackBoolean(releaseLocks);
  request.PackBoolean(forceFlush);
  request.Exchange();
}

void TDataDirectory::RemoteRollbackTransaction() {
  TRemoteRequest request(RemoteChannel(), REQUEST_ROLLBACKTRANS);
  request.PackInteger(RemoteID());
  request.Exchange();
}

}  // namespace korval
