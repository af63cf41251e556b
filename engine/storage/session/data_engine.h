#pragma once
// The engine object: the one TDataEngine of the process.
//
// It carries the engine's settings (engine_settings.h: file extensions,
// cache limits, lock retries, the lock file name, the signature), the
// digest of the signature, the limits and lock-byte
// layout that depend on large-file support, the locale table, the registry
// of open files, the session list, the last-error context and the hooks by
// which the component layer takes part in engine operations.
//
// The engine instance (engine_instance.h) owns it; every engine unit reaches
// it through GetDataEngine() and never keeps a reference of its own.
//
// Life cycle: created with the default settings; the component layer may
// change them, then calls Initialize. Sessions, databases and tables exist
// only while it is initialised. Reset closes everything the engine holds and
// allows a new Initialize (for example with large-file support switched).

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/file_copy.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/session/engine_settings.h"
#include "engine/storage/support/engine_context.h"
#include "engine/storage/values/data_locale.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataSession;

// The largest table file and record count, and the highest lock byte, with
// and without large-file support.
inline constexpr int64_t NormalMaximumFileSize = 4000000000;
inline constexpr int64_t LargeMaximumFileSize = 128000000000;
inline constexpr int32_t NormalMaximumNumRecords = 200000000;
inline constexpr int32_t LargeMaximumNumRecords = 1000000000;
inline constexpr int64_t NormalTopLockByte = 0xFFFFFFFF;
inline constexpr int64_t LargeTopLockByte = 0x7FFFFFFFFFFFFFFF;

// Where the lock-file and table locks lie: byte offsets far beyond any real
// file end, counted down from the top lock byte, so that locking them never
// blocks reading or writing data. A lock "at byte B, range R" covers the
// bytes B - R + 1 ... B or B ... B + R - 1 as the lock protocol places it.
//
//   FileLockByte = RecordLockByte = top byte
//   TransLockByte = FileLockByte - FileLockRange
//   ReadLockByte = WriteLockByte = TransWriteLockByte
//                = TransLockByte - TransLockRange
//   SemaphoreLockByte = RecordLockByte - RecordLockRange
//
// Readers, writers and the commit lock share one base: a table's write lock
// covers exactly the bytes in which its readers take their slots, and the
// commit lock (4096 table IDs x 65535) covers the areas of every table.
struct TLockLayout {
  int64_t FileLockByte = 0;
  int64_t RecordLockByte = 0;
  int64_t FileLockRange = 0;
  int64_t TransLockRange = 0;
  int64_t ReadLockRange = 0;
  int64_t WriteLockRange = 0;
  int64_t TransWriteLockRange = 0;
  int64_t RecordLockRange = 0;
  int64_t TransLockByte = 0;
  int64_t ReadLockByte = 0;
  int64_t WriteLockByte = 0;
  int64_t TransWriteLockByte = 0;
  int64_t SemaphoreLockByte = 0;
  int64_t SemaphoreLockRange = 0;

  bool operator==(const TLockLayout&) const = default;
};

// The layout for one large-file mode.
TLockLayout ComputeLockLayout(bool largeFileSupport) noexcept;

class TDataEngine {
public:
  TDataEngine();
  // Resets, then frees the lists. Never throws.
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // -------------------------------------------------------------------------
  // Life cycle

  // Lists the locales, seeds the lock slots' random numbers, takes the lock
  // file name, fixes the limits and lock layout for the large-file mode and
  // loads the custom functions through the get-functions hook.
  // Called once per activation: a second call without Reset raises nothing
  // but lists nothing twice either (the table is rebuilt).
  void Initialize(std::string_view lockFileName);
  // Closes every session (last first), frees the custom functions, every
  // registered file (the in-memory database is emptied) and the locale
  // table. The settings stay; Initialize may follow. Never throws.
  void Reset() noexcept;
  bool Initialized() const noexcept { return FInitialized; }
  // This engine always runs as a client.
  bool IsServer() const noexcept { return false; }

  // -------------------------------------------------------------------------
  // Settings (the component layer sets them before Initialize)

  const TEngineSettings& Settings() const noexcept { return FSettings; }
  // Takes the whole record; the signature digest follows the signature.
  void SetSettings(const TEngineSettings& value);

  // The lock file name, replaced by Initialize.
  const AnsiString& LockFileName() const noexcept { return FSettings.LockFileName; }

  // The signature text and its MD5 digest, which marks table headers,
  // backups, streams and remote messages. The two always agree.
  const AnsiString& Signature() const noexcept { return FSettings.Signature; }
  const TMD5Digest& SignatureDigest() const noexcept { return FSignatureDigest; }
  void SetSignature(std::string_view value);

  // -------------------------------------------------------------------------
  // Limits and lock layout (fixed by Initialize; zero before)

  int64_t MaximumFileSize() const noexcept { return FMaximumFileSize; }
  int32_t MaximumNumRecords() const noexcept { return FMaximumNumRecords; }
  const TLockLayout& LockLayout() const noexcept { return FLockLayout; }

  // A random number 0 <= n < range (0 for a range below 1), from the
  // generator Initialize seeds; the lock file draws its read-lock slots
  // from it. Safe from several threads.
  int32_t Random(int32_t range);

  // -------------------------------------------------------------------------
  // Locales

  const TDataLocaleList& Locales() const noexcept { return FLocaleList; }
  bool IsValidLocale(int32_t localeID) const noexcept {
    return FLocaleList.IsValidLocale(localeID);
  }
  bool IsValidLocaleConstant(std::string_view localeConstant) const noexcept {
    return FLocaleList.IsValidLocaleConstant(localeConstant);
  }
  int32_t ConvertLocaleConstantToID(std::string_view localeConstant) const noexcept {
    return FLocaleList.ConvertLocaleConstantToID(localeConstant);
  }
  AnsiString ConvertIDToLocaleConstant(int32_t localeID) const {
    return FLocaleList.ConvertIDToLocaleConstant(localeID);
  }
  const TLocaleCharMap& GetLocaleCharMap(int32_t localeID) const {
    return FLocaleList.GetLocaleCharMap(localeID);
  }
  void GetLocaleNames(std::vector<TLocaleName>& list) const { FLocaleList.GetLocaleNames(list); }

  // Held while the process-wide format settings are switched to a table's
  // locale and back.
  void LockLocaleSettings() { FLocaleSection.lock(); }
  void UnlockLocaleSettings() { FLocaleSection.unlock(); }
  // The default settings of a locale: the fixed values of the built-in
  // locale. Any other ID raises the engine's locale error, as the table
  // lists no other locale.
  void GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings) const;
  // The process-wide format settings (rtl::FormatSettings) as a record, and
  // back. Their other fields (list separator, two-digit year window) are
  // left as they are.
  void GetLocaleSettings(TLocaleSettings& settings) const;
  void SetLocaleSettings(const TLocaleSettings& newSettings);

  // -------------------------------------------------------------------------
  // Sessions

  // A new session owned by the engine, appended to the session list.
  void StartDataSession(TDataSession*& value);
  // Removes a listed session and frees it; a session that is not listed is
  // ignored.
  void CloseDataSession(TDataSession* value) noexcept;
  size_t SessionCount() const;

  // -------------------------------------------------------------------------
  // The engine context of this engine: its error context, file registry,
  // hooks and locale table. The engine instance installs it; an engine
  // object made on its own (tests) is not installed.

  const TEngineContext& Context() const noexcept { return FContext; }

  // -------------------------------------------------------------------------
  // Errors: the last-error context (error_context.h has the operations).

  TEngineErrors& Errors() noexcept { return FErrors; }
  const TEngineErrors& Errors() const noexcept { return FErrors; }

  // -------------------------------------------------------------------------
  // Hooks of the component layer, with the built-in cipher and compression,
  // and the custom-function table (loaded by Initialize, freed by Reset).

  TEngineHooks& Hooks() noexcept { return FHooks; }
  const TEngineHooks& Hooks() const noexcept { return FHooks; }

  // -------------------------------------------------------------------------
  // File registry: the open disk files and the in-memory files of the
  // process (file_registry.h has the rules). Results are 0, a logical
  // handle, or a negated engine code; none of these raise.

  TFileRegistry& FileRegistry() noexcept { return FFileRegistry; }

  // The caller holds the list's section (FileRegistry().ListSection).
  bool FindFile(std::string_view value, bool isMemory, int32_t& indexPos) {
    return FFileRegistry.FindFile(value, isMemory, indexPos);
  }
  bool FileExists(std::string_view value, bool isMemory, bool /*isHidden*/) {
    return FFileRegistry.FileExists(value, isMemory);
  }
  void GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                    bool includeExtensions, std::vector<AnsiString>& list) {
    FFileRegistry.GetFileNames(isMemory, dirMask, includePath, includeExtensions, list);
  }
  AnsiString GetTempFileName(std::string_view tempDirectory, std::string_view extension,
                             bool isMemory, bool isHidden) {
    return FFileRegistry.GetTempFileName(tempDirectory, extension, isMemory, isHidden);
  }
  int32_t CreateFile(std::string_view value, bool isMemory, TBaseFile*& newFile, bool isTemporary,
                     bool isHidden) {
    const TFileOpenResult result = FFileRegistry.CreateFile(
        value, {.InMemory = isMemory, .Temporary = isTemporary, .Hidden = isHidden});
    newFile = result.File;
    return result.Handle;
  }
  int32_t OpenFile(std::string_view value, bool isMemory, TBaseFile*& newFile,
                   bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive, bool isTemporary,
                   bool isHidden) {
    const TFileOpenResult result = FFileRegistry.OpenFile(value, {.InMemory = isMemory,
                                                                  .ReadOnly = isReadOnly,
                                                                  .Exclusive = isExclusive,
                                                                  .Temporary = isTemporary,
                                                                  .Hidden = isHidden});
    newFile = result.File;
    if (result.Opened()) {
      isMarkedReadOnly = result.MarkedReadOnly;
      isReadOnly = result.ReadOnly;
    }
    return result.Handle;
  }
  int32_t CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle) {
    return FFileRegistry.CloseFile(existingFile, isMemory, fileHandle);
  }
  int32_t RenameFile(std::string_view value, bool isMemory, std::string_view newName) {
    return FFileRegistry.RenameFile(value, isMemory, newName);
  }
  int32_t DeleteFile(std::string_view value, bool isMemory) {
    return FFileRegistry.DeleteFile(value, isMemory);
  }

  // Whole-file and section copies, plain or compressed through this
  // engine's compression hooks (file_copy.h has the format). 0, or the
  // negative result of creating or opening the named file.
  int32_t CopyToFile(TBaseFile* fromFile, int32_t fromHandle, bool toIsMemory,
                     std::string_view toName, uint8_t compression, void* clientData,
                     TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    return korval::CopyToFile(FFileRegistry, fromFile, fromHandle, toIsMemory, toName, compression,
                              clientData, copyFileCallback, progressPercent, &FHooks);
  }
  int32_t CopyFromFile(TBaseFile* toFile, int32_t toHandle, bool fromIsMemory,
                       std::string_view fromName, void* clientData,
                       TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    return korval::CopyFromFile(FFileRegistry, toFile, toHandle, fromIsMemory, fromName, clientData,
                                copyFileCallback, progressPercent, &FHooks);
  }
  int32_t CopyToHandle(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                       uint8_t compression, void* clientData, TCopyFileCallback copyFileCallback,
                       uint16_t progressPercent) {
    return korval::CopyToHandle(fromFile, fromHandle, toFile, toHandle, compression, clientData,
                                copyFileCallback, progressPercent, &FHooks);
  }
  int32_t CopyFromHandle(TBaseFile* toFile, int32_t toHandle, TBaseFile* fromFile,
                         int32_t fromHandle, int64_t totalBytes, void* clientData,
                         TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    return korval::CopyFromHandle(toFile, toHandle, fromFile, fromHandle, totalBytes, clientData,
                                  copyFileCallback, progressPercent, &FHooks);
  }
  int32_t SkipFromHandle(TBaseFile* fromFile, int32_t fromHandle, int64_t totalBytes) {
    return korval::SkipFromHandle(fromFile, fromHandle, totalBytes, &FHooks);
  }

private:
  void ComputeLimits();
  void CloseAllSessions() noexcept;

  bool FInitialized = false;

  // The five critical sections: locale switching, the error context (inside
  // FErrors), disk files and memory files (inside FFileRegistry), sessions.
  std::recursive_mutex FLocaleSection;
  TEngineErrors FErrors;
  TFileRegistry FFileRegistry;
  mutable std::recursive_mutex FDataSessionSection;

  TDataLocaleList FLocaleList;
  TEngineHooks FHooks;

  int64_t FMaximumFileSize = 0;
  int32_t FMaximumNumRecords = 0;
  TLockLayout FLockLayout;

  std::mutex FRandomSection;
  std::mt19937 FRandom;

  TEngineSettings FSettings;
  TMD5Digest FSignatureDigest;  // of FSettings.Signature

  std::vector<std::unique_ptr<TDataSession>> FDataSessionList;

  const TEngineContext FContext{&FErrors, &FFileRegistry, &FHooks, &FLocaleList};
};

// The process-wide engine object, held by the global engine instance
// (engine_instance.h).
TDataEngine& GetDataEngine();

}  // namespace korval
