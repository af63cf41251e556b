#include "engine/storage/os/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "engine/storage/os/os_calls.h"

namespace korval {

namespace {

bool Fail(int error) {
  SetLastOSError(error);
  return false;
}

int32_t FailValue(int error) {
  SetLastOSError(error);
  return -1;
}

// Owns a descriptor until it is handed on.
class TDescriptor {
public:
  explicit TDescriptor(int fd) noexcept : FFd(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (FFd >= 0) OSCalls().Close(FFd);
  }
  int Get() const noexcept { return FFd; }
  int Release() noexcept { return std::exchange(FFd, -1); }

private:
  int FFd;
};

int OpenDescriptor(const std::string& native, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = OSCalls().Open(native.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  // A folder is no file: "access denied", as the plain-file check says too.
  if (fd < 0) SetLastOSError(errno == EISDIR ? EACCES : errno);
  return fd;
}

// The engine opens plain files only; Windows refuses a folder as a file with
// "access denied". O_NONBLOCK kept a FIFO from blocking the open. On a plain
// file of a local file system it changes nothing (reads and writes never
// wait on it; flock and the range locks have non-blocking flags of their
// own), so it stays set rather than costing two more calls each open.
bool CheckPlainFile(int fd, struct stat& st) {
  if (OSCalls().FStat(fd, &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(EACCES);
  return true;
}

bool TakeShareLock(int fd, bool exclusive) {
  while (OSCalls().Flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  }
  return true;
}

// When a file came into being, where its file system records that.
struct TBirthTime {
  bool Known = false;
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
  bool operator==(const TBirthTime&) const = default;
};

TBirthTime BirthTimeAt(int dirFd, const char* name, int flags) {
  struct statx st;
  if (OSCalls().StatX(dirFd, name, flags, STATX_BTIME, &st) != 0 ||
      (st.stx_mask & STATX_BTIME) == 0) {
    return {};
  }
  return {true, st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
}

TBirthTime BirthTimeOf(int fd) { return BirthTimeAt(fd, "", AT_EMPTY_PATH); }
TBirthTime BirthTimeOf(const std::string& native) {
  return BirthTimeAt(AT_FDCWD, native.c_str(), 0);
}

// Files this process created hidden, by device and inode, so the mark
// follows the file through renames within its file system. The birth time
// (where the file system keeps one) tells the file apart from a later one
// that got its inode after it was deleted outside the engine.
class THiddenFiles {
public:
  void Mark(const struct stat& st, const TBirthTime& birth) {
    std::lock_guard guard(FSection);
    FFiles.insert_or_assign({st.st_dev, st.st_ino}, birth);
  }
  void Unmark(const struct stat& st) {
    std::lock_guard guard(FSection);
    FFiles.erase({st.st_dev, st.st_ino});
  }
  // `birthOf()` gives the birth time of the file of `st`; it is asked only
  // when the inode is marked. A mark left by a file deleted elsewhere goes.
  template <class TBirthOf>
  bool IsMarked(const struct stat& st, TBirthOf birthOf) {
    std::lock_guard guard(FSection);
    const auto found = FFiles.find({st.st_dev, st.st_ino});
    if (found == FFiles.end()) return false;
    const TBirthTime marked = found->second;
    const TBirthTime birth = birthOf();
    if (!marked.Known || !birth.Known || marked == birth) return true;
    FFiles.erase(found);
    return false;
  }

private:
  std::mutex FSection;
  std::map<std::pair<dev_t, ino_t>, TBirthTime> FFiles;
};

THiddenFiles& HiddenFiles() {
  static THiddenFiles files;
  return files;
}

// Marks or clears the file of `fd`, whose status is `st`.
void MarkHidden(int fd, const struct stat& st, bool hidden) {
  if (hidden) {
    HiddenFiles().Mark(st, BirthTimeOf(fd));
  } else {
    HiddenFiles().Unmark(st);
  }
}

// Marks or clears the file of `fd`; the open itself has succeeded already,
// so a failing fstat only loses the mark.
void MarkHidden(int fd, bool hidden) {
  struct stat st;
  if (OSCalls().FStat(fd, &st) == 0) MarkHidden(fd, st, hidden);
}

// Opens `native` for a delete or rename and takes the exclusive share lock.
// A symbolic link, or a file this process may not read, cannot be locked;
// it is then renamed or deleted as it stands (`fd` stays -1).
bool LockForNameChange(const std::string& native, int& fd, struct stat& st) {
  fd = -1;
  int opened =
      OSCalls().Open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (opened < 0) {
    if (errno == ELOOP || errno == EACCES || errno == EPERM) {
      if (OSCalls().LStat(native.c_str(), &st) != 0) return Fail(errno);
      return true;
    }
    return Fail(errno);
  }
  TDescriptor guard(opened);
  if (OSCalls().FStat(opened, &st) != 0) return Fail(errno);
  if (!TakeShareLock(opened, true)) return false;
  fd = guard.Release();
  return true;
}

bool SyncFolderOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : native.substr(0, slash);
  TDescriptor dir(OpenDescriptor(folder, O_RDONLY | O_DIRECTORY));
  if (dir.Get() < 0) return false;
  if (OSCalls().FSync(dir.Get()) != 0) return Fail(errno);
  return true;
}

// Writes until all `size` bytes went out, continuing a short write and
// again after a signal: writePart(at, bytes, done) is one system write of
// the bytes after `done`.
template <typename WritePart>
bool WriteFully(const char* data, size_t size, WritePart&& writePart) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = writePart(data + done, size - done, done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // A write that takes nothing of a non-empty request would repeat for
    // ever; it is the device's failure.
    if (put == 0) return Fail(EIO);
    done += static_cast<size_t>(put);
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  return WriteFully(data, size, [fd](const char* at, size_t bytes, size_t) {
    return OSCalls().Write(fd, at, bytes);
  });
}

// The rename fallback between file systems: copy (keeping permissions and
// times), flush the copy and its folder to disk, then delete the original.
// Any failure removes the copy and leaves the original in place.
bool MoveAcrossFileSystems(int source, const struct stat& sourceStat, const std::string& oldNative,
                           const std::string& newNative) {
  TDescriptor target(
      OpenDescriptor(newNative, O_WRONLY | O_CREAT | O_EXCL, sourceStat.st_mode & 07777));
  if (target.Get() < 0) return false;
  auto abandon = [&]() {
    const int error = GetLastOSError();
    OSCalls().Unlink(newNative.c_str());
    return Fail(error);
  };
  if (!TakeShareLock(target.Get(), true)) return abandon();
  if (OSCalls().LSeek(source, 0, SEEK_SET) != 0) {
    SetLastOSError(errno);
    return abandon();
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = OSCalls().Read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastOSError(errno);
      return abandon();
    }
    if (got == 0) break;
    if (!WriteAll(target.Get(), buffer.data(), static_cast<size_t>(got))) return abandon();
  }
  const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  if (OSCalls().FUTimens(target.Get(), times) != 0 || OSCalls().FSync(target.Get()) != 0) {
    SetLastOSError(errno);
    return abandon();
  }
  if (OSCalls().Close(target.Release()) != 0 && errno != EINTR) {
    SetLastOSError(errno);
    return abandon();
  }
  if (!SyncFolderOf(newNative)) return abandon();
  if (OSCalls().Unlink(oldNative.c_str()) != 0) {
    SetLastOSError(errno);
    return abandon();
  }
  if (HiddenFiles().IsMarked(sourceStat, [&] { return BirthTimeOf(source); })) {
    HiddenFiles().Unmark(sourceStat);
    struct stat moved;
    if (OSCalls().Stat(newNative.c_str(), &moved) == 0) {
      HiddenFiles().Mark(moved, BirthTimeOf(newNative));
    }
  }
  return true;
}

// Index just past the last separator of CP932 text ("\" or "/" that is not a
// trail byte); 0 when there is none.
size_t NameStart(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += rtl::CharSizeAt(path, i)) {
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  }
  return start;
}

// Characters no Windows file name holds; inside the engine ":" would start a
// drive and "*" or "?" a mask. UTF-8 uses no byte below 0x80 inside a
// character, so the native bytes can be checked directly.
bool HoldsReservedCharacter(std::string_view native) {
  for (const char c : native) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    switch (c) {
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

// Cuts the extension (from the last "." on) off a CP932 file name.
void RemoveExtension(AnsiString& name) {
  size_t dot = AnsiString::npos;
  for (size_t i = 0; i < name.size(); i += rtl::CharSizeAt(name, i)) {
    if (name[i] == '.') dot = i;
  }
  if (dot != AnsiString::npos) name.resize(dot);
}

}  // namespace

// ---------------------------------------------------------------------------
// TOSFile

TOSFile::~TOSFile() {
  // The views go before the descriptor.
  FHeadView.Unmap();
  FFileView.Unmap();
  if (FDescriptor >= 0) OSCalls().Close(FDescriptor);
}

bool TOSFile::Close() noexcept {
  if (FDescriptor < 0) return Fail(EBADF);
  FHeadView.Unmap();
  FFileView.Unmap();
  const int fd = std::exchange(FDescriptor, -1);
  {
    std::lock_guard guard(FLockSection);
    FHeldRanges.Clear();
  }
  // Linux closes the descriptor even when close reports EINTR.
  if (OSCalls().Close(fd) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

bool TOSFile::Lock(int64_t offset, int64_t length) { return LockRange(offset, length, false); }

bool TOSFile::LockUnits(int64_t offset, int64_t length) { return LockRange(offset, length, true); }

bool TOSFile::LockRange(int64_t offset, int64_t length, bool units) {
  if (offset < 0) return Fail(EINVAL);
  if (FDescriptor < 0 || FReadOnly) return Fail(EBADF);
  std::lock_guard guard(FLockSection);
  switch (FHeldRanges.Check(offset, length)) {
    case TRangeLockTable::TCheck::Invalid:
      return Fail(EINVAL);
    case TRangeLockTable::TCheck::Taken:
      return Fail(EAGAIN);
    case TRangeLockTable::TCheck::Free:
      break;
  }
  if (!KernelLock(F_WRLCK, offset, length)) return false;
  // The table reserved room: once the kernel holds the range, recording it
  // cannot fail.
  FHeldRanges.Insert(offset, length, units);
  return true;
}

bool TOSFile::Unlock(int64_t offset, int64_t length) {
  if (FDescriptor < 0) return Fail(EBADF);
  std::lock_guard guard(FLockSection);
  TRangeLockTable::TPosition held;
  if (!FHeldRanges.FindExact(offset, length, held)) return Fail(ENOLCK);
  if (!KernelLock(F_UNLCK, offset, length)) return false;
  FHeldRanges.Erase(held);
  return true;
}

size_t TOSFile::UnlockRanges(std::span<const TByteRange> ranges) {
  if (FDescriptor < 0) {
    Fail(EBADF);
    return 0;
  }
  std::lock_guard guard(FLockSection);
  bool refused = false;
  // This descriptor holds in the kernel exactly what the table lists, so
  // unlocking a run's whole span releases exactly the run's ranges.
  const size_t released = FHeldRanges.UnlockRuns(
      ranges, [&](TByteRange run) { return KernelLock(F_UNLCK, run.Offset, run.Length); }, refused);
  if (released < ranges.size() && !refused) Fail(ENOLCK);
  return released;
}

bool TOSFile::KernelLock(short type, int64_t offset, int64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  while (OSCalls().OFDLock(FDescriptor, &request) != 0) {
    if (errno == EINTR) continue;
    return Fail(type != F_UNLCK && errno == EACCES ? EAGAIN : errno);
  }
  return true;
}

size_t TOSFile::HeldRangeCount() const {
  std::lock_guard guard(FLockSection);
  return FHeldRanges.Count();
}

// ---------------------------------------------------------------------------
// Attributes

int32_t FileReadOnlyState(std::string_view name) {
  std::string native;
  struct stat st;
  if (!ResolveNativePath(name, native) || OSCalls().Stat(native.c_str(), &st) != 0) {
    SetLastOSError(ENOENT);
    return -1;
  }
  // Permission bits alone do not tell: root writes anything, and nobody
  // writes on a read-only file system. Ask for this process's own rights.
  return OSCalls().Access(native.c_str(), W_OK) == 0 ? 0 : 1;
}

int32_t FileAgeAnsi(std::string_view name) {
  std::string native;
  if (!ResolveNativePath(name, native)) return -1;
  struct stat st;
  if (OSCalls().Stat(native.c_str(), &st) != 0) {
    SetLastOSError(errno);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastOSError(ENOENT);
    return -1;
  }
  tm local{};
  if (localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const uint32_t date =
      static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time =
      static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | time);
}

bool FileExistsAnsi(std::string_view name) {
  // Asked directly rather than through the DOS age, which cannot express a
  // file written before 1980 and would call it missing.
  std::string native;
  struct stat st;
  return ResolveNativePath(name, native) && OSCalls().Stat(native.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool FileMissingAnsi(TResolvedName name) {
  std::string native;
  return ToNativePath(name.Path, native) && FileMissingNative(native);
}

bool FileMissingNative(const std::string& native) {
  struct stat st;
  if (OSCalls().Stat(native.c_str(), &st) == 0 || errno != ENOENT) return false;
  SetLastOSError(ENOENT);
  return true;
}

// ---------------------------------------------------------------------------
// Opening and closing

namespace {

// The native form of a name: resolved first, or, when it is resolved
// already, only converted (no system call).
bool NativeOf(std::string_view name, std::string& native) {
  return ResolveNativePath(name, native);
}
bool NativeOf(TResolvedName name, std::string& native) { return ToNativePath(name.Path, native); }

TOSFileHandle OpenNative(const std::string& native, TOSOpenMode mode) {
  TDescriptor fd(OpenDescriptor(native, (mode.ReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK));
  if (fd.Get() < 0) return nullptr;
  struct stat st;
  if (!CheckPlainFile(fd.Get(), st) || (!mode.Unshared && !TakeShareLock(fd.Get(), mode.Exclusive)))
    return nullptr;
  auto file = std::make_unique<TOSFile>(
      fd.Get(), mode.ReadOnly, mode.Exclusive,
      TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<int64_t>(st.st_ctim.tv_sec),
                    static_cast<int64_t>(st.st_ctim.tv_nsec),
                    static_cast<uint32_t>(st.st_mode & 07777)});
  fd.Release();
  return file;
}

TOSFileHandle CreateNative(const std::string& native, TOSCreateMode mode) {
  TDescriptor fd(OpenDescriptor(native, O_RDWR | O_CREAT | O_NONBLOCK, 0666));
  if (fd.Get() < 0) return nullptr;
  struct stat st;
  // The share lock comes first: a file open elsewhere must keep its data.
  if (!CheckPlainFile(fd.Get(), st) || !TakeShareLock(fd.Get(), true)) return nullptr;
  // A file that is empty already (the usual case: just made) is not
  // truncated: on ext4 a truncation to zero marks the file for writing out
  // at its close (the replace-by-truncate safeguard), a block allocation
  // and a disk write per file made, hundreds of microseconds each. Its
  // size is read again under the lock: another holder may have written
  // it between the first look and the lock.
  if (OSCalls().FStat(fd.Get(), &st) != 0) {
    SetLastOSError(errno);
    return nullptr;
  }
  if (st.st_size != 0 && OSCalls().FTruncate(fd.Get(), 0) != 0) {
    SetLastOSError(errno);
    return nullptr;
  }
  auto file = std::make_unique<TOSFile>(fd.Get(), false, true);
  MarkHidden(fd.Get(), st, mode.Hidden);
  fd.Release();
  return file;
}

TOSFileHandle CreateNewNative(const std::string& native, TOSCreateNewMode mode) {
  TDescriptor fd(OpenDescriptor(native, O_RDWR | O_CREAT | O_EXCL, 0666));
  if (fd.Get() < 0) return nullptr;
  if (!TakeShareLock(fd.Get(), mode.Exclusive)) {
    // This call made the file: it goes again, with the lock's error kept.
    const int error = errno;
    OSCalls().Unlink(native.c_str());
    errno = error;
    return nullptr;
  }
  auto file = std::make_unique<TOSFile>(fd.Get(), false, mode.Exclusive);
  MarkHidden(fd.Get(), mode.Hidden);
  fd.Release();
  return file;
}

// Runs `call` on the native form of `name`.
template <class TName, class TMode>
TOSFileHandle OnNative(TName name, TMode mode, TOSFileHandle (*call)(const std::string&, TMode)) {
  std::string native;
  return NativeOf(name, native) ? call(native, mode) : nullptr;
}

}  // namespace

TOSFileHandle OpenFileAnsi(std::string_view name, TOSOpenMode mode) {
  return OnNative(name, mode, &OpenNative);
}
TOSFileHandle OpenFileAnsi(TResolvedName name, TOSOpenMode mode) {
  return OnNative(name, mode, &OpenNative);
}
TOSFileHandle CreateFileAnsi(std::string_view name, TOSCreateMode mode) {
  return OnNative(name, mode, &CreateNative);
}
TOSFileHandle CreateFileAnsi(TResolvedName name, TOSCreateMode mode) {
  return OnNative(name, mode, &CreateNative);
}
TOSFileHandle CreateNewFileAnsi(std::string_view name, TOSCreateNewMode mode) {
  return OnNative(name, mode, &CreateNewNative);
}
TOSFileHandle CreateNewFileAnsi(TResolvedName name, TOSCreateNewMode mode) {
  return OnNative(name, mode, &CreateNewNative);
}

bool CloseFileAnsi(TOSFileHandle& handle) noexcept {
  if (!handle) return Fail(EBADF);
  const bool closed = handle->Close();
  handle.reset();
  return closed;
}

// ---------------------------------------------------------------------------
// Deleting and renaming

bool DeleteFileAnsi(std::string_view name) {
  std::string native;
  if (!ResolveNativePath(name, native)) return false;
  int fd;
  struct stat st;
  if (!LockForNameChange(native, fd, st)) return false;
  TDescriptor lock(fd);
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  // Windows refuses to delete a read-only file; read-only here means that
  // this process cannot write it.
  if (fd >= 0 && OSCalls().Access(native.c_str(), W_OK) != 0) return Fail(errno);
  if (OSCalls().Unlink(native.c_str()) != 0) return Fail(errno);
  HiddenFiles().Unmark(st);
  return true;
}

bool DeleteHeldFileAnsi(const TOSFile* file, TResolvedName name) {
  std::string native;
  if (file == nullptr || file->ReadOnly() || !file->Exclusive() || !NativeOf(name, native))
    return false;
  struct stat st;
  if (OSCalls().FStat(file->Descriptor(), &st) != 0 || OSCalls().Unlink(native.c_str()) != 0)
    return Fail(errno);
  HiddenFiles().Unmark(st);
  return true;
}

bool ReleaseShareLock(TOSFile* handle) {
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  while (OSCalls().Flock(handle->Descriptor(), LOCK_UN) != 0) {
    if (errno != EINTR) return Fail(errno);
  }
  return true;
}

bool RetakeShareLock(TOSFile* handle, TResolvedName name) {
  std::string native;
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  return NativeOf(name, native) && RetakeShareLockNative(handle, native);
}

bool RetakeShareLockNative(TOSFile* handle, const std::string& native) {
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  if (!TakeShareLock(handle->Descriptor(), handle->Exclusive())) return false;
  // Looked at under the lock: nobody cuts or replaces the file in place
  // while it is held.
  struct stat st;
  const TFileIdentity& held = handle->Identity();
  int error = OSCalls().Stat(native.c_str(), &st) != 0 ? errno : 0;
  if (error == 0 && (!held.Known() || static_cast<uint64_t>(st.st_dev) != held.Device ||
                     static_cast<uint64_t>(st.st_ino) != held.Inode))
    error = ENOENT;
  // Permissions changed meanwhile (say, made read-only): an open looks at
  // them again, and decides how the file is opened and marked.
  if (error == 0 && (st.st_mode & 07777) != held.Permissions) error = EACCES;
  if (error != 0) {
    ReleaseShareLock(handle);
    return Fail(error);
  }
  handle->FHeadView.Cut(st.st_size);
  handle->FFileView.Cut(st.st_size);
  handle->FRetakenSize = st.st_size;
  return true;
}

bool TakeBackUnshared(TOSFile* handle) noexcept {
  if (handle == nullptr || handle->Descriptor() < 0) return false;
  handle->FHeadView.Cut(0);
  handle->FFileView.Cut(0);
  return true;
}

bool RenameFileAnsi(std::string_view oldName, std::string_view newName) {
  std::string oldNative;
  std::string newNative;
  if (!ResolveNativePath(oldName, oldNative) || !ResolveNativePath(newName, newNative)) {
    return false;
  }
  int fd;
  struct stat st;
  if (!LockForNameChange(oldNative, fd, st)) return false;
  TDescriptor lock(fd);
  // A new name that finds the file itself changes only the case of its last
  // component: the folder stays as found, the name is spelled as given.
  struct stat target;
  if (OSCalls().LStat(newNative.c_str(), &target) == 0 && target.st_dev == st.st_dev &&
      target.st_ino == st.st_ino) {
    std::string asGiven;
    if (!ToNativePath(newName, asGiven)) return false;
    // npos + 1 is 0: a name without folder is replaced whole.
    newNative.resize(newNative.rfind('/') + 1);
    newNative.append(asGiven, asGiven.rfind('/') + 1);
    if (newNative == oldNative) return Fail(EEXIST);
  }
  if (OSCalls().RenameNoReplace(oldNative.c_str(), newNative.c_str()) == 0) {
    return true;
  }
  int error = errno;
  if (error == EINVAL && !S_ISDIR(st.st_mode)) {
    // A file system without RENAME_NOREPLACE: a hard link never replaces
    // either.
    if (OSCalls().Link(oldNative.c_str(), newNative.c_str()) == 0) {
      if (OSCalls().Unlink(oldNative.c_str()) == 0) return true;
      error = errno;
      OSCalls().Unlink(newNative.c_str());
      return Fail(error);
    }
    if (errno == EEXIST || errno == EXDEV) error = errno;
  }
  if (error == EXDEV && fd >= 0 && S_ISREG(st.st_mode)) {
    return MoveAcrossFileSystems(fd, st, oldNative, newNative);
  }
  return Fail(error);
}

// ---------------------------------------------------------------------------
// Reading and writing

int64_t SeekFileAnsi(TOSFile* handle, uint16_t method, int64_t distance) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  int whence;
  switch (method) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return FailValue(EINVAL);
  }
  const off_t position = OSCalls().LSeek(handle->Descriptor(), distance, whence);
  if (position < 0) return FailValue(errno);
  return position;
}

int64_t FileSizeAnsi(TOSFile* handle) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  struct stat st {};
  if (OSCalls().FStat(handle->Descriptor(), &st) != 0) return FailValue(errno);
  return st.st_size;
}

namespace {

// Reads until `count` bytes arrived or the file ended, again after a signal:
// readPart(at, bytes, done) is one system read of the bytes after `done`.
template <typename ReadPart>
int32_t ReadFully(void* buffer, int32_t count, ReadPart&& readPart) {
  auto* data = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = readPart(data + done, static_cast<size_t>(count - done), done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailValue(errno);
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

}  // namespace

int32_t ReadFileAnsi(TOSFile* handle, void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || (buffer == nullptr && count > 0)) return FailValue(EINVAL);
  const int fd = handle->Descriptor();
  return ReadFully(buffer, count,
                   [fd](char* at, size_t bytes, int32_t) { return OSCalls().Read(fd, at, bytes); });
}

int32_t ReadFileAtAnsi(TOSFile* handle, int64_t position, void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || position < 0 || (buffer == nullptr && count > 0)) return FailValue(EINVAL);
  const int fd = handle->Descriptor();
  return ReadFully(buffer, count, [fd, position](char* at, size_t bytes, int32_t done) {
    return OSCalls().PRead(fd, at, bytes, static_cast<off_t>(position + done));
  });
}

int32_t ReadFileHeadAnsi(TOSFile* handle, void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || (buffer == nullptr && count > 0)) return FailValue(EINVAL);
  if (handle->FHeadView.Copy(handle->Descriptor(), 0, buffer, static_cast<size_t>(count)))
    return count;
  return ReadFileAtAnsi(handle, 0, buffer, count);
}

int32_t ReadFileViewedAnsi(TOSFile* handle, int64_t position, void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || position < 0 || (buffer == nullptr && count > 0)) return FailValue(EINVAL);
  if (ViewedReads() &&
      handle->FFileView.Copy(handle->Descriptor(), position, buffer, static_cast<size_t>(count)))
    return count;
  return ReadFileAtAnsi(handle, position, buffer, count);
}

int32_t WriteFileAnsi(TOSFile* handle, const void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || (buffer == nullptr && count > 0)) return FailValue(EINVAL);
  if (!WriteAll(handle->Descriptor(), static_cast<const char*>(buffer),
                static_cast<size_t>(count))) {
    return -1;
  }
  return count;
}

// A positioned write goes to the system in pieces of at most this size. The
// page cache keeps what one call writes in memory pages as large as the call
// (up to megabytes), and a later write of one block into such a page walks
// every block of it: a table file written in long runs by one commit made
// each single-block write of later commits two to four times dearer than
// in a file written in small pieces. 64 KB keeps those pages small at a
// system call per 64 KB.
constexpr size_t PositionedWritePieceBytes = size_t{64} << 10;

int32_t WriteFileAtAnsi(TOSFile* handle, int64_t position, const void* buffer, int32_t count) {
  if (handle == nullptr || handle->Descriptor() < 0) return FailValue(EBADF);
  if (count < 0 || position < 0 || position > std::numeric_limits<int64_t>::max() - count ||
      (buffer == nullptr && count > 0)) {
    return FailValue(EINVAL);
  }
  const int fd = handle->Descriptor();
  const bool written =
      WriteFully(static_cast<const char*>(buffer), static_cast<size_t>(count),
                 [fd, position](const char* at, size_t bytes, size_t done) {
                   return OSCalls().PWrite(
                       fd, at, std::min(bytes, PositionedWritePieceBytes),
                       static_cast<off_t>(position + static_cast<int64_t>(done)));
                 });
  return written ? count : -1;
}

bool TruncateFileAnsi(TOSFile* handle) {
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  const off_t position = OSCalls().LSeek(handle->Descriptor(), 0, SEEK_CUR);
  if (position < 0) return Fail(errno);
  // The views serve no byte past the new end (a failed cut may have cut
  // too).
  handle->FHeadView.Cut(position);
  handle->FFileView.Cut(position);
  if (OSCalls().FTruncate(handle->Descriptor(), position) != 0) return Fail(errno);
  return true;
}

bool FlushFileAnsi(TOSFile* handle) {
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  if (OSCalls().FDataSync(handle->Descriptor()) != 0) return Fail(errno);
  return true;
}

bool FlushFilesAnsi(std::span<TOSFile* const> handles) {
  if (handles.size() == 1) return FlushFileAnsi(handles[0]);
  for (const TOSFile* handle : handles)
    if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  // A commit syncs a few files per table: no heap for those.
  constexpr size_t kept = 8;
  std::array<int, kept> fdsKept{}, errorsKept{};
  std::vector<int> fdsMore, errorsMore;
  int* fds = fdsKept.data();
  int* errors = errorsKept.data();
  if (handles.size() > kept) {
    fdsMore.resize(handles.size());
    errorsMore.resize(handles.size());
    fds = fdsMore.data();
    errors = errorsMore.data();
  }
  for (size_t i = 0; i < handles.size(); ++i) fds[i] = handles[i]->Descriptor();
  if (OSCalls().FDataSyncAll(fds, errors, handles.size()) == 0) return true;
  for (size_t i = 0; i < handles.size(); ++i)
    if (errors[i] != 0) return Fail(errors[i]);
  return Fail(EIO);
}

bool StartFileWriteBackAnsi(TOSFile* handle) {
  if (handle == nullptr || handle->Descriptor() < 0) return Fail(EBADF);
  if (OSCalls().SyncFileRange(handle->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    return Fail(errno);
  return true;
}

namespace {

// The native folder of an engine file name, ending in "/" ("." for a bare
// name, which lies in the current folder); false when the name cannot be
// resolved.
bool NativeFolderOf(std::string_view name, std::string& folder) {
  std::string native;
  if (!ResolveNativePath(name, native)) return false;
  const size_t slash = native.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
  return true;
}

}  // namespace

bool FlushFolderOfAnsi(std::string_view name) {
  std::string path;
  if (!NativeFolderOf(name, path)) return false;
  TDescriptor folder(OSCalls().Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder.Get() < 0) return Fail(errno);
  if (OSCalls().FSync(folder.Get()) != 0) return Fail(errno);
  return true;
}

bool LockFileRegion(TOSFile* handle, int64_t offset, int64_t length) {
  if (handle == nullptr) return Fail(EBADF);
  return handle->Lock(offset, length);
}

bool LockFileUnits(TOSFile* handle, int64_t offset, int64_t length) {
  if (handle == nullptr) return Fail(EBADF);
  return handle->LockUnits(offset, length);
}

bool UnlockFileRegion(TOSFile* handle, int64_t offset, int64_t length) {
  if (handle == nullptr) return Fail(EBADF);
  return handle->Unlock(offset, length);
}

size_t UnlockFileRegions(TOSFile* handle, std::span<const TByteRange> ranges) {
  if (handle == nullptr) {
    Fail(EBADF);
    return 0;
  }
  return handle->UnlockRanges(ranges);
}

// ---------------------------------------------------------------------------
// Listing, hidden files, temporary names

bool ListFileNames(std::vector<AnsiString>& list, std::string_view mask, bool includeExtensions) {
  list.clear();
  const size_t nameStart = NameStart(mask);
  const std::string_view pattern = mask.substr(nameStart);
  std::string folder;
  if (!ResolveNativePath(mask.substr(0, nameStart), folder)) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(OSCalls().OpenDir(folder.empty() ? "." : folder.c_str()),
                                          &closedir);
  if (!dir) return Fail(errno);
  AnsiString name;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Fail(errno);
      break;
    }
    // Dot-files are the hidden files of Linux (and "." and ".." are folders).
    if (entry->d_name[0] == '.') continue;
    if (HoldsReservedCharacter(entry->d_name) || !FromNativePath(entry->d_name, name)) continue;
    if (!MatchesFileMask(name, pattern)) continue;
    struct stat st;
    const int folderFd = dirfd(dir.get());
    if (OSCalls().FStatAt(folderFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (HiddenFiles().IsMarked(st, [&] { return BirthTimeAt(folderFd, entry->d_name, 0); }))
      continue;
    if (!includeExtensions) RemoveExtension(name);
    list.push_back(name);
  }
  return true;
}

bool SetFileHiddenAttribute(std::string_view name, bool hidden) {
  std::string native;
  struct stat st;
  if (!ResolveNativePath(name, native)) return false;
  if (OSCalls().Stat(native.c_str(), &st) != 0) return Fail(errno);
  if (hidden) {
    HiddenFiles().Mark(st, BirthTimeOf(native));
  } else {
    HiddenFiles().Unmark(st);
  }
  return true;
}

bool IsFileHidden(std::string_view name) {
  std::string native;
  struct stat st;
  if (!ResolveNativePath(name, native) || OSCalls().Stat(native.c_str(), &st) != 0) return false;
  const size_t slash = native.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start < native.size() && native[start] == '.') return true;
  return HiddenFiles().IsMarked(st, [&] { return BirthTimeOf(native); });
}

TOSFileHandle CreateUnnamedFileBesideAnsi(std::string_view name) {
  std::string folder;
  if (!NativeFolderOf(name, folder)) return nullptr;
  int fd;
  do {
    fd = OSCalls().Open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return std::make_unique<TOSFile>(fd, false, true);
  // A kernel or file system without unnamed files says so in one of these.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    SetLastOSError(errno);
    return nullptr;
  }
  // A named file, unlinked before anything is written to it.
  for (uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    const std::string path =
        folder + ".korval-spill-" + std::to_string(getpid()) + "-" + std::to_string(counter);
    fd = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      OSCalls().Unlink(path.c_str());
      return std::make_unique<TOSFile>(fd, false, true);
    }
    if (GetLastOSError() != EEXIST) return nullptr;
  }
  return nullptr;
}

AnsiString CreateTempFileAnsi(std::string_view folder, std::string_view prefix,
                              std::string_view extension, bool hidden) {
  AnsiString base(folder);
  // The last byte may be the trail byte of a character such as 表 (0x95 0x5C).
  if (!base.empty() && !(base.back() == '\\' && !rtl::IsTrailByteAt(base, base.size() - 1)) &&
      base.back() != '/') {
    base.push_back('\\');
  }
  base.append(prefix);
  for (uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    AnsiString name = base;
    name += std::to_string(counter);
    name.append(extension);
    TOSFileHandle file = CreateNewFileAnsi(name, {.Exclusive = true, .Hidden = hidden});
    if (file) {
      if (!CloseFileAnsi(file)) return AnsiString();
      return name;
    }
    if (GetLastOSError() != EEXIST) return AnsiString();
  }
  SetLastOSError(EEXIST);
  return AnsiString();
}

}  // namespace korval
