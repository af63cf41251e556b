// Round trips of the remote client over loopback: empty and small requests
// and replies, plain, compressed and enciphered, against the test server.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/remote/remote_session.h"
#include "engine/remote/testing/loopback_peer.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/request_names.h"

namespace {

using namespace korval;

// A logged-in client and the peer it talks to. Members are destroyed in reverse order, so Engine
// goes before Peer; Session and Client are plain pointers that this struct never deletes.
struct TBenchSession {
  std::unique_ptr<testing::TLoopbackPeer> Peer;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TRemoteClientSession* Client = nullptr;

  TBenchSession(uint8_t compression, bool encrypted) {
    testing::TPeerOptions o;
    o.ReplyLevel = compression;
    Peer = std::make_unique<testing::TLoopbackPeer>(o);
    RegisterRemoteSessions();
    Engine.Initialize("korval.lck");
    Engine.StartDataSession(Session);
    auto& s = Session->RemoteSettings();
    // The port comes from the running peer, so Peer has to be made first.
    s.Port = Peer->Port();
    s.UserName = "admin";
    s.Password = "secret";
    s.Compression = compression;
    s.IsEncrypted = encrypted;
    Session->SetIsRemote(true);
    // The cast is unchecked, so the channel must already be the remote client's kind.
    Client = static_cast<TRemoteClientSession*>(Session->RemoteChannel());
    Client->Connect();
    Client->Login();
  }
};

// state.range(0): item bytes; (1): compression level; (2): enciphered.
void BM_RoundTrip(benchmark::State& state) {
  // Connecting and logging in happen here, outside the timed loop.
  TBenchSession b(static_cast<uint8_t>(state.range(1)), state.range(2) != 0);
  // One repeated letter compresses extremely well, so level 6 shows a favourable case.
  const std::string item(static_cast<size_t>(state.range(0)), 'k');
  for (auto _ : state) {
    TRemoteRequestScope scope(*b.Client);
    b.Client->SetRequestCode(REQUEST_GETTABLENAMES);
    b.Client->BeginPack();
    // With 0 bytes nothing is packed, and the Unpack below is skipped too.
    if (!item.empty()) b.Client->PackString(item);
    b.Client->EndPack();
    b.Client->SendReceive();
    if (!item.empty()) benchmark::DoNotOptimize(b.Client->Unpack());
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the item once each way at its uncompressed size: 60000 gives 120000 bytes a round at
  // either level.
  state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_RoundTrip)
    ->ArgNames({"bytes", "level", "cipher"})
    ->Args({0, 0, 0})
    ->Args({100, 0, 0})
    ->Args({100, 6, 0})
    ->Args({100, 0, 1})
    ->Args({60000, 0, 0})
    ->Args({60000, 6, 0})
    ->Args({60000, 0, 1});

}  // namespace
