#include "engine/storage/os/os_paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_last_error.h"
#include "platform/rtl/ascii.h"

namespace korval {

namespace {

bool Fail(int error) {
  SetLastOSError(error);
  return false;
}

// CP932 text as one number per character: single bytes with ASCII letters
// upper-cased, double-byte characters as lead << 8 | trail (never folded).
void DecodeFolded(std::string_view text, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const size_t size = rtl::CharSizeAt(text, i);
    const auto lead = static_cast<uint8_t>(text[i]);
    if (size == 2) {
      out.push_back(static_cast<char16_t>(lead << 8 | static_cast<uint8_t>(text[i + 1])));
    } else {
      out.push_back(static_cast<char16_t>(rtl::AsciiUpper(lead)));
    }
    i += size;
  }
}

// "*" and "?" matching with one remembered star: on a mismatch the last star
// takes one more character. Linear in practice, quadratic at worst.
bool MatchDecoded(std::u16string_view name, std::u16string_view mask) noexcept {
  size_t n = 0;
  size_t m = 0;
  size_t starMask = std::u16string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starMask != std::u16string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

// True when every character of the CP932 text is one the code page assigns
// (or one of the undefined single bytes, which decode to code points of their
// own). A lone lead byte decodes to a stand-in, and every unassigned pair to
// the same "・" (U+30FB) that 0x81 0x45 is: on disk such names would be
// another character's name, or one name for many.
bool NamesDefiniteCharacters(std::string_view text) {
  constexpr std::string_view MIDDLE_DOT = "\xE3\x83\xBB";  // U+30FB in UTF-8
  for (size_t i = 0; i < text.size();) {
    const size_t size = rtl::CharSizeAt(text, i);
    if (size == 1 && rtl::IsLeadByte(static_cast<uint8_t>(text[i]))) return false;
    if (size == 2 && text.substr(i, 2) != "\x81\x45" &&
        rtl::Cp932ToUtf8(text.substr(i, 2)) == MIDDLE_DOT) {
      return false;
    }
    i += size;
  }
  return true;
}

struct TDirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

// The names of a folder: native, and in CP932 (names that CP932 cannot
// hold are left out, as no engine name finds them).
struct TFolderName {
  std::string Native;
  AnsiString Text;
};
using TFolderNames = std::vector<TFolderName>;

// What tells that a folder's names are the same as when it was listed: no
// name comes, goes or is renamed without a new modification and change time
// of the folder.
struct TFolderStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  static TFolderStamp Of(const struct stat& st) noexcept {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const TFolderStamp& other) const noexcept {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
           Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
  }
};

bool Before(const timespec& left, const timespec& right) noexcept {
  return left.tv_sec < right.tv_sec ||
         (left.tv_sec == right.tv_sec && left.tv_nsec < right.tv_nsec);
}

// A file system whose times this machine's clock stamps, to the nanosecond:
// a change made after a reading of the clock is stamped with that reading
// or a later one.
bool StampsLocally(const std::string& folder) {
  struct statfs fs;
  if (OSCalls().StatFs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

// Listings of folders kept while the folder is unchanged: a name missing as
// spelled is looked for through its folder, and a database folder that
// nothing changes is then listed once and only looked at (one stat) for
// each further name. A listing is kept only when no change can slip past
// its stamp: the folder's last change was stamped before the clock reading
// taken ahead of the look at it, so every later change gets a later stamp
// (a stamp without nanoseconds counts as whole seconds, two of them), and
// only on a local file system.
class TFolderListings {
public:
  // The names of `folder`, from a kept listing when the folder has not
  // changed since; null when the folder cannot be read.
  std::shared_ptr<const TFolderNames> Names(const std::string& folder) {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    const char* path = folder.empty() ? "." : folder.c_str();
    struct stat st;
    const bool stamped = OSCalls().Stat(path, &st) == 0;
    const TFolderStamp stamp = stamped ? TFolderStamp::Of(st) : TFolderStamp{};
    if (stamped) {
      std::lock_guard guard(FSection);
      const auto kept = FKept.find(folder);
      if (kept != FKept.end() && kept->second.Stamp == stamp) return kept->second.Names;
    }
    auto names = std::make_shared<TFolderNames>();
    {
      TDirPtr dir(OSCalls().OpenDir(path));
      if (!dir) return nullptr;
      AnsiString text;
      errno = 0;
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && rtl::TryUtf8ToCp932(name, text))
          names->push_back({std::string(name), text});
        errno = 0;
      }
      // A listing cut short by a failure serves this look only.
      if (errno != 0) return names;
    }
    if (stamped && Settled(stamp, clock) && names->size() <= MaxNames && StampsLocally(path)) {
      std::lock_guard guard(FSection);
      if (FKept.size() >= MaxFolders) FKept.clear();
      FKept[folder] = {stamp, names};
    }
    return names;
  }

private:
  static constexpr size_t MaxFolders = 32;
  static constexpr size_t MaxNames = 16384;

  static bool Settled(const TFolderStamp& stamp, const timespec& clock) noexcept {
    for (const timespec& time : {stamp.Modified, stamp.Changed}) {
      const timespec latest = time.tv_nsec == 0 ? timespec{time.tv_sec + 2, 0} : time;
      if (!Before(latest, clock)) return false;
    }
    return true;
  }

  struct TKept {
    TFolderStamp Stamp;
    std::shared_ptr<const TFolderNames> Names;
  };
  std::mutex FSection;
  std::unordered_map<std::string, TKept> FKept;
};

TFolderListings& FolderListings() {
  static TFolderListings listings;
  return listings;
}

// What a look through a folder found of one name.
struct TFolderMatches {
  bool Listed = false;  // the folder could be read
  bool Exact = false;   // the name itself is there, spelled as asked
  int Count = 0;        // names equal to it without regard to ASCII case, up to 2
  std::string First;    // the first of them
};

// Looks in `folder` for names equal to `component` without regard to ASCII
// case; `wantExact` asks whether the name itself is there too.
TFolderMatches FindCaseVariants(const std::string& folder, std::string_view component,
                                bool wantExact = false) {
  TFolderMatches found;
  AnsiString wanted;
  if (!rtl::TryUtf8ToCp932(component, wanted)) return found;
  const std::shared_ptr<const TFolderNames> names = FolderListings().Names(folder);
  if (!names) return found;
  found.Listed = true;
  for (const TFolderName& name : *names) {
    if (!rtl::SameTextMbcs(name.Text, wanted)) continue;
    found.Exact = found.Exact || name.Native == component;
    if (++found.Count == 1) found.First = name.Native;
    if (found.Count >= 2 && (!wantExact || found.Exact)) break;
  }
  found.Count = std::min(found.Count, 2);
  return found;
}

// The usual case of a name not found: its folder exists as spelled, and
// only the last component needs looking for, as the walk below would find
// it: one look through the folder, which also tells whether the folder is
// there and whether the name is after all (a link to nothing, or a file
// made since the stat), instead of a stat of each. False when the walk must
// decide (the folder cannot be read as spelled).
bool ResolveLastComponent(std::string& native, bool& resolved) {
  const size_t slash = native.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view last = std::string_view(native).substr(start);
  if (last.empty() || last == "." || last == "..") return false;
  const std::string folder = native.substr(0, start);
  const TFolderMatches found = FindCaseVariants(folder, last, true);
  if (!found.Listed) return false;
  resolved = true;
  if (found.Exact) return true;
  if (found.Count > 1) {
    resolved = Fail(ENOTUNIQ);
  } else if (found.Count == 1) {
    native = folder + found.First;
  }
  return true;
}

// Rebuilds `native` component by component with the spelling found on disk.
bool ResolveComponents(std::string& native) {
  bool resolved = false;
  if (ResolveLastComponent(native, resolved)) return resolved;
  std::string out;
  out.reserve(native.size());
  size_t pos = 0;
  while (pos < native.size() && native[pos] == '/') out.push_back(native[pos++]);
  bool prefixExists = true;
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    const std::string_view component(native.data() + pos, end - pos);
    const size_t base = out.size();
    out.append(component);
    if (prefixExists && !component.empty() && component != "." && component != "..") {
      struct stat st;
      if (OSCalls().LStat(out.c_str(), &st) != 0) {
        if (errno != ENOENT) {
          prefixExists = false;
        } else {
          out.resize(base);
          const TFolderMatches found = FindCaseVariants(out, component);
          if (found.Count > 1) return Fail(ENOTUNIQ);
          if (found.Count == 1) {
            out.append(found.First);
          } else {
            out.append(component);
            prefixExists = false;
          }
        }
      }
    }
    if (end < native.size()) out.push_back('/');
    pos = end + 1;
  }
  native.swap(out);
  return true;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return std::string();
}

// mkdir -p with mode 0700 for every folder it creates.
bool MakeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && folder[pos] != '/') continue;
    const std::string prefix = folder.substr(0, pos);
    if (OSCalls().MkDir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
  }
  return true;
}

// Whether every byte is ASCII and none is NUL: such a path is the same text
// in CP932 and in UTF-8, every byte its own character.
bool PlainAscii(std::string_view text) noexcept {
  bool plain = true;
  for (const char c : text) plain &= static_cast<uint8_t>(c) - 1u < 0x7Fu;
  return plain;
}

// `to` is `text` with each `from` byte replaced by `by`.
void AssignReplacing(std::string_view text, char from, char by, std::string& to) {
  to.assign(text);
  for (char& c : to) {
    if (c == from) c = by;
  }
}

}  // namespace

bool ToNativePath(std::string_view path, std::string& native) {
  // The usual path, all ASCII, needs no conversion: its separators only.
  if (PlainAscii(path)) {
    AssignReplacing(path, '\\', '/', native);
    return true;
  }
  if (path.find('\0') != std::string_view::npos || !NamesDefiniteCharacters(path)) {
    return Fail(EILSEQ);
  }
  // UTF-8 never uses an ASCII byte inside a multi-byte character, so after
  // the conversion every 0x5C byte is a real "\" and trail bytes are safe.
  native = rtl::Cp932ToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return true;
}

bool FromNativePath(std::string_view native, AnsiString& path) {
  if (native.find('\\') != std::string_view::npos) return Fail(EILSEQ);
  if (PlainAscii(native)) {
    AssignReplacing(native, '/', '\\', path);
    return true;
  }
  if (!rtl::TryUtf8ToCp932(native, path)) return Fail(EILSEQ);
  for (size_t i = 0; i < path.size(); i += rtl::CharSizeAt(path, i)) {
    // A yen sign is written as 0x5C: inside the engine it would separate.
    if (path[i] == '\\') return Fail(EILSEQ);
    if (path[i] == '/') path[i] = '\\';
  }
  return true;
}

namespace {

TPathKind KindOf(const struct stat& st) noexcept {
  return S_ISDIR(st.st_mode) ? TPathKind::Folder : TPathKind::File;
}

// Resolves `path` into `native`; `kind` tells what a stat of the result
// found. A name that exists as spelled is settled by that one stat.
bool ResolveNative(std::string_view path, std::string& native, TPathKind& kind) {
  kind = TPathKind::Missing;
  if (!ToNativePath(path, native)) return false;
  if (native.empty()) return true;
  struct stat st;
  if (OSCalls().Stat(native.c_str(), &st) == 0) {
    kind = KindOf(st);
    return true;
  }
  // A folder that cannot be searched, say, is left to the call that uses
  // the name: it reports the real failure.
  if (errno != ENOENT && errno != ENOTDIR) return true;
  const std::string spelled = native;
  if (!ResolveComponents(native)) return false;
  // Spelled as on disk already, the name is missing as the first stat found.
  if (native != spelled && OSCalls().Stat(native.c_str(), &st) == 0) kind = KindOf(st);
  return true;
}

}  // namespace

bool ResolveNativePath(std::string_view path, std::string& native) {
  TPathKind kind;
  return ResolveNative(path, native, kind);
}

bool ResolveFileName(std::string_view path, AnsiString& resolved) {
  std::string native;
  return ResolveNativePath(path, native) && FromNativePath(native, resolved);
}

bool ResolvePath(std::string_view path, TResolvedPath& resolved) {
  std::string native;
  return ResolveNative(path, native, resolved.Kind) && FromNativePath(native, resolved.Name);
}

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  std::u16string decodedName;
  std::u16string decodedMask;
  DecodeFolded(name, decodedName);
  DecodeFolded(mask, decodedMask);
  if (MatchDecoded(decodedName, decodedMask)) return true;
  // "name.*" also finds "name": Windows searches treat a missing extension
  // as an empty one.
  const size_t size = decodedMask.size();
  if (size >= 2 && decodedMask[size - 2] == u'.' && decodedMask[size - 1] == u'*' &&
      decodedName.find(u'.') == std::u16string::npos) {
    return MatchDecoded(decodedName, std::u16string_view(decodedMask).substr(0, size - 2));
  }
  return false;
}

AnsiString GetCurrentDirectoryText() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) {
    SetLastOSError(errno);
    return AnsiString();
  }
  AnsiString result;
  if (!FromNativePath(cwd.get(), result)) return AnsiString();
  return result;
}

AnsiString GetTempDirectory() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    base = HomeFolder();
    if (base.empty()) {
      SetLastOSError(ENOENT);
      return AnsiString();
    }
    if (base.back() != '/') base.push_back('/');
    base += ".cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = (base == "/" ? std::string() : base) + "/mitsubachi/tmp";
  if (!MakeFolders(folder)) return AnsiString();
  // The folder holds the session's private tables: it must be ours and
  // closed to everyone else, also when it was there before.
  struct stat st;
  if (OSCalls().LStat(folder.c_str(), &st) != 0) {
    SetLastOSError(errno);
    return AnsiString();
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    SetLastOSError(EACCES);
    return AnsiString();
  }
  if ((st.st_mode & 07777) != 0700 && OSCalls().ChMod(folder.c_str(), 0700) != 0) {
    SetLastOSError(errno);
    return AnsiString();
  }
  AnsiString result;
  if (!FromNativePath(folder + "/", result)) return AnsiString();
  return result;
}

}  // namespace korval
