#pragma once
// The engine component and the component side of the engine instance.
//
// The storage layer's TKORVALEngineInstance (session/engine_instance.h) owns
// the engine object and its settings record. What the components add lives
// here, once per process, in TKORVALEngineRegistry: the session components
// with their numbers, the declared custom functions, the event handlers the
// engine calls back (engine_events.h), the engine type and the datasets'
// record-count flag. TKORVALEngine is a component whose every property reads
// or writes that one state, so any number of them show the same settings.
//
// Every text property is UTF-8 here and CP932 in the engine's record.
//
// Locks: the settings lock guards the active state, the session lock the
// session list and the session numbers; the two are never held together.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/component_text.h"
#include "engine/components/component_types.h"
#include "engine/components/engine_events.h"
#include "engine/components/engine_settings.h"
#include "engine/cursor/fulltext/text_words.h"
#include "engine/storage/session/engine_instance.h"
#include "platform/dataset/component.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace korval {

class TKORVALSession;
class TKORVALFunctions;

// The version every component publishes; setting it changes nothing.
inline constexpr std::string_view KORVALEngineVersion = "4.42 Build 2";

// The text as an SQL string literal: quotes around it, each quote doubled,
// and every character below 32 written outside the quotes as "+#<code>"
// ("a\nb" gives 'a'+#10+'b', "\r" gives ''+#13, "" gives '').
std::string QuotedSQLStr(std::string_view value);

class TKORVALEngineRegistry {
public:
  TKORVALEngineRegistry();
  // Deactivates the engine and frees the sessions it owns. Never throws.
  ~TKORVALEngineRegistry();
  TKORVALEngineRegistry(const TKORVALEngineRegistry&) = delete;
  TKORVALEngineRegistry& operator=(const TKORVALEngineRegistry&) = delete;

  TKORVALEngineInstance& Instance() const noexcept { return FInstance; }

  // Active state, under the settings lock. Activation calls OnStartup, then
  // initialises the engine; deactivation closes every session that the
  // engine did not hand over, resets the engine and calls OnShutdown.
  bool Active() const;
  void SetActive(bool value);
  void CheckActive() const { FInstance.CheckActive(); }
  void CheckInactive() const { FInstance.CheckInactive(); }

  // Settings the engine record does not hold.
  TEngineType EngineType() const noexcept { return FEngineType; }
  void SetEngineType(TEngineType value);
  bool FilterRecordCounts() const noexcept { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool value) noexcept { FFilterRecordCounts = value; }
  // Every setting, the functions and the event handlers back to their
  // defaults (refused while active).
  void SetDefaults();

  // -------------------------------------------------------------------------
  // Session registry (under the session lock)

  void AddSession(TKORVALSession* session);
  void RemoveSession(TKORVALSession* session) noexcept;
  // An empty name gives the global session; otherwise the first registered
  // session of that name, ASCII letters folded; null when none.
  TKORVALSession* FindSession(std::string_view sessionName) const;
  // FindSession, or "Session name '%s' is not valid".
  TKORVALSession* GetSession(std::string_view sessionName);
  std::vector<std::string> GetSessionNames() const;
  // FindSession, else a new session of that name owned by the registry;
  // activated and returned.
  TKORVALSession* OpenSession(std::string_view sessionName);
  // The lowest number not in use, now in use; FreeSessionNumber gives it
  // back (a negative number is ignored).
  int32_t AllocSessionNumber();
  void FreeSessionNumber(int32_t number) noexcept;
  size_t SessionCount() const;
  // Deactivates every registered session not handed over by the engine,
  // last registered first.
  void CloseSessions() noexcept;

  // The global session "Default", created on first use.
  TKORVALSession& GlobalSession();

  // Custom function declarations and the event handlers. After changing a
  // cipher, compression or text-index handler, ApplyCodecEvents installs or
  // removes its hook.
  TKORVALFunctions& Functions() noexcept { return *FFunctions; }
  TKORVALEngineEvents& Events() noexcept { return FEvents; }
  void ApplyCodecEvents();

private:
  TKORVALEngineInstance& FInstance;
  mutable std::recursive_mutex FSettingsLock;
  mutable std::recursive_mutex FSessionLock;
  TEngineType FEngineType = TEngineType::etClient;
  bool FFilterRecordCounts = true;
  std::vector<TKORVALSession*> FSessions;
  std::vector<bool> FSessionNumbers;
  // Sessions without an owner: the global one and those OpenSession made.
  std::vector<std::unique_ptr<TKORVALSession>> FOwnedSessions;
  TKORVALSession* FGlobalSession = nullptr;
  std::unique_ptr<TKORVALFunctions> FFunctions;
  TKORVALEngineEvents FEvents;
};

// The one registry of the process, created on first use.
TKORVALEngineRegistry& GetEngineRegistry();

// The word list BuildWordList fills: words sorted without regard to case,
// each with the offset of its first occurrence or its count. Words are
// UTF-8 to the program.
class TKORVALStringList {
public:
  size_t Count() const noexcept { return FWords.Count(); }
  std::string Strings(size_t index) const { return FromEngineText(FWords.Entries()[index].Word); }
  uint32_t Values(size_t index) const { return FWords.Entries()[index].Value; }
  bool Find(std::string_view word, size_t& index) const {
    return FWords.Find(ToEngineText(word), index);
  }
  // From `index` on, the first word beginning with the first partialLength
  // bytes (CP932) of `word`.
  bool FindPartial(std::string_view word, size_t& index, size_t partialLength) const {
    AnsiString prefix = ToEngineText(word);
    if (prefix.size() > partialLength) prefix.resize(partialLength);
    return FWords.FindPartial(prefix, index);
  }
  TTextWordList& Words() noexcept { return FWords; }

private:
  TTextWordList FWords;
};

// The engine component: every property reads or writes the one registry and
// the engine instance's settings; the settings themselves are its Settings()
// part (engine_settings.h).
class TKORVALEngine : public fw::TComponent {
public:
  explicit TKORVALEngine(fw::TComponent* owner = nullptr);
  ~TKORVALEngine() override;

  bool Active() const { return Registry().Active(); }
  void SetActive(bool value) { Registry().SetActive(value); }
  std::string_view EngineVersion() const noexcept { return KORVALEngineVersion; }
  void SetEngineVersion(std::string_view) noexcept {}

  // The settings: each property with its getter and setter.
  TKORVALEngineSettings Settings() const noexcept { return {}; }
  using TExtension = TKORVALEngineSettings::TExtension;
  using TLockSetting = TKORVALEngineSettings::TLockSetting;

  TKORVALFunctions& Functions() const noexcept { return Registry().Functions(); }
  TKORVALEngineEvents& Events() const noexcept { return Registry().Events(); }
  // The cipher, compression and text-index events: assigning installs the
  // hook, clearing (null) gives the engine its own routine back.
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TBlockEvent handler);
  void SetOnDecryptBlock(TBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  // The words of `wordBuffer` as a full-text index of tableName.fieldName
  // would take them, through the assigned text-index filter events. The
  // character sets are strings of their member characters; an empty set
  // means the engine's default one.
  static void BuildWordList(std::string_view tableName, std::string_view fieldName,
                            std::string_view wordBuffer, TKORVALStringList& wordList,
                            std::string_view spaceChars, std::string_view includeChars,
                            bool occurrences, bool partialWords);
  // The engine's default stop words and character sets.
  static void GetDefaultTextIndexParams(std::vector<std::string>& stopWords,
                                        std::string& textSpaceChars, std::string& textIncludeChars);
  size_t SessionCount() const { return Registry().SessionCount(); }
  TKORVALSession* FindSession(std::string_view name) const { return Registry().FindSession(name); }
  std::vector<std::string> GetSessionNames() const { return Registry().GetSessionNames(); }
  TKORVALSession* OpenSession(std::string_view name) { return Registry().OpenSession(name); }

  static std::string QuotedSQLStr(std::string_view value) { return korval::QuotedSQLStr(value); }

  // The engine's fixed text forms of values ("2024-04-01", "13:05:00",
  // "True", numbers with "."), in UTF-8; parse failures raise the engine's
  // messages.
  static std::string DateToAnsiStr(rtl::TDateTime value);
  static std::string TimeToAnsiStr(rtl::TDateTime value, bool militaryTime);
  static std::string DateTimeToAnsiStr(rtl::TDateTime value, bool militaryTime);
  static rtl::TDateTime AnsiStrToDate(std::string_view text);
  static rtl::TDateTime AnsiStrToTime(std::string_view text);
  static rtl::TDateTime AnsiStrToDateTime(std::string_view text);
  static std::string BooleanToAnsiStr(bool value);
  static bool AnsiStrToBoolean(std::string_view text);
  static std::string FloatToAnsiStr(double value);
  static double AnsiStrToFloat(std::string_view text);
  static std::string CurrToAnsiStr(rtl::TCurrency value);
  static rtl::TCurrency AnsiStrToCurr(std::string_view text);

  // The engine's locales (active engine).
  bool IsValidLocale(int32_t localeID) const;
  bool IsValidLocaleConstant(std::string_view localeConstant) const;
  int32_t ConvertLocaleConstantToID(std::string_view localeConstant) const;
  std::string ConvertIDToLocaleConstant(int32_t localeID) const;
  std::vector<std::string> GetLocaleNames() const;

private:
  // Number of live engine components (named apart from the owned-component
  // count every component has).
  static int32_t LiveComponents() noexcept;
  static TKORVALEngineRegistry& Registry() noexcept { return GetEngineRegistry(); }
};

TKORVALEngine& GetGlobalEngine();
TKORVALSession& GetGlobalSession();

}  // namespace korval
