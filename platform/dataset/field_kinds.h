/*
 * Turns typed reads and writes of a field into one native value in the record buffer. The numeric
 * and date families share a pattern: a base class holds the conversions and texts, while a derived
 * class supplies the stored width and, for whole numbers, dates and times, a ReadValue and
 * WriteValue pair. ReadValue reports null by returning false; the typed getters then give zero, so
 * code that must tell null from zero has to ask IsNull. DataSize must agree with the native form
 * that is read and written, because buffers are sized from it.
 */
#pragma once
// The field class of each data type, with the native form of its value in a
// record buffer:
//   TStringField     Size + 1 bytes: CP932 text, zero-terminated, zero-filled
//   TWideStringField 2 x Size + 1 bytes, the same form
//   TGuidField       38 + 1 bytes, the same form
//   TSmallintField   int16          TWordField      uint16
//   TIntegerField    int32          TAutoIncField   int32
//   TLargeintField   int64          TBooleanField   uint16 0 or 1
//   TFloatField      double         TCurrencyField  double
//   TBCDField        the 34-byte TBcd (Size = decimal places)
//   TDateField       int32 day number (0001-01-01 is day 1)
//   TTimeField       int32 milliseconds since midnight
//   TDateTimeField   double: day number x 86400000 + milliseconds
//   TBytesField, TVarBytesField  Size raw bytes
//   TBlobField, TMemoField, TGraphicField  no bytes in the record: the
//                    content only through the dataset's CreateBlobStream

#include <limits>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace fw {

// Keeps its value as text, so the number, date and boolean accessors have to convert from and to
// that text. The wide and GUID fields reuse all of this and change only the size rules.
class TStringField : public TField {
public:
  explicit TStringField(TComponent* owner, TFieldType type = TFieldType::ftString);
  // Size counts bytes here, not characters. Size 5 gives a 6-byte buffer, which holds 表示x (2 + 2 +
  // 1 bytes) in full; of 表示表 it keeps two characters, as the third would need a sixth text byte.
  int DataSize() const override { return FSize + 1; }
  bool FixedChar() const noexcept { return FFixedChar; }
  void SetFixedChar(bool value) noexcept { FFixedChar = value; }
  // The stored CP932 bytes, without the terminator.
  std::string AsAnsi() const;
  void SetAsAnsi(std::string_view cp932);

  std::string AsString() const override;
  // A character that CP932 lacks makes this throw EConvertError and leaves the old value in place.
  // Text that is merely too long is cut at a character boundary instead.
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  rtl::TCurrency AsCurrency() const override;
  void SetAsCurrency(rtl::TCurrency value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime value) override;

protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  // Follows Size, not DataSize: a TWideStringField of Size 10 takes 21 bytes in the record but has
  // a width of 10.
  int DefaultWidth() const override { return FSize; }
  const char* TypeName() const override { return "String"; }

private:
  bool FFixedChar = false;
};

class TWideStringField : public TStringField {
public:
  explicit TWideStringField(TComponent* owner) : TStringField(owner, TFieldType::ftWideString) {}
  // Size counts characters here. A CP932 character takes at most two bytes, so Size 10 needs 20
  // bytes and one for the terminator.
  int DataSize() const override { return 2 * FSize + 1; }
};

class TGuidField : public TStringField {
public:
  // The body sets FSize directly because SetSize does nothing in this class; DataSize is 39 from
  // the start.
  explicit TGuidField(TComponent* owner) : TStringField(owner, TFieldType::ftGuid) { FSize = 38; }
  // Ignores the new size, so a caller cannot change the room a GUID takes in the record.
  void SetSize(int) override {}
};

// Numbers: DisplayFormat shows, EditFormat (else DisplayFormat) edits;
// pictures are FormatFloat's.
class TNumericField : public TField {
public:
  using TField::TField;
  const std::string& DisplayFormat() const noexcept { return FDisplayFormat; }
  void SetDisplayFormat(std::string picture) { FDisplayFormat = std::move(picture); }
  const std::string& EditFormat() const noexcept { return FEditFormat; }
  void SetEditFormat(std::string picture) { FEditFormat = std::move(picture); }

protected:
  // The picture for DisplayText (true) or Text (false).
  const std::string& Picture(bool displayText) const noexcept {
    // The fallback works in one direction only. With just a display picture set, both texts use
    // it; with just an edit picture set, the display picture stays empty. The result refers to a
    // member, so it changes with the next call of the setter.
    return (displayText || FEditFormat.empty()) ? FDisplayFormat : FEditFormat;
  }

private:
  std::string FDisplayFormat;
  std::string FEditFormat;
};

// Whole numbers of every width.
class TIntegralField : public TNumericField {
public:
  // The bounds are held as int64 so that one range check in this class serves every width: a Word
  // passes 0 and 65535, a Largeint the whole int64 range.
  TIntegralField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue)
      : TNumericField(owner, type), FMinValue(minValue), FMaxValue(maxValue) {}

  // Gives the edit form of the text, not the display form, so EditFormat is the picture that
  // counts here when it is set.
  std::string AsString() const override { return GetText(false); }
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  // Widens the value first, so it meets the same range check as a 64-bit one: 40000 assigned to a
  // Smallint throws EDatabaseError.
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  // A double holds whole numbers exactly up to 2^53, so a larger Largeint can come back rounded:
  // 9007199254740993 reads as 9007199254740992.
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  rtl::TCurrency AsCurrency() const override;
  void SetAsCurrency(rtl::TCurrency value) override;
  // Null reads as 0 and therefore as false.
  bool AsBoolean() const override { return AsLargeInt() != 0; }
  void SetAsBoolean(bool value) override { SetAsLargeInt(value ? 1 : 0); }

protected:
  // Reads and writes the native value (false: null).
  virtual bool ReadValue(int64_t& value) const = 0;
  // The caller must have checked the range already, since the override narrows the value with a
  // plain cast.
  virtual void WriteValue(int64_t value) = 0;
  std::string GetText(bool displayText) const override;
  void SetAsVariant(const Variant& value) override;

private:
  int64_t FMinValue;
  int64_t FMaxValue;
};

// The name conversion errors give each width.
constexpr const char* IntegralTypeName(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::ftSmallint:
      return "Smallint";
    case TFieldType::ftWord:
      return "Word";
    case TFieldType::ftAutoInc:
      return "AutoInc";
    case TFieldType::ftLargeint:
      return "Largeint";
    // Serves ftInteger, and also any type that has no case of its own.
    default:
      return "Integer";
  }
}

// T fixes the stored width, the sign and the bounds; Type fixes the data type and the name in
// errors. TIntegerField and TAutoIncField both store int32 but remain unrelated classes, so a cast
// to one does not match the other.
template <class T, TFieldType Type>
class TIntegralFieldOf : public TIntegralField {
public:
  explicit TIntegralFieldOf(TComponent* owner)
      : TIntegralField(owner, Type, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()) {}
  int DataSize() const override { return sizeof(T); }
  // Every value of a type narrower than 64 bits fits: read without the
  // range check and the 64-bit round trip.
  int32_t AsInteger() const override {
    // Decided at compile time. Only the 64-bit type can hold a value outside int32, so it alone
    // goes to the checking version in the base class.
    if constexpr (sizeof(T) < 8) {
      T v;
      // The null result is dropped on purpose: null has to read as 0, which relies on ReadNative
      // filling v in that case too, as v has no initial value here.
      ReadNative(v);
      return static_cast<int32_t>(v);
    } else {
      return TIntegralField::AsInteger();
    }
  }

protected:
  bool ReadValue(int64_t& value) const override {
    T v;
    const bool present = ReadNative(v);
    value = v;
    return present;
  }
  // The cast keeps only the low bytes. Without the earlier range check, 40000 would land in a
  // Smallint as -25536.
  void WriteValue(int64_t value) override { WriteNative(static_cast<T>(value)); }
  const char* TypeName() const override { return IntegralTypeName(Type); }
  // Cannot express null by itself, because AsInteger and AsLargeInt turn null into 0; whoever
  // needs a null Variant must test for null before calling this.
  Variant GetAsVariant() const override {
    if constexpr (sizeof(T) == 8) {
      return Variant(AsLargeInt());
    } else {
      // A 32-bit integer holds all narrower types, so a Word of 65535 stays positive.
      return Variant(AsInteger());
    }
  }
};

using TSmallintField = TIntegralFieldOf<int16_t, TFieldType::ftSmallint>;
using TWordField = TIntegralFieldOf<uint16_t, TFieldType::ftWord>;
using TIntegerField = TIntegralFieldOf<int32_t, TFieldType::ftInteger>;
using TAutoIncField = TIntegralFieldOf<int32_t, TFieldType::ftAutoInc>;
using TLargeintField = TIntegralFieldOf<int64_t, TFieldType::ftLargeint>;

// Has a single native form, a double, and so reads and writes it directly, without the ReadValue
// and WriteValue step of the whole numbers.
class TFloatField : public TNumericField {
public:
  // The data type only sets the starting value of the flag. SetCurrency can change it later
  // without touching the data type or the stored bytes.
  explicit TFloatField(TComponent* owner, TFieldType type = TFieldType::ftFloat)
      : TNumericField(owner, type), FCurrency(type == TFieldType::ftCurrency) {}
  int DataSize() const override { return 8; }
  bool Currency() const noexcept { return FCurrency; }
  void SetCurrency(bool value) noexcept { FCurrency = value; }
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int value) noexcept { FPrecision = value; }

  std::string AsString() const override { return GetText(false); }
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  // Final: AsCurrency and the others call it without the virtual call.
  double AsFloat() const final;
  // Stores the double as it is, with no rounding to a number of digits; 0.1 + 0.2 is rounded to
  // 0.3 only when read through AsCurrency.
  void SetAsFloat(double value) override { WriteNative(value); }
  rtl::TCurrency AsCurrency() const override;
  void SetAsCurrency(rtl::TCurrency value) override;
  // Compares exactly with zero, so 0.1 counts as true, and null as false.
  bool AsBoolean() const override { return AsFloat() != 0; }
  void SetAsBoolean(bool value) override { SetAsFloat(value ? 1 : 0); }

protected:
  std::string GetText(bool displayText) const override;
  Variant GetAsVariant() const override { return Variant(AsFloat()); }
  void SetAsVariant(const Variant& value) override;
  const char* TypeName() const override { return "Float"; }

private:
  bool FCurrency;
  int FPrecision = 15;
};

// Passing ftCurrency turns the currency flag on. The record still holds a double, not a
// fixed-point number: 56.75 is stored just as a TFloatField would store it.
class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TComponent* owner) : TFloatField(owner, TFieldType::ftCurrency) {}

protected:
  const char* TypeName() const override { return "Currency"; }
};

// Exact decimals in the 34-byte TBcd; Size is the number of decimal places.
// Texts round ties to even, as currency texts do.
class TBCDField : public TNumericField {
public:
  explicit TBCDField(TComponent* owner);
  int DataSize() const override { return 34; }
  bool Currency() const noexcept { return FCurrency; }
  void SetCurrency(bool value) noexcept { FCurrency = value; }

  std::string AsString() const override { return GetText(false); }
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  rtl::TCurrency AsCurrency() const override;
  void SetAsCurrency(rtl::TCurrency value) override;

protected:
  std::string GetText(bool displayText) const override;
  // Goes through TCurrency, which counts ten-thousandths, so decimals beyond the fourth are lost
  // in the Variant even where the stored TBcd has them.
  Variant GetAsVariant() const override { return Variant(AsCurrency()); }
  void SetAsVariant(const Variant& value) override;
  const char* TypeName() const override { return "BCD"; }

private:
  bool FCurrency = false;
};

// Overrides only the text, boolean and Variant access; the integer, float and currency accessors
// stay those of TField.
class TBooleanField : public TField {
public:
  explicit TBooleanField(TComponent* owner) : TField(owner, TFieldType::ftBoolean) {}
  int DataSize() const override { return 2; }
  // "True;False": the texts of the two values.
  void SetDisplayValues(std::string_view values);

  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

protected:
  Variant GetAsVariant() const override { return Variant(AsBoolean()); }
  void SetAsVariant(const Variant& value) override;
  const char* TypeName() const override { return "Boolean"; }

private:
  // These texts apply until SetDisplayValues replaces the pair.
  std::string FTrueText = "True";
  std::string FFalseText = "False";
};

// Dates and times; DisplayFormat takes FormatDateTime's letters.
class TDateTimeField : public TField {
public:
  // The type parameter lets the date and time classes keep their own data type while sharing the
  // conversions and texts here.
  explicit TDateTimeField(TComponent* owner, TFieldType type = TFieldType::ftDateTime)
      : TField(owner, type) {}
  int DataSize() const override { return 8; }
  const std::string& DisplayFormat() const noexcept { return FDisplayFormat; }
  void SetDisplayFormat(std::string picture) { FDisplayFormat = std::move(picture); }

  // Uses the edit form, which DisplayFormat does not affect: with yy/mm/dd set, 2017-03-28
  // displays as 17/03/28 but edits as 2017/03/28.
  std::string AsString() const override { return GetText(false); }
  void SetAsString(std::string_view text) override;
  // Gives the TDateTime number in days, not the milliseconds held in the record: noon adds 0.5,
  // not 43200000.
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime value) override;

protected:
  // The only place, together with WriteValue, that knows the stored unit. A derived class that
  // changes one must change the other and DataSize with it.
  virtual bool ReadValue(rtl::TDateTime& value) const;
  virtual void WriteValue(rtl::TDateTime value);
  std::string GetText(bool displayText) const override;
  Variant GetAsVariant() const override { return Variant::FromDate(AsDateTime()); }
  void SetAsVariant(const Variant& value) override;
  const char* TypeName() const override { return "DateTime"; }

private:
  std::string FDisplayFormat;
};

// Stores 2017-03-28 as 736416; the accessors above still work in TDateTime, because ReadValue and
// WriteValue convert on the way.
class TDateField : public TDateTimeField {
public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, TFieldType::ftDate) {}
  int DataSize() const override { return 4; }

protected:
  bool ReadValue(rtl::TDateTime& value) const override;
  void WriteValue(rtl::TDateTime value) override;
  const char* TypeName() const override { return "Date"; }
};

class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, TFieldType::ftTime) {}
  // A whole day is 86400000 milliseconds, well inside int32; noon is stored as 43200000.
  int DataSize() const override { return 4; }

protected:
  bool ReadValue(rtl::TDateTime& value) const override;
  void WriteValue(rtl::TDateTime value) override;
  const char* TypeName() const override { return "Time"; }
};

class TBytesField : public TField {
public:
  explicit TBytesField(TComponent* owner, TFieldType type = TFieldType::ftBytes)
      : TField(owner, type) {
    // A starting size only, which SetSize can replace. It is set in the body because FSize belongs
    // to the base class and cannot be in the initializer list.
    FSize = 16;
  }
  // Has no room for a terminator or a length. A shorter value is filled with zeros, so {1, 2} in a
  // field of Size 3 is stored as 01 02 00.
  int DataSize() const override { return FSize; }
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(std::span<const uint8_t> value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;

protected:
  Variant GetAsVariant() const override { return Variant(AsBytes()); }
  void SetAsVariant(const Variant& value) override;
  const char* TypeName() const override { return "Bytes"; }
};

// Differs from TBytesField in the data type alone; DataSize is still Size, so the record holds no
// separate length.
class TVarBytesField : public TBytesField {
public:
  explicit TVarBytesField(TComponent* owner) : TBytesField(owner, TFieldType::ftVarBytes) {}
};

class TBlobField : public TField {
public:
  explicit TBlobField(TComponent* owner, TFieldType type = TFieldType::ftBlob)
      : TField(owner, type) {}
  int DataSize() const override { return 0; }
  std::vector<uint8_t> AsBytes() const override;
  // Needs the dataset in an editing state, like the other setters. Content written during an edit
  // is dropped again by Cancel.
  void SetAsBytes(std::span<const uint8_t> value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;

protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  // Memo and graphic fields inherit this name too.
  const char* TypeName() const override { return "Blob"; }
};

class TMemoField : public TBlobField {
public:
  explicit TMemoField(TComponent* owner) : TBlobField(owner, TFieldType::ftMemo) {}
};

// Adds no handling of image formats: the content is the same raw bytes as in any blob.
class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, TFieldType::ftGraphic) {}
};

}  // namespace fw
