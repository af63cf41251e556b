/*
 * Keeps one callable per caption: registering a caption again replaces the earlier one, and an
 * empty callable is looked up as missing.
 */
#include "app/shell/startup/screen_registry.h"

#include <utility>

namespace app {

void TScreenRegistry::Register(const std::string& caption, TScreen screen) {
  FScreens[caption] = std::move(screen);
}

const TScreenRegistry::TScreen* TScreenRegistry::Find(const std::string& caption) const {
  const auto it = FScreens.find(caption);
  return it == FScreens.end() || !it->second ? nullptr : &it->second;
}

}  // namespace app
