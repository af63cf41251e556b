#pragma once
// Checks of value texts against the engine's literal forms, and the in-place
// conversion of literal texts into stored date and time values.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korval {

// The engine's literal forms: TRUE/FALSE, numbers with "." as decimal point,
// yyyy-mm-dd, hh:mm[:ss[.zzz]] with optional AM/PM, a date and a time.
bool IsSQLBooleanText(std::string_view text);
bool IsSQLFloatText(std::string_view text);
bool IsSQLBCDText(std::string_view text);
bool IsSQLDateText(std::string_view text);
bool IsSQLTimeText(std::string_view text);
bool IsSQLDateTimeText(std::string_view text);

// Whether a default, minimum or maximum text suits a field of the type. An
// empty text is valid for every type; strings and bytes take any text, BLOBs
// none; dates, times and timestamps also take CURRENT_DATE, CURRENT_TIME and
// CURRENT_TIMESTAMP as they apply.
bool IsValidFieldValueText(std::string_view text, uint8_t dataType);

// In place: `buffer` (`bufferSize` bytes) holds a zero-terminated literal
// text of a date, time or timestamp and receives its stored value; true
// without change for other data types. Bad text stores the value of
// date-time 0 (1899-12-30 00:00) and gives false.
bool SQLTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType);

}  // namespace korval
