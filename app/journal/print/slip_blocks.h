#pragma once
// The rows of a slip print, as the work table "WTBL8" holds them: the
// printed lines cut into blocks, one block per printed slip form.
//
// A block holds the lines of one slip, at most `rowsPerBlock` of them; a
// longer slip goes on in the next block. A layout with a fixed number of
// rows fills its block up with blank rows that carry only the block, the
// position and the slip's number; a layout without one (up to 20 lines per
// block) writes no blank rows. A block never takes a line of another slip:
// the lines are written while they belong to the block's slip, whatever
// the journal's count of that slip says.
//
// The kind of slip ("FlgC": 0 payment 出金伝票, 1 receipt 入金伝票, 2
// transfer 振替伝票) comes from the cash accounts ("kamoku"."FlgG" 1):
// debit other and credit cash is a payment, debit cash and credit other a
// receipt, both other a transfer, both cash no kind. Without the split by
// kind every line is a transfer. Then, slip by slip from its last row
// back, every row whose kind differs from that of the slip's last written
// line becomes a transfer, so a slip prints one kind except where it mixes
// them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/journal/print/print_lines.h"

namespace app {
class TDM;
}
namespace korval {
class TKORVALDatabase;
}

namespace app::journal::print {

struct TSlipRow {
  int32_t SNo1 = 0;  // block, from 1 over the whole print
  int32_t SNo2 = 0;  // position in the block, from 1
  int32_t SNo = 0;   // the slip, also on a blank row
  // The printed line; empty on a blank row.
  std::optional<TPrintLine> Line;
  TSmall FlgC;
};

// Rows per block: 0 for a layout without a fixed number (20 at most, no
// blank rows).
std::vector<TSlipRow> BuildSlipBlocks(const std::vector<TPrintLine>& lines, int32_t rowsPerBlock);

// The accounts of "kamoku" by their cash mark "FlgG".
class TAccountKinds {
public:
  // Codes in "kamoku" with their "FlgG".
  explicit TAccountKinds(std::map<std::string, int32_t> flgG) : FFlgG(std::move(flgG)) {}
  // In "kamoku" and not a cash account.
  bool IsOther(const std::string& code) const;

private:
  std::map<std::string, int32_t> FFlgG;
};
// The first pass: each written row's kind from its accounts; without
// `byKind` every written row is a transfer. Blank rows have no kind.
void MarkKinds(std::vector<TSlipRow>& rows, bool byKind, const TAccountKinds& accounts);

// The second pass, from the last row back, slip by slip.
void MergeKinds(std::vector<TSlipRow>& rows);

// The codes and "FlgG" of a folder's "kamoku".
TAccountKinds ReadAccountKinds(const TDM& dm, const korval::TKORVALDatabase& folder);

// "WTBL8" of the work folder deleted and created anew.
void RecreateSlipTable(const TDM& dm);
// Appends the rows in one transaction of the work folder.
void WriteSlipTable(const TDM& dm, const std::vector<TSlipRow>& rows);
// The rows back in block order.
std::vector<TSlipRow> ReadSlipTable(const TDM& dm);

}  // namespace app::journal::print
