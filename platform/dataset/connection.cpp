/*
 * Switches a connection on or off and calls its listeners around the switch. Clients are told
 * after DoConnect and before DoDisconnect, so their events run on the connected side of the
 * switch. Datasets sit in a separate list without an event, and free notification removes a
 * dataset that dies while registered.
 */
#include "platform/dataset/connection.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace fw {

// Overrides of DoDisconnect can no longer be reached from here, so this only sets the flag.
TCustomConnection::~TCustomConnection() { SetDestroying(); }

void TCustomConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(const void* client, TConnectChangeEvent event) {
  FClients.push_back({client, std::move(event)});
}

void TCustomConnection::RegisterDataSet(TDataSet* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) {
    FDataSets.push_back(dataSet);
    dataSet->FreeNotification(this);
  }
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove) std::erase(FDataSets, component);
}

void TCustomConnection::UnRegisterClient(const void* client) {
  std::erase_if(FClients, [client](const TClient& c) { return c.Client == client; });
  for (TDataSet* dataSet : FDataSets) {
    // Cuts the notification on both sides; FDataSets itself is not changed until the loop is over.
    if (dataSet == client) dataSet->RemoveFreeNotification(this);
  }
  std::erase_if(FDataSets, [client](const TDataSet* d) { return d == client; });
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A client may unregister from its event: walk a copy.
  const std::vector<TClient> clients = FClients;
  // A client removed during the round is still called, since the copy keeps its entry.
  for (const TClient& client : clients) {
    if (client.Event) client.Event(connecting);
  }
}

}  // namespace fw
