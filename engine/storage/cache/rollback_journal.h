#pragma once
// TRollbackJournal: the rollback journal of one database folder, as one
// database object of this process uses it (journal_format.h has the bytes).
//
// Files. A journal is a slot file "korval.j00" to "korval.j31" beside the
// lock file "korval.lck". A database object takes the first slot that no
// open holds, opening it exclusively (flock) at its first commit, and keeps
// it until it is freed: two processes, or two databases of one process, that
// commit at the same time (restricted transactions of different tables)
// each write their own slot. A slot nobody holds is idle or was left by a
// commit that never ended.
//
// A commit (or a write outside a transaction):
//   Begin        the slot is taken; a whole journal left in it is rolled back
//   Prepare      for each file the commit will write: its old length, the old
//                bytes of its header and of every queued block that lies
//                within that length (in memory, up to 1 MiB of frames at a
//                time: more go to the slot, counted by no header yet)
//   BeforeWrite  (from every table-file write) saves what Prepare did not
//                cover, then writes the saved frames and the header that
//                counts them to the slot (a journal's first header in the
//                same write as its frames), synced when the journal is
//                durable, before the table write goes on
//   End          one write of zeros over the header (synced when durable):
//                the commit has happened
//   Rollback     old bytes back, every file cut to its old length and synced,
//                then the header zeroed: the files are as before Begin
// Only bytes below a file's old length are saved; what a commit appends is
// undone by cutting the file. Each byte is saved once per journal, before
// the first write that covers it.
//
// Durable journals (forced commits, sessions that force each write) are
// synced before the first table write and after End, and the tables are
// synced by the table before End, so a commit that returned survives power
// loss and one that did not is rolled back at the next open. Journals that
// are not durable still survive a killed process (the written bytes are in
// the system's cache).
//
// Recovery (RecoverFolder, at the open of a database): every slot that no
// open holds and that holds a whole journal is rolled back through the
// files' names. A journal whose header or checksum does not hold was torn
// before any table write and is ignored.
//
// Crashed commits met by processes that have the tables open
// (RollBackCrashedCommits, at every table lock a process newly takes): the
// header of every other slot file is read (one pread each, through handles
// kept open without a share lock, so they never make a slot look taken). A
// slot whose header holds a journal belongs to one of:
//   a commit or write in progress   its owner holds the slot; its tables
//                                   are write-locked until the journal
//                                   ends, so a lock just taken is on other
//                                   tables: nothing to do
//   a crashed commit                nobody holds the slot: rolled back here
//   a rollback in progress          another process rolls it back: wait
// Only one process rolls a slot back, and it says so first: the slot file's
// roller byte (an exclusive byte-range lock far past its end) is taken
// before the slot itself, by RecoverFolder, by TakeSlot and here alike, and
// held until the journal is zeroed. A slot held while its roller byte is
// free is therefore held by its owner. A rollback writes the tables
// without their locks: every process that takes a table lock meanwhile
// waits for the roller byte before it reads.
//
// The slot mark (SetSlotMark) spares the look its one call per lock for the
// first missing slot. Whoever takes a slot changes the mark before the
// slot's first table write (TakeSlot), and the look reads the mark before
// it asks for the missing slot: while the mark reads as it did then, no
// slot has been taken since, so none past the slots already held open has
// a journal to roll back. A slot file made by a process that ended before
// it changed the mark holds no journal, and whoever takes it later changes
// the mark. Without a mark the missing slot is asked for at every look.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cache/journal_format.h"
#include "engine/storage/os/os_files.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TEngineFile;

inline constexpr int32_t JournalSlotCount = 32;
// The roller byte of a slot file (a byte-range lock far past any journal's
// end): held by whoever rolls that slot's journal back, from before it
// takes the slot until the journal is zeroed.
inline constexpr int64_t JOURNAL_ROLLER_BYTE = int64_t{1} << 40;

class TRollbackJournal {
public:
  // `folder`: the database folder, an engine path ending in "\".
  explicit TRollbackJournal(AnsiString folder);
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // "korval.j00" to "korval.j31" in `folder`.
  static AnsiString SlotName(const AnsiString& folder, int32_t slot);
  // Rolls back every whole journal of the folder that no open holds; the
  // number rolled back. Raises the write error when a file cannot be put
  // back.
  static int32_t RecoverFolder(const AnsiString& folder);

  // What RollBackCrashedCommits found.
  enum class TCrashedCommits : uint8_t {
    None,        // no journal that concerns a lock just taken
    RolledBack,  // a crashed commit was rolled back (the handler was told)
    InProgress,  // another process is rolling one back: look again later
  };
  // Looks at every other slot of the folder and rolls back the journals
  // that nobody holds (see above). Raises the write error when a file
  // cannot be put back or a slot file that is there cannot be opened.
  TCrashedCommits RollBackCrashedCommits();
  // Called with the engine paths of the files put back whenever this object
  // rolled back another's journal (here or when it took its slot), so the
  // database can drop what its tables cached of them.
  void SetRecoveredHandler(std::function<void(const std::vector<AnsiString>&)> handler) {
    FOnRecovered = std::move(handler);
  }

  // The slot mark (see above): `read` gives the mark as it is now (false
  // when it cannot be read: the look then asks for the missing slot);
  // `taken` changes it, raising when it cannot. Both or neither.
  void SetSlotMark(std::function<bool(int32_t&)> read, std::function<void()> taken) {
    FReadSlotMark = std::move(read);
    FSlotTaken = std::move(taken);
    FMissingSlot = -1;
  }

  bool Active() const noexcept { return FActive; }
  // Tells the journals of this object apart: a new number at each Begin.
  uint64_t Serial() const noexcept { return FSerial; }
  bool Durable() const noexcept { return FDurable; }
  // The slot this object holds, or -1.
  int32_t Slot() const noexcept { return FSlot; }

  // Starts a journal; raises the write error when no slot can be had.
  void Begin(bool durable);
  // Saves the old bytes of [position, position + count) of `file` that lie
  // within its length at its first save, and that length (memory only).
  // The bytes are read from the file, or taken from `oldBytes` (count bytes,
  // what the file holds there now) when given.
  void Save(TEngineFile& file, int64_t position, int64_t count, const uint8_t* oldBytes = nullptr);
  // The length of `file` at its first save in this journal (what Save
  // keeps bytes of), or -1 when it has none.
  int64_t SavedLength(const TEngineFile& file) const noexcept;
  // Writes what Save kept to the slot (synced when durable). Nothing when
  // nothing is new.
  void Write();
  // Save, then Write: called before a write of `count` bytes at `position`
  // (count 0: the file is cut at `position`).
  void BeforeWrite(TEngineFile& file, int64_t position, int64_t count) {
    Save(file, position, count);
    Write();
  }
  // The commit's writes are done (and synced when durable).
  void End();
  // Puts back every file saved since Begin through the open files, then ends
  // the journal. When a file cannot be put back the others still are, the
  // first error passes on and the journal stays whole: Unfinished() until a
  // later Rollback (the files still open) or Begin (through their names)
  // succeeds, or the next open of the folder rolls it back.
  void Rollback();
  bool Unfinished() const noexcept { return FUnfinished; }

  // Early writes. A table outside a transaction whose writes run ahead of
  // its flush (an exclusive table's full cache, its BLOB blocks) begins the
  // journal and holds it until its next flush ends it; `finish` is that
  // flush, run when the journal is wanted for anything else first (Begin,
  // and FinishEarlyWrites). End and Rollback let go of the holder.
  void HoldForEarlyWrites(const void* holder, std::function<void()> finish);
  const void* EarlyHolder() const noexcept { return FActive ? FEarlyHolder : nullptr; }
  // Runs the finishing flush of a holder other than `except`, if any.
  void FinishEarlyWrites(const void* except);

  // Frames and bytes of the journal, for tests and benchmarks.
  uint32_t FrameCount() const noexcept { return FFrameCount; }
  int64_t FramesEnd() const noexcept { return FFramesEnd; }

private:
  // Saved byte ranges of a file: sorted, apart (touching ones are merged).
  struct TSavedRange {
    int64_t Start;
    int64_t End;
  };
  struct TFileEntry {
    TEngineFile* File = nullptr;
    int64_t OldSize = 0;
    std::vector<TSavedRange> Saved;
  };
  static std::vector<TSavedRange>::iterator FirstEndingAfter(std::vector<TSavedRange>& saved,
                                                             int64_t position) noexcept;
  void TakeSlot();
  // The name `file` is journaled under (its plain name in the folder).
  const AnsiString& JournaledNameOf(const TEngineFile& file);
  // The handle kept for looking at slot file `slot` (read-write, without a
  // share lock); nullptr when the file does not exist (GetLastOSError).
  TOSFile* PeekSlot(int32_t slot);
  void ReportRecovered(const std::vector<AnsiString>& files) const;
  void ReleaseHolder() noexcept;
  // Counts the frame just sealed (old bytes [from, from + piece) of
  // `entry`'s file) and records the range as saved.
  void Merge(TFileEntry& entry, int64_t from, int64_t piece);
  void AddFileFrame(uint16_t number, int64_t oldSize, const AnsiString& name);
  // Before a frame is added to FPending: gives it the lead when nothing of
  // the journal is in the slot yet.
  void StartFrame();
  // The bytes of the frames in FPending (without the lead).
  size_t PendingFrameBytes() const noexcept;
  // Writes FPending to the slot (with the lead: from offset 0), uncounted.
  void WritePending();
  // WritePending once the frames in memory pass JournalPendingBytes.
  void WriteIfLarge();
  void WriteHeader(uint32_t frameCount, int64_t framesEnd);
  void EndHeader();
  [[noreturn]] void Fail() const;

  AnsiString FFolder;
  TOSFileHandle FHandle;
  int32_t FSlot = -1;
  bool FSlotNameSynced = false;  // the slot's folder synced since it was taken
  bool FActive = false;
  bool FDurable = false;
  bool FUnfinished = false;
  uint32_t FSalt = 0;
  std::vector<TFileEntry> FFiles;
  size_t FLastFile = 0;  // FFiles index that Save found last
  uint64_t FSerial = 0;  // a new number at each Begin
  // Frames not yet in the slot, behind the journal's first sector (its
  // "lead", zeros where the header goes) while nothing of it is there yet.
  TJournalBytes FPending;
  bool FLead = false;
  uint32_t FPendingFrames = 0;  // frames no header counts yet
  uint32_t FFrameCount = 0;
  int64_t FFramesEnd = JOURNAL_FRAMES_OFFSET;   // past the frames the header counts
  int64_t FWrittenEnd = JOURNAL_FRAMES_OFFSET;  // past the frames in the slot
  uint32_t FHeaderWrites = 0;                   // of this journal: even ones at 0, odd at 32
  const void* FEarlyHolder = nullptr;
  std::function<void()> FEarlyFinish;
  // Looks at the other slots: the folder resolved once, a handle per slot.
  AnsiString FResolvedFolder;
  std::vector<TOSFileHandle> FPeeks;
  std::vector<AnsiString> FPeekNames;     // slot names in FResolvedFolder
  std::vector<std::string> FPeekNatives;  // their native forms; empty: none
  std::function<void(const std::vector<AnsiString>&)> FOnRecovered;
  std::function<bool(int32_t&)> FReadSlotMark;
  std::function<void()> FSlotTaken;
  // The first slot the last look found missing (-1: none known), and the
  // mark read before it asked.
  int32_t FMissingSlot = -1;
  int32_t FMissingMark = 0;
  struct TKnownName {
    const TEngineFile* File;
    AnsiString Path;
    AnsiString Name;
  };
  static constexpr size_t KNOWN_NAMES = 48;
  std::vector<TKnownName> FKnownNames;
};

}  // namespace korval
