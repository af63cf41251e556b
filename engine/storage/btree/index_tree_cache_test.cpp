// The B-tree over a real index file through its page cache, as the table
// runs it: random inserts and deletes with a cache of a few pages (pages
// replaced and written early on an exclusive file, the cache growing inside
// transactions), commits that flush the pages and then the header,
// rollbacks that drop the cache and re-read the header, changes that fail
// part-way on a full file, and at the end a close and a reopen that must
// find the same keys, counts and free chain on disk; plain and enciphered.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "engine/storage/btree/index_file.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/testing/index_test_support.h"
#include "engine/storage/testing/tree_test_support.h"

namespace korval {
namespace {

using testing::CheckTree;
using testing::TKeyModel;
using testing::TTreeShape;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t INDEX_POS = 1;
const AnsiString FILE_NAME = "Memory\\kamoku.idx";

// The table the index file answers to: a cache of `pages` pages, the
// transaction flag the test sets, and an optional cipher.
class TTreeTable : public TCacheTable {
public:
  TTreeTable(int32_t pages, TEngineHooks* hooks, TCipherState* cipher)
      : FHooks(hooks), FCipher(cipher) {
    FSettings.MaxIndexBufferCount = pages;
  }
  const TTableFileSettings& FileSettings() const override { return FSettings; }
  AnsiString TableName() const override { return "kamoku"; }
  AnsiString ProperDataDirectoryName() const override { return "Memory"; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool Encrypted() const override { return FCipher != nullptr; }
  void Encrypt(uint8_t* buffer, int32_t size) override { FHooks->Encrypt(FCipher, buffer, size); }
  void Decrypt(uint8_t* buffer, int32_t size) override { FHooks->Decrypt(FCipher, buffer, size); }

  TTableFileSettings FSettings;
  bool Transaction = false;

private:
  TEngineHooks* FHooks;
  TCipherState* FCipher;
  bool FWrittenTo = false;
};

// The pages of index 1 as the cursor reaches them: through the file's
// cache, numbers checked against the file before they are fetched.
class TCachedPageStore : public TPageProvider {
public:
  TCachedPageStore(TIndexFile& file, const std::vector<TFieldDefinition>& fields)
      : FFile(file), FLayout(file.Definitions().PageKeyLayout(INDEX_POS)) {
    FComparer = std::make_unique<TKeyComparer>(file.Definitions().GetIndexDefinition(INDEX_POS),
                                               INDEX_POS, fields, 0);
  }

  const TPageKeyLayout& KeyLayout() const override { return FLayout; }
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const override {
    return FComparer->CompareKeys(left, right, length);
  }
  bool KeysCompareAsBytes() const override { return FComparer->PlainBytes(); }
  bool GetPage(int32_t pageNumber, TPage*& page) override {
    if (pageNumber < 1 || pageNumber > FFile.IOBlocksUsed())
      RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
    if (!FFile.Pages().GetPage(nullptr, INDEX_POS, pageNumber, page)) return false;
    // As the cursor's pages do: a page laid out for another index is refused.
    if (page->Layout().KeySize != FLayout.KeySize ||
        page->Layout().KeyCompressionType != FLayout.KeyCompressionType) {
      PutPage(std::exchange(page, nullptr));
      RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
    }
    return true;
  }
  void PutPage(TPage* page) noexcept override { FFile.Pages().PutPage(page); }
  std::optional<bool> ReadPagePastCache(int32_t pageNumber, TPage& page) override {
    if (pageNumber < 1 || pageNumber > FFile.IOBlocksUsed())
      RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
    return FFile.Pages().ReadPagePastCache(nullptr, INDEX_POS, pageNumber, page);
  }
  void RetainPage(TPage& page) override { FFile.Pages().RetainPage(page); }
  TPage* AllocatePage() override {
    TPage* page = nullptr;
    if (!FFile.Pages().AllocatePage(nullptr, INDEX_POS, page)) RaiseError(KORVAL_INDEXCORRUPT);
    return page;
  }
  void FreePage(TPage* page) override { FFile.Pages().FreePage(page); }
  int32_t GetRootPageNumber() const override {
    return FFile.PageNumbers().GetRootPageNumber(INDEX_POS);
  }
  void SetRootPageNumber(int32_t value) override {
    FFile.PageNumbers().SetRootPageNumber(INDEX_POS, value);
  }
  uint64_t BlockListStamp() const override { return FFile.Contents().BlockListStamp(); }
  int32_t PagesUsed() const override { return FFile.IOBlocksUsed(); }
  int32_t PhysicalRecordsUsed() const override { return 1 << 30; }
  TErrorNames ErrorNames() const override { return FFile.Names(); }
  AnsiString IndexName() const override { return "ByName"; }

  // For CheckTree: a copy, as the cache may reuse the page object as soon
  // as it is released.
  TPage Peek(int32_t pageNumber) {
    TPage* page = nullptr;
    if (!GetPage(pageNumber, page)) throw std::logic_error("change reported while peeking");
    TPage copy(FFile.IndexPageSize());
    copy.Copy(*page);
    copy.SetNumber(page->Number());
    PutPage(page);
    return copy;
  }
  std::vector<int32_t> FreeChain() {
    std::vector<int32_t> chain;
    for (int32_t n = FFile.GetHeader().NextFreePage; n != 0 && chain.size() <= size_t(PagesUsed());
         n = Peek(n).RightNumber())
      chain.push_back(n);
    return chain;
  }
  int32_t HeldPages() const {
    int32_t held = 0;
    for (int32_t n = 1; n <= FFile.IOBlocksUsed(); ++n) {
      if (const TBuffer* b = FFile.Contents().FindCachedBuffer(n)) held += b->UseCount();
    }
    return held;
  }
  int32_t BadReleases() const { return 0; }
  int32_t BadImages() const { return 0; }

private:
  TIndexFile& FFile;
  TPageKeyLayout FLayout;
  std::unique_ptr<TKeyComparer> FComparer;
};

struct TCase {
  std::string Name;
  bool Exclusive;
  bool Encrypted;
  uint8_t Compression;
  bool Unique;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class IndexTreeCacheTest : public ::testing::TestWithParam<TCase> {
protected:
  IndexTreeCacheTest() {
    FShape.Unique = GetParam().Unique;
    FShape.Compression = GetParam().Compression;
    FShape.StringSize = 41;
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "Name";
    field.DataType = DATATYPE_STRING;
    field.DataSize = FShape.StringSize;
    FFields.push_back(field);
    const std::string password = "secret";
    FCipher = FHooks.CryptoInit(reinterpret_cast<const uint8_t*>(password.data()),
                                static_cast<int32_t>(password.size()));
    FTable =
        std::make_unique<TTreeTable>(6, &FHooks, GetParam().Encrypted ? FCipher.get() : nullptr);
  }

  std::unique_ptr<TIndexFile> NewFile() {
    TTableFileParams params;
    params.TableName = "kamoku";
    params.DatabaseName = "Memory";
    params.SignatureDigest = MD5DigestString("IKSNEV_MOE");
    auto file = std::make_unique<TIndexFile>(params, FShape.PageSize, &FRegistry, FTable.get());
    file->SetInMemory(true);
    file->SetFileName(FILE_NAME);
    file->SetExclusive(GetParam().Exclusive);
    return file;
  }

  std::unique_ptr<TIndexFile> CreateIndex() {
    auto file = NewFile();
    file->CreateFile();
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    d.KeyUnique = FShape.Unique;
    d.KeyCompressionType = FShape.Compression;
    d.KeySize = FShape.KeySize();
    file->Definitions().SetIndexCount(1);
    file->Definitions().SetIndexDefinition(INDEX_POS, d);
    file->WriteHeader(true);
    file->Definitions().WriteIndexDefinitions(true);
    return file;
  }

  // What the table does at the end of a change outside a transaction, and
  // at commit: blocks, then the header that counts them.
  static void Flush(TIndexFile& file) {
    file.FlushBuffers();
    file.WriteHeader(false);
    file.AdjustBuffers();
  }

  static void Check(TCachedPageStore& store, const TKeyModel& model) {
    const auto faults = CheckTree(store, model);
    ASSERT_TRUE(faults.empty()) << testing::JoinLines(faults);
  }

  std::string RandomValue(std::mt19937& random) const {
    std::string value(1 + random() % 12, 'A');
    for (char& c : value) c = static_cast<char>('A' + random() % 5);
    return value;
  }

  TTreeShape FShape;
  std::vector<TFieldDefinition> FFields;
  TEngineHooks FHooks;
  std::unique_ptr<TCipherState> FCipher;
  std::unique_ptr<TTreeTable> FTable;
  TFileRegistry FRegistry;
};

TEST_P(IndexTreeCacheTest, RandomChangesSurviveFlushCloseAndReopen) {
  auto file = CreateIndex();
  auto store = std::make_unique<TCachedPageStore>(*file, FFields);
  auto tree = std::make_unique<TIndexTree>(*store, FShape.PageSize);
  std::mt19937 random(20261212);
  TKeyModel model;      // what the tree holds now
  TKeyModel committed;  // what a rollback returns to
  int32_t nextRecord = 1;
  int rollbacks = 0;
  int failures = 0;
  for (int op = 1; op <= 4000; ++op) {
    SCOPED_TRACE(op);
    const int dice = static_cast<int>(random() % 100);
    if (dice < 3 && !FTable->Transaction) {
      FTable->Transaction = true;
    } else if (dice < 5 && FTable->Transaction) {
      if (random() % 2 == 0) {
        FTable->Transaction = false;
        Flush(*file);
        committed = model;
      } else {
        // The table's rollback: the cache dropped, the header re-read.
        FTable->Transaction = false;
        file->FreeBuffers();
        file->AdjustBuffers();
        file->ReadHeader();
        model = committed;
        ++rollbacks;
      }
    } else if (dice < 7 && op > 1500) {
      // The next page the change needs lies beyond the file's limit: the
      // change fails and leaves the tree as it was.
      FTable->FSettings.MaximumFileSize = file->FileSize() - 1;
      bool failed = false;
      for (int i = 0; i < 40 && !failed; ++i) {
        const int32_t record = nextRecord++;
        const Bytes key = testing::MakeKey(FShape, RandomValue(random), record);
        if (tree->IndexKeyExists(key.data())) continue;
        const int32_t code =
            testing::ErrorCodeOf([&] { tree->InsertIndexKey(key.data(), record); });
        if (code == 0) {
          model[key] = record;
        } else {
          ASSERT_EQ(code, KORVAL_TABLEFULL);
          failed = true;
          ++failures;
        }
      }
      FTable->FSettings.MaximumFileSize = 0;
      ASSERT_NO_FATAL_FAILURE(Check(*store, model));
      if (!FTable->Transaction) {
        Flush(*file);
        committed = model;
      }
    } else if (model.empty() || dice < (op < 2500 ? 70 : 35)) {
      const int32_t record = nextRecord++;
      const Bytes key = testing::MakeKey(FShape, RandomValue(random), record);
      if (!tree->IndexKeyExists(key.data())) {
        tree->InsertIndexKey(key.data(), record);
        model[key] = record;
      }
    } else {
      const auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      tree->RemoveIndexKey(it->first.data());
      model.erase(it);
    }
    if (!FTable->Transaction) {
      Flush(*file);
      committed = model;
    }
    if (op % 250 == 0) {
      ASSERT_NO_FATAL_FAILURE(Check(*store, model));
    }
  }
  EXPECT_GT(rollbacks, 0);
  EXPECT_GT(failures, 0);
  EXPECT_GE(testing::TreeLevels(*store).size(), 3u);

  // Closed and opened again, the file holds the committed tree.
  FTable->Transaction = false;
  Flush(*file);
  tree.reset();
  store.reset();
  file->CloseFile();
  file = NewFile();
  file->OpenFile();
  store = std::make_unique<TCachedPageStore>(*file, FFields);
  tree = std::make_unique<TIndexTree>(*store, FShape.PageSize);
  ASSERT_NO_FATAL_FAILURE(Check(*store, model));

  // Emptied, flushed and reopened: every page is on the free chain.
  while (!model.empty()) {
    tree->RemoveIndexKey(model.begin()->first.data());
    model.erase(model.begin());
    Flush(*file);
  }
  tree.reset();
  store.reset();
  file->CloseFile();
  file = NewFile();
  file->OpenFile();
  store = std::make_unique<TCachedPageStore>(*file, FFields);
  ASSERT_NO_FATAL_FAILURE(Check(*store, model));
  EXPECT_EQ(store->GetRootPageNumber(), 0);
  EXPECT_EQ(int32_t(store->FreeChain().size()), store->PagesUsed());
  file->CloseFile();
}

// Look-ups through a cache far smaller than the tree keep every page above
// the leaves cached (a larger tree costs no more misses per look-up), past
// the limit by no more than the room kept for them; the leaves take turns
// in what is left. Inside a transaction nothing is spared.
TEST_P(IndexTreeCacheTest, LookUpsKeepThePagesAboveTheLeavesCached) {
  auto file = CreateIndex();
  auto store = std::make_unique<TCachedPageStore>(*file, FFields);
  auto tree = std::make_unique<TIndexTree>(*store, FShape.PageSize);
  std::mt19937 random(7);
  std::vector<Bytes> keys;
  for (int32_t record = 1; record <= 3000; ++record) {
    keys.push_back(testing::MakeKey(FShape, RandomValue(random) + std::to_string(record), record));
    tree->InsertIndexKey(keys.back().data(), record);
    if (record % 100 == 0) Flush(*file);
  }
  Flush(*file);
  const auto levels = testing::TreeLevels(*store);
  ASSERT_GE(levels.size(), 3u);
  size_t upper = 0;
  for (size_t level = 0; level + 1 < levels.size(); ++level) upper += levels[level].size();
  ASSERT_GT(upper, size_t(file->GetMaxBuffers()));
  ASSERT_LE(upper, size_t(file->GetResidentBuffers()));

  const auto upperCached = [&] {
    size_t cached = 0;
    for (size_t level = 0; level + 1 < levels.size(); ++level)
      for (const int32_t page : levels[level])
        cached += file->Contents().FindCachedBuffer(page) ? 1 : 0;
    return cached;
  };
  const size_t bound =
      size_t(file->GetMaxBuffers() + file->GetResidentBuffers() + file->BufferExpand());
  std::shuffle(keys.begin(), keys.end(), random);
  for (const Bytes& key : keys) {
    ASSERT_TRUE(tree->IndexKeyExists(key.data()));
    ASSERT_LE(file->Contents().BufferCount(), bound);
  }
  EXPECT_EQ(upperCached(), upper);

  // In a transaction the cache replaces them like any other page.
  FTable->Transaction = true;
  file->AdjustBuffers();
  for (const Bytes& key : keys) ASSERT_TRUE(tree->IndexKeyExists(key.data()));
  EXPECT_LE(file->Contents().BufferCount(), size_t(file->GetMaxBuffers()));
  EXPECT_LT(upperCached(), upper);
  FTable->Transaction = false;
  file->CloseFile();
}

// Exact seeks in a tree many times the cache's size read their leaves from
// the file past the cache, which keeps the pages it listed: each finds its
// key and record (plain, compressed and enciphered leaves), a missing key
// leaves the position, a change the cache holds wins over the file's
// bytes, and a tree grown a level since the last seek is still searched
// right from its first seek on.
TEST_P(IndexTreeCacheTest, ExactSeeksReadLeavesPastTheCacheAndFindEveryKey) {
  auto file = CreateIndex();
  auto store = std::make_unique<TCachedPageStore>(*file, FFields);
  auto tree = std::make_unique<TIndexTree>(*store, FShape.PageSize);
  std::mt19937 random(11);
  std::vector<std::pair<Bytes, int32_t>> keys;
  const auto insert = [&](int32_t upTo) {
    for (auto record = static_cast<int32_t>(keys.size()) + 1; record <= upTo; ++record) {
      keys.emplace_back(
          testing::MakeKey(FShape, RandomValue(random) + std::to_string(record), record), record);
      tree->InsertIndexKey(keys.back().first.data(), record);
      if (record % 100 == 0) Flush(*file);
    }
    Flush(*file);
  };
  const auto cachedLeaves = [&] {
    std::set<int32_t> pages;
    for (int32_t n = 1; n <= file->IOBlocksUsed(); ++n)
      if (const TBuffer* b = file->Contents().FindCachedBuffer(n);
          b != nullptr && static_cast<const TPage*>(b)->IsLeaf())
        pages.insert(n);
    return pages;
  };
  const size_t length = FShape.Unique ? FShape.KeySize() : FShape.KeySize() - KEY_SUFFIX_SIZE;
  const auto seekAll = [&] {
    std::shuffle(keys.begin(), keys.end(), random);
    for (const auto& [key, record] : keys) {
      ASSERT_TRUE(tree->SeekExactKey(key.data())) << record;
      ASSERT_EQ(Bytes(tree->GetCurrentKey(), tree->GetCurrentKey() + length),
                Bytes(key.begin(), key.begin() + static_cast<ptrdiff_t>(length)));
      ASSERT_EQ(tree->FCurrentPage.GetRecordNumber(tree->FCurKeyCounter), record);
    }
  };

  insert(150);
  const size_t levels = testing::TreeLevels(*store).size();
  seekAll();
  ASSERT_FALSE(HasFatalFailure());
  // Grown a level, with nothing cached: the first seek's page at the old
  // leaves' level is an internal page read past the cache.
  insert(3000);
  ASSERT_GT(testing::TreeLevels(*store).size(), levels);
  file->FreeBuffers();
  seekAll();
  ASSERT_FALSE(HasFatalFailure());
  // Once the pages above the leaves are cached, every leaf the cache does
  // not hold is read past it.
  const std::set<int32_t> listed = cachedLeaves();
  const int32_t misses = file->Statistics().CacheMisses();
  seekAll();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(cachedLeaves(), listed);
  EXPECT_GE(file->Statistics().CacheMisses() - misses, static_cast<int32_t>(keys.size() / 2));

  const int32_t pos = tree->FCurKeyCounter;
  const Bytes current(tree->GetCurrentKey(), tree->GetCurrentKey() + FShape.KeySize());
  const Bytes missing = testing::MakeKey(FShape, "F", 9999);  // no key starts with F
  EXPECT_FALSE(tree->SeekExactKey(missing.data()));
  EXPECT_EQ(tree->FCurKeyCounter, pos);
  EXPECT_EQ(Bytes(tree->GetCurrentKey(), tree->GetCurrentKey() + FShape.KeySize()), current);

  // A key inserted into a leaf and not yet written is found in the cache.
  tree->InsertIndexKey(missing.data(), 9999);
  EXPECT_TRUE(tree->SeekExactKey(missing.data()));
  EXPECT_EQ(tree->FCurrentPage.GetRecordNumber(tree->FCurKeyCounter), 9999);
  Flush(*file);
  file->CloseFile();
}

// Keys inserted in key order lay the leaves out a page or two apart: a
// forward walk reads the leaves after the one it steps onto with it, and
// takes them as it goes, so that it reads the file far fewer times than it
// has leaves. Keys changed in leaves read ahead (inserts that split them,
// deletes), with the walk half-way, and the pages written, are seen as
// changed when the walk reaches them; a backward walk reads leaf by leaf
// and agrees.
TEST_P(IndexTreeCacheTest, ForwardWalksReadCloseLeavesAheadAndSeeTheirChanges) {
  auto file = CreateIndex();
  auto store = std::make_unique<TCachedPageStore>(*file, FFields);
  auto tree = std::make_unique<TIndexTree>(*store, FShape.PageSize);
  TKeyModel model;
  const auto inOrder = [&] {
    std::vector<int32_t> records;
    for (const auto& [key, record] : model) records.push_back(record);
    return records;
  };
  const auto name = [](int32_t n) {
    const std::string digits = std::to_string(n);
    return "K" + std::string(5 - digits.size(), '0') + digits;
  };
  const auto insert = [&](const std::string& value, int32_t record) {
    const Bytes key = testing::MakeKey(FShape, value, record);
    tree->InsertIndexKey(key.data(), record);
    model.emplace(key, record);
  };
  for (int32_t record = 1; record <= 3000; ++record) {
    insert(name(record), record);
    if (record % 100 == 0) Flush(*file);
  }
  Flush(*file);
  const size_t leaves = testing::TreeLevels(*store).back().size();
  ASSERT_GT(leaves, 50u);

  // Walks from the first key (the last, backward), with `midway` called
  // once after `pause` steps.
  const auto walk = [&](bool forward, int32_t pause, const std::function<void()>& midway) {
    std::vector<int32_t> records;
    tree->FBeginSequenceNumber = 1;
    tree->FEndSequenceNumber = static_cast<int64_t>(model.size());
    TLeafWalk at;
    EXPECT_TRUE(tree->SeekSequenceNumber(forward ? 1 : tree->FEndSequenceNumber, at));
    do {
      records.push_back(at.RecordNumber());
      if (static_cast<int32_t>(records.size()) == pause) midway();
    } while (forward ? tree->StepNextKey(at) : tree->StepPriorKey(at));
    EXPECT_FALSE(at.Retry);
    if (!forward) std::reverse(records.begin(), records.end());
    return records;
  };

  const int32_t before = file->Statistics().Reads();
  EXPECT_EQ(walk(true, 0, [] {}), inOrder());
  EXPECT_LT(size_t(file->Statistics().Reads() - before), leaves / 4);

  // Deletes and inserts far ahead of the walk, in leaves its reads keep
  // aside, written to the file before the walk goes on.
  const std::vector<int32_t> changed = walk(true, 300, [&] {
    for (int32_t record = 600; record <= 1400; record += 7) {
      const Bytes key = testing::MakeKey(FShape, name(record), record);
      tree->RemoveIndexKey(key.data());
      model.erase(key);
    }
    for (int32_t record = 3001; record <= 3200; ++record) insert(name(record - 2300) + "x", record);
    Flush(*file);
  });
  EXPECT_EQ(changed, inOrder());
  Check(*store, model);
  EXPECT_EQ(walk(false, 0, [] {}), inOrder());
  file->CloseFile();
}

// A tree takes its last way down again (a look-up, as a unique check asks,
// or the descent of an insert or delete) without fetching the pages while
// the cache lists them: two trees over the same index take turns changing
// it, so the way one kept is walked after the other changed its pages;
// rising keys split the leaf the way ends in and grow the root, deletes
// empty leaves, and a small cache replaces pages (renumbered in a
// transaction) or drops them all at a rollback. Every answer is the one the
// keys held give, and the tree stays sound.
TEST_P(IndexTreeCacheTest, WaysDownKeptByTwoTreesSeeEachOthersChanges) {
  auto file = CreateIndex();
  auto store = std::make_unique<TCachedPageStore>(*file, FFields);
  TIndexTree first(*store, FShape.PageSize);
  TIndexTree second(*store, FShape.PageSize);
  std::mt19937 random(20261214);
  TKeyModel model;
  TKeyModel committed;
  const auto key = [&](int32_t n, int32_t record) {
    const std::string digits = std::to_string(n);
    return testing::MakeKey(FShape, "K" + std::string(6 - digits.size(), '0') + digits, record);
  };
  int32_t record = 0;
  int32_t rising = 0;
  for (int op = 1; op <= 3000; ++op) {
    SCOPED_TRACE(op);
    const int dice = static_cast<int>(random() % 100);
    if (dice < 2) {
      // A transaction begun, or ended by a commit or a rollback.
      if (!FTable->Transaction) {
        FTable->Transaction = true;
      } else {
        FTable->Transaction = false;
        if (random() % 2 == 0) {
          Flush(*file);
          committed = model;
        } else {
          file->FreeBuffers();
          file->AdjustBuffers();
          file->ReadHeader();
          model = committed;
        }
      }
      continue;
    }
    TIndexTree& writer = random() % 3 == 0 ? first : second;
    TIndexTree& looker = &writer == &first ? second : first;
    Bytes changed;
    if (dice < 70 || model.empty()) {
      // Mostly the next rising key, now and then one among the others.
      ++record;
      changed = key(dice < 60 ? ++rising : static_cast<int32_t>(random() % (rising + 1)), record);
      const bool held = model.count(changed) != 0;
      ASSERT_EQ(looker.IndexKeyExists(changed.data()), held);
      if (held) continue;
      writer.InsertIndexKey(changed.data(), record);
      model[changed] = record;
    } else {
      const auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      changed = it->first;
      writer.RemoveIndexKey(changed.data());
      model.erase(it);
    }
    if (!FTable->Transaction) {
      Flush(*file);
      committed = model;
    }
    // The key changed, the next rising one, and one the tree holds.
    ASSERT_EQ(looker.IndexKeyExists(changed.data()), model.count(changed) != 0);
    const Bytes next = key(rising + 1, record + 1);
    ASSERT_FALSE(looker.IndexKeyExists(next.data()));
    if (!model.empty()) {
      const auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      ASSERT_TRUE(looker.IndexKeyExists(it->first.data()));
    }
    if (op % 500 == 0) {
      ASSERT_NO_FATAL_FAILURE(Check(*store, model));
    }
  }
  FTable->Transaction = false;
  Flush(*file);
  ASSERT_NO_FATAL_FAILURE(Check(*store, model));
  EXPECT_GE(testing::TreeLevels(*store).size(), 3u);
  file->CloseFile();
}

// A damaged link can name a page that another index of the file took over
// while this tree's last way down still lists it: an insert along that way
// fetches the page again, and the fetch refuses its layout.
TEST_P(IndexTreeCacheTest, AWayDownPageLaidOutForAnotherIndexIsRefused) {
  if (FShape.Compression != KEYCOMPRESS_NONE || FShape.Unique) GTEST_SKIP() << "plain leaves";
  auto file = CreateIndex();
  TCachedPageStore store(*file, FFields);
  TIndexTree tree(store, FShape.PageSize);
  const auto key = [&](int32_t n) {
    const std::string digits = std::to_string(n);
    return testing::MakeKey(FShape, "K" + std::string(6 - digits.size(), '0') + digits, n);
  };
  int32_t n = 0;
  while (testing::TreeLevels(store).size() < 2) {
    ++n;
    tree.InsertIndexKey(key(n).data(), n);
  }
  const int32_t leaf = testing::TreeLevels(store).back().back();
  ++n;
  ASSERT_FALSE(tree.IndexKeyExists(key(n).data()));  // the way down ends at the last leaf
  TPageKeyLayout other = store.KeyLayout();
  other.KeySize += 8;
  TPage* page = nullptr;
  ASSERT_TRUE(store.GetPage(leaf, page));
  page->Initialize(other);
  page->SetPageType(PAGETYPE_LEAF);
  const Bytes wide(other.KeySize, 'Z');
  for (int32_t at = 0; at < 3;) page->InsertKey(wide.data(), at);
  store.PutPage(page);
  EXPECT_EQ(testing::ErrorCodeOf([&] { tree.InsertIndexKey(key(n).data(), n); }),
            KORVAL_INDEXCORRUPT);
  file->FreeBuffers();
  file->CloseFile();
}

INSTANTIATE_TEST_SUITE_P(
    Files, IndexTreeCacheTest,
    ::testing::Values(TCase{"shared", false, false, KEYCOMPRESS_NONE, false},
                      TCase{"exclusive", true, false, KEYCOMPRESS_BOTH, false},
                      TCase{"exclusive_unique", true, false, KEYCOMPRESS_LEADING, true},
                      TCase{"encrypted_exclusive", true, true, KEYCOMPRESS_BOTH, false},
                      TCase{"encrypted_shared", false, true, KEYCOMPRESS_NONE, true}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace korval
