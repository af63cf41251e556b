/*
 * Fills the call table with the system's own functions and hands it out by reference. The table is
 * built once, at the first OSCalls(), and every caller shares it. An entry assigned through that
 * reference therefore takes effect for all later calls.
 */
#include "engine/storage/os/os_calls.h"

#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "engine/storage/os/os_data_sync.h"

namespace korval {

namespace {

TOSCalls RealCalls() noexcept {
  // Zeroed first: an entry not assigned below stays null.
  TOSCalls calls{};
  // open is variadic, so its address does not fit this pointer type.
  calls.Open = [](const char* path, int flags, mode_t mode) { return open(path, flags, mode); };
  calls.Close = &close;
  calls.Read = &read;
  calls.PRead = &pread;
  calls.Write = &write;
  calls.PWrite = &pwrite;
  calls.LSeek = &lseek;
  calls.FTruncate = &ftruncate;
  calls.FSync = &fsync;
  calls.FDataSync = &fdatasync;
  // Calls back into this table's FDataSync, but only for syncs made on the calling thread: of 3
  // files, the kernel may take 2 past that entry.
  calls.FDataSyncAll = &DataSyncSideBySide;
  calls.SyncFileRange = [](int fd, off_t offset, off_t count, unsigned int flags) {
    return sync_file_range(fd, offset, count, flags);
  };
  calls.Stat = [](const char* path, struct stat* st) { return stat(path, st); };
  calls.LStat = [](const char* path, struct stat* st) { return lstat(path, st); };
  calls.FStat = [](int fd, struct stat* st) { return fstat(fd, st); };
  calls.FStatAt = &fstatat;
  calls.StatX = &statx;
  calls.Access = [](const char* path, int mode) {
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS);
  };
  calls.Flock = &flock;
  calls.OFDLock = [](int fd, struct flock* request) { return fcntl(fd, F_OFD_SETLK, request); };
  calls.Unlink = &unlink;
  calls.RenameNoReplace = [](const char* from, const char* to) {
    // Fails with EEXIST when the target exists.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  };
  calls.Link = &link;
  calls.FUTimens = &futimens;
  calls.OpenDir = &opendir;
  calls.StatFs = &statfs;
  calls.FStatFs = &fstatfs;
  calls.MkDir = &mkdir;
  calls.ChMod = &chmod;
  calls.MMap = &mmap;
  calls.MUnmap = &munmap;
  calls.MAdvise = &madvise;
  return calls;
}

}  // namespace

TOSCalls& OSCalls() noexcept {
  static TOSCalls calls = RealCalls();
  return calls;
}

}  // namespace korval
