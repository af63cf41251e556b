/*
 * Numeric reading and sort order of report values, both driven by the kind a value holds. Compare
 * ranks the two values first and looks at their contents only when the ranks match, so the typed
 * getters, which throw on a wrong kind, are reached just for kinds they fit.
 */
#include "platform/report/report_value.h"

namespace fw {

bool TReportValue::IsZero() const noexcept {
  switch (Kind()) {
    case TKind::Integer:
      return AsInteger() == 0;
    case TKind::Currency:
      return AsCurrency().Raw() == 0;
    case TKind::Float:
      return AsFloat() == 0.0;
    default:
      return false;
  }
}

double TReportValue::ToDouble() const noexcept {
  switch (Kind()) {
    case TKind::Integer:
      return static_cast<double>(AsInteger());
    case TKind::Currency:
      return rtl::CurrToDouble(AsCurrency());
    case TKind::Float:
      return AsFloat();
    default:
      return 0.0;
  }
}

namespace {

// Rank of a kind in the sort order of keys.
int Rank(const TReportValue& v) noexcept {
  if (v.IsNull()) return 0;
  if (v.IsNumber()) return 1;
  if (v.Kind() == TReportValue::TKind::DateTime) return 2;
  return 3;
}

template <typename T>
int Sign(T a, T b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int TReportValue::Compare(const TReportValue& a, const TReportValue& b) noexcept {
  const int ra = Rank(a);
  const int rb = Rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 1:
      // Exact where both sides are exact of one kind; doubles otherwise.
      if (a.Kind() == TKind::Integer && b.Kind() == TKind::Integer)
        return Sign(a.AsInteger(), b.AsInteger());
      if (a.Kind() == TKind::Currency && b.Kind() == TKind::Currency)
        return Sign(a.AsCurrency().Raw(), b.AsCurrency().Raw());
      // Mixed kinds meet as doubles: integer 2 against float 2.5 gives -1. A tie here is weaker
      // than operator==, because integer 1 and float 1.0 compare as 0 yet differ in kind.
      return Sign(a.ToDouble(), b.ToDouble());
    case 2:
      return Sign(a.AsDateTime(), b.AsDateTime());
    case 3:
      return a.AsText().compare(b.AsText()) < 0 ? -1 : (a.AsText() == b.AsText() ? 0 : 1);
    default:
      return 0;
  }
}

}  // namespace fw
