#pragma once
// TCursorPages: the pages of one index of a cursor's table, as the B-tree
// operations reach them. It binds the shared table's page cache to the
// cursor's current index position and to the cursor, which runs change
// detection when a page must come from the file.

#include <cstdint>
#include <optional>

#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/btree/page_provider.h"

namespace korval {

// The names a cursor's page errors carry (database, table), asked for only
// when one is raised: they are the cursor's names at that moment.
class TPageErrorNames {
public:
  virtual TErrorNames PageErrorNames() const = 0;

protected:
  ~TPageErrorNames() = default;
};

class TCursorPages : public TPageProvider {
public:
  // `table` and `cursor` outlive this object; its errors carry `names`.
  TCursorPages(TCursorTable& table, TCacheCursor* cursor, TErrorNames names);
  // The same, the names asked of `names` (which outlives this object) when
  // an error is raised.
  TCursorPages(TCursorTable& table, TCacheCursor* cursor, const TPageErrorNames& names);

  // Binds the pages to an index position: 0 … 31 an index, 255 physical
  // order (no pages: every page access there is index corruption).
  void SelectIndexPos(uint8_t indexPos);
  uint8_t IndexPos() const noexcept { return FIndexPos; }
  const TIndexDefinition& Definition() const noexcept { return FDefinition; }

  const TPageKeyLayout& KeyLayout() const override { return FLayout; }
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const override;
  bool KeysCompareAsBytes() const override { return FComparer && FComparer->PlainBytes(); }
  bool GetPage(int32_t pageNumber, TPage*& page) override;
  void PutPage(TPage* page) noexcept override;
  std::optional<bool> ReadPagePastCache(int32_t pageNumber, TPage& page) override;
  TPage* AllocatePage() override;
  void FreePage(TPage* page) override;
  int32_t GetRootPageNumber() const override;
  void SetRootPageNumber(int32_t value) override;
  uint64_t BlockListStamp() const override { return FTable.IndexBlockListStamp(); }
  void RetainPage(TPage& page) override { FTable.RetainPage(FIndexPos, page); }
  int32_t PagesUsed() const override { return FTable.PhysicalPagesUsed(); }
  int32_t PhysicalRecordsUsed() const override { return FTable.PhysicalRecordsUsed(); }
  TErrorNames ErrorNames() const override {
    return FNamesSource != nullptr ? FNamesSource->PageErrorNames() : FNames;
  }
  AnsiString IndexName() const override { return FDefinition.IndexName; }

private:
  void RequireIndex() const;

  TCursorTable& FTable;
  TCacheCursor* FCursor;
  TErrorNames FNames;
  const TPageErrorNames* FNamesSource = nullptr;  // instead of FNames
  uint8_t FIndexPos = PHYSICAL_ORDER_POS;
  TIndexDefinition FDefinition;
  TPageKeyLayout FLayout;
  std::optional<TKeyComparer> FComparer;  // in place: built again at each open
};

}  // namespace korval
