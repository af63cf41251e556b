#pragma once
// The system calls of the operating-system layer, made through one table of
// function pointers. The layer calls the system only through this table, so a
// test can wrap an entry: count the calls an operation makes, or make one
// fail at the step it wants (a short write, a full disk, a failed flush, a
// refused lock).
//
// The table is process-wide and unguarded: a test changes entries only while
// no other thread uses the layer, and puts the saved table back afterwards
// (testing/os_calls_override.h does both). Each entry behaves as the system
// call it names: the result, and errno on failure.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <ctime>

namespace korval {

struct TOSCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  int (*Close)(int fd);
  ssize_t (*Read)(int fd, void* buffer, size_t count);
  // pread: at an offset, the descriptor's position untouched.
  ssize_t (*PRead)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*Write)(int fd, const void* buffer, size_t count);
  // pwrite: at an offset, the descriptor's position untouched.
  ssize_t (*PWrite)(int fd, const void* buffer, size_t count, off_t offset);
  off_t (*LSeek)(int fd, off_t offset, int whence);
  int (*FTruncate)(int fd, off_t length);
  int (*FSync)(int fd);
  // fdatasync: the data and what reading it back needs (the length), not
  // the timestamps.
  int (*FDataSync)(int fd);
  // fdatasync of several files, side by side where the system can
  // (os_data_sync.h): errors[i] is 0 or the errno of fds[i]'s sync; 0 when
  // every sync succeeded, else -1.
  int (*FDataSyncAll)(const int* fds, int* errors, size_t count);
  // sync_file_range: starts (or waits for) the write of a file's changed
  // pages in [offset, offset + count) to the disk; count 0 runs to the end.
  int (*SyncFileRange)(int fd, off_t offset, off_t count, unsigned int flags);
  int (*Stat)(const char* path, struct stat* st);
  int (*LStat)(const char* path, struct stat* st);
  int (*FStat)(int fd, struct stat* st);
  int (*FStatAt)(int dirFd, const char* name, struct stat* st, int flags);
  // statx: what struct stat lacks, such as the birth time.
  int (*StatX)(int dirFd, const char* name, int flags, unsigned int mask, struct statx* st);
  // faccessat with the effective user and group (AT_EACCESS).
  int (*Access)(const char* path, int mode);
  int (*Flock)(int fd, int operation);
  // fcntl F_OFD_SETLK: an open-file-description lock or unlock, never waiting.
  int (*OFDLock)(int fd, struct flock* request);
  int (*Unlink)(const char* path);
  // renameat2 with RENAME_NOREPLACE.
  int (*RenameNoReplace)(const char* from, const char* to);
  int (*Link)(const char* from, const char* to);
  int (*FUTimens)(int fd, const timespec times[2]);
  DIR* (*OpenDir)(const char* path);
  int (*StatFs)(const char* path, struct statfs* st);
  int (*FStatFs)(int fd, struct statfs* st);
  int (*MkDir)(const char* path, mode_t mode);
  int (*ChMod)(const char* path, mode_t mode);
  void* (*MMap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*MUnmap)(void* address, size_t length);
  int (*MAdvise)(void* address, size_t length, int advice);
};

// The table in use; it starts with the real calls.
TOSCalls& OSCalls() noexcept;

}  // namespace korval
