#pragma once
// One transaction on the work folder around a calculator's writes: the
// rows are written out once at the commit instead of each posted row being
// flushed on its own, and a failure leaves the tables as they were. A
// caller's transaction on the work folder is joined instead. Tables are
// created and dropped outside it.

#include <string>
#include <vector>

#include "engine/components/database_component.h"

namespace app::totals {

template <typename Body>
void InWorkTransaction(korval::TKORVALDatabase& work, const std::vector<std::string>& tables,
                       Body&& body) {
  work.Open();
  const bool own = !work.InTransaction();
  if (own) work.StartTransaction(tables);
  try {
    body();
    if (own) work.Commit();
  } catch (...) {
    if (own) work.Rollback();
    throw;
  }
}

}  // namespace app::totals
