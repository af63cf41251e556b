#pragma once
// The definitions a table file holds behind its header (fields, indexes),
// kept from one open to the next: the table object outlives its opens, and a
// statement that opens a table, reads a record and closes it again would
// otherwise read and decode them each time.
//
// Kept definitions serve an open only of the very file they were read from
// (its identity: a rebuilt table's files renamed into place are other
// files) whose header reads byte for byte as it read with them. Every write
// of a definition block is followed by a header write that gives it a new
// update stamp (TTableBuffers::FlushFiles), so an unchanged header means
// unchanged definitions.
//
// Definitions are read without the table's read lock, as the header before
// them, so they are kept only once a header read after them (under the read
// lock) finds the header still the one read with them: a writer that was
// halfway through the block wrote the header after it.
//
// The header checks of an open look at the definitions alone, so definitions
// kept in the form a passed check left them are known to pass again when
// they are served (ServedExamined).
//
// The definitions themselves live on the heap, and a file object holds its
// keeper in a TKeptSlot: a file object is made for every open of a table,
// and its keeper goes whole to the next one or to the shelf of closed
// tables' definitions, never copied and never made anew while one is kept.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/os/os_file_identity.h"

namespace korval {

template <class TDefinitions, size_t HeaderSize>
class TKeptDefinitions {
public:
  // An open of `file` read `header`: the kept definitions when they came
  // from that file with that header, nullptr otherwise. Either way the open
  // waits for Confirm.
  const TDefinitions* Opened(const TFileIdentity& file, std::span<const uint8_t> header) {
    FRead.reset();
    FReadBytes.clear();
    FHeaderRead = false;
    FPending = header.size() == HeaderSize;
    FServed = false;
    FReadExamined = false;
    if (!FPending) return nullptr;
    FOpenedFile = file;
    std::memcpy(FOpenedHeader.data(), header.data(), HeaderSize);
    FServed = FKept && file.Same(FFile) && FOpenedHeader == FHeader;
    return FServed ? FDefinitions.get() : nullptr;
  }
  // The open read its definitions from the file instead.
  void Read(const TDefinitions& definitions) {
    if (FPending && !FServed) FRead = std::make_unique<TDefinitions>(definitions);
  }
  // The block's bytes as that read found them (before any deciphering).
  void ReadBytes(std::span<const uint8_t> block) {
    if (FPending && !FServed) FReadBytes.assign(block.begin(), block.end());
  }
  // Whether the open read definitions that Confirm could keep: the block is
  // then read again under the read lock (Recheck) first.
  bool NeedsRecheck() const noexcept { return FPending && FRead != nullptr; }
  // The block read again under the table's read lock. A writer that wrote
  // its header before its definitions (as writers did before every
  // definition write took a header write after it) may have been caught
  // between the two with a header that Confirm would take for the one the
  // definitions go with: definitions whose block reads otherwise now are
  // not kept.
  void Recheck(std::span<const uint8_t> block) {
    if (!NeedsRecheck()) return;
    if (!std::equal(block.begin(), block.end(), FReadBytes.begin(), FReadBytes.end())) Forget();
  }
  // Whether the open in progress took the kept definitions.
  bool Served() const noexcept { return FPending && FServed; }
  // The open's header checks passed and left its definitions `examined`:
  // definitions it read are kept in that form, as checked.
  void Examined(const TDefinitions& examined) {
    if (!FPending || FServed || !FRead) return;
    *FRead = examined;
    FReadExamined = true;
  }
  // Whether the definitions the open in progress took passed the checks.
  bool ServedExamined() const noexcept { return Served() && FExamined; }
  // Every read of the header: the last one is what Confirm looks at.
  void HeaderRead(std::span<const uint8_t> header) noexcept {
    FHeaderRead = FPending && header.size() == HeaderSize &&
                  std::memcmp(header.data(), FOpenedHeader.data(), HeaderSize) == 0;
  }
  // Called under the table's read lock once the header was read again after
  // the open: when it is still the one the open read, definitions the open
  // read are kept (those it took stay); otherwise nothing is.
  void Confirm() {
    if (!FPending) return;
    if (!FHeaderRead) return Forget();
    FPending = false;
    if (!FRead) return;
    FKept = FOpenedFile.Known();
    FFile = FOpenedFile;
    FHeader = FOpenedHeader;
    FDefinitions = std::move(FRead);
    FExamined = FReadExamined;
    FReadBytes.clear();
  }
  // Nothing kept, nothing pending: the next open reads.
  void Forget() noexcept {
    FKept = false;
    FExamined = false;
    FReadExamined = false;
    FPending = false;
    FServed = false;
    FHeaderRead = false;
    FRead.reset();
    FReadBytes.clear();
  }

private:
  bool FKept = false;
  bool FExamined = false;  // FDefinitions as checks that passed left them
  TFileIdentity FFile;
  std::array<uint8_t, HeaderSize> FHeader{};
  std::unique_ptr<TDefinitions> FDefinitions;  // set whenever FKept
  // The open waiting for Confirm: what it read, whether it took the kept
  // definitions or read its own (FRead), and whether the last header read
  // since was the one it read.
  bool FPending = false;
  bool FServed = false;
  bool FHeaderRead = false;
  bool FReadExamined = false;  // FRead as checks that passed left it
  TFileIdentity FOpenedFile;
  std::array<uint8_t, HeaderSize> FOpenedHeader{};
  std::unique_ptr<TDefinitions> FRead;
  std::vector<uint8_t> FReadBytes;
};

// A file object's keeper, made when first used and handed on whole.
template <class TKept>
class TKeptSlot {
public:
  TKept* operator->() { return &Get(); }
  TKept& Get() {
    if (FKept == nullptr) FKept = std::make_unique<TKept>();
    return *FKept;
  }
  // The keeper, to hand on; the slot is left empty.
  std::unique_ptr<TKept> Take() noexcept { return std::move(FKept); }
  // `kept` replaces what the slot held (nothing when null).
  void Put(std::unique_ptr<TKept> kept) noexcept { FKept = std::move(kept); }
  // Nothing kept, nothing pending (TKeptDefinitions::Forget); an empty slot
  // stays empty.
  void Forget() noexcept {
    if (FKept != nullptr) FKept->Forget();
  }

private:
  std::unique_ptr<TKept> FKept;
};

}  // namespace korval
