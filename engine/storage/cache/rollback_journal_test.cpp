// The look at other slots that every new table lock makes: a journal whose
// slot its owner holds (a commit in progress) is left alone, one whose
// roller byte another holds (a rollback in progress) is waited for, and one
// that nobody holds (a crashed commit) is rolled back, the database told
// which files went back. The look's own handles never make a slot look
// taken.

#include "engine/storage/cache/rollback_journal.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/storage/cache/journal_format.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;
using TFound = TRollbackJournal::TCrashedCommits;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Slot `slotFile` as a commit cut off after it wrote "x.dat" leaves it: the
// file held the 8 bytes "oldbytes" before.
void WriteCutOffCommit(const TTestFolder& folder, const std::string& slotFile = "korval.j00",
                       uint8_t version = JOURNAL_VERSION) {
  folder.WriteNative("x.dat", "newbytes and more");
  constexpr uint32_t SALT = 0x5EED1234;
  std::vector<uint8_t> frames;
  for (const TJournalFrame& frame :
       {TJournalFrame{TJournalFrameKind::File, 0, 8, Bytes("x.dat"), 0},
        TJournalFrame{TJournalFrameKind::Bytes, 0, 0, Bytes("oldbytes"), 0}}) {
    const std::vector<uint8_t> bytes = EncodeJournalFrame(SALT, frame, version);
    frames.insert(frames.end(), bytes.begin(), bytes.end());
  }
  std::array<uint8_t, JOURNAL_HEADER_SIZE> header{};
  EncodeJournalHeader(
      {SALT, 2, static_cast<int64_t>(JOURNAL_FRAMES_OFFSET + frames.size()), version}, header);
  std::string slot(static_cast<size_t>(JOURNAL_FRAMES_OFFSET), '\0');
  std::copy(header.begin(), header.end(), slot.begin());
  slot.append(frames.begin(), frames.end());
  folder.WriteNative(slotFile, slot);
}

TEST(RollbackJournalLook, OwnedBeingRolledBackAndCrashedJournalsAreToldApart) {
  TTestFolder folder;
  const AnsiString slotName = TRollbackJournal::SlotName(folder.Engine(), 0);
  TRollbackJournal journal(folder.Engine());
  std::vector<AnsiString> told;
  journal.SetRecoveredHandler([&](const std::vector<AnsiString>& files) { told = files; });
  EXPECT_EQ(journal.RollBackCrashedCommits(), TFound::None);  // no slot file yet

  WriteCutOffCommit(folder);
  {
    // Its owner holds the slot: a commit in progress, whose tables are
    // write-locked.
    TOSFileHandle owner = OpenFileAnsi(slotName, TOSOpenMode{.Exclusive = true});
    ASSERT_TRUE(owner);
    EXPECT_EQ(journal.RollBackCrashedCommits(), TFound::None);
  }
  {
    // Another process rolls it back.
    TOSFileHandle roller = OpenFileAnsi(slotName, TOSOpenMode{.Unshared = true});
    ASSERT_TRUE(roller);
    ASSERT_TRUE(LockFileRegion(roller.get(), JOURNAL_ROLLER_BYTE, 1));
    EXPECT_EQ(journal.RollBackCrashedCommits(), TFound::InProgress);
  }
  EXPECT_EQ(folder.ReadNative("x.dat"), "newbytes and more");
  EXPECT_TRUE(told.empty());
  // The look keeps its handle on the slot open, and still an owner can take
  // the slot exclusively.
  EXPECT_TRUE(OpenFileAnsi(slotName, TOSOpenMode{.Exclusive = true}));

  // Nobody's: a crashed commit, rolled back here.
  EXPECT_EQ(journal.RollBackCrashedCommits(), TFound::RolledBack);
  EXPECT_EQ(folder.ReadNative("x.dat"), "oldbytes");
  EXPECT_EQ(told, std::vector<AnsiString>{folder.Engine() + "x.dat"});
  EXPECT_EQ(journal.RollBackCrashedCommits(), TFound::None);  // the journal was zeroed
}

// A slot file that is there but cannot be opened (here a folder in its
// place) may hold a crashed commit that nobody can roll back: the look
// raises instead of ending quietly before the slots that follow it.
TEST(RollbackJournalLook, ASlotThatCannotBeOpenedIsNoEndOfTheLook) {
  TTestFolder folder;
  folder.MakeFolder("korval.j00");
  WriteCutOffCommit(folder, "korval.j01");
  TRollbackJournal journal(folder.Engine());
  EXPECT_THROW(journal.RollBackCrashedCommits(), EKORVALEngineError);
  EXPECT_EQ(folder.ReadNative("x.dat"), "newbytes and more");
}

// Journals left by builds that wrote the first checksum ("KVJRNL01",
// "KVJRNL02") are rolled back at the open of the folder as before.
TEST(RollbackJournalLook, JournalsOfEarlierVersionsAreRolledBack) {
  for (const uint8_t version : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    TTestFolder folder;
    WriteCutOffCommit(folder, "korval.j00", version);
    EXPECT_EQ(TRollbackJournal::RecoverFolder(folder.Engine()), 1) << int{version};
    EXPECT_EQ(folder.ReadNative("x.dat"), "oldbytes") << int{version};
  }
}

}  // namespace
}  // namespace korval
