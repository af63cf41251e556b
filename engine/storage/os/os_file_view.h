#pragma once
// A shared read-only mapping of an open file (mmap PROT_READ, MAP_SHARED)
// that reads are copied from instead of read with a system call. On Linux a
// shared mapping and read/write calls use the same page cache, so a copy
// shows every write of any process at once, exactly as a read made at the
// same moment would.
//
// A copy only ever touches bytes the file was seen to hold: the view keeps
// the length an fstat found (lowered by this process's own cuts, Cut), and
// bytes past it are looked up again (an fstat, and a larger mapping when the
// file grew past the mapped room) or left to a read. A page of the mapping
// wholly past the file's end would fault (SIGBUS) where a read returns short,
// so a view must not serve a file that another process may cut below bytes
// this one still asks for.
//
// Every member takes the view's own section: one view serves all openers of
// its file.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace korval {

class TOSFileView {
public:
  // A view of at most `limit` bytes from the file's start; with `localOnly`
  // only of a file on a local file system, whose pages no other machine
  // writes behind the page cache's back (checked at the first mapping).
  TOSFileView(size_t limit, bool localOnly) noexcept : FLimit(limit), FLocalOnly(localOnly) {}
  TOSFileView(const TOSFileView&) = delete;
  TOSFileView& operator=(const TOSFileView&) = delete;
  ~TOSFileView() { Drop(); }

  // Copies `count` bytes from byte `position` of the file open as `fd` when
  // the file holds all of them, mapping or remapping as needed; False when
  // it does not, when they lie past the limit, or when the system refuses
  // the mapping (which is then never asked for again): the caller reads.
  bool Copy(int fd, int64_t position, void* buffer, size_t count) noexcept;
  // This process cut the file to `length`: nothing past it is served until
  // the file is seen to hold it again.
  void Cut(int64_t length) noexcept;
  // Drops the mapping (before the descriptor closes).
  void Unmap() noexcept;

private:
  // Makes the mapping cover `end` bytes of a file of `fileBytes`; False
  // when the system refuses. The caller holds FSection, as for Drop.
  bool Cover(int fd, size_t end, size_t fileBytes) noexcept;
  void Drop() noexcept;

  std::mutex FSection;
  const size_t FLimit;
  const bool FLocalOnly;
  const uint8_t* FView = nullptr;
  size_t FViewBytes = 0;  // the mapping's length, whole pages
  size_t FLength = 0;     // bytes of it the file is known to hold
  bool FRefused = false;
};

// The system's page size in bytes.
size_t SystemPageSize() noexcept;

// True when the file open as `fd` lies on a file system whose pages only
// this machine writes: not a network or cluster file system, nor a
// user-space (FUSE) one.
bool OnLocalFileSystem(int fd) noexcept;

// Whether table files are read through views (os_files.h:
// ReadFileViewedAnsi); on by default. Off, every such read is a read call,
// as tests that compare the two ways ask.
void SetViewedReads(bool enabled) noexcept;
bool ViewedReads() noexcept;

}  // namespace korval
