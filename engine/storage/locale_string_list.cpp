/*
 * Searches a list of strings by bisection, which requires it to be sorted by CompareLocaleStr
 * under the present FLocaleID. The finders hand Search their own comparison and starting point.
 * Add inserts at the index a failed Find leaves, which keeps the order, and a change of locale
 * sorts again.
 */
#include "engine/storage/locale_string_list.h"

#include <algorithm>

#include "engine/storage/key_compare.h"

namespace korval {

template <typename Compare>
bool TLocaleStringList::Search(size_t low, std::string_view text, size_t& index,
                               Compare compare) const {
  // Bisection over [low, count); on equality keep searching to the left so
  // that the first match is found.
  size_t lo = low, hi = FItems.size();
  bool found = false;
  // Entries from low up to lo sort before the text, those from hi on do not. For b in a, b, b, c,
  // mid goes 2, 1, 0 and lo ends at 1, the first b.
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
      // An entry "ab*" is compared as "ab" with length 2, so the star itself never takes part.
      return CompareLocaleStr(FLocaleID, std::string_view(entry).substr(0, stem), searched, stem, true);
    }
    return CompareLocaleStr(FLocaleID, entry, searched, 0, true);
  });
}

bool TLocaleStringList::FindPartial(std::string_view text, size_t& index, uint16_t partialLength) const {
  // On entry index is where the search starts. A start past the end is cut to the count, which
  // finds nothing and returns the count.
  const size_t low = std::min(index, FItems.size());
  return Search(low, text, index, [this, partialLength](const std::string& entry, std::string_view searched) {
    return CompareLocaleStr(FLocaleID, entry, searched, partialLength == 0 ? 0 : partialLength, true);
  });
}

size_t TLocaleStringList::Add(std::string_view text) {
  size_t index;
  // A text that compares equal to an entry is not added; the caller gets the index of the first
  // such entry.
  if (!Find(text, index)) FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::string(text));
  return index;
}

void TLocaleStringList::Delete(size_t index) {
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLocaleStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const std::string& a, const std::string& b) {
    return CompareLocaleStr(FLocaleID, a, b, 0, true) < 0;
  });
}

void TLocaleStringList::SetLocaleID(int32_t localeID) {
  if (localeID == FLocaleID) return;
  FLocaleID = localeID;
  Sort();
}

int CompareLocaleListItems(const TLocaleStringList& list, size_t left, size_t right) {
  return CompareLocaleStr(list.LocaleID(), list[left], list[right], 0, true);
}

}  // namespace korval
