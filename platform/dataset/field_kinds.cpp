/*
 * Moves field values between the record's native storage and the types a caller asks for. Typed
 * setters convert their argument and hand it on to one method that writes the bytes, such as
 * SetAsAnsi, SetAsLargeInt or SetAsCurrency; getters work the other way. Callers see UTF-8 text,
 * while stored text and format pictures use CP932, so text is converted on the way in and out. For
 * numbers, booleans and dates, empty text means null in both directions. DefaultFieldClass links
 * each supported field type to a factory for its class.
 */
#include "platform/dataset/field_kinds.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/strings.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/int_text.h"

namespace fw {

namespace {

// Pictures are UTF-8 in the program and CP932 for the formatters.
std::string FormatFloatPicture(const std::string& picture, double value) {
  return rtl::Cp932ToUtf8(rtl::FormatFloat(rtl::Utf8ToCp932(picture), value));
}

std::string FormatCurrPicture(const std::string& picture, rtl::TCurrency value) {
  return rtl::Cp932ToUtf8(rtl::FormatCurr(rtl::Utf8ToCp932(picture), value));
}

// Ties to even, as the platform rounds a currency to a whole number.
int64_t RoundCurrency(rtl::TCurrency value) {
  // Raw counts ten-thousandths and the division truncates toward zero, so the remainder has the
  // value's sign and each side needs its own test. 2.5 is raw 25000: q is 2 and even, so it stays
  // 2. 3.5 has q 3, odd, and goes up to 4; -1.5 has q -1 and goes to -2.
  const int64_t raw = value.Raw();
  int64_t q = raw / 10000;
  const int64_t r = raw % 10000;
  if (r > 5000 || (r == 5000 && (q & 1) != 0)) ++q;
  if (r < -5000 || (r == -5000 && (q & 1) != 0)) --q;
  return q;
}

}  // namespace

// --- TStringField -----------------------------------------------------------

TStringField::TStringField(TComponent* owner, TFieldType type) : TField(owner, type) {
  FSize = 20;
  FFixedChar = type == TFieldType::ftFixedChar;
}

// Reads the whole buffer and ends the text at the first zero byte, or at the buffer's end if there
// is none. A field without a value gives the same empty text as an empty string.
std::string TStringField::AsAnsi() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer)) return {};
  const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
  return std::string(buffer.begin(), end);
}

void TStringField::SetAsAnsi(std::string_view cp932) {
  // Cut to the field's width, never inside a double-byte character. The
  // value is laid out on the stack when the field fits there (nearly every
  // text field does): a bulk fill assigns texts row after row.
  const size_t size = static_cast<size_t>(DataSize());
  // One byte is kept back for the closing zero that AsAnsi looks for. With a buffer of 4, two
  // double-byte characters (4 bytes) are cut to the first one, because 3 bytes would split the
  // second.
  const size_t length = rtl::LeftBytesMbcs(cp932, size - 1);
  std::array<uint8_t, 256> local;
  std::vector<uint8_t> wide;
  uint8_t* buffer = local.data();
  if (size > local.size()) {
    wide.resize(size);
    buffer = wide.data();
  }
  // SetData gets the full width, so the bytes after the text must be zero and not what the stack
  // held before.
  std::memset(buffer, 0, size);
  if (length > 0) std::memcpy(buffer, cp932.data(), length);
  SetData(std::span<const uint8_t>(buffer, size));
}

std::string TStringField::AsString() const { return rtl::Cp932ToUtf8(AsAnsi()); }

void TStringField::SetAsString(std::string_view text) { SetAsAnsi(rtl::Utf8ToCp932(text)); }

int32_t TStringField::AsInteger() const { return Variant(AsString()).AsInteger(); }
void TStringField::SetAsInteger(int32_t value) { SetAsString(rtl::IntToStr(value)); }
int64_t TStringField::AsLargeInt() const { return Variant(AsString()).AsInt64(); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(rtl::IntToStr(value)); }
double TStringField::AsFloat() const { return Variant(AsString()).AsFloat(); }
void TStringField::SetAsFloat(double value) { SetAsString(rtl::FloatToStr(value)); }
rtl::TCurrency TStringField::AsCurrency() const { return Variant(AsString()).AsCurrency(); }
void TStringField::SetAsCurrency(rtl::TCurrency value) { SetAsString(Variant(value).AsString()); }
bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
rtl::TDateTime TStringField::AsDateTime() const { return Variant(AsString()).AsDateTime(); }
void TStringField::SetAsDateTime(rtl::TDateTime value) {
  SetAsString(Variant::FromDate(value).AsString());
}

Variant TStringField::GetAsVariant() const { return Variant(AsString()); }

void TStringField::SetAsVariant(const Variant& value) {
  // A varString already holds CP932 bytes and is stored directly; other variants give UTF-8 text,
  // which SetAsString converts.
  if (value.VarType() == TVarType::varString) {
    SetAsAnsi(value.AsAnsi());
  } else {
    SetAsString(value.AsString());
  }
}

// --- TIntegralField -----------------------------------------------------------

int64_t TIntegralField::AsLargeInt() const {
  // The result of ReadValue is not looked at: a null field reads as 0, and a caller that must tell
  // the two apart needs IsNull.
  int64_t value = 0;
  ReadValue(value);
  return value;
}

int32_t TIntegralField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return static_cast<int32_t>(value);
}

void TIntegralField::SetAsLargeInt(int64_t value) {
  // The text, float and currency setters end here, so this is their range check as well; FMinValue
  // and FMaxValue hold the limits of the field.
  if (value < FMinValue || value > FMaxValue) {
    DatabaseErrorFmt(msg::SFieldValueError, {DisplayName()}, DataSet());
  }
  WriteValue(value);
}

void TIntegralField::SetAsString(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  int64_t value = 0;
  // A number too large for the field, such as 3000000000 in a 32-bit one, parses here and is then
  // refused by SetAsLargeInt with the range message, not as invalid text.
  if (!rtl::TryStrToInt64(text, value)) InvalidValue(msg::SInvalidIntegerValue, text);
  SetAsLargeInt(value);
}

void TIntegralField::SetAsFloat(double value) {
  const double rounded = std::nearbyint(value);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The upper bound is 2 to the power 63 and excluded, since int64_t ends one below it; casting a
  // value outside the range would be undefined.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
    DatabaseErrorFmt(msg::SFieldValueError, {DisplayName()}, DataSet());
  }
  SetAsLargeInt(static_cast<int64_t>(rounded));
}

rtl::TCurrency TIntegralField::AsCurrency() const { return rtl::TCurrency::FromInt(AsLargeInt()); }

void TIntegralField::SetAsCurrency(rtl::TCurrency value) { SetAsLargeInt(RoundCurrency(value)); }

std::string TIntegralField::GetText(bool displayText) const {
  int64_t value = 0;
  if (!ReadValue(value)) return {};
  const std::string& picture = Picture(displayText);
  if (picture.empty()) return rtl::IntToStr(value);
  return FormatFloatPicture(picture, static_cast<double>(value));
}

void TIntegralField::SetAsVariant(const Variant& value) {
  if (!AssignText(value)) SetAsLargeInt(value.AsInt64());
}

// --- TFloatField --------------------------------------------------------------

double TFloatField::AsFloat() const {
  double value = 0;
  ReadNative(value);
  return value;
}

int32_t TFloatField::AsInteger() const { return Variant(AsFloat()).AsInteger(); }
int64_t TFloatField::AsLargeInt() const { return Variant(AsFloat()).AsInt64(); }

rtl::TCurrency TFloatField::AsCurrency() const { return rtl::DoubleToCurr(AsFloat()); }

void TFloatField::SetAsCurrency(rtl::TCurrency value) { SetAsFloat(rtl::CurrToDouble(value)); }

void TFloatField::SetAsString(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  double value = 0;
  if (!rtl::TryStrToFloat(text, value)) InvalidValue(msg::SInvalidFloatValue, text);
  SetAsFloat(value);
}

std::string TFloatField::GetText(bool displayText) const {
  double value = 0;
  if (!ReadNative(value)) return {};
  const std::string& picture = Picture(displayText);
  // A picture wins over the currency setting, and without either the general format applies.
  // Display text uses the currency format, the other text the fixed one with the same number of
  // decimals.
  if (!picture.empty()) return FormatFloatPicture(picture, value);
  if (FCurrency) {
    const int decimals = rtl::FormatSettings().CurrencyDecimals;
    return rtl::Cp932ToUtf8(rtl::FloatToStrF(
        value, displayText ? rtl::TFloatFormat::ffCurrency : rtl::TFloatFormat::ffFixed, FPrecision,
        decimals));
  }
  return rtl::FloatToStrF(value, rtl::TFloatFormat::ffGeneral, FPrecision, 0);
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (!AssignText(value)) SetAsFloat(value.AsFloat());
}

// --- TBCDField ------------------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, TFieldType::ftBCD) { FSize = 4; }

rtl::TCurrency TBCDField::AsCurrency() const {
  uint8_t bytes[rtl::BcdSize];
  if (!GetData(bytes)) return {};
  rtl::TCurrency value;
  // A BCD can hold numbers beyond the currency range; these raise an access error, whereas a null
  // field gives zero.
  if (!rtl::TryBCDToCurr(rtl::DecodeBcd(bytes), value)) AccessError("Currency");
  return value;
}

void TBCDField::SetAsCurrency(rtl::TCurrency value) {
  rtl::TBcd bcd;
  // FSize is the number of decimals here, not a width. A value that cannot be put into that form
  // is refused before anything is written. The integer, float and text setters all pass through
  // this method, so a BCD field takes at most the four decimals a currency has.
  if (!rtl::CurrToBCD(value, bcd, 32, FSize)) {
    DatabaseErrorFmt(msg::SFieldValueError, {DisplayName()}, DataSet());
  }
  uint8_t bytes[rtl::BcdSize] = {};
  rtl::EncodeBcd(bcd, bytes);
  SetData(bytes);
}

int32_t TBCDField::AsInteger() const { return Variant(AsCurrency()).AsInteger(); }
void TBCDField::SetAsInteger(int32_t value) { SetAsCurrency(rtl::TCurrency::FromInt(value)); }
int64_t TBCDField::AsLargeInt() const { return RoundCurrency(AsCurrency()); }
void TBCDField::SetAsLargeInt(int64_t value) { SetAsCurrency(rtl::TCurrency::FromInt(value)); }
double TBCDField::AsFloat() const { return rtl::CurrToDouble(AsCurrency()); }
void TBCDField::SetAsFloat(double value) { SetAsCurrency(rtl::DoubleToCurr(value)); }

void TBCDField::SetAsString(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  rtl::TCurrency value;
  if (!rtl::TryStrToCurr(text, value)) InvalidValue(msg::SInvalidFloatValue, text);
  SetAsCurrency(value);
}

std::string TBCDField::GetText(bool displayText) const {
  // AsCurrency gives zero for null, so null has to be caught here or it would show as a number.
  if (IsNull()) return {};
  const rtl::TCurrency value = AsCurrency();
  const std::string& picture = Picture(displayText);
  if (!picture.empty()) return FormatCurrPicture(picture, value);
  if (FCurrency) {
    return rtl::Cp932ToUtf8(rtl::CurrToStrF(
        value, displayText ? rtl::TFloatFormat::ffCurrency : rtl::TFloatFormat::ffFixed,
        rtl::FormatSettings().CurrencyDecimals));
  }
  return rtl::Cp932ToUtf8(rtl::CurrToStr(value));
}

void TBCDField::SetAsVariant(const Variant& value) {
  if (!AssignText(value)) SetAsCurrency(value.AsCurrency());
}

// --- TBooleanField ----------------------------------------------------------------

void TBooleanField::SetDisplayValues(std::string_view values) {
  // Yes;No gives Yes and No. Without a semicolon substr takes the whole text as the true one and
  // the false text becomes empty.
  const size_t semi = values.find(';');
  FTrueText = std::string(values.substr(0, semi));
  FFalseText =
      semi == std::string_view::npos ? std::string() : std::string(values.substr(semi + 1));
}

bool TBooleanField::AsBoolean() const {
  uint16_t value = 0;
  ReadNative(value);
  return value != 0;
}

void TBooleanField::SetAsBoolean(bool value) { WriteNative(uint16_t(value ? 1 : 0)); }

std::string TBooleanField::AsString() const {
  uint16_t value = 0;
  if (!ReadNative(value)) return {};
  return value != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsString(std::string_view text) {
  // Must come first: an empty text would count as a leading part of either display text and be
  // taken as false.
  if (text.empty()) {
    Clear();
    return;
  }
  // A leading part of either text chooses it, letters folded.
  auto startsWith = [text](const std::string& full) {
    if (full.size() < text.size()) return false;
    std::string head = full.substr(0, text.size());
    return rtl::SameTextMbcs(rtl::Utf8ToCp932(head), rtl::Utf8ToCp932(text));
  };
  // The false text is tried first and wins a shared beginning: with On;Off, o gives false and on
  // gives true.
  if (startsWith(FFalseText)) {
    SetAsBoolean(false);
  } else if (startsWith(FTrueText)) {
    SetAsBoolean(true);
  } else {
    InvalidValue(msg::SInvalidBoolValue, text);
  }
}

void TBooleanField::SetAsVariant(const Variant& value) {
  if (!AssignText(value)) SetAsBoolean(value.AsBoolean());
}

// --- TDateTimeField ------------------------------------------------------------------

bool TDateTimeField::ReadValue(rtl::TDateTime& value) const {
  double msecs = 0;
  value = 0;
  if (!ReadNative(msecs)) return false;
  // Storage is a count of milliseconds held as a double. The conversion goes through a time stamp,
  // and WriteValue takes the same way back, so the two must change together.
  value = rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(static_cast<int64_t>(msecs)));
  return true;
}

void TDateTimeField::WriteValue(rtl::TDateTime value) {
  WriteNative(static_cast<double>(rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value))));
}

// TDateField stores a whole day number and TTimeField milliseconds since midnight, both read as
// 32-bit integers, so each has its own ReadValue and WriteValue and leaves parsing and formatting
// to TDateTimeField.
bool TDateField::ReadValue(rtl::TDateTime& value) const {
  int32_t day = 0;
  value = 0;
  if (!ReadNative(day)) return false;
  value = rtl::DayNumberToDateTime(day);
  return true;
}

void TDateField::WriteValue(rtl::TDateTime value) { WriteNative(rtl::DateTimeToDayNumber(value)); }

bool TTimeField::ReadValue(rtl::TDateTime& value) const {
  int32_t msecs = 0;
  value = 0;
  if (!ReadNative(msecs)) return false;
  // A time is the fraction of a day: 21600000 milliseconds are six hours and give 0.25. The cast
  // keeps the division out of integer arithmetic, which would give 0.
  value = static_cast<double>(msecs) / rtl::MSecsPerDay;
  return true;
}

void TTimeField::WriteValue(rtl::TDateTime value) {
  WriteNative(rtl::DateTimeToTimeStamp(value).Time);
}

rtl::TDateTime TDateTimeField::AsDateTime() const {
  rtl::TDateTime value = 0;
  ReadValue(value);
  return value;
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime value) { WriteValue(value); }

void TDateTimeField::SetAsString(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  const std::string ansi = rtl::Utf8ToCp932(text);
  rtl::TDateTime value = 0;
  bool ok = false;
  switch (DataType()) {
    case TFieldType::ftDate:
      ok = rtl::TryStrToDate(ansi, value);
      break;
    case TFieldType::ftTime:
      ok = rtl::TryStrToTime(ansi, value);
      break;
    default:
      ok = rtl::TryStrToDateTime(ansi, value);
      break;
  }
  if (!ok) InvalidValue(msg::SInvalidDateValue, text);
  SetAsDateTime(value);
}

std::string TDateTimeField::GetText(bool displayText) const {
  rtl::TDateTime value = 0;
  if (!ReadValue(value)) return {};
  std::string picture;
  // The field's own format applies to display text alone; other text keeps the formats chosen by
  // type, whatever FDisplayFormat says.
  if (displayText && !FDisplayFormat.empty()) {
    picture = rtl::Utf8ToCp932(FDisplayFormat);
  } else if (DataType() == TFieldType::ftDate) {
    picture = rtl::FormatSettings().ShortDateFormat;
  } else if (DataType() == TFieldType::ftTime) {
    picture = rtl::FormatSettings().LongTimeFormat;
  } else {
    picture = "c";
  }
  return rtl::Cp932ToUtf8(rtl::FormatDateTime(picture, value));
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (!AssignText(value)) SetAsDateTime(value.AsDateTime());
}

// --- TBytesField ----------------------------------------------------------------------

std::vector<uint8_t> TBytesField::AsBytes() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer)) return {};
  return buffer;
}

void TBytesField::SetAsBytes(std::span<const uint8_t> value) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  // Fits the value to the fixed width: with a width of 4, six bytes lose the last two, and two
  // bytes are followed by two zeros.
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size()));
  SetData(buffer);
}

std::string TBytesField::AsString() const {
  const std::vector<uint8_t> bytes = AsBytes();
  return rtl::Cp932ToUtf8(std::string(bytes.begin(), bytes.end()));
}

void TBytesField::SetAsString(std::string_view text) {
  const std::string ansi = rtl::Utf8ToCp932(text);
  SetAsBytes(std::span(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
}

void TBytesField::SetAsVariant(const Variant& value) {
  const std::vector<uint8_t> bytes = value.AsBytes();
  SetAsBytes(bytes);
}

// --- TBlobField -----------------------------------------------------------------------

std::vector<uint8_t> TBlobField::AsBytes() const {
  // Reading without a dataset gives no bytes, while writing without one raises an error, since the
  // value would have nowhere to go.
  if (DataSet() == nullptr) return {};
  // The contents come from the dataset's stream, not from GetData. CreateBlobStream takes a
  // non-const field, hence the cast; the stream is opened for reading.
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  return stream->ReadAll();
}

void TBlobField::SetAsBytes(std::span<const uint8_t> value) {
  if (DataSet() == nullptr) DatabaseError(msg::SDataSetClosed, this);
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  // Emptied first, or a shorter value would leave the tail of the old one behind it.
  stream->SetSize(0);
  stream->WriteBuffer(value);
}

std::string TBlobField::AsString() const {
  const std::vector<uint8_t> bytes = AsBytes();
  return rtl::Cp932ToUtf8(std::string(bytes.begin(), bytes.end()));
}

void TBlobField::SetAsString(std::string_view text) {
  const std::string ansi = rtl::Utf8ToCp932(text);
  SetAsBytes(std::span(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
}

Variant TBlobField::GetAsVariant() const {
  if (DataType() == TFieldType::ftMemo) return Variant(AsString());
  return Variant(AsBytes());
}

void TBlobField::SetAsVariant(const Variant& value) {
  if (AssignText(value)) return;
  const std::vector<uint8_t> bytes = value.AsBytes();
  SetAsBytes(bytes);
}

// --- Field classes by type ---------------------------------------------------------

namespace {

// Gives classes built from an owner alone the one signature the table needs. Fixed-char fields
// have MakeFixedChar instead, because TStringField must be told that type to set FFixedChar.
template <class T>
std::unique_ptr<TField> Make(TComponent* owner) {
  return std::make_unique<T>(owner);
}

std::unique_ptr<TField> MakeFixedChar(TComponent* owner) {
  return std::make_unique<TStringField>(owner, TFieldType::ftFixedChar);
}

}  // namespace

// Several types share a class, and a type without one gives null, which the caller has to test:
// CreateField turns it into the unknown-type error. A new field type needs a case here before a
// definition without a dataset can create a field for it.
TFieldFactory DefaultFieldClass(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return &Make<TStringField>;
    case TFieldType::ftFixedChar:
      return &MakeFixedChar;
    case TFieldType::ftWideString:
      return &Make<TWideStringField>;
    case TFieldType::ftGuid:
      return &Make<TGuidField>;
    case TFieldType::ftSmallint:
      return &Make<TSmallintField>;
    case TFieldType::ftWord:
      return &Make<TWordField>;
    case TFieldType::ftInteger:
      return &Make<TIntegerField>;
    case TFieldType::ftAutoInc:
      return &Make<TAutoIncField>;
    case TFieldType::ftLargeint:
      return &Make<TLargeintField>;
    case TFieldType::ftBoolean:
      return &Make<TBooleanField>;
    case TFieldType::ftFloat:
      return &Make<TFloatField>;
    case TFieldType::ftCurrency:
      return &Make<TCurrencyField>;
    case TFieldType::ftBCD:
      return &Make<TBCDField>;
    case TFieldType::ftDate:
      return &Make<TDateField>;
    case TFieldType::ftTime:
      return &Make<TTimeField>;
    case TFieldType::ftDateTime:
      return &Make<TDateTimeField>;
    case TFieldType::ftBytes:
      return &Make<TBytesField>;
    case TFieldType::ftVarBytes:
      return &Make<TVarBytesField>;
    case TFieldType::ftBlob:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
      return &Make<TBlobField>;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return &Make<TMemoField>;
    case TFieldType::ftGraphic:
      return &Make<TGraphicField>;
    default:
      return nullptr;
  }
}

}  // namespace fw
