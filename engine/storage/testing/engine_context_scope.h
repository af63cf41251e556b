#pragma once
// Installs an engine context for the length of a scope, as the engine
// instance does for its life, and puts the previous one back: tests of the
// layers below the engine object stand in for an engine with it.

#include "engine/storage/support/engine_context.h"

namespace korval::testing {

class TEngineContextScope {
public:
  explicit TEngineContextScope(const TEngineContext& context)
      : FContext(context), FPrevious(InstallEngineContext(&FContext)) {}
  ~TEngineContextScope() { InstallEngineContext(FPrevious); }
  TEngineContextScope(const TEngineContextScope&) = delete;
  TEngineContextScope& operator=(const TEngineContextScope&) = delete;

private:
  const TEngineContext FContext;
  const TEngineContext* FPrevious;
};

}  // namespace korval::testing
