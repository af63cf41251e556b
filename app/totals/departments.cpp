/*
 * One pass over BUMON collects the codes; F11 is the mark that THeigou rewrites, so the list is
 * only as current as the last marking.
 */
#include "app/totals/departments.h"

#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

std::vector<int32_t> CombinedDepartments(const TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  fw::TField* code = bumon->FieldByName("code");
  fw::TField* f1 = bumon->FieldByName("F1");
  fw::TField* f11 = bumon->FieldByName("F11");
  std::vector<int32_t> codes;
  // The primary key is "code": the rows come in code order.
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    // An empty F1 or F11 excludes the row; no match gives an empty list.
    if (!f1->IsNull() && f1->AsInteger() == 1 && !f11->IsNull() && f11->AsInteger() == 1) {
      codes.push_back(code->AsInteger());
    }
  }
  return codes;
}

}  // namespace app::totals
