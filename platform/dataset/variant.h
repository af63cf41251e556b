#pragma once
// Variant: a value of one of the kinds the framework tells apart, on
// std::variant. Texts are kept in the form they came in: UTF-8 (varUString,
// what the program writes) or CP932 (varString, what the engine hands out).
// Conversions between kinds follow the platform: numbers convert to each
// other (a fraction to an integer rounds half to even), texts parse as
// numbers, booleans are 0/-1 as numbers and "True"/"False" as text; Null and
// Unassigned convert to nothing and raise.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {

enum class TVarType {
  varEmpty,
  varNull,
  varSmallint,
  varInteger,
  varSingle,
  varDouble,
  varCurrency,
  varDate,
  varBoolean,
  varShortInt,
  varByte,
  varWord,
  varLongWord,
  varInt64,
  varString,   // CP932 text
  varUString,  // UTF-8 text
  varBytes,    // an array of bytes
  varArray,    // an array of variants
};

class Variant {
public:
  struct TEmpty {
    bool operator==(const TEmpty&) const = default;
  };
  struct TNull {
    bool operator==(const TNull&) const = default;
  };
  struct TDate {
    rtl::TDateTime Value;
    bool operator==(const TDate&) const = default;
  };
  struct TAnsi {
    std::string Value;
    bool operator==(const TAnsi&) const = default;
  };
  using TBytes = std::vector<uint8_t>;
  using TArray = std::vector<Variant>;

  Variant() = default;
  Variant(int16_t v) : FValue(v) {}
  Variant(int32_t v) : FValue(v) {}
  Variant(int64_t v) : FValue(v) {}
  Variant(uint8_t v) : FValue(v) {}
  Variant(int8_t v) : FValue(v) {}
  Variant(uint16_t v) : FValue(v) {}
  Variant(uint32_t v) : FValue(v) {}
  Variant(float v) : FValue(v) {}
  Variant(double v) : FValue(v) {}
  Variant(rtl::TCurrency v) : FValue(v) {}
  Variant(bool v) : FValue(v) {}
  Variant(std::string v) : FValue(std::move(v)) {}  // UTF-8
  Variant(const char* v) : FValue(std::string(v)) {}
  Variant(TBytes v) : FValue(std::move(v)) {}
  Variant(TArray v) : FValue(std::move(v)) {}

  static Variant Null() { return Variant(TNull{}); }
  static Variant Unassigned() { return Variant(); }
  static Variant FromDate(rtl::TDateTime v) { return Variant(TDate{v}); }
  static Variant FromAnsi(std::string cp932) { return Variant(TAnsi{std::move(cp932)}); }
  static Variant Array(TArray items) { return Variant(std::move(items)); }
  // Makes this the UTF-8 text `v`, in the storage of the text it holds if
  // it holds one (a parameter set line after line allocates once).
  void AssignText(std::string_view v) {
    if (auto* held = std::get_if<std::string>(&FValue)) {
      rtl::AssignBytes(*held, v);
    } else {
      FValue.emplace<std::string>(v);
    }
  }

  // Makes this the number, currency, boolean or date `v`, in place when it
  // already holds that kind (a parameter set line after line only stores).
  template <class T>
  void AssignScalar(T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, TEmpty> &&
                  !std::is_same_v<T, TNull>);
    if (auto* held = std::get_if<T>(&FValue)) {
      *held = v;
    } else {
      FValue.template emplace<T>(v);
    }
  }

  TVarType VarType() const noexcept { return static_cast<TVarType>(FValue.index()); }
  bool IsEmpty() const noexcept { return VarType() == TVarType::varEmpty; }
  bool IsNull() const noexcept { return VarType() == TVarType::varNull; }
  // Null or Unassigned.
  bool IsClear() const noexcept { return IsEmpty() || IsNull(); }
  bool IsArray() const noexcept { return VarType() == TVarType::varArray; }
  bool IsNumeric() const noexcept;
  bool IsText() const noexcept {
    return VarType() == TVarType::varString || VarType() == TVarType::varUString;
  }

  int64_t AsInt64() const;
  // The kind a value mostly holds is read in place; the others convert.
  int32_t AsInteger() const {
    if (const auto* v = std::get_if<int32_t>(&FValue)) return *v;
    return ConvertToInteger();
  }
  double AsFloat() const {
    if (const auto* v = std::get_if<double>(&FValue)) return *v;
    if (const auto* v = std::get_if<rtl::TCurrency>(&FValue)) return rtl::CurrToDouble(*v);
    return ConvertToFloat();
  }
  rtl::TCurrency AsCurrency() const;
  bool AsBoolean() const;
  rtl::TDateTime AsDateTime() const {
    if (const auto* v = std::get_if<TDate>(&FValue)) return v->Value;
    return ConvertToDateTime();
  }
  std::string AsString() const;  // UTF-8
  // The text itself, without a copy, when the value is UTF-8 or CP932 text
  // (TextIsAnsi tells which); null otherwise.
  const std::string* Text() const noexcept {
    if (const auto* text = std::get_if<std::string>(&FValue)) return text;
    if (const auto* ansi = std::get_if<TAnsi>(&FValue)) return &ansi->Value;
    return nullptr;
  }
  bool TextIsAnsi() const noexcept { return VarType() == TVarType::varString; }
  std::string AsAnsi() const;  // CP932
  TBytes AsBytes() const;
  const TArray& Items() const;  // raises unless an array

  // Same kind and value; arrays element by element.
  bool operator==(const Variant& other) const = default;
  // The name of the kind, as conversion errors show it.
  static const char* TypeName(TVarType type) noexcept;

private:
  explicit Variant(TNull v) : FValue(v) {}
  explicit Variant(TDate v) : FValue(v) {}
  explicit Variant(TAnsi v) : FValue(std::move(v)) {}
  [[noreturn]] void ConvertError(TVarType to) const;
  int32_t ConvertToInteger() const;
  double ConvertToFloat() const;
  rtl::TDateTime ConvertToDateTime() const;

  // Index order is TVarType's.
  std::variant<TEmpty, TNull, int16_t, int32_t, float, double, rtl::TCurrency, TDate, bool, int8_t,
               uint8_t, uint16_t, uint32_t, int64_t, TAnsi, std::string, TBytes, TArray>
      FValue;
};

// VarArrayOf: the variant array of the values, in order.
inline Variant VarArrayOf(Variant::TArray items) { return Variant::Array(std::move(items)); }

}  // namespace fw
