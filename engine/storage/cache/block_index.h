#pragma once
// TBlockIndex: the cached blocks of one file by block number, owning them.
// An open-addressing table (linear probing, at most half full), so that a
// look-up of a cached or missing block touches one or two slots of one
// array: the cache asks for every record and every page a read passes.
//
// Entries keep Robin Hood order: along a run of used slots they lie in the
// order of their home slots. An insert that meets an entry nearer its home
// than the new one would be takes that slot and moves the entries from there
// on up a slot; a look-up stops at such an entry (the number cannot lie
// beyond it); and a removal shifts the entries behind it back one slot only
// up to the first free slot or the first entry in its home slot, where a
// plain linear-probing table must walk the whole run. The cache renumbers a
// block for each record a large transaction adds: that is a removal, on a
// table with long runs of neighbouring numbers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/cache/buffer.h"

namespace korval {

class TBlockIndex {
public:
  TBlockIndex() { FSlots.resize(MinimumSlots); }

  size_t Size() const noexcept { return FSize; }
  bool Empty() const noexcept { return FSize == 0; }
  // The process-wide count (BlockListChanges) this table's last unlisting
  // made, or its creation: while it stays, every block the table listed is
  // listed still under the same number. No two tables share a value, so a
  // holder of block addresses taken from one table can tell, from this
  // alone, that they are still good and what a fetch would return.
  uint64_t ListStamp() const noexcept { return FListStamp; }

  // Room for `count` blocks without growing; the table never shrinks below
  // it.
  void Reserve(size_t count) {
    FReserved = count * 2;
    if (FReserved > FSlots.size()) Rehash(FReserved);
  }
  // The table never shrinks below room for `count` blocks, but takes none
  // now: a cache that grows in each transaction and comes back to its limit
  // at each commit keeps the slots it grew to, rather than halve them at the
  // commit and double them again in the next transaction.
  void KeepRoom(size_t count) noexcept { FReserved = count * 2; }
  // Slots in the table (what its memory is counted in).
  size_t SlotCount() const noexcept { return FSlots.size(); }

  TBuffer* Find(int32_t number) const noexcept {
    const size_t i = Locate(number);
    return i == NotFound ? nullptr : FSlots[i].Block.get();
  }

  // Asks the processor to fetch the slot where a look-up of `number` starts,
  // ahead of the look-up.
  void Prefetch(int32_t number) const noexcept { __builtin_prefetch(&FSlots[Home(number)]); }

  // False (and `block` kept by the caller's pointer untouched) when a block
  // of that number is listed already.
  bool Insert(int32_t number, std::unique_ptr<TBuffer>& block) {
    if ((FSize + 1) * 2 > FSlots.size()) Rehash(FSlots.size() * 2);
    const size_t home = Home(number);
    // As far as a look-up goes: the new entry's place in the run.
    size_t i = home;
    for (size_t distance = 0; FSlots[i].Block; i = Next(i), ++distance) {
      if (FSlots[i].Number == number) return false;
      if (Distance(i) < distance) break;
    }
    // The entries from there on move up a slot each, in effect: each takes
    // the place of the first it finds nearer its home.
    TSlot carried{number, static_cast<uint32_t>(home), std::move(block)};
    for (; FSlots[i].Block; i = Next(i)) {
      if (Distance(i) < ((i - carried.Home) & (FSlots.size() - 1))) std::swap(FSlots[i], carried);
    }
    FSlots[i] = std::move(carried);
    ++FSize;
    FLowest = std::min(FLowest, number);
    FHighest = std::max(FHighest, number);
    if (number >= FGapFirst && number <= FGapLast) {
      // The larger part on either side stays known empty.
      if (FGapFirst == FGapLast) {
        FGapFirst = 1;
        FGapLast = 0;
      } else if (int64_t{number} - FGapFirst >= int64_t{FGapLast} - number) {
        FGapLast = number - 1;
      } else {
        FGapFirst = number + 1;
      }
    }
    return true;
  }

  // The block of that number out of the table; nullptr when none. A table
  // left mostly empty (a cache grown in a transaction and brought back to
  // its limit) shrinks, so that its slots stay few and close together.
  std::unique_ptr<TBuffer> Remove(int32_t number) noexcept { return Remove(number, nullptr); }
  // The same for `block` only: nullptr, nothing changed, when `number` lists
  // another block or none.
  std::unique_ptr<TBuffer> Remove(int32_t number, const TBuffer* block) noexcept {
    const size_t i = Locate(number);
    if (i == NotFound || (block != nullptr && FSlots[i].Block.get() != block)) return nullptr;
    std::unique_ptr<TBuffer> owned = std::move(FSlots[i].Block);
    FListStamp = CountBlockListChange();
    if (--FSize == 0) {
      FLowest = INT32_MAX;
      FHighest = INT32_MIN;
    }
    ShiftBack(i);
    ShrinkIfMostlyEmpty();
    return owned;
  }

  // Takes out every block that `leaves` (block) picks, handing each to
  // `take`, in one pass over the slots, and lists the others again: a
  // removal of most of a table's blocks (a cache coming back to its limit
  // after a transaction) costs a pass and the few that stay, where one at a
  // time each would be probed for and shifted behind. `leaves` and `take`
  // must not throw. The table shrinks as a removal would have it.
  template <typename Leaves, typename Take>
  void RemoveMany(Leaves&& leaves, Take&& take) {
    // Room for those that stay first: nothing changes when it cannot be had.
    FStaying.reserve(FSize);
    FListStamp = CountBlockListChange();
    for (TSlot& slot : FSlots) {
      if (!slot.Block) continue;
      if (leaves(static_cast<const TBuffer&>(*slot.Block)))
        take(std::move(slot.Block));
      else
        FStaying.push_back(std::move(slot));
    }
    FSize = 0;
    FLowest = INT32_MAX;
    FHighest = INT32_MIN;
    // Fewer than were listed: no growth, and no number listed twice.
    for (TSlot& slot : FStaying) Insert(slot.Number, slot.Block);
    FStaying.clear();
    ShrinkIfMostlyEmpty();
  }

  // Lists `block`, listed under `from`, under `to`; false, nothing changed,
  // when `from` does not list that block or `to` is listed.
  bool Renumber(const TBuffer* block, int32_t from, int32_t to) {
    if (from == to) return false;
    std::unique_ptr<TBuffer> owned = Remove(from);
    if (owned && owned.get() == block && Insert(to, owned)) return true;
    // The slot it left is free again: putting it back neither grows nor fails.
    if (owned) Insert(from, owned);
    return false;
  }

  // The lowest listed number from `first` to `last`; last + 1 when none is.
  // Only the part of the span inside the bounds of the listed numbers is
  // looked at, so a walk past the cached blocks (as a scan of a file is,
  // with its last blocks cached) is answered at once; and the part past a
  // stretch found empty before, so that a walk asking span after span
  // looks at each number once, and a walk over the same blocks again,
  // with nothing listed meanwhile, at none. A span shorter than the table
  // is probed number by number, a longer one found in one pass over the
  // slots.
  int32_t FirstListedIn(int32_t first, int32_t last) const noexcept {
    return FirstBlockIn(first, last).Number;
  }
  // The first number listed and the block listed there.
  struct TListedBlock {
    TBuffer* Block;  // nullptr when none is listed in the span
    int32_t Number;  // last + 1 then
  };
  // The same, with the block (nullptr when none is): a caller that wants
  // the block finds it without a second look-up.
  TListedBlock FirstBlockIn(int32_t first, int32_t last) const noexcept {
    int32_t lowest = last + 1;
    if (FSize == 0 || last < first || last < FLowest || first > FHighest) return {nullptr, lowest};
    int32_t from = std::max(first, FLowest);
    if (from >= FGapFirst && from <= FGapLast) {
      if (FGapLast >= last) return {nullptr, lowest};
      from = FGapLast + 1;
    }
    const int32_t to = std::min(last, FHighest);
    TBuffer* found = nullptr;
    if (from > to) {
      // None listed from `from` on.
    } else if (static_cast<uint64_t>(int64_t{to} - from) < FSlots.size()) {
      for (int32_t n = from; n <= to && found == nullptr; ++n) {
        found = Find(n);
        if (found != nullptr) lowest = n;
      }
    } else {
      for (const TSlot& slot : FSlots) {
        if (slot.Block && slot.Number >= from && slot.Number < lowest) {
          lowest = slot.Number;
          found = slot.Block.get();
        }
      }
    }
    NoteGap(first, lowest - 1);
    return {found, lowest};
  }

  // Whether `test` (number) holds for a listed block; stops at the first.
  template <typename Test>
  bool Any(Test&& test) const {
    for (const TSlot& slot : FSlots)
      if (slot.Block && test(slot.Number)) return true;
    return false;
  }

  // Every listed block, in no particular order; `visit` must not change the
  // table.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const TSlot& slot : FSlots)
      if (slot.Block) visit(slot.Number, *slot.Block);
  }

  // Empties the table, handing each block to `take` (which may keep it).
  template <typename Take>
  void Clear(Take&& take) {
    FListStamp = CountBlockListChange();
    // FSize slots hold a block: the walk ends at the last of them (an empty
    // table's room, kept for the next fill, is not walked at all).
    for (size_t i = 0, left = FSize; left > 0; ++i) {
      if (!FSlots[i].Block) continue;
      --left;
      take(std::move(FSlots[i].Block));
    }
    FSize = 0;
    FLowest = INT32_MAX;
    FHighest = INT32_MIN;
    // The room RemoveMany kept goes with the blocks (a closed file's table
    // object stays listed).
    std::vector<TSlot>().swap(FStaying);
  }

private:
  static constexpr size_t MinimumSlots = 16;
  // From this size on, runs of sixteen numbers.
  static constexpr size_t LargeTableSlots = 4096;

  struct TSlot {
    int32_t Number = 0;
    // Home(Number), kept so that probes and shifts see each entry's
    // distance from its home without hashing it again (it fills the
    // padding).
    uint32_t Home = 0;
    std::unique_ptr<TBuffer> Block;  // null: the slot is free
  };
  static_assert(sizeof(TSlot) == 16);

  size_t Home(int32_t number) const noexcept {
    // Fibonacci hashing of runs of numbers: the runs spread over the table
    // (so numbers a stride apart do not pile up), and the numbers of a run
    // take neighbouring slots, so a growing file or a sequential read moves
    // to a new place in the table once per run and the processor's prefetch
    // covers the rest. Runs are sixteen numbers in a large table and four in
    // a small one, where a displaced run of sixteen would lengthen every
    // probe near it. (The product is taken in 64 bits: a table of one run
    // shifts it by 32.)
    const auto n = static_cast<uint32_t>(number);
    const uint64_t product = uint64_t{static_cast<uint32_t>((n >> FRunBits) * 0x9E3779B1u)};
    const auto run = static_cast<size_t>(product >> (FShift + FRunBits));
    return ((run << FRunBits) | (n & ((1u << FRunBits) - 1))) & (FSlots.size() - 1);
  }
  size_t Next(size_t i) const noexcept { return (i + 1) & (FSlots.size() - 1); }
  // How many slots the entry in slot `i` lies past its home.
  size_t Distance(size_t i) const noexcept { return (i - FSlots[i].Home) & (FSlots.size() - 1); }

  static constexpr size_t NotFound = ~size_t{0};
  // The slot listing `number`, or NotFound.
  size_t Locate(int32_t number) const noexcept {
    size_t i = Home(number);
    for (size_t distance = 0;; i = Next(i), ++distance) {
      const TSlot& slot = FSlots[i];
      if (!slot.Block) return NotFound;
      if (slot.Number == number) return i;
      if (Distance(i) < distance) return NotFound;
    }
  }

  // After slot `hole` was emptied: the entries behind it that lie past
  // their home move back a slot each, which keeps the order.
  void ShiftBack(size_t hole) noexcept {
    for (size_t i = Next(hole); FSlots[i].Block && FSlots[i].Home != i; i = Next(i)) {
      FSlots[hole] = std::move(FSlots[i]);
      hole = i;
    }
  }

  // No number from `first` to `last` is listed: kept as the known empty
  // stretch, joined to the one kept when they meet or overlap, or when the
  // few numbers between them are not listed either (a walk asks from past
  // the block it took from elsewhere).
  void NoteGap(int32_t first, int32_t last) const noexcept {
    if (last < first) return;
    if (FGapFirst <= FGapLast &&
        ((first <= int64_t{FGapLast} + 1 && int64_t{last} + 1 >= FGapFirst) ||
         FewUnlisted(int64_t{FGapLast} + 1, int64_t{first} - 1) ||
         FewUnlisted(int64_t{last} + 1, int64_t{FGapFirst} - 1))) {
      FGapFirst = std::min(FGapFirst, first);
      FGapLast = std::max(FGapLast, last);
      return;
    }
    FGapFirst = first;
    FGapLast = last;
  }
  // Whether the numbers from `first` to `last` are at least one, at most
  // BridgedNumbers, and none of them listed.
  static constexpr int64_t BridgedNumbers = 8;
  bool FewUnlisted(int64_t first, int64_t last) const noexcept {
    if (last < first || last - first >= BridgedNumbers) return false;
    for (int64_t n = first; n <= last; ++n)
      if (Find(static_cast<int32_t>(n)) != nullptr) return false;
    return true;
  }

  // A table left mostly empty shrinks, down to the room kept at most. (A
  // kept room that rounds up to the present size is no smaller table.)
  void ShrinkIfMostlyEmpty() noexcept {
    if (FSize * 8 >= FSlots.size() || SlotsFor(std::max(FSize * 4, FReserved)) >= FSlots.size())
      return;
    try {
      Rehash(std::max(FSize * 4, FReserved));
    } catch (...) {
      // Without room for a smaller table the larger one serves on.
    }
  }

  // The slots a table of at least `wanted` slots has.
  static size_t SlotsFor(size_t wanted) noexcept {
    size_t slots = MinimumSlots;
    while (slots < wanted) slots *= 2;
    return slots;
  }

  void Rehash(size_t wanted) {
    const size_t slots = SlotsFor(wanted);
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(slots));
    FShift = 32;
    for (size_t s = slots; s > 1; s /= 2) --FShift;
    FRunBits = slots >= LargeTableSlots ? 4 : 2;
    FSize = 0;
    // The bounds tighten to the numbers listed now.
    FLowest = INT32_MAX;
    FHighest = INT32_MIN;
    for (TSlot& slot : old)
      if (slot.Block) Insert(slot.Number, slot.Block);
  }

  std::vector<TSlot> FSlots;
  // The entries RemoveMany lists again (kept for their capacity until Clear).
  std::vector<TSlot> FStaying;
  size_t FReserved = 0;   // slots Reserve or KeepRoom asked for
  uint32_t FShift = 28;   // 32 − log2(slot count)
  uint32_t FRunBits = 2;  // log2 of the numbers in a run
  size_t FSize = 0;
  uint64_t FListStamp = CountBlockListChange();
  // Every listed number lies from FLowest to FHighest. A removal leaves
  // them as they are (still bounds); an insert widens them, and a rehash
  // or a clear makes them exact again.
  int32_t FLowest = INT32_MAX;
  int32_t FHighest = INT32_MIN;
  // No number from FGapFirst to FGapLast is listed (none known when
  // FGapLast < FGapFirst): FirstListedIn notes what it found empty, an
  // insert inside keeps the larger part on either side. A removal, a
  // rehash or a clear leaves it true.
  mutable int32_t FGapFirst = 1;
  mutable int32_t FGapLast = 0;
};

}  // namespace korval
