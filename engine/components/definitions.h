#pragma once
// Field and index definitions of the tables the program creates, with what
// the engine stores beyond the framework's definitions (value texts,
// description, character case, compression, descending fields, index
// compression), and the mapping between framework field types and the
// engine's data types that definitions, parameters and function
// declarations share.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/statement/index_compression.h"
#include "platform/dataset/field_defs.h"

namespace korval {

struct TFieldDefinition;

// An engine data type and subtype (engine/storage/support/data_types.h).
struct TEngineFieldType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  bool operator==(const TEngineFieldType&) const = default;
};

// The engine type of a framework field type; {0, 0} when it has none.
TEngineFieldType FieldTypeToEngineType(fw::TFieldType type) noexcept;
// The framework type of an engine type and subtype.
fw::TFieldType EngineTypeToFieldType(uint8_t dataType, uint8_t subType) noexcept;
enum class TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

class TKORVALFieldDef : public fw::TFieldDef {
public:
  using fw::TFieldDef::TFieldDef;
  // A number given (not 0) names the existing field the definition stands
  // for when a table is altered; without one the definition is a new field.
  void SetFieldNo(int value) noexcept {
    fw::TFieldDef::SetFieldNo(value);
    FNumbered = value != 0;
  }
  bool HasFieldNo() const noexcept { return FNumbered; }
  // With a type and a size both set, the size must suit the type.
  void SetSize(int size);
  // Texts in the engine's value forms (UTF-8 here).
  const std::string& DefaultValue() const noexcept { return FDefaultValue; }
  void SetDefaultValue(std::string value) { FDefaultValue = std::move(value); }
  const std::string& MinValue() const noexcept { return FMinValue; }
  void SetMinValue(std::string value) { FMinValue = std::move(value); }
  const std::string& MaxValue() const noexcept { return FMaxValue; }
  void SetMaxValue(std::string value) { FMaxValue = std::move(value); }
  const std::string& Description() const noexcept { return FDescription; }
  void SetDescription(std::string value) { FDescription = std::move(value); }
  TFieldCharCase CharCase() const noexcept { return FCharCase; }
  void SetCharCase(TFieldCharCase value) noexcept { FCharCase = value; }
  uint8_t Compression() const noexcept { return FCompression; }
  void SetCompression(uint8_t value) noexcept { FCompression = value; }
  void Assign(const fw::TCollectionItem& source) override;

private:
  std::string FDefaultValue, FMinValue, FMaxValue, FDescription;
  TFieldCharCase FCharCase = TFieldCharCase::fcNoChange;
  uint8_t FCompression = 0;
  bool FNumbered = false;
};

// What Add takes beyond name, type and size.
struct TFieldDefExtras {
  bool Required = false;
  std::string DefaultValue, MinValue, MaxValue, Description;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  uint8_t Compression = 0;
};

class TKORVALFieldDefs : public fw::TFieldDefs {
public:
  using fw::TFieldDefs::TFieldDefs;
  TKORVALFieldDef* Items(int index) const { return static_cast<TKORVALFieldDef*>(Item(index)); }
  // Adds a definition at the end. An empty name, a duplicate name or a size the type cannot have is
  // refused and leaves the collection as it was. A size of 0 is never checked.
  TKORVALFieldDef* Add(const std::string& name, fw::TFieldType type, int size = 0,
                       const TFieldDefExtras& extras = {}, int fieldNo = 0);
  TKORVALFieldDef* Find(std::string_view name) const {
    return static_cast<TKORVALFieldDef*>(fw::TFieldDefs::Find(name));
  }
  std::string ClassName() const override { return "TKORVALFieldDefs"; }

protected:
  std::unique_ptr<fw::TCollectionItem> CreateItem() override {
    return std::make_unique<TKORVALFieldDef>(this);
  }
};

class TKORVALIndexDef : public fw::TIndexDef {
public:
  using fw::TIndexDef::TIndexDef;
  TIndexCompression Compression() const noexcept { return FCompression; }
  void SetCompression(TIndexCompression value) noexcept { FCompression = value; }
  bool NoKeyStatistics() const noexcept { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool value) noexcept { FNoKeyStatistics = value; }
  void Assign(const fw::TCollectionItem& source) override;

private:
  TIndexCompression FCompression = TIndexCompression::icNone;
  bool FNoKeyStatistics = false;
};

class TKORVALIndexDefs : public fw::TIndexDefs {
public:
  using fw::TIndexDefs::TIndexDefs;
  TKORVALIndexDef* Items(int index) const { return static_cast<TKORVALIndexDef*>(Item(index)); }
  // A non-empty DescFields adds ixDescending to the options.
  TKORVALIndexDef* Add(const std::string& name, const std::string& fields, uint8_t options,
                       const std::string& descFields = {},
                       TIndexCompression compression = TIndexCompression::icNone,
                       bool noKeyStatistics = false);
  TKORVALIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) {
    return static_cast<TKORVALIndexDef*>(
        fw::TIndexDefs::GetIndexForFields(fields, caseInsensitive));
  }
  std::string ClassName() const override { return "TKORVALIndexDefs"; }

protected:
  std::unique_ptr<fw::TCollectionItem> CreateItem() override {
    return std::make_unique<TKORVALIndexDef>(this);
  }
};

// An engine field definition as a definition of the collection (appended).
TKORVALFieldDef* ConvertFieldDefinition(const TFieldDefinition& definition,
                                        TKORVALFieldDefs& fieldDefs);

}  // namespace korval
