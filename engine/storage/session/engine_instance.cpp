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

void TKORVALEngineInstance::ApplySettings() {
  TDataEngine& e = *FHandle;
  const TEngineSettings& s = FSettings;
  e.SetSignature(s.Signature);
  e.FDataExtension = s.DataExtension;
  e.FIndexExtension = s.IndexExtension;
  e.FBlobExtension = s.BlobExtension;
  e.FDataBackupExtension = s.DataBackupExtension;
  e.FIndexBackupExtension = s.IndexBackupExtension;
  e.FBlobBackupExtension = s.BlobBackupExtension;
  e.FDataUpgradeExtension = s.DataUpgradeExtension;
  e.FIndexUpgradeExtension = s.IndexUpgradeExtension;
  e.FBlobUpgradeExtension = s.BlobUpgradeExtension;
  e.FDataTempExtension = s.DataTempExtension;
  e.FIndexTempExtension = s.IndexTempExtension;
  e.FBlobTempExtension = s.BlobTempExtension;
  e.FTempTablesInDataDirectory = s.TempTablesInDataDirectory;
  e.FMaxDataBufferSize = s.MaxDataBufferSize;
  e.FMaxDataBufferCount = s.MaxDataBufferCount;
  e.FMaxIndexBufferSize = s.MaxIndexBufferSize;
  e.FMaxIndexBufferCount = s.MaxIndexBufferCount;
  e.FMaxBlobBufferSize = s.MaxBlobBufferSize;
  e.FMaxBlobBufferCount = s.MaxBlobBufferCount;
  e.FFilterIndexThreshhold = s.FilterIndexThreshhold;
  e.FReadLockWaitTime = s.ReadLockWaitTime;
  e.FReadLockRetries = s.ReadLockRetries;
  e.FWriteLockWaitTime = s.WriteLockWaitTime;
  e.FWriteLockRetries = s.WriteLockRetries;
  e.FTransLockWaitTime = s.TransLockWaitTime;
  e.FTransLockRetries = s.TransLockRetries;
  e.FMaxReadLockCount = s.MaxReadLockCount;
  e.FLargeFileSupport = s.LargeFileSupport;
}

void TKORVALEngineInstance::Activate() {
  if (FActive) return;
  ApplySettings();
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
