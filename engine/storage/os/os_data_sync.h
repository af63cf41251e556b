#pragma once
// Data syncs of several files at once.
//
// A forced commit makes each file it wrote durable before it ends its
// journal. Those syncs do not depend on one another, and each mostly waits
// for the disk, so they run side by side: the kernel's asynchronous data-sync
// requests (IOCB_CMD_FDSYNC, the work of fdatasync done by the kernel's own
// workers) for all but one file, the last synced by the calling thread, which
// then collects the others. The commit waits about as long as its slowest
// file instead of the sum of them all.
//
// Where the kernel refuses asynchronous requests (no context for the thread,
// a file system without the request, a child process that inherited its
// parent's context), the files are synced one after the other as before.
//
// Both entries put 0 or the errno of fds[i]'s sync in errors[i], and return
// 0 when every sync succeeded, else -1. Every file is synced, whatever the
// others' result.

#include <cstddef>

namespace korval {

// The real calls, side by side where the kernel allows. The syncs the
// calling thread makes itself go through OSCalls().FDataSync.
int DataSyncSideBySide(const int* fds, int* errors, size_t count);

// Through OSCalls().FDataSync, one file after the other: what a test that
// counts or fails syncs puts in place of the real calls.
int DataSyncInTurn(const int* fds, int* errors, size_t count);

}  // namespace korval
