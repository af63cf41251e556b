/*
 * Holds one process-wide factory pointer and makes each channel through whatever factory it names
 * at that moment.
 */
#include "engine/storage/session/remote_channel.h"

#include <atomic>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

namespace {

std::atomic<TRemoteChannelFactory*> gFactory{nullptr};

}  // namespace

TRemoteChannelFactory* RegisterRemoteChannelFactory(TRemoteChannelFactory* factory) noexcept {
  // The swap also publishes the factory's earlier writes to the acquiring load below.
  return gFactory.exchange(factory, std::memory_order_acq_rel);
}

std::unique_ptr<TRemoteChannel> CreateRemoteChannel(TDataSession* session,
                                                    const AnsiString& remoteLocation) {
  // One load serves both the null check and the call.
  TRemoteChannelFactory* factory = gFactory.load(std::memory_order_acquire);
  if (factory == nullptr) RaiseError(KORVAL_REMOTECONNECT, TErrorNames().Remote(remoteLocation));
  return factory->CreateChannel(session);
}

}  // namespace korval
