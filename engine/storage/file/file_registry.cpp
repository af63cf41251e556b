#include "engine/storage/file/file_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/memory_file.h"
#include "engine/storage/file/physical_file.h"
#include "engine/storage/file/process_temp_names.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/engine_context.h"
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

// The name a file takes when renamed to `newName`, which finds the file
// itself (`key`): a memory file takes the name as given; a disk file keeps
// its folder as on disk and takes the last component as given.
AnsiString RespelledName(const AnsiString& key, std::string_view newName, bool isMemory) {
  const AnsiString given = TrimAnsi(newName);
  if (isMemory) return given;
  const size_t folderSize = key.size() - ExtractFileNameAnsi(key).size();
  return key.substr(0, folderSize) + ExtractFileNameAnsi(SlashesToBackslashes(given));
}

// What TemporaryKey looks at on disk.
enum class TTemporaryLook : uint8_t {
  Spelled,  // nothing: the folder is only converted
  Folder,   // the folder, resolved; not the name
  Name,     // the folder and the name
};

// The key of a new temporary file's name: its folder resolved, the name as
// spelled. Temporary table names are the engine's own (thread digits and a
// counter, in the private folder), so no other spelling of one is any of
// ours: one look at the folder and one at the name, without listing the
// folder. A name that is there after all takes the full resolution.
//
// A name about to be made with create-new (which fails where the folder is
// not spelled as on disk, or the name is taken) needs neither look
// (Spelled), and a name of this process's own (process_temp_names.h) no
// look at the name (Folder): the key's kind is then left Missing.
bool TemporaryKey(std::string_view value, TResolvedPath& key, TTemporaryLook look) {
  const AnsiString trimmed = TrimAnsi(value);
  const AnsiString name = ExtractFileNameAnsi(trimmed);
  const std::string_view folder = std::string_view(trimmed).substr(0, trimmed.size() - name.size());
  if (name.empty() || folder.size() < 2) return ResolvePath(trimmed, key);
  const AnsiString stripped = StripTrailingBackslash(folder);
  AnsiString resolvedFolder;
  std::string native;
  if (!(look == TTemporaryLook::Spelled
            ? ToNativePath(stripped, native) && FromNativePath(native, resolvedFolder)
            : ResolveFileName(stripped, resolvedFolder)))
    return ResolvePath(trimmed, key);
  key.Name = AddTrailingBackslash(resolvedFolder) + name;
  key.Kind = TPathKind::Missing;
  if (look != TTemporaryLook::Name || FileMissingAnsi(TResolvedName{key.Name})) return true;
  return ResolvePath(trimmed, key);
}

// Whether a file next to `index` in a sorted disk list is in the folder of
// `key` itself (not in one below it).
bool NeighbourInFolder(const std::vector<std::unique_ptr<TBaseFile>>& list, size_t index,
                       std::string_view key) {
  const size_t folderSize = key.size() - ExtractFileNameAnsi(key).size();
  if (folderSize == 0) return false;
  const auto inFolder = [&](size_t at) {
    const AnsiString& name = list[at]->FileName();
    return name.size() > folderSize && name.compare(0, folderSize, key, 0, folderSize) == 0 &&
           ExtractFileNameAnsi(name).size() == name.size() - folderSize;
  };
  return (index > 0 && inFolder(index - 1)) || (index < list.size() && inFolder(index));
}

// The first counter of a temporary name that a caller may try; 16-bit.
constexpr int32_t TempCounterLimit = 65536;

// A listed file object found by its address alone: one that Reset freed
// must not be read to find it.
template <typename TList>
auto FindByAddress(TList& list, const TBaseFile* file) {
  return std::find_if(list.begin(), list.end(),
                      [file](const auto& listed) { return listed.get() == file; });
}

}  // namespace

TFileRegistry::~TFileRegistry() { Reset(); }

bool TFileRegistry::MakeKey(std::string_view value, bool isMemory, TResolvedPath& key) {
  AnsiString trimmed = TrimAnsi(value);
  if (isMemory) {
    key.Name = std::move(trimmed);
    key.Kind = TPathKind::Missing;
    return true;
  }
  return ResolvePath(trimmed, key);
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
  TResolvedPath key;
  if (!MakeKey(value, isMemory, key)) return false;
  size_t index = 0;
  bool found = FindKey(key.Name, isMemory, index);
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

bool TFileRegistry::FileExists(std::string_view value, bool isMemory) {
  std::lock_guard guard(ListSection(isMemory));
  TResolvedPath key;
  if (!MakeKey(value, isMemory, key)) return false;
  size_t index = 0;
  if (FindKey(key.Name, isMemory, index)) return true;
  return !isMemory && key.Kind == TPathKind::File;
}

bool TFileRegistry::TemporaryFileExists(std::string_view value) {
  std::lock_guard guard(FPhysicalFileListSection);
  TResolvedPath key;
  // A name of this process's own exists when registered here: a file of
  // the name on disk that is not was left by an ended process, and a new
  // table takes its place as its files go to disk.
  const TTemporaryLook look =
      IsProcessTempName(value) ? TTemporaryLook::Spelled : TTemporaryLook::Name;
  if (!TemporaryKey(value, key, look)) return false;
  size_t index = 0;
  return FindKey(key.Name, false, index) || key.Kind == TPathKind::File;
}

void TFileRegistry::GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                                 bool includeExtensions, std::vector<AnsiString>& list) {
  list.clear();
  if (!isMemory) {
    // A folder that cannot be read lists nothing; its error stays pending.
    const AnsiString mask = TrimAnsi(dirMask);
    if (ListFileNames(list, mask, includeExtensions))
      AddOnlyInMemory(mask, includeExtensions, list);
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

void TFileRegistry::AddOnlyInMemory(const AnsiString& mask, bool includeExtensions,
                                    std::vector<AnsiString>& list) {
  const AnsiString pattern = ExtractFileNameAnsi(mask);
  AnsiString folder;
  if (!ResolveFileName(StripTrailingBackslash(mask.substr(0, mask.size() - pattern.size())),
                       folder))
    return;
  folder = AddTrailingBackslash(folder);
  std::lock_guard guard(FPhysicalFileListSection);
  for (const auto& file : FPhysicalFileList) {
    auto* held = dynamic_cast<TMemoryFirstFile*>(file.get());
    if (held == nullptr || held->Hidden() || !held->OnlyInMemory()) continue;
    const AnsiString& key = held->FileName();
    AnsiString name = ExtractFileNameAnsi(key);
    if (key.compare(0, key.size() - name.size(), folder) != 0 || !MatchesFileMask(name, pattern))
      continue;
    if (!includeExtensions) name = RemoveFileExtension(name, {});
    // A file of the name that an ended process left on disk is listed once.
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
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
      if (!FileExists(name, true)) return name;
      continue;
    }
    TResolvedPath key;
    {
      std::lock_guard guard(FPhysicalFileListSection);
      size_t index = 0;
      if (!MakeKey(name, false, key)) return {};
      if (FindKey(key.Name, false, index)) continue;
    }
    // Taking the name on disk is what makes it ours: a second thread or
    // process trying the same name finds it existing.
    TOSFileHandle handle = CreateNewFileAnsi(TResolvedName{key.Name}, {.Hidden = isHidden});
    if (handle) {
      CloseFileAnsi(handle);
      return name;
    }
    if (GetLastOSError() != EEXIST) return {};
  }
  SetLastOSError(EEXIST);
  return {};
}

TBaseFile* TFileRegistry::Insert(bool isMemory, size_t index, std::unique_ptr<TBaseFile> file) {
  TFileList& list = List(isMemory);
  return list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(file))->get();
}

TFileOpenResult TFileRegistry::Opened(TBaseFile* file, int32_t handle, bool readOnly) const {
  TFileOpenResult result;
  result.Handle = handle;
  if (handle <= 0) return result;
  result.File = file;
  result.ReadOnly = readOnly || file->ReadOnly();
  result.MarkedReadOnly = file->MarkedReadOnly();
  result.Ticket = Ticket();
  return result;
}

TFileOpenResult TFileRegistry::Create(std::string_view value, const TFileOpenMode& mode,
                                      TCreation creation) {
  const bool isMemory = mode.InMemory;
  std::lock_guard guard(ListSection(isMemory));
  const bool startInMemory =
      !isMemory && mode.StartInMemory && mode.Temporary && creation == TCreation::Always;
  TResolvedPath key;
  size_t index = 0;
  TOSFileHandle holder;
  // A name of this process's own is held by nobody on disk: its folder is
  // resolved, the name is not looked for.
  const bool processName = startInMemory && IsProcessTempName(value);
  if (processName) {
    // A registered file in the folder as spelled (the data file of the
    // table whose index file this is) shows it spelled as on disk.
    const bool spelled = TemporaryKey(value, key, TTemporaryLook::Spelled);
    if (!(spelled && !FindKey(key.Name, false, index) &&
          NeighbourInFolder(FPhysicalFileList, index, key.Name)) &&
        !TemporaryKey(value, key, TTemporaryLook::Folder))
      return Opened(nullptr, -OSError(), false);
  } else if (startInMemory && TemporaryKey(value, key, TTemporaryLook::Spelled) &&
             !FindKey(key.Name, false, index)) {
    // A new name kept in memory is held at once by its empty file, as
    // spelled: made where no file was (create-new), it shows the folder
    // spelled as on disk and the name free, so neither is looked at first.
    // When that fails (the name is on disk, the folder spelled otherwise),
    // nothing was made and the name is resolved in full.
    holder = TMemoryFirstFile::HoldName(key.Name, mode.Hidden);
  }
  if (!processName && !holder &&
      (startInMemory ? !TemporaryKey(value, key, TTemporaryLook::Name)
                     : !MakeKey(value, isMemory, key)))
    return Opened(nullptr, -OSError(), false);
  const bool registered = FindKey(key.Name, isMemory, index);
  std::unique_ptr<TBaseFile> created;
  TBaseFile* file = nullptr;
  if (registered) {
    file = List(isMemory)[index].get();
    // A registered memory file exists; a disk file left registered unused
    // (the target of a copy) is left to the create-new on disk to judge.
    if (file->UseCount() > 0 || (isMemory && creation == TCreation::New)) {
      return Opened(nullptr, -KORVAL_OSEACCES, false);
    }
  } else {
    // A new name kept in memory first; one on disk already is emptied there.
    // Its name is held on disk by an empty file; a name taken meanwhile by
    // someone else is created on disk, as a name found there is.
    if (!processName && !holder && startInMemory && key.Kind == TPathKind::Missing)
      holder = TMemoryFirstFile::HoldName(key.Name, mode.Hidden);
    if (processName)
      created = std::make_unique<TMemoryFirstFile>(FSpillBudget);
    else if (holder)
      created = std::make_unique<TMemoryFirstFile>(FSpillBudget, std::move(holder));
    else if (startInMemory && key.Kind == TPathKind::Missing && GetLastOSError() != EEXIST)
      return Opened(nullptr, -OSError(), false);
    else
      created = NewFile(isMemory);
    created->SetFileName(key.Name);
    file = created.get();
  }
  file->SetExclusive(creation == TCreation::Always || mode.Exclusive);
  file->SetTemporary(mode.Temporary);
  file->SetHidden(mode.Hidden);
  file->SetReadOnly(false);
  const int32_t handle = creation == TCreation::Always ? file->CreateNew() : file->CreateNewOnly();
  if (handle > 0 && created) Insert(isMemory, index, std::move(created));
  return Opened(file, handle, false);
}

TFileOpenResult TFileRegistry::CreateFile(std::string_view value, const TFileOpenMode& mode) {
  return Create(value, mode, TCreation::Always);
}

TFileOpenResult TFileRegistry::CreateNewFile(std::string_view value, const TFileOpenMode& mode) {
  return Create(value, mode, TCreation::New);
}

TFileOpenResult TFileRegistry::OpenFile(std::string_view value, const TFileOpenMode& mode) {
  const bool isMemory = mode.InMemory;
  std::lock_guard guard(ListSection(isMemory));
  TResolvedPath key;
  if (!MakeKey(value, isMemory, key)) return Opened(nullptr, -OSError(), false);
  size_t index = 0;
  if (FindKey(key.Name, isMemory, index)) {
    TBaseFile* file = List(isMemory)[index].get();
    if (file->UseCount() > 0) {
      if (file->Exclusive() || mode.Exclusive) return Opened(nullptr, -KORVAL_OSEACCES, false);
    } else {
      file->SetExclusive(mode.Exclusive);
      file->SetTemporary(mode.Temporary);
      file->SetHidden(mode.Hidden);
    }
    return Opened(file, file->Open(), mode.ReadOnly);
  }
  // What resolving found decides: no file there, nothing to open.
  if (isMemory || key.Kind != TPathKind::File) return Opened(nullptr, -KORVAL_OSENOENT, false);
  std::unique_ptr<TBaseFile> created = NewFile(false);
  created->SetFileName(key.Name);
  created->SetExclusive(mode.Exclusive);
  created->SetTemporary(mode.Temporary);
  created->SetHidden(mode.Hidden);
  const int32_t handle = created->Open();
  if (handle <= 0) return Opened(nullptr, handle, false);
  return Opened(Insert(false, index, std::move(created)), handle, mode.ReadOnly);
}

int32_t TFileRegistry::CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle) {
  if (existingFile == nullptr) return -KORVAL_OSENOENT;
  std::lock_guard guard(ListSection(isMemory));
  const TFileList& list = List(isMemory);
  const auto found = FindByAddress(list, existingFile);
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

std::unique_ptr<TBaseFile> TFileRegistry::ParkFile(TBaseFile* existingFile, int32_t fileHandle) {
  std::lock_guard guard(FPhysicalFileListSection);
  const auto found = FindByAddress(FPhysicalFileList, existingFile);
  if (found == FPhysicalFileList.end()) return nullptr;
  TBaseFile& file = **found;
  // Only a disk file gives its share lock up (TBaseFile::ReleaseShare).
  if (file.UseCount() != 1 || file.FindHandle(fileHandle) < 0 || file.Exclusive() ||
      file.Temporary() || file.MarkedReadOnly() || !file.ReleaseShare())
    return nullptr;
  std::unique_ptr<TBaseFile> parked = std::move(*found);
  FPhysicalFileList.erase(found);
  return parked;
}

TFileOpenResult TFileRegistry::UnparkFile(std::unique_ptr<TBaseFile>& parked, int32_t fileHandle,
                                          bool readOnly, TShareOnUnpark share) {
  std::lock_guard guard(FPhysicalFileListSection);
  size_t index = 0;
  if (parked == nullptr || parked->FindHandle(fileHandle) < 0)
    return Opened(nullptr, -KORVAL_OSENOENT, false);
  // Another opener has the name now: its file object serves it.
  if (FindKey(parked->FileName(), false, index)) return Opened(nullptr, -KORVAL_OSEACCES, false);
  if (share == TShareOnUnpark::LeftToOwner) {
    // Only a file that gave its share lock up comes back without it.
    if (!parked->TakeBackUnshared()) return Opened(nullptr, -KORVAL_OSENOENT, false);
  } else if (!parked->RetakeShare()) {
    return Opened(nullptr, -OSError(), false);
  }
  return Opened(Insert(false, index, std::move(parked)), fileHandle, readOnly);
}

int32_t TFileRegistry::RenameFile(std::string_view value, bool isMemory, std::string_view newName) {
  std::lock_guard guard(ListSection(isMemory));
  TResolvedPath key;
  TResolvedPath newKey;
  if (!MakeKey(value, isMemory, key) || !MakeKey(newName, isMemory, newKey)) return -OSError();
  // A new name that finds the file itself, spelled otherwise, changes the
  // case of its name in place.
  const bool sameFile = CompareKeys(key.Name, newKey.Name, isMemory) == 0;
  const AnsiString target = sameFile ? RespelledName(key.Name, newName, isMemory) : newKey.Name;
  size_t newIndex = 0;
  if ((!sameFile || target == key.Name) && FindKey(target, isMemory, newIndex))
    return -KORVAL_OSEACCES;
  size_t index = 0;
  if (FindKey(key.Name, isMemory, index)) {
    TFileList& list = List(isMemory);
    if (list[index]->UseCount() > 0) return -KORVAL_OSEACCES;
    int32_t result = list[index]->Rename(target);
    if (result != 0) return result;
    std::unique_ptr<TBaseFile> file = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    FindKey(target, isMemory, newIndex);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(newIndex), std::move(file));
    return 0;
  }
  if (isMemory) return -KORVAL_OSENOENT;
  TPhysicalFile file;
  file.SetFileName(key.Name);
  return file.Rename(target);
}

int32_t TFileRegistry::DeleteFile(std::string_view value, bool isMemory) {
  std::lock_guard guard(ListSection(isMemory));
  TResolvedPath key;
  if (!MakeKey(value, isMemory, key)) return -OSError();
  size_t index = 0;
  if (FindKey(key.Name, isMemory, index)) {
    TBaseFile* file = List(isMemory)[index].get();
    if (file->UseCount() > 0) return -KORVAL_OSEACCES;
    int32_t result = file->Delete();
    Remove(isMemory, index);
    return result;
  }
  if (isMemory) return -KORVAL_OSENOENT;
  TPhysicalFile file;
  file.SetFileName(key.Name);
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
TFileRegistry& ProcessRegistry() noexcept {
  static TFileRegistry registry;
  return registry;
}
}  // namespace

TFileRegistry& ActiveFileRegistry() noexcept {
  TFileRegistry* registry = ActiveEngineContext().FileRegistry;
  return registry != nullptr ? *registry : ProcessRegistry();
}

}  // namespace korval
