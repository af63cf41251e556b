#pragma once
// A sorted list of texts compared without regard to case under a locale,
// with searches on prefixes (full-text stop words, lists handed to the
// database access components). Duplicates are ignored. The list takes no
// lock; its owner serialises use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korval {

class TLocaleStringList {
public:
  explicit TLocaleStringList(int32_t localeID = 0) : FLocaleID(localeID) {}
  virtual ~TLocaleStringList() = default;

  int32_t LocaleID() const noexcept { return FLocaleID; }
  // Changing the locale re-sorts the list (texts equal under the new
  // comparison stay, the list is no longer free of duplicates then).
  void SetLocaleID(int32_t localeID);

  size_t Count() const noexcept { return FItems.size(); }
  const std::string& operator[](size_t index) const { return FItems.at(index); }
  const std::vector<std::string>& Items() const noexcept { return FItems; }

  // Inserts in order; a text equal to one already listed is not added.
  // Returns the position of the text.
  size_t Add(std::string_view text);
  void Delete(size_t index);
  void Clear() noexcept { FItems.clear(); }

  // Binary search: true when found; `index` is the position of the text or
  // where it would be inserted.
  virtual bool Find(std::string_view text, size_t& index) const;
  // As Find, but an entry ending in "*" matches every text that begins with
  // the entry's text before the "*".
  bool FindUsingPartials(std::string_view text, size_t& index) const;
  // Binary search from the incoming `index` to the end comparing only the
  // first `partialLength` bytes; `index` returns the first match or the
  // insertion position.
  bool FindPartial(std::string_view text, size_t& index, uint16_t partialLength) const;

  virtual void Sort();

private:
  template <typename Compare>
  bool Search(size_t low, std::string_view text, size_t& index, Compare compare) const;

  int32_t FLocaleID;
  std::vector<std::string> FItems;
};

// The list's sort comparator: the item at `left` with the item at `right`,
// with the list's locale, without regard to case.
int CompareLocaleListItems(const TLocaleStringList& list, size_t left, size_t right);

}  // namespace korval
