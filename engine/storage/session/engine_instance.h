#pragma once
// The engine instance: the owner of the process's one engine object.
//
// The instance is created on first use, before any engine code runs, and
// lives until the process ends. It keeps the engine's settings as the
// component layer publishes them (engine_settings.h), hands the record to
// the engine and initialises it when activated, and resets
// the engine when deactivated. The component layer installs its hooks on the
// engine (Handle()) when its engine component is created or its events are
// assigned; nothing here depends on that layer.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/session/data_engine.h"

namespace korval {

class TKORVALEngineInstance {
public:
  // Creates the engine object and installs its engine context: its error
  // context, file registry, hooks and locale table are the ones engine code
  // raises through, opens files through, copies through and collates by.
  TKORVALEngineInstance();
  // Deactivates and frees the engine. Never throws.
  ~TKORVALEngineInstance();
  TKORVALEngineInstance(const TKORVALEngineInstance&) = delete;
  TKORVALEngineInstance& operator=(const TKORVALEngineInstance&) = delete;

  // The engine object.
  TDataEngine& Handle() const noexcept { return *FHandle; }

  // Settings take effect at the next activation.
  const TEngineSettings& Settings() const noexcept { return FSettings; }
  // Changes settings through `edit`. While the engine is active a change is
  // refused with "Cannot perform this operation when the engine is active"
  // and nothing changes; an edit that leaves every value as it was passes.
  template <typename TEdit>
  void ChangeSettings(TEdit&& edit) {
    TEngineSettings changed = FSettings;
    edit(changed);
    if (changed == FSettings) return;
    CheckInactive();
    FSettings = std::move(changed);
  }
  // Raise the component errors of an active or inactive engine.
  void CheckInactive() const;
  void CheckActive() const;

  // Hands the settings to the engine and initialises it; nothing when
  // already active.
  void Activate();
  // Resets the engine (sessions, files, custom functions, locales); nothing
  // when not active.
  void Deactivate() noexcept;
  bool Active() const noexcept { return FActive; }

private:
  std::unique_ptr<TDataEngine> FHandle;
  const TEngineContext* FPreviousContext;
  TEngineSettings FSettings;
  bool FActive = false;
};

// The one instance of the process, created on the first call (thread-safe).
TKORVALEngineInstance& GetGlobalEngineInstance();

}  // namespace korval
