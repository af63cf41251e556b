/*
 * Connects the components to the single engine instance of the process. One registry, built on
 * first use, installs itself as the target of the engine's callbacks and keeps the session list,
 * session numbers, event handlers and custom functions. Engine components hold no settings of
 * their own and forward to that registry, so a handler assigned through one is seen by all.
 * Activation and shutdown run through SetActive, which closes the sessions before the engine is
 * reset. Program text is UTF-8 and is converted to and from the engine's CP932 at this boundary.
 */
#include "engine/components/engine_component.h"

#include <algorithm>
#include <atomic>

#include "engine/components/component_text.h"
#include "engine/components/functions.h"
#include "engine/components/session_component.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/server_hooks.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/value_text.h"
#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace korval {

// ---------------------------------------------------------------------------
// Free functions

TSQLStatementType ConvertStatementType(uint8_t kind) noexcept { return StatementTypeOfKind(kind); }

// A right with the value n sets bit n, so rights with the values 0 and 3 give 1 + 8 = 9. The
// result has 16 bits, so a right valued 16 or more would be dropped by the cast.
uint16_t DatabaseRightsToFlags(const TDatabaseRights& rights) noexcept {
  uint16_t flags = 0;
  for (TDatabaseRight right : rights) flags |= static_cast<uint16_t>(1u << right);
  return flags;
}
// Inverse of DatabaseRightsToFlags: the engine's decoder returns a list, which is then gathered
// into the rights type the components use.
TDatabaseRights FlagsToDatabaseRights(uint16_t flags) {
  const std::vector<TDatabaseRight> rights = WordToDatabaseRights(flags);
  return TDatabaseRights(rights.begin(), rights.end());
}
// Uses the same bit-per-value layout as DatabaseRightsToFlags, with the 16-bit limit applying here
// too.
uint16_t ProcedureRightsToFlags(const TProcedureRights& rights) noexcept {
  uint16_t flags = 0;
  for (TProcedureRight right : rights) flags |= static_cast<uint16_t>(1u << right);
  return flags;
}
TProcedureRights FlagsToProcedureRights(uint16_t flags) {
  const std::vector<TProcedureRight> rights = WordToProcedureRights(flags);
  return TProcedureRights(rights.begin(), rights.end());
}

// UTF-8 never uses a byte below 0x80 inside a character, so the byte rule
// of the engine's literal serves the program's text unchanged.
std::string QuotedSQLStr(std::string_view value) { return QuotedSQLLiteral(value); }

// ---------------------------------------------------------------------------
// The registry

TKORVALEngineRegistry::TKORVALEngineRegistry()
    : FInstance(GetGlobalEngineInstance()), FFunctions(std::make_unique<TKORVALFunctions>()) {
  // The engine keeps a reference to this registry for its callbacks, so the destructor has to take
  // these hooks out again before the object goes away.
  InstallEngineEventHooks(FInstance.Handle().Hooks(), *this);
  InstallServerEventHooks(GetServerHooks(), this);
  // Databases the sessions open are folders of real tables; remote
  // sessions talk to their server through the remote client.
  InstallDataDirectories();
  RegisterRemoteSessions();
}

// Teardown order matters. The engine is shut down first, while the handlers still exist, then the
// owned sessions are freed while the registry's lists and locks are still alive, and only then are
// the callbacks that point at this object removed.
TKORVALEngineRegistry::~TKORVALEngineRegistry() {
  try {
    // Does nothing if the engine is already inactive; otherwise it closes the sessions and runs
    // OnShutdown, which may throw.
    SetActive(false);
  } catch (...) {
    // A shutdown handler's failure cannot be reported from here.
  }
  while (!FOwnedSessions.empty()) FOwnedSessions.pop_back();
  // GlobalSession put this session at the front of the owned list, so popping from the back freed
  // it last and the pointer is now stale.
  FGlobalSession = nullptr;
  TEngineHooks& hooks = FInstance.Handle().Hooks();
  hooks.SetTriggerCallback(nullptr, nullptr);
  hooks.SetErrorCallback(nullptr, nullptr);
  hooks.SetTransactionTriggerCallback(nullptr, nullptr);
  hooks.SetSQLTriggerCallback(nullptr, nullptr);
  hooks.SetGetCustomFunctionsCallback(nullptr, nullptr);
  hooks.SetCustomFunctionCallback(nullptr, nullptr);
  InstallServerEventHooks(GetServerHooks(), nullptr);
  // The handlers are emptied before the codec hooks are installed again, because installing from
  // an empty set is what removes those hooks from the engine.
  FEvents = TKORVALEngineEvents();
  InstallCodecHooks(hooks, *this);
}

bool TKORVALEngineRegistry::Active() const {
  std::lock_guard lock(FSettingsLock);
  return FInstance.Active();
}

// The settings lock is held for the whole change, handlers included. It is recursive, so a handler
// may call Active on the same thread, while other threads wait until the change is complete.
void TKORVALEngineRegistry::SetActive(bool value) {
  std::lock_guard lock(FSettingsLock);
  // Setting the current state again is a no-op, so OnStartup and OnShutdown run only on a real
  // change.
  if (value == FInstance.Active()) return;
  if (value) {
    // Runs while the engine is still inactive: the handler can still change settings that are
    // refused later, and an exception from it leaves the engine inactive.
    if (FEvents.OnStartup) FEvents.OnStartup();
    FInstance.Activate();
    return;
  }
  // Sessions have to close while the engine is still initialised, since Deactivate resets what
  // they work on.
  CloseSessions();
  FInstance.Deactivate();
  // Called last, so the handler sees an inactive engine, and an exception from it does not undo
  // the shutdown.
  if (FEvents.OnShutdown) FEvents.OnShutdown();
}

void TKORVALEngineRegistry::SetEngineType(TEngineType value) {
  // An unchanged value returns before the check, so assigning the current type is accepted even
  // while the engine is active.
  if (value == FEngineType) return;
  CheckInactive();
  // This engine never serves: the value is kept for the server settings.
  FEngineType = value;
}

void TKORVALEngineRegistry::SetDefaults() {
  // Checked before anything is touched, so a refusal leaves every setting, function and handler as
  // it was.
  CheckInactive();
  FInstance.ChangeSettings([](TEngineSettings& s) { s = TEngineSettings(); });
  FEngineType = TEngineType::etClient;
  FFilterRecordCounts = true;
  FFunctions->Clear();
  FEvents = TKORVALEngineEvents();
  // Clearing FEvents alone would leave the hooks of the old handlers installed in the engine.
  ApplyCodecEvents();
}

void TKORVALEngineRegistry::ApplyCodecEvents() {
  InstallCodecHooks(FInstance.Handle().Hooks(), *this);
}

// The list holds plain pointers and does not own the sessions, so a session must be removed before
// it is destroyed. Nothing here filters duplicates: a session added twice is listed twice, and
// RemoveSession erases both entries.
void TKORVALEngineRegistry::AddSession(TKORVALSession* session) {
  std::lock_guard lock(FSessionLock);
  FSessions.push_back(session);
}

void TKORVALEngineRegistry::RemoveSession(TKORVALSession* session) noexcept {
  std::lock_guard lock(FSessionLock);
  std::erase(FSessions, session);
}

TKORVALSession* TKORVALEngineRegistry::FindSession(std::string_view sessionName) const {
  // Gives null while the global session has not been created yet; a search does not create it.
  if (sessionName.empty()) return FGlobalSession;
  std::lock_guard lock(FSessionLock);
  for (TKORVALSession* session : FSessions) {
    if (fw::SameName(session->SessionName(), sessionName)) return session;
  }
  return nullptr;
}

// Unlike FindSession, an empty name creates the global session when needed, so the result is never
// null: an unknown name throws instead.
TKORVALSession* TKORVALEngineRegistry::GetSession(std::string_view sessionName) {
  TKORVALSession* session = sessionName.empty() ? &GlobalSession() : FindSession(sessionName);
  if (session == nullptr) {
    throw rtl::EDatabaseError(rtl::Format("Session name '%s' is not valid", {sessionName}));
  }
  return session;
}

std::vector<std::string> TKORVALEngineRegistry::GetSessionNames() const {
  std::lock_guard lock(FSessionLock);
  std::vector<std::string> names;
  for (const TKORVALSession* session : FSessions) names.push_back(session->SessionName());
  return names;
}

// A name that is not found is not an error here: the session is created, and the registry becomes
// its owner and frees it in its destructor.
TKORVALSession* TKORVALEngineRegistry::OpenSession(std::string_view sessionName) {
  TKORVALSession* session = sessionName.empty() ? &GlobalSession() : FindSession(sessionName);
  if (session == nullptr) {
    auto created = std::make_unique<TKORVALSession>();
    created->SetSessionName(sessionName);
    session = created.get();
    // The lock ends with this block, so Open below runs without it. As the session is already
    // owned by then, a failing Open does not free it.
    std::lock_guard lock(FSessionLock);
    FOwnedSessions.push_back(std::move(created));
  }
  session->Open();
  return session;
}

// The index in FSessionNumbers is the session number and the value tells whether it is in use.
// With {true, false, true} the result is 1; with three entries all true the list grows and the
// result is 3. Numbers start at 0.
int32_t TKORVALEngineRegistry::AllocSessionNumber() {
  std::lock_guard lock(FSessionLock);
  auto it = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<int32_t>(it - FSessionNumbers.begin());
  if (it == FSessionNumbers.end()) {
    FSessionNumbers.push_back(true);
  } else {
    *it = true;
  }
  return number;
}

void TKORVALEngineRegistry::FreeSessionNumber(int32_t number) noexcept {
  std::lock_guard lock(FSessionLock);
  // Numbers that were never handed out are ignored, negative ones included. The list does not
  // shrink; the freed slot is found again by the next AllocSessionNumber.
  if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size()) {
    FSessionNumbers[static_cast<size_t>(number)] = false;
  }
}

size_t TKORVALEngineRegistry::SessionCount() const {
  std::lock_guard lock(FSessionLock);
  return FSessions.size();
}

void TKORVALEngineRegistry::CloseSessions() noexcept {
  std::vector<TKORVALSession*> sessions;
  {
    // Works on a copy taken under the lock, so the lock is not held while sessions close, and a
    // session that leaves the registry meanwhile does not disturb the loop.
    std::lock_guard lock(FSessionLock);
    sessions = FSessions;
  }
  // Goes from the last registered session to the first, so later sessions close before the ones
  // they were opened after.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    try {
      (*it)->Close();
    } catch (...) {
      // Closing goes on for the others; the engine reset frees what is left.
    }
  }
}

TKORVALSession& TKORVALEngineRegistry::GlobalSession() {
  if (FGlobalSession == nullptr) {
    auto session = std::make_unique<TKORVALSession>();
    session->SetSessionName("Default");
    FGlobalSession = session.get();
    std::lock_guard lock(FSessionLock);
    // Placed at the front because the destructor frees from the back: the global session outlives
    // every session that OpenSession made.
    FOwnedSessions.insert(FOwnedSessions.begin(), std::move(session));
  }
  return *FGlobalSession;
}

TKORVALEngineRegistry& GetEngineRegistry() {
  // A local static is built on the first call, once even if several threads arrive together, and
  // destroyed at program exit.
  static TKORVALEngineRegistry registry;
  return registry;
}

// ---------------------------------------------------------------------------
// The engine component

namespace {

// Atomic because components may be created and destroyed on different threads.
std::atomic<int32_t> engineComponentCount{0};

}  // namespace

// Touching the registry here makes sure it is complete before the component is. Statics are
// destroyed in reverse order, so a static component such as the one in GetGlobalEngine goes away
// before the registry it forwards to.
TKORVALEngine::TKORVALEngine(fw::TComponent* owner) : fw::TComponent(owner) {
  (void)GetEngineRegistry();
  ++engineComponentCount;
}

TKORVALEngine::~TKORVALEngine() { --engineComponentCount; }

int32_t TKORVALEngine::LiveComponents() noexcept { return engineComponentCount; }

// The conversions from here to AnsiStrToCurr share one pattern: formatting produces engine text
// that is turned into UTF-8, and parsing turns the UTF-8 into engine text first. They are static
// and use no state of the component.
std::string TKORVALEngine::DateToAnsiStr(rtl::TDateTime value) {
  return FromEngineText(FormatAnsiDate(value));
}
std::string TKORVALEngine::TimeToAnsiStr(rtl::TDateTime value, bool militaryTime) {
  // The engine's formatter takes the 24-hour flag first, the reverse of this method's parameter
  // order.
  return FromEngineText(FormatAnsiTime(militaryTime, value));
}
std::string TKORVALEngine::DateTimeToAnsiStr(rtl::TDateTime value, bool militaryTime) {
  return FromEngineText(FormatAnsiDateTime(militaryTime, value));
}
rtl::TDateTime TKORVALEngine::AnsiStrToDate(std::string_view text) {
  return ParseAnsiDate(ToEngineText(text));
}
rtl::TDateTime TKORVALEngine::AnsiStrToTime(std::string_view text) {
  return ParseAnsiTime(ToEngineText(text));
}
rtl::TDateTime TKORVALEngine::AnsiStrToDateTime(std::string_view text) {
  return ParseAnsiDateTime(ToEngineText(text));
}
std::string TKORVALEngine::BooleanToAnsiStr(bool value) {
  return FromEngineText(FormatAnsiBoolean(value));
}
bool TKORVALEngine::AnsiStrToBoolean(std::string_view text) {
  return ParseAnsiBoolean(ToEngineText(text));
}
std::string TKORVALEngine::FloatToAnsiStr(double value) {
  return FromEngineText(FormatAnsiFloat(value));
}
double TKORVALEngine::AnsiStrToFloat(std::string_view text) {
  return ParseAnsiFloat(ToEngineText(text));
}
std::string TKORVALEngine::CurrToAnsiStr(rtl::TCurrency value) {
  return FromEngineText(FormatAnsiCurrency(value));
}
rtl::TCurrency TKORVALEngine::AnsiStrToCurr(std::string_view text) {
  return ParseAnsiCurrency(ToEngineText(text));
}

// The locale methods go straight to the engine object without a check of their own, so the caller
// has to see to it that the engine is active.
bool TKORVALEngine::IsValidLocale(int32_t localeID) const {
  return Registry().Instance().Handle().IsValidLocale(localeID);
}
bool TKORVALEngine::IsValidLocaleConstant(std::string_view localeConstant) const {
  return Registry().Instance().Handle().IsValidLocaleConstant(ToEngineText(localeConstant));
}
int32_t TKORVALEngine::ConvertLocaleConstantToID(std::string_view localeConstant) const {
  return Registry().Instance().Handle().ConvertLocaleConstantToID(ToEngineText(localeConstant));
}
std::string TKORVALEngine::ConvertIDToLocaleConstant(int32_t localeID) const {
  return FromEngineText(Registry().Instance().Handle().ConvertIDToLocaleConstant(localeID));
}
std::vector<std::string> TKORVALEngine::GetLocaleNames() const {
  std::vector<TLocaleName> locales;
  Registry().Instance().Handle().GetLocaleNames(locales);
  std::vector<std::string> names;
  for (const TLocaleName& locale : locales) names.push_back(FromEngineText(locale.Name));
  return names;
}

// Each of these setters stores the handler in the shared registry and then applies the codec
// hooks. Without the second step a new handler would not be reached, and a cleared one would leave
// its hook in place. The handler replaces one set through any other engine component.
void TKORVALEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  Events().OnCryptoInit = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::SetOnEncryptBlock(TBlockEvent handler) {
  Events().OnEncryptBlock = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::SetOnDecryptBlock(TBlockEvent handler) {
  Events().OnDecryptBlock = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  Events().OnCryptoReset = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::SetOnCompress(TCompressEvent handler) {
  Events().OnCompress = std::move(handler);
  Registry().ApplyCodecEvents();
}
// This filter and the token filter also affect BuildWordList, which passes the same hook table to
// the word splitter.
void TKORVALEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  Events().OnTextIndexFilter = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  Events().OnTextIndexTokenFilter = std::move(handler);
  Registry().ApplyCodecEvents();
}
void TKORVALEngine::BuildWordList(std::string_view tableName, std::string_view fieldName,
                                  std::string_view wordBuffer, TKORVALStringList& wordList,
                                  std::string_view spaceChars, std::string_view includeChars,
                                  bool occurrences, bool partialWords) {
  // The namespace has to be written out, because the member function of the same name hides the
  // free one. Names and text are converted to engine text, but the two character sets are passed
  // as raw bytes.
  korval::BuildWordList(&Registry().Instance().Handle().Hooks(), ToEngineText(tableName),
                        ToEngineText(fieldName), ToEngineText(wordBuffer), wordList.Words(),
                        StringToCharSet(spaceChars), StringToCharSet(includeChars),
                        TWordSplitting{occurrences, partialWords});
}

void TKORVALEngine::GetDefaultTextIndexParams(std::vector<std::string>& stopWords,
                                              std::string& textSpaceChars,
                                              std::string& textIncludeChars) {
  const TTextIndexParams defaults = DefaultTextIndexParams();
  // Earlier contents of the caller's list are discarded, not added to.
  stopWords.clear();
  for (const AnsiString& word : defaults.StopWords) stopWords.push_back(FromEngineText(word));
  // The sets hold single bytes, lead bytes among them: they stay bytes.
  textSpaceChars = CharSetToString(defaults.SpaceChars);
  // Both sets come back in the byte form that BuildWordList expects, so they can be handed to it
  // unconverted; they should not be treated as UTF-8 text.
  textIncludeChars = CharSetToString(defaults.IncludeChars);
}

void TKORVALEngine::SetOnDecompress(TDecompressEvent handler) {
  Events().OnDecompress = std::move(handler);
  Registry().ApplyCodecEvents();
}

TKORVALEngine& GetGlobalEngine() {
  // Has no owner component and lives until program exit.
  static TKORVALEngine engine;
  return engine;
}

TKORVALSession& GetGlobalSession() { return GetEngineRegistry().GlobalSession(); }

}  // namespace korval
