#pragma once
// File calls of the engine's operating-system layer: opens with Windows share
// modes, positioned reads and writes, exclusive byte-range locks, deletes and
// renames that respect other openers, attributes and folder listings.
//
// Names are engine paths (CP932, "\" separated, os_paths.h); each call
// resolves the name to its spelling on disk first, except where it is given
// resolved already (TResolvedName).
//
// Share modes. Every open takes a flock(2) lock without waiting: shared for a
// shared open, exclusive for an exclusive one (and for create, delete and
// rename), so an exclusive open fails while the file is open anywhere, in
// this process or another, and any open fails while it is open exclusively.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK), always
// exclusive and never waiting. They belong to the open file, not to the
// process, so closing some other descriptor of the file never drops them.
// The engine shares one TOSFile among all openers of a file in the process,
// and those openers must still exclude each other: each TOSFile therefore
// keeps the ranges it holds in a TRangeLockTable (os_range_locks.h, which
// states the rules) and consults it before it asks the kernel.
//
// Every descriptor is opened with O_CLOEXEC: programs the process starts
// inherit none of the engine's files or locks.
//
// Failures return False, -1 or no handle and leave a POSIX errno as the
// thread's last operating-system error (os_last_error.h). Besides the errno
// values of the system calls, the layer stores these for Windows conditions:
//   EBUSY     sharing violation: the file is open elsewhere in a mode that
//             excludes this open, delete or rename (Windows error 32);
//   EAGAIN    lock violation: a byte of the range is locked already, through
//             this file or another (Windows error 33);
//   ENOLCK    unlock of a range that is not held exactly (Windows error 158);
//   EACCES    the name is a folder or another non-file (Windows error 5);
//   EEXIST    the target of a rename or create-new exists (Windows 80/183);
//   EBADF     no handle, or a write lock asked through a read-only handle;
//   EINVAL    a negative count, an unknown seek method, an empty or negative
//             lock range, or one that runs past the largest 64-bit offset;
//   EILSEQ, ENOTUNIQ  the name cannot be converted or is ambiguous (os_paths.h).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/os/os_file_identity.h"
#include "engine/storage/os/os_file_view.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/os/os_range_locks.h"

namespace korval {

// One open file of the operating system: the descriptor, how it was opened,
// and the byte ranges locked through it. Closing (or destroying) it releases
// the share mode and every range lock with the descriptor.
class TOSFile {
public:
  // Adopts an open descriptor.
  TOSFile(int descriptor, bool readOnly, bool exclusive, TFileIdentity identity = {}) noexcept
      : FDescriptor(descriptor), FReadOnly(readOnly), FExclusive(exclusive), FIdentity(identity) {}
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;
  ~TOSFile();

  int Descriptor() const noexcept { return FDescriptor; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  bool Exclusive() const noexcept { return FExclusive; }
  // As the open found it (OpenFileAnsi); unknown for created files.
  const TFileIdentity& Identity() const noexcept { return FIdentity; }
  // The file's size as the last RetakeShareLock found it, under the share
  // lock it took; -1 before any.
  int64_t RetakenSize() const noexcept { return FRetakenSize; }

  // Closes the descriptor; False (with the last error) when the system
  // reports a failure, which may mean written data was lost.
  bool Close() noexcept;

  bool Lock(int64_t offset, int64_t length);
  // Lock of `length` one-byte ranges from offset in one kernel call: held
  // and released as if each had been locked alone.
  bool LockUnits(int64_t offset, int64_t length);
  bool Unlock(int64_t offset, int64_t length);
  // Unlock of each range in turn, as one kernel call per run of ranges that
  // no other held range separates (TRangeLockTable::UnlockRuns). Returns how
  // many, from the first, are released; on fewer than all the last error
  // tells why (ENOLCK: that range is not held exactly).
  size_t UnlockRanges(std::span<const TByteRange> ranges);
  // Number of ranges held through this file.
  size_t HeldRangeCount() const;

private:
  friend int32_t ReadFileHeadAnsi(TOSFile* handle, void* buffer, int32_t count);
  friend int32_t ReadFileViewedAnsi(TOSFile* handle, int64_t position, void* buffer, int32_t count);
  friend bool TruncateFileAnsi(TOSFile* handle);
  friend bool RetakeShareLockNative(TOSFile* handle, const std::string& native);
  friend bool TakeBackUnshared(TOSFile* handle) noexcept;

  // One kernel lock (F_WRLCK) or unlock (F_UNLCK) of the range; the caller
  // holds FLockSection.
  bool KernelLock(short type, int64_t offset, int64_t length);
  bool LockRange(int64_t offset, int64_t length, bool units);

  int FDescriptor;
  bool FReadOnly;
  bool FExclusive;
  TFileIdentity FIdentity;
  int64_t FRetakenSize = -1;
  mutable std::mutex FLockSection;  // guards FHeldRanges and the kernel calls
  TRangeLockTable FHeldRanges;
  // The views reads are copied from (os_file_view.h): the first page for
  // ReadFileHeadAnsi, the whole file for ReadFileViewedAnsi.
  TOSFileView FHeadView{SystemPageSize(), false};
  TOSFileView FFileView{SIZE_MAX, true};
};

// A handle is the owner of an open file; an empty one is the invalid handle.
using TOSFileHandle = std::unique_ptr<TOSFile>;

// 1 when this process cannot write the file (no write permission for the
// effective user, or a read-only file system), 0 when it can; -1 with the
// last error ENOENT when the name cannot be examined.
int32_t FileReadOnlyState(std::string_view name);

// Last-write time in local time as a DOS date-time (date in the high 16
// bits); -1 when there is no such file, it is a folder, or the time lies
// outside the DOS range (1980-2107).
int32_t FileAgeAnsi(std::string_view name);

// True when the name is an existing file that is not a folder.
bool FileExistsAnsi(std::string_view name);
// True only when the resolved name certainly does not exist (the last error
// is then ENOENT): a cheaper look than an open that fails, which makes and
// drops an open file first. False for anything else, errors included.
bool FileMissingAnsi(TResolvedName name);
// FileMissingAnsi of a name already in its native form (ToNativePath).
bool FileMissingNative(const std::string& native);

// How OpenFileAnsi opens an existing file.
struct TOSOpenMode {
  bool ReadOnly = false;   // a descriptor that cannot write, nor take locks
  bool Exclusive = false;  // no other open of the file, here or elsewhere
  // No share lock at all: an open that never stands in the way of an
  // exclusive one (a look at a file that others open exclusively).
  bool Unshared = false;
};

// How CreateFileAnsi makes a file: always read-write and exclusive.
struct TOSCreateMode {
  bool Hidden = false;  // mark it hidden (SetFileHiddenAttribute)
};

// How CreateNewFileAnsi makes a file: always read-write.
struct TOSCreateNewMode {
  bool Exclusive = false;  // no other open of the file, here or elsewhere
  bool Hidden = false;     // mark it hidden (SetFileHiddenAttribute)
};

// Each open and create takes the name either as given (resolved first) or
// resolved already (os_paths.h: TResolvedName, converted only).

// Opens an existing file. An existing file keeps its hidden mark.
TOSFileHandle OpenFileAnsi(std::string_view name, TOSOpenMode mode = {});
TOSFileHandle OpenFileAnsi(TResolvedName name, TOSOpenMode mode = {});

// Creates the file or empties an existing one, read-write and exclusive. The
// share lock is taken before anything is truncated, so a file open elsewhere
// keeps its data and the call fails with EBUSY.
TOSFileHandle CreateFileAnsi(std::string_view name, TOSCreateMode mode = {});
TOSFileHandle CreateFileAnsi(TResolvedName name, TOSCreateMode mode = {});

// Creates a file that must not exist yet (EEXIST otherwise), read-write.
// Two processes racing for one name never both win.
TOSFileHandle CreateNewFileAnsi(std::string_view name, TOSCreateNewMode mode);
TOSFileHandle CreateNewFileAnsi(TResolvedName name, TOSCreateNewMode mode);

// Closes and empties the handle. False with EBADF for an empty handle, or
// with the system's error when the close reports one (the handle is closed
// in every case).
bool CloseFileAnsi(TOSFileHandle& handle) noexcept;

// Deletes a file that no one has open (EBUSY otherwise) and that this
// process can write (EACCES or EROFS otherwise: Windows keeps read-only files).
bool DeleteFileAnsi(std::string_view name);
// Deletes the file of `name` that `file`, open read-write and exclusive
// (no one else has it open), holds: no open, lock or check of its own.
// False, and nothing done, for a handle that is not so.
bool DeleteHeldFileAnsi(const TOSFile* file, TResolvedName name);

// A file kept open while nobody uses it gives up its share lock, so that
// it stands in no one's way, here or in another process, as a closed file
// would; the descriptor stays open. False with the last error when the
// system refuses (EBADF for an empty handle).
bool ReleaseShareLock(TOSFile* handle);
// Takes the share lock back as the open took it (EBUSY while the file is
// open elsewhere in a mode that excludes it), and keeps it once `name` is
// found to name still the file the handle holds: ENOENT, and the lock given
// up again, when it names another file or none (the file was deleted,
// renamed or replaced meanwhile, by anyone), and EACCES when its permissions
// changed (an open looks at them anew). Without its lock the file may
// have been cut by others: the views trust no more of it than the
// size found under the lock.
bool RetakeShareLock(TOSFile* handle, TResolvedName name);
// RetakeShareLock of a name already in its native form (ToNativePath).
bool RetakeShareLockNative(TOSFile* handle, const std::string& native);
// Takes a file that gave up its share lock back into use without the lock
// and without a look at its name, for an owner whose other checks stand
// for both (a table's index file, which its data file's lock and header
// guard). Others may have cut the file meanwhile: the views trust none of
// it until an fstat shows what it holds. False for an empty handle.
bool TakeBackUnshared(TOSFile* handle) noexcept;

// Renames or moves a file that no one has open (EBUSY otherwise). Never
// replaces an existing NewName (EEXIST); a NewName that differs from the
// file's own name only in case changes its spelling. A move to another file
// system copies the file, flushes the copy to disk and deletes the original.
bool RenameFileAnsi(std::string_view oldName, std::string_view newName);

// Moves the position: method 0 from the start, 1 from the current position,
// 2 from the end. Returns the new position, -1 on failure.
int64_t SeekFileAnsi(TOSFile* handle, uint16_t method, int64_t distance);

// The file's length in one system call; the position stays where it was.
// -1 on failure.
int64_t FileSizeAnsi(TOSFile* handle);

// Reads up to `count` bytes at the position; fewer only at the end of the
// file. Returns the bytes read, -1 on failure.
int32_t ReadFileAnsi(TOSFile* handle, void* buffer, int32_t count);

// As ReadFileAnsi from byte `position`, in one call where the system allows
// (no seek); the position of the handle stays where it was.
int32_t ReadFileAtAnsi(TOSFile* handle, int64_t position, void* buffer, int32_t count);

// As ReadFileAtAnsi from byte 0, for a file whose first `count` bytes (at
// most a page) exist for as long as anyone has it open, such as a table
// file's header: they are copied from a shared read-only mapping of the
// first page, which shows every write of any process at once, as a read
// would, without a system call. Until the file holds them, and where the
// system refuses the mapping, they are read. Another opener that cut the
// file shorter than `count` would make the copy fault; this handle's own
// cuts are known and lead back to reads.
int32_t ReadFileHeadAnsi(TOSFile* handle, void* buffer, int32_t count);

// As ReadFileAtAnsi, copied from a shared read-only mapping of the whole
// file (os_file_view.h) where the file lies on a local file system and
// viewed reads are on: the same bytes a read would give, without a system
// call once mapped. Bytes the file is not seen to hold (past its end, or
// past this handle's cuts) are read. For files no other process cuts below
// what this one asks for, such as table files, whose committed blocks stay.
int32_t ReadFileViewedAnsi(TOSFile* handle, int64_t position, void* buffer, int32_t count);

// Writes `count` bytes at the position. Returns the bytes written, -1 on
// failure.
int32_t WriteFileAnsi(TOSFile* handle, const void* buffer, int32_t count);

// As WriteFileAnsi from byte `position`, without a seek: positioned calls
// of at most 64 KB each; the position of the handle stays where it was.
int32_t WriteFileAtAnsi(TOSFile* handle, int64_t position, const void* buffer, int32_t count);

// Ends the file at the current position.
bool TruncateFileAnsi(TOSFile* handle);

// Flushes the file's data to stable storage, with the metadata needed to
// read it back (its length, its blocks): fdatasync. Only the timestamps may
// lag behind a power loss; no commit or recovery depends on them. The name
// a file was created, renamed or deleted under is kept by its folder, with
// either kind of sync: FlushFolderOfAnsi.
bool FlushFileAnsi(TOSFile* handle);
// FlushFileAnsi of every file, side by side where the system can
// (os_data_sync.h), every file whatever the others' result: false, with the
// first failure's error, when any failed.
bool FlushFilesAnsi(std::span<TOSFile* const> handles);
// Starts the write of every changed byte of the file to the disk and
// returns without waiting for it (sync_file_range with
// SYNC_FILE_RANGE_WRITE over the whole file): a head start for the
// FlushFileAnsi to come, which alone makes anything durable. What this
// fails to start, that sync writes (and reports) itself. False with the
// error when the system refused.
bool StartFileWriteBackAnsi(TOSFile* handle);
// Writes the folder that holds the file `name` (which need not exist) to the
// disk, so that the names created, renamed or deleted in it so far survive a
// power loss. Through the seam: an open of the folder with O_DIRECTORY,
// then its fsync.
bool FlushFolderOfAnsi(std::string_view name);

// Exclusive lock of bytes offset .. offset + length - 1, at once or not at
// all; offsets may lie far beyond the end of the file. Fails when any byte is
// locked by another file, another process, or this same file already. A
// read-only handle never takes a write lock (EBADF).
bool LockFileRegion(TOSFile* handle, int64_t offset, int64_t length);
// The same for `length` one-byte ranges at once (TOSFile::LockUnits).
bool LockFileUnits(TOSFile* handle, int64_t offset, int64_t length);

// Releases exactly a range locked through this handle (ENOLCK otherwise).
bool UnlockFileRegion(TOSFile* handle, int64_t offset, int64_t length);
// Releases ranges locked through this handle, in as few kernel calls as the
// held ranges allow (TOSFile::UnlockRanges); returns how many, from the
// first, are released.
size_t UnlockFileRegions(TOSFile* handle, std::span<const TByteRange> ranges);

// Clears `list` and adds the name of every file in the mask's folder that
// matches the mask's name part (os_paths.h: MatchesFileMask), without folder,
// and without extension unless `includeExtensions`. Folders, non-files,
// dot-files, files marked hidden, and names that the engine cannot hold (not
// CP932, or holding "\" or a character Windows keeps out of file names) are
// left out; the order is that of the file system. False with the last error
// when the folder cannot be read.
bool ListFileNames(std::vector<AnsiString>& list, std::string_view mask, bool includeExtensions);

// The hidden mark of files this process created hidden: listings skip them.
// The mark follows the file (not its name) through renames and is dropped
// when the file is deleted through this layer. A file deleted elsewhere
// leaves its mark behind, but where the file system records birth times a
// new file that reuses the inode is told apart and not hidden. False when
// the file cannot be examined.
bool SetFileHiddenAttribute(std::string_view name, bool hidden);
bool IsFileHidden(std::string_view name);

// An unnamed file in the folder of `name` (an engine path of a file there),
// open for reading and writing, private to this user and gone with its last
// descriptor, so a crash leaves nothing behind: O_TMPFILE, or, where the
// file system lacks it, a new name that is unlinked at once. No handle, with
// the last error, when neither can be made.
TOSFileHandle CreateUnnamedFileBesideAnsi(std::string_view name);

// Creates an empty file named folder + prefix + counter + extension for the
// first counter 0, 1, 2, ... 65535 whose name is free, as create-new, so two
// processes never get one name. `folder` ends in "\" (or is empty for the
// current folder). Returns the name, or an empty text with the last error.
AnsiString CreateTempFileAnsi(std::string_view folder, std::string_view prefix,
                              std::string_view extension, bool hidden);

}  // namespace korval
