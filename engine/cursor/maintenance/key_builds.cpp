#include "engine/cursor/maintenance/key_builds.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/cursor/index_writers.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/record_buffer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr std::string_view PRIMARY_INDEX_ERROR_NAME = "Primary";

using TKey = std::vector<uint8_t>;

// One index being built: its writer and, for a unique index, the record
// each key came from (to name the holder of a duplicate).
struct TBuild {
  std::unique_ptr<TIndexWriter> Writer;
  std::map<TKey, int32_t> Holders;
  AnsiString Name;
  bool Unique = false;

  TKey Key(const uint8_t* record) {
    const std::span<const uint8_t> key = Writer->BuildNewKey(record);
    return TKey(key.begin(), key.end());
  }
};

class TKeyBuild {
public:
  TKeyBuild(TDataCursor& cursor, std::span<const uint8_t> positions) : FCursor(cursor) {
    TCursorTable& table = *cursor.DataTable();
    for (uint8_t pos : positions) {
      TBuild build;
      build.Writer = std::make_unique<TIndexWriter>(table, &cursor, CursorErrorNames(cursor), pos);
      build.Unique = build.Writer->Definition().KeyUnique;
      build.Name = pos == PRIMARY_INDEX_POS ? AnsiString(PRIMARY_INDEX_ERROR_NAME)
                                            : build.Writer->Definition().IndexName;
      FBuilds.push_back(std::move(build));
    }
  }

  // The first unique index that holds the record's key already, or none.
  std::optional<size_t> Violation(const uint8_t* record) {
    for (size_t b = 0; b < FBuilds.size(); ++b) {
      TBuild& build = FBuilds[b];
      if (build.Unique && build.Writer->Tree().IndexKeyExists(build.Key(record).data())) return b;
    }
    return std::nullopt;
  }

  void Insert(const uint8_t* record, int32_t number) {
    for (TBuild& build : FBuilds) {
      TKey key = build.Key(record);
      build.Writer->Tree().InsertIndexKey(key.data(), number);
      if (build.Unique) build.Holders.emplace(std::move(key), number);
    }
  }

  const AnsiString& Name(size_t b) const { return FBuilds[b].Name; }

  // Removes a set-aside record through the cursor's delete, which takes its
  // key out of every index: a key of a built index that belongs to another
  // record (its holder) is put back afterwards; a key no record holds is put
  // in first so that the delete finds it.
  void Remove(int32_t number, std::vector<uint8_t>& record) {
    FCursor.GetRecord(number, false, DirectionNone, record.data(), false);
    std::vector<std::pair<size_t, std::pair<TKey, int32_t>>> holders;
    for (size_t b = 0; b < FBuilds.size(); ++b) {
      TBuild& build = FBuilds[b];
      TKey key = build.Key(record.data());
      const auto held = build.Unique ? build.Holders.find(key) : build.Holders.end();
      if (held != build.Holders.end())
        holders.push_back({b, {key, held->second}});
      else
        build.Writer->Tree().InsertIndexKey(key.data(), number);
    }
    FCursor.SetIndexPos(PHYSICAL_ORDER_POS);
    FCursor.SetCurrentRecord(number);
    if (FCursor.PhysicalRecordNumber() != number)
      RaiseError(KORVAL_RECNOTFOUND, CursorErrorNames(FCursor));
    FCursor.GetCurrentRecord(record.data(), true);
    FCursor.DeleteRecord(record.data(), false);
    for (const auto& [b, held] : holders)
      FBuilds[b].Writer->Tree().InsertIndexKey(held.first.data(), held.second);
  }

private:
  TDataCursor& FCursor;
  std::vector<TBuild> FBuilds;
};

}  // namespace

bool BuildIndexKeys(TDataCursor& cursor, std::span<const uint8_t> positions,
                    bool suppressKeyViolation, bool roundedProgress) {
  TCursorTable& table = *cursor.DataTable();
  TKeyBuild build(cursor, positions);
  std::vector<int32_t> setAside;
  std::vector<uint8_t> record(cursor.RecordSize());
  const int32_t slots = table.PhysicalRecordsUsed();
  TProgressSteps progress(cursor, slots, roundedProgress);
  bool continueWork = true;
  bool stopAsking = false;
  for (int32_t i = 1; i <= slots && continueWork; ++i) {
    try {
      cursor.GetRecord(i, true, DirectionForward, record.data(), false);
      if (GetRecordStatus(record.data()) != RECORD_DELETED) {
        if (const std::optional<size_t> violated = build.Violation(record.data())) {
          if (!suppressKeyViolation && !stopAsking) {
            DoDataLost(cursor, dlKeyViolation, build.Name(*violated), continueWork, stopAsking);
          }
          if (continueWork) setAside.push_back(i);
        } else {
          build.Insert(record.data(), i);
        }
      }
    } catch (const EKORVALEngineError&) {
      if (!stopAsking) DoDataLost(cursor, dlUnknown, {}, continueWork, stopAsking);
    }
    progress.Step(i);
  }
  progress.Finish();
  if (!continueWork) return false;
  for (int32_t number : setAside) build.Remove(number, record);
  return true;
}

}  // namespace korval
