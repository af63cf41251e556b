/*
 * Formats numbers and dates by turning the UTF-8 picture into CP932, running the runtime's
 * formatter with one shared settings object, and turning the result back into UTF-8.
 */
#include "app/controls/lib_format.h"

#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"

namespace app {

namespace {

const rtl::TFormatSettings& ControlSettings() {
  // Built on the first call and then reused, so later calls pay only for the formatting.
  static const rtl::TFormatSettings settings = [] {
    rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
    s.DateSeparator = '/';
    s.ShortDateFormat = "yyyy/mm/dd";
    return s;
  }();
  return settings;
}

}  // namespace

std::string FormatFloatText(std::string_view picture, double value) {
  return rtl::Cp932ToUtf8(rtl::FormatFloat(rtl::Utf8ToCp932(picture), value, ControlSettings()));
}

std::string FormatDateTimeText(std::string_view picture, rtl::TDateTime value) {
  return rtl::Cp932ToUtf8(rtl::FormatDateTime(rtl::Utf8ToCp932(picture), value, ControlSettings()));
}

}  // namespace app
