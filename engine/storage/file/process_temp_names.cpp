/*
 * Builds names from the process ID and a shared counter, and recognises them by parsing both
 * numbers back and comparing them with the present ID and counter, so no list of given names is
 * kept.
 */
#include "engine/storage/file/process_temp_names.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>

#include "engine/storage/os/os_system.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

namespace {

// How many names this process gave: the next counter.
std::atomic<uint64_t> NamesGiven{0};

}  // namespace

rtl::AnsiString NewProcessTempName() {
  // Relaxed order is enough: the increment is atomic, so no two threads get one value, and no
  // other data depends on it.
  const uint64_t counter = NamesGiven.fetch_add(1, std::memory_order_relaxed);
  return std::to_string(CurrentProcessID()) + "_" + std::to_string(counter);
}

bool IsProcessTempName(std::string_view fileName) {
  const std::string name = ExtractFileNameAnsi(fileName);
  const std::string_view stem = std::string_view(name).substr(0, name.find('.'));
  const size_t separator = stem.find('_');
  if (separator == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, uint64_t& value) {
    // Digits only, written as to_string writes them (no sign, no leading zero).
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    // Parsing "1x" stops at the x, short of the end, and a number too large for 64 bits sets the
    // error; both are refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  uint64_t process = 0;
  uint64_t counter = 0;
  return number(stem.substr(0, separator), process) && process == CurrentProcessID() &&
         number(stem.substr(separator + 1), counter) &&
         counter < NamesGiven.load(std::memory_order_relaxed);
}

}  // namespace korval
