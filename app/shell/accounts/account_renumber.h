#pragma once
// Renumbering of a range of account codes: the accounts whose code is the
// decimal text of a number from the old start to the old end get, in that
// order, the new start code and then one step more each.
//
// Every new code is worked out before anything changes, and a new code
// that another account keeps, or that is not a five-digit code, is refused
// with a message. The codes are then rewritten in every table that holds
// account codes, in one transaction per folder: the chart, the fund-flow
// accounts, the sub-accounts, the journal, the department copies, the
// ratios, the inventory, the loans, the budget notes, and in the work
// folder the description dictionary, the stored patterns and the code
// work tables.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
}

namespace app::accounts {

struct TRenumberInput {
  std::string OldStart, OldEnd, NewStart, Step = "10";
};

class TKamokuRenumber {
public:
  TKamokuRenumber(korval::TKORVALDatabase& data, korval::TKORVALDatabase& work,
                  fw::TMessageSink& sink) noexcept
      : FData(data), FWork(work), FSink(sink) {}

  // Asks first; false when the user did not answer Yes or a check refused
  // the input (nothing changed).
  bool Execute(const TRenumberInput& input);

  // The old code -> new code of every account the input renumbers; none,
  // after a message, when a check refuses the input.
  std::optional<std::map<std::string, std::string>> Plan(const TRenumberInput& input);

private:
  void Rewrite(const std::map<std::string, std::string>& codes);
  void Show(const std::string& text);

  korval::TKORVALDatabase& FData;
  korval::TKORVALDatabase& FWork;
  fw::TMessageSink& FSink;
};

}  // namespace app::accounts
