#pragma once
// TCollection of TCollectionItem: an owned, ordered list of items that
// report their changes to the collection (Update), with nested
// BeginUpdate/EndUpdate so that a batch of changes reports once.

#include <memory>
#include <string>
#include <vector>

namespace fw {

class TCollection;
class TComponent;

// Raises the framework's list index error.
[[noreturn]] void ListIndexError(int index);

class TCollectionItem {
public:
  explicit TCollectionItem(TCollection* collection) : FCollection(collection) {}
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const noexcept { return FCollection; }
  int ID() const noexcept { return FID; }
  int Index() const;
  virtual std::string DisplayName() const;
  // Copies the settings of `source`; the default refuses every source.
  virtual void Assign(const TCollectionItem& source);

protected:
  // Reports a change of this item to its collection.
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection* FCollection;
  int FID = 0;
};

class TCollection {
public:
  explicit TCollection(TComponent* owner = nullptr) : FOwner(owner) {}
  virtual ~TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TCollectionItem* Item(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[size_t(index)].get();
  }
  TCollectionItem* AddItem() { return InsertItem(Count()); }
  TCollectionItem* InsertItem(int index);
  void Delete(int index);
  void Clear();
  int IndexOf(const TCollectionItem* item) const;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }
  // Called for every change (item null: the whole collection) outside of
  // BeginUpdate/EndUpdate; the default does nothing.
  virtual void Update(TCollectionItem* item);
  virtual std::string ClassName() const { return "TCollection"; }

protected:
  // Makes the item of the collection's class.
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  void Changed();

private:
  friend class TCollectionItem;
  TComponent* FOwner;
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

}  // namespace fw
