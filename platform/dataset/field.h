#pragma once
// TField: one column of a dataset, seen through the dataset's current record
// buffer. A field never holds a value of its own: reads and writes pass a
// span of exactly DataSize bytes in the native form to the dataset
// (GetFieldData / SetFieldData), which picks the buffer for its state and
// checks whether the write is allowed. Text comes in and goes out as UTF-8;
// inside the buffers text is CP932.
//
// Data fields read and write the dataset's record; calculated and lookup
// fields live in the calculated-fields area of each buffer at Offset: one
// not-null byte, then DataSize bytes.

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {

class TDataSet;

class TField : public TComponent {
public:
  using TFieldNotifyEvent = std::function<void(TField&)>;
  using TFieldGetTextEvent = std::function<void(TField&, std::string& text, bool displayText)>;
  using TFieldSetTextEvent = std::function<void(TField&, std::string_view text)>;

  TField(TComponent* owner, TFieldType dataType);
  ~TField() override;

  // Binding.
  TDataSet* DataSet() const noexcept { return FDataSet; }
  // Adds the field to the dataset's field list (the dataset must be
  // closed); null removes it.
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(std::string name) { FFieldName = std::move(name); }
  int FieldNo() const noexcept { return FFieldNo; }
  TFieldKind FieldKind() const noexcept { return FFieldKind; }
  void SetFieldKind(TFieldKind kind) { FFieldKind = kind; }
  bool IsCalcOrLookup() const noexcept {
    return FFieldKind == TFieldKind::fkCalculated || FFieldKind == TFieldKind::fkLookup;
  }
  TFieldType DataType() const noexcept { return FDataType; }
  int Size() const noexcept { return FSize; }
  virtual void SetSize(int size) { FSize = size; }
  // Bytes of the native value in a record buffer.
  virtual int DataSize() const = 0;
  // Position in the calculated-fields area (calculated and lookup fields).
  int Offset() const noexcept { return FOffset; }
  int Index() const;

  // Presentation.
  const std::string& DisplayLabel() const noexcept { return FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
  // Where the value comes from ("table.field"), as the dataset gives it.
  const std::string& Origin() const noexcept { return FOrigin; }
  void SetOrigin(std::string origin) { FOrigin = std::move(origin); }
  // The display label, else the field name.
  const std::string& DisplayName() const noexcept {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
  }
  int DisplayWidth() const noexcept { return FDisplayWidth != 0 ? FDisplayWidth : DefaultWidth(); }
  void SetDisplayWidth(int width) { FDisplayWidth = width; }
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  bool Required() const noexcept { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool CanModify() const;
  bool IsIndexField() const;

  // Lookup definition (FieldKind fkLookup).
  TDataSet* LookupDataSet() const noexcept { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);
  const std::string& KeyFields() const noexcept { return FKeyFields; }
  void SetKeyFields(std::string names) { FKeyFields = std::move(names); }
  const std::string& LookupKeyFields() const noexcept { return FLookupKeyFields; }
  void SetLookupKeyFields(std::string names) { FLookupKeyFields = std::move(names); }
  const std::string& LookupResultField() const noexcept { return FLookupResultField; }
  void SetLookupResultField(std::string name) { FLookupResultField = std::move(name); }

  // Native access: `buffer` must be DataSize bytes (empty: only test for
  // null). SetData with an empty span makes the field null.
  bool GetData(std::span<uint8_t> buffer) const;
  void SetData(std::span<const uint8_t> buffer);
  bool IsNull() const;
  void Clear() { SetData({}); }

  // Typed access. A null field reads as 0, false or "" (Value: Null).
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view text);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual rtl::TCurrency AsCurrency() const;
  virtual void SetAsCurrency(rtl::TCurrency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual rtl::TDateTime AsDateTime() const;
  virtual void SetAsDateTime(rtl::TDateTime value);
  virtual std::vector<uint8_t> AsBytes() const;
  virtual void SetAsBytes(std::span<const uint8_t> value);
  Variant Value() const;
  void SetValue(const Variant& value);
  // The value before the current edit (Null while inserting).
  Variant OldValue() const;
  Variant NewValue() const;

  // Texts: DisplayText (OnGetText, else by DisplayFormat) for showing, Text
  // (by EditFormat) for editing; SetText goes through OnSetText.
  std::string DisplayText() const;
  std::string Text() const;
  void SetText(std::string_view text);

  // Copies the value of `source`; a null source makes this field null.
  void Assign(const TField& source);
  // Runs OnValidate with `buffer` as the value the field reads meanwhile.
  void Validate(std::span<const uint8_t> buffer);
  void FocusControl();

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Used by the dataset when it binds and unbinds its fields.
  void Bind(int fieldNo, int offset) noexcept {
    FFieldNo = fieldNo;
    FOffset = offset;
  }
  // Computes a lookup field's value from its lookup dataset.
  void CalcLookupValue();

protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual std::string GetText(bool displayText) const;
  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  virtual int DefaultWidth() const { return 10; }
  virtual const char* TypeName() const = 0;
  [[noreturn]] void AccessError(const char* typeName) const;
  // A text variant goes through SetAsString (so "" makes a number null);
  // false for every other kind.
  bool AssignText(const Variant& value);
  // Raises the framework's invalid-value message for `text`.
  [[noreturn]] void InvalidValue(const char* pattern, std::string_view text) const;

  // Fixed-size native values.
  template <class T>
  bool ReadNative(T& value) const;
  // The not-null byte of this field in the active record, its value bytes
  // after it, while the field reads the record straight (browsing, placed;
  // see TDataSet::SetFieldRecordPlace); BlankPlace() while browsing no
  // record; null when GetData has to ask. Defined in dataset.h.
  const uint8_t* BrowsePlace() const;
  static const uint8_t* BlankPlace() noexcept { return &BLANK_PLACE; }
  template <class T>
  void WriteNative(const T& value);

  int FSize = 0;

private:
  friend class TDataSet;
  TDataSet* FDataSet = nullptr;
  // Where the dataset's browse records hold this data field, when the
  // dataset lets fields read them straight (TDataSet::SetFieldRecordPlace):
  // the not-null byte at FRecordOffset, then FRecordValueSize value bytes.
  // Size 0: every read asks the dataset (GetFieldData).
  int32_t FRecordOffset = 0;
  int32_t FRecordValueSize = 0;
  // GetData through the validating value or the dataset.
  bool AskData(std::span<uint8_t> buffer) const;
  static constexpr uint8_t BLANK_PLACE = 0;
  std::string FFieldName;
  int FFieldNo = 0;
  TFieldKind FFieldKind = TFieldKind::fkData;
  TFieldType FDataType;
  int FOffset = 0;
  std::string FDisplayLabel;
  std::string FOrigin;
  int FDisplayWidth = 0;
  bool FVisible = true;
  bool FRequired = false;
  bool FReadOnly = false;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  // While OnValidate runs: the value being written (null when empty).
  const std::span<const uint8_t>* FValidating = nullptr;
};

template <class T>
bool TField::ReadNative(T& value) const {
  if (FRecordValueSize == int32_t(sizeof(T))) {
    if (const uint8_t* place = BrowsePlace()) {
      if (place[0] == 0) {
        value = T{};
        return false;
      }
      std::memcpy(&value, place + 1, sizeof(T));
      return true;
    }
  }
  uint8_t bytes[sizeof(T)];
  if (!GetData(bytes)) {
    value = T{};
    return false;
  }
  std::memcpy(&value, bytes, sizeof(T));
  return true;
}

template <class T>
void TField::WriteNative(const T& value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  SetData(bytes);
}

}  // namespace fw
