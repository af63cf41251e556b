#pragma once
// A page provider for tests and benchmarks of the B-tree (never linked into
// the engine): the pages of one index of an index file on an in-memory
// file, cached as page objects with use counts, as the table's page cache
// keeps them.
//
// With write-through every released page that changed is written to the
// file and read back, so each change also proves that the page encodes and
// decodes to itself. A test can make a later fetch report another process's
// change.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/btree/index_file.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/btree/page_provider.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/values/key_encoding.h"

namespace korval::testing {

// The index under test: one string key field of `StringSize` bytes
// (key span StringSize + 1), plus the record-ID suffix when not unique.
struct TTreeShape {
  uint16_t PageSize = 1024;
  bool Unique = false;
  uint8_t Compression = KEYCOMPRESS_NONE;
  bool NoStatistics = false;
  uint16_t StringSize = 21;

  uint16_t KeySize() const { return static_cast<uint16_t>(StringSize + 1 + (Unique ? 0 : 4)); }
};

// The key of text `value` (cut to the field) for record ID `recordID`.
inline std::vector<uint8_t> MakeKey(const TTreeShape& shape, const std::string& value,
                                    int32_t recordID) {
  std::vector<uint8_t> key(shape.KeySize(), 0);
  key[0] = 1;
  for (size_t i = 0; i < value.size() && i + 1 < shape.StringSize; ++i)
    key[1 + i] = static_cast<uint8_t>(value[i]);
  if (!shape.Unique) IntegerToKeyBytes(recordID, key.data() + key.size() - KEY_SUFFIX_SIZE);
  return key;
}

class TTestPageStore : public TPageProvider {
public:
  static constexpr uint8_t INDEX_POS = 1;

  TTestPageStore(const TTreeShape& shape, bool writeThrough)
      : FShape(shape), FWriteThrough(writeThrough) {
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Name";
    field.DataType = DATATYPE_STRING;
    field.DataSize = shape.StringSize;
    FFields.push_back(field);
    TTableFileParams params;
    params.TableName = "kamoku";
    params.DatabaseName = "Memory";
    params.SignatureDigest = MD5DigestString("IKSNEV_MOE");
    FFile = std::make_unique<TIndexFile>(params, shape.PageSize, &FRegistry);
    FFile->SetInMemory(true);
    FFile->SetFileName("Memory\\kamoku.idx");
    FFile->CreateFile();
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    d.KeyUnique = shape.Unique;
    d.KeyCompressionType = shape.Compression;
    d.NoKeyStatistics = shape.NoStatistics;
    d.KeySize = shape.KeySize();
    FFile->Definitions().SetIndexCount(1);
    FFile->Definitions().SetIndexDefinition(INDEX_POS, d);
    FLayout = FFile->Definitions().PageKeyLayout(INDEX_POS);
    FComparer = std::make_unique<TKeyComparer>(d, INDEX_POS, FFields, 0);
  }
  ~TTestPageStore() override { FFile->CloseFile(); }

  const TPageKeyLayout& KeyLayout() const override { return FLayout; }
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const override {
    return FComparer->CompareKeys(left, right, length);
  }
  bool KeysCompareAsBytes() const override { return FComparer->PlainBytes(); }
  bool GetPage(int32_t pageNumber, TPage*& page) override {
    ++FFetches;
    if (FChangeAfter > 0 && --FChangeAfter == 0) return false;
    TCached& cached = FCache[pageNumber];
    if (!cached.Page) {
      auto fresh = std::make_unique<TPage>(FShape.PageSize);
      fresh->Initialize(FLayout);
      try {
        FFile->Pages().ReadPage(pageNumber, *fresh);
      } catch (...) {
        FCache.erase(pageNumber);
        throw;
      }
      cached.Page = std::move(fresh);
    }
    ++cached.UseCount;
    page = cached.Page.get();
    return true;
  }
  void PutPage(TPage* page) noexcept override {
    auto it = FCache.find(page->Number());
    if (it == FCache.end() || it->second.UseCount == 0) {
      FBadReleases++;
      return;
    }
    --it->second.UseCount;
    if (FWriteThrough && page->IsDirty()) WriteAndCheck(*page);
  }
  TPage* AllocatePage() override {
    if (FFailAllocation > 0 && --FFailAllocation == 0) RaiseError(KORVAL_TABLEFULL, ErrorNames());
    const int32_t number = FFile->PageNumbers().GetNextFreePageNumber();
    auto it = FCache.find(number);
    if (it != FCache.end() && it->second.Page->IsDirty())
      FFile->Pages().WritePage(*it->second.Page);
    TCached& cached = FCache[number];
    if (!cached.Page) cached.Page = std::make_unique<TPage>(FShape.PageSize);
    FFile->Pages().TakePage(*cached.Page, INDEX_POS);
    ++cached.UseCount;
    ++FAllocations;
    return cached.Page.get();
  }
  void FreePage(TPage* page) override {
    FFile->Pages().ReleasePage(*page);
    PutPage(page);
  }
  int32_t GetRootPageNumber() const override {
    return FFile->PageNumbers().GetRootPageNumber(INDEX_POS);
  }
  void SetRootPageNumber(int32_t value) override {
    FFile->PageNumbers().SetRootPageNumber(INDEX_POS, value);
  }
  int32_t PagesUsed() const override { return FFile->IOBlocksUsed(); }
  int32_t PhysicalRecordsUsed() const override { return FRecordsUsed; }
  TErrorNames ErrorNames() const override { return FFile->Params().Names(); }
  AnsiString IndexName() const override { return FIndexName; }

  // -------------------------------------------------------------------------
  // For the tests

  const TTreeShape& Shape() const { return FShape; }
  TIndexFile& File() { return *FFile; }
  // Pages held now, and releases of pages that were not held.
  int32_t HeldPages() const {
    int32_t held = 0;
    for (const auto& [number, cached] : FCache) held += cached.UseCount;
    return held;
  }
  int32_t BadReleases() const { return FBadReleases; }
  // The n-th fetch from now reports another process's change.
  void ReportChangeAtFetch(int32_t n) { FChangeAfter = n; }
  // The n-th allocation from now fails as on a full file.
  void FailAllocation(int32_t n) { FFailAllocation = n; }
  int64_t Fetches() const { return FFetches; }
  // Pages released dirty and written through so far.
  int64_t PageWrites() const { return FPageWrites; }
  int64_t Allocations() const { return FAllocations; }
  void SetRecordsUsed(int32_t value) { FRecordsUsed = value; }
  void SetIndexName(AnsiString value) { FIndexName = std::move(value); }
  // A page as the tree sees it, outside any operation (not held).
  const TPage& Peek(int32_t pageNumber) {
    TPage* page = nullptr;
    if (!GetPage(pageNumber, page)) throw std::logic_error("change reported while peeking");
    PutPage(page);
    return *page;
  }
  // The free chain from its head.
  std::vector<int32_t> FreeChain() {
    std::vector<int32_t> chain;
    for (int32_t n = FFile->GetHeader().NextFreePage; n != 0 && chain.size() <= size_t(PagesUsed());
         n = Peek(n).RightNumber())
      chain.push_back(n);
    return chain;
  }

private:
  struct TCached {
    std::unique_ptr<TPage> Page;
    int32_t UseCount = 0;
  };
  void WriteAndCheck(TPage& page) noexcept {
    ++FPageWrites;
    try {
      TPage copy(FShape.PageSize);
      copy.Copy(page);
      FFile->Pages().WritePage(page);
      TPage back(FShape.PageSize);
      back.Initialize(FLayout);
      FFile->Pages().ReadPage(page.Number(), back);
      bool same = back.Header() == copy.Header();
      for (int32_t i = 1; same && i <= copy.NumberOfKeys(); ++i) {
        same = std::equal(copy.GetKey(i), copy.GetKey(i) + FLayout.KeySize, back.GetKey(i)) &&
               copy.GetRecordNumber(i) == back.GetRecordNumber(i) &&
               (FLayout.NoKeyStatistics || copy.GetLowerKeyCount(i) == back.GetLowerKeyCount(i));
      }
      if (!same) FBadImages++;
    } catch (...) {
      FBadImages++;
    }
  }

public:
  // Released pages whose image did not read back as the page.
  int32_t BadImages() const { return FBadImages; }

private:
  TTreeShape FShape;
  bool FWriteThrough;
  TFileRegistry FRegistry;
  std::vector<TFieldDefinition> FFields;
  std::unique_ptr<TIndexFile> FFile;
  TPageKeyLayout FLayout;
  std::unique_ptr<TKeyComparer> FComparer;
  std::map<int32_t, TCached> FCache;
  int32_t FChangeAfter = 0;
  int32_t FFailAllocation = 0;
  int32_t FBadReleases = 0;
  int32_t FBadImages = 0;
  int64_t FFetches = 0;
  int64_t FPageWrites = 0;
  int64_t FAllocations = 0;
  int32_t FRecordsUsed = 1 << 30;
  AnsiString FIndexName = "ByName";
};

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Keys of the model index in order, with their record numbers.
using TKeyModel = std::map<std::vector<uint8_t>, int32_t>;

// The pages of the tree level by level, each level left to right as its
// parents list them. A store is TTestPageStore or one with the same test
// members (Peek, FreeChain, HeldPages, BadReleases, BadImages); its Peek
// may return a copy.
template <typename TStore>
std::vector<std::vector<int32_t>> TreeLevels(TStore& store) {
  std::vector<std::vector<int32_t>> levels;
  if (store.GetRootPageNumber() == 0) return levels;
  levels.push_back({store.GetRootPageNumber()});
  while (levels.size() <= 64) {
    std::vector<int32_t> next;
    for (int32_t number : levels.back()) {
      const TPage& page = store.Peek(number);
      if (page.IsLeaf()) continue;
      for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) next.push_back(page.GetRecordNumber(i));
    }
    if (next.empty()) break;
    levels.push_back(std::move(next));
  }
  return levels;
}

// Every fault of the tree against `model`: page types and sizes, key order
// in pages and along both sibling directions, parent keys, lower-key
// counts, leaves on one level, and each page of the file either in the tree
// or on the free chain, once.
template <typename TStore>
std::vector<std::string> CheckTree(TStore& store, const TKeyModel& model) {
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& what, int32_t page) {
    if (faults.size() < 20) faults.push_back(what + " (page " + std::to_string(page) + ")");
  };
  const size_t keySize = store.KeyLayout().KeySize;
  const auto levels = TreeLevels(store);
  std::map<int32_t, int64_t> keysBelow;
  std::set<int32_t> inTree;
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> leafKeys;
  for (size_t l = levels.size(); l-- > 0;) {
    const auto& level = levels[l];
    for (size_t j = 0; j < level.size(); ++j) {
      const int32_t number = level[j];
      if (!inTree.insert(number).second) fault("page twice in the tree", number);
      const TPage& page = store.Peek(number);
      const bool leaf = l + 1 == levels.size();
      const uint8_t type = l == 0 ? (leaf ? PAGETYPE_ROOT_LEAF : PAGETYPE_ROOT)
                                  : (leaf ? PAGETYPE_LEAF : PAGETYPE_INTERNAL);
      if (page.PageType() != type) fault("wrong page type", number);
      if (page.NumberOfKeys() == 0) fault("empty page", number);
      if (page.PageDataOverflowed()) fault("page overflowed", number);
      const int32_t left = j == 0 ? 0 : level[j - 1];
      const int32_t right = j + 1 == level.size() ? 0 : level[j + 1];
      if (page.LeftNumber() != left) fault("wrong left link", number);
      if (page.RightNumber() != right) fault("wrong right link", number);
      int64_t below = 0;
      for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) {
        if (i > 1 && store.CompareKeys(page.GetKey(i - 1), page.GetKey(i), keySize) >= 0)
          fault("keys out of order", number);
        if (leaf) {
          leafKeys.emplace_back(std::vector<uint8_t>(page.GetKey(i), page.GetKey(i) + keySize),
                                page.GetRecordNumber(i));
          continue;
        }
        const int32_t child = page.GetRecordNumber(i);
        if (store.CompareKeys(page.GetKey(i), store.Peek(child).GetKey(1), keySize) != 0)
          fault("parent key is not the child's first key", number);
        below += keysBelow[child];
        if (!store.KeyLayout().NoKeyStatistics && page.GetLowerKeyCount(i) != keysBelow[child])
          fault("wrong lower-key count", number);
      }
      keysBelow[number] = leaf ? page.NumberOfKeys() : below;
    }
  }
  // leafKeys were gathered from the leaf level, left to right.
  if (leafKeys.size() != model.size()) {
    fault("tree holds " + std::to_string(leafKeys.size()) + " keys, model " +
              std::to_string(model.size()),
          0);
  } else if (!std::equal(leafKeys.begin(), leafKeys.end(), model.begin(),
                         [](const auto& a, const auto& b) {
                           return a.first == b.first && a.second == b.second;
                         })) {
    fault("leaf keys differ from the model", 0);
  }
  std::set<int32_t> free;
  for (int32_t number : store.FreeChain()) {
    if (!free.insert(number).second || inTree.count(number) != 0)
      fault("free chain holds a page twice or a page of the tree", number);
  }
  if (int64_t(inTree.size() + free.size()) != store.PagesUsed())
    fault("pages neither in the tree nor on the free chain", 0);
  if (store.HeldPages() != 0) fault("pages still held", 0);
  if (store.BadReleases() != 0) fault("pages released that were not held", 0);
  if (store.BadImages() != 0) fault("page images that do not read back", 0);
  return faults;
}

}  // namespace korval::testing
