/*
 * Translates field types between the component library and the engine, and builds field and index
 * definitions that carry the engine's extra attributes. An engine type is a pair of data type and
 * subtype, and the two conversion functions handle the two directions. ConvertFieldDefinition
 * takes an engine column through EngineTypeToFieldType and then TKORVALFieldDefs::Add, which
 * checks the size before anything joins the collection.
 */
#include "engine/components/definitions.h"

#include <array>

#include "engine/components/component_text.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/values/field_types.h"

namespace korval {

using fw::TFieldType;

// Several types share one engine pair, so a round trip can change the type: ftWideString goes out
// as a plain string and comes back as ftString, ftParadoxOle comes back as ftBlob. A type not
// listed gives a default-constructed pair.
TEngineFieldType FieldTypeToEngineType(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
      return {DATATYPE_STRING, SUBTYPE_NONE};
    case TFieldType::ftFixedChar:
      return {DATATYPE_STRING, SUBTYPE_FIXEDCHAR};
    case TFieldType::ftGuid:
      return {DATATYPE_STRING, SUBTYPE_GUID};
    case TFieldType::ftSmallint:
      return {DATATYPE_SMALLINT, 0};
    case TFieldType::ftInteger:
      return {DATATYPE_INTEGER, 0};
    case TFieldType::ftAutoInc:
      return {DATATYPE_INTEGER, SUBTYPE_AUTOINC};
    case TFieldType::ftWord:
      return {DATATYPE_WORD, 0};
    case TFieldType::ftBoolean:
      return {DATATYPE_BOOLEAN, 0};
    case TFieldType::ftFloat:
      return {DATATYPE_FLOAT, 0};
    case TFieldType::ftCurrency:
      // Currency is kept as a float and told apart only by its subtype; dropping the subtype would
      // turn the column into ftFloat on the way back.
      return {DATATYPE_FLOAT, SUBTYPE_MONEY};
    case TFieldType::ftBCD:
      return {DATATYPE_BCD, 0};
    case TFieldType::ftDate:
      return {DATATYPE_DATE, 0};
    case TFieldType::ftTime:
      return {DATATYPE_TIME, 0};
    case TFieldType::ftDateTime:
      return {DATATYPE_TIMESTAMP, 0};
    case TFieldType::ftBytes:
      return {DATATYPE_BYTES, 0};
    case TFieldType::ftVarBytes:
      return {DATATYPE_VARBYTES, 0};
    case TFieldType::ftLargeint:
      return {DATATYPE_LARGEINT, 0};
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return {DATATYPE_BLOB, SUBTYPE_MEMO};
    case TFieldType::ftGraphic:
      return {DATATYPE_BLOB, SUBTYPE_GRAPHIC};
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
      return {DATATYPE_BLOB, 0};
    case TFieldType::ftCursor:
      return {17, 0};
    case TFieldType::ftADT:
      // This number and the three after it are also positions in the byType table below, so these
      // types come back unchanged. The two places must be kept in step.
      return {20, 0};
    case TFieldType::ftArray:
      return {21, 0};
    case TFieldType::ftReference:
      return {22, 0};
    case TFieldType::ftDataSet:
      return {23, 0};
    default:
      return {};
  }
}

TFieldType EngineTypeToFieldType(uint8_t dataType, uint8_t subType) noexcept {
  // Indexed by the engine's data type number, so order matters and gaps are filled with ftUnknown.
  // Entry 6 and entry 13 both give ftInteger.
  static constexpr std::array<TFieldType, 24> byType{
      TFieldType::ftUnknown,  TFieldType::ftString,    TFieldType::ftDate,
      TFieldType::ftBlob,     TFieldType::ftBoolean,   TFieldType::ftSmallint,
      TFieldType::ftInteger,  TFieldType::ftFloat,     TFieldType::ftBCD,
      TFieldType::ftBytes,    TFieldType::ftTime,      TFieldType::ftDateTime,
      TFieldType::ftWord,     TFieldType::ftInteger,   TFieldType::ftUnknown,
      TFieldType::ftVarBytes, TFieldType::ftUnknown,   TFieldType::ftUnknown,
      TFieldType::ftLargeint, TFieldType::ftLargeint,  TFieldType::ftADT,
      TFieldType::ftArray,    TFieldType::ftReference, TFieldType::ftDataSet};
  // The table has 24 entries, so 23 still gives ftDataSet while 24 and above give ftUnknown
  // instead of reading past the end.
  const TFieldType type = dataType < byType.size() ? byType[dataType] : TFieldType::ftUnknown;
  switch (dataType) {
    case DATATYPE_STRING:
      if (subType == SUBTYPE_FIXEDCHAR) return TFieldType::ftFixedChar;
      if (subType == SUBTYPE_GUID) return TFieldType::ftGuid;
      return type;
    case DATATYPE_INTEGER:
      return subType == SUBTYPE_AUTOINC ? TFieldType::ftAutoInc : type;
    case DATATYPE_FLOAT:
      return subType == SUBTYPE_MONEY ? TFieldType::ftCurrency : type;
    case DATATYPE_BLOB:
      // Three blob subtypes count as memo and one as graphic; a blob with any other subtype keeps
      // the type from the table.
      if (subType == 22 || subType == 24 || subType == 33) return TFieldType::ftMemo;
      if (subType == 26) return TFieldType::ftGraphic;
      return type;
    default:
      return type;
  }
}

void TKORVALFieldDef::SetSize(int size) {
  // A size of 0 or a field without a type yet is let through unchecked. A refused size throws
  // before the base is called, so the old size stays.
  if (DataType() != TFieldType::ftUnknown && size != 0) fw::CheckFieldSize(DataType(), size);
  fw::TFieldDef::SetSize(size);
}

void TKORVALFieldDef::Assign(const fw::TCollectionItem& source) {
  fw::TFieldDef::Assign(source);
  // The source may be a plain field definition without the extra attributes. Then only the base
  // part is copied and the extras here keep their values.
  if (const auto* def = dynamic_cast<const TKORVALFieldDef*>(&source)) {
    FDefaultValue = def->FDefaultValue;
    FMinValue = def->FMinValue;
    FMaxValue = def->FMaxValue;
    FDescription = def->FDescription;
    FCharCase = def->FCharCase;
    FCompression = def->FCompression;
    FNumbered = def->FNumbered;
  }
}

TKORVALFieldDef* TKORVALFieldDefs::Add(const std::string& name, TFieldType type, int size,
                                       const TFieldDefExtras& extras, int fieldNo) {
  // The size first, so that a refused definition is never added.
  if (type != TFieldType::ftUnknown && size != 0) fw::CheckFieldSize(type, size);
  // The cast relies on the base collection creating TKORVALFieldDef items. The base call takes
  // only the name, type, size and required flag; the other attributes are set on the new item.
  auto* def = static_cast<TKORVALFieldDef*>(fw::TFieldDefs::Add(name, type, size, extras.Required));
  // The base added at the end, whole or not at all; the rest cannot fail.
  def->SetFieldNo(fieldNo);
  def->SetDefaultValue(extras.DefaultValue);
  def->SetMinValue(extras.MinValue);
  def->SetMaxValue(extras.MaxValue);
  def->SetDescription(extras.Description);
  def->SetCharCase(extras.CharCase);
  def->SetCompression(extras.Compression);
  return def;
}

void TKORVALIndexDef::Assign(const fw::TCollectionItem& source) {
  fw::TIndexDef::Assign(source);
  if (const auto* def = dynamic_cast<const TKORVALIndexDef*>(&source)) {
    FCompression = def->FCompression;
    FNoKeyStatistics = def->FNoKeyStatistics;
  } else {
    // A plain index definition says nothing of compression or key statistics, so both return to
    // their defaults and no earlier values linger.
    FCompression = TIndexCompression::icNone;
    FNoKeyStatistics = false;
  }
}

TKORVALIndexDef* TKORVALIndexDefs::Add(const std::string& name, const std::string& fields,
                                       uint8_t options, const std::string& descFields,
                                       TIndexCompression compression, bool noKeyStatistics) {
  auto* def = static_cast<TKORVALIndexDef*>(fw::TIndexDefs::Add(name, fields, options));
  if (!descFields.empty()) {
    def->SetDescFields(descFields);
    // Naming descending fields turns the descending option on even if the caller left it out, and
    // the other option bits are kept. Without such fields the options stay as given.
    def->SetOptions(static_cast<uint8_t>(options | fw::ixDescending));
  }
  def->SetCompression(compression);
  def->SetNoKeyStatistics(noKeyStatistics);
  return def;
}

TKORVALFieldDef* ConvertFieldDefinition(const TFieldDefinition& definition,
                                        TKORVALFieldDefs& fieldDefs) {
  const TFieldType type = EngineTypeToFieldType(definition.DataType, definition.SubType);
  int size = 0;
  // What counts as size depends on the type: a fixed-char column of Length 5 gets size 5, a BCD
  // column with 2 decimals gets size 2. Other types keep 0, which also skips the size check in
  // Add.
  if (definition.DataType == DATATYPE_STRING || definition.DataType == DATATYPE_BYTES ||
      definition.DataType == DATATYPE_VARBYTES) {
    size = definition.Length;
  } else if (definition.DataType == DATATYPE_BCD) {
    size = definition.Decimals;
  }
  TFieldDefExtras extras;
  extras.Required = definition.Required;
  extras.DefaultValue = FromEngineText(definition.Default);
  extras.MinValue = FromEngineText(definition.Minimum);
  extras.MaxValue = FromEngineText(definition.Maximum);
  extras.Description = FromEngineText(definition.Description);
  // Only 0 to 2 are cast as they are; a larger stored value, such as 7, becomes 0.
  extras.CharCase = static_cast<TFieldCharCase>(definition.CharCase <= 2 ? definition.CharCase : 0);
  extras.Compression = definition.Compression;
  return fieldDefs.Add(FromEngineText(definition.FieldName), type, size, extras,
                       definition.FieldNum);
}

}  // namespace korval
