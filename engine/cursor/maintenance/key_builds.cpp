#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/core/data_cursor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/index_writers.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr std::string_view PRIMARY_INDEX_ERROR_NAME = "Primary";

}  // namespace

void TStoredMemos::ForEach(const TFieldDefinition& field, const TUse& use) {
  const int32_t size =
      FCursor.Blobs().OpenBlob(field.FieldNum, FRecord, TBlobOpenMode::ReadOnly, true, true);
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0)
    FCursor.Blobs().GetBlob(field.FieldNum, FRecord, 0, size,
                            reinterpret_cast<uint8_t*>(text.data()), true);
  FCursor.Blobs().FreeBlob(field.FieldNum, FRecord, true);
  if (!text.empty()) use({}, text);
}

void BuildTextIndexWords(TDataCursor& cursor, const TTextIndexParams& params,
                         const TWordBuildFailed& failed,
                         const std::function<void(int32_t done, int32_t used)>& step) {
  TCursorTable& table = *cursor.DataTable();
  const TIndexDefinition& text = table.GetIndexDefinition(FULLTEXT_INDEX_POS);
  if (TextIndexFields(text).empty()) return;
  TIndexWriter writer(table, &cursor, CursorErrorNames(cursor), FULLTEXT_INDEX_POS);
  TTextSplitter splitter(params, table.LocaleID(), nullptr, cursor.TableName());
  TTextIndex words(writer.Tree(), splitter, text, table.Fields());
  std::vector<uint8_t> record(cursor.RecordSize());
  const int32_t used = table.PhysicalRecordsUsed();
  for (int32_t n = 1; n <= used; ++n) {
    try {
      cursor.GetRecord(n, false, DirectionNone, record.data(), false);
      if (GetRecordStatus(record.data()) != RECORD_DELETED) {
        TStoredMemos memos(cursor, record.data());
        words.AddTextIndexEntries(record.data(), n, &memos);
      }
    } catch (const EKORVALEngineError& e) {
      if (!failed) throw;
      failed(n, record.data(), e);
    }
    if (step) step(n, used);
  }
}

// One index being built. The keys of the records are gathered first, in
// physical order, in one flat buffer; a unique index checks each new key
// against the keys gathered so far (in the index's own key order, so keys
// that the index takes for equal are duplicates). Only when every record is
// done are the keys sorted and loaded into the tree (bottom-up when it is
// empty). No two gathered keys compare equal (a non-unique key ends in the
// RecordID, a unique one is gathered once), so the sort need not be stable.
class TBuild {
public:
  // Without `checkUnique` no key is looked for among those gathered (the
  // caller knows its records hold no duplicate).
  TBuild(TDataCursor& cursor, uint8_t indexPos, bool checkUnique = true)
      : FWriter(*cursor.DataTable(), &cursor, CursorErrorNames(cursor), indexPos),
        FPages(*cursor.DataTable(), &cursor, CursorErrorNames(cursor)),
        FKeySize(cursor.DataTable()->PageKeyLayout(indexPos).KeySize),
        FUnique(checkUnique && FWriter.Definition().KeyUnique),
        FPlainBytes(TKeyComparer(FWriter.Definition(), indexPos, cursor.DataTable()->Fields(),
                                 cursor.DataTable()->LocaleID())
                        .PlainBytes()),
        FKeyBuilder(FWriter.Definition(), cursor.DataTable()->Fields(),
                    cursor.DataTable()->LocaleID()),
        FName(indexPos == PRIMARY_INDEX_POS ? AnsiString(PRIMARY_INDEX_ERROR_NAME)
                                            : FWriter.Definition().IndexName),
        FHolders(TKeyOrder{this}) {
    FPages.SelectIndexPos(indexPos);
  }

  const AnsiString& Name() const noexcept { return FName; }
  [[noreturn]] void RaiseViolation() { FWriter.Tree().RaiseKeyViolation(); }

  // Builds the record's key for Taken and Gather; raises when the record's
  // values make no key (a stored value that is no value of its type).
  void Build(const uint8_t* record) { FWriter.BuildNewKey(record); }

  // Gathers the record's key, built where it is kept; false (nothing kept)
  // when a unique index already has it.
  bool Gather(const uint8_t* record, int32_t number) {
    FKeyBuilder.Build(record, NextKey(), FWriter.Names());
    FKeyBytes += FKeySize;
    return Keep(number);
  }

  // Gathers the key last built.
  bool Gather(int32_t number) {
    std::memcpy(NextKey(), FWriter.NewKey(), FKeySize);
    FKeyBytes += FKeySize;
    return Keep(number);
  }

  // Whether the key last built is taken, without gathering it.
  bool Taken() {
    if (!FUnique) return false;
    std::memcpy(NextKey(), FWriter.NewKey(), FKeySize);
    return FHolders.count(FRecords.size()) != 0;
  }

  // Every gathered key into the tree (of this index, or of the same index
  // of another table), in key order.
  void InsertAll() { InsertAll(FWriter.Tree()); }
  void InsertAll(TIndexTree& tree) {
    std::vector<size_t> order(FRecords.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Keys gathered in the order of their own index (a copy walking it)
    // are in order already. Sorted, no two keys of a unique index may
    // compare equal: one gathered without looking (a copy) would otherwise
    // take a duplicate its source should never have held.
    const auto notBefore = [this](size_t a, size_t b) { return !TKeyOrder{this}(a, b); };
    const bool unique = FWriter.Definition().KeyUnique;
    // Keys of a unique index each strictly after the one before are sorted
    // and free of duplicates: one pass tells both.
    if (!unique || !StrictlyRising()) {
      if (!std::is_sorted(order.begin(), order.end(), TKeyOrder{this})) SortKeys(order);
      if (unique && std::adjacent_find(order.begin(), order.end(), notBefore) != order.end())
        RaiseViolation();
    }
    struct TSorted {
      const TBuild* Build;
      const std::vector<size_t>* Order;
    } sorted{this, &order};
    tree.LoadSortedKeys(
        order.size(), &sorted,
        [](const void* s, size_t i) {
          const auto& self = *static_cast<const TSorted*>(s);
          return self.Build->Key((*self.Order)[i]);
        },
        [](const void* s, size_t i) {
          const auto& self = *static_cast<const TSorted*>(s);
          return self.Build->FRecords[(*self.Order)[i]];
        });
  }

private:
  // The key gathered last becomes record `number`'s; a unique index
  // that has it already drops it (false).
  bool Keep(int32_t number) {
    if (FUnique && !FHolders.emplace(FRecords.size(), number).second) {
      FKeyBytes -= FKeySize;
      return false;
    }
    FRecords.push_back(number);
    return true;
  }

  // Keys that compare as plain bytes sort by their first sixteen bytes as
  // two numbers, the rest only among equal heads.
  void SortKeys(std::vector<size_t>& order) const {
    if (!FPlainBytes) {
      std::sort(order.begin(), order.end(), TKeyOrder{this});
      return;
    }
    constexpr size_t HeadBytes = 16;
    const size_t head = std::min(FKeySize, HeadBytes);
    struct TEntry {
      uint64_t High;
      uint64_t Low;
      size_t Index;
    };
    // Big-endian numbers of the head's two halves (zero-padded).
    const auto number = [](const uint8_t* bytes) {
      uint64_t value = 0;
      for (size_t k = 0; k < 8; ++k) value = value << 8 | bytes[k];
      return value;
    };
    std::vector<TEntry> entries;
    entries.reserve(order.size());
    uint8_t bytes[HeadBytes] = {};
    for (size_t i = 0; i < order.size(); ++i) {
      std::memcpy(bytes, Key(i), head);
      entries.push_back({number(bytes), number(bytes + 8), i});
    }
    const size_t rest = FKeySize - head;
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
      if (a.High != b.High) return a.High < b.High;
      if (a.Low != b.Low) return a.Low < b.Low;
      const int c = rest == 0 ? 0 : std::memcmp(Key(a.Index) + head, Key(b.Index) + head, rest);
      return c != 0 ? c < 0 : a.Index < b.Index;
    });
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].Index;
  }

  // Whether each gathered key comes strictly after the one before.
  bool StrictlyRising() const {
    const size_t count = FRecords.size();
    if (FPlainBytes) {
      for (size_t i = 1; i < count; ++i)
        if (std::memcmp(Key(i - 1), Key(i), FKeySize) >= 0) return false;
      return true;
    }
    for (size_t i = 1; i < count; ++i)
      if (!TKeyOrder{this}(i - 1, i)) return false;
    return true;
  }

  // Orders gathered keys (by their place in the flat buffer) as the index
  // does.
  struct TKeyOrder {
    const TBuild* Build;
    bool operator()(size_t a, size_t b) const {
      return Build->FPages.CompareKeys(Build->Key(a), Build->Key(b), Build->FKeySize) < 0;
    }
  };

  const uint8_t* Key(size_t index) const { return FKeys.data() + index * FKeySize; }
  // The room of the key after the gathered ones (index FRecords.size()),
  // made when missing: the store grows by doubling, not once a key.
  uint8_t* NextKey() {
    if (FKeys.size() < FKeyBytes + FKeySize)
      FKeys.resize(std::max(2 * FKeys.size(), FKeyBytes + FKeySize));
    return FKeys.data() + FKeyBytes;
  }

  TIndexWriter FWriter;
  TCursorPages FPages;
  size_t FKeySize;
  bool FUnique;
  bool FPlainBytes;  // the index compares whole keys as bytes
  TKeyBuilder FKeyBuilder;
  AnsiString FName;
  // The gathered keys, FKeySize bytes each, in the first FKeyBytes bytes
  // (FRecords.size() keys); the rest is room.
  std::vector<uint8_t> FKeys;
  size_t FKeyBytes = 0;
  std::vector<int32_t> FRecords;  // the record of each gathered key
  // Unique indexes: gathered key → its record. The key being probed sits
  // past the gathered ones at index FRecords.size().
  std::map<size_t, int32_t, TKeyOrder> FHolders;
};

namespace {

// Removes a set-aside record outright: its keys from the indexes that hold
// them (every index not being built), its words, BLOBs and slot.
void RemoveSetAsideRecord(TDataCursor& cursor, std::span<const uint8_t> built, int32_t number) {
  std::vector<uint8_t> holding;
  for (uint8_t pos = 0; pos <= cursor.DataTable()->IndexCount(); ++pos)
    if (std::find(built.begin(), built.end(), pos) == built.end()) holding.push_back(pos);
  cursor.Writer().RemoveRecord(number, holding);
}

}  // namespace

bool BuildIndexKeys(TDataCursor& cursor, std::span<const uint8_t> positions,
                    bool suppressKeyViolation, bool roundedProgress, std::vector<int32_t>* removed,
                    const TKeyBuildFailed& unbuildable) {
  TCursorTable& table = *cursor.DataTable();
  std::vector<std::unique_ptr<TBuild>> builds;
  for (uint8_t pos : positions) builds.push_back(std::make_unique<TBuild>(cursor, pos));
  std::vector<int32_t> setAside;
  std::vector<uint8_t> record(cursor.RecordSize());
  const int32_t slots = table.PhysicalRecordsUsed();
  TProgressSteps progress(cursor, slots, roundedProgress);
  bool continueWork = true;
  bool stopAsking = false;
  for (int32_t i = 1; i <= slots && continueWork; ++i) {
    try {
      cursor.GetRecord(i, true, DirectionForward, record.data(), false);
    } catch (const EKORVALEngineError&) {
      if (!stopAsking) DoDataLost(cursor, dlUnknown, {}, continueWork, stopAsking);
      progress.Step(i);
      continue;
    }
    if (GetRecordStatus(record.data()) != RECORD_DELETED) {
      // A record goes into every index or into none: not when a unique one
      // has its key already, nor when some key cannot be built from its
      // values. Every key is built before any is gathered. A record without
      // a key is kept all the same: only a key violation removes a record.
      bool buildable = true;
      try {
        for (auto& build : builds) build->Build(record.data());
      } catch (const EKORVALEngineError& e) {
        buildable = false;
        if (unbuildable)
          unbuildable(i, e);
        else if (!stopAsking)
          DoDataLost(cursor, dlUnknown, {}, continueWork, stopAsking);
      }
      const auto violated = buildable ? std::find_if(builds.begin(), builds.end(),
                                                     [](auto& build) { return build->Taken(); })
                                      : builds.end();
      if (violated != builds.end() && !suppressKeyViolation && !stopAsking)
        DoDataLost(cursor, dlKeyViolation, (*violated)->Name(), continueWork, stopAsking);
      if (violated != builds.end()) {
        if (continueWork) setAside.push_back(i);
      } else if (buildable) {
        for (auto& build : builds) build->Gather(i);
      }
    }
    progress.Step(i);
  }
  if (!continueWork) {
    progress.Finish();
    return false;
  }
  for (auto& build : builds) build->InsertAll();
  for (int32_t number : setAside) RemoveSetAsideRecord(cursor, positions, number);
  if (removed != nullptr) *removed = std::move(setAside);
  progress.Finish();
  return true;
}

TCopiedKeys::TCopiedKeys(TDataCursor& source, std::span<const uint8_t> positions)
    : FPositions(positions.begin(), positions.end()) {
  for (uint8_t pos : positions) FBuilds.push_back(std::make_unique<TBuild>(source, pos, false));
}

TCopiedKeys::~TCopiedKeys() = default;

void TCopiedKeys::Add(const uint8_t* sourceRecord, int32_t targetNumber) {
  for (auto& build : FBuilds) build->Gather(sourceRecord, targetNumber);
}

void TCopiedKeys::InsertInto(TDataCursor& target) {
  for (size_t b = 0; b < FBuilds.size(); ++b) {
    TIndexWriter writer(*target.DataTable(), &target, CursorErrorNames(target), FPositions[b]);
    FBuilds[b]->InsertAll(writer.Tree());
  }
}

}  // namespace korval
