#pragma once
// TCustomConnection: a component that connects to something datasets use.
// It keeps the datasets and other clients that registered with it, and tells
// the clients when it connects or disconnects.

#include <functional>
#include <vector>

#include "platform/dataset/component.h"

namespace fw {

class TDataSet;

class TCustomConnection : public TComponent {
public:
  using TConnectionEvent = std::function<void(TCustomConnection&)>;
  using TConnectChangeEvent = std::function<void(bool connecting)>;

  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);

  // A dataset registers as a dataset; any other client with its event.
  void RegisterClient(const void* client, TConnectChangeEvent event = nullptr);
  void RegisterDataSet(TDataSet* dataSet);
  void UnRegisterClient(const void* client);
  int DataSetCount() const noexcept { return static_cast<int>(FDataSets.size()); }
  TDataSet* DataSets(int index) const { return FDataSets.at(size_t(index)); }

  TConnectionEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;
  void SendConnectEvent(bool connecting);

private:
  struct TClient {
    const void* Client;
    TConnectChangeEvent Event;
  };
  std::vector<TClient> FClients;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace fw
