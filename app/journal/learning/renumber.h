#pragma once
// Renumbering of the ordered tables of slip entry ("WKTBL0", "WKTBL1",
// "TEKIYOU"): their running number is the last column of the primary key,
// so giving a row a new number moves it in the key. The rows are first
// moved out of the way to negative numbers and then to their new ones, so
// that no step meets a number another row still holds, whatever holes or
// order the stored numbers had.

#include <string>
#include <vector>

#include "platform/dataset/variant.h"

namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

// `table` is open on its primary index, unfiltered and unranged. The rows
// keyed `prefix` + each of `present` (in the order wanted) get the numbers
// first, first + 1, ... in `field`.
void RenumberInOrder(korval::TKORVALTable& table, const std::vector<fw::Variant>& prefix,
                     const std::vector<int>& present, const std::string& field, int first = 1);

// Runs `work` in a transaction of `database` over `tables`, committed at
// the end and rolled back when `work` throws; inside a transaction the
// caller already holds, `work` just runs as part of it. The commit is whole
// but does not wait for the disk: these work-folder aids are rebuilt from
// use, and the learning update follows every saved slip.
template <class TWork>
void InTransaction(korval::TKORVALDatabase& database, const std::vector<std::string>& tables,
                   TWork&& work);

}  // namespace app

#include "engine/components/database_component.h"

namespace app {

template <class TWork>
void InTransaction(korval::TKORVALDatabase& database, const std::vector<std::string>& tables,
                   TWork&& work) {
  if (database.InTransaction()) {
    work();
    return;
  }
  database.StartTransaction(tables);
  try {
    work();
  } catch (...) {
    database.Rollback();
    throw;
  }
  database.Commit(/*forceFlush=*/false);
}

}  // namespace app
