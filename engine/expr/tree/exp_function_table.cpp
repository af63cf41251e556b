/*
 * Keeps two constant tables, one from function names to operators and argument forms, the other
 * from operators to argument checks and result rules. Both are built and checked at compile time,
 * so a misplaced name, a repeated operator or a name without a row stops the build.
 * FindExpFunctionName narrows a name by first letter and length before it compares text; the
 * operator it yields then leads to a row through ExpFunctionInfo. Both return pointers into the
 * constant tables, which callers must not free and which stay valid for the whole run. A new
 * function needs a row in ROWS and, if it can be written by name, an entry at its sorted place in
 * NAMES.
 */
#include "engine/expr/tree/exp_function_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "engine/storage/support/data_types.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"

namespace korval {

namespace {

using F = TExpFunctionForm;

// The keyword matters only to the form Two, and the last flag is set only for TEXTOCCURS and
// TEXTSEARCH, whose second argument is read as a primary.
constexpr TExpFunctionName Name(std::string_view name, TExpOperator op, F form,
                                std::string_view keyword = {}, bool secondIsPrimary = false) {
  return TExpFunctionName{name, op, form, keyword, secondIsPrimary};
}

// Sorted by name for the binary search.
constexpr TExpFunctionName NAMES[] = {
    Name("ABS", eoABS, F::One),
    Name("ACOS", eoACOS, F::One),
    Name("ALLTRIM", eoTRIMBOTH, F::AllTrim),
    Name("ASIN", eoASIN, F::One),
    Name("ATAN", eoATAN, F::One),
    Name("ATAN2", eoATAN2, F::Comma2),
    Name("AVG", eoAVG, F::Aggregate),
    Name("CASE", eoCASE, F::Case),
    Name("CAST", eoCAST, F::Cast),
    Name("CEIL", eoCEILING, F::One),
    Name("CEILING", eoCEILING, F::One),
    Name("COALESCE", eoCOALESCE, F::Coalesce),
    Name("CONCAT", eoCONCAT, F::Two, "WITH"),
    Name("COS", eoCOS, F::One),
    Name("COT", eoCOT, F::One),
    Name("COUNT", eoCOUNT, F::Aggregate),
    Name("CURRENT_DATE", eoCURDATE, F::Current),
    Name("CURRENT_GUID", eoCURGUID, F::Current),
    Name("CURRENT_TIME", eoCURTIME, F::Current),
    Name("CURRENT_TIMESTAMP", eoCURTIMESTAMP, F::Current),
    Name("DAYSFROMMSECS", eoMSECSDAYS, F::One),
    Name("DEGREES", eoDEGREES, F::One),
    Name("EXP", eoEXP, F::One),
    Name("EXTRACT", eoEXTRACTYEAR, F::Extract),
    Name("FLOOR", eoFLOOR, F::One),
    Name("HOURSFROMMSECS", eoMSECSHOURS, F::One),
    Name("IDENT_CURRENT", eoIDENTCURRENT, F::TableName),
    Name("IF", eoIF, F::If),
    Name("IFNULL", eoIFNULL, F::IfNull),
    Name("LASTAUTOINC", eoLASTAUTOINC, F::TableName),
    Name("LCASE", eoLOWER, F::One),
    Name("LEFT", eoLEFT, F::Two, "FOR"),
    Name("LENGTH", eoLENGTH, F::One),
    Name("LIST", eoLIST, F::Aggregate),
    Name("LOG", eoLOG, F::One),
    Name("LOG10", eoLOG10, F::One),
    Name("LOWER", eoLOWER, F::One),
    Name("LTRIM", eoTRIMLEADING, F::AllTrim),
    Name("MAX", eoMAX, F::Aggregate),
    Name("MIN", eoMIN, F::Aggregate),
    Name("MINSFROMMSECS", eoMSECSMINS, F::One),
    Name("MOD", eoMOD, F::Comma2),
    Name("MSECSFROMMSECS", eoMSECSMSECS, F::One),
    Name("NULLIF", eoNULLIF, F::NullIf),
    Name("OCCURS", eoOCCURS, F::Two, "IN"),
    Name("PI", eoPI, F::Pi),
    Name("POS", eoPOS, F::Two, "IN"),
    Name("POSITION", eoPOS, F::Two, "IN"),
    Name("POWER", eoPOWER, F::Two, "TO"),
    Name("RADIANS", eoRADIANS, F::One),
    Name("RAND", eoRAND, F::Rand),
    Name("REPEAT", eoREPEAT, F::Two, "FOR"),
    Name("REPLACE", eoREPLACE, F::Replace),
    Name("RIGHT", eoRIGHT, F::Two, "FOR"),
    Name("ROUND", eoROUND, F::RoundTo),
    Name("RTRIM", eoTRIMTRAILING, F::AllTrim),
    Name("RUNSUM", eoRUNSUM, F::Aggregate),
    Name("SECSFROMMSECS", eoMSECSSECS, F::One),
    Name("SIGN", eoSIGN, F::One),
    Name("SIN", eoSIN, F::One),
    Name("SQRT", eoSQRT, F::One),
    Name("STDDEV", eoSTDDEV, F::Aggregate),
    Name("SUBSTRING", eoSUBSTRING, F::Substring),
    Name("SUM", eoSUM, F::Aggregate),
    Name("TAN", eoTAN, F::One),
    Name("TEXTOCCURS", eoTEXTOCCURS, F::Two, "IN", true),
    Name("TEXTSEARCH", eoTEXTSEARCH, F::Two, "IN", true),
    Name("TRIM", eoTRIMBOTH, F::Trim),
    Name("TRUNC", eoTRUNCATE, F::RoundTo),
    Name("TRUNCATE", eoTRUNCATE, F::RoundTo),
    Name("UCASE", eoUPPER, F::One),
    Name("UPPER", eoUPPER, F::One),
    Name("YEARSFROMMSECS", eoMSECSYEARS, F::One),
};

// The comparison is strict, so a name entered twice fails as well as one out of order. Order is by
// character code, where a prefix comes before its longer form: LOG, LOG10, LOWER. The letter
// ranges below depend on it, because they need all names of one letter to stand together.
constexpr bool NamesSorted() {
  for (size_t i = 1; i < std::size(NAMES); ++i)
    if (!(NAMES[i - 1].Name < NAMES[i].Name)) return false;
  return true;
}
static_assert(NamesSorted(), "the function names must stay sorted by their first letters");

// Where the names of each first letter start in NAMES: those with letter
// 'A' + i are NAMES[LETTER_STARTS[i]] up to NAMES[LETTER_STARTS[i + 1]]. A
// look-up reads only the few names of its letter, and every identifier of
// an expression is looked up, so most look-ups fail at the length.
using TLetterStarts = std::array<uint8_t, 27>;
// Walks NAMES once while the letters advance. A letter without names gets an empty range, because
// its start equals the next one: the seven names with A fill 0 to 6, so B and C both start at 7,
// and the thirteen names with C put D at 20.
constexpr TLetterStarts BuildLetterStarts() {
  TLetterStarts starts{};
  size_t i = 0;
  for (size_t letter = 0; letter < 26; ++letter) {
    starts[letter] = static_cast<uint8_t>(i);
    while (i < std::size(NAMES) && NAMES[i].Name[0] == static_cast<char>('A' + letter)) ++i;
  }
  // The extra entry closes the range of Z, so a look-up can read the entry after its letter
  // without a special case.
  starts[26] = static_cast<uint8_t>(i);
  return starts;
}
constexpr TLetterStarts LETTER_STARTS = BuildLetterStarts();
// A name that starts with another character would stop the walk, and the final start would fall
// short of the table size. The comparison also fails if the table outgrows the 8-bit starts, since
// 256 names would be stored as 0.
static_assert(LETTER_STARTS[26] == std::size(NAMES), "every function name starts with A to Z");

// The lengths of the names of each first letter, bit n for length n: most
// identifiers are column names, refused here before any name is read.
using TLetterLengths = std::array<uint32_t, 26>;
// Several names of one length share a bit. The names with A have lengths 3, 4, 5 and 7, which
// gives 8 + 16 + 32 + 128 = 184. Indexing by the first character relies on the A to Z assertion
// above.
constexpr TLetterLengths BuildLetterLengths() {
  TLetterLengths lengths{};
  for (const TExpFunctionName& n : NAMES) lengths[n.Name[0] - 'A'] |= uint32_t{1} << n.Name.size();
  return lengths;
}
// Each mask has 32 bits, so a length of 32 or more has no bit, and shifting by it would be
// undefined. FindExpFunctionName applies the same limit to the names it is given.
constexpr bool NamesFitTheMasks() {
  for (const TExpFunctionName& n : NAMES)
    if (n.Name.size() >= 32) return false;
  return true;
}
static_assert(NamesFitTheMasks(), "every function name is shorter than 32 characters");
constexpr TLetterLengths LETTER_LENGTHS = BuildLetterLengths();

using C = TExpArgumentCheck;
using R = TExpResultRule;
constexpr uint8_t ANY_COUNT = EXP_ANY_ARGUMENT_COUNT;

// One row per function operator. Rows are written with the fields in their
// declared order; fields left out keep their defaults.
struct TRow {
  // The methods below leave the row they are called on unchanged and return an altered copy, so a
  // table row can be written as one chain of calls in a constant expression. When two calls set
  // the same field, the later one wins.
  TExpFunctionInfo Info;
  // Checks that are left out become None. The third check also covers all later arguments, so a
  // list of open length that needs a check everywhere has to name it three times, as CASE..WHEN
  // does.
  constexpr TRow Checks(C c0, C c1 = C::None, C c2 = C::None) const {
    TRow r = *this;
    r.Info.Checks[0] = c0;
    r.Info.Checks[1] = c1;
    r.Info.Checks[2] = c2;
    return r;
  }
  // The argument number counts from 0 and has a meaning only for rules that refer to an argument.
  // IF uses CommonResult from 1 on, which keeps its condition out of the result type.
  constexpr TRow Rule(R rule, uint8_t argument = 0) const {
    TRow r = *this;
    r.Info.Result = rule;
    r.Info.RuleArgument = argument;
    return r;
  }
  // A fixed result, which is also the parser's provisional type.
  constexpr TRow Fixed(TDataType type, int32_t size) const {
    // This also sets the provisional type, so a row that wants a different one must call Parsed
    // after Fixed. COUNT ends with result INTEGER of size 4 and provisional type UNKNOWN of size
    // 0; in the reverse order Fixed would overwrite the latter.
    TRow r = Rule(R::Fixed);
    r.Info.ResultType = type;
    r.Info.ResultSize = size;
    return r.Parsed(type, size);
  }
  // Leaves the result rule alone. With the default rule Keep, as for CURRENT_DATE, the type given
  // here is the final one. Leaving out the size resets it to 0, so TEXTSEARCH has a provisional
  // size of 0 but a result size of 2.
  constexpr TRow Parsed(TDataType type, int32_t size = 0) const {
    TRow r = *this;
    r.Info.ParseType = type;
    r.Info.ParseSize = size;
    return r;
  }
  // A text function whose result is like argument `argument`; the parser
  // makes the node a string.
  constexpr TRow TextLike(uint8_t argument) const {
    return Rule(R::LikeArgument, argument).Parsed(DATATYPE_STRING);
  }
  constexpr TRow Aggregate() const {
    TRow r = *this;
    r.Info.Aggregate = true;
    return r;
  }
  constexpr TRow TransformsBoolean() const {
    TRow r = *this;
    r.Info.TransformsBoolean = true;
    return r;
  }
};

// Whatever the chain does not set keeps its default: no checks, the rule Keep, unknown types, and
// both flags false.
constexpr TRow Fn(TExpOperator op, std::string_view name, uint8_t minArguments,
                  uint8_t maxArguments) {
  TRow r{};
  r.Info.Operator = op;
  r.Info.Name = name;
  r.Info.MinArguments = minArguments;
  r.Info.MaxArguments = maxArguments;
  return r;
}

// The order of rows is free, since BuildInfoTable places each by its operator. The text is for
// messages and may repeat, as with the three TRIM rows. Checks and argument numbers follow the
// order in which the arguments are written: TRIM takes the characters first and the text second,
// so its result is like argument 1, and REPLACE takes its text last, so its result is like
// argument 2.
constexpr TRow ROWS[] = {
    // Aggregates.
    Fn(eoSUM, "SUM", 1, 1).Checks(C::Numeric).Rule(R::Sum).Aggregate(),
    Fn(eoRUNSUM, "RUNSUM", 1, 1).Checks(C::Numeric).Rule(R::Sum).Aggregate(),
    Fn(eoAVG, "AVG", 1, 1).Checks(C::NumericDateTime).Rule(R::Sum).Aggregate(),
    Fn(eoCOUNT, "COUNT", 1, 1).Fixed(DATATYPE_INTEGER, 4).Parsed(DATATYPE_UNKNOWN).Aggregate(),
    Fn(eoMIN, "MIN", 1, 1).Checks(C::StringNumericDateTime).Rule(R::MinMax).Aggregate(),
    Fn(eoMAX, "MAX", 1, 1).Checks(C::StringNumericDateTime).Rule(R::MinMax).Aggregate(),
    Fn(eoSTDDEV, "STDDEV", 1, 1)
        .Checks(C::Numeric)
        .Fixed(DATATYPE_FLOAT, 8)
        .Parsed(DATATYPE_UNKNOWN)
        .Aggregate(),
    Fn(eoLIST, "LIST", 1, 2).Checks(C::String, C::String).Rule(R::Memo).Aggregate(),
    // Texts.
    Fn(eoUPPER, "UPPER", 1, 1).Checks(C::String).TextLike(0),
    Fn(eoLOWER, "LOWER", 1, 1).Checks(C::String).TextLike(0),
    Fn(eoSUBSTRING, "SUBSTRING", 2, 3).Checks(C::String, C::Integer, C::Integer).TextLike(0),
    Fn(eoREPLACE, "REPLACE", 3, 3).Checks(C::String, C::String, C::String).TextLike(2),
    Fn(eoPOS, "POS", 2, 2).Checks(C::String, C::String).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoOCCURS, "OCCURS", 2, 2).Checks(C::String, C::String).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoTRIMLEADING, "TRIM", 2, 2).Checks(C::String, C::String).TextLike(1),
    Fn(eoTRIMTRAILING, "TRIM", 2, 2).Checks(C::String, C::String).TextLike(1),
    Fn(eoTRIMBOTH, "TRIM", 2, 2).Checks(C::String, C::String).TextLike(1),
    Fn(eoLENGTH, "LENGTH", 1, 1).Checks(C::String).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoLEFT, "LEFT", 2, 2).Checks(C::String, C::Integer).TextLike(0),
    Fn(eoRIGHT, "RIGHT", 2, 2).Checks(C::String, C::Integer).TextLike(0),
    Fn(eoREPEAT, "REPEAT", 2, 2).Checks(C::String, C::Integer).TextLike(0),
    Fn(eoCONCAT, "CONCAT", 2, 2)
        .Checks(C::String, C::String)
        .Rule(R::Concat)
        .Parsed(DATATYPE_STRING),
    // Conversions and dates.
    Fn(eoCAST, "CAST", 1, 1).Rule(R::Special).TransformsBoolean(),
    Fn(eoEXTRACTYEAR, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTMONTH, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTWEEK, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTDAY, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTDAYOFWEEK, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTDAYOFYEAR, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTHOUR, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTMINUTE, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTSECOND, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoEXTRACTMSECOND, "EXTRACT", 1, 1).Checks(C::DateTimeText).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSYEARS, "YEARSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSDAYS, "DAYSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSHOURS, "HOURSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSMINS, "MINSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSSECS, "SECSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoMSECSMSECS, "MSECSFROMMSECS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    // Choices.
    Fn(eoIF, "IF", 3, 3).Checks(C::Boolean).Rule(R::CommonResult, 1).TransformsBoolean(),
    Fn(eoCOALESCE, "COALESCE", 1, ANY_COUNT).Rule(R::CommonResult, 0).TransformsBoolean(),
    Fn(eoIFNULL, "IFNULL", 3, 3).Rule(R::CommonResult, 1).TransformsBoolean(),
    Fn(eoNULLIF, "NULLIF", 2, 2).Rule(R::Special).TransformsBoolean(),
    Fn(eoCASE, "CASE", 2, 2).Rule(R::CopiedArgument, 1),
    Fn(eoCASEOPTION, "CASE..WHEN", 0, ANY_COUNT).Checks(C::Boolean, C::Boolean, C::Boolean),
    Fn(eoCASERESULT, "CASE..THEN", 1, ANY_COUNT).Rule(R::CommonResult, 0).TransformsBoolean(),
    // Numbers.
    Fn(eoABS, "ABS", 1, 1).Checks(C::Numeric).Rule(R::CopiedArgument, 0),
    Fn(eoROUND, "ROUND", 1, 2).Checks(C::Numeric, C::Integer).Rule(R::CopiedArgument, 0),
    Fn(eoTRUNCATE, "TRUNCATE", 1, 2).Checks(C::Numeric, C::Integer).Rule(R::CopiedArgument, 0),
    Fn(eoMOD, "MOD", 2, 2).Checks(C::Integer, C::Integer).Rule(R::Mod),
    Fn(eoACOS, "ACOS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoASIN, "ASIN", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoATAN, "ATAN", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoATAN2, "ATAN2", 2, 2).Checks(C::Numeric, C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoCEILING, "CEILING", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_LARGEINT, 8),
    Fn(eoCOS, "COS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoCOT, "COT", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoDEGREES, "DEGREES", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoEXP, "EXP", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoFLOOR, "FLOOR", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_LARGEINT, 8),
    Fn(eoLOG, "LOG", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoLOG10, "LOG10", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoPI, "PI", 0, 0).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoPOWER, "POWER", 2, 2).Checks(C::Numeric, C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoRADIANS, "RADIANS", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoRAND, "RAND", 0, 1).Checks(C::Integer).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoSIGN, "SIGN", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoSIN, "SIN", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoSQRT, "SQRT", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    Fn(eoTAN, "TAN", 1, 1).Checks(C::Numeric).Fixed(DATATYPE_FLOAT, 8),
    // The cursor's and the statement's services.
    Fn(eoTEXTSEARCH, "TEXTSEARCH", 2, 2)
        .Checks(C::String, C::StringColumn)
        .Fixed(DATATYPE_BOOLEAN, 2)
        .Parsed(DATATYPE_BOOLEAN)
        .TransformsBoolean(),
    Fn(eoTEXTOCCURS, "TEXTOCCURS", 2, 2)
        .Checks(C::String, C::StringColumn)
        .Fixed(DATATYPE_INTEGER, 4)
        .Parsed(DATATYPE_WORD),
    Fn(eoLASTAUTOINC, "LASTAUTOINC", 1, 1).Checks(C::StringConstant).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoIDENTCURRENT, "IDENT_CURRENT", 1, 1).Checks(C::StringConstant).Fixed(DATATYPE_INTEGER, 4),
    Fn(eoCUSTOMFUNC, "", 0, ANY_COUNT).Rule(R::Special).TransformsBoolean(),
    Fn(eoCURDATE, "CURRENT_DATE", 0, 0).Parsed(DATATYPE_DATE, 4),
    Fn(eoCURTIME, "CURRENT_TIME", 0, 0).Parsed(DATATYPE_TIME, 4),
    Fn(eoCURTIMESTAMP, "CURRENT_TIMESTAMP", 0, 0).Parsed(DATATYPE_TIMESTAMP, 8),
    Fn(eoCURGUID, "CURRENT_GUID", 0, 0).Parsed(DATATYPE_STRING, 39),
};

using TInfoTable = std::array<TExpFunctionInfo, EXP_OPERATOR_COUNT>;

// Operators without a row keep the default entry, whose operator is eoNOTDEFINED; ExpFunctionInfo
// recognizes them by that. A second row for an operator would silently replace the first here,
// which is why EachOperatorOnce is asserted.
constexpr TInfoTable BuildInfoTable() {
  TInfoTable table{};
  for (const TRow& row : ROWS) table[row.Info.Operator] = row.Info;
  return table;
}
constexpr TInfoTable INFOS = BuildInfoTable();

// Compares each row with those before it; the quadratic cost falls on the compiler alone. A row
// for eoNOTDEFINED is refused because its entry could not be told from an empty one.
constexpr bool EachOperatorOnce() {
  for (size_t i = 0; i < std::size(ROWS); ++i) {
    if (ROWS[i].Info.Operator == eoNOTDEFINED) return false;
    for (size_t j = 0; j < i; ++j)
      if (ROWS[j].Info.Operator == ROWS[i].Info.Operator) return false;
  }
  return true;
}
static_assert(EachOperatorOnce(), "each function operator has exactly one row");

// Without this, the parser could accept a name whose operator has no argument counts or checks.
// The reverse is not required: eoEXTRACTMONTH, eoCASEOPTION and eoCUSTOMFUNC have rows but no
// entry in NAMES.
constexpr bool EveryNameHasARow() {
  for (const TExpFunctionName& n : NAMES)
    if (INFOS[n.Operator].Operator != n.Operator) return false;
  return true;
}
static_assert(EveryNameHasARow(), "every function name stands for an operator with a row");

}  // namespace

// Takes the name in any ASCII case and needs no upper-case copy. For "Lower" the letter L selects
// nine names, length 5 is in the mask of L, and only the names of that length are compared until
// LOWER matches.
const TExpFunctionName* FindExpFunctionName(std::string_view name) noexcept {
  if (name.empty()) return nullptr;
  const uint8_t first = rtl::AsciiUpper(static_cast<uint8_t>(name[0]));
  // Keeps the index within the 26 letters; a name that starts with a digit, an underscore or a
  // non-ASCII byte ends here.
  if (first < 'A' || first > 'Z') return nullptr;
  const size_t letter = first - 'A';
  // The length test has to come first, because a shift by 32 or more is undefined.
  // "CURRENT_TIMESTAMPS" with its 18 characters is refused here, since the longest name with C has
  // 17, while "SUMX" passes because SIGN and SQRT have 4.
  if (name.size() >= 32 || (LETTER_LENGTHS[letter] >> name.size() & 1) == 0) return nullptr;
  for (size_t i = LETTER_STARTS[letter]; i < LETTER_STARTS[letter + 1]; ++i) {
    const TExpFunctionName& candidate = NAMES[i];
    // The mask only says that some name of this letter has the length, so each candidate's own
    // length is tested again before its text.
    if (candidate.Name.size() == name.size() && rtl::SameTextAscii(candidate.Name, name))
      return &candidate;
  }
  return nullptr;
}

// The bound check makes values past the last operator give null instead of reading beyond the
// table. A result that is not null may still have an empty name, as for eoCUSTOMFUNC.
const TExpFunctionInfo* ExpFunctionInfo(TExpOperator op) noexcept {
  if (op >= EXP_OPERATOR_COUNT) return nullptr;
  const TExpFunctionInfo& info = INFOS[op];
  return info.Operator == eoNOTDEFINED ? nullptr : &info;
}

}  // namespace korval
