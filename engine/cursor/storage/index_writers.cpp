/*
 * Builds the index keys of records being written, through a page binding and tree fixed to one
 * index position, and keeps the key builder between calls.
 */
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
  // Definition() reads through FPages, so the position must be set before Build runs.
  FPages.SelectIndexPos(indexPos);
}

std::span<const uint8_t> TIndexWriter::Build(const uint8_t* record, std::vector<uint8_t>& key) {
  const std::span<const TFieldDefinition> fields = FTable.Fields();
  const int32_t locale = FTable.LocaleID();
  if (!FBuilder || fields.data() != FBuilderFields.data() ||
      fields.size() != FBuilderFields.size() || locale != FBuilderLocale) {
    FBuilder.emplace(Definition(), fields, locale);
    FBuilderFields = fields;
    FBuilderLocale = locale;
  }
  key.resize(FPages.KeyLayout().KeySize);
  // The buffer may still hold the previous key, so the path for a differing key size zeroes it
  // before building.
  if (FBuilder->KeySize() == key.size()) {
    FBuilder->Build(record, key.data(), FNames);
  } else {
    std::fill(key.begin(), key.end(), 0);
    BuildIndexKey(Definition(), fields, locale, record, key, FNames);
  }
  return key;
}

}  // namespace korval
