#pragma once
// TLocalTransfers: a local cursor's transfers of records, on its own
// table (core/cursor_upkeep.h). The transfer functions check their inputs,
// then hand the work to TransfersOf the cursor, passing this: each
// operation is defined beside its function (text_transfer.cpp,
// table_stream.cpp).

#include "engine/cursor/core/cursor_upkeep.h"

namespace korval {

class TDataCursor;

class TLocalTransfers final : public TCursorTransfers {
public:
  explicit TLocalTransfers(TDataCursor& cursor) noexcept : FCursor(cursor) {}

  int32_t ExportTable(std::string_view exportToFile, std::span<const TFieldDefinition> fields,
                      const TTextTransferOptions& options) override;
  int32_t ImportTable(std::string_view fileToImport, std::span<const TFieldDefinition> fields,
                      const TTextTransferOptions& options) override;
  std::vector<uint8_t> SaveToStream(uint8_t mode, const TStreamOptions& options) override;
  void LoadFromStream(std::span<const uint8_t> source, uint8_t mode,
                      const TStreamOptions& options) override;

private:
  TDataCursor& FCursor;
};

}  // namespace korval
