/*
 * Decides whether a text is a valid literal for a field type, and turns date and time literals
 * into stored values. Most literal checks run the real parser and only look at whether it raised,
 * so a text passes exactly when that parser accepts it. The field check picks among them by data
 * type, and the conversion hands the same date and time parsers to a shared in-place routine.
 */
#include "engine/storage/values/literal_checks.h"

#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/value_conversions.h"
#include "engine/storage/values/value_text.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// Runs the parse for its outcome alone; the parsed value is dropped.
template <typename Parse>
bool Parses(Parse parse) {
  try {
    parse();
    return true;
  } catch (const rtl::EConvertError&) {
    // Only a conversion error means "not a literal"; other exceptions reach the caller.
    return false;
  }
}

}  // namespace

bool IsSQLBooleanText(std::string_view text) {
  return rtl::SameTextMbcs(text, "TRUE") || rtl::SameTextMbcs(text, "FALSE");
}
bool IsSQLFloatText(std::string_view text) {
  return Parses([&] { ParseAnsiFloat(text); });
}
bool IsSQLBCDText(std::string_view text) {
  return Parses([&] { ParseAnsiCurrency(text); });
}
bool IsSQLDateText(std::string_view text) {
  return Parses([&] { ParseAnsiDate(text); });
}
bool IsSQLTimeText(std::string_view text) {
  return Parses([&] { ParseAnsiTime(text); });
}
bool IsSQLDateTimeText(std::string_view text) {
  return Parses([&] { ParseAnsiDateTime(text); });
}

bool IsValidFieldValueText(std::string_view text, uint8_t dataType) {
  // Tested before the type, so even a BLOB accepts an empty text although its case below refuses
  // all others.
  if (text.empty()) return true;
  auto is = [&](const char* word) { return rtl::SameTextMbcs(text, word); };
  switch (dataType) {
    case DATATYPE_STRING:
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      return true;
    case DATATYPE_BLOB:
      return false;
    case DATATYPE_DATE:
      return is("CURRENT_DATE") || IsSQLDateText(text);
    case DATATYPE_TIME:
      return is("CURRENT_TIME") || IsSQLTimeText(text);
    case DATATYPE_TIMESTAMP:
      // A timestamp also takes a date or a time alone: "13:05" fails as a date and as a date-time
      // but passes as a time.
      return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME") ||
             IsSQLDateText(text) || IsSQLDateTimeText(text) || IsSQLTimeText(text);
    case DATATYPE_BOOLEAN:
      return IsSQLBooleanText(text);
    case DATATYPE_SMALLINT:
      return IsSmallIntText(text);
    case DATATYPE_INTEGER:
      return IsIntegerText(text);
    case DATATYPE_FLOAT:
      return IsSQLFloatText(text);
    case DATATYPE_BCD:
      return IsSQLBCDText(text);
    case DATATYPE_WORD:
      return IsWordText(text);
    case DATATYPE_LARGEINT:
      return IsLargeIntText(text);
    // An unknown type code is not refused.
    default:
      return true;
  }
}

// The parser is chosen by type inside the callback; types other than date and time fall to the
// date-time parser.
bool SQLTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType) {
  return conversion_detail::TextToDateTimeValue(buffer, bufferSize, dataType,
                                                [dataType](std::string_view text) {
                                                  if (dataType == DATATYPE_DATE)
                                                    return ParseAnsiDate(text);
                                                  if (dataType == DATATYPE_TIME)
                                                    return ParseAnsiTime(text);
                                                  return ParseAnsiDateTime(text);
                                                });
}

}  // namespace korval
