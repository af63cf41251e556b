#include "engine/storage/cache/rollback_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <random>

#include "engine/storage/cache/buffered_file.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

namespace {

constexpr size_t MaxJournaledNameLength = 1024;

// A journal whose frames ran past this many bytes has them cut off when it
// ends; smaller ones stay, to be written over by the next journal.
constexpr int64_t JournalCutBytes = 1 << 20;

// Frames waiting in memory go to the slot once they pass this many bytes,
// ahead of the header that will count them: a large commit's old bytes are
// never all in memory at once, and no array of them grows and is copied.
constexpr size_t JournalPendingBytes = JOURNAL_MAX_CHUNK;

// Files of the folder are journaled by their plain name, so that a folder
// that moved as a whole still finds them; others by their whole path.
AnsiString JournaledName(const AnsiString& folder, const AnsiString& path) {
  if (!folder.empty() && path.size() > folder.size() &&
      path.compare(0, folder.size(), folder) == 0 &&
      ExtractFileNameAnsi(path).size() == path.size() - folder.size())
    return path.substr(folder.size());
  return path;
}

AnsiString JournaledPath(const AnsiString& folder, const AnsiString& name) {
  return ExtractFileNameAnsi(name) == name ? folder + name : name;
}

uint32_t NewSalt() {
  static std::mt19937 generator{std::random_device{}()};
  uint32_t salt = 0;
  while (salt == 0) salt = generator();
  return salt;
}

[[noreturn]] void RaiseJournalError(const AnsiString& folder) {
  OSError();
  RaiseError(static_cast<uint16_t>(KORVAL_WRITEERR), TErrorNames().Database(folder));
}

// Where the frames of a journal are put back: a file by its number, given
// its name and old length at its file frame.
class TRestoreTarget {
public:
  virtual ~TRestoreTarget() = default;
  virtual void WriteAt(int64_t position, std::span<const uint8_t> bytes) = 0;
  virtual void Cut(int64_t length) = 0;
  virtual void Sync() = 0;
};

// A table file put back through its name (recovery after a crash).
class TNamedTarget : public TRestoreTarget {
public:
  TNamedTarget(const AnsiString& folder, const AnsiString& path) : FFolder(folder) {
    FHandle = OpenFileAnsi(path);
    // A file that is gone was created by the commit: nothing to put back.
    if (!FHandle && GetLastOSError() != ENOENT) RaiseJournalError(FFolder);
  }
  void WriteAt(int64_t position, std::span<const uint8_t> bytes) override {
    if (!FHandle) return;
    if (WriteFileAtAnsi(FHandle.get(), position, bytes.data(),
                        static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size()))
      RaiseJournalError(FFolder);
  }
  void Cut(int64_t length) override {
    if (!FHandle) return;
    if (SeekFileAnsi(FHandle.get(), SeekFromBeginning, length) < 0 ||
        !TruncateFileAnsi(FHandle.get()))
      RaiseJournalError(FFolder);
  }
  void Sync() override {
    if (FHandle && !FlushFileAnsi(FHandle.get())) RaiseJournalError(FFolder);
  }

private:
  AnsiString FFolder;
  TOSFileHandle FHandle;
};

// A table file this process has open (a failed commit).
class TOpenTarget : public TRestoreTarget {
public:
  explicit TOpenTarget(TEngineFile& file) : FFile(file) {}
  void WriteAt(int64_t position, std::span<const uint8_t> bytes) override {
    // Written past the cache: the file images it kept no longer hold.
    if (auto* buffered = dynamic_cast<TBufferedFile*>(&FFile))
      buffered->Journaling().ForgetFileImages();
    FFile.LockFile();
    try {
      FFile.WriteAt(position, bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (...) {
      FFile.UnlockFile();
      throw;
    }
    FFile.UnlockFile();
  }
  void Cut(int64_t length) override { WriteAt(length, {}); }
  void Sync() override { FFile.Flush(); }

private:
  TEngineFile& FFile;
};

using TTargetFactory =
    std::function<std::unique_ptr<TRestoreTarget>(uint16_t number, const AnsiString& name)>;

// Puts back the journal in `slot`: every frame up to the first that does not
// hold, then every file cut to its old length and synced. False when the
// slot holds no journal.
bool PlayBack(TOSFile* slot, const TTargetFactory& targetFor) {
  std::array<uint8_t, JOURNAL_HEADER_AREA_SIZE> headerBytes{};
  if (ReadFileAtAnsi(slot, 0, headerBytes.data(), JOURNAL_HEADER_AREA_SIZE) !=
      static_cast<int32_t>(JOURNAL_HEADER_AREA_SIZE))
    return false;
  const std::optional<TJournalHeader> header = DecodeJournalHeaders(headerBytes);
  if (!header) return false;
  std::vector<std::unique_ptr<TRestoreTarget>> targets;
  std::vector<int64_t> oldSizes;
  std::vector<uint8_t> frameBytes;
  // Old bytes are read whole before any is put back, so that a journal
  // damaged half way never leaves a file half restored from it.
  struct TPlayed {
    uint16_t File;
    int64_t Position;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TPlayed> writes;
  int64_t position = JOURNAL_FRAMES_OFFSET;
  for (uint32_t n = 0; n < header->FrameCount; ++n) {
    std::array<uint8_t, JOURNAL_FRAME_PREFIX_SIZE> prefix{};
    if (position + int64_t{JOURNAL_FRAME_PREFIX_SIZE} > header->FramesEnd ||
        ReadFileAtAnsi(slot, position, prefix.data(), JOURNAL_FRAME_PREFIX_SIZE) !=
            static_cast<int32_t>(JOURNAL_FRAME_PREFIX_SIZE))
      break;
    const std::optional<uint32_t> payload = DecodeJournalFramePayloadSize(prefix);
    if (!payload) break;
    const int64_t size = int64_t{JOURNAL_FRAME_PREFIX_SIZE} + *payload;
    if (position + size > header->FramesEnd) break;
    frameBytes.resize(static_cast<size_t>(size));
    if (ReadFileAtAnsi(slot, position, frameBytes.data(), static_cast<int32_t>(size)) != size)
      break;
    std::optional<TJournalFrame> frame =
        DecodeJournalFrame(header->Salt, frameBytes, header->Version);
    if (!frame) break;
    position += size;
    if (frame->Kind == TJournalFrameKind::File) {
      // File frames come numbered in order.
      const AnsiString name(frame->Payload.begin(), frame->Payload.end());
      if (frame->FileNumber != targets.size() || name.empty() ||
          name.size() > MaxJournaledNameLength || ExtractFileNameAnsi(name).empty())
        break;
      targets.push_back(targetFor(frame->FileNumber, name));
      oldSizes.push_back(frame->Value);
    } else {
      const int64_t count = static_cast<int64_t>(frame->Payload.size()) + int64_t{frame->ZeroTail};
      if (frame->FileNumber >= targets.size() || count > JOURNAL_MAX_CHUNK ||
          frame->Value + count > oldSizes[frame->FileNumber])
        break;
      frame->Payload.resize(static_cast<size_t>(count), 0);
      writes.push_back({frame->FileNumber, frame->Value, std::move(frame->Payload)});
    }
  }
  // Every file is put back as far as it can be; the first failure passes
  // on afterwards, and the journal stays whole for another try.
  std::exception_ptr firstError;
  auto attempt = [&](const auto& step) {
    try {
      step();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  for (const TPlayed& played : writes)
    attempt([&] { targets[played.File]->WriteAt(played.Position, played.Bytes); });
  for (size_t i = 0; i < targets.size(); ++i) {
    attempt([&] { targets[i]->Cut(oldSizes[i]); });
    attempt([&] { targets[i]->Sync(); });
  }
  if (firstError) std::rethrow_exception(firstError);
  return true;
}

}  // namespace

// The first saved range that ends after `position` (ranges are sorted and
// apart, so their ends are sorted too).
std::vector<TRollbackJournal::TSavedRange>::iterator TRollbackJournal::FirstEndingAfter(
    std::vector<TSavedRange>& saved, int64_t position) noexcept {
  if (saved.empty() || saved.back().End <= position) return saved.end();
  return std::partition_point(saved.begin(), saved.end(),
                              [&](const TSavedRange& r) { return r.End <= position; });
}

namespace {

bool ZeroHeader(TOSFile* slot, bool sync) {
  const std::array<uint8_t, JOURNAL_HEADER_AREA_SIZE> zeros{};
  if (WriteFileAtAnsi(slot, 0, zeros.data(), JOURNAL_HEADER_AREA_SIZE) !=
      static_cast<int32_t>(JOURNAL_HEADER_AREA_SIZE))
    return false;
  return !sync || FlushFileAnsi(slot);
}

// Rolls back by name what the slot holds; true when it held a journal. The
// engine paths of the files it names go to `restored`.
bool RecoverSlot(TOSFile* slot, const AnsiString& folder, std::vector<AnsiString>& restored) {
  const bool played = PlayBack(slot, [&](uint16_t, const AnsiString& name) {
    restored.push_back(JournaledPath(folder, name));
    return std::make_unique<TNamedTarget>(folder, restored.back());
  });
  if (played && !ZeroHeader(slot, true)) RaiseJournalError(folder);
  return played;
}

// The roller byte of a slot, held for as long as this object lives.
class TRollerByte {
public:
  explicit TRollerByte(TOSFile* peek) : FPeek(peek) {
    FHeld = LockFileRegion(FPeek, JOURNAL_ROLLER_BYTE, 1);
  }
  ~TRollerByte() {
    if (FHeld) UnlockFileRegion(FPeek, JOURNAL_ROLLER_BYTE, 1);
  }
  TRollerByte(const TRollerByte&) = delete;
  TRollerByte& operator=(const TRollerByte&) = delete;
  bool Held() const noexcept { return FHeld; }

private:
  TOSFile* FPeek;
  bool FHeld = false;
};

enum class TSlotLook : uint8_t {
  Taken,    // this caller holds the slot now (nothing was left in it)
  Rolled,   // a journal left in it was rolled back; the caller holds it
  Rolling,  // another holds its roller byte: a rollback in progress
  Held,     // its owner holds it
};

// Takes the slot named `name` as its one roller: its roller byte through
// `peek` first, then the slot itself, rolling back a journal left in it.
// The slot's handle goes to `slot`. Raises the write error when the slot
// cannot be opened or a file cannot be put back.
TSlotLook TakeAsRoller(TOSFile* peek, const AnsiString& name, const AnsiString& folder,
                       TOSFileHandle& slot, std::vector<AnsiString>& restored) {
  const TRollerByte roller(peek);
  if (!roller.Held()) return TSlotLook::Rolling;
  slot = OpenFileAnsi(name, TOSOpenMode{.ReadOnly = false, .Exclusive = true});
  if (!slot) {
    if (GetLastOSError() == EBUSY) return TSlotLook::Held;
    RaiseJournalError(folder);
  }
  return RecoverSlot(slot.get(), folder, restored) ? TSlotLook::Rolled : TSlotLook::Taken;
}

bool HeaderAreaIsZero(const std::array<uint8_t, JOURNAL_HEADER_AREA_SIZE>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

TRollbackJournal::TRollbackJournal(AnsiString folder) : FFolder(std::move(folder)) {}

TRollbackJournal::~TRollbackJournal() {
  // A journal still active here belongs to a commit that neither ended nor
  // was rolled back: it stays for the next open to roll back.
  if (FHandle) CloseFileAnsi(FHandle);
}

AnsiString TRollbackJournal::SlotName(const AnsiString& folder, int32_t slot) {
  char name[16];
  std::snprintf(name, sizeof name, "korval.j%02d", static_cast<int>(slot));
  return folder + name;
}

int32_t TRollbackJournal::RecoverFolder(const AnsiString& folder) {
  int32_t recovered = 0;
  // Slots are made in order and never removed (see RollBackCrashedCommits):
  // the first missing one ends the look, so a folder without journals costs
  // one look, not one per slot.
  for (int32_t slot = 0; slot < JournalSlotCount; ++slot) {
    const AnsiString name = SlotName(folder, slot);
    if (!FileExistsAnsi(name)) break;
    // Gone meanwhile, held, or rolled back by another: nothing to do.
    TOSFileHandle peek =
        OpenFileAnsi(name, TOSOpenMode{.ReadOnly = false, .Exclusive = false, .Unshared = true});
    if (!peek) continue;
    TOSFileHandle handle;
    std::vector<AnsiString> restored;
    if (TakeAsRoller(peek.get(), name, folder, handle, restored) == TSlotLook::Rolled) ++recovered;
  }
  return recovered;
}

TOSFile* TRollbackJournal::PeekSlot(int32_t slot) {
  if (FPeeks.empty()) FPeeks.resize(JournalSlotCount);
  TOSFileHandle& peek = FPeeks[static_cast<size_t>(slot)];
  if (peek) return peek.get();
  constexpr TOSOpenMode LOOK{.ReadOnly = false, .Exclusive = false, .Unshared = true};
  if (FResolvedFolder.empty()) {
    // Slot names are ours and exact: once the first slot file is there, the
    // folder's spelling is taken from it, and each look opens its slot
    // without asking the file system for spellings.
    const AnsiString first = SlotName(FFolder, 0);
    AnsiString resolved;
    const size_t nameSize = first.size() - FFolder.size();
    if (ResolveFileName(first, resolved) && resolved.size() > nameSize)
      FResolvedFolder = resolved.substr(0, resolved.size() - nameSize);
    else
      return (peek = OpenFileAnsi(SlotName(FFolder, slot), LOOK)).get();
  }
  // The names too are made once: each look tries the first missing slot,
  // at every table lock newly taken. Asking whether it is there costs less
  // than an open that fails; a slot that is there is opened once and kept.
  if (FPeekNames.empty()) {
    // Made aside and kept only whole: a failure part way leaves none.
    std::vector<AnsiString> names;
    std::vector<std::string> natives;
    names.reserve(JournalSlotCount);
    natives.reserve(JournalSlotCount);
    for (int32_t n = 0; n < JournalSlotCount; ++n) {
      names.push_back(SlotName(FResolvedFolder, n));
      std::string native;
      if (!ToNativePath(names.back(), native)) native.clear();
      natives.push_back(std::move(native));
    }
    FPeekNatives = std::move(natives);
    FPeekNames = std::move(names);
  }
  const TResolvedName name{FPeekNames[static_cast<size_t>(slot)]};
  const std::string& native = FPeekNatives[static_cast<size_t>(slot)];
  // A name without a native form is left to the open, which reports it.
  if (!native.empty() && FileMissingNative(native)) return nullptr;
  peek = OpenFileAnsi(name, LOOK);
  return peek.get();
}

void TRollbackJournal::ReportRecovered(const std::vector<AnsiString>& files) const {
  if (!files.empty() && FOnRecovered) FOnRecovered(files);
}

TRollbackJournal::TCrashedCommits TRollbackJournal::RollBackCrashedCommits() {
  TCrashedCommits found = TCrashedCommits::None;
  std::vector<AnsiString> restored;
  // Read before any slot is asked for: a slot taken after this read changes
  // the mark again, and the next look asks.
  int32_t mark = 0;
  const bool marked = FReadSlotMark && FReadSlotMark(mark);
  // Slot files are made in order (a slot is made only when every one before
  // it was there and taken) and never removed: the first that is missing
  // ends the look. One that is there but cannot be opened (no handle left,
  // access refused) may hold a crashed commit: the tables are not read as
  // if it held none.
  for (int32_t slot = 0; slot < JournalSlotCount; ++slot) {
    // Missing at the last look, and nobody took a slot since.
    if (marked && slot == FMissingSlot && mark == FMissingMark) break;
    TOSFile* peek = PeekSlot(slot);
    if (peek == nullptr) {
      if (GetLastOSError() != ENOENT) Fail();
      FMissingSlot = marked ? slot : -1;
      FMissingMark = mark;
      break;
    }
    if (slot == FSlot) continue;
    std::array<uint8_t, JOURNAL_HEADER_AREA_SIZE> header{};
    if (ReadFileAtAnsi(peek, 0, header.data(), JOURNAL_HEADER_AREA_SIZE) !=
            static_cast<int32_t>(JOURNAL_HEADER_AREA_SIZE) ||
        HeaderAreaIsZero(header) || !DecodeJournalHeaders(header))
      continue;
    TOSFileHandle handle;
    switch (TakeAsRoller(peek, SlotName(FFolder, slot), FFolder, handle, restored)) {
      case TSlotLook::Rolled:
        if (found == TCrashedCommits::None) found = TCrashedCommits::RolledBack;
        break;
      case TSlotLook::Rolling:
        found = TCrashedCommits::InProgress;
        break;
      case TSlotLook::Taken:
      case TSlotLook::Held:
        break;
    }
  }
  ReportRecovered(restored);
  return found;
}

void TRollbackJournal::Fail() const { RaiseJournalError(FFolder); }

void TRollbackJournal::TakeSlot() {
  for (int32_t slot = 0; slot < JournalSlotCount; ++slot) {
    const AnsiString name = SlotName(FFolder, slot);
    TOSFileHandle handle;
    if (TOSFile* peek = PeekSlot(slot)) {
      // A whole journal in a slot nobody held was left by a commit that
      // never ended: its files go back before this commit reads them.
      std::vector<AnsiString> restored;
      const TSlotLook look = TakeAsRoller(peek, name, FFolder, handle, restored);
      ReportRecovered(restored);
      if (look == TSlotLook::Rolling || look == TSlotLook::Held) continue;
    } else {
      if (GetLastOSError() != ENOENT) Fail();
      handle = CreateNewFileAnsi(name, TOSCreateNewMode{.Exclusive = true});
      if (!handle) {
        if (GetLastOSError() == EEXIST || GetLastOSError() == EBUSY) continue;  // another's
        Fail();
      }
    }
    // Before the slot's first table write, the other processes' looks
    // learn that a slot was taken; a slot whose mark could not be changed
    // goes back untouched.
    if (FSlotTaken) FSlotTaken();
    FSlotNameSynced = false;
    FHandle = std::move(handle);
    FSlot = slot;
    return;
  }
  Fail();
}

void TRollbackJournal::HoldForEarlyWrites(const void* holder, std::function<void()> finish) {
  FEarlyHolder = holder;
  FEarlyFinish = std::move(finish);
}

void TRollbackJournal::FinishEarlyWrites(const void* except) {
  if (!FActive || FEarlyHolder == nullptr || FEarlyHolder == except) return;
  // The holder's flush ends the journal (or rolls it back and raises).
  const std::function<void()> finish = FEarlyFinish;
  finish();
}

void TRollbackJournal::ReleaseHolder() noexcept {
  FEarlyHolder = nullptr;
  FEarlyFinish = nullptr;
}

void TRollbackJournal::Begin(bool durable) {
  FinishEarlyWrites(nullptr);
  if (!FHandle) TakeSlot();
  if (FUnfinished) {
    // A rollback that failed: the files it names may be closed by now, so
    // they are put back through their names.
    std::vector<AnsiString> restored;
    RecoverSlot(FHandle.get(), FFolder, restored);
    FUnfinished = false;
    ReportRecovered(restored);
  }
  FActive = true;
  ++FSerial;
  FDurable = durable;
  FSalt = NewSalt();
  FFiles.clear();
  FPending.clear();
  FLead = false;
  FPendingFrames = 0;
  FFrameCount = 0;
  FFramesEnd = JOURNAL_FRAMES_OFFSET;
  FWrittenEnd = JOURNAL_FRAMES_OFFSET;
  FHeaderWrites = 0;
}

void TRollbackJournal::StartFrame() {
  if (!FPending.empty() || FWrittenEnd != JOURNAL_FRAMES_OFFSET || FHeaderWrites != 0) return;
  // Nothing of this journal is in the slot yet: its frames are gathered
  // behind room for the first sector, so that the header that first counts
  // them goes out in the same write (both copies of the header are zeros
  // until then, and the rest of the sector is unused).
  FPending.resize(static_cast<size_t>(JOURNAL_FRAMES_OFFSET));
  std::memset(FPending.data(), 0, FPending.size());
  FLead = true;
}

size_t TRollbackJournal::PendingFrameBytes() const noexcept {
  return FPending.size() - (FLead ? static_cast<size_t>(JOURNAL_FRAMES_OFFSET) : 0);
}

void TRollbackJournal::WritePending() {
  // With the lead the write starts at the first sector; the frames land at
  // FWrittenEnd either way.
  const int64_t at = FLead ? 0 : FWrittenEnd;
  if (WriteFileAtAnsi(FHandle.get(), at, FPending.data(), static_cast<int32_t>(FPending.size())) !=
      static_cast<int32_t>(FPending.size()))
    Fail();
  FWrittenEnd += static_cast<int64_t>(PendingFrameBytes());
  FPending.clear();
  FLead = false;
}

void TRollbackJournal::WriteIfLarge() {
  // Frames in the slot past those the header counts are nothing to a
  // rollback or a recovery until a header counts them, and no table write
  // comes before that.
  if (PendingFrameBytes() >= JournalPendingBytes) WritePending();
}

void TRollbackJournal::AddFileFrame(uint16_t number, int64_t oldSize, const AnsiString& name) {
  StartFrame();
  AppendSealedJournalFrame(FPending, FSalt, TJournalFrameKind::File, number, oldSize,
                           {reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  ++FPendingFrames;
}

void TRollbackJournal::Save(TEngineFile& file, int64_t position, int64_t count,
                            const uint8_t* oldBytes) {
  if (!FActive) return;
  // A journal holds a few files (three per table): found by a walk, from
  // the one saved last (a flush writes one file at a time).
  size_t number = FLastFile;
  if (number >= FFiles.size() || FFiles[number].File != &file) {
    number = 0;
    while (number < FFiles.size() && FFiles[number].File != &file) ++number;
  }
  FLastFile = number;
  if (number == FFiles.size()) {
    if (FFiles.size() >= UINT16_MAX) Fail();
    const AnsiString& name = JournaledNameOf(file);
    if (name.empty() || name.size() > MaxJournaledNameLength) Fail();
    TFileEntry entry;
    entry.File = &file;
    entry.OldSize = file.GetSize();
    if (entry.OldSize < 0) Fail();
    FFiles.push_back(std::move(entry));
    AddFileFrame(static_cast<uint16_t>(number), FFiles.back().OldSize, name);
  }
  TFileEntry& entry = FFiles[number];
  // Only bytes that exist before the commit are saved; a cut (count 0) at a
  // position inside the old length loses the bytes after it.
  int64_t end = count == 0 ? entry.OldSize : std::min(position + count, entry.OldSize);
  int64_t from = std::max<int64_t>(position, 0);
  while (from < end) {
    // Skip what is saved already: the saved range that reaches past `from`
    // when it starts at or before it; else the gap runs to that range.
    const auto next = FirstEndingAfter(entry.Saved, from);
    if (next != entry.Saved.end() && next->Start <= from) {
      from = next->End;
      continue;
    }
    const int64_t gapEnd = next == entry.Saved.end() ? end : std::min(end, next->Start);
    const int64_t piece = std::min<int64_t>(gapEnd - from, JOURNAL_MAX_CHUNK);
    // The old bytes are copied or read straight into their frame.
    StartFrame();
    const size_t frameStart = FPending.size();
    if (oldBytes != nullptr) {
      AppendSealedJournalFrame(FPending, FSalt, TJournalFrameKind::Bytes,
                               static_cast<uint16_t>(number), from,
                               {oldBytes + (from - position), static_cast<size_t>(piece)});
      Merge(entry, from, piece);
      from += piece;
      WriteIfLarge();
      continue;
    }
    const size_t payload =
        AppendJournalFrame(FPending, TJournalFrameKind::Bytes, static_cast<uint16_t>(number), from,
                           static_cast<uint32_t>(piece));
    file.LockFile();
    int32_t got = 0;
    try {
      got = file.ReadAt(from, FPending.data() + payload, static_cast<int32_t>(piece), true);
    } catch (...) {
      file.UnlockFile();
      FPending.resize(frameStart);
      throw;
    }
    file.UnlockFile();
    if (got != piece) {
      FPending.resize(frameStart);
      Fail();
    }
    TrimJournalFrame(FPending, frameStart);
    SealJournalFrame(FPending, frameStart, FSalt);
    Merge(entry, from, piece);
    from += piece;
    WriteIfLarge();
  }
}

int64_t TRollbackJournal::SavedLength(const TEngineFile& file) const noexcept {
  if (!FActive) return -1;
  for (const TFileEntry& entry : FFiles)
    if (entry.File == &file) return entry.OldSize;
  return -1;
}

const AnsiString& TRollbackJournal::JournaledNameOf(const TEngineFile& file) {
  // The same few files are journaled commit after commit: their names are
  // worked out once (a file object is known again by its path as well, in
  // case it is a new one at the address of a closed one).
  const AnsiString& path = file.FileName();
  for (const TKnownName& known : FKnownNames)
    if (known.File == &file && known.Path == path) return known.Name;
  if (FKnownNames.size() >= KNOWN_NAMES) FKnownNames.erase(FKnownNames.begin());
  FKnownNames.push_back({&file, path, JournaledName(FFolder, path)});
  return FKnownNames.back().Name;
}

void TRollbackJournal::Merge(TFileEntry& entry, int64_t from, int64_t piece) {
  ++FPendingFrames;
  // Merge with the saved ranges that touch this one. Blocks come mostly in
  // file order: the new range then extends or follows the last one.
  std::vector<TSavedRange>& saved = entry.Saved;
  const int64_t stop = from + piece;
  if (saved.empty() || saved.back().End < from) {
    saved.push_back({from, stop});
    return;
  }
  const auto first = FirstEndingAfter(saved, from - 1);
  auto last = first;
  TSavedRange merged{from, stop};
  while (last != saved.end() && last->Start <= stop) {
    merged.Start = std::min(merged.Start, last->Start);
    merged.End = std::max(merged.End, last->End);
    ++last;
  }
  if (first == last) {
    saved.insert(first, merged);
    return;
  }
  *first = merged;
  saved.erase(first + 1, last);
}

void TRollbackJournal::WriteHeader(uint32_t frameCount, int64_t framesEnd) {
  std::array<uint8_t, JOURNAL_HEADER_SIZE> bytes{};
  EncodeJournalHeader({FSalt, frameCount, framesEnd}, bytes);
  // The two copies take turns: the one not written now still counts the
  // frames before, should this write be torn.
  const int64_t at = (FHeaderWrites++ % 2) * int64_t{JOURNAL_HEADER_SIZE};
  if (WriteFileAtAnsi(FHandle.get(), at, bytes.data(), JOURNAL_HEADER_SIZE) !=
      static_cast<int32_t>(JOURNAL_HEADER_SIZE))
    Fail();
}

void TRollbackJournal::Write() {
  if (!FActive) return;
  const size_t frameBytes = PendingFrameBytes();
  if (frameBytes == 0 && FWrittenEnd == FFramesEnd) return;
  const uint32_t frameCount = FFrameCount + FPendingFrames;
  const int64_t end = FWrittenEnd + static_cast<int64_t>(frameBytes);
  // Frames first, then the header that counts them; one sync covers both:
  // a frame torn by power loss fails its checksum, and no table write has
  // followed it. The first header of a journal whose frames all wait here
  // goes in their write, in front of them: a write cut short there leaves
  // frames that a rollback plays only up to the first torn one, and they
  // hold the bytes the tables still have.
  if (FLead && frameBytes > 0) {
    EncodeJournalHeader({FSalt, frameCount, end}, std::span<uint8_t, JOURNAL_HEADER_SIZE>(
                                                      FPending.data(), JOURNAL_HEADER_SIZE));
    ++FHeaderWrites;  // copy 0; the next goes to 32
    WritePending();
  } else {
    if (frameBytes > 0) WritePending();
    WriteHeader(frameCount, end);
  }
  if (FDurable) {
    // The slot's name goes to the disk before any journal in it counts on
    // it: a sync of the file keeps its bytes, not the name it has in the
    // folder. A slot found made may be one whose maker died before its
    // folder was synced, so the first durable write after any take syncs.
    if (!FSlotNameSynced && !FlushFolderOfAnsi(SlotName(FFolder, FSlot))) Fail();
    FSlotNameSynced = true;
    if (!FlushFileAnsi(FHandle.get())) Fail();
  }
  FFrameCount = frameCount;
  FFramesEnd = end;
  FPendingFrames = 0;
}

void TRollbackJournal::End() {
  if (!FActive) return;
  // When nothing reached the slot, no table was written and the header is
  // zeros already. A zeroing that fails leaves the journal active, so that
  // a Rollback can still put the files back.
  if (FFrameCount > 0 && !ZeroHeader(FHandle.get(), FDurable)) Fail();
  // A large journal's frames are cut off behind the zeroed header: left in
  // the slot, they would go to the disk for nothing, and the next durable
  // journal's sync would wait for them. A cut that fails leaves dead frames.
  if (std::max(FFramesEnd, FWrittenEnd) > JournalCutBytes &&
      SeekFileAnsi(FHandle.get(), SeekFromBeginning, JOURNAL_FRAMES_OFFSET) >= 0)
    TruncateFileAnsi(FHandle.get());
  FFramesEnd = JOURNAL_FRAMES_OFFSET;
  FWrittenEnd = JOURNAL_FRAMES_OFFSET;
  FActive = false;
  ReleaseHolder();
  FFiles.clear();
  FPending.clear();
  FLead = false;
  FPendingFrames = 0;
  FFrameCount = 0;
}

void TRollbackJournal::Rollback() {
  if (!FActive && !FUnfinished) return;
  FActive = false;
  ReleaseHolder();
  FPending.clear();
  FLead = false;
  FPendingFrames = 0;
  if (FFrameCount > 0) {
    try {
      PlayBack(FHandle.get(), [&](uint16_t number, const AnsiString&) {
        return std::make_unique<TOpenTarget>(*FFiles.at(number).File);
      });
    } catch (...) {
      // The files stay open while their transaction lasts: its rollback
      // tries again; otherwise the next Begin or open does.
      FUnfinished = true;
      throw;
    }
  }
  FUnfinished = false;
  FActive = true;
  End();
}

}  // namespace korval
