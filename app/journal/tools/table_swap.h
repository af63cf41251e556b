#pragma once
// Exchanges tables of one database for tables built beside them ("WTBL7"
// for "denpyou1"): each target is first set aside under its aside name,
// then each scratch table takes its target's name, and only when every
// one is in place are the set-aside tables dropped. A failure before that
// moves back whatever had moved, so every target keeps its own files,
// byte for byte. A set-aside table that is already there is a copy a
// cut-off exchange left behind and may hold the only rows of a table: it
// is never overwritten, and no exchange runs until someone has looked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {
class TDM;
}
namespace korval {
class TKORVALDatabase;
}

namespace app::journal {

enum class TSwapStep : uint8_t {
  SetAside,   // a target renamed to its aside name
  SwapIn,     // a scratch table renamed to its target's name
  DropAside,  // a set-aside table dropped, the exchange standing
};

struct TSwapPair {
  std::string Scratch;
  std::string Target;
};

class TTableSwap {
public:
  TTableSwap(const TDM& dm, const korval::TKORVALDatabase& database) noexcept
      : FDM(dm), FDatabase(database) {}

  // The name a target waits under while its scratch table moves in.
  static std::string AsideName(const std::string& target) { return target + "_OLD"; }

  // Exchanges every pair's tables (all closed). Raises, with each target
  // back in place, when the exchange did not happen. Returns the texts of
  // set-aside tables that could not be dropped afterwards (the exchange
  // stands; those copies wait for the user).
  std::vector<std::string> Swap(const std::vector<TSwapPair>& pairs);

  // Called as each step begins (tests inject failures through it).
  std::function<void(TSwapStep)> OnStep;

private:
  bool Exists(const std::string& name) const;
  void Rename(const std::string& from, const std::string& to) const;
  void Step(TSwapStep step) {
    if (OnStep) OnStep(step);
  }

  const TDM& FDM;
  const korval::TKORVALDatabase& FDatabase;
};

}  // namespace app::journal
