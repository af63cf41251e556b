/*
 * Adds fields to a table component in code. The stored columns come from the table's own
 * definitions, while the calculated and lookup fields share AddText and differ in the kind they
 * pass and in the links a lookup needs.
 */
#include "app/journal/pickers/table_fields.h"

#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"

namespace app {

void CreateStoredFields(korval::TKORVALTable& table, fw::TComponent& owner) {
  table.ReadFieldDefs();
  // The count is taken from the definitions that ReadFieldDefs() has just loaded, so that call has
  // to stay first.
  for (int i = 0; i < table.FieldDefs().Count(); ++i)
    table.FieldDefs().Items(i)->CreateField(owner);
}

namespace {

fw::TStringField* AddText(korval::TKORVALTable& table, fw::TComponent& owner,
                          const std::string& name, int size, fw::TFieldKind kind) {
  auto* field = fw::TComponent::Create<fw::TStringField>(owner);
  field->SetFieldName(name);
  field->SetSize(size);
  field->SetFieldKind(kind);
  // Attached last, so that the table receives a field whose name, size and kind are already set.
  field->SetDataSet(&table);
  return field;
}

}  // namespace

fw::TField* AddCalculatedText(korval::TKORVALTable& table, fw::TComponent& owner,
                              const std::string& name, int size) {
  return AddText(table, owner, name, size, fw::TFieldKind::fkCalculated);
}

fw::TField* AddLookupText(korval::TKORVALTable& table, fw::TComponent& owner,
                          const std::string& name, int size, fw::TDataSet& lookup,
                          const std::string& keyField, const std::string& lookupKey,
                          const std::string& resultField) {
  fw::TStringField* field = AddText(table, owner, name, size, fw::TFieldKind::fkLookup);
  // The field is given the address of the lookup dataset, which therefore has to stay alive while
  // the field uses it.
  field->SetLookupDataSet(&lookup);
  field->SetKeyFields(keyField);
  field->SetLookupKeyFields(lookupKey);
  field->SetLookupResultField(resultField);
  return field;
}

}  // namespace app
