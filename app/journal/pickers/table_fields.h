#pragma once
// Persistent fields for a table component, so that a form can add its own
// calculated and lookup fields beside the stored ones: one field per
// stored column, created from the table's own definitions, then the form's
// extra fields. The fields belong to `owner`; it must go before the table.

#include <string>

namespace fw {
class TComponent;
class TDataSet;
class TField;
}  // namespace fw
namespace korval {
class TKORVALTable;
}

namespace app {

// One field per stored column of the (closed) table.
void CreateStoredFields(korval::TKORVALTable& table, fw::TComponent& owner);
// A calculated text field of `size` characters.
fw::TField* AddCalculatedText(korval::TKORVALTable& table, fw::TComponent& owner,
                              const std::string& name, int size);
// A text field that shows `resultField` of the row of `lookup` whose
// `lookupKey` equals the table's `keyField`.
fw::TField* AddLookupText(korval::TKORVALTable& table, fw::TComponent& owner,
                          const std::string& name, int size, fw::TDataSet& lookup,
                          const std::string& keyField, const std::string& lookupKey,
                          const std::string& resultField);

}  // namespace app
