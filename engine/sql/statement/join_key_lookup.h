#pragma once
// TJoinKeyLookup: the rows of a joined table by the value of their key
// column, built once per execution and asked once per combination.
//
// Texts are found by their bytes (the caller makes sure that equal bytes
// mean equal texts) in an open-addressing hash table; numbers by value in a
// sorted array. Either way the places of the rows with one key lie side by
// side in place order, so a lookup answers with a view of them and neither
// builds a string nor copies a place. Rows whose key is NULL are kept
// apart: no probe meets them, but a condition may still accept them.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace korval {

class TJoinKeyLookup {
public:
  void Clear() noexcept;

  // The keys of the rows, added before Build in place order.
  void AddText(std::string_view text, int32_t place);
  void AddNumber(long double value, int32_t place);
  void AddNull(int32_t place) { FNullPlaces.push_back(place); }
  void Build();

  // The places, in order, of the rows whose key equals the probe; the view
  // lasts until the next Clear.
  std::span<const int32_t> FindText(std::string_view text) const noexcept;
  std::span<const int32_t> FindNumber(long double value) const noexcept;
  // The places of the rows whose key is NULL, in order.
  const std::vector<int32_t>& NullPlaces() const noexcept { return FNullPlaces; }

private:
  // One distinct text: its bytes in FTextBytes, its places in FTextPlaces.
  struct TTextRun {
    uint32_t At = 0;
    uint32_t Size = 0;
    int32_t First = 0;
    int32_t Count = 0;
  };
  std::string_view RunText(const TTextRun& run) const noexcept {
    return {FTextBytes.data() + run.At, run.Size};
  }

  std::vector<char> FTextBytes;  // every added text, one after another
  // Before Build: each added text (where it starts, its size) and its place.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, int32_t>> FAdded;
  std::vector<TTextRun> FRuns;
  std::vector<int32_t> FTextPlaces;  // run by run, each in place order
  // Open addressing: each slot the index of a run in FRuns, or -1; its size a
  // power of two at least twice the runs'.
  std::vector<int32_t> FSlots;
  // Numbers by value, then place; FNumberPlaces beside them.
  std::vector<std::pair<long double, int32_t>> FNumbers;
  std::vector<long double> FNumberValues;
  std::vector<int32_t> FNumberPlaces;
  std::vector<int32_t> FNullPlaces;
};

}  // namespace korval
