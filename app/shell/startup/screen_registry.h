#pragma once
// The screens the main window's buttons open, by the button's caption.
// The program's main registers each screen that is built; a button whose
// screen is not registered is greyed and says "準備中".
//
// A screen runs modally and returns whether it was accepted (a period
// dialog's OK, a department list that changed); the main window's own
// checks run before it and its follow-ups after it.

#include <functional>
#include <map>
#include <string>

namespace app {

class TScreenRegistry {
public:
  using TScreen = std::function<bool()>;
  static constexpr const char* NotReadyText = "準備中";

  void Register(const std::string& caption, TScreen screen);
  // The screen of `caption`; null when none is registered.
  const TScreen* Find(const std::string& caption) const;

private:
  std::map<std::string, TScreen> FScreens;
};

}  // namespace app
