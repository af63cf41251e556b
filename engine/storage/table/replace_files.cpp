#include "engine/storage/table/replace_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/replace_marker_format.h"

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

// fsync of a file given by its engine name.
void SyncFile(const AnsiString& name) {
  std::string native;
  if (!ToNativePath(name, native)) RaiseError(KORVAL_OSENOENT, TErrorNames().Table(name));
  const int fd = OSCalls().Open(native.c_str(), O_RDONLY | O_CLOEXEC, 0);
  int error = errno;
  const int result = fd < 0 ? -1 : OSCalls().FSync(fd);
  if (fd >= 0) {
    error = errno;
    OSCalls().Close(fd);
  }
  if (result != 0) RaiseError(static_cast<uint16_t>(OSError(error)), TErrorNames().Table(name));
}

AnsiString FolderOf(std::string_view name) {
  return AnsiString(name.substr(0, name.size() - ExtractFileNameAnsi(name).size()));
}

// The marked files' full names.
struct TNames {
  AnsiString New, Target, Aside, Backup;
};
TNames NamesOf(const AnsiString& folder, const TMarkedFile& f) {
  return {folder + f.NewName, folder + f.TargetName, folder + f.AsideName,
          f.BackupName.empty() ? AnsiString() : folder + f.BackupName};
}

// Runs every step, also after one failed; the first failure is returned.
class TSteps {
public:
  template <typename F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  std::exception_ptr First() const { return FFirst; }

private:
  std::exception_ptr FFirst;
};

// The first name target + AsideSuffix [+ n] that no file has and no other
// file of this replacement took.
AnsiString FreeAsideName(TNamedFiles& files, const AnsiString& target,
                         const std::vector<TMarkedFile>& taken) {
  const AnsiString base = target + AnsiString(AsideSuffix);
  for (int n = 1;; ++n) {
    AnsiString name = n == 1 ? base : base + std::to_string(n);
    bool used = files.Exists(name);
    for (const TMarkedFile& f : taken) used = used || FolderOf(target) + f.AsideName == name;
    if (!used) return name;
  }
}

// A move of the swap or of its recovery. One that fails because a file
// already has the new name says so, naming that file: the move itself was
// never refused.
void MoveFile(TNamedFiles& files, const AnsiString& from, const AnsiString& to) {
  try {
    files.Rename(from, to);
  } catch (const EKORVALEngineError&) {
    if (!files.Exists(from) || !files.Exists(to)) throw;
    OSError(EEXIST);
    RaiseError(KORVAL_OSUNKNOWN, TErrorNames().Table(to));
  }
}

// Puts the old files back under their names and the new ones under theirs,
// from whatever point the swap reached and whatever the folder holds since.
// With the old file aside, a file under the target's name is the new one
// moved in when the new name is free; otherwise it came after the old file
// went aside (an open of another process that found the index missing
// while the files were moved made a new one): it has nothing of the table
// and goes to a free aside name of its own, never deleted.
std::exception_ptr UndoSwap(TNamedFiles& files, const AnsiString& folder,
                            const TReplaceMarker& marker) {
  TSteps steps;
  for (auto it = marker.Files.rbegin(); it != marker.Files.rend(); ++it) {
    const TNames n = NamesOf(folder, *it);
    steps.Run([&] {
      if (it->HadTarget && !files.Exists(n.Aside)) return;
      if (files.Exists(n.Target)) {
        if (it->HadNew && !files.Exists(n.New))
          MoveFile(files, n.Target, n.New);
        else if (it->HadTarget)
          MoveFile(files, n.Target, FreeAsideName(files, n.Target, marker.Files));
      }
      if (it->HadTarget) MoveFile(files, n.Aside, n.Target);
    });
  }
  return steps.First();
}

// Deletes the old files moved aside, or keeps them under their backup names.
std::exception_ptr FinishSwap(TNamedFiles& files, const AnsiString& folder,
                              const TReplaceMarker& marker) {
  TSteps steps;
  for (const TMarkedFile& f : marker.Files) {
    const TNames n = NamesOf(folder, f);
    steps.Run([&] {
      if (!f.HadTarget || !files.Exists(n.Aside)) return;
      if (n.Backup.empty()) {
        files.Delete(n.Aside);
      } else {
        if (files.Exists(n.Backup)) files.Delete(n.Backup);
        files.Rename(n.Aside, n.Backup);
      }
    });
  }
  return steps.First();
}

}  // namespace

AnsiString ReplaceMarkerName(std::string_view firstTarget) {
  return AnsiString(firstTarget) + AnsiString(ReplaceMarkerSuffix);
}

void RecoverReplacement(TFileRegistry& registry, const AnsiString& markerName) {
  TNamedFiles files(registry, false);
  if (!files.Exists(markerName)) return;
  TEngineFile markerFile(&registry);
  markerFile.SetFileName(markerName);
  markerFile.SetExclusive(true);
  try {
    markerFile.OpenFile();
  } catch (const EKORVALEngineError&) {
    // Gone meanwhile: the process that held it finished. Still there: held
    // by the process that is moving the files now, and until it is done the
    // table is not whole (a missing index file found now is no reason to
    // make a new one), so it is not read.
    if (files.Exists(markerName)) throw;
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(markerFile.GetSize()));
  std::optional<TReplaceMarker> marker;
  try {
    markerFile.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    marker = DecodeReplaceMarker(bytes, markerName);
  } catch (const EKORVALEngineError&) {
    // Cut off while it was written: no file had moved.
  }
  markerFile.CloseFile();
  if (marker) {
    const AnsiString folder = FolderOf(markerName);
    if (marker->State == TReplaceState::Swapped) {
      // The new table stands; old files that cannot go yet wait for the
      // next open.
      if (FinishSwap(files, folder, *marker)) return;
    } else if (std::exception_ptr failed = UndoSwap(files, folder, *marker)) {
      // A table left half swapped must not be read.
      std::rethrow_exception(failed);
    }
  }
  files.Delete(markerName);
  markerFile.FlushFolder();
}

void ReplaceFiles(TFileRegistry& registry, bool inMemory,
                  std::span<const TFileReplacement> replacements) {
  if (replacements.empty()) return;
  if (replacements.size() > MAX_MARKED_FILES) throw std::invalid_argument("too many files");
  TNamedFiles files(registry, inMemory);
  const AnsiString folder = FolderOf(replacements[0].TargetName);
  for (const TFileReplacement& r : replacements) {
    for (const AnsiString* name : {&r.NewName, &r.TargetName, &r.BackupName})
      if (!name->empty() && FolderOf(*name) != folder)
        throw std::invalid_argument("replaced files lie in one folder");
  }
  const AnsiString markerName = ReplaceMarkerName(replacements[0].TargetName);
  if (!inMemory) RecoverReplacement(registry, markerName);

  TReplaceMarker marker;
  for (const TFileReplacement& r : replacements) {
    TMarkedFile f;
    f.HadTarget = files.Exists(r.TargetName);
    f.HadNew = files.Exists(r.NewName);
    f.NewName = ExtractFileNameAnsi(r.NewName);
    f.TargetName = ExtractFileNameAnsi(r.TargetName);
    f.AsideName = ExtractFileNameAnsi(FreeAsideName(files, r.TargetName, marker.Files));
    f.BackupName = ExtractFileNameAnsi(r.BackupName);
    marker.Files.push_back(std::move(f));
  }

  TEngineFile markerFile(&registry);
  markerFile.SetFileName(markerName);
  markerFile.SetInMemory(inMemory);
  markerFile.SetExclusive(true);
  if (!inMemory) {
    for (const TFileReplacement& r : replacements)
      if (files.Exists(r.NewName)) SyncFile(r.NewName);
    // Held open until the swap stands, so that no other process's
    // recovery takes the swap for one cut off.
    markerFile.CreateNewFile();
    try {
      const std::vector<uint8_t> bytes = EncodeReplaceMarker(marker);
      markerFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
      markerFile.Flush();
      markerFile.FlushFolder();
    } catch (...) {
      markerFile.CloseFile();
      try {
        files.Delete(markerName);
      } catch (...) {}
      throw;
    }
  }

  try {
    for (const TMarkedFile& f : marker.Files) {
      const TNames n = NamesOf(folder, f);
      if (f.HadTarget) MoveFile(files, n.Target, n.Aside);
    }
    for (const TMarkedFile& f : marker.Files) {
      const TNames n = NamesOf(folder, f);
      if (f.HadNew) MoveFile(files, n.New, n.Target);
    }
    if (!inMemory) {
      markerFile.FlushFolder();
      const uint8_t swapped = static_cast<uint8_t>(TReplaceState::Swapped);
      markerFile.WriteAt(REPLACE_MARKER_STATE_OFFSET, &swapped, 1);
      markerFile.Flush();
    }
  } catch (...) {
    // Back as it was: the new files under their names, the old ones under
    // theirs. Each step is tried even when one before it failed; what
    // cannot be put back stays marked for the next open.
    const bool restored = UndoSwap(files, folder, marker) == nullptr;
    if (!inMemory) {
      markerFile.CloseFile();
      if (restored) {
        try {
          files.Delete(markerName);
          markerFile.FlushFolder();
        } catch (...) {}
      }
    }
    throw;
  }
  markerFile.CloseFile();

  // The replacement stands. An old file that cannot go now waits, with the
  // marker, for the next open or replacement.
  if (FinishSwap(files, folder, marker) == nullptr && !inMemory) {
    try {
      files.Delete(markerName);
      markerFile.FlushFolder();
    } catch (...) {}
  }
}

}  // namespace korval
