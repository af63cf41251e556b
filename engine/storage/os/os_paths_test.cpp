#include "engine/storage/os/os_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// CP932 spellings. 表 and ソ end in 0x5C, the byte of "\".
const AnsiString KESSANHYO = "\x8C\x88\x8E\x5A\x95\x5C";  // 決算表
const AnsiString KATAKANA_SO = "\x83\x5C";                // ソ
const AnsiString KATAKANA_A = "\x83\x41";                 // ア (trail byte "A")
const AnsiString WAVE_DASH = "\x81\x60";                  // 〜 / ～

TEST(OsPathsTest, EnginePathsBecomeNativePaths) {
  struct TCase {
    AnsiString Engine;
    std::string Native;
  };
  const TCase cases[] = {
      {"\\home\\u\\" + KESSANHYO + "\\", "/home/u/決算表/"},
      {KATAKANA_SO + "\\" + KATAKANA_SO, "ソ/ソ"},
      {"a/b\\c.dat", "a/b/c.dat"},
      {"relative.dat", "relative.dat"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    std::string native;
    ASSERT_TRUE(ToNativePath(c.Engine, native)) << c.Native;
    EXPECT_EQ(native, c.Native);
    AnsiString back;
    ASSERT_TRUE(FromNativePath(native, back)) << c.Native;
    // "/" inside the engine is always written back as "\".
    AnsiString expected = c.Engine;
    for (size_t i = 0; i < expected.size(); i += rtl::CharSizeAt(expected, i)) {
      if (expected[i] == '/') expected[i] = '\\';
    }
    EXPECT_EQ(back, expected) << c.Native;
  }
}

// One string serves a run of conversions each way: each result replaces
// what the string held, longer or shorter, plain ASCII or not.
TEST(OsPathsTest, ConversionsReplaceWhatTheirOutputHeld) {
  const AnsiString engines[] = {"\\home\\u\\books\\denpyou1.dat", "a\\b",
                                "\\tmp\\" + KESSANHYO + "\\x.dat", "~\x7F", ""};
  std::string native = "left over from an earlier conversion, longer than any";
  AnsiString back = native;
  for (const AnsiString& engine : engines) {
    ASSERT_TRUE(ToNativePath(engine, native)) << engine;
    std::string fresh;
    ASSERT_TRUE(ToNativePath(engine, fresh)) << engine;
    EXPECT_EQ(native, fresh) << engine;
    ASSERT_TRUE(FromNativePath(native, back)) << engine;
    EXPECT_EQ(back, engine);
  }
}

TEST(OsPathsTest, NamesThatCannotCrossAreRefused) {
  std::string native;
  SetLastOSError(0);
  EXPECT_FALSE(ToNativePath(std::string_view("a\0b", 3), native));
  EXPECT_EQ(GetLastOSError(), EILSEQ);

  const std::string refused[] = {
      "/tmp/a\\b",      // a real backslash in a Linux name
      "/tmp/\xC2\xA5",  // ¥ would become the byte 0x5C, a separator
      "/tmp/\xC3\xA4",  // ä: not in CP932
      "/tmp/\xFF",      // not UTF-8
  };
  for (const std::string& name : refused) {
    AnsiString path;
    SetLastOSError(0);
    EXPECT_FALSE(FromNativePath(name, path)) << name;
    EXPECT_EQ(GetLastOSError(), EILSEQ) << name;
  }
  AnsiString path;
  ASSERT_TRUE(FromNativePath("/tmp/\xE3\x80\x9C", path));  // U+301C, held as 0x8160
  EXPECT_EQ(path, "\\tmp\\" + WAVE_DASH);
}

// Engine names whose bytes are no definite characters would reach the disk
// as stand-ins: every unassigned pair as "・", so that two names meet in one
// file. They are refused; the assigned "・" itself and the undefined single
// bytes (which convert to code points of their own) are not.
TEST(OsPathsTest, EngineNamesOfIndefiniteCharactersAreRefused) {
  struct TCase {
    AnsiString Engine;
    bool Converts;
  };
  const TCase cases[] = {
      {"\x85\x40.dat", false},     // unassigned pair
      {"\x85\x41.dat", false},     // another one, same stand-in
      {"\xEB\x40\\a.dat", false},  // unassigned pair in a folder
      {"\x81.dat", false},         // lone lead byte before "."
      {"a\x9F", false},            // lone lead byte at the end
      {"\x81\x45.dat", true},      // ・ itself
      {"\xA0\xFD.dat", true},      // undefined single bytes
      {KESSANHYO + "\\" + KATAKANA_SO, true},
  };
  for (const TCase& c : cases) {
    std::string native;
    SetLastOSError(0);
    EXPECT_EQ(ToNativePath(c.Engine, native), c.Converts) << c.Engine;
    if (!c.Converts) {
      EXPECT_EQ(GetLastOSError(), EILSEQ) << c.Engine;
    }
  }
}

TEST(OsPathsTest, MasksMatchLikeWindowsFileSearch) {
  struct TCase {
    AnsiString Name;
    AnsiString Mask;
    bool Matches;
  };
  const TCase cases[] = {
      {"Kamoku.DAT", "*.dat", true},
      {"kamoku", "*.dat", false},
      {"kamoku.dat.bak", "*.dat", false},
      {"kamoku", "*.*", true},
      {"a.b.c", "*.*", true},
      {"abc", "abc.*", true},
      {"abc.idx", "ABC.*", true},
      {"abcd", "abc.*", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "*", true},
      {"", "*", true},
      {"abc", "", false},
      {KESSANHYO + ".dat", KESSANHYO.substr(0, 2) + "*.DAT", true},
      {KESSANHYO, "???", true},  // three double-byte characters
      {KESSANHYO, "??????", false},
      {KATAKANA_SO + "x", "?x", true},
      {KATAKANA_A, "*A*", false},  // the trail byte of ア is no letter A
      {KATAKANA_A, "*a*", false},
      {"x" + KATAKANA_A, KATAKANA_A.substr(0, 1) + "*", false},
      {"MiXeD", "mixed", true},
      {KATAKANA_SO, KATAKANA_SO, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Matches) << c.Name << " / " << c.Mask;
  }
}

TEST(OsPathsTest, NamesResolveToTheirSpellingOnDisk) {
  TTestFolder folder;
  folder.WriteNative("Kamoku.dat");
  folder.MakeFolder("Sub");
  folder.WriteNative("Sub/x.dat");
  folder.MakeFolder("決算表");
  folder.WriteNative("決算表/a.dat");
  folder.WriteNative("〜.txt");  // U+301C on disk; the engine spells it 0x8160
  folder.WriteNative("dup.dat");
  folder.WriteNative("DUP.dat");
  // Links to nothing: a stat does not find them, a look in the folder does.
  ASSERT_EQ(symlink("nowhere", folder.Native("gone.dat").c_str()), 0);
  folder.WriteNative("GONE.dat");
  ASSERT_EQ(symlink("nowhere", folder.Native("lone.dat").c_str()), 0);

  struct TCase {
    AnsiString Asked;
    std::string Found;  // UTF-8 name inside the folder
  };
  const TCase cases[] = {
      {"KAMOKU.DAT", "Kamoku.dat"},
      {"kamoku.dat", "Kamoku.dat"},
      {"sub\\X.DAT", "Sub/x.dat"},
      {"SUB\\new.dat", "Sub/new.dat"},  // a new name keeps the spelling given
      {"missing\\new.dat", "missing/new.dat"},
      {KESSANHYO + "\\A.DAT", "決算表/a.dat"},
      {WAVE_DASH + ".TXT", "〜.txt"},
      {"dup.dat", "dup.dat"},  // the exact name wins over its variants
      {"DUP.dat", "DUP.dat"},
      {"gone.dat", "gone.dat"},  // there as spelled, beside a variant
      {"LONE.DAT", "lone.dat"},
      {"kamoku.dat\\x.dat", "Kamoku.dat/x.dat"},  // under a file, not a folder
      {"sub\\.\\..\\kamoku.dat", "Sub/./../Kamoku.dat"},
  };
  for (const TCase& c : cases) {
    std::string native;
    ASSERT_TRUE(ResolveNativePath(folder.Engine() + c.Asked, native)) << c.Found;
    EXPECT_EQ(native, folder.Native(c.Found));
    AnsiString resolved;
    ASSERT_TRUE(ResolveFileName(folder.Engine() + c.Asked, resolved)) << c.Found;
    EXPECT_EQ(resolved, folder.Engine(c.Found));
  }

  std::string native;
  SetLastOSError(0);
  EXPECT_FALSE(ResolveNativePath(folder.Engine() + "Dup.dat", native));
  EXPECT_EQ(GetLastOSError(), ENOTUNIQ);
  folder.MakeFolder("Twin");
  folder.MakeFolder("TWIN");
  SetLastOSError(0);
  EXPECT_FALSE(ResolveNativePath(folder.Engine() + "twin\\a.dat", native));
  EXPECT_EQ(GetLastOSError(), ENOTUNIQ);
}

// Waits until the folder's last change lies before a reading of the
// coarse clock, so that a look at it may keep its listing.
void WaitUntilSettled(const std::string& folder) {
  for (int tries = 0; tries < 300; ++tries) {
    struct stat st;
    timespec clock{};
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    if (stat(folder.c_str(), &st) == 0 && st.st_ctim.tv_nsec != 0 &&
        (st.st_ctim.tv_sec < clock.tv_sec ||
         (st.st_ctim.tv_sec == clock.tv_sec && st.st_ctim.tv_nsec < clock.tv_nsec)))
      return;
    usleep(5000);
  }
}

// A listing kept for a folder that nothing changes serves later looks
// without reading the folder again, and never hides a change: each step
// changes the folder at once after a look, and the next look sees it.
TEST(OsPathsTest, KeptListingsNeverHideAChange) {
  TTestFolder folder;
  folder.WriteNative("Kamoku.dat");
  WaitUntilSettled(folder.Native());
  struct statfs fs;
  const bool ext4 = statfs(folder.Native().c_str(), &fs) == 0 && fs.f_type == 0xEF53;
  std::string native;
  {
    testing::TCallCounter<&TOSCalls::OpenDir> listings;
    for (int look = 0; look < 3; ++look) {
      ASSERT_TRUE(ResolveNativePath(folder.Engine("kamoku.dat.~swp"), native));
      EXPECT_EQ(native, folder.Native("kamoku.dat.~swp"));
    }
    // Read once, then kept (on a file system that stamps changes locally).
    if (ext4) {
      EXPECT_EQ(listings.Count(), 1);
    }
  }

  struct TStep {
    const char* Action;
    std::string Native;   // the name made, or renamed or deleted
    std::string Renamed;  // the new name of a rename
    std::string Found;    // what "kamoku.dat.~swp" resolves to afterwards
  };
  const TStep steps[] = {
      {"make", "KAMOKU.DAT.~SWP", "", "KAMOKU.DAT.~SWP"},
      {"rename", "KAMOKU.DAT.~SWP", "Kamoku.dat.~SWP", "Kamoku.dat.~SWP"},
      {"make", "kamoku.DAT.~swp", "", ""},  // two variants: ambiguous
      {"delete", "Kamoku.dat.~SWP", "", "kamoku.DAT.~swp"},
      {"delete", "kamoku.DAT.~swp", "", "kamoku.dat.~swp"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.Action) + " " + step.Native);
    // The look before the change keeps the listing; the change follows at
    // once, inside the same tick of the clock.
    ResolveNativePath(folder.Engine("kamoku.dat.~swp"), native);
    const std::string action = step.Action;
    if (action == "make") folder.WriteNative(step.Native);
    if (action == "rename") {
      ASSERT_EQ(rename(folder.Native(step.Native).c_str(), folder.Native(step.Renamed).c_str()), 0);
    }
    if (action == "delete") {
      ASSERT_EQ(unlink(folder.Native(step.Native).c_str()), 0);
    }
    SetLastOSError(0);
    const bool resolved = ResolveNativePath(folder.Engine("kamoku.dat.~swp"), native);
    if (step.Found.empty()) {
      EXPECT_FALSE(resolved);
      EXPECT_EQ(GetLastOSError(), ENOTUNIQ);
    } else {
      ASSERT_TRUE(resolved);
      EXPECT_EQ(native, folder.Native(step.Found));
    }
    WaitUntilSettled(folder.Native());
  }
}

// Restores an environment variable when the test ends.
class TEnvironmentGuard {
public:
  explicit TEnvironmentGuard(const char* name) : FName(name) {
    if (const char* value = std::getenv(name)) FValue = value;
  }
  ~TEnvironmentGuard() {
    if (FValue) {
      setenv(FName, FValue->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }

private:
  const char* FName;
  std::optional<std::string> FValue;
};

mode_t ModeOf(const std::string& native) {
  struct stat st {};
  stat(native.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(OsPathsTest, TemporaryFolderIsPrivateAndCreatedOnDemand) {
  TEnvironmentGuard cacheGuard("XDG_CACHE_HOME");
  TEnvironmentGuard homeGuard("HOME");
  TTestFolder folder;
  folder.MakeFolder("cache");
  folder.MakeFolder("決算表");

  setenv("XDG_CACHE_HOME", folder.Native("cache/").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), folder.Engine("cache/mitsubachi/tmp/"));
  EXPECT_EQ(ModeOf(folder.Native("cache/mitsubachi/tmp")), 0700u);

  // An existing folder opened to others is closed again.
  chmod(folder.Native("cache/mitsubachi/tmp").c_str(), 0755);
  EXPECT_EQ(GetTempDirectory(), folder.Engine("cache/mitsubachi/tmp/"));
  EXPECT_EQ(ModeOf(folder.Native("cache/mitsubachi/tmp")), 0700u);

  // Without an absolute XDG_CACHE_HOME the cache lies in the home folder.
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  setenv("HOME", folder.Native("決算表").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), folder.Engine("決算表/.cache/mitsubachi/tmp/"));
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(GetTempDirectory(), folder.Engine("決算表/.cache/mitsubachi/tmp/"));

  // A file where the folder should be is an error, not a silent success.
  folder.MakeFolder("blocked/mitsubachi");
  folder.WriteNative("blocked/mitsubachi/tmp", "x");
  setenv("XDG_CACHE_HOME", folder.Native("blocked").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), "");
}

TEST(OsPathsTest, CurrentFolderComesBackAsAnEnginePath) {
  TTestFolder folder;
  folder.MakeFolder("決算表");
  const std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(folder.Native("決算表").c_str()), 0);
  const AnsiString current = GetCurrentDirectoryText();
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_EQ(current, folder.Engine("決算表"));
  EXPECT_EQ(current.substr(current.size() - 3), KESSANHYO.substr(3));
}

}  // namespace
}  // namespace korval
