#pragma once
// The engine context: the four services that engine code reaches without
// being handed them. The engine instance installs its engine object's
// context when it is created and puts the previous one back when it is
// destroyed; nothing else installs one, except tests that stand in for an
// engine. Each service's own accessor falls back to its default when the
// installed context has none (ActiveEngineErrors: a process-wide error
// context; ActiveFileRegistry: a process-wide registry; ActiveEngineHooks:
// none, the built-in cipher and zlib; GetLocaleCollation: no table, only
// locale 0).
//
// The layers below declare the services; this header only names them, so
// that every layer can read the context without including a layer above it.

namespace korval {

class TEngineErrors;
class TFileRegistry;
class TEngineHooks;
class TLocaleTable;

struct TEngineContext {
  TEngineErrors* Errors = nullptr;        // where RaiseError and OSError record
  TFileRegistry* FileRegistry = nullptr;  // where engine files open
  TEngineHooks* Hooks = nullptr;          // cipher and compression of engine files
  const TLocaleTable* Locales = nullptr;  // collations of locales other than 0
};

// The installed context; one with no services when none is installed.
const TEngineContext& ActiveEngineContext() noexcept;

// Installs `context` (nullptr: none) and returns the one installed before.
// The context must stay, unchanged, as long as it is installed.
const TEngineContext* InstallEngineContext(const TEngineContext* context) noexcept;

}  // namespace korval
