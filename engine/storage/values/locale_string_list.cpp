#include "engine/storage/values/locale_string_list.h"

#include <algorithm>

#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/locale_collation.h"

namespace korval {

template <typename Compare>
bool TLocaleStringList::Search(size_t low, std::string_view text, size_t& index,
                               Compare compare) const {
  // Bisection over [low, count); on equality keep searching to the left so
  // that the first match is found.
  size_t lo = low, hi = FItems.size();
  bool found = false;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = compare(FItems[mid], text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = true;
      hi = mid;
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::Find(std::string_view text, size_t& index) const {
  return Search(0, text, index, [this](const std::string& entry, std::string_view searched) {
    return CompareLocaleStr(FLocaleID, entry, searched, 0, true);
  });
}

bool TLocaleStringList::FindUsingPartials(std::string_view text, size_t& index) const {
  return Search(0, text, index, [this](const std::string& entry, std::string_view searched) {
    if (!entry.empty() && entry.back() == '*') {
      const size_t stem = entry.size() - 1;
      if (stem == 0) return 0;  // "*" alone matches everything
      return CompareLocaleStr(FLocaleID, std::string_view(entry).substr(0, stem), searched, stem,
                              true);
    }
    return CompareLocaleStr(FLocaleID, entry, searched, 0, true);
  });
}

bool TLocaleStringList::FindPartial(std::string_view text, size_t& index,
                                    uint16_t partialLength) const {
  const size_t low = std::min(index, FItems.size());
  if (partialLength == 0) {
    // No byte to compare: the first entry searched matches. (A maximum of 0
    // would make the comparison take the whole texts.)
    index = low;
    return low < FItems.size();
  }
  return Search(low, text, index,
                [this, partialLength](const std::string& entry, std::string_view searched) {
                  return CompareLocaleStr(FLocaleID, entry, searched, partialLength, true);
                });
}

size_t TLocaleStringList::Add(std::string_view text) {
  size_t index;
  if (!Find(text, index))
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::string(text));
  return index;
}

void TLocaleStringList::Delete(size_t index) {
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLocaleStringList::Sort() {
  // Sorted on a copy: a comparison that raises part-way would leave the
  // texts of the list itself in an unspecified state.
  std::vector<std::string> items = FItems;
  std::stable_sort(items.begin(), items.end(), [this](const std::string& a, const std::string& b) {
    return CompareLocaleStr(FLocaleID, a, b, 0, true) < 0;
  });
  FItems = std::move(items);
}

void TLocaleStringList::SetLocaleID(int32_t localeID) {
  if (localeID == FLocaleID) return;
  // An unlisted locale is refused before anything changes, also for a list
  // too short to compare anything.
  if (localeID != 0) GetLocaleCollation(localeID);
  const int32_t old = FLocaleID;
  FLocaleID = localeID;
  try {
    Sort();
  } catch (...) {
    FLocaleID = old;
    throw;
  }
}

int CompareLocaleListItems(const TLocaleStringList& list, size_t left, size_t right) {
  return CompareLocaleStr(list.LocaleID(), list[left], list[right], 0, true);
}

}  // namespace korval
