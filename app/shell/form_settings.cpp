/*
 * Keeps one row of "Regist" in memory as two maps keyed by column name. The constructor fills
 * FStored, the getters read from it, and the setters write only to FChanged. Save sends FChanged
 * to the table and then merges it into FStored, so a getter returns a newly set value only after
 * Save.
 */
#include "app/shell/form_settings.h"

#include <memory>
#include <stdexcept>

#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

constexpr const char* TABLE = "Regist";

std::unique_ptr<korval::TKORVALTable> RegistTable(korval::TKORVALDatabase& program) {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(program.SessionName());
  table->SetDatabaseName(program.DatabaseName());
  table->SetTableName(TABLE);
  return table;
}

// Numbers run from 1 to this limit: 'P' with 20 gives "P20", while 'S' with 11 makes Column throw.
int Limit(char kind) { return kind == 'P' ? 20 : 10; }

}  // namespace

TFormSettings::TFormSettings(korval::TKORVALDatabase& program, int32_t id)
    : FProgram(program), FID(id) {
  std::unique_ptr<korval::TKORVALTable> table = RegistTable(FProgram);
  table->Open();
  FFound = table->FindKey({fw::Variant(FID)});
  if (!FFound) return;
  for (int i = 0; i < table->FieldCount(); ++i) {
    const fw::TField& field = *table->Fields(i);
    if (field.IsNull()) continue;
    // An empty text is left out like a null, so S returns the caller's default for it. A stored
    // integer 0 is kept and does override the default.
    if (field.DataType() == fw::TFieldType::ftString && field.AsString().empty()) continue;
    FStored[field.FieldName()] = field.Value();
  }
}

std::string TFormSettings::Column(char kind, int n) {
  if (n < 1 || n > Limit(kind)) {
    throw std::out_of_range("Regist has no column " + std::string(1, kind) + std::to_string(n));
  }
  return std::string(1, kind) + std::to_string(n);
}

const fw::Variant* TFormSettings::Stored(char kind, int n) const {
  const auto it = FStored.find(Column(kind, n));
  return it == FStored.end() ? nullptr : &it->second;
}

void TFormSettings::Set(char kind, int n, fw::Variant value) {
  FChanged[Column(kind, n)] = std::move(value);
}

int32_t TFormSettings::P(int n, int32_t defaultValue) const {
  const fw::Variant* value = Stored('P', n);
  return value != nullptr ? value->AsInteger() : defaultValue;
}

std::string TFormSettings::S(int n, const std::string& defaultValue) const {
  const fw::Variant* value = Stored('S', n);
  return value != nullptr ? value->AsString() : defaultValue;
}

double TFormSettings::F(int n, double defaultValue) const {
  const fw::Variant* value = Stored('F', n);
  return value != nullptr ? value->AsFloat() : defaultValue;
}

rtl::TDateTime TFormSettings::D(int n, rtl::TDateTime defaultValue) const {
  const fw::Variant* value = Stored('D', n);
  return value != nullptr ? value->AsDateTime() : defaultValue;
}

void TFormSettings::Save() {
  std::unique_ptr<korval::TKORVALTable> table = RegistTable(FProgram);
  table->Open();
  // The row is looked up again instead of relying on FFound, since it may have been added after
  // the constructor ran. With nothing set, a missing row is still appended, holding just its ID.
  if (table->FindKey({fw::Variant(FID)})) {
    table->Edit();
  } else {
    table->Append();
    table->FieldByName("ID")->SetAsInteger(FID);
  }
  for (const auto& [column, value] : FChanged) table->FieldByName(column)->SetValue(value);
  table->Post();
  FFound = true;
  for (const auto& [column, value] : FChanged) FStored[column] = value;
  // Reached only after Post succeeds; if Post throws, the changes stay in FChanged and a later
  // Save can write them.
  FChanged.clear();
}

}  // namespace app
