#pragma once
// The learning tables of slip entry. They live in the work folder, so every
// fiscal year of the installation shares them:
//   "WKTBL0"  renNo, code1       the debit accounts, renNo 1 = used last;
//                                 at most 21 rows, the oldest goes first
//   "WKTBL1"  code1, renNo, code2 per debit account code1 the credit
//                                 accounts used with it, renNo 1 = used
//                                 last; no limit
// Only codes of the full length (5 characters) are learned: a code that was
// refused on the screen reaches these routines empty and is passed over.
//
// Each update runs in one transaction of the work database (unless the
// caller already holds one): renumbering moves primary-key values, and a
// failure half-way must not leave a table with holes or duplicates.

#include <string>
#include <vector>

namespace korval {
class TKORVALDatabase;
}

namespace app {

// The rows "WKTBL0" keeps at most.
inline constexpr int LEARNED_DEBIT_ROWS = 21;
// The length of a code that is learned.
inline constexpr size_t LEARNED_CODE_LENGTH = 5;

// One line of a saved slip, as far as the learning tables read it.
struct TLearnedLine {
  std::string Lcode;  // debit account
  std::string Rcode;  // credit account
};

class TLearningTables {
public:
  explicit TLearningTables(korval::TKORVALDatabase& work) noexcept : FWork(work) {}

  // The debit account accepted on the screen moves to renNo 1 of "WKTBL0"
  // (added when new, dropping the oldest row of a full table). False when
  // the code is not learned.
  bool LearnDebit(const std::string& code);
  // The credit account used with `debitCode` moves to renNo 1 of that
  // account's rows of "WKTBL1". False when either code is not learned.
  bool LearnCredit(const std::string& debitCode, const std::string& creditCode);
  // A saved slip: each line in order, its debit account, then its credit
  // account with the line's own debit account, as leaving the two code
  // fields of the line would.
  void LearnSlip(const std::vector<TLearnedLine>& lines);

private:
  korval::TKORVALDatabase& FWork;
};

// Whether `code` has the length that the learning tables keep.
bool LearnableCode(const std::string& code) noexcept;

}  // namespace app
