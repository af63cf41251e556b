#pragma once
// The general ledger's builders: the ledgers of accounts (motocyouMake) or
// of sub-accounts (motocyouMakeHojo) of the stored period, written into the
// work table "WTBL2" in row order (the table has no index).
//
// One ledger is: a carry-forward row ("SNo" 0), one detail row per journal
// line that touches the ledger's account (or sub-account) and is taken by
// the slip options, a subtotal row ("Flg" 1) at each change of month and
// after the last month, and a total row. Rows of several ledgers follow one
// another, each keyed by "Bumonmei" (the account code, or the account code
// followed by the sub-account code).
//
// The journal is read once per build: the lines of the period in the order
// "hizuke", "SNo", "Sub_No", "FlgT", with the account and sub-account names
// joined, and handed to each ledger in that order. The department filter
// and the slip options are applied per ledger, exactly as a query of that
// ledger's lines would give them.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/currency.h"

namespace app {
class TDM;
}

namespace app::reports {

// The ledger's state, kept from one opening of the screen to the next.
struct TLedgerState {
  std::string MotoCode;      // account of the ledger
  std::string MotoHojoCode;  // sub-account (sub-account ledger only)
  std::string MotoFlgC;      // "0" debit-balance, "1" credit-balance account
  int32_t MotoKind = 0;      // 1 after motocyouMake, 2 after motocyouMakeHojo
  // 0 one ledger; motocyouMake: 1 every input account, 2 MotoKS..MotoKE;
  // motocyouMakeHojo: 1 the sub-accounts MotoHojoKS..MotoHojoKE.
  int32_t MotoMode = 0;
  std::string MotoKS, MotoKE;
  std::pair<std::string, std::string> MotoHojoKS, MotoHojoKE;  // account, sub-account
  std::string MotoPath;  // name path of the current account (print titles)
};

// The period dialog's options the department filter reads.
struct TLedgerOptions {
  bool naitoriF = false;  // internal-transaction lines left out
  bool ZAhyoji = false;   // apportioned lines shown in one sum
};

// What the screen shows under the grid after a build.
struct TLedgerTotals {
  rtl::TCurrency Debit, Credit, Balance;
  int32_t Lines = 0;  // detail rows
};

namespace ledger_text {
inline constexpr const char* CarryForward = "繰り越し";
inline constexpr const char* CarryForwardAll = "    繰越";
inline constexpr const char* Compound = "諸　口";
inline constexpr const char* Total = "　　　　合　　　計";
}  // namespace ledger_text

// The month subtotal's caption: " ＊＊ 05 月　計　＊＊".
std::string MonthCaption(int month);
// `text` cut to its first `count` characters (never inside one).
std::string CutCharacters(const std::string& text, size_t count);

class TLedgerBuilder {
public:
  TLedgerBuilder(TDM& dm, TLedgerState& state) : FDM(dm), FState(state) {}

  // Drops and creates "WTBL2" and builds the account ledgers MotoMode
  // selects; MotoMode is 0 afterwards.
  TLedgerTotals motocyouMake(const TLedgerOptions& options);
  // Empties "WTBL2" (which must exist) and builds the sub-account ledgers
  // MotoMode selects; MotoMode is 0 afterwards.
  TLedgerTotals motocyouMakeHojo(const TLedgerOptions& options);

private:
  TDM& FDM;
  TLedgerState& FState;
};

}  // namespace app::reports
