#pragma once
// The items a server's open-cursor reply describes a table with (what
// TDataTable::UnpackStaticTableInfo reads): read-only and marked-read-only
// flags, the data header, the password (empty), the field definitions, the
// index header, the index definitions 0 … IndexCount and the full-text
// one, and the BLOB header when the table has BLOB fields.

#include <span>

#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval::testing {

inline TRemoteItems StaticTableInfoItems(TDataTable& table) {
  TRemoteItems out{ByteItem(table.ReadOnly()), ByteItem(table.MarkedReadOnly())};
  TRemoteItem header(DATA_HEADER_SIZE);
  EncodeDataHeader(table.DataFile().GetHeader(),
                   std::span<uint8_t, DATA_HEADER_SIZE>(header.data(), header.size()));
  out.push_back(header);
  out.push_back(TextItem(""));
  for (uint16_t i = 1; i <= table.Header().GetFieldCount(); ++i) {
    TRemoteItem bytes(FIELD_DEFINITION_SIZE);
    EncodeFieldDefinition(*table.Definitions().GetFieldDefinitionByPos(i),
                          std::span<uint8_t, FIELD_DEFINITION_SIZE>(bytes.data(), bytes.size()));
    out.push_back(bytes);
  }
  TIndexHeader indexHeader = table.IndexFile()->GetHeader();
  indexHeader.IsDirty = false;
  out.emplace_back(INDEX_HEADER_SIZE);
  EncodeIndexHeader(indexHeader, out.back());
  const auto definition = [&](uint8_t pos) {
    out.emplace_back(INDEX_DEFINITION_SIZE);
    EncodeIndexDefinition(table.Definitions().GetIndexDefinition(pos), out.back());
  };
  for (uint8_t pos = 0; pos <= table.Definitions().GetIndexCount(); ++pos) definition(pos);
  definition(FULLTEXT_INDEX_POS);
  if (table.Header().GetBlobFieldCount() > 0) {
    TBlobHeader blobHeader = table.BlobFile()->GetHeader();
    blobHeader.IsDirty = false;
    out.emplace_back(BLOB_HEADER_SIZE);
    EncodeBlobHeader(blobHeader, out.back());
  }
  return out;
}

}  // namespace korval::testing
