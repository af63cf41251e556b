#pragma once
// The registry of open files: one sorted list of disk files and one of
// in-memory files, each with its own section. Within the process every file
// name has at most one file object, and a disk file at most one
// operating-system handle, shared by all tables, cursors and sessions that
// open it.
//
// Keys. A disk file is registered under its name resolved to the spelling on
// disk (os_paths.h: the exact name when it exists, else the single match
// without regard to case), compared byte for byte: names that differ only in
// case reach one object, while two folders that differ only in case never
// share one. Memory files have no disk to ask: their names are compared
// trimmed, with ASCII letters folded.
//
// The registry never raises: results are 0 or a logical handle, or a negated
// engine code: -11010 (no such file), -11013 (in use, or an exclusive
// conflict), or the code of the operating-system error. A failed operation
// changes nothing.
//
// Order: a list section is taken before a file object's own file section.
// The engine object owns one registry and makes it the active one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/storage/file/base_file.h"
#include "engine/storage/file/memory_first_file.h"
#include "engine/storage/os/os_paths.h"

namespace korval {

// What an opener keeps of the registry its file object came from, to learn
// later whether that object still lives: Reset frees every file object of
// the registry, and the registry itself may be gone. The answer holds until
// the next Reset or the registry's end, so neither may run while an opener
// is between asking and using its file (the engine resets and ends its
// registry only when its sessions are gone).
class TFileRegistryTicket {
public:
  TFileRegistryTicket() = default;
  // True while the registry lives and has not been reset since the ticket
  // was taken.
  bool Valid() const noexcept {
    const std::shared_ptr<const std::atomic<uint64_t>> generation = FGeneration.lock();
    return generation != nullptr && generation->load(std::memory_order_acquire) == FTaken;
  }

private:
  friend class TFileRegistry;
  std::weak_ptr<const std::atomic<uint64_t>> FGeneration;
  uint64_t FTaken = 0;
};

// How a file is opened or created through the registry (and TEngineFile).
struct TFileOpenMode {
  bool InMemory = false;   // a file of the in-memory database
  bool ReadOnly = false;   // opens: this opener only reads
  bool Exclusive = false;  // opens and create-new: no other opener, here or in
                           // another process (create-always is always exclusive)
  bool Temporary = false;  // deleted with its last handle
  bool Hidden = false;     // a new disk file is left out of folder listings
  // Create-always of a temporary disk file: its bytes stay in memory until
  // they pass the registry's spill limit or the disk file is needed
  // (memory_first_file.h). A name that exists on disk is created there at once.
  bool StartInMemory = false;
};

// What an open or create gives its opener.
struct TFileOpenResult {
  int32_t Handle = 0;           // the new logical handle, or a negated engine code
  TBaseFile* File = nullptr;    // the shared file object; nullptr on failure
  bool ReadOnly = false;        // this opener may only read
  bool MarkedReadOnly = false;  // this process cannot write the file
  TFileRegistryTicket Ticket;   // tells later whether File still lives

  bool Opened() const noexcept { return Handle > 0; }
};

class TFileRegistry {
public:
  TFileRegistry() = default;
  // Frees every registered file (Reset).
  ~TFileRegistry();
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  // Bisection by key (the caller holds the list's section). On a hit True
  // with indexPos at the entry; on a miss False with indexPos where the name
  // belongs. A disk name that cannot be resolved is a miss at 0.
  bool FindFile(std::string_view value, bool isMemory, int32_t& indexPos);

  // A memory file exists when registered; a disk file when registered or
  // found on disk as a file that is not a folder (hidden or not).
  bool FileExists(std::string_view value, bool isMemory);
  // FileExists of a temporary name of the engine's own (digits and a
  // counter, as GetTempFileName makes): no other spelling of it is one of
  // ours, so its folder is not listed for one. A name of this process's own
  // (process_temp_names.h) exists when registered.
  bool TemporaryFileExists(std::string_view value);

  // Clears list, then adds the names that match dirMask: for memory files
  // the registered names in registry order, with folder (ending in "\")
  // when includePath and without extension unless includeExtensions; for
  // disk files the folder listing of dirMask (hidden files left out) with
  // the files kept in memory that nothing holds on disk, never with a
  // folder.
  void GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                    bool includeExtensions, std::vector<AnsiString>& list);

  // A free name tempDirectory + the first five digits of the calling
  // thread's ID + counter + extension, for the counter 0, 1, 2 ... 65535.
  // For disk files the name is taken by creating an empty file that must not
  // exist yet, so that no other thread or process can get the same name; for
  // memory files the first unregistered name is returned. Empty when every
  // counter is taken or the folder cannot be written (the operating-system
  // error is then pending).
  AnsiString GetTempFileName(std::string_view tempDirectory, std::string_view extension,
                             bool isMemory, bool isHidden);
  // The same with a given prefix in place of the thread's digits.
  AnsiString GetTempFileName(std::string_view tempDirectory, std::string_view prefix,
                             std::string_view extension, bool isMemory, bool isHidden);

  // Opens and creates resolve a disk name once; the file objects below get
  // it spelled as on disk and resolve nothing again.

  // Creates (or empties) the file, always exclusively: -11013 when the file
  // is in use. Reads InMemory, Temporary and Hidden of the mode.
  TFileOpenResult CreateFile(std::string_view value, const TFileOpenMode& mode);

  // Creates a file that must not exist yet, exclusive or shared as the mode
  // says: -11013 when it exists (registered, or on disk in any spelling).
  // Of two processes racing for one name exactly one succeeds.
  TFileOpenResult CreateNewFile(std::string_view value, const TFileOpenMode& mode);

  // Opens an existing file: -11010 when there is none (a folder is none). A
  // file in use is opened once more and keeps the open mode of its first
  // opener: -11013 when either that opener or this one asks for exclusive
  // use. The opener is told read-only when it asked so or when the file
  // cannot be written (MarkedReadOnly: this process cannot write it).
  TFileOpenResult OpenFile(std::string_view value, const TFileOpenMode& mode);

  // Closes one logical handle. When the last closes, a temporary file is
  // deleted and freed; a disk file is freed; a memory file stays with its
  // contents. -11010 for a file that is not registered (it may have been
  // freed: the pointer is compared, never followed) or not in use.
  int32_t CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle);

  // Parking. A disk file whose one opener keeps it open while nobody uses it
  // leaves the registry with that opener's handle and gives up its share
  // lock: to every other opener, here or in another process, it is closed.
  // Returns the file object, now the caller's, or nullptr (nothing changed)
  // for a file that is not registered, has other handles, is exclusive,
  // temporary, kept in memory or marked read-only, or whose lock the system
  // would not give up.
  std::unique_ptr<TBaseFile> ParkFile(TBaseFile* existingFile, int32_t fileHandle);
  // Takes a parked file back under its name, with its handle and its share
  // lock taken again as an open takes it. Fails (a negated engine code;
  // `parked` stays the caller's) when the name is registered again
  // meanwhile, no longer reaches the file the object holds (deleted,
  // renamed or replaced, by anyone), or the share lock is refused. With
  // TShareOnUnpark::LeftToOwner the file comes back without its share lock
  // and without the look at its name (TBaseFile::TakeBackUnshared): for an
  // owner whose own checks guard the file, only the registration is
  // checked.
  enum class TShareOnUnpark { Retaken, LeftToOwner };
  TFileOpenResult UnparkFile(std::unique_ptr<TBaseFile>& parked, int32_t fileHandle, bool readOnly,
                             TShareOnUnpark share = TShareOnUnpark::Retaken);

  // Renames a file that nobody has open. -11013 when newName is registered
  // or the file is in use; an unregistered memory file gives -11010.
  int32_t RenameFile(std::string_view value, bool isMemory, std::string_view newName);

  // Deletes a file that nobody has open: -11013 when in use, -11010 for an
  // unregistered memory file.
  int32_t DeleteFile(std::string_view value, bool isMemory);

  // Frees every disk file, last first, then every memory file (the in-memory
  // database is emptied). Tickets taken before become invalid.
  void Reset() noexcept;

  // A ticket for the file objects registered now (see TFileRegistryTicket).
  TFileRegistryTicket Ticket() const;

  // The memory that files started in memory may hold together.
  TSpillBudget& SpillBudget() noexcept { return FSpillBudget; }

  std::recursive_mutex& ListSection(bool isMemory) noexcept {
    return isMemory ? FMemoryFileListSection : FPhysicalFileListSection;
  }
  size_t FileCount(bool isMemory);

private:
  using TFileList = std::vector<std::unique_ptr<TBaseFile>>;

  TFileList& List(bool isMemory) noexcept { return isMemory ? FMemoryFileList : FPhysicalFileList; }
  // The registry key of a name, with what is on disk there for a disk name
  // (one stat for a name spelled as on disk); False (operating-system error
  // pending) when a disk name cannot be resolved.
  static bool MakeKey(std::string_view value, bool isMemory, TResolvedPath& key);
  // Registers `file` at `index` and returns it.
  TBaseFile* Insert(bool isMemory, size_t index, std::unique_ptr<TBaseFile> file);
  TFileOpenResult Opened(TBaseFile* file, int32_t handle, bool readOnly) const;
  // Adds to a listing of `mask` (trimmed) the files of its folder that are
  // in memory with nothing on disk (TMemoryFirstFile::OnlyInMemory).
  void AddOnlyInMemory(const AnsiString& mask, bool includeExtensions,
                       std::vector<AnsiString>& list);
  enum class TCreation : uint8_t { Always, New };
  TFileOpenResult Create(std::string_view value, const TFileOpenMode& mode, TCreation creation);
  bool FindKey(std::string_view key, bool isMemory, size_t& index);
  void Remove(bool isMemory, size_t index) noexcept;

  // Declared before the lists: the files that count in it go first.
  TSpillBudget FSpillBudget;
  std::recursive_mutex FPhysicalFileListSection;
  TFileList FPhysicalFileList;
  std::recursive_mutex FMemoryFileListSection;
  TFileList FMemoryFileList;
  // Counts the resets; shared with the tickets, which see it expire with
  // the registry.
  std::shared_ptr<std::atomic<uint64_t>> FGeneration = std::make_shared<std::atomic<uint64_t>>(0);
};

// The registry that engine files use: the installed engine context's,
// otherwise a process-wide one (tests of the layers below the engine).
TFileRegistry& ActiveFileRegistry() noexcept;

}  // namespace korval
