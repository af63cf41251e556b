#pragma once
// The consolidation of a summary department: the per-department account
// tables of the data folder are copied into the work folder, and there the
// block of department 0 receives the sums over the combined input
// departments and block 1000 those sums with the eliminations of block 999.
// The data folder is written only by CopyConsolidated, which pairs each
// consolidated row with the summary department's row of the same key and
// writes nothing at all when the two blocks do not hold the same keys.

#include <cstdint>
#include <string>
#include <vector>

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::totals {

class TCalc5Consolidation {
public:
  explicit TCalc5Consolidation(TDM& dm) : FDM(dm) {}

  // "Mkamoku", "Mkamoku2", "BUMON" and "Mhojokamoku" of the data folder
  // into the same-named work tables, field by field in position.
  void WKDataCopy();
  // Blocks 0 and 1000 of the three work copies from the combined
  // departments; the blocks of departments not combined are dropped.
  void Goukei();

private:
  TDM& FDM;
};

// What CopyConsolidated copies: a table and its key, the columns, and the
// statement of "Mkamoku" rows (0: every row).
struct TConsolidatedCopy {
  std::string Table;                 // "Mkamoku" or "Mhojokamoku"
  std::vector<std::string> Columns;  // copied from block 0 of the work copy
  int32_t Statement = 0;             // "FlgB" of the rows, 0 for all
  std::string Mismatch;              // the message when the keys differ
};

// Copies the columns of block 0 of the work copy into the rows of block
// `department` of the data folder, row for row by key. When the two sets of
// keys differ, shows the mismatch message and writes nothing.
bool CopyConsolidated(TDM& dm, fw::TMessageSink& sink, int32_t department,
                      const TConsolidatedCopy& copy);

}  // namespace app::totals
