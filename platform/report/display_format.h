#pragma once
// Display formats of memos: how a value becomes the text a report prints.
// The pictures are those of the runtime library (Format, FormatFloat,
// FormatCurr, FormatDateTime), written here in UTF-8 and converted to CP932
// when they are applied, as the runtime works in CP932.

#include <string>

#include "platform/report/report_value.h"

namespace fw {

struct TDisplayFormat {
  enum class TKind : uint8_t {
    None,      // the value's own text
    Number,    // a picture with "%" goes through Format ("%2.0n", "-  %2g"),
               // any other through FormatFloat / FormatCurr ("#,0;△#,0;#,0")
    DateTime,  // FormatDateTime ("yy-mm-dd", "ggee年mm月dd日")
  };
  TKind Kind = TKind::None;
  std::string Picture;  // UTF-8

  static TDisplayFormat Number(std::string picture) { return {TKind::Number, std::move(picture)}; }
  static TDisplayFormat DateTime(std::string picture) {
    return {TKind::DateTime, std::move(picture)};
  }
};

// The UTF-8 text of a value. Null is always blank, and so is a number equal
// to zero when `hideZeros` is set. Amounts are formatted from their exact
// currency value; whole numbers are formatted as amounts where a picture
// needs a fractional type. A format that does not suit the value's kind (a
// date picture for a number, a number picture for text) leaves the value's
// own text. A picture that the runtime refuses throws its EConvertError.
std::string FormatReportValue(const TReportValue& value, const TDisplayFormat& format,
                              bool hideZeros);

// The value's own text: whole numbers and amounts exactly, floats as
// FloatToStr, dates as DateTimeToStr, text unchanged.
std::string ReportValueText(const TReportValue& value);

}  // namespace fw
