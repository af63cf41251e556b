#pragma once
// TLocalUpkeep: the whole-table operations of a local cursor, on the
// table's files (core/cursor_upkeep.h). The maintenance functions check
// their inputs, then hand the work to UpkeepOf the cursor, passing this:
// each operation is defined beside its function (table_lifecycle.cpp,
// table_alter.cpp, table_rebuild.cpp, index_maintenance.cpp,
// table_verify.cpp, table_upgrade.cpp).

#include "engine/cursor/core/cursor_upkeep.h"

namespace korval {

class TDataCursor;
struct TKeptTextPage;
enum class TEmptiedPlace : uint8_t;

class TLocalUpkeep final : public TCursorUpkeep {
public:
  explicit TLocalUpkeep(TDataCursor& cursor) noexcept : FCursor(cursor) {}

  void CreateTable(TTableDefinition& definition, bool leaveOpen, bool overwrite) override;
  void DeleteTable() override;
  void RenameTable(std::string_view newTableName) override;
  void EmptyTable(const TTextIndexParams* text) override;
  // EmptyTableKeepingTextPage of table_lifecycle.h.
  void EmptyTableKeepingTextPage(const TTextIndexParams& text, TKeptTextPage& kept,
                                 TEmptiedPlace place);
  void AlterTable(TTableDefinition& definition, bool suppressBackups) override;
  int32_t OptimizeTable(std::string_view optimizeIndexName, bool suppressBackups) override;
  void CopyTable(std::string_view newDataDirectoryName, std::string_view newTableName,
                 bool copyIndexes, bool copyData) override;
  TTextIndexParams TextIndexParams() override;
  void AddIndex(TIndexDefinition& definition, bool suppressKeyViolation, bool primary) override;
  void DeleteIndex(std::string_view deleteIndexName) override;
  void DeleteAllIndexes() override;
  bool CheckTable(bool repair, const TRepairOptions& options) override;
  void UpgradeTable() override;

private:
  // The emptied table's cursor stands before its first record.
  void StandBeforeFirst();

  TDataCursor& FCursor;
};

}  // namespace korval
