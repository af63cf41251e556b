#include "engine/storage/session/engine_instance.h"

#include "engine/storage/values/locale_collation.h"

namespace korval {

TKORVALEngineInstance::TKORVALEngineInstance() : FHandle(std::make_unique<TDataEngine>()) {
  FPreviousErrors = SetActiveEngineErrors(&FHandle->Errors());
  FPreviousRegistry = SetActiveFileRegistry(&FHandle->FileRegistry());
  FPreviousHooks = SetActiveEngineHooks(&FHandle->Hooks());
}

TKORVALEngineInstance::~TKORVALEngineInstance() {
  Deactivate();
  SetActiveEngineHooks(FPreviousHooks);
  SetActiveFileRegistry(FPreviousRegistry);
  SetActiveEngineErrors(FPreviousErrors);
  FHandle.reset();
}

void TKORVALEngineInstance::Activate() {
  if (FActive) return;
  FHandle->SetSettings(FSettings);
  FHandle->Initialize(FSettings.LockFileName);
  // The comparison routines take other locales' collations from the table
  // of the active engine; it does not change until Deactivate.
  SetLocaleTable(&FHandle->Locales());
  FActive = true;
}

void TKORVALEngineInstance::Deactivate() noexcept {
  if (!FActive) return;
  FActive = false;
  SetLocaleTable(nullptr);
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
