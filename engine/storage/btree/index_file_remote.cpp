// The index header and definitions of a table of a remote session, taken
// from the server's reply instead of the file.

#include "engine/storage/btree/index_file.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

void TIndexFile::UnpackStaticTableInfo(const TReplyItemReader& nextItem) {
  const TErrorNames names = Names();
  TIndexHeader header = DecodeIndexHeader(nextItem(INDEX_HEADER_SIZE), &names);
  // The count bounds the items read next and the positions filled.
  if (header.IndexCount > MAX_SECONDARY_INDEXES) Raise(KORVAL_HEADERCORRUPT);
  header.IsDirty = false;  // as every read clears it
  TIndexDefinitions definitions;
  for (uint8_t pos = 0; pos <= header.IndexCount; ++pos)
    definitions[pos] = DecodeIndexDefinition(nextItem(INDEX_DEFINITION_SIZE), &names);
  definitions[FULLTEXT_INDEX_POS] = DecodeIndexDefinition(nextItem(INDEX_DEFINITION_SIZE), &names);
  FHeader = header;
  FDefinitions.Assign(std::move(definitions));
  FIndexesAreDirty = false;
}

}  // namespace korval
