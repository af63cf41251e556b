#include "engine/storage/table/replace_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_paths.h"

namespace korval {

namespace {

class TNamedFiles {
public:
  TNamedFiles(TFileRegistry& registry, bool inMemory) : FRegistry(registry), FInMemory(inMemory) {}

  bool Exists(const AnsiString& name) { return File(name).Exists(); }
  void Rename(const AnsiString& from, const AnsiString& to) { File(from).RenameFile(to); }
  void Delete(const AnsiString& name) { File(name).DeleteFile(); }

private:
  TEngineFile& File(const AnsiString& name) {
    FFile.SetInMemory(FInMemory);
    FFile.SetFileName(name);
    return FFile;
  }

  TFileRegistry& FRegistry;
  bool FInMemory;
  TEngineFile FFile{&FRegistry};  // never opened: names only
};

[[noreturn]] void RaiseSyncError(const AnsiString& name, int osErrno) {
  RaiseError(static_cast<uint16_t>(OSError(osErrno)), TErrorNames().Table(name));
}

// fsync of a file or folder given by its native name.
void SyncNative(const std::string& native, int flags, const AnsiString& name) {
  const int fd = OSCalls().Open(native.c_str(), flags | O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) RaiseSyncError(name, errno);
  const int result = OSCalls().FSync(fd);
  const int error = errno;
  OSCalls().Close(fd);
  if (result != 0) RaiseSyncError(name, error);
}

std::string NativeOf(const AnsiString& name) {
  std::string native;
  if (!ToNativePath(name, native)) RaiseError(KORVAL_OSENOENT, TErrorNames().Table(name));
  return native;
}

void SyncFile(const AnsiString& name) { SyncNative(NativeOf(name), 0, name); }

void SyncFolderOf(const AnsiString& name) {
  std::string native = NativeOf(name);
  const size_t slash = native.rfind('/');
  native = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
  SyncNative(native, O_DIRECTORY, name);
}

}  // namespace

void ReplaceFiles(TFileRegistry& registry, bool inMemory,
                  std::span<const TFileReplacement> replacements) {
  TNamedFiles files(registry, inMemory);
  const auto aside = [](const TFileReplacement& r) {
    return r.TargetName + AnsiString(AsideSuffix);
  };

  // Leftovers of an earlier replacement whose last step failed.
  for (const TFileReplacement& r : replacements)
    if (files.Exists(aside(r))) files.Delete(aside(r));

  std::vector<const TFileReplacement*> present;
  for (const TFileReplacement& r : replacements)
    if (files.Exists(r.NewName)) present.push_back(&r);
  if (!inMemory)
    for (const TFileReplacement* r : present) SyncFile(r->NewName);

  std::vector<const TFileReplacement*> movedAside;
  std::vector<const TFileReplacement*> movedIn;
  try {
    for (const TFileReplacement& r : replacements) {
      if (!files.Exists(r.TargetName)) continue;
      files.Rename(r.TargetName, aside(r));
      movedAside.push_back(&r);
    }
    for (const TFileReplacement* r : present) {
      files.Rename(r->NewName, r->TargetName);
      movedIn.push_back(r);
    }
    if (!inMemory) {
      std::set<std::string> folders;
      for (const TFileReplacement& r : replacements) {
        std::string native = NativeOf(r.TargetName);
        native.resize(native.rfind('/') + 1);
        if (folders.insert(native).second) SyncFolderOf(r.TargetName);
      }
    }
  } catch (...) {
    // Back as it was: the new files under their names, the old ones under
    // theirs. Each step is tried even when one before it failed.
    for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it) {
      try {
        files.Rename((*it)->TargetName, (*it)->NewName);
      } catch (...) {}
    }
    for (auto it = movedAside.rbegin(); it != movedAside.rend(); ++it) {
      try {
        files.Rename(aside(**it), (*it)->TargetName);
      } catch (...) {}
    }
    throw;
  }

  for (const TFileReplacement* r : movedAside) {
    try {
      if (r->BackupName.empty()) {
        files.Delete(aside(*r));
      } else {
        if (files.Exists(r->BackupName)) files.Delete(r->BackupName);
        files.Rename(aside(*r), r->BackupName);
      }
    } catch (...) {
      // The replacement stands; the old file waits under its aside name.
    }
  }
}

}  // namespace korval
