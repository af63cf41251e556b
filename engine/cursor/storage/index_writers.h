#pragma once
// The indexes of a cursor's table as its record writes change them: for
// each index position a page binding and a tree of its own, so the cursor's
// position stays untouched, and the key buffers of the write in progress.
//
// The writers are kept from one write to the next: a binding costs a key
// comparer and the tree a page-sized work page, which would otherwise be
// built for every index on every write. A writer is rebuilt when the table's
// definition of its index, or the name its errors carry, is no longer the
// one it was built for; the definition is compared only when the table's
// definitions version moved since the writer was last used.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/key_layout.h"

namespace korval {

class TIndexWriter {
public:
  // `table` and `cursor` outlive the writer.
  TIndexWriter(TCursorTable& table, TCacheCursor* cursor, TErrorNames names, uint8_t indexPos);

  const TIndexDefinition& Definition() const noexcept { return FPages.Definition(); }
  const TErrorNames& Names() const noexcept { return FNames; }
  TIndexTree& Tree() noexcept { return FTree; }

  // The key of `record` in NewKey, or in OldKey; each stays until the next
  // key is built into it (an undo of this write uses them).
  std::span<const uint8_t> BuildNewKey(const uint8_t* record) { return Build(record, FNewKey); }
  std::span<const uint8_t> BuildOldKey(const uint8_t* record) { return Build(record, FOldKey); }
  const uint8_t* NewKey() const noexcept { return FNewKey.data(); }
  const uint8_t* OldKey() const noexcept { return FOldKey.data(); }
  bool KeysEqual() const noexcept { return FNewKey == FOldKey; }

private:
  std::span<const uint8_t> Build(const uint8_t* record, std::vector<uint8_t>& key);

  TCursorTable& FTable;
  TErrorNames FNames;
  TCursorPages FPages;
  TIndexTree FTree;
  std::vector<uint8_t> FNewKey;
  std::vector<uint8_t> FOldKey;
  // The key fields' places and forms, found once: the builder points into
  // the table's field list, so it is made again when that list or the
  // table's locale is not the one it was made from.
  std::optional<TKeyBuilder> FBuilder;
  std::span<const TFieldDefinition> FBuilderFields;
  int32_t FBuilderLocale = 0;
};

class TIndexWriters {
public:
  // The writer of index position `indexPos` of `table` (0 … IndexCount),
  // built or rebuilt when needed; `names` is asked only then. Valid until the
  // next call or Clear.
  template <typename TNames>
  TIndexWriter& At(TCursorTable& table, TCacheCursor* cursor, uint8_t indexPos,
                   const AnsiString& errorTableName, TNames&& names) {
    if (FWriters.size() <= indexPos) FWriters.resize(size_t{indexPos} + 1);
    TKept& kept = FWriters[indexPos];
    const uint64_t version = table.IndexDefinitionsVersion();
    if (kept.Writer == nullptr || kept.Writer->Names().TableName != errorTableName ||
        (kept.Version != version &&
         !(kept.Writer->Definition() == table.GetIndexDefinition(indexPos))))
      kept.Writer = std::make_unique<TIndexWriter>(table, cursor, names(), indexPos);
    kept.Version = version;
    return *kept.Writer;
  }
  void Clear() noexcept { FWriters.clear(); }

private:
  // A writer and the table's definitions version it was last found good
  // for: while the version stays, the definition is not compared again.
  struct TKept {
    std::unique_ptr<TIndexWriter> Writer;
    uint64_t Version = 0;
  };
  std::vector<TKept> FWriters;
};

}  // namespace korval
