#include "engine/cursor/storage/index_writers.h"

#include <algorithm>

#include "engine/storage/btree/key_layout.h"

namespace korval {

TIndexWriter::TIndexWriter(TCursorTable& table, TCacheCursor* cursor, TErrorNames names,
                           uint8_t indexPos)
    : FTable(table),
      FNames(names),
      FPages(table, cursor, std::move(names)),
      FTree(FPages, table.IndexPageSize()) {
  FPages.SelectIndexPos(indexPos);
}

std::span<const uint8_t> TIndexWriter::Build(const uint8_t* record, std::vector<uint8_t>& key) {
  key.resize(FPages.KeyLayout().KeySize);
  std::fill(key.begin(), key.end(), 0);
  BuildIndexKey(Definition(), FTable.Fields(), FTable.LocaleID(), record, key, FNames);
  return key;
}

}  // namespace korval
