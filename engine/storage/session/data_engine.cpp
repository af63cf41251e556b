/*
 * Builds the engine object's state and tears it down again. Initialize turns the current settings
 * into limits and a lock layout, so large-file support must be chosen before it runs; changing the
 * settings later leaves those values as they are until the next Initialize. Sessions are owned by
 * one list under a recursive lock, and callers get plain pointers that stay good until the session
 * is closed. The signature and its digest are replaced together, and locale settings pass between
 * the engine's record and the process-wide one by a field-by-field copy.
 */
#include "engine/storage/session/data_engine.h"

#include <algorithm>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_session.h"
#include "platform/rtl/format_settings.h"

namespace korval {

TLockLayout ComputeLockLayout(bool largeFileSupport) noexcept {
  const int64_t topByte = largeFileSupport ? LargeTopLockByte : NormalTopLockByte;
  TLockLayout l;
  l.FileLockByte = topByte;
  l.RecordLockByte = topByte;
  l.FileLockRange = 65535;
  l.TransLockRange = 4096;
  l.ReadLockRange = 65535;
  l.WriteLockRange = 65535;
  l.TransWriteLockRange = l.TransLockRange * l.WriteLockRange;  // 4096 table IDs
  l.RecordLockRange = largeFileSupport ? LargeMaximumNumRecords : NormalMaximumNumRecords;
  // With normal files the top is 4294967295, so this gives 4294901760 and the read base below
  // becomes 4294897664. Taking the commit range of 268431360 down from there ends near 4026466304,
  // still above the largest file size of 4000000000.
  l.TransLockByte = l.FileLockByte - l.FileLockRange;
  l.ReadLockByte = l.TransLockByte - l.TransLockRange;
  l.WriteLockByte = l.ReadLockByte;
  l.TransWriteLockByte = l.ReadLockByte;
  l.SemaphoreLockByte = l.RecordLockByte - l.RecordLockRange;
  l.SemaphoreLockRange = 1024;
  return l;
}

// The digest reads FSettings, so FSettings must stay declared before FSignatureDigest in the
// class.
TDataEngine::TDataEngine()
    : FLocaleList(this), FSignatureDigest(MD5DigestString(FSettings.Signature)) {}

TDataEngine::~TDataEngine() { Reset(); }

// ---------------------------------------------------------------------------
// Life cycle

void TDataEngine::Initialize(std::string_view lockFileName) {
  // A second activation without Reset lists the locales afresh rather than
  // twice.
  FLocaleList.Clear();
  FLocaleList.Populate();
  {
    // Random draws from the same generator under this lock, so seeding must not run alongside a
    // draw.
    std::lock_guard guard(FRandomSection);
    FRandom.seed(std::random_device{}());
  }
  FSettings.LockFileName = AnsiString(lockFileName);
  ComputeLimits();
  FHooks.FreeFunctionDefinitions();
  FHooks.LoadFunctionDefinitions();
  // Set last: an exception in an earlier step leaves the flag as it was.
  FInitialized = true;
}

void TDataEngine::ComputeLimits() {
  FMaximumFileSize = FSettings.LargeFileSupport ? LargeMaximumFileSize : NormalMaximumFileSize;
  FMaximumNumRecords =
      FSettings.LargeFileSupport ? LargeMaximumNumRecords : NormalMaximumNumRecords;
  FLockLayout = ComputeLockLayout(FSettings.LargeFileSupport);
}

// Sessions go first, while the hooks, files and locales they were started with still exist. The
// limits and lock layout keep their last values.
void TDataEngine::Reset() noexcept {
  CloseAllSessions();
  FHooks.FreeFunctionDefinitions();
  // Disk files, then memory files: the in-memory database is emptied.
  FFileRegistry.Reset();
  FLocaleList.Clear();
  FInitialized = false;
}

void TDataEngine::CloseAllSessions() noexcept {
  std::lock_guard guard(FDataSessionSection);
  // The list is tested afresh on each round, and the lock is held throughout; being recursive, it
  // lets a session's end call back into the list on this thread.
  while (!FDataSessionList.empty()) {
    // Out of the list first, so that nothing finds a session half destroyed.
    std::unique_ptr<TDataSession> session = std::move(FDataSessionList.back());
    FDataSessionList.pop_back();
    session.reset();
  }
}

void TDataEngine::SetSettings(const TEngineSettings& value) {
  const TMD5Digest digest = MD5DigestString(value.Signature);
  FSettings = value;
  FSignatureDigest = digest;
}

void TDataEngine::SetSignature(std::string_view value) {
  // Hashed before the assignment, since the view may point into the very signature being replaced.
  const TMD5Digest digest = MD5DigestString(value);
  FSettings.Signature = AnsiString(value);
  FSignatureDigest = digest;
}

int32_t TDataEngine::Random(int32_t range) {
  if (range < 1) return 0;
  std::lock_guard guard(FRandomSection);
  // Both bounds are inclusive, hence range - 1: a range of 10 yields 0 to 9.
  return std::uniform_int_distribution<int32_t>(0, range - 1)(FRandom);
}

// ---------------------------------------------------------------------------
// Locales

void TDataEngine::GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings) const {
  if (localeID != BuiltInLocaleID) RaiseError(KORVAL_CANNOTLOADLDDRV);
  settings = BuiltInLocaleSettings();
}

namespace {

// The fields the two records share, copied from `from` to `to`.
template <class TFrom, class TTo>
void CopyFormatFields(const TFrom& from, TTo& to) {
  to.CurrencyString = from.CurrencyString;
  to.CurrencyFormat = from.CurrencyFormat;
  to.NegCurrFormat = from.NegCurrFormat;
  to.ThousandSeparator = from.ThousandSeparator;
  to.DecimalSeparator = from.DecimalSeparator;
  to.CurrencyDecimals = from.CurrencyDecimals;
  to.DateSeparator = from.DateSeparator;
  to.ShortDateFormat = from.ShortDateFormat;
  to.LongDateFormat = from.LongDateFormat;
  to.TimeSeparator = from.TimeSeparator;
  to.TimeAMString = from.TimeAMString;
  to.TimePMString = from.TimePMString;
  to.ShortTimeFormat = from.ShortTimeFormat;
  to.LongTimeFormat = from.LongTimeFormat;
  to.ShortMonthNames = from.ShortMonthNames;
  to.LongMonthNames = from.LongMonthNames;
  to.ShortDayNames = from.ShortDayNames;
  to.LongDayNames = from.LongDayNames;
}

}  // namespace

void TDataEngine::GetLocaleSettings(TLocaleSettings& settings) const {
  CopyFormatFields(rtl::FormatSettings(), settings);
}

void TDataEngine::SetLocaleSettings(const TLocaleSettings& newSettings) {
  rtl::TFormatSettings settings = rtl::FormatSettings();
  CopyFormatFields(newSettings, settings);
  // The new values are gathered in a local copy first, so a failed string copy leaves the
  // process-wide settings whole.
  rtl::FormatSettings() = std::move(settings);
}

// ---------------------------------------------------------------------------
// Sessions

void TDataEngine::StartDataSession(TDataSession*& value) {
  std::lock_guard guard(FDataSessionSection);
  // Room is made before the session exists, so the append cannot fail and leave the caller with a
  // pointer to a freed session.
  FDataSessionList.reserve(FDataSessionList.size() + 1);
  auto session = std::make_unique<TDataSession>(this, FHooks);
  value = session.get();
  FDataSessionList.push_back(std::move(session));
}

void TDataEngine::CloseDataSession(TDataSession* value) noexcept {
  std::unique_ptr<TDataSession> session;
  {
    std::lock_guard guard(FDataSessionSection);
    // Compares addresses without touching the session, so null simply finds nothing.
    auto it = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                           [value](const auto& s) { return s.get() == value; });
    if (it == FDataSessionList.end()) return;
    session = std::move(*it);
    FDataSessionList.erase(it);
  }
  // Destroyed after the lock is released, so other threads can use the list meanwhile.
  session.reset();
}

size_t TDataEngine::SessionCount() const {
  std::lock_guard guard(FDataSessionSection);
  return FDataSessionList.size();
}

}  // namespace korval
