#pragma once
// TReportValue: one field value as a report shows it. Rows reach the report
// engine through TReportRowSource, which hands out these values: null, a
// whole number, an amount (TCurrency, never a double), a floating-point
// number, UTF-8 text, or a date and time.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {

// A date-time kept apart from plain doubles, so that a value knows which of
// the two it is.
struct TReportDateTime {
  rtl::TDateTime Value = 0;
  friend bool operator==(const TReportDateTime&, const TReportDateTime&) = default;
};

class TReportValue {
public:
  enum class TKind { Null, Integer, Currency, Float, Text, DateTime };

  TReportValue() = default;
  TReportValue(int v) : FData(static_cast<int64_t>(v)) {}
  TReportValue(int64_t v) : FData(v) {}
  TReportValue(rtl::TCurrency v) : FData(v) {}
  TReportValue(double v) : FData(v) {}
  TReportValue(std::string utf8) : FData(std::move(utf8)) {}
  TReportValue(const char* utf8) : FData(std::string(utf8)) {}
  TReportValue(TReportDateTime v) : FData(v) {}
  TReportValue(bool) = delete;

  TKind Kind() const noexcept { return static_cast<TKind>(FData.index()); }
  bool IsNull() const noexcept { return Kind() == TKind::Null; }
  // Integer, currency or float.
  bool IsNumber() const noexcept {
    return Kind() == TKind::Integer || Kind() == TKind::Currency || Kind() == TKind::Float;
  }
  // A number equal to zero (never true for null or text).
  bool IsZero() const noexcept;

  int64_t AsInteger() const { return std::get<int64_t>(FData); }
  rtl::TCurrency AsCurrency() const { return std::get<rtl::TCurrency>(FData); }
  double AsFloat() const { return std::get<double>(FData); }
  const std::string& AsText() const { return std::get<std::string>(FData); }
  rtl::TDateTime AsDateTime() const { return std::get<TReportDateTime>(FData).Value; }

  // The nearest double of a number; 0 for anything else.
  double ToDouble() const noexcept;

  // Same kind and same value.
  friend bool operator==(const TReportValue&, const TReportValue&) = default;

  // Order used for sorting keys: null first, numbers by value across their
  // kinds, then dates, then texts by bytes.
  static int Compare(const TReportValue& a, const TReportValue& b) noexcept;

private:
  std::variant<std::monostate, int64_t, rtl::TCurrency, double, std::string, TReportDateTime> FData;
};

}  // namespace fw
