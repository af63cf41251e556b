#pragma once
// The ordered model of the navigation tests (never linked into the engine): a
// table of an ID and a Name with three secondary indexes, its records in the
// order of every index, and reads of a whole order through a cursor.

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/table/record_layout.h"

namespace korval::testing {

inline constexpr uint8_t BY_NAME = 1;     // Name, then RecordID (not unique)
inline constexpr uint8_t BY_ID = 2;       // ID (unique)
inline constexpr uint8_t BY_ID_DOWN = 3;  // ID descending (unique)
inline constexpr uint8_t MODEL_ORDERS[] = {PRIMARY_INDEX_POS, BY_NAME, BY_ID, BY_ID_DOWN,
                                           PHYSICAL_ORDER_POS};

// A one-field index of the model's tables; a non-unique key carries the
// record's suffix.
inline TIndexDefinition KeyIndex(const char* name, uint16_t field, bool unique, bool descending,
                                 std::span<const TFieldDefinition> fields) {
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  d.KeyDescendingFields[0] = descending;
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : KEY_SUFFIX_SIZE));
  return d;
}

struct TModelRecord {
  int32_t Number;
  int32_t RecordID;
  int32_t ID;
  std::string Name;  // empty: blank
};

// The model's table, fixed seed: 300 records of distinct IDs, a tenth of
// them without a name, then 60 of them deleted. `add(id, name)` stores a
// record and returns its model entry; `remove(number)` deletes one.
template <typename Add, typename Remove>
std::vector<TModelRecord> BuildModel(Add&& add, Remove&& remove) {
  std::vector<TModelRecord> model;
  std::mt19937 random(20261212);
  std::vector<int32_t> ids(400);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i) * 7 - 900;
  std::shuffle(ids.begin(), ids.end(), random);
  for (int32_t i = 0; i < 300; ++i) {
    std::string name;
    if (random() % 10 != 0) {
      const size_t length = 1 + random() % 9;
      for (size_t c = 0; c < length; ++c) name += static_cast<char>('A' + random() % 4);
    }
    model.push_back(add(ids[i], name));
  }
  for (int32_t i = 0; i < 60; ++i) {
    const size_t victim = random() % model.size();
    remove(model[victim].Number);
    model.erase(model.begin() + static_cast<ptrdiff_t>(victim));
  }
  return model;
}

// Where a record stands in the order of `indexPos`.
inline std::tuple<bool, std::string, int64_t> ModelSortKey(uint8_t indexPos,
                                                           const TModelRecord& r) {
  if (indexPos == BY_NAME) return {!r.Name.empty(), r.Name, r.RecordID};
  if (indexPos == BY_ID) return {false, "", r.ID};
  if (indexPos == BY_ID_DOWN) return {false, "", -int64_t{r.ID}};
  if (indexPos == PRIMARY_INDEX_POS) return {false, "", r.RecordID};
  return {false, "", r.Number};
}

// The model's records in the order of `indexPos`.
inline std::vector<TModelRecord> OrderedModel(std::vector<TModelRecord> order, uint8_t indexPos) {
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return ModelSortKey(indexPos, a) < ModelSortKey(indexPos, b);
  });
  return order;
}

inline std::vector<int32_t> ModelIDs(const std::vector<TModelRecord>& records) {
  std::vector<int32_t> ids;
  for (const auto& r : records) ids.push_back(r.RecordID);
  return ids;
}

// The RecordIDs of the cursor's order from its beginning.
inline std::vector<int32_t> ReadForward(TDataCursor& cursor) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(cursor.RecordSize());
  cursor.Navigation().SetToBegin();
  while (cursor.Navigation().GetNextRecord(buffer.data()) == 0)
    ids.push_back(GetRecordID(buffer.data()));
  return ids;
}

// The RecordIDs of the cursor's order from its end, last first.
inline std::vector<int32_t> ReadBackward(TDataCursor& cursor) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(cursor.RecordSize());
  cursor.Navigation().SetToEnd();
  while (cursor.Navigation().GetPriorRecord(buffer.data()) == 0)
    ids.push_back(GetRecordID(buffer.data()));
  return ids;
}

}  // namespace korval::testing
