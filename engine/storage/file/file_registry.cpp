#include "engine/storage/file/file_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/memory_file.h"
#include "engine/storage/file/physical_file.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/mask_match.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

namespace {

int CompareKeys(std::string_view left, std::string_view right, bool isMemory) noexcept {
  if (isMemory) return rtl::CompareTextMbcs(left, right);
  int result = left.compare(right);
  return (result > 0) - (result < 0);
}

std::unique_ptr<TBaseFile> NewFile(bool isMemory) {
  if (isMemory) return std::make_unique<TMemoryFile>();
  return std::make_unique<TPhysicalFile>();
}

// The first counter of a temporary name that a caller may try; 16-bit.
constexpr int32_t TempCounterLimit = 65536;

}  // namespace

TFileRegistry::~TFileRegistry() { Reset(); }

bool TFileRegistry::MakeKey(std::string_view value, bool isMemory, AnsiString& key) {
  AnsiString trimmed = TrimAnsi(value);
  if (isMemory) {
    key = std::move(trimmed);
    return true;
  }
  return ResolveFileName(trimmed, key);
}

bool TFileRegistry::FindKey(std::string_view key, bool isMemory, size_t& index) {
  const TFileList& list = List(isMemory);
  size_t low = 0;
  size_t high = list.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int c = CompareKeys(list[middle]->FileName(), key, isMemory);
    if (c == 0) {
      index = middle;
      return true;
    }
    if (c < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return false;
}

bool TFileRegistry::FindFile(std::string_view value, bool isMemory, int32_t& indexPos) {
  indexPos = 0;
  AnsiString key;
  if (!MakeKey(value, isMemory, key)) return false;
  size_t index = 0;
  bool found = FindKey(key, isMemory, index);
  indexPos = static_cast<int32_t>(index);
  return found;
}

size_t TFileRegistry::FileCount(bool isMemory) {
  std::lock_guard guard(ListSection(isMemory));
  return List(isMemory).size();
}

void TFileRegistry::Remove(bool isMemory, size_t index) noexcept {
  TFileList& list = List(isMemory);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TFileRegistry::FileExists(std::string_view value, bool isMemory, bool) {
  std::lock_guard guard(ListSection(isMemory));
  int32_t index = 0;
  if (FindFile(value, isMemory, index)) return true;
  if (isMemory) return false;
  return FileExistsAnsi(TrimAnsi(value));
}

void TFileRegistry::GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                                 bool includeExtensions, std::vector<AnsiString>& list) {
  list.clear();
  if (!isMemory) {
    // A folder that cannot be read lists nothing; its error stays pending.
    ListFileNames(list, TrimAnsi(dirMask), includeExtensions);
    return;
  }
  std::lock_guard guard(FMemoryFileListSection);
  AnsiString mask = TrimAnsi(dirMask);
  for (const auto& file : FMemoryFileList) {
    const AnsiString& name = file->FileName();
    if (!MatchesMask(name, mask, false, {}, false)) continue;
    AnsiString fileName = ExtractFileNameAnsi(name);
    if (!includeExtensions) fileName = RemoveFileExtension(fileName, {});
    if (includePath)
      list.push_back(name.substr(0, name.size() - ExtractFileNameAnsi(name).size()) + fileName);
    else
      list.push_back(std::move(fileName));
  }
}

AnsiString TFileRegistry::GetTempFileName(std::string_view tempDirectory,
                                          std::string_view extension, bool isMemory,
                                          bool isHidden) {
  std::string digits = std::to_string(CurrentThreadID()).substr(0, 5);
  return GetTempFileName(tempDirectory, digits, extension, isMemory, isHidden);
}

AnsiString TFileRegistry::GetTempFileName(std::string_view tempDirectory, std::string_view prefix,
                                          std::string_view extension, bool isMemory,
                                          bool isHidden) {
  AnsiString stem = AddTrailingBackslash(tempDirectory);
  stem.append(prefix);
  for (int32_t counter = 0; counter < TempCounterLimit; ++counter) {
    AnsiString name = stem + std::to_string(counter);
    name.append(extension);
    if (isMemory) {
      if (!FileExists(name, true, isHidden)) return name;
      continue;
    }
    {
      std::lock_guard guard(FPhysicalFileListSection);
      int32_t index = 0;
      if (FindFile(name, false, index)) continue;
    }
    // Taking the name on disk is what makes it ours: a second thread or
    // process trying the same name finds it existing.
    TOSFileHandle handle = CreateNewFileAnsi(name, false, false, isHidden);
    if (handle) {
      CloseFileAnsi(handle);
      return name;
    }
    if (GetLastOSError() != EEXIST) return {};
  }
  SetLastOSError(EEXIST);
  return {};
}

int32_t TFileRegistry::CreateFile(std::string_view value, bool isMemory, TBaseFile*& newFile,
                                  bool isTemporary, bool isHidden) {
  newFile = nullptr;
  std::lock_guard guard(ListSection(isMemory));
  AnsiString key;
  if (!MakeKey(value, isMemory, key)) return -OSError();
  size_t index = 0;
  if (FindKey(key, isMemory, index)) {
    TBaseFile* file = List(isMemory)[index].get();
    if (file->UseCount() > 0) return -KORVAL_OSEACCES;
    file->SetExclusive(true);
    file->SetTemporary(isTemporary);
    file->SetHidden(isHidden);
    file->SetReadOnly(false);
    int32_t result = file->CreateNew();
    if (result > 0) newFile = file;
    return result;
  }
  std::unique_ptr<TBaseFile> file = NewFile(isMemory);
  file->SetFileName(key);
  file->SetExclusive(true);
  file->SetTemporary(isTemporary);
  file->SetHidden(isHidden);
  int32_t result = file->CreateNew();
  if (result <= 0) return result;
  TFileList& list = List(isMemory);
  newFile = file.get();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(file));
  return result;
}

int32_t TFileRegistry::OpenFile(std::string_view value, bool isMemory, TBaseFile*& newFile,
                                bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive,
                                bool isTemporary, bool isHidden) {
  newFile = nullptr;
  std::lock_guard guard(ListSection(isMemory));
  AnsiString key;
  if (!MakeKey(value, isMemory, key)) return -OSError();
  size_t index = 0;
  int32_t result = -KORVAL_OSENOENT;
  TBaseFile* file = nullptr;
  bool askedReadOnly = isReadOnly;
  if (FindKey(key, isMemory, index)) {
    file = List(isMemory)[index].get();
    if (file->UseCount() > 0) {
      if (file->Exclusive() || isExclusive) return -KORVAL_OSEACCES;
      // The shared handle keeps the access its first opener got: a handle
      // opened for reading cannot serve a writer, whatever this caller asks.
      result = file->Open();
    } else {
      file->SetExclusive(isExclusive);
      file->SetTemporary(isTemporary);
      file->SetHidden(isHidden);
      file->SetReadOnly(isReadOnly);
      askedReadOnly = false;
      result = file->Open();
    }
  } else if (!isMemory) {
    std::unique_ptr<TBaseFile> created = NewFile(false);
    created->SetFileName(key);
    created->SetExclusive(isExclusive);
    created->SetTemporary(isTemporary);
    created->SetHidden(isHidden);
    created->SetReadOnly(isReadOnly);
    askedReadOnly = false;
    result = created->Open();
    if (result <= 0) return result;
    file = created.get();
    TFileList& list = List(false);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(created));
  } else {
    return result;
  }
  if (result > 0) {
    newFile = file;
    isMarkedReadOnly = file->MarkedReadOnly();
    isReadOnly = file->ReadOnly() || askedReadOnly;
  }
  return result;
}

int32_t TFileRegistry::CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle) {
  if (existingFile == nullptr) return -KORVAL_OSENOENT;
  std::lock_guard guard(ListSection(isMemory));
  // By address: a file object that Reset freed must not be read to find it.
  const TFileList& list = List(isMemory);
  const auto found = std::find_if(list.begin(), list.end(), [existingFile](const auto& file) {
    return file.get() == existingFile;
  });
  if (found == list.end() || existingFile->UseCount() == 0) return -KORVAL_OSENOENT;
  const size_t index = static_cast<size_t>(found - list.begin());
  existingFile->Close(fileHandle);
  if (existingFile->UseCount() > 0) return 0;
  if (existingFile->Temporary()) {
    // The last handle is gone: a temporary file goes with it. A delete that
    // fails leaves the disk file behind; nothing here can report it.
    existingFile->Delete();
    Remove(isMemory, index);
  } else if (!isMemory) {
    Remove(isMemory, index);
  }
  return 0;
}

int32_t TFileRegistry::RenameFile(std::string_view value, bool isMemory, std::string_view newName) {
  std::lock_guard guard(ListSection(isMemory));
  AnsiString key;
  AnsiString newKey;
  if (!MakeKey(value, isMemory, key) || !MakeKey(newName, isMemory, newKey)) return -OSError();
  size_t newIndex = 0;
  if (FindKey(newKey, isMemory, newIndex)) return -KORVAL_OSEACCES;
  size_t index = 0;
  if (FindKey(key, isMemory, index)) {
    TFileList& list = List(isMemory);
    if (list[index]->UseCount() > 0) return -KORVAL_OSEACCES;
    int32_t result = list[index]->Rename(newKey);
    if (result != 0) return result;
    std::unique_ptr<TBaseFile> file = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    FindKey(newKey, isMemory, newIndex);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(newIndex), std::move(file));
    return 0;
  }
  if (isMemory) return -KORVAL_OSENOENT;
  TPhysicalFile file;
  file.SetFileName(key);
  return file.Rename(newKey);
}

int32_t TFileRegistry::DeleteFile(std::string_view value, bool isMemory) {
  std::lock_guard guard(ListSection(isMemory));
  AnsiString key;
  if (!MakeKey(value, isMemory, key)) return -OSError();
  size_t index = 0;
  if (FindKey(key, isMemory, index)) {
    TBaseFile* file = List(isMemory)[index].get();
    if (file->UseCount() > 0) return -KORVAL_OSEACCES;
    int32_t result = file->Delete();
    Remove(isMemory, index);
    return result;
  }
  if (isMemory) return -KORVAL_OSENOENT;
  TPhysicalFile file;
  file.SetFileName(key);
  return file.Delete();
}

TFileRegistryTicket TFileRegistry::Ticket() const {
  TFileRegistryTicket ticket;
  ticket.FGeneration = FGeneration;
  ticket.FTaken = FGeneration->load(std::memory_order_acquire);
  return ticket;
}

void TFileRegistry::Reset() noexcept {
  FGeneration->fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard guard(FPhysicalFileListSection);
    while (!FPhysicalFileList.empty()) FPhysicalFileList.pop_back();
  }
  std::lock_guard guard(FMemoryFileListSection);
  while (!FMemoryFileList.empty()) FMemoryFileList.pop_back();
}

namespace {
std::atomic<TFileRegistry*> GActiveRegistry{nullptr};

TFileRegistry& ProcessRegistry() noexcept {
  static TFileRegistry registry;
  return registry;
}
}  // namespace

TFileRegistry& ActiveFileRegistry() noexcept {
  TFileRegistry* registry = GActiveRegistry.load(std::memory_order_acquire);
  return registry != nullptr ? *registry : ProcessRegistry();
}

TFileRegistry* SetActiveFileRegistry(TFileRegistry* registry) noexcept {
  return GActiveRegistry.exchange(registry, std::memory_order_acq_rel);
}

}  // namespace korval
