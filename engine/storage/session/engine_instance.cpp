#include "engine/storage/session/engine_instance.h"

#include "platform/rtl/exceptions.h"

namespace korval {

TKORVALEngineInstance::TKORVALEngineInstance()
    : FHandle(std::make_unique<TDataEngine>()),
      FPreviousContext(InstallEngineContext(&FHandle->Context())) {}

TKORVALEngineInstance::~TKORVALEngineInstance() {
  Deactivate();
  InstallEngineContext(FPreviousContext);
  FHandle.reset();
}

void TKORVALEngineInstance::CheckInactive() const {
  if (FActive) throw rtl::EDatabaseError("Cannot perform this operation when the engine is active");
}

void TKORVALEngineInstance::CheckActive() const {
  if (!FActive) {
    throw rtl::EDatabaseError("Cannot perform this operation when the engine is not active");
  }
}

void TKORVALEngineInstance::Activate() {
  if (FActive) return;
  FHandle->SetSettings(FSettings);
  FHandle->Initialize(FSettings.LockFileName);
  FActive = true;
}

void TKORVALEngineInstance::Deactivate() noexcept {
  if (!FActive) return;
  FActive = false;
  FHandle->Reset();
}

TKORVALEngineInstance& GetGlobalEngineInstance() {
  // Created on first use and kept to the end of the process; the engine's
  // sessions, files and timers are closed by its destructor then.
  static TKORVALEngineInstance instance;
  return instance;
}

TDataEngine& GetDataEngine() { return GetGlobalEngineInstance().Handle(); }

}  // namespace korval
