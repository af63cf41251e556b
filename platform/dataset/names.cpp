/*
 * Folds case when comparing names and cuts semicolon lists into views of the input, copying only
 * parts that still hold text after trimming.
 */
#include "platform/dataset/names.h"
#include "platform/rtl/ascii.h"

namespace fw {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) noexcept { return rtl::SameTextAscii(a, b); }

std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  while (true) {
    const size_t semi = list.find(';');
    const std::string_view part = TrimBlanks(list.substr(0, semi));
    if (!part.empty()) names.emplace_back(part);
    // The last name has no semicolon: substr(0, npos) above already took it, and npos + 1 must not
    // reach remove_prefix.
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return names;
}

}  // namespace fw
