/*
 * Checks backup and restore on real table files in test folders, with file calls made to fail on
 * command, and against a scripted remote channel. The local tests share a fixture that fills three
 * tables in a source folder, backs them up into a second folder and restores them into a third,
 * then compares the table files byte by byte. Some tests cut, alter or build the backup file by
 * hand to see it refused. The remote test moves no table data: it queues replies, runs the
 * operations and compares the items sent with those expected.
 */
#include "engine/cursor/transfer/database_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/transfer_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/file/file_copy.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval {
namespace {

using testing::TFolderImage;
using testing::TStored;
using testing::TTransferWorld;

// Three tables: "alpha" with a memo field and memos, "beta" and "gamma"
// without BLOB fields.
void MakeTables(TTransferWorld& world, int32_t records) {
  TTableCreateParams noBlobs = testing::AllTypesTable();
  // Field numbers start at 1 and vector positions at 0, hence the minus one. The layout is worked
  // out again afterwards because the field list has changed.
  noBlobs.Fields.erase(noBlobs.Fields.begin() + (testing::F_MEMO - 1));
  LayOutFields(noBlobs.Fields);
  world.CreateTable("alpha");
  world.CreateTable("beta", noBlobs);
  world.CreateTable("gamma", noBlobs);
  for (const char* name : {"alpha", "beta", "gamma"}) {
    auto cursor = world.OpenCursor(name);
    // The names are the table name and the record number, "alpha0", "alpha1" and so on, so the
    // three tables differ in content.
    for (int32_t i = 0; i < records; ++i)
      TTransferWorld::Append(*cursor, {{testing::F_NAME, TStored::Text(name + std::to_string(i))},
                                       {testing::F_COUNT, TStored::Int(i, 4)}});
    if (std::string(name) == "alpha") {
      // Memos of a few blocks in the first records.
      std::vector<uint8_t> record(cursor->RecordSize(), 0);
      cursor->Navigation().SetToBegin();
      // Gives the first three records memos of 300, 600 and 900 bytes, filled with 'a', 'b' and
      // 'c'. With fewer records the loop ends at the first nonzero result.
      for (int32_t i = 0; i < 3 && cursor->Navigation().GetNextRecord(record.data()) == 0; ++i) {
        cursor->Navigation().GetCurrentRecord(record.data(), true);
        cursor->Blobs().OpenBlob(testing::F_MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
        const std::string memo(300 * (i + 1), static_cast<char>('a' + i));
        cursor->Blobs().PutBlob(testing::F_MEMO, record.data(), 0,
                                reinterpret_cast<const uint8_t*>(memo.data()),
                                static_cast<int32_t>(memo.size()), false);
        // PutBlob works on the record buffer, so the record is written back after it.
        cursor->Writer().ModifyRecord(record.data());
      }
    }
    // The backup and the folder images read the files from disk, so headers and buffers must be
    // written out before the cursor goes.
    cursor->Writer().FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true},
        /*forceFlush=*/true);
  }
}

// The files of one table in a folder image.
TFolderImage TableFiles(const TFolderImage& image, const std::string& table) {
  // The dot in the prefix keeps a longer table name that merely starts the same from matching. A
  // staging file such as "beta.dat.~rst" does match, so a caller that doesn't want those must
  // filter them.
  TFolderImage files;
  for (const auto& [name, bytes] : image)
    if (name.rfind(table + ".", 0) == 0) files[name] = bytes;
  return files;
}

struct TLogLines {
  std::vector<std::string> Lines;
  // Copies the line, because the view is valid only during the call.
  static bool Add(void* clientData, std::string_view line) {
    static_cast<TLogLines*>(clientData)->Lines.emplace_back(line);
    return true;
  }
  // Looks for a part of a line, since whole lines can end in times or byte counts that vary.
  bool Has(const std::string& text) const {
    for (const std::string& line : Lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// Source tables, restored tables and the backup file each have a folder of their own, so comparing
// the source and target images is not disturbed by the backup.
class DatabaseBackup : public ::testing::Test {
protected:
  DatabaseBackup() {
    MakeTables(World, 40);
    Target = World.OpenOther(TargetFolder);
  }
  ~DatabaseBackup() override { Target.reset(); }

  // The default list names one table with its extension, so the tests that use it also cover the
  // reduction of "beta.dat" to "beta".
  bool Backup(uint8_t compression,
              std::vector<AnsiString> tables = {"alpha", "beta.dat", "gamma"}) {
    TDatabaseBackup backup(*World.Database);
    backup.SetLogCallback(&Log, &TLogLines::Add);
    return backup.Backup(BackupName(), "monthly", compression, tables);
  }
  bool Restore(std::vector<AnsiString> tables = {"alpha", "beta", "gamma"}) {
    TDatabaseBackup restore(*Target);
    restore.SetLogCallback(&Log, &TLogLines::Add);
    return restore.Restore(BackupName(), tables);
  }
  AnsiString BackupName() { return BackupFolder.Engine("books.bak"); }
  TFolderImage SourceFiles() { return testing::ReadTableFiles(World.Folder); }
  TFolderImage TargetFiles() { return testing::ReadTableFiles(TargetFolder); }

  // Members are destroyed in reverse order, which closes the target database before its folder and
  // the world it was opened from are gone.
  TTransferWorld World;
  testing::TTestFolder TargetFolder;
  testing::TTestFolder BackupFolder;
  std::unique_ptr<TDataDirectory> Target;
  // Collects the lines of both backups and restores through a whole test, so Has may find a line
  // from an earlier call.
  TLogLines Log;
};

TEST_F(DatabaseBackup, RestoreIntoAnEmptyFolderIsByteIdenticalPlainAndCompressed) {
  // The first round restores into an empty folder. The second finds the files of the first in
  // place, so it also goes through replacing existing tables.
  for (uint8_t compression : {0, 6}) {
    SCOPED_TRACE(static_cast<int>(compression));
    ASSERT_TRUE(Backup(compression));
    ASSERT_TRUE(Restore()) << Log.Lines.back();
    EXPECT_EQ(TargetFiles(), SourceFiles());
    EXPECT_EQ(TargetFiles().size(), 7u);  // 3 data, 3 index, 1 BLOB file
  }
  // The two directions word the index part differently: "(index)" when backing up, "(indexes)"
  // when restoring.
  EXPECT_TRUE(Log.Has("Backing up table alpha (index) "));
  EXPECT_TRUE(Log.Has("Restoring table alpha (indexes) "));
  EXPECT_TRUE(Log.Has("Restore of table gamma completed"));
}

TEST_F(DatabaseBackup, FileLayout) {
  ASSERT_TRUE(Backup(0, {"beta"}));
  const std::string plain = BackupFolder.ReadNative("books.bak");
  // Header: digest, 44200, date-time, "monthly", 1, "beta".
  uint8_t digest[16];
  EncodeMD5Digest(World.Engine().SignatureDigest(), digest);
  EXPECT_EQ(plain.substr(0, 16), std::string(reinterpret_cast<char*>(digest), 16));
  // 44200 is 0xACA8, stored low byte first in eight bytes: A8 AC and six zeros.
  EXPECT_EQ(plain.substr(16, 8), std::string("\xA8\xAC\0\0\0\0\0\0", 8));
  // Bytes 24 to 31 hold the date-time and are not compared, as they change from run to run. The
  // length byte and "monthly" fill 32 to 39, and the count and the table name 40 to 48, so the
  // first entry starts at 49.
  EXPECT_EQ(plain.substr(32, 8), "\x07monthly");
  EXPECT_EQ(plain.substr(40, 9), std::string("\x01\0\0\0\x04", 5) + "beta");
  const std::string beta = World.Folder.ReadNative("beta.dat");
  // Entry: "beta.dat", BLOB count 0, size, the bytes unchanged.
  size_t at = 49;
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the "be" of "beta" would become part of the number.
  EXPECT_EQ(plain.substr(at, 9),
            "\x08"
            "beta.dat");
  at += 9;
  EXPECT_EQ(plain.substr(at, 4), std::string(4, '\0'));
  // Steps over the four-byte count and the eight-byte size.
  at += 4 + 8;
  EXPECT_EQ(plain.substr(at, beta.size()), beta);
  at += beta.size();
  EXPECT_EQ(plain.substr(at, 9),
            "\x08"
            "beta.idx");
  at += 9 + 8 + World.Folder.ReadNative("beta.idx").size();
  // The entry ends with the index contents. Since "beta" has no BLOB fields, a single byte more
  // would be a mistake in the layout.
  EXPECT_EQ(at, plain.size()) << "no BLOB part";

  ASSERT_TRUE(Backup(6, {"beta"}));
  const std::string packed = BackupFolder.ReadNative("books.bak");
  uint8_t marker[16];
  EncodeCopyMarker(marker);
  // The same 49 + 9 + 4 + 8 = 70 bytes come first as in the plain file. A compressed part then
  // opens with the 16-byte marker and the level, 17 bytes in all.
  EXPECT_EQ(packed.substr(49 + 9 + 4 + 8, 17),
            std::string(reinterpret_cast<char*>(marker), 16) + "\x06");
}

TEST_F(DatabaseBackup, BackupInfoReadsTheHeaderAndRefusesAForeignSignature) {
  ASSERT_TRUE(Backup(0));
  TDatabaseBackup backup(*World.Database);
  AnsiString description;
  rtl::TDateTime when = 0;
  std::vector<AnsiString> tables;
  ASSERT_TRUE(backup.BackupInfo(BackupName(), description, when, tables));
  EXPECT_EQ(description, "monthly");
  EXPECT_GT(when, 40000.0);
  EXPECT_EQ(tables, (std::vector<AnsiString>{"alpha", "beta", "gamma"}));
  std::string bytes = BackupFolder.ReadNative("books.bak");
  // Flips one bit in the fourth byte. It lies within the 16-byte signature at the start, so the
  // rest of the file stays valid.
  bytes[3] ^= 1;
  BackupFolder.WriteNative("books.bak", bytes);
  EXPECT_FALSE(backup.BackupInfo(BackupName(), description, when, tables));
  // The earlier call had filled the list, so this shows that a local failure empties it.
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(Restore());
  EXPECT_TRUE(Log.Has("Error during restore of database "));
  EXPECT_TRUE(TargetFiles().empty());
}

TEST_F(DatabaseBackup, RestoreTakesOnlyTheNamedTables) {
  ASSERT_TRUE(Backup(6));
  // The different case still selects "beta", and a name the backup doesn't hold is no error.
  // Comparing the whole target folder also shows that the other two tables were not written, and
  // that the file names follow the backup, not the request.
  ASSERT_TRUE(Restore({"BETA", "missing"}));
  EXPECT_EQ(TargetFiles(), TableFiles(SourceFiles(), "beta"));
}

TEST_F(DatabaseBackup, ATableOpenInThisDatabaseIsRefusedUntouched) {
  ASSERT_TRUE(Backup(0));
  {
    // Created with the memo field, unlike the "beta" in the backup, so this version has a BLOB
    // file.
    TDirectoryTable* created = Target->CreateDataTable("beta", false, testing::AllTypesTable());
    const TFolderImage before = TargetFiles();
    EXPECT_FALSE(Restore({"beta"}));
    EXPECT_EQ(TargetFiles(), before);
    Target->CloseDataTable(created, {});
  }
  EXPECT_TRUE(Restore({"beta"}));
  // The images agree only if the restore also removed the old BLOB file, since the backup's "beta"
  // has none.
  EXPECT_EQ(TableFiles(TargetFiles(), "beta"), TableFiles(SourceFiles(), "beta"));
  // Kept open for nobody: closed, then restored.
  Target->SetKeepTablesOpen(true);
  // With idle tables kept, opening and closing leaves the table held by the database. The next
  // line makes sure of it, as the restore would otherwise prove nothing about closing it.
  Target->CloseDataTable(Target->OpenDataTable("beta", "beta", {}), {});
  ASSERT_NE(Target->FindDataTable("beta"), nullptr);
  EXPECT_TRUE(Restore({"beta"}));
}

TEST_F(DatabaseBackup, BackupOfAMissingTableFailsAndLeavesNoFile) {
  // "alpha" comes first and is written before the missing table fails, so a partly filled file is
  // what has to be deleted.
  EXPECT_FALSE(Backup(0, {"alpha", "nothere"}));
  EXPECT_FALSE(BackupFolder.ExistsNative("books.bak"));
  EXPECT_TRUE(Log.Has("Error during backup of database "));
}

// A backup whose one entry is named `dataName`, with `payload` as each file.
std::string CraftedBackup(const TMD5Digest& signature, const std::string& dataName,
                          const std::string& payload) {
  // The header always lists a plain "t", so a refusal can only come from the name in the entry.
  TBackupHeader header;
  header.Signature = signature;
  header.TableNames = {"t"};
  std::string bytes = EncodeBackupHeader(header);
  AppendShortString(bytes, dataName);
  // A count of 1 announces a BLOB part, which is why three parts follow.
  AppendFixed32(bytes, 1);
  for (int part = 0; part < 3; ++part) {
    // The data part's name was already written ahead of the count. The later parts repeat it,
    // which does no harm because the restore reads past their names.
    if (part > 0) AppendShortString(bytes, dataName);
    AppendFixed64(bytes, payload.size());
    bytes += payload;
  }
  return bytes;
}

TEST_F(DatabaseBackup, CraftedNamesAreRefusedAndNothingIsWritten) {
  // Among these are folder steps, absolute paths, both kinds of separator, a drive letter, an
  // empty table name, the lock file's name, a control character, a wrong extension and a
  // 61-character table name.
  const std::string names[] = {"..\\evil.dat",
                               "\\abs.dat",
                               "a/b.dat",
                               "a\\b.dat",
                               "C:t.dat",
                               "..dat",
                               ".dat",
                               "korval.lck",
                               "t.lck",
                               "t\x01.dat",
                               "\x95.dat",
                               "t.txt",
                               std::string(61, 'n') + ".dat"};
  // The database sits one folder down, so whatever lands beside it shows.
  Target.reset();
  TargetFolder.MakeFolder("db");
  Target = World.OpenOther(TargetFolder.Engine("db/"));
  // Lists the parent folder recursively, so a file that escaped from "db" would show as well. Only
  // paths are compared, not contents.
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TargetFolder.Native()))
      names.insert(e.path().string());
    return names;
  };
  const std::set<std::string> before = listing();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    BackupFolder.WriteNative("books.bak",
                             CraftedBackup(World.Engine().SignatureDigest(), name, "x"));
    // Also asks for the names such an entry might be reduced to. An entry nobody wanted would
    // merely be skipped, and then the empty result would say nothing about the name check.
    EXPECT_FALSE(Restore({RequestedTableName(name, ".dat"), "evil", "abs", "b", "t"}));
    EXPECT_EQ(listing(), before);
  }
  // The same backup with a plain name restores.
  BackupFolder.WriteNative("books.bak",
                           CraftedBackup(World.Engine().SignatureDigest(), "t.dat", "x"));
  EXPECT_TRUE(Restore({"t"}));
  // Three files of one "x" each. The success shows that the crafted file is well formed apart from
  // its name, so the refusals above were due to the names.
  EXPECT_EQ(TargetFolder.ReadNative("db/t.dat") + TargetFolder.ReadNative("db/t.idx") +
                TargetFolder.ReadNative("db/t.blb"),
            "xxx");
}

TEST_F(DatabaseBackup, TruncatedOrOversizedEntriesAreRefused) {
  ASSERT_TRUE(Backup(6, {"beta"}));
  const std::string whole = BackupFolder.ReadNative("books.bak");
  // The lengths run 0, 1, 2, 3, 5, 7, 10 and so on, growing by about a third: dense across the
  // header, sparse in the contents, and always short of the whole file.
  for (size_t length = 0; length < whole.size(); length += 1 + length / 3) {
    BackupFolder.WriteNative("books.bak", whole.substr(0, length));
    EXPECT_FALSE(Restore({"beta"})) << length;
    EXPECT_TRUE(TargetFiles().empty()) << length;
  }
}

// Every call that touches a file during a restore, numbered; the armed one
// fails with EIO.
struct TCallFaults {
  // The state sits in function statics because the replacement calls capture nothing. Use one
  // object at a time, since a second would reset the count.
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  static int& FailAt() {
    static int failAt = 0;
    return failAt;
  }
  // Counts before comparing, so the first call is number 1 and an armed number of 0 never fails.
  // Only the one call fails; later ones work again, so the cleanup after the error runs normally.
  static bool Fails() {
    ++Count();
    if (Count() != FailAt()) return false;
    errno = EIO;
    return true;
  }
  explicit TCallFaults(int failAt) {
    // The member FOverride is constructed before this body runs, so the saved calls are available
    // to forward to.
    Real() = FOverride.Saved();
    Count() = 0;
    FailAt() = failAt;
    TOSCalls& c = OSCalls();
    c.Open = [](const char* p, int f, mode_t m) { return Fails() ? -1 : Real().Open(p, f, m); };
    c.Read = [](int fd, void* b, size_t n) -> ssize_t {
      return Fails() ? -1 : Real().Read(fd, b, n);
    };
    c.PRead = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
      return Fails() ? -1 : Real().PRead(fd, b, n, o);
    };
    c.Write = [](int fd, const void* b, size_t n) -> ssize_t {
      return Fails() ? -1 : Real().Write(fd, b, n);
    };
    c.FTruncate = [](int fd, off_t l) { return Fails() ? -1 : Real().FTruncate(fd, l); };
    c.FSync = [](int fd) { return Fails() ? -1 : Real().FSync(fd); };
    c.Unlink = [](const char* p) { return Fails() ? -1 : Real().Unlink(p); };
    c.RenameNoReplace = [](const char* f, const char* t) {
      return Fails() ? -1 : Real().RenameNoReplace(f, t);
    };
    c.Link = [](const char* f, const char* t) { return Fails() ? -1 : Real().Link(f, t); };
  }
  testing::TOSCallsOverride FOverride;
};

TEST_F(DatabaseBackup, AFailureAtAnyStepLeavesEachTableWholeOldOrWholeNew) {
  ASSERT_TRUE(Backup(6));
  const TFolderImage fresh = SourceFiles();
  // The target holds older versions of the tables.
  Target.reset();
  {
    // Five records per table instead of forty, so old and new versions can be told apart.
    TTransferWorld older;
    MakeTables(older, 5);
    // Closes the database before its files are read from disk.
    older.Database.reset();
    for (const auto& [name, bytes] : testing::ReadTableFiles(older.Folder))
      TargetFolder.WriteNative(name, bytes);
  }
  Target = World.OpenOther(TargetFolder);
  const TFolderImage old = TargetFiles();
  int calls = 0;
  {
    // A dry run that fails nothing and only learns how many calls a full restore makes.
    TCallFaults count(0);
    ASSERT_TRUE(Restore());
    calls = TCallFaults::Count();
  }
  // Guards against an override that counts nothing, which would leave the loop below with no
  // rounds to run.
  ASSERT_GT(calls, 10);
  int restoredWhole = 0;
  for (int failAt = 1; failAt <= calls; ++failAt) {
    SCOPED_TRACE(failAt);
    // Puts the old files back before each round and removes whatever else the last one left, such
    // as staging files.
    for (const auto& [name, bytes] : old) TargetFolder.WriteNative(name, bytes);
    for (const auto& [name, bytes] : TargetFiles())
      if (old.count(name) == 0) std::filesystem::remove(TargetFolder.Native(name));
    {
      TCallFaults fault(failAt);
      // The result is not checked: what counts is the state of the files, whichever call failed.
      Restore();
    }
    const TFolderImage now = TargetFiles();
    for (const char* table : {"alpha", "beta", "gamma"}) {
      TFolderImage files;
      // Staging files are left out, as the failing call may be the very one that deletes them.
      for (const auto& [name, bytes] : TableFiles(now, table))
        if (name.find('~') == std::string::npos) files[name] = bytes;
      // Judged table by table, because "alpha" may already be new when a later fault leaves
      // "gamma" old.
      EXPECT_TRUE(files == TableFiles(old, table) || files == TableFiles(fresh, table)) << table;
      restoredWhole += files == TableFiles(fresh, table);
    }
  }
  // Early faults leave the old tables, late ones find some restored.
  EXPECT_GT(restoredWhole, 0);
  // Reaching 3 * calls would mean that no fault ever kept a table from being restored.
  EXPECT_LT(restoredWhole, 3 * calls);
}

// On a remote session the server runs each operation: the requests carry
// the database's identifier and the arguments, and ask for no callbacks.
TEST(DatabaseBackupRemote, TheServerRunsEachOperation) {
  using testing::ByteItem;
  using testing::DoubleItem;
  using testing::IntegerItem;
  using testing::TextItem;
  using testing::TRemoteItem;
  using testing::TRemoteItems;
  testing::TScriptedRemoteChannelFactory factory;
  testing::TTestFolder folder;
  testing::TDatabaseWorld world{folder};
  world.Session().SetIsRemote(true);
  {
    // The inner scope closes the database while the session is still marked remote.
    std::unique_ptr<TDataDirectory> db = world.Open();
    db->SetRemoteID(0x0A0B0C0D);
    TDatabaseBackup backup(*db);
    auto& script = factory.Script;
    const std::vector<AnsiString> tables = {"kamoku", "denpyou1"};
    const TRemoteItems names = {IntegerItem(2), TextItem("kamoku"), TextItem("denpyou1")};
    // Puts the database's identifier in front of the expected items and compares them with the
    // latest request.
    const auto sent = [&](uint16_t code, TRemoteItems items) {
      ASSERT_FALSE(script.Requests.empty());
      EXPECT_EQ(script.Requests.back().Code, code);
      items.insert(items.begin(), IntegerItem(0x0A0B0C0D));
      EXPECT_EQ(script.Requests.back().Items, items);
    };

    script.Reply({ByteItem(1)});
    EXPECT_TRUE(backup.Backup("b.bkp", "nightly", 6, tables));
    TRemoteItems expected = {TextItem("b.bkp"), TextItem("nightly"), ByteItem(6)};
    expected.insert(expected.end(), names.begin(), names.end());
    // Two zero flags, because no callback is set yet.
    expected.insert(expected.end(), {ByteItem(0), ByteItem(0)});
    sent(REQUEST_BACKUP, expected);

    TRemoteItems info = {ByteItem(1), TextItem("nightly"), DoubleItem(46000.5)};
    // The reply lists tables in the same form as the requests: the count 2, then two texts.
    info.insert(info.end(), names.begin(), names.end());
    script.Reply(info);
    AnsiString description;
    rtl::TDateTime when = 0;
    std::vector<AnsiString> listed;
    EXPECT_TRUE(backup.BackupInfo("b.bkp", description, when, listed));
    sent(REQUEST_BACKUPINFO, {TextItem("b.bkp")});
    EXPECT_EQ(description, "nightly");
    EXPECT_EQ(when, 46000.5);
    EXPECT_EQ(listed, tables);
    // A refusal leaves the caller's values; a reply cut short raises.
    script.Reply({ByteItem(0)});
    EXPECT_FALSE(backup.BackupInfo("b.bkp", description, when, listed));
    // Announces three names and holds only one, so the reading breaks off after the description
    // and date have arrived.
    script.Reply({ByteItem(1), TextItem("x"), DoubleItem(1), IntegerItem(3), TextItem("a")});
    EXPECT_THROW(backup.BackupInfo("b.bkp", description, when, listed), EKORVALEngineError);
    EXPECT_EQ(listed, tables);

    script.Reply({ByteItem(0)});
    EXPECT_FALSE(backup.Restore("b.bkp", tables));
    expected = {TextItem("b.bkp")};
    expected.insert(expected.end(), names.begin(), names.end());
    expected.insert(expected.end(), {ByteItem(0), ByteItem(0)});
    sent(REQUEST_RESTORE, expected);
    // Requests begun and ended balance even though one reply raised an error.
    EXPECT_EQ(script.Started, script.Ended);

    // With callbacks set the server is asked to relay its progress (the
    // text as it is) and log lines, which arrive before the reply.
    std::vector<std::string> seen;
    backup.SetSteppedProgressCallback(&seen, [](void* data, std::string_view step, uint16_t pct) {
      static_cast<std::vector<std::string>*>(data)->push_back(std::string(step) + " " +
                                                              std::to_string(pct));
      return true;
    });
    backup.SetLogCallback(&seen, [](void* data, std::string_view line) {
      static_cast<std::vector<std::string>*>(data)->emplace_back(line);
      return true;
    });
    script.Callback(CALLBACK_LOG, {TextItem("Restoring table kamoku")});
    // The item {50, 0} is the percentage 50, low byte first.
    script.Callback(CALLBACK_STEPPEDPROGRESS, {TextItem("kamoku (data)"), TRemoteItem{50, 0}});
    script.Reply({ByteItem(1)});
    EXPECT_TRUE(backup.Restore("b.bkp", tables));
    expected = {TextItem("b.bkp")};
    expected.insert(expected.end(), names.begin(), names.end());
    expected.insert(expected.end(), {ByteItem(1), ByteItem(1)});
    sent(REQUEST_RESTORE, expected);
    // Both callbacks write to the same list, so this also checks their order and that the server's
    // text arrives unaltered.
    EXPECT_EQ(seen, (std::vector<std::string>{"Restoring table kamoku", "kamoku (data) 50"}));
    // A callback the database does not serve is a reply error.
    script.Callback(CALLBACK_DATALOST, {});
    script.Reply({ByteItem(1)});
    EXPECT_THROW(backup.Backup("b.bkp", "nightly", 6, tables), EKORVALEngineError);
    // Drops the reply that may remain queued after the exchange broke off.
    script.Replies.clear();
    EXPECT_EQ(script.Started, script.Ended);
  }
  world.Session().SetIsRemote(false);
}

}  // namespace
}  // namespace korval
