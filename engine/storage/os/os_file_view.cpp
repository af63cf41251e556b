#include "engine/storage/os/os_file_view.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "engine/storage/os/os_calls.h"

namespace korval {

namespace {

// Room a new mapping leaves past the file's end (whole pages), so that a
// file that grows is not mapped anew at every look: a quarter of the file,
// at least 1 MiB. Pages past the end are never touched before an fstat
// shows the file holds them.
size_t MappedRoom(size_t fileBytes, size_t end, size_t limit) noexcept {
  const size_t page = SystemPageSize();
  const size_t most = std::numeric_limits<size_t>::max() / 2;
  size_t room = std::min(std::max(fileBytes, end), most);
  room += std::max(room / 4, size_t{1} << 20);
  room = (room + page - 1) / page * page;
  return room > limit ? (limit + page - 1) / page * page : room;
}

std::atomic<bool>& ViewedReadsFlag() noexcept {
  static std::atomic<bool> enabled{true};
  return enabled;
}

}  // namespace

size_t SystemPageSize() noexcept {
  static const size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
  }();
  return size;
}

bool TOSFileView::Copy(int fd, int64_t position, void* buffer, size_t count) noexcept {
  if (position < 0 || count == 0) return false;
  const auto start = static_cast<uint64_t>(position);
  if (start > FLimit || count > FLimit - start) return false;
  const auto end = static_cast<size_t>(start + count);
  std::lock_guard guard(FSection);
  if (end > FLength) {
    if (FRefused || fd < 0) return false;
    // Only bytes the file holds are copied: a page wholly past its end
    // would fault. Until it holds them they are read.
    struct stat st {};
    if (OSCalls().FStat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < end)
      return false;
    if (!Cover(fd, end, static_cast<size_t>(st.st_size))) return false;
  }
  std::memcpy(buffer, FView + start, count);
  return true;
}

bool TOSFileView::Cover(int fd, size_t end, size_t fileBytes) noexcept {
  if (FView == nullptr && FLocalOnly && !OnLocalFileSystem(fd)) {
    FRefused = true;
    return false;
  }
  if (end > FViewBytes) {
    const size_t room = MappedRoom(fileBytes, end, FLimit);
    void* view = OSCalls().MMap(nullptr, room, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      FRefused = true;
      return false;
    }
    Drop();
    FView = static_cast<const uint8_t*>(view);
    FViewBytes = room;
  }
  FLength = std::min(fileBytes, FViewBytes);
  return true;
}

void TOSFileView::Cut(int64_t length) noexcept {
  std::lock_guard guard(FSection);
  FLength = std::min(FLength, static_cast<size_t>(std::max<int64_t>(length, 0)));
}

void TOSFileView::Unmap() noexcept {
  std::lock_guard guard(FSection);
  Drop();
}

void TOSFileView::Drop() noexcept {
  if (FView != nullptr) OSCalls().MUnmap(const_cast<uint8_t*>(FView), FViewBytes);
  FView = nullptr;
  FViewBytes = 0;
  FLength = 0;
}

bool OnLocalFileSystem(int fd) noexcept {
  struct statfs fs {};
  if (OSCalls().FStatFs(fd, &fs) != 0) return false;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case 0x01161970u:  // GFS2
    case 0x0BD00BD0u:  // Lustre
      return false;
    default:
      return true;
  }
}

void SetViewedReads(bool enabled) noexcept { ViewedReadsFlag() = enabled; }

bool ViewedReads() noexcept { return ViewedReadsFlag(); }

}  // namespace korval
