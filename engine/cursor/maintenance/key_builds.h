#pragma once
// Building the keys of whole indexes from the records of a cursor's open
// table, with the key-violation protocol (index_maintenance.h): records whose
// key a unique index already holds are reported through the data-lost
// callback (cause 1) unless violations are suppressed, and set aside; they
// are removed from the table only after every record is done and Continue is
// still true. The caller backed up the index file and restores it when this
// returns false or raises.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/cursor/fulltext/text_index.h"
#include "engine/storage/errors/engine_error.h"

namespace korval {

class TDataCursor;
struct TTextIndexParams;

// Called with a record number and the error when a key of the record could
// not be built from its values.
using TKeyBuildFailed = std::function<void(int32_t recordNumber, const EKORVALEngineError&)>;

// Inserts the key of every live record (physical order) into each index of
// `positions`, whose trees the caller emptied. Progress goes to the progress
// callback (truncated percentages). True when the build is to be kept.
// `removed`, when given, receives the numbers of the records removed for
// key violations (with `suppressKeyViolation`, which a repair sets, none is
// asked about). A record some key cannot be built from stays in the table,
// in none of the indexes built: `unbuildable`, when given, hears of it;
// without it the data-lost callback is asked (cause 0), whose Continue false
// abandons the build.
bool BuildIndexKeys(TDataCursor& cursor, std::span<const uint8_t> positions,
                    bool suppressKeyViolation, bool roundedProgress,
                    std::vector<int32_t>* removed = nullptr,
                    const TKeyBuildFailed& unbuildable = {});

// The memos of a record as the BLOB file holds them.
class TStoredMemos : public TMemoTexts {
public:
  TStoredMemos(TDataCursor& cursor, uint8_t* record) : FCursor(cursor), FRecord(record) {}
  void ForEach(const TFieldDefinition& field, const TUse& use) override;

private:
  TDataCursor& FCursor;
  uint8_t* FRecord;
};

// Called with a record number and the record when its words could not be
// read or inserted.
using TWordBuildFailed =
    std::function<void(int32_t recordNumber, const uint8_t* record, const EKORVALEngineError&)>;

// Inserts the full-text words of every live record (physical order), split
// by `params`, into index 31 of the cursor's open table, whose tree the
// caller emptied; nothing when the full-text definition names no field.
// Without `failed` the first error is raised; with it the walk goes on.
// `step` hears of each record number done out of the slots in use.
void BuildTextIndexWords(TDataCursor& cursor, const TTextIndexParams& params,
                         const TWordBuildFailed& failed = {},
                         const std::function<void(int32_t done, int32_t used)>& step = {});

class TBuild;

// The keys of indexes of a source table gathered from its records while they
// are copied into a target table of the same fields, then inserted in key
// order into the target's indexes at the same positions (which the caller
// adds after the copy; the primary index, position 0, must be empty). The
// source's records hold no duplicates of a unique key (its indexes hold
// them), so none are looked for.
class TCopiedKeys {
public:
  TCopiedKeys(TDataCursor& source, std::span<const uint8_t> positions);
  ~TCopiedKeys();
  TCopiedKeys(const TCopiedKeys&) = delete;
  TCopiedKeys& operator=(const TCopiedKeys&) = delete;

  // The keys of `sourceRecord`, which became record `targetNumber`.
  void Add(const uint8_t* sourceRecord, int32_t targetNumber);
  void InsertInto(TDataCursor& target);

private:
  std::vector<uint8_t> FPositions;
  std::vector<std::unique_ptr<TBuild>> FBuilds;
};

}  // namespace korval
