/*
 * Gives a group of keyed rows consecutive numbers in two passes over one helper that finds a row
 * by its full key.
 */
#include "app/journal/learning/renumber.h"

#include <stdexcept>

#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

void MoveRow(korval::TKORVALTable& table, std::vector<fw::Variant> key, int from, int to,
             const std::string& field) {
  key.emplace_back(int32_t(from));
  // A missing row throws, and the moves already posted are left for the caller's transaction to
  // undo.
  if (!table.FindKey(key))
    throw std::runtime_error("renumbered row missing: " + std::to_string(from));
  table.Edit();
  table.FieldByName(field)->SetAsInteger(to);
  table.Post();
}

}  // namespace

void RenumberInOrder(korval::TKORVALTable& table, const std::vector<fw::Variant>& prefix,
                     const std::vector<int>& present, const std::string& field, int first) {
  std::vector<int> moved;
  for (size_t i = 0; i < present.size(); ++i) {
    const int wanted = first + int(i);
    if (present[i] == wanted) continue;
    // With present {3, 1, 2} and first 1, the rows go to -1, -2, -3 and then to 1, 2, 3.
    MoveRow(table, prefix, present[i], -wanted, field);
    moved.push_back(wanted);
  }
  for (int wanted : moved) MoveRow(table, prefix, -wanted, wanted, field);
}

}  // namespace app
