#pragma once
// TTableFileView: what the table's views (its header values, definitions,
// statistics and blocks) share: the table's three file objects as they are
// at the moment the view is taken. A view is made by the table's accessor
// and used at once (`table.Header().GetRecordCount()`); the accessor and the
// view's calls are inline, so a view costs no more than reaching the file
// through the table did. A view kept past an open, close or rebuild of the
// table may point at file objects that are gone.

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/table/data_file.h"

namespace korval {

class TTableFileView {
public:
  // `index` and `blob` are null while the table has no such file object.
  TTableFileView(TDataFile* data, TIndexFile* index, TBlobFile* blob) noexcept
      : FData(data), FIndex(index), FBlob(blob) {}

protected:
  // The table has BLOB fields and its data file is open.
  bool HasBlobFields() const noexcept { return FData->IsOpen() && FData->BlobFieldCount() > 0; }
  // The BLOB file while the table has BLOB fields and it is open.
  const TBlobFile* OpenBlobFile() const noexcept {
    return HasBlobFields() && FBlob != nullptr && FBlob->IsOpen() ? FBlob : nullptr;
  }
  TTableFields Fields() const noexcept {
    return TTableFields(FData->GetFieldDefinitionByPos(1), FData->FieldCount());
  }

  TDataFile* FData;
  TIndexFile* FIndex;
  TBlobFile* FBlob;
};

}  // namespace korval
