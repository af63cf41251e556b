#pragma once
// Where both print dialogs take their lines from, by the kind of the
// current department (after the department check):
//
//   summary (0)         the combined work journal, the departments' rows
//                       ("FlgT" not 0)
//   input (1 ... 998)   its work journal, rebuilt first (with the
//                       sub-account names), "FlgT" = the department
//   apportionment (999) the books' common lines ("FlgT" 0); the slip print
//                       rebuilds the work journal first as for an input
//                       department
//
// Without apportioned shares ("按分表示しない", where the option is
// offered) the department limit goes and the shares of a common line are
// dropped, so it prints once. With "Head"."PM1" 2 the slip print limits no
// department, except a summary's: its journal holds each common line both
// as the departments' shares and as their combined row.

#include <cstdint>
#include <vector>

#include "app/journal/print/print_lines.h"

namespace app {
class TDM;
}

namespace app::journal::print {

struct TSourceChoice {
  bool SlipPrint = true;       // the slip print (false: the journal book)
  bool WithoutShares = false;  // "按分表示しない" chosen and offered
};

// Rebuilds what the kind needs and returns the lines of `range` (its
// folder and department filled in here).
std::vector<TPrintLine> ReadSourceLines(TDM& dm, TLineQuery range, const TSourceChoice& choice);

}  // namespace app::journal::print
