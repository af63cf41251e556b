#pragma once
// The whole-table operations a cursor runs on its table: creating,
// altering, copying, optimising and checking it, its indexes
// (TCursorUpkeep), and moving its records in and out as text or streams
// (TCursorTransfers). The functions of engine/cursor/maintenance and
// engine/cursor/transfer check their inputs and hand the work to UpkeepOf
// and TransfersOf the cursor: a local cursor runs it on the files (the
// implementation the caller passes), a remote cursor's twins of them
// (remote/remote_upkeep.h) send it to the server as one request. Their
// behaviour is described beside those functions.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/values/field_types.h"

namespace korval {

struct TIndexDefinition;
struct TStreamOptions;
struct TTableDefinition;
struct TTextIndexParams;
struct TTextTransferOptions;

// The options of a repair (maintenance/table_verify.h).
struct TRepairOptions {
  // Rebuild every index whatever the checks find (no finding of its own).
  bool ForceIndexRebuild = false;
  // Deleted records become live again; implies ForceIndexRebuild.
  bool RecoverDeletedRecords = false;
  // A BLOB chain whose first block carries another signature than its
  // record's field is given the record's signature, rather than being cut
  // off as a stale reference. No finding of its own.
  bool FixBlobSignatures = false;
};

class TCursorUpkeep {
public:
  virtual ~TCursorUpkeep() = default;

  // maintenance/table_lifecycle.h
  virtual void CreateTable(TTableDefinition& definition, bool leaveOpen, bool overwrite) = 0;
  virtual void DeleteTable() = 0;
  virtual void RenameTable(std::string_view newTableName) = 0;
  virtual void EmptyTable(const TTextIndexParams* text) = 0;
  // maintenance/table_rebuild.h
  virtual void AlterTable(TTableDefinition& definition, bool suppressBackups) = 0;
  virtual int32_t OptimizeTable(std::string_view optimizeIndexName, bool suppressBackups) = 0;
  virtual void CopyTable(std::string_view newDataDirectoryName, std::string_view newTableName,
                         bool copyIndexes, bool copyData) = 0;
  // The open table's full-text parameters.
  virtual TTextIndexParams TextIndexParams() = 0;
  // maintenance/index_maintenance.h
  virtual void AddIndex(TIndexDefinition& definition, bool suppressKeyViolation, bool primary) = 0;
  virtual void DeleteIndex(std::string_view deleteIndexName) = 0;
  virtual void DeleteAllIndexes() = 0;
  // maintenance/table_verify.h: verification, or with `repair` the repair.
  virtual bool CheckTable(bool repair, const TRepairOptions& options) = 0;
  // maintenance/table_upgrade.h
  virtual void UpgradeTable() = 0;
};

class TDataCursor;
class TCursorTransfers;

// The cursor's operations: a remote cursor's twin of them, else `local`.
TCursorUpkeep& UpkeepOf(const TDataCursor& cursor, TCursorUpkeep& local) noexcept;
TCursorTransfers& TransfersOf(const TDataCursor& cursor, TCursorTransfers& local) noexcept;

class TCursorTransfers {
public:
  virtual ~TCursorTransfers() = default;

  // transfer/text_transfer.h
  virtual int32_t ExportTable(std::string_view exportToFile,
                              std::span<const TFieldDefinition> fields,
                              const TTextTransferOptions& options) = 0;
  virtual int32_t ImportTable(std::string_view fileToImport,
                              std::span<const TFieldDefinition> fields,
                              const TTextTransferOptions& options) = 0;
  // transfer/table_stream.h
  virtual std::vector<uint8_t> SaveToStream(uint8_t mode, const TStreamOptions& options) = 0;
  virtual void LoadFromStream(std::span<const uint8_t> source, uint8_t mode,
                              const TStreamOptions& options) = 0;
};

}  // namespace korval
