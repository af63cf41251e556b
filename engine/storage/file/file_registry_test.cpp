// The file registry: shared file objects, exclusive conflicts, keys by the
// spelling on disk, memory files, renames, deletes and temporary names.

#include "engine/storage/file/file_registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/memory_file.h"
#include "engine/storage/file/physical_file.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/testing/engine_context_scope.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TTestFolder;

// Three bools in a row are easy to swap at a call: the order is memory, exclusive, read-only.
// Temporary, Hidden and StartInMemory keep their default of false.
TFileOpenResult Open(TFileRegistry& registry, std::string_view name, bool isMemory, bool exclusive,
                     bool readOnly = false) {
  return registry.OpenFile(name,
                           {.InMemory = isMemory, .ReadOnly = readOnly, .Exclusive = exclusive});
}

// CreateFile is always exclusive, so the handle returned here keeps out every later open until it
// is closed; the tests close it before they open the name again. StartInMemory stays false, so a
// temporary disk file is on disk from the start.
TFileOpenResult Create(TFileRegistry& registry, std::string_view name, bool isMemory,
                       bool temporary = false) {
  return registry.CreateFile(name, {.InMemory = isMemory, .Temporary = temporary});
}

TEST(FileRegistryTest, SharedOpensShareOneObjectAndOneHandle) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  TFileRegistry registry;
  TFileOpenResult first = Open(registry, folder.Engine("t.dat"), false, false);
  TFileOpenResult second = Open(registry, folder.Engine("t.dat"), false, false);
  // Handles count up from 1 within one file object, so 1 and then 2 show that the second open
  // joined the first object instead of making its own.
  ASSERT_EQ(first.Handle, 1);
  ASSERT_EQ(second.Handle, 2);
  ASSERT_EQ(first.File, second.File);
  EXPECT_EQ(first.File->UseCount(), 2);
  EXPECT_EQ(registry.FileCount(false), 1u);
  auto* physical = static_cast<TPhysicalFile*>(first.File);

  EXPECT_EQ(registry.CloseFile(first.File, false, first.Handle), 0);
  // Closing handle 1 may not take the operating-system handle from handle 2. The pointer is good
  // here because handle 2 keeps the object alive; after the next close it dangles, so from there
  // on the test asks the registry's count and no longer the object.
  EXPECT_TRUE(physical->IsHandleOpen());
  EXPECT_EQ(registry.FileCount(false), 1u);
  EXPECT_EQ(registry.CloseFile(second.File, false, second.Handle), 0);
  EXPECT_EQ(registry.FileCount(false), 0u);  // the object is gone with its last handle
}

TEST(FileRegistryTest, ExclusiveConflictsBothWays) {
  for (bool isMemory : {false, true}) {
    TTestFolder folder;
    folder.WriteNative("t.dat", "abc");
    TFileRegistry registry;
    AnsiString name = folder.Engine("t.dat");
    // The disk file is there already, written by the test folder. A memory file exists only once
    // it is registered, so it has to be created through the registry first.
    if (isMemory) {
      const TFileOpenResult hCreated = Create(registry, name, true);
      TBaseFile* file = hCreated.File;
      int32_t h = hCreated.Handle;
      ASSERT_GT(h, 0);
      // Creation holds the file exclusively; without this close the shared open below would be
      // refused. The memory file stays registered with no user.
      registry.CloseFile(file, true, h);
    }
    TFileOpenResult shared = Open(registry, name, isMemory, false);
    ASSERT_GT(shared.Handle, 0);
    TFileOpenResult exclusive = Open(registry, name, isMemory, true);
    EXPECT_EQ(exclusive.Handle, -KORVAL_OSEACCES) << isMemory;
    EXPECT_EQ(exclusive.File, nullptr);
    // The refused open must leave no trace: a use counted for it would keep the file in use after
    // its real opener has closed.
    EXPECT_EQ(shared.File->UseCount(), 1);
    registry.CloseFile(shared.File, isMemory, shared.Handle);

    TFileOpenResult sole = Open(registry, name, isMemory, true);
    ASSERT_GT(sole.Handle, 0);
    // An exclusive holder shuts out shared opens, exclusive opens and creates alike. The create
    // matters most, since it would otherwise empty the file under its holder; the count of 1
    // afterwards shows that none of the three was added.
    EXPECT_EQ(Open(registry, name, isMemory, false).Handle, -KORVAL_OSEACCES) << isMemory;
    EXPECT_EQ(Open(registry, name, isMemory, true).Handle, -KORVAL_OSEACCES) << isMemory;
    EXPECT_EQ(Create(registry, name, isMemory).Handle, -KORVAL_OSEACCES);
    EXPECT_EQ(sole.File->UseCount(), 1);
    registry.CloseFile(sole.File, isMemory, sole.Handle);
  }
}

TEST(FileRegistryTest, DiskNamesAreKeyedByTheirSpellingOnDisk) {
  TTestFolder folder;
  folder.MakeFolder("Books");
  // The test needs a file system that tells case apart: on one that folds case, both calls would
  // name the same folder and the second file would overwrite the first.
  folder.MakeFolder("books");
  folder.WriteNative("Books/Kamoku.dat", "upper");
  folder.WriteNative("books/kamoku.dat", "lower");
  TFileRegistry registry;

  // One file reached in two spellings: one object.
  TFileOpenResult a = Open(registry, folder.Engine("Books/KAMOKU.DAT"), false, false);
  // Neither spelling exists exactly, so each resolves to the single match Kamoku.dat. The folder
  // part "Books" does exist exactly, and an exact match wins, so the folder "books" is not a
  // candidate and makes nothing ambiguous.
  TFileOpenResult b = Open(registry, folder.Engine("Books/kamoku.dat"), false, false);
  ASSERT_GT(a.Handle, 0);
  ASSERT_GT(b.Handle, 0);
  EXPECT_EQ(a.File, b.File);
  EXPECT_EQ(a.File->FileName(), folder.Engine("Books/Kamoku.dat"));

  // Folders that differ only in case hold different files: never shared.
  TFileOpenResult c = Open(registry, folder.Engine("books/kamoku.dat"), false, true);
  // This open asks for exclusive use while Books/Kamoku.dat has two shared handles. It can succeed
  // only if the two paths have different keys; with a folded key it would end in the in-use code.
  ASSERT_GT(c.Handle, 0);
  EXPECT_NE(c.File, a.File);
  char buffer[5] = {};
  ASSERT_EQ(c.File->Read(c.Handle, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "lower");
  // Three handles are open at this point, but on two objects: a and b share one, c has the other.
  EXPECT_EQ(registry.FileCount(false), 2u);

  // A name whose folder matches two folders without regard to case is
  // ambiguous and refused.
  TFileOpenResult d = Open(registry, folder.Engine("BOOKS/kamoku.dat"), false, false);
  // Just the sign is checked, since the code comes from the operating-system error of the failed
  // name lookup. The count below shows that the refusal registered nothing.
  EXPECT_LT(d.Handle, 0);
  EXPECT_EQ(registry.FileCount(false), 2u);
  registry.CloseFile(a.File, false, a.Handle);
  registry.CloseFile(b.File, false, b.Handle);
  registry.CloseFile(c.File, false, c.Handle);
}

TEST(FileRegistryTest, MissingFilesAndUnregisteredClosesAreNoEntry) {
  TTestFolder folder;
  TFileRegistry registry;
  EXPECT_EQ(Open(registry, folder.Engine("none.dat"), false, false).Handle, -KORVAL_OSENOENT);
  EXPECT_EQ(Open(registry, "Temp\\none.dat", true, false).Handle, -KORVAL_OSENOENT);
  EXPECT_EQ(registry.FileCount(false), 0u);
  // This object was never registered. CloseFile looks for the pointer in its list and does not
  // follow it, so a stranger, a null pointer and an object already freed all get the same answer.
  TMemoryFile stranger;
  EXPECT_EQ(registry.CloseFile(&stranger, true, 1), -KORVAL_OSENOENT);
  EXPECT_EQ(registry.CloseFile(nullptr, false, 1), -KORVAL_OSENOENT);
  // The start value is neither a hit nor the expected result, so the 0 read below must have been
  // written by FindFile: in an empty list a name belongs at position 0.
  int32_t index = 5;
  EXPECT_FALSE(registry.FindFile("Temp\\x", true, index));
  EXPECT_EQ(index, 0);
}

TEST(FileRegistryTest, MemoryFilesOutliveTheirLastCloseUnlessTemporary) {
  TFileRegistry registry;
  const TFileOpenResult hCreated = Create(registry, "Temp\\a.dat", true);
  TBaseFile* file = hCreated.File;
  int32_t h = hCreated.Handle;
  ASSERT_EQ(h, 1);
  ASSERT_EQ(file->Write(h, "hello", 5), 5);
  registry.CloseFile(file, true, h);
  EXPECT_EQ(registry.FileCount(true), 1u);
  EXPECT_TRUE(registry.FileExists("temp\\A.DAT ", true));  // trimmed, any case

  TFileOpenResult again = Open(registry, "TEMP\\A.dat", true, false);
  ASSERT_GT(again.Handle, 0);
  // The pointer taken at creation is still good, because the last close of a memory file that is
  // not temporary leaves the object registered with its bytes.
  EXPECT_EQ(again.File, file);
  char buffer[5] = {};
  ASSERT_EQ(file->Read(again.Handle, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  registry.CloseFile(file, true, again.Handle);

  // Creating it again empties it.
  const TFileOpenResult h2Created = Create(registry, "Temp\\a.dat", true);
  TBaseFile* created = h2Created.File;
  int32_t h2 = h2Created.Handle;
  ASSERT_GT(h2, 0);
  // The second create reuses the registered object instead of replacing it. It also sets the open
  // mode anew: the opener before it was shared, and now the file is exclusive.
  EXPECT_EQ(created, file);
  EXPECT_EQ(created->FileSize(), 0);
  EXPECT_TRUE(created->Exclusive());
  registry.CloseFile(created, true, h2);

  // A temporary one goes with its last handle.
  const TFileOpenResult thCreated = Create(registry, "Temp\\t.dat", true, true);
  TBaseFile* temp = thCreated.File;
  int32_t th = thCreated.Handle;
  ASSERT_GT(th, 0);
  // The count is 2 because a.dat is still registered, closed or not. The close of t.dat takes it
  // back to 1, so the temporary file went and its neighbour stayed.
  EXPECT_EQ(registry.FileCount(true), 2u);
  registry.CloseFile(temp, true, th);
  EXPECT_EQ(registry.FileCount(true), 1u);
  EXPECT_FALSE(registry.FileExists("Temp\\t.dat", true));
}

TEST(FileRegistryTest, TemporaryDiskFileIsDeletedAtItsLastClose) {
  TTestFolder folder;
  TFileRegistry registry;
  const TFileOpenResult hCreated = Create(registry, folder.Engine("tmp.dat"), false, true);
  TBaseFile* file = hCreated.File;
  int32_t h = hCreated.Handle;
  ASSERT_GT(h, 0);
  EXPECT_TRUE(folder.ExistsNative("tmp.dat"));
  // Closing through the registry is what deletes the file: when the last handle goes, the name
  // leaves the disk and the object leaves the list in the same call.
  registry.CloseFile(file, false, h);
  EXPECT_FALSE(folder.ExistsNative("tmp.dat"));
  EXPECT_EQ(registry.FileCount(false), 0u);
}

TEST(FileRegistryTest, RenamesAndDeletes) {
  TTestFolder folder;
  folder.WriteNative("a.dat", "A");
  folder.WriteNative("b.dat", "B");
  TFileRegistry registry;
  AnsiString a = folder.Engine("a.dat");
  AnsiString b = folder.Engine("b.dat");
  AnsiString c = folder.Engine("c.dat");

  // Only b is opened. The refusals that follow thus cover both sides: b as the target of a rename,
  // and b as the file to be renamed or deleted.
  TFileOpenResult open = Open(registry, b, false, false);
  ASSERT_GT(open.Handle, 0);
  // Onto a registered name: refused even though the old name is not.
  EXPECT_EQ(registry.RenameFile(a, false, b), -KORVAL_OSEACCES);
  // A file in use is neither renamed nor deleted.
  EXPECT_EQ(registry.RenameFile(b, false, c), -KORVAL_OSEACCES);
  EXPECT_EQ(registry.DeleteFile(b, false), -KORVAL_OSEACCES);
  EXPECT_TRUE(folder.ExistsNative("b.dat"));
  // This close also takes b out of the registry. The later rename onto b is therefore refused
  // because of the file on disk, not because the name is registered.
  registry.CloseFile(open.File, false, open.Handle);

  // Unregistered disk files are renamed and deleted on disk.
  EXPECT_EQ(registry.RenameFile(a, false, c), 0);
  EXPECT_FALSE(folder.ExistsNative("a.dat"));
  EXPECT_EQ(folder.ReadNative("c.dat"), "A");
  // Onto an existing file on disk: never replaced.
  EXPECT_EQ(registry.RenameFile(c, false, b), -KORVAL_OSEACCES);
  EXPECT_EQ(folder.ReadNative("b.dat"), "B");
  EXPECT_EQ(registry.DeleteFile(c, false), 0);
  EXPECT_FALSE(folder.ExistsNative("c.dat"));
  // An unregistered disk file is not looked up as an open file but deleted on disk, so the second
  // delete reports the system's own "no such file".
  EXPECT_EQ(registry.DeleteFile(c, false), -KORVAL_OSENOENT);

  // Memory files: renamed in the registry, which stays sorted.
  for (const char* name : {"Temp\\m1", "Temp\\m2", "Temp\\m3"}) {
    const TFileOpenResult m = Create(registry, name, true);
    registry.CloseFile(m.File, true, m.Handle);
  }
  // The entry has to move as well as change its name: m1, m2, m3 becomes m2, m3, m9, so the
  // renamed file goes from index 0 to index 2. Left in its old place it would break the order that
  // bisection relies on, and FindFile would miss it.
  EXPECT_EQ(registry.RenameFile("Temp\\m1", true, "Temp\\m9"), 0);
  // The target folds to the key of m3, another file, so the name counts as taken although it is
  // spelled differently.
  EXPECT_EQ(registry.RenameFile("Temp\\m2", true, "TEMP\\M3"), -KORVAL_OSEACCES);
  EXPECT_EQ(registry.RenameFile("Temp\\none", true, "Temp\\x"), -KORVAL_OSENOENT);
  std::vector<AnsiString> names;
  registry.GetFileNames(true, "Temp\\*", false, true, names);
  EXPECT_EQ(names, (std::vector<AnsiString>{"m2", "m3", "m9"}));
  int32_t index = -1;
  EXPECT_TRUE(registry.FindFile("temp\\M9", true, index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(registry.DeleteFile("Temp\\m2", true), 0);
  EXPECT_EQ(registry.DeleteFile("Temp\\m2", true), -KORVAL_OSENOENT);
  EXPECT_EQ(registry.FileCount(true), 2u);
}

// A new name that differs from the old one in case only finds the file
// itself; the rename changes the spelling instead of refusing a name in use.
TEST(FileRegistryTest, RenamesToAnotherCaseOfItsOwnName) {
  TTestFolder folder;
  TFileRegistry registry;
  // Both rounds use the same folder and registry. The delete at the end of each round removes the
  // file, so the next one starts with the name free.
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered" : "unregistered");
    folder.WriteNative("case.dat", "C");
    if (registered) {
      const TFileOpenResult open = Open(registry, folder.Engine("case.dat"), false, false);
      ASSERT_GT(open.Handle, 0);
      // The close goes to the file object and not through the registry. CloseFile would free a
      // disk file with its last handle, and the round would then test the unregistered case again.
      open.File->Close(open.Handle);  // stays registered, not in use
    }
    // The old name is not spelled as on disk either: CASE.dat resolves to case.dat first. The new
    // name resolves to that same file, which is how the registry tells a change of spelling from a
    // name in use.
    EXPECT_EQ(registry.RenameFile(folder.Engine("CASE.dat"), false, folder.Engine("Case.DAT")), 0);
    EXPECT_FALSE(folder.ExistsNative("case.dat"));
    EXPECT_EQ(folder.ReadNative("Case.DAT"), "C");
    int32_t index = -1;
    // The registered entry must be found under its new spelling, while the round without one must
    // not gain an entry from the rename.
    EXPECT_EQ(registry.FindFile(folder.Engine("Case.DAT"), false, index), registered);
    // The same spelling again is a rename onto an existing name.
    EXPECT_EQ(registry.RenameFile(folder.Engine("Case.DAT"), false, folder.Engine("Case.DAT")),
              -KORVAL_OSEACCES);
    // A registered file that nobody has open may be deleted, and the lower-case name resolves to
    // Case.DAT, so one call serves both rounds.
    EXPECT_EQ(registry.DeleteFile(folder.Engine("case.dat"), false), 0);
  }

  const TFileOpenResult m = Create(registry, "Temp\\memo", true);
  registry.CloseFile(m.File, true, m.Handle);
  // Both names fold to the same key, so the entry keeps its place and just the stored spelling
  // changes. The listing shows it: the folder comes back as TEMP, from the registered name,
  // although the mask says Temp.
  EXPECT_EQ(registry.RenameFile("Temp\\memo", true, "TEMP\\Memo"), 0);
  std::vector<AnsiString> names;
  registry.GetFileNames(true, "Temp\\*", true, true, names);
  EXPECT_EQ(names, (std::vector<AnsiString>{"TEMP\\Memo"}));
  EXPECT_EQ(registry.RenameFile("TEMP\\Memo", true, "TEMP\\Memo"), -KORVAL_OSEACCES);
}

TEST(FileRegistryTest, MemoryFileNamesWithAndWithoutPathAndExtension) {
  TFileRegistry registry;
  // The names are created out of order on purpose: b comes before a, yet the listings below give a
  // first, because the registry keeps its list sorted by key.
  for (const char* name : {"Temp\\b.dat", "Temp\\a.dat", "Temp\\a.idx", "Other\\c.dat"}) {
    const TFileOpenResult hCreated = Create(registry, name, true);
    TBaseFile* file = hCreated.File;
    int32_t h = hCreated.Handle;
    registry.CloseFile(file, true, h);
  }
  struct Case {
    bool includePath;
    bool includeExtensions;
    std::vector<AnsiString> expected;
  };
  for (const Case& c :
       {Case{true, true, {"Temp\\a.dat", "Temp\\b.dat"}}, Case{false, true, {"a.dat", "b.dat"}},
        Case{true, false, {"Temp\\a", "Temp\\b"}}, Case{false, false, {"a", "b"}}}) {
    // The old entry proves that the list is cleared and not added to. The mask differs in case
    // from the names, drops a.idx by its extension and Other\c.dat by its folder, which leaves two
    // files.
    std::vector<AnsiString> names{"stale"};
    registry.GetFileNames(true, "temp\\*.DAT", c.includePath, c.includeExtensions, names);
    EXPECT_EQ(names, c.expected) << c.includePath << c.includeExtensions;
  }
}

TEST(FileRegistryTest, DiskFileNamesComeFromTheFolderListing) {
  TTestFolder folder;
  folder.WriteNative("x.dat");
  folder.WriteNative("y.dat");
  folder.WriteNative("y.idx");
  TFileRegistry registry;
  std::vector<AnsiString> names;
  // The call asks for the path, yet the names come back bare: includePath has an effect on memory
  // files alone.
  registry.GetFileNames(false, folder.Engine("*.dat"), true, false, names);
  // A folder listing has no promised order, unlike the sorted list of memory files, so the names
  // are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<AnsiString>{"x", "y"}));
}

// A reader of a file this process can write gets a handle that can write:
// its byte-range locks are real locks, which other openers of the file (here
// another registry, as another process would) run into. It is told it only
// reads; a writer that opens the file next shares the handle and writes.
TEST(FileRegistryTest, ReadersOfWritableFilesLockThroughAWritableHandle) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  const AnsiString name = folder.Engine("t.dat");
  TFileRegistry registry;
  TFileOpenResult reader = Open(registry, name, false, false, true);
  ASSERT_TRUE(reader.Opened());
  EXPECT_TRUE(reader.ReadOnly);
  EXPECT_FALSE(reader.MarkedReadOnly);
  EXPECT_FALSE(reader.File->ReadOnly());
  // The lock covers bytes 100 to 109. The other registry is therefore refused byte 105 and granted
  // byte 110, the first one past the range.
  EXPECT_TRUE(reader.File->Lock(100, 10));

  // A second registry shares no file objects with the first, so it opens the file anew with a
  // handle of its own. Within one registry both openers would share one object, and their locks
  // would not meet.
  TFileRegistry elsewhere;
  TFileOpenResult other = Open(elsewhere, name, false, false, true);
  ASSERT_TRUE(other.Opened());
  EXPECT_FALSE(other.File->Lock(105, 1));
  EXPECT_TRUE(other.File->Lock(110, 1));

  TFileOpenResult writer = Open(registry, name, false, false, false);
  ASSERT_TRUE(writer.Opened());
  EXPECT_FALSE(writer.ReadOnly);
  EXPECT_EQ(writer.File->Write(writer.Handle, "x", 1), 1);
  // The unlock must name the same range as the lock. Once it is gone, the other registry gets byte
  // 105, which it was refused before, while it still holds byte 110.
  EXPECT_TRUE(reader.File->Unlock(100, 10));
  EXPECT_TRUE(other.File->Lock(105, 1));
  registry.CloseFile(writer.File, false, writer.Handle);
  registry.CloseFile(reader.File, false, reader.Handle);
  elsewhere.CloseFile(other.File, false, other.Handle);
}

// A file this process cannot write opens read-only and marked read-only for
// every opener, and takes no locks. Root writes anything: the check runs as
// "nobody" in a child of its own.
TEST(FileRegistryTest, FilesThisProcessCannotWriteOpenMarkedReadOnly) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  // The file loses its write permission for everyone, and the folder is opened to all for reading
  // and searching, so that the unprivileged user in the child can still reach the file.
  ASSERT_EQ(chmod(folder.Native("t.dat").c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.Native().c_str(), 0755), 0);
  const AnsiString name = folder.Engine("t.dat");
  const int result = RunInChild([&]() -> int {
    constexpr uid_t NOBODY_UID = 65534;
    // The order matters: the groups and the group ID go first, because a process that has given up
    // root may no longer change them. All three user IDs are set, so root cannot be regained. A
    // test run without root skips this, as the file mode already binds it.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(NOBODY_UID, NOBODY_UID, NOBODY_UID) != 0 ||
         setresuid(NOBODY_UID, NOBODY_UID, NOBODY_UID) != 0)) {
      return 1;
    }
    TFileRegistry registry;
    TFileOpenResult writer = Open(registry, name, false, false, false);
    if (!writer.Opened()) return 2;
    // Each check returns its own number, which becomes the child's result, so a failure in the
    // parent tells which step went wrong. An assertion of the test framework would record its
    // failure in the child, where the parent does not see it.
    if (!writer.ReadOnly || !writer.MarkedReadOnly || !writer.File->ReadOnly()) return 3;
    if (writer.File->Lock(0, 1)) return 4;
    TFileOpenResult second = Open(registry, name, false, false, false);
    if (!second.Opened() || !second.ReadOnly || !second.MarkedReadOnly) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(FileRegistryTest, TemporaryNamesSkipTakenCounters) {
  TTestFolder folder;
  TFileRegistry registry;
  AnsiString dir = folder.Engine();
  folder.WriteNative("pre0.tmp");
  AnsiString first = registry.GetTempFileName(dir, "pre", ".tmp", false, false);
  // Counter 0 is taken by the file written above, so the search ends at 1. Each call creates the
  // file it names, which is why the next two calls give 2 and 3 with no other step between them.
  EXPECT_EQ(first, dir + "pre1.tmp");
  EXPECT_TRUE(folder.ExistsNative("pre1.tmp"));  // taken on disk at once
  EXPECT_EQ(registry.GetTempFileName(dir, "pre", ".tmp", false, false), dir + "pre2.tmp");
  // Trimmed, with the trailing separator added.
  AnsiString spaced = " " + dir.substr(0, dir.size() - 1) + " ";
  EXPECT_EQ(registry.GetTempFileName(spaced, "pre", ".tmp", false, false), dir + "pre3.tmp");

  // Memory names: the first unregistered counter; nothing is created.
  const TFileOpenResult hCreated = Create(registry, "Temp\\pre0.dat", true);
  TBaseFile* file = hCreated.File;
  int32_t h = hCreated.Handle;
  // The name pre0.dat stays registered after this close, so counter 0 is taken. Asking for a
  // memory name reserves nothing, so both calls below answer pre1.dat; a caller owns such a name
  // once it has created the file.
  registry.CloseFile(file, true, h);
  EXPECT_EQ(registry.GetTempFileName("Temp", "pre", ".dat", true, false), "Temp\\pre1.dat");
  EXPECT_EQ(registry.GetTempFileName("Temp", "pre", ".dat", true, false), "Temp\\pre1.dat");

  // The thread's digits as the prefix.
  AnsiString own = registry.GetTempFileName(dir, ".x", false, false);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.substr(0, dir.size()), dir);
  // At most five digits of the thread's ID, one digit for the counter and two characters for ".x".
  // A thread ID may have fewer digits, hence an upper bound; one counter digit is enough because
  // the folder is new and holds few names.
  EXPECT_LE(own.size(), dir.size() + 5 + 1 + 2);

  // A folder that does not exist gives no name.
  EXPECT_EQ(registry.GetTempFileName(dir + "none\\", "pre", ".tmp", false, false), "");
}

// Two processes asking for temporary names with the same prefix at the same
// time never get the same name.
TEST(FileRegistryTest, TemporaryNamesNeverCollideBetweenProcesses) {
  TTestFolder folder;
  AnsiString dir = folder.Engine();
  constexpr int namesPerProcess = 40;
  // Runs in both processes with a registry of its own, so nothing but the files on disk can keep
  // the two apart. The names go to a file because the parent cannot see the child's memory. The
  // stream is a temporary that closes at the end of its statement, so the list is written out
  // before the child leaves with _exit, which flushes no streams.
  auto take = [&](const std::string& list) -> int {
    TFileRegistry registry;
    std::string taken;
    for (int i = 0; i < namesPerProcess; ++i) {
      AnsiString name = registry.GetTempFileName(dir, "7", ".tmp", false, false);
      if (name.empty()) return 1;
      taken += name + "\n";
    }
    std::ofstream(folder.Native(list)) << taken;
    return 0;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves at once with _exit, so it runs neither the destructors nor the test
  // framework's own ending, both of which belong to the parent.
  if (child == 0) _exit(take("child.txt"));
  int parentResult = take("parent.txt");
  int status = 0;
  // The wait comes before the assertions, so the child is collected even when the parent's own
  // part failed, and its list is complete when it is read.
  waitpid(child, &status, 0);
  ASSERT_EQ(parentResult, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::set<std::string> all;
  for (const char* list : {"parent.txt", "child.txt"}) {
    std::istringstream in(folder.ReadNative(list));
    // Inserting a name that is already in the set reports false, so a collision is shown with the
    // name at fault. The total below, 2 times 40, also catches names that were not written.
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(all.insert(line).second) << line;
  }
  EXPECT_EQ(all.size(), 2u * namesPerProcess);
}

// An exclusive open of the file from a child process: 0 when it succeeds.
int ExclusiveOpenInChild(const AnsiString& name) {
  return RunInChild([&] {
    // Opens the file without a registry, so just the system's share lock can refuse it. The handle
    // ends with the child and does not stand in the way of later opens.
    TOSFileHandle handle = OpenFileAnsi(name, {.Exclusive = true});
    return handle ? 0 : 1;
  });
}

TEST(FileRegistryTest, AParkedFileStandsInNobodysWayUntilTakenBack) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  const AnsiString name = folder.Engine("t.dat");
  TFileRegistry registry;
  TFileOpenResult opened = Open(registry, name, false, false);
  ASSERT_GT(opened.Handle, 0);
  // Checked before parking: if the child could open the file now, its success after the park would
  // prove nothing.
  ASSERT_NE(ExclusiveOpenInChild(name), 0);

  std::unique_ptr<TBaseFile> parked = registry.ParkFile(opened.File, opened.Handle);
  // Parking hands over the same object, so opened.File points into what `parked` owns. That
  // pointer and the handle number stay good for as long as `parked` lives.
  ASSERT_EQ(parked.get(), opened.File);
  EXPECT_EQ(registry.FileCount(false), 0u);
  // Closed to this process's other openers and to other processes alike.
  EXPECT_EQ(ExclusiveOpenInChild(name), 0);
  // The name is free in the registry, so this open makes a second object for the same file while
  // the first one is parked.
  TFileOpenResult exclusive = Open(registry, name, false, true);
  ASSERT_GT(exclusive.Handle, 0);
  // Taken back while another opener has the name: refused, still parked.
  EXPECT_EQ(registry.UnparkFile(parked, opened.Handle, false).Handle, -KORVAL_OSEACCES);
  ASSERT_NE(parked, nullptr);
  // The name has to leave the registry before the next try. A refused unpark consumes nothing, so
  // the same object and handle can be offered again.
  registry.CloseFile(exclusive.File, false, exclusive.Handle);

  const TFileOpenResult back = registry.UnparkFile(parked, opened.Handle, false);
  // The opener gets its old handle number back, not a new one, and the registry owns the object
  // again, which is why `parked` is empty afterwards.
  ASSERT_EQ(back.Handle, opened.Handle);
  EXPECT_EQ(back.File, opened.File);
  EXPECT_EQ(parked, nullptr);
  EXPECT_EQ(registry.FileCount(false), 1u);
  EXPECT_NE(ExclusiveOpenInChild(name), 0);  // the share lock is held again
  char bytes[3] = {};
  EXPECT_EQ(back.File->ReadAt(back.Handle, 0, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(registry.CloseFile(back.File, false, back.Handle), 0);
  EXPECT_EQ(registry.FileCount(false), 0u);
}

TEST(FileRegistryTest, AParkedFileComesBackOnlyToTheFileItHolds) {
  struct TCase {
    const char* Meanwhile;
    std::function<void(TTestFolder&)> Change;
    int32_t Code;
  };
  // A null Change marks the one case in which the file is held instead of altered. A replaced file
  // gives "no such file" although the name exists, because it now reaches another file than the
  // object holds.
  const TCase cases[] = {
      {"deleted", [](TTestFolder& f) { std::filesystem::remove(f.Native("t.dat")); },
       -KORVAL_OSENOENT},
      {"renamed away",
       [](TTestFolder& f) { std::filesystem::rename(f.Native("t.dat"), f.Native("u.dat")); },
       -KORVAL_OSENOENT},
      {"replaced",
       [](TTestFolder& f) {
         // The new content is written under another name and then moved over t.dat. Writing to
         // t.dat directly would change the same file in place, and the parked object would still
         // match it.
         f.WriteNative("n.dat", "new");
         std::filesystem::rename(f.Native("n.dat"), f.Native("t.dat"));
       },
       -KORVAL_OSENOENT},
      {"made read-only",
       [](TTestFolder& f) {
         std::filesystem::permissions(f.Native("t.dat"), std::filesystem::perms::owner_write,
                                      std::filesystem::perm_options::remove);
       },
       -KORVAL_OSEACCES},
      {"opened exclusively elsewhere", nullptr, -KORVAL_OSEACCES},
  };
  for (const TCase& c : cases) {
    TTestFolder folder;
    folder.WriteNative("t.dat", "abc");
    const AnsiString name = folder.Engine("t.dat");
    TFileRegistry registry;
    TFileOpenResult opened = Open(registry, name, false, false);
    std::unique_ptr<TBaseFile> parked = registry.ParkFile(opened.File, opened.Handle);
    ASSERT_NE(parked, nullptr) << c.Meanwhile;
    // Declared outside the branch so that the exclusive open lasts until UnparkFile has been
    // tried; inside it, the lock would be gone too early.
    TOSFileHandle holder;
    if (c.Change) {
      c.Change(folder);
    } else {
      holder = OpenFileAnsi(name, {.Exclusive = true});
      ASSERT_TRUE(holder);
    }
    EXPECT_EQ(registry.UnparkFile(parked, opened.Handle, false).Handle, c.Code) << c.Meanwhile;
    EXPECT_NE(parked, nullptr) << c.Meanwhile;
    EXPECT_EQ(registry.FileCount(false), 0u) << c.Meanwhile;
  }
}

// A file parked and taken back again and again looks at its name each
// time: taken back once, it still comes back only to the file it holds.
TEST(FileRegistryTest, AParkedFileTakenBackBeforeStillChecksItsName) {
  const std::pair<const char*, std::function<void(TTestFolder&)>> changes[] = {
      {"deleted", [](TTestFolder& f) { std::filesystem::remove(f.Native("t.dat")); }},
      {"replaced",
       [](TTestFolder& f) {
         f.WriteNative("n.dat", "new");
         std::filesystem::rename(f.Native("n.dat"), f.Native("t.dat"));
       }},
  };
  for (const auto& [meanwhile, change] : changes) {
    TTestFolder folder;
    folder.WriteNative("t.dat", "abc");
    const AnsiString name = folder.Engine("t.dat");
    TFileRegistry registry;
    TFileOpenResult opened = Open(registry, name, false, false);
    // The loop can use opened.File and opened.Handle again and again, because each unpark puts
    // back the same object with the same handle. Two full rounds run before the change, so a name
    // check made just once would show up below.
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<TBaseFile> parked = registry.ParkFile(opened.File, opened.Handle);
      ASSERT_NE(parked, nullptr) << meanwhile;
      const TFileOpenResult back = registry.UnparkFile(parked, opened.Handle, false);
      ASSERT_EQ(back.Handle, opened.Handle) << meanwhile << " round " << round;
    }
    std::unique_ptr<TBaseFile> parked = registry.ParkFile(opened.File, opened.Handle);
    ASSERT_NE(parked, nullptr) << meanwhile;
    change(folder);
    EXPECT_EQ(registry.UnparkFile(parked, opened.Handle, false).Handle, -KORVAL_OSENOENT)
        << meanwhile;
    EXPECT_NE(parked, nullptr) << meanwhile;
  }
}

// The first page of an open file is copied from a mapping; a parked file
// may be cut meanwhile (nobody else was kept out), and a copy of bytes no
// longer there would fault: taken back, it reads what is there.
TEST(FileRegistryTest, AParkedFileCutMeanwhileReadsItsHeadAgain) {
  TTestFolder folder;
  // 600 bytes are more than the 512 of the head, so the first read is full. The file is then cut
  // in place: its name still reaches the same file, and the unpark succeeds.
  folder.WriteNative("t.dat", std::string(600, 'h'));
  const AnsiString name = folder.Engine("t.dat");
  TFileRegistry registry;
  TFileOpenResult opened = Open(registry, name, false, false);
  char head[512] = {};
  ASSERT_EQ(opened.File->ReadHead(opened.Handle, head, sizeof head), 512);
  std::unique_ptr<TBaseFile> parked = registry.ParkFile(opened.File, opened.Handle);
  ASSERT_NE(parked, nullptr);
  std::filesystem::resize_file(folder.Native("t.dat"), 0);
  const TFileOpenResult back = registry.UnparkFile(parked, opened.Handle, false);
  ASSERT_EQ(back.Handle, opened.Handle);
  // A read of the head gives the number of bytes present, here 0 of 512. The file is then filled
  // in place with another letter, so an 'n' at the front cannot come from a copy made before the
  // park.
  EXPECT_EQ(back.File->ReadHead(back.Handle, head, sizeof head), 0);
  folder.WriteNative("t.dat", std::string(600, 'n'));
  ASSERT_EQ(back.File->ReadHead(back.Handle, head, sizeof head), 512);
  EXPECT_EQ(head[0], 'n');
  registry.CloseFile(back.File, false, back.Handle);
}

TEST(FileRegistryTest, OnlyAFileWithOneSharedOpenerParks) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  const AnsiString name = folder.Engine("t.dat");
  TFileRegistry registry;
  {
    TFileOpenResult first = Open(registry, name, false, false);
    TFileOpenResult second = Open(registry, name, false, false);
    EXPECT_EQ(registry.ParkFile(first.File, first.Handle), nullptr) << "two openers";
    registry.CloseFile(second.File, false, second.Handle);
    // One shared handle is left, so the file itself could be parked now. The refusal is due to the
    // handle alone: it must be the one still open.
    EXPECT_EQ(registry.ParkFile(first.File, second.Handle), nullptr) << "a closed handle";
    registry.CloseFile(first.File, false, first.Handle);
  }
  {
    // A byte lock the books lost would outlive a park, where a close
    // gives it up with the descriptor.
    TFileOpenResult locked = Open(registry, name, false, false);
    ASSERT_TRUE(locked.File->Lock(10, 1));
    EXPECT_EQ(registry.ParkFile(locked.File, locked.Handle), nullptr) << "a byte locked";
    EXPECT_NE(ExclusiveOpenInChild(name), 0) << "the share lock is kept";
    ASSERT_TRUE(locked.File->Unlock(10, 1));
    std::unique_ptr<TBaseFile> parked = registry.ParkFile(locked.File, locked.Handle);
    ASSERT_NE(parked, nullptr) << "no byte locked";
    // A parked file belongs to its holder, so dropping the pointer is enough to free it. CloseFile
    // would not find it in the registry.
    parked.reset();
  }
  {
    TFileOpenResult exclusive = Open(registry, name, false, true);
    EXPECT_EQ(registry.ParkFile(exclusive.File, exclusive.Handle), nullptr) << "exclusive";
    registry.CloseFile(exclusive.File, false, exclusive.Handle);
  }
  {
    TFileOpenResult temporary = Create(registry, folder.Engine("x.tmp"), false, true);
    EXPECT_EQ(registry.ParkFile(temporary.File, temporary.Handle), nullptr) << "temporary";
    registry.CloseFile(temporary.File, false, temporary.Handle);
  }
  {
    // The memory file takes the name of the disk file without a conflict, as the two lists are
    // separate. It is closed in the memory list, so the disk count below is not touched by it.
    TFileOpenResult memory = Create(registry, name, true);
    EXPECT_EQ(registry.ParkFile(memory.File, memory.Handle), nullptr) << "in memory";
    registry.CloseFile(memory.File, true, memory.Handle);
  }
  EXPECT_EQ(registry.FileCount(false), 0u);
}

TEST(FileRegistryTest, ResetFreesEveryFile) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "abc");
  TFileRegistry registry;
  // This open is exclusive and never closed. After Reset its File pointer is dangling and is not
  // used again; the second exclusive open succeeds only if the first one's lock went with the
  // object.
  TFileOpenResult disk = Open(registry, folder.Engine("t.dat"), false, true);
  ASSERT_GT(disk.Handle, 0);
  ASSERT_GT(Create(registry, "Temp\\m", true).Handle, 0);
  registry.Reset();
  EXPECT_EQ(registry.FileCount(false), 0u);
  EXPECT_EQ(registry.FileCount(true), 0u);
  // The disk file's handle and share lock are gone with it.
  TFileOpenResult again = Open(registry, folder.Engine("t.dat"), false, true);
  EXPECT_GT(again.Handle, 0);
  registry.CloseFile(again.File, false, again.Handle);
}

TEST(FileRegistryTest, ActiveRegistryIsTheInstalledOne) {
  TFileRegistry mine;
  {
    // The registry is declared before the scope, so it outlives the context that points to it.
    // When the scope ends, the call falls back to the process-wide registry, a different object.
    const testing::TEngineContextScope scope({.FileRegistry = &mine});
    EXPECT_EQ(&ActiveFileRegistry(), &mine);
  }
  EXPECT_NE(&ActiveFileRegistry(), &mine);
}

}  // namespace
}  // namespace korval
