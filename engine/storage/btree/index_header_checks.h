#pragma once
// TIndexHeaderChecks (TIndexFile::Checks()): the index file's header and
// definitions checked against the table's fields, and repaired.

#include "engine/storage/btree/index_file.h"

namespace korval {

class TIndexHeaderChecks {
public:
  explicit TIndexHeaderChecks(TIndexFile& file) noexcept : FFile(file) {}

  // Raises 8961 at the first rule the header or definitions break.
  void CheckHeader(TTableFields fields) const { FFile.CheckHeader(fields); }
  // Logs every fault; fixes them unless verifyOnly. True when none found.
  bool RepairHeader(TTableFields fields, const TRepairLog& log, bool verifyOnly) {
    return FFile.RepairHeader(fields, log, verifyOnly);
  }
  // The fields the file's own CheckHeader() and RepairHeader(cursor, ...)
  // check against, asked at each check.
  void SetFieldsSource(TTableFieldsSource source) { FFile.SetFieldsSource(std::move(source)); }

private:
  TIndexFile& FFile;
};

inline TIndexHeaderChecks TIndexFile::Checks() noexcept { return TIndexHeaderChecks(*this); }

}  // namespace korval
