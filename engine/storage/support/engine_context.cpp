/*
 * Holds the process-wide pointer to the installed context, which readers load and installers swap
 * atomically.
 */
#include "engine/storage/support/engine_context.h"

#include <atomic>

namespace korval {

namespace {
const TEngineContext NoServices;
std::atomic<const TEngineContext*> GInstalled{nullptr};
}  // namespace

const TEngineContext& ActiveEngineContext() noexcept {
  // Acquire pairs with the exchange's release, so fields set before installing are visible here.
  const TEngineContext* context = GInstalled.load(std::memory_order_acquire);
  return context != nullptr ? *context : NoServices;
}

const TEngineContext* InstallEngineContext(const TEngineContext* context) noexcept {
  return GInstalled.exchange(context, std::memory_order_acq_rel);
}

}  // namespace korval
