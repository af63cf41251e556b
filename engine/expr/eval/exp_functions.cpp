/*
 * Computes the function nodes of an expression tree. EvaluateFunction finds a routine in a table
 * indexed by operator, and the routine calls back into the evaluator for its own arguments, so it
 * decides which of them run and in what order before it writes the node. The text, millisecond and
 * rounding routines further down work on plain values and know nothing of tokens. State that
 * outlives a call is limited to the routine table, built once, and one random generator per
 * thread.
 */
#include "engine/expr/eval/exp_functions.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/expr/eval/exp_custom_function.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_function_table.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/iso_calendar.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

using TExtended = long double;  // 64-bit mantissa (exp_values.cpp)

constexpr int64_t MSECS_PER_YEAR = 31536000000;  // 365 days
constexpr int64_t MSECS_PER_HOUR = 3600000;
constexpr int64_t MSECS_PER_MINUTE = 60000;
constexpr int64_t MSECS_PER_SECOND = 1000;
constexpr TExtended PI_EXTENDED = 3.14159265358979323846264338327950288L;

// The argument at `index`, evaluated; null for a missing slot.
TExpToken* Evaluated(TExpToken& node, int32_t index, TExpEvaluator& evaluator) {
  TExpToken* arg = node.GetArgumentExpToken(index);
  if (arg != nullptr) evaluator.Evaluate(*arg);
  return arg;
}

// A missing argument counts as 0. The null flag is not looked at, so a routine that must answer
// NULL for a NULL argument tests the flag itself.
int32_t IntegerArgument(const TExpToken* arg) noexcept {
  return arg != nullptr ? ValueAsInteger(arg->DataType(), arg->Value()) : 0;
}
TExtended FloatArgument(const TExpToken& arg) noexcept {
  return ValueAsFloat(arg.DataType(), arg.Value());
}
// A missing argument acts as an empty text, so the text routines need no null checks of their own.
std::string_view TextOf(const TExpToken* arg) noexcept {
  return arg != nullptr ? TokenText(*arg) : std::string_view();
}

// A text result: NULL when empty.
void StoreTextResult(TExpToken& node, std::string_view text) {
  WriteText(node, text);
  // Set after the write, so the write cannot undo it.
  if (text.empty()) node.SetIsNull(true);
}

// The first character of `text` at the first occurrence of `sub` at or after
// `from` that starts on a character; npos when there is none.
size_t FindOnCharacter(std::string_view sub, std::string_view text, size_t from) noexcept {
  if (sub.empty()) return std::string_view::npos;
  // Adding to `i` instead of subtracting from the text size avoids unsigned wrap-around when `sub`
  // is longer than the text. Stepping by whole characters keeps a trail byte that happens to equal
  // the first byte of `sub` from starting a match.
  for (size_t i = from; i + sub.size() <= text.size(); i = rtl::NextCharIndex(text, i)) {
    if (text.compare(i, sub.size(), sub) == 0) return i;
  }
  return std::string_view::npos;
}

// --- text functions ----------------------------------------------------------

void EvaluateCaseMapping(TExpToken& node, TExpEvaluator& evaluator) {
  TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr) return;
  const std::string_view text = TokenText(*arg);
  WriteText(node, text);
  // The text is copied first and then mapped in place in the node's own buffer, so the argument
  // keeps its case.
  char* chars = reinterpret_cast<char*>(node.Value());
  if (node.TokenOperator() == eoUPPER)
    LocaleUpperCase(evaluator.LocaleID(), chars, text.size());
  else
    LocaleLowerCase(evaluator.LocaleID(), chars, text.size());
  // The flag comes from the argument and not from the length, so an empty text that is not NULL
  // stays that way, unlike in the routines that use StoreTextResult.
  node.SetIsNull(arg->IsNull());
}

void EvaluateSubstring(TExpToken& node, TExpEvaluator& evaluator) {
  const std::string_view text = TextOf(Evaluated(node, 0, evaluator));
  // Positions are bytes counted from 1, and a start below 1 is taken as 1. The 64-bit type keeps
  // the subtraction below from overflowing for extreme arguments.
  const int64_t start = std::max<int64_t>(IntegerArgument(Evaluated(node, 1, evaluator)), 1);
  // The bytes from `start` to the end: for 'abcdef' and start 3 that is 6 - 3 + 1 = 4. Start 9
  // gives -2, which becomes 0 below. A third argument can shorten this but not extend it.
  int64_t n = static_cast<int64_t>(text.size()) - start + 1;
  if (node.GetArgumentExpToken(2) != nullptr)
    n = std::min<int64_t>(n, IntegerArgument(Evaluated(node, 2, evaluator)));
  n = std::max<int64_t>(n, 0);
  // The zero case is kept away from substr, which throws when its start lies beyond the text, as 8
  // does for a 6-byte text.
  StoreTextResult(node, n == 0
                            ? std::string_view()
                            : text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n)));
}

void EvaluateReplace(TExpToken& node, TExpEvaluator& evaluator) {
  // Last to first.
  const std::string_view text = TextOf(Evaluated(node, 2, evaluator));
  const std::string_view replacement = TextOf(Evaluated(node, 1, evaluator));
  const std::string_view search = TextOf(Evaluated(node, 0, evaluator));
  StoreTextResult(node, StrReplaceAll(search, replacement, text));
}

void EvaluateSearch(TExpToken& node, TExpEvaluator& evaluator) {
  const std::string_view sub = TextOf(Evaluated(node, 0, evaluator));
  const TExpToken* text = Evaluated(node, 1, evaluator);
  int32_t n = 0;
  // A NULL text gives 0 and not NULL, the same answer as for a text without a match.
  if (text != nullptr && !text->IsNull()) {
    n = node.TokenOperator() == eoPOS ? StrPosition(sub, TokenText(*text))
                                      : StrOccurrences(sub, TokenText(*text));
  }
  StoreInt32(node, DATATYPE_INTEGER, n);
}

void EvaluateTrim(TExpToken& node, TExpEvaluator& evaluator) {
  // The character is a literal: read, not evaluated.
  const TExpToken* chArg = node.GetArgumentExpToken(0);
  // Just the first byte of the literal is used. An empty or missing literal gives a zero byte,
  // which does not occur in a text that ends at its first zero, so nothing is trimmed.
  const char ch = chArg != nullptr && !TokenText(*chArg).empty() ? TokenText(*chArg)[0] : '\0';
  const TExpToken* arg = Evaluated(node, 1, evaluator);
  if (arg == nullptr) return;
  std::string_view text = TokenText(*arg);
  switch (node.TokenOperator()) {
    case eoTRIMLEADING:
      text = StrTrimLeadingChar(text, ch);
      break;
    case eoTRIMTRAILING:
      text = StrTrimTrailingChar(text, ch);
      break;
    default:
      text = StrTrimChar(text, ch);
      break;
  }
  StoreTextResult(node, text);
  // A NULL argument gives NULL even if its buffer still holds text.
  if (arg->IsNull()) node.SetIsNull(true);
}

void EvaluateLeftRight(TExpToken& node, TExpEvaluator& evaluator) {
  const std::string_view text = TextOf(Evaluated(node, 0, evaluator));
  // A negative count becomes 0, and the empty part that follows is stored as NULL.
  const int32_t count = std::max(IntegerArgument(Evaluated(node, 1, evaluator)), 0);
  StoreTextResult(
      node, node.TokenOperator() == eoLEFT ? StrLeftPart(text, count) : StrRightPart(text, count));
}

void EvaluateRepeat(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr) return;
  const int64_t count = std::max(IntegerArgument(Evaluated(node, 1, evaluator)), 0);
  // The declared size of the argument, not its text's length, sets the
  // result's size.
  const int64_t unit = std::max<int64_t>(arg->DataSize() - 1, 0);
  // With a declared size of 5, the text 'ab' and count 3, the unit is 4 and the size 13: the
  // copies start at 0, 4 and 8. The product is formed in 64 bits, so the limit below sees the real
  // size before it is narrowed to 32 bits.
  const int64_t size = count * unit + 1;
  if (size > EXP_MAX_REPEAT_SIZE) {
    RaiseError(KORVAL_SQLEXEC, TErrorNames().Text("REPEAT result longer than " +
                                                  std::to_string(EXP_MAX_REPEAT_SIZE) + " bytes"));
  }
  // Cutting the text to one unit keeps a copy from running into the next one or past the buffer.
  const std::string_view text = TokenText(*arg).substr(0, static_cast<size_t>(unit));
  node.SetDataSize(static_cast<int32_t>(size));
  // Taken after the size is set, since a change of size may change the buffer.
  uint8_t* dest = node.Value();
  // Zero-fills the gaps between copies shorter than their unit and supplies the terminator.
  std::memset(dest, 0, static_cast<size_t>(size));
  for (int64_t i = 0; i < count && !text.empty(); ++i)
    std::memcpy(dest + i * unit, text.data(), text.size());
  // The size is at least 1, so this byte exists even for count 0. It is zero when nothing was
  // copied, and the result is then NULL.
  if (dest[0] == 0) node.SetIsNull(true);
}

void EvaluateConcat(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* a = Evaluated(node, 0, evaluator);
  const TExpToken* b = Evaluated(node, 1, evaluator);
  if (a == nullptr || b == nullptr) return;
  // One of the two terminators is dropped: sizes 4 and 3 give 6. The lower bound of 1 leaves room
  // for a terminator when both sizes are 0.
  node.SetDataSize(std::max(a->DataSize() + b->DataSize() - 1, 1));
  node.SetDataDecimals(0);
  ConcatenateTexts(*a, *b, node);
}

// --- date and time -------------------------------------------------------------

int64_t TruncatedMSecs(TExtended value) noexcept {
  // Beyond the 64-bit range (or not a number) no part is meaningful.
  if (!(std::fabs(value) < 9.2e18L)) return 0;
  return static_cast<int64_t>(value);
}

void EvaluateMSecsPart(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr || arg->IsNull()) {
    SetNullValue(node);
    return;
  }
  const int64_t m = TruncatedMSecs(FloatArgument(*arg));
  int64_t part = 0;
  switch (node.TokenOperator()) {
    case eoMSECSYEARS:
      part = MSecsToYearsPart(m);
      break;
    case eoMSECSDAYS:
      part = MSecsToDaysPart(m);
      break;
    case eoMSECSHOURS:
      part = MSecsToHoursPart(m);
      break;
    case eoMSECSMINS:
      part = MSecsToMinutesPart(m);
      break;
    case eoMSECSSECS:
      part = MSecsToSecondsPart(m);
      break;
    default:
      part = MSecsToMSecsPart(m);
      break;
  }
  // The narrowing loses nothing. The largest part is the year count, and the limit in
  // TruncatedMSecs keeps it under 292 million; the other parts are remainders below their next
  // larger unit.
  StoreInt32(node, DATATYPE_INTEGER, static_cast<int32_t>(part));
}

void EvaluateCurrent(TExpToken& node) {
  // The clock is read once per node, so the date and time of one timestamp belong to the same
  // instant. Two nodes in one expression read it separately and can differ.
  const rtl::TTimeStamp now = rtl::DateTimeToTimeStamp(rtl::Now());
  switch (node.TokenOperator()) {
    case eoCURDATE:
      StoreInt32(node, DATATYPE_DATE, now.Date);
      break;
    case eoCURTIME:
      StoreInt32(node, DATATYPE_TIME, now.Time);
      break;
    case eoCURTIMESTAMP:
      StoreFloat(node, DATATYPE_TIMESTAMP, static_cast<TExtended>(rtl::TimeStampToMSecs(now)));
      break;
    default:
      WriteText(node, NewGUIDString());
      break;
  }
}

// --- conditionals ------------------------------------------------------------

// Stores the chosen argument's value, evaluating it first.
void StoreChosen(TExpToken& node, int32_t index, TExpEvaluator& evaluator) {
  TExpToken* chosen = Evaluated(node, index, evaluator);
  // A missing slot gives NULL, so a conditional without its ELSE argument has a defined result.
  if (chosen == nullptr) {
    SetNullValue(node);
    return;
  }
  AssignConvertedValue(node, *chosen);
}

void EvaluateNullIf(TExpToken& node, TExpEvaluator& evaluator) {
  TExpToken* a = Evaluated(node, 0, evaluator);
  TExpToken* b = Evaluated(node, 1, evaluator);
  // The optional third argument is a work token for the comparison, not an operand, so it is not
  // evaluated. Comparing in the node itself would write a boolean where the value of the first
  // argument belongs.
  TExpToken* work = node.GetArgumentExpToken(2);
  if (a == nullptr || b == nullptr) return;
  bool equal;
  if (work != nullptr) {
    // Clears what the comparison for the previous record may have left.
    work->SetIsNull(false);
    EvaluateBinaryOperator(eoEQ, *a, *b, *work, evaluator.LocaleID());
    equal = ReadBoolean(*work);
  } else {
    TExpToken scratch;
    EvaluateBinaryOperator(eoEQ, *a, *b, scratch, evaluator.LocaleID());
    equal = ReadBoolean(scratch);
  }
  if (equal) {
    SetNullValue(node);
  } else {
    CopyExpValue(node, *a);
  }
}

void EvaluateCoalesce(TExpToken& node, TExpEvaluator& evaluator) {
  for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
    TExpToken* arg = Evaluated(node, i, evaluator);
    // The first value that is not NULL ends the loop, so later arguments are not evaluated. If
    // there is none, or the list is empty, the node becomes NULL.
    if (arg != nullptr && !arg->IsNull()) {
      AssignConvertedValue(node, *arg);
      return;
    }
  }
  SetNullValue(node);
}

void EvaluateCase(TExpToken& node, TExpEvaluator& evaluator) {
  // Conditions and results sit in two parallel lists. The list nodes are read here but not
  // evaluated themselves: that would run EvaluateAllArguments and compute the branches that were
  // not chosen as well.
  TExpToken* conditions = node.GetArgumentExpToken(0);
  TExpToken* results = node.GetArgumentExpToken(1);
  if (conditions == nullptr || results == nullptr) return;
  // Condition i belongs to result i, so with two conditions the results are 0 and 1 and the ELSE
  // is 2. The count is therefore the right index when no condition holds.
  int32_t chosen = conditions->ArgumentCount();  // the ELSE behind the conditions
  for (int32_t i = 0; i < conditions->ArgumentCount(); ++i) {
    TExpToken* condition = Evaluated(*conditions, i, evaluator);
    if (condition != nullptr && ReadBoolean(*condition)) {
      chosen = i;
      break;
    }
  }
  // The parser always writes the ELSE (a NULL constant when the text has
  // none); a list without it leaves the node NULL.
  TExpToken* result = Evaluated(*results, chosen, evaluator);
  if (result == nullptr) {
    SetNullValue(node);
    return;
  }
  AssignConvertedValue(node, *result);
}

// --- numbers -------------------------------------------------------------------

void EvaluateAbs(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr || arg->IsNull()) {
    SetNullValue(node);
    return;
  }
  const uint8_t type = arg->DataType();
  uint8_t bytes[8];
  switch (type) {
    case DATATYPE_SMALLINT: {
      const uint16_t v = ReadWord(*arg);
      // Negating as unsigned avoids signed overflow: 0xFFFB (-5) becomes 5. The lowest value has
      // no positive counterpart and comes back unchanged, here 0x8000; the two wider integer types
      // below behave the same way.
      EncodeFixed16(bytes, (v & 0x8000) ? static_cast<uint16_t>(0u - v) : v);
      StoreTypedValue(node, type, bytes);
      break;
    }
    case DATATYPE_INTEGER: {
      const uint32_t v = static_cast<uint32_t>(ReadInt32(*arg));
      StoreInt32(node, type, static_cast<int32_t>((v & 0x80000000u) ? 0u - v : v));
      break;
    }
    case DATATYPE_LARGEINT: {
      const uint64_t v = static_cast<uint64_t>(ReadInt64(*arg));
      StoreInt64(node, static_cast<int64_t>((v >> 63) ? 0u - v : v));
      break;
    }
    case DATATYPE_FLOAT:
      StoreFloat(node, type, std::fabs(static_cast<TExtended>(ReadDouble(*arg))));
      break;
    case DATATYPE_BCD: {
      rtl::TCurrency c;
      ReadCurrency(*arg, c);
      StoreCurrency(node, c.Raw() < 0 ? -c : c, arg->DataDecimals());
      break;
    }
    // An unsigned type has no sign to drop and is copied as it is.
    case DATATYPE_WORD:
      EncodeFixed16(bytes, ReadWord(*arg));
      StoreTypedValue(node, type, bytes);
      break;
    default:
      break;
  }
}

void EvaluateRounding(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  // Evaluated before the NULL test, so the second argument runs even when the number is NULL.
  const TExpToken* places = Evaluated(node, 1, evaluator);
  if (arg == nullptr || arg->IsNull()) {
    SetNullValue(node);
    return;
  }
  // Only the low byte counts: -1 becomes 255 (and then the cap).
  const uint8_t decimals = static_cast<uint8_t>(IntegerArgument(places));
  const bool round = node.TokenOperator() == eoROUND;
  const uint8_t type = arg->DataType();
  // Integers have no decimals to drop, so they pass through whatever the number of places.
  if (IsExpIntegerType(type)) {
    StoreTypedValue(node, type, arg->Value());
  } else if (type == DATATYPE_FLOAT) {
    const TExtended x = ReadDouble(*arg);
    StoreFloat(node, type, round ? RoundFloat(decimals, x) : TruncateFloat(decimals, x));
  } else if (type == DATATYPE_BCD) {
    rtl::TCurrency c;
    ReadCurrency(*arg, c);
    const int64_t units =
        round ? RoundCurrency(decimals, c.Raw()) : TruncateCurrency(decimals, c.Raw());
    // ROUND reports the decimals declared for the node, while TRUNCATE keeps those of the
    // argument.
    StoreCurrency(node, rtl::TCurrency::FromRaw(units),
                  round ? node.DataDecimals() : arg->DataDecimals());
  }
}

// Functions that turn any floating-point failure into NULL.
bool IsGuardedMath(TExpOperator op) noexcept {
  switch (op) {
    case eoACOS:
    case eoASIN:
    case eoCOT:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
      return true;
    default:
      return false;
  }
}

TExtended MathValue(TExpOperator op, TExtended x, TExtended y) {
  switch (op) {
    case eoACOS:
      return std::acos(x);
    case eoASIN:
      return std::asin(x);
    case eoATAN:
      return std::atan(x);
    case eoATAN2:
      return std::atan2(x, y);  // y in argument 0, x in argument 1
    case eoCOS:
      return std::cos(x);
    case eoCOT:
      // A zero tangent makes this infinite, which EvaluateMath turns into NULL because the
      // operator is guarded.
      return 1 / std::tan(x);
    case eoEXP:
      return std::exp(x);
    case eoLOG:
      // The NaN is the agreed sign for "no value": it fails the finite test in EvaluateMath and
      // becomes NULL.
      return x > 0 ? std::log(x) : std::numeric_limits<TExtended>::quiet_NaN();
    case eoLOG10:
      return x > 0 ? std::log10(x) : std::numeric_limits<TExtended>::quiet_NaN();
    case eoSIN:
      return std::sin(x);
    case eoTAN:
      return std::tan(x);
    case eoSQRT:
      return std::sqrt(x);
    case eoPOWER:
      // 0 to a negative power has no value (the platform raised an invalid
      // operation, not an infinity).
      if (x == 0 && y < 0) return std::numeric_limits<TExtended>::quiet_NaN();
      return std::pow(x, y);
    case eoDEGREES:
      return x * 180 / PI_EXTENDED;
    default:  // eoRADIANS
      return x * PI_EXTENDED / 180;
  }
}

void EvaluateMath(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpOperator op = node.TokenOperator();
  const TExpToken* a = Evaluated(node, 0, evaluator);
  const bool twoArguments = op == eoATAN2 || op == eoPOWER;
  // A second argument is evaluated just for the two operators that use it; the others compute with
  // y = 0, which they ignore.
  const TExpToken* b = twoArguments ? Evaluated(node, 1, evaluator) : nullptr;
  if (a == nullptr || a->IsNull() || (twoArguments && (b == nullptr || b->IsNull()))) {
    SetNullValue(node);
    return;
  }
  const TExtended value = MathValue(op, FloatArgument(*a), b != nullptr ? FloatArgument(*b) : 0);
  // Being finite is not enough, because a long double can hold more than a double: where its range
  // is wider, EXP(1000) is finite at about 2e434 but cannot be stored, so it becomes NULL too.
  if (IsGuardedMath(op) &&
      !(std::isfinite(value) &&
        std::fabs(value) <= static_cast<TExtended>(std::numeric_limits<double>::max()))) {
    SetNullValue(node);
    return;
  }
  StoreFloat(node, DATATYPE_FLOAT, value);
}

void EvaluateCeilingFloor(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr || arg->IsNull()) {
    SetNullValue(node);
    return;
  }
  const TExtended x = FloatArgument(*arg);
  const TExtended r = node.TokenOperator() == eoCEILING ? std::ceil(x) : std::floor(x);
  // Tested first, because the range comparisons below are false for NaN and would let it reach the
  // cast.
  if (std::isnan(r)) RaiseFloatError(false);
  // 2^63 is exact in long double: the whole 64-bit range, nothing beyond.
  constexpr TExtended TWO_TO_THE_63 = 9223372036854775808.0L;
  // The bounds differ on purpose: -2^63 is a valid 64-bit integer and passes, while 2^63 is one
  // too many.
  if (r >= TWO_TO_THE_63 || r < -TWO_TO_THE_63) RaiseFloatError(true);
  StoreInt64(node, static_cast<int64_t>(r));
}

void EvaluateSign(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  if (arg == nullptr || arg->IsNull()) {
    SetNullValue(node);
    return;
  }
  const TExtended x = FloatArgument(*arg);
  // Two comparisons as 0 or 1: for -2.5 this is 0 - 1 = -1, for 0 it is 0 - 0 = 0.
  StoreInt32(node, DATATYPE_INTEGER, (x > 0) - (x < 0));
}

void EvaluatePi(TExpToken& node) {
  // The double nearest pi.
  static constexpr uint8_t PI_BYTES[8] = {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
  StoreTypedValue(node, DATATYPE_FLOAT, PI_BYTES);
}

std::mt19937_64& RandomGenerator() {
  // Each thread has its own generator, so no lock is needed. It is seeded once, on the thread's
  // first call, and sequences differ between runs.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

void EvaluateRand(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* range = Evaluated(node, 0, evaluator);
  // Without a range, or with a NULL one, the result is a fraction from 0 up to but not including
  // 1. RAND(6) gives a whole number from 0 to 5, still stored as a float.
  if (range == nullptr || range->IsNull()) {
    StoreFloat(node, DATATYPE_FLOAT,
               std::uniform_real_distribution<double>(0, 1)(RandomGenerator()));
    return;
  }
  const int32_t n = IntegerArgument(range);
  // No whole number lies in [0, n) for n <= 0: 0.
  const int32_t r = n > 0 ? std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()) : 0;
  StoreFloat(node, DATATYPE_FLOAT, r);
}

// --- full-text and auto-increment ----------------------------------------------

void EvaluateTextFunction(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* words = Evaluated(node, 0, evaluator);
  const TExpToken* column = Evaluated(node, 1, evaluator);
  // The source belongs to the column token, so the second argument must be a column that was bound
  // to one. Otherwise a search answers false and a count 0.
  TExpDataSource* source = column != nullptr ? column->DataSource() : nullptr;
  const bool search = node.TokenOperator() == eoTEXTSEARCH;
  if (source == nullptr || words == nullptr) {
    if (search)
      WriteBoolean(node, false);
    else
      StoreInt32(node, DATATYPE_INTEGER, 0);
    return;
  }
  if (search) {
    // TEXTSEARCH takes the value's size less its terminator, TEXTOCCURS
    // the text up to its first zero byte.
    const size_t size =
        static_cast<size_t>(std::clamp(column->DataSize() - 1, 0, column->ValueBufferSize()));
    // A column of size 6 holding 'ab' passes 5 bytes, including what follows the text. The clamp
    // keeps the length inside the token's buffer and turns a size of 0 into an empty value.
    const std::string_view value(reinterpret_cast<const char*>(column->Value()), size);
    WriteBoolean(node, source->TextSearch(column->FieldNumber(), column->FieldName(),
                                          TokenText(*words), value));
  } else {
    StoreInt32(node, DATATYPE_INTEGER,
               static_cast<int32_t>(source->TextOccurs(column->FieldNumber(), column->FieldName(),
                                                       TokenText(*words), TokenText(*column))));
  }
}

// Passes the argument's value for the current row through to the node: SUM(LOGI(4)) evaluates to
// 4. Nothing is accumulated here, and a node without an argument keeps its value.
void EvaluateAggregate(TExpToken& node, TExpEvaluator& evaluator) {
  TExpToken* arg = Evaluated(node, 0, evaluator);
  // The second argument is evaluated so that its token is current, but it does not enter the
  // node's value.
  if (node.TokenOperator() == eoLIST) Evaluated(node, 1, evaluator);
  if (arg != nullptr) CopyExpValue(node, *arg);
}

// Handles the two list nodes of CASE when they are evaluated on their own. EvaluateCase goes
// around it to keep unchosen branches from running.
void EvaluateAllArguments(TExpToken& node, TExpEvaluator& evaluator) {
  for (int32_t i = 0; i < node.ArgumentCount(); ++i) Evaluated(node, i, evaluator);
}

void EvaluateLength(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* arg = Evaluated(node, 0, evaluator);
  const bool known = arg != nullptr && !arg->IsNull();
  // NULL has length 0, not NULL. The count is in bytes, so a double-byte character adds 2.
  StoreInt32(node, DATATYPE_INTEGER, known ? static_cast<int32_t>(TokenText(*arg).size()) : 0);
}

// The node already carries the target type, so storing its single argument performs the
// conversion.
void EvaluateCast(TExpToken& node, TExpEvaluator& evaluator) { StoreChosen(node, 0, evaluator); }

void EvaluateExtractPart(TExpToken& node, TExpEvaluator& evaluator) {
  if (const TExpToken* arg = Evaluated(node, 0, evaluator))
    EvaluateExtract(node.TokenOperator(), *arg, node);
}

void EvaluateIf(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* condition = Evaluated(node, 0, evaluator);
  // Argument 1 is the THEN value and 2 the ELSE value. A missing condition counts as false.
  StoreChosen(node, condition != nullptr && ReadBoolean(*condition) ? 1 : 2, evaluator);
}

void EvaluateIfNull(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* tested = Evaluated(node, 0, evaluator);
  // The tested value itself is not returned: NULL selects argument 1 and anything else argument 2,
  // both separate expressions.
  StoreChosen(node, tested == nullptr || tested->IsNull() ? 1 : 2, evaluator);
}

void EvaluateModFunction(TExpToken& node, TExpEvaluator& evaluator) {
  const TExpToken* a = Evaluated(node, 0, evaluator);
  const TExpToken* b = Evaluated(node, 1, evaluator);
  // The locale matters for text comparisons, so a numeric remainder can pass 0.
  if (a != nullptr && b != nullptr) EvaluateBinaryOperator(eoMOD, *a, *b, node, 0);
}

void EvaluatePiFunction(TExpToken& node, TExpEvaluator&) { EvaluatePi(node); }
void EvaluateCurrentFunction(TExpToken& node, TExpEvaluator&) { EvaluateCurrent(node); }

void EvaluateAutoInc(TExpToken& node, TExpEvaluator&) {
  // Here the source hangs on the function node itself, unlike in the full-text functions, where
  // the column carries it.
  StoreInt32(node, DATATYPE_INTEGER,
             node.DataSource() != nullptr ? node.DataSource()->LastAutoIncValue() : 0);
}

using TFunctionHandler = void (*)(TExpToken&, TExpEvaluator&);
using TFunctionHandlers = std::array<TFunctionHandler, EXP_OPERATOR_COUNT>;

// The routine of each function operator; null for operators that compute
// nothing here (eoSUBEXISTS, eoNOTSUBEXISTS and every non-function).
const TFunctionHandlers& FunctionHandlers() {
  // Built on the first call and not changed afterwards. The language guarantees that the
  // initialisation of a local static runs once even when threads arrive together.
  static const TFunctionHandlers handlers = [] {
    // The braces set the entries to null, which EvaluateFunction relies on for operators without a
    // routine.
    TFunctionHandlers h{};
    auto set = [&h](std::initializer_list<TExpOperator> ops, TFunctionHandler f) {
      for (TExpOperator op : ops) h[op] = f;
    };
    // The aggregates as the shared function table lists them.
    for (int op = 0; op < EXP_OPERATOR_COUNT; ++op) {
      const TExpFunctionInfo* info = ExpFunctionInfo(static_cast<TExpOperator>(op));
      // Filled before the named operators below, so a later entry for the same operator would win
      // over this one.
      if (info != nullptr && info->Aggregate) h[op] = EvaluateAggregate;
    }
    set({eoUPPER, eoLOWER}, EvaluateCaseMapping);
    set({eoSUBSTRING}, EvaluateSubstring);
    set({eoREPLACE}, EvaluateReplace);
    set({eoPOS, eoOCCURS}, EvaluateSearch);
    set({eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH}, EvaluateTrim);
    set({eoLENGTH}, EvaluateLength);
    set({eoLEFT, eoRIGHT}, EvaluateLeftRight);
    set({eoREPEAT}, EvaluateRepeat);
    set({eoCONCAT}, EvaluateConcat);
    set({eoCAST}, EvaluateCast);
    set({eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK,
         eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND, eoEXTRACTMSECOND},
        EvaluateExtractPart);
    set({eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS},
        EvaluateMSecsPart);
    set({eoIF}, EvaluateIf);
    set({eoIFNULL}, EvaluateIfNull);
    set({eoNULLIF}, EvaluateNullIf);
    set({eoCOALESCE}, EvaluateCoalesce);
    set({eoCASE}, EvaluateCase);
    set({eoCASEOPTION, eoCASERESULT}, EvaluateAllArguments);
    set({eoABS}, EvaluateAbs);
    set({eoROUND, eoTRUNCATE}, EvaluateRounding);
    set({eoMOD}, EvaluateModFunction);
    set({eoACOS, eoASIN, eoATAN, eoATAN2, eoCOS, eoCOT, eoEXP, eoLOG, eoLOG10, eoSIN, eoTAN, eoSQRT,
         eoPOWER, eoDEGREES, eoRADIANS},
        EvaluateMath);
    set({eoCEILING, eoFLOOR}, EvaluateCeilingFloor);
    set({eoSIGN}, EvaluateSign);
    set({eoPI}, EvaluatePiFunction);
    set({eoRAND}, EvaluateRand);
    set({eoTEXTSEARCH, eoTEXTOCCURS}, EvaluateTextFunction);
    set({eoLASTAUTOINC, eoIDENTCURRENT}, EvaluateAutoInc);
    set({eoCURDATE, eoCURTIME, eoCURTIMESTAMP, eoCURGUID}, EvaluateCurrentFunction);
    set({eoCUSTOMFUNC}, EvaluateCustomFunction);
    return h;
  }();
  return handlers;
}

}  // namespace

// Splits the argument into a day number and the milliseconds of the day, then reads the requested
// part from one of them. A part that the type does not have gives 0, not NULL: the hour of a DATE
// is 0, and so is the year of a TIME.
void EvaluateExtract(TExpOperator op, const TExpToken& argument, TExpToken& result) {
  if (argument.IsNull()) {
    SetNullValue(result);
    return;
  }
  int32_t day = 0;    // day number; 0: no date part
  int64_t msecs = 0;  // milliseconds of the day
  bool hasDate = false, hasTime = false;
  switch (argument.DataType()) {
    case DATATYPE_DATE:
      day = ReadInt32(argument);
      hasDate = true;
      break;
    case DATATYPE_TIME:
      msecs = ReadInt32(argument);
      hasTime = true;
      break;
    case DATATYPE_TIMESTAMP: {
      const double stamp = ReadDouble(argument);
      // Rounds to whole milliseconds. Values outside the 64-bit range and NaN fail the comparison
      // and count as 0.
      const int64_t whole = std::fabs(stamp) < 9e18 ? std::llround(stamp) : 0;
      // Floor division: the time of day is never negative.
      const int64_t days = whole / EXP_MSECS_PER_DAY - (whole % EXP_MSECS_PER_DAY < 0 ? 1 : 0);
      // For -1 the quotient is 0 and the remainder -1, so `days` becomes -1 and this gives
      // 86399999, the last millisecond of the day before.
      msecs = whole - days * EXP_MSECS_PER_DAY;
      // A day that does not fit becomes 0, which the range test below treats as no date. The time
      // parts remain usable.
      day = days < 1 || days > INT32_MAX ? 0 : static_cast<int32_t>(days);
      hasDate = hasTime = true;
      break;
    }
    default:
      break;
  }
  int32_t part = 0;
  // Day numbers outside 0001-01-01 .. 9999-12-31 hold no calendar date.
  constexpr int32_t LAST_DAY = 3652059;
  if (day < 1 || day > LAST_DAY) hasDate = false;
  // Both range tests rely on the operators being declared together in the enumeration, the date
  // parts first and the time parts after them. Inserting another operator between them would send
  // it into a default case.
  if (hasDate && op >= eoEXTRACTYEAR && op <= eoEXTRACTDAYOFYEAR) {
    uint16_t y = 0, m = 0, d = 0;
    rtl::DecodeDayNumber(day, y, m, d);
    const rtl::TDateTime date = rtl::DayNumberToDateTime(day);
    switch (op) {
      case eoEXTRACTYEAR:
        part = y;
        break;
      case eoEXTRACTMONTH:
        part = m;
        break;
      case eoEXTRACTDAY:
        part = d;
        break;
      case eoEXTRACTWEEK:
        part = ISOWeekOfYear(date);
        break;
      case eoEXTRACTDAYOFWEEK:
        part = ISODayOfWeek(date);
        break;
      default:
        part = static_cast<int32_t>(DayOfTheYear(date));
        break;
    }
  } else if (hasTime && op >= eoEXTRACTHOUR && op <= eoEXTRACTMSECOND) {
    // Each part is the count of its unit, reduced by the next larger one. 5025678 ms gives 5025678
    // / 3600000 = 1 hour, 83 % 60 = 23 minutes, 5025 % 60 = 45 seconds and 678 milliseconds.
    switch (op) {
      case eoEXTRACTHOUR:
        part = static_cast<int32_t>(msecs / MSECS_PER_HOUR);
        break;
      case eoEXTRACTMINUTE:
        part = static_cast<int32_t>(msecs / MSECS_PER_MINUTE % 60);
        break;
      case eoEXTRACTSECOND:
        part = static_cast<int32_t>(msecs / MSECS_PER_SECOND % 60);
        break;
      default:
        part = static_cast<int32_t>(msecs % MSECS_PER_SECOND);
        break;
    }
  }
  StoreInt32(result, DATATYPE_INTEGER, part);
}

// Expects the node's null flag to be cleared already, as TExpEvaluator does before the call;
// routines set it again when they have no value. An operator without a routine leaves the node as
// it was.
void EvaluateFunction(TExpToken& node, TExpEvaluator& evaluator) {
  // Operators come from packed trees too: an unknown one computes nothing.
  if (node.TokenOperator() >= EXP_OPERATOR_COUNT) return;
  const TFunctionHandler handler = FunctionHandlers()[node.TokenOperator()];
  if (handler != nullptr) handler(node, evaluator);
}

// --- text routines ---------------------------------------------------------------

namespace {

// True when a whole character of `text` starts at `i` and is the single byte
// `ch`: a trail byte, or a lead byte that begins a double-byte character,
// never counts.
bool IsSingleByteCharAt(std::string_view text, size_t i, char ch) noexcept {
  return text[i] == ch && rtl::CharSizeAt(text, i) == 1;
}

}  // namespace

std::string_view StrTrimLeadingChar(std::string_view text, char ch) noexcept {
  // One byte per step is enough, because a character that matches is a single byte. The first one
  // that does not match ends the loop, so the cut falls on a character boundary.
  size_t i = 0;
  while (i < text.size() && IsSingleByteCharAt(text, i, ch)) ++i;
  return text.substr(i);
}

std::string_view StrTrimTrailingChar(std::string_view text, char ch) noexcept {
  // Character boundaries are known only from the start: keep the end of the
  // last character that is not `ch`.
  size_t end = 0;
  // For 'a  b ' and a blank, `end` becomes 1 after 'a', stays there over the two blanks, becomes 4
  // after 'b' and ignores the last blank. A text made up of `ch` alone leaves it at 0.
  for (size_t i = 0; i < text.size(); i = rtl::NextCharIndex(text, i)) {
    if (!IsSingleByteCharAt(text, i, ch)) end = rtl::NextCharIndex(text, i);
  }
  return text.substr(0, end);
}

std::string_view StrTrimChar(std::string_view text, char ch) noexcept {
  // The leading trim stops on a character boundary, which the trailing trim needs because it scans
  // from the start of what it is given.
  return StrTrimTrailingChar(StrTrimLeadingChar(text, ch), ch);
}

std::string_view StrLeftPart(std::string_view source, int32_t count) noexcept {
  // substr stops at the end of the text, so a count beyond the length returns the whole text. The
  // count is in bytes.
  return source.substr(0, static_cast<size_t>(std::max(count, 0)));
}

std::string_view StrRightPart(std::string_view source, int32_t count) noexcept {
  const size_t n = static_cast<size_t>(std::max(count, 0));
  // A count beyond the length gives an empty part, unlike StrLeftPart: 5 bytes from the right of
  // 'abc' are none, while 5 from the left are 'abc'. The test also keeps the subtraction from
  // wrapping.
  return n > source.size() ? std::string_view() : source.substr(source.size() - n);
}

std::string StrRepeat(std::string_view source, int32_t count) {
  std::string result;
  // Without this a negative count would turn into a huge size in the reserve below.
  if (count < 1) return result;
  result.reserve(source.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) result.append(source);
  return result;
}

int32_t StrPosition(std::string_view sub, std::string_view text) noexcept {
  const size_t at = FindOnCharacter(sub, text, 0);
  // Positions count from 1, so 0 is free to mean "not found". An empty `sub` is not found either.
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t StrOccurrences(std::string_view sub, std::string_view text) noexcept {
  int32_t count = 0;
  // The search resumes behind each hit, so hits do not overlap: 'aa' occurs once in 'aaa' and
  // twice in 'aaaa'. An empty `sub` ends the loop at once, because FindOnCharacter reports no hit
  // for it; otherwise it would never advance.
  for (size_t at = FindOnCharacter(sub, text, 0); at != std::string_view::npos;
       at = FindOnCharacter(sub, text, at + sub.size()))
    ++count;
  return count;
}

int64_t ReplacedLength(std::string_view search, std::string_view replacement,
                       std::string_view text) noexcept {
  // Each hit changes the length by the difference of the two sizes: replacing 'a' by 'xyz' in
  // 'cac' gives 3 + 1 * (3 - 1) = 5. The sizes are made signed because a shorter replacement gives
  // a negative difference.
  return static_cast<int64_t>(text.size()) +
         static_cast<int64_t>(StrOccurrences(search, text)) *
             (static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(search.size()));
}

std::string StrReplaceAll(std::string_view search, std::string_view replacement,
                          std::string_view text) {
  // An empty search has no hits, and replacing a text by itself changes nothing, so both return
  // the input.
  if (search.empty() || search == replacement) return std::string(text);
  std::string result;
  result.reserve(
      static_cast<size_t>(std::max<int64_t>(ReplacedLength(search, replacement, text), 0)));
  size_t from = 0;
  for (size_t at = FindOnCharacter(search, text, 0); at != std::string_view::npos;
       at = FindOnCharacter(search, text, from)) {
    result.append(text.substr(from, at - from));
    result.append(replacement);
    // Continues in the source text behind the hit, so inserted text is not searched and replacing
    // 'a' by 'aa' ends. In 'cac' with 'b' for 'a' the loop appends 'c' and 'b', and the tail below
    // adds the last 'c'.
    from = at + search.size();
  }
  result.append(text.substr(from));
  return result;
}

// --- millisecond parts --------------------------------------------------------------

int64_t MSecsToYearsPart(int64_t msecs) noexcept { return msecs / MSECS_PER_YEAR; }
// The part functions take 31719845006 ms apart as 1 year, 2 days, 3 hours, 4 minutes, 5 seconds
// and 6 milliseconds. Years have a fixed 365 days, so this part runs from 0 to 364 for positive
// values.
int64_t MSecsToDaysPart(int64_t msecs) noexcept {
  return msecs % MSECS_PER_YEAR / EXP_MSECS_PER_DAY;
}
// The larger units are removed before the division, so this is the hour within the day and not the
// total number of hours.
int64_t MSecsToHoursPart(int64_t msecs) noexcept {
  return msecs % MSECS_PER_YEAR % EXP_MSECS_PER_DAY / MSECS_PER_HOUR;
}
// Division truncates towards zero and the remainder keeps the sign, so a negative value has
// negative parts: -90000 ms gives -1 minute and -30 seconds.
int64_t MSecsToMinutesPart(int64_t msecs) noexcept {
  return msecs % MSECS_PER_YEAR % EXP_MSECS_PER_DAY % MSECS_PER_HOUR / MSECS_PER_MINUTE;
}
int64_t MSecsToSecondsPart(int64_t msecs) noexcept {
  return msecs % MSECS_PER_YEAR % EXP_MSECS_PER_DAY % MSECS_PER_HOUR % MSECS_PER_MINUTE /
         MSECS_PER_SECOND;
}
int64_t MSecsToMSecsPart(int64_t msecs) noexcept {
  return msecs % MSECS_PER_YEAR % EXP_MSECS_PER_DAY % MSECS_PER_HOUR % MSECS_PER_MINUTE %
         MSECS_PER_SECOND;
}

// --- rounding ---------------------------------------------------------------------

namespace {

// The callers cap `decimals` at 20, and powers of ten up to there are exact in a long double, so
// the loop adds no rounding error.
TExtended PowerOfTen(int decimals) noexcept {
  TExtended p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;
  return p;
}

}  // namespace

long double RoundFloat(uint8_t decimals, long double value) noexcept {
  if (value == 0) return 0;
  // The cap keeps the power small: a place count of -1 that arrived as 255 is treated as 20.
  const int d = std::min<int>(decimals, 20);
  const TExtended p = PowerOfTen(d);
  // Adding half a unit away from zero and cutting the fraction rounds halves away from zero: 2.5
  // becomes 3 and -2.5 becomes -3. With two places 1.125 becomes 112.5 + 0.5 = 113 and then 1.13.
  const TExtended shifted = std::trunc(value > 0 ? value * p + 0.5L : value * p - 0.5L);
  return d == 0 ? shifted : shifted / p;
}

long double TruncateFloat(uint8_t decimals, long double value) noexcept {
  if (value == 0) return 0;
  const int d = std::min<int>(decimals, 20);
  const TExtended p = PowerOfTen(d);
  // Cuts towards zero for both signs: -1.29 with one place becomes -12.9, then -12, then -1.2.
  return d == 0 ? std::trunc(value) : std::trunc(value * p) / p;
}

// Works on raw currency units of 1/10000, so 1.2345 arrives as 12345, and more than four places
// cannot matter. Halves round away from zero, as in RoundFloat.
int64_t RoundCurrency(uint8_t decimals, int64_t value) {
  if (value == 0) return 0;
  const int d = std::min<int>(decimals, 4);
  const TExtended c = static_cast<TExtended>(value);
  const TExtended half = value > 0 ? 5000 : -5000;
  // 12345 + 5000 = 17345, which is 1.7345 and cut to 1, so the result is 10000 units.
  if (d == 0) return RoundToCurrencyUnits(std::trunc((c + half) / 10000) * 10000);
  const TExtended q = PowerOfTen(d) * 10000;
  // `q` scales the value so that the last kept place becomes the ones digit, and `half` becomes
  // 0.5 there. With two places q is 1000000: 12345 gives 123.45 + 0.5 = 123.95, cut to 123 and
  // scaled back to 12300 units, or 1.23. Dividing and multiplying can leave a small fraction,
  // hence the final rounding to whole units.
  return RoundToCurrencyUnits(std::trunc((c * q + half * 10000) / 1e8L) / q * 1e8L);
}

int64_t TruncateCurrency(uint8_t decimals, int64_t value) {
  if (value == 0) return 0;
  const int d = std::min<int>(decimals, 4);
  const TExtended c = static_cast<TExtended>(value);
  if (d == 0) return RoundToCurrencyUnits(std::trunc(c / 10000) * 10000);
  const TExtended q = PowerOfTen(d) * 10000;
  // The same scaling as in RoundCurrency without the half: 19999 with one place becomes 19.999, is
  // cut to 19 and returns as 19000 units, or 1.9. Negative values are cut towards zero as well.
  return RoundToCurrencyUnits(std::trunc(c * q / 1e8L) / q * 1e8L);
}

}  // namespace korval
