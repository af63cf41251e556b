#include "engine/storage/file/engine_file.h"

#include <algorithm>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/os/os_files.h"

namespace korval {

TEngineFile::TEngineFile(TFileRegistry* registry, TEngineHooks* hooks)
    : FRegistry(registry != nullptr ? registry : &ActiveFileRegistry()),
      FHooks(hooks != nullptr ? hooks : ActiveEngineHooks()) {}

TEngineFile::~TEngineFile() {
  try {
    CloseFile();
  } catch (...) {
    // Destructors never throw; the handle is released as far as it could be.
  }
}

void TEngineFile::RaiseFileError(int32_t errorCode) const {
  RaiseError(static_cast<uint16_t>(errorCode), TErrorNames().Table(GetProperFileName()));
}

void TEngineFile::Take(const TFileOpenResult& result) {
  FMarkedReadOnly = false;
  if (!result.Opened()) RaiseFileError(-result.Handle);
  FBaseFile = result.File;
  FTicket = result.Ticket;
  FHandle = result.Handle;
  FMode.ReadOnly = result.ReadOnly;
  FMarkedReadOnly = result.MarkedReadOnly;
  FIsOpen = true;
}

void TEngineFile::OpenFile() {
  // A second open of the same object would strand its first handle.
  if (FIsOpen) CloseFile();
  // The registry finds out whether the file exists (11010 when not) as it
  // resolves the name: no separate look first.
  Take(FRegistry->OpenFile(FFileName, FMode));
}

void TEngineFile::CreateFile() {
  if (FIsOpen) CloseFile();
  Take(FRegistry->CreateFile(FFileName, FMode));
}

void TEngineFile::CreateNewFile() {
  if (FIsOpen) CloseFile();
  Take(FRegistry->CreateNewFile(FFileName, FMode));
}

void TEngineFile::CloseFile() {
  if (FParked) {
    FParked.reset();
    FBaseFile = nullptr;
    FHandle = 0;
  } else if (FHandle > 0 && FBaseFile != nullptr) {
    // After a reset, or without the registry, the object is gone already.
    if (FTicket.Valid()) FRegistry->CloseFile(FBaseFile, FMode.InMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
  }
  FIsOpen = false;
}

bool TEngineFile::ParkFile() {
  if (!FIsOpen || FParked || FBaseFile == nullptr || !FTicket.Valid()) return false;
  FParked = FRegistry->ParkFile(FBaseFile, FHandle);
  return FParked != nullptr;
}

bool TEngineFile::UnparkFile(TFileRegistry::TShareOnUnpark share) {
  if (!FParked) return false;
  const TFileOpenResult result = FRegistry->UnparkFile(FParked, FHandle, FMode.ReadOnly, share);
  if (!result.Opened()) return false;
  FTicket = result.Ticket;
  return true;
}

void TEngineFile::DeleteFile() {
  int32_t result = FRegistry->DeleteFile(FFileName, FMode.InMemory);
  if (result < 0) RaiseFileError(-result);
}

void TEngineFile::RenameFile(std::string_view newName) {
  int32_t result = FRegistry->RenameFile(FFileName, FMode.InMemory, newName);
  if (result < 0) RaiseFileError(-result);
  FFileName.assign(newName);
}

void TEngineFile::CopyToFile(std::string_view newName, uint8_t compression, void* clientData,
                             TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KORVAL_READERR);
  int32_t result =
      korval::CopyToFile(*FRegistry, FBaseFile, FHandle, FMode.InMemory, newName, compression,
                         clientData, copyFileCallback, progressPercent, FHooks);
  if (result < 0) RaiseFileError(-result);
}

void TEngineFile::CopyFromFile(std::string_view fromName, void* clientData,
                               TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KORVAL_WRITEERR);
  int32_t result = korval::CopyFromFile(*FRegistry, FBaseFile, FHandle, FMode.InMemory, fromName,
                                        clientData, copyFileCallback, progressPercent, FHooks);
  if (result < 0) RaiseError(static_cast<uint16_t>(-result), TErrorNames().Table(FFileName));
}

void TEngineFile::CopyTo(TEngineFile& engineFile, uint8_t compression, void* clientData,
                         TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KORVAL_READERR);
  if (engineFile.FBaseFile == nullptr) engineFile.RaiseFileError(KORVAL_WRITEERR);
  korval::CopyToHandle(FBaseFile, FHandle, engineFile.FBaseFile, engineFile.FHandle, compression,
                       clientData, copyFileCallback, progressPercent, FHooks);
}

void TEngineFile::CopyFrom(TEngineFile& engineFile, int64_t totalBytes, void* clientData,
                           TCopyFileCallback copyFileCallback, uint16_t progressPercent) {
  if (FBaseFile == nullptr) RaiseFileError(KORVAL_WRITEERR);
  if (engineFile.FBaseFile == nullptr) engineFile.RaiseFileError(KORVAL_READERR);
  korval::CopyFromHandle(FBaseFile, FHandle, engineFile.FBaseFile, engineFile.FHandle, totalBytes,
                         clientData, copyFileCallback, progressPercent, FHooks);
}

void TEngineFile::SkipFrom(TEngineFile& engineFile, int64_t totalBytes) {
  if (engineFile.FBaseFile == nullptr) engineFile.RaiseFileError(KORVAL_READERR);
  korval::SkipFromHandle(engineFile.FBaseFile, engineFile.FHandle, totalBytes, FHooks);
}

TBaseFile& TEngineFile::ReadBase() const {
  if (FBaseFile == nullptr) RaiseFileError(KORVAL_READERR);
  return *FBaseFile;
}

int32_t TEngineFile::ReadCount(int32_t count, int32_t numBytes, bool ignoreLessBytes) const {
  // A failed read is an error even where short reads are accepted.
  if (count < 0 || (count < numBytes && !ignoreLessBytes)) RaiseFileError(KORVAL_READERR);
  return count;
}

int32_t TEngineFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
  return ReadCount(ReadBase().Read(FHandle, buffer, numBytes), numBytes, ignoreLessBytes);
}

int32_t TEngineFile::ReadAt(int64_t position, void* buffer, int32_t numBytes,
                            bool ignoreLessBytes) {
  return ReadCount(ReadBase().ReadAt(FHandle, position, buffer, numBytes), numBytes,
                   ignoreLessBytes);
}

int32_t TEngineFile::ReadHead(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
  return ReadCount(ReadBase().ReadHead(FHandle, buffer, numBytes), numBytes, ignoreLessBytes);
}

int32_t TEngineFile::ReadViewedAt(int64_t position, void* buffer, int32_t numBytes,
                                  bool ignoreLessBytes) {
  return ReadCount(ReadBase().ReadViewed(FHandle, position, buffer, numBytes), numBytes,
                   ignoreLessBytes);
}

int32_t TEngineFile::ReadString(AnsiString& buffer, bool ignoreLessBytes) {
  uint8_t length = 0;
  Read(&length, 1, false);
  buffer.resize(length);
  int32_t count = length > 0 ? Read(buffer.data(), length, ignoreLessBytes) : 0;
  buffer.resize(static_cast<size_t>(count));
  return count;
}

void TEngineFile::Write(const void* buffer, int32_t numBytes) {
  if (FBaseFile == nullptr || FBaseFile->Write(FHandle, buffer, numBytes) != numBytes)
    RaiseFileError(KORVAL_WRITEERR);
}

void TEngineFile::WriteAt(int64_t position, const void* buffer, int32_t numBytes) {
  if (FBaseFile == nullptr || FBaseFile->WriteAt(FHandle, position, buffer, numBytes) != numBytes)
    RaiseFileError(KORVAL_WRITEERR);
}

void TEngineFile::WriteString(std::string_view buffer) {
  uint8_t length = static_cast<uint8_t>(std::min<size_t>(buffer.size(), 255));
  Write(&length, 1);
  if (length > 0) Write(buffer.data(), length);
}

void TEngineFile::Flush() {
  // A flush that does not reach the disk is a failed write: a forced commit
  // must never report success for data the system did not keep.
  if (FBaseFile != nullptr && !FBaseFile->Flush(FHandle)) RaiseFileError(KORVAL_WRITEERR);
}

void TEngineFile::StartWriteBack() {
  if (FBaseFile != nullptr) FBaseFile->StartWriteBack(FHandle);
}

void TEngineFile::FlushFolder() {
  if (!FMode.InMemory && !FlushFolderOfAnsi(FFileName)) RaiseFileError(KORVAL_WRITEERR);
}

int64_t TEngineFile::Seek(int64_t position, uint16_t from) {
  if (FBaseFile == nullptr) return 0;
  return FBaseFile->Seek(FHandle, position, from);
}

int64_t TEngineFile::GetPos() { return Seek(0, SeekFromCurrent); }

int64_t TEngineFile::GetSize() {
  if (FBaseFile == nullptr) return 0;
  // A closed file has no size, as a seek through it has none.
  if (!FIsOpen) return -1;
  return FBaseFile->GetFileSize();
}

bool TEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
  if (FBaseFile == nullptr) return false;
  return lockIt ? FBaseFile->Lock(offset, lockLength) : FBaseFile->Unlock(offset, lockLength);
}

bool TEngineFile::LockUnits(int64_t offset, int64_t count) {
  return FBaseFile != nullptr && FBaseFile->LockUnits(offset, count);
}

size_t TEngineFile::UnlockRegions(std::span<const TByteRange> ranges) {
  return FBaseFile == nullptr ? 0 : FBaseFile->UnlockRanges(ranges);
}

bool TEngineFile::Exists() { return FRegistry->FileExists(FFileName, FMode.InMemory); }

void TEngineFile::LockFile() {
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace korval
