#include "engine/expr/eval/exp_operators.h"

#include <cmath>
#include <cstring>

#include "engine/expr/values/exp_values.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

using TExtended = long double;  // 64-bit mantissa (exp_values.cpp)

constexpr bool IsNumericType(uint8_t t) noexcept {
  return IsExpIntegerType(t) || t == DATATYPE_FLOAT || t == DATATYPE_BCD;
}
constexpr bool IsBytesType(uint8_t t) noexcept {
  return t == DATATYPE_BYTES || t == DATATYPE_VARBYTES;
}

template <class T>
int SignOf(T a, T b) noexcept {
  return (a > b) - (a < b);
}

// How two operands compare. Ordered: `Sign` orders them. EqualityOnly: only
// = and <> are defined (booleans, bytes); `Sign` is 0 when equal. Unordered:
// the pair has no comparison, so = is FALSE, <> TRUE and every ordering
// comparison FALSE (a defined result, never the previous record's).
struct TOrder {
  enum TKind { Ordered, EqualityOnly, Unordered } Kind = Unordered;
  int Sign = 0;
};

// A numeric operand in extended precision; a BCD as its currency units
// (number x 10000) when `currencyUnits`, every other number then scaled to
// match.
TExtended NumberOf(const TExpToken& t, bool currencyUnits) noexcept {
  switch (t.DataType()) {
    case DATATYPE_BCD: {
      rtl::TCurrency c;
      ReadCurrency(t, c);
      const TExtended units = static_cast<TExtended>(c.Raw());
      return currencyUnits ? units : units / rtl::TCurrency::Scale;
    }
    case DATATYPE_FLOAT: {
      const TExtended f = ReadDouble(t);
      return currencyUnits ? f * rtl::TCurrency::Scale : f;
    }
    default: {
      const TExtended n = static_cast<TExtended>(ReadIntegerValue(t));
      return currencyUnits ? n * rtl::TCurrency::Scale : n;
    }
  }
}

// The milliseconds of a date's midnight, or a timestamp's milliseconds.
TExtended MSecsOf(const TExpToken& t) noexcept {
  if (t.DataType() == DATATYPE_DATE)
    return static_cast<TExtended>(ReadInt32(t)) * EXP_MSECS_PER_DAY;
  return ReadDouble(t);
}

TOrder CompareValues(TExpOperator op, const TExpToken& l, const TExpToken& r, int32_t localeID) {
  const uint8_t lt = l.DataType();
  const uint8_t rt = r.DataType();
  if (IsExpTextType(lt)) {
    if (IsExpTextType(rt) || (rt == DATATYPE_UNKNOWN && (op == eoGE || op == eoLE)))
      return {TOrder::Ordered, CompareLocaleStr(localeID, TokenText(l), TokenText(r), 0, false)};
    return {};
  }
  if (lt == DATATYPE_UNKNOWN || rt == DATATYPE_UNKNOWN) return {};
  if (IsExpIntegerType(lt) && IsExpIntegerType(rt))
    return {TOrder::Ordered, SignOf(ReadIntegerValue(l), ReadIntegerValue(r))};
  if (IsNumericType(lt) && IsNumericType(rt)) {
    const bool currency = lt == DATATYPE_BCD || rt == DATATYPE_BCD;
    return {TOrder::Ordered, SignOf(NumberOf(l, currency), NumberOf(r, currency))};
  }
  const bool lBool = lt == DATATYPE_BOOLEAN, rBool = rt == DATATYPE_BOOLEAN;
  if ((lBool && (rBool || IsExpIntegerType(rt))) || (rBool && IsExpIntegerType(lt))) {
    const bool lv = lBool ? ReadBoolean(l) : ReadIntegerValue(l) != 0;
    const bool rv = rBool ? ReadBoolean(r) : ReadIntegerValue(r) != 0;
    return {TOrder::EqualityOnly, lv == rv ? 0 : 1};
  }
  if (lt == DATATYPE_DATE && rt == DATATYPE_DATE)
    return {TOrder::Ordered, SignOf(ReadInt32(l), ReadInt32(r))};
  if ((lt == DATATYPE_DATE || lt == DATATYPE_TIMESTAMP) &&
      (rt == DATATYPE_DATE || rt == DATATYPE_TIMESTAMP))
    return {TOrder::Ordered, SignOf(MSecsOf(l), MSecsOf(r))};
  if (lt == DATATYPE_TIME && rt == DATATYPE_TIME)
    return {TOrder::Ordered, SignOf(ReadInt32(l), ReadInt32(r))};
  if (IsBytesType(lt) && IsBytesType(rt)) {
    // Over the left operand's size; a right buffer shorter than that cannot
    // hold an equal value.
    const int32_t n = std::min(l.DataSize(), l.ValueBufferSize());
    if (n > 0 && r.ValueBufferSize() < n) return {TOrder::EqualityOnly, 1};
    return {TOrder::EqualityOnly,
            CompareKeyBytes(l.Value(), r.Value(), static_cast<size_t>(std::max(n, 0)), false)};
  }
  return {};
}

bool ComparisonHolds(TExpOperator op, TOrder order) noexcept {
  if (order.Kind == TOrder::Unordered) return op == eoNE;
  if (order.Kind == TOrder::EqualityOnly && op != eoEQ && op != eoNE) return false;
  return SignHolds(op, order.Sign);
}

// The result of a comparison decided by NULL flags alone.
bool NullComparison(TExpOperator op, bool bothNull) noexcept {
  switch (op) {
    case eoEQ:
    case eoGE:
    case eoLE:
      return bothNull;
    case eoNE:
      return !bothNull;
    default:
      return false;
  }
}

void EvaluateComparison(TExpOperator op, const TExpToken& l, const TExpToken& r, TExpToken& result,
                        int32_t localeID) {
  // The common case of filters: two values of one 32-bit type (integers,
  // day numbers, times of day), neither NULL.
  const uint8_t type = l.DataType();
  if (type == r.DataType() &&
      (type == DATATYPE_INTEGER || type == DATATYPE_DATE || type == DATATYPE_TIME) && !l.IsNull() &&
      !r.IsNull()) {
    WriteBoolean(result,
                 ComparisonHolds(op, {TOrder::Ordered, SignOf(ReadInt32(l), ReadInt32(r))}));
    return;
  }
  // A float with a float or an integer, neither NULL: in doubles when both
  // convert exactly, which orders them as extended precision does.
  double a = 0, b = 0;
  if ((type == DATATYPE_FLOAT || r.DataType() == DATATYPE_FLOAT) && !l.IsNull() && !r.IsNull() &&
      ExactDouble(l, a) && ExactDouble(r, b)) {
    WriteBoolean(result, NumberComparisonHolds(op, a, b));
    return;
  }
  const bool lText = IsExpTextType(l.DataType());
  const bool rText = IsExpTextType(r.DataType());
  // Texts ordered with > < (both texts) or >= <= (left text, right text or
  // untyped) compare their buffers whatever the NULL flags say: a cleared
  // NULL text is the empty text.
  const bool textsDecide =
      ((op == eoGT || op == eoLT) && lText && rText) ||
      ((op == eoGE || op == eoLE) && lText && (rText || r.DataType() == DATATYPE_UNKNOWN));
  if (!textsDecide && (l.IsNull() || r.IsNull())) {
    WriteBoolean(result, NullComparison(op, l.IsNull() && r.IsNull()));
    return;
  }
  WriteBoolean(result, ComparisonHolds(op, CompareValues(op, l, r, localeID)));
}

void EvaluateMod(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  if (!IsExpIntegerType(l.DataType()) || !IsExpIntegerType(r.DataType())) return;
  const int64_t a = ReadIntegerValue(l);
  const int64_t b = ReadIntegerValue(r);
  if (b == 0) {
    result.SetIsNull(true);
    return;
  }
  // The remainder of division truncated toward zero; -1 divides everything
  // (and INT_MIN % -1 would overflow).
  if (l.DataType() == DATATYPE_LARGEINT || r.DataType() == DATATYPE_LARGEINT) {
    StoreInt64(result, b == -1 ? 0 : a % b);
  } else {
    const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
    StoreInt32(result, DATATYPE_INTEGER, b32 == -1 ? 0 : a32 % b32);
  }
}

// Wrapping integer arithmetic in N-bit two's complement.
template <class TUnsigned>
TUnsigned WrapArithmetic(TExpOperator op, TUnsigned a, TUnsigned b) noexcept {
  switch (op) {
    case eoADD:
      return static_cast<TUnsigned>(a + b);
    case eoSUB:
      return static_cast<TUnsigned>(a - b);
    default:
      return static_cast<TUnsigned>(a * b);
  }
}

// A float quotient; false (result NULL, buffer untouched) for a zero or
// not-a-number divisor.
bool StoreQuotient(TExtended a, TExtended b, TExpToken& result) {
  if (b == 0 || std::isnan(b)) {
    result.SetIsNull(true);
    return false;
  }
  StoreFloat(result, DATATYPE_FLOAT, a / b);
  return true;
}

void IntegerArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const int64_t a = ReadIntegerValue(l);
  const int64_t b = ReadIntegerValue(r);
  if (op == eoDIV) {
    StoreQuotient(static_cast<TExtended>(a), static_cast<TExtended>(b), result);
  } else if (l.DataType() == DATATYPE_LARGEINT || r.DataType() == DATATYPE_LARGEINT) {
    StoreInt64(result, static_cast<int64_t>(WrapArithmetic<uint64_t>(op, static_cast<uint64_t>(a),
                                                                     static_cast<uint64_t>(b))));
  } else {
    StoreInt32(result, DATATYPE_INTEGER,
               static_cast<int32_t>(WrapArithmetic<uint32_t>(op, static_cast<uint32_t>(a),
                                                             static_cast<uint32_t>(b))));
  }
}

void FloatArithmetic(TExpOperator op, TExtended a, TExtended b, TExpToken& result) {
  switch (op) {
    case eoADD:
      StoreFloat(result, DATATYPE_FLOAT, a + b);
      break;
    case eoSUB:
      StoreFloat(result, DATATYPE_FLOAT, a - b);
      break;
    case eoMUL:
      StoreFloat(result, DATATYPE_FLOAT, a * b);
      break;
    default:
      StoreQuotient(a, b, result);
      break;
  }
}

// BCD with a number that is not a float: currency units in extended
// precision, rounded to the nearest unit (ties to even).
void CurrencyArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                        TExpToken& result) {
  constexpr TExtended SCALE = rtl::TCurrency::Scale;
  const bool lBcd = l.DataType() == DATATYPE_BCD, rBcd = r.DataType() == DATATYPE_BCD;
  const uint8_t decimals = lBcd ? l.DataDecimals() : r.DataDecimals();
  const TExtended a = NumberOf(l, lBcd);  // currency units, or the plain integer
  const TExtended b = NumberOf(r, rBcd);
  TExtended units;
  switch (op) {
    case eoADD:
      units = (lBcd ? a : a * SCALE) + (rBcd ? b : b * SCALE);
      break;
    case eoSUB:
      units = (lBcd ? a : a * SCALE) - (rBcd ? b : b * SCALE);
      break;
    case eoMUL:
      units = (lBcd && rBcd) ? a * b / SCALE : a * b;
      break;
    default:
      if (b == 0) {
        result.SetIsNull(true);
        return;
      }
      if (lBcd && rBcd)
        units = a / b * SCALE;
      else if (lBcd)
        units = a / b;
      else
        units = a / b * SCALE * SCALE;
      break;
  }
  StoreCurrencyUnits(result, units, decimals);
}

// BCD with float: a float result from the currency units.
void CurrencyFloatArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                             TExpToken& result) {
  constexpr TExtended SCALE = rtl::TCurrency::Scale;
  const bool lBcd = l.DataType() == DATATYPE_BCD;
  const TExtended c = NumberOf(lBcd ? l : r, true);
  const TExtended f = ReadDouble(lBcd ? r : l);
  switch (op) {
    case eoADD:
      StoreFloat(result, DATATYPE_FLOAT, (c + f * SCALE) / SCALE);
      break;
    case eoSUB:
      StoreFloat(result, DATATYPE_FLOAT, (lBcd ? c - f * SCALE : f * SCALE - c) / SCALE);
      break;
    case eoMUL:
      StoreFloat(result, DATATYPE_FLOAT, c * f / SCALE);
      break;
    default:
      if (lBcd)
        StoreQuotient(c, f * SCALE, result);
      else
        StoreQuotient(f * SCALE, c, result);
      break;
  }
}

// Dates, times and timestamps moved or subtracted; false for pairs that
// compute nothing.
bool DateTimeArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                        TExpToken& result) {
  const uint8_t lt = l.DataType(), rt = r.DataType();
  const bool lInt = IsExpIntegerType(lt), rInt = IsExpIntegerType(rt);
  if (op != eoADD && op != eoSUB) return false;
  auto low32 = [](const TExpToken& t) { return static_cast<uint32_t>(ReadIntegerValue(t)); };
  auto moved = [op](uint32_t base, uint32_t by) {
    return static_cast<int32_t>(op == eoADD ? base + by : base - by);
  };
  if ((lt == DATATYPE_DATE || lt == DATATYPE_TIME) && rInt) {
    StoreInt32(result, lt, moved(static_cast<uint32_t>(ReadInt32(l)), low32(r)));
  } else if (op == eoADD && lInt && rt == DATATYPE_DATE) {
    StoreInt32(result, DATATYPE_DATE, moved(static_cast<uint32_t>(ReadInt32(r)), low32(l)));
  } else if (op == eoSUB && ((lt == DATATYPE_DATE && rt == DATATYPE_DATE) ||
                             (lt == DATATYPE_TIME && rt == DATATYPE_TIME))) {
    StoreInt32(result, DATATYPE_INTEGER,
               moved(static_cast<uint32_t>(ReadInt32(l)), static_cast<uint32_t>(ReadInt32(r))));
  } else if (lt == DATATYPE_TIMESTAMP && rInt) {
    const TExtended n = static_cast<TExtended>(ReadIntegerValue(r));
    StoreFloat(result, DATATYPE_TIMESTAMP, op == eoADD ? ReadDouble(l) + n : ReadDouble(l) - n);
  } else if (op == eoADD && lInt && rt == DATATYPE_TIMESTAMP) {
    StoreFloat(result, DATATYPE_TIMESTAMP,
               static_cast<TExtended>(ReadIntegerValue(l)) + ReadDouble(r));
  } else if (op == eoSUB && lt == DATATYPE_TIMESTAMP &&
             (rt == DATATYPE_DATE || rt == DATATYPE_TIMESTAMP)) {
    StoreFloat(result, DATATYPE_FLOAT, ReadDouble(l) - MSecsOf(r));
  } else if (op == eoSUB && lt == DATATYPE_TIMESTAMP && rt == DATATYPE_TIME) {
    StoreFloat(result, DATATYPE_TIMESTAMP, ReadDouble(l) - ReadInt32(r));
  } else {
    return false;
  }
  return true;
}

void EvaluateArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                        TExpToken& result) {
  const uint8_t lt = l.DataType(), rt = r.DataType();
  if (op == eoADD && (IsExpTextType(lt) || IsExpTextType(rt))) {
    // Concatenation: no NULL check, the buffers' texts take part.
    if (IsExpTextType(lt) && IsExpTextType(rt)) ConcatenateTexts(l, r, result);
    return;
  }
  if (l.IsNull() || r.IsNull()) {
    SetNullValue(result);
    return;
  }
  if (op == eoMOD) {
    EvaluateMod(l, r, result);
    return;
  }
  if (IsExpIntegerType(lt) && IsExpIntegerType(rt)) {
    IntegerArithmetic(op, l, r, result);
  } else if (IsNumericType(lt) && IsNumericType(rt)) {
    const bool lBcd = lt == DATATYPE_BCD, rBcd = rt == DATATYPE_BCD;
    const bool anyFloat = lt == DATATYPE_FLOAT || rt == DATATYPE_FLOAT;
    if (!lBcd && !rBcd)
      FloatArithmetic(op, NumberOf(l, false), NumberOf(r, false), result);
    else if (anyFloat && !(lBcd && rBcd))
      CurrencyFloatArithmetic(op, l, r, result);
    else
      CurrencyArithmetic(op, l, r, result);
  } else {
    DateTimeArithmetic(op, l, r, result);
  }
}

// Size of the character of `text` at `i`; 0 at the end.
size_t CharAt(std::string_view text, size_t i) noexcept {
  return i < text.size() ? rtl::CharSizeAt(text, i) : 0;
}

bool SameCharacter(int32_t localeID, std::string_view value, size_t v, std::string_view pattern,
                   size_t p) {
  const size_t vs = CharAt(value, v), ps = CharAt(pattern, p);
  if (vs == 0 || vs != ps) return false;
  if (vs == 2) return value[v] == pattern[p] && value[v + 1] == pattern[p + 1];
  if (localeID == 0) return value[v] == pattern[p];  // locale 0 orders by code
  return CompareLocaleChars(localeID, static_cast<uint8_t>(value[v]),
                            static_cast<uint8_t>(pattern[p])) == 0;
}

}  // namespace

void EvaluateUnaryOperator(TExpOperator op, const TExpToken& operand, TExpToken& result) {
  if (op == eoNOT) {
    WriteBoolean(result, !ReadBoolean(operand));
    return;
  }
  if (op != eoMINUS && op != eoPLUS) return;
  if (operand.IsNull()) {
    SetNullValue(result);
    return;
  }
  const uint8_t type = operand.DataType();
  if (op == eoPLUS) {
    if (&operand != &result) CopyExpValue(result, operand);
    return;
  }
  switch (type) {
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      StoreInt32(result, type,
                 static_cast<int32_t>(0u - static_cast<uint32_t>(ReadInt32(operand))));
      break;
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD: {
      uint8_t bytes[2];
      EncodeFixed16(bytes, static_cast<uint16_t>(0u - ReadWord(operand)));
      StoreTypedValue(result, type, bytes);
      break;
    }
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
      StoreFloat(result, type, -static_cast<TExtended>(ReadDouble(operand)));
      break;
    case DATATYPE_LARGEINT:
      StoreInt64(result, static_cast<int64_t>(0u - static_cast<uint64_t>(ReadInt64(operand))));
      break;
    case DATATYPE_BCD: {
      rtl::TCurrency c;
      ReadCurrency(operand, c);
      StoreCurrency(result, -c, operand.DataDecimals());
      break;
    }
    default:
      break;
  }
}

void EvaluateBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, int32_t localeID) {
  switch (op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      EvaluateComparison(op, left, right, result, localeID);
      break;
    case eoAND:
      WriteBoolean(result, ReadBoolean(left) && ReadBoolean(right));
      break;
    case eoOR:
      WriteBoolean(result, ReadBoolean(left) || ReadBoolean(right));
      break;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      EvaluateArithmetic(op, left, right, result);
      break;
    default:
      break;
  }
}

void EvaluateStringComparison(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                              const TExpToken& left, const TExpToken& right, TExpToken& result,
                              int32_t localeID) {
  WriteBoolean(result,
               StringComparisonHolds(op, partialLength, caseInsensitive, TokenText(left),
                                     left.IsNull(), TokenText(right), right.IsNull(), localeID));
}

bool StringComparisonHolds(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                           std::string_view left, bool leftNull, std::string_view right,
                           bool rightNull, int32_t localeID) {
  if (leftNull || rightNull) return NullComparison(op, leftNull && rightNull);
  const int sign = CompareLocaleStr(
      localeID, left, right, static_cast<size_t>(std::max(partialLength, 0)), caseInsensitive);
  return op == eoNE ? sign != 0 : sign == 0;
}

// Locale 0 orders texts by their bytes (CompareLocaleStr): two texts over
// the compared stretch (the first partialLength bytes, else the whole
// texts) are equal when their bytes are and their zero-ended lengths agree
// within it. The right-hand text holds no zero byte (TokenText ends at the
// first), so the left's bytes equal to it are no terminator either: with a
// right text of at least partialLength bytes the left's first
// partialLength bytes decide; else the left must hold the right text and
// end there. Ignoring case folds only ASCII letters that start a character,
// each text keeping its own lead and trail bytes; while the bytes are
// equal both texts are at the same place of a character, so at the first
// byte that differs the fold can make them equal only when both are letters
// that start a character. A right text with no letter starting a character
// within the compared bytes therefore compares alike both ways. Other
// locales collate by their own tables: no byte test.
bool TextComparisonOnBytes(int32_t partialLength, bool caseInsensitive, std::string_view right,
                           int32_t localeID, TTextBytesTest& test) noexcept {
  if (localeID != 0) return false;
  const size_t limit = static_cast<size_t>(std::max(partialLength, 0));
  const bool prefix = limit > 0 && right.size() >= limit;
  const std::string_view compared = prefix ? right.substr(0, limit) : right;
  if (caseInsensitive) {
    bool trail = false;
    for (const char c : compared) {
      const auto b = static_cast<uint8_t>(c);
      if (!trail && rtl::AsciiUpper(b) != rtl::AsciiLower(b)) return false;
      trail = !trail && rtl::IsLeadByte(b);
    }
  }
  test.Right = compared;
  test.WholeText = !prefix;
  return true;
}

void ConcatenateTexts(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view l = TokenText(left);
  const std::string_view r = TokenText(right);
  const int32_t length = static_cast<int32_t>(l.size() + r.size());
  // Copy the right text aside when it lives in the result's own buffer.
  const std::string rightCopy = (&right == &result) ? std::string(r) : std::string();
  const std::string_view rightText = (&right == &result) ? std::string_view(rightCopy) : r;
  uint8_t* dest = ValueRoom(result, length + 1);
  if (&left != &result && !l.empty()) std::memmove(dest, l.data(), l.size());
  if (!rightText.empty()) std::memmove(dest + l.size(), rightText.data(), rightText.size());
  dest[length] = 0;
  result.SetIsNull(false);
}

bool MatchLikePattern(int32_t localeID, std::string_view value, std::string_view pattern,
                      std::string_view escape) {
  size_t v = 0, p = 0, savedV = 0, savedP = 0;
  bool percent = false;
  auto isEscape = [&](size_t i) {
    const size_t n = CharAt(pattern, i);
    return !escape.empty() && n == escape.size() && pattern.compare(i, n, escape) == 0;
  };
  // Until the rest of the pattern is a single '%', which matches any rest.
  while (!(pattern.size() - p == 1 && pattern[p] == '%')) {
    bool matched = false;
    if (v >= value.size()) {
      if (p >= pattern.size()) return true;
    } else {
      bool ordinary = false;
      if (isEscape(p)) {
        p += CharAt(pattern, p);
        ordinary = true;
      }
      const char pc = p < pattern.size() ? pattern[p] : '\0';
      if (!ordinary && pc == '%') {
        savedV = v;
        savedP = p;
        ++p;
        percent = true;
        // Bytewise, the '%' can only end where the value holds the next
        // ordinary single-byte pattern character: skip the characters
        // before it at once rather than one mismatch at a time.
        if (localeID == 0 && p < pattern.size() && static_cast<uint8_t>(pattern[p]) < 0x80 &&
            pattern[p] != '%' && pattern[p] != '_' && !isEscape(p)) {
          while (v < value.size() && value[v] != pattern[p]) v += CharAt(value, v);
          savedV = v;
        }
        continue;
      }
      matched = (!ordinary && pc == '_' && p < pattern.size()) ||
                SameCharacter(localeID, value, v, pattern, p);
    }
    if (matched) {
      v += CharAt(value, v);
      p += CharAt(pattern, p);
      continue;
    }
    // A '%' at the end of the value has nothing left to take: without this
    // the matcher would meet the same '%' at the same place for ever.
    if (!percent || savedV >= value.size()) return false;
    p = savedP;
    v = savedV + CharAt(value, savedV);
    percent = false;
  }
  return true;
}

bool ExactDouble(const TExpToken& t, double& value) noexcept {
  constexpr int64_t EXACT = int64_t{1} << 53;
  if (t.DataType() == DATATYPE_FLOAT) {
    value = ReadDouble(t);
    return true;
  }
  if (!IsExpIntegerType(t.DataType())) return false;
  const int64_t n = ReadIntegerValue(t);
  if (n < -EXACT || n > EXACT) return false;
  value = static_cast<double>(n);
  return true;
}

bool TokensMatchLike(int32_t localeID, const TExpToken& value, const TExpToken& pattern,
                     const TExpToken* escape) {
  return TextMatchesLike(localeID, TokenText(value), value.IsNull(), pattern, escape);
}

bool TextMatchesLike(int32_t localeID, std::string_view value, bool valueNull,
                     const TExpToken& pattern, const TExpToken* escape) {
  if (valueNull || pattern.IsNull()) return false;
  // The escape is a literal: read, not evaluated; its first character.
  std::string_view escapeChar;
  if (escape != nullptr) {
    escapeChar = TokenText(*escape);
    if (!escapeChar.empty()) escapeChar = escapeChar.substr(0, rtl::CharSizeAt(escapeChar, 0));
  }
  return MatchLikePattern(localeID, value, TokenText(pattern), escapeChar);
}

}  // namespace korval
